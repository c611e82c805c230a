// The inner step shared by every closure routine: tightening one row
// through one pivot.  Kept branch-free over the columns so that the compiler
// can vectorise it.
#ifndef ZONES_DBM_CLOSURE_STEP_H
#define ZONES_DBM_CLOSURE_STEP_H

#include "zones/constraints.h"

#include <cstdint>

namespace dbm
{
    /** row[j] = min(row[j], through (+) via[j]) for every column j whose
     * via[j] is finite; `through` is finite.  row and via are distinct
     * rows.  Finite sums stay in range by the library's precondition on
     * bound values; the unsigned arithmetic only keeps the lanes of infinite
     * entries, whose sums are discarded, free of overflow. */
    inline void tighten_row(encbound_t* __restrict row, const encbound_t* __restrict via,
                            encbound_t through, uint32_t n)
    {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t v = via[j];
            const uint32_t sum = static_cast<uint32_t>(through) + static_cast<uint32_t>(v) -
                                 static_cast<uint32_t>((through | v) & 1);
            const encbound_t bound =
                v < DBM_LT_INFINITY ? static_cast<encbound_t>(sum) : DBM_LT_INFINITY;
            row[j] = bound < row[j] ? bound : row[j];
        }
    }
}  // namespace dbm

#endif
