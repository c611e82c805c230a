// Federation comparisons, intersection and point tests, and the hash.
#include <gtest/gtest.h>

#include "fed_fixture.h"
#include "zones/fed.h"

using namespace fedtest;
using dbm::dbmref_t;
using dbm::fed_t;

namespace
{
    // One clock: A = [0,2], B = (2,4] and their union C = [0,4].
    struct SplitInterval : ::testing::Test
    {
        // A and B share no point and leave no gap: 2 belongs to A alone. Hence their union is
        // exactly C, although C fits into neither of them.
        Matrix a = oneClock(0, 2), b = oneClock(2, 4, true, false), c = oneClock(0, 4);
        fed_t ab = federation(2, {a, b}), cf = federation(2, {c});
    };
}  // namespace

// C is a subset of the list {A, B} only when the two are taken together. The same question is
// asked through a federation, a raw matrix and a handle, and the answers must agree.
TEST_F(SplitInterval, ExactInclusionSeesTheUnion)
{
    EXPECT_TRUE(ab.isSubsetOf(cf));
    EXPECT_TRUE(cf.isSubsetOf(ab));
    EXPECT_EQ(DBM_EQUAL, cf.exactRelation(ab));
    EXPECT_EQ(DBM_EQUAL, ab.exactRelation(cf));
    EXPECT_TRUE(ab.containsMatrix(c.data(), 2));
    EXPECT_TRUE(dbm::isSubsetOfFederation(dbmref_t(c.data(), 2), ab));
    EXPECT_EQ(DBM_EQUAL, ab.exactRelationWithMatrix(c.data(), 2));
    EXPECT_EQ(DBM_EQUAL, ab.exactRelationWithDbm(dbmref_t(c.data(), 2)));
}

TEST_F(SplitInterval, CheapRelationMissesTheUnion)
{
    // C contains A and B one by one, but neither of them contains C: the
    // cheap relation has the superset bit only, the exact one both.
    EXPECT_EQ(DBM_SUPERSET, cf.relation(ab));
    // The mirrored case: A and B each lie in C, which gives the subset bit, but no matrix of ab
    // contains C by itself.
    EXPECT_EQ(DBM_SUBSET, ab.relation(cf));
    EXPECT_EQ(DBM_SUBSET, ab.relationWithMatrix(c.data(), 2));
    // [1, 3] lies inside the union, but it sticks out of both A and B and contains neither, so
    // comparing matrix by matrix finds no relation.
    EXPECT_EQ(DBM_DIFFERENT, ab.relationWithMatrix(oneClock(1, 3).data(), 2));
    EXPECT_EQ(DBM_SUPERSET, cf.relationWithDbm(dbmref_t(a.data(), 2)));
}

TEST(FedCompare, RelationOfEmptyAndOtherDimensions)
{
    const Matrix m = oneClock(0, 1);
    fed_t e2(2), e2b(2), e3(3), f = federation(2, {m});
    // Cases in which the cheap and the exact relation must agree. Two empty federations are equal
    // only if their dimensions match; with different dimensions they count as different.
    struct Case
    {
        const fed_t* x;
        const fed_t* y;
        dbm::relation_t expected;
    } cases[] = {
        {&e2, &e2b, DBM_EQUAL},      {&e2, &f, DBM_SUBSET}, {&f, &e2, DBM_SUPERSET},
        {&e2, &e3, DBM_DIFFERENT},   {&f, &f, DBM_EQUAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.x->relation(*c.y));
        EXPECT_EQ(c.expected, c.x->exactRelation(*c.y));
    }
    // A handle built from a dimension alone is an empty zone, so it is ordered like an empty
    // federation of that dimension.
    EXPECT_EQ(DBM_EQUAL, e2.relationWithDbm(dbmref_t(2)));
    EXPECT_EQ(DBM_SUBSET, e2.relationWithDbm(dbmref_t(m.data(), 2)));
    EXPECT_EQ(DBM_SUPERSET, f.relationWithDbm(dbmref_t(2)));
    EXPECT_EQ(DBM_DIFFERENT, f.relationWithDbm(dbmref_t(3)));
    EXPECT_EQ(DBM_SUBSET, e2.relationWithMatrix(m.data(), 2));
    EXPECT_EQ(DBM_EQUAL, f.exactRelationWithMatrix(m.data(), 2));
    EXPECT_EQ(DBM_SUBSET, e2.exactRelationWithMatrix(m.data(), 2));
    EXPECT_EQ(DBM_DIFFERENT, f.exactRelationWithMatrix(unconstrained(3).data(), 3));
    EXPECT_EQ(DBM_SUBSET, e2.matrixWiseRelation(m.data(), 2));
}

