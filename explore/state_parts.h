#ifndef EXPLORE_STATE_PARTS_H
#define EXPLORE_STATE_PARTS_H

#include "model/edge.h"
#include "model/symbolic_state.h"
#include "zones/fed.h"

#include <cstdint>

/*
 * The parts of a symbolic state that the state sets read and write, seen
 * through plain arrays: the location vector (records of the location table),
 * integer and meta values, the zone, the trace identifier, the keep flag and
 * the cost.
 * The sets do all their hashing, comparing and encoding on these views, so
 * the same code serves every caller that can present a state this way.
 */

/** Sizes every state of one set shares. */
struct StateShape
{
    uint32_t processes = 0;   ///< entries of the location vector
    uint32_t integers = 0;    ///< integer values
    uint32_t metas = 0;       ///< meta values (stored, never compared or hashed)
    uint32_t dimension = 1;   ///< clocks, the reference clock included
};

/** The sizes of states built now: process count given, the rest from the registries. */
StateShape registryShape(uint32_t processes);

inline bool operator==(const StateShape& a, const StateShape& b)
{
    return a.processes == b.processes && a.integers == b.integers && a.metas == b.metas &&
           a.dimension == b.dimension;
}

/** A state as the sets read it; the arrays hold the counts of the set's shape. */
struct StateParts
{
    const Location* const* locations = nullptr;  ///< one record of the location table per process
    const int32_t* integers = nullptr;
    const int32_t* metas = nullptr;
    dbm::fed_t* zone = nullptr;           ///< the convex-hull sets widen it in place
    int32_t traceId = -1;
    uint32_t tag = 0;
    int32_t cost = 0;
};

/** Where a set writes a stored state back; arrays of the set's shape. */
struct StateTarget
{
    const Location** locations = nullptr;
    int32_t* integers = nullptr;
    int32_t* metas = nullptr;
    dbm::fed_t* zone = nullptr;   ///< receives one matrix of the set's dimension
    int32_t traceId = -1;
    uint32_t tag = 0;
};

/** The view of a symbolic state; the cost is computed once, here. */
inline StateParts partsOf(SymbolicState* state)
{
    StateParts parts;
    parts.locations = state->locations;
    parts.integers = state->integers.values;
    parts.metas = state->metas.values;
    parts.zone = &state->zone;
    parts.traceId = state->traceId;
    parts.tag = state->tag;
    parts.cost = state->getCost();
    return parts;
}

/** Where a stored state is written into a symbolic state; finish with takeTarget. */
inline StateTarget targetOf(SymbolicState* state)
{
    StateTarget target;
    target.locations = state->locations;
    target.integers = state->integers.values;
    target.metas = state->metas.values;
    target.zone = &state->zone;
    return target;
}

inline void takeTarget(SymbolicState* state, const StateTarget& target)
{
    state->traceId = target.traceId;
    state->tag = target.tag;
}

/**
 * Hash of a discrete part: the word hash over the location indices (their
 * ids in the location table) with seed 0, then over the integer values
 * seeded with the first result. Indices, not addresses, so that the hash and
 * the order of every later search are the same from run to run.
 */
uint32_t hashDiscrete(const uint32_t* locationIds, uint32_t processes, const int32_t* integers,
                      uint32_t count);

/** Writes the ids of the processes' locations into ids and hashes as hashDiscrete. */
uint32_t hashDiscrete(const Location* const* locations, uint32_t processes,
                      const int32_t* integers, uint32_t count, uint32_t* ids);

#endif
