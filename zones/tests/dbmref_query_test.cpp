// Queries of the single-zone handle: comparisons, points, valuations and
// the textual form.
#include "zones/dbmref.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "zones/dbm.h"
#include "zones/tests/zone_samples.h"

namespace {

using dbm::dbmref_t;
using samples::matrix_t;

// Index 0 is the reference clock, so x is clock 1 and y clock 2 in the expected texts. The table
// has seven names, so index must stay below 7.
struct Names : dbm::ClockNames
{
    std::string getClockName(uint32_t index) const override
    {
        static const char* const names[] = {"t0", "x", "y", "z", "w", "v", "u"};
        return names[index];
    }
};

// A zone of n dimensions from (i, j, bound) constraints on the
// unconstrained matrix.
dbmref_t zone(uint32_t n, std::initializer_list<constraint_t> constraints)
{
    matrix_t m = samples::unconstrained(n);
    // The smaller encoding is the tighter bound, so a constraint can only narrow an entry, and
    // repeated constraints on one pair combine in any order.
    for (const constraint_t& c : constraints)
        m[c.i * n + c.j] = std::min(m[c.i * n + c.j], c.bound);
    // Contradictory constraints have no closed matrix; they yield the empty handle, which still
    // carries its dimension n.
    if (!samples::close(m, n))
        return dbmref_t(n);
    return dbmref_t(m.data(), n);
}

// The second argument of dbm_bound is the strictness: le(5) encodes <= 5, lt(5) encodes < 5. A
// lower bound is written from the reference clock, so {0, 1, le(-3)} means x >= 3.
constexpr encbound_t le(int v) { return dbm_bound(v, false); }
constexpr encbound_t lt(int v) { return dbm_bound(v, true); }

TEST(DbmrefQueryTest, RelationOfHandles)
{
    const dbmref_t big = zone(3, {{1, 0, le(5)}});
    const dbmref_t small = zone(3, {{1, 0, le(3)}});
    // Bounds y where small bounds x: the two zones overlap but neither contains the other, which
    // gives DBM_DIFFERENT.
    const dbmref_t other = zone(3, {{2, 0, le(3)}});
    // Emptiness alone does not make handles equal: two empty zones compare equal only when their
    // dimensions match.
    const dbmref_t empty3(3), empty4(4);
    const dbmref_t big4 = zone(4, {{1, 0, le(5)}});
    struct Case
    {
        const char* name;
        // References let "same handle" put one object on both sides, while "equal records"
        // compares two handles built by separate calls.
        const dbmref_t& a;
        const dbmref_t& b;
        dbm::relation_t relation;
        bool equals;
        // Not strict: true for equal zones as well as for DBM_SUBSET.
        bool subset;
    };
    const dbmref_t bigCopy = zone(3, {{1, 0, le(5)}});
    const dbmref_t emptyCopy(3);
    const Case cases[] = {
        {"same handle", big, big, DBM_EQUAL, true, true},
        {"equal records", big, bigCopy, DBM_EQUAL, true, true},
        {"superset", big, small, DBM_SUPERSET, false, false},
        {"subset", small, big, DBM_SUBSET, false, true},
        {"different", small, other, DBM_DIFFERENT, false, false},
        {"empty of one dimension", empty3, emptyCopy, DBM_EQUAL, true, true},
        {"empty of two dimensions", empty3, empty4, DBM_DIFFERENT, false, false},
        {"empty in non-empty", empty3, big, DBM_SUBSET, false, true},
        {"non-empty over empty", big, empty3, DBM_SUPERSET, false, false},
        {"dimensions differ", big, big4, DBM_DIFFERENT, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.relation, c.a.relation(c.b)) << c.name;
        EXPECT_EQ(c.equals, c.a.equals(c.b)) << c.name;
        EXPECT_EQ(c.subset, c.a.isSubsetOf(c.b)) << c.name;
    }
}

TEST(DbmrefQueryTest, RawComparisons)
{
    const dbmref_t big = zone(3, {{1, 0, le(5)}});
    const dbmref_t small = zone(3, {{1, 0, le(3)}});
    // x >= 6, disjoint from both x <= 5 and x <= 3.
    const dbmref_t far = zone(3, {{0, 1, le(-6)}});
    const dbmref_t empty(3);

    EXPECT_EQ(DBM_SUPERSET, big.relationRaw(small.getMatrix(), 3));
    // A dimension other than the handle's own gives DBM_DIFFERENT, although small's entries
    // describe a subset.
    EXPECT_EQ(DBM_DIFFERENT, big.relationRaw(small.getMatrix(), 2));
    EXPECT_EQ(DBM_SUBSET, empty.relationRaw(small.getMatrix(), 3));
    // The matrix has only nine entries, so the dimensions must settle the answer before sixteen
    // are read.
    EXPECT_EQ(DBM_DIFFERENT, empty.relationRaw(small.getMatrix(), 4));

    // No dimension is passed, so the matrix must have the handle's own.
    EXPECT_TRUE(big.equalsRaw(big.getMatrix()));
    EXPECT_FALSE(big.equalsRaw(small.getMatrix()));
    EXPECT_FALSE(empty.equalsRaw(big.getMatrix()));

    EXPECT_TRUE(big.isSupersetOfRaw(small.getMatrix()));
    // Unlike isSubsetOf on handles, the raw subset and superset tests are strict: a matrix is
    // neither for itself.
    EXPECT_FALSE(big.isSupersetOfRaw(big.getMatrix()));
    EXPECT_FALSE(empty.isSupersetOfRaw(small.getMatrix()));
    EXPECT_TRUE(small.isSubsetOfRaw(big.getMatrix()));
    EXPECT_FALSE(small.isSubsetOfRaw(small.getMatrix()));
    EXPECT_TRUE(empty.isSubsetOfRaw(small.getMatrix()));

    EXPECT_TRUE(big.intersects(small));
    EXPECT_FALSE(small.intersects(far));
    // An empty zone shares no point with another, whichever side it is on.
    EXPECT_FALSE(empty.intersects(big));
    EXPECT_FALSE(big.intersects(empty));
    EXPECT_FALSE(big.intersectsRaw(far.getMatrix(), 3));
    EXPECT_TRUE(big.intersectsRaw(small.getMatrix(), 3));
    EXPECT_FALSE(empty.intersectsRaw(far.getMatrix(), 3));
}

TEST(DbmrefQueryTest, BoundsQueries)
{
    const dbmref_t free = zone(3, {{1, 0, le(5)}});
    // y > 1: a single clock with a positive lower bound is enough to make the answer false.
    const dbmref_t above = zone(3, {{0, 2, lt(-1)}});
    EXPECT_TRUE(free.hasZeroLowerBounds());
    EXPECT_FALSE(above.hasZeroLowerBounds());
    EXPECT_FALSE(dbmref_t(3).hasZeroLowerBounds());
    // With only the reference clock there is no lower bound to fail, whereas the empty zone above
    // answers false.
    EXPECT_TRUE(zone(1, {}).hasZeroLowerBounds());

    // x <= 5, y <= 7, x - y <= 1: for x: max(5 - 0, 7 - value([2][1])).
    const dbmref_t bounded = zone(3, {{1, 0, le(5)}, {2, 0, le(7)}, {1, 2, le(1)}});
    // Closure sets [2][1] to 7, from y <= 7 and x >= 0, so the second term is 7 - 7 = 0 and x's
    // own bound of 5 wins.
    EXPECT_EQ(5, bounded.maxUpperMinusDifference(1));
    // For y the other term is 5 - 1 = 4, from x <= 5 and x - y <= 1, so 7 wins.
    EXPECT_EQ(7, bounded.maxUpperMinusDifference(2));
    EXPECT_EQ(DBM_INF, zone(3, {}).maxUpperMinusDifference(1));
    EXPECT_EQ(DBM_INF, zone(1, {}).maxUpperMinusDifference(0));
    // The empty zone answers with the opposite extreme, which keeps it apart from an unbounded
    // clock.
    EXPECT_EQ(DBM_MINUS_INF, dbmref_t(3).maxUpperMinusDifference(1));

    encbound_t out[9] = {};
    dbmref_t(3).copyTo(out, 3);
    // An empty zone has no matrix to copy; it is marked by -1 in the first entry alone.
    EXPECT_EQ(-1, out[0]);
    // Overwrites the mark, so that a write by the next call would show.
    out[0] = 5;
    dbmref_t(0).copyTo(out, 0); // no room for the empty mark
    EXPECT_EQ(5, out[0]);
    bounded.copyTo(out, 3);
    EXPECT_TRUE(bounded.equalsRaw(out));
}

TEST(DbmrefQueryTest, Points)
{
    const dbmref_t z = zone(3, {{1, 0, le(5)}, {0, 2, lt(-1)}}); // x <= 5, y > 1
    const double inside[] = {0, 5, 1.5};
    // y = 1 lies on the strict bound y > 1 and so outside, while x = 5 on its non-strict bound is
    // allowed.
    const double onStrict[] = {0, 5, 1};
    EXPECT_TRUE(z.containsPoint(inside, 3));
    EXPECT_FALSE(z.containsPoint(onStrict, 3));
    EXPECT_TRUE(z.containsValuation(dbm::valuation_t{0, 5, 1.5}));
    EXPECT_FALSE(dbmref_t(3).containsPoint(inside, 3));
    // 2 is the smallest integer that satisfies y > 1.
    EXPECT_TRUE(z.containsIntPoint(std::vector<int32_t>{0, 5, 2}));
    EXPECT_FALSE(z.containsIntPoint(std::vector<int32_t>{0, 6, 2}));
    const int32_t point[] = {0, 0, 2};
    EXPECT_TRUE(z.containsIntPoint(point, 3));
    EXPECT_FALSE(dbmref_t(3).containsIntPoint(point, 3));
}

TEST(DbmrefQueryTest, ComputePointChoices)
{
    struct Case
    {
        const char* name;
        dbmref_t z;
        // The value expected for x: the lower bound itself if it is not strict, else one above it
        // if that still fits, else the middle, as 1.5 between 1 and 2.
        double x;
    };
    const Case cases[] = {
        {"1 < x < 2", zone(2, {{0, 1, lt(-1)}, {1, 0, lt(2)}}), 1.5},
        {"1 < x <= 2", zone(2, {{0, 1, lt(-1)}, {1, 0, le(2)}}), 2},
        {"x >= 1", zone(2, {{0, 1, le(-1)}}), 1},
        {"x > 1", zone(2, {{0, 1, lt(-1)}}), 2},
        {"x == 4", zone(2, {{0, 1, le(-4)}, {1, 0, le(4)}}), 4},
        {"unconstrained", zone(2, {}), 0},
    };
    for (const Case& c : cases) {
        // Starts from -1, a value no case expects, so a clock left unset is noticed.
        dbm::valuation_t v(2, -1);
        // A true flag means the clock is still to be chosen; computePoint clears it once the clock
        // has its value.
        bool flags[2] = {true, true};
        EXPECT_TRUE(c.z.computePoint(v, flags)) << c.name;
        EXPECT_EQ(0, v[0]) << c.name;
        EXPECT_EQ(c.x, v[1]) << c.name;
        EXPECT_FALSE(flags[1]) << c.name;
    }

    // A fixed clock bounds the others: x - y == 1 with y fixed at 2.5.
    const dbmref_t diff = zone(3, {{1, 2, le(1)}, {2, 1, le(-1)}});
    dbm::valuation_t v{0, 0, 2.5};
    // Only x is open, so its one possible value is 2.5 + 1 = 3.5, and y must come back unchanged.
    bool flags[3] = {false, true, false};
    EXPECT_TRUE(diff.computePoint(v, flags));
    EXPECT_EQ(3.5, v[1]);
    EXPECT_EQ(2.5, v[2]);
}

TEST(DbmrefQueryTest, GetValuationErrors)
{
    dbm::valuation_t v(3);
    try {
        dbmref_t(3).getValuation(v);
        // Reached only if nothing was thrown. The explicit try is there because the message is
        // checked too, and it differs between an empty zone and a valuation that does not fit.
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("No clock valuation for empty DBMs", e.what());
    }
    // x <= 3 while x is already fixed at 10: no completion lies inside.
    const dbmref_t z = zone(3, {{1, 0, le(3)}});
    v = {0, 10, 0};
    bool flags[3] = {false, false, true};
    try {
        z.getValuation(v, flags);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("Clock valuation", e.what());
    }
}

TEST(DbmrefQueryTest, RandomValuationsLieInTheirZone)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 600; ++round) {
        // Dimensions 2 to 7, which the eight flags below can hold.
        const uint32_t n = 2 + round % 6;
        const matrix_t m = samples::randomZone(rng, n, 1 + rng() % 10, 8);
        const dbmref_t z(m.data(), n);
        dbm::valuation_t v(n);
        ASSERT_NO_THROW(z.getValuation(v)) << samples::print(m, n);
        EXPECT_TRUE(z.containsValuation(v)) << samples::print(m, n);

        // Keep a random subset of the found values and choose the rest again.
        std::vector<char> keep(n);
        bool flags[8];
        for (uint32_t k = 0; k < n; ++k)
            flags[k] = rng() % 2 == 0;
        // This must succeed: the kept values come from a point of the zone, so at least that point
        // completes them.
        EXPECT_TRUE(z.computePoint(v, flags)) << samples::print(m, n);
    }
}

