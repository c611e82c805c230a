#include "explore/zone_signature.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TALVOR_SIGNATURE_AVX2 1
#endif

namespace
{
#ifdef TALVOR_SIGNATURE_AVX2
    const bool haveAvx2 = __builtin_cpu_supports("avx2");
#endif

    /**
     * The last index below k of a leaf's items that is not set apart from
     * s, or size_t(-1): one that may include s unless coverOff is all ones,
     * one that may lie inside s unless insideOff is.
     */
    std::size_t lastHitPlain(const uint64_t* f, const uint64_t* z, std::size_t k, ZoneSignature s,
                             uint64_t coverOff, uint64_t insideOff)
    {
        while (k-- > 0)
        {
            const uint64_t notCover = (f[k] & ~s.lowWord) | (z[k] & ~s.highWord) | coverOff;
            const uint64_t notInside = (s.lowWord & ~f[k]) | (s.highWord & ~z[k]) | insideOff;
            if (notCover == 0 || notInside == 0)
            {
                return k;
            }
        }
        return std::size_t(-1);
    }

#ifdef TALVOR_SIGNATURE_AVX2
    /** The same, four items a step from the back; nearly all are set apart. */
    __attribute__((target("avx2"))) std::size_t lastHitAvx2(const uint64_t* f, const uint64_t* z, std::size_t k,
                                                            ZoneSignature s, uint64_t coverOff, uint64_t insideOff)
    {
        const __m256i sf = _mm256_set1_epi64x(static_cast<long long>(s.lowWord));
        const __m256i sz = _mm256_set1_epi64x(static_cast<long long>(s.highWord));
        const __m256i co = _mm256_set1_epi64x(static_cast<long long>(coverOff));
        const __m256i io = _mm256_set1_epi64x(static_cast<long long>(insideOff));
        const __m256i zero = _mm256_setzero_si256();
        while (k >= 4)
        {
            const std::size_t base = k - 4;
            const __m256i vf = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + base));
            const __m256i vz = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + base));
            // andnot(a, b) is ~a & b.
            const __m256i notCover =
                _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(sf, vf), _mm256_andnot_si256(sz, vz)), co);
            const __m256i notInside =
                _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(vf, sf), _mm256_andnot_si256(vz, sz)), io);
            const __m256i hit =
                _mm256_or_si256(_mm256_cmpeq_epi64(notCover, zero), _mm256_cmpeq_epi64(notInside, zero));
            const int mask = _mm256_movemask_pd(_mm256_castsi256_pd(hit));
            if (mask != 0)
            {
                return base + 31 - std::size_t(__builtin_clz(unsigned(mask)));
            }
            k = base;
        }
        return lastHitPlain(f, z, k, s, coverOff, insideOff);
    }
#endif

    std::size_t lastHit(const uint64_t* f, const uint64_t* z, std::size_t k, ZoneSignature s, uint64_t coverOff,
                        uint64_t insideOff)
    {
#ifdef TALVOR_SIGNATURE_AVX2
        if (haveAvx2)
        {
            return lastHitAvx2(f, z, k, s, coverOff, insideOff);
        }
#endif
        return lastHitPlain(f, z, k, s, coverOff, insideOff);
    }
}

