/*
 * Checks a chained hash table whose nodes belong to the caller and carry their own hash and link.
 * The top bits of the hash choose the bucket, new nodes go to the head of a chain, and the table
 * doubles once it holds more than two nodes per bucket. Exact chain order counts as behaviour
 * here, so small fixed cases come first, then long random runs against a set and against a model
 * made of vectors. The last test drives a sparse table and the plain one with the same operations
 * and compares their layouts.
 */
#include "foundation/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{
    struct Record : HashTable::Node
    {
        int payload = 0;
    };

    std::vector<const HashTable::Node*> chain(const HashTable& table, uint32_t bucket)
    {
        std::vector<const HashTable::Node*> nodes;
        for (const HashTable::Node* n = table.buckets[bucket]; n != nullptr; n = n->next) nodes.push_back(n);
        return nodes;
    }

    // Checks the table's invariants: every node in bucket hash >> shift,
    // size equal to the total chain length.
    void expectConsistent(const HashTable& table)
    {
        ASSERT_EQ(table.growLimit, 2 * table.bucketCount);
        // The shift is 32 minus the number of bucket bits: 4096 buckets take 12 bits, so the shift
        // is 20 and hash >> 20 runs from 0 to 4095.
        ASSERT_EQ(table.bucketCount, 1u << (32 - table.shift));
        size_t total = 0;
        for (uint32_t b = 0; b < table.bucketCount; ++b)
        {
            for (const HashTable::Node* n : chain(table, b))
            {
                ASSERT_EQ(n->hash >> table.shift, b);
                ++total;
            }
        }
        // The size is a counter kept apart from the chains, so a node lost or linked twice shows
        // up as a difference here.
        ASSERT_EQ(total, table.size);
    }
}

TEST(HashTable, DefaultAndSizedConstruction)
{
    HashTable table;
    EXPECT_EQ(table.bucketCount, 4096u);
    EXPECT_EQ(table.shift, 20u);
    EXPECT_EQ(table.growLimit, 8192u);
    EXPECT_EQ(table.size, 0u);
    expectConsistent(table);

    HashTable small(3);
    EXPECT_EQ(small.bucketCount, 8u);
    EXPECT_EQ(small.shift, 29u);
    EXPECT_EQ(small.growLimit, 16u);
}

TEST(HashTable, GrowsOnTheInsertionBeyondTheLimit)
{
    std::mt19937 random(1);
    // One record more than the default limit of 8192. The vector gets its full length at once
    // because the table keeps pointers into it, which a reallocation would leave dangling.
    std::vector<Record> records(8193);
    HashTable table;
    for (size_t i = 0; i < 8192; ++i)
    {
        // The hash has to be set before the insertion, since it picks the bucket, and must stay as
        // it is while the node is linked.
        records[i].hash = random();
        table.insert(&records[i]);
    }
    EXPECT_EQ(table.bucketCount, 4096u);
    records[8192].hash = random();
    table.insert(&records[8192]);
    EXPECT_EQ(table.bucketCount, 8192u);
    EXPECT_EQ(table.shift, 19u);
    EXPECT_EQ(table.growLimit, 16384u);
    EXPECT_EQ(table.size, 8193u);
    expectConsistent(table);
}

TEST(HashTable, EqualHashesChainNewestFirstAndGrowthReversesChains)
{
    // Hashes 0x0, 0x4.., 0x8.., 0xc.. share bucket 0 of a one-bit table;
    // growing splits them by the next bit into buckets 0 and 1.
    HashTable table(1);
    Record r[4];
    // With two buckets the shift is 31 and all four hashes have a top bit of 0. After doubling the
    // shift is 30: 0x40000000 >> 30 is 1, so r1 and r3 move to bucket 1 while r0 and r2 stay in
    // bucket 0.
    const uint32_t hashes[4] = {0x00000000, 0x40000000, 0x00000001, 0x40000001};
    for (int i = 0; i < 4; ++i)
    {
        r[i].hash = hashes[i];
        table.insert(&r[i]);
    }
    EXPECT_EQ(chain(table, 0), (std::vector<const HashTable::Node*>{&r[3], &r[2], &r[1], &r[0]}));

    Record fifth;
    // This one lies in bucket 1 of two and, after the doubling it sets off, in bucket 2 of four.
    fifth.hash = 0x80000000;
    table.insert(&fifth);  // size 5 > limit 4: doubles
    ASSERT_EQ(table.bucketCount, 4u);
    // Old chain r3 r2 r1 r0 taken head to tail and pushed: reversed.
    EXPECT_EQ(chain(table, 0), (std::vector<const HashTable::Node*>{&r[0], &r[2]}));
    EXPECT_EQ(chain(table, 1), (std::vector<const HashTable::Node*>{&r[1], &r[3]}));
    EXPECT_EQ(chain(table, 2), (std::vector<const HashTable::Node*>{&fifth}));
    expectConsistent(table);
}

