// The HTML archive export: the consumer that writes NAME.html/, a folder
// of pages (cabinet/htmlarchive.h), from the messages, favourites and
// address entries of the traversal.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cabinet/consumer.h"
#include "cabinet/contacts.h"
#include "cabinet/favorites.h"
#include "cabinet/htmlarchive.h"
#include "machinery/filepool.h"
#include "platform/outputfolder.h"

namespace drombix::cabinet {

/// The archive's files written into an output folder: its folders made at
/// once, its files written whole by threads of their own meanwhile (making
/// a file is most of the cost of a small one, and file systems make them
/// side by side).
class OutputFolderSink final : public FolderSink {
public:
    explicit OutputFolderSink(OutputFolder& folder) : folder_(folder) {}
    void makefolder(const std::string& rel) override;
    /// Throws IoError (write) for this or an earlier file that could not
    /// be written whole.
    void writefile(const std::string& rel, std::string bytes) override;
    /// Waits for every file; throws as writefile() does.
    void finish();

private:
    /// Throws IoError (write) when a file could not be written.
    void failed(int code);

    OutputFolder& folder_;
    // The folders of the first level, held open: those below are made in them.
    std::vector<std::pair<std::string, std::unique_ptr<OutputDir>>> top_;
    std::unique_ptr<FilePool> writers_;  // made with the first file: the folder is made after this
};

class HtmlExport final : public Consumer {
public:
    /// Writes into `folder`, whose name (NAME.html) gives the cabinet's
    /// name the index shows.
    explicit HtmlExport(OutputFolder& folder);
    Wants wants() const override { return Wants{true, true, true}; }
    bool formats() const override { return true; }
    void body(const MailItem& m, std::string_view piece, MessageOut& out) const override;
    void end(const MailItem& m, MessageOut& out) const override;
    void take(const MailItem& m, MessageOut& made) override;
    void enter(const std::string& title) override;
    void leave() override;
    void favorite(std::string title, std::string url) override;
    void card(Card c, bool nameless) override;
    void finish(ExportSummary& sum) override;

private:
    /// The archive, begun with the first message or at the end: the folder
    /// is made after the consumer.
    HtmlArchive& archive();

    OutputFolder& folder_;
    OutputFolderSink sink_;
    std::unique_ptr<HtmlArchive> archive_;
    FavoriteTree favorites_;
    ContactBook contacts_;
};

}  // namespace drombix::cabinet
