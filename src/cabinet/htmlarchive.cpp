/*
 * Turns converted messages, favourites and contacts into a folder of linked HTML pages with a
 * script-driven search. htmlmessage() makes one message's display fields, body markup and search
 * words without using archive state; HtmlArchive::message() then numbers it, builds its page and
 * records its row. A page is held back until the next message of its folder is known, because it
 * links to it, so messages must arrive in the order the pages are to show. Row texts gather in one
 * string shared by the folder pages and the search, while the words go in batches to the indexer.
 * finish() comes last: it writes the pages still held and everything that needs the final counts.
 */
#include "cabinet/htmlarchive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "cabinet/address.h"
#include "cabinet/htmltext.h"

namespace drombix::cabinet {

namespace {

// What every page of the archive may load: its own style sheet and (the
// search page) its own scripts; frames only from the archive (the bodies);
// no image, font, connection or plug-in, from anywhere.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; frame-src 'self'; form-action 'self'; "
    "base-uri 'none'";
// What a body's page may do: show itself, with its own inline styles.
constexpr const char* kBodyPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";

// Both arrays are indexed by the order number 0 to 3 that folderpages() loops over, so they must
// stay in step with its sort branches. Order 0 has no suffix: its first page has the plain name
// that message pages link to.
constexpr const char* kOrders[] = {"", "-date", "-from", "-subject"};
constexpr const char* kOrderNames[] = {"as the client kept them", "by date", "by sender", "by subject"};

std::string num(std::uint64_t n) { return std::to_string(n); }

// Message numbers are split over subfolders by whole division. Were kPerFolder 1000, message 2500
// would be "m/2/2500.html". The pager links in message() and flush() build the same path relative
// to a message page, so a change here must be made there too.
std::string messagepath(std::uint32_t k) {
    return "m/" + num(k / HtmlArchive::kPerFolder) + "/" + num(k) + ".html";
}

// The first page carries no page number: folder 3 by date gives "f/3-date.html", and its second
// page "f/3-date-p2.html". The path starts at the archive's root; pages that lie in "f" themselves
// cut off the first two characters.
std::string folderpage(std::uint32_t id, int order, std::size_t page) {
    return "f/" + num(id) + kOrders[order] + (page > 1 ? "-p" + num(page) : std::string()) + ".html";
}

// The name a folder path shows: its parts joined by " › ".
std::string foldertitle(const std::string& path) {
    // An empty path stands for mail that lies in no folder; without a name here its links and
    // headings would be blank.
    if (path.empty()) return "Top level";
    std::string r = headerdisplay(path);
    std::string out;
    for (const char c : r) {
        if (c == '/') {
            out += " \xE2\x80\xBA ";
        } else {
            out += c;
        }
    }
    return out;
}

// Only the text after the last slash, for the short "Back to" link: "Mail/Old/2003" gives "2003".
// A path without a slash is shown whole.
std::string lastpart(const std::string& path) {
    if (path.empty()) return "Top level";
    const auto slash = path.rfind('/');
    return headerdisplay(slash == std::string::npos ? path : path.substr(slash + 1));
}

// "2003-12-06 11:03 -0500" as a machine-readable date: "2003-12-06T11:03-05:00".
std::string datetimeattr(const std::string& shown) {
    // Text with a zone has 22 characters: the sign and hours are at 17 to 19, the minutes at 20
    // and 21. Shorter text gets no zone. substr() throws when the text has fewer than 11
    // characters, so message() calls this only for messages whose date was parsed.
    if (shown.size() < 22) return shown.substr(0, 10) + "T" + shown.substr(11, 5);
    return shown.substr(0, 10) + "T" + shown.substr(11, 5) + shown.substr(17, 3) + ":" + shown.substr(20, 2);
}

// The title goes into the markup as it stands, so callers escape it first. `root` is the way back
// to the archive's top: empty for pages there, "../" for folder pages, "../../" for message pages.
// The main element stays open until pageend() closes it, so the two are used as a pair.
std::string pagestart(const std::string& title, const std::string& root, bool withsearch = true) {
    std::string p =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    p += kPagePolicy;
    p += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n<title>";
    p += title;
    p += "</title>\n<link rel=\"stylesheet\" href=\"" + root + "archive.css\">\n</head>\n<body>\n";
    p += "<a class=\"skip\" href=\"#main\">Skip to the content</a>\n<header class=\"site\">\n";
    p += "<nav aria-label=\"Archive\"><ul>";
    p += "<li><a href=\"" + root + "index.html\">Cabinet</a></li>";
    p += "<li><a href=\"" + root + "favorites.html\">Favourites</a></li>";
    p += "<li><a href=\"" + root + "contacts.html\">Contacts</a></li>";
    p += "<li><a href=\"" + root + "search.html\">Search</a></li></ul></nav>\n";
    if (withsearch) {
        p += "<form class=\"quick\" role=\"search\" action=\"" + root +
             "search.html\" method=\"get\"><label for=\"quick\">Search the cabinet</label> "
             "<input type=\"search\" id=\"quick\" name=\"q\"> <button type=\"submit\">Search</button></form>\n";
    }
    p += "</header>\n<main id=\"main\">\n";
    return p;
}

// `script` is finished markup, placed after the page's content so that the elements a script looks
// up already exist when it runs.
std::string pageend(const std::string& script = std::string(), bool footer = true) {
    std::string p = "</main>\n";
    if (footer) {
        p += "<footer class=\"site\"><p>Made by DROMBIX from the cabinet file; nothing here loads anything from "
             "outside this folder.</p></footer>\n";
    }
    if (!script.empty()) p += script;
    p += "</body>\n</html>\n";
    return p;
}

// Nothing is escaped here: text from the cabinet must be escaped by the caller, and `extra` must
// begin with a blank to stand apart from the href.
std::string link(const std::string& href, const std::string& text, const std::string& extra = std::string()) {
    return "<a href=\"" + href + "\"" + extra + ">" + text + "</a>";
}

// A link from the cabinet: followed in a new tab, or shown and not followed.
std::string outsidelink(const std::string& url, const std::string& text) {
    // `text` arrives as markup, while `url` is raw and is escaped here in both cases. Blanks and
    // control characters are dropped from a followed URL, so a line break stored inside an address
    // does not end up in the link.
    if (followable(url)) {
        std::string clean;
        for (const char c : url) {
            if (static_cast<unsigned char>(c) > 0x20) clean += c;
        }
        return "<a href=\"" + esc(clean) + "\" target=\"_blank\" rel=\"noopener noreferrer\">" + text + "</a>";
    }
    return text + " <span class=\"unfollowed\">[link not followed: " + esc(url) + "]</span>";
}

// A list of addresses as a column shows it: the first one's name, or its
// address, and "and others" for more.
std::string shortname(const std::string& list) {
    const std::vector<Mailbox> mb = parseaddresses(list);
    // Where no address can be parsed, the column shows the list as it came rather than nothing.
    if (mb.empty()) return list;
    std::string r = mb.front().name.empty() ? mb.front().address : mb.front().name;
    if (mb.size() > 1) r += " and others";
    return r;
}

// At most `n` bytes of UTF-8 text, cut before a character, "…" added.
std::string cut(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a byte that begins
    // one. With "a\xC3\xA9z" and n = 2, byte 2 is a continuation, the cut falls at 1 and the
    // result is "a…". The ellipsis adds three bytes on top of `n`.
    std::size_t at = n;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return s.substr(0, at) + "\xE2\x80\xA6";
}

// Reply and forward marks are stripped until none is left, so that a thread sorts together: "Re:
// Fwd: Lunch" loses "Re:" and its blank, then "Fwd:" and its blank, and becomes "lunch". Each
// further round removes at least three characters, so the loop ends.
std::string sortkey(std::string s) {
    for (;;) {
        const std::string l = lowercase(s.substr(0, 4));
        if (l.rfind("re:", 0) == 0) s.erase(0, 3);
        else if (l.rfind("fw:", 0) == 0) s.erase(0, 3);
        else if (l == "fwd:") s.erase(0, 4);
        else break;
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    }
    return lowercase(s);
}

}  // namespace

// `v` is reused from field to field, and a field that is not found leaves its member empty. The
// body is markup on every branch, since message() puts it into a page without escaping; the other
// texts stay plain and are escaped there.
HtmlMessage htmlmessage(const MailData& mail, std::string_view folder, const std::string& header,
                        std::string_view body, bool damaged) {
    HtmlMessage h;
    h.folder = std::string(folder);
    std::string v;
    if (headerfield(header, "From", v)) h.from = headerdisplay(v);
    if (headerfield(header, "To", v)) h.to = headerdisplay(v);
    if (headerfield(header, "Cc", v)) h.cc = headerdisplay(v);
    if (headerfield(header, "Subject", v)) h.subject = headerdisplay(v);
    // A Date that is missing or cannot be parsed falls back to the stored date text, with `dated`
    // left false. Only dated messages have the fixed layout that datetimeattr() and the row's
    // 16-character cut count on.
    if (headerfield(header, "Date", v) && parsemaildate(v, h.when)) {
        h.dated = true;
        h.datetext = isodatetime(h.when);
    } else if (headerfield(header, "X-AOL-Date", v)) {
        h.datetext = headerdisplay(v);
    }
    for (const std::string& a : mail.attachments) h.attachments.push_back(headerdisplay(a));
    h.screenname = headerdisplay(mail.screenname);
    // Only the presence of the field counts; the value left in `v` is not used.
    h.sent = headerfield(header, "X-AOL-Sent", v);
    std::string type;
    // The type is looked for anywhere in the lowercased value, so parameters such as a charset do
    // not matter. A damaged message is not treated as HTML whatever its header says.
    h.html = !damaged && headerfield(header, "Content-Type", type) &&
             lowercase(type).find("text/html") != std::string::npos;
    h.damaged = damaged;
    std::string text;
    if (damaged) {
        h.body = escutf8(kDamagedBody);
    } else if (h.html) {
        text = displaytext(body);
        // The body must be made before `text` is overwritten with the words of the HTML, which are
        // what the search gets instead of tags.
        h.body = safehtml(text);
        text = htmlwords(text);
    } else {
        text = displaytext(body);
        h.body = plainbody(text);
    }
    // The blanks keep the last word of one field from joining the first of the next. Ten
    // characters of the date text are the day, "2003-12-06", when it was parsed. For a damaged
    // message `text` is empty, so it is found by these fields alone.
    std::string words = h.subject + ' ' + h.from + ' ' + h.to + ' ' + h.cc + ' ' + headerdisplay(folder) + ' ' +
                        h.datetext.substr(0, 10) + ' ';
    for (const std::string& a : h.attachments) words += a + ' ';
    words += text;
    // Each word once, so that the index, built in order on one thread, has
    // the least to do.
    h.words = uniquewords(words);
    return h;
}

HtmlArchive::HtmlArchive(FolderSink& out, std::string name) : out_(out), name_(std::move(name)) {
    out_.makefolder("f");
    out_.makefolder("m");
    out_.makefolder("search");
}

// Ids count from 1 in the order folders first appear, so folder id n is folders_[n - 1], and 0 is
// free to mean "no folder" in the index page's tree.
HtmlArchive::Folder& HtmlArchive::folderof(const std::string& path) {
    for (Folder& f : folders_) {
        if (f.path == path) return f;
    }
    Folder f;
    f.path = path;
    f.id = static_cast<std::uint32_t>(folders_.size() + 1);
    folders_.push_back(std::move(f));
    return folders_.back();
}

// Writes the folder's held page, with message `next` as its next link, or the "No next message"
// note for 0, which is free because message numbers begin at 1. An empty `pending` means nothing
// is held, so a second call does nothing.
void HtmlArchive::flush(Folder& f, std::uint32_t next) {
    if (f.pending.empty()) return;
    const std::uint32_t k = f.pendingnumber;
    std::string nextlink = "<span class=\"none\">No next message</span>";
    if (next != 0) {
        nextlink = link("../" + num(next / kPerFolder) + "/" + num(next) + ".html", "Next message \xE2\x86\x92",
                        " rel=\"next\"");
    }
    std::string page;
    page.reserve(f.pending.size() + 2 * nextlink.size());
    std::size_t from = 0;
    // Each byte 0x01 marks a place for the next link. message() puts its pager above and below the
    // body, which is why room for two links is reserved.
    for (std::size_t at = f.pending.find('\x01'); at != std::string::npos; at = f.pending.find('\x01', from)) {
        page.append(f.pending, from, at - from);
        page += nextlink;
        from = at + 1;
    }
    page.append(f.pending, from, std::string::npos);
    out_.writefile(messagepath(k), std::move(page));
    // clear() alone would keep the page's memory for every folder seen; shrink_to_fit() asks for
    // it back.
    f.pending.clear();
    f.pending.shrink_to_fit();
}

// The order of calls fixes the message numbers, the previous and next links and the chunks of the
// search. `m` is used up on the way: its words are moved out well before the page is built.
void HtmlArchive::message(HtmlMessage m) {
    const std::uint32_t k = ++count_;
    if (screenname_.empty()) screenname_ = m.screenname;
    // Were kPerFolder 1000, message 1 would make "m/0" and message 1000 "m/1", in each case before
    // the first file that goes there.
    if (k == 1 || k % kPerFolder == 0) out_.makefolder("m/" + num(k / kPerFolder));

    // A folder the walk has left gets no more messages: its last page is
    // written without a next link.
    std::vector<std::size_t> still;
    for (const std::size_t w : waiting_) {
        Folder& f = folders_[w];
        // A folder still counts as entered while the walk is in one of its subfolders, as more of
        // its own mail may follow. The slash is checked so that "Mail/In" is not taken for a
        // parent of "Mail/Inbox". The empty path is above everything, so its page waits on.
        const bool inside = f.path.empty() || f.path == m.folder ||
                            (m.folder.size() > f.path.size() && m.folder.compare(0, f.path.size(), f.path) == 0 &&
                             m.folder[f.path.size()] == '/');
        if (inside) {
            still.push_back(w);
        } else {
            flush(f, 0);
        }
    }
    waiting_ = std::move(still);

    Folder& f = folderof(m.folder);
    const std::size_t fi = static_cast<std::size_t>(f.id - 1);
    // The previous number has to be read before `k` is added. flush() then writes that message's
    // page, now that its successor is known, and frees `pending` for the page built below.
    const std::uint32_t prev = f.messages.empty() ? 0 : f.messages.back();
    flush(f, k);
    f.messages.push_back(k);

    // The row of the folder pages and of the search, its fields cut to what
    // a list shows.
    Row r;
    // The row keeps only an offset and three lengths; the texts are appended to rows_ in the order
    // subject, who, date, which rowfield() relies on. Cutting first keeps the lengths small before
    // they are narrowed to 16 bits.
    r.at = rows_.size();
    const std::string rowsubject = cut(m.subject, kRowField);
    // Sent mail shows whom it went to, since its sender would be the same person on row after row.
    const std::string rowwho = cut(m.sent ? "To: " + shortname(m.to) : shortname(m.from), kRowField);
    const std::string rowdate = cut(m.dated ? m.datetext.substr(0, 16) : m.datetext, kRowField);
    r.subject = static_cast<std::uint16_t>(rowsubject.size());
    r.who = static_cast<std::uint16_t>(rowwho.size());
    r.date = static_cast<std::uint16_t>(rowdate.size());
    rows_ += rowsubject;
    rows_ += rowwho;
    rows_ += rowdate;
    r.utc = m.when.utc;
    r.dated = m.dated;
    r.attach = !m.attachments.empty();
    r.sent = m.sent;
    // One row is added per message without exception: message k is found at rowlist_[k - 1].
    rowlist_.push_back(r);
    batch_.emplace_back(k, std::move(m.words));
    batchbytes_ += batch_.back().second.size();
    // Either limit posts the batch, so a few messages with very many words do not pile up while
    // the count is still low.
    if (batch_.size() >= kBatchMessages || batchbytes_ >= kBatchBytes) postbatch();
    // One line per message for the search script, tab-separated: subject, who, date, folder id,
    // attachment flag. The position of the line within its chunk gives the message number, so no
    // message may be left out.
    chunk_ += rowfield(r, 0) + '\t' + rowfield(r, 1) + '\t' + rowfield(r, 2) + '\t' + num(f.id) + '\t' +
              (r.attach ? "1" : "0") + '\n';
    if (k % kPerChunk == 0) writechunk();

    // The page, its next link left open.
    const std::string subject = m.subject.empty() ? std::string("(no subject)") : m.subject;
    const std::string folderlink = "../../" + folderpage(f.id, 0, 1);
    // Message pages are many: they go without the quick search and the footer.
    std::string p = pagestart(escutf8(subject) + " \xE2\x80\x93 " + escutf8(foldertitle(f.path)), "../../", false);
    p += "<nav class=\"crumbs\" aria-label=\"Where this message is\"><ol><li>" +
         link("../../index.html", "Cabinet") + "</li><li>" + link(folderlink, escutf8(foldertitle(f.path))) +
         "</li><li aria-current=\"page\">Message " + num(f.messages.size()) + " of the folder</li></ol></nav>\n";
    p += "<article class=\"message\">\n<h1>" + escutf8(subject) + "</h1>\n<dl class=\"headers\">\n";
    const auto field = [&](const char* name, const std::string& value) {
        if (!value.empty()) p += std::string("<dt>") + name + "</dt><dd>" + escutf8(value) + "</dd>\n";
    };
    field("From", m.from);
    field("To", m.to);
    field("Cc", m.cc);
    if (m.dated) {
        p += "<dt>Date</dt><dd><time datetime=\"" + datetimeattr(m.datetext) + "\">" + escutf8(m.datetext) +
             "</time></dd>\n";
    } else {
        field("Date", m.datetext.empty() ? std::string("unknown") : m.datetext);
    }
    p += "<dt>Folder</dt><dd>" + link(folderlink, escutf8(foldertitle(f.path))) + "</dd>\n";
    if (!m.attachments.empty()) {
        p += "<dt>Attachments</dt><dd><ul class=\"attachments\">";
        for (const std::string& a : m.attachments) p += "<li>" + escutf8(a) + "</li>";
        p += "</ul><p class=\"note\">The files themselves are not kept in a cabinet file.</p></dd>\n";
    }
    p += "</dl>\n";
    // The pager is built once and used twice. Its 0x01 byte holds the place of the next link until
    // flush() fills it in.
    std::string pager = "<nav class=\"pager\" aria-label=\"Messages of the folder\"><ul><li>";
    pager += prev != 0 ? link("../" + num(prev / kPerFolder) + "/" + num(prev) + ".html",
                              "\xE2\x86\x90 Previous message", " rel=\"prev\"")
                       : "<span class=\"none\">No previous message</span>";
    pager += "</li><li>" + link(folderlink, "Back to " + escutf8(lastpart(f.path))) + "</li><li>\x01</li></ul></nav>\n";
    p += pager;
    p += "<section class=\"body\" aria-label=\"The message\">\n";
    if (m.damaged) {
        p += "<p class=\"damaged\">" + m.body + "</p>\n";
    } else if (m.html) {
        // An HTML body gets a file of its own because it needs inline styles, which the policy of
        // the archive's pages does not allow. The frame's sandbox leaves out scripts; it permits
        // popups so that links opening a new tab still work, and lets the opened page run outside
        // the sandbox.
        const std::string bodyname = num(k) + ".body.html";
        std::string b = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
        b += kBodyPolicy;
        b += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n<title>" + escutf8(subject) +
             "</title>\n<style>body{font-family:sans-serif;line-height:1.4;margin:.5em;overflow-wrap:anywhere}"
             ".unfollowed,.img{color:#555;font-size:90%}</style>\n</head>\n<body>\n";
        b += m.body;
        b += "\n</body>\n</html>\n";
        out_.writefile("m/" + num(k / kPerFolder) + "/" + bodyname, std::move(b));
        p += "<iframe class=\"htmlbody\" src=\"" + bodyname +
             "\" sandbox=\"allow-popups allow-popups-to-escape-sandbox\" referrerpolicy=\"no-referrer\" "
             "title=\"The body of the message\"></iframe>\n<p class=\"alone\">" +
             link(bodyname, "Open the body alone") + " (to print it, or to see it whole)</p>\n";
    } else {
        p += "<pre class=\"plain\">" + m.body + "</pre>\n";
    }
    p += "</section>\n" + pager + "</article>\n";
    p += pageend(std::string(), false);
    // The page is only held here. waiting_ lists each folder with a held page once, so that a
    // later message() can write it when the walk has left the folder.
    f.pending = std::move(p);
    f.pendingnumber = k;
    if (std::find(waiting_.begin(), waiting_.end(), fi) == waiting_.end()) waiting_.push_back(fi);
}

// `which` is 0 for the subject, 1 for who, 2 for the date. With `at` 100, a subject of 5 bytes and
// a who of 8, they start at 100, 105 and 113.
std::string HtmlArchive::rowfield(const Row& r, int which) const {
    const std::size_t from = static_cast<std::size_t>(r.at) + (which > 0 ? r.subject : 0u) + (which > 1 ? r.who : 0u);
    return rows_.substr(from, which == 0 ? r.subject : which == 1 ? r.who : r.date);
}

void HtmlArchive::writechunk() {
    if (chunk_.empty()) return;
    // Message k belongs to chunk (k - 1) / kPerChunk. Were that 500, message 500 would complete
    // chunk 0, and a cabinet of 700 would leave 200 lines for finish() to write as chunk 1. After
    // a full chunk the text is empty and no extra file appears.
    const std::uint32_t n = (count_ - 1) / kPerChunk;
    out_.writefile("search/m-" + num(n) + ".js",
                   "drombixSearch.meta(" + num(n) + "," + jsstring(chunk_) + ");\n");
    chunk_.clear();
}

// `count` comes from the caller and decides whether the tree is listed at all. The root gives only
// the outer list; its own title is not shown.
void HtmlArchive::favorites(const Favorite& root, int count) {
    favorites_ = count;
    std::string p = pagestart("Favourites", "");
    p += "<h1>Favourite places</h1>\n";
    if (count == 0) p += "<p>The cabinet holds no favourite places.</p>\n";
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    struct Frame {
        const Favorite* folder;
        std::size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    if (count > 0) p += "<ul class=\"tree\">\n";
    while (!stack.empty() && count > 0) {
        // `fr` must not be used after the push below, which may move the stack's storage. `c`
        // points into the tree itself and stays valid.
        Frame& fr = stack.back();
        if (fr.next == fr.folder->children.size()) {
            stack.pop_back();
            p += stack.empty() ? "</ul>\n" : "</ul></li>\n";
            continue;
        }
        const Favorite& c = fr.folder->children[fr.next++];
        if (c.folder) {
            p += "<li><span class=\"folder\">" + esc(c.title) + "</span>\n<ul>\n";
            stack.push_back(Frame{&c, 0});
        } else {
            p += "<li>" + outsidelink(c.url, esc(c.title.empty() ? c.url : c.title)) + "</li>\n";
        }
    }
    p += pageend();
    out_.writefile("favorites.html", std::move(p));
}

void HtmlArchive::contacts(const std::vector<Card>& cards) {
    contacts_ = static_cast<int>(cards.size());
    std::string p = pagestart("Contacts", "");
    p += "<h1>Contacts</h1>\n";
    if (cards.empty()) {
        p += "<p>The cabinet names no contacts.</p>\n";
    } else {
        p += "<p>The address book, then every other person the mail names.</p>\n<table class=\"contacts\">\n"
             "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Address</th><th scope=\"col\">Group</th>"
             "<th scope=\"col\">Note</th></tr></thead>\n<tbody>\n";
        for (const Card& c : cards) {
            p += "<tr><td>" + esc(c.fn) + "</td><td>";
            if (!c.email.empty()) {
                // Bytes other than ASCII letters, digits and . - _ @ are percent-encoded for the
                // query: a plus sign becomes "%2B", as a query would otherwise read it as a blank.
                // The buffer holds exactly the three characters and the closing zero.
                std::string q;
                for (const char sc : displaytext(c.email)) {
                    const auto ch = static_cast<unsigned char>(sc);
                    char buf[4];
                    if (std::isalnum(ch) != 0 || ch == '.' || ch == '-' || ch == '_' || ch == '@') {
                        q += static_cast<char>(ch);
                    } else {
                        (void)std::snprintf(buf, sizeof buf, "%%%02X", ch);
                        q += buf;
                    }
                }
                p += link("search.html?q=" + esc(q), esc(c.email), " title=\"Find the mail of this address\"");
            }
            p += "</td><td>" + esc(c.category) + "</td><td>" + esc(c.note) + "</td></tr>\n";
        }
        p += "</tbody>\n</table>\n";
    }
    p += pageend();
    out_.writefile("contacts.html", std::move(p));
}

// Writes the folder's whole list four times, once per sort order, each split into pages. The page
// count rounds up: at 100 rows a page, 201 messages would make 3.
void HtmlArchive::folderpages(const Folder& f) {
    const std::string title = escutf8(foldertitle(f.path));
    const std::size_t n = f.messages.size();
    const std::size_t pages = (n + kRowsPerPage - 1) / kRowsPerPage;
    std::vector<std::uint32_t> order(f.messages);
    for (int o = 0; o < 4; ++o) {
        // Each order starts again from the client's own, and the sorts are stable, so messages
        // with equal keys stay as the client kept them.
        order = f.messages;
        const auto row = [&](std::uint32_t k) -> const Row& { return rowlist_[k - 1]; };
        if (o == 1) {
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                const Row& x = row(a);
                const Row& y = row(b);
                // Undated messages go after all dated ones, so that a missing time does not place
                // them among the real dates.
                if (x.dated != y.dated) return x.dated;
                return x.utc < y.utc;
            });
        } else if (o == 2 || o == 3) {
            // Keys are worked out once per message, not at each comparison, and are indexed by
            // message number, so slot 0 stays empty. Field 1 (who) serves order 2, field 0
            // (subject) order 3; as the who of sent mail starts with "To: ", sent messages sort as
            // one group.
            std::vector<std::string> keys(rowlist_.size() + 1);
            for (const std::uint32_t k : order) keys[k] = sortkey(rowfield(row(k), o == 2 ? 1 : 0));
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        }
        for (std::size_t pg = 1; pg <= pages; ++pg) {
            std::string p = pagestart(title + (pages > 1 ? ", page " + num(pg) : std::string()), "../");
            p += "<nav class=\"crumbs\" aria-label=\"Where this folder is\"><ol><li>" +
                 link("../index.html", "Cabinet") + "</li><li aria-current=\"page\">" + title + "</li></ol></nav>\n";
            p += "<h1>" + title + "</h1>\n<p>" + num(n) + (n == 1 ? " message" : " messages") +
                 (pages > 1 ? "; page " + num(pg) + " of " + num(pages) : std::string()) + ".</p>\n";
            p += "<p class=\"sort\">Sorted: ";
            for (int s = 0; s < 4; ++s) {
                if (s > 0) p += " \xC2\xB7 ";
                p += s == o ? "<strong aria-current=\"true\">" + std::string(kOrderNames[s]) + "</strong>"
                            : link(folderpage(f.id, s, 1).substr(2), kOrderNames[s]);
            }
            p += "</p>\n<table class=\"messages\">\n<caption>Messages of " + title +
                 "</caption>\n<thead><tr><th scope=\"col\">" + link(folderpage(f.id, 1, 1).substr(2), "Date") +
                 "</th><th scope=\"col\">" + link(folderpage(f.id, 2, 1).substr(2), "From or to") +
                 "</th><th scope=\"col\">" + link(folderpage(f.id, 3, 1).substr(2), "Subject") +
                 "</th><th scope=\"col\"><span class=\"vh\">Attachment</span></th></tr></thead>\n<tbody>\n";
            const std::size_t from = (pg - 1) * kRowsPerPage;
            const std::size_t to = std::min(n, from + kRowsPerPage);
            for (std::size_t i = from; i < to; ++i) {
                const std::uint32_t k = order[i];
                const Row& r = row(k);
                const std::string subject = rowfield(r, 0);
                p += "<tr><td>" + escutf8(rowfield(r, 2)) + "</td><td>" + escutf8(rowfield(r, 1)) + "</td><td>" +
                     link("../" + messagepath(k), escutf8(subject.empty() ? std::string("(no subject)") : subject)) +
                     "</td><td>" +
                     (r.attach ? "<span title=\"attachment\">\xF0\x9F\x93\x8E<span class=\"vh\">attachment</span></span>"
                               : std::string()) +
                     "</td></tr>\n";
            }
            p += "</tbody>\n</table>\n";
            if (pages > 1) {
                p += "<nav class=\"pages\" aria-label=\"Pages of the folder\"><ul>";
                const auto pagelink = [&](std::size_t target, const std::string& text, const char* rel) {
                    p += "<li>";
                    if (target == pg) {
                        p += "<strong aria-current=\"page\">" + text + "</strong>";
                    } else {
                        p += link(folderpage(f.id, o, target).substr(2), text,
                                  rel != nullptr ? std::string(" rel=\"") + rel + "\"" : std::string());
                    }
                    p += "</li>";
                };
                if (pg > 1) pagelink(pg - 1, "\xE2\x86\x90 Previous", "prev");
                // The bar shows up to five pages on either side of the current one, plus the first
                // and last when they fall outside: page 9 of 20 gives 1, 4 to 14, 20. Testing pg >
                // 5 first keeps the unsigned subtraction from wrapping.
                const std::size_t lo = pg > 5 ? pg - 5 : 1;
                const std::size_t hi = std::min(pages, pg + 5);
                if (lo > 1) pagelink(1, "1", nullptr);
                for (std::size_t q = lo; q <= hi; ++q) pagelink(q, num(q), nullptr);
                if (hi < pages) pagelink(pages, num(pages), nullptr);
                if (pg < pages) pagelink(pg + 1, "Next \xE2\x86\x92", "next");
                p += "</ul></nav>\n";
            }
            p += pageend();
            out_.writefile(folderpage(f.id, o, pg), std::move(p));
        }
    }
}

