// Ownership and the copy-on-write operations of the single-zone handle.
#include "zones/dbmref.h"

#include <cassert>

#include "foundation/bits.h"
#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/fed.h"

namespace dbm {

namespace {

// Room for the touched-clock bits of the largest dimension (32767 clocks).
constexpr uint32_t MAX_TOUCHED_WORDS = (DBM_INFO_DIM_MASK + 32) / 32;

inline uint32_t* words(encbound_t* m)
{
    return reinterpret_cast<uint32_t*>(m);
}

inline const uint32_t* words(const encbound_t* m)
{
    return reinterpret_cast<const uint32_t*>(m);
}

inline bool isFinite(encbound_t b)
{
    return b < DBM_LT_INFINITY;
}

// b shifted by 2v (the value moves by v); infinite bounds stay infinite.
inline encbound_t shifted(encbound_t b, int32_t v)
{
    // The factor 2 leaves the lowest bit, which holds the strictness, alone: x < 5 moved by 3
    // becomes x < 8.
    return isFinite(b) ? b + 2 * v : DBM_LT_INFINITY;
}

// True when holds(i) for every clock i below n other than `skip`: the
// "nothing would change" tests of the clock operations.
template <typename Test> bool everyOtherClock(uint32_t n, uint32_t skip, Test holds)
{
    // A skip of n leaves out no clock at all, which resetClock() relies on.
    for (uint32_t i = 0; i < n; ++i) {
        if (i != skip && !holds(i))
            return false;
    }
    return true;
}

uint32_t countBits(const uint32_t* bits, uint32_t words)
{
    uint32_t count = 0;
    for (uint32_t w = 0; w < words; ++w)
        count += uint32_t(__builtin_popcount(bits[w]));
    return count;
}

} // namespace

// ---- ownership --------------------------------------------------------------

dbmref_t::dbmref_t(const encbound_t* m, uint32_t dim) : word(emptyWord(dim))
{
    // The handle starts as an empty zone, so assign() has no old matrix to compare with and takes
    // a new record.
    assign(m, dim);
}

dbmref_t& dbmref_t::operator=(const dbmref_t& other)
{
    // The new reference is taken before the old one is dropped. On self-assignment by a sole
    // owner, the reverse order would recycle the very record being assigned.
    other.addReference();
    dropReference();
    word = other.word;
    return *this;
}

dbmref_t& dbmref_t::operator=(dbmref_t&& other) noexcept
{
    if (this != &other) {
        dropReference();
        word = other.word;
        // getDimension() already reads the word just taken over, so the source becomes an empty
        // zone of the dimension it had. The reference moves with the word and refCount stays as it
        // is.
        other.word = emptyWord(getDimension());
    }
    return *this;
}

dbmref_t dbmref_t::share(dbmrecord_t* record)
{
    ++record->refCount;
    return adopt(record);
}

// Takes over a reference that the caller already holds, so refCount is not raised. A caller that
// keeps its own reference must use share() instead, or the record is released once too often.
dbmref_t dbmref_t::adopt(dbmrecord_t* record)
{
    dbmref_t handle;
    handle.word = reinterpret_cast<uintptr_t>(record);
    return handle;
}

void dbmref_t::shareRecord(dbmrecord_t* record)
{
    // Counting up first keeps the record alive when this handle is already its only owner.
    ++record->refCount;
    dropReference();
    word = reinterpret_cast<uintptr_t>(record);
}

void dbmref_t::setEmpty(uint32_t dim)
{
    dropReference();
    word = emptyWord(dim);
}

// Needs a handle that holds a record, since the word is used as a pointer without a test;
// setEmpty() serves the other cases.
void dbmref_t::becomeEmpty(uint32_t dim)
{
    dbmrecord_t* record = getRecord();
    if (--record->refCount == 0)
        dbm_deallocate(record);
    word = emptyWord(dim);
}

// Dropping the old reference first lets a record freed by it be reused at once for the same
// dimension. The returned matrix has arbitrary content, and the caller must fill it completely.
encbound_t* dbmref_t::replaceWithNew(uint32_t dim)
{
    dropReference();
    dbmrecord_t* record = dbm_allocate_owned(dim);
    word = reinterpret_cast<uintptr_t>(record);
    return record->getMatrix();
}

// Expects at least two owners. The old record keeps its content and its place in the table, while
// the copy starts uninterned with this handle as its single owner.
encbound_t* dbmref_t::copyShared()
{
    dbmrecord_t* old = getRecord();
    const uint32_t n = old->getDimension();
    --old->refCount; // others still own it: never reaches 0 here
    dbmrecord_t* copy = dbm_allocate_owned(n);
    copyWords(words(copy->getMatrix()), words(old->getMatrix()), size_t(n) * n);
    word = reinterpret_cast<uintptr_t>(copy);
    return copy->getMatrix();
}

// Gives a matrix that may be changed in place. A sole owner writes into its own record, which must
// leave the table first because its stored hash would no longer match the content. A shared record
// is copied, so pointers from an earlier getMatrix() may still show the old one; continue with the
// returned pointer.
encbound_t* dbmref_t::makeWritable()
{
    assert(!isEmpty());
    dbmrecord_t* record = getRecord();
    if (record->refCount <= 1) {
        dbm_unintern(record);
        return record->getMatrix();
    }
    return copyShared();
}

// ---- becoming a given zone --------------------------------------------------

encbound_t* dbmref_t::prepareWhole(bool (*alreadyHolds)(const encbound_t*, uint32_t))
{
    // Returns storage for the caller to overwrite completely, or null when the handle already
    // designates the wanted zone. The alreadyHolds test runs only for a shared record, where
    // success saves a new one; a sole owner can simply be written over.
    const uint32_t n = getDimension();
    if (isEmpty()) {
        // Dimension 1 has no clock besides the reference, so the shared unit matrix serves and no
        // record is needed.
        if (n == 1) {
            shareRecord(dbm_unit_record());
            return nullptr;
        }
        return replaceWithNew(n);
    }
    if (getRecord()->refCount <= 1)
        return makeWritable();
    if (alreadyHolds(getMatrix(), n))
        return nullptr;
    return replaceWithNew(n); // nothing of the old matrix survives
}

void dbmref_t::setUnconstrained()
{
    const uint32_t n = getDimension();
    encbound_t* m = prepareWhole(dbm_is_unconstrained);
    if (m != nullptr && n > 0)
        dbm_set_unconstrained(m, n);
}

void dbmref_t::setZero()
{
    const uint32_t n = getDimension();
    // Bounding every difference by <= 0 in both directions pins all clocks to 0. One word value
    // therefore describes the whole matrix, diagonal included, both for this test and for the fill
    // below.
    encbound_t* m = prepareWhole([](const encbound_t* current, uint32_t dim) {
        return wordsDiffer(words(current), size_t(dim) * dim, DBM_LEQ_ZERO) == 0;
    });
    if (m != nullptr)
        fillWords(words(m), size_t(n) * n, DBM_LEQ_ZERO);
}

void dbmref_t::assign(const encbound_t* b, uint32_t dim)
{
    encbound_t* m;
    if (isEmpty() || getDimension() != dim) {
        m = replaceWithNew(dim);
    } else if (getRecord()->refCount <= 1) {
        m = makeWritable();
    } else {
        // Equal content keeps the sharing. A sole owner is overwritten without this comparison,
        // because it would save no allocation.
        if (equalWords(words(getMatrix()), words(b), size_t(dim) * dim))
            return;
        m = replaceWithNew(dim);
    }
    copyWords(words(m), words(b), size_t(dim) * dim);
}

// ---- tightening ---------------------------------------------------------------

bool dbmref_t::constrain(uint32_t i, uint32_t j, encbound_t b)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    assert(i < n && j < n);
    const encbound_t* current = getMatrix();
    if (b >= current[i * n + j])
        return true;
    // No change and emptiness are both decided on the current record, before makeWritable() might
    // copy it. With x_j - x_i <= -3 in place, adding x_i - x_j <= 3 leaves a zone, while x_i - x_j
    // < 3 empties it.
    if (current[j * n + i] <= dbm_bound_complement(b)) {
        becomeEmpty(n);
        return false;
    }
    encbound_t* m = makeWritable();
    m[i * n + j] = b;
    dbm_closure_after_tighten(m, n, i, j);
    return true;
}

