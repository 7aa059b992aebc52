#include "support/exportall.h"

#include <memory>
#include <vector>

#include "cabinet/contacts.h"
#include "cabinet/exports.h"
#include "cabinet/favorites.h"
#include "cabinet/mbox.h"

namespace drombix::cabinet {

ExportSummary exportcabinet(const Source& src, const ExportSinks& sinks, const std::function<void(Stage)>& stage,
                            int threads) {
    std::vector<std::unique_ptr<Consumer>> made;
    std::vector<Stage> stages;
    if (sinks.mbox != nullptr) {
        made.push_back(std::make_unique<MboxExport>(*sinks.mbox));
        stages.push_back(Stage::mail);
    }
    if (sinks.favorites != nullptr) {
        made.push_back(std::make_unique<FavoritesExport>(*sinks.favorites));
        stages.push_back(Stage::favorites);
    }
    if (sinks.contacts != nullptr) {
        made.push_back(std::make_unique<ContactsExport>(*sinks.contacts));
        stages.push_back(Stage::contacts);
    }
    std::vector<Consumer*> consumers;
    for (auto& c : made) consumers.push_back(c.get());
    if (sinks.mbox != nullptr && stage) stage(Stage::mail);
    ExportSummary sum =
        traverse(src, consumers, threads < 0 ? exportthreads() : static_cast<unsigned>(threads), {}, sinks.deleted);
    for (std::size_t i = 0; i < consumers.size(); ++i) {
        if (stages[i] != Stage::mail && stage) stage(stages[i]);
        consumers[i]->finish(sum);
    }
    return sum;
}

}  // namespace drombix::cabinet
