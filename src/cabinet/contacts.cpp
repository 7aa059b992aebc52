/*
 * Gathers address-book cards and the people named in mail, then hands out cards one by one. Each
 * message passes through correspondents() into notice(), which finds or adds the person in a hash
 * table and tallies the display names given. Names and addresses are views into the arena; lists
 * and slots refer to records by index plus one, so 0 can mean none. eachcard() must come last,
 * because a later message may still reveal an owner's address or change which name is most
 * frequent.
 */
#include "cabinet/contacts.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "cabinet/message.h"
#include "cabinet/rfc2047.h"
#include "cabinet/text.h"
#include "cabinet/uuid.h"

namespace drombix::cabinet {

namespace {

/// The UID of each card: the name-based UUID of its lower-cased address
/// (of its name and category when it has none), stable from run to run;
/// a card that would repeat one already given takes the next of its name.
class UidMaker {
public:
    std::string next(const Card& c) {
        const std::string name = key(c);
        int& n = used_[name];
        ++n;
        return "urn:uuid:" + uuid5url(n == 1 ? name : name + "#" + std::to_string(n));
    }
    /// As next(), for a card whose name no later card can share (each
    /// correspondent's address is its own): it is not kept.
    std::string last(const Card& c) const {
        const std::string name = key(c);
        const auto it = used_.find(name);
        // The number next() would give, worked out without storing it, so used_ does not grow with
        // the correspondents.
        const int n = it == used_.end() ? 1 : it->second + 1;
        return "urn:uuid:" + uuid5url(n == 1 ? name : name + "#" + std::to_string(n));
    }

private:
    static std::string key(const Card& c) {
        return c.email.empty() ? "name:" + c.fn + ";" + c.category : "mailto:" + lowercase(c.email);
    }
    std::unordered_map<std::string, int> used_;
};

}  // namespace

namespace {

// std::tolower needs a value in the range of unsigned char, hence the cast. The hash and the
// comparison must fold case alike, or find() could miss an address it holds.
unsigned char lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

// The same address in either case: as lowercase() compares them.
bool sameaddress(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::uint32_t addresshash(std::string_view a) {
    std::uint32_t h = 2166136261u;
    for (const char c : a) h = (h ^ lower(c)) * 16777619u;
    return h;
}

}  // namespace

std::string_view ContactBook::Arena::keep(std::string_view s) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // What is left of the old chunk is given up. A text over 1 MiB fills its own chunk exactly, so
    // the next non-empty text starts another.
    if (s.size() > room_) {
        // A text longer than a chunk gets one of its own.
        const std::size_t size = std::max(kChunk, s.size());
        chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
        at_ = chunks_.back().get();
        room_ = size;
    }
    char* const p = at_;
    // An empty text may arrive before the first chunk exists, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    at_ += s.size();
    room_ -= s.size();
    return {p, s.size()};
}

void ContactBook::count(std::uint32_t person, const std::string& name) {
    constexpr std::size_t kScan = 8;
    Person& p = people_[person];
    // Copies the name into the arena first, because the record and the index keys outlive the
    // caller's string. Returns the new index plus one.
    const auto record = [this](std::string_view text) {
        const std::string_view kept = text_.keep(text);
        names_.push_back(NameRecord{kept.data(), static_cast<std::uint32_t>(kept.size()), 1, 0});
        return static_cast<std::uint32_t>(names_.size());
    };
    const auto hit = indexes_.find(person);
    if (hit == indexes_.end()) {
        std::size_t seen = 0;
        std::uint32_t last = 0;
        for (std::uint32_t r = p.names; r != 0; r = names_[r - 1].next) {
            NameRecord& n = names_[r - 1];
            if (n.view() == name) {
                ++n.count;
                return;
            }
            last = r;
            ++seen;
        }
        const std::uint32_t r = record(name);
        if (last == 0) {
            p.names = r;
        } else {
            names_[last - 1].next = r;
        }
        // The ninth distinct name builds the index (seen is 8 then), taking in the whole list with
        // the new record. From then on the lookup below replaces the walk.
        if (seen + 1 > kScan) {
            NameIndex& index = indexes_[person];
            for (std::uint32_t k = p.names; k != 0; k = names_[k - 1].next) index.at.emplace(names_[k - 1].view(), k);
            index.last = r;
        }
        return;
    }
    NameIndex& index = hit->second;
    const auto it = index.at.find(name);
    if (it != index.at.end()) {
        ++names_[it->second - 1].count;
        return;
    }
    const std::uint32_t r = record(name);
    // The record must be linked as well as indexed, since best() walks the list and does not use
    // the index.
    names_[index.last - 1].next = r;
    index.last = r;
    index.at.emplace(names_[r - 1].view(), r);
}

std::string ContactBook::best(const Person& p) const {
    std::string_view name;
    std::uint32_t top = 0;
    for (std::uint32_t r = p.names; r != 0; r = names_[r - 1].next) {
        const NameRecord& n = names_[r - 1];
        // Strictly greater, so a tie keeps the earlier name: counts 2, 3, 3 pick the second.
        if (n.count > top) {
            top = n.count;
            name = n.view();
        }
    }
    return std::string(name);
}

std::size_t ContactBook::find(std::string_view address) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t h = addresshash(address);
    const std::size_t mask = slots_.size() - 1;
    // Linear probing, wrapping at the end. It terminates because add() leaves at least half the
    // slots free.
    for (std::size_t k = h & mask;; k = (k + 1) & mask) {
        const Slot& s = slots_[k];
        if (s.person == 0) return kNone;
        if (s.hash == h && sameaddress(people_[s.person - 1].view(), address)) return s.person - 1;
    }
}

