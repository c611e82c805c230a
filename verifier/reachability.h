// The reachability search and its helper filters: the copy step behind the
// transition filter, the query at the end of the search, the step from
// pairs back to states, and the expansion filter that re-checks the states
// an earlier search stored and regenerates those it did not keep.
#ifndef VERIFIER_REACHABILITY_H
#define VERIFIER_REACHABILITY_H

#include "explore/passed_waiting_list.h"
#include "explore/sorting_filter.h"
#include "foundation/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"

#include <utility>

class FilterConfiguration;

typedef std::pair<SymbolicState*, ConstEdgeArray> StatePair;
typedef pipeline::Filter<SymbolicState, SymbolicState> StateFilter;
typedef pipeline::Filter<StatePair, StatePair> PairFilter;
typedef pipeline::Filter<SymbolicState, StatePair> StateToPairFilter;

/** A new list for "verifier:PWLISTFACTORY". */
typedef PassedWaitingList* (*PassedWaitingListFactory)();

/**
 * Gives every transition a state of its own, one transition late: each but
 * the last of a state gets a copy, the last the state itself; a state
 * without transitions is freed; the end marker is never passed on.
 * The held-back edge array is interned.
 */
class LazyCopyFilter : public pipeline::AbstractFilter<StatePair, StatePair>
{
public:
    /** Forgets a held-back array a failed search left behind. */
    void prepare() override { pending = ConstEdgeArray(); }
    void unprepare() override { pending = ConstEdgeArray(); }
    /** Always true. */
    bool tryPut(StatePair* pair) override;

    ConstEdgeArray getPending() const { return pending; }

private:
    ConstEdgeArray pending;
};

/** Hands the state of each pair to its sink. */
class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<StatePair, SymbolicState>
{
public:
    bool tryPut(StatePair* pair) override { return sink->tryPut(pair->first); }
};

/**
 * Evaluates the property ("verifier:EXPRESSION") on each state; a state
 * that satisfies it reaches the sink once per matrix of its narrowed zone,
 * as the same state with that matrix alone (the sink copies what it keeps).
 * The state always goes back to its pool, also when the evaluation raises.
 */
class QueryFilter : public pipeline::AbstractFilter<SymbolicState, SymbolicState>
{
public:
    void setProperty(const int* key, const void* value) override;
    /** Always true. Precondition: an expression is set. */
    bool tryPut(SymbolicState* state) override;

private:
    ExpressionPtr expression;
};

/**
 * Passes each stored state of an earlier search to its sink; with space
 * optimisation it first runs a private search from the state along the
 * successors the main search explored without keeping, and every state
 * that private search stores reaches the sink as well.
 */
class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, SymbolicState>
{
public:
    explicit ExpansionFilter(const FilterConfiguration& registry);
    ~ExpansionFilter() override;

    void prepare() override;
    void setProperty(const int* key, const void* value) override;
    /** The sink's answer; true without passing the state once stopped. */
    bool tryPut(SymbolicState* state) override;
    /** Moves the state to the transition's targets and follows it when the main search did not keep it. */
    bool followTransition(StatePair* pair);

    int32_t getSpaceOptimisation() const { return spaceOptimisation; }
    PassedWaitingList* getPassedWaitingList() const { return passedWaitingList; }

private:
    struct Follow
    {
        ExpansionFilter* filter;
        bool operator()(StatePair* pair) const { return filter->followTransition(pair); }
    };

    PassedWaitingList* passedWaitingList = nullptr;
    base::Pointer<System> system;
    int32_t spaceOptimisation = 1;  // as the successor filter's before "verifier:SPACEOPT"
    bool useTraceStore = false;
    bool stop = false;
    StateToPairFilter* transitionFilter = nullptr;
    PairFilter* successorFilter = nullptr;
    PairFilter* delayFilter = nullptr;
    PairFilter* copyFilter = nullptr;
    PairFilter* traceStoreFilter = nullptr;
    SuccessorToSymbolicStateFilter* successorToStateFilter = nullptr;
};

/**
 * One whole search per tryPut: re-checks the states stored by earlier
 * searches, feeds a copy of the initial state, then explores waiting
 * states until the list is empty or "verifier:STOP" arrives. Newly stored
 * states that satisfy the property reach the final sink.
 */
class ReachabilityFilter : public pipeline::CompoundFilter<SymbolicState, SymbolicState>
{
public:
    /** Creates the members from the registry. */
    explicit ReachabilityFilter(const FilterConfiguration& registry);
    ~ReachabilityFilter() override;

    /** Links the chains, then prepares the members. */
    void prepare() override;
    /** Also unlinks the final sink from the output chain. */
    void unprepare() override;
    void setProperty(const int* key, const void* value) override;
    /**
     * Always true; the caller's state is untouched. Preconditions: prepared,
     * a sink, a system and a passed/waiting list are set.
     */
    bool tryPut(SymbolicState* initial) override;

    PassedWaitingList* getPassedWaitingList() const { return passedWaitingList; }
    ExpansionFilter* getExpansionFilter() const { return expansionFilter; }
    pipeline::Sink<SymbolicState>* getEntry() const { return entry; }
    bool isStopped() const { return stop; }

private:
    PassedWaitingList* passedWaitingList = nullptr;
    base::Pointer<System> system;
    bool silent = true;
    pipeline::Sink<SymbolicState>* entry = nullptr;
    bool stop = false;
    StateFilter* progressFilter = nullptr;
    PairFilter* successorFilter = nullptr;
    PairFilter* traceStoreFilter = nullptr;
    PairFilter* delayFilter = nullptr;
    PairFilter* extrapolationFilter = nullptr;
    PairFilter* copyFilter = nullptr;
    ExpansionFilter* expansionFilter = nullptr;
    StateToPairFilter* transitionFilter = nullptr;
    StateFilter* queryFilter = nullptr;
    pipeline::ObservableFilter<SymbolicState>* observableFilter = nullptr;
    SuccessorToSymbolicStateFilter* successorToStateFilter = nullptr;
    PairFilter* symmetryFilter = nullptr;
    bool useTraceStore = false;
    SortingFilter* sortingFilter = nullptr;
};

#endif
