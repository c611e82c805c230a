#include "foundation/data_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

using base::DataAllocator;

namespace
{
    // A fresh allocator in a counted handle, as its users hold it.
    struct DataAllocatorTest : ::testing::Test
    {
        base::Pointer<DataAllocator> alloc = new DataAllocator();

        std::string report() const
        {
            std::ostringstream out;
            alloc->printStatistics(out);
            return out.str();
        }
    };
}

TEST_F(DataAllocatorTest, ZeroWordsDoNothing)
{
    EXPECT_EQ(alloc->allocate(0), nullptr);
    uint32_t* first = alloc->allocate(4);
    alloc->deallocate(first, 0);
    EXPECT_TRUE(alloc->isAllocated(first, 4));
    EXPECT_EQ(alloc->allocate(4), first + 4);
}

TEST_F(DataAllocatorTest, ReleasingTheLastBlockMovesTheBumpPointerBack)
{
    uint32_t* a = alloc->allocate(10);
    alloc->deallocate(a, 10);
    EXPECT_FALSE(alloc->isAllocated(a, 10));
    EXPECT_EQ(alloc->allocate(10), a);
    // Nothing went to a free list on the way.
    EXPECT_EQ(report().find("Details of deallocated memory:\n"), report().find("Details"));
}

TEST_F(DataAllocatorTest, FreeListsAreLastInFirstOut)
{
    uint32_t* a = alloc->allocate(3);
    uint32_t* b = alloc->allocate(3);
    uint32_t* last = alloc->allocate(5);
    alloc->deallocate(a, 3);
    alloc->deallocate(b, 3);
    EXPECT_FALSE(alloc->isAllocated(a, 3));
    EXPECT_TRUE(alloc->isAllocated(last, 5));
    EXPECT_EQ(alloc->allocate(3), b);
    EXPECT_EQ(alloc->allocate(3), a);
    EXPECT_TRUE(alloc->isAllocated(a, 3));
}

TEST_F(DataAllocatorTest, LargeBlocksGrowTheTableAndMatchOnlyTheirSize)
{
    EXPECT_EQ(alloc->getFreeListTableSize(), 145u);
    uint32_t* big = alloc->allocate(200);
    alloc->allocate(1);
    alloc->deallocate(big, 200);
    EXPECT_EQ(alloc->getFreeListTableSize(), 208u);
    EXPECT_NE(alloc->allocate(199), big);
    EXPECT_NE(alloc->allocate(201), big);
    EXPECT_EQ(alloc->allocate(200), big);
}

TEST_F(DataAllocatorTest, OneWordBlocksStillHoldTheirFreeListLink)
{
    uint32_t* a = alloc->allocate(1);
    uint32_t* b = alloc->allocate(1);
    alloc->allocate(1);
    alloc->deallocate(a, 1);
    alloc->deallocate(b, 1);
    EXPECT_EQ(alloc->allocate(1), b);
    EXPECT_EQ(alloc->allocate(1), a);
}

TEST_F(DataAllocatorTest, FullPoolKeepsItsTailAndOpensANewPool)
{
    const uint32_t tail = 300;
    uint32_t* first = alloc->allocate(DataAllocator::poolWords - tail);
    uint32_t* next = alloc->allocate(tail + 1);
    EXPECT_NE(next, first + DataAllocator::poolWords - tail);
    EXPECT_EQ(alloc->getFreeListTableSize(), tail + 8);
    EXPECT_NE(report().find("2 pools allocated"), std::string::npos);
    EXPECT_NE(report().find(" [300]=1.2kB"), std::string::npos) << report();
    // The tail is handed out again for its exact size.
    EXPECT_EQ(alloc->allocate(tail), first + DataAllocator::poolWords - tail);
    EXPECT_TRUE(alloc->isAllocated(first, 1));
    EXPECT_TRUE(alloc->isAllocated(next, tail + 1));
}

// Blocks take whole pointer-sized units, so an odd request fills the pool
// to its end: no tail too small for a free-list link is ever left.
TEST_F(DataAllocatorTest, OddRequestLeavesNoTailTooSmallForALink)
{
    alloc->allocate(DataAllocator::poolWords - 1);
    uint32_t* next = alloc->allocate(2);
    EXPECT_TRUE(alloc->isAllocated(next, 2));
    EXPECT_NE(report().find("2 pools allocated"), std::string::npos);
    EXPECT_NE(report().find("Deallocated available    : 0B\n"), std::string::npos) << report();
    EXPECT_EQ(alloc->getFreeListTableSize(), 145u);
}

