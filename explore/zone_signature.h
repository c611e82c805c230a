#ifndef EXPLORE_ZONE_SIGNATURE_H
#define EXPLORE_ZONE_SIGNATURE_H

#include "zones/constraints.h"

#include <cstddef>
#include <cstdint>

/**
 * A 128-bit summary of a closed matrix that refutes most inclusions without
 * reading the zones: for every off-diagonal entry one bit says that it is
 * finite and one that it is at most <= 0 (entry (i, j) at bit (i * n + j)
 * mod 64, so larger matrices share bits). A zone inside another is bounded
 * wherever the other is, and at most <= 0 wherever the other is, so its bits
 * include the other's; a zone whose bits miss one of another's cannot lie
 * inside it. The zones of one discrete part in a passed list mostly order
 * their clocks differently, which these bits tell apart.
 */
struct ZoneSignature
{
    uint64_t finite = 0;
    uint64_t nonPositive = 0;

    /** The signature of the closed matrix m of dimension n. */
    static ZoneSignature of(const encbound_t* m, uint32_t n)
    {
        ZoneSignature s;
        for (uint32_t i = 0; i < n; ++i)
        {
            const encbound_t* row = m + std::size_t(i) * n;
            for (uint32_t j = 0; j < n; ++j)
            {
                const uint64_t bit = uint64_t(1) << ((i * n + j) & 63);
                if (j != i && row[j] < DBM_LT_INFINITY)
                {
                    s.finite |= bit;
                    if (row[j] <= DBM_LEQ_ZERO)
                    {
                        s.nonPositive |= bit;
                    }
                }
            }
        }
        return s;
    }

    /** False when the zone of this signature surely does not lie inside that of outer. */
    bool mayLieInside(const ZoneSignature& outer) const
    {
        return ((outer.finite & ~finite) | (outer.nonPositive & ~nonPositive)) == 0;
    }
};

/**
 * Over signatures held as two parallel word arrays: the last index below k
 * whose zone may include the zone of s or lie inside it, or size_t(-1) when
 * there is none. Uses wide vector instructions where the processor has them.
 */
std::size_t lastComparable(const uint64_t* finite, const uint64_t* nonPositive, std::size_t k,
                           const ZoneSignature& s);
/** The same, one word at a time (the reference for the fast one). */
std::size_t lastComparablePlain(const uint64_t* finite, const uint64_t* nonPositive, std::size_t k,
                                const ZoneSignature& s);

#endif
