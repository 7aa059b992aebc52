// The exports of the cabinet's structure as one traversal of its records
// and the consumers it hands them to (cabinet/consumer.h): this is what
// the run sequence calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cabinet/consumer.h"
#include "cabinet/dates.h"
#include "cabinet/reader.h"
#include "cabinet/source.h"

namespace drombix::cabinet {

/// Reads the cabinet and hands each consumer the records it wants, in the
/// exports' order: the tree from its root depth first (children in `next`
/// order), then the mail records no envelope of the tree points to; or,
/// when the header and the index are not found, every mail record a scan
/// of the file finds. Messages are formatted on `threads` threads besides
/// the caller's (none with 0); what the consumers get is the same whatever
/// the number. Returns the traversal's counts: damaged records, the
/// messages formatted, the structure found. The consumers' finish() is the
/// caller's, in its order. Stored times without a zone are read in
/// `zone`. Throws what a consumer or the source threw.
/// With `deleted`, the deleted areas the header lists are searched for
/// mail too (cabinet/deleted.h), handed on after all the rest in the
/// folder "(deleted)".
/// The screen names' addresses (MailContext::screenaddress) are looked
/// for in all of the mail first, unless `screens` gives them.
ExportSummary traverse(const Source& src, const std::vector<Consumer*>& consumers, unsigned threads,
                       const TimeZone& zone = {}, bool deleted = false,
                       const std::unordered_map<std::string, std::string>* screens = nullptr);

/// The address the cabinet shows for each of its screen names, by
/// screenkey(): the most frequent address, in the To and Cc of its mail
/// and in stored headers, whose local part is the screen name (the root
/// folder's title, and each mail's item 11 seen so far). Throws what the
/// source threw; `poll` is called at every mail record and may throw to
/// stop the walk.
std::unordered_map<std::string, std::string> surveyscreens(const Source& src,
                                                           const std::function<void()>& poll = {});

/// surveyscreens() on a thread of its own, beside the cleaning.
class ScreenSurvey {
public:
    ScreenSurvey();
    /// Stops and joins the thread.
    ~ScreenSurvey();
    ScreenSurvey(const ScreenSurvey&) = delete;
    ScreenSurvey& operator=(const ScreenSurvey&) = delete;
    /// Begins with the cabinet file read by the descriptor `fd` (which stays
    /// the caller's).
    void start(int fd, const std::string& path);
    /// Waits for the addresses; null when the survey did not start or failed.
    const std::unordered_map<std::string, std::string>* wait();

private:
    struct State;
    std::unique_ptr<State> st_;
};

/// Tells `f` each record the mail export takes as a mail's data record, in
/// the export's order, in place of handing it on. Records the tree or the
/// index leads to are told unread (whether they hold mail, and whether an
/// offset comes twice, is the caller's to check); those of a scan, which
/// must read them to go on, once they are known to hold mail. A read error
/// throws IoError (read).
void walkmailrecords(const Source& src, const std::function<void(const Record&)>& f,
                     const std::function<void(std::uint64_t)>& scanned = {});

/// The formatting threads that pay on this machine.
unsigned exportthreads();

/// The console's summary line, without its line end: what each export
/// asked for holds, the records skipped, and the bodies that could not be
/// decoded where there were any.
std::string summaryline(const ExportSummary& s);

}  // namespace drombix::cabinet
