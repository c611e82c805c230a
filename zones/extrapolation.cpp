// Extrapolation of raw matrices by maximal constants (M) or by lower and
// upper maximal constants (L, U), in the classic and the diagonal-aware
// forms.  All comparisons are on bound values; strictness is ignored.
//
// Every entry an extrapolation writes is at least as loose as before, so
// the entries it leaves alone are entries of a closed matrix that no path
// of the result undercuts: the closure afterwards tightens only the rows
// that had an entry loosened (dbm::closure_active_rows), and gives the
// matrix the closure of every row would.  A row that becomes infinite off
// the diagonal is left out as well, and so is its pivot: no path leaves
// such a clock, so none passes it.  Each routine frees a row only where
// its own steps leave it so, whatever the constants (the reference clock's
// included).  The diagonal-aware forms leave the column of a clock above
// its upper constant infinite but for [0][j]: the rows that lost entries
// only in such columns get them back through clock 0 without a closure
// step (loosened_rows_t::close), and row 0 needs none.
#include "zones/extrapolation.h"

#include "zones/dbm.h"
#include "zones/dbm_closure_step.h"

#include <algorithm>
#include <cassert>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
    /** The rows an extrapolation loosened, the rows it freed (left
     * infinite off the diagonal), the columns it opened (left infinite but
     * for [0][j]) and the rows it cut (that lost entries only in opened
     * columns), for dbm::closure_active_rows: on the stack up to 256
     * clocks, as the library's other clock sets, and cleared by a loop
     * that runs once up to 32. */
    class loosened_rows_t
    {
    public:
        explicit loosened_rows_t(uint32_t n) : count_((n + 31) / 32)
        {
            if (count_ > fixed) {
                heap_.reset(new uint32_t[4 * count_]);
                words_ = heap_.get();
            }
            std::fill(words_, words_ + 4 * count_, 0u);
        }

        loosened_rows_t(const loosened_rows_t&) = delete;
        loosened_rows_t& operator=(const loosened_rows_t&) = delete;

        void mark(uint32_t i) { words_[i >> 5] |= 1u << (i & 31); }

        void free(uint32_t i) { words_[count_ + (i >> 5)] |= 1u << (i & 31); }

        void cut(uint32_t i) { words_[2 * count_ + (i >> 5)] |= 1u << (i & 31); }

        void open(uint32_t j) { words_[3 * count_ + (j >> 5)] |= 1u << (j & 31); }

        /** Closes a matrix whose rows changed only as recorded.  The
         * diagonal-aware forms open the column of a clock above its upper
         * constant: its only entry left is [0][j], so the one path into
         * the clock is through clock 0.  A row that lost entries only in
         * such columns (cut, not loosened otherwise, not freed) gets them
         * back as [k][0] + [0][j], with [k][0] as it was: then it holds
         * the closed matrix's row without a closure step, and the closure
         * of the loosened rows takes it as it is.  (Where [k][0] is
         * infinite, so was every entry of the row in an opened column.) */
        void close(encbound_t* dbm, uint32_t n) const
        {
            const uint32_t* rows = words_;
            const uint32_t* freed = words_ + count_;
            const uint32_t* cut = words_ + 2 * count_;
            bool loosened = false;
            for (uint32_t w = 0; w < count_; ++w) {
                loosened |= rows[w] != 0;
                for (uint32_t bits = cut[w] & ~rows[w] & ~freed[w]; bits != 0; bits &= bits - 1) {
                    const uint32_t k = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                    rejoin(dbm, n, k);
                }
            }
            if (loosened) {
                dbm::closure_active_rows(dbm, n, rows, freed);
            }
        }

    private:
        void rejoin(encbound_t* dbm, uint32_t n, uint32_t k) const
        {
            encbound_t* row = dbm + k * n;
            const encbound_t k0 = row[0];
            if (k0 >= DBM_LT_INFINITY) {
                return;
            }
            // The row's own column may be open too; its diagonal stays.
            // [0][j] is at most <= 0, so the sums need no cap.
            const encbound_t diagonal = row[k];
            const uint32_t* opened = words_ + 3 * count_;
            for (uint32_t w = 0; w < count_; ++w) {
                for (uint32_t bits = opened[w]; bits != 0; bits &= bits - 1) {
                    const uint32_t j = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                    row[j] = k0 + dbm[j] - ((k0 | dbm[j]) & 1);
                }
            }
            row[k] = diagonal;
        }

        static constexpr uint32_t fixed = 8;
        const uint32_t count_;
        uint32_t local_[4 * fixed];
        std::unique_ptr<uint32_t[]> heap_;
        uint32_t* words_ = local_;
    };

