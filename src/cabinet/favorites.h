// The favourites as a bookmark file in the format browsers import and
// export (NETSCAPE-Bookmark-file-1): folders as nested lists with their
// titles, each favourite as a link with its title. LF line ends, UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cabinet/consumer.h"
#include "textout.h"

namespace drombix::cabinet {

/// A folder with its favourites and folders, or (no children, a URL) a favourite.
struct Favorite {
    std::string title;
    std::string url;
    bool folder = false;
    std::vector<Favorite> children;
};

/// Text for HTML: converted to UTF-8, with & < > " ' as references and
/// every control character (C0, DEL and C1) made a blank.
std::string htmlescape(std::string_view s);

/// A URL with its control characters, and the bytes Windows-1252 leaves
/// undefined, percent-encoded.
std::string urlescape(std::string_view s);

/// Drops the folders that hold no favourite at any depth; returns the
/// number of favourites left.
int prune(Favorite& folder);

/// The tree's folders and favourites as the traversal gives them. Folders
/// nest at most 64 deep; deeper ones (only a damaged tree has them) go
/// into the last.
class FavoriteTree {
public:
    FavoriteTree() : open_{&root_} {}
    FavoriteTree(const FavoriteTree&) = delete;
    FavoriteTree& operator=(const FavoriteTree&) = delete;
    void enter(const std::string& title);
    void leave();
    void favorite(std::string title, std::string url);
    Favorite& root() { return root_; }

private:
    Favorite root_;
    std::vector<Favorite*> open_;  // the folders entered, the root first: a folder per level
};

/// The consumer that writes the bookmark file to `out` as the tree is
/// walked, never held: a folder's heading is written once a favourite is
/// found in it, at any depth, so folders that hold none are left out, and
/// memory is the open folders'. Folders nest at most 64 deep; deeper ones
/// (only a damaged tree has them) go into the last.
class FavoritesExport final : public Consumer {
public:
    explicit FavoritesExport(TextOut& out);
    Wants wants() const override { return Wants{false, true, false}; }
    void enter(const std::string& title) override;
    void leave() override;
    void favorite(std::string title, std::string url) override;
    void finish(ExportSummary& sum) override;

private:
    struct Folder {
        std::string title;
        bool written = false;  // its heading is in the file
    };
    TextOut& out_;
    std::string text_;            // what waits to be written
    std::vector<Folder> levels_;  // the folders of the file open now, outermost first
    std::vector<bool> entered_;   // for each folder of the tree entered: whether it made a level
    std::size_t depth_ = 0;
    int links_ = 0;
};

}  // namespace drombix::cabinet
