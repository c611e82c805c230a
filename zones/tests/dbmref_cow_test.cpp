// Copy on write of the single-zone handle: an operation that changes nothing
// allocates nothing and leaves a shared record shared; one that changes
// something gives the same matrix as the raw routine and leaves the other
// owners untouched.
#include "zones/dbmref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zones/dbm.h"
#include "zones/fed.h"
#include "zones/tests/zone_samples.h"

namespace {

using dbm::dbmref_t;
using samples::matrix_t;

// Copies the entries out, so that comparisons are about bounds and not about which record holds
// them. The handle must not be empty, as n * n entries are read from its record.
matrix_t matrixOf(const dbmref_t& h)
{
    const uint32_t n = h.getDimension();
    return matrix_t(h.getMatrix(), h.getMatrix() + n * n);
}

// x1 in [2, 5], x2 in [1, 4], x1 - x2 <= 2: a small closed three-clock zone.
matrix_t threeClocks()
{
    matrix_t m = samples::unconstrained(3);
    m[1 * 3 + 0] = dbm_bound(5, false);
    // Entry i * n + j bounds clock i minus clock j, and clock 0 stands for zero. A lower bound is
    // therefore a negated entry in row 0: 0 - x1 <= -2 says x1 >= 2.
    m[0 * 3 + 1] = dbm_bound(-2, false);
    m[2 * 3 + 0] = dbm_bound(4, false);
    m[0 * 3 + 2] = dbm_bound(-1, false);
    m[1 * 3 + 2] = dbm_bound(2, false);
    // Closing derives the entry not set above: x2 - x1 <= 4 - 2 = 2.
    samples::close(m, 3);
    return m;
}

// One operation with its arguments drawn for one zone, as a handle
// operation and as the raw routine on a private copy (false: empty).
struct Operation
{
    // Also decides which expectations apply: the checks compare it with "swapClocks" and "shift",
    // so renaming either operation changes what is tested.
    std::string name;
    std::function<bool(dbmref_t&)> onHandle;
    std::function<bool(encbound_t*, uint32_t)> onMatrix;
};

// Draws all arguments once and captures them by value, so an operation can be run repeatedly, on
// handles and raw copies alike, with the same effect each time. Needs n >= 2, or the clock range 1
// to n - 1 is empty.
std::vector<Operation> operationsFor(std::mt19937& rng, const matrix_t& other, uint32_t n)
{
    std::uniform_int_distribution<uint32_t> clockDist(1, n - 1);
    std::uniform_int_distribution<int> valueDist(1, 6);
    const uint32_t a = clockDist(rng);
    uint32_t b = clockDist(rng);
    // Makes b differ from a whenever there are two clocks to choose from: for n = 3, a = b = 1
    // turns b into 2. For n = 2 both stay 1, which is why the two-clock operations are added only
    // for larger n.
    if (b == a)
        b = a == 1 ? (n > 2 ? 2 : 1) : 1;
    const int v = valueDist(rng);
    // Adding an offset of 1 to n - 1 modulo n keeps j different from i, so no diagonal entry is
    // constrained: n = 3, i = 2 and offset 1 give j = 0.
    const uint32_t i = clockDist(rng) % n, j = (i + clockDist(rng)) % n;
    const encbound_t bound = i == 0 ? dbm_bound(-v, false) : dbm_bound(v, rng() % 2 == 0);
    std::vector<constraint_t> list;
    // The length of three is repeated as a literal in constrainAll and constrainIndexed below; the
    // three places must change together.
    for (int k = 0; k < 3; ++k) {
        const uint32_t ci = clockDist(rng) % n, cj = (ci + clockDist(rng)) % n;
        list.push_back({ci, cj, ci == 0 ? dbm_bound(-valueDist(rng), false)
                                        : dbm_bound(valueDist(rng), rng() % 3 == 0)});
    }
    // The indexed form reads clock fields through a table: a permutation of
    // the clocks 1 to n-1 (0 stays the reference clock).
    std::vector<uint32_t> table(n);
    for (uint32_t k = 0; k < n; ++k)
        table[k] = k;
    std::shuffle(table.begin() + 1, table.end(), rng);

    // Each entry pairs two routes to the same result. Operations that cannot empty a zone return a
    // constant true on both sides, and intersectWith, whose result is not used, has its answer
    // read from isEmpty.
    std::vector<Operation> ops = {
        {"delay", [](dbmref_t& h) { h.delay(); return true; },
         [](encbound_t* m, uint32_t n) { dbm_delay(m, n); return true; }},
        {"reverseDelay", [](dbmref_t& h) { h.reverseDelay(); return true; },
         [](encbound_t* m, uint32_t n) { dbm_reverse_delay(m, n, 1); return true; }},
        {"freeClock", [a](dbmref_t& h) { h.freeClock(a); return true; },
         [a](encbound_t* m, uint32_t n) { dbm_free_clock(m, n, a); return true; }},
        {"freeUpper", [a](dbmref_t& h) { h.freeUpper(a); return true; },
         [a](encbound_t* m, uint32_t n) { dbm_free_upper(m, n, a); return true; }},
        {"freeLower", [a](dbmref_t& h) { h.freeLower(a); return true; },
         [a](encbound_t* m, uint32_t n) { dbm_free_lower(m, n, a); return true; }},
        {"freeAllLower", [](dbmref_t& h) { h.freeAllLower(); return true; },
         [](encbound_t* m, uint32_t n) { dbm_free_all_lower(m, n); return true; }},
        {"keepLowerBounds", [](dbmref_t& h) { h.keepLowerBounds(); return true; },
         [](encbound_t* m, uint32_t n) { dbm_keep_lower_bounds(m, n); return true; }},
        {"resetClock", [a, v](dbmref_t& h) { h.resetClock(a, v); return true; },
         [a, v](encbound_t* m, uint32_t n) { dbm_set_clock_value(m, n, a, v); return true; }},
        {"relaxAll", [](dbmref_t& h) { h.relaxAll(); return true; },
         [](encbound_t* m, uint32_t n) { dbm_relax_all(m, n); return true; }},
        {"relaxRow", [a](dbmref_t& h) { h.relaxRow(a); return true; },
         [a](encbound_t* m, uint32_t n) { dbm_relax_row(m, n, a); return true; }},
        {"relaxColumn", [a](dbmref_t& h) { h.relaxColumn(a); return true; },
         [a](encbound_t* m, uint32_t n) { dbm_relax_column(m, n, a); return true; }},
        {"relaxRow0", [](dbmref_t& h) { h.relaxRow(0); return true; },
         [](encbound_t* m, uint32_t n) { dbm_relax_row(m, n, 0); return true; }},
        {"relaxColumn0", [](dbmref_t& h) { h.relaxColumn(0); return true; },
         [](encbound_t* m, uint32_t n) { dbm_relax_column(m, n, 0); return true; }},
        {"setUnconstrained", [](dbmref_t& h) { h.setUnconstrained(); return true; },
         [](encbound_t* m, uint32_t n) { dbm_set_unconstrained(m, n); return true; }},
        {"setZero", [](dbmref_t& h) { h.setZero(); return true; },
         [](encbound_t* m, uint32_t n) { std::fill(m, m + n * n, DBM_LEQ_ZERO); return true; }},
        {"assign", [other, n](dbmref_t& h) { h.assign(other.data(), n); return true; },
         [other](encbound_t* m, uint32_t) { std::copy(other.begin(), other.end(), m); return true; }},
        {"constrain", [i, j, bound](dbmref_t& h) { return h.constrain(i, j, bound); },
         [i, j, bound](encbound_t* m, uint32_t n) { return dbm_constrain(m, n, i, j, bound); }},
        {"constrainToValue", [a, v](dbmref_t& h) { return h.constrainToValue(a, v); },
         [a, v](encbound_t* m, uint32_t n) { return dbm_constrain_clock_to_value(m, n, a, v); }},
        {"constrainAll", [list](dbmref_t& h) { return h.constrainAll(list.data(), 3); },
         [list](encbound_t* m, uint32_t n) { return dbm_constrain_all(m, n, list.data(), 3); }},
        {"constrainIndexed",
         [list, table](dbmref_t& h) { return h.constrainIndexed(table.data(), list.data(), 3); },
         [list, table](encbound_t* m, uint32_t n) {
             return dbm_constrain_indexed(m, n, table.data(), list.data(), 3);
         }},
        {"intersectWith", [other](dbmref_t& h) { h.intersectWith(other.data()); return !h.isEmpty(); },
         [other](encbound_t* m, uint32_t n) { return dbm_intersect(m, other.data(), n); }},
        {"convexUnion", [other](dbmref_t& h) { h.convexUnion(other.data()); return true; },
         [other](encbound_t* m, uint32_t n) { dbm_convex_union(m, other.data(), n); return true; }},
    };
    if (n > 2) {
        ops.push_back({"updateClock", [a, b, v](dbmref_t& h) { h.updateClock(a, b, v); return true; },
                       [a, b, v](encbound_t* m, uint32_t n) { dbm_update_clock(m, n, a, b, v); return true; }});
        ops.push_back({"copyClock", [a, b](dbmref_t& h) { h.copyClock(a, b); return true; },
                       [a, b](encbound_t* m, uint32_t n) { dbm_copy_clock(m, n, a, b); return true; }});
        // With different clocks and offset 0, update amounts to a plain clock copy, so the raw
        // counterpart is the same as for copyClock.
        ops.push_back({"update", [a, b](dbmref_t& h) { h.update(a, b, 0); return true; },
                       [a, b](encbound_t* m, uint32_t n) { dbm_copy_clock(m, n, a, b); return true; }});
        ops.push_back({"swapClocks", [a, b](dbmref_t& h) { h.swapClocks(a, b); return true; },
                       [a, b](encbound_t* m, uint32_t n) { dbm_swap_clocks(m, n, a, b); return true; }});
    }
    // With the same clock on both sides, update adds v to it. One clock is enough, so this runs
    // for n = 2 as well; v is at least 1, so the lower bound moves and the matrix differs.
    ops.push_back({"shift", [a, v](dbmref_t& h) { h.update(a, a, v); return true; },
                   [a, v](encbound_t* m, uint32_t n) { dbm_shift_clock(m, n, a, v); return true; }});
    return ops;
}

// The outcome of one operation on the raw matrix.
struct Expected
{
    bool nonEmpty;
    matrix_t matrix;
};

// Runs the raw routine in place on a copy of m. When nonEmpty is false the matrix is whatever the
// routine left behind, and callers must not compare it.
Expected expect(const Operation& op, const matrix_t& m, uint32_t n)
{
    Expected e{true, m};
    e.nonEmpty = op.onMatrix(e.matrix.data(), n);
    return e;
}

// Applies the operation to one of two handles on the same record and tells three outcomes apart:
// emptied, unchanged, changed. The raw result decides which one is expected; the word, the
// allocation counter and the reference counts then show whether the handle copied exactly when it
// had to.
void checkOnShared(const Operation& op, const matrix_t& m, uint32_t n, const std::string& where)
{
    const Expected e = expect(op, m, n);
    dbmref_t owner(m.data(), n);
    dbmref_t h = owner;
    // Read after both handles exist, so the record allocated for owner is not counted against the
    // operation.
    const uint64_t before = dbm_allocation_count();
    const bool result = op.onHandle(h);

    EXPECT_EQ(m, matrixOf(owner)) << where << "the other owner's zone changed";
    EXPECT_EQ(e.nonEmpty, result) << where;
    if (!e.nonEmpty) {
        // An empty handle keeps its dimension in the word itself; the literals in the later tests
        // follow 2n + 1, such as 7 for dimension 3. Having no zone to hold, it has given up its
        // reference, leaving owner with the only one.
        EXPECT_EQ(dbmref_t::emptyWord(n), h.getWord()) << where;
        EXPECT_EQ(1u, owner.getRecord()->refCount) << where;
        return;
    }
    // The swap only recognises two equal clocks as unchanged; swapping two
    // clocks with the same bounds may copy a record that ends up equal.
    if (e.matrix == m && op.name == "swapClocks") {
        EXPECT_EQ(m, matrixOf(h)) << where;
        return;
    }
    if (e.matrix == m) {
        EXPECT_EQ(owner.getWord(), h.getWord()) << where << "a record was copied needlessly";
        EXPECT_EQ(before, dbm_allocation_count()) << where;
        // Both handles still hold the record, so an operation that detached first and found
        // nothing to do afterwards would fail here.
        EXPECT_EQ(2u, owner.getRecord()->refCount) << where;
        return;
    }
    EXPECT_EQ(e.matrix, matrixOf(h)) << where << "got\n" << samples::print(matrixOf(h), n);
    // Exactly one allocation: the private copy must also serve as the result, with no temporary
    // record in between. Each handle then owns its own record.
    EXPECT_EQ(before + 1, dbm_allocation_count()) << where;
    EXPECT_EQ(1u, owner.getRecord()->refCount) << where;
    EXPECT_EQ(1u, h.getRecord()->refCount) << where;
}

// The counterpart of checkOnShared for a sole owner, which must write in place. The
// zero-allocation check relies on no other live handle having interned an equal matrix, because
// interning would then share that record and the write would have to copy.
void checkOnPrivate(const Operation& op, const matrix_t& m, uint32_t n, const std::string& where)
{
    const Expected e = expect(op, m, n);
    dbmref_t h(m.data(), n);
    h.intern(); // a private record may sit in the table: writing takes it out
    const uint64_t before = dbm_allocation_count();
    const bool result = op.onHandle(h);
    EXPECT_EQ(e.nonEmpty, result) << where;
    if (!e.nonEmpty) {
        EXPECT_TRUE(h.isEmpty()) << where;
        return;
    }
    EXPECT_EQ(e.matrix, matrixOf(h)) << where;
    EXPECT_EQ(before, dbm_allocation_count()) << where << "a private record was copied";
    // The table finds records by their contents, so a record whose bounds changed may not stay in
    // it. An unchanged one may, hence the condition.
    if (e.matrix != m) {
        EXPECT_FALSE(h.getRecord()->isInterned()) << where << "changed while in the table";
    }
}

TEST(DbmrefCowTest, RandomOperationsAgainstRawRoutines)
{
    // The fixed seed makes a failing round repeatable; the order of draws matters, so an extra
    // draw anywhere shifts all later rounds.
    std::mt19937 rng(4242);
    for (int round = 0; round < 300; ++round) {
        // Cycles through dimensions 2 to 6, 60 rounds each.
        const uint32_t n = 2 + round % 5;
        const matrix_t m = samples::randomZone(rng, n, 2 + rng() % 8, 6);
        const matrix_t other = samples::randomZone(rng, n, 2 + rng() % 8, 6);
        for (const Operation& op : operationsFor(rng, other, n)) {
            const std::string where = "round " + std::to_string(round) + " " + op.name +
                                      " on\n" + samples::print(m, n);
            checkOnShared(op, m, n, where);
            checkOnPrivate(op, m, n, where);
            // Applying the operation again to its own result changes nothing
            // for all but the swap and the shift: exercise the unchanged
            // path on a shared record.
            const Expected once = expect(op, m, n);
            // An emptied result has no matrix to start from. Otherwise the first result becomes
            // the input: a clock reset to 3 is already 3 the second time, so the branch expecting
            // no allocation is taken.
            if (once.nonEmpty && op.name != "swapClocks" && op.name != "shift")
                checkOnShared(op, once.matrix, n, where + "(again) ");
        }
    }
}

TEST(DbmrefCowTest, ConstrainEmptyingASharedZoneLeavesTheOtherOwner)
{
    const matrix_t m = threeClocks();
    dbmref_t owner(m.data(), 3);
    dbmref_t h = owner;
    const uint64_t before = dbm_allocation_count();
    EXPECT_FALSE(h.constrain(1, 0, dbm_bound(1, false))); // x1 <= 1 against x1 >= 2
    EXPECT_EQ(7u, h.getWord());
    EXPECT_TRUE(h.isEmpty());
    EXPECT_EQ(3u, h.getDimension());
    // Emptying needs no private copy: the handle drops its reference and stores the empty word
    // instead.
    EXPECT_EQ(before, dbm_allocation_count());
    EXPECT_EQ(1u, owner.getRecord()->refCount);
    EXPECT_EQ(m, matrixOf(owner));
}

TEST(DbmrefCowTest, EmptyHandles)
{
    dbmref_t unitHandle(1);
    EXPECT_EQ(3u, unitHandle.getWord());
    // The unit record is shared beyond this test, so its count is only meaningful relative to this
    // reading.
    const uint32_t refs = dbm_unit_record()->refCount;
    unitHandle.setUnconstrained();
    EXPECT_EQ(dbm_unit_record(), unitHandle.getRecord());
    // Dimension 1 has no real clock, so the only non-empty zone is the unit matrix; the handle
    // takes a reference to the shared record, which setEmpty below gives back.
    EXPECT_EQ(refs + 1, dbm_unit_record()->refCount);
    unitHandle.setEmpty();
    EXPECT_EQ(refs, dbm_unit_record()->refCount);
    EXPECT_EQ(3u, unitHandle.getWord());

    dbmref_t zero(4);
    zero.setZero();
    ASSERT_FALSE(zero.isEmpty());
    // All 16 entries "<= 0" force each clock to equal the reference, leaving the single point
    // where all are zero.
    EXPECT_EQ(matrix_t(16, DBM_LEQ_ZERO), matrixOf(zero));

    dbmref_t unconstrained(4);
    unconstrained.setUnconstrained();
    EXPECT_EQ(samples::unconstrained(4), matrixOf(unconstrained));

    // update on an empty handle does nothing.
    dbmref_t empty(3);
    empty.update(1, 2, 4);
    EXPECT_EQ(7u, empty.getWord());
}

TEST(DbmrefCowTest, NoOpCases)
{
    const matrix_t m = threeClocks();
    dbmref_t owner(m.data(), 3);
    struct Case
    {
        const char* name;
        std::function<void(dbmref_t&)> apply;
        // Whether the handle ends on a record of its own, at a cost of exactly one allocation for
        // the whole case.
        bool copies;
    };
    const std::vector<Case> cases = {
        {"update(a, a, 0)", [](dbmref_t& h) { h.update(1, 1, 0); }, false},
        {"update(a, a, v) always copies", [](dbmref_t& h) { h.update(1, 1, 0 + 2); }, true},
        {"swap of equal clocks",
         [](dbmref_t& h) {
             // Together the two constraints force x1 = x2, leaving both in [2, 4]. The first one
             // copies the record shared with owner and the second writes that copy in place, so
             // the case as a whole copies once although the swap itself does not.
             h.constrain(1, 2, DBM_LEQ_ZERO);
             h.constrain(2, 1, DBM_LEQ_ZERO);
             const uintptr_t w = h.getWord();
             // Shares the record again, so that a needless copy by the swap would show in both the
             // word and the counter.
             dbmref_t again = h;
             const uint64_t before = dbm_allocation_count();
             again.swapClocks(1, 2);
             EXPECT_EQ(w, again.getWord());
             EXPECT_EQ(before, dbm_allocation_count());
         },
         true},
    };
    for (const Case& c : cases) {
        dbmref_t h = owner;
        const uint64_t before = dbm_allocation_count();
        c.apply(h);
        EXPECT_EQ(c.copies, h.getWord() != owner.getWord()) << c.name;
        EXPECT_EQ(c.copies ? before + 1 : before, dbm_allocation_count()) << c.name;
        EXPECT_EQ(m, matrixOf(owner)) << c.name;
    }
}

TEST(DbmrefCowTest, FreeClockOfAFreeClockAllocatesNothing)
{
    matrix_t m = threeClocks();
    // Freed on the raw matrix before any handle exists, so the handle's freeClock meets a clock
    // that already has no bounds to drop.
    dbm_free_clock(m.data(), 3, 2);
    dbmref_t owner(m.data(), 3);
    dbmref_t h = owner;
    const uint64_t before = dbm_allocation_count();
    h.freeClock(2);
    EXPECT_EQ(owner.getWord(), h.getWord());
    EXPECT_EQ(before, dbm_allocation_count());
}

TEST(DbmrefCowTest, IntersectForms)
{
    const matrix_t big = threeClocks();
    matrix_t small = big;
    // Cutting x1 from [2, 5] to [2, 3] makes small a strict subset of big, so the exact
    // intersection is small itself.
    ASSERT_TRUE(dbm_constrain(small.data(), 3, 1, 0, dbm_bound(3, false)));

    // A shared zone that strictly contains the argument answers true and
    // writes nothing; the finishing forms then take the argument.
    dbmref_t owner(big.data(), 3);
    dbmref_t h = owner;
    const uint64_t before = dbm_allocation_count();
    EXPECT_TRUE(h.intersect(small.data()));
    EXPECT_EQ(owner.getWord(), h.getWord());
    EXPECT_EQ(before, dbm_allocation_count());

    h.intersectWith(small.data());
    EXPECT_EQ(small, matrixOf(h));
    EXPECT_EQ(big, matrixOf(owner));

    dbmref_t smallHandle(small.data(), 3);
    dbmref_t k = owner;
    k.intersectWith(smallHandle);
    // Given a handle instead of a bare matrix, the operation can take a reference to the existing
    // record and need not copy the entries.
    EXPECT_EQ(smallHandle.getWord(), k.getWord()) << "should share the other's record";

    // Disjoint: empty.
    matrix_t far = samples::unconstrained(3);
    // x1 >= 9 cannot meet x1 <= 5 in the first zone.
    far[0 * 3 + 1] = dbm_bound(-9, false);
    samples::close(far, 3);
    dbmref_t d = owner;
    EXPECT_FALSE(d.intersect(far.data()));
    EXPECT_TRUE(d.isEmpty());

    // With an empty other handle: empty.  An empty own handle stays empty.
    dbmref_t e = owner;
    e.intersectWith(dbmref_t(3));
    EXPECT_EQ(7u, e.getWord());
    e.intersectWith(owner);
    EXPECT_TRUE(e.isEmpty());
}

TEST(DbmrefCowTest, ConvexUnionForms)
{
    const matrix_t a = threeClocks();
    matrix_t b = samples::unconstrained(3);
    b[1 * 3 + 0] = dbm_bound(9, false);
    b[2 * 3 + 0] = dbm_bound(1, false);
    samples::close(b, 3);
    matrix_t joined = a;
    // The hull keeps the weaker of the two bounds in each entry: x1 <= max(5, 9) = 9 and x2 <=
    // max(4, 1) = 4.
    dbm_convex_union(joined.data(), b.data(), 3);

    dbmref_t empty(3);
    empty.convexUnionWith(b.data());
    EXPECT_EQ(b, matrixOf(empty));

    dbmref_t other(b.data(), 3);
    dbmref_t shares(3);
    shares.convexUnionWith(other);
    // An empty handle has nothing to widen, so the result is the argument's zone and the record
    // can be shared.
    EXPECT_EQ(other.getWord(), shares.getWord());

    dbmref_t h(a.data(), 3);
    h.convexUnionWith(dbmref_t(3));
    EXPECT_EQ(a, matrixOf(h));
    h.convexUnionWith(other);
    EXPECT_EQ(joined, matrixOf(h));

    // Every member of a federation in turn, from an empty handle.
    dbm::fed_t federation(3);
    federation.unionWithDbm(dbmref_t(a.data(), 3));
    federation.unionWithDbm(other);
    // Neither zone contains the other, since a reaches x2 = 4 and b reaches x1 = 9, so both must
    // remain as members for the hull below to combine them.
    ASSERT_EQ(2u, federation.size());
    dbmref_t hull(3);
    hull.convexUnionWith(federation);
    EXPECT_EQ(joined, matrixOf(hull));
    // An empty hull can start out sharing a member's record, as shown above, so widening it
    // further has to copy first.
    EXPECT_EQ(b, matrixOf(other)) << "a member was written";
    dbmref_t none(3);
    none.convexUnionWith(dbm::fed_t(3));
    EXPECT_TRUE(none.isEmpty());
}

TEST(DbmrefCowTest, CopiesAndMovesCountReferences)
{
    const matrix_t m = threeClocks();
    dbmref_t a(m.data(), 3);
    {
        dbmref_t b = a;
        EXPECT_EQ(2u, a.getRecord()->refCount);
        dbmref_t c = std::move(b);
        // Moving hands the reference over without changing the count; the source becomes an empty
        // handle that still knows its dimension.
        EXPECT_TRUE(b.isEmpty());
        EXPECT_EQ(3u, b.getDimension());
        EXPECT_EQ(2u, a.getRecord()->refCount);
        c = a; // self-share
        EXPECT_EQ(2u, a.getRecord()->refCount);
        dbmref_t d(3);
        d = std::move(c);
        EXPECT_EQ(2u, a.getRecord()->refCount);
    }
    // Leaving the block releases the one reference d holds; b and c were moved from and have none
    // to give back.
    EXPECT_EQ(1u, a.getRecord()->refCount);
    dbm::dbmref_t& alias = a;  // self-assignment through an alias
    // a is the sole owner here, so an assignment that released the old record before taking the
    // new one would lose the zone.
    a = alias;
    EXPECT_EQ(1u, a.getRecord()->refCount);
}

TEST(DbmrefCowTest, InternSharesEqualZones)
{
    const matrix_t m = threeClocks();
    dbmref_t a(m.data(), 3), b(m.data(), 3);
    EXPECT_NE(a.getWord(), b.getWord());
    // The first intern puts a's record in the table; the second finds it there and moves b onto
    // it, which is why the words become equal.
    a.intern();
    b.intern();
    EXPECT_EQ(a.getWord(), b.getWord());
    EXPECT_EQ(2u, a.getRecord()->refCount);
    // Writing one of them copies it out of the table; the other stays.
    b.constrain(1, 0, dbm_bound(4, false));
    EXPECT_TRUE(a.getRecord()->isInterned());
    EXPECT_FALSE(b.getRecord()->isInterned());
}

TEST(DbmrefCowTest, ResizeAndChangeClocks)
{
    const matrix_t m = threeClocks();
    dbmref_t h(m.data(), 3);

    // Keep clock 2 as new clock 1, add a free clock 2.
    const int32_t map[3] = {0, 2, -1};
    dbmref_t r = h;
    r.resize(map, 3);
    matrix_t expected(9);
    dbm_copy_mapped(expected.data(), m.data(), 3, 3, map);
    EXPECT_EQ(expected, matrixOf(r));
    EXPECT_EQ(m, matrixOf(h));

    dbmref_t one = h;
    one.resize(map, 1);
    // Only the reference clock is left at dimension 1, and that zone is represented by the shared
    // unit record.
    EXPECT_EQ(dbm_unit_record(), one.getRecord());
    dbmref_t empty(3);
    empty.resize(map, 5);
    // An empty handle only takes on the new dimension: 2 * 5 + 1 = 11.
    EXPECT_EQ(11u, empty.getWord());

    // Clock sets {0, 1, 2} to {0, 2}.
    const uint32_t oldSet = 7, newSet = 5;
    // The sets are bit masks: 7 is binary 111, clocks 0 to 2, and 5 is binary 101, clocks 0 and 2.
    // One set word has 32 bits, hence 32 slots; a kept clock's slot receives its new index, so
    // table[2] becomes 1.
    uint32_t table[32] = {};
    dbmref_t c = h;
    c.changeClocks(&oldSet, &newSet, 1, table);
    EXPECT_EQ(2u, c.getDimension());
    EXPECT_EQ(1u, table[2]);
    matrix_t two(4);
    uint32_t rawTable[32] = {};
    dbm_change_active_clocks(m.data(), two.data(), 3, &oldSet, &newSet, 1, rawTable);
    EXPECT_EQ(two, matrixOf(c));

    uint32_t untouched[32];
    // The marker value shows that equal sets return early without filling the table, so a caller
    // cannot read indices from it in that case.
    std::fill(untouched, untouched + 32, 99u);
    dbmref_t same = h;
    same.changeClocks(&oldSet, &oldSet, 1, untouched);
    EXPECT_EQ(h.getWord(), same.getWord());
    EXPECT_EQ(99u, untouched[0]);

    dbmref_t emptyChange(3);
    emptyChange.changeClocks(&oldSet, &newSet, 1, table);
    // The new dimension is the number of bits in newSet, two, so the empty word is 2 * 2 + 1 = 5.
    EXPECT_EQ(5u, emptyChange.getWord());

    const uint32_t onlyReference = 1;
    dbmref_t toUnit = h;
    toUnit.changeClocks(&oldSet, &onlyReference, 1, table);
    EXPECT_EQ(dbm_unit_record(), toUnit.getRecord());
    EXPECT_EQ(0u, table[0]);
}

} // namespace
