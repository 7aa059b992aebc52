// The three exports of the cabinet's structure: mail as an mbox file,
// favourites as a bookmark file, contacts as vCards. This is the one
// interface the run sequence uses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cabinet/dates.h"
#include "cabinet/sink.h"
#include "cabinet/source.h"
#include "platform/dospath.h"
#include "textout.h"

namespace drombix::cabinet {

/// Which exports the command line asked for.
struct ExportRequest {
    bool mbox = false;       ///< --mbox: NAME.mbox
    bool favorites = false;  ///< --favorites: NAME.htm
    bool contacts = false;   ///< --contacts: NAME.vcf
    bool any() const { return mbox || favorites || contacts; }
};

/// What the exports hold; the counts of exports not asked for are 0.
struct ExportSummary {
    ExportRequest asked;  ///< the exports that were written
    int messages = 0;     ///< messages in the mbox file
    int compressed = 0;   ///< of them, with a compressed body
    int favorites = 0;    ///< links in the bookmark file
    int contacts = 0;     ///< cards in the vCard file
    int damaged = 0;      ///< records that failed a check and were skipped
    int undecoded = 0;    ///< messages exported with a body that could not be decoded
    bool structured = true;  ///< the header and the index were found
};

/// The sinks of the exports asked for; null for the others.
struct ExportSinks {
    Sink* mbox = nullptr;
    Sink* favorites = nullptr;
    Sink* contacts = nullptr;
};

enum class Stage { mail, favorites, contacts };

/// Reads the cabinet and writes every export that has a sink. `stage` is
/// told, in the order mail, favourites, contacts, before each is written.
/// Messages are formatted on `threads` threads besides the caller's (none
/// with 0; with -1 as many as pay on the machine); the bytes written are
/// the same whatever the number. Stored times without a zone are read in
/// `zone`.
ExportSummary exportcabinet(const Source& src, const ExportSinks& sinks,
                            const std::function<void(Stage)>& stage = {}, int threads = -1,
                            const TimeZone& zone = {});

/// The console's summary line, without its line end: what each export
/// asked for holds, the records skipped, and the bodies that could not be
/// decoded where there were any.
std::string summaryline(const ExportSummary& s);

/// The export files of a run: named like the cleaned text file, created
/// before the prompt, written after the extraction passes.
class ExportFiles {
public:
    /// Stored times without a zone are read in `zone` (--timezone).
    ExportFiles(const ExportRequest& req, const PathParts& parts, const TimeZone& zone = {});
    /// The paths of the files asked for, in the order mbox, htm, vcf.
    std::vector<std::string> paths() const;
    /// Creates the files; throws IoError (create) for the first that fails.
    /// No file is moved over a name that then leads to `input`. `expect`
    /// (0: not known) is about how long each may be: the cabinet's size.
    void open(const FileId& input = FileId{}, std::uint64_t expect = 0);
    /// Removes the files without writing anything more (Q at the prompt).
    void discard() noexcept;
    /// Moves every complete file into place.
    void close();
    /// Writes the exports of the cabinet file `cabinet`, read through the
    /// descriptor `fd` the run opened it with, with their stage lines on
    /// `con`, and closes the files. `unchanged` is called before each file
    /// is moved into place, and throws when the cabinet changed meanwhile.
    /// Throws IoError (read) when the cabinet cannot be read, IoError
    /// (write) on a write error.
    ExportSummary run(int fd, const std::string& cabinet, TextOut& con,
                      const std::function<void()>& unchanged);

private:
    ExportRequest req_;
    TimeZone zone_;
    std::string mboxpath_, htmpath_, vcfpath_;
    FileSink mbox_, htm_, vcf_;
};

}  // namespace drombix::cabinet