TEST(DbmrefQueryTest, DelayToEnter)
{
    const dbmref_t z = zone(3, {{0, 1, le(-3)}, {1, 0, le(6)}, {0, 2, lt(-2)}});
    double delay = -1;
    double inside[] = {0, 4, 3};
    EXPECT_TRUE(z.delayToEnter(inside, 3, delay));
    EXPECT_EQ(0, delay);

    double below[] = {0, 1, 1};
    // x needs 2 to reach 3 and y needs more than 1 to pass 2, so the larger wait, 2, decides.
    EXPECT_TRUE(z.delayToEnter(below, 3, delay));
    EXPECT_NEAR(2.0, delay, 1e-12);
    EXPECT_EQ(0, below[0]) << "the point is restored";

    // x is already inside [3, 6]; y must go strictly past 2, so the delay is just over 1.
    double strictBelow[] = {0, 3.5, 1};
    EXPECT_TRUE(z.delayToEnter(strictBelow, 3, delay));
    EXPECT_GT(delay, 1.0);
    EXPECT_NEAR(1.0, delay, 1e-12);

    // Delay only raises clocks, so x = 7 can never return to x <= 6. Failure is reported as false
    // with a delay of DBL_MAX.
    double above[] = {0, 7, 3};
    EXPECT_FALSE(z.delayToEnter(above, 3, delay));
    EXPECT_EQ(DBL_MAX, delay);

    EXPECT_FALSE(dbmref_t(3).delayToEnter(inside, 3, delay));
    EXPECT_EQ(DBL_MAX, delay);
}

