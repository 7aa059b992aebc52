#include "driver/outputtable.h"

#include <algorithm>
#include <vector>

#include "cabinet/contacts.h"
#include "cabinet/favorites.h"
#include "cabinet/htmlexport.h"
#include "cabinet/mailtree.h"
#include "cabinet/mbox.h"
#include "cabinet/messagefiles.h"

namespace drombix {

const std::array<Output, kOutputCount>& outputtable() {
    static const std::array<Output, kOutputCount> rows = {{
        {"text", 0, "", ".ASC", Naming::dos, WriterKind::file, "", "the cleaned text", "", nullptr, nullptr},
        {"addresses", 'e', "", ".eml", Naming::dos, WriterKind::file, "EXTRACTING EMAIL ADDRESSES TO FILE: ",
         "the e-mail addresses", "an email file", &outputrows()[0], nullptr},
        {"links", 'b', "", ".bkm", Naming::dos, WriterKind::file, "EXTRACTING WWW BOOKMARKS TO FILE: ",
         "the http:// links", "a bookmark file", &outputrows()[1], nullptr},
        {"mbox", 0, "--mbox", ".mbox", Naming::whole, WriterKind::file, "EXPORTING MAIL TO FILE: ",
         "the cabinet's mail", "", nullptr,
         [](const OutputTarget& to) -> std::unique_ptr<cabinet::Consumer> {
             return std::make_unique<cabinet::MboxExport>(to.file->bytes());
         }},
        {"folders", 0, "--folders", ".folders", Naming::whole, WriterKind::folder,
         "EXPORTING MAIL FOLDERS TO FOLDER: ", "the mail, a mailbox file per folder", "", nullptr,
         [](const OutputTarget& to) -> std::unique_ptr<cabinet::Consumer> {
             return std::make_unique<cabinet::MailboxTreeExport>(to.folder->inside(), to.folder->path());
         }},
        {"messages", 0, "--eml", ".messages", Naming::whole, WriterKind::folder, "EXPORTING MESSAGES TO FOLDER: ",
         "the mail, an .eml file per message", "", nullptr,
         [](const OutputTarget& to) -> std::unique_ptr<cabinet::Consumer> {
             return std::make_unique<cabinet::MessageFilesExport>(to.folder->inside(), to.folder->path());
         }},
        {"favorites", 0, "--favorites", ".htm", Naming::whole, WriterKind::file, "EXPORTING FAVORITES TO FILE: ",
         "its favourites", "", nullptr,
         [](const OutputTarget& to) -> std::unique_ptr<cabinet::Consumer> {
             return std::make_unique<cabinet::FavoritesExport>(to.file->bytes());
         }},
        {"contacts", 0, "--contacts", ".vcf", Naming::whole, WriterKind::file, "EXPORTING CONTACTS TO FILE: ",
         "its contacts", "", nullptr,
         [](const OutputTarget& to) -> std::unique_ptr<cabinet::Consumer> {
             return std::make_unique<cabinet::ContactsExport>(to.file->bytes());
         }},
        {"html", 0, "--html", ".html", Naming::whole, WriterKind::folder, "EXPORTING THE ARCHIVE TO FOLDER: ",
         "the whole cabinet as web pages", "", nullptr,
         [](const OutputTarget& to) -> std::unique_ptr<cabinet::Consumer> {
             return std::make_unique<cabinet::HtmlExport>(*to.folder);
         }},
    }};
    return rows;
}

const Output& outputof(const OutputRow& list) {
    for (const Output& o : outputtable()) {
        if (o.list == &list) return o;
    }
    return outputtable()[kTextOutput];
}

std::string outputname(const Output& o, const OutputNames& names) {
    return (o.naming == Naming::dos ? names.parts.file : names.whole) + std::string(o.name);
}

std::string outputpath(const Output& o, const OutputNames& names) {
    const PathParts& p = names.parts;
    return fnmerge(p.drive, p.dir, o.naming == Naming::dos ? p.file : names.whole, std::string(o.name));
}

std::string outputpath(const OutputRow& list, const PathParts& parts) {
    return fnmerge(parts.drive, parts.dir, parts.file, std::string(outputof(list).name));
}

namespace {

constexpr std::size_t kTagWidth = 15;  // the help's option column, after its two blanks

// "NAME" and the output's name, a folder with a separator after it.
std::string shownname(const Output& o) {
    return "NAME" + std::string(o.name) + (o.writer == WriterKind::folder ? "/" : "");
}

// One line of the help: its tag, then the text in the column after it, or
// on a line of its own where the tag is too long.
std::string helpline(const std::string& tag, const std::string& text) {
    std::string line = "  " + tag;
    if (tag.size() + 1 > kTagWidth) {
        line += "\n" + std::string(kTagWidth + 2, ' ');
    } else {
        line += std::string(kTagWidth - tag.size(), ' ');
    }
    return line + text + "\n";
}

// The rows asked for by a letter, in the order of their letters.
std::vector<const Output*> byletter() {
    std::vector<const Output*> rows;
    for (const Output& o : outputtable()) {
        if (o.letter != 0) rows.push_back(&o);
    }
    std::sort(rows.begin(), rows.end(), [](const Output* a, const Output* b) { return a->letter < b->letter; });
    return rows;
}

}  // namespace

std::string helpletters() {
    std::string text;
    for (const Output* o : byletter()) {
        text += "  " + std::string(1, o->letter) + "    also write " + shownname(*o) + ", " + std::string(o->holds) +
                "\n";
    }
    return text;
}

std::string helpoptions() {
    std::string text;
    for (const Output& o : outputtable()) {
        if (o.option.empty()) continue;
        text += helpline(std::string(o.option), "also write " + shownname(o) + ", " + std::string(o.holds));
    }
    return text;
}

std::string helpnames() {
    std::string text;
    for (const Output& o : outputtable()) {
        std::string how = o.letter != 0 ? " (letter " + std::string(1, o.letter) + ")"
                          : o.option.empty() ? ", always written"
                                             : " (" + std::string(o.option) + ")";
        text += helpline(shownname(o), std::string(o.holds) + how);
    }
    return text;
}

std::string usageletters() {
    std::string text;
    for (const Output* o : byletter()) {
        text += "\t-" + std::string(1, o->letter) + " --> generate " + std::string(o->usage) + "  <pfcfilename>" +
                std::string(o->name) + "\n";
    }
    return text;
}

}  // namespace drombix
