#include "textout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace drombix {
namespace {

// Each case writes the same values to a standard stream with its default
// settings and to a StringOut; the two texts must be the same bytes.
struct Case {
    const char* what;
    std::function<void(std::ostream&)> std;
    std::function<void(TextOut&)> own;
};

template <typename T>
Case both(const char* what, T v) {
    return {what, [v](std::ostream& o) { o << v; }, [v](TextOut& o) { o << v; }};
}

TEST(TextOut, WritesWhatTheStandardStreamsWrite) {
    const std::vector<Case> cases = {
        both("int 0", 0),
        both("int 7", 7),
        both("int -1", -1),
        both("int max", std::numeric_limits<int>::max()),
        both("int min", std::numeric_limits<int>::min()),
        both("long max", std::numeric_limits<long>::max()),
        both("long min", std::numeric_limits<long>::min()),
        both("long -42", -42L),
        both("long long max", std::numeric_limits<long long>::max()),
        both("long long min", std::numeric_limits<long long>::min()),
        both("unsigned 0", 0u),
        both("unsigned max", std::numeric_limits<unsigned>::max()),
        both("unsigned long max", std::numeric_limits<unsigned long>::max()),
        both("unsigned long long max", std::numeric_limits<unsigned long long>::max()),
        both("size_t 1000000", std::size_t{1000000}),
        both("uint64_t max", std::numeric_limits<std::uint64_t>::max()),
        both("uint32_t max", std::numeric_limits<std::uint32_t>::max()),
        both("int64_t min", std::numeric_limits<std::int64_t>::min()),
        both("short min", std::numeric_limits<short>::min()),
        both("unsigned short max", std::numeric_limits<unsigned short>::max()),
        both("bool true", true),
        both("bool false", false),
        both("char", 'x'),
        both("char NUL", '\0'),
        both("signed char", static_cast<signed char>('A')),
        both("unsigned char 0xE9", static_cast<unsigned char>(0xE9)),
        both("C string", "New Domain: "),
        both("empty C string", ""),
        both("std::string with a NUL", std::string("a\0b", 3)),
        both("string_view", std::string_view("example.com")),
        {"a message line",
         [](std::ostream& o) {
             o << "The file " << std::string("X.EML") << " contains " << 12L << " unique domains and " << 0L
               << " unique " << std::string_view("e-mail addresses") << ".\n";
         },
         [](TextOut& o) {
             o << "The file " << std::string("X.EML") << " contains " << 12L << " unique domains and " << 0L
               << " unique " << std::string_view("e-mail addresses") << ".\n";
         }},
    };
    for (const Case& c : cases) {
        std::ostringstream want;
        c.std(want);
        StringOut got;
        c.own(got);
        EXPECT_EQ(got.str(), want.str()) << c.what;
    }
}

TEST(TextOut, NullStringWritesNothing) {
    StringOut o;
    const char* none = nullptr;
    o << "a" << none << "b";
    EXPECT_EQ(o.str(), "ab");
}

TEST(TextOut, StringOutKeepsEverythingUntilCleared) {
    StringOut o;
    o << "one" << '\n';
    o.flush();
    o << 2 << '\n';
    EXPECT_EQ(o.str(), "one\n2\n");
    o.clear();
    o << "three";
    EXPECT_EQ(o.str(), "three");
}

}  // namespace
}  // namespace drombix
