// Closure of raw matrices: the full cubic closure and the incremental forms
// that restore closure after a few entries were tightened.
//
// Each routine has one body over a dimension type: the dimensions up to
// dbm::small_dim_max run a build with the dimension fixed at compile time,
// called directly; larger ones run the build over a run-time dimension,
// which has vector clones (chosen at load time) that pay off only on longer
// rows.
#include "zones/dbm.h"
#include "zones/dbm_closure_step.h"

#include <cassert>

using dbm::bounds_in_range;
using dbm::by_dimension;
using dbm::narrow_rows_t;

namespace
{
    /** Whether the builds per small dimension run their AVX2 form: the
     * processor's answer, read once at load time. */
    bool wide = [] {
#if DBM_WIDE_ROWS
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }();

    // The closure bodies below are shared by every build: Rows is the row
    // kernel (narrow_rows_t, or wide_rows_t inside an AVX2 entry point), Dim
    // a fixed_dim_t or, for the narrow kernel, uint32_t.

    /** Closure step through pivot k; with `check`, stops at the first row
     * whose diagonal turns negative and returns false. */
    template <bool check, typename Rows, typename Dim>
    DBM_SHARED_BODY bool closure_step(encbound_t* dbm, Dim n, uint32_t k)
    {
        const encbound_t* rowk = dbm + k * n;
        for (uint32_t i = 0; i < n; ++i) {
            if (i == k) {
                continue;
            }
            encbound_t* rowi = dbm + i * n;
            const encbound_t ik = rowi[k];
            if (ik < DBM_LT_INFINITY) {
                Rows::tighten(rowi, rowk, ik, n);
            }
            if (check && rowi[i] < DBM_LEQ_ZERO) {
                return false;
            }
        }
        return true;
    }

    template <typename Rows, typename Dim>
    DBM_SHARED_BODY bool closure(encbound_t* dbm, Dim n)
    {
        for (uint32_t k = 0; k < n; ++k) {
            if (!closure_step<true, Rows>(dbm, n, k)) {
                dbm[0] = -1;
                return false;
            }
        }
        return true;
    }

    DBM_VECTOR_CLONES
    bool closure_large(encbound_t* dbm, uint32_t n)
    {
        return closure<narrow_rows_t>(dbm, n);
    }

    template <typename Rows, bool check = true, typename Dim>
    DBM_SHARED_BODY bool closure_touched(encbound_t* dbm, Dim n, const uint32_t* touched)
    {
        const uint32_t words = (n + 31) / 32;
        for (uint32_t w = 0; w < words; ++w) {
            for (uint32_t bits = touched[w]; bits != 0; bits &= bits - 1) {
                const uint32_t k = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                assert(k < n);
                // The diagonal test alone settles emptiness: the matrix is
                // not marked, callers discard a half-closed result.
                if (!closure_step<check, Rows>(dbm, n, k)) {
                    return false;
                }
            }
        }
        return true;
    }

    DBM_VECTOR_CLONES
    bool closure_touched_large(encbound_t* dbm, uint32_t n, const uint32_t* touched)
    {
        return closure_touched<narrow_rows_t>(dbm, n, touched);
    }

    DBM_VECTOR_CLONES
    void closure_touched_nonempty_large(encbound_t* dbm, uint32_t n, const uint32_t* touched)
    {
        closure_touched<narrow_rows_t, false>(dbm, n, touched);
    }

    template <typename Rows, typename Dim>
    DBM_SHARED_BODY bool closure_pivot(encbound_t* dbm, Dim n, uint32_t k)
    {
        if (!closure_step<true, Rows>(dbm, n, k)) {
            dbm[0] = -1;
            return false;
        }
        return true;
    }

    DBM_VECTOR_CLONES
    bool closure_pivot_large(encbound_t* dbm, uint32_t n, uint32_t k)
    {
        return closure_pivot<narrow_rows_t>(dbm, n, k);
    }

