#ifndef FOUNDATION_HASH_TABLE_H
#define FOUNDATION_HASH_TABLE_H

#include "foundation/hash.h"

#include <cassert>
#include <cstdint>
#include <vector>

/**
 * Intrusive chained hash table: callers' records begin with a Node, the
 * table only links them. The bucket of a hash is its top bits, so doubling
 * splits bucket i into 2i and 2i + 1. Callers look up by walking the chain
 * of buckets[hash >> shift] themselves, and must look up before inserting.
 */
class HashTable
{
public:
    /** Record header: next node of the bucket and the record's hash. */
    typedef hashnode_t Node;

    /** 4,096 empty buckets. */
    HashTable();

    /** 2^bits empty buckets; 1 <= bits <= 30. */
    explicit HashTable(uint32_t bits);

    /** Frees the bucket array; the nodes belong to their owners. */
    ~HashTable();

    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    /** Bucket index of a hash. */
    uint32_t index(uint32_t hash) const { return hash >> shift; }

    /** Empties every bucket; the nodes are not touched. */
    void clear();

    /** Puts the node at the head of its bucket; doubles the table when size exceeds growLimit. */
    void insert(Node* node);

    /** Unlinks the node and nulls its next; the node must be in the table. */
    void remove(Node* node);

    /** Detaches and returns the chain of a bucket (null when empty); the nodes keep their links. */
    Node* takeBucket(uint32_t index);

    Node** buckets;
    uint32_t bucketCount;
    uint32_t growLimit;
    uint32_t shift;
    uint32_t size;

private:
    void grow();
};

/**
 * The buckets, growth and chain orders of HashTable (4,096 buckets at first,
 * doubled when size exceeds twice their number, each doubling reversing the
 * chains as it splits them), holding only the buckets in use while these
 * are few: the records of many tables share few hashes, and an array of
 * every bucket would then be mostly empty. A map from bucket index to chain
 * head serves while it takes less memory than the array would; otherwise
 * the array does, until a doubling finds the buckets in use few again.
 */
class SparseHashTable
{
public:
    typedef hashnode_t Node;

    SparseHashTable();
    ~SparseHashTable() = default;

    SparseHashTable(const SparseHashTable&) = delete;
    SparseHashTable& operator=(const SparseHashTable&) = delete;

    /** Bucket index of a hash. */
    uint32_t index(uint32_t hash) const { return hash >> shift; }

    /** The head of a bucket's chain, or null. */
    Node* head(uint32_t bucket) const
    {
        if (!dense.empty())
        {
            return dense[bucket];
        }
        const uint32_t k = find(bucket);
        return k == NONE ? nullptr : heads[k];
    }

    /** The head link of a bucket that holds a node (so that it is in the map). */
    Node** link(uint32_t bucket)
    {
        if (!dense.empty())
        {
            return &dense[bucket];
        }
        const uint32_t k = find(bucket);
        assert(k != NONE && "the bucket holds no node");
        return &heads[k];
    }

    /** Puts the node at the head of its bucket; doubles the buckets when size exceeds the limit. */
    void insert(Node* node);

    /** Unlinks the node and nulls its next; the node must be in the table. */
    void remove(Node* node);

    /** Empties every bucket; the nodes are not touched. */
    void clear();

    /** The indices of the buckets that may hold nodes, ascending (some may be empty). */
    void usedBuckets(std::vector<uint32_t>& out) const;

    /** Bytes of the bucket array or map. */
    size_t bytes() const { return dense.capacity() * sizeof(Node*) + keys.capacity() * sizeof(uint32_t) + heads.capacity() * sizeof(Node*); }

    uint32_t bucketCount;
    uint32_t size = 0;
    /** Counts the doublings, each of which reversed the order of every chain. */
    uint32_t doublings = 0;

private:
    static constexpr uint32_t NONE = 0xffffffffu;
    /** The map slot of a bucket index, or NONE. */
    uint32_t find(uint32_t bucket) const
    {
        if (keys.empty())
        {
            return NONE;
        }
        const uint32_t mask = uint32_t(keys.size() - 1);
        for (uint32_t k = slotOf(bucket);; k = (k + 1) & mask)
        {
            if (keys[k] == bucket)
            {
                return k;
            }
            if (keys[k] == NONE)
            {
                return NONE;
            }
        }
    }
    uint32_t slotOf(uint32_t bucket) const
    {
        return uint32_t((uint64_t(bucket) * 0x9e3779b97f4a7c15ull) >> 32) & uint32_t(keys.size() - 1);
    }
    /** The head link of a bucket, entered into the map when absent. */
    Node** enter(uint32_t bucket);
    /** The arrays of a map of room slots, or of every one of the buckets when that takes less. */
    struct Layout
    {
        std::vector<Node*> dense;
        std::vector<uint32_t> keys;
        std::vector<Node*> heads;
    };
    Layout layoutFor(size_t room, uint32_t buckets) const;
    /** Takes the arrays made, holding the chains of the given buckets; allocates nothing. */
    void install(Layout& made, const std::vector<uint32_t>& buckets, const std::vector<Node*>& chains);
    /** A map of room slots (or the array, when that takes less) holding the chains of the given buckets. */
    void rebuild(size_t room, const std::vector<uint32_t>& buckets, const std::vector<Node*>& chains);
    void grow();

    uint32_t growLimit;
    uint32_t shift;
    std::vector<Node*> dense;      // every bucket's head, once the map is given up
    std::vector<uint32_t> keys;    // the map's bucket indices (NONE: a free slot)
    std::vector<Node*> heads;      // and their chain heads (null: emptied)
    uint32_t entered = 0;          // map slots taken
};

#endif
