// Relation, inclusion, intersection and convex union of two matrices.
#include "zones/dbm.h"

#include "dbm_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ref::matrix_t;

using ref::le;
using ref::lt;

TEST(DbmRelation, CodesByWhichEntriesDiffer)
{
    // Small dimensions are scanned in straight runs of fixed length, four
    // entries at a time, larger ones in a loop: a few dimensions on each
    // side, and every entry finite so that any of them can move both ways.
    for (uint32_t n : {3u, 4u, 5u, 8u, 9u, 17u}) {
        SCOPED_TRACE("dimension " + std::to_string(n));
        std::vector<constraint_t> cuts{{1, 2, le(2)}};
        for (uint32_t k = 1; k < n; ++k) {
            cuts.push_back({k, 0, le(5)});
        }
        matrix_t base = ref::unconstrained(n);
        for (const constraint_t& c : cuts) {
            base[c.i * n + c.j] = c.bound;
        }
        ASSERT_TRUE(ref::close(base, n));
        struct Case
        {
            const char* name;
            uint32_t larger;   // entry made larger in A, or n*n for none
            uint32_t smaller;  // entry made smaller in A, or n*n for none
            dbm::relation_t want;
        };
        const uint32_t none = n * n;
        const Case cases[] = {
            {"same", none, none, DBM_EQUAL},
            {"only [0][0]", 0, none, DBM_EQUAL},
            {"only the last diagonal", none, n * n - 1, DBM_EQUAL},
            {"larger", 1 * n + 2, none, DBM_SUPERSET},
            {"smaller", none, 2 * n + 0, DBM_SUBSET},
            {"larger first", 1, 2 * n + 1, DBM_DIFFERENT},
            {"smaller first", 2 * n + 1, 1, DBM_DIFFERENT},
            {"both in the last entry compared", n * n - 2, 1, DBM_DIFFERENT},
            {"smaller in the last entry compared", none, n * n - 2, DBM_SUBSET},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            matrix_t a = base;
            if (c.larger != none) {
                a[c.larger] += 2;
            }
            if (c.smaller != none) {
                a[c.smaller] -= 2;
            }
            EXPECT_EQ(dbm_relation(a.data(), base.data(), n), c.want);
            // The reverse relation swaps the two inclusion bits.
            const dbm::relation_t reverse = ((c.want & DBM_SUBSET) ? DBM_SUPERSET : 0) |
                                            ((c.want & DBM_SUPERSET) ? DBM_SUBSET : 0);
            EXPECT_EQ(dbm_relation(base.data(), a.data(), n), reverse);
            EXPECT_EQ(dbm_is_subset(a.data(), base.data(), n), (c.want & DBM_SUBSET) != 0);
            EXPECT_EQ(dbm_is_subset(base.data(), a.data(), n), (c.want & DBM_SUPERSET) != 0);
        }
    }
}

TEST(DbmRelation, SameMemoryAndTinyDimensionsAreEqualUnread)
{
    // The matrices are never read: garbage in them must not matter.
    const encbound_t junk[1] = {-77};
    EXPECT_EQ(dbm_relation(junk, junk, 40), DBM_EQUAL);
    EXPECT_TRUE(dbm_is_subset(junk, junk, 40));
    const encbound_t other[1] = {5};
    EXPECT_EQ(dbm_relation(junk, other, 1), DBM_EQUAL);
    EXPECT_EQ(dbm_relation(nullptr, nullptr, 0), DBM_EQUAL);
}

TEST(DbmRelation, LongMatricesDecideAcrossBlocks)
{
    // Dimension 11: 119 compared entries (1 to 119), a difference anywhere.
    const uint32_t n = 11;
    const matrix_t base = ref::unconstrained(n);
    for (uint32_t at : {13u, 17u, 70u, 119u, 120u}) {
        SCOPED_TRACE(at);
        matrix_t a = base;
        a[at] = le(3);
        const bool compared = at < n * n - 1;
        EXPECT_EQ(dbm_relation(a.data(), base.data(), n), compared ? DBM_SUBSET : DBM_EQUAL);
        a[5] = le(-4);
        a[100] = DBM_LT_INFINITY;
        EXPECT_EQ(dbm_relation(a.data(), base.data(), n), DBM_SUBSET) << "infinite entries equal";
    }
}

