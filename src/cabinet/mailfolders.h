// The mail folders of a cabinet as the folder outputs lay them out: the
// tree's folders in the order the traversal tells of them, each with the
// folder it is in, and the folders the exports add themselves ("(unfiled)",
// "(deleted)", "(root)").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cabinet/consumer.h"

namespace drombix::cabinet {

/// Folders nest at most this deep in the folder outputs; deeper ones (only
/// a damaged tree has them) are merged into their ancestor at this depth,
/// so that no path grows past what the systems open.
inline constexpr std::uint32_t kMaxFolderDepth = 12;

/// The envelope kind of the client's mail folders.
inline constexpr std::uint16_t kMailFolderKind = 0;

/// The envelope kind an entered folder is taken to have: enter() does not
/// give it.
inline constexpr std::uint16_t kKindUnknown = 0xFFFF;

struct MailFolder {
    std::uint32_t parent = 0;  ///< the folder it is in; 0, the root, for a top folder
    std::string title;         ///< as stored (Windows-1252); the name itself for a folder of the export's own
    std::uint16_t kind = kKindUnknown;  ///< the envelope's kind, where the traversal gave it
    std::uint32_t depth = 0;   ///< 0 for the root, 1 for a top folder
    bool own = false;          ///< "(unfiled)", "(deleted)", "(root)": the title is the name, in UTF-8
};

/// The folders of one traversal, built from what it tells a consumer.
class MailFolders {
public:
    MailFolders();
    /// Consumer::enter(), leave(), emptyfolder().
    void enter(const std::string& title);
    void leave();
    void emptyfolder(const std::string& title, std::uint16_t kind);
    /// The folder a message of MailItem::folderid `id` goes into: the
    /// folder itself, its ancestor at kMaxFolderDepth for one nested
    /// deeper, or the export's own folder of kUnfiledId, kDeletedId, or of
    /// the root's own mail.
    std::uint32_t target(std::uint32_t id);
    std::size_t size() const { return folders_.size(); }
    const MailFolder& operator[](std::uint32_t i) const { return folders_[i]; }

private:
    std::uint32_t add(const std::string& title, std::uint16_t kind);
    std::uint32_t own(std::uint32_t& id, const char* name);
    std::vector<MailFolder> folders_;   // entry 0 the root
    std::vector<std::uint32_t> open_;   // folders entered, innermost last
    std::vector<std::uint32_t> target_; // by MailItem::folderid
    std::uint32_t unfiled_ = 0, deleted_ = 0, root_ = 0;
};

/// The names of the exports' own folders, at the top of each tree.
inline constexpr const char* kUnfiledFolder = "(unfiled)";
inline constexpr const char* kDeletedFolder = "(deleted)";
inline constexpr const char* kRootFolder = "(root)";

}  // namespace drombix::cabinet
