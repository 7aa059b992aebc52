#include "cabinet/deleted.h"

#include <algorithm>
#include <cstring>

#include "cabinet/mail.h"
#include "cabinet/reader.h"

namespace drombix::cabinet {

namespace {

constexpr std::uint64_t kCountAt = 0x22;
constexpr std::uint64_t kListAt = 0x24;
constexpr std::size_t kWindow = 1 << 20;

bool overlaps(std::uint64_t a, std::uint64_t aend, std::uint64_t b, std::uint64_t bend) {
    return a < bend && b < aend;
}

// The first record head or block head at or after `pos` that begins
// before `end` - 3, read a window at a time.
bool nextmark(const Source& src, std::uint64_t pos, std::uint64_t end, std::vector<unsigned char>& win,
              std::uint64_t& at) {
    while (pos + 4 <= end) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, end - pos));
        win.resize(n);
        if (!src.readat(pos, win.data(), n)) return false;
        const std::size_t last = n - 3;  // heads that begin in this window
        const unsigned char* p = win.data();
        for (std::size_t k = 0; k < last; ++k) {
            if ((p[k] == 'R' && p[k + 1] == 'S' && p[k + 2] == 0 && p[k + 3] == 0) ||
                (p[k] == 'A' && p[k + 1] == 'O' && p[k + 2] == 'L' && p[k + 3] == 'H')) {
                at = pos + k;
                return true;
            }
        }
        pos += last;
    }
    return false;
}

// A block that begins at `at` and ends, with its "AOLF", by `end`; its
// length in `len`.
bool blockhere(const Source& src, std::uint64_t at, std::uint64_t end, std::uint32_t& len) {
    unsigned char h[8];
    if (at + 12 > end || !src.readat(at, h, 8) || std::memcmp(h, "AOLH", 4) != 0) return false;
    len = le32(h + 4);
    unsigned char f[4];
    return len >= 12 && len <= end - at && src.readat(at + len - 4, f, 4) && std::memcmp(f, "AOLF", 4) == 0;
}

bool mailhead(const Source& src, std::uint64_t at, std::uint64_t end) {
    unsigned char h[15];
    return at + sizeof h <= end && src.readat(at, h, sizeof h) && ismail(h, sizeof h);
}

// How many blocks the first block says follow it; -1 when it does not say.
long blocksafter(const std::vector<unsigned char>& first) {
    long count = -1;
    (void)walkitems(first.data() + 8, first.size() - 12, [&](const SubItem& it) {
        if (it.id == 2 && it.type >= 1 && it.type <= 4 && count < 0) count = static_cast<long>(it.number);
    });
    return count;
}

}  // namespace

DeletedList readdeleted(const Source& src, const std::vector<std::uint64_t>& live,
                        const std::function<std::uint64_t(std::uint64_t)>& liveend) {
    DeletedList list;
    unsigned char h[8];
    if (!src.readat(0, h, 8) || std::memcmp(h, "AOLVM100", 8) != 0) return list;
    unsigned char c[2];
    if (!src.readat(kCountAt, c, 2)) return list;
    const std::uint32_t count = le16(c);
    const std::uint64_t listend = kListAt + std::uint64_t{8} * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char e[8];
        if (!src.readat(kListAt + std::uint64_t{8} * i, e, 8)) {
            ++list.skipped;
            continue;
        }
        DeletedArea a;
        a.offset = le32(e);
        a.length = le32(e + 4);
        bool ok = a.length > 0 && a.offset >= listend && a.end() <= src.size();
        for (const DeletedArea& b : list.areas) ok = ok && !overlaps(a.offset, a.end(), b.offset, b.end());
        if (ok) {
            // A live record beginning inside the area, or one before it that reaches into it.
            const auto it = std::lower_bound(live.begin(), live.end(), a.offset);
            if (it != live.end() && *it < a.end()) ok = false;
            if (ok && it != live.begin() && liveend(*(it - 1)) > a.offset) ok = false;
        }
        if (ok) {
            list.areas.push_back(a);
        } else {
            ++list.skipped;
        }
    }
    return list;
}

void searcharea(const Source& src, const DeletedArea& area, const std::function<void(FoundMail&&)>& found) {
    const std::uint64_t end = std::min(area.end(), src.size());
    std::uint64_t pos = area.offset;
    std::vector<unsigned char> win;
    std::uint64_t at = 0;
    while (nextmark(src, pos, end, win, at)) {
        pos = at + 1;
        unsigned char h[8];
        if (!src.readat(at, h, 4)) return;
        if (h[0] == 'R') {
            if (at + 8 > end || !src.readat(at, h, 8)) continue;
            const std::uint64_t length = le32(h + 4);
            const std::uint64_t room = end - (at + 8);
            const std::uint64_t take = std::min(length, room);
            if (take > kMaxRecord || !mailhead(src, at + 8, at + 8 + take)) continue;
            FoundMail f;
            f.offset = at;
            f.cut = length > room;
            f.bytes.resize(static_cast<std::size_t>(take));
            if (!src.readat(at + 8, f.bytes.data(), f.bytes.size())) continue;
            pos = at + 8 + take;
            found(std::move(f));
            continue;
        }
        // A run of blocks: the first holds the header items.
        std::uint32_t len = 0;
        if (!mailhead(src, at, end)) continue;
        // A first block cut off cannot be read: nothing of it is taken.
        if (!blockhere(src, at, end, len)) continue;
        std::vector<unsigned char> first(len);
        if (!src.readat(at, first.data(), len)) continue;
        const long want = blocksafter(first);
        std::uint64_t q = at + len;
        long got = 0;
        while ((want < 0 || got < want) && q - at < kMaxRecord) {
            std::uint32_t blen = 0;
            if (mailhead(src, q, end) || !blockhere(src, q, end, blen) || q + blen - at > kMaxRecord) break;
            q += blen;
            ++got;
        }
        FoundMail f;
        f.offset = at;
        f.cut = want >= 0 && got < want;
        f.bytes.resize(static_cast<std::size_t>(q - at));
        if (!src.readat(at, f.bytes.data(), f.bytes.size())) continue;
        pos = q;
        found(std::move(f));
    }
}

}  // namespace drombix::cabinet
