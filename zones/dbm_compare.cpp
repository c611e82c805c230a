// Comparison, intersection and convex union of two raw matrices.
#include "zones/dbm.h"
#include "zones/dbm_dimension.h"
#include "zones/dbm_scratch.h"
#include "zones/dbm_tightening.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
    // The scans compare four entries at a time in vector registers (a
    // GCC/Clang vector type, lowered to plain code where the target has no
    // vectors) and stop after the first group of eight that decides.  A
    // plain loop with an early exit does not vectorise, and one without
    // exit reads the whole matrix even when the first entry decides.
    typedef int32_t lanes_t __attribute__((vector_size(16)));
    constexpr size_t group = 8;

    inline lanes_t load(const encbound_t* p)
    {
        lanes_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    inline bool any_lane(lanes_t v)
    {
        uint64_t w[2];
        std::memcpy(w, &v, sizeof w);
        return (w[0] | w[1]) != 0;
    }

    /** Index of the first entry in [from, to) where a and b differ, or to. */
    inline size_t first_difference(const encbound_t* a, const encbound_t* b, size_t from,
                                   size_t to)
    {
        size_t k = from;
        for (; k + group <= to; k += group) {
            const lanes_t differ =
                (load(a + k) ^ load(b + k)) | (load(a + k + 4) ^ load(b + k + 4));
            if (any_lane(differ)) {
                break;
            }
        }
        while (k < to && a[k] == b[k]) {
            ++k;
        }
        return k;
    }

    /** True when a[k] <= b[k] for every k in [from, to). */
    inline bool all_at_most(const encbound_t* a, const encbound_t* b, size_t from, size_t to)
    {
        size_t k = from;
        for (; k + group <= to; k += group) {
            const lanes_t above = (load(a + k) > load(b + k)) | (load(a + k + 4) > load(b + k + 4));
            if (any_lane(above)) {
                return false;
            }
        }
        for (; k < to; ++k) {
            if (a[k] > b[k]) {
                return false;
            }
        }
        return true;
    }

    // Small matrices (dimension up to compare_dim_max) are scanned in one
    // straight run of a length fixed at compile time, four entries at a
    // time, stopping after the first group that decides: no call of the C
    // library's comparison, no loop set-up.  From 81 entries on the loops
    // above, eight entries a group, are faster.
    constexpr uint32_t compare_dim_max = 8;

    /** The entries a[0..Count) and b[0..Count): bit 0 of the result set
     * when some a[k] > b[k], bit 1 when some a[k] < b[k]; stops as soon as
     * both are set. */
    template <uint32_t Count>
    inline int order_bits(const encbound_t* a, const encbound_t* b)
    {
        uint32_t k = 0;
#if defined(__SSE2__)
        __m128i above = _mm_setzero_si128();
        __m128i below = _mm_setzero_si128();
        for (; k + 4 <= Count; k += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
            above = _mm_or_si128(above, _mm_cmpgt_epi32(x, y));
            below = _mm_or_si128(below, _mm_cmplt_epi32(x, y));
            if (_mm_movemask_epi8(above) != 0 && _mm_movemask_epi8(below) != 0) {
                return 3;
            }
        }
        int bits = (_mm_movemask_epi8(above) != 0 ? 1 : 0) |
                   (_mm_movemask_epi8(below) != 0 ? 2 : 0);
#else
        int bits = 0;
#endif
        for (; k < Count; ++k) {
            bits |= (a[k] > b[k] ? 1 : 0) | (a[k] < b[k] ? 2 : 0);
        }
        return bits;
    }

    /** True when a[k] <= b[k] for every k in [0, Count). */
    template <uint32_t Count>
    inline bool all_at_most_fixed(const encbound_t* a, const encbound_t* b)
    {
        uint32_t k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= Count; k += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
            if (_mm_movemask_epi8(_mm_cmpgt_epi32(x, y)) != 0) {
                return false;
            }
        }
#endif
        bool at_most = true;
        for (; k < Count; ++k) {
            at_most &= a[k] <= b[k];
        }
        return at_most;
    }
}  // namespace

// [0][0] and [n-1][n-1] are <= 0 in every non-empty matrix, so the scans
// skip them: they cover the entries 1 to n*n - 2.
namespace
{
    /** dbm_relation above compare_dim_max.  Out of line, so that the small
     * scans do not pay for saving the registers this one uses. */
    __attribute__((noinline)) dbm::relation_t relation_long(const encbound_t* a,
                                                             const encbound_t* b, uint32_t n)
    {
        const size_t end = size_t{n} * n - 1;
        // Equal matrices are the common case of a hit in a state store; the
        // C library's comparison is the fastest scan for them.
        if (std::memcmp(a + 1, b + 1, sizeof(encbound_t) * (end - 1)) == 0) {
            return DBM_EQUAL;
        }
        const size_t k = first_difference(a, b, 1, end);
        if (a[k] > b[k]) {
            return all_at_most(b, a, k + 1, end) ? DBM_SUPERSET : DBM_DIFFERENT;
        }
        return all_at_most(a, b, k + 1, end) ? DBM_SUBSET : DBM_DIFFERENT;
    }
}  // namespace

