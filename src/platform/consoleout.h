// Standard output and standard error as the run's console streams. A write
// to standard output that fails (a closed pipe, a full disk) does not stop
// the run: the rest of the console text is dropped, every file is still
// finished, and the error is kept for the end of the run.
#pragma once

#include <cstddef>

#include "textout.h"

namespace drombix {

/// Standard output, buffered: it goes out on flush() and when the run ends.
class ConsoleOut final : public TextOut {
public:
    ConsoleOut();
    ~ConsoleOut() override;

    void write(const char* p, std::size_t n) override;
    void flush() override;

    /// errno of the first failed write; 0 when every write succeeded.
    int error() const { return error_; }

private:
    void emit(const char* p, std::size_t n);

    static constexpr std::size_t kSize = 1 << 16;
    char buf_[kSize];
    std::size_t used_ = 0;
    int error_ = 0;
};

/// Standard error, unbuffered: each write goes out at once, whole, so that
/// its line stands where it was written among standard output's. After a
/// failed write the rest is dropped.
class ErrorOut final : public TextOut {
public:
    void write(const char* p, std::size_t n) override;

    /// errno of the first failed write; 0 when every write succeeded.
    int error() const { return error_; }

private:
    int error_ = 0;
};

}  // namespace drombix
