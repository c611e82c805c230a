// Extrapolation of raw matrices by maximal constants (M) or by lower and
// upper maximal constants (L, U), in the classic and the diagonal-aware
// forms.  All comparisons are on bound values; strictness is ignored.
#include "zones/extrapolation.h"

#include "zones/dbm.h"

#include <cassert>

namespace
{
    /** The loosened lower bound of a clock above its constant c: x > c, or
     * x >= 0 when c is negative (never compared). */
    inline encbound_t lower_above(int32_t c)
    {
        return c >= 0 ? dbm_bound(-c, true) : DBM_LEQ_ZERO;
    }

    /** x_j lies above c: its lower bound -value([0][j]) exceeds c. */
    inline bool lies_above(const encbound_t* dbm, uint32_t j, int32_t c)
    {
        return dbm_bound_value(dbm[j]) < -c;
    }
}  // namespace

void dbm_extrapolate_lu(encbound_t* dbm, uint32_t n, const int32_t* lower,
                        const int32_t* upper)
{
    if (n <= 1) {
        return;
    }
    assert(dbm_is_valid(dbm, n));
    bool close = false;
    for (uint32_t j = 1; j < n; ++j) {
        if (lies_above(dbm, j, upper[j])) {
            dbm[j] = lower_above(upper[j]);
            close |= upper[j] != DBM_MINUS_INF;
        }
    }
    for (uint32_t i = 1; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        for (uint32_t j = 0; j < n; ++j) {
            if (j == i) {
                continue;
            }
            const encbound_t b = row[j];
            if (upper[j] == DBM_MINUS_INF) {
                // Column 0 comes first, so this is x_i's extrapolated bound.
                row[j] = row[0];
            } else if (b < DBM_LT_INFINITY && dbm_bound_value(b) > lower[i]) {
                row[j] = DBM_LT_INFINITY;
                close |= lower[i] != DBM_MINUS_INF;
            } else if (dbm_bound_value(b) < -upper[j]) {
                row[j] = dbm_bound(-upper[j], true);
                close = true;
            }
        }
    }
    if (close) {
        dbm_closure_active(dbm, n, lower, upper);
    }
}

void dbm_extrapolate_max(encbound_t* dbm, uint32_t n, const int32_t* max)
{
    dbm_extrapolate_lu(dbm, n, max, max);
}

void dbm_extrapolate_max_plus(encbound_t* dbm, uint32_t n, const int32_t* max)
{
    if (n <= 1) {
        return;
    }
    assert(dbm_is_valid(dbm, n));
    bool close = false;
    for (uint32_t i = 1; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        // Row 0 is written only at [0][i] in this iteration, so [0][i] is
        // still the bound on entry.
        if (lies_above(dbm, i, max[i])) {
            row[0] = DBM_LT_INFINITY;
            dbm[i] = lower_above(max[i]);
            for (uint32_t k = 1; k < n; ++k) {
                if (k == i) {
                    continue;
                }
                row[k] = DBM_LT_INFINITY;
                encbound_t& ki = dbm[k * n + i];
                close |= ki < DBM_LT_INFINITY;
                ki = DBM_LT_INFINITY;
            }
            continue;
        }
        for (uint32_t j = 0; j < n; ++j) {
            if (j != i && row[j] < DBM_LT_INFINITY && dbm_bound_value(row[j]) > max[i]) {
                row[j] = DBM_LT_INFINITY;
                close = true;
            }
        }
    }
    if (close) {
        dbm_closure_active(dbm, n, max, max);
    }
}

void dbm_extrapolate_lu_plus(encbound_t* dbm, uint32_t n, const int32_t* lower,
                             const int32_t* upper)
{
    if (n <= 1) {
        return;
    }
    assert(dbm_is_valid(dbm, n));
    bool close = false;
    for (uint32_t i = 1; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        if (lies_above(dbm, i, lower[i])) {
            // The whole row goes: nothing shorter can re-derive any entry.
            for (uint32_t j = 0; j < n; ++j) {
                if (j != i) {
                    row[j] = DBM_LT_INFINITY;
                }
            }
            continue;
        }
        for (uint32_t j = 0; j < n; ++j) {
            if (j == i) {
                continue;
            }
            const encbound_t b = row[j];
            if (dbm_bound_value(b) > lower[i] || lies_above(dbm, j, upper[j])) {
                close |= b < DBM_LT_INFINITY;
                row[j] = DBM_LT_INFINITY;
            }
        }
    }
    for (uint32_t j = 1; j < n; ++j) {
        if (lies_above(dbm, j, upper[j])) {
            dbm[j] = lower_above(upper[j]);
        }
    }
    if (close) {
        dbm_closure_active(dbm, n, lower, upper);
    }
}