TEST(DbmRelation, Names)
{
    const std::pair<dbm::relation_t, std::string> names[] = {
        {DBM_DIFFERENT, "Different"}, {DBM_SUPERSET, "Superset"}, {DBM_SUBSET, "Subset"},
        {DBM_EQUAL, "Equal"},         {7, "Error"},               {-1, "Error"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_EQ(dbm_relation_name(code), name);
    }
}

// The smallest kind of disjoint pair that a test of opposite entries cannot
// see: A is x1 <= x2 and x3 < x4 + 2; B is x3 >= x2 + 2 and x1 > x4 + 1.
// Together x1 <= x2 <= x3 - 2 < x4 < x1 - 1.
TEST(DbmIntersect, DisjointOnlyThroughALongCycle)
{
    const uint32_t n = 5;
    const matrix_t a = ref::zone(n, {{1, 2, le(0)}, {3, 4, lt(2)}});
    const matrix_t b = ref::zone(n, {{2, 3, le(-2)}, {4, 1, lt(-1)}});
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t aij = a[i * n + j];
            ASSERT_TRUE(aij >= DBM_LT_INFINITY || b[j * n + i] > dbm_bound_complement(aij))
                << "a pair of entries already contradicts at " << i << "," << j;
        }
    }
    EXPECT_FALSE(dbm_intersects(a.data(), b.data(), n));
    EXPECT_FALSE(dbm_intersects(b.data(), a.data(), n));
    // No single change contradicts: the touched closure finds the cycle
    // and the result is false without the mark.
    matrix_t meet = a;
    EXPECT_FALSE(dbm_intersect(meet.data(), b.data(), n));
    EXPECT_NE(meet[0], -1);
}

TEST(DbmIntersect, EmptinessMarks)
{
    const uint32_t n = 3;
    const matrix_t low = ref::zone(n, {{1, 0, le(2)}});
    const matrix_t high = ref::zone(n, {{0, 1, lt(-2)}});
    const matrix_t touching = ref::zone(n, {{0, 1, le(-2)}});

    EXPECT_FALSE(dbm_intersects(low.data(), high.data(), n));
    matrix_t a = low;
    EXPECT_FALSE(dbm_intersect(a.data(), high.data(), n));
    EXPECT_EQ(a[0], -1);

    // x1 = 2 is the one shared value.
    EXPECT_TRUE(dbm_intersects(low.data(), touching.data(), n));
    matrix_t b = low;
    ASSERT_TRUE(dbm_intersect(b.data(), touching.data(), n));
    EXPECT_EQ(b[1 * n], le(2));
    EXPECT_EQ(b[1], le(-2));

    // Relaxed, the strict x1 > 2 becomes x1 >= 2 and meets x1 <= 2.
    matrix_t out(n * n);
    ASSERT_TRUE(dbm_intersect_relaxed(out.data(), low.data(), high.data(), n));
    EXPECT_EQ(out[1], le(-2));
    const matrix_t far = ref::zone(n, {{0, 1, lt(-3)}});
    EXPECT_FALSE(dbm_intersect_relaxed(out.data(), low.data(), far.data(), n));
    EXPECT_EQ(out[0], -1);

}

TEST(DbmIntersect, DegenerateDimensions)
{
    encbound_t one[1] = {DBM_LEQ_ZERO};
    EXPECT_TRUE(dbm_intersects(one, one, 1));
    encbound_t other[1] = {DBM_LEQ_ZERO};
    EXPECT_TRUE(dbm_intersect(one, other, 1));
    encbound_t out[1] = {77};
    EXPECT_TRUE(dbm_intersect_relaxed(out, one, one, 1));
    EXPECT_EQ(out[0], DBM_LEQ_ZERO);
    EXPECT_TRUE(dbm_intersect_relaxed(nullptr, nullptr, nullptr, 0));
}

TEST(DbmConvexUnion, EntryWiseMaximumLeavesTheCornersAlone)
{
    const uint32_t n = 3;
    matrix_t a = ref::zone(n, {{1, 0, le(2)}, {2, 0, le(2)}});
    const matrix_t b = ref::zone(n, {{0, 1, le(-5)}, {1, 0, le(6)}, {2, 0, le(1)}});
    a[0] = -1;          // [0][0] is not touched ...
    a[n * n - 1] = -1;  // ... nor is [n-1][n-1]
    dbm_convex_union(a.data(), b.data(), n);
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(a[n * n - 1], -1);
    EXPECT_EQ(a[1 * n], le(6));
    EXPECT_EQ(a[2 * n], le(2));
    EXPECT_EQ(a[1], DBM_LEQ_ZERO);
}

}  // namespace