// Storage records begin with a chain link and a hash, so every block must be
// aligned for a pointer whatever sizes its neighbours have: fresh, reused
// from a free list, taken back by the bump pointer or cut from a pool tail.
TEST_F(DataAllocatorTest, EveryBlockIsAlignedForAPointer)
{
    struct Header { Header* next; uint32_t hash; };
    std::vector<uint32_t*> blocks;
    std::vector<uint32_t> sizes;
    auto take = [&](uint32_t words) {
        uint32_t* block = alloc->allocate(words);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(Header), 0u) << words << " words";
        if (words * sizeof(uint32_t) >= sizeof(Header))
        {
            Header* header = reinterpret_cast<Header*>(block);
            header->next = header;
            header->hash = words;
        }
        blocks.push_back(block);
        sizes.push_back(words);
    };
    for (uint32_t words : {1, 3, 5, 2, 7, 1, 9, 4, 3}) take(words);
    // Odd blocks back to their lists and out again, the last one to the pool.
    for (size_t i : {1, 4, 6, 8}) alloc->deallocate(blocks[i], sizes[i]);
    for (uint32_t words : {3, 7, 9, 3, 1}) take(words);
    // An odd remainder of a pool.
    take(DataAllocator::poolWords - 7);
    take(11);
    take(5);
}

TEST_F(DataAllocatorTest, RequestLargerThanAPoolIsRefused)
{
    EXPECT_THROW(alloc->allocate(DataAllocator::poolWords + 1), std::length_error);
    // A whole pool still fits.
    uint32_t* whole = alloc->allocate(DataAllocator::poolWords);
    ASSERT_NE(whole, nullptr);
    whole[DataAllocator::poolWords - 1] = 7;
}

TEST_F(DataAllocatorTest, ResetKeepsOnePoolAndForgetsFreeBlocks)
{
    uint32_t* first = alloc->allocate(DataAllocator::poolWords);
    uint32_t* second = alloc->allocate(50);
    alloc->allocate(5);
    alloc->deallocate(second, 50);
    alloc->reset();
    EXPECT_FALSE(alloc->isAllocated(first, 1));
    EXPECT_NE(report().find("1 pools allocated"), std::string::npos);
    EXPECT_EQ(alloc->allocate(50), second);
}

TEST_F(DataAllocatorTest, IsAllocatedRejectsForeignBlocks)
{
    uint32_t outside[4] = {0, 0, 0, 0};
    EXPECT_FALSE(alloc->isAllocated(outside, 4));
    uint32_t* block = alloc->allocate(4);
    EXPECT_TRUE(alloc->isAllocated(block, 4));
    // Beyond the bump pointer of the newest pool nothing is in use.
    EXPECT_FALSE(alloc->isAllocated(block + 4, 4));
}

TEST_F(DataAllocatorTest, FreshReport)
{
    EXPECT_EQ(report(),
              "DataAllocator stats: 1 pools allocated\n"
              "Total memory             : 16777216B\t= 16.0MB\n"
              "Memory allocated         : 0B\n"
              "Available in current pool: 16777216B\t= 16.0MB\n"
              "Deallocated available    : 0B\n"
              "Details of deallocated memory:\n");
}

TEST_F(DataAllocatorTest, ReportCountsUsedAndFreedMemory)
{
    uint32_t* a = alloc->allocate(256);
    alloc->allocate(512);
    alloc->deallocate(a, 256);
    EXPECT_EQ(report(),
              "DataAllocator stats: 1 pools allocated\n"
              "Total memory             : 16777216B\t= 16.0MB\n"
              "Memory allocated         : 2048B\t= 2.0kB\n"
              "Available in current pool: 16774144B\t= 16.0MB\n"
              "Deallocated available    : 1024B\n"
              "Details of deallocated memory: [256]=1.0kB\n");
}

TEST_F(DataAllocatorTest, ReportToFileMatchesStream)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    alloc->printStatistics(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    std::fclose(file);
    EXPECT_EQ(text, report());
}

TEST_F(DataAllocatorTest, CallbacksPassTheContextThrough)
{
    base::allocator_t context = {alloc.getPointer(), DataAllocator::allocFunction, DataAllocator::freeFunction};
    uint32_t* block = context.allocFunction(6, context.allocData);
    EXPECT_TRUE(alloc->isAllocated(block, 6));
    context.freeFunction(block, 6, context.allocData);
    EXPECT_FALSE(alloc->isAllocated(block, 6));

    uint32_t* heap = base::heapAllocator.allocFunction(6, base::heapAllocator.allocData);
    heap[5] = 1;
    base::heapAllocator.freeFunction(heap, 6, base::heapAllocator.allocData);
}

