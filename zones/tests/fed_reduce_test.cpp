// Federation intersection, reductions and convex hulls.
#include <gtest/gtest.h>

#include <functional>

#include "fed_fixture.h"
#include "zones/fed.h"

using namespace fedtest;
using dbm::dbmref_t;
using dbm::fdbm_t;
using dbm::fed_t;

namespace
{
    // mergeReduce on a record held alone, so that no copy reverses the list.
    fed_t merged(fed_t f)
    {
        // This changes the record in place. The random test below calls makeUnique before the same
        // routine, because its handle shares the record with `pieces`.
        fed_t::mergeReduce(f.record(), f.getDimension());
        return f;
    }
}  // namespace

TEST(FedIntersect, EmptyAndSameRecord)
{
    fed_t f = federation(2, {oneClock(0, 3), oneClock(5, 6)});
    fed_t g = f;
    g.intersectionWith(fed_t(2));
    EXPECT_TRUE(g.isEmpty());
    const dbm::fedrecord_t* r = f.record();
    // Target and argument are one record, so the result is f itself: the record stays and both
    // matrices remain.
    f.intersectionWith(f);
    EXPECT_EQ(r, f.record());
    EXPECT_EQ(2u, f.size());
    fed_t e(2);
    e.intersectionWith(f);
    EXPECT_TRUE(e.isEmpty());
    fed_t h = f;
    h.intersectionWithDbm(dbmref_t(2));
    EXPECT_TRUE(h.isEmpty());
}

TEST(FedIntersect, ASharedContainingMatrixTakesTheArgumentItself)
{
    const Matrix big = oneClock(0, 10), small = oneClock(2, 3);
    dbmref_t hb(big.data(), 2), hs(small.data(), 2);
    fed_t shared(2);
    shared.assignDbm(hb);  // the matrix has two owners
    // The matrix of [0,10] has two owners, hb and the node, and [2,3] lies inside it. The result
    // equals the argument, so the node takes hs over instead of copying the big matrix to tighten
    // it.
    shared.intersectionWithDbm(hs);
    ASSERT_EQ(1u, shared.size());
    EXPECT_EQ(hs.getWord(), shared.head()->matrix.getWord());

    fed_t alone = federation(2, {big});  // its matrix has one owner
    // With a single owner the node keeps a matrix of its own: the values of `small`, but not the
    // word of hs.
    alone.intersectionWithDbm(hs);
    ASSERT_EQ(1u, alone.size());
    EXPECT_NE(hs.getWord(), alone.head()->matrix.getWord());
    EXPECT_EQ(small, matrices(alone)[0]);

    // Two shared matrices strictly contain the argument: it is taken once.
    dbmref_t left(oneClock(0, 5).data(), 2), right(oneClock(2, 10).data(), 2);
    fed_t twice(2);
    twice.assignDbm(left);
    twice.unionWithDbm(right);
    ASSERT_EQ(2u, twice.size());
    twice.intersectionWithMatrix(small.data());
    EXPECT_EQ((std::vector<Matrix>{small}), matrices(twice));
    EXPECT_EQ(1u, refs(left));
    EXPECT_EQ(1u, refs(right));
}

TEST(FedReduce, MergeReduceOfOneClock)
{
    struct Case
    {
        std::vector<Matrix> in;
        std::vector<Matrix> out;
    } cases[] = {
        {{oneClock(0, 3), oneClock(3, 5, true, false)}, {oneClock(0, 5)}},
        {{oneClock(0, 3, false, true), oneClock(3, 5, true, false)},
         {oneClock(0, 3, false, true), oneClock(3, 5, true, false)}},
        {{oneClock(0, 1), oneClock(4, 5)}, {oneClock(0, 1), oneClock(4, 5)}},
        {{oneClock(1, 2), oneClock(1, 2)}, {oneClock(1, 2)}},
        {{oneClock(1, 2), oneClock(0, 4)}, {oneClock(0, 4)}},
        {{oneClock(0, 4), oneClock(1, 2), oneClock(5, 6), oneClock(4, 5, true, false)},
         {oneClock(0, 6)}},
    };
    // [0,3] and (3,5] join to [0,5], but [0,3) and (3,5] miss the point 3 and stay apart. The last
    // case takes two merges in a row: [0,4] and [5,6] have a gap until (4,5] links them, so a
    // merged matrix must be tried against the rest again.
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, matrices(merged(federation(2, c.in))));
    }
    fed_t one(1), other(1);
    one.setZero();
    other.setZero();
    fed_t two = one;
    two.appendFrom(other);  // two equal unit matrices
    EXPECT_EQ(1u, merged(two).size());
}

