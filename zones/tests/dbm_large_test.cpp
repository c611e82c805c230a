// Dimensions beyond one word of touched clocks (32) and beyond the fixed
// scratch buffers, where the routines switch to more words or to the heap.
#include "zones/dbm.h"

#include "dbm_reference.h"

#include <gtest/gtest.h>

namespace {

using ref::le;
using ref::lt;
using ref::matrix_t;

// Clocks 33..39 lie in the second word of a touched-clock set.
TEST(DbmLarge, TouchedClocksInTheSecondWord)
{
    const uint32_t n = 40;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const matrix_t m = ref::random_closed(rng, n);
        std::vector<constraint_t> list;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t i = 30 + rng() % 10;
            const uint32_t j = rng() % 2 == 0 ? 0 : 30 + rng() % 10;
            list.push_back({i, j, ref::random_bound(rng, -3, 9)});
        }
        matrix_t want = m;
        for (const constraint_t& c : list) {
            want[c.i * n + c.j] = std::min(want[c.i * n + c.j], c.bound);
        }
        const bool nonempty = ref::close(want, n);

        matrix_t all = m;
        ASSERT_EQ(dbm_constrain_all(all.data(), n, list.data(), 3), nonempty);
        if (nonempty) {
            EXPECT_EQ(all, want);
        }

        // The same constraints as a second zone to intersect with.
        matrix_t other = ref::unconstrained(n);
        for (const constraint_t& c : list) {
            other[c.i * n + c.j] = std::min(other[c.i * n + c.j], c.bound);
        }
        if (!ref::close(other, n)) {
            continue;
        }
        EXPECT_EQ(dbm_intersects(m.data(), other.data(), n), nonempty);
        matrix_t meet = m;
        ASSERT_EQ(dbm_intersect(meet.data(), other.data(), n), nonempty);
        if (nonempty) {
            EXPECT_EQ(meet, want);
        }
    }
}

TEST(DbmLarge, TouchedSetsBeyondTheFixedBuffer)
{
    // 300 clocks: ten words of touched bits.
    const uint32_t n = 300;
    matrix_t m = ref::unconstrained(n);
    const constraint_t cs[] = {
        {1, 2, le(3)}, {2, 0, le(5)}, {290, 299, lt(1)}, {299, 0, le(2)},
    };
    ASSERT_TRUE(dbm_constrain_all(m.data(), n, cs, 4));
    EXPECT_EQ(m[1 * n], le(8));
    EXPECT_EQ(m[290 * n], lt(3));
    EXPECT_EQ(m[290 * n + 2], lt(3));  // x2 >= 0
    EXPECT_EQ(m[1 * n + 299], le(8));  // x1 - x299 <= x1 - 0
}

TEST(DbmLarge, ActiveClockMapBeyondTheFixedBuffer)
{
    // Ten words of clock sets: the map has room for 320 clocks.
    uint32_t old_set[10] = {};
    uint32_t new_set[10] = {};
    old_set[0] = new_set[0] = 1;
    old_set[300 / 32] |= 1u << (300 % 32);
    new_set[300 / 32] |= 1u << (300 % 32);
    new_set[310 / 32] |= 1u << (310 % 32);
    const matrix_t src = ref::zone(2, {{1, 0, le(4)}, {0, 1, le(-2)}});
    std::vector<uint32_t> table(320, 99);
    matrix_t dst(9, 12345);
    ASSERT_EQ(dbm_change_active_clocks(src.data(), dst.data(), 2, old_set, new_set, 10,
                                       table.data()),
              3u);
    EXPECT_EQ(table[300], 1u);
    EXPECT_EQ(table[310], 2u);
    EXPECT_EQ(dst, ref::zone(3, {{1, 0, le(4)}, {0, 1, le(-2)}}));
}

}  // namespace
