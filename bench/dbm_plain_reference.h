// A plain implementation of seven raw-matrix operations, written for
// clarity rather than speed, for the side-by-side benchmark of the zone
// kernel (bench_dbm_vs_plain).  Same encoding and same results as the
// library's routines; it lives in a translation unit of its own so that both
// sides pay one out-of-line call.
#ifndef BENCH_DBM_PLAIN_REFERENCE_H
#define BENCH_DBM_PLAIN_REFERENCE_H

#include "zones/constraints.h"

#include <cstdint>

namespace plain
{
    /** Textbook triple-loop closure; false (and [0][0] = raw -1) when a
     * diagonal entry ends below <= 0. */
    bool closure(encbound_t* dbm, uint32_t n);

    /** Adds x_i - x_j bounded by `bound` to a closed matrix and restores
     * closure through the new edge; false (marked) when the result is empty. */
    bool constrain(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j, encbound_t bound);

    /** Every entry of A at most the one of B, stopping at the first that is
     * not. */
    bool is_subset(const encbound_t* a, const encbound_t* b, uint32_t n);

    /** The relation code of A to B, stopping once it is DBM_DIFFERENT. */
    dbm::relation_t relation(const encbound_t* a, const encbound_t* b, uint32_t n);

    /** Every upper bound [i][0] becomes infinite. */
    void delay(encbound_t* dbm, uint32_t n);

    /** x_a := v (v >= 0): row a is row 0 shifted by v, column a is column 0
     * shifted by -v; copies of them for v = 0. */
    void set_clock_value(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v);

    /** Diagonal-aware lower/upper extrapolation, the rule entry by entry,
     * then a full closure. */
    void extrapolate_lu_plus(encbound_t* dbm, uint32_t n, const int32_t* lower,
                             const int32_t* upper);
}  // namespace plain

#endif
