// The inner step shared by every closure routine: tightening one row
// through one pivot.  Kept branch-free over the columns so that the compiler
// can vectorise it.
#ifndef ZONES_DBM_CLOSURE_STEP_H
#define ZONES_DBM_CLOSURE_STEP_H

#include "zones/constraints.h"
#include "zones/dbm_dimension.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The closures get a second, AVX2 build of their loops, chosen once at load
// time where the processor has AVX2 (twice as fast at 41 clocks).  Only with
// GCC on x86-64 Linux, where the loader's indirect functions pick the build.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define DBM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// The builds per small dimension have an AVX2 form as well, chosen per call
// by a flag set at load time (wide_rows()).  Its entry points carry
// DBM_WIDE_ENTRY, which inlines the whole closure into them, so that the
// shared closure bodies (DBM_SHARED_BODY) take the AVX2 row kernel inline.
#define DBM_WIDE_ROWS 1
#define DBM_WIDE_TARGET __attribute__((target("avx2")))
#define DBM_WIDE_ENTRY __attribute__((target("avx2"), flatten))
#include <immintrin.h>
#else
#define DBM_VECTOR_CLONES
#define DBM_WIDE_ROWS 0
#endif
#define DBM_SHARED_BODY __attribute__((always_inline)) inline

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
     * bound only arise on the way to an empty result and are not guarded.
     * Dim is uint32_t or a fixed_dim_t. */
    template <typename Dim>
    inline void tighten_row(encbound_t* __restrict row, const encbound_t* __restrict via,
                            encbound_t through, Dim n)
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
    /** tighten_row on the one entry at row and via; cap as in tighten_row. */
    inline void tighten_entry_via(encbound_t* row, const encbound_t* via, encbound_t through,
                                  encbound_t cap)
    {
        const encbound_t v = *via;
        const uint32_t sum = static_cast<uint32_t>(through) + static_cast<uint32_t>(v) -
                             static_cast<uint32_t>((through | v) & 1);
        const encbound_t bound = v < cap ? static_cast<encbound_t>(sum) : DBM_LT_INFINITY;
        *row = bound < *row ? bound : *row;
    }

#if defined(__SSE2__)
    /** tighten_row on four lanes (SSE2, which every x86-64 processor has):
     * the selects are masks, as SSE2 has no blend or minimum of 32-bit
     * lanes.  Written with intrinsics, since the compiler turns the same
     * lane-wise code in vector types back into scalar selects. */
    inline __m128i tighten_lanes(__m128i r, __m128i v, __m128i through, __m128i cap)
    {
        const __m128i one = _mm_set1_epi32(1);
        const __m128i sum = _mm_sub_epi32(_mm_add_epi32(through, v),
                                          _mm_and_si128(_mm_or_si128(through, v), one));
        const __m128i finite = _mm_cmplt_epi32(v, cap);
        const __m128i bound = _mm_or_si128(_mm_and_si128(finite, sum),
                                           _mm_andnot_si128(finite, _mm_set1_epi32(DBM_LT_INFINITY)));
        const __m128i tighter = _mm_cmplt_epi32(bound, r);
        return _mm_or_si128(_mm_and_si128(tighter, bound), _mm_andnot_si128(tighter, r));
    }
#endif

    /** tighten_row on the `Lanes` entries (1, 2 or 4) from row and via,
     * each loaded and stored whole; cap as in tighten_row. */
    template <uint32_t Lanes>
    inline void tighten_chunk(encbound_t* __restrict row, const encbound_t* __restrict via,
                              encbound_t through, encbound_t cap)
    {
#if defined(__SSE2__)
        if constexpr (Lanes == 4) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(via));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                             tighten_lanes(r, v, _mm_set1_epi32(through), _mm_set1_epi32(cap)));
            return;
        } else if constexpr (Lanes == 2) {
            const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(via));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row),
                             tighten_lanes(r, v, _mm_set1_epi32(through), _mm_set1_epi32(cap)));
            return;
        }