#if defined(__SSE2__)
    /** Lane masks for four columns from four bits. */
    alignas(16) constexpr int32_t column_lanes[16][4] = {
        {0, 0, 0, 0},    {-1, 0, 0, 0},    {0, -1, 0, 0},    {-1, -1, 0, 0},
        {0, 0, -1, 0},   {-1, 0, -1, 0},   {0, -1, -1, 0},   {-1, -1, -1, 0},
        {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},   {-1, -1, 0, -1},
        {0, 0, -1, -1},  {-1, 0, -1, -1},  {0, -1, -1, -1},  {-1, -1, -1, -1},
    };

    /** Four entries of drop_entries from `at` on: the new entries, and in
     * *went the bits of the finite entries that go. */
    inline __m128i drop_lanes(const encbound_t* row, uint32_t at, __m128i threshold,
                              uint32_t columns, uint32_t* went)
    {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
        const __m128i forced = _mm_load_si128(
            reinterpret_cast<const __m128i*>(column_lanes[(columns >> at) & 15]));
        const __m128i go = _mm_or_si128(_mm_cmpgt_epi32(r, threshold), forced);
        const __m128i infinity = _mm_set1_epi32(DBM_LT_INFINITY);
        const __m128i finite = _mm_cmpgt_epi32(infinity, r);
        *went |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(go, finite)))) << at;
        return _mm_or_si128(_mm_andnot_si128(go, r), _mm_and_si128(go, infinity));
    }

    /** Row i, 4 <= n <= 32, loses every entry [i][j], j != i, whose value
     * exceeds c >= 0 or whose column j is set in `columns`; returns the
     * bits of the columns whose finite entry went.  The diagonal stays: <= 0 never exceeds c, and a
     * column bit for i itself is undone.  Values above c are the raw bounds
     * above 2c + 1. */
    inline uint32_t drop_entries(encbound_t* row, uint32_t n, uint32_t i, int32_t c,
                                 uint32_t columns)
    {
        assert(c >= 0 && c < DBM_INF);
        const __m128i threshold = _mm_set1_epi32(2 * c + 1);
        const encbound_t diagonal = row[i];
        // The last four entries overlap the ones before them when n is not
        // a multiple of 4; they are computed from the row as it was and
        // stored last, so both stores of an entry write the same.
        const uint32_t last = n - 4;
        uint32_t went = 0;
        const __m128i tail = drop_lanes(row, last, threshold, columns, &went);
        for (uint32_t at = 0; at < last; at += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at),
                             drop_lanes(row, at, threshold, columns, &went));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + last), tail);
        row[i] = diagonal;
        return went & ~(1u << i);
    }

    constexpr bool vector_rows = true;
#else
    constexpr bool vector_rows = false;

    inline uint32_t drop_entries(encbound_t*, uint32_t, uint32_t, int32_t, uint32_t)
    {
        return 0;
    }
