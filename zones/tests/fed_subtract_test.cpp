// Federation union and exact subtraction.
#include <gtest/gtest.h>

#include "fed_fixture.h"
#include "zones/fed.h"

using namespace fedtest;
using dbm::dbmref_t;
using dbm::fdbm_t;
using dbm::fed_t;

// Cutting [3, 5] out of [0, 10] must leave [0, 3) and (5, 10]. The points 3 and 5 belong to the
// subtracted interval, so the new ends are strict while the old ends 0 and 10 stay weak.
TEST(FedSubtract, IntervalMinusInnerIntervalGivesTwoPieces)
{
    fed_t f = federation(2, {oneClock(0, 10)});
    Matrix b = oneClock(3, 5);
    f.subtractMatrix(b.data());
    std::vector<Matrix> pieces = matrices(f);
    ASSERT_EQ(2u, pieces.size());
    const Matrix below = oneClock(0, 3, false, true), above = oneClock(5, 10, true, false);
    // The order of the pieces is not part of the contract, so both orders pass.
    EXPECT_TRUE((pieces[0] == below && pieces[1] == above) ||
                (pieces[0] == above && pieces[1] == below))
        << show(f);
}

TEST(FedSubtract, ContainingAndDisjointMatrices)
{
    Matrix inner = oneClock(2, 4);
    fed_t f = federation(2, {inner});
    // The copy is taken before f is emptied, so g must still hold the matrix afterwards.
    fed_t g = f;
    Matrix outer = oneClock(1, 6), apart = oneClock(7, 9);
    f.subtractMatrix(outer.data());
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(2u, f.getDimension());

    // A disjoint subtraction must leave the very same stored matrix in place. Comparing the
    // handle's word catches a needless copy, which comparing contents would miss.
    const uintptr_t object = g.head()->matrix.getWord();
    g.subtractMatrix(apart.data());
    ASSERT_EQ(1u, g.size());
    EXPECT_EQ(object, g.head()->matrix.getWord());
}

TEST(FedSubtract, UnconstrainedMatrixRemovesEverythingAndReleasesIt)
{
    Random rnd(7);
    fed_t f = rnd.fed(4, 4, 4, 5);
    fed_t keep = f;
    // Read after the copy and before the subtraction, so an owner that the subtraction adds and
    // does not drop shows up as a higher count.
    const uint32_t before = refs(keep.head()->matrix);
    Matrix all = unconstrained(4);
    f.subtractMatrix(all.data());
    EXPECT_TRUE(f.isEmpty());
    // The copied nodes f held are all released: no extra owner is left.
    EXPECT_EQ(before, refs(keep.head()->matrix));
    // The second route passes a handle instead of a raw matrix. It starts from keep, which the
    // first subtraction must have left whole.
    fed_t h = keep;
    h.subtractDbm(dbmref_t(all.data(), 4));
    EXPECT_TRUE(h.isEmpty());
}

