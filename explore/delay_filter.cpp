#include "explore/delay_filter.h"

bool DelayFilter::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    bool satisfied;
    try
    {
        // The urgent-synchronisation test evaluates guards: it is only made
        // when no location forbids delay already.
        if (!state->isUrgentOrCommitted() && !state->hasUrgentSynchronisation())
        {
            state->delay();
        }
        satisfied = state->applyInvariants();
    }
    catch (...)
    {
        state->releaseState();
        throw;
    }
    if (!satisfied)
    {
        state->releaseState();
        return false;
    }
    return sink->tryPut(pair);
}