namespace
{
    /**
     * lastHitPlain over the items [from, k) of a leaf whose first
     * summarized runs of Run items have the summaries runs (see
     * SignatureIndex::Leaf): a run whose summary sets it apart is not
     * read, and within a run only the tests its summary allows are made.
     */
    template <std::size_t Run>
    std::size_t lastRunHitPlain(const uint64_t* f, const uint64_t* z, const uint64_t* runs, std::size_t summarized,
                                std::size_t from, std::size_t k, ZoneSignature s, uint64_t coverOff,
                                uint64_t insideOff)
    {
        while (k > from)
        {
            const std::size_t r = (k - 1) / Run;
            const std::size_t start = std::max(from, r * Run);
            // A bit all of the run have and s lacks: none includes s; a bit s
            // has and none of the run has: none lies inside s.
            uint64_t notCover = coverOff, notInside = insideOff;
            if (r < summarized)
            {
                const uint64_t* run = runs + 4 * r;
                notCover |= (run[0] & ~s.lowWord) | (run[1] & ~s.highWord);
                notInside |= (run[2] & s.lowWord) | (run[3] & s.highWord);
            }
            if (notCover == 0 || notInside == 0)
            {
                const std::size_t hit = lastHitPlain(f + start, z + start, k - start, s,
                                                     notCover == 0 ? 0 : ~uint64_t(0), notInside == 0 ? 0 : ~uint64_t(0));
                if (hit != std::size_t(-1))
                {
                    return start + hit;
                }
            }
            k = start;
        }
        return std::size_t(-1);
    }

#ifdef TALVOR_SIGNATURE_AVX2
    /** The same, a run's summary in one step and its items four a step from the back. */
    template <std::size_t Run>
    __attribute__((target("avx2"))) std::size_t lastRunHitAvx2(const uint64_t* f, const uint64_t* z,
                                                               const uint64_t* runs, std::size_t summarized,
                                                               std::size_t from, std::size_t k, ZoneSignature s,
                                                               uint64_t coverOff, uint64_t insideOff)
    {
        const __m256i sf = _mm256_set1_epi64x(static_cast<long long>(s.lowWord));
        const __m256i sz = _mm256_set1_epi64x(static_cast<long long>(s.highWord));
        const __m256i ones = _mm256_set1_epi64x(-1);
        const __m256i zero = _mm256_setzero_si256();
        // A run's words (all have: low, high; none has: low, high) against
        // what s lacks, then what it has; the flags' masks after.
        const __m256i probe = _mm256_setr_epi64x(static_cast<long long>(~s.lowWord), static_cast<long long>(~s.highWord),
                                                 static_cast<long long>(s.lowWord), static_cast<long long>(s.highWord));
        const __m256i off = _mm256_setr_epi64x(static_cast<long long>(coverOff), static_cast<long long>(coverOff),
                                               static_cast<long long>(insideOff), static_cast<long long>(insideOff));
        while (k > from)
        {
            const std::size_t r = (k - 1) / Run;
            const std::size_t start = std::max(from, r * Run);
            const __m256i x =
                r < summarized
                    ? _mm256_or_si256(
                          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(runs + 4 * r)), probe),
                          off)
                    : off;
            // Bits 0-1: the lanes saying nothing here includes s; bits 2-3:
            // nothing here lies inside s.
            const int clear = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(x, zero)));
            const bool cover = (clear & 3) == 3;
            const bool inside = (clear & 12) == 12;
            if (cover || inside)
            {
                const __m256i co = cover ? zero : ones;
                const __m256i io = inside ? zero : ones;
                std::size_t top = k;
                while (top > start)
                {
                    // Four items below top, or the fewer left (lanes past
                    // them read nothing and are dropped).
                    const std::size_t n = std::min<std::size_t>(4, top - start);
                    const std::size_t base = top - n;
                    int lanes = 15;
                    __m256i vf, vz;
                    if (n == 4)
                    {
                        vf = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + base));
                        vz = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + base));
                    }
                    else
                    {
                        const __m256i present =
                            _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(n)), _mm256_setr_epi64x(0, 1, 2, 3));
                        vf = _mm256_maskload_epi64(reinterpret_cast<const long long*>(f + base), present);
                        vz = _mm256_maskload_epi64(reinterpret_cast<const long long*>(z + base), present);
                        lanes = (1 << n) - 1;
                    }
                    // andnot(a, b) is ~a & b.
                    const __m256i notCover = _mm256_or_si256(
                        _mm256_or_si256(_mm256_andnot_si256(sf, vf), _mm256_andnot_si256(sz, vz)), co);
                    const __m256i notInside = _mm256_or_si256(
                        _mm256_or_si256(_mm256_andnot_si256(vf, sf), _mm256_andnot_si256(vz, sz)), io);
                    const __m256i hit =
                        _mm256_or_si256(_mm256_cmpeq_epi64(notCover, zero), _mm256_cmpeq_epi64(notInside, zero));
                    const int mask = _mm256_movemask_pd(_mm256_castsi256_pd(hit)) & lanes;
                    if (mask != 0)
                    {
                        return base + 31 - std::size_t(__builtin_clz(unsigned(mask)));
                    }
                    top = base;
                }
            }
            k = start;
        }
        return std::size_t(-1);
    }
#endif
}

// ----------------------------------------------------------------------
// ZoneSignature

namespace
{
    /** Bits of v from bit 0 up, into the 128 bits of s from bit at, wrapping past the last. */
    inline void put(ZoneSignature& s, uint64_t v, uint32_t at)
    {
        at &= 127;
        const uint32_t r = at & 63;
        const uint64_t spill = r != 0 ? v >> (64 - r) : 0;
        if (at < 64)
        {
            s.lowWord |= v << r;
            s.highWord |= spill;
        }
        else
        {
            s.highWord |= v << r;
            s.lowWord |= spill;
        }
    }

    /** The bits of v below bit k kept, bit k dropped, those above moved down one. */
    inline uint64_t without(uint64_t v, uint32_t k)
    {
        const uint64_t below = (uint64_t(1) << k) - 1;
        return (v & below) | ((v >> 1) & ~below);
    }

    /** Beyond this dimension a row's bits do not fit a word: of reads entry by entry. */
    constexpr uint32_t ROW_WORD = 64;

    /** The rows of clocks whose finite bounds have bits (see assemble). */
    inline uint32_t finiteRows(uint32_t n)
    {
        const uint32_t clocks = n - 1;
        const uint32_t used = clocks * (clocks - 1) + clocks;
        return used >= 128 ? 0 : std::min(clocks, (128 - used + clocks - 1) / clocks);
    }

