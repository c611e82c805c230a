// Detectors of the liveness search: states where a run that satisfies the
// predicate forever ends without a loop, because time can grow without
// bound inside the zone. Each hands the state's trace identifier twice to
// its sink and always answers true, so the search goes on after it.
#ifndef VERIFIER_DETECTORS_H
#define VERIFIER_DETECTORS_H

#include "verifier/reachability.h"
#include "verifier/sinks.h"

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
