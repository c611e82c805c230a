#include "explore/zone_signature.h"
#include "state_fixture.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <random>

using fixture::matrix_t;

namespace {

/** m further constrained by a few random bounds; m itself when they would empty it. */
matrix_t narrowed(std::mt19937& rng, matrix_t m, uint32_t n)
{
    for (int k = int(rng() % 4); k > 0; --k)
    {
        const uint32_t i = rng() % n, j = rng() % n;
        if (i == j)
        {
            continue;
        }
        matrix_t next = m;
        const int32_t value = int32_t(rng() % 9) - 3;
        if (dbm_constrain(next.data(), n, i, j, dbm_bound(value, rng() % 2 == 0)))
        {
            m = next;
        }
    }
    return m;
}

// Against the exact relation: a zone inside another (or equal to it) is
// never refuted, at dimensions whose entries have bits of their own and at
// larger ones whose entries share bits.
TEST(ZoneSignature, NeverRefutesAnInclusion)
{
    std::mt19937 rng(20261219);
    int refuted = 0;
    for (uint32_t n : {2u, 3u, 5u, 8u, 9u, 12u})
    {
        for (int round = 0; round < 400; ++round)
        {
            const matrix_t outer = fixture::randomZone(rng, n);
            // Half the pairs are inclusions by construction, half independent.
            const matrix_t inner = round % 2 == 0 ? narrowed(rng, outer, n) : fixture::randomZone(rng, n);
            const ZoneSignature a = ZoneSignature::of(inner.data(), n);
            const ZoneSignature b = ZoneSignature::of(outer.data(), n);
            const dbm::relation_t r = dbm_relation(inner.data(), outer.data(), n);
            if (r == DBM_SUBSET || r == DBM_EQUAL)
            {
                ASSERT_TRUE(a.mayLieInside(b)) << "dimension " << n << "\n"
                                               << fixture::describe(inner.data(), n) << " inside "
                                               << fixture::describe(outer.data(), n);
            }
            if (r == DBM_SUPERSET || r == DBM_EQUAL)
            {
                ASSERT_TRUE(b.mayLieInside(a)) << "dimension " << n;
            }
            refuted += !a.mayLieInside(b);
        }
    }
    // The filter is of use only if it refutes a fair share of the pairs.
    EXPECT_GT(refuted, 200);
}

// Zones of one discrete part that order two clocks differently, or bound a
// clock that the other leaves free.
TEST(ZoneSignature, RefutesOrderAndBoundDifferences)
{
    const uint32_t n = 3;
    matrix_t free = fixture::unconstrained(n);
    matrix_t xBeforeY = free, yBeforeX = free, xAtMost5 = free;
    ASSERT_TRUE(dbm_constrain(xBeforeY.data(), n, 1, 2, dbm_bound(0, false)));   // x - y <= 0
    ASSERT_TRUE(dbm_constrain(yBeforeX.data(), n, 2, 1, dbm_bound(0, true)));    // y - x < 0
    ASSERT_TRUE(dbm_constrain(xAtMost5.data(), n, 1, 0, dbm_bound(5, false)));   // x <= 5
    struct Case
    {
        const matrix_t* inner;
        const matrix_t* outer;
        bool may;
    };
    const Case cases[] = {
        {&xBeforeY, &yBeforeX, false}, {&yBeforeX, &xBeforeY, false},
        {&free, &xAtMost5, false},     {&xAtMost5, &free, true},
        {&xBeforeY, &free, true},      {&free, &xBeforeY, false},
        {&xBeforeY, &xBeforeY, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.may, ZoneSignature::of(c.inner->data(), n).mayLieInside(ZoneSignature::of(c.outer->data(), n)))
            << fixture::describe(c.inner->data(), n) << " inside " << fixture::describe(c.outer->data(), n);
    }
}

}  // namespace

namespace {

// The vector scan against the word-at-a-time one, over every prefix of
// random signature arrays in which a few entries are comparable with the
// state's and the rest set apart.
TEST(ZoneSignature, FastScanFindsWhatThePlainScanFinds)
{
    std::mt19937_64 rng(77);
    for (int round = 0; round < 200; ++round)
    {
        const ZoneSignature s{rng(), rng()};
        const size_t n = size_t(rng() % 40);
        std::vector<uint64_t> f(n), z(n);
        for (size_t k = 0; k < n; ++k)
        {
            switch (rng() % 6)
            {
            case 0:  // inside the state's zone: at least the state's bits
                f[k] = s.finite | rng();
                z[k] = s.nonPositive | rng();
                break;
            case 1:  // around it: at most the state's bits
                f[k] = s.finite & rng();
                z[k] = s.nonPositive & rng();
                break;
            default:
                f[k] = rng();
                z[k] = rng();
            }
        }
        for (size_t k = 0; k <= n; ++k)
        {
            ASSERT_EQ(lastComparablePlain(f.data(), z.data(), k, s), lastComparable(f.data(), z.data(), k, s))
                << "round " << round << ", prefix " << k;
        }
    }
}

}  // namespace
