// The liveness search: one depth-first search over the zone graph restricted
// to a predicate, looking for a run that stays in it forever (a loop that
// some valuations traverse for ever), or that ends in a state without a
// way on or with time diverging. A witness leaves as a pair of trace
// identifiers: loop start and loop end, or one state's identifier twice.
#ifndef VERIFIER_LIVENESS_H
#define VERIFIER_LIVENESS_H

#include "explore/passed_list.h"
#include "foundation/hash_table.h"
#include "verifier/detectors.h"
#include "verifier/reachability.h"
#include "verifier/restricted_delay.h"
#include "verifier/sinks.h"

#include <vector>

/** Transitions still to be taken, most recent first; the states belong to the path. */
class WaitingStack : public pipeline::Buffer<StatePair, StatePair>
{
public:
    /** Ignores the end marker, else keeps the pair with its edge array interned. True. */
    bool tryPut(StatePair* pair) override;
    /** Takes the most recently kept pair; false when empty. */
    bool tryGet(StatePair* pair) override;
    int getSize() const override { return int(pairs.size()); }
    void clear() { pairs.clear(); }

private:
    std::vector<StatePair> pairs;
};

/**
 * The current path of the search, with a hash index over the discrete
 * parts of its states. A new state with the discrete part of a path state
 * whose zone meets it closes a loop when the loop is confirmed exactly: the
 * witness (that path state's identifier, the new state's) goes to the sink
 * and the new state is kept aside, not pushed. The stack owns its states.
 */
class DFSStack : public pipeline::AbstractFilter<StatePair, WitnessPair>
{
public:
    DFSStack();
    ~DFSStack() override;

    DFSStack(const DFSStack&) = delete;
    DFSStack& operator=(const DFSStack&) = delete;

    /** "verifier:SYSTEM" and "verifier:PASSEDLIST". */
    void setProperty(const int* key, const void* value) override;
    /** Closes a loop or pushes the state. True. */
    bool tryPut(StatePair* pair) override;

    /** Removes the top entry, records its state in the passed list and frees it. */
    void pop();
    /** Frees every state of the stack and every state kept aside, recording none. */
    void clear();
    /**
     * Forgets the state (the top one or one kept aside) without freeing it:
     * the transition filter frees the state it was given when it raises.
     */
    void disown(const SymbolicState* state);

    bool isEmpty() const { return top == nullptr; }
    /** State of the top entry; null when empty. */
    SymbolicState* topState() const { return top == nullptr ? nullptr : top->state; }
    uint32_t getDepth() const { return depth; }
    /** States kept aside after closing a loop, freed by clear. */
    size_t getParkedCount() const { return parked.size(); }

private:
    struct Entry : HashTable::Node
    {
        SymbolicState* state;
        ConstEdgeArray edges;
        Entry* below;
    };
    struct PreNode
    {
        ConstEdgeArray edges;
        SymbolicState* state;
        dbm::fed_t zone;
    };

    /** The path from e to the top and the pair's transition can be traversed for ever. */
    bool confirmLoop(const Entry* e, const StatePair* pair);
    /** zone := the valuations of source that reach it through edges after waiting in target. */
    void predecessor(dbm::fed_t& zone, SymbolicState* target, SymbolicState* source,
                     const ConstEdgeArray& edges);
    uint32_t hashOf(const SymbolicState* state);
    void removeTop(bool record);

    base::Pointer<System> system;
    PassedList* passedList = nullptr;
    Entry* top = nullptr;
    Entry* freeEntries = nullptr;
    uint32_t depth = 0;
    HashTable index;
    std::vector<PreNode> preNodes;    // scratch of the loop confirmation
    std::vector<uint32_t> ids;        // scratch of the hash
    std::vector<SymbolicState*> parked;
};

/**
 * The step from a new path state to its transitions. The transition filter
 * frees its state when it raises; that state belongs to the path, so the
 * path forgets it before the error goes on.
 */
class PathStateFilter : public SuccessorToSymbolicStateFilter
{
public:
    explicit PathStateFilter(DFSStack* path) : path(path) {}
    bool tryPut(StatePair* pair) override;

private:
    DFSStack* path;
};

/**
 * The liveness checker for a predicate ("verifier:EXPRESSION"): each tryPut
 * runs one whole search from the state (not consumed) and reports at most
 * one witness to the sink. The passed list keeps what it learnt between
 * calls until unprepare.
 */
class LivenessChecker : public pipeline::CompoundFilter<SymbolicState, WitnessPair>
{
public:
    /** Creates the members from the registry; Bug without a transition or successor filter. */
    explicit LivenessChecker(const FilterConfiguration& registry);
    ~LivenessChecker() override;

    void prepare() override;
    /** Empties both stacks (recording nothing) and the passed list; not forwarded. */
    void unprepare() override;
    void setProperty(const int* key, const void* value) override;
    /**
     * One search from the state; true. Evaluation errors pass out after both
     * stacks are emptied. Precondition: prepared with an expression.
     */
    bool tryPut(SymbolicState* initial) override;

    PassedList* getPassedList() const { return passedList; }
    const DFSStack& getDFSStack() const { return *dfsStack; }
    const WaitingStack& getWaitingStack() const { return *waitingStack; }
    bool isStopped() const { return stop; }

private:
    void empty();

    bool stop = false;
    bool useTraceStore = false;
    WaitingStack* waitingStack = nullptr;
    DFSStack* dfsStack = nullptr;
    PassedList* passedList = nullptr;
    StateToPairFilter* transitionFilter = nullptr;
    SuccessorToSymbolicStateFilter* successorToStateFilter = nullptr;
    PairFilter* successorFilter = nullptr;
    PairFilter* traceStoreFilter = nullptr;
    PairFilter* extrapolationFilter = nullptr;
    DeadlockDetector* deadlockDetector = nullptr;
    UnboundednessDetector* unboundednessDetector = nullptr;
    pipeline::While<StatePair>* fanOut = nullptr;
    PairFilter* delayFilter = nullptr;
    ConvexDelayFilter* convexDelayFilter = nullptr;
    RestrictedDelayFilter* restrictedDelayFilter = nullptr;
};

/** A new passed list for "verifier:PASSEDLISTFACTORY". */
typedef PassedList* (*PassedListFactory)();

#endif
