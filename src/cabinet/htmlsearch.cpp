#include "cabinet/htmlsearch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace drombix::cabinet {

namespace {

// U+00C0 to U+00FF folded: the letters without accents, "" for the two
// signs of the block, which end a word. The search script folds alike.
constexpr const char* kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",
};

// What a code point of a word becomes; "" for one that ends the word.
// Every code point from U+0100 up counts as a letter, but for the blocks
// of punctuation and signs.
bool foldinto(char32_t cp, std::string& word) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
        word += static_cast<char>(cp);
        return true;
    }
    if (cp >= 'A' && cp <= 'Z') {
        word += static_cast<char>(cp - 'A' + 'a');
        return true;
    }
    if (cp >= 0xC0 && cp <= 0xFF) {
        const char* f = kLatin1[cp - 0xC0];
        word += f;
        return *f != '\0';
    }
    if (cp < 0x100) return false;
    switch (cp) {
        case 0x152: case 0x153: word += "oe"; return true;
        case 0x160: case 0x161: word += 's'; return true;
        case 0x17D: case 0x17E: word += 'z'; return true;
        case 0x178: word += 'y'; return true;
        default: break;
    }
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE00 && cp <= 0xFE6F) ||
        (cp >= 0xFF00 && cp <= 0xFF0F) || cp >= 0xFFF0) {
        return false;
    }
    char buf[4];
    std::size_t n = 0;
    if (cp < 0x800) {
        buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
        buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
        buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
        buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    word.append(buf, n);
    return true;
}

template <typename F>
void eachword(std::string_view s, F&& f) {
    std::string word;
    const auto end = [&] {
        if (word.size() >= 2 && word.size() <= kMaxWord) f(word);
        word.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xC0 && c < 0xF8) {
            n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (i + n > s.size()) break;
            cp = c & (c < 0xE0 ? 0x1Fu : c < 0xF0 ? 0x0Fu : 0x07u);
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        } else if (c >= 0x80) {
            cp = 0xFFFD;  // the text is valid UTF-8; this is not reached
        }
        i += n;
        if (!foldinto(cp, word)) end();
    }
    end();
}

void base36(std::string& out, std::uint32_t v) {
    char buf[8];
    std::size_t n = 0;
    do {
        const std::uint32_t d = v % 36;
        buf[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= 36;
    } while (v != 0);
    while (n > 0) out += buf[--n];
}

std::string shardof(const std::string& word) {
    char buf[8];
    (void)std::snprintf(buf, sizeof buf, "%02x%02x", static_cast<unsigned char>(word[0]),
                        static_cast<unsigned char>(word[1]));
    return buf;
}

}  // namespace

std::vector<std::string> searchwords(std::string_view utf8) {
    std::vector<std::string> w;
    eachword(utf8, [&](const std::string& word) { w.push_back(word); });
    return w;
}

namespace {

// What an ASCII byte is in a word: its folded letter or digit, or 0 for a
// byte that ends the word.
struct AsciiFold {
    char to[128] = {};
    constexpr AsciiFold() {
        for (int c = '0'; c <= '9'; ++c) to[c] = static_cast<char>(c);
        for (int c = 'a'; c <= 'z'; ++c) to[c] = static_cast<char>(c);
        for (int c = 'A'; c <= 'Z'; ++c) to[c] = static_cast<char>(c - 'A' + 'a');
    }
};
constexpr AsciiFold kAscii;

// The hash of a word held in a buffer zeroed past its end: eight bytes at a
// time.
std::uint32_t wordhash(const char* word, std::size_t len) {
    std::uint64_t h = len * 0x9E3779B97F4A7C15ull;
    for (std::size_t at = 0; at < len; at += 8) {
        std::uint64_t v;
        std::memcpy(&v, word + at, sizeof v);
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

std::string uniquewords(std::string_view utf8) {
    // The words kept are in `out`; an open table of their hashes and
    // places finds a repeat without a string of its own for each word.
    struct Slot {
        std::uint64_t head = 0;  // the word's first eight bytes, zero-padded
        std::uint32_t hash = 0;
        std::uint32_t at = 0;
        std::uint32_t len = 0;   // 0: free (a kept word has 2 bytes or more)
    };
    std::string out;
    std::vector<Slot> table(256);
    std::size_t used = 0;
    // The word being read, folded; longer ones are left out.
    char word[kMaxWord + 8] = {};
    std::size_t len = 0;
    bool toolong = false;
    const auto add = [&](char c) {
        if (len == kMaxWord) {
            toolong = true;
            return;
        }
        word[len++] = c;
    };
    const auto end = [&] {
        if (len >= 2 && !toolong) {
            // Zero past the end: the hash and the head read whole blocks of eight.
            std::memset(word + len, 0, 8);
            std::uint64_t head;
            std::memcpy(&head, word, sizeof head);
            const std::uint32_t h = wordhash(word, len);
            std::size_t mask = table.size() - 1;
            std::size_t i = h & mask;
            bool seen = false;
            while (table[i].len != 0) {
                const Slot& t = table[i];
                if (t.head == head && t.len == len && t.hash == h &&
                    (len <= 8 || std::memcmp(out.data() + t.at + 8, word + 8, len - 8) == 0)) {
                    seen = true;
                    break;
                }
                i = (i + 1) & mask;
            }
            if (!seen) {
                table[i] = Slot{head, h, static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(len)};
                out.append(word, len);
                out += '\n';
                if (++used * 2 > table.size()) {
                    std::vector<Slot> bigger(table.size() * 2);
                    mask = bigger.size() - 1;
                    for (const Slot& t : table) {
                        if (t.len == 0) continue;
                        std::size_t k = t.hash & mask;
                        while (bigger[k].len != 0) k = (k + 1) & mask;
                        bigger[k] = t;
                    }
                    table.swap(bigger);
                }
            }
        }
        len = 0;
        toolong = false;
    };
    // ASCII letters and digits, most of any text, are folded here; the
    // rest by foldinto(), as eachword() does.
    std::string folded;
    const char* const p = utf8.data();
    const std::size_t size = utf8.size();
    for (std::size_t i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            char f = kAscii.to[c];
            if (f == 0) {
                if (len > 0 || toolong) end();
                ++i;
                continue;
            }
            // A run of ASCII letters and digits at once, its length and
            // place in locals whose address no byte written can alias.
            std::size_t n = len;
            std::size_t at = i;
            do {
                if (n < kMaxWord) {
                    word[n++] = f;
                } else {
                    toolong = true;
                }
                if (++at == size) break;
                const auto d = static_cast<unsigned char>(p[at]);
                f = d < 0x80 ? kAscii.to[d] : 0;
            } while (f != 0);
            len = n;
            i = at;
            continue;
        }
        std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c < 0xC0 || c >= 0xF8) n = 1;
        if (i + n > size) break;
        char32_t cp = 0xFFFD;
        if (n > 1) {
            cp = c & (c < 0xE0 ? 0x1Fu : c < 0xF0 ? 0x0Fu : 0x07u);
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(p[i + k]) & 0x3Fu);
        }
        i += n;
        folded.clear();
        if (foldinto(cp, folded)) {
            for (const char f : folded) add(f);
        } else {
            end();
        }
    }
    end();
    return out;
}

