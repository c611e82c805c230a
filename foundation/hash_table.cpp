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

SparseHashTable::SparseHashTable() : bucketCount(4096), growLimit(8192), shift(20) {}

SparseHashTable::Node** SparseHashTable::enter(uint32_t bucket)
{
    if (!dense.empty())
    {
        return &dense[bucket];
    }
    uint32_t k = find(bucket);
    if (k != NONE)
    {
        return &heads[k];
    }
    if (2 * size_t(entered + 1) > keys.size())
    {
        // The map doubles, keeping the buckets that hold nodes, unless the
        // array of every bucket takes less memory.
        std::vector<uint32_t> buckets;
        std::vector<Node*> chains;
        for (size_t j = 0; j < keys.size(); ++j)
        {
            if (keys[j] != NONE && heads[j] != nullptr)
            {
                buckets.push_back(keys[j]);
                chains.push_back(heads[j]);
            }
        }
        rebuild(std::max(size_t(16), 2 * keys.size()), buckets, chains);
        if (!dense.empty())
        {
            return &dense[bucket];
        }
    }
    const uint32_t mask = uint32_t(keys.size() - 1);
    for (k = slotOf(bucket); keys[k] != NONE; k = (k + 1) & mask)
    {
    }
    keys[k] = bucket;
    heads[k] = nullptr;
    ++entered;
    return &heads[k];
}

SparseHashTable::Layout SparseHashTable::layoutFor(size_t room, uint32_t buckets) const
{
    Layout made;
    if (room * (sizeof(uint32_t) + sizeof(Node*)) >= size_t(buckets) * sizeof(Node*))
    {
        made.dense.assign(buckets, nullptr);
    }
    else
    {
        made.keys.assign(room, NONE);
        made.heads.assign(room, nullptr);
    }
    return made;
}

void SparseHashTable::install(Layout& made, const std::vector<uint32_t>& buckets, const std::vector<Node*>& chains)
{
    dense.swap(made.dense);
    keys.swap(made.keys);
    heads.swap(made.heads);
    entered = 0;
    if (!dense.empty())
    {
        for (size_t j = 0; j < buckets.size(); ++j)
        {
            dense[buckets[j]] = chains[j];
        }
        return;
    }
    const uint32_t mask = uint32_t(keys.size() - 1);
    for (size_t j = 0; j < buckets.size(); ++j)
    {
        uint32_t k = slotOf(buckets[j]);
        while (keys[k] != NONE)
        {
            k = (k + 1) & mask;
        }
        keys[k] = buckets[j];
        heads[k] = chains[j];
        ++entered;
    }
}

void SparseHashTable::rebuild(size_t room, const std::vector<uint32_t>& buckets, const std::vector<Node*>& chains)
{
    // Allocate first: when memory runs out the table stays as it was.
    Layout made = layoutFor(room, bucketCount);
    install(made, buckets, chains);
}

void SparseHashTable::insert(Node* node)
{
    Node** head = enter(index(node->hash));
    node->next = *head;
    *head = node;
    if (++size > growLimit && shift > 2)
    {
        grow();
    }
}

void SparseHashTable::remove(Node* node)
{
    Node** l = link(index(node->hash));
    while (*l != node)
    {
        assert(*l != nullptr && "node is not in the table");
        l = &(*l)->next;
    }
    *l = node->next;
    node->next = nullptr;
    --size;
}

void SparseHashTable::clear()
{
    std::fill(dense.begin(), dense.end(), nullptr);
    std::fill(keys.begin(), keys.end(), NONE);
    std::fill(heads.begin(), heads.end(), nullptr);
    entered = 0;
    size = 0;
}

void SparseHashTable::usedBuckets(std::vector<uint32_t>& out) const
{
    out.clear();
    if (!dense.empty())
    {
        for (uint32_t b = 0; b < bucketCount; ++b)
        {
            if (dense[b] != nullptr)
            {
                out.push_back(b);
            }
        }
        return;
    }
    for (size_t j = 0; j < keys.size(); ++j)
    {
        if (keys[j] != NONE && heads[j] != nullptr)
        {
            out.push_back(keys[j]);
        }
    }
    std::sort(out.begin(), out.end());
}

