// Shared declarations of DROMBIX: the line and collection buffers, the
// records of the domain lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "textout.h"

namespace drombix {

/// Size of the line buffer `s` and the collection buffers `dname`/`uname`.
inline constexpr std::size_t kLineSize = 128;

/// One line of text, NUL-terminated; every byte after the text is zero.
struct LineBuf {
    char s[kLineSize] = {};
};

/// The name a record holds, NUL-terminated, in 16 bytes: up to 15 bytes
/// inside it, a longer one in a heap copy it owns. A list of a million
/// distinct names holds a million of them, and a std::string is 32 bytes.
class StoredName {
public:
    StoredName() noexcept { b_[kTag] = static_cast<char>(kInside); }
    StoredName(std::string_view s) : StoredName() { assign(s); }
    StoredName(const char* s) : StoredName(std::string_view(s)) {}
    StoredName(const std::string& s) : StoredName(std::string_view(s)) {}
    StoredName(const StoredName& o) : StoredName(o.view()) {}
    StoredName(StoredName&& o) noexcept {
        std::memcpy(b_, o.b_, sizeof b_);
        o.b_[0] = '\0';
        o.b_[kTag] = static_cast<char>(kInside);
    }
    StoredName& operator=(const StoredName& o) {
        if (this != &o) assign(o.view());
        return *this;
    }
    StoredName& operator=(StoredName&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(b_, o.b_, sizeof b_);
            o.b_[0] = '\0';
            o.b_[kTag] = static_cast<char>(kInside);
        }
        return *this;
    }
    StoredName& operator=(std::string_view s) { return assign(s); }
    StoredName& operator=(const char* s) { return assign(s); }
    StoredName& operator=(const std::string& s) { return assign(s); }
    ~StoredName() { release(); }

    /// Takes a copy of `s` (which may not overlap this name's own bytes).
    StoredName& assign(std::string_view s) {
        release();
        if (s.size() > 0xFFFFFFFFu) throw std::length_error("name too long");
        if (s.size() <= kInside) {
            if (!s.empty()) std::memcpy(b_, s.data(), s.size());
            b_[s.size()] = '\0';
            b_[kTag] = static_cast<char>(kInside - s.size());
            return *this;
        }
        char* p = new char[s.size() + 1];
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        const auto n = static_cast<std::uint32_t>(s.size());
        std::memcpy(b_, &p, sizeof p);
        std::memcpy(b_ + kLength, &n, sizeof n);
        b_[kTag] = static_cast<char>(kOnHeap);
        return *this;
    }

    bool onheap() const { return static_cast<unsigned char>(b_[kTag]) == kOnHeap; }
    const char* data() const {
        if (!onheap()) return b_;
        const char* p = nullptr;
        std::memcpy(&p, b_, sizeof p);
        return p;
    }
    std::size_t size() const {
        if (!onheap()) return kInside - static_cast<unsigned char>(b_[kTag]);
        std::uint32_t n = 0;
        std::memcpy(&n, b_ + kLength, sizeof n);
        return n;
    }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }

    friend bool operator==(const StoredName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(std::string_view a, const StoredName& b) { return a == b.view(); }
    friend bool operator!=(const StoredName& a, std::string_view b) { return a.view() != b; }
    friend bool operator!=(std::string_view a, const StoredName& b) { return a != b.view(); }
    friend std::string operator+(std::string a, const StoredName& b) { return a.append(b.view()); }
    friend std::string operator+(const char* a, const StoredName& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const StoredName& a, const char* b) { return std::string(a.view()).append(b); }
    friend TextOut& operator<<(TextOut& os, const StoredName& n) { return os << n.view(); }

private:
    static constexpr std::size_t kTag = 15;      // the last byte: 15 - length inside, or kOnHeap
    static constexpr std::size_t kInside = 15;   // the longest name held inside
    static constexpr unsigned kOnHeap = 0xFF;
    static constexpr std::size_t kLength = 8;    // where a heap name's length stands, after its pointer
    static_assert(sizeof(char*) <= kLength, "a heap name keeps its pointer, then its length");
    void release() noexcept {
        if (!onheap()) return;
        char* p = nullptr;
        std::memcpy(&p, b_, sizeof p);
        delete[] p;
        b_[0] = '\0';
        b_[kTag] = static_cast<char>(kInside);
    }
    char b_[16] = {};
};

/// A user name or page path stored under a domain.
struct local {
    StoredName locnm;        ///< copy of the name as stored
    local* nxt = nullptr;    ///< next name of the same domain
};

/// A domain with its names.
struct domain {
    StoredName domnm;        ///< copy of the domain name as stored
    domain* nxt = nullptr;   ///< next domain of the list
    local* loc = nullptr;    ///< first name; never null once the record is in a list
};

}  // namespace drombix
