// Rebuilding symbolic traces: a stored trace is only a sequence of edge
// arrays; replaying it from the initial state through the successor and
// delay filters gives the exact symbolic state after every step.
#ifndef VERIFIER_PATH_H
#define VERIFIER_PATH_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "verifier/filter_configuration.h"
#include "verifier/trace.h"
#include "zones/fed.h"

#include <cstdint>
#include <list>
#include <utility>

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
 * The function behind the sink at the end of the replay pipeline: each pair
 * becomes a new Path, child of the Path at the front of the list (none when
 * the front is null), appended at the back. The state becomes the Path's.
 */
struct append
{
    explicit append(PathList& list) : list(list) {}
    /** Always true. */
    bool operator()(std::pair<SymbolicState*, ConstEdgeArray>* pair) const;

    PathList& list;
};

/**
 * Reads the discrete part of the wrapped state and applies the clock
 * operations to a separate federation. Answers null to getSymbolicState so
 * that no evaluation reaches the wrapped state's own zone.
 */
class ProxyState : public StateDecorator
{
public:
    ProxyState(PublicState* state, dbm::fed_t* zone) : StateDecorator(state), zone(zone) {}

    /** Constrains the federation; true when it is not empty. */
    bool tighten(const constraint_t* constraints, uint32_t count) override;
    void reset(uint32_t clock, int32_t value) override;
    SymbolicState* getSymbolicState() override { return nullptr; }

private:
    dbm::fed_t* const zone;
};

/**
 * A simulating decorator that marks each clock an update resets (one byte
 * per clock) and counts the clocks marked for the first time.
 */
class ResetRecorder : public SimulatingStateDecorator
{
public:
    /** resetMarks has one byte per clock; resetCount is not cleared. */
    ResetRecorder(SymbolicState* state, int32_t* integers, int32_t* metas, uint8_t* resetMarks,
                  uint32_t* resetCount)
        : SimulatingStateDecorator(state, integers, metas), resetMarks(resetMarks), resetCount(resetCount)
    {
    }

    void reset(uint32_t clock, int32_t value) override;

private:
    uint8_t* const resetMarks;
    uint32_t* const resetCount;
};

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

/**
 * The delay that brings the valuation (one double per clock) into the
 * first matrix of zone: 0 when the state lets no time pass, in which case
 * the valuation must lie in it already. Bug "Trace appears to be
 * infeasible" when no delay does.
 */
double concreteDelay(SymbolicState* state, const dbm::fed_t& zone, double* valuation);

/** Narrows every zone of the chain ending at last to the valuations that lead into the next zone. */
void stabilisePath(Path* last);

/**
 * Follows the chain ending at path, from its first step, with the clock
 * valuation (one double per clock, clock 0 first and 0): in each state the
 * valuation waits (the step's delay, stored) until it can take the next
 * step into the next state's zone, then takes it. On return the valuation
 * is the one reached in the last state. Bug "Trace appears to be
 * infeasible" when a step cannot be taken.
 */
void followConcrete(Path* path, double* valuation);

#endif
