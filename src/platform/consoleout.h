// Standard output as the run's console stream. A write that fails (a
// closed pipe, a full disk) does not stop the run: the rest of the console
// text is dropped, every file is still finished, and the error is kept for
// the end of the run.
#pragma once

#include <streambuf>

namespace drombix {

class ConsoleOut final : public std::streambuf {
public:
    ConsoleOut();
    ~ConsoleOut() override;
    ConsoleOut(const ConsoleOut&) = delete;
    ConsoleOut& operator=(const ConsoleOut&) = delete;

    /// errno of the first failed write; 0 when every write succeeded.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;
    std::streamsize xsputn(const char* p, std::streamsize n) override;

private:
    void emit(const char* p, std::size_t n);
    void drain();

    static constexpr std::size_t kSize = 1 << 16;
    char buf_[kSize];
    int error_ = 0;
};

}  // namespace drombix