std::string jsstring(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '<' && c != '>') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xC0 && c < 0xF8) {
            n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (i + n > s.size()) n = s.size() - i;
            cp = c & (c < 0xE0 ? 0x1Fu : c < 0xF0 ? 0x0Fu : 0x07u);
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        } else if (c >= 0x80) {
            cp = 0xFFFD;
        }
        i += n;
        char buf[16];
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            (void)std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                                static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            (void)std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
        }
        out += buf;
    }
    out += '"';
    return out;
}

void SearchIndex::addword(std::uint32_t number, const std::string& word) {
    auto it = words_.find(word);
    if (it == words_.end()) {
        if (words_.size() >= kMaxWords) return;
        it = words_.emplace(word, Postings{}).first;
    }
    Postings& p = it->second;
    if (!p.deltas.empty() && p.last == number) return;
    std::uint32_t d = number - p.last;
    p.last = number;
    do {
        const auto b = static_cast<unsigned char>(d & 0x7F);
        d >>= 7;
        p.deltas += static_cast<char>(d != 0 ? b | 0x80 : b);
    } while (d != 0);
}

void SearchIndex::add(std::uint32_t number, std::string_view utf8) {
    eachword(utf8, [&](const std::string& word) { addword(number, word); });
}

void SearchIndex::addwords(std::uint32_t number, std::string_view words) {
    std::string word;
    std::size_t from = 0;
    for (std::size_t at = words.find('\n'); at != std::string_view::npos; at = words.find('\n', from)) {
        word.assign(words.data() + from, at - from);
        if (!word.empty()) addword(number, word);
        from = at + 1;
    }
}

std::vector<std::string> SearchIndex::shards() const {
    // One mark for each pair of first bytes.
    std::vector<bool> marks(1u << 16);
    for (const auto& w : words_) {
        marks[static_cast<std::size_t>(static_cast<unsigned char>(w.first[0])) << 8 | static_cast<unsigned char>(w.first[1])] = true;
    }
    std::vector<std::string> s;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (!marks[i]) continue;
        char buf[8];
        (void)std::snprintf(buf, sizeof buf, "%02x%02x", static_cast<unsigned>(i >> 8), static_cast<unsigned>(i & 0xFF));
        s.emplace_back(buf);
    }
    return s;
}

void SearchIndex::write(const std::function<void(const std::string&, const std::string&)>& put) const {
    // The words of each shard in order; one shard is made at a time.
    std::map<std::string, std::vector<const std::pair<const std::string, Postings>*>> byshard;
    for (const auto& w : words_) byshard[shardof(w.first)].push_back(&w);
    for (auto& shard : byshard) {
        auto& list = shard.second;
        std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        // One line per word: the word, a tab, the message numbers as
        // base-36 deltas joined by ','.
        std::string lines;
        for (const auto* w : list) {
            lines += w->first;
            lines += '\t';
            const std::string& d = w->second.deltas;
            std::uint32_t v = 0;
            int shift = 0;
            bool first = true;
            for (const char ch : d) {
                const auto b = static_cast<unsigned char>(ch);
                v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
                shift += 7;
                if ((b & 0x80) != 0) continue;
                if (!first) lines += ',';
                base36(lines, v);
                first = false;
                v = 0;
                shift = 0;
            }
            lines += '\n';
        }
        put("w-" + shard.first + ".js", "drombixSearch.words(\"" + shard.first + "\"," + jsstring(lines) + ");\n");
    }
}

}  // namespace drombix::cabinet
