#include "cabinet/deleted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cabinet/mail.h"
#include "cabinet_fixture.h"
#include "support/memsource.h"

namespace drombix::cabinet {
namespace {

using test::block;
using test::datablock;
using test::firstblock;
using test::itemstr;
using test::itemu16;
using test::u16;
using test::u32;

// A mail's blocks: the first with its items, then `bodies` type-0 pieces.
std::string mailblocks(const std::string& subject, const std::vector<std::string>& bodies) {
    std::string b = firstblock(itemu16(2, static_cast<std::uint16_t>(bodies.size())) + itemstr(10, subject));
    for (const std::string& t : bodies) b += datablock(0, t);
    return b;
}

std::string record(const std::string& body) { return "RS" + std::string(2, '\0') + u32(static_cast<std::uint32_t>(body.size())) + body; }

// A file of `header` bytes ("AOLVM100", the list) and then `rest`.
std::string withlist(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list, const std::string& rest,
                     std::size_t header = 0x100) {
    std::string f = "AOLVM100" + std::string(header - 8, '\0');
    f.replace(0x22, 2, u16(static_cast<std::uint32_t>(list.size())));
    for (std::size_t i = 0; i < list.size(); ++i) f.replace(0x24 + 8 * i, 8, u32(list[i].first) + u32(list[i].second));
    return f + rest;
}

TEST(Deleted, TheListIsCheckedEntryByEntry) {
    const std::string rest(0x400, 'x');  // the file runs from 0x100 to 0x500
    const std::vector<std::uint64_t> live = {0x300};
    const auto liveend = [](std::uint64_t at) -> std::uint64_t { return at == 0x300 ? 0x340 : 0; };
    struct Row {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
        std::vector<std::uint64_t> accepted;  // offsets
        int skipped;
        const char* why;
    };
    const std::vector<Row> rows = {
        {{}, {}, 0, "no list"},
        {{{0x100, 0x20}, {0x120, 0x20}}, {0x100, 0x120}, 0, "two areas side by side"},
        {{{0x100, 0}}, {}, 1, "an empty area"},
        {{{0x20, 0x40}}, {}, 1, "an area inside the header's list"},
        {{{0x4F0, 0x20}}, {}, 1, "an area past the end of the file"},
        {{{0xFFFFFFF0u, 0x20}}, {}, 1, "an absurd offset"},
        {{{0x100, 0x40}, {0x120, 0x40}}, {0x100}, 1, "an area overlapping the one before"},
        {{{0x2F0, 0x20}}, {}, 1, "a live record begins inside"},
        {{{0x320, 0x10}}, {}, 1, "a live record reaches into it"},
        {{{0x340, 0x10}, {0x2E0, 0x20}}, {0x340, 0x2E0}, 0, "right after and right before a live record"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string f = withlist(r.list, rest);
        const MemorySource src(f);
        const DeletedList got = readdeleted(src, live, liveend);
        std::vector<std::uint64_t> offsets;
        for (const DeletedArea& a : got.areas) offsets.push_back(a.offset);
        EXPECT_EQ(offsets, r.accepted);
        EXPECT_EQ(got.skipped, r.skipped);
    }
}

TEST(Deleted, AListLongerThanTheFileIsSkippedWhereItCannotBeRead) {
    std::string f = "AOLVM100" + std::string(0x28, '\0');
    f.replace(0x22, 2, u16(40000));
    const MemorySource src(f);
    const DeletedList got = readdeleted(src, {}, [](std::uint64_t) { return std::uint64_t{0}; });
    EXPECT_TRUE(got.areas.empty());
    EXPECT_EQ(got.skipped, 40000);
    const std::string other = "NOTACABI" + std::string(0x100, '\0');
    EXPECT_EQ(readdeleted(MemorySource(other), {}, [](std::uint64_t) { return std::uint64_t{0}; }).skipped, 0);
}

struct Found {
    std::uint64_t offset;
    std::string bytes;
    bool cut;
};

std::vector<Found> search(const std::string& file, std::uint64_t at, std::uint64_t length) {
    const MemorySource src(file);
    std::vector<Found> out;
    searcharea(src, DeletedArea{at, length}, [&](FoundMail&& m) {
        out.push_back(Found{m.offset, std::string(m.bytes.begin(), m.bytes.end()), m.cut});
    });
    return out;
}

TEST(Deleted, WholeRecordsAndRunsOfBlocksAreFound) {
    const std::string a = mailblocks("first", {"one\r\n", "two\r\n"});
    const std::string b = mailblocks("second", {"three\r\n"});
    const std::string c = mailblocks("third", {"four\r\n"});
    const std::string junk = "junk RS and AOLH and AOLF, " + std::string("RS\0\0\xff\xff\xff\x7f", 8) + "more";
    // A record, junk, a run without its record head, and a second run right after it.
    const std::string area = record(a) + junk + b + c + "tail";
    const std::string f = "AOLVM100" + std::string(0x100 - 8, '\0') + area;
    const auto got = search(f, 0x100, area.size());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].offset, 0x100u);
    EXPECT_EQ(got[0].bytes, a);
    EXPECT_FALSE(got[0].cut);
    EXPECT_EQ(got[1].offset, 0x100 + record(a).size() + junk.size());
    EXPECT_EQ(got[1].bytes, b);
    EXPECT_FALSE(got[1].cut);
    EXPECT_EQ(got[2].bytes, c);
    MailData d;
    ASSERT_TRUE(readmail(reinterpret_cast<const unsigned char*>(got[1].bytes.data()), got[1].bytes.size(), d));
    EXPECT_EQ(d.subject, "second");
    EXPECT_EQ(d.text, "three\r\n");
}

TEST(Deleted, WhatTheAreaCutsOffIsMarked) {
    const std::string a = mailblocks("cut record", {"one\r\n", "two\r\n"});
    const std::string rec = record(a);
    {
        // The area ends inside the record's second body block.
        const std::string f = "AOLVM100" + std::string(0x100 - 8, '\0') + rec + "after the area";
        const std::size_t keep = rec.size() - 6;
        const auto got = search(f, 0x100, keep);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].cut);
        EXPECT_EQ(got[0].bytes, a.substr(0, keep - 8));
    }
    {
        // A run whose first block says two blocks follow, and one does.
        const std::string first = firstblock(itemu16(2, 2) + itemstr(10, "cut run"));
        const std::string shorter = first + datablock(0, "one\r\n");
        const std::string area = shorter + "overwritten";
        const std::string f = "AOLVM100" + std::string(0x100 - 8, '\0') + area;
        const auto got = search(f, 0x100, area.size());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].cut);
        EXPECT_EQ(got[0].bytes, shorter);
    }
}

TEST(Deleted, NothingButMailIsTaken) {
    const std::string envelope = record(std::string(126, 'e'));
    const std::string notmail = block(itemu16(1, 5) + itemstr(2, "an address"));  // id 1 type 2 value 5
    const std::string cutfirst = firstblock(itemstr(10, "the first block is cut")).substr(0, 20);
    const std::string area = envelope + notmail + "RS" + std::string(2, '\0') + cutfirst;
    const std::string f = "AOLVM100" + std::string(0x100 - 8, '\0') + area;
    EXPECT_TRUE(search(f, 0x100, area.size()).empty());
}

}  // namespace
}  // namespace drombix::cabinet