dbm::relation_t dbm_relation(const encbound_t* a, const encbound_t* b, uint32_t n)
{
    if (n <= 1 || a == b) {
        return DBM_EQUAL;
    }
    if (n > compare_dim_max) {
        return relation_long(a, b, n);
    }
    const int bits = dbm::by_dimension<compare_dim_max>(
        n,
        [&](auto fixed) {
            constexpr uint32_t dim = decltype(fixed)::value;
            return order_bits<dim * dim - 2>(a + 1, b + 1);
        },
        [](uint32_t) { return 0; });
    // A above B somewhere: not a subset; below somewhere: not a superset.
    return ((bits & 1) == 0 ? DBM_SUBSET : 0) | ((bits & 2) == 0 ? DBM_SUPERSET : 0);
}

bool dbm_is_subset(const encbound_t* a, const encbound_t* b, uint32_t n)
{
    if (n <= 1 || a == b) {
        return true;
    }
    return dbm::by_dimension<compare_dim_max>(
        n,
        [&](auto fixed) {
            constexpr uint32_t dim = decltype(fixed)::value;
            return all_at_most_fixed<dim * dim - 2>(a + 1, b + 1);
        },
        [&](uint32_t any) { return all_at_most(a, b, 1, size_t{any} * any - 1); });
}

void dbm_convex_union(encbound_t* a, const encbound_t* b, uint32_t n)
{
    if (n < 2) {
        return;
    }
    const size_t end = size_t{n} * n - 1;
    for (size_t k = 1; k < end; ++k) {
        a[k] = a[k] < b[k] ? b[k] : a[k];
    }
}

// The pairwise test alone settles most disjoint pairs, but it is not
// exact from three clocks on: a negative cycle of the intersection can
// alternate between A's and B's entries more than once, each pair of
// entries leaving room (x1 - x2 <= 0 and x4 - x5 < 2 from A, x2 - x4 <= -2
// and x5 - x1 < -1 from B).  A pair that passes is settled by intersecting
// a copy.
bool dbm_intersects(const encbound_t* a, const encbound_t* b, uint32_t n)
{
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const encbound_t aij = a[i * n + j];
            const encbound_t bij = b[i * n + j];
            if (aij < DBM_LT_INFINITY && b[j * n + i] <= dbm_bound_complement(aij)) {
                return false;
            }
            if (bij < DBM_LT_INFINITY && a[j * n + i] <= dbm_bound_complement(bij)) {
                return false;
            }
        }
    }
    if (n < 3 || a == b) {
        return true;
    }
    dbm::scratch_t<encbound_t, 1024> copy(n * n);
    std::memcpy(copy.get(), a, sizeof(encbound_t) * n * n);
    return dbm_intersect(copy.get(), b, n);
}

bool dbm_intersect(encbound_t* a, const encbound_t* b, uint32_t n)
{
    if (n < 2) {
        return true;
    }
    assert(a != b);
    dbm::tightening_t changes(n);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < n; ++k) {
            switch (dbm::tighten_entry(a, n, i, k, b[i * n + k])) {
            case dbm::tighten_t::unchanged: break;
            case dbm::tighten_t::tightened: changes.record(i, k); break;
            case dbm::tighten_t::emptied: a[0] = -1; return false;
            }
        }
    }
    return changes.close(a, n);
}

bool dbm_intersect_relaxed(encbound_t* out, const encbound_t* a, const encbound_t* b,
                           uint32_t n)
{
    if (n == 0) {
        return true;
    }
    assert(out != a && out != b);
    dbm::tightening_t changes(n);
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t k = 0; k < n; ++k) {
            const encbound_t ajk = dbm_bound_relax(a[j * n + k]);
            const encbound_t d = dbm_bound_relax(b[j * n + k]);
            out[j * n + k] = ajk;
            if (d >= ajk) {
                continue;
            }
            out[j * n + k] = d;
            // Against relaxed A, not against out: the entry [k][j] of out
            // may not be written yet.
            if (dbm_bound_relax(a[k * n + j]) <= dbm_bound_complement(d)) {
                out[0] = -1;
                return false;
            }
            changes.record(j, k);
        }
    }
    return changes.close(out, n);
}

const char* dbm_relation_name(dbm::relation_t relation)
{
    switch (relation) {
    case DBM_DIFFERENT: return "Different";
    case DBM_SUPERSET: return "Superset";
    case DBM_SUBSET: return "Subset";
    case DBM_EQUAL: return "Equal";
    default: return "Error";
    }
}
