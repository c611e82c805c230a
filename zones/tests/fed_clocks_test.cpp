// Federation clock operations, constraining, extrapolation and valuations.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <stdexcept>

#include "fed_fixture.h"
#include "zones/extrapolation.h"
#include "zones/fed.h"

using namespace fedtest;
using dbm::dbmref_t;
using dbm::fed_t;

namespace
{
    // Two clocks x (1) and y (2): a = {x <= 5, y >= 2}, b = {x - y <= 0}.
    struct TwoClocks : ::testing::Test
    {
        // Bounds use the form x_i - x_j <= v, with clock 0 as the constant zero. So {0, 2, le(-2)}
        // reads 0 - y <= -2, which is y >= 2.
        Matrix a = zone(3, {{1, 0, le(5)}, {0, 2, le(-2)}});
        Matrix b = zone(3, {{1, 2, le(0)}});
        // Built from a and b, so it must stay declared after them: members are initialized in
        // declaration order.
        fed_t f = federation(3, {a, b});
    };

    // The raw operation applied to a copy of each matrix, in the order of a
    // copy on write of the list: reversed.
    std::vector<Matrix> each(const std::vector<Matrix>& ms, uint32_t dim,
                             const std::function<void(encbound_t*, uint32_t)>& op)
    {
        // Only a federation that shares its list ends up in this order. A federation that owns its
        // list keeps the input order, so tests of that case build their expected list themselves.
        std::vector<Matrix> out(ms.rbegin(), ms.rend());
        for (Matrix& m : out) {
            op(m.data(), dim);
        }
        return out;
    }
}  // namespace

TEST_F(TwoClocks, PerMatrixOperationsMatchTheRawRoutines)
{
    // Taken before the first operation, since it serves twice: as the input of the raw routines
    // and as the reference that f must still match afterwards.
    const std::vector<Matrix> ms = matrices(f);
    // Each row pairs a federation method with the raw routine that must give the same bounds for
    // the same arguments. updateClock has three rows because two argument patterns reduce to
    // simpler operations: offset 0 must equal dbm_copy_clock, and a clock updated from itself must
    // equal dbm_shift_clock by the offset.
    struct Case
    {
        const char* name;
        std::function<void(fed_t&)> fed;
        // The signature is fixed to matrix and dimension. Routines that need more arguments are
        // wrapped in a lambda that supplies them, while dbm_delay and its like fit directly.
        std::function<void(encbound_t*, uint32_t)> raw;
    } cases[] = {
        {"delay", [](fed_t& g) { g.delay(); }, dbm_delay},
        {"reverseDelay", [](fed_t& g) { g.reverseDelay(); },
         [](encbound_t* m, uint32_t n) { dbm_reverse_delay(m, n, 1); }},
        {"resetClock", [](fed_t& g) { g.resetClock(1, 3); },
         [](encbound_t* m, uint32_t n) { dbm_set_clock_value(m, n, 1, 3); }},
        {"freeClock", [](fed_t& g) { g.freeClock(2); },
         [](encbound_t* m, uint32_t n) { dbm_free_clock(m, n, 2); }},
        {"swapClocks", [](fed_t& g) { g.swapClocks(1, 2); },
         [](encbound_t* m, uint32_t n) { dbm_swap_clocks(m, n, 1, 2); }},
        {"copyClock", [](fed_t& g) { g.copyClock(2, 1); },
         [](encbound_t* m, uint32_t n) { dbm_copy_clock(m, n, 2, 1); }},
        {"shiftClock", [](fed_t& g) { g.shiftClock(2, 2); },
         [](encbound_t* m, uint32_t n) { dbm_shift_clock(m, n, 2, 2); }},
        {"updateClock", [](fed_t& g) { g.updateClock(1, 2, 1); },
         [](encbound_t* m, uint32_t n) { dbm_update_clock(m, n, 1, 2, 1); }},
        {"updateClock0", [](fed_t& g) { g.updateClock(1, 2, 0); },
         [](encbound_t* m, uint32_t n) { dbm_copy_clock(m, n, 1, 2); }},
        {"updateClockSelf", [](fed_t& g) { g.updateClock(2, 2, 1); },
         [](encbound_t* m, uint32_t n) { dbm_shift_clock(m, n, 2, 1); }},
        {"freeUpper", [](fed_t& g) { g.freeUpper(1); },
         [](encbound_t* m, uint32_t n) { dbm_free_upper(m, n, 1); }},
        {"freeLower", [](fed_t& g) { g.freeLower(2); },
         [](encbound_t* m, uint32_t n) { dbm_free_lower(m, n, 2); }},
        {"freeAllLower", [](fed_t& g) { g.freeAllLower(); }, dbm_free_all_lower},
        {"keepLowerBounds", [](fed_t& g) { g.keepLowerBounds(); }, dbm_keep_lower_bounds},
        {"relaxAll", [](fed_t& g) { g.relaxAll(); }, dbm_relax_all},
        {"relaxRow", [](fed_t& g) { g.relaxRow(1); },
         [](encbound_t* m, uint32_t n) { dbm_relax_row(m, n, 1); }},
        {"relaxColumn", [](fed_t& g) { g.relaxColumn(2); },
         [](encbound_t* m, uint32_t n) { dbm_relax_column(m, n, 2); }},
    };
    for (const Case& c : cases) {
        // The copy shares f's record, which forces the operation to copy before it writes. A fresh
        // g per row also keeps one operation from feeding the next.
        fed_t g = f;
        c.fed(g);
        // Vectors are compared in list order, so this checks the reversal made by the copy as well
        // as the bounds.
        EXPECT_EQ(each(ms, 3, c.raw), matrices(g)) << c.name;
        EXPECT_EQ(ms, matrices(f)) << c.name << " changed a shared record";
    }
}