    /**
     * assemble (below) for a dimension whose pairs and lower bounds fit the
     * 128 bits (up to 12): no kind wraps, so each row's bits go in with one
     * shift of a 128-bit word at a place that only grows.
     */
    inline ZoneSignature assembleFitting(const uint64_t* atMostZero, const uint64_t* finite, uint64_t lowerAbove,
                                         uint32_t n)
    {
        using Wide = unsigned __int128;
        const uint32_t clocks = n - 1;
        Wide bits = 0;
        uint32_t at = 0;
        for (uint32_t i = 1; i < n; ++i, at += clocks - 1)
        {
            bits |= Wide(without(atMostZero[i] >> 1, i - 1)) << at;
        }
        bits |= Wide(lowerAbove >> 1) << at;
        at += clocks;
        // Every place below stays under 128: a row takes only the bits left.
        const uint32_t rows = finiteRows(n);
        for (uint32_t i = 1; i <= rows; ++i)
        {
            const uint32_t take = std::min(clocks, 128 - at);
            bits |= Wide(without(finite[i], i) & ((uint64_t(1) << take) - 1)) << at;
            at += take;
        }
        if (rows == clocks && at + clocks <= 128)
        {
            uint64_t atZero = 0;
            for (uint32_t i = 1; i < n; ++i)
            {
                atZero |= (atMostZero[i] & 1) << (i - 1);
            }
            bits |= Wide(atZero) << at;
        }
        return ZoneSignature{uint64_t(bits), uint64_t(bits >> 64)};
    }

    /**
     * The signature of a matrix of dimension 2 to ROW_WORD from its rows'
     * bits: bit j of atMostZero[i] says m[i][j] <= DBM_LEQ_ZERO, of
     * finite[i] that m[i][j] is finite (for the first finiteRows rows), of
     * lowerAbove that m[0][j] < DBM_LEQ_ZERO.
     */
    inline ZoneSignature assemble(const uint64_t* atMostZero, const uint64_t* finite, uint64_t lowerAbove,
                                  uint32_t n)
    {
        ZoneSignature s;
        const uint32_t clocks = n - 1;
        const uint32_t pairs = clocks * (clocks - 1);
        if (pairs + clocks <= 128)
        {
            return assembleFitting(atMostZero, finite, lowerAbove, n);
        }
        // Clock i's pairs in its row's order, its own and the reference's left out.
        for (uint32_t i = 1; i < n; ++i)
        {
            put(s, without(atMostZero[i] >> 1, i - 1), (i - 1) * (clocks - 1));
        }
        if (pairs + clocks > 128)
        {
            return s;
        }
        put(s, lowerAbove >> 1, pairs);
        uint32_t used = pairs + clocks;
        // Finite bounds while the bits last, a row's entries but its own in order.
        const uint32_t rows = finiteRows(n);
        for (uint32_t i = 1; i <= rows; ++i)
        {
            const uint32_t take = std::min(clocks, 128 - used);
            put(s, without(finite[i], i) & ((uint64_t(1) << take) - 1), used);
            used += take;
        }
        // Then, if all fitted, the clocks at most <= 0.
        if (rows == clocks && used + clocks <= 128)
        {
            for (uint32_t i = 1; i < n; ++i)
            {
                put(s, atMostZero[i] & 1, used + i - 1);
            }
        }
        return s;
    }