namespace
{
    // Chains walked side by side by a doubling: their nodes lie apart in
    // memory, and walking several at once lets their cache misses overlap.
    const size_t LANES = 8;

    // Walks chains 0..n-1, up to LANES at a time, each in its own order:
    // start(j, lane) gives the head of chain j (null: empty) and readies the
    // Lane state of the lane that walks it; step(lane, node) sees each of its
    // nodes. The next link is read before step, which may relink the node;
    // step returns false to leave the rest of the chain. Chains start in
    // ascending order.
    template <typename Node, typename Lane, typename Start, typename Step>
    void walkChains(size_t n, Start start, Step step)
    {
        Node* at[LANES];
        Lane lanes[LANES];
        size_t next = 0;
        // A lane takes the next chain that is not empty, or none is left.
        const auto take = [&](Lane& lane) -> Node* {
            while (next < n)
            {
                if (Node* head = start(next++, lane))
                {
                    return head;
                }
            }
            return nullptr;
        };
        size_t active = 0;
        while (active < LANES && (at[active] = take(lanes[active])) != nullptr)
        {
            ++active;
        }
        while (active > 0)
        {
            for (size_t k = 0; k < active;)
            {
                Node* node = at[k];
                Node* following = node->next;
                if (!step(lanes[k], node) || following == nullptr)
                {
                    following = take(lanes[k]);
                    if (following == nullptr)
                    {
                        // The last lane takes this one's place and its turn.
                        --active;
                        at[k] = at[active];
                        lanes[k] = lanes[active];
                        continue;
                    }
                }
                at[k] = following;
                ++k;
            }
        }
    }
}

void SparseHashTable::grow()
{
    // Everything is allocated before a node moves: when memory runs out the
    // table stays as it was.
    std::vector<uint32_t> buckets;
    usedBuckets(buckets);
    const uint32_t nextShift = shift - 1;
    // The halves each bucket splits into size the new map exactly. They are
    // kept in the top bits of its index (below 2^30): the lower half in
    // bit 30, the upper in bit 31. A chain is read only until it shows both.
    const uint32_t lowHalf = 1u << 30;
    const uint32_t bucketBits = lowHalf - 1;
    walkChains<Node, uint32_t*>(
        buckets.size(),
        [&](size_t j, uint32_t*& walked) {
            walked = &buckets[j];
            return head(buckets[j]);
        },
        [&](uint32_t* walked, const Node* node) {
            *walked |= lowHalf << ((node->hash >> nextShift) & 1);
            return *walked < ~bucketBits;
        });
    size_t halves = 0;
    for (const uint32_t b : buckets)
    {
        halves += size_t((b >> 30) & 1) + size_t(b >> 31);
    }
    std::vector<uint32_t> split;
    std::vector<Node*> chains;
    split.reserve(halves);
    chains.reserve(halves);
    size_t room = 16;
    while (room < 2 * halves)
    {
        room *= 2;
    }
    Layout made = layoutFor(room, 2 * bucketCount);
    for (const uint32_t b : buckets)
    {
        if (b & lowHalf)
        {
            split.push_back(2 * (b & bucketBits));
        }
        if (b >> 31)
        {
            split.push_back(2 * (b & bucketBits) + 1);
        }
    }
    chains.assign(halves, nullptr);
    // Nodes are pushed at the head of their new bucket, so each new chain
    // holds its nodes in the reverse of their old order, as HashTable's do.
    // The bucket a lane walks has its halves at chains[low] and chains[high].
    struct Halves
    {
        size_t low;
        size_t high;
    };
    size_t taken = 0;
    walkChains<Node, Halves>(
        buckets.size(),
        [&](size_t j, Halves& lane) {
            const uint32_t b = buckets[j];
            lane.low = taken;
            taken += (b >> 30) & 1;
            lane.high = taken;
            taken += b >> 31;
            return head(b & bucketBits);
        },
        [&](const Halves& lane, Node* node) {
            Node*& chain = chains[(node->hash >> nextShift) & 1 ? lane.high : lane.low];
            node->next = chain;
            chain = node;
            return true;
        });
    shift = nextShift;
    bucketCount *= 2;
    growLimit *= 2;
    ++doublings;
    install(made, split, chains);
}
