// Clock bounds and difference constraints collected from clock expressions.
#include "explore/extrapolation_info.h"

#include "filter_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

using namespace ftest;

namespace
{
    // Marks a clock for which no bound was collected on that side. Clock 0, the reference clock,
    // holds 0 instead, so expected vectors start with 0.
    constexpr int32_t NINF = EXTRAPOLATION_MINUS_INF;

    /** x[i] - x[j] against a bound ranging over [lo, hi]; empty index sets stand for clock 0. */
    ExpressionPtr ranged(std::set<int32_t> is, std::set<int32_t> js, int32_t lo, int32_t hi, bool strict)
    {
        // The three constants are only the first candidate of each part; the index sets and lo..hi
        // carry every possible value, and the expected results below follow from those.
        return new ClockExpr(Constraint(constant(is.empty() ? 0 : *is.begin()), constant(js.empty() ? 0 : *js.begin()),
                                        constant(lo), strict ? 1 : 0, is, js, lo, hi));
    }

    std::vector<constraint_t> differences(const ExtrapolationInfo& info)
    {
        // Flattens the stored intervals into single constraints in the order they are visited, so
        // comparing the result with a list also checks order and duplicates.
        std::vector<constraint_t> out;
        info.forEachDifference([&out](const constraint_t& c) { out.push_back(c); });
        return out;
    }

    void registerClocks(uint32_t count)
    {
        // The registries are process-wide, so they are emptied first; that way "t(0)" gets index 0
        // and "xk" index k. An info takes its vector lengths from the clocks registered when it is
        // constructed.
        clearRegistries();
        addClock("t(0)");
        for (uint32_t k = 1; k < count; ++k)
        {
            addClock("x" + std::to_string(k));
        }
    }
}

TEST(ExtrapolationInfo, FreshInfoPrintsMinusInfinityButForTheReferenceClock)
{
    registerClocks(3);
    ExtrapolationInfo info;
    std::ostringstream out;
    info.print(out);
    EXPECT_EQ("Maximum lower bounds: 0 -1073741823 -1073741823 \n"
              "Maximum upper bounds: 0 -1073741823 -1073741823 \n"
              "Difference constraints: \n",
              out.str());
    clearRegistries();
    EXPECT_EQ(1u, ExtrapolationInfo().lowerBounds.size());  // no clock registered: still clock 0
}

TEST(ExtrapolationInfo, BoundsAndDifferencesOfSingleConstraints)
{
    struct Case
    {
        const char* name;
        ExpressionPtr expression;
        std::vector<int32_t> lower, upper;  // clocks 0..3
        // Triples of i, j and encoded bound, listed in ascending order because the comparison is
        // order-sensitive.
        std::vector<constraint_t> differences;
    };
    registerClocks(4);
    // A bound is encoded as twice its value, plus 1 when not strict: x1 - x2 < 4 gives {1, 2, 8}.
    // A negative bound is recorded through its negation: x1 - x2 <= -2 fails when x2 - x1 < 2,
    // hence {2, 1, 4}. A range with values on both sides of zero yields both forms: n in -1..2
    // gives -1, 1, 3, 5 for x1 - x2, and 2, 0, -2, -4 for x2 - x1. There x1 gets the bound 2 from
    // the high end and x2 gets 1 from the negated low end.
    const Case cases[] = {
        {"x1 <= 5", ranged({1}, {}, 5, 5, false), {0, NINF, NINF, NINF}, {0, 5, NINF, NINF}, {}},
        {"x1 > 3", ranged({}, {1}, -3, -3, true), {0, 3, NINF, NINF}, {0, NINF, NINF, NINF}, {}},
        {"x1 - x2 < 4", ranged({1}, {2}, 4, 4, true), {0, 4, NINF, NINF}, {0, 4, NINF, NINF}, {{1, 2, 8}}},
        {"x1 - x2 <= -2", ranged({1}, {2}, -2, -2, false), {0, NINF, 2, NINF}, {0, NINF, 2, NINF}, {{2, 1, 4}}},
        {"x1 - x2 <= n, n in -1..2",
         ranged({1}, {2}, -1, 2, false),
         {0, 2, 1, NINF},
         {0, 2, 1, NINF},
         {{1, 2, -1}, {1, 2, 1}, {1, 2, 3}, {1, 2, 5}, {2, 1, -4}, {2, 1, -2}, {2, 1, 0}, {2, 1, 2}}},
        {"x[i] <= 4, i in 0..2", ranged({1, 2, 3}, {}, 4, 4, false), {0, NINF, NINF, NINF}, {0, 4, 4, 4}, {}},
        {"x[i] >= 2, i in 0..2", ranged({}, {1, 2, 3}, -2, -2, false), {0, 2, 2, 2}, {0, NINF, NINF, NINF}, {}},
        {"x1 - x[i] < n, n in 1..3, i in 1..2",
         ranged({1}, {2, 3}, 1, 3, true),
         {0, 3, NINF, NINF},
         {0, 3, NINF, NINF},
         {{1, 2, 2}, {1, 2, 4}, {1, 2, 6}, {1, 3, 2}, {1, 3, 4}, {1, 3, 6}}},
        // A range past the clock bound limit is cut to it.
        {"x1 <= n, n any int", ranged({1}, {}, INT32_MIN, INT32_MAX, false), {0, NINF, NINF, NINF},
         {0, CLOCK_BOUND_LIMIT, NINF, NINF}, {}},
    };
    for (const Case& c : cases)
    {
        // A fresh info for each case, since visiting an expression adds to what is already there.
        ExtrapolationInfo info;
        c.expression->accept(info);
        EXPECT_EQ(c.lower, info.lowerBounds) << c.name;
        EXPECT_EQ(c.upper, info.upperBounds) << c.name;
        EXPECT_EQ(c.differences, differences(info)) << c.name;
        EXPECT_EQ(c.differences.size(), info.differenceCount()) << c.name;
        EXPECT_EQ(!c.differences.empty(), info.hasDifferences()) << c.name;
    }
    clearRegistries();
}

