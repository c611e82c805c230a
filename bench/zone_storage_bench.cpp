// Zone storages on the zones of dimension 11 of Fischer's protocol for ten
// processes (k = 10), taken from a breadth-first search through the
// successor chain with maximal-bound extrapolation; and, for comparison,
// random zones shaped like them. Store of a present zone, store of a new one
// (with its release), exact relation, and the bytes a stored zone takes,
// node included.
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "explore/tests/search_harness.h"
#include "explore/zone_storage.h"
#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"

#include <deque>
#include <random>
#include <set>
#include <vector>

namespace
{
    using matrix_t = std::vector<encbound_t>;
    const uint32_t dim = 11;
    // The invariant bound of protocolZone: a waiting clock is held at or below 10 after each
    // delay.
    const int delayBound = 10;

    // Imitates a run of the protocol. In each of 33 steps time passes, the waiting clocks are held
    // to delayBound, and one clock drawn at random is reset and becomes waiting or free by a coin
    // toss. The result depends only on where the generator stands, so one seed gives the same
    // zones in the same order.
    matrix_t protocolZone(std::mt19937& rng)
    {
        // With every entry at <= 0 all clocks equal 0, the single point from which the run starts.
        matrix_t m(size_t(dim) * dim, DBM_LEQ_ZERO);
        std::vector<bool> waiting(dim);
        for (uint32_t step = 0; step < 3 * dim; ++step)
        {
            dbm_delay(m.data(), dim);
            for (uint32_t c = 1; c < dim; ++c)
            {
                // The delay has just lifted all upper bounds, so the bound is put back on the
                // waiting clocks in every step. dbm_constrain answers false when it leaves the
                // zone empty.
                if (waiting[c] && !dbm_constrain(m.data(), dim, c, 0, dbm_bound(delayBound, false)))
                {
                    // The retry goes on in the same random sequence; a generator seeded afresh
                    // here would draw the same steps again.
                    return protocolZone(rng);
                }
            }
            // Draws a clock from 1 to 10. Clock 0 is the reference clock and must not be reset.
            const uint32_t c = 1 + rng() % (dim - 1);
            dbm_set_clock_value(m.data(), dim, c, 0);
            waiting[c] = rng() % 2 == 0;
        }
        dbm_delay(m.data(), dim);
        for (uint32_t c = 1; c < dim; ++c)
        {
            if (waiting[c])
            {
                // The answer needs no check: before the last delay every waiting clock was at most
                // 10, either held there in the last step or just reset to 0, so those points
                // remain in the zone.
                dbm_constrain(m.data(), dim, c, 0, dbm_bound(delayBound, false));
            }
        }
        return m;
    }

    // Two parallel vectors: hashes[k] belongs to zones[k], and the benchmarks pass both to
    // storeZone under one index. Extend them through add, which keeps their lengths equal.
    struct Samples
    {
        std::vector<matrix_t> zones;
        std::vector<uint32_t> hashes;

        void add(const matrix_t& z, uint32_t hash)
        {
            zones.push_back(z);
            hashes.push_back(hash);
        }
    };

    /** Keeps every state whose discrete part and zone are new; gives the others back. */
    class Collect : public pipeline::Sink<harness::Pair>
    {
    public:
        // Takes over the state whatever happens and answers true in every case. A state that is
        // kept belongs to the frontier until the search feeds it to the transition filter or
        // releases it at the end.
        bool tryPut(harness::Pair* pair) override
        {
            SymbolicState* s = pair->first;
            // Extrapolation comes before the key is built, so zones that differ only beyond the
            // maximal bounds count as one and the search does not run on through ever larger
            // bounds.
            s->zone.extrapolateMaxBounds(bounds.data());
            // Only the single pointer m receives a matrix below, so exactly one zone is required
            // here.
            if (s->zone.size() != 1)
            {
                s->releaseState();
                return true;
            }
            const encbound_t* m = nullptr;
            s->zone.collectMatrices(&m);
            // The key is the 121 matrix entries, then one local index per process, then the
            // integers. These lengths are the same for all states of the system, so no separators
            // are needed.
            std::vector<int32_t> key(m, m + dim * dim);
            for (uint32_t p = 0; p < s->processCount; ++p)
            {
                key.push_back(s->locations[p]->localIndex);
            }
            for (int32_t k = 0; k < s->integers.count; ++k)
            {
                key.push_back(s->integers.values[k]);
            }
            if (!seen.insert(key).second)
            {
                s->releaseState();
                return true;
            }
            // The matrix is copied because the state is handed on once the frontier reaches it. A
            // zone seen again with another discrete part is added again, so samples may hold equal
            // zones.
            found.add(matrix_t(m, m + dim * dim), s->zone.hash());
            frontier.push_back(s);
            return true;
        }

        std::vector<int32_t> bounds = harness::fischerBounds(int32_t(dim - 1));
        std::set<std::vector<int32_t>> seen;
        std::deque<SymbolicState*> frontier;
        Samples found;
    };

