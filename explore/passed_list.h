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
 * and integers once) with a row per zone: its signature and its handle in
 * the zone storage, 24 bytes and an eighth of a chunk's common bits (and a
 * cost once a row has one other than 0), against an entry, a table link and
 * a group slot per state. The zones may go to another set's storage, where
 * the states a search stored hold most of them already. Keys, locks, persistence and retrieval stay those of
 * the (empty) table of the base set: no key is ever handed out, so none of
 * them applies. Meta values, tags and trace identifiers are not kept.
 */
class PassedStateSet : public StorageStateSet
{
public:
    using StateSet<Key>::insertState;
    using StateSet<Key>::containsState;

    PassedStateSet();
    ~PassedStateSet() override;

    PassedStateSet(const PassedStateSet&) = delete;
    PassedStateSet& operator=(const PassedStateSet&) = delete;

    /** "verifier:REDUCE" keeps the storages while zones are held. */
    void setProperty(const int* key, const void* value) override;
    /** Makes the zone storage when there is none; the parts hold their discrete parts themselves. */
    void prepare() override;
    /**
     * From now on the zones go to the given storage (another set's, of this
     * set's reduce kind) instead of one of this set's own, until the set is
     * swept. Precondition: the set is empty.
     */
    void shareZoneStorage(storage::ZoneStorage* shared);
    /** 0 (covered) or 1 (stored, having removed the rows it covers); never a key. */
    uint32_t insertState(StateParts& state, bool lock, Key& key, bool persistent) override;
    bool containsState(StateParts& state) override;
    /** Forgets every state (none is persistent) and a shared zone storage. */
    void sweep() override;
    StateSet* cloneEmpty() const override;
    int getSize() const override { return int(count); }

private:
    /**
     * The rows of one discrete part, in no particular order: the answers
     * depend on none. One block holds the signatures' low words, their high
     * words and the zone handles, each room long, then the chunks' common
     * bits in two words; the part's key (location ids, then the integers)
     * follows the record in its own allocation.
     */
    struct Part
    {
        uint32_t hash;
        uint32_t rows = 0;
        uint32_t room = 0;
        void* block = nullptr;
        std::vector<int32_t> costs;   // empty while every row is at cost 0

        explicit Part(uint32_t hash) : hash(hash) {}
        ~Part() { ::operator delete(block); }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

        uint32_t* key() { return reinterpret_cast<uint32_t*>(this + 1); }
        const uint32_t* key() const { return reinterpret_cast<const uint32_t*>(this + 1); }
        uint64_t* lowWords() const { return static_cast<uint64_t*>(block); }
        uint64_t* highWords() const { return static_cast<uint64_t*>(block) + room; }
        storage::zone_handle_t* zones() const
        {
            return reinterpret_cast<storage::zone_handle_t*>(static_cast<uint64_t*>(block) + 2 * size_t(room));
        }
        /** For every chunkRows rows from the first, the signature bits all of them have, in two words. */
        uint64_t* chunkLows() const { return reinterpret_cast<uint64_t*>(zones() + room); }
        uint64_t* chunkHighs() const { return chunkLows() + chunksOf(room); }
        size_t chunks() const { return chunksOf(rows); }
        static size_t chunksOf(size_t n) { return (n + chunkRows - 1) / chunkRows; }
        int32_t cost(size_t r) const { return costs.empty() ? 0 : costs[r]; }

        /**
         * The rows of a chunk. A row including a zone has only bits the
         * zone's signature has, so it lies in a chunk whose common bits
         * the zone has too: a lookup reads the rows of those chunks alone.
         */
        static const uint32_t chunkRows = 8;

        /** Sets the common bits of chunk c from its rows. */
        void summarize(size_t c);
        /** Room for exactly n rows (at least rows). */
        void resize(uint32_t n);
        /** Appends a row, growing the room by an eighth when full. */
        void push(const ZoneSignature& s, storage::zone_handle_t zone, int32_t rowCost);
        /** The row r goes; the last row takes its place, and the room shrinks when mostly unused. */
        void erase(size_t r);
    };
    /** A slot of the part table: the part's hash beside it, so a probe past another part reads no part. */
    struct Slot
    {
        uint32_t hash;
        Part* part;
    };

    /** The hash of the state's discrete part; fills ids with its location ids. */
    uint32_t keyHash(const StateParts& state);
    /** The part of the state whose keyHash is hash, or null. */
    Part* findPart(uint32_t hash, const StateParts& state) const;
    /** A new, empty part of the state's discrete part. */
    Part* makePart(uint32_t hash, const StateParts& state);
    void freePart(Part* part);
    bool sameKey(const Part& part, const StateParts& state) const;
    /** Makes a zone storage of the set's own when there is none. */
    void makeZoneStorage();
    /** The slot a part is first looked for in. */
    static size_t home(uint32_t hash, size_t mask)
    {
        return size_t((uint64_t(hash) * 0x9e3779b97f4a7c15ull) >> 32) & mask;
    }

    std::vector<Slot> slots;   // open addressing, at most half full
    size_t parts = 0;
    uint32_t count = 0;
    bool sharedZones = false;
};

/** A passed list over a new storage set. */
PassedList* makeSimplePassedList();
/** A passed list over a new convex-hull set. */
PassedList* makeConvexHullPassedList();

#endif
