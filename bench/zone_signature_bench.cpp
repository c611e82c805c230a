// The signature of a closed matrix at the dimensions of the benchmark
// models, and searches of a warm signature index shaped like the zones of
// one discrete part: clock orders of a few clocks, each clock a little
// above the next, added either as a walk (each order two clocks swapped
// from the one before, as successors come near their source) or shuffled
// at random. A search for the signature of a zone already held stops at
// its first answer, as an insertion does that finds its zone included;
// one for a zone not held reads every candidate.
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "explore/zone_signature.h"
#include "zones/dbm.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace
{
    /** The closed zone where the clocks follow the order given, each at most gap above the next. */
    std::vector<encbound_t> orderedZone(const std::vector<uint32_t>& order, uint32_t n, std::mt19937& rng)
    {
        std::vector<encbound_t> m(size_t(n) * n);
        dbm_set_unconstrained(m.data(), n);
        for (size_t k = 0; k + 1 < order.size(); ++k)
        {
            const int32_t gap = int32_t(rng() % 3) + 1;
            dbm_constrain(m.data(), n, order[k + 1], order[k], dbm_bound(0, rng() % 2 == 0));
            dbm_constrain(m.data(), n, order[k], order[k + 1], dbm_bound(gap, false));
        }
        dbm_constrain(m.data(), n, order.front(), 0, dbm_bound(int32_t(rng() % 20) + 5, false));
        return m;
    }

    /** Signatures of zones of dimension n, of orders of its clocks as a walk or at random. */
    std::vector<ZoneSignature> signatures(uint32_t n, size_t count, uint32_t seed, bool walk)
    {
        std::mt19937 rng(seed);
        std::vector<uint32_t> order(n - 1);
        std::iota(order.begin(), order.end(), 1u);
        std::vector<ZoneSignature> out;
        out.reserve(count);
        for (size_t k = 0; k < count; ++k)
        {
            if (walk)
            {
                const size_t k = rng() % (order.size() - 1);
                std::swap(order[k], order[k + 1]);
            }
            else
            {
                std::shuffle(order.begin(), order.end(), rng);
            }
            const std::vector<encbound_t> m = orderedZone(order, n, rng);
            out.push_back(ZoneSignature::of(m.data(), n));
        }
        return out;
    }

    void BM_Signature(benchmark::State& state)
    {
        const uint32_t n = uint32_t(state.range(0));
        std::mt19937 rng(77);
        std::vector<std::vector<encbound_t>> zones;
        std::vector<uint32_t> order(n - 1);
        std::iota(order.begin(), order.end(), 1u);
        for (int k = 0; k < 64; ++k)
        {
            std::shuffle(order.begin(), order.end(), rng);
            zones.push_back(orderedZone(order, n, rng));
        }
        size_t k = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(ZoneSignature::of(zones[k++ & 63].data(), n));
        }
    }

    /** Searches of an index of range(0) items of dimension range(1); range(2) 1: for held
        ones; range(3) 1: added as a walk. */
    void BM_Search(benchmark::State& state)
    {
        const size_t items = size_t(state.range(0));
        const uint32_t n = uint32_t(state.range(1));
        const bool held = state.range(2) != 0;
        const bool walk = state.range(3) != 0;
        const std::vector<ZoneSignature> stored = signatures(n, items, 11, walk);
        const std::vector<ZoneSignature> asked = held ? stored : signatures(n, 4096, 12, walk);
        SignatureIndex index;
        for (size_t o = 0; o < stored.size(); ++o)
        {
            index.insert(stored[o], uint32_t(o));
        }
        SignatureIndex::Search search;
        SignatureIndex::Item item;
        std::mt19937 rng(13);
        size_t answers = 0;
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            const ZoneSignature& s = asked[rng() % asked.size()];
            search.start(index, s, true);
            while (search.next(item))
            {
                ++answers;
                if (held)
                {
                    break;
                }
            }
        }
        state.counters["answers"] = benchmark::Counter(double(answers), benchmark::Counter::kAvgIterations);
        state.counters["allocs"] = benchmark::Counter(double(heapcount::allocations - before),
                                                      benchmark::Counter::kAvgIterations);
    }
}

BENCHMARK(BM_Signature)->Arg(5)->Arg(9)->Arg(10)->Arg(13);
BENCHMARK(BM_Search)
    ->Args({200, 9, 1, 1})
    ->Args({5040, 9, 1, 1})
    ->Args({40320, 10, 1, 1})
    ->Args({5040, 9, 0, 1})
    ->Args({40320, 10, 0, 1})
    ->Args({5040, 9, 1, 0})
    ->Args({40320, 10, 1, 0})
    ->Args({40320, 10, 0, 0});