// Updating a clock from itself with offset 0, shifting by 0 and copying a clock onto itself are
// identities, and should not cost a copy of the shared record.
TEST_F(TwoClocks, NeutralArgumentsChangeNothing)
{
    fed_t g = f;
    g.updateClock(1, 1, 0);
    g.shiftClock(1, 0);
    g.copyClock(2, 2);
    // Comparing record identity is stricter than comparing matrices: a needless copy would hold
    // equal bounds but have another record.
    EXPECT_EQ(f.record(), g.record());
    // An empty federation has no matrix to work on, yet the operation must leave it empty and keep
    // its dimension.
    fed_t e(3);
    e.delay();
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(3u, e.getDimension());
}

TEST_F(TwoClocks, Constraining)
{
    fed_t g = f;
    // x >= 6 leaves only b's part.
    EXPECT_TRUE(g.constrainOne(0, 1, le(-6)));
    // Matrix a has x <= 5, so x >= 6 empties it and it must leave the list rather than stay as an
    // empty entry.
    EXPECT_EQ(1u, g.size());
    // x <= 2 and x >= 3 each leave part of a, where x ranges over [0, 5]. Only the pair together
    // empties it, so both constraints have to be applied.
    const constraint_t contradiction[] = {{1, 0, le(2)}, {0, 1, le(-3)}};
    fed_t h = federation(3, {a});
    EXPECT_FALSE(h.constrain(contradiction, 2));
    EXPECT_TRUE(h.isEmpty());
    // Losing the last matrix must not lose the dimension, which the federation still needs for
    // later operations.
    EXPECT_EQ(3u, h.getDimension());
    fed_t e(3);
    // The constraint x <= 1 is satisfiable in itself. The result is false because it reports
    // whether the federation still holds something, and this one was empty from the start.
    EXPECT_FALSE(e.constrainOne(1, 0, le(1)));

    // x_c = v on {x >= 5}: 3 empties it, 7 stays in every matrix.
    const Matrix atLeast5 = zone(3, {{0, 1, le(-5)}});
    fed_t k = federation(3, {atLeast5, unconstrained(3)});
    fed_t k3 = federation(3, {atLeast5});
    // x = 3 contradicts x >= 5, and this was the sole matrix, so the result is false. In k the
    // value 7 fits both matrices, so both stay.
    EXPECT_FALSE(k3.constrainToValue(1, 3));
    EXPECT_TRUE(k.constrainToValue(1, 7));
    ASSERT_EQ(2u, k.size());
    // x = 7 is stored as two bounds: x - 0 <= 7 at row 1, column 0, and 0 - x <= -7 at row 0,
    // column 1.
    for (const Matrix& m : matrices(k)) {
        EXPECT_EQ(le(7), m[1 * 3 + 0]);
        EXPECT_EQ(le(-7), m[0 * 3 + 1]);
    }

    // Mapped clocks: constraint (1, 0) acts on clock table[1] = 2.
    const uint32_t table[] = {0, 2, 1};
    const std::vector<constraint_t> cs{{1, 0, le(1)}, {2, 0, le(1)}};
    // One copy for each way to pass the constraints: a vector, a pointer with a count, and the
    // unmapped call as reference.
    fed_t m1 = f, m2 = f, m3 = f;
    // Both clocks end up at most 1. Matrix a needs y >= 2 and drops out, while b with x <= y
    // survives, so the result is true.
    EXPECT_TRUE(m1.constrainMapped(table, cs));
    EXPECT_TRUE(m2.constrainMapped(table, std::make_pair(cs.data(), uint32_t(2))));
    EXPECT_TRUE(m3.constrain(cs.data(), 2));
    EXPECT_EQ(matrices(m1), matrices(m2));
    EXPECT_EQ(matrices(m1), matrices(m3));  // symmetric here: both clocks bounded by 1
    // A single constraint breaks the symmetry of the pair above, where swapping the clocks made no
    // difference. A call that ignored the table would pass there and fail here.
    const std::vector<constraint_t> yOnly{{1, 0, le(1)}};
    fed_t m4 = federation(3, {unconstrained(3)});
    EXPECT_TRUE(m4.constrainMapped(table, yOnly));
    // Row 2 is y: the constraint names clock 1, and table[1] = 2 sends it there.
    EXPECT_EQ(le(1), matrices(m4)[0][2 * 3 + 0]);
}

