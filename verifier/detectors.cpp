/*
 * Checks single states for deadlock and for time divergence and passes each hit to the sink as a
 * witness pair. The deadlock check starts from the state's whole zone and cuts pieces away: the
 * helper's enabling zones arrive through removeZone, then the valuations that can wait out of the
 * zone go.
 */
#include "verifier/detectors.h"

#include "verifier/restricted_delay.h"

// --- DeadlockDetector --------------------------------------------------------

DeadlockDetector::DeadlockDetector(const FilterConfiguration& registry) : result(1)
{
    auto* remove = new pipeline::FunctionToSinkAdapter<Remove, dbm::fed_t>(Remove{this});
    components.add(remove);
    deadlockHelper = new DeadlockHelper(registry);
    components.add(deadlockHelper);
    deadlockHelper->setSink(remove);
}

bool DeadlockDetector::removeZone(dbm::fed_t* zone)
{
    subtractEnablingZone(result, *zone);
    return !result.isEmpty();
}

bool DeadlockDetector::isDeadlocked(SymbolicState* state)
{
    StateGuard c(state->clone());
    if (!cannotDelay(c.get()))
    {
        c->delay();
        c->applyInvariants();
    }
    // Starts from the undelayed zone while the helper gets the delayed copy, so that transitions
    // enabled only after waiting count too.
    result = state->zone;
    deadlockHelper->tryPut(c.get());
    if (result.isEmpty())
    {
        return false;
    }
    // Valuations from which waiting leads out of the state's zone are no
    // deadlock of this state: the delayed part belongs to other states.
    c->zone.subtract(state->zone);
    // For a zone 1 <= x <= 3 with invariant x <= 5, the delayed rest is 3 < x <= 5 and its past
    // covers the whole zone, so nothing stays deadlocked.
    c->zone.reverseDelay();
    result.subtract(c->zone);
    return !result.isEmpty();
}

bool DeadlockDetector::tryPut(StatePair* pair)
{
    SymbolicState* state = pair->first;
    if (isDeadlocked(state))
    {
        WitnessPair witness(state->traceId, state->traceId);
        sink->tryPut(&witness);
    }
    return true;
}

// --- UnboundednessDetector ---------------------------------------------------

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
