/*
 * Times a block allocator against malloc, a word hash at several lengths, and filling and
 * searching chained hash tables. Both allocator runs pass their calls as lambdas to one shared
 * loop that replays a precomputed script, so the random numbers are drawn outside the timing and
 * both sides see the same sizes and slots. The hash table runs link records owned by a vector into
 * the table by pointer, so the records are hashed beforehand and have to stay in place while a
 * table uses them.
 */
#include "foundation/data_allocator.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
    // A fixed churn script: a working set of live blocks of 4 to 64 words;
    // each step frees one chosen block and allocates a new one in its place.
    struct Churn
    {
        static const size_t live = 4096;
        static const size_t steps = 1 << 16;
        // The first 4,096 entries fill the working set and step i takes entry 4,096 + i, which
        // makes 69,632 entries in all.
        std::vector<uint32_t> sizes;     // size of the block allocated at step i
        std::vector<uint32_t> victims;   // slot freed at step i

        Churn()
        {
            // A fixed seed, and plain remainders instead of a library distribution, give the same
            // script in every run.
            std::mt19937 random(42);
            // The remainder is 0 to 60, so a block has 4 to 64 words.
            for (size_t i = 0; i < live + steps; ++i) sizes.push_back(4 + random() % 61);
            for (size_t i = 0; i < steps; ++i) victims.push_back(random() % live);
        }
    };

    const Churn& churn()
    {
        static const Churn script;
        return script;
    }

    // Fills every slot untimed, then times one release and one allocation per iteration, so the
    // number of live blocks is the same after each step.
    template <class Alloc, class Free>
    void runChurn(benchmark::State& state, Alloc allocate, Free release)
    {
        const Churn& script = churn();
        std::vector<uint32_t*> blocks(Churn::live);
        // The size of the block now in each slot: release is handed it along with the pointer.
        std::vector<uint32_t> sizes(Churn::live);
        for (size_t i = 0; i < Churn::live; ++i)
        {
            sizes[i] = script.sizes[i];
            blocks[i] = allocate(sizes[i]);
        }
        size_t step = 0;
        for (auto _ : state)
        {
            const uint32_t slot = script.victims[step];
            release(blocks[slot], sizes[slot]);
            // Overwritten only after the release above, which still needs the old block's size.
            sizes[slot] = script.sizes[Churn::live + step];
            blocks[slot] = allocate(sizes[slot]);
            blocks[slot][0] = uint32_t(step);
            benchmark::DoNotOptimize(blocks[slot]);
            // After 65,536 steps the script starts again on the blocks left by the last pass;
            // sizes follows the real contents, so releases still match.
            step = (step + 1) % Churn::steps;
        }
        for (size_t i = 0; i < Churn::live; ++i) release(blocks[i], sizes[i]);
        state.SetItemsProcessed(state.iterations());
    }

    void BM_DataAllocatorChurn(benchmark::State& state)
    {
        base::Pointer<base::DataAllocator> alloc = new base::DataAllocator();
        runChurn(state,
                 [&](uint32_t n) { return alloc->allocate(n); },
                 [&](uint32_t* b, uint32_t n) { alloc->deallocate(b, n); });
    }
    BENCHMARK(BM_DataAllocatorChurn);

    void BM_MallocChurn(benchmark::State& state)
    {
        runChurn(state,
                 [](uint32_t n) { return static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t))); },
                 [](uint32_t* b, uint32_t) { std::free(b); });
    }
    BENCHMARK(BM_MallocChurn);

    void BM_JenkinsHash(benchmark::State& state)
    {
        const size_t n = size_t(state.range(0));
        std::vector<uint32_t> words(n);
        // The multiplier is odd, so different indices give different words once the product is cut
        // to 32 bits.
        for (size_t i = 0; i < n; ++i) words[i] = uint32_t(i * 2654435761u);
        uint32_t seed = 0;
        for (auto _ : state)
        {
            // Each result seeds the next call, so the calls form a chain and none can be skipped
            // or moved out of the loop.
            seed = jenkinsHash(words.data(), n, seed);
            benchmark::DoNotOptimize(seed);
        }
        state.SetBytesProcessed(state.iterations() * int64_t(n * sizeof(uint32_t)));
    }
    BENCHMARK(BM_JenkinsHash)->Arg(8)->Arg(64)->Arg(1024);

    // The record is itself the table's node, so the benchmark allocates no separate node for an
    // insertion.
    struct Record : HashTable::Node
    {
        uint32_t key;
    };

    std::vector<Record> makeRecords(size_t n)
    {
        std::vector<Record> records(n);
        for (size_t i = 0; i < n; ++i)
        {
            records[i].key = uint32_t(i);
            // Filled in here because insert receives just the node and no key.
            records[i].hash = jenkinsHash(&records[i].key, 1, 0);
        }
        return records;
    }

    const size_t million = 1000000;

    void BM_HashTableInsertMillion(benchmark::State& state)
    {
        std::vector<Record> records = makeRecords(million);
        for (auto _ : state)
        {
            // A new table per iteration puts its growth and destruction into the time too; the
            // same records are linked in again each time.
            HashTable table;
            for (Record& r : records) table.insert(&r);
            benchmark::DoNotOptimize(table.size);
        }
        state.SetItemsProcessed(state.iterations() * int64_t(million));
    }
    BENCHMARK(BM_HashTableInsertMillion)->Unit(benchmark::kMillisecond);

    void BM_HashTableLookupMillion(benchmark::State& state)
    {
        std::vector<Record> records = makeRecords(million);
        HashTable table;
        for (Record& r : records) table.insert(&r);
        for (auto _ : state)
        {
            size_t found = 0;
            for (uint32_t key = 0; key < million; ++key)
            {
                const uint32_t hash = jenkinsHash(&key, 1, 0);
                for (const HashTable::Node* n = table.buckets[table.index(hash)]; n != nullptr; n = n->next)
                {
                    // The stored hash is compared first, so the key is read only when the hashes
                    // agree; the cast holds because nothing but Records was inserted.
                    if (n->hash == hash && static_cast<const Record*>(n)->key == key)
                    {
                        ++found;
                        break;
                    }
                }
            }
            // Keys 0 to 999,999 were all inserted, so a smaller count means a broken chain or
            // index.
            if (found != million) state.SkipWithError("lookup lost a record");
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(state.iterations() * int64_t(million));
    }
    BENCHMARK(BM_HashTableLookupMillion)->Unit(benchmark::kMillisecond);

    void BM_SparseHashTableInsertMillion(benchmark::State& state)
    {
        // A million records under range(0) distinct hashes, inserted in an
        // order unrelated to their addresses, as a state set's entries are:
        // the doublings walk chains whose nodes lie apart.
        std::vector<Record> records(million);
        std::mt19937 rng(7);
        std::vector<uint32_t> pool(size_t(state.range(0)));
        for (uint32_t& h : pool)
        {
            h = rng();
        }
        std::vector<Record*> order(million);
        for (size_t i = 0; i < million; ++i)
        {
            records[i].key = uint32_t(i);
            // With a pool of 20,000 about 50 records share each hash; with 1 << 20 there is less
            // than one record per pool entry on average.
            records[i].hash = pool[rng() % pool.size()];
            order[i] = &records[i];
        }
        // Shuffles pointers, not records, so the insertion order changes while the addresses stay
        // in key order.
        std::shuffle(order.begin(), order.end(), rng);
        for (auto _ : state)
        {
            SparseHashTable table;
            for (Record* r : order) table.insert(r);
            benchmark::DoNotOptimize(table.size);
        }
        state.SetItemsProcessed(state.iterations() * int64_t(million));
    }
    BENCHMARK(BM_SparseHashTableInsertMillion)->Arg(20000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}
