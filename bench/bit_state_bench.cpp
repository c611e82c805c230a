// Bit-state hashing: the bit test and set on random indices of a 2^27-bit
// table, the list's round trip of one new state at dimension 11 beside the
// simple list's and the zone hash alone, the resident memory of a fresh
// 512 MiB table, and whole searches of Fischer's protocol for ten processes
// at 27 and 32 hash bits with the peak resident set and the waiting set's
// peak.
#include "explore/bit_state.h"
#include "explore/passed_waiting_list.h"
#include "explore/tests/compiled_model.h"
#include "explore/tests/search_harness.h"
#include "pipeline/properties.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    using bench::Pair;
    using bench::memoryUse;
    using bench::DropSink;
    void bitTestAndSet(benchmark::State& state)
    {
        BitTable table;
        table.allocate(27);
        std::mt19937 rng(1);
        std::vector<uint32_t> indices(1 << 20);
        for (uint32_t& i : indices)
        {
            i = rng() >> 5;
        }
        size_t k = 0;
        uint64_t fresh = 0;
        for (auto _ : state)
        {
            fresh += table.testAndSet(indices[k]);
            k = (k + 1) & (indices.size() - 1);
        }
        benchmark::DoNotOptimize(fresh);
    }
    BENCHMARK(bitTestAndSet);

    /** Ten clocks, two integers, three processes; the prototype state of the round trips. */
    struct RoundTripModel
    {
        ftest::Model model;
        RoundTripModel()
        {
            for (int k = 0; k < 10; ++k)
            {
                model.clock("x" + std::to_string(k));
            }
            model.variable("v", 0, 1000000, 0);
            model.variable("w", 0, 10, 3);
            for (int p = 0; p < 3; ++p)
            {
                model.locations(model.process("P" + std::to_string(p)), 2);
            }
            model.build();
        }
        SymbolicState* prototype()
        {
            SymbolicState* s = model.state({1, 0, 1}, {0, 3});
            for (uint32_t k = 1; k < 11; ++k)
            {
                s->zone.constrainOne(k, 0, dbm_bound(int32_t(10 + k), false));
            }
            return s;
        }
    };

    // One new state per iteration: offered, taken, read back and released
    // with removal (so no bit is set and the list stays empty). Kind 0 the
    // simple list over the storage set, 1 the bit-state list.
    void roundTrip(benchmark::State& state)
    {
        RoundTripModel m;
        std::unique_ptr<PassedWaitingList> list;
        if (state.range(0) == 0)
        {
            list.reset(makeSimplePassedWaitingList(ORDER_QUEUE, 0));
        }
        else
        {
            list.reset(makeBitStateHashingPassedWaitingList(ORDER_QUEUE));
        }
        const bool compact = false;
        list->setProperty(verifier::REDUCE, &compact);
        list->setProperty(verifier::SYSTEM, m.model.system.getPointer());
        list->prepare();
        DropSink sink;
        list->setSink(&sink);
        StateGuard prototype(m.prototype());
        StateGuard out(m.model.system->allocateState());
        int32_t value = 0;
        for (auto _ : state)
        {
            SymbolicState* s = prototype->clone();
            s->integers.values[0] = ++value & 4095;
            Pair pair(s, ConstEdgeArray());
            list->tryPut(&pair);
            SymbolicStateReference* reference = nullptr;
            list->tryGet(&reference);
            reference->writeTo(out.get());
            reference->release(true);
        }
    }
    BENCHMARK(roundTrip)->ArgName("bitstate")->Arg(0)->Arg(1);

    void zoneHash(benchmark::State& state)
    {
        RoundTripModel m;
        StateGuard prototype(m.prototype());
        uint32_t seed = 0;
        for (auto _ : state)
        {
            seed = prototype->zone.hash(seed);
        }
        benchmark::DoNotOptimize(seed);
    }
    BENCHMARK(zoneHash);

    void freshTable(benchmark::State& state)
    {
        uint64_t before = 0, after = 0, peak = 0;
        uint64_t bytes = 0;
        for (auto _ : state)
        {
            memoryUse(before, peak);
            BitTable table;
            table.allocate(32);
            memoryUse(after, peak);
            bytes = table.bytes();
        }
        state.counters["table MiB"] = double(bytes) / (1024.0 * 1024.0);
        state.counters["resident KiB"] = double(after > before ? after - before : 0) / 1024.0;
    }
    BENCHMARK(freshTable)->Iterations(1);

    // A whole search of the compiled Fischer 10 model through the bit-state
    // list; the counters give the explored states, states per second, the
    // peak resident set and the waiting set's peak.
    void fischerBitState(benchmark::State& state)
    {
        std::string text = bench::readModel("fischer_10.xml");
        if (text.empty())
        {
            text = harness::fischerText(10);
        }
        harness::CompiledModel compiled(text);
        const uint32_t bits = uint32_t(state.range(0));
        harness::Options options;
        options.lowerUpperOf = harness::fischerLowerUpper();
        BitStateHashingPassedWaitingList* list = nullptr;
        options.makeList = [&]() {
            list = makeBitStateHashingPassedWaitingList(ORDER_QUEUE);
            list->setProperty(verifier::PASSEDSIZE, &bits);
            return list;
        };
        int waitingPeak = 0;
        options.onStored = [&](const SymbolicState*) {
            waitingPeak = std::max(waitingPeak, list->getStateSet()->getSize());
        };
        harness::Counts counts;
        uint64_t resident = 0, peak = 0;
        for (auto _ : state)
        {
            counts = harness::search(compiled.system.getPointer(), options);
        }
        memoryUse(resident, peak);
        state.counters["explored"] = double(counts.explored);
        state.counters["stored"] = double(counts.stored);
        state.counters["explored/s"] =
            benchmark::Counter(double(counts.explored) * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["peak MiB"] = double(peak) / (1024.0 * 1024.0);
        state.counters["waiting peak"] = double(waitingPeak);
    }
    BENCHMARK(fischerBitState)->ArgName("bits")->Arg(27)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1);
}
