#ifndef EXPLORE_PASSED_LIST_H
#define EXPLORE_PASSED_LIST_H

#include "explore/state_set.h"
#include "model/edge.h"
#include "pipeline/pipeline.h"

#include <utility>

/*
 * Passed lists: filters that remember explored states and have no waiting
 * part. A pair whose state the list covers is dropped, every other pair is
 * passed on unchanged; the owner records a state with insert when it is done
 * with it.
 */

class PassedList : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                                   std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Forgets the recorded states. */
    virtual void clear() = 0;
    /** Records the state as passed; the caller keeps it. */
    virtual void insert(SymbolicState* state) = 0;
};

/** A passed list over a state set, which it owns. */
class SimplePassedList : public PassedList
{
public:
    typedef void const* Key;

    explicit SimplePassedList(StateSet<Key>* set);
    ~SimplePassedList() override;

    void prepare() override { set->prepare(); }
    void unprepare() override { set->unprepare(); }
    void setProperty(const int* key, const void* value) override { set->setProperty(key, value); }

    /**
     * Drops the pair (the state goes back to its pool) when stored entries
     * cover every matrix of its zone; otherwise passes it on whole.
     */
    bool tryPut(Pair* pair) override;
    /** Records every matrix of the state's zone. */
    void insert(SymbolicState* state) override;
    void clear() override;

    StateSet<Key>* getStateSet() const { return set; }

private:
    StateSet<Key>* set;
};

/** A passed list over a new storage set. */
PassedList* makeSimplePassedList();
/** A passed list over a new convex-hull set. */
PassedList* makeConvexHullPassedList();

#endif