TEST(FedCompare, SingleMatrixInclusions)
{
    // small lies within big, and apart meets neither, so a test over the list can succeed for one
    // matrix and fail for the other.
    const Matrix small = oneClock(1, 2), big = oneClock(0, 5), apart = oneClock(7, 8);
    fed_t f = federation(2, {small, apart});
    fed_t empty(2);
    dbmref_t hb(big.data(), 2), hs(small.data(), 2);
    // Holds because there is no matrix that could stick out of big.
    EXPECT_TRUE(empty.isIncludedInDbm(hb));
    EXPECT_FALSE(f.isIncludedInDbm(dbmref_t(2)));
    // small fits into [0, 5], but apart does not, and inclusion needs every matrix of the list to
    // fit.
    EXPECT_FALSE(f.isIncludedInDbm(hb));
    EXPECT_TRUE(f.isIncludedInMatrix(unconstrained(2).data(), 2));
    // The empty zone is included in whatever the list holds. With a raw matrix and an empty list,
    // as tested below, there is no matrix to contain it and the answer is false.
    EXPECT_TRUE(f.dbmIncludedInSome(dbmref_t(2)));
    EXPECT_TRUE(f.dbmIncludedInSome(hs));
    EXPECT_FALSE(f.dbmIncludedInSome(hb));
    EXPECT_FALSE(empty.matrixIncludedInSome(small.data(), 2));
    EXPECT_TRUE(f.holdsEqualMatrix(small.data(), 2));
    EXPECT_FALSE(f.holdsEqualMatrix(big.data(), 2));
    EXPECT_TRUE(f.holdsEqualDbm(hs));
    // An empty handle counts as held although no entry equals it, provided that the dimension
    // matches.
    EXPECT_TRUE(f.holdsEqualDbm(dbmref_t(2)));
    EXPECT_FALSE(f.holdsEqualDbm(dbmref_t(3)));
    EXPECT_TRUE(dbm::isSubsetOfFederation(dbmref_t(2), empty));
    EXPECT_FALSE(dbm::isSubsetOfFederation(hs, empty));
    // The point 0 of [0, 5] is in neither [1, 2] nor [7, 8], so even the union does not cover it.
    EXPECT_FALSE(dbm::isSubsetOfFederation(hb, f));
}

TEST(FedCompare, IntersectionTests)
{
    fed_t f = federation(2, {oneClock(0, 1), oneClock(4, 5)});
    // Meets f in the single point x = 5, from [4, 5] and [5, 6]. Every other pair of intervals is
    // disjoint, so the search has to reach the last pair.
    fed_t g = federation(2, {oneClock(2, 3), oneClock(5, 6)});
    // Fits exactly into the gap between 1 and 4 that f leaves open.
    fed_t h = federation(2, {oneClock(2, 3)});
    fed_t empty(2);
    EXPECT_TRUE(f.intersects(f));
    // An empty federation has no common point even with itself, so a shortcut for identical
    // operands must still check for emptiness.
    EXPECT_FALSE(empty.intersects(empty));
    EXPECT_TRUE(f.intersects(g));
    EXPECT_FALSE(f.intersects(h));
    EXPECT_FALSE(f.intersects(empty));
    EXPECT_FALSE(f.intersectsDbm(dbmref_t(2)));
    EXPECT_TRUE(f.intersectsDbm(dbmref_t(oneClock(1, 2).data(), 2)));
    EXPECT_FALSE(dbm::intersectsAny(dbmref_t(2), f));
    EXPECT_TRUE(dbm::intersectsAny(dbmref_t(oneClock(5, 9).data(), 2), f));
}

TEST(FedCompare, SatisfiesOnOneClock)
{
    fed_t f = federation(2, {oneClock(0, 5)});
    fed_t empty(2);
    // satisfies asks whether some point meets the bound, not whether all do: on [0, 5] the bound x
    // <= 3 holds for a part and gives true. The limits matter: x <= 0 is met by 0 and x >= 5 by 5,
    // while x < 0 and x > 5 are met by no point.
    struct Case
    {
        uint32_t i, j;
        encbound_t bound;
        bool expected;
    } cases[] = {
        {1, 0, le(3), true},  {1, 0, le(0), true},   {1, 0, lt(0), false},
        {0, 1, le(-5), true}, {0, 1, lt(-5), false}, {1, 0, le(9), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, f.satisfies(c.i, c.j, c.bound)) << c.i << c.j << c.bound;
        EXPECT_FALSE(empty.satisfies(c.i, c.j, c.bound));
    }
}

