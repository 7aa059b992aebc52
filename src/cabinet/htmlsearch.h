// The search index of the HTML archive: for each word (folded to lower
// case without accents) the messages that hold it, kept as deltas, and
// written as script files that the archive's search page loads one at a
// time: a file per first two bytes of a word, so that a search reads only
// the words that can match what was typed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace drombix::cabinet {

/// The words of UTF-8 text as the index holds them: letters and digits,
/// ASCII lower case, Latin letters without their accents; words of one
/// byte and words longer than kMaxWord bytes are left out.
std::vector<std::string> searchwords(std::string_view utf8);

inline constexpr std::size_t kMaxWord = 32;

/// The words of `utf8` as searchwords() finds them, each once, in the order
/// first found, each followed by '\n'.
std::string uniquewords(std::string_view utf8);

/// A JavaScript string literal of UTF-8 text: "..." with every character
/// outside printable ASCII, and \ " < >, as \u escapes.
std::string jsstring(std::string_view utf8);

class SearchIndex {
public:
    /// Most distinct words held: past them only words already held take
    /// more messages, so that text made of nothing but new words (a
    /// damaged or hostile cabinet) cannot make the index grow without end.
    static constexpr std::size_t kMaxWords = std::size_t{1} << 22;

    /// Adds message `number` (numbers only grow) under every word of `utf8`.
    void add(std::uint32_t number, std::string_view utf8);
    /// The same for words as searchwords() gives them, each ending in '\n'.
    void addwords(std::uint32_t number, std::string_view words);
    /// Calls `put(name, text)` for each script file of the words: "w-XXXX.js",
    /// XXXX the hex of a word's first two bytes.
    void write(const std::function<void(const std::string&, const std::string&)>& put) const;
    /// The shards written, as their hex names, in order.
    std::vector<std::string> shards() const;
    std::size_t words() const { return words_.size(); }

private:
    struct Postings {
        std::uint32_t last = 0;
        std::string deltas;  // LEB128 deltas from the message before
    };
    void addword(std::uint32_t number, const std::string& word);
    std::unordered_map<std::string, Postings> words_;
};

}  // namespace drombix::cabinet
