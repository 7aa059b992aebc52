#include "cabinet/favorites.h"

#include <utility>

#include "cabinet/reader.h"
#include "cabinet/text.h"

namespace drombix::cabinet {

namespace {

// Four blanks a level; the nesting is at most 64 deep.
void indent(std::string& out, std::size_t depth) { out.append(4 * depth, ' '); }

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

FavoritesExport::FavoritesExport(TextOut& out) : out_(out) {
    text_ =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n"
        "     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks</H1>\n"
        "<DL><p>\n";
}

void FavoritesExport::enter(const std::string& title) {
    // The root and this one make more than kMaxNesting levels: it stays in the last.
    const bool level = depth_ + 2 <= kMaxNesting;
    if (level) levels_.push_back(Folder{firstfield(title), false});
    entered_.push_back(level);
    ++depth_;
}

void FavoritesExport::leave() {
    if (entered_.empty()) return;
    const bool level = entered_.back();
    entered_.pop_back();
    --depth_;
    if (!level) return;
    const bool written = levels_.back().written;
    levels_.pop_back();
    if (!written) return;
    indent(text_, levels_.size() + 1);
    text_ += "</DL><p>\n";
}

void FavoritesExport::favorite(std::string title, std::string url) {
    // The headings of the folders around it that have none yet.
    for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
        Folder& f = levels_[depth];
        if (f.written) continue;
        indent(text_, depth + 1);
        text_ += "<DT><H3>" + htmlescape(f.title) + "</H3>\n";
        indent(text_, depth + 1);
        text_ += "<DL><p>\n";
        f.written = true;
    }
    indent(text_, levels_.size() + 1);
    text_ += "<DT><A HREF=\"" + htmlescape(urlescape(url)) + "\">" + htmlescape(title) + "</A>\n";
    ++links_;
    if (text_.size() >= (std::size_t{64} << 10)) {
        out_ << text_;
        text_.clear();
    }
}

void FavoritesExport::finish(ExportSummary& sum) {
    sum.asked.favorites = true;
    while (!entered_.empty()) leave();
    text_ += "</DL><p>\n";
    out_ << text_;
    text_.clear();
    sum.favorites = links_;
}

}  // namespace drombix::cabinet