bool dbmref_t::constrainToValue(uint32_t a, int32_t v)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    assert(a > 0 && a < n);
    const encbound_t upper = dbm_bound(v, false);
    const encbound_t lower = dbm_bound(-v, false);
    const encbound_t* current = getMatrix();
    const bool tighterUpper = upper < current[a * n];
    const bool tighterLower = lower < current[a];
    if (!tighterUpper && !tighterLower)
        return true;

    encbound_t* m = makeWritable();
    if (tighterUpper)
        m[a * n] = upper;
    if (tighterLower)
        m[a] = lower;
    // The two entries must leave a common value before closing: x_a <= 4 against an older x_a >= 5
    // fails this first test. Otherwise the pivots on 0 and a, the only clocks whose entries
    // changed, carry the new bounds to the rest.
    if (dbm_bound_complement(m[a * n]) < m[a] && dbm_closure_pivot(m, n, 0) &&
        dbm_closure_pivot(m, n, a))
        return true;
    becomeEmpty(n);
    return false;
}

bool dbmref_t::constrainAll(const constraint_t* constraints, uint32_t count)
{
    return constrainList(nullptr, constraints, count);
}

bool dbmref_t::constrainIndexed(const uint32_t* table, const constraint_t* constraints,
                                uint32_t count)
{
    return constrainList(table, constraints, count);
}

