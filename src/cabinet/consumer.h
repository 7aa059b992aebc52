// What the exports are made of: one traversal of the cabinet's records
// (exports.h) and the consumers it hands them to, one for each export.
// Each consumer sees the records it asks for in the exports' order: the
// tree depth first, then the mail no envelope of the tree points to (or,
// without the cabinet's structure, the mail a scan finds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cabinet/mail.h"
#include "cabinet/message.h"
#include "cabinet/quoting.h"
#include "cabinet/vcard.h"

namespace drombix::cabinet {

/// The exports the summary line counts, each set by its consumer.
struct ExportRequest {
    bool mbox = false;       ///< --mbox: NAME.mbox
    bool favorites = false;  ///< --favorites: NAME.htm
    bool contacts = false;   ///< --contacts: NAME.vcf
    bool html = false;       ///< --html: NAME.html/
    bool folders = false;    ///< --folders: NAME.folders/
    bool eml = false;        ///< --eml: NAME.messages/
    bool deleted = false;    ///< --deleted: the deleted areas were searched
    /// Whether an export of the messages themselves was written (the archive counts its own).
    bool mail() const { return mbox || folders || eml; }
};

/// What the exports hold; the counts of exports not asked for are 0.
struct ExportSummary {
    ExportRequest asked;  ///< the exports that were written
    int messages = 0;     ///< messages formatted for the exports
    int compressed = 0;   ///< of them, with a compressed body
    int favorites = 0;    ///< links in the bookmark file
    int contacts = 0;     ///< cards in the vCard file
    int damaged = 0;      ///< records that failed a check and were skipped
    int undecoded = 0;    ///< messages exported with a body that could not be decoded
    bool structured = true;  ///< the header and the index were found
    int recovered = 0;    ///< of the messages, found in the deleted areas
    int partial = 0;      ///< of those, found in part
    int refused = 0;      ///< entries of the deleted-areas list refused
};

/// The folder numbers of MailItem::folderid that are no folder of the tree.
inline constexpr std::uint32_t kUnfiledId = 0xFFFFFFFEu;  ///< "(unfiled)": mail no envelope of the tree reaches
inline constexpr std::uint32_t kDeletedId = 0xFFFFFFFDu;  ///< "(deleted)": mail of the deleted areas

/// One message as every export sees it. The formatting threads make it:
/// the body decoded, the header block made.
struct MailItem {
    const MailData* mail = nullptr;  ///< the items, the stored header, the attachments' names, the flags
    const MailContext* context = nullptr;  ///< what the run knows beyond this mail (zone, screen names' addresses)
    std::string_view folder;   ///< the folder path below the root, titles joined by '/'
    /// The folder as a number: 0 for the root, k for the k-th folder the
    /// traversal told the consumers of (enter() or emptyfolder(), counted
    /// from 1 in the order they came), or kUnfiledId, kDeletedId.
    std::uint32_t folderid = 0;
    /// For a message of a deleted area: where it was found, as its
    /// X-DROMBIX-Recovered header says; empty for the others.
    std::string_view recovered;
    bool partial = false;      ///< of a deleted area, and found in part
    std::string header;        ///< the header lines made for it, LF line ends, without the blank line that ends them
    std::string sender;        ///< its sender's address, for an envelope line
    std::int64_t when = 0;     ///< its date, in seconds since 1970 UTC (1980-01-01 where it has none)
    bool compressed = false;   ///< the body was stored compressed
    bool damaged = false;      ///< the body could not be decoded: no piece of it is given
    /// A message of a deleted area found in part whose body did not
    /// decode, or held nothing: no consumer gets it.
    bool dropped = false;
    /// The body is too big to keep: its pieces come on the run's thread, in
    /// the message's turn, as it is inflated again, each consumer's flushbody()
    /// between them, then end() and take().
    bool streamed = false;
};

/// What a consumer makes of one message on a formatting thread, to be
/// taken in order on the run's thread: one of these for each consumer and
/// message.
struct MessageOut {
    std::string text;     ///< bytes to write
    std::string pending;  ///< the consumer's own: what it keeps between pieces
    BodyQuoter quote;     ///< the mbox quoting of the body's pieces so far
    std::uint64_t left = 0;  ///< bytes of the body the consumer chose not to keep
};

/// Which records a consumer wants.
struct Wants {
    bool mail = false;
    bool favorites = false;
    bool addresses = false;
};

/// One export. Its work on a message is split in two halves: begin(),
/// body() and end() run on a formatting thread, several messages at once,
/// each with a MessageOut of its own, and must touch nothing shared; take()
/// runs on the run's thread, in the exports' order. The tree's folders,
/// favourites and address entries come on the run's thread as the
/// traversal reaches them.
class Consumer {
public:
    virtual ~Consumer() = default;
    virtual Wants wants() const = 0;

    /// Whether the message halves need the formatted message (its body
    /// decoded, its header made). Without, only take() is called, with the
    /// item's mail and folder alone.
    virtual bool formats() const { return false; }
    /// The header block is made.
    virtual void begin(const MailItem&, MessageOut&) const {}
    /// The next piece of the body as stored (or inflated), in order; the
    /// pieces may end anywhere, even inside a line.
    virtual void body(const MailItem&, std::string_view, MessageOut&) const {}
    /// The body is complete (or damaged: then no piece came).
    virtual void end(const MailItem&, MessageOut&) const {}
    /// The message in its turn, with what begin() to end() made.
    virtual void take(const MailItem&, MessageOut&) {}
    /// For a streamed body, between its pieces, in the message's turn:
    /// writes out what was made of it so far, so that it is never held.
    virtual void flushbody(const MailItem&, MessageOut&) {}

    /// A folder of the tree begins: every envelope with children, its whole
    /// title; leave() ends the innermost one.
    virtual void enter(const std::string&) {}
    virtual void leave() {}
    /// A folder envelope without children, in the folder entered last:
    /// its title and its envelope's kind. It counts as a folder for
    /// MailItem::folderid as an entered one does.
    virtual void emptyfolder(const std::string&, std::uint16_t /*kind*/) {}
    /// A favourite in the folder entered last: its title and its URL.
    virtual void favorite(std::string, std::string) {}
    /// An address-book entry, or one member of a group (its category set);
    /// `nameless` when it has an address but no name of its own, which
    /// the mail may give it.
    virtual void card(Card, bool /*nameless*/) {}

    /// After the traversal: writes what was kept to the end and adds its
    /// counts to `sum`.
    virtual void finish(ExportSummary&) {}
};

}  // namespace drombix::cabinet