// Delay, a reset, one constraint and the extrapolations change a matrix that the
// federation holds alone in place, and must give the same result without
// touching the other owner when the record or the matrix is shared, when
// the matrix is interned and when the federation has more than one matrix.
TEST(FedClocks, OwnershipOfTheMatrixKeepsTheRawResult)
{
    // x <= 5, y >= 2, x - y <= 2; and x >= 6 for a second matrix.
    const Matrix m = zone(3, {{1, 0, le(5)}, {0, 2, le(-2)}, {1, 2, le(2)}});
    // Shares no point with m, where x <= 5, so a constraint on x can remove one of the two
    // matrices and keep the other.
    const Matrix far = zone(3, {{0, 1, le(-6)}});
    // One entry per clock, with 0 for the reference clock. DBM_MINUS_INF stands for a clock
    // without a lower maximum. In the calls that take both arrays, max plays the part of the upper
    // one.
    const int32_t max[] = {0, 3, 1}, lower[] = {0, 1, DBM_MINUS_INF};
    using RawOp = std::function<bool(encbound_t*)>;
    // Both functions return whether something is left. Operations that cannot empty a zone return
    // true, so that the rows share one signature and one check.
    struct Op
    {
        const char* name;
        std::function<bool(fed_t&)> fed;
        RawOp raw;
    } ops[] = {
        {"delay", [](fed_t& g) { g.delay(); return true; },
         [](encbound_t* r) { dbm_delay(r, 3); return true; }},
        {"resetClock", [](fed_t& g) { g.resetClock(2, 4); return true; },
         [](encbound_t* r) { dbm_set_clock_value(r, 3, 2, 4); return true; }},
        {"constrain", [](fed_t& g) { return g.constrainOne(1, 0, lt(3)); },
         [](encbound_t* r) { return dbm_constrain(r, 3, 1, 0, lt(3)); }},
        {"constrain unchanged", [](fed_t& g) { return g.constrainOne(1, 0, le(7)); },
         [](encbound_t* r) { return dbm_constrain(r, 3, 1, 0, le(7)); }},
        // x <= 4, then x > 4.
        {"constrain empties",
         [](fed_t& g) { return g.constrainOne(1, 0, le(4)) && g.constrainOne(0, 1, lt(-4)); },
         [](encbound_t* r) {
             // The && stops at the first failure, so an emptied matrix is not constrained again.
             // In m, x <= 4 succeeds and x > 4 then fails; in far, where x >= 6, the first step
             // already fails.
             return dbm_constrain(r, 3, 1, 0, le(4)) && dbm_constrain(r, 3, 0, 1, lt(-4));
         }},
        {"constrain list of one",
         [](fed_t& g) {
             // x >= 6 empties m and leaves far as it is. So this row expects false for a single
             // matrix, and true with far alone for two matrices.
             const constraint_t c{0, 1, le(-6)};
             return g.constrain(&c, 1);
         },
         [](encbound_t* r) { return dbm_constrain(r, 3, 0, 1, le(-6)); }},
        {"extrapolateMaxBounds", [&](fed_t& g) { g.extrapolateMaxBounds(max); return true; },
         [&](encbound_t* r) { dbm_extrapolate_max_plus(r, 3, max); return true; }},
        {"extrapolateMaxBoundsClassic",
         [&](fed_t& g) { g.extrapolateMaxBoundsClassic(max); return true; },
         [&](encbound_t* r) { dbm_extrapolate_max(r, 3, max); return true; }},
        {"extrapolateLowerUpperBounds",
         [&](fed_t& g) { g.extrapolateLowerUpperBounds(lower, max); return true; },
         [&](encbound_t* r) { dbm_extrapolate_lu_plus(r, 3, lower, max); return true; }},
        {"extrapolateLowerUpperBoundsClassic",
         [&](fed_t& g) { g.extrapolateLowerUpperBoundsClassic(lower, max); return true; },
         [&](encbound_t* r) { dbm_extrapolate_lu(r, 3, lower, max); return true; }},
    };
    // The ways in which the matrix about to be changed can be held. In "alone" it must be changed
    // in place; in the shared cases the second owner must not notice the change.
    enum Holding { alone, recordShared, matrixShared, interned, twoMatrices };
    const char* const holdingNames[] = {"alone", "record shared", "matrix shared", "interned",
                                        "two matrices"};
    for (const Op& op : ops) {
        for (Holding h : {alone, recordShared, matrixShared, interned, twoMatrices}) {
            SCOPED_TRACE(std::string(op.name) + ", " + holdingNames[h]);
            // Only the two-matrix case adds far; the others need a single matrix, whose handle can
            // be followed through the operation.
            const std::vector<Matrix> input = h == twoMatrices ? std::vector<Matrix>{m, far}
                                                               : std::vector<Matrix>{m};
            // The second owners live in the same scope as f, so their references still exist while
            // the operation runs and when the checks look at them.
            fed_t f = federation(3, input), otherFed(3);
            dbmref_t otherHandle;
            if (h == recordShared) {
                otherFed = f;
            } else if (h == matrixShared) {
                // Here the list belongs to f alone and just the matrix has a second owner, so
                // checking the ownership of the record would not be enough.
                otherHandle = f.head()->matrix;
            } else if (h == interned) {
                f.internAll();
            }
            // The word identifies which matrix the handle refers to. It is read before the
            // operation, so that a later difference reveals a replaced matrix.
            const uintptr_t before = f.head()->matrix.getWord();
            std::vector<Matrix> expected;
            // Takes r by value because the raw routine writes into it. The expected list keeps the
            // input order, unlike in each(), since with two matrices f does not share its list.
            for (Matrix r : input) {
                if (op.raw(r.data())) {
                    expected.push_back(r);
                }
            }

            // This call performs the operation, so the checks on f have to come after it. The
            // result must be true exactly when at least one matrix survived the raw routine.
            EXPECT_EQ(!expected.empty(), op.fed(f));
            EXPECT_EQ(expected, matrices(f));
            EXPECT_EQ(3u, f.getDimension());
            // Looked at only when the bounds really changed. For "constrain unchanged", x <= 7
            // adds nothing to x <= 5, so the matrix may rightly stay interned.
            if (h == interned && !f.isEmpty() && expected[0] != m) {
                EXPECT_FALSE(f.head()->matrix.getRecord()->isInterned())
                    << "changed while in the table";
            }
            // Equal bounds alone would not show a needless copy; an unchanged word does. An
            // emptied federation has no head to ask.
            if (h == alone && !f.isEmpty()) {
                EXPECT_EQ(before, f.head()->matrix.getWord()) << "copied a matrix held alone";
            }
            if (h == recordShared) {
                EXPECT_EQ(std::vector<Matrix>{m}, matrices(otherFed));
            }
            if (h == matrixShared) {
                // The handle must still see the old bounds; 9 is the full 3 by 3 matrix.
                EXPECT_EQ(m, Matrix(otherHandle.getMatrix(), otherHandle.getMatrix() + 9));
            }
        }
    }
}

