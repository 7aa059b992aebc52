// The contacts export: the address book's entries and group members, then
// a card for every correspondent of the mail that no entry has and that is
// not the cabinet owner's own address, as vCards.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cabinet/address.h"
#include "cabinet/consumer.h"
#include "cabinet/vcard.h"
#include "textout.h"

namespace drombix::cabinet {

/// The contacts as the traversal gives them: the address book's cards and
/// the correspondents of the mail, made into the cards of the export.
class ContactBook {
public:
    /// The correspondents of one message.
    void mail(const MailItem& m) { correspondents(m); }
    /// An address-book entry or group member; `nameless`: it has no name of its own.
    void card(Card c, bool nameless);
    /// Every card, with its UID: the book's, a name from the mail given to
    /// those without one, then one for each other correspondent who is not
    /// the owner. Called once, at the end.
    std::vector<Card> cards();
    /// The same cards handed to `f` one at a time, none of them kept.
    void eachcard(const std::function<void(const Card&)>& f);

private:
    /// Text kept for good in chunks that never move: a view of it stays
    /// valid, and growing costs no copy of what is there.
    class Arena {
    public:
        std::string_view keep(std::string_view s);

    private:
        std::vector<std::unique_ptr<char[]>> chunks_;
        std::size_t room_ = 0;  // bytes left at the end of the last chunk
        char* at_ = nullptr;
    };
    /// A correspondent: the address as first seen, and its first name record.
    struct Person {
        const char* address = nullptr;
        std::uint32_t length = 0;
        std::uint32_t names = 0;  // index into names_ + 1; 0 for none
        std::string_view view() const { return {address, length}; }
    };
    /// A display name (decoded, UTF-8) given for a correspondent, how often,
    /// and the next name given for the same one, in the order first seen.
    struct NameRecord {
        const char* text = nullptr;
        std::uint32_t length = 0;
        std::uint32_t count = 0;
        std::uint32_t next = 0;  // index into names_ + 1; 0 ends the list
        std::string_view view() const { return {text, length}; }
    };
    /// Past a few names of one correspondent, an index finds each at once,
    /// so that a tally of many names for one address stays linear.
    struct NameIndex {
        std::unordered_map<std::string_view, std::uint32_t> at;  // the record's index
        std::uint32_t last = 0;                                  // the list's last record
    };
    void count(std::uint32_t person, const std::string& name);
    /// The name given most often; of names given equally often, the first seen.
    std::string best(const Person& p) const;

    void correspondents(const MailItem& m);
    void notice(const std::vector<Mailbox>& list);

    std::vector<Card> book_;
    std::vector<std::size_t> unnamed_;  // book cards without a name
    Arena text_;
    std::deque<Person> people_;
    std::deque<NameRecord> names_;
    std::unordered_map<std::uint32_t, NameIndex> indexes_;  // by person
    // The correspondents by address, either case: open addressing, a slot
    // of 8 bytes for each, at most half of them in use.
    struct Slot {
        std::uint32_t person = 0;  // index into people_ + 1; 0 is free
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kNone = SIZE_MAX;
    std::size_t find(std::string_view address) const;
    std::size_t add(std::string_view address);
    std::vector<Slot> slots_;
    std::unordered_set<std::string> owner_;  // lower case: the From of mail the user wrote
};

/// The consumer that writes the vCard file to `out`, at the end.
class ContactsExport final : public Consumer {
public:
    explicit ContactsExport(TextOut& out) : out_(out) {}
    Wants wants() const override { return Wants{true, false, true}; }
    void take(const MailItem& m, MessageOut&) override { book_.mail(m); }
    void card(Card c, bool nameless) override { book_.card(std::move(c), nameless); }
    void finish(ExportSummary& sum) override;

private:
    TextOut& out_;
    ContactBook book_;
};

}  // namespace drombix::cabinet
