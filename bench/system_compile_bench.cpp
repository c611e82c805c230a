// Whole compilations: Fischer's protocol for ten processes end to end, and
// one template edge whose select expands to 1,000 and 10,000 edges (the
// per-edge cost must not grow with the number of edges).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/system.h"
#include "bench/bench_support.h"

namespace
{
    using bench::clearRegistries;

    using bench::readModel;

    void BM_CompileFischer10(benchmark::State& state)
    {
        std::string text = readModel("fischer_10.xml");
        auto model = std::make_unique<VOSK::TimedAutomataSystem>();
        if (text.empty() || loadXmlFromBuffer(text.c_str(), model.get(), true) != 0 || model->hasErrors())
        {
            state.SkipWithError("fischer_10.xml not found or not loadable");
            return;
        }
        for (auto _ : state)
        {
            clearRegistries();
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            base::Pointer<System> system = compiler->compile();
            benchmark::DoNotOptimize(system.getPointer());
        }
    }
    BENCHMARK(BM_CompileFischer10)->Unit(benchmark::kMicrosecond);

    // One template edge with a guard, a synchronisation on a channel array
    // and an array update, each naming the select variable.
    void BM_SelectExpansion(benchmark::State& state)
    {
        const int64_t n = state.range(0);
        std::string size = std::to_string(n);
        std::string text = "chan c[" + size + "]; int[0,3] a[" + size + "]; int[0," + size + "] m;\n" +
                           "process P() { state A; init A;\n"
                           "  trans A -> A { select i : int[0," + std::to_string(n - 1) +
                           "]; guard m != i && a[i] < 3; sync c[i]!; assign a[i] = a[i] + 1, m = i; }; }\n"
                           "process Q() { state B; init B; trans B -> B { sync c[0]?; }; }\n"
                           "system P, Q;\n";
        auto model = std::make_unique<VOSK::TimedAutomataSystem>();
        if (!loadXtaFromText(text.c_str(), model.get(), true))
        {
            state.SkipWithError("model not loadable");
            return;
        }
        for (auto _ : state)
        {
            clearRegistries();
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            base::Pointer<System> system = compiler->compile();
            if (system->processes[0]->getEdges().size() != static_cast<size_t>(n))
            {
                state.SkipWithError("wrong number of edges");
                break;
            }
            // Releasing the compilation is not part of it.
            state.PauseTiming();
            system = nullptr;
            compiler = nullptr;
            state.ResumeTiming();
        }
        state.counters["per_edge"] =
            benchmark::Counter(static_cast<double>(state.iterations() * n),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_SelectExpansion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}  // namespace
