// The HTML archive of a cabinet: a folder of static pages that any browser
// opens from the disk, without a server or a network. index.html shows the
// cabinet and its folder tree; f/ holds a page per folder (in pages of
// kRowsPerPage messages, in the client's order and sorted by date, sender
// and subject), m/ a page per message (a folder of them per thousand),
// favorites.html and contacts.html the rest of the cabinet, search.html
// and search/ the search. The archive's own pages allow only its own style
// sheet and script; an HTML body is shown in a sandboxed frame from a
// page of its own, rewritten to a harmless subset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cabinet/dates.h"
#include "cabinet/favorites.h"
#include "cabinet/htmlsearch.h"
#include "cabinet/mbox.h"
#include "cabinet/vcard.h"
#include "machinery/taskqueue.h"

namespace drombix::cabinet {

/// Where the archive's files go: folders and whole files, by paths
/// relative to the archive's folder with '/' between their parts.
class FolderSink {
public:
    virtual ~FolderSink() = default;
    virtual void makefolder(const std::string& rel) = 0;
    virtual void writefile(const std::string& rel, std::string bytes) = 0;
};

/// A message as the archive shows it: text as UTF-8 without references.
struct HtmlMessage {
    std::string folder;  ///< the folder path, as the mbox's X-AOL-Folder (raw bytes)
    std::string subject, from, to, cc;
    std::vector<std::string> attachments;
    Moment when;
    bool dated = false;
    std::string datetext;  ///< the date as shown; the stored string when it could not be read
    std::string screenname;
    bool sent = false;     ///< written by the cabinet's owner
    bool html = false;     ///< `body` is a page of its own for the frame
    bool damaged = false;
    std::string body;      ///< the plain body escaped, or the rewritten HTML body
    std::string words;     ///< the words the search index takes (searchwords()), each once, each ending in '\n'
};

/// Makes the archive's view of one message from its data, its folder, the
/// header lines the mbox gives it and its body (as stored, or inflated):
/// safe to run on any thread.
HtmlMessage htmlmessage(const MailData& mail, std::string_view folder, const std::string& header,
                        std::string_view body, bool damaged);

/// The archive's own style sheet and search script.
std::string_view archivecss();
std::string_view searchjs();

class HtmlArchive {
public:
    static constexpr std::size_t kRowsPerPage = 200;
    static constexpr std::uint32_t kPerFolder = 1000;   ///< message pages per folder of m/
    static constexpr std::uint32_t kPerChunk = 1000;    ///< messages per file of search/m-N.js

    /// `name` is the cabinet file's name, shown where no screen name is known.
    HtmlArchive(FolderSink& out, std::string name);
    /// The next message, in the order the mbox holds them.
    void message(HtmlMessage m);
    /// The favourites (pruned) and the cards of the contacts.
    void favorites(const Favorite& root, int count);
    void contacts(const std::vector<Card>& cards);
    /// Writes what waits and the pages made from all messages.
    void finish(int damaged);

    std::uint32_t messages() const { return count_; }

private:
    /// Longest field of a folder's list, in bytes.
    static constexpr std::size_t kRowField = 300;
    struct Row {
        std::uint64_t at = 0;            // where its fields begin in rows_
        std::int64_t utc = 0;
        std::uint16_t subject = 0, who = 0, date = 0;  // the fields' lengths
        bool dated = false, attach = false, sent = false;
    };
    struct Folder {
        std::string path;
        std::uint32_t id = 0;
        std::vector<std::uint32_t> messages;
        std::string pending;    // the page of the last message, its next link not yet known
        std::uint32_t pendingnumber = 0;
    };

    Folder& folderof(const std::string& path);
    void flush(Folder& f, std::uint32_t next);
    void writechunk();
    void postbatch();
    void folderpages(const Folder& f);
    void indexpage(int damaged);
    void searchpage();
    std::string rowfield(const Row& r, int which) const;

    FolderSink& out_;
    std::string name_;
    std::string screenname_;
    std::uint32_t count_ = 0;
    std::vector<Folder> folders_;
    std::vector<std::size_t> waiting_;   // folders with a pending page
    std::vector<Row> rowlist_;           // by message number - 1
    std::string rows_;                   // the text of the rows
    std::string chunk_;                  // the search file of messages being filled
    SearchIndex index_;
    // The index is built on a thread of its own, in the messages' order.
    static constexpr std::size_t kIndexQueue = std::size_t{4} << 20;
    TaskQueue indexer_{1, kIndexQueue};
    // The words of the messages not yet posted: one task for many messages,
    // so the index thread is woken once for them, not once a message.
    static constexpr std::size_t kBatchMessages = 256;
    static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
    std::vector<std::pair<std::uint32_t, std::string>> batch_;
    std::size_t batchbytes_ = 0;
    int favorites_ = -1;                 // -1: not written
    int contacts_ = -1;
};

}  // namespace drombix::cabinet
