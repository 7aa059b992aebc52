#include "machinery/segmented.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace drombix {
namespace {

// Counts the elements alive, to show that each is made as it is added and
// taken apart with the array, once.
struct Counted {
    static int alive;
    static int made;
    std::string s = "fresh";
    Counted() {
        ++alive;
        ++made;
    }
    ~Counted() { --alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};
int Counted::alive = 0;
int Counted::made = 0;

// Elements are default-made one at a time, across chunks, never move, and
// all of them, and only they, are taken apart with the array.
TEST(Segmented, ElementsMadeAsAddedStayPutAndGoWithTheArray) {
    Counted::alive = 0;
    Counted::made = 0;
    {
        Segmented<Counted, 2> a;  // chunks of four
        EXPECT_TRUE(a.empty());
        std::vector<const Counted*> at;
        for (int i = 0; i < 10; ++i) {
            Counted& c = a.emplace_back();
            EXPECT_EQ(c.s, "fresh");
            c.s = std::string(40, static_cast<char>('a' + i));  // on the heap, freed only by its destructor
            at.push_back(&c);
            EXPECT_EQ(Counted::made, i + 1) << "only the element added is made";
        }
        EXPECT_EQ(a.size(), 10u);
        EXPECT_EQ(Counted::alive, 10);
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_EQ(&a[i], at[i]);
            EXPECT_EQ(a[i].s, std::string(40, static_cast<char>('a' + i)));
            EXPECT_EQ(a.indexof(at[i]), i);
        }
        EXPECT_EQ(&a.back(), at.back());
        const Counted other;
        EXPECT_EQ(a.indexof(&other), a.size());
    }
    EXPECT_EQ(Counted::alive, 0);
}

// Plain elements start at their default values in every chunk, and a
// push_back copies the value given.
TEST(Segmented, PlainElementsStartAtTheirDefaults) {
    struct Pos {
        unsigned next = 7;
        unsigned pos[3] = {};
    };
    Segmented<Pos, 3> a;
    for (unsigned i = 0; i < 40; ++i) {
        if (i % 2 == 0) {
            Pos& p = a.emplace_back();
            EXPECT_EQ(p.next, 7u);
            EXPECT_EQ(p.pos[0] | p.pos[1] | p.pos[2], 0u);
            p.pos[1] = i;
        } else {
            a.push_back(Pos{i, {i, i, i}});
        }
    }
    for (unsigned i = 0; i < 40; ++i) EXPECT_EQ(a[i].pos[1], i);
    EXPECT_EQ(a[39].next, 39u);
}

}  // namespace
}  // namespace drombix
