#ifndef EXPLORE_SWEEP_LINE_LIST_H
#define EXPLORE_SWEEP_LINE_LIST_H

#include "explore/passed_waiting_list.h"
#include "explore/progress.h"
#include "explore/state_order.h"
#include "explore/state_set.h"
#include "explore/statistics.h"
#include "model/system.h"

#include <list>
#include <set>
#include <vector>

/*
 * The sweep-line passed/waiting list explores states in rising order of
 * progress and forgets explored states once the search has moved past
 * their progress. States of one progress value wait in one frontier; when
 * the current frontier is exhausted its explored states leave the shared
 * state set (the frontier is swept) and the next frontier becomes current.
 * A state whose value does not reach the current frontier's is a
 * regression: it is stored persistently and never swept.
 */
class SharedSweepLinePassedWaitingList : public PassedWaitingList,
                                         public AbstractStatisticsProvider,
                                         private SymbolicStateReference
{
public:
    typedef void const* Key;

    /** The states of one progress value. */
    class Frontier
    {
    public:
        /** Takes the order; the set is the list's. */
        Frontier(const ProgressValue& value, StateOrder<Key>* order, StateSet<Key>* set);

        void prepare() { order->prepare(); }
        void unprepare() { order->unprepare(); }
        void setProperty(const int* key, const void* value) { order->setProperty(key, value); }

        /**
         * Stores the state (persistently when asked) and queues a newly
         * locked entry. An entry that absorbed the state and was explored
         * already (its key among the released keys of any of the list's
         * frontiers) is queued here again, so the enlarged entry is explored.
         */
        uint32_t add(SymbolicState* state, Key& key, bool persistent, std::list<Frontier>& frontiers);
        /** The next queued key whose entry is present; false when none is left. */
        bool get(Key& key);
        /** Ends the hold of a taken key: explored entries stay locked until erase. */
        void release(Key key, bool remove);
        /** The sweep: every queued and released entry that is not persistent leaves the set; the order goes. */
        void erase();

        int getSize() const { return order->getSize(); }
        const ProgressValue& getValue() const { return value; }
        bool hasReleased(Key key) const { return released.count(key) != 0; }

    private:
        friend class SharedSweepLinePassedWaitingList;

        void drop(Key key);

        ProgressValue value;
        StateOrder<Key>* order;   // owned, deleted by erase
        StateSet<Key>* set;
        std::set<Key> released;
    };

    /** Takes the prototype order and the set; one measure expression per progress measure. */
    SharedSweepLinePassedWaitingList(StateOrder<Key>* prototype, StateSet<Key>* set,
                                     const std::vector<System::ProgressMeasure>& measures);
    ~SharedSweepLinePassedWaitingList() override;

    /**
     * The prototype order, the set and every frontier's order receive the
     * key, then "verifier:STATISTICS", "verifier:MINCOST" and
     * "verifier:PRUNING" are read. Reuse keys stay off in the set: an
     * explored entry stays locked until its frontier is swept, so a state
     * that replaced it through the entry's key would never be explored.
     */
    void setProperty(const int* key, const void* value) override;
    void prepare() override;
    void unprepare() override;

    /**
     * Stores the state in the frontier of its progress value. A measure or
     * pruning error leaves the list unchanged (the state goes back to its pool).
     */
    bool tryPut(Pair* pair) override;
    bool tryGet(SymbolicStateReference** reference) override;
    int getSize() const override;

    pipeline::Source<SymbolicStateReference*>* enumerate() const override { return nullptr; }
    /** Bug "Not implemented". */
    bool lookup(SymbolicState* state) override;
    /** Sweeps every frontier and starts again from a new head frontier over an empty set of the same configuration. */
    void clear() override;
    int getStatistic(int id) const override;

    StateSet<Key>* getStateSet() const { return set; }
    const std::list<Frontier>& getFrontiers() const { return frontiers; }
    /** The current frontier, or null between a false tryGet and the next tryPut or tryGet. */
    const Frontier* getCurrentFrontier() const { return current == frontiers.end() ? nullptr : &*current; }

private:
    void writeTo(SymbolicState* state) const override;
    void release(bool remove) override;
    void destroy() override {}   // the list is owned as a pipeline component

    bool get(SymbolicStateReference** reference);
    void eraseAll();
    /** The frontier of the scratch value (made when none has it) and whether the value is forward. */
    std::list<Frontier>::iterator frontierFor(bool& forward);

    Key currentKey;
    StateOrder<Key>* prototype;
    StateSet<Key>* set;
    std::vector<ExpressionPtr> measures;
    std::list<Frontier> frontiers;
    std::list<Frontier>::iterator current;
    std::list<Frontier>::iterator taken;   // the frontier that handed out currentKey
    int32_t costBound;
    pruning_function_t pruning;
    ProgressValue scratch;                 // the value of the state being put
    bool held;
    bool prepared;
};

/** A list over the set (taken over) on a queue, stack or priority prototype order. */
SharedSweepLinePassedWaitingList* makeSweepLinePassedWaitingList(
    order_t order, StateSet<SharedSweepLinePassedWaitingList::Key>* set,
    const std::vector<System::ProgressMeasure>& measures);

/** A list over a new storage (0) or convex-hull (1) set; null for other set kinds. */
SharedSweepLinePassedWaitingList* createSweepLinePassedWaitingList(
    order_t order, int setKind, const std::vector<System::ProgressMeasure>& measures);

#endif