#endif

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
    loosened_rows_t loosened(n);
    for (uint32_t j = 1; j < n; ++j) {
        if (lies_above(dbm, j, upper[j])) {
            dbm[j] = lower_above(upper[j]);
            close |= upper[j] != DBM_MINUS_INF;
            loosened.mark(0);
        }
    }
    // A clock never compared from below loses every finite entry of its
    // row, [i][0] first, and the entries to clocks never compared take the
    // infinite [i][0]; such a row ends freed, which needs no closure.  A
    // reference clock's upper constant of DBM_MINUS_INF keeps [i][0] and
    // with it the entries that copy it: then the row is an ordinary one.
    const bool frees = upper[0] != DBM_MINUS_INF;
    for (uint32_t i = 1; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        bool changed = false;
        for (uint32_t j = 0; j < n; ++j) {
            if (j == i) {
                continue;
            }
            const encbound_t b = row[j];
            if (upper[j] == DBM_MINUS_INF) {
                // Column 0 comes first, so this is x_i's extrapolated bound.
                row[j] = row[0];
                changed |= row[j] != b;
            } else if (b < DBM_LT_INFINITY && dbm_bound_value(b) > lower[i]) {
                row[j] = DBM_LT_INFINITY;
                close |= lower[i] != DBM_MINUS_INF || !frees;
                changed = true;
            } else if (dbm_bound_value(b) < -upper[j]) {
                row[j] = dbm_bound(-upper[j], true);
                close = true;
                changed = true;
            }
        }
        if (frees && lower[i] == DBM_MINUS_INF) {
            loosened.free(i);
        } else if (changed) {
            loosened.mark(i);
        }
    }
    if (close) {
        loosened.close(dbm, n);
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
    loosened_rows_t loosened(n);
    for (uint32_t i = 1; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        // Row 0 is written only at [0][i] in this iteration, so [0][i] is
        // still the bound on entry.
        if (lies_above(dbm, i, max[i])) {
            // Row i ends freed: the later steps write only their own rows,
            // and columns with infinity.  Row 0 needs no closure step: a
            // path that undercut [0][j] would end in column j, which for a
            // freed j is infinite but for [0][j].
            row[0] = DBM_LT_INFINITY;
            dbm[i] = lower_above(max[i]);
            loosened.free(i);
            loosened.open(i);
            for (uint32_t k = 1; k < n; ++k) {
                if (k == i) {
                    continue;
                }
                row[k] = DBM_LT_INFINITY;
                encbound_t& ki = dbm[k * n + i];
                if (ki < DBM_LT_INFINITY) {
                    close = true;
                    loosened.cut(k);
                }
                ki = DBM_LT_INFINITY;
            }
            continue;
        }
        bool changed = false;
        if (vector_rows && n >= 4 && n <= 32) {
            changed = drop_entries(row, n, i, max[i], 0) != 0;
        } else {
            for (uint32_t j = 0; j < n; ++j) {
                if (j != i && row[j] < DBM_LT_INFINITY && dbm_bound_value(row[j]) > max[i]) {
                    row[j] = DBM_LT_INFINITY;
                    changed = true;
                }
            }
        }
        if (changed) {
            close = true;
            loosened.mark(i);
        }
    }
    if (close) {
        loosened.close(dbm, n);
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
    loosened_rows_t loosened(n);
    // The clocks above their upper constants, whose columns open, also as
    // bits for the vector rows; row 0 does not change before the last loop.
    uint32_t above_upper = 0;
    for (uint32_t j = 1; j < n; ++j) {
        if (lies_above(dbm, j, upper[j])) {
            above_upper |= n <= 32 ? 1u << j : 0u;
            loosened.open(j);
        }
    }
    for (uint32_t i = 1; i < n; ++i) {
        encbound_t* row = dbm + i * n;
        if (lies_above(dbm, i, lower[i])) {
            // The whole row goes: nothing shorter can re-derive any entry.
            // Filled whole and the diagonal put back, one run of stores.
            // The row ends freed: the later steps write only their own
            // rows and row 0.
            const encbound_t diagonal = row[i];
            std::fill(row, row + n, DBM_LT_INFINITY);
            row[i] = diagonal;
            loosened.free(i);
            continue;
        }
        // Whether finite entries went in the opened columns, and elsewhere.
        bool cut = false;
        bool changed = false;
        if (vector_rows && n >= 4 && n <= 32) {
            const uint32_t went = drop_entries(row, n, i, lower[i], above_upper);
            cut = (went & above_upper) != 0;
            changed = (went & ~above_upper) != 0;
        } else {
            for (uint32_t j = 0; j < n; ++j) {
                if (j == i) {
                    continue;
                }
                const encbound_t b = row[j];
                // The upper constants apply from clock 1 on, as in the
                // vector rows.
                const bool opened = j != 0 && lies_above(dbm, j, upper[j]);
                if (dbm_bound_value(b) > lower[i] || opened) {
                    cut |= opened && b < DBM_LT_INFINITY;
                    changed |= !opened && b < DBM_LT_INFINITY;
                    row[j] = DBM_LT_INFINITY;
                }
            }
        }
        if (changed) {
            close = true;
            loosened.mark(i);
        } else if (cut) {
            close = true;
            loosened.cut(i);
        }
    }
    // Row 0 needs no closure step: a path that undercut [0][j] would end
    // in column j, which for an opened j is infinite but for [0][j].
    for (uint32_t j = 1; j < n; ++j) {
        if (lies_above(dbm, j, upper[j])) {
            dbm[j] = lower_above(upper[j]);
        }
    }
    if (close) {
        loosened.close(dbm, n);
    }
}