TEST(FedExtrapolate, WithDifferencesSplitsExtrapolatesAndMerges)
{
    const int32_t max[] = {0, 2, 2};
    // No difference constraint: the classic rule per matrix, then merging.
    const Matrix m = zone(3, {{1, 0, le(5)}, {2, 0, le(1)}});
    fed_t f = federation(3, {m});
    // Two null pointers form an empty range of constraints, so nothing is split. With maximum 2
    // the bound x <= 5 is dropped, while y <= 1 lies below its maximum and stays.
    f.extrapolateMaxBoundsWithDifferences(nullptr, nullptr, max);
    Matrix expected = m;
    dbm_extrapolate_max(expected.data(), 3, max);
    EXPECT_EQ((std::vector<Matrix>{expected}), matrices(f));

    // x - y <= 0 cuts the zone in two.  Extrapolation changes neither part
    // and each keeps its side; the merge does not even try them, since they
    // share no pair of opposite bounds.
    const constraint_t diff[] = {{1, 2, le(0)}};
    fed_t g = federation(3, {zone(3, {{1, 0, le(1)}, {2, 0, le(1)}})});
    // Keeps the uncut square for comparison. It shares g's record, so the call below must also
    // leave it alone.
    const fed_t before = g;
    g.extrapolateMaxBoundsWithDifferences(diff, diff + 1, max);
    EXPECT_EQ(2u, g.size());
    // The exact relation is needed here: the square is contained in neither part, only in their
    // union.
    EXPECT_EQ(DBM_EQUAL, g.exactRelation(before));
    for (const Matrix& part : matrices(g)) {
        // Encoded bounds compare as numbers, a smaller one being tighter. The first test reads x -
        // y <= 0 and the second y - x < 0. The second is strict because the diagonal x = y belongs
        // to the first side.
        const bool inside = part[1 * 3 + 2] <= le(0), outside = part[2 * 3 + 1] <= lt(0);
        EXPECT_TRUE(inside || outside) << "a part lies on both sides";
    }
    // Parts that lost their upper bounds to the extrapolation merge back.
    fed_t big = federation(3, {zone(3, {{1, 0, le(4)}, {2, 0, le(9)}, {0, 1, le(-3)}})});
    big.extrapolateMaxBoundsWithDifferences(diff, diff + 1, max);
    // One constraint cuts one zone into at most two parts, and merging can only lower that. The
    // test leaves open whether the merge succeeds.
    EXPECT_LE(big.size(), 2u);
}