TEST(ExtrapolationInfo, WideRangesAreKeptAsIntervals)
{
    registerClocks(3);
    ExtrapolationInfo info;
    // x1 - x2 < n with n a plain int: 65,536 values each way.
    ranged({1}, {2}, -32768, 32767, true)->accept(info);
    // 65,536 values for x1 - x2 and as many for the negated x2 - x1.
    EXPECT_EQ(131072u, info.differenceCount());
    std::vector<dbm::constraint_range_t> ranges;
    info.collectDifferenceRanges(ranges);
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(1u, ranges[0].i);
    // Strict bounds encode to even numbers: -32768 * 2 = -65536, and 32767 * 2 = 65534 at the high
    // end.
    EXPECT_EQ(-65536, ranges[0].low);
    EXPECT_EQ(65534, ranges[0].high);
    EXPECT_EQ(2u, ranges[1].i);
    EXPECT_EQ(-65533, ranges[1].low);  // x2 - x1 <= -32767
    EXPECT_EQ(65537, ranges[1].high);  // x2 - x1 <= 32768
    // The low end negated; x1 takes the high end, 32767.
    EXPECT_EQ(32768, info.lowerBounds[2]);
    EXPECT_EQ(32767, info.lowerBounds[1]);
    // The whole int range is cut to the clock bound limit; the encoded
    // bounds still fit.
    ExtrapolationInfo wide;
    ranged({1}, {2}, INT32_MIN, INT32_MAX, false)->accept(wide);
    // Values -CLOCK_BOUND_LIMIT to CLOCK_BOUND_LIMIT are 2 * limit + 1 in number, counted once for
    // each direction. The cast makes the arithmetic 64-bit.
    EXPECT_EQ(2 * (2 * uint64_t(CLOCK_BOUND_LIMIT) + 1), wide.differenceCount());
    clearRegistries();
}

TEST(ExtrapolationInfo, LocationsAndEdgesAddTheirInvariantGuardAndUpdate)
{
    Model model;
    const int32_t x = model.clock("x"), y = model.clock("y");
    const uint32_t p = model.process("P");
    model.location(p, "A", Kind::plain, upper(x, 7));
    model.location(p, "B");
    // The guard supplies the lower bound 2 of y, the update both bounds of x. The fixture's
    // clock-free enabling test is a Lambda whose accept does nothing, so it adds no bounds.
    model.edge(p, 0, 1, "go").clocks(lower(y, 2)).does(conj(upper(x, 9), lower(x, 4)));
    model.build();
    ExtrapolationInfo atA, onEdge, all;
    model.system->processes[0]->locations[0]->accept(atA);
    model["go"]->accept(onEdge);
    model.system->accept(all);
    EXPECT_EQ((std::vector<int32_t>{0, NINF, NINF}), atA.lowerBounds);
    EXPECT_EQ((std::vector<int32_t>{0, 7, NINF}), atA.upperBounds);
    EXPECT_EQ((std::vector<int32_t>{0, 4, 2}), onEdge.lowerBounds);
    EXPECT_EQ((std::vector<int32_t>{0, 9, NINF}), onEdge.upperBounds);
    ExtrapolationInfo merged = atA;
    merged.merge(onEdge);
    // Location B and the edge's synchronisation carry no clock constraints, so A and the edge
    // together account for the whole system. The upper bound of x becomes max(7, 9) = 9.
    EXPECT_EQ(merged, all);
    // Drops the model's reference to the System while its clocks are still registered.
    model.system = nullptr;
    clearRegistries();
}

