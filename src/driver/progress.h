// The progress line: at a terminal, a run that takes more than about a
// second shows on standard error what it is doing and how far it got,
// redrawn in place, and cleared before anything else is written to the
// console. Standard output's bytes are not changed, only when they are
// written: what was held back is handed on before the line is drawn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/worker.h"
#include "textout.h"

namespace drombix {

class Progress {
public:
    /// Wait before the line is first drawn, and between redraws.
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kEvery{200};
    /// Widest line drawn: a terminal's narrowest width, less one column.
    static constexpr std::size_t kWidth = 79;

    /// The console's two streams; the line is drawn on `err` only when
    /// `draw` (standard error is a terminal). `outterminal`: standard output
    /// is one too, and the line is drawn only where its text ended a line.
    Progress(TextOut& out, TextOut& err, bool draw, bool outterminal);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// The streams to write the console through: each write clears the
    /// line first.
    TextOut& out();
    TextOut& err();

    /// A stage begins: `what` names it, and `probe`, called on the progress
    /// line's thread, says how far it got (empty: nothing more than the
    /// name). The first stage starts the clock; an empty `what` draws
    /// nothing until the next stage.
    void stage(std::string what, std::function<std::string()> probe = {});

    /// "45% of 1075 MB": how far through `total` bytes `done` is.
    static std::string share(std::uint64_t done, std::uint64_t total);

private:
    class Guarded;
    void loop();
    void clearlocked();

    TextOut& rawout_;
    TextOut& rawerr_;
    std::unique_ptr<TextOut> out_;
    std::unique_ptr<TextOut> err_;
    bool draw_;
    bool outterminal_;

    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool started_ = false;
    std::chrono::steady_clock::time_point since_;
    std::string what_;
    std::function<std::string()> probe_;
    std::size_t drawn_ = 0;     // columns of the line on the screen now
    bool wrote_ = false;        // the console was written since the last look
    bool linestart_ = true;     // standard output's last byte ended a line
    Worker th_;
};

}  // namespace drombix