TEST(HashTable, RemoveHeadMiddleAndTail)
{
    for (int victim = 0; victim < 3; ++victim)
    {
        HashTable table(4);
        Record r[3];
        for (Record& rec : r)
        {
            // Equal hashes force one chain: with 4 bits the shift is 28, and 0x12345678 >> 28 is
            // bucket 1.
            rec.hash = 0x12345678;
            table.insert(&rec);
        }
        // Chain order is r2 r1 r0: victim 0 removes the head r2.
        Record* removed = &r[2 - victim];
        table.remove(removed);
        // Removing a single node clears its link, whereas a chain taken with takeBucket stays
        // linked.
        EXPECT_EQ(removed->next, nullptr);
        EXPECT_EQ(table.size, 2u);
        std::vector<const HashTable::Node*> rest;
        for (int i = 2; i >= 0; --i)
        {
            if (&r[i] != removed) rest.push_back(&r[i]);
        }
        EXPECT_EQ(chain(table, table.index(0x12345678)), rest) << "victim " << victim;
    }
}

TEST(HashTable, TakeBucketAndClear)
{
    HashTable table(2);
    Record r[4];
    for (int i = 0; i < 3; ++i)
    {
        // The shift is 30, so these three hashes all land in bucket 3, the last of four.
        r[i].hash = 0xc0000000u + i;
        table.insert(&r[i]);
    }
    r[3].hash = 0;
    table.insert(&r[3]);

    // Taking an empty bucket yields null and leaves the size alone. Taking bucket 3 below lowers
    // the size by the three nodes of its chain.
    EXPECT_EQ(table.takeBucket(1), nullptr);
    EXPECT_EQ(table.size, 4u);
    HashTable::Node* taken = table.takeBucket(3);
    EXPECT_EQ(taken, &r[2]);
    EXPECT_EQ(table.size, 1u);
    EXPECT_EQ(table.buckets[3], nullptr);
    // The detached chain keeps its links.
    EXPECT_EQ(taken->next, &r[1]);
    EXPECT_EQ(taken->next->next, &r[0]);

    table.clear();
    EXPECT_EQ(table.size, 0u);
    for (uint32_t b = 0; b < table.bucketCount; ++b) EXPECT_EQ(table.buckets[b], nullptr);
    EXPECT_EQ(r[3].hash, 0u);
    EXPECT_EQ(r[3].next, nullptr);
}

// Random inserts, removes and bucket sweeps against a plain set of members.
TEST(HashTable, RandomOperationsAgainstASet)
{
    std::mt19937 random(99);
    std::vector<Record> records(3000);
    std::set<Record*> members;
    HashTable table(2);
    for (int step = 0; step < 6000; ++step)
    {
        Record* rec = &records[random() % records.size()];
        // A record already in the table is removed for 0 to 8, because the first branch also asks
        // for absence. An absent one is inserted for 0 to 5 and left alone for 6 to 8. A 9 sweeps
        // a bucket.
        const unsigned op = random() % 10;
        if (op < 6 && members.count(rec) == 0)
        {
            // About a quarter of the records share one hash, which builds a long chain that no
            // doubling can split.
            rec->hash = random() % 4 == 0 ? 0xabcdef00 : random();
            table.insert(rec);
            members.insert(rec);
        }
        else if (op < 9 && members.count(rec) != 0)
        {
            table.remove(rec);
            members.erase(rec);
        }
        else if (op == 9)
        {
            // Sweep one bucket and re-insert every other node, as the state
            // sets do.
            const uint32_t b = random() % table.bucketCount;
            bool keep = true;
            for (HashTable::Node* n = table.takeBucket(b); n != nullptr;)
            {
                // Read the link before inserting, because insert overwrites it to chain the node
                // into its new place. With a chain a, b, c this loop keeps a and c and drops b.
                HashTable::Node* next = n->next;
                if (keep) table.insert(n);
                else members.erase(static_cast<Record*>(n));
                keep = !keep;
                n = next;
            }
        }
        ASSERT_EQ(table.size, members.size()) << "step " << step;
    }
    expectConsistent(table);
    std::set<Record*> inTable;
    for (uint32_t b = 0; b < table.bucketCount; ++b)
    {
        for (const HashTable::Node* n : chain(table, b)) inTable.insert(const_cast<Record*>(static_cast<const Record*>(n)));
    }
    // Comparing the pointers themselves catches a wrong record left in the table even when the
    // count is right.
    EXPECT_EQ(inTable, members);
}