// A strict lower bound is entered just past it, however large the numbers:
// the margin past the bound must survive the rounding of the point.
TEST(DbmrefQueryTest, DelayToEnterPastLargeStrictLowerBounds)
{
    const struct
    {
        // The strict lower bound on x; from is where x starts, below it.
        int32_t lower;
        double from;
    } cases[] = {{4, 2.5}, {10, 0}, {100, 0.5}, {4000, 3999.75}, {1, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        const dbmref_t z = zone(2, {{0, 1, lt(-c.lower)}});
        double p[] = {0, c.from};
        double delay = -1;
        ASSERT_TRUE(z.delayToEnter(p, 2, delay));
        EXPECT_NEAR(c.lower - c.from, delay, 1e-9);
        // Checks the rounded sum: from 3999.75, a margin finer than the spacing of doubles near
        // 4000 would vanish and leave x on the excluded bound.
        EXPECT_GT(c.from + delay, double(c.lower));
        // Lowering the reference clock by the delay raises every difference x - x0 by it, which
        // equals letting the time pass without touching x.
        p[0] = -delay;
        EXPECT_TRUE(z.containsPoint(p, 2));
    }
}

TEST(DbmrefQueryTest, RandomDelaysAreTheSmallestThatEnter)
{
    std::mt19937 rng(99);
    // Counts quarters, so the clocks start between 0 and 10 and quarter steps are exact in a
    // double.
    std::uniform_int_distribution<int> quarter(0, 40);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const uint32_t n = 2 + round % 4;
        const matrix_t m = samples::randomZone(rng, n, 2 + rng() % 6, 8);
        const dbmref_t z(m.data(), n);
        std::vector<double> p(n, 0);
        for (uint32_t k = 1; k < n; ++k)
            p[k] = quarter(rng) * 0.25;
        double delay;
        const bool enters = z.delayToEnter(p.data(), n, delay);
        // Brute force on the quarter grid: the first delay that enters.
        double first = -1;
        // Tries delays from 0 to 50 and stops at the first that enters.
        for (int t = 0; t <= 200 && first < 0; ++t) {
            std::vector<double> q = p;
            for (uint32_t k = 1; k < n; ++k)
                q[k] += t * 0.25;
            if (dbm_contains_point(q.data(), m.data(), n))
                first = t * 0.25;
        }
        if (!enters)
            continue;
        ++found;
        std::vector<double> q = p;
        q[0] -= delay;
        EXPECT_TRUE(dbm_contains_point(q.data(), m.data(), n)) << samples::print(m, n);
        // The grid can miss: strict bounds may leave only the delays between two neighbouring
        // quarters, and then there is nothing to compare with.
        if (first >= 0) {
            EXPECT_LE(delay, first + 1e-9) << samples::print(m, n);
            // The delays that enter form one interval, and first - 0.25 is not in it, so the
            // smallest lies beyond that.
            EXPECT_GT(delay, first - 0.25) << samples::print(m, n);
        }
    }
    // Guards against a run in which nearly every round was skipped and little was checked.
    EXPECT_GT(found, 50);
}

