// Change of the set of active clocks of a raw matrix: clocks leave, new
// clocks enter unconstrained, and the remaining ones are renumbered.
#include "zones/dbm.h"
#include "zones/dbm_scratch.h"

#include <cassert>

// Walks both sets in step with two running indices, each counting the clocks met so far in its
// set. Old clocks {0, 1, 3} and new clocks {0, 2, 3} give table[0] = 0, table[2] = 1, table[3] = 2
// and map = 0, -1, 2. Table entries of clocks outside the new set are not written.
uint32_t dbm_map_active_clocks(const uint32_t* old_set, const uint32_t* new_set,
                               uint32_t words, uint32_t* table, int32_t* map)
{
    assert(words > 0 && (old_set[0] & 1) != 0 && (new_set[0] & 1) != 0);
    uint32_t old_index = 0;
    uint32_t new_index = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t clock = w * 32;
        for (uint32_t o = old_set[w], k = new_set[w]; (o | k) != 0; o >>= 1, k >>= 1, ++clock) {
            if ((k & 1) != 0) {
                table[clock] = new_index;
                map[new_index] = (o & 1) != 0 ? static_cast<int32_t>(old_index) : -1;
                ++new_index;
            }
            // Counts leaving clocks too, since their rows still take up an index in the old
            // matrix.
            old_index += o & 1;
        }
    }
    return new_index;
}

void dbm_copy_mapped(encbound_t* dst, const encbound_t* src, uint32_t m, uint32_t old_n,
                     const int32_t* map)
{
    dst[0] = DBM_LEQ_ZERO;
    if (m < 2) {
        return;
    }
    assert(map[0] == 0);
    for (uint32_t k = 1; k < m; ++k) {
        dst[k] = map[k] < 0 ? DBM_LEQ_ZERO : src[map[k]];
    }
    for (uint32_t j = 1; j < m; ++j) {
        encbound_t* row = dst + j * m;
        if (map[j] < 0) {
            for (uint32_t k = 0; k < m; ++k) {
                row[k] = DBM_LT_INFINITY;
            }
        } else {
            const encbound_t* from = src + static_cast<uint32_t>(map[j]) * old_n;
            for (uint32_t k = 0; k < m; ++k) {
                // An entering clock k can be as low as 0, so x_j - x_k is bounded by the upper
                // bound of x_j alone; infinity here would leave dst unclosed.
                row[k] = map[k] < 0 ? from[0] : from[map[k]];
            }
        }
        row[j] = DBM_LEQ_ZERO;
    }
}

uint32_t dbm_change_active_clocks(const encbound_t* src, encbound_t* dst, uint32_t old_n,
                                  const uint32_t* old_set, const uint32_t* new_set,
                                  uint32_t words, uint32_t* table)
{
    // The new dimension is unknown before the walk; 32 * words bounds it.
    dbm::scratch_t<int32_t, 256> map(32 * words);
    const uint32_t m = dbm_map_active_clocks(old_set, new_set, words, table, map.get());
    dbm_copy_mapped(dst, src, m, old_n, map.get());
    return m;
}
