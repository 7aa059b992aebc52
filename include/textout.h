// Text output of the program's own: a sink for bytes with the few `<<` the
// messages use. Numbers are written in decimal as the standard streams
// write them with their default settings; nothing here consults a locale,
// so a run never sets one up.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace drombix {

class TextOut {
public:
    TextOut() = default;
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    virtual ~TextOut() = default;

    /// Takes `n` bytes at `p`.
    virtual void write(const char* p, std::size_t n) = 0;
    /// Hands on whatever is held back; a sink that holds nothing back does nothing.
    virtual void flush() {}

    TextOut& operator<<(char c) {
        write(&c, 1);
        return *this;
    }
    // As with the standard streams, the one-byte types are characters.
    TextOut& operator<<(signed char c) { return *this << static_cast<char>(c); }
    TextOut& operator<<(unsigned char c) { return *this << static_cast<char>(c); }
    /// A null pointer writes nothing.
    TextOut& operator<<(const char* s) {
        if (s != nullptr) write(s, std::strlen(s));
        return *this;
    }
    TextOut& operator<<(std::string_view s) {
        write(s.data(), s.size());
        return *this;
    }
    TextOut& operator<<(const std::string& s) {
        write(s.data(), s.size());
        return *this;
    }
    // bool, short and unsigned short come here as int, as "1", "0" and their values.
    TextOut& operator<<(int v) { return number(v); }
    TextOut& operator<<(long v) { return number(v); }
    TextOut& operator<<(long long v) { return number(v); }
    TextOut& operator<<(unsigned v) { return number(v); }
    TextOut& operator<<(unsigned long v) { return number(v); }
    TextOut& operator<<(unsigned long long v) { return number(v); }

private:
    template <typename T>
    TextOut& number(T v) {
        char buf[24];  // 20 digits and a sign at most
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        write(buf, static_cast<std::size_t>(r.ptr - buf));
        return *this;
    }
};

/// Text built in memory.
class StringOut final : public TextOut {
public:
    void write(const char* p, std::size_t n) override { s_.append(p, n); }
    /// Everything written so far.
    const std::string& str() const { return s_; }
    void clear() { s_.clear(); }

private:
    std::string s_;
};

}  // namespace drombix
