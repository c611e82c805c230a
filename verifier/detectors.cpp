#include "verifier/detectors.h"

#include "verifier/restricted_delay.h"

bool UnboundednessDetector::tryPut(StatePair* pair)
{
    SymbolicState* state = pair->first;
    if (cannotDelay(state))
    {
        return true;
    }
    if (state->isUnbounded())
    {
        WitnessPair witness(state->traceId, state->traceId);
        sink->tryPut(&witness);
    }
    return true;
}