// Random churn against a plain model: live blocks never overlap and keep
// their contents until released.
TEST_F(DataAllocatorTest, RandomChurnKeepsBlocksIntact)
{
    std::mt19937 random(2026);
    struct Live { uint32_t* block; uint32_t words; uint32_t stamp; };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step)
    {
        if (live.empty() || random() % 3 != 0)
        {
            const uint32_t words = 1 + random() % 70;
            uint32_t* block = alloc->allocate(words);
            const uint32_t stamp = random();
            std::fill(block, block + words, stamp);
            live.push_back({block, words, stamp});
        }
        else
        {
            const size_t victim = random() % live.size();
            const Live item = live[victim];
            for (uint32_t i = 0; i < item.words; ++i)
            {
                ASSERT_EQ(item.block[i], item.stamp) << "step " << step;
            }
            alloc->deallocate(item.block, item.words);
            live[victim] = live.back();
            live.pop_back();
        }
    }
    std::map<const uint32_t*, uint32_t> byAddress;
    for (const Live& item : live)
    {
        ASSERT_TRUE(alloc->isAllocated(item.block, item.words));
        byAddress[item.block] = item.words;
        for (uint32_t i = 0; i < item.words; ++i) ASSERT_EQ(item.block[i], item.stamp);
    }
    const uint32_t* end = nullptr;
    for (const auto& entry : byAddress)
    {
        ASSERT_LE(end, entry.first) << "overlapping blocks";
        end = entry.first + entry.second;
    }
}

namespace
{
    // Plain model of the pools: which address each request must get. Blocks
    // take whole pointer-sized units of a pool (so they stay aligned for a
    // pointer and a free one holds its link); lists go by requested size.
    struct PoolModel
    {
        static const uint32_t unit = sizeof(void*) / sizeof(uint32_t);

        static uint32_t blockWords(uint32_t n) { return (n + unit - 1) / unit * unit; }

        // The address the next allocate(n) returns, or null when it opens a
        // new pool (whose address the model cannot know).
        uint32_t* expectAllocate(uint32_t n)
        {
            if (n < tableSize && !lists[n].empty())
            {
                uint32_t* block = lists[n].back();
                lists[n].pop_back();
                return block;
            }
            const uint32_t words = blockWords(n);
            if (used + words <= DataAllocator::poolWords)
            {
                used += words;
                return pool + used - words;
            }
            const uint32_t tail = DataAllocator::poolWords - used;
            if (tail > 0)
            {
                push(pool + used, tail);
            }
            used = words;
            ++pools;
            ++poolsOpened;
            return nullptr;
        }

        void opened(uint32_t* block) { pool = block; }

        // reset keeps the newest pool, emptied, and the table's size.
        void reset()
        {
            used = 0;
            pools = 1;
            lists.clear();
        }

        void release(uint32_t* block, uint32_t n)
        {
            if (block + blockWords(n) == pool + used)
            {
                used -= blockWords(n);
                return;
            }
            push(block, n);
        }

        void push(uint32_t* block, uint32_t n)
        {
            if (n >= tableSize) tableSize = n + 8;
            lists[n].push_back(block);
        }

        uint64_t freeBytes() const
        {
            uint64_t words = 0;
            for (const auto& list : lists) words += uint64_t(list.first) * list.second.size();
            return 4 * words;
        }

        uint32_t* pool = nullptr;
        uint32_t used = 0;
        size_t tableSize = 145;
        size_t pools = 1;
        size_t poolsOpened = 0;
        std::map<uint32_t, std::vector<uint32_t*>> lists;
    };

    // Stamps (and checks) the first and last 64 words of a block: enough to
    // see a neighbour or a free-list link written into it, cheap for big ones.
    void stampEnds(uint32_t* block, uint32_t words, uint32_t stamp)
    {
        const uint32_t ends = std::min(words, 64u);
        std::fill(block, block + ends, stamp);
        std::fill(block + words - ends, block + words, stamp);
    }

    bool hasStampedEnds(const uint32_t* block, uint32_t words, uint32_t stamp)
    {
        const uint32_t ends = std::min(words, 64u);
        return std::all_of(block, block + ends, [&](uint32_t w) { return w == stamp; }) &&
               std::all_of(block + words - ends, block + words, [&](uint32_t w) { return w == stamp; });
    }
}

