// Encoded bounds, clock constraints and the relation codes shared by every
// matrix routine of the zone library and by the state stores.
//
// A bound on a clock difference x_i - x_j is one signed 32-bit integer: the
// bound value shifted left by one, with the lowest bit set for a non-strict
// bound (<= v is 2v+1, < v is 2v).  A smaller raw value is a tighter bound,
// so bounds compare as plain integers.  The raw values are written to the
// compact encoding and the state text, so they are fixed.
//
// A raw matrix of dimension n holds n*n encoded bounds in row-major order;
// entry [i][j] (index i*n + j) bounds x_i - x_j, and index 0 is the reference
// clock whose value is always 0.
#ifndef ZONES_CONSTRAINTS_H
#define ZONES_CONSTRAINTS_H

#include <cstdint>

namespace dbm
{
    /** One encoded bound. */
    using encbound_t = int32_t;

    /** Relation of a zone A to a zone B: one of the DBM_ codes below. */
    using relation_t = int;

    /** The clock difference constraint x_i - x_j < or <= the value that
     * `bound` encodes. */
    struct constraint_t
    {
        uint32_t i;
        uint32_t j;
        encbound_t bound;
    };

    /** Lexicographic order by i, then j (unsigned), then bound (signed);
     * sets of constraints rely on it. */
    inline bool operator<(const constraint_t& a, const constraint_t& b)
    {
        if (a.i != b.i) {
            return a.i < b.i;
        }
        if (a.j != b.j) {
            return a.j < b.j;
        }
        return a.bound < b.bound;
    }

    inline bool operator==(const constraint_t& a, const constraint_t& b)
    {
        return a.i == b.i && a.j == b.j && a.bound == b.bound;
    }

    inline bool operator!=(const constraint_t& a, const constraint_t& b)
    {
        return !(a == b);
    }
}  // namespace dbm

// The raw-matrix routines are plain C-style functions; the two value types
// are visible without qualification as well.
using dbm::constraint_t;
using dbm::encbound_t;

/** Encoded "< infinity": no bound.  Every raw value at or above it counts as
 * infinite; every value up to DBM_LT_INFINITY - 1 is finite. */
constexpr encbound_t DBM_LT_INFINITY = 0x7ffffffe;
/** Encoded "<= 0". */
constexpr encbound_t DBM_LEQ_ZERO = 1;
/** Encoded "< 0". */
constexpr encbound_t DBM_LT_ZERO = 0;

/** Plain (not encoded) infinity; also the value part of DBM_LT_INFINITY. */
constexpr int32_t DBM_INF = 0x3fffffff;
/** Plain minus infinity; in a maximal-constant array it marks a clock that
 * is never compared with a constant. */
constexpr int32_t DBM_MINUS_INF = -0x3fffffff;

/** Relation codes: bit 0 means "A contains B", bit 1 "A is contained in B". */
constexpr dbm::relation_t DBM_DIFFERENT = 0;
constexpr dbm::relation_t DBM_SUPERSET = 1;
constexpr dbm::relation_t DBM_SUBSET = 2;
constexpr dbm::relation_t DBM_EQUAL = 3;

/** The encoded bound "< v" when strict, "<= v" otherwise.  v must lie
 * strictly between DBM_MINUS_INF and DBM_INF. */
constexpr encbound_t dbm_bound(int32_t v, bool strict)
{
    return static_cast<encbound_t>(2 * v + (strict ? 0 : 1));
}

/** The value of a bound (arithmetic shift right by one); DBM_INF for
 * DBM_LT_INFINITY. */
constexpr int32_t dbm_bound_value(encbound_t b)
{
    return b >> 1;
}

/** True for a strict bound (lowest bit clear). */
constexpr bool dbm_bound_is_strict(encbound_t b)
{
    return (b & 1) == 0;
}

/** True for a finite bound: raw value below DBM_LT_INFINITY. */
constexpr bool dbm_bound_is_finite(encbound_t b)
{
    return b < DBM_LT_INFINITY;
}

/** The bound of the sum of two differences: the values add, and the sum is
 * non-strict only when both are.  DBM_LT_INFINITY when either is infinite,
 * and when the sum of two finite bounds lies beyond the largest finite
 * bound: two large upper bounds add up to no bound a matrix can hold, and
 * the 32-bit sum must not wrap round to a tight negative bound.  A sum
 * below the smallest finite bound is outside the library's range (it only
 * arises on the way to an empty result). */
constexpr encbound_t dbm_bound_add(encbound_t a, encbound_t b)
{
    if (a >= DBM_LT_INFINITY || b >= DBM_LT_INFINITY) {
        return DBM_LT_INFINITY;
    }
    const int64_t sum = int64_t{a} + b - ((a | b) & 1);
    return sum >= DBM_LT_INFINITY ? DBM_LT_INFINITY : static_cast<encbound_t>(sum);
}

/** The bound of the reverse difference that, together with b, leaves no
 * point: x_i - x_j <= v gives x_j - x_i < -v. */
constexpr encbound_t dbm_bound_complement(encbound_t b)
{
    return 1 - b;
}

/** The non-strict form of b; DBM_LT_INFINITY is left unchanged. */
constexpr encbound_t dbm_bound_relax(encbound_t b)
{
    return b | static_cast<encbound_t>(b < DBM_LT_INFINITY);
}

#endif
