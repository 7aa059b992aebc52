#include "cabinet/htmlexport.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/ioerror.h"

namespace drombix::cabinet {

namespace {

// Between the fields of a message made on a formatting thread and taken in
// order: no field holds either byte (display text has no control
// characters, folder paths end at their first NUL).
constexpr char kField = '\0';
constexpr char kItem = '\x01';

void put(std::string& out, std::string_view field) {
    out.append(field.data(), field.size());
    out += kField;
}

std::string_view next(std::string_view& in) {
    const std::size_t at = in.find(kField);
    const std::string_view field = in.substr(0, at);
    in.remove_prefix(at == std::string_view::npos ? in.size() : at + 1);
    return field;
}

std::string encode(const HtmlMessage& m) {
    std::string out;
    out.reserve(m.words.size() + 256);
    for (const std::string* f : {&m.folder, &m.subject, &m.from, &m.to, &m.cc, &m.datetext, &m.screenname}) put(out, *f);
    std::string list;
    for (const std::string& a : m.attachments) {
        list += a;
        list += kItem;
    }
    put(out, list);
    put(out, std::to_string(m.when.utc));
    put(out, std::to_string(m.when.zone));
    const char flags[] = {m.when.knownzone ? '1' : '0', m.dated ? '1' : '0', m.sent ? '1' : '0',
                          m.html ? '1' : '0', m.damaged ? '1' : '0'};
    put(out, std::string_view(flags, sizeof flags));
    out += m.words;  // the last field runs to the end; the body goes apart, moved
    return out;
}

HtmlMessage decode(std::string_view in) {
    HtmlMessage m;
    for (std::string* f : {&m.folder, &m.subject, &m.from, &m.to, &m.cc, &m.datetext, &m.screenname}) {
        *f = std::string(next(in));
    }
    std::string_view list = next(in);
    while (!list.empty()) {
        const std::size_t at = list.find(kItem);
        m.attachments.emplace_back(list.substr(0, at));
        list.remove_prefix(at == std::string_view::npos ? list.size() : at + 1);
    }
    m.when.utc = std::stoll(std::string(next(in)));
    m.when.zone = std::stoi(std::string(next(in)));
    const std::string_view flags = next(in);
    m.when.knownzone = flags[0] == '1';
    m.dated = flags[1] == '1';
    m.sent = flags[2] == '1';
    m.html = flags[3] == '1';
    m.damaged = flags[4] == '1';
    m.words = std::string(in);
    return m;
}

}  // namespace

void OutputFolderSink::makefolder(const std::string& rel) {
    const std::size_t slash = rel.find('/');
    const OutputDir* in = &folder_.inside();
    std::string name = rel;
    if (slash != std::string::npos) {
        in = nullptr;
        for (const auto& t : top_) {
            if (t.first == rel.substr(0, slash)) in = t.second.get();
        }
        name = rel.substr(slash + 1);
        if (in == nullptr || name.find('/') != std::string::npos) {
            throw IoError(IoStep::write, folder_.path() + "/" + rel, ENOENT);
        }
    }
    auto dir = std::make_unique<OutputDir>();
    const int code = dir->make(*in, name);
    if (code != 0) throw IoError(IoStep::write, folder_.path() + "/" + rel, code);
    if (slash == std::string::npos) top_.emplace_back(rel, std::move(dir));
}

void OutputFolderSink::failed(int code) {
    throw IoError(IoStep::write, folder_.path(), code);
}

void OutputFolderSink::writefile(const std::string& rel, std::string bytes) {
    if (writers_ == nullptr) writers_ = std::make_unique<FilePool>(folder_.inside(), FilePool::threadsthatpay());
    int code = 0;
    // The name may hold '/': the folders on its way are the archive's own.
    if (!writers_->write(rel, std::move(bytes), FilePool::kNow, code)) failed(code);
}

void OutputFolderSink::finish() {
    int code = 0;
    if (writers_ != nullptr && !writers_->drain(code)) failed(code);
}

namespace {

// The cabinet's base name, from the archive's path "…/NAME.html".
std::string cabinetname(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) name.resize(name.size() - 5);
    return name;
}

}  // namespace

HtmlExport::HtmlExport(OutputFolder& folder) : folder_(folder), sink_(folder) {}

HtmlArchive& HtmlExport::archive() {
    if (archive_ == nullptr) archive_ = std::make_unique<HtmlArchive>(sink_, cabinetname(folder_.path()));
    return *archive_;
}

// A body too big to keep whole comes in pieces; a page shows its first
// kShown bytes and says how much more the mail exports hold. A browser
// would not open a page of hundreds of megabytes, and the archive's memory
// stays bounded whatever the cabinet holds.
constexpr std::size_t kShown = 2u << 20;

void HtmlExport::body(const MailItem& m, std::string_view piece, MessageOut& out) const {
    if (m.streamed && out.pending.size() + piece.size() > kShown) {
        const std::size_t room = kShown - std::min(kShown, out.pending.size());
        out.pending.append(piece.data(), room);
        out.left += piece.size() - room;
        return;
    }
    out.pending.append(piece.data(), piece.size());
}

void HtmlExport::end(const MailItem& m, MessageOut& out) const {
    if (out.left > 0) {
        out.pending += "\n\n[The archive shows the first 2 MiB of this body; the other ";
        out.pending += std::to_string(out.left);
        out.pending += " bytes are in the mail exports: --mbox, --folders, --eml.]\n";
    }
    HtmlMessage h = htmlmessage(*m.mail, m.folder, m.header, out.pending, m.damaged);
    out.text = encode(h);
    // The made body, the biggest field, is handed on whole, not copied.
    out.pending = std::move(h.body);
}

void HtmlExport::take(const MailItem& m, MessageOut& made) {
    contacts_.mail(m);
    HtmlMessage h = decode(made.text);
    h.body = std::move(made.pending);
    archive().message(std::move(h));
    made.text.clear();
    made.text.shrink_to_fit();
}

void HtmlExport::enter(const std::string& title) { favorites_.enter(title); }
void HtmlExport::leave() { favorites_.leave(); }
void HtmlExport::favorite(std::string title, std::string url) { favorites_.favorite(std::move(title), std::move(url)); }
void HtmlExport::card(Card c, bool nameless) { contacts_.card(std::move(c), nameless); }

void HtmlExport::finish(ExportSummary& sum) {
    sum.asked.html = true;
    const int favorites = prune(favorites_.root());
    HtmlArchive& a = archive();
    a.favorites(favorites_.root(), favorites);
    a.contacts(contacts_.cards());
    a.finish(sum.damaged);
    sink_.finish();
}

}  // namespace drombix::cabinet
