// Arbitrary cleaned text through both extraction passes. Every line of the
// address and bookmark files must have its format, every domain written must
// be one that validdomain accepts unchanged, the summary counts must match
// the files, and the indexed lists must equal the plain first-match walk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drombix.h"
#include "extract/classes.h"
#include "extract/domlist.h"
#include "driver/outputtable.h"
#include "extract/outputs.h"
#include "scratch.h"
#include "extract/scanners.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"
#include "extract/plainlist.h"
#include "textout.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "extraction broken: %s\n", what);
    std::abort();
}

// Bytes that cannot stand in cleaned text become pieces that names are made
// of, so the fuzzer reaches the address and link rules quickly.
const char* const kPieces[] = {"@", "http://", ".com", ".", "/", "-", "$", " ", "Ex", ".co.uk", "_", "?", "=", "&", ":", "\b"};

// The cleaned text lines the input stands for: a line feed ends a line, and
// no line grows past the 126 characters a cleaned line may hold.
std::vector<std::string> textlines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        std::string piece;
        if ((c >= 0x20 && c <= 0x7E) || c == 0x08) {
            piece.assign(1, static_cast<char>(c));
        } else if (c >= 0x80) {
            piece = kPieces[c & 15u];
        } else {
            piece = " ";
        }
        for (const char p : piece) {
            if (lines.back().size() == drombix::kLineSize - 2) lines.emplace_back();
            lines.back().push_back(p);
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    check(f.good(), "output file missing");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool isname(const std::string& s, int (*cls)(int)) {
    for (const char c : s) {
        if (cls(static_cast<unsigned char>(c)) == 0 || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

// The page class, as the scanners read it from the class table.
int ispage(int c) {
    return c >= 0 && c < 256 &&
                   (drombix::classtable::kTable[static_cast<unsigned>(c)] & drombix::classtable::kPage) != 0
               ? 1
               : 0;
}

bool acceptedasis(const std::string& d) {
    if (d.size() >= drombix::kLineSize) return false;
    char buf[drombix::kLineSize] = {};
    std::memcpy(buf, d.data(), d.size());
    std::size_t len = d.size();
    return drombix::validdomain(buf, len) == 1 && d == buf;
}

// Splits a DOS text file into its lines; every line must end in CR LF.
std::vector<std::string> doslines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t b = 0;
    while (b < text.size()) {
        const std::size_t e = text.find("\r\n", b);
        check(e != std::string::npos, "bytes after the last line end");
        lines.push_back(text.substr(b, e - b));
        b = e + 2;
    }
    return lines;
}

// Checks the file's groups (empty line, domain, entries) and returns the
// numbers of domains and entries; `entry` checks one entry of a domain.
template <typename Entry>
std::pair<long, long> groups(const std::string& text, Entry entry) {
    const std::vector<std::string> lines = doslines(text);
    long domains = 0;
    long entries = 0;
    std::size_t i = 0;
    while (i < lines.size()) {
        check(lines[i].empty(), "a group does not begin with an empty line");
        check(i + 2 < lines.size(), "a domain without entries");
        const std::string& d = lines[i + 1];
        check(isname(d, drombix::isdomain), "domain of other characters");
        check(acceptedasis(d), "domain that validdomain does not accept unchanged");
        ++domains;
        i += 2;
        const long before = entries;
        while (i < lines.size() && !lines[i].empty()) {
            check(lines[i][0] == '\t', "entry without its tab");
            entry(lines[i].substr(1), d);
            ++entries;
            ++i;
        }
        check(entries > before, "a domain without entries");
    }
    return {domains, entries};
}

void emlentry(const std::string& e, const std::string& d) {
    const std::size_t at = e.size() >= d.size() + 1 ? e.size() - d.size() - 1 : std::string::npos;
    check(at != std::string::npos && e[at] == '@' && e.compare(at + 1, std::string::npos, d) == 0,
          "address line is not NAME@DOMAIN of its domain");
    const std::string user = e.substr(0, at);
    check(isname(user, drombix::isdomain), "user name of other characters");
    check(drombix::validemail(user.c_str()) == 1, "user name that validemail rejects");
}

void bkmentry(const std::string& e, const std::string& d) {
    const std::string head = "http://" + d;
    check(e.compare(0, head.size(), head) == 0, "link line is not http://DOMAIN of its domain");
    const std::string path = e.substr(head.size());
    check(isname(path, ispage), "page path of other characters");
    check(path.empty() || drombix::isdomain(static_cast<unsigned char>(path[0])) == 0,
          "page path that begins with a domain character");
}

// The file a list gives, written as the passes write theirs.
template <typename List>
std::string listed(const List& list, bool email) {
    std::string text;
    for (const drombix::domain* d = list.head(); d != nullptr; d = d->nxt) {
        text += "\r\n" + d->domnm + "\r\n";
        for (const drombix::local* l = d->loc; l != nullptr; l = l->nxt) {
            text += email ? "\t" + l->locnm + "@" + d->domnm + "\r\n" : "\thttp://" + d->domnm + l->locnm + "\r\n";
        }
    }
    return text;
}

long count(const std::string& console, const std::string& before, const std::string& after) {
    const std::size_t p = console.find(before);
    check(p != std::string::npos, "summary line missing");
    const std::size_t b = p + before.size();
    const std::size_t e = console.find(after, b);
    check(e != std::string::npos, "summary line malformed");
    return std::stol(console.substr(b, e - b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = textlines(data, size);
    const fuzzing::Scratch scratch("extract");
    const std::string dir = scratch.path() + "/";
    drombix::PassInput pass;
    pass.parts.dir = dir;
    pass.parts.file = "F";
    pass.outfylnm = dir + "F.ASC";
    pass.verbose = true;
    {
        drombix::TextWriter asc;
        if (!asc.open(pass.outfylnm)) std::abort();
        for (const std::string& l : lines) asc.writeline(l.data(), l.size());
        asc.close();
    }

    drombix::StringOut con;
    {
        drombix::TextReader reader;
        if (!reader.open(pass.outfylnm)) std::abort();
        for (const drombix::OutputRow& row : drombix::outputrows()) {
            drombix::TextWriter w;
            if (!w.open(drombix::outputpath(row, pass.parts))) std::abort();
            drombix::extractlist(row, drombix::outputof(row).stage, pass, reader, nullptr, w, con);
        }
    }
    const std::string eml = slurp(dir + "F.eml");
    const std::string bkm = slurp(dir + "F.bkm");
    const auto e = groups(eml, emlentry);
    const auto b = groups(bkm, bkmentry);

    const std::string text = con.str();
    const std::string sum = "The file " + pass.outfylnm + " contains ";
    check(count(text, sum, " unique domains and ") == e.first, "address summary: domains");
    check(count(text, " unique domains and ", " unique email addresses.\n") == e.second, "address summary: addresses");
    const std::size_t second = text.find("EXTRACTING WWW BOOKMARKS");
    check(second != std::string::npos, "bookmark message missing");
    const std::string rest = text.substr(second);
    check(count(rest, sum, " unique domains and ") == b.first, "bookmark summary: domains");
    check(count(rest, " unique domains and ", " unique web pages.\n") == b.second, "bookmark summary: pages");

    // The index must find exactly the records the first-match walk finds.
    drombix::PlainList walke(drombix::NameKind::email);
    drombix::PlainList walkb(drombix::NameKind::page);
    for (const std::string& l : lines) {
        drombix::LineBuf s;
        std::memcpy(s.s, l.data(), l.size());
        s.s[l.size()] = '\n';
        drombix::scanemailline(s.s, walke, nullptr);
        drombix::scanbookline(s.s, walkb, nullptr);
    }
    check(listed(walke, true) == eml, "address file differs from the walk's list");
    check(listed(walkb, false) == bkm, "bookmark file differs from the walk's list");
    return 0;
}
