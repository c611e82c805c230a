#ifndef EXPLORE_DELAY_FILTER_H
#define EXPLORE_DELAY_FILTER_H

#include "model/edge.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <utility>

/**
 * Lets time pass in a discrete successor unless a process is in an urgent
 * or committed location or an urgent synchronisation is enabled, then
 * restricts the zone by the invariants of the current locations.
 */
class DelayFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /**
     * False when the invariants leave no valuation (the state is then back in
     * its pool), otherwise the sink's answer. An evaluation error releases the
     * state and propagates; once handed on, the state is the sink's.
     */
    bool tryPut(Pair* pair) override;
};

#endif
