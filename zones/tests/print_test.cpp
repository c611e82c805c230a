// Text of the zone printers.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "fed_fixture.h"
#include "zones/print.h"

using namespace fedtest;

namespace
{
    // Hands the callable a fresh string stream and returns all it wrote, so each expectation
    // compares the exact text, tabs and line ends included.
    template <typename Print>
    std::string text(Print print)
    {
        std::ostringstream out;
        print(out);
        return out.str();
    }

    // What a file form writes, read back from a temporary file.
    template <typename Print>
    std::string fileText(Print print)
    {
        FILE* f = std::tmpfile();
        print(f);
        // The stream stands at the end of what was just written; without going back to the start,
        // the loop below would read nothing.
        std::rewind(f);
        std::string s;
        // The result stays an int until after the comparison, since EOF lies outside the range of
        // character values.
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
            s += char(c);
        }
        std::fclose(f);
        return s;
    }

    // Terminal escape sequences (\33 is octal for ESC): bold red on, then all attributes reset.
    const std::string RED = "\33[1;31m", NORMAL = "\33[0;0m";
}  // namespace

TEST(Print, BoundValuesAndBounds)
{
    // Covers both sides of each limit: DBM_INF prints as INF, one less is still a plain number,
    // and one more is illegal.
    struct Case
    {
        int32_t value;
        const char* expected;
    } values[] = {
        {DBM_INF, "INF"},         {DBM_MINUS_INF, "-INF"},     {DBM_INF + 1, "illegal"},
        {DBM_INF - 1, "1073741822"}, {-0x3ffffffe, "-1073741822"}, {DBM_MINUS_INF - 1, "illegal"},
        {0, "0"},                 {-7, "-7"},
    };
    for (const Case& c : values) {
        EXPECT_EQ(c.expected, text([&](std::ostream& o) { dbm::printBoundValue(o, c.value); }));
    }
    // A bound encodes its value v as 2v when strict and 2v + 1 when not: 11 = 2*5 + 1 gives <=5,
    // and -1 = 2*(-1) + 1 gives <=-1.
    struct BoundCase
    {
        encbound_t bound;
        const char* expected;
    } bounds[] = {
        {DBM_LT_INFINITY, "<INF"}, {-1, "<=-1"}, {0, "<0"}, {DBM_LEQ_ZERO, "<=0"}, {11, "<=5"},
    };
    for (const BoundCase& c : bounds) {
        EXPECT_EQ(c.expected, text([&](std::ostream& o) { dbm::printBound(o, c.bound); }));
    }
    const int32_t vs[] = {1, DBM_INF, -2};
    EXPECT_EQ("[1 INF -2]", text([&](std::ostream& o) { dbm::printBoundValues(o, vs, 3); }));
    EXPECT_EQ("[]", text([&](std::ostream& o) { dbm::printBoundValues(o, vs, 0); }));
    const encbound_t bs[] = {DBM_LEQ_ZERO, lt(3)};
    EXPECT_EQ("[<=0 <3]", text([&](std::ostream& o) { dbm::printBounds(o, bs, 2); }));
}

TEST(Print, Constraints)
{
    const constraint_t c{1, 0, le(5)};
    EXPECT_EQ("x1-x0<=5", text([&](std::ostream& o) { dbm::printConstraint(o, c); }));
    // The list form writes bare indices in parentheses, not x1-x0, with a space only between
    // entries. The second entry, x0 - x1 <= -2, is the lower bound x1 >= 2.
    const constraint_t cs[] = {{1, 2, lt(3)}, {0, 1, le(-2)}};
    EXPECT_EQ("(1)-(2)<3 (0)-(1)<=-2",
              text([&](std::ostream& o) { dbm::printConstraints(o, cs, 2); }));
    EXPECT_EQ("", text([&](std::ostream& o) { dbm::printConstraints(o, cs, 0); }));
}

TEST(Print, Matrices)
{
    // The zone 1 <= x < 3: the lower bound sits in row 0 as x0 - x1 <= -1, the strict upper bound
    // in row 1.
    const Matrix m = oneClock(1, 3, false, true);
    const std::string rows = "<=0\t<=-1\t\\\n<3\t<=0\t\\\n";
    EXPECT_EQ(rows, text([&](std::ostream& o) { dbm::printMatrix(o, m.data(), 2); }));
    EXPECT_EQ("", text([&](std::ostream& o) { dbm::printMatrix(o, nullptr, 2); }));
    EXPECT_EQ("", text([&](std::ostream& o) { dbm::printMatrix(o, m.data(), 0); }));
    EXPECT_EQ(rows, text([&](std::ostream& o) { dbm::printDbm(o, dbm::dbmref_t(m.data(), 2)); }));
    // This reference has a dimension but no matrix, and prints nothing, just like the null pointer
    // above.
    EXPECT_EQ("", text([&](std::ostream& o) { dbm::printDbm(o, dbm::dbmref_t(2)); }));
    EXPECT_EQ(rows, fileText([&](FILE* f) { dbm::printMatrix(f, m.data(), 2); }));
}

