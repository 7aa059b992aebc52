// The comparisons that decide whether a name just found repeats a stored
// one, written once: the lists apply them to their records, and the index
// uses them to find the record the lists' first-match walk would find.
#pragma once

#include <string_view>

namespace drombix {

/// Which comparison decides a match: that of domain names, of user names
/// of addresses, or of page paths.
enum class MatchRule { domain, email, page };

/// How a new name stands to a stored one.
enum class Verdict {
    differ,   ///< another name
    same,     ///< the same name; the stored form stays
    replace,  ///< the same name; the new form takes the stored one's place
};

/// The one comparison of each rule. `boline` is 1 for a user name that
/// began in the first column of its line, and read for the e-mail rule only.
inline Verdict compare(MatchRule rule, std::string_view stored, std::string_view newnm, int boline) {
    constexpr auto npos = std::string_view::npos;
    switch (rule) {
        case MatchRule::domain: {
            const auto at = stored.find(newnm);
            if (at == 0) return Verdict::same;
            // A name found right after a dot is a parent domain: a different one.
            if (at != npos) return stored[at - 1] == '.' ? Verdict::differ : Verdict::same;
            return newnm.find(stored) != npos ? Verdict::replace : Verdict::differ;
        }
        case MatchRule::email:
            if (newnm.find(stored) != npos) return Verdict::same;
            // A shorter name from the start of a line does not replace a longer one.
            return boline == 0 && stored.find(newnm) != npos ? Verdict::replace : Verdict::differ;
        case MatchRule::page:
            if (stored == newnm) return Verdict::same;
            // Only a longer stored path can hold the new one; it must not go
            // on with a '/' right after it.
            return stored.size() > newnm.size() && stored[newnm.size()] != '/' && stored.find(newnm) != npos
                       ? Verdict::same
                       : Verdict::differ;
    }
    return Verdict::differ;
}

/// 1 when the new name counts as the stored one under `rule`, else 0.
inline int namematch(MatchRule rule, std::string_view stored, std::string_view newnm, int boline) {
    return compare(rule, stored, newnm, boline) != Verdict::differ ? 1 : 0;
}

}  // namespace drombix
