// Detectors of the liveness search: states where a run that satisfies the
// predicate forever ends without a loop, in a deadlock or because time can
// grow without bound inside the zone. Each hands the state's trace identifier twice to
// its sink and always answers true, so the search goes on after it.
#ifndef VERIFIER_DETECTORS_H
#define VERIFIER_DETECTORS_H

#include "verifier/deadlock.h"
#include "verifier/reachability.h"
#include "verifier/sinks.h"

/**
 * Reports states with valuations that can neither take a transition (now or
 * after waiting) nor leave the state's zone by waiting. The members are the
 * deadlock helper, which hands the enabling zone of every transition to an
 * adapter bound to removeZone.
 */
class DeadlockDetector : public pipeline::CompoundFilter<StatePair, WitnessPair>
{
public:
    explicit DeadlockDetector(const FilterConfiguration& registry);

    /** Reads the state; a deadlocked one is a witness. Always true. */
    bool tryPut(StatePair* pair) override;
    /** Some valuation of the state's zone is deadlocked and cannot wait out of the zone. */
    bool isDeadlocked(SymbolicState* state);
    /** Removes an enabling zone from the result; false once nothing is left. */
    bool removeZone(dbm::fed_t* zone);

    /** The deadlocked valuations of the last state examined. */
    const dbm::fed_t& getResult() const { return result; }

private:
    struct Remove
    {
        DeadlockDetector* detector;
        bool operator()(dbm::fed_t* zone) const { return detector->removeZone(zone); }
    };

    DeadlockHelper* deadlockHelper = nullptr;
    dbm::fed_t result;
};

/** Reports states in which time can diverge inside the zone. */
class UnboundednessDetector : public pipeline::AbstractFilter<StatePair, WitnessPair>
{
public:
    /**
     * Reads the state: unless time cannot pass in it, a zone with a matrix
     * that bounds no clock from above is a witness. Always true.
     */
    bool tryPut(StatePair* pair) override;
};

#endif
