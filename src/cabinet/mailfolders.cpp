/*
 * Numbers the folders twice: by id, in the order add() is called, and by place in `folders_`.
 * `target_` leads from the first to the second, and `open_` holds ids.
 */
#include "cabinet/mailfolders.h"

namespace drombix::cabinet {

MailFolders::MailFolders() : folders_(1), open_{0}, target_{0} {}

// Returns an id, not a place. Below a folder at depth 12 a new one gets no entry, and its id leads
// to that folder, as do those of its own subfolders.
std::uint32_t MailFolders::add(const std::string& title, std::uint16_t kind) {
    const std::uint32_t parent = target_[open_.back()];
    const std::uint32_t depth = folders_[parent].depth + 1;
    std::uint32_t here = parent;
    if (depth <= kMaxFolderDepth) {
        here = static_cast<std::uint32_t>(folders_.size());
        folders_.push_back(MailFolder{parent, title, kind, depth, false});
    }
    target_.push_back(here);
    return static_cast<std::uint32_t>(target_.size() - 1);
}

void MailFolders::enter(const std::string& title) { open_.push_back(add(title, kKindUnknown)); }

void MailFolders::leave() {
    if (open_.size() > 1) open_.pop_back();
}

void MailFolders::emptyfolder(const std::string& title, std::uint16_t kind) { (void)add(title, kind); }

// Made on first use; 0 means not yet, as place 0 is the root's. It takes a place but no id: after
// two folders it gets place 3, and the next folder has id 3 but place 4.
std::uint32_t MailFolders::own(std::uint32_t& id, const char* name) {
    if (id == 0) {
        id = static_cast<std::uint32_t>(folders_.size());
        folders_.push_back(MailFolder{0, name, kMailFolderKind, 1, true});
    }
    return id;
}

std::uint32_t MailFolders::target(std::uint32_t id) {
    if (id == kUnfiledId) return own(unfiled_, kUnfiledFolder);
    if (id == kDeletedId) return own(deleted_, kDeletedFolder);
    if (id == 0 || id >= target_.size()) return own(root_, kRootFolder);
    return target_[id];
}

}  // namespace drombix::cabinet
