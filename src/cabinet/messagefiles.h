// NAME.messages/: the cabinet's folders as folders, each message a file
// of its own, "NNNNN subject.eml" (the number keeps the client's order
// within the folder), its modification time the message's date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/consumer.h"
#include "cabinet/eml.h"
#include "cabinet/mailfolders.h"
#include "cabinet/mbox.h"
#include "cabinet/safename.h"
#include "machinery/filepool.h"
#include "platform/leaffile.h"
#include "platform/outputdir.h"
#include "textout.h"

namespace drombix::cabinet {

/// Characters of the subject a file's name keeps.
inline constexpr std::size_t kSubjectUnits = 60;

/// The stem of the file name of message `number` of its folder with
/// `subject` (Windows-1252): the number in at least five digits, a blank
/// and the subject cut to kSubjectUnits, made safe.
std::string messagestem(unsigned number, std::string_view subject);

/// The consumer that builds the folder inside `root`, the folder output's
/// temporary folder; a write error throws IoError (write) naming `shown`.
/// The files are written on `threads` threads (-1: as many as pay); their
/// names are given on the run's thread, in order.
class MessageFilesExport final : public Consumer {
public:
    MessageFilesExport(const OutputDir& root, const std::string& shown, int threads = -1);
    Wants wants() const override { return Wants{true, false, false}; }
    bool formats() const override { return true; }
    /// The mbox export's own formatting, then the file's form of it.
    void begin(const MailItem& m, MessageOut& out) const override { format_.begin(m, out); }
    void body(const MailItem& m, std::string_view piece, MessageOut& out) const override { format_.body(m, piece, out); }
    void end(const MailItem& m, MessageOut& out) const override;
    void take(const MailItem& m, MessageOut& made) override;
    /// A streamed body's message is written here, in its turn, a piece at
    /// a time, rather than given to the pool whole.
    void flushbody(const MailItem& m, MessageOut& made) override;
    void enter(const std::string& title) override { folders_.enter(title); }
    void leave() override { folders_.leave(); }
    void emptyfolder(const std::string& title, std::uint16_t kind) override { folders_.emptyfolder(title, kind); }
    /// Makes the folders of the mail folders that got no message, and
    /// waits until every file is written.
    void finish(ExportSummary& sum) override;

private:
    struct Node {
        bool made = false;
        std::string dir;   // relative to the root, ending in '/'
        NameSpace inside;  // the names of the folders in it
        unsigned count = 0;
    };
    Node& node(std::uint32_t folder);
    void make(std::uint32_t folder);
    [[noreturn]] void fail(int code);
    /// The path of the file of the folder's next message.
    std::string nextname(const MailItem& m);
    /// Writes what `made` holds of a streamed message to its file.
    void writestreamed(const MailItem& m, MessageOut& made);

    StringOut unused_;
    MboxExport format_{unused_};
    const OutputDir& root_;
    const std::string& shown_;  // the output folder's path, once it is made
    MailFolders folders_;
    NameSpace top_;
    std::vector<Node> nodes_;
    FilePool pool_;
    // The file of the streamed message being written, and its form so far.
    LeafFile streaming_;
    EmlFromMbox form_;
    std::string piece_;
};

}  // namespace drombix::cabinet