    ZoneSignature signaturePlain(const encbound_t* m, uint32_t n)
    {
        uint64_t atMostZero[ROW_WORD], finite[ROW_WORD];
        const uint32_t rows = finiteRows(n);
        uint64_t lowerAbove = 0;
        for (uint32_t j = 0; j < n; ++j)
        {
            lowerAbove |= uint64_t(m[j] < DBM_LEQ_ZERO) << j;
        }
        for (uint32_t i = 1; i < n; ++i)
        {
            const encbound_t* row = m + std::size_t(i) * n;
            uint64_t z = 0, f = 0;
            for (uint32_t j = 0; j < n; ++j)
            {
                z |= uint64_t(row[j] <= DBM_LEQ_ZERO) << j;
                f |= uint64_t(row[j] < DBM_LT_INFINITY) << j;
            }
            atMostZero[i] = z;
            finite[i] = i <= rows ? f : 0;
        }
        return assemble(atMostZero, finite, lowerAbove, n);
    }

#ifdef TALVOR_SIGNATURE_AVX2
    /** The same, eight entries a step; a row's last step reads only the entries there are. */
    __attribute__((target("avx2"))) ZoneSignature signatureAvx2(const encbound_t* m, uint32_t n)
    {
        uint64_t atMostZero[ROW_WORD], finite[ROW_WORD];
        const uint32_t rows = finiteRows(n);
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i one = _mm256_set1_epi32(DBM_LEQ_ZERO);
        const __m256i two = _mm256_set1_epi32(DBM_LEQ_ZERO + 1);
        const __m256i infinite = _mm256_set1_epi32(DBM_LT_INFINITY);
        uint64_t lowerAbove = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const int* row = reinterpret_cast<const int*>(m + std::size_t(i) * n);
            uint64_t z = 0, f = 0;
            for (uint32_t j = 0; j < n; j += 8)
            {
                const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n - j)), lane);
                const __m256i x = _mm256_maskload_epi32(row + j, present);
                // Lanes past the row hold 0, which the masks drop.
                const __m256i atMost = _mm256_and_si256(_mm256_cmpgt_epi32(i == 0 ? one : two, x), present);
                const __m256i bounded = _mm256_and_si256(_mm256_cmpgt_epi32(infinite, x), present);
                z |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(atMost)))) << j;
                f |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(bounded)))) << j;
            }
            if (i == 0)
            {
                lowerAbove = z;
                continue;
            }
            atMostZero[i] = z;
            finite[i] = i <= rows ? f : 0;
        }
        return assemble(atMostZero, finite, lowerAbove, n);
    }

    /** Up to this dimension a whole matrix's bits of one kind fit 128 bits: signatureFlat applies. */
    constexpr uint32_t FLAT = 11;

    /**
     * For a dimension n up to FLAT, which entries of a matrix read row by
     * row give the signature's kinds of bits, as masks over the 128 bits of
     * one kind per entry (see assemble): the pairs, the finite bounds that
     * fit, the clocks' <= 0 (none when they do not fit).
     */
    struct FlatMasks
    {
        using Wide = unsigned __int128;
        Wide pairs = 0;
        Wide finite = 0;
        Wide atMostZero = 0;

        static FlatMasks of(uint32_t n)
        {
            FlatMasks k;
            const uint32_t clocks = n - 1;
            uint32_t used = clocks * (clocks - 1) + clocks;
            for (uint32_t i = 1; i < n; ++i)
            {
                for (uint32_t j = 1; j < n; ++j)
                {
                    if (j != i)
                    {
                        k.pairs |= Wide(1) << (i * n + j);
                    }
                }
            }
            bool allFinite = true;
            for (uint32_t i = 1; i < n; ++i)
            {
                for (uint32_t j = 0; j < n; ++j)
                {
                    if (j != i)
                    {
                        if (used < 128)
                        {
                            k.finite |= Wide(1) << (i * n + j);
                            ++used;
                        }
                        else
                        {
                            allFinite = false;
                        }
                    }
                }
            }
            if (allFinite && used + clocks <= 128)
            {
                for (uint32_t i = 1; i < n; ++i)
                {
                    k.atMostZero |= Wide(1) << (i * n);
                }
            }
            return k;
        }
    };

    const struct FlatTable
    {
        FlatMasks at[FLAT + 1];
        FlatTable()
        {
            for (uint32_t n = 2; n <= FLAT; ++n)
            {
                at[n] = FlatMasks::of(n);
            }
        }
    } flatTable;

    const bool haveBmi2 = __builtin_cpu_supports("bmi2");

    /** The bits of w that mask selects, packed from bit 0 in their order. */
    __attribute__((target("bmi2"))) inline FlatMasks::Wide gather(FlatMasks::Wide w, FlatMasks::Wide mask)
    {
        using Wide = FlatMasks::Wide;
        const uint64_t low = uint64_t(mask);
        const uint64_t high = uint64_t(mask >> 64);
        return Wide(_pext_u64(uint64_t(w), low)) | Wide(_pext_u64(uint64_t(w >> 64), high))
                                                       << __builtin_popcountll(low);
    }

    /**
     * The signature of a matrix of dimension 2 to FLAT: the whole matrix
     * read eight entries a step into one 128-bit word per kind of test,
     * each kind's bits then gathered at once.
     */
    __attribute__((target("avx2,bmi2"))) ZoneSignature signatureFlat(const encbound_t* m, uint32_t n)
    {
        using Wide = unsigned __int128;
        const int* e = reinterpret_cast<const int*>(m);
        const uint32_t entries = n * n;
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i one = _mm256_set1_epi32(DBM_LEQ_ZERO);
        const __m256i two = _mm256_set1_epi32(DBM_LEQ_ZERO + 1);
        const __m256i infinite = _mm256_set1_epi32(DBM_LT_INFINITY);
        // Eight entries' bits a byte, in the order of the entries.
        uint8_t atMostBytes[16] = {}, finiteBytes[16] = {};
        for (uint32_t j = 0; j < entries; j += 8)
        {
            const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(entries - j)), lane);
            const __m256i x = _mm256_maskload_epi32(e + j, present);
            // Lanes past the matrix hold 0, which the masks drop.
            const __m256i atMost = _mm256_and_si256(_mm256_cmpgt_epi32(two, x), present);
            const __m256i bounded = _mm256_and_si256(_mm256_cmpgt_epi32(infinite, x), present);
            atMostBytes[j / 8] = uint8_t(_mm256_movemask_ps(_mm256_castsi256_ps(atMost)));
            finiteBytes[j / 8] = uint8_t(_mm256_movemask_ps(_mm256_castsi256_ps(bounded)));
        }
        // The first row's entries < DBM_LEQ_ZERO: lower bounds above <= 0.
        uint64_t below = 0;
        for (uint32_t j = 0; j < n; j += 8)
        {
            const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n - j)), lane);
            const __m256i x = _mm256_maskload_epi32(e + j, present);
            const __m256i less = _mm256_and_si256(_mm256_cmpgt_epi32(one, x), present);
            below |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(less)))) << j;
        }
        uint64_t words[2];
        std::memcpy(words, atMostBytes, sizeof(words));
        const Wide atMostZero = Wide(words[0]) | Wide(words[1]) << 64;
        std::memcpy(words, finiteBytes, sizeof(words));
        const Wide finite = Wide(words[0]) | Wide(words[1]) << 64;
        const FlatMasks& k = flatTable.at[n];
        const uint32_t clocks = n - 1;
        const uint32_t pairs = clocks * (clocks - 1);
        const uint32_t bounded = pairs + clocks;
        Wide bits = gather(atMostZero, k.pairs);
        bits |= Wide((below >> 1) & ((uint64_t(1) << clocks) - 1)) << pairs;
        // Finite bounds end at bit 127 at most; the clocks' <= 0 follow them when they fit.
        const uint32_t finiteCount = uint32_t(__builtin_popcountll(uint64_t(k.finite)) +
                                              __builtin_popcountll(uint64_t(k.finite >> 64)));
        if (finiteCount != 0)
        {
            bits |= gather(finite, k.finite) << bounded;
        }
        if (k.atMostZero != 0)
        {
            bits |= gather(atMostZero, k.atMostZero) << (bounded + finiteCount);
        }
        return ZoneSignature{uint64_t(bits), uint64_t(bits >> 64)};
    }
