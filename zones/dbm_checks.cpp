// Tests and point checks on raw matrices; none changes the matrix.
#include "zones/dbm.h"

#include <cstdint>

bool dbm_has_negative_diagonal(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        // Raw 0 is "< 0", which x_i - x_i = 0 cannot satisfy, so it counts as empty just like a
        // negative value.
        if (dbm[i * n + i] <= 0) {
            return true;
        }
    }
    return false;
}

bool dbm_diagonal_ok(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (dbm[i * n + i] > DBM_LEQ_ZERO) {
            return false;
        }
    }
    return true;
}

bool dbm_is_valid(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t j = 0; j < n; ++j) {
        if (dbm[j] > DBM_LEQ_ZERO) {
            return false;
        }
    }
    return !dbm_has_negative_diagonal(dbm, n) && dbm_is_closed(dbm, n);
}

bool dbm_is_unconstrained(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t expected = (i == 0 || i == j) ? DBM_LEQ_ZERO : DBM_LT_INFINITY;
            if (dbm[i * n + j] != expected) {
                return false;
            }
        }
    }
    return true;
}

bool dbm_is_lower_bounds_only(const encbound_t* dbm, uint32_t n)
{
    if (n == 0) {
        // Returns before [0][0] is read, which a matrix of dimension 0 does not have.
        return true;
    }
    if (dbm[0] != DBM_LEQ_ZERO) {
        return false;
    }
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t expected = i == j ? DBM_LEQ_ZERO : DBM_LT_INFINITY;
            if (dbm[i * n + j] != expected) {
                return false;
            }
        }
    }
    return true;
}

uint32_t dbm_first_change_free_all_lower(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const encbound_t* row = dbm + i * n;
        for (uint32_t j = 1; j < n; ++j) {
            // dbm_free_all_lower copies column 0 across its row, sparing the diagonal, so exactly
            // the entries that differ from row[0] would change.
            if (j != i && row[j] != row[0]) {
                // j is at least 1, so a reported entry can't be mistaken for the 0 of "no change":
                // [2][1] gives 65538. Unpacking needs i and j below 65536.
                return i + 65536 * j;
            }
        }
    }
    return 0;
}

bool dbm_is_unbounded(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 1; i < n; ++i) {
        if (dbm[i * n] < DBM_LT_INFINITY) {
            return false;
        }
    }
    return true;
}

bool dbm_contains_int_point(const int32_t* point, const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            // 64 bits: the difference of two arbitrary values does not fit in 32.
            const int64_t needed = 2 * (int64_t{point[i]} - point[j]) + 1;
            // needed encodes "<= d" for the actual difference d, the tightest bound that admits
            // it. For d = 3 it is 7: "<= 3" (7) and "< 4" (8) pass, "< 3" (6) fails. On the
            // diagonal it is 1, so a matrix marked empty with raw -1 holds no point.
            if (dbm[i * n + j] < needed) {
                return false;
            }
        }
    }
    return true;
}

bool dbm_contains_point(const double* point, const encbound_t* dbm, uint32_t n)
{
    constexpr double tolerance = 2.220446049250313e-15;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t b = dbm[i * n + j];
            const double value = b < DBM_LT_INFINITY ? dbm_bound_value(b) : DBM_INF;
            const double d = point[i] - point[j] - value;
            // d is how far the difference lies beyond the bound value. A point exactly on the
            // bound has d = 0, which passes "<= v" and fails "< v".
            if (dbm_bound_is_strict(b) ? d > -tolerance : d > tolerance) {
                return false;
            }
        }
    }
    return true;
}
