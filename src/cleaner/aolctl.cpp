// The marker test: a look-ahead of at most 49 bytes from an 'A' for the four
// markers the cabinet files hold.
#include <cstring>
#include <iterator>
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
    // Every marker begins with "AOL": only those places can hold one. The
    // first marker of the table that occurs anywhere decides, so each place
    // is tested for the markers before the best one found so far.
    std::size_t best = std::size(kMarkers);
    for (std::size_t i = 0; i + 3 <= n && best > 0; ++i) {
        if (p[i] != 'A' || p[i + 1] != 'O' || p[i + 2] != 'L') continue;
        for (std::size_t m = 0; m < best; ++m) {
            const std::string_view text = kMarkers[m].text;
            if (text.size() <= n - i && std::memcmp(p + i, text.data(), text.size()) == 0) {
                best = m;
                break;
            }
        }
    }
    return best < std::size(kMarkers) ? kMarkers[best].skip : 0;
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
