// Rebuilding symbolic traces: a stored trace is only a sequence of edge
// arrays; replaying it from the initial state through the successor and
// delay filters gives the exact symbolic state after every step.
#ifndef VERIFIER_PATH_H
#define VERIFIER_PATH_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "verifier/filter_configuration.h"
#include "verifier/trace.h"

#include <list>

/**
 * One step of a rebuilt trace: the edges into the state and the state after
 * the step (after delay). The last step keeps the whole chain alive through
 * the parent handles; child links are set by linkForward.
 */
class Path : public base::Object
{
public:
    /** The state becomes owned by the step. */
    Path(const base::Pointer<Path>& parent, ConstEdgeArray edges, SymbolicState* state);
    /** Gives the state back to the pool; releases the parents without recursion. */
    ~Path() override;

    /** Sets child along the chain ending at last and answers the first step. */
    static Path* linkForward(Path* last);

    base::Pointer<Path> parent;
    Path* child = nullptr;
    ConstEdgeArray edges;
    SymbolicState* state;
    /** A concrete delay, set only by followConcrete. */
    double delay = 0.0;
};

typedef base::Pointer<Path> PathPtr;
typedef std::list<PathPtr> PathList;

/**
 * Replays trace from initial (not consumed) into list (empty on entry);
 * on return it holds the candidates for the last step. Bug "Cannot generate
 * the trace" when no candidate can follow some step.
 */
void generatePaths(FilterConfiguration& registry, const SymbolicState* initial, const TracePtr& trace,
                   PathList& list);

/**
 * The last step of the first candidate whose state satisfies predicate (the
 * first candidate without one), or null.
 */
PathPtr selectPath(FilterConfiguration& registry, const SymbolicState* initial, const TracePtr& trace,
                   const ExpressionPtr& predicate);

/** Narrows every zone of the chain ending at last to the valuations that lead into the next zone. */
void stabilisePath(Path* last);

/**
 * Follows the chain ending at path with the clock valuation (one double per
 * clock, clock 0 first), storing each step's delay. Bug "Trace appears to be
 * infeasible" when a step cannot be taken.
 */
void followConcrete(Path* path, double* valuation);

#endif