#endif
        for (uint32_t j = 0; j < Lanes; ++j) {
            tighten_entry_via(row + j, via + j, through, cap);
        }
    }

    /** tighten_row for a dimension fixed at compile time: the row goes in
     * the widest pieces that fit it (4, 2, then 1 entries), each loaded
     * and stored whole, so nothing outside the row is touched and no loop
     * runs. */
    template <uint32_t N>
    inline void tighten_row(encbound_t* __restrict row, const encbound_t* __restrict via,
                            encbound_t through, fixed_dim_t<N>)
    {
        static_assert(N >= 1, "a row has at least one entry");
        const encbound_t cap =
            through > 0 ? DBM_LT_INFINITY - through + 1 : DBM_LT_INFINITY;
        constexpr uint32_t lanes = N >= 4 ? 4 : N >= 2 ? 2 : 1;
        tighten_chunk<lanes>(row, via, through, cap);
        if constexpr (N > lanes) {
            tighten_row(row + lanes, via + lanes, through, fixed_dim_t<N - lanes>{});
        }
    }

    /** The row kernel of the builds that need nothing beyond SSE2. */
    struct narrow_rows_t
    {
        template <typename Dim>
        static void tighten(encbound_t* __restrict row, const encbound_t* __restrict via,
                            encbound_t through, Dim n)
        {
            tighten_row(row, via, through, n);
        }
    };

    /** dbm_closure_touched for a matrix known to close non-empty (a stored
     * zone being decoded): the same steps without the emptiness test. */
    void closure_touched_nonempty(encbound_t* dbm, uint32_t n, const uint32_t* touched);

    /** Closure without emptiness test that tightens only the rows set in
     * `rows` and takes no pivot set in `freed` (both ceil(n/32) words, row
     * i at bit i%32 of word i/32).  Every freed row is infinite off the
     * diagonal with <= 0 on it (rows_freed); no path passes through such a
     * clock, so leaving its pivot out changes nothing.  Gives the closed
     * matrix when no path in the matrix is shorter than an entry of a row
     * left out of `rows`: such as the entries of a closed matrix that the
     * others were loosened from. */
    void closure_active_rows(encbound_t* dbm, uint32_t n, const uint32_t* rows,
                             const uint32_t* freed);

    /** True when every row set in `freed` is infinite off the diagonal and
     * <= 0 on it.  For debug assertions. */
    inline bool rows_freed(const encbound_t* dbm, uint32_t n, const uint32_t* freed)
    {
        for (uint32_t k = 0; k < n; ++k) {
            if (((freed[k >> 5] >> (k & 31)) & 1) == 0) {
                continue;
            }
            for (uint32_t j = 0; j < n; ++j) {
                const encbound_t b = dbm[k * n + j];
                if (j == k ? b != DBM_LEQ_ZERO : b < DBM_LT_INFINITY) {
                    return false;
                }
            }
        }
        return true;
    }

    /** True when the builds per small dimension run their AVX2 form (the
     * processor has it and set_wide_rows did not turn it off); the
     * minimal-graph marking follows the same choice. */
    bool wide_rows();

    /** Chooses the form of the builds per small dimension (false: the SSE2
     * one) and returns the previous choice; true is ignored where the
     * processor lacks AVX2.  For the tests, which run both forms. */
    bool set_wide_rows(bool wide);

