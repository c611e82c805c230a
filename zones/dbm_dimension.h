// Dimensions fixed at compile time for the raw-matrix kernels.  Models have
// few clocks, and at those sizes the set-up of a loop over a run-time
// dimension (vector prologue, remainder, the load-time choice of a vector
// clone) costs as much as the loop itself; a build of the kernel per small
// dimension runs straight-line code instead.
#ifndef ZONES_DBM_DIMENSION_H
#define ZONES_DBM_DIMENSION_H

#include <cstdint>
#include <type_traits>

namespace dbm
{
    /** A dimension known at compile time: the loops over a row run a fixed
     * number of times, unrolled and vectorised without set-up or remainder
     * code.  Converts to uint32_t like a run-time dimension. */
    template <uint32_t N>
    using fixed_dim_t = std::integral_constant<uint32_t, N>;

    /** The largest dimension that has its own build of the kernels. */
    constexpr uint32_t small_dim_max = 16;

    /** Calls small(fixed_dim_t<n>{}) for 2 <= n <= Max, large(n)
     * otherwise; both give the same type.  Max is at most small_dim_max. */
    template <uint32_t Max = small_dim_max, typename Small, typename Large>
    inline auto by_dimension(uint32_t n, Small small, Large large)
    {
        static_assert(Max <= small_dim_max, "no case beyond small_dim_max");
        switch (n) {
        case 2: if constexpr (Max >= 2) { return small(fixed_dim_t<2>{}); } break;
        case 3: if constexpr (Max >= 3) { return small(fixed_dim_t<3>{}); } break;
        case 4: if constexpr (Max >= 4) { return small(fixed_dim_t<4>{}); } break;
        case 5: if constexpr (Max >= 5) { return small(fixed_dim_t<5>{}); } break;
        case 6: if constexpr (Max >= 6) { return small(fixed_dim_t<6>{}); } break;
        case 7: if constexpr (Max >= 7) { return small(fixed_dim_t<7>{}); } break;
        case 8: if constexpr (Max >= 8) { return small(fixed_dim_t<8>{}); } break;
        case 9: if constexpr (Max >= 9) { return small(fixed_dim_t<9>{}); } break;
        case 10: if constexpr (Max >= 10) { return small(fixed_dim_t<10>{}); } break;
        case 11: if constexpr (Max >= 11) { return small(fixed_dim_t<11>{}); } break;
        case 12: if constexpr (Max >= 12) { return small(fixed_dim_t<12>{}); } break;
        case 13: if constexpr (Max >= 13) { return small(fixed_dim_t<13>{}); } break;
        case 14: if constexpr (Max >= 14) { return small(fixed_dim_t<14>{}); } break;
        case 15: if constexpr (Max >= 15) { return small(fixed_dim_t<15>{}); } break;
        case 16: if constexpr (Max >= 16) { return small(fixed_dim_t<16>{}); } break;
        default: break;
        }
        return large(n);
    }
}  // namespace dbm

#endif