void HtmlArchive::indexpage(int damaged) {
    const std::string who = screenname_.empty() ? headerdisplay(name_) : screenname_;
    std::string p = pagestart("The cabinet of " + escutf8(who), "");
    p += "<h1>The cabinet of " + escutf8(who) + "</h1>\n<p>File " + esc(name_) + ": " + num(count_) +
         (count_ == 1 ? " message" : " messages") + " in " + num(folders_.size()) +
         (folders_.size() == 1 ? " folder" : " folders");
    // A negative count means the page was not made; finish() fills in both pages before it comes
    // here, so that the counts are known.
    if (favorites_ >= 0) p += ", " + num(static_cast<std::uint64_t>(favorites_)) + " favourite places";
    if (contacts_ >= 0) p += ", " + num(static_cast<std::uint64_t>(contacts_)) + " contacts";
    p += ".";
    if (damaged > 0) p += " " + num(static_cast<std::uint64_t>(damaged)) + " damaged records were skipped.";
    p += "</p>\n<section aria-labelledby=\"folders\">\n<h2 id=\"folders\">Folders</h2>\n";

    // The tree of the folder paths, parts in the order first seen.
    struct Node {
        std::string name;
        std::uint32_t folder = 0;
        std::vector<std::size_t> children;
    };
    // Nodes refer to each other by index, since pointers would break when the vector grows. Node 0
    // is the root and no node's child, which lets `found` use 0 for "none".
    std::vector<Node> nodes(1);
    for (const Folder& f : folders_) {
        std::size_t at = 0;
        if (f.path.empty()) {
            nodes.push_back(Node{"", f.id, {}});
            nodes[0].children.push_back(nodes.size() - 1);
            continue;
        }
        std::size_t pos = 0;
        // The comparison includes the end of the path, so a trailing slash gives a last, empty
        // part. For "Mail/In" seen first, "Mail" becomes a node with no folder; if mail directly
        // in "Mail" turns up later, that node is reused and gets its id.
        while (pos <= f.path.size()) {
            std::size_t slash = f.path.find('/', pos);
            if (slash == std::string::npos) slash = f.path.size();
            const std::string part = f.path.substr(pos, slash - pos);
            std::size_t found = 0;
            for (const std::size_t c : nodes[at].children) {
                // A last part does not take over a node that already stands for a folder, as its
                // id would be overwritten.
                if (nodes[c].name == part && !(slash == f.path.size() && nodes[c].folder != 0)) found = c;
            }
            if (found == 0) {
                nodes.push_back(Node{part, 0, {}});
                found = nodes.size() - 1;
                nodes[at].children.push_back(found);
            }
            at = found;
            pos = slash + 1;
        }
        nodes[at].folder = f.id;
    }
    struct Frame {
        std::size_t node;
        std::size_t next;
    };
    if (folders_.empty()) {
        p += "<p>The cabinet holds no mail.</p>\n";
    } else {
        p += "<ul class=\"tree\">\n";
        std::vector<Frame> stack{{0, 0}};
        while (!stack.empty()) {
            Frame& fr = stack.back();
            const Node& at = nodes[fr.node];
            if (fr.next == at.children.size()) {
                // Both facts are read before pop_back(), which ends the life of `fr`. An inner
                // list is closed only if the node has children, matching the test that opened it;
                // the root's list is closed after the loop.
                const bool inner = fr.node != 0;
                const bool list = !at.children.empty();
                stack.pop_back();
                if (inner) p += list ? "</ul></li>\n" : "</li>\n";
                continue;
            }
            const std::size_t c = at.children[fr.next++];
            const Node& nd = nodes[c];
            // The empty path has a node with an empty name, which gets the same label here as on
            // its own pages.
            const std::string label = nd.name.empty() && nd.folder != 0 ? std::string("Top level") : headerdisplay(nd.name);
            p += "<li>";
            if (nd.folder != 0) {
                const Folder& f = folders_[nd.folder - 1];
                p += link(folderpage(nd.folder, 0, 1), escutf8(label)) + " <span class=\"count\">(" +
                     num(f.messages.size()) + ")</span>";
            } else {
                p += "<span class=\"folder\">" + escutf8(label) + "</span>";
            }
            if (!nd.children.empty()) p += "\n<ul>\n";
            stack.push_back(Frame{c, 0});
        }
        p += "</ul>\n";
    }
    p += "</section>\n<section aria-labelledby=\"more\">\n<h2 id=\"more\">Also in the cabinet</h2>\n<ul>\n";
    p += "<li>" + link("favorites.html", "Favourite places") + "</li>\n";
    p += "<li>" + link("contacts.html", "Contacts") + "</li>\n";
    p += "<li>" + link("search.html", "Search the mail") + "</li>\n</ul>\n</section>\n";
    p += pageend();
    out_.writefile("index.html", std::move(p));
}