bool dbmref_t::constrainList(const uint32_t* table, const constraint_t* constraints, uint32_t count)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    // A null table means that the constraint fields are matrix indices themselves.
    auto row = [table](const constraint_t& c) { return table ? table[c.i] : c.i; };
    auto col = [table](const constraint_t& c) { return table ? table[c.j] : c.j; };

    if (getRecord()->refCount <= 1) {
        encbound_t* m = makeWritable();
        const bool nonEmpty = table ? dbm_constrain_indexed(m, n, table, constraints, count)
                                    : dbm_constrain_all(m, n, constraints, count);
        // The matrix was written in place and may be half tightened, so on failure the record is
        // given up, not restored.
        if (!nonEmpty)
            becomeEmpty(n);
        return nonEmpty;
    }

    // Shared record: find the constraints that tighten it before copying.
    // Those that do not cannot tighten the copy either (entries only
    // decrease), so the second pass may simply test every constraint again.
    const encbound_t* current = getMatrix();
    uint32_t first = count;
    uint32_t tightening = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = row(constraints[k]), j = col(constraints[k]);
        const encbound_t b = constraints[k].bound;
        if (b >= current[i * n + j])
            continue;
        // This compares with the unmodified matrix, so it finds constraints that contradict the
        // zone on their own. Two that contradict each other, such as x_1 <= 2 and x_1 >= 3 on a
        // zone from 0 to 5, both pass here and are caught by the touched closure.
        if (current[j * n + i] <= dbm_bound_complement(b)) {
            becomeEmpty(n);
            return false;
        }
        if (tightening++ == 0)
            first = k;
    }
    if (tightening == 0)
        return true;

    encbound_t* m = makeWritable();
    // A single change to a closed matrix that passed the opposite-entry test cannot empty it, so
    // the cheaper closure suffices and there is no result to check.
    if (tightening == 1) {
        const uint32_t i = row(constraints[first]), j = col(constraints[first]);
        m[i * n + j] = constraints[first].bound;
        dbm_closure_after_tighten(m, n, i, j);
        return true;
    }
    uint32_t touched[MAX_TOUCHED_WORDS];
    const uint32_t touchedWords = (n + 31) / 32;
    // Only the words in use are cleared: n = 33 needs (33 + 31) / 32 = 2 of them.
    fillWords(touched, touchedWords, 0);
    for (uint32_t k = first; k < count; ++k) {
        const uint32_t i = row(constraints[k]), j = col(constraints[k]);
        const encbound_t b = constraints[k].bound;
        // Comparing with the copy as it now stands keeps the tighter of two constraints on the
        // same entry, whatever their order.
        if (b < m[i * n + j]) {
            m[i * n + j] = b;
            touched[i >> 5] |= 1u << (i & 31);
            touched[j >> 5] |= 1u << (j & 31);
        }
    }
    if (dbm_closure_touched(m, n, touched))
        return true;
    becomeEmpty(n);
    return false;
}

