#ifndef EXPLORE_PASSED_LIST_H
#define EXPLORE_PASSED_LIST_H

#include "explore/state_set.h"
#include "explore/storage_state_set.h"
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

/**
 * The storage set of the passed lists: the same storages and the same
 * answers, but its own index. A passed list only adds and looks up, so
 * the states of one discrete part are one record (the part's location ids
 * and integers once) with a row per zone: its signature, its handle in the
 * zone storage and its cost, 28 bytes against an entry, a table link and a
 * group slot per state. Keys, locks, persistence and retrieval stay those
 * of the (empty) table of the base set: no key is ever handed out, so none
 * of them applies. Meta values, tags and trace identifiers are not kept.
 */
class PassedStateSet : public StorageStateSet
{
public:
    using StateSet<Key>::insertState;
    using StateSet<Key>::containsState;

    PassedStateSet();
    ~PassedStateSet() override;

    /** "verifier:REDUCE" keeps the storages while zones are held. */
    void setProperty(const int* key, const void* value) override;
    /** 0 (covered) or 1 (stored, having removed the rows it covers); never a key. */
    uint32_t insertState(StateParts& state, bool lock, Key& key, bool persistent) override;
    bool containsState(StateParts& state) override;
    /** Forgets every state (none is persistent). */
    void sweep() override;
    StateSet* cloneEmpty() const override;
    int getSize() const override { return int(count); }

private:
    /** The rows of one discrete part, in no particular order: the answers depend on none. */
    struct Part
    {
        uint32_t hash;
        std::vector<uint32_t> key;   // location ids, then the integers
        std::vector<uint64_t> lowWords;
        std::vector<uint64_t> highWords;
        std::vector<storage::zone_handle_t> zones;
        std::vector<int32_t> costs;

        /** Room for the rows; grown by a quarter, as doubling would leave a third unused. */
        void reserve(size_t rows);
        /** The row r goes; the last row takes its place. */
        void erase(size_t r);
    };

    /** The hash of the state's discrete part; fills ids with its location ids. */
    uint32_t keyHash(const StateParts& state);
    /** The part of the state whose keyHash is hash, or null. */
    Part* findPart(uint32_t hash, const StateParts& state) const;
    /** A new, empty part of the state's discrete part. */
    Part* makePart(uint32_t hash, const StateParts& state);
    bool sameKey(const Part& part, const StateParts& state) const;
    /** The slot a part is first looked for in. */
    static size_t home(uint32_t hash, size_t mask)
    {
        return size_t((uint64_t(hash) * 0x9e3779b97f4a7c15ull) >> 32) & mask;
    }

    std::vector<Part*> slots;   // open addressing, at most half full
    size_t parts = 0;
    uint32_t count = 0;
};


/** A passed list over a new storage set. */
PassedList* makeSimplePassedList();
/** A passed list over a new convex-hull set. */
PassedList* makeConvexHullPassedList();

#endif
