#include "driver/progress.h"

#include <algorithm>

namespace drombix {

// A console stream that clears the line before each write; the writes of
// the run's thread and the drawing of the line's thread take turns.
class Progress::Guarded final : public TextOut {
public:
    Guarded(Progress& p, TextOut& inner, bool isout) : p_(p), inner_(inner), isout_(isout) {}

    void write(const char* s, std::size_t n) override {
        const std::lock_guard<std::mutex> lk(p_.m_);
        p_.clearlocked();
        p_.wrote_ = true;
        if (isout_ && n > 0) p_.linestart_ = s[n - 1] == '\n';
        inner_.write(s, n);
    }
    void flush() override {
        const std::lock_guard<std::mutex> lk(p_.m_);
        p_.clearlocked();
        inner_.flush();
    }

private:
    Progress& p_;
    TextOut& inner_;
    bool isout_;
};

Progress::Progress(TextOut& out, TextOut& err, bool draw, bool outterminal)
    : rawout_(out), rawerr_(err), draw_(draw), outterminal_(outterminal) {
    if (!draw_) return;
    out_ = std::make_unique<Guarded>(*this, rawout_, true);
    err_ = std::make_unique<Guarded>(*this, rawerr_, false);
    try {
        th_.start([this] { loop(); });
    } catch (...) {
        // No thread, no line; the console is written as without one.
        draw_ = false;
    }
}

Progress::~Progress() {
    if (!draw_) return;
    {
        const std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
    }
    cv_.notify_all();
    th_.join();
}

TextOut& Progress::out() { return out_ != nullptr ? *out_ : rawout_; }
TextOut& Progress::err() { return err_ != nullptr ? *err_ : rawerr_; }

void Progress::stage(std::string what, std::function<std::string()> probe) {
    // The stage line written before this reaches the terminal now.
    out().flush();
    if (!draw_) return;
    const std::lock_guard<std::mutex> lk(m_);
    what_ = std::move(what);
    probe_ = std::move(probe);
    if (!started_) {
        started_ = true;
        since_ = std::chrono::steady_clock::now();
    }
}

std::string Progress::share(std::uint64_t done, std::uint64_t total) {
    constexpr std::uint64_t kMB = 1000 * 1000;
    const std::uint64_t cent = total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total);
    return std::to_string(cent) + "% of " + std::to_string((total + kMB / 2) / kMB) + " MB";
}

void Progress::clearlocked() {
    if (drawn_ == 0) return;
    std::string wipe(drawn_ + 2, ' ');
    wipe.front() = '\r';
    wipe.back() = '\r';
    rawerr_.write(wipe.data(), wipe.size());
    drawn_ = 0;
}

void Progress::loop() {
    std::unique_lock<std::mutex> lk(m_);
    while (!stop_) {
        cv_.wait_for(lk, kEvery);
        if (stop_) break;
        if (!started_ || what_.empty() || std::chrono::steady_clock::now() - since_ < kFirst) continue;
        // The console was written since the last look: the line waits for a
        // quiet moment rather than flicker between the lines of a trace.
        if (wrote_) {
            wrote_ = false;
            continue;
        }
        if (outterminal_) {
            // What standard output holds back goes first, and the line is
            // drawn only on a line of its own.
            rawout_.flush();
            if (!linestart_) continue;
        }
        std::string text = what_;
        if (probe_) {
            const std::string how = probe_();
            if (!how.empty()) text += ": " + how;
        }
        if (text.size() > kWidth) text.resize(kWidth);
        std::string line = "\r" + text;
        if (text.size() < drawn_) line.append(drawn_ - text.size(), ' ');
        rawerr_.write(line.data(), line.size());
        drawn_ = std::max(drawn_, text.size());
    }
    clearlocked();
}

}  // namespace drombix
