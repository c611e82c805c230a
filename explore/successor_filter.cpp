/*
 * Turns a copied state and its edges into the successor state in place, then hands the same pair
 * to the sink. Clock guards come first, then the moves, the updates and the keep flag in the
 * state's tag. A state that fails a guard or throws goes back to its pool here.
 */
#include "explore/successor_filter.h"

#include "model/process.h"
#include "model/system.h"
#include "pipeline/properties.h"

void SuccessorFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::SPACEOPT)
    {
        spaceOptimisation = *static_cast<const int32_t*>(value);
    }
}

bool SuccessorFilter::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    const ConstEdgeArray& edges = pair->second;
    bool satisfiable = true;
    try
    {
        // Clock guards are applied while the processes still stand at their
        // sources; the updates run once they have moved.
        for (size_t k = 0; edges[k] != nullptr; ++k)
        {
            if (!edges[k]->applyClockGuard(state))
            {
                satisfiable = false;
                break;
            }
        }
        if (satisfiable)
        {
            for (size_t k = 0; edges[k] != nullptr; ++k)
            {
                state->locations[edges[k]->process->id] = edges[k]->target;
            }
            state->system->applyUpdates(state, edges);
            bool keep;
            if (spaceOptimisation == 0)
            {
                keep = true;
            }
            else if (spaceOptimisation == 1 && !state->isCommitted())
            {
                keep = true;
            }
            else
            {
                // Level 1 with a committed state, or a higher level: the tag is 1 only when some
                // process stands at a loop entry.
                keep = !state->noProcessAtLoopEntry(edges);
            }
            state->tag = keep ? 1 : 0;
        }
    }
    catch (...)
    {
        state->releaseState();
        throw;
    }
    if (!satisfiable)
    {
        state->releaseState();
        return false;
    }
    // Outside the try block, since the state is now the sink's and must not be released here as
    // well.
    return sink->tryPut(pair);
}