    /** The last `count` of the first `explored` states of a breadth-first search. */
    Samples fischerSamples(size_t count, size_t explored)
    {
        ftest::Model model;
        harness::buildFischer(model, int32_t(dim - 1));
        System* system = model.system.getPointer();
        TransitionFilter transition;
        ftest::CopyStep copy;
        SuccessorFilter successor;
        DelayFilter delay;
        Collect out;
        const int32_t level = 0;
        for (pipeline::Connectable* c : std::vector<pipeline::Connectable*>{&transition, &successor})
        {
            c->setProperty(verifier::SYSTEM, system);
            c->setProperty(verifier::SPACEOPT, &level);
            c->prepare();
        }
        // The states go round in a ring: transition, copy, successor, delay, Collect, and through
        // its frontier back to transition. All links must stand before the first tryPut.
        transition.setSink(&copy);
        copy.setSink(&successor);
        successor.setSink(&delay);
        delay.setSink(&out);
        harness::Pair initial(system->getInitialState(), ConstEdgeArray());
        initial.first->tag = 1;
        // The initial state enters at the delay filter: it has to be delayed and extrapolated like
        // the others, but no transition leads to it.
        delay.tryPut(&initial);
        size_t taken = 0;
        // Taking from the front while Collect appends at the back gives the breadth-first order.
        // An exhausted frontier ends the search before the limit.
        while (!out.frontier.empty() && taken < explored)
        {
            SymbolicState* s = out.frontier.front();
            out.frontier.pop_front();
            ++taken;
            transition.tryPut(s);
        }
        // States found but not yet explored still belong to the frontier, and nothing else gives
        // them back.
        for (SymbolicState* s : out.frontier)
        {
            s->releaseState();
        }
        Samples last;
        // The zones found include those of states still in the frontier, so the tail holds the
        // ones discovered last. With 1000 found and a count of 256, from is 744; with 200 found it
        // is 0 and fewer than count are returned.
        const size_t from = out.found.zones.size() > count ? out.found.zones.size() - count : 0;
        for (size_t k = from; k < out.found.zones.size(); ++k)
        {
            last.add(out.found.zones[k], out.found.hashes[k]);
        }
        return last;
    }

    Samples randomSamples(size_t count)
    {
        Samples s;
        // A fixed seed, so each run measures the same zones.
        std::mt19937 rng(2026);
        while (s.zones.size() < count)
        {
            const matrix_t z = protocolZone(rng);
            s.add(z, jenkinsHash(reinterpret_cast<const uint32_t*>(z.data()), z.size(), 0));
        }
        return s;
    }

    // 256 zones: the samples and their stored nodes stay in the caches.
    const Samples& samples(bool random = false)
    {
        // Both sets are made on the first call, whichever one is asked for. The benchmarks call
        // this ahead of their timed loops, which keeps the search out of the measurements. The
        // count 256 goes with the mask 255 that wraps the index in those loops; change them
        // together.
        static const Samples fischer = fischerSamples(256, 20000);
        static const Samples shaped = randomSamples(256);
        return random ? shaped : fischer;
    }

    // The allocator is declared first because createZoneStorage needs it while zones is
    // initialised. Members are destroyed in reverse, so the storage's pointer goes before the
    // allocator's.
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

    // Reports the heap allocations per iteration. The caller must read `before` after its setup,
    // right ahead of the loop, or the setup's allocations are spread over the iterations as well.
    void reportAllocations(benchmark::State& state, size_t before)
    {
        state.counters["allocs"] = benchmark::Counter(double(heapcount::allocations - before),
                                                      benchmark::Counter::kAvgIterations);
    }

    // Each sample is stored once in the setup and never released, so every timed store meets a
    // zone that is there already.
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