    template <typename Rows, typename Dim>
    DBM_SHARED_BODY void closure_after_tighten(encbound_t* dbm, Dim n, uint32_t i, uint32_t j)
    {
        const encbound_t b = dbm[i * n + j];
        const encbound_t* rowj = dbm + j * n;

        // Every new shortest path ends with the edge i -> j followed by a
        // shortest path from j: first the paths leaving i, then those that
        // reach i and now improve on their distance to j.  Row j itself
        // cannot change (that would be a negative cycle, which the caller
        // has excluded).
        Rows::tighten(dbm + i * n, rowj, b, n);
        for (uint32_t m = 0; m < n; ++m) {
            encbound_t* rowm = dbm + m * n;
            const encbound_t mi = rowm[i];
            if (mi >= DBM_LT_INFINITY) {
                continue;
            }
            // Both finite: the 64-bit sum needs no cap, as a sum at or
            // beyond DBM_LT_INFINITY is never below an entry.
            const int64_t c = int64_t{mi} + b - ((mi | b) & 1);
            if (c < rowm[j]) {
                assert(m != j);
                rowm[j] = static_cast<encbound_t>(c);
                Rows::tighten(rowm, rowj, rowm[j], n);
            }
        }
    }

    DBM_VECTOR_CLONES
    void closure_after_tighten_large(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j)
    {
        closure_after_tighten<narrow_rows_t>(dbm, n, i, j);
    }

    template <typename Rows, typename Dim>
    DBM_SHARED_BODY void closure_active(encbound_t* dbm, Dim n, const int32_t* lower,
                                        const int32_t* upper)
    {
        for (uint32_t k = 0; k < n; ++k) {
            // A clock that is never compared was freed by the extrapolation:
            // no path through it is shorter than the one around it.
            if (lower[k] == DBM_MINUS_INF && upper[k] == DBM_MINUS_INF) {
                continue;
            }
            closure_step<false, Rows>(dbm, n, k);
        }
    }

    DBM_VECTOR_CLONES
    void closure_active_large(encbound_t* dbm, uint32_t n, const int32_t* lower,
                              const int32_t* upper)
    {
        closure_active<narrow_rows_t>(dbm, n, lower, upper);
    }

    template <typename Rows, typename Dim>
    DBM_SHARED_BODY void closure_rows(encbound_t* dbm, Dim n, const uint32_t* rows,
                                      const uint32_t* freed)
    {
        const uint32_t words = (n + 31) / 32;
        for (uint32_t k = 0; k < n; ++k) {
            // A freed row is infinite off the diagonal and stays so (every
            // path out of k leaves through row k), so no path passes k.
            if (((freed[k >> 5] >> (k & 31)) & 1) != 0) {
                continue;
            }
            const encbound_t* rowk = dbm + k * n;
            for (uint32_t w = 0; w < words; ++w) {
                for (uint32_t bits = rows[w]; bits != 0; bits &= bits - 1) {
                    const uint32_t i = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                    encbound_t* rowi = dbm + i * n;
                    const encbound_t ik = rowi[k];
                    if (i != k && ik < DBM_LT_INFINITY) {
                        Rows::tighten(rowi, rowk, ik, n);
                    }
                }
            }
        }
    }

    DBM_VECTOR_CLONES
    void closure_rows_large(encbound_t* dbm, uint32_t n, const uint32_t* rows,
                            const uint32_t* freed)
    {
        closure_rows<narrow_rows_t>(dbm, n, rows, freed);
    }

#if DBM_WIDE_ROWS
    // The AVX2 builds per small dimension.
    using dbm::wide_rows_t;

    template <typename Dim>
    DBM_WIDE_ENTRY bool closure_wide(encbound_t* dbm, Dim n)
    {
        return closure<wide_rows_t>(dbm, n);
    }

    template <typename Dim>
    DBM_WIDE_ENTRY bool closure_touched_wide(encbound_t* dbm, Dim n, const uint32_t* touched)
    {
        return closure_touched<wide_rows_t>(dbm, n, touched);
    }

    template <typename Dim>
    DBM_WIDE_ENTRY void closure_touched_nonempty_wide(encbound_t* dbm, Dim n,
                                                      const uint32_t* touched)
    {
        closure_touched<wide_rows_t, false>(dbm, n, touched);
    }

    template <typename Dim>
    DBM_WIDE_ENTRY bool closure_pivot_wide(encbound_t* dbm, Dim n, uint32_t k)
    {
        return closure_pivot<wide_rows_t>(dbm, n, k);
    }

    template <typename Dim>
    DBM_WIDE_ENTRY void closure_after_tighten_wide(encbound_t* dbm, Dim n, uint32_t i,
                                                   uint32_t j)
    {
        closure_after_tighten<wide_rows_t>(dbm, n, i, j);
    }

    template <typename Dim>
    DBM_WIDE_ENTRY void closure_active_wide(encbound_t* dbm, Dim n, const int32_t* lower,
                                            const int32_t* upper)
    {
        closure_active<wide_rows_t>(dbm, n, lower, upper);
    }

