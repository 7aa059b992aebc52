#include "cabinet/messagefiles.h"

#include <cerrno>
#include <cstdio>

#include "cabinet/eml.h"
#include "cabinet/text.h"
#include "platform/ioerror.h"
#include "platform/leaffile.h"

namespace drombix::cabinet {

namespace {

// Whether a folder's name has the form of the name of one of the first
// `count` messages of its folder: the message's number as messagestem()
// writes it, then a blank or nothing, and ".eml" at the end in any case.
bool messagelike(const std::string& name, unsigned count) {
    std::size_t digits = 0;
    while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits < 5 || name.size() < digits + 4) return false;
    if (name.size() > digits + 4 && name[digits] != ' ') return false;
    if (foldkey(name.substr(name.size() - 4)) != ".eml") return false;
    const unsigned long number = std::stoul(name.substr(0, digits));
    char num[16];
    (void)std::snprintf(num, sizeof num, "%05lu", number);
    return name.compare(0, digits, num) == 0 && number >= 1 && number <= count;
}

}  // namespace

std::string messagestem(unsigned number, std::string_view subject) {
    char num[16];
    (void)std::snprintf(num, sizeof num, "%05u", number);
    std::string stem = num;
    const std::string s = cututf8(utf8from1252(subject), kSubjectUnits, kNameBytes);
    if (!s.empty()) stem += ' ' + s;
    return safestemutf8(stem);
}

MessageFilesExport::MessageFilesExport(const OutputDir& root, const std::string& shown, int threads)
    : root_(root),
      shown_(shown),
      pool_(root, threads < 0 ? FilePool::threadsthatpay() : static_cast<unsigned>(threads)) {
    for (const char* own : {kUnfiledFolder, kDeletedFolder, kRootFolder}) top_.reserve(own);
}

void MessageFilesExport::fail(int code) { throw IoError(IoStep::write, shown_, code); }

MessageFilesExport::Node& MessageFilesExport::node(std::uint32_t folder) {
    if (folder >= nodes_.size()) nodes_.resize(folder + 1);
    return nodes_[folder];
}

void MessageFilesExport::make(std::uint32_t folder) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t f = folder; f != 0 && !node(f).made; f = folders_[f].parent) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::uint32_t f = *it;
        const MailFolder& mf = folders_[f];
        const std::string base = mf.parent == 0 ? std::string() : node(mf.parent).dir;
        std::string name;
        if (mf.own) {
            name = mf.title;
        } else {
            NameSpace& ns = mf.parent == 0 ? top_ : node(mf.parent).inside;
            // A name of the form of the folder's messages' names, with the
            // number of one written already, is taken as that message's.
            const unsigned written = mf.parent == 0 ? 0 : node(mf.parent).count;
            do {
                name = ns.take(safestem(mf.title), {""});
            } while (messagelike(name, written));
        }
        const int code = makefolderin(root_, base + name);
        if (code != 0) fail(code);
        Node& n = node(f);
        n.dir = base + name + "/";
        n.made = true;
    }
}

void MessageFilesExport::end(const MailItem& m, MessageOut& out) const {
    format_.end(m, out);
    // A streamed body's message takes its file's form as it is written.
    if (m.streamed) return;
    std::string file;
    emlfrommbox(out.text, file);
    out.text.swap(file);
}

std::string MessageFilesExport::nextname(const MailItem& m) {
    const std::uint32_t folder = folders_.target(m.folderid);
    if (!node(folder).made) make(folder);
    Node& n = nodes_[folder];
    // Messages of one folder never share a name, for their numbers differ;
    // only a folder's name can be the same. So only the folders' names are
    // kept, and a message's name is checked against them.
    const std::string stem = messagestem(++n.count, m.mail != nullptr ? m.mail->subject : std::string());
    const std::string name = (n.inside.taken(stem + ".eml") ? n.inside.take(stem, {".eml"}) : stem) + ".eml";
    return n.dir + name;
}

void MessageFilesExport::writestreamed(const MailItem& m, MessageOut& made) {
    if (!streaming_.isopen() && !streaming_.create(root_, nextname(m))) fail(errno);
    piece_.clear();
    form_.feed(made.text, piece_);
    made.text.clear();
    if (!streaming_.write(piece_.data(), piece_.size())) fail(errno);
}

void MessageFilesExport::flushbody(const MailItem& m, MessageOut& made) { writestreamed(m, made); }

void MessageFilesExport::take(const MailItem& m, MessageOut& made) {
    if (m.streamed) {
        writestreamed(m, made);
        piece_.clear();
        form_.end(piece_);
        if (!streaming_.write(piece_.data(), piece_.size()) || !streaming_.settime(m.when) || !streaming_.close()) {
            fail(errno);
        }
        piece_ = std::string();
        made.text = std::string();
        return;
    }
    int code = 0;
    if (!pool_.write(nextname(m), std::move(made.text), m.when, code)) fail(code);
    made.text = std::string();
}

void MessageFilesExport::finish(ExportSummary& sum) {
    for (std::uint32_t f = 1; f < folders_.size(); ++f) {
        if (folders_[f].kind == kMailFolderKind && !folders_[f].own && !node(f).made) make(f);
    }
    int code = 0;
    if (!pool_.drain(code)) fail(code);
    sum.asked.eml = true;
}

}  // namespace drombix::cabinet
