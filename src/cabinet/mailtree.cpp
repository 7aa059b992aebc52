/*
 * Writes each message to the mailbox file of its folder, with subfolders in a ".sbd" directory
 * beside the parent's file. put() finds the folder, has make() create its mailbox on first use,
 * and adds the text to the buffer open() returns. finish() must come last: it creates the
 * mailboxes of empty mail folders and writes out what is still buffered.
 */
#include "cabinet/mailtree.h"

#include <cerrno>

#include "platform/ioerror.h"

namespace drombix::cabinet {

namespace {

// Mailbox files open at once, and what each buffers: a folder's messages
// come in runs, broken only by those of its subfolders.
constexpr std::size_t kOpenFiles = 16;
constexpr std::size_t kBuffer = 64 << 10;

// The names a mailbox takes in its folder: the file, its subfolders'
// folder, and the index file mail programs keep beside it.
constexpr const char* kSuffixes[] = {"", ".sbd", ".msf"};

std::string takemailbox(NameSpace& ns, const std::string& stem) { return ns.take(stem, {"", ".sbd", ".msf"}); }

}  // namespace

// The exports' own folders skip takemailbox() in make(), so their names are reserved before any
// title from the cabinet can claim them.
MailboxTreeExport::MailboxTreeExport(const OutputDir& root, const std::string& shown) : root_(root), shown_(shown) {
    for (const char* own : {kUnfiledFolder, kDeletedFolder, kRootFolder}) {
        for (const char* suffix : kSuffixes) top_.reserve(std::string(own) + suffix);
    }
}

// `errno` is saved first, because destroying the open files may change it. Text still buffered is
// dropped.
void MailboxTreeExport::fail() {
    const int code = errno;
    open_.clear();
    byfolder_.clear();
    throw IoError(IoStep::write, shown_, code);
}

// Grows on demand, since `folders_` gains entries during the export. Growing invalidates
// references returned earlier.
MailboxTreeExport::Node& MailboxTreeExport::node(std::uint32_t folder) {
    if (folder >= nodes_.size()) nodes_.resize(folder + 1);
    return nodes_[folder];
}

void MailboxTreeExport::make(std::uint32_t folder) {
    // The chain from the first folder not made yet down to `folder`; the
    // root itself has no mailbox.
    std::vector<std::uint32_t> chain;
    // Parents are made first because a child's path is built from its parent's: for C in B in A
    // the chain is C, B, A, and the files are A, A.sbd/B and A.sbd/B.sbd/C. An ancestor already
    // made ends the climb, as those above it are made too.
    for (std::uint32_t f = folder; f != 0 && !node(f).made; f = folders_[f].parent) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::uint32_t f = *it;
        const MailFolder& mf = folders_[f];
        std::string dir;
        NameSpace* ns = &top_;
        if (mf.parent != 0) {
            Node& parent = node(mf.parent);
            if (!parent.sbd) {
                const int code = makefolderin(root_, parent.file + ".sbd");
                if (code != 0) {
                    // makefolderin() returns its error code, while fail() reads `errno`.
                    errno = code;
                    fail();
                }
                parent.sbd = true;
            }
            dir = parent.file + ".sbd/";
            ns = &parent.inside;
        }
        const std::string name = mf.own ? mf.title : takemailbox(*ns, safestem(mf.title));
        Node& n = node(f);
        n.file = dir + name;
        // Created empty and closed at once, so a parent without messages has a mailbox too; open()
        // later appends to it.
        LeafFile file;
        if (!file.create(root_, n.file) || !file.close()) fail();
        n.made = true;
    }
}

void MailboxTreeExport::flush(Open& o) {
    if (o.buf.empty()) return;
    if (!o.file.write(o.buf.data(), o.buf.size())) fail();
    o.buf.clear();
}

// Keeps the most recently used mailbox in front; a 17th folder closes the one at the back, which
// is reopened for appending if needed again. splice() leaves iterators valid, so `byfolder_` stays
// right. The folder must have been made before.
MailboxTreeExport::Open& MailboxTreeExport::open(std::uint32_t folder) {
    const auto hit = byfolder_.find(folder);
    if (hit != byfolder_.end()) {
        open_.splice(open_.begin(), open_, hit->second);
        return open_.front();
    }
    if (open_.size() >= kOpenFiles) {
        Open& last = open_.back();
        flush(last);
        if (!last.file.close()) fail();
        byfolder_.erase(last.folder);
        open_.pop_back();
    }
    open_.emplace_front();
    Open& o = open_.front();
    o.folder = folder;
    byfolder_[folder] = open_.begin();
    if (!o.file.append(root_, nodes_[folder].file)) fail();
    o.buf.reserve(kBuffer);
    return o;
}

void MailboxTreeExport::put(const MailItem& m, MessageOut& made) {
    const std::uint32_t folder = folders_.target(m.folderid);
    if (!node(folder).made) make(folder);
    Open& o = open(folder);
    const std::string& text = made.text;
    // Flushing first keeps messages in order, also when a large text bypasses the buffer. With
    // 60,000 bytes held, a text of 10,000 would pass 65,536, so the 60,000 are written and the
    // text starts the buffer anew.
    if (o.buf.size() + text.size() > kBuffer) flush(o);
    if (text.size() >= kBuffer) {
        if (!o.file.write(text.data(), text.size())) fail();
    } else {
        o.buf.append(text.data(), text.size());
    }
    made.text.clear();
}

void MailboxTreeExport::take(const MailItem& m, MessageOut& made) {
    put(m, made);
    // put() leaves the string's capacity for reuse; here it is given back.
    made.text.shrink_to_fit();
}

void MailboxTreeExport::finish(ExportSummary& sum) {
    for (std::uint32_t f = 1; f < folders_.size(); ++f) {
        // Entered folders have kKindUnknown, so this reaches only those told by emptyfolder().
        if (folders_[f].kind == kMailFolderKind && !folders_[f].own && !node(f).made) make(f);
    }
    for (Open& o : open_) {
        flush(o);
        if (!o.file.close()) fail();
    }
    open_.clear();
    byfolder_.clear();
    sum.asked.folders = true;
}

}  // namespace drombix::cabinet
