/*
 * Exercises the channel, clock and variable registries and the value vectors filled from variable
 * tables. The registries are shared state, so each test that uses them calls resetRegistries
 * first; the other tests work on a local VariableInfo. Entries are added, looked up by name or
 * index and printed to a string stream that is compared with the exact text, and some tests then
 * clear a registry to see the numbering start again.
 */
#include "model/registries.h"

#include "model_test_state.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ChannelRegistryTest, IdsCountFromOneAgainAfterAClear)
{
    resetRegistries(1);
    EXPECT_EQ(1, addChannel(true, false, "a"));
    EXPECT_EQ(2, addChannel(false, true, "b"));
    EXPECT_EQ(3, addChannel(true, true, "a"));  // a repeated name is a new channel
    EXPECT_EQ(2, urgentChannelCount());
    ASSERT_EQ(3u, channelRegistry().size());
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(int32_t(k) + 1, channelRegistry()[k].id);
    }
    EXPECT_TRUE(channelRegistry()[2].broadcast && channelRegistry()[2].urgent);

    std::ostringstream listing;
    printChannels(listing);
    // The listing prints the first flag given to addChannel and the position counted from 0, so
    // the channel with id 3 ends in 2.
    EXPECT_EQ("Number of channels: 3\n  a (true, 0)\n  b (false, 1)\n  a (true, 2)\n", listing.str());

    clearChannels();
    EXPECT_EQ(0, urgentChannelCount());
    EXPECT_TRUE(channelRegistry().empty());
    EXPECT_EQ(1, addChannel(false, false, "c"));
    EXPECT_EQ(0, urgentChannelCount());
}

TEST(ClockRegistryTest, IndicesNamesAndListing)
{
    resetRegistries(0);
    EXPECT_EQ(0, addClock("t(0)"));
    EXPECT_EQ(1, addClock("x"));
    EXPECT_EQ(2, addClock("x"));
    EXPECT_EQ(1, findClock("x"));  // the first of that name
    EXPECT_EQ(-1, findClock("X"));
    EXPECT_EQ(-1, findClock("x "));
    // The explicit length keeps the NUL in the string; built from the literal alone it would end
    // before the NUL, equal "x" and be found at 1.
    EXPECT_EQ(-1, findClock(std::string("x\0", 2)));  // byte for byte, length included
    std::ostringstream listing;
    printClocks(listing);
    EXPECT_EQ("ClockInfo:\n  Clock #0  t(0) (0)\n  Clock #1  x (1)\n  Clock #2  x (2)\n", listing.str());
    clearClocks();
    EXPECT_EQ(0, addClock("y"));
    EXPECT_EQ(-1, findClock("x"));
}

TEST(ClockRegistryTest, ZoneConstraintsWithClockNames)
{
    resetRegistries(3);
    const encbound_t inf = DBM_LT_INFINITY;
    struct Case
    {
        const char* what;
        std::vector<encbound_t> matrix;
        const char* text;
    };
    // Entry i * 3 + j bounds xi - xj, encoded as twice the value plus 1 when not strict. So 1 is
    // <= 0 and 0 is < 0: a 0 at row 0, column 1 says 0 - x1 < 0, printed as x1>0. Infinite bounds,
    // the diagonal and plain x >= 0 print nothing.
    const Case cases[] = {
        {"dimension 1", {1}, ""},
        {"unconstrained", {1, 1, 1, inf, 1, inf, inf, inf, 1}, ""},
        {"strict zero lower bound first", {1, 0, 1, inf, 1, inf, inf, inf, 1}, "x1>0"},
        {"lower bounds and upper bounds",
         {1, dbm_bound(-2, false), dbm_bound(-3, true), dbm_bound(5, true), 1, inf, dbm_bound(7, false),
          dbm_bound(1, false), 1},
         "x1>=2, x2>3, x1<5, x2<=7, x2-x1<=1"},
        {"negative difference", {1, 1, 1, inf, 1, dbm_bound(-1, true), inf, inf, 1}, "x1-x2<-1"},
    };
    for (const Case& c : cases)
    {
        std::ostringstream out;
        const uint32_t dim = c.matrix.size() == 1 ? 1 : 3;
        printZoneConstraints(out, c.matrix.data(), dim);
        EXPECT_EQ(c.text, out.str()) << c.what;
    }
}

TEST(VariableRegistryTest, RepeatedNamesFindTheirLatestEntry)
{
    VariableInfo table;
    EXPECT_EQ(-1, table.findVariable("v"));
    EXPECT_EQ(0, table.addVariable("v", 0, 3, 1));
    EXPECT_EQ(1, table.addVariable("w", -2, 2, 0));
    EXPECT_EQ(2, table.addVariable("v", 5, 9, 6));
    // Unlike findClock, which returned the first of two equal names, this lookup gives the newest:
    // 2, not 0.
    EXPECT_EQ(2, table.findVariable("v"));
    EXPECT_EQ(1, table.findVariable("w"));
    ASSERT_EQ(3u, table.size());
    EXPECT_EQ(0, table[0].lower);  // the older entry stays, reachable by index
    EXPECT_EQ("v", table[0].name);
    std::ostringstream listing;
    table.print(listing);
    EXPECT_EQ("Variable v (0)\n  Domain: [0, 3] = 1\n"
              "Variable w (1)\n  Domain: [-2, 2] = 0\n"
              "Variable v (2)\n  Domain: [5, 9] = 6\n",
              listing.str());
    table.clear();
    EXPECT_EQ(0u, table.size());
    EXPECT_EQ(-1, table.findVariable("v"));
    EXPECT_EQ(0, table.addVariable("w", 0, 1, 0));
}

TEST(VariableRegistryTest, TheTwoTablesAndTheHiddenClockAreSeparate)
{
    resetRegistries(1);
    EXPECT_EQ(-1, hiddenClock);
    integerVariables().addVariable("a", 0, 1, 0);
    metaVariables().addVariable("#depth", INT32_MIN, INT32_MAX, 0);
    EXPECT_EQ(1u, integerVariables().size());
    EXPECT_EQ(1u, metaVariables().size());
    EXPECT_EQ(-1, integerVariables().findVariable("#depth"));
    EXPECT_EQ(0, metaVariables().findVariable("#depth"));
}

TEST(ValueVectorTest, InitialValuesCopiesComparisonAndListing)
{
    VariableInfo table;
    table.addVariable("a", 0, 9, 4);
    table.addVariable("b", -9, 9, -2);
    ValueVector v(2);
    v.setInitialValues(table);
    EXPECT_EQ(4, v.values[0]);
    EXPECT_EQ(-2, v.values[1]);
    ValueVector w(2);
    w.assign(v);
    EXPECT_TRUE(w.equals(v));
    // Writing to w alone must break the equality, which shows that assign copied the values
    // instead of sharing v's array.
    w.values[1] = 3;
    EXPECT_FALSE(w.equals(v));
    std::ostringstream out;
    w.print(table, out);
    EXPECT_EQ("a=4 b=3 ", out.str());

    ValueVector none(0);
    ValueVector alsoNone(0);
    EXPECT_TRUE(none.equals(alsoNone));

    // A vector made before the table grew keeps its own size.
    table.addVariable("c", 0, 1, 1);
    // The table now has three entries and v has two slots, so filling must stop at the vector's
    // size; c is neither stored nor printed.
    v.setInitialValues(table);
    std::ostringstream shorter;
    v.print(table, shorter);
    EXPECT_EQ("a=4 b=-2 ", shorter.str());
}
