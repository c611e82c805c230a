// Zone storages on zones of dimension 11 shaped like the states of a
// ten-process mutual-exclusion protocol with delay bound 10: each clock reset
// at its own time, some bounded by the invariant x <= 10, time let pass.
// Store of a present zone, store of a new one (with its release), exact
// relation, and the bytes a stored zone takes, node included.
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "explore/zone_storage.h"
#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"

#include <random>
#include <vector>

namespace
{
    using matrix_t = std::vector<encbound_t>;
    const uint32_t dim = 11;
    const int delayBound = 10;

    matrix_t protocolZone(std::mt19937& rng)
    {
        matrix_t m(size_t(dim) * dim, DBM_LEQ_ZERO);
        std::vector<bool> waiting(dim);
        for (uint32_t step = 0; step < 3 * dim; ++step)
        {
            dbm_delay(m.data(), dim);
            for (uint32_t c = 1; c < dim; ++c)
            {
                if (waiting[c] && !dbm_constrain(m.data(), dim, c, 0, dbm_bound(delayBound, false)))
                {
                    return protocolZone(rng);
                }
            }
            const uint32_t c = 1 + rng() % (dim - 1);
            dbm_set_clock_value(m.data(), dim, c, 0);
            waiting[c] = rng() % 2 == 0;
        }
        dbm_delay(m.data(), dim);
        for (uint32_t c = 1; c < dim; ++c)
        {
            if (waiting[c])
            {
                dbm_constrain(m.data(), dim, c, 0, dbm_bound(delayBound, false));
            }
        }
        return m;
    }

    struct Samples
    {
        std::vector<matrix_t> zones;
        std::vector<uint32_t> hashes;

        explicit Samples(size_t count)
        {
            std::mt19937 rng(2026);
            while (zones.size() < count)
            {
                zones.push_back(protocolZone(rng));
                const matrix_t& z = zones.back();
                hashes.push_back(jenkinsHash(reinterpret_cast<const uint32_t*>(z.data()), z.size(), 0));
            }
        }
    };

    const Samples& samples()
    {
        static const Samples s(256);
        return s;
    }

    struct Storage
    {
        explicit Storage(int kind)
            : allocator(new base::DataAllocator()),
              zones(static_cast<storage::AbstractZoneStorage*>(
                  storage::createZoneStorage(allocator.getPointer(), 0, kind)))
        {
        }
        base::Pointer<base::DataAllocator> allocator;
        base::Pointer<storage::AbstractZoneStorage> zones;
    };

    void reportAllocations(benchmark::State& state, size_t before)
    {
        state.counters["allocs"] = benchmark::Counter(double(heapcount::allocations - before),
                                                      benchmark::Counter::kAvgIterations);
    }

    void BM_StorePresent(benchmark::State& state)
    {
        const Samples& s = samples();
        Storage st(int(state.range(0)));
        for (size_t k = 0; k < s.zones.size(); ++k)
        {
            st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]);
        }
        size_t k = 0;
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]));
            k = (k + 1) & 255;
        }
        reportAllocations(state, before);
    }

    void BM_StoreNewAndRelease(benchmark::State& state)
    {
        const Samples& s = samples();
        Storage st(int(state.range(0)));
        size_t k = 0;
        for (auto _ : state)
        {
            storage::zone_handle_t h = st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]);
            st.zones->releaseZone(h);
            k = (k + 1) & 255;
        }
    }

    void BM_Relation(benchmark::State& state)
    {
        const Samples& s = samples();
        Storage st(int(state.range(0)));
        std::vector<storage::zone_handle_t> handles;
        for (size_t k = 0; k < s.zones.size(); ++k)
        {
            handles.push_back(st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]));
        }
        size_t k = 0;
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            // The given zone against the stored zone of its neighbour: mostly different, some included.
            benchmark::DoNotOptimize(st.zones->relation(s.zones[k].data(), dim, handles[(k + 1) & 255]));
            k = (k + 1) & 255;
        }
        reportAllocations(state, before);
    }

    void BM_DecodeThenRelation(benchmark::State& state)
    {
        const Samples& s = samples();
        Storage st(int(state.range(0)));
        std::vector<storage::zone_handle_t> handles;
        for (size_t k = 0; k < s.zones.size(); ++k)
        {
            handles.push_back(st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]));
        }
        matrix_t out(size_t(dim) * dim);
        size_t k = 0;
        for (auto _ : state)
        {
            st.zones->decodeZone(out.data(), handles[(k + 1) & 255]);
            benchmark::DoNotOptimize(dbm_relation(s.zones[k].data(), out.data(), dim));
            k = (k + 1) & 255;
        }
    }

    void BM_BytesPerZone(benchmark::State& state)
    {
        const Samples& s = samples();
        Storage st(int(state.range(0)));
        size_t words = 0;
        for (size_t k = 0; k < s.zones.size(); ++k)
        {
            storage::zone_handle_t h = st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]);
            // The allocator hands out whole pointers.
            const size_t unit = sizeof(void*) / sizeof(uint32_t);
            words += (st.zones->nodeWords(h) + unit - 1) / unit * unit;
        }
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(words);
        }
        state.counters["bytes"] = double(words * sizeof(uint32_t)) / double(s.zones.size());
    }
}

BENCHMARK(BM_StorePresent)->DenseRange(0, 4);
BENCHMARK(BM_StoreNewAndRelease)->DenseRange(0, 4);
BENCHMARK(BM_Relation)->DenseRange(0, 4);
BENCHMARK(BM_DecodeThenRelation)->Arg(2)->Arg(4);
BENCHMARK(BM_BytesPerZone)->DenseRange(0, 4)->Iterations(1);
