// The HTML archive's parts: text made safe for pages, the rewriting of HTML
// bodies, the search index, and the archive's pages and links.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cabinet/htmlarchive.h"
#include "cabinet/htmlsearch.h"
#include "cabinet/htmltext.h"

namespace drombix::cabinet {
namespace {

// Input that isn't valid UTF-8 is read as windows-1252, where \x93, \x94 and \x80 are the curly
// quotes and the euro sign. Valid UTF-8 passes unchanged, so the same letter can arrive in either
// form.
TEST(HtmlText, DisplayTextIsUtf8WithoutControls) {
    EXPECT_EQ(displaytext("Caf\xe9 \x93q\x94 \x80"), "Caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac");
    EXPECT_EQ(displaytext("Zo\xc3\xab"), "Zo\xc3\xab");  // valid UTF-8 stays
    // CR LF, a lone CR and \x7f each become one newline and a tab stays, while other control bytes
    // turn into U+FFFD. The literals are split because a hex escape would otherwise swallow the
    // hex digit that follows it.
    EXPECT_EQ(displaytext("a\r\nb\rc\x7f" "d\x01" "e\tf"), "a\nb\nc\nd\xef\xbf\xbd" "e\tf");
    // The length is given because a NUL would end the literal early. The byte has to show up as
    // U+FFFD, not cut the text.
    EXPECT_EQ(displaytext(std::string("x\0y", 3)), "x\xef\xbf\xbdy");
    EXPECT_EQ(displaytext("\x81"), "\xef\xbf\xbd");  // a byte the code page leaves undefined
    EXPECT_EQ(esc("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(HtmlText, HeaderValuesAreDecoded) {
    EXPECT_EQ(headerdisplay("=?windows-1252?Q?Zo=EB_Miller?= <zo@example.com>"), "Zo\xc3\xab Miller <zo@example.com>");
    // Unlike displaytext, which shows a control byte as U+FFFD, a header value loses the trailing
    // \x01 altogether.
    EXPECT_EQ(headerdisplay("Caf\xe9 R\xe9union\x01"), "Caf\xc3\xa9 R\xc3\xa9union");
}

TEST(HtmlText, PlainBodiesAreEscapedWithLinks) {
    EXPECT_EQ(plainbody("a <b> & see http://x.example/p?a=1&b=2. or www.example.org, end"),
              "a &lt;b&gt; &amp; see <a href=\"http://x.example/p?a=1&amp;b=2\" target=\"_blank\" "
              "rel=\"noopener noreferrer\">http://x.example/p?a=1&amp;b=2</a>. or <a href=\"http://www.example.org\" "
              "target=\"_blank\" rel=\"noopener noreferrer\">www.example.org</a>, end");
    // A scheme with nothing after it makes no link, and neither does a scheme other than the
    // web's. Both remain as escaped text.
    EXPECT_EQ(plainbody("javascript:alert(1) \"http://\""), "javascript:alert(1) &quot;http://&quot;");
}

TEST(HtmlText, LinksFollowedOnlyToTheWeb) {
    for (const char* yes : {"http://a.example/", "HTTPS://a.example", "mailto:a@b.example", " ftp://x"}) {
        EXPECT_TRUE(followable(yes)) << yes;
    }
    // Only listed schemes pass, so an unknown one such as aol is refused like a script. A newline
    // inside the scheme doesn't hide it, and a relative or empty address, having no scheme, is
    // refused too.
    for (const char* no : {"javascript:alert(1)", "java\nscript:x", "data:text/html,x", "aol://1234", "file:///etc",
                           "relative/page.html", "vbscript:x", ""}) {
        EXPECT_FALSE(followable(no)) << no;
    }
}

TEST(HtmlText, HtmlBodiesAreRewrittenToASafeSubset) {
    // Each pair is a body and its rewritten form. Script, style, iframe, object and svg go with
    // their contents, while form and button lose only their tags. A link that can't be followed
    // keeps its text, loses its href and shows the address before the closing tag. Tags always
    // come out balanced: in "<b><i>x</b>y</i>" the </b> closes the i first, and the late </i> is
    // then ignored, so y is plain. Missing tbody, tr and td are supplied, and of two equal
    // attributes the first wins.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<script>alert(1)</script>x", "x"},
        {"<SCRIPT src=a.js></SCRIPT >y<style>b{}</style>", "y"},
        {"<b onclick=\"x()\" style=\"color:red\">b</b>", "<b style=\"color:red\">b</b>"},
        {"<div style=\"background:url(http://x/)\">d</div>", "<div>d</div>"},
        {"<img src=\"http://x/t.gif\" alt=\"A & B\">", "<span class=\"img\">[image: A &amp; B]</span>"},
        {"<a href=\"http://x.example/?a=1&amp;b=2\">l</a>",
         "<a href=\"http://x.example/?a=1&amp;b=2\" target=\"_blank\" rel=\"noopener noreferrer\">l</a>"},
        {"<a href=\"javascript:alert(1)\">j</a>",
         "<a>j <span class=\"unfollowed\">[link not followed: javascript:alert(1)]</span></a>"},
        {"<meta http-equiv=refresh content=\"0;url=http://x/\"><base href=http://x/><link rel=stylesheet href=x>t", "t"},
        {"<form action=http://x/><input name=a><button>go</button></form>", "go"},
        {"<iframe src=http://x/>inside</iframe><object data=x><p>fallback</p></object>z", "z"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
        {"<p>a<div>b</div>c</p>", "<p>a</p><div>b</div>c"},
        {"<ul><li>1<li>2</ul>", "<ul><li>1</li><li>2</li></ul>"},
        {"<table><tr><td>a</td></tr>loose</table>",
         "<table><tbody><tr><td>a</td></tr><tr><td>loose</td></tr></tbody></table>"},
        {"<table><td>c", "<table><tbody><tr><td>c</td></tr></tbody></table>"},
        {"</p></td><td>x", "x"},
        {"&amp; &bogus; &#0; &#x41; &nbsp &eacute;", "&amp; &amp;bogus; \xef\xbf\xbd A \xc2\xa0 \xc3\xa9"},
        {"a<!-- <script>x</script> -->b<!doctype html>c", "abc"},
        {"1 < 2 > 0", "1 &lt; 2 &gt; 0"},
        {"<b title=\"a\"b\" title=\"c\">t", "<b title=\"a\">t</b>"},
        {"<font face=\"Arial\" color=\"#ff0000\" size=\"+1\">f</font>", "<font face=\"Arial\" color=\"#ff0000\" size=\"+1\">f</font>"},
        {"<font color=\"red;background:url(x)\">f", "<font>f</font>"},
        {"<svg><script>x</script></svg>s", "s"},
        {"<a href=x>cut", "<a>cut <span class=\"unfollowed\">[link not followed: x]</span></a>"},
        {"<b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safehtml(c.first), c.second) << c.first;
}

// An open and close pair of div takes 11 bytes, so all 10000 levels would give about 110000 bytes.
// Staying under 10000 means fewer than 909 levels were written, and the text below the cut must
// still come out.
TEST(HtmlText, DeepNestingIsCut) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<div>";
    const std::string out = safehtml(deep + "x");
    EXPECT_NE(out.find('x'), std::string::npos);
    EXPECT_LT(out.size(), std::size_t{10000});
}

TEST(HtmlSearch, WordsAreFolded) {
    // Accents and case are folded, and the ligature and sharp s become two letters each, so a
    // plain spelling finds them. The single letter "a" is dropped, the two-digit number is kept.
    EXPECT_EQ(searchwords("Caf\xc3\xa9 R\xc3\x89UNION, na\xc3\xafve a 12 \xc5\x92uvre Stra\xc3\x9f" "e"),
              (std::vector<std::string>{"cafe", "reunion", "naive", "12", "oeuvre", "strasse"}));
    EXPECT_EQ(searchwords("ann.lee@example.com \xe2\x80\x9cq\xe2\x80\x9d"), (std::vector<std::string>{"ann", "lee", "example", "com"}));
    // The longest word kept has 32 letters. One of 33 is dropped whole, not shortened to 32.
    EXPECT_EQ(searchwords(std::string(33, 'a') + " " + std::string(32, 'b')), (std::vector<std::string>{std::string(32, 'b')}));
}

TEST(HtmlSearch, UniqueWordsAreTheWordsOnceInTheirOrder) {
    const std::string text = "The the THE caf\xc3\xa9 Cafe x " + std::string(32, 'q') + " " + std::string(33, 'r') +
                             " \xc5\x93uvre oeuvre 12 12b \xe2\x80\x9cthe\xe2\x80\x9d";
    // The expected list is built from searchwords by a plain linear search, so the two functions
    // must agree on what a word is. The literal check at the end also catches a mistake they might
    // share.
    std::string expected;
    std::vector<std::string> seen;
    for (const std::string& w : searchwords(text)) {
        if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
        seen.push_back(w);
        expected += w + "\n";
    }
    EXPECT_EQ(uniquewords(text), expected);
    EXPECT_EQ(expected, "the\ncafe\n" + std::string(32, 'q') + "\noeuvre\n12\n12b\n");
}

// A shard is named after the hex of a word's first two bytes: "th" is 7468 and "ca" is 6361. Each
// line holds a word, a tab and its messages, the first number followed by differences in base 36.
// For "cat" in messages 1 and 40 the difference is 39, written 13. The second "the" within message
// 2 adds nothing.
TEST(HtmlSearch, ShardsHoldTheWordsWithTheirMessages) {
    SearchIndex idx;
    idx.add(1, "the cat");
    idx.add(2, "the theme the");
    idx.add(40, "cat");
    std::map<std::string, std::string> files;
    idx.write([&](const std::string& name, const std::string& text) { files[name] = text; });
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files["w-7468.js"], "drombixSearch.words(\"7468\",\"the\\u00091,1\\u000atheme\\u00092\\u000a\");\n");
    EXPECT_EQ(files["w-6361.js"], "drombixSearch.words(\"6361\",\"cat\\u00091,13\\u000a\");\n");
    // The shards are listed in the order of their codes, not of first use: "the" was added before
    // "cat".
    EXPECT_EQ(idx.shards(), (std::vector<std::string>{"6361", "7468"}));
}

// Angle brackets are escaped as well as quotes and backslashes, since </script> inside a string
// would end the script element. The output is pure ASCII, so U+1F4CE becomes the surrogate pair
// d83d dcce.
TEST(HtmlSearch, ScriptStringsEscapeWhatCouldEndThem) {
    EXPECT_EQ(jsstring("a\"b\\c</script>\xc3\xa9\xf0\x9f\x93\x8e\n"),
              "\"a\\u0022b\\u005cc\\u003c/script\\u003e\\u00e9\\ud83d\\udcce\\u000a\"");
}

// The archive's files, kept in memory.
struct MemoryFolder final : FolderSink {
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    void makefolder(const std::string& rel) override { folders.push_back(rel); }
    void writefile(const std::string& rel, std::string bytes) override {
        // This is checked before the assignment below, which would silently replace the earlier
        // bytes. The archive has to write each file once, complete.
        EXPECT_EQ(files.count(rel), 0u) << rel << " written twice";
        files[rel] = std::move(bytes);
    }
};

HtmlMessage mail(const std::string& folder, const std::string& subject) {
    HtmlMessage m;
    m.folder = folder;
    m.subject = subject;
    m.from = "Ann <ann@example.com>";
    // The body is handed over as finished HTML, so the caller does the escaping. The words field
    // is a list with a newline after each entry, the form uniquewords returns.
    m.body = escutf8("text of " + subject);
    m.words = subject + "\n";
    return m;
}

bool has(const std::string& page, const std::string& what) { return page.find(what) != std::string::npos; }

TEST(HtmlArchive, NextAndPreviousStayInTheFolder) {
    MemoryFolder out;
    HtmlArchive a(out, "MAIL.PFC");
    // A folder's mail, its subfolder's, then the folder's again.
    a.message(mail("Saved", "one"));
    a.message(mail("Saved/Sub", "two"));
    a.message(mail("Saved", "three"));
    a.message(mail("Other", "four"));
    a.finish(0);
    // Message 1's next link depends on message 3, which arrives after another folder's mail, so
    // the pages are looked at only after finish. Indexing the map adds an empty entry for a
    // missing name, which then fails the text checks. References into it survive later insertions.
    const std::string& one = out.files["m/0/1.html"];
    EXPECT_TRUE(has(one, "No previous message"));
    EXPECT_TRUE(has(one, "<a href=\"../0/3.html\" rel=\"next\">"));
    const std::string& two = out.files["m/0/2.html"];
    EXPECT_TRUE(has(two, "No previous message") && has(two, "No next message"));
    // Folders are numbered as their first message arrives: Saved is 1, Sub is 2 and Other is 3.
    EXPECT_TRUE(has(two, "<a href=\"../../f/2.html\">Back to Sub</a>"));
    const std::string& three = out.files["m/0/3.html"];
    EXPECT_TRUE(has(three, "<a href=\"../0/1.html\" rel=\"prev\">"));
    EXPECT_TRUE(has(three, "No next message"));
    EXPECT_EQ(three.find('\x01'), std::string::npos);
    // Four orders of each folder, the folder tree on the index.
    for (const char* f : {"f/1.html", "f/1-date.html", "f/1-from.html", "f/1-subject.html", "f/3.html"}) {
        EXPECT_EQ(out.files.count(f), 1u) << f;
    }
    const std::string& index = out.files["index.html"];
    // A folder's count covers its own mail only: Saved shows 2, although its subfolder holds one
    // more.
    EXPECT_TRUE(has(index, "<li><a href=\"f/1.html\">Saved</a> <span class=\"count\">(2)</span>\n<ul>\n"
                           "<li><a href=\"f/2.html\">Sub</a> <span class=\"count\">(1)</span></li>\n</ul></li>"));
    EXPECT_TRUE(has(out.files["search/m-0.js"], "one\\u0009Ann\\u0009"));
    // The favourites and contacts pages must exist even though neither was handed to the archive
    // here.
    for (const char* f : {"search.html", "search.js", "archive.css", "search/info.js", "favorites.html", "contacts.html"}) {
        EXPECT_EQ(out.files.count(f), 1u) << f;
    }
}

TEST(HtmlArchive, BigFoldersArePagedAndSorted) {
    MemoryFolder out;
    HtmlArchive a(out, "MAIL.PFC");
    // One row more than a page holds is the smallest folder that needs a second page.
    const std::size_t n = HtmlArchive::kRowsPerPage + 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Subject numbers and times both fall as messages arrive, so either sorted order is the
        // reverse of arrival. The date text is the same for all, which leaves when.utc alone to
        // decide the order by date.
        HtmlMessage m = mail("Inbox", "s" + std::to_string(n - i));
        m.dated = true;
        m.when.utc = static_cast<std::int64_t>(1000000 - i);
        m.datetext = "2001-01-01 00:00 +0000";
        a.message(m);
    }
    a.finish(0);
    // These counts come before any indexing of the map, which would create the very entries they
    // look for.
    EXPECT_EQ(out.files.count("f/1-p2.html"), 1u);
    EXPECT_EQ(out.files.count("f/1-date-p2.html"), 1u);
    EXPECT_EQ(out.files.count("f/1-p3.html"), 0u);
    // By date, the last message comes first; by subject, "s1" first.
    const std::string& bydate = out.files["f/1-date.html"];
    EXPECT_LT(bydate.find("m/0/" + std::to_string(n) + ".html"), bydate.find("m/0/1.html"));
    // The first page has no -p1 suffix, so the way back from page 2 is plain 1.html.
    EXPECT_TRUE(has(out.files["f/1-p2.html"], "<a href=\"1.html\" rel=\"prev\">"));
    EXPECT_TRUE(has(out.files["f/1.html"], "page 1 of 2"));
}

// Markup is planted in the cabinet's name, a folder, a subject, an attachment name, a favourite
// and a contact, because each reaches the pages by its own path.
TEST(HtmlArchive, CabinetTextIsEscapedInPagesAndLinks) {
    MemoryFolder out;
    HtmlArchive a(out, "x\"<.pfc");
    HtmlMessage m = mail("A\"><script>x</script>", "<img src=x onerror=y>");
    m.attachments = {"\"a.exe"};
    a.message(m);
    Favorite root;
    Favorite fav;
    fav.title = "<b>t</b>";
    fav.url = "javascript:alert(1)";
    root.children.push_back(fav);
    a.favorites(root, 1);
    Card c;
    c.fn = "<Zo\xeb>";
    c.email = "zo@example.com\"><x";
    a.contacts({c});
    a.finish(0);
    for (const auto& f : out.files) {
        // The length test has to come first: for a name under five characters the unsigned
        // subtraction would wrap and compare would throw.
        if (f.first.size() < 5 || f.first.compare(f.first.size() - 5, 5, ".html") != 0) continue;
        EXPECT_FALSE(has(f.second, "<script>x")) << f.first;
        EXPECT_FALSE(has(f.second, "<img")) << f.first;
        EXPECT_FALSE(has(f.second, "\"><x")) << f.first;
        EXPECT_FALSE(has(f.second, "href=\"javascript")) << f.first;
    }
    EXPECT_TRUE(has(out.files["favorites.html"], "&lt;b&gt;t&lt;/b&gt; <span class=\"unfollowed\">[link not followed: "
                                                 "javascript:alert(1)]</span>"));
    EXPECT_TRUE(has(out.files["contacts.html"], "&lt;Zo\xc3\xab&gt;"));
    // In a query the quote and angle brackets are percent-encoded rather than written as entities,
    // while the @ stays readable.
    EXPECT_TRUE(has(out.files["contacts.html"], "search.html?q=zo@example.com%22%3E%3Cx"));
}

}  // namespace
}  // namespace drombix::cabinet