TEST(ExtrapolationInfo, MergeTouchesOnlyTheCommonClocksAndNeverClockZero)
{
    registerClocks(2);
    ExtrapolationInfo small;
    // This info was sized for two clocks and keeps that length when four are registered
    // afterwards.
    small.lowerBounds[1] = 4;
    registerClocks(4);
    ExtrapolationInfo large;
    // Entry 0 is set to 7 on purpose, to show that a merge does not carry it over.
    large.lowerBounds = {7, 1, 5, 6};
    large.upperBounds = {7, 2, 5, 6};
    large.addDifferences(2, 3, 0, 1, false);
    small.merge(large);
    // Clock 1 takes the maximum, max(4, 1) = 4, and the entries for clocks 2 and 3 are dropped.
    EXPECT_EQ((std::vector<int32_t>{0, 4}), small.lowerBounds);
    EXPECT_EQ((std::vector<int32_t>{0, 2}), small.upperBounds);
    EXPECT_EQ(2u, small.differenceCount());  // the set is united whatever the lengths
    // In the other direction the shorter info raises clock 1 from 1 to 4 and leaves the longer
    // tail as it was.
    large.merge(small);
    EXPECT_EQ((std::vector<int32_t>{7, 4, 5, 6}), large.lowerBounds);
    clearRegistries();
}

TEST(ExtrapolationInfo, IntervalSetsBehaveAsTheEnumeratedSets)
{
    // Random interval additions against a plain set of constraints: the
    // enumeration in set order, the count, equality and the union.
    registerClocks(4);
    // The fixed seed repeats the same sequence on each run, so a reported round can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round)
    {
        ExtrapolationInfo a, b;
        std::set<constraint_t> setA, setB;
        for (int k = 0; k < 12; ++k)
        {
            const bool toA = rng() % 2 == 0;
            // Clocks 1 to 3, where i and j may coincide.
            const uint32_t i = 1 + rng() % 3, j = 1 + rng() % 3;
            // Starts in -6..6 and at most five values per interval make overlaps, adjacent
            // intervals and repeats frequent. The cast precedes the subtraction so that it is
            // signed.
            const int32_t lo = int32_t(rng() % 13) - 6, hi = lo + int32_t(rng() % 5);
            const bool strict = rng() % 2 == 0;
            (toA ? a : b).addDifferences(i, j, lo, hi, strict);
            for (int32_t v = lo; v <= hi; ++v)
            {
                (toA ? setA : setB).insert(constraint_t{i, j, dbm_bound(v, strict)});
            }
        }
        // The std::set is sorted and free of duplicates, so the intervals must be enumerated in
        // that same order.
        EXPECT_EQ(std::vector<constraint_t>(setA.begin(), setA.end()), differences(a)) << round;
        EXPECT_EQ(setA.size(), a.differenceCount()) << round;
        EXPECT_EQ(setA == setB, a == b) << round;
        // The same set built value by value, in reverse, compares equal.
        ExtrapolationInfo single;
        for (auto it = setA.rbegin(); it != setA.rend(); ++it)
        {
            // Decodes the bound: -5 shifts down to -3 and its odd bit means not strict, matching
            // -3 * 2 + 1.
            single.addDifferences(it->i, it->j, it->bound >> 1, it->bound >> 1, (it->bound & 1) == 0);
        }
        EXPECT_TRUE(single == a) << round;
        // Done last because it changes a, which the checks above compare with the set before the
        // union.
        a.merge(b);
        setA.insert(setB.begin(), setB.end());
        EXPECT_EQ(std::vector<constraint_t>(setA.begin(), setA.end()), differences(a)) << round;
    }
    std::ostringstream out;
    ExtrapolationInfo info;
    info.addDifferences(1, 2, 0, 1, true);
    // Encodes to 1, between the 0 and 2 of the strict interval, so the printed list must
    // interleave strict and non-strict bounds.
    info.addDifferences(1, 2, 0, 0, false);
    info.print(out);
    EXPECT_NE(std::string::npos, out.str().find("Difference constraints: x1-x2<0 x1-x2<=0 x1-x2<1 \n"));
    clearRegistries();
}
