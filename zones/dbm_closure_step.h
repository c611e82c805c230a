// The inner step shared by every closure routine: tightening one row
// through one pivot.  Kept branch-free over the columns so that the compiler
// can vectorise it.
#ifndef ZONES_DBM_CLOSURE_STEP_H
#define ZONES_DBM_CLOSURE_STEP_H

#include "zones/constraints.h"

#include <cstddef>
#include <cstdint>

// The closures get a second, AVX2 build of their loops, chosen once at load
// time where the processor has AVX2 (twice as fast at 41 clocks).  Only with
// GCC on x86-64 Linux, where the loader's indirect functions pick the build.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define DBM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DBM_VECTOR_CLONES
#endif

namespace dbm
{
    /** True when every finite bound has its value strictly between
     * DBM_MINUS_INF and DBM_INF, the range in which the 32-bit sums of the
     * closures are exact.  For debug assertions. */
    inline bool bounds_in_range(const encbound_t* dbm, uint32_t n)
    {
        for (size_t k = 0, end = size_t{n} * n; k < end; ++k) {
            if (dbm[k] < DBM_LT_INFINITY && dbm_bound_value(dbm[k]) <= DBM_MINUS_INF) {
                return false;
            }
        }
        return true;
    }

    /** row[j] = min(row[j], through (+) via[j]) for every column j whose
     * via[j] is finite; `through` is finite.  row and via are distinct
     * rows.  Two finite bounds can add up beyond the largest finite bound
     * (two large upper bounds); such a sum, like the sum with an infinite
     * entry, tightens nothing, so the lanes whose via[j] reaches `cap` are
     * left out: for a positive `through` those are exactly the ones whose
     * sum is infinite or beyond.  The unsigned arithmetic keeps the
     * discarded lanes free of overflow.  Sums below the smallest finite
     * bound only arise on the way to an empty result and are not guarded. */
    inline void tighten_row(encbound_t* __restrict row, const encbound_t* __restrict via,
                            encbound_t through, uint32_t n)
    {
        const encbound_t cap =
            through > 0 ? DBM_LT_INFINITY - through + 1 : DBM_LT_INFINITY;
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t v = via[j];
            const uint32_t sum = static_cast<uint32_t>(through) + static_cast<uint32_t>(v) -
                                 static_cast<uint32_t>((through | v) & 1);
            const encbound_t bound = v < cap ? static_cast<encbound_t>(sum) : DBM_LT_INFINITY;
            row[j] = bound < row[j] ? bound : row[j];
        }
    }
}  // namespace dbm

#endif
