/*
 * Turns raw arguments into a LongOptions record and suggests a known option for a mistyped one.
 * takelongoptions() walks the arguments once: islongoption() sets the option words apart, lookup()
 * finds the table entry, and a failed lookup throws with closelongoption()'s suggestion. The table
 * from longoptionnames() is built on first use from fixed entries and the output table's rows;
 * pointers into it stay valid because nothing changes it afterwards.
 */
#include "driver/longopts.h"

#include "driver/messages.h"

namespace drombix {

const std::vector<LongOptionName>& longoptionnames() {
    static const std::vector<LongOptionName> names = [] {
        std::vector<LongOptionName> n{{"--output-dir", true, LongOptionName::outputdir, 0, "DIR"},
                                      {"--inflate", false, LongOptionName::inflate, 0, ""}};
        const auto& rows = outputtable();
        // Rows without a long option are skipped, yet the stored index stays the row's place in
        // the output table, so takelongoptions() can index `outputs` with it directly.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].option.empty()) n.push_back({std::string(rows[i].option), false, LongOptionName::output, i, ""});
        }
        n.push_back({"--timezone", true, LongOptionName::timezone, 0, "ZONE"});
        n.push_back({"--deleted", false, LongOptionName::deleted, 0, ""});
        n.push_back({"--help", false, LongOptionName::help, 0, ""});
        n.push_back({"--version", false, LongOptionName::version, 0, ""});
        return n;
    }();
    return names;
}

const std::vector<LongOptionAlias>& longoptionaliases() {
    static const std::vector<LongOptionAlias> aliases = {{"--favourites", "--favorites"}};
    return aliases;
}

bool LongOptions::asks(std::string_view option) const {
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (outputtable()[i].option == option) return outputs[i];
    }
    return false;
}

bool islongoption(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-') return false;
    // One character outside b, e and v makes it a long option: "--eb" stays an option word,
    // "--version" turns long at its r, and a bare "--" falls through to false.
    for (std::size_t i = 2; i < arg.size(); ++i) {
        switch (arg[i]) {
            case 'b': case 'B': case 'e': case 'E': case 'v': case 'V': break;
            default: return true;
        }
    }
    return false;
}

namespace {

const LongOptionName* byname(const std::string& name) {
    for (const LongOptionName& o : longoptionnames()) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// Whether `a` becomes `b` by one letter inserted, removed or replaced.
bool oneedit(const std::string& a, const std::string& b) {
    if (a == b) return false;
    const std::string& s = a.size() <= b.size() ? a : b;
    const std::string& l = a.size() <= b.size() ? b : a;
    if (l.size() - s.size() > 1) return false;
    std::size_t i = 0;
    while (i < s.size() && s[i] == l[i]) ++i;
    // Past the first difference the tails must match: "--mbix" and "--mbox" differ at place 4 and
    // share "x" from place 5. Two swapped letters count as two edits and fail.
    if (s.size() == l.size()) return s.compare(i + 1, std::string::npos, l, i + 1, std::string::npos) == 0;
    // The longer string skips its extra letter: for "--mbx" and "--mbox", the "x" at place 4 is
    // compared with the "x" at place 5.
    return s.compare(i, std::string::npos, l, i + 1, std::string::npos) == 0;
}

// The option `arg` names, and where its value begins after a '=' (npos
// for none); null for an option the parser does not know.
const LongOptionName* lookup(const std::string& arg, std::string::size_type& value) {
    for (const LongOptionAlias& a : longoptionaliases()) {
        value = std::string::npos;
        if (arg == a.alias) return byname(a.name);
    }
    for (const LongOptionName& o : longoptionnames()) {
        const std::string& name = o.name;
        value = std::string::npos;
        if (arg == name) return &o;
        // The '=' must follow the name at once, so "--output-dirs" does not match. In
        // "--output-dir=out" the name has 12 characters and the value starts at 13.
        if (o.takesvalue && arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
            arg[name.size()] == '=') {
            value = name.size() + 1;
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

std::string closelongoption(const std::string& arg) {
    std::string a = arg.substr(0, arg.find('='));
    for (char& c : a) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // "favour" and the like: the American spelling drops the u.
    const auto at = a.find("our");
    if (at != std::string::npos) {
        a = a.substr(0, at) + "or" + a.substr(at + 3);
        if (byname(a) != nullptr) return a;
    }
    for (const LongOptionName& o : longoptionnames()) {
        // Equality is tested apart because oneedit() rejects it: "--Help" and "--help=1" fail the
        // exact lookup, but both have been reduced to "--help" here.
        if (oneedit(a, o.name) || a == o.name) return o.name;
    }
    for (const LongOptionAlias& al : longoptionaliases()) {
        // Catches slips in the British spelling itself: "--favouurites" is two edits from
        // "--favorites" but one from the alias.
        if (oneedit(a, al.alias)) return al.name;
    }
    return std::string();
}

std::string onedashoption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return std::string();
    std::string::size_type at = std::string::npos;
    const LongOptionName* o = lookup("-" + word, at);
    return o != nullptr ? o->name : std::string();
}

LongOptions takelongoptions(const std::vector<std::string>& args) {
    LongOptions lo;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!islongoption(a)) {
            lo.rest.push_back(a);
            continue;
        }
        std::string::size_type at = std::string::npos;
        const LongOptionName* o = lookup(a, at);
        if (o == nullptr) throw unknownoption(a, closelongoption(a));
        std::string value;
        if (o->takesvalue) {
            // "--name=VALUE", or the next argument, whatever it looks like.
            if (at != std::string::npos) {
                value = a.substr(at);
            } else if (i + 1 < args.size()) {
                // Stepping i here keeps the value from being read again as an argument of its own:
                // "--timezone", "-0500", "-e" gives the zone "-0500" and leaves "-e" in `rest`.
                value = args[++i];
            }
            // Covers both an option that stands last without a value and an empty value, as in
            // "--output-dir=".
            if (value.empty()) throw o->id == LongOptionName::timezone ? needszone() : needsdirectory();
        }
        switch (o->id) {
            case LongOptionName::outputdir:
                lo.outputdir = value;
                break;
            case LongOptionName::output:
                lo.outputs[o->row] = true;
                break;
            case LongOptionName::timezone:
                lo.timezone = value;
                break;
            case LongOptionName::inflate:
                lo.inflate = true;
                break;
            case LongOptionName::deleted:
                lo.deleted = true;
                break;
            case LongOptionName::help:
                if (!lo.version) lo.help = true;
                break;
            case LongOptionName::version:
                if (!lo.help) lo.version = true;
                break;
        }
    }
    return lo;
}

}  // namespace drombix
