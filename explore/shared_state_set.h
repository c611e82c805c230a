#ifndef EXPLORE_SHARED_STATE_SET_H
#define EXPLORE_SHARED_STATE_SET_H

#include "explore/state_set.h"

#include <vector>

/**
 * A table of shared arrays of 32-bit elements: equal arrays (by hash and
 * content) are stored once and never freed before clear. Nodes come from
 * the allocator given at construction.
 */
template <class T>
class ArrayStorage
{
    static_assert(sizeof(T) == 4, "arrays of 32-bit elements");

public:
    explicit ArrayStorage(base::DataAllocator* allocator) : allocator(allocator) {}
    ~ArrayStorage() { clear(); }
    ArrayStorage(const ArrayStorage&) = delete;
    ArrayStorage& operator=(const ArrayStorage&) = delete;

    /** The stored copy of the count elements; null for count 0. */
    const T* add(const T* elements, uint32_t count, uint32_t hash);
    /** Frees every node and empties the table. */
    void clear();
    uint32_t getSize() const { return table.size; }

private:
    struct Node : HashTable::Node
    {
        uint32_t info;   // element count << 8
    };
    static uint32_t nodeWords(uint32_t count) { return uint32_t(sizeof(Node) / 4) + count; }
    static T* elementsOf(Node* node) { return reinterpret_cast<T*>(reinterpret_cast<uint32_t*>(node) + sizeof(Node) / 4); }

    base::DataAllocator* allocator;   // the owning set's
    HashTable table;
};

/**
 * Entries that point into four tables of shared arrays (location vectors,
 * encoded zones, meta and integer vectors); zones in minimal-graph form
 * when reduce is on. The waiting set of bit-state hashing.
 */
class SharedStateSet : public AbstractStateSet
{
public:
    /** Sizes from the registries unless given; the process count from "verifier:SYSTEM". */
    explicit SharedStateSet(const StateShape& shape = registryShape(0));
    ~SharedStateSet() override;

    void setProperty(const int* key, const void* value) override;
    void setShape(const StateShape& newShape) override;
    StateSet* cloneEmpty() const override;
    bool getReduce() const { return reduce; }

protected:
    Entry* encodeState(const StateParts& state) override;
    void freeEntry(Entry* entry) override;
    int compareForAdd(Entry* entry, StateParts& state) override;
    bool compareForLookup(Entry* entry, StateParts& state) override;
    void decodeEntry(const Entry* entry, StateTarget& target) override;

private:
    struct SharedEntry : Entry
    {
        int32_t traceId;
        int32_t cost;
        uint32_t tag;
        const uint32_t* locations;
        const int32_t* integers;
        const int32_t* metas;
        const uint32_t* zone;
    };
    bool equalDiscrete(const SharedEntry* entry, const StateParts& state) const;
    int relation(const SharedEntry* entry, const StateParts& state);
    static uint32_t* scratchAllocate(uint32_t words, void* context);

    std::vector<encbound_t> scratch;    // a matrix of the set's dimension
    std::vector<uint32_t> encoding;     // the zone being encoded
    bool reduce;
    ArrayStorage<uint32_t> locationVectors;
    ArrayStorage<uint32_t> zones;
    ArrayStorage<int32_t> metaVectors;
    ArrayStorage<int32_t> integerVectors;
};

#endif
