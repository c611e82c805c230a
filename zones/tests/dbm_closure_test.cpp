// Closure and constraining on small zones, with each routine's own way of
// reporting an empty result: some mark [0][0] with raw -1, some only return
// false.
#include "zones/dbm.h"

#include "dbm_reference.h"

#include <gtest/gtest.h>

namespace {

using ref::matrix_t;

using ref::le;
using ref::lt;

// Three clocks: 1 <= x1 <= 3, x2 <= 5, x3 - x1 < 2.
class RawConstrainThreeClocks : public ::testing::Test
{
protected:
    static constexpr uint32_t n = 4;
    matrix_t z = ref::zone(n, {{1, 0, le(3)}, {0, 1, le(-1)}, {2, 0, le(5)}, {3, 1, lt(2)}});
};

TEST_F(RawConstrainThreeClocks, ConstrainWithTheCurrentBoundChangesNothing)
{
    const matrix_t before = z;
    EXPECT_TRUE(dbm_constrain(z.data(), n, 1, 0, z[1 * n + 0]));
    EXPECT_TRUE(dbm_constrain(z.data(), n, 3, 2, DBM_LT_INFINITY));
    EXPECT_EQ(z, before);
}

TEST_F(RawConstrainThreeClocks, ConstrainWithTheComplementEmptiesAndMarks)
{
    // [0][1] is <= -1 (x1 >= 1); x1 < 1 is its complement.
    ASSERT_EQ(z[1], le(-1));
    EXPECT_EQ(dbm_bound_complement(z[1]), lt(1));
    EXPECT_FALSE(dbm_constrain(z.data(), n, 1, 0, lt(1)));
    EXPECT_EQ(z[0], -1);

    matrix_t w = ref::zone(n, {{1, 0, le(3)}, {0, 1, le(-1)}});
    EXPECT_TRUE(dbm_constrain(w.data(), n, 1, 0, le(1)));  // x1 = 1 still fits
    EXPECT_EQ(w[1 * n], le(1));
}

TEST_F(RawConstrainThreeClocks, ConstrainAllReportsEachKindOfContradiction)
{
    // A constraint contradicting the zone by itself: marked.
    const constraint_t direct[] = {{2, 0, le(4)}, {1, 0, lt(1)}};
    matrix_t a = z;
    EXPECT_FALSE(dbm_constrain_all(a.data(), n, direct, 2));
    EXPECT_EQ(a[0], -1);

    // Two constraints that contradict only through x2: x1 - x2 >= 2 and
    // x2 >= 2 give x1 >= 4 > 3.  The touched closure finds it: no mark.
    const constraint_t combined[] = {{2, 1, le(-2)}, {0, 2, le(-2)}};
    matrix_t b = z;
    EXPECT_FALSE(dbm_constrain_all(b.data(), n, combined, 2));
    EXPECT_NE(b[0], -1);

    matrix_t c = z;
    EXPECT_TRUE(dbm_constrain_all(c.data(), n, nullptr, 0));
    EXPECT_EQ(c, z);
}

TEST_F(RawConstrainThreeClocks, ConstrainIndexedMapsClockFieldsThroughTheTable)
{
    // Positions 0..3 name the matrix clocks 0, 3, 1, 2.
    const uint32_t table[] = {0, 3, 1, 2};
    const constraint_t cs[] = {{2, 0, le(2)}, {0, 1, le(-1)}};  // x1 <= 2, x3 >= 1
    matrix_t got = z;
    ASSERT_TRUE(dbm_constrain_indexed(got.data(), n, table, cs, 2));
    const constraint_t direct[] = {{1, 0, le(2)}, {0, 3, le(-1)}};
    matrix_t want = z;
    ASSERT_TRUE(dbm_constrain_all(want.data(), n, direct, 2));
    EXPECT_EQ(got, want);
}

TEST_F(RawConstrainThreeClocks, ConstrainClockToValue)
{
    matrix_t inside = z;
    ASSERT_TRUE(dbm_constrain_clock_to_value(inside.data(), n, 1, 2));
    EXPECT_EQ(inside[1 * n], le(2));
    EXPECT_EQ(inside[1], le(-2));
    EXPECT_EQ(inside[3 * n], lt(4));  // x3 < x1 + 2 = 4
    EXPECT_TRUE(dbm_is_closed(inside.data(), n));

    // Outside the clock's range on either side: both marks.
    for (int32_t v : {0, 4}) {
        SCOPED_TRACE(v);
        matrix_t out = z;
        EXPECT_FALSE(dbm_constrain_clock_to_value(out.data(), n, 1, v));
        EXPECT_EQ(out[0], -1);
        EXPECT_EQ(out[1 * n + 1], -1);
    }

    // Already fixed at the value: unchanged.
    const matrix_t before = inside;
    EXPECT_TRUE(dbm_constrain_clock_to_value(inside.data(), n, 1, 2));
    EXPECT_EQ(inside, before);
}

TEST_F(RawConstrainThreeClocks, TightenTouchedMarksClocksAndNeverTheMatrix)
{
    uint32_t touched = 0;
    matrix_t a = z;
    EXPECT_TRUE(dbm_tighten_touched(a.data(), n, 2, 3, le(0), &touched));
    EXPECT_EQ(touched, (1u << 2) | (1u << 3));
    EXPECT_EQ(a[2 * n + 3], le(0));
    EXPECT_FALSE(dbm_is_closed(a.data(), n));  // x2 - x1 < 2 now follows

    EXPECT_FALSE(dbm_tighten_touched(a.data(), n, 1, 0, lt(1), &touched));
    EXPECT_NE(a[0], -1);
}

TEST(DbmClosure, EmptinessMarksOfTheClosures)
{
    // x1 - x2 <= -1 and x2 - x1 <= 0: a negative cycle through x1 and x2.
    const uint32_t n = 3;
    matrix_t m = ref::unconstrained(n);
    m[1 * n + 2] = le(-1);
    m[2 * n + 1] = le(0);

    matrix_t full = m;
    EXPECT_FALSE(dbm_closure(full.data(), n));
    EXPECT_EQ(full[0], -1);

    matrix_t pivot = m;
    EXPECT_FALSE(dbm_closure_pivot(pivot.data(), n, 2));
    EXPECT_EQ(pivot[0], -1);

    matrix_t touched = m;
    const uint32_t bits = 1u << 1;
    EXPECT_FALSE(dbm_closure_touched(touched.data(), n, &bits));
    EXPECT_NE(touched[0], -1);

    // A pivot that lies on no cycle finds nothing.
    matrix_t other = m;
    EXPECT_TRUE(dbm_closure_pivot(other.data(), n, 0));
}

TEST(DbmClosure, DegenerateDimensions)
{
    EXPECT_TRUE(dbm_closure(nullptr, 0));
    EXPECT_TRUE(dbm_closure_pivot(nullptr, 0, 0));
    EXPECT_TRUE(dbm_is_closed(nullptr, 0));

    encbound_t one[1] = {DBM_LEQ_ZERO};
    EXPECT_TRUE(dbm_closure(one, 1));
    EXPECT_TRUE(dbm_closure_touched(one, 1, nullptr));
    EXPECT_EQ(one[0], DBM_LEQ_ZERO);

    // Two by two: a tightened entry has nothing to propagate to.
    encbound_t two[4] = {DBM_LEQ_ZERO, le(-2), le(5), DBM_LEQ_ZERO};
    const encbound_t before[4] = {two[0], two[1], two[2], two[3]};
    dbm_closure_after_tighten(two, 2, 0, 1);
    EXPECT_TRUE(std::equal(two, two + 4, before));
}

TEST(DbmClosure, ActiveClosureSkipsClocksNeverCompared)
{
    // x1 - x2 <= 1 and x2 <= 2 imply x1 <= 3 only through pivot 2.
    const uint32_t n = 3;
    matrix_t m = ref::unconstrained(n);
    m[1 * n + 2] = le(1);
    m[2 * n + 0] = le(2);
    const int32_t both[] = {0, 5, 5};
    const int32_t silent[] = {0, 5, DBM_MINUS_INF};

    matrix_t active = m;
    dbm_closure_active(active.data(), n, both, both);
    EXPECT_EQ(active[1 * n], le(3));

    matrix_t skipped = m;
    dbm_closure_active(skipped.data(), n, silent, silent);
    EXPECT_EQ(skipped[1 * n], DBM_LT_INFINITY);

    // Only one of the two arrays marking the clock keeps its pivot.
    matrix_t half = m;
    dbm_closure_active(half.data(), n, silent, both);
    EXPECT_EQ(half[1 * n], le(3));
}

TEST(DbmClosure, ConsistencyChecks)
{
    const uint32_t n = 3;
    const matrix_t z = ref::zone(n, {{1, 0, le(4)}, {0, 2, lt(-1)}});
    EXPECT_TRUE(dbm_is_valid(z.data(), n));
    EXPECT_TRUE(dbm_diagonal_ok(z.data(), n));
    EXPECT_FALSE(dbm_has_negative_diagonal(z.data(), n));

    matrix_t marked = z;
    marked[0] = -1;
    EXPECT_TRUE(dbm_has_negative_diagonal(marked.data(), n));
    EXPECT_FALSE(dbm_is_valid(marked.data(), n));

    matrix_t negative_clock = ref::unconstrained(n);
    negative_clock[1] = le(2);  // x1 >= -2
    EXPECT_FALSE(dbm_is_valid(negative_clock.data(), n));

    matrix_t wide_diagonal = z;
    wide_diagonal[2 * n + 2] = le(1);
    EXPECT_FALSE(dbm_diagonal_ok(wide_diagonal.data(), n));

    matrix_t open = z;
    open[1 * n + 2] = DBM_LT_INFINITY;  // x1 - x2 < 3 follows from x1 <= 4, x2 > 1
    EXPECT_FALSE(dbm_is_valid(open.data(), n));

    EXPECT_TRUE(dbm_is_valid(nullptr, 0));
    EXPECT_TRUE(dbm_diagonal_ok(nullptr, 0));
}

}  // namespace