TEST(FedSubtract, DimensionOneAndEmptyArguments)
{
    fed_t one(1);
    one.setZero();
    // At dimension 1 the matrix is the single diagonal entry for the reference clock, so
    // subtracting it leaves nothing. The dimension still has to survive.
    Matrix unit{DBM_LEQ_ZERO};
    one.subtractMatrix(unit.data());
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(1u, one.getDimension());

    fed_t f = federation(2, {oneClock(0, 3)});
    f.subtractDbm(dbmref_t(2));  // empty handle: nothing
    EXPECT_EQ(1u, f.size());
    f.subtract(fed_t(2));
    EXPECT_EQ(1u, f.size());
    // An empty left side stays empty, whatever is subtracted.
    fed_t empty(2);
    empty.subtract(f);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(FedSubtract, SubtractingItselfGivesTheEmptyFederation)
{
    // The two zones overlap and neither contains the other. The argument is the object being
    // changed, so the call must not lose matrices it still has to subtract.
    fed_t f = federation(3, {zone(3, {{1, 0, le(4)}}), zone(3, {{2, 1, lt(2)}})});
    f.subtract(f);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(3u, f.getDimension());
}

TEST(FedSubtract, MinusMatrixFactories)
{
    Matrix a = oneClock(0, 10), b = oneClock(3, 5), apart = oneClock(11, 12);
    dbmref_t ha(a.data(), 2);
    // With nothing to cut, the handle version hands back the caller's own matrix, seen by the
    // equal word. The raw version has no handle to pass on and must make a new matrix.
    fed_t shared = fed_t::dbmMinusMatrix(ha, apart.data(), 2);
    ASSERT_EQ(1u, shared.size());
    EXPECT_EQ(ha.getWord(), shared.head()->matrix.getWord());
    fed_t copied = fed_t::matrixMinusMatrix(a.data(), apart.data(), 2);
    ASSERT_EQ(1u, copied.size());
    EXPECT_NE(ha.getWord(), copied.head()->matrix.getWord());
    EXPECT_EQ(2u, fed_t::dbmMinusMatrix(ha, b.data(), 2).size());
    EXPECT_EQ(2u, fed_t::matrixMinusMatrix(a.data(), b.data(), 2).size());
    EXPECT_TRUE(fed_t::dbmMinusMatrix(dbmref_t(2), b.data(), 2).isEmpty());
    Matrix all = unconstrained(2);
    EXPECT_TRUE(fed_t::matrixMinusMatrix(a.data(), all.data(), 2).isEmpty());
    // An empty result still carries the dimension given in the call.
    EXPECT_EQ(2u, fed_t::matrixMinusMatrix(a.data(), all.data(), 2).getDimension());
}

TEST(FedUnion, SubsumptionKeepsTheLargerAndTheAddedEqual)
{
    const Matrix le5 = oneClock(0, 5), le3 = oneClock(0, 3);
    fed_t f = federation(2, {le5});
    f.unionWithMatrix(le3.data());
    EXPECT_EQ((std::vector<Matrix>{le5}), matrices(f));

    fed_t g = federation(2, {le3});
    g.unionWithMatrix(le5.data());
    EXPECT_EQ((std::vector<Matrix>{le5}), matrices(g));

    // Equal matrices are held once, and the added handle replaces the one already there. The word
    // tells the two apart although their contents are the same.
    dbmref_t added(le5.data(), 2);
    fed_t h = federation(2, {le5});
    h.unionWithDbm(added);
    ASSERT_EQ(1u, h.size());
    EXPECT_EQ(added.getWord(), h.head()->matrix.getWord());
}

TEST(FedUnion, EmptyCases)
{
    Matrix m = oneClock(1, 2);
    fed_t f(2);
    f.unionWithMatrix(m.data());
    EXPECT_EQ((std::vector<Matrix>{m}), matrices(f));

    fed_t g(2);
    g.unionWithDbm(dbmref_t(3));  // takes the empty handle's dimension
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(3u, g.getDimension());

    // A union into an empty federation takes over the other's record instead of copying it, hence
    // the same record pointer.
    fed_t h(2);
    h.unionWith(f);
    EXPECT_EQ(f.record(), h.record());
    // A union with itself must not double the list.
    f.unionWith(f);
    EXPECT_EQ(1u, f.size());
    f.unionWith(fed_t(2));
    EXPECT_EQ(1u, f.size());
}

TEST(FedUnion, UnionFromMovesTheNodes)
{
    const Matrix a = oneClock(0, 2), b = oneClock(1, 3), inner = oneClock(1, 2);
    fed_t f = federation(2, {a, b});
    fed_t g = federation(2, {inner, oneClock(5, 6)});
    f.unionFrom(g);
    EXPECT_TRUE(g.isEmpty());
    // inner lies in a and goes; the rest of g is the shorter list and comes first.
    EXPECT_EQ((std::vector<Matrix>{oneClock(5, 6), a, b}), matrices(f));

    fed_t x = federation(2, {inner});
    // Only inclusions between the two lists count: y keeps both inner and a, although inner lies
    // in a.
    fed_t y = federation(2, {inner, a});
    fed_t::removeMutualInclusions(x.record(), y.record());
    // Of equal matrices the one of the second list stays.
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ(0u, x.size());
    EXPECT_EQ(2u, y.size());
}

// Random federations A and B of 1 to 4 matrices: the point sets of A - B,
// A + B and the other joins agree with plain membership on sampled points.
TEST(FedSubtract, RandomPointSets)
{
    Random rnd(20260101);
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        const int32_t scale = 2 * int32_t(dim), range = 5;
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " round " + std::to_string(round));
            fed_t a = rnd.fed(dim, 1, 4, 4), b = rnd.fed(dim, 1, 4, 4);
            const std::vector<Matrix> am = matrices(a), bm = matrices(b);

            fed_t diff = a;
            diff.subtract(b);
            fed_t sum = a;
            sum.unionWith(b);
            // The call empties its argument, so it gets a copy and b stays usable for the checks
            // below.
            fed_t joined = a, moved = b;
            joined.unionFrom(moved);
            fed_t single = a;
            // Removes the first matrix of b only, so the expected set further down uses bm[0]
            // alone.
            single.subtractDbm(b.head()->matrix);
            fed_t pieces =
                fed_t::matrixMinusMatrix(am[0].data(), bm[0].data(), dim);

            for (const fed_t* f : {&diff, &sum, &joined, &single, &pieces}) {
                EXPECT_EQ("", malformation(*f));
            }
            // The working copies were made from a and b, so a change made in place to something
            // shared would show in these two.
            EXPECT_EQ(am, matrices(a)) << "an operation changed its input";
            EXPECT_EQ(bm, matrices(b));
            // Joining may drop included matrices but must not split any, which bounds the size by
            // the sum.
            EXPECT_LE(sum.size(), am.size() + bm.size());

            const std::vector<Matrix> dm = matrices(diff), pm = matrices(pieces);
            // The pieces of one subtraction are pairwise disjoint.
            for (size_t x = 0; x < pm.size(); ++x) {
                for (size_t y = x + 1; y < pm.size(); ++y) {
                    EXPECT_FALSE(dbm_intersects(pm[x].data(), pm[y].data(), dim));
                }
            }
            // Points are drawn with the inputs and the difference in view. Membership is then
            // worked out from the plain matrices saved before the operations and compared with
            // each result.
            for (const Point& p : samplePoints(rnd, dim, scale, range, {am, bm, dm})) {
                const bool inA = inMatrices(am, dim, p, scale), inB = inMatrices(bm, dim, p, scale);
                const bool inB0 = inMatrix(bm[0].data(), dim, p, scale);
                ASSERT_EQ(inA && !inB, inMatrices(dm, dim, p, scale)) << show(a) << "\n" << show(b);
                ASSERT_EQ(inA || inB, inMatrices(matrices(sum), dim, p, scale));
                ASSERT_EQ(inA || inB, inMatrices(matrices(joined), dim, p, scale));
                ASSERT_EQ(inA && !inB0, inMatrices(matrices(single), dim, p, scale));
                ASSERT_EQ(inMatrix(am[0].data(), dim, p, scale) && !inB0,
                          inMatrices(pm, dim, p, scale));
            }
        }
    }
}
