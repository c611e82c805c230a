#include "explore/zone_signature.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TALVOR_SIGNATURE_AVX2 1
#endif

namespace
{
    inline bool comparable(uint64_t f, uint64_t z, const ZoneSignature& s)
    {
        // Bits of the entry the state lacks (the state is not inside it) and
        // bits of the state the entry lacks (the entry is not inside).
        const uint64_t notInside = (f & ~s.finite) | (z & ~s.nonPositive);
        const uint64_t notAround = (s.finite & ~f) | (s.nonPositive & ~z);
        return notInside == 0 || notAround == 0;
    }

#ifdef TALVOR_SIGNATURE_AVX2
    /** Four signatures a step, from the back; nearly all are set apart. */
    __attribute__((target("avx2"))) std::size_t lastComparableAvx2(const uint64_t* finite,
                                                                   const uint64_t* nonPositive,
                                                                   std::size_t k, const ZoneSignature& s)
    {
        const __m256i sf = _mm256_set1_epi64x(static_cast<long long>(s.finite));
        const __m256i sz = _mm256_set1_epi64x(static_cast<long long>(s.nonPositive));
        const __m256i zero = _mm256_setzero_si256();
        while (k >= 4)
        {
            const std::size_t base = k - 4;
            const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(finite + base));
            const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nonPositive + base));
            // andnot(a, b) is ~a & b.
            const __m256i notInside = _mm256_or_si256(_mm256_andnot_si256(sf, f), _mm256_andnot_si256(sz, z));
            const __m256i notAround = _mm256_or_si256(_mm256_andnot_si256(f, sf), _mm256_andnot_si256(z, sz));
            const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi64(notInside, zero), _mm256_cmpeq_epi64(notAround, zero));
            const int mask = _mm256_movemask_pd(_mm256_castsi256_pd(hit));
            if (mask != 0)
            {
                return base + 31 - std::size_t(__builtin_clz(unsigned(mask)));
            }
            k = base;
        }
        return lastComparablePlain(finite, nonPositive, k, s);
    }

    const bool haveAvx2 = __builtin_cpu_supports("avx2");
#endif
}

std::size_t lastComparablePlain(const uint64_t* finite, const uint64_t* nonPositive, std::size_t k,
                                const ZoneSignature& s)
{
    while (k-- > 0)
    {
        if (comparable(finite[k], nonPositive[k], s))
        {
            return k;
        }
    }
    return std::size_t(-1);
}

std::size_t lastComparable(const uint64_t* finite, const uint64_t* nonPositive, std::size_t k,
                           const ZoneSignature& s)
{
#ifdef TALVOR_SIGNATURE_AVX2
    if (haveAvx2)
    {
        return lastComparableAvx2(finite, nonPositive, k, s);
    }
#endif
    return lastComparablePlain(finite, nonPositive, k, s);
}
