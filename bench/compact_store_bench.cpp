// The compact-store list beside the simple list over the storage set: the
// round trip of one new state at dimension 11, and the bytes per stored state
// of a whole breadth-first search of Fischer's protocol for ten processes
// (plain storages, compact storages, the compact store).
#include "explore/compact_list.h"
#include "explore/passed_waiting_list.h"
#include "explore/tests/compiled_model.h"
#include "explore/tests/search_harness.h"
#include "pipeline/properties.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
    using bench::Pair;
    using bench::DropSink;
    // Current resident set in bytes, or 0 when the status file cannot be opened or has no matching
    // line.
    uint64_t resident()
    {
        uint64_t bytes = 0;
        FILE* f = std::fopen("/proc/self/status", "r");
        if (f == nullptr)
        {
            return 0;
        }
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
        {
            unsigned long kb = 0;
            // The blank in the format matches any run of white space, and a result of 1 means the
            // number was read. A line reading 2048 kB gives 2097152 bytes.
            if (std::sscanf(line, "VmRSS: %lu kB", &kb) == 1)
            {
                bytes = uint64_t(kb) * 1024;
            }
        }
        std::fclose(f);
        return bytes;
    }

    // Kind 0 the simple list, 1 the compact-store list (plain storages both).
    void roundTrip(benchmark::State& state)
    {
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
        // The store and the order are declared before the list because the list holds plain
        // pointers to them: locals are destroyed in reverse, so the list goes first.
        base::Pointer<CSS> store;
        QueueOrder<const void*> order;
        std::unique_ptr<PassedWaitingList> list;
        if (state.range(0) == 0)
        {
            list.reset(makeSimplePassedWaitingList(ORDER_QUEUE, 0));
            const bool compact = false;
            list->setProperty(verifier::REDUCE, &compact);
        }
        else
        {
            store = new CSS(false, model.system->locationTable);
            list.reset(new CSSPassedWaitingList(store.getPointer(), &order));
        }
        list->setProperty(verifier::SYSTEM, model.system.getPointer());
        list->prepare();
        DropSink sink;
        list->setSink(&sink);
        StateGuard prototype(model.state({1, 0, 1}, {0, 3}));
        // Gives each clock its own upper bound, from x1 <= 11 to x10 <= 20.
        for (uint32_t k = 1; k < 11; ++k)
        {
            prototype->zone.constrainOne(k, 0, dbm_bound(int32_t(10 + k), false));
        }
        StateGuard out(model.system->allocateState());
        int32_t value = 0;
        for (auto _ : state)
        {
            SymbolicState* s = prototype->clone();
            // The increment comes before the mask, so v runs 1, 2, ..., 4095, 0 and repeats after
            // 4096 states, well inside its declared range.
            s->integers.values[0] = ++value & 4095;
            Pair pair(s, ConstEdgeArray());
            list->tryPut(&pair);
            SymbolicStateReference* reference = nullptr;
            list->tryGet(&reference);
            reference->writeTo(out.get());
            // Passing true removes the state from the list. It stays empty, so a value that comes
            // round again is still new and the cost does not grow with the iterations.
            reference->release(true);
        }
    }
    BENCHMARK(roundTrip)->ArgName("css")->Arg(0)->Arg(1);

    // Kind 0 plain storage set, 1 compact storage set, 2 the compact store
    // (compact storages); the growth of the resident set while the list
    // holds its states, per stored state.
    void fischer(benchmark::State& state)
    {
        std::string text = bench::readModel("fischer_10.xml");
        if (text.empty())
        {
            // Falls back to generated text for the same number of processes, so the benchmark also
            // runs without the model file.
            text = harness::fischerText(10);
        }
        harness::CompiledModel compiled(text);
        System* system = compiled.system.getPointer();
        const int kind = int(state.range(0));
        harness::Options options;
        options.lowerUpperOf = harness::fischerLowerUpper();
        options.compact = kind == 1;
        // Kept outside the lambda because the list refers to both by pointer and is handed over to
        // the search; they must outlive it.
        base::Pointer<CSS> store;
        std::unique_ptr<QueueOrder<const void*>> order;
        if (kind == 2)
        {
            options.makeList = [&]() {
                store = new CSS(true, system->locationTable);
                order.reset(new QueueOrder<const void*>());
                return new CSSPassedWaitingList(store.getPointer(), order.get());
            };
        }
        harness::Counts counts;
        uint64_t held = 0;
        for (auto _ : state)
        {
            const uint64_t before = resident();
            // Assigned anew in each iteration because it captures that iteration's before by
            // reference. It measures at the end of the search, while the states are still held.
            options.atEnd = [&]() {
                const uint64_t now = resident();
                // The sizes are unsigned, so a shrunken resident set would wrap to a huge number;
                // it is reported as 0 instead.
                held = now > before ? now - before : 0;
            };
            counts = harness::search(system, options);
        }
        state.counters["final"] = double(counts.finalSize);
        // counts holds a single search, so it is multiplied by the iterations before kIsRate
        // divides by the total time.
        state.counters["explored/s"] =
            benchmark::Counter(double(counts.explored) * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["bytes/stored"] = double(held) / double(counts.finalSize);
    }
    // One iteration per kind: a second search could reuse memory freed by the first, and the
    // resident set would then grow by less than the states take.
    BENCHMARK(fischer)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
}