TEST(FedClocks, ChangingTheClocks)
{
    const Matrix m = zone(3, {{1, 0, le(2)}, {2, 0, le(3)}});
    fed_t f = federation(3, {m});
    // Keep clock 2 as the new clock 1, add a fresh clock 2.
    const int32_t map[] = {0, 2, -1};
    fed_t g = f;
    g.remapClocks(map, 3);
    Matrix expected(9);
    // The raw routine applied to the single matrix with the same map gives the reference, so the
    // test does not spell out the bounds of the fresh clock.
    dbm_copy_mapped(expected.data(), m.data(), 3, 3, map);
    EXPECT_EQ((std::vector<Matrix>{expected}), matrices(g));
    fed_t one = f;
    // Dimension 1 keeps just the reference clock. A non-empty federation must stay non-empty even
    // though no real clock is left.
    one.remapClocks(map, 1);
    EXPECT_EQ(1u, one.getDimension());
    EXPECT_EQ(1u, one.size());
    fed_t e(3);
    // The map has three entries, fewer than the five clocks asked for. The call relies on an empty
    // federation having no matrix to map, so that only the dimension changes.
    e.remapClocks(map, 5);
    EXPECT_EQ(5u, e.getDimension());

    // The sets are bit masks in one word: 0x7 holds clocks 0, 1 and 2, and 0x5 holds clocks 0 and
    // 2. The table has one entry per bit of that word.
    uint32_t oldSet = 0x7, newSet = 0x5, table[32];
    for (uint32_t& t : table) {
        // A marker that is no valid index here, so that the check below can tell whether the table
        // was written.
        t = 99;
    }
    fed_t same = f;
    // Equal sets must return early: the record stays shared and the table keeps its markers.
    same.changeActiveClocks(&oldSet, &oldSet, 1, table);
    EXPECT_EQ(f.record(), same.record());
    EXPECT_EQ(99u, table[0]);
    fed_t h = f;
    h.changeActiveClocks(&oldSet, &newSet, 1, table);
    EXPECT_EQ(2u, h.getDimension());
    // Old clock 2 becomes clock 1, because clock 1 left the set and the indices close up.
    EXPECT_EQ(1u, table[2]);
    // What remains is y <= 3 in the new row 1, with the lower bound y >= 0 in row 0. The bound x
    // <= 2 went away with its clock.
    EXPECT_EQ((Matrix{DBM_LEQ_ZERO, DBM_LEQ_ZERO, le(3), DBM_LEQ_ZERO}), matrices(h)[0]);
    fed_t empty(3);
    empty.changeActiveClocks(&oldSet, &newSet, 1, table);
    EXPECT_EQ(2u, empty.getDimension());
}

