#ifndef EXPLORE_COMPACT_LIST_H
#define EXPLORE_COMPACT_LIST_H

#include "explore/compact_store.h"
#include "explore/passed_waiting_list.h"
#include "explore/state_order.h"
#include "explore/statistics.h"

/*
 * Passed/waiting lists over the compact state store: the passed and the
 * waiting states lie on two canvases of one store. The exact list covers a
 * state by any stored entry that includes it; the convex-hull list keeps one
 * entry per discrete part, widened to the hull of everything added.
 */
class CSSPassedWaitingList : public PassedWaitingList,
                             public AbstractStatisticsProvider,
                             private SymbolicStateReference
{
public:
    /** The record after each entry; its address is the key the order queues. */
    struct key_t
    {
        int32_t traceId;
        int32_t tag;
    };
    typedef void const* Key;

    /** Enumerates the stored states; its references' release does nothing. */
    class Enum : public pipeline::Source<SymbolicStateReference*>, private SymbolicStateReference
    {
    public:
        Enum(CSS* store, const CanvasSet& canvases);
        bool tryGet(SymbolicStateReference** reference) override;

    private:
        void writeTo(SymbolicState* state) const override;
        void release(bool remove) override;
        void destroy() override {}   // lives as long as its owner keeps it

        base::Pointer<CSS> store;
        CanvasSet canvases;
        CSS::Cursor cursor;
        bool started;
    };

    /** Takes a counted handle to the store; the order stays the caller's. */
    CSSPassedWaitingList(CSS* store, StateOrder<Key>* order);
    ~CSSPassedWaitingList() override;

    /** "verifier:STATISTICS" only. */
    void setProperty(const int* key, const void* value) override;
    void prepare() override {}
    void unprepare() override {}

    bool tryPut(Pair* pair) override;
    bool tryGet(SymbolicStateReference** reference) override;
    int getSize() const override;

    pipeline::Source<SymbolicStateReference*>* enumerate() const override;
    bool lookup(SymbolicState* state) override;
    void clear() override;
    int getNumberOfStates() const override;
    int getStatistic(int id) const override;

    CSS* getStore() const { return store.getPointer(); }
    uint32_t getPassedCanvas() const { return passedCanvas; }
    uint32_t getWaitingCanvas() const { return waitingCanvas; }

protected:
    /** Stores the state on the waiting canvas, queues it and hands the pair on. */
    void storeState(Pair* pair, StateGuard& guard, uint32_t hash);

    base::Pointer<CSS> store;
    StateOrder<Key>* order;
    key_t* current;
    CanvasSet searchCanvases;
    uint32_t passedCanvas;
    uint32_t waitingCanvas;
    bool held;

private:
    void writeTo(SymbolicState* state) const override;
    void release(bool remove) override;
    void destroy() override {}   // the list is owned as a pipeline component
};

/** The compact-store list that keeps one convex-hull zone per discrete part. */
class CHPassedWaitingList : public CSSPassedWaitingList
{
public:
    CHPassedWaitingList(CSS* store, StateOrder<Key>* order) : CSSPassedWaitingList(store, order) {}

    /** Drops a state the stored zone includes; otherwise replaces the entry by the hull of both. */
    bool tryPut(Pair* pair) override;
};

#endif