#endif
}

ZoneSignature ZoneSignature::of(const encbound_t* m, uint32_t n)
{
    if (n < 2)
    {
        return ZoneSignature();
    }
    if (n <= ROW_WORD)
    {
#ifdef TALVOR_SIGNATURE_AVX2
        if (n <= FLAT && haveAvx2 && haveBmi2)
        {
            return signatureFlat(m, n);
        }
        if (haveAvx2)
        {
            return signatureAvx2(m, n);
        }
#endif
        return signaturePlain(m, n);
    }
    // Larger matrices: the pairs' x_i - x_j <= 0 alone, sharing the bits in turn.
    ZoneSignature s;
    uint32_t k = 0;
    for (uint32_t i = 1; i < n; ++i)
    {
        const encbound_t* row = m + std::size_t(i) * n;
        for (uint32_t j = 1; j < n; ++j)
        {
            if (j != i)
            {
                if (row[j] <= DBM_LEQ_ZERO)
                {
                    put(s, 1, k);
                }
                ++k;
            }
        }
    }
    return s;
}

std::size_t lastComparablePlain(const uint64_t* lows, const uint64_t* highs, std::size_t k,
                                const ZoneSignature& s)
{
    return lastHitPlain(lows, highs, k, s, 0, 0);
}

std::size_t lastComparable(const uint64_t* lows, const uint64_t* highs, std::size_t k,
                           const ZoneSignature& s)
{
    return lastHit(lows, highs, k, s, 0, 0);
}

std::size_t lastIncluding(const uint64_t* lows, const uint64_t* highs, std::size_t k, const ZoneSignature& s)
{
    return lastHit(lows, highs, k, s, 0, ~uint64_t(0));
}

// ----------------------------------------------------------------------
// SignatureIndex

SignatureIndex::Leaf::Leaf(Leaf&& other) noexcept
    : block(other.block), count(other.count), room(other.room), splitAt(other.splitAt)
{
    other.block = nullptr;
    other.count = 0;
    other.room = 0;
}

SignatureIndex::Leaf& SignatureIndex::Leaf::operator=(Leaf&& other) noexcept
{
    if (this != &other)
    {
        ::operator delete(block);
        block = other.block;
        count = other.count;
        room = other.room;
        splitAt = other.splitAt;
        other.block = nullptr;
        other.count = 0;
        other.room = 0;
    }
    return *this;
}

SignatureIndex::Leaf::~Leaf()
{
    ::operator delete(block);
}

void SignatureIndex::Leaf::resize(std::size_t n)
{
    n = std::max(n, std::size_t(count));
    moveTo(static_cast<uint64_t*>(::operator new(words(n) * sizeof(uint64_t))), n);
}

void SignatureIndex::Leaf::moveTo(uint64_t* made, std::size_t n)
{
    if (count != 0)
    {
        std::memcpy(made, lows(), count * sizeof(uint64_t));
        std::memcpy(made + n, highs(), count * sizeof(uint64_t));
        std::memcpy(made + 2 * n, order(), count * sizeof(uint32_t));
        std::memcpy(made + 2 * n + (n + 1) / 2, runs(), 4 * (count / RUN) * sizeof(uint64_t));
    }
    ::operator delete(block);
    block = made;
    room = uint32_t(n);
}

