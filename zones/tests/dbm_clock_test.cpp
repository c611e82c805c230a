// Clock operations, active-clock changes and point tests on small zones.
#include "zones/dbm.h"

#include "dbm_reference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ref::matrix_t;

using ref::le;
using ref::lt;

// Three clocks: 1 <= x1 <= 3, 2 < x2 <= 6, x3 - x1 <= 0.
class RawClockThreeClocks : public ::testing::Test
{
protected:
    static constexpr uint32_t n = 4;
    matrix_t z = ref::zone(n, {{1, 0, le(3)}, {0, 1, le(-1)}, {2, 0, le(6)}, {0, 2, lt(-2)},
                               {3, 1, le(0)}});
};

TEST_F(RawClockThreeClocks, ReverseDelayKeepsColumnsAlreadyAtZero)
{
    // Column 3 has x3 >= 0 already; a (non-closed) tighter entry below it
    // must not pull it down.
    matrix_t m = z;
    m[3] = DBM_LEQ_ZERO;
    m[2 * n + 3] = le(-7);
    dbm_reverse_delay(m.data(), n, 1);
    EXPECT_EQ(m[3], DBM_LEQ_ZERO);
    // Columns 1 and 2 fall to the tightest of <= 0 and their column.
    EXPECT_EQ(m[1], std::min({DBM_LEQ_ZERO, m[2 * n + 1], m[3 * n + 1]}));
    EXPECT_EQ(m[2], std::min({DBM_LEQ_ZERO, m[1 * n + 2], m[3 * n + 2]}));

    // A later first column leaves the earlier ones alone.
    matrix_t part = z;
    dbm_reverse_delay(part.data(), n, 2);
    EXPECT_EQ(part[1], z[1]);
    EXPECT_NE(part[2], z[2]);
}

TEST_F(RawClockThreeClocks, FreeingAFreeClockChangesNothing)
{
    dbm_free_clock(z.data(), n, 3);
    const matrix_t once = z;
    dbm_free_clock(z.data(), n, 3);
    EXPECT_EQ(z, once);
    EXPECT_EQ(z[3 * n], DBM_LT_INFINITY);
    EXPECT_EQ(z[3], DBM_LEQ_ZERO);
}

TEST_F(RawClockThreeClocks, SetClockValueToZero)
{
    dbm_set_clock_value(z.data(), n, 2, 0);
    EXPECT_EQ(z[2 * n], DBM_LEQ_ZERO);
    EXPECT_EQ(z[2], DBM_LEQ_ZERO);
    EXPECT_EQ(z[2 * n + 2], DBM_LEQ_ZERO);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(z[2 * n + i], z[i]) << i;
        EXPECT_EQ(z[i * n + 2], z[i * n]) << i;
    }
}

TEST_F(RawClockThreeClocks, UpdateClockDegeneratesToCopyAndShift)
{
    matrix_t copied = z;
    matrix_t updated = z;
    dbm_copy_clock(copied.data(), n, 3, 2);
    dbm_update_clock(updated.data(), n, 3, 2, 0);
    EXPECT_EQ(updated, copied);

    matrix_t shifted = z;
    matrix_t self = z;
    dbm_shift_clock(shifted.data(), n, 2, 4);
    dbm_update_clock(self.data(), n, 2, 2, 4);
    EXPECT_EQ(self, shifted);
    EXPECT_EQ(shifted[2 * n], le(10));
    EXPECT_EQ(shifted[2], lt(-6));

    matrix_t same = z;
    dbm_copy_clock(same.data(), n, 2, 2);
    dbm_shift_clock(same.data(), n, 2, 0);
    EXPECT_EQ(same, z);
}

TEST_F(RawClockThreeClocks, SwapTwiceRestores)
{
    matrix_t m = z;
    dbm_swap_clocks(m.data(), n, 1, 2);
    EXPECT_EQ(m[1 * n], z[2 * n]);
    EXPECT_EQ(m[1 * n + 3], z[2 * n + 3]);
    dbm_swap_clocks(m.data(), n, 2, 1);
    EXPECT_EQ(m, z);
}

TEST_F(RawClockThreeClocks, RelaxingKeepsStrictBoundsThatOtherPathsForce)
{
    // x3 - x2 < 1 follows from x3 <= x1 <= 3 and x2 > 2; relaxing row 3
    // alone cannot weaken it, relaxing column 2's lower bound can.
    ASSERT_EQ(z[3 * n + 2], lt(1));
    matrix_t row = z;
    dbm_relax_row(row.data(), n, 3);
    EXPECT_EQ(row[3 * n + 2], lt(1));

    matrix_t all = z;
    dbm_relax_all(all.data(), n);
    EXPECT_EQ(all[3 * n + 2], le(1));
    EXPECT_EQ(all[2], le(-2));
    for (encbound_t b : all) {
        EXPECT_TRUE(b == DBM_LT_INFINITY || !dbm_bound_is_strict(b));
    }
}

