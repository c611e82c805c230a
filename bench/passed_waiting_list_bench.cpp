// Passed/waiting lists: the round trip of one new state (tryPut, tryGet,
// writeTo, release) at dimension 11, and whole breadth-first searches of
// Fischer's protocol through the search harness, with the states offered per
// second and the memory the list holds per stored state. The search uses
// Fischer's lower and upper constants by location (global maximal constants
// keep every clock alive in every location and multiply the zones).
#include "explore/passed_waiting_list.h"
#include "explore/storage_state_set.h"
#include "explore/tests/compiled_model.h"
#include "explore/tests/search_harness.h"
#include "pipeline/properties.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
    using bench::Pair;
    using bench::memoryUse;
    using bench::DropSink;
    // One new state per iteration: offered, taken, read back and released
    // with removal, so the list stays at its size; the integer vectors cycle
    // through 4096 values (stored vectors are kept for the storage's life).
    void roundTrip(benchmark::State& state)
    {
        const bool compact = state.range(0) != 0;
        ftest::Model model;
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
        std::unique_ptr<SimplePassedWaitingList> list(makeSimplePassedWaitingList(ORDER_QUEUE, 0));
        list->setProperty(verifier::REDUCE, &compact);
        list->setProperty(verifier::SYSTEM, model.system.getPointer());
        list->prepare();
        DropSink sink;
        list->setSink(&sink);

        StateGuard prototype(model.state({1, 0, 1}, {0, 3}));
        for (uint32_t k = 1; k < 11; ++k)
        {
            prototype->zone.constrainOne(k, 0, dbm_bound(int32_t(10 + k), false));
        }
        StateGuard out(model.system->allocateState());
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

    BENCHMARK(roundTrip)->ArgName("compact")->Arg(0)->Arg(1);

    // A whole search per iteration; the counters give states offered and
    // stored, offered states per second and bytes per stored state (the
    // growth of the resident set while the list holds its states).
    void fischer(benchmark::State& state)
    {
        const int32_t n = int32_t(state.range(0));
        ftest::Model model;
        harness::buildFischer(model, n);
        harness::Options options;
        options.order = ORDER_QUEUE;
        options.compact = state.range(1) != 0;
        options.spaceReduction = 0;
        options.reuseKeys = true;
        options.lowerUpperOf = harness::fischerLowerUpper();
        harness::Counts counts;
        uint64_t before = 0;
        uint64_t peak = 0;
        uint64_t held = 0;
        for (auto _ : state)
        {
            memoryUse(before, peak);
            options.atEnd = [&]() {
                uint64_t now = 0;
                memoryUse(now, peak);
                held = now > before ? now - before : 0;
            };
            counts = harness::search(model.system.getPointer(), options);
        }
        state.counters["offered"] = double(counts.offered);
        state.counters["stored"] = double(counts.stored);
        state.counters["final"] = double(counts.finalSize);
        state.counters["offered/s"] =
            benchmark::Counter(double(counts.offered) * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["bytes/stored"] = double(held) / double(counts.finalSize);
        state.counters["peak MiB"] = double(peak) / (1024.0 * 1024.0);
    }

    // The same search of the compiled benchmark model (byte-code guards and
    // updates), read from the models folder of the repository.
    void fischerCompiled(benchmark::State& state)
    {
        const std::string name = "fischer_" + std::to_string(state.range(0)) + ".xml";
        const std::string text = bench::readModel(name);
        if (text.empty())
        {
            state.SkipWithError("benchmark model not found");
            return;
        }
        harness::CompiledModel compiled(text);
        harness::Options options;
        options.compact = state.range(1) != 0;
        options.lowerUpperOf = harness::fischerLowerUpper();
        harness::Counts counts;
        uint64_t before = 0;
        uint64_t peak = 0;
        uint64_t held = 0;
        for (auto _ : state)
        {
            memoryUse(before, peak);
            options.atEnd = [&]() {
                uint64_t now = 0;
                memoryUse(now, peak);
                held = now > before ? now - before : 0;
            };
            counts = harness::search(compiled.system.getPointer(), options);
        }
        state.counters["offered"] = double(counts.offered);
        state.counters["stored"] = double(counts.stored);
        state.counters["explored"] = double(counts.explored);
        state.counters["final"] = double(counts.finalSize);
        state.counters["offered/s"] =
            benchmark::Counter(double(counts.offered) * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["bytes/stored"] = double(held) / double(counts.finalSize);
        state.counters["peak MiB"] = double(peak) / (1024.0 * 1024.0);
    }

    BENCHMARK(fischerCompiled)
        ->ArgNames({"n", "compact"})
        ->Args({10, 0})
        ->Args({10, 1})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);

    BENCHMARK(fischer)
        ->ArgNames({"n", "compact"})
        ->Args({8, 0})
        ->Args({8, 1})
        ->Args({10, 0})
        ->Args({10, 1})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}