// Returns true when the intersection is b itself. Nothing has been written then, and the caller
// must replace the record, by sharing or by copying b. False means that the handle already holds
// the result, which may be the empty zone.
bool dbmref_t::intersect(const encbound_t* b)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (getRecord()->refCount > 1) {
        // These tests are made only for a shared record, where an answer without a write saves a
        // copy. When the zone equals b or lies inside it, the record stays as it is.
        const relation_t r = dbm_relation(getMatrix(), b, n);
        if (r != DBM_DIFFERENT)
            return r == DBM_SUPERSET;
        if (!dbm_intersects(getMatrix(), b, n)) {
            becomeEmpty(n);
            return false;
        }
    }
    if (!dbm_intersect(makeWritable(), b, n))
        becomeEmpty(n);
    return false;
}

void dbmref_t::intersectWith(const encbound_t* b)
{
    if (isEmpty())
        return;
    const uint32_t n = getDimension();
    if (intersect(b))
        copyWords(words(replaceWithNew(n)), words(b), size_t(n) * n);
}

void dbmref_t::intersectWith(const dbmref_t& other)
{
    if (other.isEmpty()) {
        setEmpty();
        return;
    }
    // Equal words designate the same record, and a zone intersected with itself does not change.
    if (isEmpty() || word == other.word)
        return;
    // Sharing the other handle's record avoids the copy that the raw-matrix overload has to make.
    if (intersect(other.getMatrix()))
        shareRecord(other.getRecord());
}

// Takes the larger bound entry by entry. The maximum of two closed matrices is closed again, so no
// closure follows; b must be closed, non-empty and of the same dimension.
void dbmref_t::convexUnion(const encbound_t* b)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (n < 2)
        return;
    const encbound_t* current = getMatrix();
    const uint32_t last = n * n - 1;
    // The scan leaves out the first and last entries, which lie on the diagonal: for n = 3 it
    // covers 1 to 7. It stops at the first entry where b is larger, so a zone that already
    // includes b is never copied, and the write loop resumes from there.
    uint32_t k = 1;
    while (k < last && b[k] <= current[k])
        ++k;
    if (k == last)
        return;
    encbound_t* m = makeWritable();
    for (; k < last; ++k) {
        if (b[k] > m[k])
            m[k] = b[k];
    }
}

void dbmref_t::convexUnionWith(const encbound_t* b)
{
    if (isEmpty())
        assign(b, getDimension());
    else
        convexUnion(b);
}

void dbmref_t::convexUnionWith(const dbmref_t& other)
{
    if (other.isEmpty() || word == other.word)
        return;
    if (isEmpty())
        shareRecord(other.getRecord());
    else
        convexUnion(other.getMatrix());
}

void dbmref_t::convexUnionWith(const fed_t& federation)
{
    // An empty handle takes on the first zone and then grows by the others. A federation without
    // zones changes nothing.
    for (const fdbm_t* node = federation.head(); node != nullptr; node = node->next)
        convexUnionWith(node->matrix);
}

