#ifndef EXPLORE_COMPACT_STORE_H
#define EXPLORE_COMPACT_STORE_H

#include "explore/int_storage.h"
#include "explore/zone_storage.h"
#include "foundation/hash_table.h"
#include "foundation/object.h"
#include "model/location.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class SymbolicState;

/*
 * A compact store of symbolic states: every state's parts live in a
 * discrete storage and a zone storage, and every entry is filed under a
 * canvas number, counted per canvas, so that one store holds several groups
 * of states (a list keeps its passed and waiting states on two canvases and
 * moves an entry between them without touching it).
 */

/** An ordered set of canvas numbers; the empty set stands for every canvas. */
class CanvasSet
{
public:
    CanvasSet() = default;
    CanvasSet(std::initializer_list<uint32_t> canvases);
    void insert(uint32_t canvas);
    bool contains(uint32_t canvas) const
    {
        if (canvases.empty())
        {
            return true;
        }
        for (uint32_t c : canvases)
        {
            if (c == canvas)
            {
                return true;
            }
        }
        return false;
    }
    bool empty() const { return canvases.empty(); }

private:
    std::vector<uint32_t> canvases;   // ascending
};

class CSS : public base::Object
{
public:
    /**
     * Entry header: the table's node (next link, hash of the discrete part),
     * the four storage handles, the cost and the canvas word (bit 31 the
     * queued mark). The caller's record follows the header; its address is
     * the entry's key.
     */
    struct Entry : HashTable::Node
    {
        storage::int_handle_t locations;
        storage::int_handle_t integers;
        storage::int_handle_t metas;
        storage::zone_handle_t zone;
        int32_t cost;
        uint32_t canvas;
    };

    static constexpr uint32_t QUEUED = 0x80000000u;
    static constexpr uint32_t CANVAS_BITS = 0x7fffffffu;

    /** A state with the hash of its discrete part (location ids, then integer values). */
    struct HashedState
    {
        uint32_t hash;
        SymbolicState* state;
    };

    /** Walks the entries of a set of canvases. */
    struct Cursor
    {
        Entry* entry = nullptr;
        const CanvasSet* canvases = nullptr;
        uint32_t bucket = 0;
        storage::int_handle_t locations = 0;   // of the first equal entry, for nextEqual
        storage::int_handle_t integers = 0;
        uint32_t hash = 0;
        bool done() const { return entry == nullptr; }
    };

    /**
     * Sizes from the registries; location vectors are stored as indices
     * into the table. Compact storages (minimal-graph zones) when reduce.
     */
    CSS(bool reduce, const LocationTable& locations);
    /** Frees every entry still in the table, queued or not. */
    ~CSS() override;

    /** The next canvas number (1, 2, ...), with a count of 0. */
    uint32_t newCanvas();
    int32_t count(uint32_t canvas) const { return counts[canvas]; }

    /** Bytes an entry takes before the caller's record of recordBytes. */
    static size_t entryBytes(size_t recordBytes) { return sizeof(Entry) + recordBytes; }
    static Entry* entryOf(const void* key) { return static_cast<Entry*>(const_cast<void*>(key)) - 1; }
    static void* keyOf(Entry* entry) { return entry + 1; }

    /**
     * Fills the entry (memory from malloc, entryBytes long) with the state
     * and files it under the canvas, with the queued mark when asked. Bug
     * when the zone is not exactly one matrix of the store's dimension.
     */
    void add(const HashedState& s, uint32_t canvas, Entry* entry, bool queued);
    /**
     * The entry leaves its canvas and the table and gives its handles back;
     * freed unless queued, else kept with canvas 0 for its holder.
     */
    void remove(Entry* entry);
    /** Canvas 0 removes the entry; the queued mark stays. */
    void moveToCanvas(Entry* entry, uint32_t canvas);
    /** The holder drops the key: the mark goes, and an entry removed meanwhile is freed. */
    void unmark(Entry* entry);
    /** Every entry of the set removed (target 0) or moved to the target canvas. */
    void clearCanvases(const CanvasSet& canvases, uint32_t target);

    /** The first entry of the set with the state's discrete part. */
    Cursor findEqual(const HashedState& s, const CanvasSet& canvases);
    void nextEqual(Cursor& cursor);
    Cursor firstEntry(const CanvasSet& canvases);
    void nextEntry(Cursor& cursor);

    /**
     * Whether an entry of the covering canvases covers the state (its zone
     * includes the state's at no higher cost); entries of the removable
     * canvases the state covers are removed on the way. With stop, the walk
     * ends at the first cover.
     */
    bool covers(const HashedState& s, const CanvasSet& removable, const CanvasSet& covering,
                const CanvasSet& searched, bool stop);

    /** Relation code of the state's zone to the entry's. */
    int relation(SymbolicState* state, const Entry* entry);
    /** The state's zone becomes the convex hull of itself and the entry's. */
    void convexHull(SymbolicState* state, const Entry* entry);
    /** Locations, integer and meta values and zone of the entry into the state. */
    void retrieve(const Entry* entry, SymbolicState* state);
    /** Whether the entry is in the table under the state's discrete part. */
    bool contains(const HashedState& s, const Entry* entry);

    /** The hash of a state's discrete part, as the lists compute it. */
    uint32_t hashOf(const SymbolicState* state);

    uint32_t getDimension() const { return dimension; }
    uint32_t getSize() const { return table.size; }

private:
    const encbound_t* soleMatrix(const SymbolicState* state) const;
    bool equalDiscrete(const Entry* entry, const SymbolicState* state) const;
    void releaseHandles(Entry* entry);
    void skipToCanvas(Cursor& cursor);

    uint32_t nextCanvas;
    const uint32_t integerCount;
    const uint32_t metaCount;
    const uint32_t dimension;
    const Location* locationBase;
    HashTable table;
    base::Pointer<base::DataAllocator> allocator;
    base::Pointer<storage::DiscreteStorage> discrete;
    base::Pointer<storage::ZoneStorage> zones;
    std::vector<int32_t> counts;
    std::vector<encbound_t> scratch;   // a matrix of the store's dimension
    std::vector<uint32_t> ids;         // location ids of the state being hashed
};

#endif
