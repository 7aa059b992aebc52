// Arbitrary bytes as a cabinet file through the structural reader and all
// three exports. Whatever the bytes, the counts of the summary must match
// what the files hold, every message of the mbox file must begin with its
// "From " line, and every vCard line must be folded and end in CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/memsource.h"
#include "cabinet/exports.h"
#include "support/exportall.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "export broken: %s\n", what);
    std::abort();
}

int count(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void checkmbox(const std::string& mbox, int messages) {
    check(mbox.empty() || mbox.compare(0, 5, "From ") == 0, "mbox does not begin with a From line");
    check(mbox.empty() || (mbox.size() >= 2 && mbox.compare(mbox.size() - 2, 2, "\n\n") == 0),
          "a message does not end with a blank line");
    // Only the From lines of the messages begin with "From ": every other is quoted.
    int froms = mbox.compare(0, 5, "From ") == 0 ? 1 : 0;
    froms += count(mbox, "\nFrom ");
    check(froms == messages, "From lines and messages differ");
}

void checkvcf(const std::string& vcf, int contacts) {
    // Lines, not text: a value may hold the words of a card's first line.
    const std::string lines = "\r\n" + vcf;
    check(count(lines, "\r\nBEGIN:VCARD\r\n") == contacts, "cards and contacts differ");
    check(count(lines, "\r\nEND:VCARD\r\n") == contacts, "unended card");
    std::size_t pos = 0;
    while (pos < vcf.size()) {
        const std::size_t eol = vcf.find("\r\n", pos);
        check(eol != std::string::npos, "a vCard line without CR LF");
        check(eol - pos <= 75, "a vCard line longer than 75 bytes");
        for (std::size_t i = pos; i < eol; ++i) check(vcf[i] != '\r' && vcf[i] != '\n', "a bare line end in a vCard");
        pos = eol + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const drombix::cabinet::MemorySource src(bytes);
    drombix::cabinet::StringSink mbox, htm, vcf;
    const drombix::cabinet::ExportSummary s =
        drombix::cabinet::exportcabinet(src, drombix::cabinet::ExportSinks{&mbox, &htm, &vcf}, {}, 1);
    check(s.compressed <= s.messages && s.damaged >= 0, "summary counts");
    checkmbox(mbox.text, s.messages);
    checkvcf(vcf.text, s.contacts);
    check(count(htm.text, "<DT><A HREF=\"") == s.favorites, "links and favorites differ");
    check(htm.text.compare(0, 35, "<!DOCTYPE NETSCAPE-Bookmark-file-1>") == 0, "bookmark file head");
    check(count(htm.text, "<DL><p>") == count(htm.text, "</DL><p>"), "unbalanced lists");
    // Mail alone, formatted without a thread, must give the same messages
    // as all three together with one.
    drombix::cabinet::StringSink only;
    const drombix::cabinet::ExportSummary s2 =
        drombix::cabinet::exportcabinet(src, drombix::cabinet::ExportSinks{&only, nullptr, nullptr}, {}, 0);
    check(only.text == mbox.text && s2.messages == s.messages, "the mbox depends on the other exports");
    // The mail of the deleted areas comes after all the rest, and only with --deleted.
    drombix::cabinet::StringSink withdeleted;
    drombix::cabinet::ExportSinks d;
    d.mbox = &withdeleted;
    d.deleted = true;
    const drombix::cabinet::ExportSummary s3 = drombix::cabinet::exportcabinet(src, d, {}, 1);
    check(withdeleted.text.compare(0, only.text.size(), only.text) == 0, "deleted-area mail before the rest");
    check(s3.messages == s2.messages + s3.recovered && s3.partial <= s3.recovered, "recovered counts");
    checkmbox(withdeleted.text, s3.messages);
    return 0;
}
