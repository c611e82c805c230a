/*
 * Checks that a position table maps a position to the last entry at or below it, or to the first
 * entry when none is, and that it refuses a drop in position and a lookup while empty. Entries go
 * in through add in non-decreasing order and come back through find, whose result carries
 * position, line and path. Later tests pair such entries with a span to check the text of an
 * error, then the exception messages and the dump format.
 */
#include "language/position.h"

#include <gtest/gtest.h>

#include <sstream>

using VOSK::Positions;
using VOSK::position_t;

TEST(PositionTest, DefaultSpanHasNoPlace)
{
    position_t p;
    EXPECT_EQ(0u, p.start);
    EXPECT_EQ(0xFFFFFFFFu, p.end);
}

TEST(PositionsTest, FindYieldsLastEntryNotAbove)
{
    Positions table;
    table.add(1, 0, 1, "");
    table.add(5, 4, 2, "");
    table.add(9, 8, 3, "");
    struct { uint32_t position; uint32_t line; } cases[] = {
        {0, 1},    // before the first entry: the first
        {1, 1}, {4, 1},
        {5, 2}, {8, 2},
        {9, 3}, {100, 3}, {0xFFFFFFFFu, 3},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.line, table.find(c.position).line) << "position " << c.position;
    }
}

TEST(PositionsTest, SingleEntryAnswersEverything)
{
    Positions table;
    table.add(10, 0, 1, "/nta/system");
    for (uint32_t p : {0u, 9u, 10u, 11u, 1000u})
    {
        EXPECT_EQ(10u, table.find(p).position);
        EXPECT_EQ("/nta/system", table.find(p).path);
    }
}

TEST(PositionsTest, RandomTablesAgreeWithLinearScan)
{
    std::srand(42);
    for (int round = 0; round < 300; ++round)
    {
        Positions table;
        std::vector<uint32_t> starts;
        uint32_t p = std::rand() % 5;
        int n = 1 + std::rand() % 12;
        for (int i = 0; i < n; ++i)
        {
            p += std::rand() % 4;  // equal positions allowed
            starts.push_back(p);
            table.add(p, 0, i + 1, "");
        }
        // Here p is the last position added, so the queries run from zero to two past the end of
        // the table.
        for (uint32_t q = 0; q <= p + 2; ++q)
        {
            // Reference: the line of the last start not above q (first for q
            // below all). Among equal starts any may be chosen, so compare
            // the position of the entry, which is what callers rely on.
            uint32_t expected = starts[0];
            for (uint32_t s : starts)
            {
                if (s <= q) expected = s;
            }
            ASSERT_EQ(expected, table.find(q).position) << "seed 42 round " << round << " q " << q;
        }
    }
}

TEST(PositionsTest, LowerPositionIsRefusedAndTableUnchanged)
{
    Positions table;
    table.add(9, 0, 1, "");
    try
    {
        table.add(7, 0, 2, "");
        // FAIL records the failure and returns from the test; it throws nothing, so the handler
        // below sees only what add raises.
        FAIL() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ("Positions must be monotonically increasing", e.what());
    }
    // Still one entry: the refused one must not be stored before the exception leaves add.
    EXPECT_EQ(1u, table.size());
    table.add(9, 0, 2, "");  // equal is accepted
    EXPECT_EQ(2u, table.size());
}

TEST(PositionsTest, EmptyTableRefusesFind)
{
    Positions table;
    try
    {
        table.find(0);
        FAIL() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ("No positions have been added", e.what());
    }
}

TEST(ErrorTest, Printing)
{
    Positions::line_t withPath{10, 0, 3, "/nta/system"};
    Positions::line_t noPath{10, 0, 3, ""};
    std::ostringstream a, b;
    // Columns count from the position of the line entry: 12 - 10 gives column 2 and 15 - 10 gives
    // column 5.
    a << VOSK::error_t(withPath, withPath, position_t(12, 15), "M");
    b << VOSK::error_t(noPath, noPath, position_t(12, 15), "M");
    EXPECT_EQ("M in /nta/system at line 3 column 2 to line 3 column 5", a.str());
    EXPECT_EQ("M at line 3 column 2 to line 3 column 5", b.str());

    Positions::line_t second{20, 9, 4, ""};
    std::ostringstream c;
    // The end is measured from the second entry: 23 - 20 gives column 3. Its offset of 9 plays no
    // part.
    c << VOSK::error_t(noPath, second, position_t(11, 23), "$Key");
    EXPECT_EQ("$Key at line 3 column 1 to line 4 column 3", c.str());
}

TEST(TypeExceptionTest, FormattedMessage)
{
    VOSK::TypeException e(boost::format("$No_such_process: %1%") % "P");
    EXPECT_STREQ("$No_such_process: P", e.what());
    VOSK::TypeException plain(std::string("plain"));
    EXPECT_STREQ("plain", plain.what());
}

TEST(PositionsTest, DumpWritesOneLinePerEntry)
{
    Positions table;
    table.add(0, 0, 1, "/nta/declaration");
    table.add(12, 11, 2, "");
    testing::internal::CaptureStdout();
    // The entry without a path still gets the separating space, so its line ends in a blank.
    table.dump();
    EXPECT_EQ("0 0 1 /nta/declaration\n12 11 2 \n", testing::internal::GetCapturedStdout());
}
