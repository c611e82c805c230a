// The timed-automaton operations on one raw matrix: delay, reset, copy and
// shift of clocks, freeing, swapping and relaxing.  Each keeps a closed
// matrix closed without a closure pass.
#include "zones/dbm.h"
#include "zones/dbm_dimension.h"

#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
    /** b shifted by the plain amount `by` (encoded 2*by); infinity stays. */
    inline encbound_t shift_bound(encbound_t b, int32_t by)
    {
        return b < DBM_LT_INFINITY ? b + 2 * by : DBM_LT_INFINITY;
    }
}  // namespace

namespace
{
    template <uint32_t N>
    inline void delay(encbound_t* dbm, dbm::fixed_dim_t<N> n)
    {
        for (uint32_t i = 1; i < n; ++i) {
            dbm[i * n] = DBM_LT_INFINITY;
        }
    }
}  // namespace

namespace
{
    /** delay on a long column: four stores a round, stepping a pointer, so
     * that the loop's own instructions do not set the pace of the stores. */
    void delay_long(encbound_t* dbm, uint32_t n)
    {
        encbound_t* entry = dbm + n;
        uint32_t i = 1;
        for (; i + 4 <= n; i += 4, entry += 4 * n) {
            entry[0] = DBM_LT_INFINITY;
            entry[n] = DBM_LT_INFINITY;
            entry[2 * n] = DBM_LT_INFINITY;
            entry[3 * n] = DBM_LT_INFINITY;
        }
        for (; i < n; ++i, entry += n) {
            *entry = DBM_LT_INFINITY;
        }
    }
}  // namespace

void dbm_delay(encbound_t* dbm, uint32_t n)
{
    // Small dimensions: straight-line stores without a loop; a single clock
    // without even the jump to them.
    if (n == 2) {
        dbm[2] = DBM_LT_INFINITY;
        return;
    }
    dbm::by_dimension(
        n, [&](auto fixed) { delay(dbm, fixed); }, [&](uint32_t any) { delay_long(dbm, any); });
}

void dbm_reverse_delay(encbound_t* dbm, uint32_t n, uint32_t first)
{
    for (uint32_t j = first; j < n; ++j) {
        // Already x_j >= 0: on a closed matrix no row can give more.
        if (dbm[j] > 0) {
            continue;
        }
        encbound_t lower = DBM_LEQ_ZERO;
        for (uint32_t i = 1; i < n; ++i) {
            const encbound_t ij = dbm[i * n + j];
            lower = ij < lower ? ij : lower;
        }
        dbm[j] = lower;
    }
}

void dbm_free_clock(encbound_t* dbm, uint32_t n, uint32_t a)
{
    assert(a > 0 && a < n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i != a) {
            dbm[a * n + i] = DBM_LT_INFINITY;
            dbm[i * n + a] = dbm[i * n];
        }
    }
}

void dbm_free_upper(encbound_t* dbm, uint32_t n, uint32_t a)
{
    assert(a > 0 && a < n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i != a) {
            dbm[a * n + i] = DBM_LT_INFINITY;
        }
    }
}

void dbm_free_lower(encbound_t* dbm, uint32_t n, uint32_t a)
{
    assert(a > 0 && a < n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i != a) {
            dbm[i * n + a] = dbm[i * n];
        }
    }
}

void dbm_free_all_lower(encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        const encbound_t upper = row[0];
        for (uint32_t j = 1; j < n; ++j) {
            if (j != i) {
                row[j] = upper;
            }
        }
    }
}

void dbm_set_unconstrained(encbound_t* dbm, uint32_t n)
{
    // Every decoding of a stored zone starts here: the rows below row 0
    // go four entries to a store.
    const uint32_t end = n * n;
    uint32_t k = n;
#if defined(__SSE2__)
    const __m128i infinity = _mm_set1_epi32(DBM_LT_INFINITY);
    for (; k + 4 <= end; k += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dbm + k), infinity);
    }
