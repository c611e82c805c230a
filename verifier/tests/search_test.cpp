// Whole searches through the reachability pipeline on small models whose
// answers are worked out by hand.
#include "search_fixture.h"

#include <gtest/gtest.h>

namespace
{
    const char* const chain =
        "clock x; int[0,3] i;\n"
        "process P() { state A { x <= 2 }, B, C; init A;\n"
        "  trans A -> B { guard x >= 1; assign i = 1; }, B -> C { guard i == 1 && x >= 3; assign i = 2; }; }\n"
        "system P;\n";
}

TEST(Search, ReachableLocations)
{
    vtest::Search s(chain);
    struct
    {
        const char* property;
        bool found;
    } cases[] = {
        {"E<> P.B", true},
        {"E<> P.C", true},
        {"E<> P.C && x < 3", false},
        {"E<> i == 3", false},
        {"A[] i != 3", false},
        {"A[] i != 2", true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.found, s.check(c.property).found) << c.property;
        EXPECT_TRUE(s.allStatesReturned()) << c.property;
    }
}
