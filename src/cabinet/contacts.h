// The contacts export: the address book's entries and group members, then
// a card for every correspondent of the mail that no entry has and that is
// not the cabinet owner's own address, as vCards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cabinet/address.h"
#include "cabinet/consumer.h"
#include "cabinet/vcard.h"
#include "textout.h"

namespace drombix::cabinet {

/// The contacts as the traversal gives them: the address book's cards and
/// the correspondents of the mail, made into the cards of the export.
class ContactBook {
public:
    /// The correspondents of one message.
    void mail(const MailItem& m) { correspondents(m); }
    /// An address-book entry or group member; `nameless`: it has no name of its own.
    void card(Card c, bool nameless);
    /// Every card, with its UID: the book's, a name from the mail given to
    /// those without one, then one for each other correspondent who is not
    /// the owner. Called once, at the end.
    std::vector<Card> cards();
    /// The same cards handed to `f` one at a time, none of them kept.
    void eachcard(const std::function<void(const Card&)>& f);

private:
    /// A correspondent: the address as first seen, and how often each display
    /// name (decoded, UTF-8) was given for it, in the order first seen. Past a
    /// few names, an index finds each name at once, so that a tally of many
    /// names for one address stays linear.
    struct Correspondent {
        std::string address;
        std::vector<std::pair<std::string, int>> names;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;

        void count(const std::string& name) {
            constexpr std::size_t kScan = 8;
            if (index == nullptr) {
                for (auto& n : names) {
                    if (n.first == name) {
                        ++n.second;
                        return;
                    }
                }
                names.emplace_back(name, 1);
                if (names.size() > kScan) {
                    index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                    for (std::size_t i = 0; i < names.size(); ++i) index->emplace(names[i].first, i);
                }
                return;
            }
            const auto it = index->find(name);
            if (it != index->end()) {
                ++names[it->second].second;
                return;
            }
            index->emplace(name, names.size());
            names.emplace_back(name, 1);
        }

        /// The name given most often; of names given equally often, the first seen.
        std::string best() const {
            std::string name;
            int top = 0;
            for (const auto& n : names) {
                if (n.second > top) {
                    top = n.second;
                    name = n.first;
                }
            }
            return name;
        }
    };

    void correspondents(const MailItem& m);
    void notice(const std::vector<Mailbox>& list);

    std::vector<Card> book_;
    std::vector<std::size_t> unnamed_;  // book cards without a name
    std::vector<Correspondent> people_;
    // The correspondents by address, either case: open addressing, a slot
    // of 8 bytes for each, at most half of them in use.
    struct Slot {
        std::uint32_t person = 0;  // index into people_ + 1; 0 is free
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kNone = SIZE_MAX;
    std::size_t find(std::string_view address) const;
    std::size_t add(const std::string& address);
    std::vector<Slot> slots_;
    std::unordered_set<std::string> owner_;  // lower case: the From of mail the user wrote
};

/// The consumer that writes the vCard file to `out`, at the end.
class ContactsExport final : public Consumer {
public:
    explicit ContactsExport(TextOut& out) : out_(out) {}
    Wants wants() const override { return Wants{true, false, true}; }
    void take(const MailItem& m, MessageOut&) override { book_.mail(m); }
    void card(Card c, bool nameless) override { book_.card(std::move(c), nameless); }
    void finish(ExportSummary& sum) override;

private:
    TextOut& out_;
    ContactBook book_;
};

}  // namespace drombix::cabinet
