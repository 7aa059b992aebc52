// The three exports of a cabinet into byte sinks of the tests' own, as the
// run makes them: one traversal, the consumers finished in their order.
#pragma once

#include <functional>
#include <string>

#include "cabinet/consumer.h"
#include "cabinet/source.h"
#include "textout.h"

namespace drombix::cabinet {

/// An export's bytes in memory.
class StringSink final : public TextOut {
public:
    void write(const char* p, std::size_t n) override { text.append(p, n); }
    std::string text;
};

/// The sinks of the exports asked for; null for the others.
struct ExportSinks {
    TextOut* mbox = nullptr;
    TextOut* favorites = nullptr;
    TextOut* contacts = nullptr;
    bool deleted = false;  ///< the mail of the deleted areas too (--deleted)
};

enum class Stage { mail, favorites, contacts };

/// Writes every export that has a sink; `stage` is told, in the order
/// mail, favourites, contacts, before each is written. Messages are
/// formatted on `threads` threads besides the caller's (-1: as many as pay).
ExportSummary exportcabinet(const Source& src, const ExportSinks& sinks, const std::function<void(Stage)>& stage = {},
                            int threads = -1);

}  // namespace drombix::cabinet