#ifndef NDEBUG
// assert compiles to nothing under NDEBUG, so these deaths can only be expected without it. Each
// statement runs in a child process, and the second argument is matched against what that process
// prints to stderr.
TEST(HashTableDeathTest, PreconditionsAreAssertedInDebugBuilds)
{
    EXPECT_DEATH({ HashTable table(0); }, "bits");
    EXPECT_DEATH(
        {
            HashTable table(4);
            Record stranger;
            stranger.hash = 5;
            table.remove(&stranger);
        },
        "not in the table");
}
#endif

namespace
{
    // Plain model of the table: one vector per bucket, head first, with the
    // doubling written out step by step.
    struct TableModel
    {
        // bits must be at least 1: zero would give a shift of 32, which is undefined for a 32-bit
        // hash.
        explicit TableModel(uint32_t bits) : shift(32 - bits), chains(size_t(1) << bits) {}

        uint32_t bucket(uint32_t hash) const { return hash >> shift; }

        void insert(Record* r)
        {
            std::vector<Record*>& c = chains[bucket(r->hash)];
            c.insert(c.begin(), r);
            // The new node is already in its chain when the growth starts, so it is redistributed
            // along with the rest. With two chains the fifth insertion is the first to exceed the
            // limit of 4.
            if (++size > 2 * chains.size()) grow();
        }

        void grow()
        {
            // The shift drops first, so that its lowest remaining bit is the new one that splits
            // each bucket.
            --shift;
            std::vector<std::vector<Record*>> grown(2 * chains.size());
            for (size_t i = 0; i < chains.size(); ++i)
            {
                for (Record* r : chains[i])  // head to tail, each pushed at the head
                {
                    // Bucket i splits into 2i and 2i + 1. Going from two buckets to four, hash
                    // 0xa0000000 sits in bucket 1; shifted by 30 it is binary 10, whose low bit is
                    // 0, so it goes to bucket 2.
                    std::vector<Record*>& c = grown[2 * i + ((r->hash >> shift) & 1)];
                    c.insert(c.begin(), r);
                }
            }
            chains.swap(grown);
        }

        void remove(Record* r)
        {
            std::vector<Record*>& c = chains[bucket(r->hash)];
            // The record must be in the chain: find would otherwise return end, which erase does
            // not accept.
            c.erase(std::find(c.begin(), c.end(), r));
            --size;
        }

        std::vector<Record*> take(uint32_t b)
        {
            std::vector<Record*> taken;
            // The swap empties the bucket and hands its records over head first, the order in
            // which the table's detached chain is walked.
            taken.swap(chains[b]);
            size -= taken.size();
            return taken;
        }

        uint32_t shift;
        std::vector<std::vector<Record*>> chains;
        size_t size = 0;
    };

    void expectSameChains(const HashTable& table, const TableModel& model, int step)
    {
        ASSERT_EQ(table.bucketCount, model.chains.size()) << "step " << step;
        ASSERT_EQ(table.shift, model.shift) << "step " << step;
        ASSERT_EQ(table.size, model.size) << "step " << step;
        for (uint32_t b = 0; b < table.bucketCount; ++b)
        {
            const HashTable::Node* n = table.buckets[b];
            for (const Record* expected : model.chains[b])
            {
                // A table chain that is too short fails here, since n is then null, and the
                // assertion returns before n->next is read. The check after the loop catches a
                // chain that is too long.
                ASSERT_EQ(n, expected) << "bucket " << b << " step " << step;
                n = n->next;
            }
            ASSERT_EQ(n, nullptr) << "bucket " << b << " step " << step;
        }
    }
}

