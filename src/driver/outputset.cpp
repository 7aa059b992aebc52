#include "driver/outputset.h"

#include <cerrno>

#include "platform/ioerror.h"
#include "platform/outputfile.h"
#include "machinery/fasttext.h"

namespace drombix {

OutputSet::OutputSet(const std::array<bool, kOutputCount>& asked, const OutputNames& names) {
    const auto& rows = outputtable();
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        Slot& s = slots_[i];
        s.asked = asked[i] || i == kTextOutput;
        if (!s.asked) continue;
        s.path = outputpath(rows[i], names);
        // The name as the system finds it in the folder: on POSIX systems
        // only '/' separates.
        std::string folder;
        splitpath(s.path, folder, s.name);
        if (i == kTextOutput) folderpath_ = folder;
        if (rows[i].writer == WriterKind::file) {
            s.file = std::make_unique<TextWriter>();
        } else {
            s.folder = std::make_unique<OutputFolder>();
        }
    }
}

OutputSet::~OutputSet() { slots_[kTextOutput].file.reset(); }

OutputTarget OutputSet::target(std::size_t row) {
    OutputTarget t;
    t.file = slots_[row].file.get();
    t.folder = slots_[row].folder.get();
    return t;
}

void OutputSet::openfolder() {
    const int code = dir_.open(folderpath_);
    if (code != 0) throw IoError(IoStep::create, slots_[kTextOutput].path, code);
}

void OutputSet::refuse(const FileId& input) const {
    for (const Slot& s : slots_) {
        if (!s.asked) continue;
        if (sameid(idofpath(s.path), input)) throw SameFileError(s.path);
        if (s.folder != nullptr) {
            OutputDir dir;
            if (dir.open(folderpath_, false) == 0 && folderholds(dir, s.name, input)) throw SameFileError(s.path);
        }
    }
}

void OutputSet::create(const FileId& input, std::uint64_t expect, bool ring) {
    for (Slot& s : slots_) {
        if (!s.asked) continue;
        if (s.file != nullptr) {
            if (!s.file->open(dir_, s.name, s.path, input)) throw IoError(IoStep::create, s.path, errno);
            // The text is about as long as the cabinet file, a list or an
            // export seldom longer.
            if (expect > 0) FastText(*s.file).expect(expect);
            if (ring) FastText(*s.file).usering();
        } else if (!s.folder->create(dir_, s.name, s.path)) {
            throw IoError(IoStep::create, s.path, errno);
        }
    }
}

void OutputSet::movein(std::size_t row, const FileId& input) {
    Slot& s = slots_[row];
    if (s.file != nullptr) {
        s.file->close();
        return;
    }
    errno = 0;
    if (!s.folder->movein(input)) throw IoError(IoStep::write, s.path, errno);
}

void OutputSet::quit() {
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        Slot& s = slots_[i];
        if (i == kTextOutput) {
            s.file->leaveempty();
        } else if (s.file != nullptr) {
            s.file.reset();
        } else if (s.folder != nullptr) {
            s.folder->discard();
        }
    }
}

}  // namespace drombix
