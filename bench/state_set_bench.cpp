// State sets at dimension 11 (ten clocks): insertion of covered and of new
// states and lookup, against 1, 4 or 16 stored zones of the same discrete
// part, with plain and compact storages; the passed/waiting round trip.
#include "explore/passed_waiting_list.h"
#include "explore/state_order.h"
#include "explore/storage_state_set.h"
#include "explore/tests/state_fixture.h"
#include "pipeline/properties.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
    using fixture::matrix_t;
    using fixture::TestState;
    using Key = AbstractStateSet::Key;

    const uint32_t dim = 11;
    const StateShape shape{3, 4, 1, dim};

    // A closed zone with many finite entries: every clock within one of the
    // next, x1 in [lo, lo + 1] (or [lo, lo + 1) when inside), the last clock
    // at most lo + 8.
    matrix_t zoneAt(int32_t lo, bool inside = false)
    {
        matrix_t m = fixture::unconstrained(dim);
        for (uint32_t j = 1; j + 1 < dim; ++j)
        {
            dbm_constrain(m.data(), dim, j, j + 1, dbm_bound(1, false));
            dbm_constrain(m.data(), dim, j + 1, j, dbm_bound(1, false));
        }
        dbm_constrain(m.data(), dim, dim - 1, 0, dbm_bound(lo + 8, false));
        dbm_constrain(m.data(), dim, 1, 0, dbm_bound(lo + 1, inside));
        dbm_constrain(m.data(), dim, 0, 1, dbm_bound(-lo, false));
        return m;
    }

    TestState makeState(const matrix_t& m)
    {
        TestState s(shape);
        s.locations = {fixture::location(1), fixture::location(2), fixture::location(3)};
        s.integers = {0, 1, -1, 3};
        s.metas = {0};
        s.setMatrix(m);
        return s;
    }

    /** A set holding `zones` incomparable zones of one discrete part (x1 in [0,1], [2,3], ...). */
    std::unique_ptr<StorageStateSet> filledSet(int zones, bool compact)
    {
        std::unique_ptr<StorageStateSet> set(new StorageStateSet(shape));
        set->setProperty(verifier::REDUCE, &compact);
        set->setLocationTable(&fixture::locationTable());
        set->prepare();
        for (int k = 0; k < zones; ++k)
        {
            TestState s = makeState(zoneAt(2 * k));
            StateParts parts = s.parts();
            Key key = nullptr;
            set->insertState(parts, false, key, false);
        }
        return set;
    }

    // Covered by the oldest entry, which comes last in its chain.
    void insertCovered(benchmark::State& state)
    {
        auto set = filledSet(int(state.range(0)), state.range(1) != 0);
        TestState s = makeState(zoneAt(0, true));
        StateParts parts = s.parts();
        Key key = nullptr;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(set->insertState(parts, true, key, false));
        }
    }

    // Stored beside the others (then removed again, which the figure includes).
    void insertNew(benchmark::State& state)
    {
        auto set = filledSet(int(state.range(0)), state.range(1) != 0);
        TestState s = makeState(zoneAt(100));
        StateParts parts = s.parts();
        for (auto _ : state)
        {
            Key key = nullptr;
            set->insertState(parts, true, key, false);
            set->removeKey(key);
            set->unlock(key);
        }
    }

    void containsCovered(benchmark::State& state)
    {
        auto set = filledSet(int(state.range(0)), state.range(1) != 0);
        TestState s = makeState(zoneAt(0, true));
        StateParts parts = s.parts();
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(set->containsState(parts));
        }
    }

    void containsNot(benchmark::State& state)
    {
        auto set = filledSet(int(state.range(0)), state.range(1) != 0);
        TestState s = makeState(zoneAt(100));
        StateParts parts = s.parts();
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(set->containsState(parts));
        }
    }

    void zoneArgs(benchmark::internal::Benchmark* b)
    {
        b->ArgNames({"zones", "compact"});
        for (int compact : {0, 1})
        {
            for (int zones : {1, 4, 16})
            {
                b->Args({zones, compact});
            }
        }
    }

    BENCHMARK(insertCovered)->Apply(zoneArgs);
    BENCHMARK(insertNew)->Apply(zoneArgs);
    BENCHMARK(containsCovered)->Apply(zoneArgs);
    BENCHMARK(containsNot)->Apply(zoneArgs);
}