// Every chain, in order, against the model through inserts (with several
// doublings), removals, bucket sweeps and clears. Hashes come in clusters
// that share their top bits, so chains are long and doublings split them.
TEST(HashTable, ChainOrderMatchesAPlainModelThroughGrowth)
{
    std::mt19937 random(4242);
    std::vector<Record> records(1200);
    std::vector<bool> in(records.size(), false);
    HashTable table(1);
    TableModel model(1);
    for (int step = 0; step < 5000; ++step)
    {
        const size_t k = random() % records.size();
        Record* rec = &records[k];
        // As in the set test, a present record is removed for any value below 18, while an absent
        // one is inserted only below 13.
        const unsigned op = random() % 19;
        if (op < 13 && !in[k])
        {
            const uint32_t cluster = (random() % 8) << 29;
            // Half the hashes are the bare cluster value, such as 0xa0000000 for cluster 5, and
            // stay together through every doubling. The others differ in the low 29 bits and
            // separate as the shift falls.
            rec->hash = random() % 2 == 0 ? cluster : cluster | (random() & 0x1fffffff);
            table.insert(rec);
            model.insert(rec);
            in[k] = true;
        }
        else if (op < 18 && in[k])
        {
            table.remove(rec);
            model.remove(rec);
            EXPECT_EQ(rec->next, nullptr);
            in[k] = false;
        }
        else if (op == 18)
        {
            // Sweep one bucket as the state sets do: walk the detached chain
            // and re-insert every other node.
            const uint32_t b = random() % table.bucketCount;
            // The model gives up its chain first, and the copy stays fixed while records are
            // inserted back into the model during the walk.
            std::vector<Record*> expected = model.take(b);
            size_t position = 0;
            for (HashTable::Node* n = table.takeBucket(b); n != nullptr; ++position)
            {
                ASSERT_LT(position, expected.size());
                ASSERT_EQ(n, expected[position]);
                HashTable::Node* next = n->next;
                Record* r = static_cast<Record*>(n);
                if (position % 2 == 0)
                {
                    // These insertions cannot set off a doubling: the sweep took the whole chain
                    // out, so the size never rises above what it was before. Kept nodes therefore
                    // return to bucket b, in reverse order.
                    table.insert(r);
                    model.insert(r);
                }
                else
                {
                    // A dropped node needs no removal, since it left with its bucket. Its distance
                    // from the start of the vector is its index in the flags.
                    in[r - records.data()] = false;
                }
                n = next;
            }
            ASSERT_EQ(position, expected.size());
        }
        if (step == 2500)
        {
            // Clearing keeps the buckets; the table fills and doubles again.
            table.clear();
            // Turns the shift back into bits, so the empty model has as many chains as the cleared
            // table: a shift of 25 gives 7 bits and 128 chains.
            model = TableModel(32 - model.shift);
            std::fill(in.begin(), in.end(), false);
        }
        expectSameChains(table, model, step);
    }
    EXPECT_GT(table.bucketCount, 64u) << "the script should have doubled the table several times";
}

// The first doubling of a default table, checked chain by chain.
TEST(HashTable, DefaultTableDoublesIntoTheModelsChains)
{
    std::mt19937 random(8);
    std::vector<Record> records(8193);
    HashTable table;
    // 12 bits make 4096 chains, the size of a default table.
    TableModel model(12);
    for (Record& r : records)
    {
        // Few distinct top-13-bit values: long chains whose order shows.
        r.hash = (random() % 600) << 19 | (random() & 0x7ffff);
        table.insert(&r);
        model.insert(&r);
    }
    ASSERT_EQ(table.bucketCount, 8192u);
    // The doubling came with the last record, so every chain is compared just as the split left
    // it.
    expectSameChains(table, model, 0);
}

namespace
{
    // Node k of each side carries the same hash; a layout is the chains of
    // the non-empty buckets, ascending, as node numbers.
    using Layout = std::vector<std::pair<uint32_t, std::vector<size_t>>>;

    // Numbers stand in for addresses because the two tables link separate node arrays. Every node
    // in the table must come from the given vector, or the subtraction has no meaning.
    Layout layoutOf(const HashTable& table, const std::vector<HashTable::Node>& nodes)
    {
        Layout out;
        for (uint32_t b = 0; b < table.bucketCount; ++b)
        {
            if (table.buckets[b] == nullptr)
            {
                continue;
            }
            out.emplace_back(b, std::vector<size_t>());
            for (const HashTable::Node* n = table.buckets[b]; n != nullptr; n = n->next)
            {
                out.back().second.push_back(size_t(n - nodes.data()));
            }
        }
        return out;
    }

