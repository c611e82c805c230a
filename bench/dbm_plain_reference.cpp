// The plain side of bench_dbm_vs_plain: each operation as a textbook writes
// it.  Nothing here is shared with the zone library but the encoding.
#include "bench/dbm_plain_reference.h"

namespace plain
{
    namespace
    {
        bool infinite(encbound_t b) { return b >= DBM_LT_INFINITY; }

        int32_t value(encbound_t b) { return b >> 1; }

        /** Sum of two bounds: the encoded values add, strict when either
         * is; infinite when either is or when the sum is too large to be a
         * finite bound. */
        encbound_t add(encbound_t a, encbound_t b)
        {
            if (infinite(a) || infinite(b)) {
                return DBM_LT_INFINITY;
            }
            const int64_t sum = int64_t{a} + b - ((a | b) & 1);
            return sum >= DBM_LT_INFINITY ? DBM_LT_INFINITY : static_cast<encbound_t>(sum);
        }
    }  // namespace

    bool closure(encbound_t* dbm, uint32_t n)
    {
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t i = 0; i < n; ++i) {
                if (infinite(dbm[i * n + k])) {
                    continue;
                }
                for (uint32_t j = 0; j < n; ++j) {
                    const encbound_t through = add(dbm[i * n + k], dbm[k * n + j]);
                    if (through < dbm[i * n + j]) {
                        dbm[i * n + j] = through;
                    }
                }
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (dbm[i * n + i] < DBM_LEQ_ZERO) {
                dbm[0] = -1;
                return false;
            }
        }
        return true;
    }

    bool constrain(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j, encbound_t bound)
    {
        if (bound >= dbm[i * n + j]) {
            return true;
        }
        if (add(bound, dbm[j * n + i]) < DBM_LEQ_ZERO) {
            dbm[0] = -1;
            return false;
        }
        dbm[i * n + j] = bound;
        // Every path that improves runs a -> i -> j -> b; column i and row j
        // keep their values while the loop runs (no negative cycle).
        for (uint32_t a = 0; a < n; ++a) {
            const encbound_t to_j = add(dbm[a * n + i], bound);
            if (infinite(to_j)) {
                continue;
            }
            for (uint32_t b = 0; b < n; ++b) {
                const encbound_t through = add(to_j, dbm[j * n + b]);
                if (through < dbm[a * n + b]) {
                    dbm[a * n + b] = through;
                }
            }
        }
        return true;
    }

    bool is_subset(const encbound_t* a, const encbound_t* b, uint32_t n)
    {
        for (uint32_t k = 0; k < n * n; ++k) {
            if (a[k] > b[k]) {
                return false;
            }
        }
        return true;
    }

    dbm::relation_t relation(const encbound_t* a, const encbound_t* b, uint32_t n)
    {
        bool subset = true;
        bool superset = true;
        for (uint32_t k = 0; k < n * n; ++k) {
            if (a[k] > b[k]) {
                subset = false;
            }
            if (a[k] < b[k]) {
                superset = false;
            }
            if (!subset && !superset) {
                return DBM_DIFFERENT;
            }
        }
        return (subset ? DBM_SUBSET : 0) | (superset ? DBM_SUPERSET : 0);
    }

    void delay(encbound_t* dbm, uint32_t n)
    {
        for (uint32_t i = 1; i < n; ++i) {
            dbm[i * n] = DBM_LT_INFINITY;
        }
    }

    void set_clock_value(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v)
    {
        if (v == 0) {
            for (uint32_t k = 0; k < n; ++k) {
                dbm[a * n + k] = dbm[k];
                dbm[k * n + a] = dbm[k * n];
            }
        } else {
            const encbound_t up = dbm_bound(v, false);
            const encbound_t down = dbm_bound(-v, false);
            for (uint32_t k = 0; k < n; ++k) {
                dbm[a * n + k] = add(up, dbm[k]);
                dbm[k * n + a] = add(dbm[k * n], down);
            }
        }
        dbm[a * n + a] = DBM_LEQ_ZERO;
    }

    void extrapolate_lu_plus(encbound_t* dbm, uint32_t n, const int32_t* lower,
                             const int32_t* upper)
    {
        // Clock x lies above c when its lower bound -value([0][x]) exceeds c.
        // The rule reads row 0 as it was, so row 0 is rewritten last.
        const auto above = [&](uint32_t x, int32_t c) { return -value(dbm[x]) > c; };
        for (uint32_t i = 1; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                encbound_t& c = dbm[i * n + j];
                if (i == j) {
                    continue;
                }
                if ((!infinite(c) && value(c) > lower[i]) || above(i, lower[i]) ||
                    above(j, upper[j])) {
                    c = DBM_LT_INFINITY;
                }
            }
        }
        for (uint32_t j = 1; j < n; ++j) {
            if (above(j, upper[j])) {
                dbm[j] = upper[j] >= 0 ? dbm_bound(-upper[j], true) : DBM_LEQ_ZERO;
            }
        }
        closure(dbm, n);
    }
}  // namespace plain