TEST(FedCompare, PointsAndBounds)
{
    const Matrix m = zone(3, {{1, 0, le(4)}, {0, 2, le(-1)}});  // x <= 4, y >= 1
    fed_t f = federation(3, {m});
    // The first point is a corner, with x = 4 and y = 1 lying exactly on non-strict bounds, so it
    // belongs to the zone. The second passes x <= 4 by a half.
    const double in[] = {0, 4, 1}, out[] = {0, 4.5, 1};
    EXPECT_TRUE(f.containsPoint(in, 3));
    EXPECT_FALSE(f.containsPoint(out, 3));
    // y has no upper bound, so 7 is accepted, while y = 0 breaks y >= 1.
    const int32_t iin[] = {0, 0, 7}, iout[] = {0, 0, 0};
    EXPECT_TRUE(f.containsIntegerPoint(iin, 3));
    EXPECT_FALSE(f.containsIntegerPoint(iout, 3));
    EXPECT_FALSE(f.isUnbounded());
    EXPECT_FALSE(f.hasLowerBoundsAtZero());

    // One matrix with the property is enough: m has neither of the two, and the unconstrained
    // matrix supplies both.
    fed_t g = federation(3, {m, unconstrained(3)});
    EXPECT_TRUE(g.isUnbounded());
    EXPECT_TRUE(g.hasLowerBoundsAtZero());
    EXPECT_FALSE(fed_t(3).isUnbounded());
    EXPECT_FALSE(fed_t(3).hasLowerBoundsAtZero());
    fed_t one(1);
    // setZero makes the federation non-empty. Without a real clock there is nothing to bound, so
    // both properties hold, in contrast to the empty federations above.
    one.setZero();
    EXPECT_TRUE(one.isUnbounded());
    EXPECT_TRUE(one.hasLowerBoundsAtZero());
}

TEST(FedCompare, MaxUpperValue)
{
    // With no matrix there is no upper bound to report, and DBM_MINUS_INF is the neutral start of
    // a maximum.
    EXPECT_EQ(DBM_MINUS_INF, fed_t(3).maxUpperValue(1));
    fed_t free = federation(3, {unconstrained(3)});
    EXPECT_EQ(DBM_INF, free.maxUpperValue(1));
    // x <= 4 in one matrix, x <= 7 in the other, an unbounded third: 7.
    fed_t f = federation(3, {zone(3, {{1, 0, le(4)}}), zone(3, {{1, 0, lt(7)}, {2, 0, le(1)}}),
                             unconstrained(3)});
    // The result is a plain value without strictness, so x < 7 counts as 7. The infinite bound of
    // the third matrix does not win over a finite one.
    EXPECT_EQ(7, f.maxUpperValue(1));
}

TEST(FedCompare, HashIgnoresTheOrder)
{
    const Matrix a = oneClock(0, 2), b = oneClock(3, 4);
    const fed_t ab = federation(2, {a, b}), ba = federation(2, {b, a});
    EXPECT_EQ(ab.hash(17), ba.hash(17));
    // The seed takes part in the result, so callers can chain hashes.
    EXPECT_NE(ab.hash(17), ab.hash(18));
    EXPECT_NE(ab.hash(0), federation(2, {a}).hash(0));
    // With no matrix to mix in, the seed comes back unchanged.
    EXPECT_EQ(17u, fed_t(2).hash(17));
    fed_t copy = ab;
    copy.makeUnique();  // the reversed copy hashes alike
    EXPECT_EQ(ab.hash(5), copy.hash(5));
}

