#ifndef EXPLORE_SUCCESSOR_FILTER_H
#define EXPLORE_SUCCESSOR_FILTER_H

#include "model/edge.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <utility>

/**
 * Turns a transition (a private copy of the state and the edges taken
 * together) into its discrete successor, in place: applies the clock guards,
 * moves the processes to the targets, runs the updates and sets the keep
 * flag (the state's tag) from the space-reduction level.
 */
class SuccessorFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** "verifier:SPACEOPT": the value points to the level (0 none, 1 conservative, 2 aggressive). */
    void setProperty(const int* key, const void* value) override;

    /**
     * False when a clock guard is unsatisfiable (the state is then back in its
     * pool and the sink is not called), otherwise the sink's answer. An
     * evaluation error releases the state and propagates; once handed on, the
     * state is the sink's.
     */
    bool tryPut(Pair* pair) override;

    int32_t getSpaceOptimisation() const { return spaceOptimisation; }

private:
    int32_t spaceOptimisation = 1;
};

#endif
