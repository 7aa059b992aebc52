// File and folder names made from the cabinet's folder titles and
// subjects, valid on Windows, macOS and Linux alike, and kept apart within
// each folder of an output tree, letter case ignored as Windows and macOS
// ignore it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

namespace drombix::cabinet {

/// The most a name may take with its suffix: in bytes of UTF-8 (Linux and
/// macOS count bytes) and in UTF-16 units (Windows and HFS+ count those).
inline constexpr std::size_t kNameBytes = 240;
inline constexpr std::size_t kNameUnits = 100;

/// The stem of a file or folder name made from Windows-1252 text: UTF-8;
/// each of < > : " / \ | ? *, every control character and each of the five
/// bytes the code page leaves undefined made '_'; blanks at the start and
/// blanks and dots at the end dropped, a leading dot made '_' (it would hide
/// the name); a Windows device name (CON, PRN,
/// AUX, NUL, COM0-9, LPT0-9, their superscript-digit forms, CONIN$,
/// CONOUT$), alone or before a dot, given a '_' after it; cut to `units`
/// UTF-16 units and `bytes` bytes at a character's end; "_" for what would
/// be empty.
std::string safestem(std::string_view cp1252, std::size_t units = kNameUnits, std::size_t bytes = kNameBytes);

/// The same for text that is UTF-8 already (the numbers and markers the
/// exports add); bytes that are not UTF-8 are read as Windows-1252.
std::string safestemutf8(std::string_view utf8, std::size_t units = kNameUnits, std::size_t bytes = kNameBytes);

/// Cuts UTF-8 `s` at a character's end so that it takes at most `units`
/// UTF-16 units and `bytes` bytes.
std::string cututf8(std::string_view s, std::size_t units, std::size_t bytes);

/// UTF-16 units of UTF-8 text.
std::size_t utf16units(std::string_view utf8);

/// The key under which two names count as equal where letter case does
/// not count (the letters Windows-1252 has, in either case).
std::string foldkey(std::string_view utf8);

/// The names taken in one folder of an output tree.
class NameSpace {
public:
    /// Takes `stem` with every suffix in `suffixes` (stem + suffix each one
    /// name of this folder) when none of them is taken yet; otherwise the
    /// first of "stem (2)", "stem (3)", ... that is free, the stem cut so
    /// that the longest name still fits the limits. Returns the stem taken.
    std::string take(const std::string& stem, std::initializer_list<std::string_view> suffixes);
    /// Marks `name` as taken without a suffix, such as a name the export
    /// itself uses in this folder.
    void reserve(std::string_view name) { taken_.insert(foldkey(name)); }
    /// Whether `name` is taken.
    bool taken(std::string_view name) const { return taken_.count(foldkey(name)) != 0; }

private:
    std::unordered_set<std::string> taken_;
};

}  // namespace drombix::cabinet
