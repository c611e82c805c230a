// The transition listing of getTransitions: the pipeline that enumerates
// the transitions of a state through the filter registry's components and
// writes each as an entry, with its server-side ends SourceFilter and
// PrintTransitionSink.
#ifndef SERVER_TRANSITION_LISTING_H
#define SERVER_TRANSITION_LISTING_H

#include <cstdint>
#include <ostream>
#include <utility>

#include "model/edge.h"
#include "model/expression.h"
#include "pipeline/pipeline.h"

class FilterConfiguration;
class SymbolicState;
class System;

typedef std::pair<SymbolicState*, ConstEdgeArray> TransitionItem;

/** Writes the edge count, one identifier line per edge, and ".". */
void writeEdges(std::ostream& out, const ConstEdgeArray& edges);

/**
 * Narrows each transition's state to where its clock guards hold, keeps it
 * as the source, and hands on a clone; a transition whose target then turns
 * out empty is written as entry "2". The state it receives goes back to the
 * pool before it returns, on every path.
 */
class SourceFilter : public pipeline::AbstractFilter<TransitionItem, TransitionItem>
{
public:
    SourceFilter(std::ostream& out, int32_t zoneFormat) : out(out), zoneFormat(zoneFormat) {}

    bool tryPut(TransitionItem* transition) override;

    /** The state of the transition being handled; valid while it passes through. */
    const SymbolicState* source = nullptr;

private:
    std::ostream& out;
    int32_t zoneFormat;
};

/** Writes entry "0": the source, the edges and the target, which it releases. */
class PrintTransitionSink : public pipeline::Sink<TransitionItem>
{
public:
    PrintTransitionSink(const SourceFilter& source, std::ostream& out, int32_t zoneFormat)
        : source(source), out(out), zoneFormat(zoneFormat)
    {
    }

    bool tryPut(TransitionItem* transition) override;

private:
    const SourceFilter& source;
    std::ostream& out;
    int32_t zoneFormat;
};

/**
 * Writes the entries of getTransitions for the state (which is not
 * consumed): "0" and "2" for each transition, then, when a deadlock
 * expression is given, "1" and one matrix of the deadlocked part per
 * matrix; "3" ends the entries at an evaluation error. The final "." is the
 * caller's. Every state taken from the pool goes back.
 */
void listTransitions(std::ostream& out, System& system, const FilterConfiguration& registry,
                     const SymbolicState& state, Expression* deadlock, int32_t zoneFormat);

/** Writes the initial state after the initial delay, when no urgency forbids it. */
void writeInitialState(std::ostream& out, System& system, int32_t zoneFormat);

#endif
