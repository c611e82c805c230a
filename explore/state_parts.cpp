/*
 * Hashes a state's locations and integers, leaving metas out, and sizes new states from the
 * registries.
 */
#include "explore/state_parts.h"

#include "foundation/hash.h"
#include "model/location.h"
#include "model/registries.h"

uint32_t hashDiscrete(const uint32_t* locationIds, uint32_t processes, const int32_t* integers,
                      uint32_t count)
{
    const uint32_t seed = jenkinsHash(locationIds, processes, 0);
    return jenkinsHash(reinterpret_cast<const uint32_t*>(integers), count, seed);
}

// The caller's ids needs room for one entry per process and keeps the location ids afterwards.
uint32_t hashDiscrete(const Location* const* locations, uint32_t processes,
                      const int32_t* integers, uint32_t count, uint32_t* ids)
{
    for (uint32_t p = 0; p < processes; ++p)
    {
        ids[p] = uint32_t(locations[p]->id);
    }
    return hashDiscrete(ids, processes, integers, count);
}

StateShape registryShape(uint32_t processes)
{
    StateShape shape;
    shape.processes = processes;
    shape.integers = integerVariables().size();
    shape.metas = metaVariables().size();
    const uint32_t clocks = uint32_t(clockRegistry().size());
    // The dimension never drops below 1: an empty clock registry gives 1, three registered clocks
    // give 3.
    shape.dimension = clocks == 0 ? 1 : clocks;
    return shape;
}