// ---- clock operations -----------------------------------------------------------

void dbmref_t::delay()
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    // Dimension 1 has no clock to let run. The test for an unbounded zone is paid for only when
    // the record is shared, since a sole owner can be written without a copy.
    if (n <= 1 || (isShared() && dbm_is_unbounded(getMatrix(), n)))
        return;
    dbm_delay(makeWritable(), n);
}

void dbmref_t::reverseDelay()
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (!isShared()) {
        dbm_reverse_delay(makeWritable(), n, 1);
        return;
    }
    // Computes the new lower bounds one by one on the shared matrix and copies at the first that
    // differs.
    const encbound_t* m = getMatrix();
    for (uint32_t i = 1; i < n; ++i) {
        if (m[i] > 0)
            continue; // already x_i >= 0
        // Going back in time, x_i can fall until some clock reaches 0, so its new bound is the
        // tightest of <= 0 and the differences in column i. With x_2 >= 5 and x_1 - x_2 <= -3, the
        // entry [0][2] goes from <= -5 to <= -3: x_1 is 0 when x_2 is 3.
        encbound_t b = DBM_LEQ_ZERO;
        for (uint32_t j = 1; j < n; ++j) {
            if (m[j * n + i] < b)
                b = m[j * n + i];
        }
        if (b == m[i])
            continue;
        // The entries before i were found unchanged, so the copy takes the bound just computed and
        // the kernel goes on from i + 1.
        encbound_t* w = makeWritable();
        w[i] = b;
        dbm_reverse_delay(w, n, i + 1);
        return;
    }
}

void dbmref_t::freeClock(uint32_t a)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (isShared()) {
        const encbound_t* m = getMatrix();
        // A free clock has no upper bounds, and x_a >= 0 alone gives x_i - x_a the bound of x_i,
        // so column a equals column 0. When both already hold, the record stays shared.
        if (everyOtherClock(n, a, [m, n, a](uint32_t i) {
                return m[a * n + i] == DBM_LT_INFINITY && m[i * n + a] == m[i * n];
            }))
            return;
    }
    dbm_free_clock(makeWritable(), n, a);
}

void dbmref_t::freeUpper(uint32_t a)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (isShared()) {
        const encbound_t* m = getMatrix();
        // Clock a itself is left out because [a][a] stays on the diagonal value and would make the
        // test fail for a clock that is already free.
        if (everyOtherClock(n, a,
                            [m, n, a](uint32_t i) { return m[a * n + i] == DBM_LT_INFINITY; }))
            return;
    }
    dbm_free_upper(makeWritable(), n, a);
}

void dbmref_t::freeLower(uint32_t a)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (isShared()) {
        const encbound_t* m = getMatrix();
        // With 0 as the only lower bound of x_a, each x_i - x_a is bounded by x_i, which is column
        // 0.
        if (everyOtherClock(n, a, [m, n, a](uint32_t i) { return m[i * n + a] == m[i * n]; }))
            return;
    }
    dbm_free_lower(makeWritable(), n, a);
}

void dbmref_t::freeAllLower()
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (isShared() && dbm_first_change_free_all_lower(getMatrix(), n) == 0)
        return;
    dbm_free_all_lower(makeWritable(), n);
}

void dbmref_t::keepLowerBounds()
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (isShared() && dbm_is_lower_bounds_only(getMatrix(), n))
        return;
    dbm_keep_lower_bounds(makeWritable(), n);
}

void dbmref_t::resetClock(uint32_t a, int32_t v)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    assert(a > 0 && a < n);
    if (isShared()) {
        const encbound_t* m = getMatrix();
        // Passing n as skip tests i = a as well. That entry agrees when x_a is already v: for v =
        // 3, [0][a] is <= -3, and moved by 3 it gives the diagonal's <= 0.
        if (everyOtherClock(n, n, [m, n, a, v](uint32_t i) {
                return m[a * n + i] == shifted(m[i], v) && m[i * n + a] == shifted(m[i * n], -v);
            }))
            return;
    }
    dbm_set_clock_value(makeWritable(), n, a, v);
}

