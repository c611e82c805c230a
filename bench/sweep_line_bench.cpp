// The sweep-line list on a model with a progress measure (three clocked
// processes, fifty rounds of a shared counter) beside the simple list: the
// peak number of states the list holds and the time per explored state.
#include "explore/passed_waiting_list.h"
#include "explore/state_set.h"
#include "explore/sweep_line_list.h"
#include "explore/tests/compiled_model.h"
#include "explore/tests/search_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace
{
    const char* roundsModel =
        "const int R = 50;\n"
        "int[0,R] r = 0;\n"
        "process P(const int[0,2] id) {\n"
        "  clock x;\n"
        "  state A { x <= 2 }, B { x <= 3 };\n"
        "  init A;\n"
        "  trans A -> B { guard x >= 1; assign x = 0; },\n"
        "        B -> A { guard r < R && x >= 1; assign x = 0, r = r + 1; };\n"
        "}\n"
        "P0 = P(0); P1 = P(1); P2 = P(2);\n"
        "system P0, P1, P2;\n"
        "progress { r; }\n";

    // Kind 0 the simple list over the storage set, 1 the sweep-line list.
    void rounds(benchmark::State& state)
    {
        harness::CompiledModel compiled(roundsModel);
        System* system = compiled.system.getPointer();
        harness::Options options;
        options.maxBounds = {0, 3, 3, 3};
        const bool sweep = state.range(0) != 0;
        SharedSweepLinePassedWaitingList* list = nullptr;
        if (sweep)
        {
            options.makeList = [&]() {
                list = createSweepLinePassedWaitingList(ORDER_QUEUE, 0, system->progressMeasures);
                return list;
            };
        }
        int peak = 0;
        options.onStored = [&](const SymbolicState*) {
            if (list != nullptr)
            {
                peak = std::max(peak, list->getStateSet()->getSize());
            }
        };
        harness::Counts counts;
        for (auto _ : state)
        {
            peak = 0;
            counts = harness::search(system, options);
        }
        state.counters["explored"] = double(counts.explored);
        state.counters["stored"] = double(counts.stored);
        state.counters["peak held"] = sweep ? double(peak) : double(counts.finalSize);
        state.counters["ns/explored"] = benchmark::Counter(
            double(counts.explored) * double(state.iterations()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(rounds)->ArgName("sweep")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}