TEST(DbmClock, WholeMatrixResets)
{
    const uint32_t n = 3;
    matrix_t m(n * n, -12345);  // not a matrix at all
    dbm_set_unconstrained(m.data(), n);
    EXPECT_EQ(m, ref::unconstrained(n));
    EXPECT_TRUE(dbm_is_unconstrained(m.data(), n));
    EXPECT_TRUE(dbm_is_unbounded(m.data(), n));
    EXPECT_EQ(dbm_first_change_free_all_lower(m.data(), n), 0u);

    matrix_t z = ref::zone(n, {{1, 0, le(4)}, {0, 2, le(-3)}});
    EXPECT_FALSE(dbm_is_unconstrained(z.data(), n));
    EXPECT_FALSE(dbm_is_unbounded(z.data(), n));
    EXPECT_FALSE(dbm_is_lower_bounds_only(z.data(), n));
    dbm_keep_lower_bounds(z.data(), n);
    EXPECT_TRUE(dbm_is_lower_bounds_only(z.data(), n));
    EXPECT_EQ(z[2], le(-3));
    dbm_delay(z.data(), n);
    EXPECT_TRUE(dbm_is_unbounded(z.data(), n));

    // A change of row 0 is found first, at [0][2] here.
    EXPECT_EQ(dbm_first_change_free_all_lower(z.data(), n), 0u + 65536u * 2);
    matrix_t one = ref::zone(n, {{0, 1, le(-1)}});
    EXPECT_EQ(dbm_first_change_free_all_lower(one.data(), n), 65536u);
    dbm_free_all_lower(one.data(), n);
    EXPECT_EQ(dbm_first_change_free_all_lower(one.data(), n), 0u);
    EXPECT_TRUE(dbm_is_unconstrained(one.data(), n));

    EXPECT_TRUE(dbm_is_unbounded(nullptr, 0));
}

TEST(DbmActiveClocks, MapsAcrossWordsAndCopies)
{
    // Old clocks {0, 2, 33}, new {0, 2, 5, 40}: 2 stays, 5 and 40 are new.
    const uint32_t old_set[2] = {(1u << 0) | (1u << 2), 1u << 1};
    const uint32_t new_set[2] = {(1u << 0) | (1u << 2) | (1u << 5), 1u << 8};
    uint32_t table[64];
    int32_t map[64];
    ASSERT_EQ(dbm_map_active_clocks(old_set, new_set, 2, table, map), 4u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[5], 2u);
    EXPECT_EQ(table[40], 3u);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], -1);
    EXPECT_EQ(map[3], -1);

    // Old dimension 3: x1 (clock 2) in [1, 4], x2 (clock 33) = x1 + 1.
    const uint32_t old_n = 3;
    const matrix_t src =
        ref::zone(old_n, {{1, 0, le(4)}, {0, 1, le(-1)}, {2, 1, le(1)}, {1, 2, le(-1)}});
    matrix_t dst(16, 777);
    ASSERT_EQ(dbm_change_active_clocks(src.data(), dst.data(), old_n, old_set, new_set, 2,
                                       table),
              4u);
    EXPECT_EQ(dst[1 * 4], le(4));
    EXPECT_EQ(dst[1], le(-1));
    EXPECT_EQ(dst[2], DBM_LEQ_ZERO);
    EXPECT_EQ(dst[2 * 4], DBM_LT_INFINITY);
    EXPECT_EQ(dst[1 * 4 + 3], le(4));  // x1 - x_new <= upper bound of x1
    EXPECT_TRUE(dbm_is_valid(dst.data(), 4));
}

TEST(DbmActiveClocks, CopyToDimensionOneWritesOnlyTheCorner)
{
    const matrix_t src = ref::unconstrained(3);
    encbound_t dst[2] = {99, 99};
    const int32_t map[1] = {0};
    dbm_copy_mapped(dst, src.data(), 1, 3, map);
    EXPECT_EQ(dst[0], DBM_LEQ_ZERO);
    EXPECT_EQ(dst[1], 99);
}

TEST(DbmPoints, BoundariesAndTolerance)
{
    // 1 <= x1 < 3, x2 - x1 <= 2.
    const uint32_t n = 3;
    const matrix_t z = ref::zone(n, {{0, 1, le(-1)}, {1, 0, lt(3)}, {2, 1, le(2)}});
    struct Case
    {
        double x1, x2;
        bool inside;
    };
    const double eps = 2.220446049250313e-15;
    const Case cases[] = {
        {1.0, 0.0, true},         // on the non-strict lower bound
        {3.0, 0.0, false},        // on the strict upper bound
        {3.0 - 4 * eps, 0.0, true},
        {3.0 - eps / 2, 0.0, false},  // closer to a strict bound than the tolerance
        {1.0 - eps / 2, 0.0, true},   // just outside a non-strict bound, within it
        {1.0 - 4 * eps, 0.0, false},
        {2.0, 4.0, true},
        {2.0, 4.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.x2));
        const double p[3] = {0.0, c.x1, c.x2};
        EXPECT_EQ(dbm_contains_point(p, z.data(), n), c.inside);
        if (c.x1 == std::floor(c.x1) && c.x2 == std::floor(c.x2)) {
            const int32_t q[3] = {0, static_cast<int32_t>(c.x1), static_cast<int32_t>(c.x2)};
            EXPECT_EQ(dbm_contains_int_point(q, z.data(), n), c.inside);
        }
    }
    // Far-apart values do not overflow the difference.
    const int32_t far[3] = {0, 2000000000, -2000000000};
    EXPECT_FALSE(dbm_contains_int_point(far, z.data(), n));
    EXPECT_TRUE(dbm_contains_int_point(nullptr, nullptr, 0));
    EXPECT_TRUE(dbm_contains_point(nullptr, nullptr, 0));
}

}  // namespace
