// The mbox export (mboxrd, LF line ends): each message is its "From "
// line, its header, its body with every line that matches ^>*From  given
// one more '>', and the blank line that ends it.
#pragma once

#include <string>
#include <string_view>

#include "cabinet/consumer.h"
#include "cabinet/message.h"
#include "textout.h"

namespace drombix::cabinet {

/// The consumer that writes the mbox file to `out`.
class MboxExport final : public Consumer {
public:
    explicit MboxExport(TextOut& out) : out_(out) {}
    Wants wants() const override { return Wants{true, false, false}; }
    bool formats() const override { return true; }
    void begin(const MailItem& m, MessageOut& out) const override;
    void body(const MailItem& m, std::string_view piece, MessageOut& out) const override;
    void end(const MailItem& m, MessageOut& out) const override;
    void take(const MailItem& m, MessageOut& made) override;
    void flushbody(const MailItem& m, MessageOut& made) override;
    void finish(ExportSummary& sum) override { sum.asked.mbox = true; }

private:
    TextOut& out_;
};

/// Appends a body as the mbox holds it: CR LF and 0x7F become LF, every
/// line that matches ^>*From  gets one more '>', and the last line gets a
/// line end if it has none.
void appendbody(std::string_view body, std::string& out);

/// Appends `text` with every line that matches ^>*From  given one more '>';
/// `text` has LF line ends.
void appendquoted(std::string_view text, std::string& out);

}  // namespace drombix::cabinet