// Random federations: exact inclusion and relations agree with the point
// sets, and the cheap relation never claims more than the exact one.
TEST(FedCompare, RandomRelationsAgreeWithPointSets)
{
    Random rnd(424242);
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        // Constants stop at 4, so a range of 5 also samples points just outside the zones.
        const int32_t scale = 2 * int32_t(dim), range = 5;
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " round " + std::to_string(round));
            fed_t a = rnd.fed(dim, 1, 4, 4), b = rnd.fed(dim, 1, 4, 4);
            if (round % 3 == 0) {
                b.unionWith(a);  // make inclusion happen often
            }
            if (round % 5 == 0) {
                // Every fifth round b becomes a without its first matrix, which makes it a subset
                // of a.
                fed_t part = a;
                part.subtractDbm(a.head()->matrix);
                // Nothing is left when the rest of a covers the first matrix or a has no other.
                // Then b stays as it was, since the code below reads its first matrix.
                if (!part.isEmpty()) {
                    b = part;
                }
            }
            const std::vector<Matrix> am = matrices(a), bm = matrices(b);
            const bool aInB = a.isSubsetOf(b), bInA = b.isSubsetOf(a);
            const dbm::relation_t exact = a.exactRelation(b), cheap = a.relation(b);
            // The relation is a pair of bits: both set means equal, none means different.
            EXPECT_EQ((aInB ? DBM_SUBSET : 0) | (bInA ? DBM_SUPERSET : 0), exact);
            // A bit set in the cheap result but not in the exact one would claim an inclusion that
            // does not hold. Missing bits are allowed.
            EXPECT_EQ(0, cheap & ~exact) << "cheap " << cheap << " exact " << exact;
            fed_t rest = a;
            rest.subtract(b);
            EXPECT_EQ(aInB, rest.isEmpty());
            if (!rest.isEmpty()) {
                // A witness of non-inclusion lies in A and not in B.
                Point p;
                bool found = false;
                // pointInside can miss a thin zone on its grid, so it gets up to 50 tries. If none
                // succeeds, the witness check is skipped rather than failed.
                for (int k = 0; k < 50 && !found; ++k) {
                    found = pointInside(rnd, rest.head()->matrix.getMatrix(), dim, scale, 20, p);
                }
                if (found) {
                    EXPECT_TRUE(inMatrices(am, dim, p, scale));
                    EXPECT_FALSE(inMatrices(bm, dim, p, scale));
                }
            }
            const Matrix& b0 = bm[0];
            const bool b0InA = a.containsMatrix(b0.data(), dim);
            EXPECT_EQ(b0InA, dbm::isSubsetOfFederation(b.head()->matrix, a));
            EXPECT_EQ(0, a.relationWithMatrix(b0.data(), dim) &
                             ~a.exactRelationWithMatrix(b0.data(), dim));
            EXPECT_EQ(0, a.relationWithDbm(b.head()->matrix) &
                             ~a.exactRelationWithDbm(b.head()->matrix));

            bool someCommon = false;
            for (const Point& p : samplePoints(rnd, dim, scale, range, {am, bm})) {
                const bool inA = inMatrices(am, dim, p, scale), inB = inMatrices(bm, dim, p, scale);
                const bool inB0 = inMatrix(b0.data(), dim, p, scale);
                // Samples can refute an inclusion but not prove one, so the checks run only from
                // the claimed inclusion to the points.
                if (aInB && inA) {
                    ASSERT_TRUE(inB) << show(a) << "\n" << show(b);
                }
                if (bInA && inB) {
                    ASSERT_TRUE(inA) << show(a) << "\n" << show(b);
                }
                if (b0InA && inB0) {
                    ASSERT_TRUE(inA);
                }
                someCommon = someCommon || (inA && inB);
                std::vector<double> d(dim);
                for (uint32_t k = 0; k < dim; ++k) {
                    // containsPoint takes real coordinates, while samples are scaled integers:
                    // with scale 6, a 9 stands for 1.5.
                    d[k] = double(p[k]) / scale;
                }
                ASSERT_EQ(inA, a.containsPoint(d.data(), dim));
            }
            // a and b meet exactly when a - (a - b) is not empty.
            fed_t both = a;
            both.subtract(rest);
            EXPECT_EQ(!both.isEmpty(), a.intersects(b));
            EXPECT_EQ(a.intersects(b), b.intersects(a));
            // Checked in one direction only, because sampling may miss a small common part.
            if (someCommon) {
                EXPECT_TRUE(a.intersects(b));
            }
            fed_t withB0 = a, outsideB0 = a;
            outsideB0.subtractDbm(b.head()->matrix);
            // The same identity for a single matrix. With a = [0, 4] and b's matrix [3, 6], the
            // first difference is [0, 3), and removing that from a leaves [3, 4], so they
            // intersect.
            withB0.subtract(outsideB0);
            EXPECT_EQ(!withB0.isEmpty(), a.intersectsDbm(b.head()->matrix));
        }
    }
}
