// NAME.folders/: the cabinet's mail as a tree of mailbox files, laid out
// as mail programs keep their local folders: a file per folder, named
// after it, holding its messages exactly as the mbox does, and for a
// folder with subfolders a folder "<name>.sbd" beside the file that holds
// theirs.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "cabinet/consumer.h"
#include "cabinet/mailfolders.h"
#include "cabinet/mbox.h"
#include "cabinet/safename.h"
#include "platform/leaffile.h"
#include "platform/outputdir.h"
#include "textout.h"

namespace drombix::cabinet {

/// The consumer that builds the tree inside `root`, the folder output's
/// temporary folder; a write error throws IoError (write) naming `shown`.
class MailboxTreeExport final : public Consumer {
public:
    MailboxTreeExport(const OutputDir& root, const std::string& shown);
    Wants wants() const override { return Wants{true, false, false}; }
    bool formats() const override { return true; }
    /// The mbox export's own formatting: the bytes are the mbox's.
    void begin(const MailItem& m, MessageOut& out) const override { format_.begin(m, out); }
    void body(const MailItem& m, std::string_view piece, MessageOut& out) const override { format_.body(m, piece, out); }
    void end(const MailItem& m, MessageOut& out) const override { format_.end(m, out); }
    void take(const MailItem& m, MessageOut& made) override;
    /// A streamed body goes to its folder's file a piece at a time.
    void flushbody(const MailItem& m, MessageOut& made) override { put(m, made); }
    void enter(const std::string& title) override { folders_.enter(title); }
    void leave() override { folders_.leave(); }
    void emptyfolder(const std::string& title, std::uint16_t kind) override { folders_.emptyfolder(title, kind); }
    /// Makes the mailboxes of the mail folders that got no message (empty
    /// files) and writes out and closes every file.
    void finish(ExportSummary& sum) override;

private:
    struct Node {
        bool made = false;
        bool sbd = false;      // its "<name>.sbd" folder exists
        std::string file;      // the mailbox file, relative to the root
        NameSpace inside;      // the names in its .sbd folder
    };
    struct Open {
        std::uint32_t folder = 0;
        LeafFile file;
        std::string buf;
    };
    Node& node(std::uint32_t folder);
    void make(std::uint32_t folder);
    Open& open(std::uint32_t folder);
    void flush(Open& o);
    /// Adds what `made` holds to the file of the message's folder.
    void put(const MailItem& m, MessageOut& made);
    [[noreturn]] void fail();

    StringOut unused_;
    MboxExport format_{unused_};
    const OutputDir& root_;
    const std::string& shown_;  // the output folder's path, once it is made
    MailFolders folders_;
    NameSpace top_;
    std::vector<Node> nodes_;
    std::list<Open> open_;  // most recently used first
    std::unordered_map<std::uint32_t, std::list<Open>::iterator> byfolder_;
};

}  // namespace drombix::cabinet