#endif
    for (; k < end; ++k) {
        dbm[k] = DBM_LT_INFINITY;
    }
    for (uint32_t j = 0; j < n; ++j) {
        dbm[j] = DBM_LEQ_ZERO;
    }
    for (uint32_t i = 1; i < n; ++i) {
        dbm[i * n + i] = DBM_LEQ_ZERO;
    }
}

void dbm_keep_lower_bounds(encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            dbm[i * n + j] = i == j ? DBM_LEQ_ZERO : DBM_LT_INFINITY;
        }
    }
}

namespace
{
    /** x_a := 0 on a long row: row a becomes a copy of row 0 and column a
     * one of column 0, with [a][0] = [0][a] = [a][a] = <= 0, the copies
     * that the sums of dbm_set_clock_value with <= 0 give.  Neither copy
     * writes into row 0 or column 0.
     *
     * The row goes first, four entries at a time with SSE2 where there is
     * SSE2 (the compiler turns a plain copy loop into a call of the C
     * library's memmove, which costs more than the copy on rows of a few
     * dozen entries); then the three fixed entries; then the column, whose
     * strided loads go four rows ahead of their stores. */
    __attribute__((noinline)) void reset_clock_long(encbound_t* dbm, uint32_t n, uint32_t a)
    {
        encbound_t* __restrict rowa = dbm + a * n;
        const encbound_t* __restrict row0 = dbm;
        uint32_t i = 1;
#if defined(__SSE2__)
        for (; i + 4 <= n; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rowa + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i)));
        }
#endif
        for (; i < n; ++i) {
            rowa[i] = row0[i];
        }
        dbm[a * n] = DBM_LEQ_ZERO;
        dbm[a * n + a] = DBM_LEQ_ZERO;
        dbm[a] = DBM_LEQ_ZERO;
        encbound_t* row = dbm + n;
        uint32_t k = 1;
        for (; k + 4 <= n; k += 4, row += 4 * n) {
            const encbound_t b0 = row[0];
            const encbound_t b1 = row[n];
            const encbound_t b2 = row[2 * n];
            const encbound_t b3 = row[3 * n];
            row[a] = b0;
            row[n + a] = b1;
            row[2 * n + a] = b2;
            row[3 * n + a] = b3;
        }
        for (; k < n; ++k, row += n) {
            row[a] = row[0];
        }
    }

    /** x_a := 0 on a short row, as reset_clock_long: row and column entry
     * by entry, each a few scalar copies. */
    template <uint32_t N>
    inline void reset_clock_short(encbound_t* dbm, dbm::fixed_dim_t<N> n, uint32_t a)
    {
        encbound_t* rowa = dbm + a * n;
        rowa[0] = DBM_LEQ_ZERO;
        dbm[a] = DBM_LEQ_ZERO;
        for (uint32_t i = 1; i < n; ++i) {
            rowa[i] = dbm[i];
            dbm[i * n + a] = dbm[i * n];
        }
    }
}  // namespace

namespace
{
    /** x_a := v for v > 0.  Out of line, like reset_clock_long, so that the
     * short resets to zero do not pay for saving the registers these
     * loops use. */
    __attribute__((noinline)) void set_clock_value_above_zero(encbound_t* dbm, uint32_t n,
                                                              uint32_t a, int32_t v)
    {
        encbound_t* rowa = dbm + a * n;
        rowa[0] = dbm_bound(v, false);
        dbm[a] = dbm_bound(-v, false);
        // x_a - x_i is v - x_i: bounded through row 0; x_i - x_a through
        // column 0.
        for (uint32_t i = 1; i < n; ++i) {
            rowa[i] = dbm_bound_add(rowa[0], dbm[i]);
            dbm[i * n + a] = dbm_bound_add(dbm[i * n], dbm[a]);
        }
    }
}  // namespace

void dbm_set_clock_value(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v)
{
    assert(a > 0 && a < n);
    assert(v >= 0 && v < DBM_INF);
    if (v != 0) {
        set_clock_value_above_zero(dbm, n, a, v);
        return;
    }
    dbm::by_dimension(
        n, [&](auto fixed) { reset_clock_short(dbm, fixed, a); },
        [&](uint32_t any) { reset_clock_long(dbm, any, a); });
}