TEST(FedReduce, ConvexHulls)
{
    fed_t f = federation(2, {oneClock(0, 1), oneClock(4, 5)});
    // The hull may add points: 3 lies in [0,5] but in neither part.
    f.convexHull();
    EXPECT_EQ((std::vector<Matrix>{oneClock(0, 5)}), matrices(f));
    fed_t e(2);
    e.convexHull();
    EXPECT_TRUE(e.isEmpty());

    const Matrix m = oneClock(7, 8);
    dbmref_t hm(m.data(), 2);
    fed_t g(2);
    // The hull with an empty federation is the argument itself, so g shares the matrix of hm
    // instead of copying it.
    g.convexUnionWithDbm(hm);
    ASSERT_EQ(1u, g.size());
    EXPECT_EQ(hm.getWord(), g.head()->matrix.getWord());
    g.convexUnionWithMatrix(oneClock(2, 3).data());
    EXPECT_EQ((std::vector<Matrix>{oneClock(2, 8)}), matrices(g));
    fed_t h = federation(2, {oneClock(1, 2)});
    // Every matrix of the argument counts: the lowest lower bound, 1, and the highest upper bound,
    // 10, give [1,10].
    h.convexUnionWith(federation(2, {oneClock(4, 5), oneClock(9, 10)}));
    EXPECT_EQ((std::vector<Matrix>{oneClock(1, 10)}), matrices(h));
    fed_t k(2);
    k.convexUnionWithMatrix(m.data());
    EXPECT_EQ((std::vector<Matrix>{m}), matrices(k));
}

TEST(FedReduce, RemoveCoveredKeepsTheCoveringMatrix)
{
    const Matrix a = oneClock(0, 2), b = oneClock(2, 4), c = oneClock(0, 4);
    fed_t f = federation(2, {a, b, c});
    // a and b lie in c, yet c is also covered by a and b together. Testing each matrix against the
    // full original list would drop all three, so a matrix may go only while those covering it
    // stay.
    fed_t::removeCovered(f.record());
    EXPECT_EQ((std::vector<Matrix>{c}), matrices(f));

    // c = a | b, but not one matrix contains the others: c goes.
    const Matrix x = oneClock(0, 3), y = oneClock(1, 4);
    // [1,3] lies in x. Only x holds [0,1) and only y holds (3,4], so neither of these can go.
    fed_t g = federation(2, {oneClock(1, 3), x, y});
    fed_t::removeCovered(g.record());
    EXPECT_EQ((std::vector<Matrix>{x, y}), matrices(g));
}

TEST(FedReduce, RemoveIncludedAndRemoveIncludedIn)
{
    const Matrix a = oneClock(0, 2), b = oneClock(1, 2), c = oneClock(5, 6);
    fed_t f = federation(2, {b, a, c, a});
    // Inclusion is tested between single matrices: b lies in a, and of the two equal copies of a
    // one must survive, or their points would be lost.
    fed_t::removeIncluded(f.record(), 2);
    EXPECT_EQ((std::vector<Matrix>{a, c}), matrices(f));

    fed_t g = federation(2, {a, c, oneClock(0, 1), oneClock(1, 6)});
    g.removeIncludedIn(federation(2, {oneClock(0, 3), oneClock(2, 6)}));
    // [1,6] is covered only by the union: it stays.
    EXPECT_EQ((std::vector<Matrix>{oneClock(1, 6)}), matrices(g));
    // Each matrix is included in itself, so removing against the same federation leaves nothing.
    g.removeIncludedIn(g);
    EXPECT_TRUE(g.isEmpty());
}

TEST(FedReduce, ReductionsOfSharedRecordsLeaveTheOtherHandle)
{
    const std::vector<Matrix> parts{oneClock(0, 1), oneClock(1, 2), oneClock(2, 3)};
    for (auto reduce : {&fed_t::reduceThroughHull, &fed_t::regroupReduce, &fed_t::partitionReduce}) {
        fed_t f = federation(2, parts);
        // The second handle makes the reduction work on another record. Comparing `other` with
        // `parts` also shows that its list order was not touched.
        fed_t other = f;
        (f.*reduce)();
        EXPECT_EQ(parts, matrices(other));
        EXPECT_EQ((std::vector<Matrix>{oneClock(0, 3)}), matrices(f));
    }
}