    Layout layoutOf(const SparseHashTable& table, const std::vector<HashTable::Node>& nodes)
    {
        Layout out;
        std::vector<uint32_t> used;
        // Layouts are compared element by element, so the buckets must come back in ascending
        // order to match the full scan above.
        table.usedBuckets(used);
        for (const uint32_t b : used)
        {
            if (table.head(b) == nullptr)
            {
                continue;
            }
            out.emplace_back(b, std::vector<size_t>());
            for (const HashTable::Node* n = table.head(b); n != nullptr; n = n->next)
            {
                out.back().second.push_back(size_t(n - nodes.data()));
            }
        }
        return out;
    }
}

TEST(SparseHashTable, MatchesHashTableBucketForBucketAndChainForChain)
{
    // The same insertions and removals on both: few hashes keep the map,
    // many make it give way to the array, and the layouts, chain orders
    // after every doubling included, must agree throughout.
    const struct
    {
        uint32_t hashes;
        bool dense;
    } cases[] = {{40, false}, {3000, false}, {1u << 20, true}};
    for (const auto& c : cases)
    {
        std::mt19937 rng(c.hashes);
        std::vector<uint32_t> pool(c.hashes);
        for (uint32_t& h : pool)
        {
            h = rng();
        }
        const size_t total = 60000;
        // A node has a single link and can be in one table at a time, so each table gets its own
        // array, with equal numbers carrying equal hashes.
        std::vector<HashTable::Node> plainNodes(total), sparseNodes(total);
        std::vector<size_t> present;
        HashTable plain;
        SparseHashTable sparse;
        size_t next = 0;
        // Runs until 60000 nodes have been inserted, not for a fixed number of steps. About one
        // step in four removes, which leaves roughly 40000 nodes and so several doublings.
        for (int step = 0; next < total; ++step)
        {
            if (!present.empty() && rng() % 4 == 0)
            {
                const size_t k = rng() % present.size();
                plain.remove(&plainNodes[present[k]]);
                sparse.remove(&sparseNodes[present[k]]);
                // Fills the gap with the last entry, which avoids shifting the list; the order of
                // the numbers in it does not matter.
                present[k] = present.back();
                present.pop_back();
            }
            else
            {
                const uint32_t h = pool[rng() % pool.size()];
                plainNodes[next].hash = h;
                sparseNodes[next].hash = h;
                plain.insert(&plainNodes[next]);
                sparse.insert(&sparseNodes[next]);
                present.push_back(next++);
            }
            ASSERT_EQ(plain.bucketCount, sparse.bucketCount) << "step " << step;
            ASSERT_EQ(plain.size, sparse.size) << "step " << step;
            // Building both layouts visits every bucket and node, so it is done only now and then,
            // while the counts are compared at each step.
            if (step % 1999 == 0)
            {
                ASSERT_EQ(layoutOf(plain, plainNodes), layoutOf(sparse, sparseNodes))
                    << "hashes " << c.hashes << ", step " << step;
            }
        }
        EXPECT_EQ(layoutOf(plain, plainNodes), layoutOf(sparse, sparseNodes)) << "hashes " << c.hashes;
        // Both tables start at 4096 buckets, so three doublings, for example, mean 32768 buckets
        // and a quotient of 8.
        EXPECT_EQ(1u << sparse.doublings, sparse.bucketCount / 4096) << "hashes " << c.hashes;
        // Memory use tells which form the sparse table has: the array needs at least one head
        // pointer per bucket, while the map has to stay below that, and below half of it in the
        // next check.
        EXPECT_EQ(c.dense, sparse.bytes() >= sparse.bucketCount * sizeof(HashTable::Node*)) << "hashes " << c.hashes;
        if (!c.dense)
        {
            EXPECT_LT(sparse.bytes(), plain.bucketCount * sizeof(HashTable::Node*) / 2) << "hashes " << c.hashes;
        }
        plain.clear();
        sparse.clear();
        EXPECT_TRUE(layoutOf(sparse, sparseNodes).empty());
        EXPECT_EQ(plain.bucketCount, sparse.bucketCount);
    }
}
