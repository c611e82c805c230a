// Integer-vector storages: storing a present 12-value vector, decoding it,
// and storing a present location vector of 10 processes through its table
// indices, for both kinds.
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "explore/int_storage.h"
#include "foundation/hash.h"
#include "model/edge.h"
#include "model/location.h"

#include <random>
#include <string>
#include <vector>

namespace
{
    const uint32_t valueCount = 12;
    const uint32_t processCount = 10;
    // Has to be a power of two: the loops wrap their index with the mask sampleCount - 1.
    const uint32_t sampleCount = 1024;

    struct Storage
    {
        explicit Storage(int kind)
            : allocator(new base::DataAllocator()),
              ints(storage::createDiscreteStorage(allocator.getPointer(), 0, kind))
        {
        }
        // Declared before ints because members are built in this order: the storage's creation
        // takes the allocator, and ints is destroyed first.
        base::Pointer<base::DataAllocator> allocator;
        base::Pointer<storage::DiscreteStorage> ints;
    };

    /**
     * Variables as a protocol of ten processes keeps them: a lock holding a
     * process number, a turn counter and per-process flags of 0 and 1.
     */
    std::vector<std::vector<int32_t>> variableSamples()
    {
        // The fixed seed gives both storage kinds the same vectors.
        std::mt19937 rng(3);
        std::vector<std::vector<int32_t>> out(sampleCount, std::vector<int32_t>(valueCount));
        for (auto& v : out)
        {
            v[0] = int32_t(rng() % 11);
            v[1] = int32_t(rng() % 100);
            for (uint32_t i = 2; i < valueCount; ++i)
            {
                v[i] = int32_t(rng() % 2);
            }
        }
        return out;
    }

    // Hashes the values as unsigned words with seed 0; storing and looking up go through the same
    // function, so equal vectors carry equal hashes.
    uint32_t hashOf(const std::vector<int32_t>& v)
    {
        return jenkinsHash(reinterpret_cast<const uint32_t*>(v.data()), v.size(), 0);
    }

    // Divides the allocations since before by the iterations: 500 over 1,000 iterations shows as
    // 0.5. Calls to operator new are counted, direct calls to malloc are not.
    void reportAllocations(benchmark::State& state, size_t before)
    {
        state.counters["allocs"] = benchmark::Counter(double(heapcount::allocations - before),
                                                      benchmark::Counter::kAvgIterations);
    }

    void BM_StoreIntsPresent(benchmark::State& state)
    {
        const auto samples = variableSamples();
        std::vector<uint32_t> hashes;
        Storage st(int(state.range(0)));
        for (const auto& v : samples)
        {
            hashes.push_back(hashOf(v));
            // Storing every sample once up front means that the timed calls find their vector
            // already present.
            st.ints->storeInts(v.data(), valueCount, hashes.back());
        }
        size_t k = 0;
        // Read after the fill, so that the allocations of the set-up stay out of the figure.
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(st.ints->storeInts(samples[k].data(), valueCount, hashes[k]));
            // Goes from 1,023 back to 0, since 1,024 & 1,023 is 0.
            k = (k + 1) & (sampleCount - 1);
        }
        reportAllocations(state, before);
    }

    void BM_DecodeInts(benchmark::State& state)
    {
        const auto samples = variableSamples();
        std::vector<storage::int_handle_t> handles;
        Storage st(int(state.range(0)));
        for (const auto& v : samples)
        {
            // The handle returned here is all that the timed loop passes in to get the values
            // back.
            handles.push_back(st.ints->storeInts(v.data(), valueCount, hashOf(v)));
        }
        // One buffer reused for every decode, with room for all 12 values, so the loop itself
        // allocates nothing.
        std::vector<int32_t> out(valueCount);
        size_t k = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(st.ints->decodeInts(out.data(), handles[k]));
            // Makes the compiler treat the decoded values as read, so that the writes to out are
            // kept.
            benchmark::ClobberMemory();
            k = (k + 1) & (sampleCount - 1);
        }
    }

    void BM_StoreRelativePresent(benchmark::State& state)
    {
        // Ten processes of 8 locations each, one table.
        LocationTable table(processCount * 8);
        for (uint32_t p = 0; p < processCount; ++p)
        {
            for (uint32_t l = 0; l < 8; ++l)
            {
                // Added process by process, which is the order that the index p * 8 + l below
                // relies on: location 2 of process 3 is at 26.
                table.addLocation(int32_t(p), int32_t(l), "l" + std::to_string(l), false, false);
            }
        }
        std::mt19937 rng(5);
        std::vector<std::vector<const Location*>> samples(sampleCount);
        std::vector<uint32_t> hashes;
        for (auto& v : samples)
        {
            std::vector<uint32_t> ids;
            for (uint32_t p = 0; p < processCount; ++p)
            {
                // Most processes idle in their first location.
                const uint32_t l = rng() % 3 == 0 ? rng() % 8 : 0;
                // About 71% of the entries are a first location: two thirds by the first draw, and
                // one in eight of the rest by the second.
                ids.push_back(p * 8 + l);
                // Pointers into the table, taken once all locations have been added; the table has
                // to outlive the samples.
                v.push_back(&table.at(int32_t(p * 8 + l)));
            }
            // Hashes the indices and not the pointers, so the hashes do not depend on where the
            // table lies in memory.
            hashes.push_back(jenkinsHash(ids.data(), ids.size(), 0));
        }
        Storage st(int(state.range(0)));
        for (size_t k = 0; k < sampleCount; ++k)
        {
            // Passes the table's first location as the base against which the pointers are stored;
            // the timed call has to use the same base and hash to meet the stored vector.
            st.ints->storeRelative(samples[k].data(), processCount, table.first(), hashes[k]);
        }
        size_t k = 0;
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(
                st.ints->storeRelative(samples[k].data(), processCount, table.first(), hashes[k]));
            k = (k + 1) & (sampleCount - 1);
        }
        reportAllocations(state, before);
    }
}

// The argument is the kind handed to createDiscreteStorage, so each benchmark runs once per kind
// on identical samples.
BENCHMARK(BM_StoreIntsPresent)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeInts)->Arg(0)->Arg(1);
BENCHMARK(BM_StoreRelativePresent)->Arg(0)->Arg(1);
