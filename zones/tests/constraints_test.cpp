// Bound encoding helpers and the constraint order.
#include "zones/constraints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Pins the integer encoding of bounds, the arithmetic on it and the sort order of constraints. A
// raw bound is twice the value, plus one when non-strict, so comparing raw integers also compares
// tightness. The tests use literal raw numbers, so a change of encoding fails here directly.
TEST(BoundEncoding, EncodesValueAndStrictness)
{
    struct Case { int32_t value; bool strict; encbound_t raw; };
    const Case cases[] = {
        {5, false, 11}, {5, true, 10}, {-3, false, -5}, {-3, true, -6},
        {0, false, DBM_LEQ_ZERO}, {0, true, DBM_LT_ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(dbm_bound(c.value, c.strict), c.raw);
        // Decoding must round down for negatives: raw -5 is <=-3, while division truncating toward
        // zero would give -2.
        EXPECT_EQ(dbm_bound_value(c.raw), c.value);
        EXPECT_EQ(dbm_bound_is_strict(c.raw), c.strict);
    }
    // Raw -1, the emptiness mark, reads as "<= -1".
    EXPECT_EQ(dbm_bound_value(-1), -1);
    EXPECT_FALSE(dbm_bound_is_strict(-1));
    EXPECT_EQ(dbm_bound_value(DBM_LT_INFINITY), DBM_INF);
}

TEST(BoundEncoding, FinitenessEndsJustBelowLessThanInfinity)
{
    // 0x7ffffffd is 2 * 1073741822 + 1, the non-strict bound on the largest finite value.
    EXPECT_TRUE(dbm_bound_is_finite(0x7ffffffd));
    EXPECT_FALSE(dbm_bound_is_finite(0x7ffffffe));
    EXPECT_FALSE(dbm_bound_is_finite(0x7fffffff));
    EXPECT_EQ(DBM_LT_INFINITY, 2147483646);
    EXPECT_EQ(DBM_INF, 1073741823);
    EXPECT_EQ(DBM_MINUS_INF, -1073741823);
}

TEST(BoundEncoding, AddComplementRelax)
{
    // The sum is non-strict only when both operands are.
    EXPECT_EQ(dbm_bound_add(7, 4), 10);  // <=3 + <2 is <5
    EXPECT_EQ(dbm_bound_add(7, 5), 11);  // <=3 + <=2 is <=5
    EXPECT_EQ(dbm_bound_add(6, 4), 10);  // <3 + <2 is <5
    EXPECT_EQ(dbm_bound_add(-5, 11), 5);  // <=-3 + <=5 is <=2
    // Infinity absorbs the other operand on either side; plain addition would yield a finite
    // bound.
    EXPECT_EQ(dbm_bound_add(DBM_LT_INFINITY, -7), DBM_LT_INFINITY);
    EXPECT_EQ(dbm_bound_add(-7, DBM_LT_INFINITY), DBM_LT_INFINITY);

    EXPECT_EQ(dbm_bound_complement(DBM_LEQ_ZERO), DBM_LT_ZERO);
    EXPECT_EQ(dbm_bound_complement(DBM_LT_ZERO), DBM_LEQ_ZERO);
    // Not x <= 5 means 0 - x < -5, which is raw -10.
    EXPECT_EQ(dbm_bound_complement(11), -10);  // <=5 leaves < -5 for the reverse

    EXPECT_EQ(dbm_bound_relax(10), 11);
    EXPECT_EQ(dbm_bound_relax(11), 11);
    EXPECT_EQ(dbm_bound_relax(-6), -5);
    EXPECT_EQ(dbm_bound_relax(DBM_LT_INFINITY), DBM_LT_INFINITY);
}

TEST(Constraint, OrderedByFirstClockSecondClockThenBound)
{
    // 0x80000000 must sort last: compared as signed it would be negative and come first.
    std::vector<constraint_t> cs = {
        {2, 0, 5}, {1, 2, 3}, {1, 2, -4}, {0, 1, 1}, {1, 0, 9}, {0x80000000u, 0, 0},
    };
    std::sort(cs.begin(), cs.end());
    const std::vector<constraint_t> expected = {
        {0, 1, 1}, {1, 0, 9}, {1, 2, -4}, {1, 2, 3}, {2, 0, 5}, {0x80000000u, 0, 0},
    };
    EXPECT_EQ(cs, expected);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE((constraint_t{1, 2, 3}), (constraint_t{1, 2, 4}));
}

}  // namespace
