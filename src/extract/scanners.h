// The line scanners and the list writers of the two output lists (their
// rows are in outputs.cpp). The scanners place their finds into any list
// with addentry and addqueued (a ListBuilder's in the product): the tests
// hold the index against a plain walk of the same pairs.
#pragma once

#include <cstring>
#include <string_view>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/domlist.h"
#include "extract/outputs.h"
#include "extract/scanruns.h"
#include "extract/scanutil.h"
#include "platform/textwriter.h"
#include "textout.h"

namespace drombix {

/// Places the addresses of one NUL-terminated line (at most 127 characters)
/// into `dom`: every '@', its domain and user name. The line starts a
/// buffer of kLineSize bytes (a LineBuf), which the scan may read past the
/// NUL; `Vector` false copies the names a byte at a time throughout.
template <typename List, bool Vector = true>
void scanemailline(const char* s, List& dom, TextOut* trace) {
    char dname[kLineSize];  // the domain after an '@', lower-cased
    char uname[kLineSize];  // the user name before it, lower-cased
    std::size_t pos = 0;
    for (;;) {
        const char* at = std::strchr(s + pos, '@');
        if (at == nullptr) return;
        const auto a = static_cast<std::size_t>(at - s);

        std::size_t e = a + 1;
        std::size_t n = 0;
        scanrun::copyrun<Vector>(s, e, dname, n, classtable::kDomain);
        dname[n] = '\0';
        pos = e;  // a rejected domain lets the search go on from here
        std::size_t dlen = n;
        if (validdomain(dname, dlen) == 0) continue;

        // Leftwards, never before the first column.
        std::size_t b = a;
        scanrun::backrun<Vector>(s, b);
        const bool firstcol = b == 0;
        // After a '/' (as in "http://"), the two characters that follow it
        // are dropped from the user name.
        std::size_t from = b;
        if (!firstcol && s[b - 1] == '/' && a - b >= 2) from = b + 2;
        n = scanrun::copylower<Vector>(s, from, a, uname);
        uname[n] = '\0';

        // A rejected user name hides the rest of its line.
        if (validemail(uname) == 0) return;
        if (trace == nullptr) {
            dom.addqueued(std::string_view(dname, dlen), std::string_view(uname, n), firstcol ? 1 : 0);
        } else {
            dom.addentry(std::string_view(dname, dlen), std::string_view(uname, n), firstcol ? 1 : 0, trace);
        }
    }
}

/// Places the lower-case "http://" links of one NUL-terminated line into
/// `udom`: each link's domain and page path. The line starts a buffer of
/// kLineSize bytes, as for scanemailline.
template <typename List, bool Vector = true>
void scanbookline(const char* s, List& udom, TextOut* trace) {
    static constexpr char kHttp[] = "http://";
    static constexpr std::size_t kHttpLen = sizeof kHttp - 1;
    char dname[kLineSize];  // the domain after "http://", lower-cased
    char uname[kLineSize];  // the page path after it, lower-cased
    std::size_t pos = 0;
    for (;;) {
        // A link is found by its ':', which mail text holds far more rarely
        // than 'h'. Links are in the order of
        // their ':', so the first ':' of a link is that of the first link.
        const char* h = nullptr;
        for (const char* from = s + pos;;) {
            const char* c = std::strchr(from, ':');
            if (c == nullptr) break;
            if (static_cast<std::size_t>(c - s) >= pos + 4 && std::memcmp(c - 4, "http", 4) == 0 && c[1] == '/' &&
                c[2] == '/') {
                h = c - 4;
                break;
            }
            from = c + 1;
        }
        if (h == nullptr) return;

        std::size_t e = static_cast<std::size_t>(h - s) + kHttpLen;
        std::size_t n = 0;
        scanrun::copyrun<Vector>(s, e, dname, n, classtable::kDomain);
        dname[n] = '\0';
        pos = e;  // a rejected domain lets the search go on from here
        std::size_t dlen = n;
        if (validdomain(dname, dlen) == 0) continue;

        // The path begins with the character that ended the domain and takes
        // in every page character, a following "http://" included.
        n = 0;
        scanrun::copyrun<Vector>(s, e, uname, n, classtable::kPage);
        uname[n] = '\0';
        if (trace == nullptr) {
            udom.addqueued(std::string_view(dname, dlen), std::string_view(uname, n), 0);
        } else {
            udom.addentry(std::string_view(dname, dlen), std::string_view(uname, n), 0, trace);
        }
        // The character that ended the path cannot begin a link; past the
        // line's end there is nothing left to search.
        if (s[e] == '\0') return;
        pos = e + 1;
    }
}

/// Writes the address list to the open address file.
ListCounts writeemail(const DomainList& dom, TextWriter& em);
/// Writes the page list to the open bookmark file.
ListCounts writebook(const DomainList& udom, TextWriter& bk);

}  // namespace drombix
