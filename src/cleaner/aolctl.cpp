// The marker test: a look-ahead of at most 49 bytes from an 'A' for the four
// markers the cabinet files hold.
#include <cstring>
#include <string_view>

#include "cleaner/cleaner.h"

namespace drombix {

namespace {

struct Marker {
    std::string_view text;
    std::size_t skip;  // bytes passed over, counted from the 'A' that started the test
};

// Test order matters: "AOLFAOLH" holds "AOLH" and must win over it.
constexpr Marker kMarkers[] = {
    {"AOLFAOLH", 8},
    {"AOLFRS", 6},
    {"AOLH", 4},
    {"AOLVM100", 8192},
};

// The look-ahead buffer: 49 bytes and the terminating zero.
constexpr std::size_t kMsgSize = 50;

}  // namespace

std::size_t markerskip(const char* p, std::size_t n) {
    const std::string_view msg(p, n);
    for (const Marker& m : kMarkers) {
        if (msg.find(m.text) != std::string_view::npos) return m.skip;
    }
    return 0;
}

int aolctl(ByteStream& fin) {
    fin.ungetc('A');
    const std::int64_t curpos = fin.tell();
    char msg[kMsgSize];
    fin.getline(msg, sizeof msg);
    // The search ends at the first zero byte, as for any C string.
    const std::size_t skip = markerskip(msg, std::strlen(msg));
    if (skip != 0) {
        fin.seek(curpos + static_cast<std::int64_t>(skip));
        return 1;
    }
    fin.seek(curpos + 1);
    return 0;
}

}  // namespace drombix
