// The speed plan: every choice of a run that only its speed and its memory
// depend on, made in one place from what is known before the run starts.
// The driver asks it and does what it says; no byte of any output, and no
// message, depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>


namespace drombix {

/// The room the heap takes beyond each block it grows for, as tuneheap()
/// sets it.
inline constexpr std::size_t kHeapTopPad = std::size_t{1} << 20;

/// Sets the heap up for the whole process, once, before the run: it keeps
/// what is freed for the blocks that come next. Only where the heap has
/// options (kTunableHeap).
void tuneheap() noexcept;

/// What is known of a run before its cabinet file is opened.
struct RunShape {
    bool lists = false;      ///< a list is asked for
    bool trace = false;      ///< the lists' decisions are traced (letter v)
    std::string path;        ///< the cabinet file, as named
};

/// How a run goes about its work.
struct SpeedPlan {
    /// The heap's next blocks from one huge page, asked for before the
    /// cabinet file is opened (see heapinhugepage).
    bool hugeheap = false;
    /// About how long the cleaned text is, and the most a list file is:
    /// the cabinet file's size as opened; 0 when not known.
    std::uint64_t expected = 0;
    /// The byte stream's first blocks from one mapping of huge pages.
    bool mappedblocks = false;
    /// The lists are built as the cleaner writes, as readers of its
    /// writer, each making its text ahead; else each reads the cleaned
    /// text back (the trace's lines come between the lists' messages).
    bool live = false;
    /// A text that stays in the writer's first buffer is held: each list
    /// is built from it in its turn, and let go before the next.
    bool holdshort = true;
    /// A descriptor reading the cleaned text back stays for the lists.
    bool keepread = false;
    /// The output files' full buffers are written by a ring, on a thread
    /// of its own, while the run fills the next ones; else each is written
    /// as it fills (a file with readers takes a ring anyway).
    bool ringwriters = false;

    /// The cabinet file is open, and its size known (`known`) as `size`.
    void opened(bool known, std::uint64_t size) {
        // The cleaned text is about as long as the cabinet file, and a
        // list is seldom longer than the text it is taken from.
        expected = known ? size : 0;
    }
};

/// The plan for a run of `shape`.
SpeedPlan planfor(const RunShape& shape);

/// The plan the driver follows: planfor(). Defined alone in a file of its
/// own (runplan.cpp), so that a program built to check one way of the run
/// against another (the tests' read-back program) can link its own.
SpeedPlan planrun(const RunShape& shape);

/// Does what the plan asks before the cabinet file is opened.
void beforeopen(const SpeedPlan& plan) noexcept;

/// Keeps a run's finished lists until the process ends, as their records
/// are meant to be: taking apart a list of many distinct names, a small
/// block each, is work after its file is written that no one waits for
/// but the user. A process that runs again (the tests, the fuzzers) gives
/// the lists of its run before back first. The holder is reachable to the
/// end, so leak checkers do not count the lists.
template <typename List>
void keeptoend(std::vector<std::unique_ptr<List>> lists) {
    static auto* const kept = new std::vector<std::unique_ptr<List>>;
    kept->clear();
    for (auto& l : lists) {
        if (l != nullptr) kept->push_back(std::move(l));
    }
}

}  // namespace drombix