void HtmlArchive::searchpage() {
    // The script gets the sizes the paths were built with, so it can work out a message's page and
    // chunk from its number. Folder titles stand in id order, entry 0 being folder 1.
    std::string info = "var drombixInfo={count:" + num(count_) + ",perFolder:" + num(kPerFolder) +
                       ",perChunk:" + num(kPerChunk) + ",folders:[";
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        if (i > 0) info += ',';
        info += jsstring(foldertitle(folders_[i].path));
    }
    info += "],shards:[";
    const std::vector<std::string> shards = index_.shards();
    for (std::size_t i = 0; i < shards.size(); ++i) {
        if (i > 0) info += ',';
        info += '"' + shards[i] + '"';
    }
    info += "]};\n";
    out_.writefile("search/info.js", std::move(info));
    index_.write([this](const std::string& name, const std::string& text) { out_.writefile("search/" + name, text); });

    // The quick search is left out because this page has the full form.
    std::string p = pagestart("Search", "", false);
    p += "<h1>Search the mail</h1>\n<form id=\"searchform\" role=\"search\" action=\"search.html\" method=\"get\">"
         "<label for=\"q\">Words to find</label> <input type=\"search\" id=\"q\" name=\"q\" autocomplete=\"off\"> "
         "<button type=\"submit\">Search</button></form>\n"
         "<p class=\"hint\">Finds the messages that hold every word typed (the start of a word is enough), in "
         "the subject, the names and addresses, the date (2003-12-06), the folder, the attachment names or "
         "the body.</p>\n"
         "<noscript><p class=\"damaged\">The search needs scripting, which is off; every other page of the "
         "archive works without it.</p></noscript>\n"
         "<p id=\"status\" role=\"status\" aria-live=\"polite\"></p>\n<ol id=\"results\"></ol>\n"
         "<p><button type=\"button\" id=\"more\" hidden>Show more</button></p>\n";
    // info.js comes first: it sets drombixInfo, which must exist by the time search.js runs.
    p += pageend("<script src=\"search/info.js\"></script>\n<script src=\"search.js\"></script>\n");
    out_.writefile("search.html", std::move(p));
}