void SignatureIndex::Leaf::push(uint64_t f, uint64_t z, uint32_t o)
{
    if (count == room)
    {
        // Grown by an eighth rather than doubled: the leaves hold most of the memory.
        resize(std::size_t(room) + room / 8 + 4);
    }
    block[count] = f;
    block[room + count] = z;
    order()[count] = o;
    ++count;
    if (count % RUN == 0)
    {
        summarize(count - RUN);
    }
}

void SignatureIndex::Leaf::summarize(std::size_t k)
{
    const uint64_t* f = lows();
    const uint64_t* z = highs();
    uint64_t* run = runs();
    for (std::size_t r = k / RUN; (r + 1) * RUN <= count; ++r)
    {
        const std::size_t end = (r + 1) * RUN;
        uint64_t allLow = ~uint64_t(0), allHigh = ~uint64_t(0), noneLow = ~uint64_t(0), noneHigh = ~uint64_t(0);
        for (std::size_t i = r * RUN; i < end; ++i)
        {
            allLow &= f[i];
            allHigh &= z[i];
            noneLow &= ~f[i];
            noneHigh &= ~z[i];
        }
        run[4 * r] = allLow;
        run[4 * r + 1] = allHigh;
        run[4 * r + 2] = noneLow;
        run[4 * r + 3] = noneHigh;
    }
}

std::size_t SignatureIndex::Leaf::lastHit(std::size_t from, std::size_t k, const ZoneSignature& s,
                                          uint64_t coverOff, uint64_t insideOff) const
{
    if (count < RUN)
    {
        // No run is whole: the plain scan.
        const std::size_t hit = ::lastHit(lows() + from, highs() + from, k - from, s, coverOff, insideOff);
        return hit == std::size_t(-1) ? hit : from + hit;
    }
#ifdef TALVOR_SIGNATURE_AVX2
    if (haveAvx2)
    {
        return lastRunHitAvx2<RUN>(lows(), highs(), runs(), count / RUN, from, k, s, coverOff, insideOff);
    }
#endif
    return lastRunHitPlain<RUN>(lows(), highs(), runs(), count / RUN, from, k, s, coverOff, insideOff);
}

void SignatureIndex::Leaf::erase(std::size_t k)
{
    // Shifted, not swapped: the items stay in order, and those before k
    // in place for a search reading the leaf from its end.
    const std::size_t after = count - k - 1;
    std::memmove(block + k, block + k + 1, after * sizeof(uint64_t));
    std::memmove(block + room + k, block + room + k + 1, after * sizeof(uint64_t));
    std::memmove(order() + k, order() + k + 1, after * sizeof(uint32_t));
    --count;
    summarize(k);
    // A leaf that lost many items gives their room back, when memory for a
    // smaller block is at hand; the next growth is a step away.
    if (room - count > count / 4 + 4)
    {
        const std::size_t n = std::size_t(count) + count / 8 + 2;
        if (auto* made = static_cast<uint64_t*>(::operator new(words(n) * sizeof(uint64_t), std::nothrow)))
        {
            moveTo(made, n);
        }
    }
}

void SignatureIndex::reserve(std::size_t n)
{
    if (root.bit == LEAF && n > first.room)
    {
        // Beyond a leaf's size the first leaf splits anyway.
        first.resize(std::min(n, std::size_t(LEAF_SIZE) + 1));
    }
}

uint32_t SignatureIndex::leafOf(const ZoneSignature& s) const
{
    uint32_t n = 0;
    while (nodeAt(n).bit != LEAF)
    {
        n = nodeAt(n).child[hasBit(s.lowWord, s.highWord, nodeAt(n).bit) ? 1 : 0];
    }
    return n;
}

void SignatureIndex::insert(const ZoneSignature& s, uint32_t order)
{
    rootSummary.add(s, order);
    uint32_t n = 0;
    while (nodeAt(n).bit != LEAF)
    {
        Node& node = nodeAt(n);
        const uint32_t side = hasBit(s.lowWord, s.highWord, node.bit) ? 1 : 0;
        node.below[side].add(s, order);
        n = node.child[side];
    }
    Leaf& leaf = leafAt(nodeAt(n).child[0]);
    leaf.push(s.lowWord, s.highWord, order);
    ++count;
    if (leaf.size() > leaf.splitAt)
    {
        split(n);
    }
}

