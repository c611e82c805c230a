#ifndef EXPLORE_PASSED_WAITING_LIST_H
#define EXPLORE_PASSED_WAITING_LIST_H

#include "explore/state_order.h"
#include "explore/state_set.h"
#include "explore/statistics.h"
#include "foundation/object.h"
#include "model/edge.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <utility>

/*
 * Passed/waiting lists: the memory of a search. A state offered with tryPut
 * that no stored state covers is stored, queued for exploration and handed
 * at once to the list's sink; the search takes waiting states with tryGet,
 * reads each through the reference it receives and releases it.
 */

class System;

/** Handle to one stored state: the one a tryGet handed out last. */
class SymbolicStateReference : public base::Object
{
public:
    /** Writes the stored state into a state of the caller (a fresh one from the pool). */
    virtual void writeTo(SymbolicState* state) const = 0;
    /** Ends the hold; with remove the entry also leaves the list. */
    virtual void release(bool remove) = 0;
};

/** Waiting orders the factories choose from. */
enum order_t
{
    ORDER_QUEUE = 0,
    ORDER_STACK = 1,
    ORDER_PRIORITY = 2
};

/** A state's cost for pruning against a cost bound. */
typedef int32_t (*pruning_function_t)(const SymbolicState* state);

/** No cost bound: a bound is active only below this value. */
const int32_t NO_COST_BOUND = 1073741823;

class PassedWaitingList
    : public pipeline::Generator<std::pair<SymbolicState*, ConstEdgeArray>>,
      public pipeline::Buffer<std::pair<SymbolicState*, ConstEdgeArray>, SymbolicStateReference*>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** The sink receives the pair of every newly stored state; not owned. */
    void setSink(pipeline::Sink<Pair>* s) override { sink = s; }
    /** A new enumerator of every stored state (the caller deletes it), or null. */
    virtual pipeline::Source<SymbolicStateReference*>* enumerate() const = 0;
    /** Stores the state as passed when nothing covers it; the caller keeps the state. */
    virtual bool lookup(SymbolicState* state) = 0;
    /** Forgets every state. */
    virtual void clear() = 0;
    virtual int getNumberOfStates() const { return 0; }

protected:
    pipeline::Sink<Pair>* sink = nullptr;
};

/** A list that owns its members and forwards configuration and preparation to them. */
class CompoundPassedWaitingList : public PassedWaitingList
{
public:
    void setProperty(const int* key, const void* value) override { members.setProperty(key, value); }
    void prepare() override { members.prepare(); }
    void unprepare() override { members.unprepare(); }

protected:
    pipeline::ConnectableCollection members;
};

/**
 * A state set and a waiting order of its keys, with pruning by cost and a
 * garbage collection of the entries a new cost bound prunes.
 */
class SimplePassedWaitingList : public CompoundPassedWaitingList,
                                public AbstractStatisticsProvider,
                                private SymbolicStateReference
{
public:
    typedef void const* Key;

    /** Enumerates every stored state; its references' release does nothing. */
    class Enum : public pipeline::Source<SymbolicStateReference*>, private SymbolicStateReference
    {
    public:
        explicit Enum(StateSet<Key>* set);
        bool tryGet(SymbolicStateReference** reference) override;

    private:
        void writeTo(SymbolicState* state) const override;
        void release(bool remove) override;
        void destroy() override {}   // lives as long as its owner keeps it

        StateSet<Key>* set;
        base::Pointer<Enumerator<Key>> keys;
        Key current;
    };

    /** Takes both (each may be null); the set receives broadcasts last. */
    SimplePassedWaitingList(StateSet<Key>* set, StateOrder<Key>* order);
    ~SimplePassedWaitingList() override;

    void setProperty(const int* key, const void* value) override;
    /** Also releases, without removal, a reference an aborted search left held. */
    void prepare() override;

    /** Bug when a taken state is still held: offered states must not overtake it. */
    bool tryPut(Pair* pair) override;
    bool tryGet(SymbolicStateReference** reference) override;
    int getSize() const override;

    pipeline::Source<SymbolicStateReference*>* enumerate() const override;
    bool lookup(SymbolicState* state) override;
    void clear() override;
    int getNumberOfStates() const override;
    int getStatistic(int id) const override;

    /** The entries removed by a full pass of pruning against the cost bound. */
    int gc();

    StateSet<Key>* getStateSet() const { return set; }
    StateOrder<Key>* getOrder() const { return order; }
    bool holdsReference() const { return held; }

private:
    void writeTo(SymbolicState* state) const override;
    void release(bool remove) override;
    void destroy() override {}   // the list is owned as a pipeline component
    void checkNotHeld() const;
    bool pruned(const SymbolicState* state) const
    {
        return pruning != nullptr && costBound < NO_COST_BOUND && pruning(state) >= costBound;
    }

    StateSet<Key>* set;
    StateOrder<Key>* order;
    Key current;
    System* system;
    pruning_function_t pruning;
    int32_t countdown;
    int32_t costBound;
    const int32_t period;
    bool held;
};

/** A new list on a queue, stack or priority order over a storage (0) or convex-hull (1) set; null for other set kinds. */
SimplePassedWaitingList* makeSimplePassedWaitingList(order_t order, int setKind);

#endif
