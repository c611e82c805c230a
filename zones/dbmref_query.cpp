// Read-only operations of the single-zone handle: comparisons, points,
// valuations and the textual form.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"
#include "zones/mingraph.h"
#include "zones/mingraph_detail.h"

namespace dbm {

namespace {

// Gives the equality and copy helpers a view of the same storage as 32-bit words; nothing is
// copied.
inline const uint32_t* words(const encbound_t* m)
{
    return reinterpret_cast<const uint32_t*>(m);
}

inline bool isFinite(encbound_t b)
{
    return b < DBM_LT_INFINITY;
}

// The tolerance that a delayed point must clear a strict lower bound by.
constexpr double DELAY_EPSILON = 2.220446049250313e-15;

// How far past a strict lower bound a delay goes so that the delayed point
// clears it: DELAY_EPSILON, plus room for the rounding of the differences
// that dbm_contains_point forms.  Beyond values of about 1 those roundings
// exceed DELAY_EPSILON itself and the point would land on the bound (or the
// margin would vanish in e + DELAY_EPSILON), so that no delay entered a zone
// as simple as x > 4 from x = 2.5.
inline double strictMargin(double p0, double pi, int32_t value, double e)
{
    // For x > 4 from p0 = 0, pi = 2.5, the value is -4 and e is 1.5, so magnitude is 8 and the
    // margin about 9.3e-15. Scaling with the magnitude keeps the margin from being lost when it is
    // added to a large e.
    const double magnitude = std::fabs(p0) + std::fabs(pi) + std::fabs(double(value)) + e;
    return DELAY_EPSILON + 4 * DBL_EPSILON * magnitude;
}

} // namespace

// ---- comparisons ----------------------------------------------------------------

relation_t dbmref_t::relation(const dbmref_t& other) const
{
    // Equal words mean the same record, or two empty zones of one dimension, so no matrix needs
    // reading.
    if (word == other.word)
        return DBM_EQUAL;
    const uint32_t n = getDimension();
    if (n != other.getDimension())
        return DBM_DIFFERENT;
    // Two empty zones of one dimension had equal words and returned above, so other is non-empty
    // here and the inclusion is strict.
    if (isEmpty())
        return DBM_SUBSET;
    if (other.isEmpty())
        return DBM_SUPERSET;
    return dbm_relation(getMatrix(), other.getMatrix(), n);
}

relation_t dbmref_t::relationRaw(const encbound_t* b, uint32_t m) const
{
    const uint32_t n = getDimension();
    if (m != n)
        return DBM_DIFFERENT;
    // b stands for a non-empty zone, so an empty handle is strictly inside it.
    if (isEmpty())
        return DBM_SUBSET;
    return dbm_relation(getMatrix(), b, n);
}

bool dbmref_t::equals(const dbmref_t& other) const
{
    if (word == other.word)
        return true;
    // Empty zones of equal dimension already matched by word, so an empty handle on either side
    // now means a difference, which includes two empty zones of different dimensions.
    if (isEmpty() || other.isEmpty())
        return false;
    const uint32_t n = getDimension();
    // Two separate records can hold the same matrix, so differing words prove nothing and the
    // contents decide. The dimension is tested first because the word count n * n applies to both
    // matrices.
    return n == other.getDimension() &&
           equalWords(words(getMatrix()), words(other.getMatrix()), size_t(n) * n);
}

bool dbmref_t::equalsRaw(const encbound_t* b) const
{
    if (isEmpty())
        return false;
    const uint32_t n = getDimension();
    return equalWords(words(getMatrix()), words(b), size_t(n) * n);
}

bool dbmref_t::isSubsetOf(const dbmref_t& other) const
{
    if (word == other.word)
        return true;
    const uint32_t n = getDimension();
    if (n != other.getDimension())
        return false;
    // This comes after the dimension test, so an empty zone is not a subset of a zone over another
    // number of clocks.
    if (isEmpty())
        return true;
    if (other.isEmpty())
        return false;
    return dbm_is_subset(getMatrix(), other.getMatrix(), n);
}

bool dbmref_t::isSupersetOfRaw(const encbound_t* b) const
{
    // The exact code is required: an equal matrix yields DBM_EQUAL and therefore false.
    return !isEmpty() && dbm_relation(getMatrix(), b, getDimension()) == DBM_SUPERSET;
}

bool dbmref_t::isSubsetOfRaw(const encbound_t* b) const
{
    return isEmpty() || dbm_relation(getMatrix(), b, getDimension()) == DBM_SUBSET;
}

bool dbmref_t::intersects(const dbmref_t& other) const
{
    // Only this handle's dimension is passed on, so both zones must have the same one.
    return !isEmpty() && !other.isEmpty() &&
           dbm_intersects(getMatrix(), other.getMatrix(), getDimension());
}

bool dbmref_t::intersectsRaw(const encbound_t* b, uint32_t n) const
{
    return !isEmpty() && dbm_intersects(getMatrix(), b, n);
}

// ---- other queries ----------------------------------------------------------------

bool dbmref_t::hasZeroLowerBounds() const
{
    if (isEmpty())
        return false;
    const uint32_t n = getDimension();
    const encbound_t* m = getMatrix();
    for (uint32_t i = 1; i < n; ++i) {
        // Row 0 bounds x_0 - x_i, so a raw value of 0 (x_0 - x_i < 0) already means x_i > 0, and
        // negative ones mean higher lower bounds. Only "<= 0", raw 1, passes.
        if (m[i] <= 0)
            return false;
    }
    return true;
}

int32_t dbmref_t::maxUpperMinusDifference(uint32_t a) const
{
    if (isEmpty())
        return DBM_MINUS_INF;
    const uint32_t n = getDimension();
    if (n <= 1)
        return DBM_INF;
    const encbound_t* m = getMatrix();
    bool found = false;
    int32_t best = 0;
    for (uint32_t i = 1; i < n; ++i) {
        if (!isFinite(m[i * n]))
            continue;
        // Strictness is ignored; only the values count. In a closed matrix [i][a] is at most
        // [i][0] + [0][a], so it is finite whenever [i][0] is. With x_1 <= 5 and x_1 - x_2 <= 3, a
        // = 2 gives 5 - 3 = 2 for clock 1; for i = a the diagonal is 0 and the upper bound itself
        // counts.
        const int32_t value = dbm_bound_value(m[i * n]) - dbm_bound_value(m[i * n + a]);
        if (!found || value > best)
            best = value;
        found = true;
    }
    // The separate flag tells a real maximum of 0 from the case where no clock has a finite upper
    // bound.
    return found ? best : DBM_INF;
}

void dbmref_t::copyTo(encbound_t* out, uint32_t n) const
{
    if (isEmpty()) {
        // The rest of out stays untouched. A closed, non-empty matrix has no negative diagonal
        // entry, so -1 at [0][0] cannot be mistaken for one.
        if (n > 0)
            out[0] = -1; // the empty mark
        return;
    }
    assert(n == getDimension());
    copyWords(reinterpret_cast<uint32_t*>(out), words(getMatrix()), size_t(n) * n);
}

bool dbmref_t::containsPoint(const double* p, uint32_t n) const
{
    return !isEmpty() && dbm_contains_point(p, getMatrix(), n);
}

bool dbmref_t::containsValuation(const valuation_t& v) const
{
    // The handle's dimension sets how many values are read, so v must hold at least that many.
    return !isEmpty() && dbm_contains_point(v.data(), getMatrix(), getDimension());
}

bool dbmref_t::containsIntPoint(const int32_t* p, uint32_t n) const
{
    return !isEmpty() && dbm_contains_int_point(p, getMatrix(), n);
}

bool dbmref_t::containsIntPoint(const std::vector<int32_t>& p) const
{
    return containsIntPoint(p.data(), uint32_t(p.size()));
}

bool dbmref_t::delayToEnter(double* p, uint32_t n, double& delay) const
{
    // DBL_MAX marks "no delay found yet", and it is also what the caller sees when the result is
    // false.
    delay = DBL_MAX;
    if (isEmpty())
        return false;
    const encbound_t* m = getMatrix();
    if (dbm_contains_point(p, m, n)) {
        delay = 0;
        return true;
    }
    const double p0 = p[0];
    // The smallest entering delay is one at which some clock reaches its lower bound, so those are
    // the only candidates; upper bounds and differences are left to the containment test. From
    // (2.5, 1) into x >= 4 && y >= 3 the candidates are 1.5, which leaves y at 2.5 and fails, and
    // 2, which enters.
    for (uint32_t i = 1; i < n; ++i) {
        // How far clock i lies below its lower bound.
        double e = p0 - p[i] - dbm_bound_value(m[i]);
        // This clock is already above its bound. An e of 0 goes on, because a point lying on a
        // strict bound still needs the margin.
        if (e < 0)
            continue;
        if (dbm_bound_is_strict(m[i]))
            e += strictMargin(p0, p[i], dbm_bound_value(m[i]), e);
        if (e < delay) {
            // Lowering the reference by e raises each clock by e relative to it and leaves the
            // differences between clocks alone, so one write stands for the whole delay.
            p[0] = p0 - e;
            const bool inside = dbm_contains_point(p, m, n);
            p[0] = p0;
            if (inside)
                delay = e;
        }
    }
    return delay < DBL_MAX;
}

// ---- valuations ---------------------------------------------------------------------

namespace {

// One side of a clock's range while a value is chosen for it.
struct Limit
{
    double value;
    bool strict;
};

} // namespace

bool dbmref_t::computePoint(valuation_t& v, bool* flags) const
{
    if (isEmpty())
        return false;
    const uint32_t n = getDimension();
    // The temporary flags absorb the clearing done below, so the caller needs no array. Entry 0 is
    // set too but never read.
    if (flags == nullptr) {
        std::unique_ptr<bool[]> all(new bool[n]);
        std::fill(all.get(), all.get() + n, true);
        return computePoint(v, all.get());
    }
    assert(v.size() >= n);
    const encbound_t* m = getMatrix();
    v[0] = 0;
    for (uint32_t k = 1; k < n; ++k) {
        if (flags[k])
            v[k] = 0;
    }
    // Clocks are fixed one after another. Each choice respects the clocks fixed so far, and
    // clearing its flag at the end makes it a constraint on the later ones.
    for (uint32_t i = 1; i < n; ++i) {
        if (!flags[i])
            continue;
        // The range starts from the clock's own bounds. Row 0 holds the bound on -x_i, hence the
        // negation.
        Limit lo{-double(dbm_bound_value(m[i])), dbm_bound_is_strict(m[i])};
        Limit up{double(dbm_bound_value(m[i * n])), dbm_bound_is_strict(m[i * n])};
        for (uint32_t j = 1; j < n; ++j) {
            // Clocks without a value yet put no limit on this one. Flag i is still set, so the
            // clock also skips itself.
            if (flags[j])
                continue;
            const encbound_t ij = m[i * n + j], ji = m[j * n + i];
            const double upper = dbm_bound_value(ij) + v[j];
            // On equal values the strict bound wins, being the tighter one.
            if (upper < up.value || (upper == up.value && !up.strict))
                up = {upper, dbm_bound_is_strict(ij)};
            // x_j - x_i <= c, with x_j fixed, reads as x_i >= v[j] - c.
            const double lower = v[j] - dbm_bound_value(ji);
            if (lower > lo.value || (lower == lo.value && !lo.strict))
                lo = {lower, dbm_bound_is_strict(ji)};
        }
        // The smallest integer in the range is preferred, starting with the lower limit itself.
        if (!lo.strict && lo.value == std::floor(lo.value)) {
            v[i] = lo.value;
        } else {
            // g is the first integer above the lower limit: 3 for both 2 and 2.5. With the range
            // (2, 3) it is excluded, so the midpoint 2.5 is taken; with (2, 2.5] the upper limit
            // 2.5 is taken.
            const double g = std::floor(lo.value + 1);
            if (up.value >= g && (!up.strict || up.value > g))
                v[i] = g;
            else if (up.strict)
                v[i] = (lo.value + up.value) * 0.5;
            else
                v[i] = up.value;
        }
        flags[i] = false;
    }
    // The final test is needed because the clocks that were kept may already violate the zone, and
    // then no choice for the others helps.
    return containsValuation(v);
}

valuation_t& dbmref_t::getValuation(valuation_t& v, bool* flags) const
{
    if (isEmpty())
        throw std::out_of_range("No clock valuation for empty DBMs");
    // When this throws, v already holds the chosen values and the caller's flags are cleared.
    if (!computePoint(v, flags))
        throw std::out_of_range("Clock valuation");
    return v;
}

// ---- textual form ---------------------------------------------------------------------

namespace {

const char* relationText(encbound_t b)
{
    return dbm_bound_is_strict(b) ? "<" : "<=";
}

// format must contain exactly one %d; with "==%d" the longest text, "==-2147483648", fits the
// buffer easily.
void appendNumber(std::string& out, const char* format, int32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

void appendBoundedNumber(std::string& out, const char* relation, int32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%d", relation, value);
    out += buffer;
}

} // namespace

std::string dbmref_t::toString(const ClockNames& names) const
{
    if (isEmpty())
        return "false";
    const uint32_t n = getDimension();
    const encbound_t* m = getMatrix();
    MinGraphScratch scratch(n);
    uint32_t* graph = scratch.graph();
    uint32_t count = dbm_mark_minimal_graph(m, n, graph);
    count = dbm_drop_trivial_lower_bounds(m, n, graph, count);
    // No constraint is left once the trivial lower bounds are dropped, so the zone is
    // unconstrained.
    if (count == 0)
        return "true";

    auto name = [&names](uint32_t k) { return names.getClockName(k); };
    std::string out = "(";
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (!dbm_graph_bit(graph, i * n + j))
                continue;
            if (!first)
                out += " && ";
            first = false;
            const encbound_t ij = m[i * n + j], ji = m[j * n + i];
            // Opposite bounds that add up to "<= 0" pin the difference to one value: x <= 3 and -x
            // <= -3 give x==3. The finiteness test keeps an infinite bound out of the addition.
            const bool equality = isFinite(ji) && dbm_bound_add(ij, ji) == DBM_LEQ_ZERO;
            if (i == 0) {
                // A lower bound of clock j, or its only value.
                if (equality) {
                    // The equality covers the upper bound [j][0] too; its bit is cleared so that
                    // row j, visited later, does not print it again.
                    dbm_graph_clear(graph, j * n);
                    out += name(j);
                    appendNumber(out, "==%d", -dbm_bound_value(ij));
                } else {
                    // Row 0 bounds -x_j, so the sign is turned and the number goes first: -x < -1
                    // prints as 1<x.
                    appendNumber(out, "%d", -dbm_bound_value(ij));
                    out += relationText(ij);
                    out += name(j);
                }
            } else if (!equality) {
                out += name(i);
                // The raw values 0 and 1 are "< 0" and "<= 0", so the difference is written as x<y
                // or x<=y instead of x-y<0.
                if (j != 0 && (ij == 0 || ij == 1)) {
                    out += relationText(ij);
                    out += name(j);
                } else {
                    if (j != 0) {
                        out += "-";
                        out += name(j);
                    }
                    appendBoundedNumber(out, relationText(ij), dbm_bound_value(ij));
                }
            } else {
                // Drops the mirrored bound so that the equality is printed once. With j = 0 this
                // branch handles a clock whose upper bound alone is marked, such as x==0.
                dbm_graph_clear(graph, j * n + i);
                out += name(i);
                if (j != 0 && ij == DBM_LEQ_ZERO) {
                    out += "==";
                    out += name(j);
                } else {
                    if (j != 0) {
                        out += "-";
                        out += name(j);
                    }
                    appendNumber(out, "==%d", dbm_bound_value(ij));
                }
            }
        }
    }
    out += ")";
    return out;
}

} // namespace dbm