    // The same measurement as BM_StorePresent on the random zones; a gap between the two shows how
    // much the result depends on the zones' origin.
    void BM_StorePresentRandomZones(benchmark::State& state)
    {
        const Samples& s = samples(true);
        Storage st(int(state.range(0)));
        for (size_t k = 0; k < s.zones.size(); ++k)
        {
            st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]);
        }
        size_t k = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]));
            k = (k + 1) & 255;
        }
    }

    // The storage starts empty and each zone is released before the next store, so every store
    // meets an absent zone, even where two samples are equal.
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

    // A million zones of three clocks, in a storage as the state sets make
    // it (two zones a bucket): its table and nodes lie far outside the caches.
    const uint32_t manyDim = 3;
    const uint32_t manyZones = 1000000;

    // Bounds clock 1 by the remainder and clock 2 by the quotient of k by 2048: k = 5000 gives 904
    // and 2. The pair determines k, so different numbers give different zones.
    matrix_t manyZone(uint32_t k)
    {
        matrix_t m(size_t(manyDim) * manyDim);
        dbm_set_unconstrained(m.data(), manyDim);
        dbm_constrain(m.data(), manyDim, 1, 0, dbm_bound(int32_t(k % 2048), false));
        dbm_constrain(m.data(), manyDim, 2, 0, dbm_bound(int32_t(k / 2048), false));
        return m;
    }

    uint32_t manyHash(const matrix_t& m)
    {
        return jenkinsHash(reinterpret_cast<const uint32_t*>(m.data()), m.size(), 0);
    }

    struct ManyStorage
    {
        explicit ManyStorage(int kind)
            : allocator(new base::DataAllocator()),
              zones(static_cast<storage::AbstractZoneStorage*>(
                  storage::createZoneStorage(allocator.getPointer(), -1, kind)))
        {
        }
        base::Pointer<base::DataAllocator> allocator;
        base::Pointer<storage::AbstractZoneStorage> zones;
    };

    /** Fills an empty storage with the million zones: new zones and the doublings. */
    void BM_StoreMillionNew(benchmark::State& state)
    {
        std::vector<matrix_t> zones;
        std::vector<uint32_t> hashes;
        // Matrices and hashes are made ahead of the timed loop, which then measures the storage
        // alone.
        for (uint32_t k = 0; k < manyZones; ++k)
        {
            zones.push_back(manyZone(k));
            hashes.push_back(manyHash(zones.back()));
        }
        for (auto _ : state)
        {
            // A fresh storage in each iteration keeps all the zones new. Its construction and
            // destruction are timed too.
            ManyStorage st(int(state.range(0)));
            for (uint32_t k = 0; k < manyZones; ++k)
            {
                st.zones->storeZone(zones[k].data(), manyDim, hashes[k]);
            }
            benchmark::DoNotOptimize(st.zones->getCount());
        }
        state.SetItemsProcessed(state.iterations() * int64_t(manyZones));
    }

    /** Of the million stored zones, stores of present ones (in a scattered order) and of absent ones. */
    void BM_StoreAmongMillion(benchmark::State& state)
    {
        ManyStorage st(int(state.range(0)));
        for (uint32_t k = 0; k < manyZones; ++k)
        {
            const matrix_t m = manyZone(k);
            st.zones->storeZone(m.data(), manyDim, manyHash(m));
        }
        const bool present = state.range(1) != 0;
        std::mt19937 rng(5);
        std::vector<matrix_t> probes;
        std::vector<uint32_t> hashes;
        for (uint32_t k = 0; k < 4096; ++k)
        {
            // Absent probes are numbered from 1000000, whose bounds are 576 and 488, just past the
            // last stored zone with 575 and 488.
            probes.push_back(manyZone(present ? rng() % manyZones : manyZones + k));
            hashes.push_back(manyHash(probes.back()));
        }
        size_t k = 0;
        for (auto _ : state)
        {
            storage::zone_handle_t h = st.zones->storeZone(probes[k].data(), manyDim, hashes[k]);
            // Without the release an absent zone would stay, and would be present when the probes
            // come round again after 4096 iterations.
            st.zones->releaseZone(h);
            k = (k + 1) & 4095;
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

    // The yardstick for BM_Relation: it compares the same pairs, but writes the stored zone out as
    // a full matrix first.
    void BM_DecodeThenRelation(benchmark::State& state)
    {
        const Samples& s = samples();
        Storage st(int(state.range(0)));
        std::vector<storage::zone_handle_t> handles;
        for (size_t k = 0; k < s.zones.size(); ++k)
        {
            handles.push_back(st.zones->storeZone(s.zones[k].data(), dim, s.hashes[k]));
        }
        // One buffer serves all iterations, so no allocation of it is timed.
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
            // The allocator hands out whole pointers. Equal zones under
            // equal hashes are counted once per sample all the same.
            const size_t unit = sizeof(void*) / sizeof(uint32_t);
            // Rounds the node up to whole pointers. With 8-byte pointers the unit is 2 words, so a
            // node of 7 words counts as 8.
            words += (st.zones->nodeWords(h) + unit - 1) / unit * unit;
        }
        // The size is already known here; the loop only gives the library its iterations, and its
        // time means nothing.
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(words);
        }
        state.counters["bytes"] = double(words * sizeof(uint32_t)) / double(s.zones.size());
    }
}

// The argument is the storage kind given to createZoneStorage. DenseRange includes both ends, so
// kinds 0 to 4 are run.
BENCHMARK(BM_StorePresent)->DenseRange(0, 4);
BENCHMARK(BM_StorePresentRandomZones)->DenseRange(0, 4);
BENCHMARK(BM_StoreNewAndRelease)->DenseRange(0, 4);
BENCHMARK(BM_Relation)->DenseRange(0, 4);
BENCHMARK(BM_DecodeThenRelation)->Arg(2)->Arg(4);
BENCHMARK(BM_StoreMillionNew)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
// The second argument chooses the probes: 1 for present zones, 0 for absent ones.
BENCHMARK(BM_StoreAmongMillion)->Args({2, 1})->Args({2, 0})->Args({4, 1})->Args({4, 0});
BENCHMARK(BM_BytesPerZone)->DenseRange(0, 4)->Iterations(1);
