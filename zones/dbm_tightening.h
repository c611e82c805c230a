// Bookkeeping of the routines that tighten several entries of a closed
// matrix and close it once afterwards: constraint lists and intersections.
#ifndef ZONES_DBM_TIGHTENING_H
#define ZONES_DBM_TIGHTENING_H

#include "zones/dbm.h"
#include "zones/dbm_scratch.h"

#include <cstdint>

namespace dbm
{
    /** Outcome of writing one tighter bound. */
    enum class tighten_t { unchanged, tightened, emptied };

    /** Writes `bound` into [i][j] when it is tighter and tells whether the
     * closed matrix is then empty ([j][i] at most its complement). */
    inline tighten_t tighten_entry(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j,
                                   encbound_t bound)
    {
        if (bound >= dbm[i * n + j]) {
            return tighten_t::unchanged;
        }
        dbm[i * n + j] = bound;
        return dbm[j * n + i] <= dbm_bound_complement(bound) ? tighten_t::emptied
                                                             : tighten_t::tightened;
    }

    /** The entries tightened so far.  Closing costs one pass over the
     * matrix for a single change and one closure step per touched clock for
     * several. */
    class tightening_t
    {
    public:
        explicit tightening_t(uint32_t n) : touched_(n) {}

        void record(uint32_t i, uint32_t j)
        {
            touch_clock(touched_.get(), i);
            touch_clock(touched_.get(), j);
            ++changes_;
            last_i_ = i;
            last_j_ = j;
        }

        /** Restores closure; false when the matrix turns out empty (not
         * marked: only the touched closure finds it). */
        bool close(encbound_t* dbm, uint32_t n)
        {
            if (changes_ == 1) {
                dbm_closure_after_tighten(dbm, n, last_i_, last_j_);
                return true;
            }
            return changes_ == 0 || dbm_closure_touched(dbm, n, touched_.get());
        }

    private:
        touched_bits_t touched_;
        uint32_t changes_ = 0;
        uint32_t last_i_ = 0;
        uint32_t last_j_ = 0;
    };
}  // namespace dbm

#endif