TEST(FedClocks, ValuationsAndDelays)
{
    fed_t e(3);
    dbm::valuation_t v(3);
    try {
        e.getValuation(v);
        // Reached only if getValuation returned normally, which would mean that the empty
        // federation produced a point.
        FAIL() << "no exception";
    } catch (const std::out_of_range& err) {
        EXPECT_STREQ("No clock valuation for empty federations", err.what());
    }
    // 1 < x < 2 is chosen from the first matrix.
    fed_t f = federation(2, {oneClock(1, 2, true, true), oneClock(5, 6)});
    dbm::valuation_t w(2);
    // Both bounds are strict, so no integer fits and the midpoint 1.5 is taken. A value from the
    // second matrix would be at least 5.
    EXPECT_DOUBLE_EQ(1.5, f.getValuation(w)[1]);

    // Starts at a value that no delay can have, so a call that forgot to set it would show.
    double d = -1;
    const double inside[] = {0, 1.5}, before[] = {0, 0.5}, after[] = {0, 7};
    EXPECT_TRUE(f.minDelayToEnter(inside, 2, d));
    // The point 1.5 already lies inside, so no time has to pass.
    EXPECT_EQ(0, d);
    EXPECT_TRUE(f.minDelayToEnter(before, 2, d));
    // From 0.5 the zone opens after x = 1, which is itself excluded. A delay of exactly 0.5 would
    // not enter, hence the tolerance for a slightly larger one.
    EXPECT_NEAR(0.5, d, 1e-9);
    // Time only moves forward, and 7 is already past both intervals. The failure is also reported
    // through the delay, as DBL_MAX.
    EXPECT_FALSE(f.minDelayToEnter(after, 2, d));
    EXPECT_EQ(DBL_MAX, d);
    EXPECT_EQ(inside[1], 1.5);
}

TEST(FedClocks, MaxPastDelayFollowsAdjacentMatrices)
{
    // [0,2] and (2,4]: from 3.5 the point goes back to 0 through both.
    fed_t f = federation(2, {oneClock(2, 4, true, false), oneClock(0, 2)});
    const double p[] = {0, 3.5}, q[] = {0, 1}, out[] = {0, 5};
    // The upper matrix alone allows going back from 3.5 to just above 2. The lower one contains 2
    // and carries the walk on to 0, 3.5 in total. It comes second in the list, so the matrices
    // have to be chained by position in time.
    EXPECT_DOUBLE_EQ(3.5, f.maxPastDelay(p, 2));
    EXPECT_DOUBLE_EQ(1, f.maxPastDelay(q, 2));
    // The point 5 lies in no matrix, so there is nothing to go back through and the result is 0.
    EXPECT_EQ(0, f.maxPastDelay(out, 2));
    // [0,2) and (2,4]: x = 2 is missing, the walk stops there.
    fed_t gap = federation(2, {oneClock(2, 4, true, false), oneClock(0, 2, false, true)});
    EXPECT_DOUBLE_EQ(1.5, gap.maxPastDelay(p, 2));
    // Two clocks moving together: x in [3,5] and y in [1,2] limits by y.
    fed_t two = federation(3, {zone(3, {{1, 0, le(5)}, {0, 1, le(-3)}, {2, 0, le(2)}, {0, 2, le(-1)}})});
    const double r[] = {0, 4, 2};
    // Going back lowers both clocks at the same rate. From (4, 2) x reaches its lower bound 3 and
    // y its lower bound 1 after one unit.
    EXPECT_DOUBLE_EQ(1, two.maxPastDelay(r, 3));
    EXPECT_EQ(0, fed_t(1).maxPastDelay(p, 1));
}

