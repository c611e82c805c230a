#ifndef FOUNDATION_HASH_TABLE_H
#define FOUNDATION_HASH_TABLE_H

#include "foundation/hash.h"

#include <cassert>
#include <cstdint>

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

#endif
