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

/// The whole bookmark file for the favourites and folders under `root`
/// (whose own title is not written). Folders that hold no favourite, at
/// any depth, are left out.
std::string bookmarkfile(const Favorite& root);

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

/// The consumer that writes the bookmark file to `out`: the tree's folders
/// and favourites, kept to the end.
class FavoritesExport final : public Consumer {
public:
    explicit FavoritesExport(TextOut& out) : out_(out) {}
    Wants wants() const override { return Wants{false, true, false}; }
    void enter(const std::string& title) override { tree_.enter(title); }
    void leave() override { tree_.leave(); }
    void favorite(std::string title, std::string url) override { tree_.favorite(std::move(title), std::move(url)); }
    void finish(ExportSummary& sum) override;

private:
    TextOut& out_;
    FavoriteTree tree_;
};

}  // namespace drombix::cabinet
