#include "cabinet/favorites.h"

#include <utility>

#include "cabinet/reader.h"
#include "cabinet/text.h"

namespace drombix::cabinet {

namespace {

// Four blanks a level; the nesting is at most 64 deep.
void indent(std::string& out, std::size_t depth) { out.append(4 * depth, ' '); }

// Iterative, so that a deep tree of folders cannot exhaust the stack.
void writelist(const Favorite& top, std::string& out) {
    struct Frame {
        const Favorite* folder;
        std::size_t next;
    };
    std::vector<Frame> stack{{&top, 0}};
    out += "<DL><p>\n";
    while (!stack.empty()) {
        Frame& f = stack.back();
        const std::size_t depth = stack.size();
        if (f.next == f.folder->children.size()) {
            stack.pop_back();
            indent(out, depth - 1);
            out += "</DL><p>\n";
            continue;
        }
        const Favorite& c = f.folder->children[f.next++];
        indent(out, depth);
        if (c.folder) {
            out += "<DT><H3>" + htmlescape(c.title) + "</H3>\n";
            indent(out, depth);
            out += "<DL><p>\n";
            stack.push_back(Frame{&c, 0});
        } else {
            out += "<DT><A HREF=\"" + htmlescape(urlescape(c.url)) + "\">" + htmlescape(c.title) + "</A>\n";
        }
    }
}

}  // namespace

std::string urlescape(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(s.size());
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // The control characters, and the five bytes Windows-1252 leaves undefined.
        if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
            r += '%';
            r += kHex[b >> 4];
            r += kHex[b & 15];
        } else {
            r += c;
        }
    }
    return r;
}

std::string htmlescape(std::string_view s) {
    const std::string u = utf8from1252(s);
    std::string r;
    r.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
            r += ' ';
            continue;
        }
        if (c == '\xc2' && i + 1 < u.size() && static_cast<unsigned char>(u[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(u[i + 1]) <= 0x9f) {
            r += ' ';
            ++i;
            continue;
        }
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&#39;"; break;
            default: r += c; break;
        }
    }
    return r;
}

int prune(Favorite& folder) {
    // Post-order without recursion: each folder is pruned after its children.
    struct Frame {
        Favorite* folder;
        std::size_t next;
        int count;
    };
    std::vector<Frame> stack{{&folder, 0, 0}};
    int last = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.folder->children.size()) {
            Favorite& c = f.folder->children[f.next++];
            if (c.folder) {
                stack.push_back(Frame{&c, 0, 0});
            } else {
                ++f.count;
            }
            continue;
        }
        std::vector<Favorite> kept;
        for (Favorite& c : f.folder->children) {
            if (!c.folder || !c.children.empty()) kept.push_back(std::move(c));
        }
        f.folder->children = std::move(kept);
        last = f.count;
        stack.pop_back();
        if (!stack.empty()) stack.back().count += last;
    }
    return last;
}

std::string bookmarkfile(const Favorite& root) {
    std::string out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n"
        "     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks</H1>\n";
    writelist(root, out);
    return out;
}

namespace {
constexpr std::size_t kMaxNesting = 64;
}  // namespace

void FavoriteTree::enter(const std::string& title) {
    Favorite* in = open_.back();
    if (open_.size() < kMaxNesting) {
        Favorite f;
        f.title = firstfield(title);
        f.folder = true;
        in->children.push_back(std::move(f));
        in = &in->children.back();
    }
    open_.push_back(in);
}

void FavoriteTree::leave() {
    if (open_.size() > 1) open_.pop_back();
}

void FavoriteTree::favorite(std::string title, std::string url) {
    Favorite f;
    f.title = std::move(title);
    f.url = std::move(url);
    open_.back()->children.push_back(std::move(f));
}

void FavoritesExport::finish(ExportSummary& sum) {
    sum.asked.favorites = true;
    sum.favorites = prune(tree_.root());
    out_ << bookmarkfile(tree_.root());
}

}  // namespace drombix::cabinet
