/*
 * Takes the hidden clock's index in prepare, then frees that clock's upper bounds in tryPut before
 * the inherited extrapolation runs; index 0, or one beyond the zone's dimension, skips the step.
 */
#include "explore/cost_extrapolation_filter.h"

#include "model/registries.h"

void CostExtrapolationFilter::prepare()
{
    ExtrapolationFilter::prepare();
    clock = hiddenClock > 0 ? uint32_t(hiddenClock) : 0;
}

bool CostExtrapolationFilter::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    if (clock != 0 && clock < state->zone.getDimension())
    {
        try
        {
            state->zone.freeUpper(clock);
        }
        catch (...)
        {
            state->releaseState();  // the state was handed over, as to the extrapolation
            throw;
        }
    }
    return ExtrapolationFilter::tryPut(pair);
}