void dbmref_t::updateClock(uint32_t a, uint32_t b, int32_t v)
{
    assert(!isEmpty() && a != b && v != 0);
    const uint32_t n = getDimension();
    if (isShared()) {
        const encbound_t* m = getMatrix();
        // The zone is unchanged when row a is already row b moved by v and column a is column b
        // moved by -v. Index b takes part: the diagonal of b moved by v demands x_a - x_b <= v.
        if (everyOtherClock(n, a, [m, n, a, b, v](uint32_t i) {
                return m[a * n + i] == shifted(m[b * n + i], v) &&
                       m[i * n + a] == shifted(m[i * n + b], -v);
            }))
            return;
    }
    dbm_update_clock(makeWritable(), n, a, b, v);
}

void dbmref_t::copyClock(uint32_t a, uint32_t b)
{
    assert(!isEmpty() && a != b);
    const uint32_t n = getDimension();
    if (isShared()) {
        const encbound_t* m = getMatrix();
        if (everyOtherClock(n, a, [m, n, a, b](uint32_t i) {
                return m[a * n + i] == m[b * n + i] && m[i * n + a] == m[i * n + b];
            }))
            return;
    }
    dbm_copy_clock(makeWritable(), n, a, b);
}

// Assigns x_b + v to x_a and picks the operation that fits, which keeps the a != b and v != 0
// preconditions of updateClock() and copyClock(). With a == b and v == 0 nothing is done and no
// copy is made.
void dbmref_t::update(uint32_t a, uint32_t b, int32_t v)
{
    if (isEmpty())
        return;
    if (a != b) {
        if (v != 0)
            updateClock(a, b, v);
        else
            copyClock(a, b);
    } else if (v != 0) {
        dbm_shift_clock(makeWritable(), getDimension(), a, v);
    }
}

void dbmref_t::swapClocks(uint32_t a, uint32_t b)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    const encbound_t* m = getMatrix();
    // Both differences bounded by <= 0 mean that the clocks are equal throughout the zone, so a
    // swap has no effect. With a == b the two entries are the diagonal, and the test holds too.
    if (isShared() && m[a * n + b] == DBM_LEQ_ZERO && m[b * n + a] == DBM_LEQ_ZERO)
        return;
    dbm_swap_clocks(makeWritable(), n, a, b);
}

void dbmref_t::relaxAll()
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (n < 2)
        return;
    if (isShared()) {
        const encbound_t* m = getMatrix();
        const uint32_t last = n * n - 1;
        uint32_t k = 1;
        // Looks for a finite strict bound, the only kind that relaxing changes; infinite entries
        // are passed over. Without one the shared record is kept.
        while (k < last && !(isFinite(m[k]) && dbm_bound_is_strict(m[k])))
            ++k;
        if (k == last)
            return;
    }
    dbm_relax_all(makeWritable(), n);
}

namespace {

// One row or one column a of a matrix, for the relaxation of its strict
// bounds.  In a closed matrix a strict entry of the line stays strict
// exactly when some other clock j gives it through two finite entries, the
// second one relaxed: [j][i] + relaxed [a][j] for row a, [i][j] + relaxed
// [j][a] for column a.  Relaxing entries of the line does not change these
// sums, so the test is the same before and after earlier entries were
// relaxed.
struct Line
{
    bool row;
    uint32_t a;
    uint32_t n;

    uint32_t entry(uint32_t i) const { return row ? a * n + i : i * n + a; }
    uint32_t through(uint32_t i, uint32_t j) const { return row ? j * n + i : i * n + j; }
    uint32_t relaxed(uint32_t j) const { return row ? a * n + j : j * n + a; }