// Intersection is the intersection of the point sets; every reduction keeps
// the point set and never adds matrices.
TEST(FedReduce, RandomPointSets)
{
    Random rnd(77);
    using Reduce = std::function<void(fed_t&)>;
    // The first three routines take a raw record and change it directly, so makeUnique has to run
    // first, or `pieces`, which shares the record, would change too. The last three detach by
    // themselves.
    const std::vector<std::pair<const char*, Reduce>> reductions{
        {"mergeReduce", [](fed_t& f) { f.makeUnique(); fed_t::mergeReduce(f.record(), f.getDimension()); }},
        {"removeIncluded",
         [](fed_t& f) { f.makeUnique(); fed_t::removeIncluded(f.record(), f.getDimension()); }},
        {"removeCovered", [](fed_t& f) { f.makeUnique(); fed_t::removeCovered(f.record()); }},
        {"reduceThroughHull", [](fed_t& f) { f.reduceThroughHull(); }},
        {"regroupReduce", [](fed_t& f) { f.regroupReduce(); }},
        {"partitionReduce", [](fed_t& f) { f.partitionReduce(); }},
    };
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        // A point stores integers in units of 1/scale: for dim 3 the scale is 6, and 7 means 7/6.
        // The fine step lets the dim - 1 clocks have distinct fractional parts, which strict
        // bounds can tell apart.
        const int32_t scale = 2 * int32_t(dim), range = 5;
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " round " + std::to_string(round));
            fed_t a = rnd.fed(dim, 1, 4, 4), b = rnd.fed(dim, 1, 4, 4);
            // Pieces of a subtraction touch each other: good merging input.
            fed_t pieces = a;
            pieces.subtract(rnd.fed(dim, 1, 2, 4));
            pieces.unionWith(rnd.fed(dim, 1, 2, 4));
            // Taken before the operations: they define the expected point sets and, compared again
            // below, show that working on copies left a and `pieces` alone.
            const std::vector<Matrix> am = matrices(a), bm = matrices(b), pm = matrices(pieces);

            fed_t both = a;
            both.intersectionWith(b);
            fed_t withFirst = a;
            withFirst.intersectionWithDbm(b.head()->matrix);
            fed_t withRaw = a;
            // bm[0] is the matrix at the head of b, so the raw form and the handle form above must
            // give the same set.
            withRaw.intersectionWithMatrix(bm[0].data());
            fed_t hull = pieces;
            hull.convexHull();
            std::vector<fed_t> reduced;
            for (const auto& r : reductions) {
                fed_t f = pieces;
                r.second(f);
                EXPECT_LE(f.size(), pieces.size()) << r.first;
                reduced.push_back(f);
            }
            for (const fed_t* f : {&both, &withFirst, &withRaw, &hull}) {
                EXPECT_EQ("", malformation(*f));
            }
            for (const fed_t& f : reduced) {
                EXPECT_EQ("", malformation(f));
            }
            EXPECT_EQ(am, matrices(a));
            EXPECT_EQ(pm, matrices(pieces));
            const auto points = samplePoints(rnd, dim, scale, range, {am, bm, pm});
            for (const Point& p : points) {
                const bool inA = inMatrices(am, dim, p, scale), inB = inMatrices(bm, dim, p, scale);
                const bool inB0 = inMatrix(bm[0].data(), dim, p, scale);
                const bool inP = inMatrices(pm, dim, p, scale);
                ASSERT_EQ(inA && inB, inMatrices(matrices(both), dim, p, scale))
                    << show(a) << "\n" << show(b);
                ASSERT_EQ(inA && inB0, inMatrices(matrices(withFirst), dim, p, scale));
                ASSERT_EQ(inA && inB0, inMatrices(matrices(withRaw), dim, p, scale));
                // Only this direction holds for the hull, which may also contain points outside
                // the pieces.
                if (inP) {
                    ASSERT_TRUE(inMatrices(matrices(hull), dim, p, scale));
                }
                for (size_t k = 0; k < reduced.size(); ++k) {
                    ASSERT_EQ(inP, inMatrices(matrices(reduced[k]), dim, p, scale))
                        << reductions[k].first << "\n" << show(pieces);
                }
            }
        }
    }
}