// Call it just after find() gave kNone: nothing here looks for a duplicate, so adding an address
// twice would make two people.
std::size_t ContactBook::add(std::string_view address) {
    // Grows before more than half the slots are used: 64 slots hold 32 people, and the 33rd
    // doubles them to 128. The size stays a power of two, which the masks need.
    if (2 * (people_.size() + 1) > slots_.size()) {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
        // After the swap slots_ is the larger, empty table and old holds the entries, which are
        // placed again by their stored hashes.
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.person == 0) continue;
            std::size_t k = s.hash & mask;
            while (slots_[k].person != 0) k = (k + 1) & mask;
            slots_[k] = s;
        }
    }
    const std::uint32_t h = addresshash(address);
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = h & mask;
    while (slots_[k].person != 0) k = (k + 1) & mask;
    const std::string_view kept = text_.keep(address);
    people_.push_back(Person{kept.data(), static_cast<std::uint32_t>(kept.size()), 0});
    slots_[k] = Slot{static_cast<std::uint32_t>(people_.size()), h};
    return people_.size() - 1;
}

void ContactBook::notice(const std::vector<Mailbox>& list) {
    for (const Mailbox& mb : list) {
        std::size_t i = find(mb.address);
        if (i == kNone) i = add(mb.address);
        // The person is already added by now, so an address without a name can still get a card.
        if (mb.name.empty()) continue;
        const std::string name = decodedname(mb.name);
        if (!name.empty()) count(static_cast<std::uint32_t>(i), name);
    }
}

void ContactBook::correspondents(const MailItem& m) {
    const MailData& d = *m.mail;
    std::string h;
    const bool stored = storedheadertext(d, h);
    std::string from;
    if (!stored || !headerfield(h, "From", from)) from = itemfrom(d, m.context);
    const std::vector<Mailbox> senders = parseaddresses(from);
    if (d.written()) {
        for (const Mailbox& mb : senders) owner_.insert(lowercase(mb.address));
    }
    notice(senders);
    if (stored) {
        for (const char* name : {"To", "Cc", "Reply-To"}) {
            std::string v;
            if (headerfield(h, name, v)) notice(parseaddresses(v));
        }
        // With a stored header the recipients come from it alone; reading the item's fields too
        // could count the same names twice.
        return;
    }
    notice(parseaddresses(d.to));
    notice(parseaddresses(d.cc));
    notice(parseaddresses(d.replyto));
}

void ContactBook::card(Card c, bool nameless) {
    if (nameless) unnamed_.push_back(book_.size());
    book_.push_back(std::move(c));
}

std::vector<Card> ContactBook::cards() {
    std::vector<Card> all;
    eachcard([&all](const Card& c) { all.push_back(c); });
    return all;
}

void ContactBook::eachcard(const std::function<void(const Card&)>& f) {
    // Entries of the address book without a name take the one the mail gives.
    for (const std::size_t i : unnamed_) {
        Card& c = book_[i];
        const std::size_t at = find(c.email);
        if (at == kNone) continue;
        const std::string name = best(people_[at]);
        if (name.empty()) continue;
        // The new card replaces the old one, so the note and category have to be carried over
        // first.
        Card named = cardfor(name, c.email);
        named.note = std::move(c.note);
        named.category = std::move(c.category);
        c = std::move(named);
    }
    UidMaker uids;
    std::unordered_set<std::string> carded;
    // Leaves book_ moved-from, so this can run just once. These cards go first because they fill
    // carded and the UID counts that the correspondents' loop relies on.
    std::vector<Card> book = std::move(book_);
    for (Card& c : book) {
        c.uid = uids.next(c);
        if (!c.email.empty()) carded.insert(lowercase(c.email));
        f(c);
    }
    // The correspondents' cards one at a time: made, handed on, let go.
    for (const Person& p : people_) {
        const std::string key = lowercase(p.view());
        if (carded.count(key) != 0 || owner_.count(key) != 0) continue;
        Card c = cardfor(best(p), utf8from1252(p.view()));
        c.uid = uids.last(c);
        f(c);
    }
}

void ContactsExport::finish(ExportSummary& sum) {
    // Set even when no card follows, so the flag can stand beside a count of 0.
    sum.asked.contacts = true;
    book_.eachcard([&](const Card& c) {
        out_ << cardtext(c);
        ++sum.contacts;
    });
}

}  // namespace drombix::cabinet
