#include "explore/state_parts.h"

#include "foundation/hash.h"

uint32_t hashDiscrete(const uint32_t* locations, uint32_t processes, const int32_t* integers,
                      uint32_t count)
{
    const uint32_t seed = jenkinsHash(locations, processes, 0);
    return jenkinsHash(reinterpret_cast<const uint32_t*>(integers), count, seed);
}