#if DBM_WIDE_ROWS
    /** The AVX2 row kernel for the dimensions fixed at compile time.  The
     * sum of tighten_row is through + via[j] - ((through | via[j]) & 1),
     * which is add + (via[j] & keep) with add and keep taken from the
     * parity of `through` once per row; the selects and the minimum are
     * single instructions here.  A row goes in at most two vectors of the
     * widest size that fits it, [0, W) and [N - W, N): both are loaded
     * before either is stored, so the entries they share get the same
     * value twice. */
    struct wide_rows_t
    {
        DBM_WIDE_TARGET static __m256i lanes(__m256i r, __m256i v, __m256i add, __m256i keep,
                                             __m256i cap)
        {
            const __m256i sum = _mm256_add_epi32(add, _mm256_and_si256(v, keep));
            const __m256i finite = _mm256_cmpgt_epi32(cap, v);
            return _mm256_blendv_epi8(r, _mm256_min_epi32(sum, r), finite);
        }

        DBM_WIDE_TARGET static __m128i lanes(__m128i r, __m128i v, __m128i add, __m128i keep,
                                             __m128i cap)
        {
            const __m128i sum = _mm_add_epi32(add, _mm_and_si128(v, keep));
            const __m128i finite = _mm_cmpgt_epi32(cap, v);
            return _mm_blendv_epi8(r, _mm_min_epi32(sum, r), finite);
        }

        template <uint32_t N>
        DBM_WIDE_TARGET static void tighten(encbound_t* __restrict row,
                                            const encbound_t* __restrict via,
                                            encbound_t through, fixed_dim_t<N>)
        {
            static_assert(N >= 2 && N <= 16, "one or two vectors per row");
            // add, keep and cap are worked out in the lanes of `through`:
            // cap is the unsigned minimum of DBM_LT_INFINITY and
            // DBM_LT_INFINITY + 1 - through, which is the former exactly when
            // through <= 0.
            constexpr uint32_t second = N >= 8 ? N - 8 : N >= 4 ? N - 4 : N - 2;
            if constexpr (N >= 8) {
                const __m256i t = _mm256_set1_epi32(through);
                const __m256i odd = _mm256_and_si256(t, _mm256_set1_epi32(1));
                const __m256i a = _mm256_sub_epi32(t, odd);
                const __m256i m = _mm256_or_si256(odd, _mm256_set1_epi32(-2));
                const __m256i c = _mm256_min_epu32(
                    _mm256_set1_epi32(DBM_LT_INFINITY),
                    _mm256_sub_epi32(_mm256_set1_epi32(DBM_LT_INFINITY + 1), t));
                auto* r = reinterpret_cast<__m256i*>(row);
                auto* v = reinterpret_cast<const __m256i*>(via);
                const __m256i lo = lanes(_mm256_loadu_si256(r), _mm256_loadu_si256(v), a, m, c);
                if constexpr (second > 0) {
                    auto* r2 = reinterpret_cast<__m256i*>(row + second);
                    auto* v2 = reinterpret_cast<const __m256i*>(via + second);
                    const __m256i hi =
                        lanes(_mm256_loadu_si256(r2), _mm256_loadu_si256(v2), a, m, c);
                    _mm256_storeu_si256(r, lo);
                    _mm256_storeu_si256(r2, hi);
                } else {
                    _mm256_storeu_si256(r, lo);
                }
            } else {
                const __m128i t = _mm_set1_epi32(through);
                const __m128i odd = _mm_and_si128(t, _mm_set1_epi32(1));
                const __m128i a = _mm_sub_epi32(t, odd);
                const __m128i m = _mm_or_si128(odd, _mm_set1_epi32(-2));
                const __m128i c =
                    _mm_min_epu32(_mm_set1_epi32(DBM_LT_INFINITY),
                                  _mm_sub_epi32(_mm_set1_epi32(DBM_LT_INFINITY + 1), t));
                auto* r = reinterpret_cast<__m128i*>(row);
                auto* v = reinterpret_cast<const __m128i*>(via);
                auto* r2 = reinterpret_cast<__m128i*>(row + second);
                auto* v2 = reinterpret_cast<const __m128i*>(via + second);
                if constexpr (N >= 4) {
                    const __m128i lo = lanes(_mm_loadu_si128(r), _mm_loadu_si128(v), a, m, c);
                    if constexpr (second > 0) {
                        const __m128i hi =
                            lanes(_mm_loadu_si128(r2), _mm_loadu_si128(v2), a, m, c);
                        _mm_storeu_si128(r, lo);
                        _mm_storeu_si128(r2, hi);
                    } else {
                        _mm_storeu_si128(r, lo);
                    }
                } else {
                    const __m128i lo = lanes(_mm_loadl_epi64(r), _mm_loadl_epi64(v), a, m, c);
                    if constexpr (second > 0) {
                        const __m128i hi =
                            lanes(_mm_loadl_epi64(r2), _mm_loadl_epi64(v2), a, m, c);
                        _mm_storel_epi64(r, lo);
                        _mm_storel_epi64(r2, hi);
                    } else {
                        _mm_storel_epi64(r, lo);
                    }
                }
            }
        }
    };
#endif
}  // namespace dbm

#endif