void dbm_copy_clock(encbound_t* dbm, uint32_t n, uint32_t a, uint32_t b)
{
    assert(a > 0 && a < n && b > 0 && b < n);
    if (a == b) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (i != a) {
            dbm[a * n + i] = dbm[b * n + i];
            dbm[i * n + a] = dbm[i * n + b];
        }
    }
}

void dbm_shift_clock(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v)
{
    assert(a > 0 && a < n);
    assert(v > DBM_MINUS_INF && v < DBM_INF);
    if (v == 0) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (i != a) {
            dbm[a * n + i] = shift_bound(dbm[a * n + i], v);
            dbm[i * n + a] = shift_bound(dbm[i * n + a], -v);
        }
    }
}

void dbm_update_clock(encbound_t* dbm, uint32_t n, uint32_t a, uint32_t b, int32_t v)
{
    if (a == b) {
        dbm_shift_clock(dbm, n, a, v);
        return;
    }
    if (v == 0) {
        dbm_copy_clock(dbm, n, a, b);
        return;
    }
    assert(a > 0 && a < n && b > 0 && b < n);
    assert(v > DBM_MINUS_INF && v < DBM_INF);
    for (uint32_t i = 0; i < n; ++i) {
        dbm[a * n + i] = shift_bound(dbm[b * n + i], v);
        dbm[i * n + a] = shift_bound(dbm[i * n + b], -v);
    }
    dbm[a * n + a] = DBM_LEQ_ZERO;
}

void dbm_swap_clocks(encbound_t* dbm, uint32_t n, uint32_t a, uint32_t b)
{
    assert(a > 0 && a < n && b > 0 && b < n);
    for (uint32_t i = 0; i < n; ++i) {
        const encbound_t t = dbm[i * n + a];
        dbm[i * n + a] = dbm[i * n + b];
        dbm[i * n + b] = t;
    }
    for (uint32_t j = 0; j < n; ++j) {
        const encbound_t t = dbm[a * n + j];
        dbm[a * n + j] = dbm[b * n + j];
        dbm[b * n + j] = t;
    }
}

void dbm_relax_all(encbound_t* dbm, uint32_t n)
{
    for (uint32_t k = 1; k < n * n; ++k) {
        dbm[k] = dbm_bound_relax(dbm[k]);
    }
}

namespace
{
    /** Entry [i][j] of the matrix, or of its transpose. */
    template <bool transposed>
    inline encbound_t& at(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j)
    {
        return transposed ? dbm[j * n + i] : dbm[i * n + j];
    }

    // Relaxing row a loosens only row a.  A strict x_a - x_i < v survives
    // where another path x_a - x_j + x_j - x_i gives the same value
    // strictly; by closure no path gives a smaller value, so the first such
    // path is the closed bound.  Relaxing column a is the same on the
    // transposed matrix.
    template <bool transposed>
    void relax_line(encbound_t* dbm, uint32_t n, uint32_t a)
    {
        for (uint32_t i = 0; i < n; ++i) {
            encbound_t& ai = at<transposed>(dbm, n, a, i);
            if (ai >= DBM_LT_INFINITY || !dbm_bound_is_strict(ai)) {
                continue;
            }
            const encbound_t r = ai | 1;
            ai = r;
            for (uint32_t j = 0; j < n; ++j) {
                const encbound_t ji = at<transposed>(dbm, n, j, i);
                const encbound_t aj = at<transposed>(dbm, n, a, j);
                if (ji < DBM_LT_INFINITY && aj < DBM_LT_INFINITY) {
                    const encbound_t via = ji + (aj | 1) - 1;
                    if (via < r) {
                        ai = via;
                        break;
                    }
                }
            }
        }
    }
}  // namespace

void dbm_relax_row(encbound_t* dbm, uint32_t n, uint32_t a)
{
    relax_line<false>(dbm, n, a);
}

void dbm_relax_column(encbound_t* dbm, uint32_t n, uint32_t a)
{
    relax_line<true>(dbm, n, a);
}
