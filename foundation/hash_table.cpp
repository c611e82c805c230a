#include "foundation/hash_table.h"

#include <algorithm>

HashTable::HashTable() : HashTable(12) {}

HashTable::HashTable(uint32_t bits)
{
    assert(bits >= 1 && bits <= 30);
    bucketCount = uint32_t(1) << bits;
    growLimit = 2 * bucketCount;
    shift = 32 - bits;
    size = 0;
    buckets = new Node*[bucketCount]();
}

HashTable::~HashTable()
{
    delete[] buckets;
}

void HashTable::clear()
{
    std::fill(buckets, buckets + bucketCount, nullptr);
    size = 0;
}

void HashTable::insert(Node* node)
{
    Node** head = &buckets[index(node->hash)];
    node->next = *head;
    *head = node;
    // The grow limit stays representable up to 2^30 buckets; beyond that
    // the chains simply get longer.
    if (++size > growLimit && shift > 2)
    {
        grow();
    }
}

void HashTable::remove(Node* node)
{
    Node** link = &buckets[index(node->hash)];
    while (*link != node)
    {
        assert(*link != nullptr && "node is not in the table");
        link = &(*link)->next;
    }
    *link = node->next;
    node->next = nullptr;
    --size;
}

HashTable::Node* HashTable::takeBucket(uint32_t i)
{
    assert(i < bucketCount);
    Node* head = buckets[i];
    buckets[i] = nullptr;
    for (const Node* node = head; node != nullptr; node = node->next)
    {
        --size;
    }
    return head;
}

void HashTable::grow()
{
    // Allocate first: when memory runs out the table stays as it was.
    Node** grown = new Node*[2 * size_t(bucketCount)]();
    const uint32_t oldCount = bucketCount;
    --shift;
    bucketCount *= 2;
    growLimit *= 2;
    // Nodes are pushed at the head of their new bucket, so each new chain
    // holds its nodes in the reverse of their old order; later searches
    // depend on this order.
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        Node* node = buckets[i];
        while (node != nullptr)
        {
            Node* next = node->next;
            Node** head = &grown[2 * i + ((node->hash >> shift) & 1)];
            node->next = *head;
            *head = node;
            node = next;
        }
    }
    delete[] buckets;
    buckets = grown;
}