void SignatureIndex::split(uint32_t n)
{
    const uint32_t l = nodeAt(n).child[0];
    const std::size_t size = leafAt(l).size();
    uint32_t counts[128] = {};
    {
        const Leaf& leaf = leafAt(l);
        for (std::size_t k = 0; k < size; ++k)
        {
            for (uint64_t f = leaf.lows()[k]; f != 0; f &= f - 1)
            {
                ++counts[__builtin_ctzll(f)];
            }
            for (uint64_t z = leaf.highs()[k]; z != 0; z &= z - 1)
            {
                ++counts[64 + __builtin_ctzll(z)];
            }
        }
    }
    // The bit held by closest to half the items; one held by all or none tells nothing.
    uint32_t best = LEAF;
    std::size_t bestSpread = size;
    for (uint32_t b = 0; b < 128; ++b)
    {
        if (counts[b] == 0 || counts[b] == size)
        {
            continue;
        }
        const std::size_t spread = counts[b] * 2 > size ? counts[b] * 2 - size : size - counts[b] * 2;
        if (spread < bestSpread)
        {
            bestSpread = spread;
            best = b;
        }
    }
    if (best == LEAF)
    {
        // Equal signatures: try again once the leaf has doubled.
        leafAt(l).splitAt = uint32_t(size * 2);
        return;
    }
    // Each half sized to what it takes.
    Leaf without, with;
    without.resize(size - counts[best]);
    with.resize(counts[best]);
    Summary halves[2];
    {
        const Leaf& leaf = leafAt(l);
        for (std::size_t k = 0; k < size; ++k)
        {
            const uint64_t f = leaf.lows()[k];
            const uint64_t z = leaf.highs()[k];
            const uint32_t o = leaf.order()[k];
            const bool has = hasBit(f, z, best);
            (has ? with : without).push(f, z, o);
            halves[has ? 1 : 0].add(ZoneSignature{f, z}, o);
        }
    }
    leaves.push_back(std::move(with));
    leafAt(l) = std::move(without);
    const uint32_t n0 = uint32_t(nodes.size() + 1);
    nodes.push_back(leafNode(l));
    nodes.push_back(leafNode(uint32_t(leaves.size())));
    Node& split = nodeAt(n);
    split.bit = best;
    split.child[0] = n0;
    split.child[1] = n0 + 1;
    split.below[0] = halves[0];
    split.below[1] = halves[1];
}

namespace
{
    /** Erases the item of the order from the leaf; false when the leaf has none. */
    template <class LeafType>
    bool eraseOrder(LeafType& leaf, uint32_t order)
    {
        for (std::size_t k = 0; k < leaf.size(); ++k)
        {
            if (leaf.order()[k] == order)
            {
                leaf.erase(k);
                return true;
            }
        }
        return false;
    }
}

bool SignatureIndex::remove(const ZoneSignature& s, uint32_t order)
{
    if (!eraseOrder(leafAt(nodeAt(leafOf(s)).child[0]), order))
    {
        return false;
    }
    --count;
    return true;
}

bool SignatureIndex::remove(uint32_t order)
{
    for (uint32_t l = 0; l <= leaves.size(); ++l)
    {
        if (eraseOrder(leafAt(l), order))
        {
            --count;
            return true;
        }
    }
    return false;
}

void SignatureIndex::Search::start(const SignatureIndex& searched, const ZoneSignature& given, bool around)
{
    index = &searched;
    s = given;
    pending.clear();
    found.clear();
    oneLeaf = searched.root.bit == LEAF;
    if (oneLeaf)
    {
        left = searched.first.size();
        insideOff = around ? 0 : ~uint64_t(0);
        return;
    }
    const uint32_t flags = admitted(searched.rootSummary, around ? (COVER | INSIDE) : uint32_t(COVER));
    if (flags != 0)
    {
        push(Pending{searched.rootSummary.high, flags, UINT32_MAX});
    }
}

uint32_t SignatureIndex::Search::admitted(const Summary& node, uint32_t flags) const
{
    // A bit all items below have and s lacks: none includes s; a bit s has
    // and no item below has: none lies inside s.
    if (((node.all.lowWord & ~s.lowWord) | (node.all.highWord & ~s.highWord)) != 0)
    {
        flags &= ~uint32_t(COVER);
    }
    if (((s.lowWord & ~node.some.lowWord) | (s.highWord & ~node.some.highWord)) != 0)
    {
        flags &= ~uint32_t(INSIDE);
    }
    return node.empty() ? 0 : flags;
}

void SignatureIndex::Search::push(const Pending& p)
{
    pending.push_back(p);
    std::push_heap(pending.begin(), pending.end(), LowerBound());
}