    template <typename Dim>
    DBM_WIDE_ENTRY void closure_rows_wide(encbound_t* dbm, Dim n, const uint32_t* rows,
                                          const uint32_t* freed)
    {
        closure_rows<wide_rows_t>(dbm, n, rows, freed);
    }
#define DBM_IF_WIDE(call) \
    if (wide) {           \
        return call;      \
    }
#else
#define DBM_IF_WIDE(call)
#endif
}  // namespace

bool dbm::wide_rows()
{
    return wide;
}

bool dbm::set_wide_rows(bool on)
{
    const bool previous = wide;
#if DBM_WIDE_ROWS
    wide = on && __builtin_cpu_supports("avx2") != 0;
#else
    static_cast<void>(on);
#endif
    return previous;
}

bool dbm_closure(encbound_t* dbm, uint32_t n)
{
    assert(bounds_in_range(dbm, n));
    return by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_wide(dbm, fixed));
            return closure<narrow_rows_t>(dbm, fixed);
        },
        [&](uint32_t any) { return closure_large(dbm, any); });
}

bool dbm_closure_touched(encbound_t* dbm, uint32_t n, const uint32_t* touched)
{
    if (n <= 1) {
        return true;
    }
    assert(bounds_in_range(dbm, n));
    return by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_touched_wide(dbm, fixed, touched));
            return closure_touched<narrow_rows_t>(dbm, fixed, touched);
        },
        [&](uint32_t any) { return closure_touched_large(dbm, any, touched); });
}

bool dbm_closure_pivot(encbound_t* dbm, uint32_t n, uint32_t k)
{
    if (n == 0) {
        return true;
    }
    assert(k < n && bounds_in_range(dbm, n));
    return by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_pivot_wide(dbm, fixed, k));
            return closure_pivot<narrow_rows_t>(dbm, fixed, k);
        },
        [&](uint32_t any) { return closure_pivot_large(dbm, any, k); });
}

void dbm_closure_after_tighten(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j)
{
    if (n <= 2) {
        return;
    }
    assert(i < n && j < n && i != j && bounds_in_range(dbm, n));
    assert(dbm_bound_is_finite(dbm[i * n + j]));
    assert(dbm[j * n + i] > dbm_bound_complement(dbm[i * n + j]));
    by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_after_tighten_wide(dbm, fixed, i, j));
            return closure_after_tighten<narrow_rows_t>(dbm, fixed, i, j);
        },
        [&](uint32_t any) { closure_after_tighten_large(dbm, any, i, j); });
}

void dbm_closure_active(encbound_t* dbm, uint32_t n, const int32_t* lower,
                        const int32_t* upper)
{
    assert(bounds_in_range(dbm, n));
    by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_active_wide(dbm, fixed, lower, upper));
            return closure_active<narrow_rows_t>(dbm, fixed, lower, upper);
        },
        [&](uint32_t any) { closure_active_large(dbm, any, lower, upper); });
}

bool dbm_is_closed(const encbound_t* dbm, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const encbound_t* rowi = dbm + i * n;
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t ji = dbm[j * n + i];
            if (ji >= DBM_LT_INFINITY) {
                continue;
            }
            const encbound_t* rowj = dbm + j * n;
            for (uint32_t k = 0; k < n; ++k) {
                if (rowi[k] < DBM_LT_INFINITY && dbm_bound_add(ji, rowi[k]) < rowj[k]) {
                    return false;
                }
            }
        }
    }
    return true;
}

void dbm::closure_active_rows(encbound_t* dbm, uint32_t n, const uint32_t* rows,
                              const uint32_t* freed)
{
    assert(bounds_in_range(dbm, n));
    assert(rows_freed(dbm, n, freed));
    by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_rows_wide(dbm, fixed, rows, freed));
            return closure_rows<narrow_rows_t>(dbm, fixed, rows, freed);
        },
        [&](uint32_t any) { closure_rows_large(dbm, any, rows, freed); });
}

void dbm::closure_touched_nonempty(encbound_t* dbm, uint32_t n, const uint32_t* touched)
{
    if (n <= 1) {
        return;
    }
    assert(bounds_in_range(dbm, n));
    by_dimension(
        n,
        [&](auto fixed) {
            DBM_IF_WIDE(closure_touched_nonempty_wide(dbm, fixed, touched));
            closure_touched<narrow_rows_t, false>(dbm, fixed, touched);
        },
        [&](uint32_t any) { closure_touched_nonempty_large(dbm, any, touched); });
}