// Each federation extrapolation equals the raw one matrix by matrix and
// contains its input.
TEST(FedExtrapolate, RandomAgreesWithTheRawRoutines)
{
    // The fixed seed makes a failing round repeatable, as long as the order of the random draws is
    // not changed.
    Random rnd(31337);
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        // Must be even, because samplePoints halves it to place points on half integers. It grows
        // with the dimension so that chains of strict bounds still find grid points.
        const int32_t scale = 2 * int32_t(dim);
        for (int round = 0; round < 60; ++round) {
            // Constants reach 6 while the maxima drawn below stop at 4, so some bounds exceed them
            // and extrapolation has something to do.
            fed_t f = rnd.fed(dim, 1, 4, 6);
            const std::vector<Matrix> ms = matrices(f);
            std::vector<int32_t> lower(dim), upper(dim);
            for (uint32_t k = 0; k < dim; ++k) {
                lower[k] = k == 0 ? 0 : rnd.uniform(-1, 4);
                upper[k] = k == 0 ? 0 : rnd.uniform(-1, 4);
                // A negative draw stands for no lower maximum and is replaced by DBM_MINUS_INF.
                // The upper array keeps its -1, so both forms of a negative maximum are exercised.
                if (lower[k] < 0) {
                    lower[k] = DBM_MINUS_INF;
                }
            }
            const int32_t* lo = lower.data();
            const int32_t* up = upper.data();
            struct Case
            {
                std::function<void(fed_t&)> fed;
                std::function<void(encbound_t*, uint32_t)> raw;
            } cases[] = {
                {[&](fed_t& g) { g.extrapolateMaxBounds(up); },
                 [&](encbound_t* m, uint32_t n) { dbm_extrapolate_max_plus(m, n, up); }},
                {[&](fed_t& g) { g.extrapolateMaxBoundsClassic(up); },
                 [&](encbound_t* m, uint32_t n) { dbm_extrapolate_max(m, n, up); }},
                {[&](fed_t& g) { g.extrapolateLowerUpperBounds(lo, up); },
                 [&](encbound_t* m, uint32_t n) { dbm_extrapolate_lu_plus(m, n, lo, up); }},
                {[&](fed_t& g) { g.extrapolateLowerUpperBoundsClassic(lo, up); },
                 [&](encbound_t* m, uint32_t n) { dbm_extrapolate_lu(m, n, lo, up); }},
            };
            for (const Case& c : cases) {
                fed_t g = f;
                c.fed(g);
                const std::vector<Matrix> expected = each(ms, dim, c.raw);
                ASSERT_EQ(expected, matrices(g));
                for (size_t k = 0; k < ms.size(); ++k) {
                    // The expected list is reversed, so input k is found at size - 1 - k: with
                    // three matrices, input 0 is compared with entry 2. Extrapolation may only
                    // enlarge a zone.
                    EXPECT_TRUE(dbm_is_subset(ms[k].data(), expected[ms.size() - 1 - k].data(), dim));
                }
            }
            EXPECT_EQ(ms, matrices(f));
            // With difference constraints: contains the input.
            std::vector<constraint_t> diffs;
            // Dimension 2 has a single real clock, so there is no pair to take a difference of and
            // the range stays empty.
            for (int k = rnd.uniform(0, 2); k > 0 && dim > 2; --k) {
                const uint32_t i = uint32_t(rnd.uniform(1, int32_t(dim) - 1));
                // Picks the next clock cyclically, which differs from i once there are two real
                // clocks. For dimension 4 this maps 1 to 2, 2 to 3 and 3 to 1.
                const uint32_t j = i % (dim - 1) + 1;
                diffs.push_back({i, j, dbm_bound(rnd.uniform(-2, 2), rnd.uniform(0, 1) == 0)});
            }
            fed_t g = f;
            g.extrapolateMaxBoundsWithDifferences(diffs.data(), diffs.data() + diffs.size(), up);
            const std::vector<Matrix> gm = matrices(g);
            // Splitting and merging break the pairing of input and output matrices, so containment
            // is checked on points instead. Points outside the input say nothing, since the result
            // may be larger.
            for (const Point& p : samplePoints(rnd, dim, scale, 4, {ms})) {
                if (inMatrices(ms, dim, p, scale)) {
                    ASSERT_TRUE(inMatrices(gm, dim, p, scale));
                }
            }
        }
    }
}