void SignatureIndex::Search::expand(Pending p)
{
    const Node* node = &index->nodeAt(p.step >> 2);
    // Down the child of the higher bound while no part waiting has a
    // higher one: the part that next() would take next anyway.
    while (node->bit != LEAF)
    {
        // Items with the bit include s only if s has it too; items without
        // it lie inside s only if s lacks it too.
        const uint32_t flags = p.step & 3;
        const bool has = hasBit(s.lowWord, s.highWord, node->bit);
        const uint32_t with = admitted(node->below[1], has ? flags : flags & INSIDE);
        const uint32_t without = admitted(node->below[0], has ? flags & COVER : flags);
        Pending a{node->below[1].high, node->child[1] << 2 | with, UINT32_MAX};
        Pending b{node->below[0].high, node->child[0] << 2 | without, UINT32_MAX};
        if (with == 0)
        {
            if (without == 0)
            {
                return;
            }
            a = b;
        }
        else if (without != 0)
        {
            if (a.high < b.high)
            {
                std::swap(a, b);
            }
            push(b);
        }
        if ((!pending.empty() && pending.front().high > a.high) || (!found.empty() && a.high <= found.front().order))
        {
            push(a);
            return;
        }
        p = a;
        node = &index->nodeAt(p.step >> 2);
    }
    const uint32_t step = p.step;
    const uint32_t flags = step & 3;
    // From the end of what is unread, the item of the highest order
    // not set apart; the items below it wait, bounded by the order of
    // the last of them, so a search its caller ends early leaves them
    // unread. Items leaving the leaf since (only answered ones) stood
    // after those, which stay in place.
    const Leaf& leaf = index->leafAt(node->child[0]);
    const std::size_t unread = std::min<std::size_t>(p.unread, leaf.size());
    // Only the items above the best found so far are read now: that
    // one is answered before any below it.
    const uint32_t* order = leaf.order();
    const std::size_t from =
        found.empty() ? 0 : std::size_t(std::upper_bound(order, order + unread, found.front().order) - order);
    // Masks that keep a test only where the flags allow it.
    const std::size_t hit =
        leaf.lastHit(from, unread, s, (flags & COVER) ? 0 : ~uint64_t(0), (flags & INSIDE) ? 0 : ~uint64_t(0));
    std::size_t rest = from;
    if (hit != std::size_t(-1))
    {
        found.push_back(Item{leaf.lows()[hit], leaf.highs()[hit], order[hit]});
        std::push_heap(found.begin(), found.end(), LowerOrder());
        rest = hit;
    }
    if (rest > 0)
    {
        push(Pending{order[rest - 1], step, uint32_t(rest)});
    }
}

bool SignatureIndex::Search::next(Item& item)
{
    if (oneLeaf)
    {
        // From the end, the first item left that is not set apart: the
        // scan of a chain, over the leaf.
        const Leaf& leaf = index->first;
        const std::size_t k = leaf.lastHit(0, std::min(left, leaf.size()), s, 0, insideOff);
        if (k == std::size_t(-1))
        {
            left = 0;
            return false;
        }
        left = k;
        item = Item{leaf.lows()[k], leaf.highs()[k], leaf.order()[k]};
        return true;
    }
    // An item is answered once no part left unread may hold a higher order.
    while (!pending.empty() && (found.empty() || pending.front().high > found.front().order))
    {
        std::pop_heap(pending.begin(), pending.end(), LowerBound());
        const Pending p = pending.back();
        pending.pop_back();
        expand(p);
    }
    if (found.empty())
    {
        return false;
    }
    std::pop_heap(found.begin(), found.end(), LowerOrder());
    item = found.back();
    found.pop_back();
    return true;
}

void SignatureIndex::reverseOrders(uint32_t last)
{
    for (uint32_t l = 0; l <= leaves.size(); ++l)
    {
        // Reversed too, so that orders still ascend.
        Leaf& leaf = leafAt(l);
        uint32_t* order = leaf.order();
        for (std::size_t k = 0; k < leaf.size(); ++k)
        {
            order[k] = last - order[k];
        }
        std::reverse(leaf.block, leaf.block + leaf.size());
        std::reverse(leaf.block + leaf.room, leaf.block + leaf.room + leaf.size());
        std::reverse(order, order + leaf.size());
        leaf.summarize(0);
    }
    forEachSummary([last](Summary& below) {
        if (below.empty())
        {
            return;
        }
        // Bounds stay bounds; one beyond last (orders removed since) holds
        // no item and is cut to last.
        const uint32_t high = std::min(below.high, last);
        const uint32_t low = std::min(below.low, last);
        below.high = last - low;
        below.low = last - high;
    });
}

void SignatureIndex::renumber(const std::vector<uint32_t>& renumbered)
{
    for (uint32_t l = 0; l <= leaves.size(); ++l)
    {
        Leaf& leaf = leafAt(l);
        uint32_t* order = leaf.order();
        for (std::size_t k = 0; k < leaf.size(); ++k)
        {
            order[k] = renumbered[order[k]];
        }
    }
    // The renumbering keeps the sequence, so bounds stay bounds; one beyond
    // the renumbered orders becomes the count of those kept.
    const uint32_t beyond = renumbered.empty() ? 0 : renumbered.back() + 1;
    forEachSummary([&](Summary& below) {
        if (!below.empty())
        {
            below.high = below.high < renumbered.size() ? renumbered[below.high] : beyond;
            below.low = below.low < renumbered.size() ? renumbered[below.low] : beyond;
        }
    });
}

std::size_t SignatureIndex::bytes() const
{
    std::size_t b = nodes.capacity() * sizeof(Node) + leaves.capacity() * sizeof(Leaf);
    for (uint32_t l = 0; l <= leaves.size(); ++l)
    {
        b += Leaf::words(leafAt(l).room) * sizeof(uint64_t);
    }
    return b;
}
