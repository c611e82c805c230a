/*
 * Checks that the hot paths of the allocator, the hash table and the word routines stay off the
 * heap once they are warm. Each test builds its data first, reads heapAllocationCount, runs the
 * work and compares the count again. Anything that itself allocates, such as a vector or a string
 * stream, has to stay outside the measured stretch.
 */
#include "foundation/data_allocator.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"
#include "foundation/testing/heap_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

namespace
{
    // One round of storage-like churn through the allocation callbacks:
    // blocks of 1 to 64 words and a few beyond the initial free-list table,
    // released in a scrambled order.
    void churn(const base::allocator_t& context, const std::vector<uint32_t>& sizes,
               const std::vector<size_t>& order, std::vector<uint32_t*>& blocks)
    {
        // blocks must already have one entry per size; growing it here would count as a heap
        // allocation of the round.
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            blocks[i] = context.allocFunction(sizes[i], context.allocData);
            blocks[i][0] = uint32_t(i);
        }
        for (size_t i : order)
        {
            // The release passes the same word count as the request, since the callback receives
            // the size from its caller.
            context.freeFunction(blocks[i], sizes[i], context.allocData);
        }
    }

    // The stream and string use the heap, so this is called only after the count has been
    // compared.
    std::string report(const base::DataAllocator& alloc)
    {
        std::ostringstream out;
        alloc.printStatistics(out);
        return out.str();
    }
}

TEST(HotPathAllocation, WarmPoolAllocatorUsesNoHeapAndNoNewPool)
{
    std::mt19937 random(5);
    std::vector<uint32_t> sizes(3000);
    // About one block in fifty has 150 to 249 words, the others 1 to 64.
    for (uint32_t& s : sizes) s = random() % 50 == 0 ? 150 + random() % 100 : 1 + random() % 64;
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<uint32_t*> blocks(sizes.size());

    base::Pointer<base::DataAllocator> alloc = new base::DataAllocator();
    const base::allocator_t context = {alloc.getPointer(), base::DataAllocator::allocFunction,
                                       base::DataAllocator::freeFunction};
    churn(context, sizes, order, blocks);  // warm: the table grows to the large sizes
    const size_t tableSize = alloc->getFreeListTableSize();

    const size_t before = heapAllocationCount();
    for (int round = 0; round < 5; ++round)
    {
        churn(context, sizes, order, blocks);
    }
    EXPECT_EQ(heapAllocationCount() - before, 0u);
    // The rounds live on released blocks: no pool taken, the table as it was.
    EXPECT_EQ(alloc->getFreeListTableSize(), tableSize);
    // A total of one pool also shows that the warm-up round itself fitted in the first one.
    EXPECT_NE(report(*alloc).find("DataAllocator stats: 1 pools allocated\n"), std::string::npos);
}

TEST(HotPathAllocation, HashTableAllocatesOnlyWhenItDoubles)
{
    struct Record : HashTable::Node {};
    std::mt19937 random(6);
    // The extra record is held back for the insertion that forces the doubling.
    std::vector<Record> records(2048 + 1);
    for (Record& r : records) r.hash = random();
    // The argument is an exponent: 10 gives 2^10 = 1024 buckets. They hold 2048 nodes, two per
    // bucket on average, before growing.
    HashTable table(10);

    size_t before = heapAllocationCount();
    for (size_t i = 0; i < 2048; ++i) table.insert(&records[i]);
    for (size_t i = 0; i < 2048; i += 3) table.remove(&records[i]);
    for (uint32_t b = 0; b < table.bucketCount; b += 7)
    {
        for (HashTable::Node* n = table.takeBucket(b); n != nullptr;)
        {
            // Read before the insertion, which links n into a chain again and overwrites its next
            // pointer.
            HashTable::Node* next = n->next;
            table.insert(n);
            n = next;
        }
    }
    // The records live in the vector, so emptying the table leaves them usable, and all 2048 can
    // be inserted again without being listed twice.
    table.clear();
    for (size_t i = 0; i < 2048; ++i) table.insert(&records[i]);
    EXPECT_EQ(heapAllocationCount() - before, 0u);
    ASSERT_EQ(table.bucketCount, 1024u);

    before = heapAllocationCount();
    // Node 2049 goes past two per bucket and doubles the table.
    table.insert(&records[2048]);
    EXPECT_EQ(table.bucketCount, 2048u);
    EXPECT_EQ(heapAllocationCount() - before, 1u) << "one bucket array per doubling";
}

TEST(HotPathAllocation, WordArrayRoutinesUseNoHeap)
{
    std::vector<uint32_t> a(400, 3), b(400, 3);
    const size_t before = heapAllocationCount();
    // The running value takes in each result and is printed on failure, so none of the calls has
    // an unused result.
    uint32_t h = 0;
    for (size_t n : {0, 5, 9, 17, 179, 180, 400})
    {
        h = jenkinsHash(a.data(), n, h);
        copyWords(b.data(), a.data(), n);
        fillWords(a.data(), n, h);
        h += equalWords(a.data(), b.data(), n) ? 1 : 0;
        h += wordsDiffer(a.data(), n, h);
    }
    EXPECT_EQ(heapAllocationCount() - before, 0u) << h;
}
