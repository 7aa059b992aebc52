// Reading the cleaned text file back would cost the kernel's copies of the
// whole text again, and the two lists one after the other their sum in
// time. Here each list takes
// the writer's buffers on a thread of its own, and only the lines that can
// hold a find. The buffers hold the very bytes written to the cleaned text
// file, whole lines with CR LF, so each line is scanned as it would be read
// back.
#include "extract/livelist.h"
#include "machinery/fasttext.h"

#include <exception>
#include <new>

namespace drombix {

LiveList::LiveList(const OutputRow& row, TextWriter* file, std::uint64_t expected)
    : row_(row), file_(file), expected_(expected) {}

// The list with its first sizes for the text expected.
std::unique_ptr<DomainList> LiveList::make() const {
    auto l = std::make_unique<DomainList>(row_.kind);
    ListBuilder(*l).expect(expected_);
    return l;
}

void LiveList::take(const char* p, std::size_t n) noexcept {
    if (failed_) return;
    try {
        // Made with the first text: the lists of a short text are built one
        // after the other, and the second one then takes the first one's
        // pages again (see the driver).
        if (list_ == nullptr) list_ = make();
        scanlines(row_, p, n, *list_);
    } catch (const std::bad_alloc&) {
        // Reading the file back then builds the list, and meets the
        // shortage, if it is one, itself.
        list_.reset();
        failed_ = true;
    } catch (...) {
        // Anything else is a fault: kept for list() to throw on the run's
        // own thread, so that it fails the run rather than slows it.
        fault_ = std::current_exception();
        list_.reset();
        failed_ = true;
    }
}

void LiveList::takewhole(const char* p, std::size_t n) noexcept {
    if (failed_ || list_ != nullptr) {
        take(p, n);
        return;
    }
    try {
        list_ = make();
        ListBuilder(*list_).expectnames(countmarks(row_, p, n));
    } catch (...) {
        // take meets the same shortage again, and handles it.
        list_.reset();
    }
    take(p, n);
}

void LiveList::lost() noexcept {
    list_.reset();
    failed_ = true;
}

// The list's text made ahead, while the other list may still be at work,
// rather than on the run's thread after both, where the two list files
// would be made one after the other, at the end of the run. Only
// the first buffer is filled, so that nothing reaches the file before the
// run writes it in its turn and a failure is met, and reported, as then.
// A longer text, or a shortage of memory, leaves the file empty: the run
// makes the whole text then.
void LiveList::end() noexcept {
    if (failed_ || file_ == nullptr || list_ == nullptr) return;
    try {
        FastText(*file_).hold();
        counts_ = row_.write(*list_, *file_);
        written_ = true;
    } catch (...) {
        FastText(*file_).drop();
    }
}

std::unique_ptr<DomainList> LiveList::list() {
    if (fault_ != nullptr) std::rethrow_exception(fault_);
    if (list_ == nullptr && !failed_ && !given_) {
        // No text at all: the empty list, or, without memory even for that,
        // none (reading the file back then meets the shortage itself).
        try {
            list_ = make();
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    given_ = true;
    return std::move(list_);
}

}  // namespace drombix
