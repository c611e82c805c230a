// Time predecessors of a federation avoiding a bad set.
#include <gtest/gtest.h>

#include "fed_fixture.h"
#include "zones/fed.h"

using namespace fedtest;
using dbm::dbmref_t;
using dbm::fed_t;

TEST(FedPredt, OneClockAvoidsTheBadInterval)
{
    fed_t good = federation(2, {oneClock(10, 10)});
    fed_t bad = federation(2, {oneClock(3, 5)});
    fed_t g = good;
    g.predt(bad);
    EXPECT_EQ((std::vector<Matrix>{oneClock(5, 10, true, false)}), matrices(g));
    fed_t h = good;
    h.predtMatrix(oneClock(3, 5).data(), 2);
    EXPECT_EQ(matrices(g), matrices(h));
    fed_t i = good;
    i.predtDbm(bad.head()->matrix);
    EXPECT_EQ(matrices(g), matrices(i));
    // Two bad matrices on the way: only what lies above both remains.
    fed_t twoBad = federation(2, {oneClock(3, 5), oneClock(7, 8)});
    fed_t j = good;
    j.predt(twoBad);
    EXPECT_TRUE(j.isSubsetOf(federation(2, {oneClock(8, 10, true, false)})));
    EXPECT_TRUE(federation(2, {oneClock(8, 10, true, false)}).isSubsetOf(j));
}

TEST(FedPredt, EmptyAndSameArguments)
{
    fed_t good = federation(3, {zone(3, {{1, 0, le(4)}, {0, 2, le(-1)}})});
    fed_t down = good;
    down.reverseDelay();
    fed_t g = good;
    g.predt(fed_t(3));
    EXPECT_EQ(matrices(down), matrices(g));
    fed_t h = good;
    h.predtDbm(dbmref_t(3));
    EXPECT_EQ(matrices(down), matrices(h));
    fed_t same = good;
    same.predt(same);
    EXPECT_TRUE(same.isEmpty());
    fed_t empty(3);
    empty.predt(good);
    EXPECT_TRUE(empty.isEmpty());

    EXPECT_TRUE(fed_t(3).isIncludedInPredt(good, good));
    EXPECT_FALSE(good.isIncludedInPredt(good, good));
    EXPECT_FALSE(good.isIncludedInPredt(fed_t(3), fed_t(3)));
    EXPECT_TRUE(good.isIncludedInPredt(good, fed_t(3)));
}

TEST(FedPredt, InclusionCoveredOnlyByTheUnionOfPredecessors)
{
    // good: x = 2 with y in [0,1] or in [1,3].  P = {x = 2, y in [0,3]} lies
    // below good as a whole, but below neither matrix of good alone.
    const fed_t good = federation(3, {zone(3, {{1, 0, le(2)}, {0, 1, le(-2)}, {2, 0, le(1)}}),
                                      zone(3, {{1, 0, le(2)}, {0, 1, le(-2)}, {2, 0, le(3)},
                                               {0, 2, le(-1)}})});
    const fed_t p = federation(3, {zone(3, {{1, 0, le(2)}, {0, 1, le(-2)}, {2, 0, le(3)}})});
    EXPECT_TRUE(p.isIncludedInPredt(good, fed_t(3)));
    const fed_t farBad = federation(3, {zone(3, {{0, 1, le(-5)}}), zone(3, {{0, 2, le(-7)}})});
    EXPECT_TRUE(p.isIncludedInPredt(good, farBad));
    const fed_t onTheWay = federation(3, {zone(3, {{1, 0, le(2)}, {0, 1, le(-2)}, {2, 0, le(1)}})});
    EXPECT_FALSE(p.isIncludedInPredt(good, onTheWay));
}

namespace
{
    // Brute force: from p (scaled by `scale`), some delay t reaches good while
    // no point on the way lies in bad.  Delays are tried in half steps of the
    // grid: with integer constants, the zone of p + t changes only at whole
    // steps, so the half steps see every zone passed through.
    bool reachesAvoiding(const std::vector<Matrix>& good, const std::vector<Matrix>& bad,
                         uint32_t dim, Point p, int32_t scale, int32_t maxDelay)
    {
        for (int32_t t = 0; t <= maxDelay; ++t) {
            if (inMatrices(bad, dim, p, scale)) {
                return false;
            }
            if (inMatrices(good, dim, p, scale)) {
                return true;
            }
            for (uint32_t k = 1; k < dim; ++k) {
                ++p[k];
            }
        }
        return false;
    }
}  // namespace

TEST(FedPredt, RandomAgreesWithABruteForceWalk)
{
    Random rnd(555);
    for (uint32_t dim = 2; dim <= 4; ++dim) {
        // Points on the grid of step 1/(2 dim), delays in steps half as long.
        const int32_t scale = 4 * int32_t(dim), maxc = 3;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " round " + std::to_string(round));
            fed_t good = rnd.fed(dim, 1, 2, maxc), bad = rnd.fed(dim, 1, 3, maxc);
            const std::vector<Matrix> gm = matrices(good), bm = matrices(bad);
            fed_t result = good;
            result.predt(bad);
            const std::vector<Matrix> rm = matrices(result);
            std::vector<Point> points;
            for (const Point& p : samplePoints(rnd, dim, scale / 2, maxc + 1, {gm, bm, rm})) {
                Point q = p;
                for (uint32_t k = 1; k < dim; ++k) {
                    q[k] *= 2;  // onto the finer grid of the delays
                }
                points.push_back(q);
            }
            for (const Point& p : points) {
                const bool expected = reachesAvoiding(gm, bm, dim, p, scale, scale * (maxc + 2));
                ASSERT_EQ(expected, inMatrices(rm, dim, p, scale))
                    << show(good) << "\n" << show(bad);
            }
            // The inclusion test agrees with the computed set.
            fed_t part = result;
            if (!part.isEmpty()) {
                part.subtractDbm(result.head()->matrix);
                EXPECT_TRUE(part.isIncludedInPredt(good, bad));
            }
            fed_t outside = good;
            outside.reverseDelay();
            outside.subtract(result);
            if (!outside.isEmpty()) {
                EXPECT_FALSE(outside.isIncludedInPredt(good, bad));
            }
        }
    }
}