TEST(DbmrefQueryTest, TextualForms)
{
    const Names names;
    struct Case
    {
        const char* text;
        dbmref_t z;
    };
    // The texts also fix which implied bounds appear. From x <= 4 and y <= x follows y <= 4, which
    // is left out; from x == 2 and x == y follows y == 2, which is printed. With x - y == 2, y >=
    // 0 yields the printed 2<=x.
    const Case cases[] = {
        {"false", dbmref_t(3)},
        {"true", zone(3, {})},
        {"true", zone(1, {})},
        {"(x<=3)", zone(2, {{1, 0, le(3)}})},
        {"(x<3)", zone(2, {{1, 0, lt(3)}})},
        {"(2<=x)", zone(2, {{0, 1, le(-2)}})},
        {"(2<x)", zone(2, {{0, 1, lt(-2)}})},
        {"(1<=x && x<=3)", zone(2, {{0, 1, le(-1)}, {1, 0, le(3)}})},
        {"(x==3)", zone(3, {{0, 1, le(-3)}, {1, 0, le(3)}})},
        {"(x-y<=2)", zone(3, {{1, 2, le(2)}})},
        {"(x-y<-1)", zone(3, {{1, 2, lt(-1)}})},
        {"(x<y)", zone(3, {{1, 2, lt(0)}})},
        {"(x<=y)", zone(3, {{1, 2, le(0)}})},
        {"(x==y)", zone(3, {{1, 2, le(0)}, {2, 1, le(0)}})},
        {"(2<=x && x-y==2)", zone(3, {{1, 2, le(2)}, {2, 1, le(-2)}})},
        {"(x==2 && x==y && y==2)", zone(3, {{1, 0, le(2)}, {0, 1, le(-2)}, {1, 2, le(0)}, {2, 1, le(0)}})},
        {"(1<x && x<=4 && y<=x)", zone(3, {{0, 1, lt(-1)}, {1, 0, le(4)}, {2, 1, le(0)}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.z.toString(names));
}

} // namespace