TEST(Print, MatrixList)
{
    // Two list nodes, each the next pointer followed by its bounds.
    struct Node
    {
        dbm::dbmlist_t head;
        encbound_t bounds[1];
    } second{{nullptr}, {DBM_LEQ_ZERO}}, first{{&second.head}, {DBM_LEQ_ZERO}};
    // A blank line separates two matrices but does not follow the last one.
    EXPECT_EQ("{\n<=0\t\\\n\n<=0\t\\\n}\n",
              text([&](std::ostream& o) { dbm::printMatrixList(o, &first.head, 1); }));
    EXPECT_EQ("{\n}\n", text([&](std::ostream& o) { dbm::printMatrixList(o, nullptr, 1); }));
}

TEST(Print, MatrixDiffAndCheckedMatrix)
{
    const Matrix a = oneClock(1, 3), b = oneClock(1, 4);
    // Both matrices are printed in full, one after the other, and only the entry that differs, <=3
    // against <=4, is coloured in each.
    const std::string expected = "DBM diff 2x2:\n<=0\t<=-1\n" + RED + "<=3" + NORMAL + "\t<=0\n\n" +
                                 "<=0\t<=-1\n" + RED + "<=4" + NORMAL + "\t<=0\n";
    EXPECT_EQ(expected, text([&](std::ostream& o) { dbm::printMatrixDiff(o, a.data(), b.data(), 2); }));
    EXPECT_EQ("DBM diff 0x0:\n\n",
              text([&](std::ostream& o) { dbm::printMatrixDiff(o, a.data(), b.data(), 0); }));

    // x >= 4 and x <= 3: the closure is empty.
    const Matrix bad{DBM_LEQ_ZERO, le(-4), le(3), DBM_LEQ_ZERO};
    const std::string checked =
        text([&](std::ostream& o) { dbm::printMatrixChecked(o, bad.data(), 2); });
    // Only the start of the text is compared, so the matrices printed after the warning are not
    // checked here.
    EXPECT_EQ(0u, checked.find(RED + "Warning: empty DBM!" + NORMAL + " DBM diff 2x2:\n"));
    // The zone 1 <= x <= 3 is already closed, so the matrix equals its closure and neither warning
    // nor colour appears.
    const std::string closed = text([&](std::ostream& o) { dbm::printMatrixChecked(o, a.data(), 2); });
    EXPECT_EQ("DBM diff 2x2:\n<=0\t<=-1\n<=3\t<=0\n\n<=0\t<=-1\n<=3\t<=0\n", closed);
    EXPECT_EQ(closed, fileText([&](FILE* f) { dbm::printMatrixChecked(f, a.data(), 2); }));
}

TEST(Print, Federations)
{
    EXPECT_EQ("0 DBM 3x3 {\n}", text([](std::ostream& o) { dbm::printFederation(o, dbm::fed_t(3)); }));
    // The intervals [0, 1] and [2, 3] are disjoint, so neither zone contains the other. The
    // expected text also fixes their order.
    const Matrix a = oneClock(0, 1), b = oneClock(2, 3);
    const dbm::fed_t two = federation(2, {a, b});
    EXPECT_EQ("2 DBMs 2x2 {\n<=0\t<=0\t\\\n<=1\t<=0\t\\\n,\n<=0\t<=-2\t\\\n<=3\t<=0\t\\\n}",
              text([&](std::ostream& o) { dbm::printFederation(o, two); }));
    // A new federation of dimension 1 is empty, as the last check shows, so setZero is what gives
    // it the one matrix printed here.
    dbm::fed_t one(1);
    one.setZero();
    EXPECT_EQ("1 DBM 1x1 {\n<=0\n}", text([&](std::ostream& o) { dbm::printFederation(o, one); }));
    EXPECT_EQ("0 DBM 1x1 {\n}", text([](std::ostream& o) { dbm::printFederation(o, dbm::fed_t(1)); }));
}

TEST(Print, FederationToString)
{
    struct Names : dbm::ClockNames
    {
        std::string getClockName(uint32_t index) const override
        {
            return index == 1 ? "x" : "y";
        }
    } names;
    EXPECT_EQ("false", dbm::fed_t(3).toString(names));
    const Matrix a = zone(3, {{1, 0, le(3)}}), b = zone(3, {{0, 2, lt(-1)}});
    const dbm::fed_t f = federation(3, {a, b});
    const std::string ta = dbm::dbmref_t(a.data(), 3).toString(names);
    const std::string tb = dbm::dbmref_t(b.data(), 3).toString(names);
    EXPECT_EQ(ta + " || " + tb, f.toString(names));
}