    bool staysStrict(const encbound_t* m, uint32_t i) const
    {
        // Setting the lowest bit gives the non-strict form of the entry. A path whose sum lies
        // below it would be violated by relaxing, so the entry must stay strict.
        const encbound_t r = m[entry(i)] | 1;
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t first = m[through(i, j)], second = m[relaxed(j)];
            // Encoded bounds are twice the value, plus 1 when non-strict, so the - 1 removes the
            // extra bit of the relaxed second bound. For x_a - x_i < 5 (10, relaxed 11), the path
            // x_j - x_i < 2 (4) and x_a - x_j <= 3 (7) gives 4 + 7 - 1 = 10, below 11, so it stays
            // strict. For j = i the sum is the relaxed entry itself and never counts.
            if (j != a && isFinite(first) && isFinite(second) && first + (second | 1) - 1 < r)
                return true;
        }
        return false;
    }
};

} // namespace

void dbmref_t::relaxLine(bool row, uint32_t a)
{
    assert(!isEmpty());
    const uint32_t n = getDimension();
    if (!isShared()) {
        if (row)
            dbm_relax_row(makeWritable(), n, a);
        else
            dbm_relax_column(makeWritable(), n, a);
        return;
    }
    // Shared: copy at the first entry that changes, then go on in the copy.
    const Line line{row, a, n};
    encbound_t* w = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        // Once a copy exists it must be read instead of the shared record, as it holds the entries
        // relaxed so far.
        const encbound_t* m = w ? w : getMatrix();
        const encbound_t b = m[line.entry(i)];
        if (!isFinite(b) || !dbm_bound_is_strict(b) || line.staysStrict(m, i))
            continue;
        // Copying only once matters: w stays valid for the rest of the line, and a line with
        // nothing to relax leaves the record shared.
        if (w == nullptr)
            w = makeWritable();
        w[line.entry(i)] = b | 1;
    }
}

void dbmref_t::relaxRow(uint32_t a)
{
    relaxLine(true, a);
}

void dbmref_t::relaxColumn(uint32_t a)
{
    relaxLine(false, a);
}

void dbmref_t::resize(const int32_t* map, uint32_t m)
{
    if (isEmpty()) {
        // An empty handle owns no record, so changing the dimension held in its word is enough.
        word = emptyWord(m);
        return;
    }
    if (m < 2) {
        shareRecord(dbm_unit_record());
        return;
    }
    dbmrecord_t* record = dbm_allocate_owned(m);
    dbm_copy_mapped(record->getMatrix(), getMatrix(), m, getDimension(), map);
    // The old matrix is the source of the mapped copy, so its reference may be dropped only now.
    dropReference();
    word = reinterpret_cast<uintptr_t>(record);
}

// Here count is the number of 32-bit words in each bit set, not of clocks; the new dimension is
// the number of bits set in newClocks. Equal sets return at once and leave both the zone and table
// untouched.
void dbmref_t::changeClocks(const uint32_t* oldClocks, const uint32_t* newClocks, uint32_t count,
                            uint32_t* table)
{
    if (equalWords(oldClocks, newClocks, count))
        return;
    const uint32_t m = countBits(newClocks, count);
    if (isEmpty()) {
        // The index table is filled even though an empty zone has no matrix to rebuild.
        indexSetBits(newClocks, count, table);
        word = emptyWord(m);
        return;
    }
    if (m < 2) {
        shareRecord(dbm_unit_record());
        // Only the reference clock remains, and it keeps index 0.
        table[0] = 0;
        return;
    }
    dbmrecord_t* record = dbm_allocate_owned(m);
    dbm_change_active_clocks(getMatrix(), record->getMatrix(), getDimension(), oldClocks, newClocks,
                             count, table);
    // Until this point the old record had to stay alive as the source of the new matrix.
    dropReference();
    word = reinterpret_cast<uintptr_t>(record);
}

} // namespace dbm