// Random churn with every returned address predicted by the model: bumping,
// last-in-first-out lists per exact size, only the last bumped block taken
// back, pool tails kept for reuse, a reset half way. Live blocks keep their
// contents, never overlap and are aligned for a pointer.
TEST_F(DataAllocatorTest, ChurnGetsExactlyTheModelsAddresses)
{
    std::mt19937 random(77);
    struct Live { uint32_t* block; uint32_t words; uint32_t stamp; };
    std::vector<Live> live;
    PoolModel model;
    // The first pool starts where a block taken and given back at once was.
    uint32_t* start = alloc->allocate(2);
    alloc->deallocate(start, 2);
    model.opened(start);
    for (int step = 0; step < 4000; ++step)
    {
        if (step == 2000)
        {
            alloc->reset();
            model.reset();
            live.clear();
        }
        const unsigned op = random() % 10;
        if (live.empty() || op < 6)
        {
            // Mostly small blocks, some beyond the initial table, and a few
            // big ones that run through the first pools.
            const unsigned kind = random() % 100;
            const uint32_t words = kind < 2   ? 1000000 + random() % 1000
                                   : kind < 10 ? 140 + random() % 200
                                               : 1 + random() % 12;
            uint32_t* expected = model.expectAllocate(words);
            uint32_t* block = alloc->allocate(words);
            if (expected == nullptr)
            {
                model.opened(block);
                expected = block;
            }
            ASSERT_EQ(block, expected) << "step " << step << ": allocate(" << words << ")";
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u);
            const uint32_t stamp = random();
            stampEnds(block, words, stamp);
            live.push_back({block, words, stamp});
        }
        else
        {
            // Often the newest block (which goes back to the pool), else any.
            const size_t victim = op < 8 ? live.size() - 1 : random() % live.size();
            const Live item = live[victim];
            ASSERT_TRUE(hasStampedEnds(item.block, item.words, item.stamp)) << "step " << step;
            alloc->deallocate(item.block, item.words);
            model.release(item.block, item.words);
            live.erase(live.begin() + victim);
        }
        ASSERT_EQ(alloc->getFreeListTableSize(), model.tableSize) << "step " << step;
    }
    EXPECT_GE(model.poolsOpened, 4u) << "the script should run through several pools";
    EXPECT_GE(model.pools, 2u) << "and open more after the reset";

    std::ostringstream pools, freed;
    pools << model.pools << " pools allocated\n";
    freed << "Deallocated available    : " << model.freeBytes() << "B";
    EXPECT_NE(report().find(pools.str()), std::string::npos) << report();
    EXPECT_NE(report().find(freed.str()), std::string::npos) << report();

    std::map<const uint32_t*, uint32_t> byAddress;
    for (const Live& item : live)
    {
        EXPECT_TRUE(alloc->isAllocated(item.block, item.words));
        byAddress[item.block] = PoolModel::blockWords(item.words);
        EXPECT_TRUE(hasStampedEnds(item.block, item.words, item.stamp));
    }
    const uint32_t* end = nullptr;
    for (const auto& entry : byAddress)
    {
        ASSERT_LE(end, entry.first) << "overlapping blocks";
        end = entry.first + entry.second;
    }
    for (const auto& list : model.lists)
    {
        for (const uint32_t* block : list.second) EXPECT_FALSE(alloc->isAllocated(block, list.first));
    }
}

TEST_F(DataAllocatorTest, ReferencesNameEveryBlockAcrossPoolsAndAfterReset)
{
    // Blocks of mixed sizes over several pools, some recycled through the
    // free lists: each reference is distinct and names its block again.
    std::mt19937 rng(7);
    for (int round = 0; round < 2; ++round)
    {
        std::vector<std::pair<uint32_t*, uint32_t>> blocks;
        uint64_t words = 0;
        while (words < 3ull * DataAllocator::poolWords)
        {
            const uint32_t n = rng() % 5 == 0 ? 1 + rng() % 4000 : 1 + rng() % 16;
            blocks.emplace_back(alloc->allocate(n), n);
            words += n;
            if (rng() % 4 == 0)
            {
                const size_t k = rng() % blocks.size();
                alloc->deallocate(blocks[k].first, blocks[k].second);
                blocks[k] = blocks.back();
                blocks.pop_back();
            }
        }
        std::vector<uint32_t> seen;
        for (const auto& b : blocks)
        {
            const uint32_t r = alloc->referenceOf(b.first);
            ASSERT_NE(DataAllocator::noReference, r);
            ASSERT_EQ(b.first, alloc->blockOf(r)) << "round " << round;
            seen.push_back(r);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen.end(), std::adjacent_find(seen.begin(), seen.end())) << "round " << round;
        // After a reset the pool kept is the first again.
        alloc->reset();
        uint32_t* first = alloc->allocate(3);
        EXPECT_EQ(0u, alloc->referenceOf(first));
        alloc->deallocate(first, 3);
    }
}