// Hands the collected words to the indexer as one job. The job holds `this`, so the archive must
// outlive it, and index_ must not be read until the indexer has been drained.
void HtmlArchive::postbatch() {
    if (batch_.empty()) return;
    const std::size_t bytes = batchbytes_;
    indexer_.post(
        [this, batch = std::move(batch_)] {
            for (const auto& b : batch) index_.addwords(b.first, b.second);
        },
        bytes);
    // A moved-from vector has no guaranteed content, so it is cleared before the next message adds
    // to it.
    batch_.clear();
    batchbytes_ = 0;
}

// The last batch is posted before drain(), and both precede searchpage(), which reads the index.
// The held pages and the last, partly filled chunk are written next, as no further message will
// complete them.
void HtmlArchive::finish(int damaged) {
    postbatch();
    indexer_.drain();
    for (Folder& f : folders_) flush(f, 0);
    waiting_.clear();
    writechunk();
    for (const Folder& f : folders_) folderpages(f);
    // Every page with the site header links to favourites and contacts, so both pages are written
    // even when the caller gave none, and before the index page that states their counts.
    if (favorites_ < 0) favorites(Favorite{}, 0);
    if (contacts_ < 0) contacts({});
    indexpage(damaged);
    searchpage();
    out_.writefile("archive.css", std::string(archivecss()));
    out_.writefile("search.js", std::string(searchjs()));
}

}  // namespace drombix::cabinet
