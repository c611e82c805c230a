// Compilations near the compiler's size limits: a process set of 1,000 to
// 100,000 instances (the cost per instance must not grow with their
// number), and declarations far beyond the limits, which must be refused
// in constant time, before anything of their size is made.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"
#include "model/system.h"
#include "bench/bench_support.h"

namespace
{
    using bench::clearRegistries;

    // Parses the text into a new system that the caller owns. The result is null when the loader
    // returns false, so both benchmarks test it before they start timing.
    std::unique_ptr<VOSK::TimedAutomataSystem> load(const std::string& text)
    {
        auto model = std::make_unique<VOSK::TimedAutomataSystem>();
        if (!loadXtaFromText(text.c_str(), model.get(), true))
        {
            return nullptr;
        }
        return model;
    }

    void BM_ProcessSet(benchmark::State& state)
    {
        const int64_t n = state.range(0);
        // The upper end of the range is inclusive, hence n - 1: for 1000 the parameter is
        // int[0,999], which gives 1000 instances of P. Parsing happens once, outside the timed
        // loop.
        auto model = load("process P(int[0," + std::to_string(n - 1) +
                          "] i) { int v; state A, B; init A; trans A -> B { guard v < i; assign v = i; }; }\n"
                          "system P;\n");
        if (model == nullptr)
        {
            state.SkipWithError("model not loadable");
            return;
        }
        for (auto _ : state)
        {
            clearRegistries();
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            base::Pointer<System> system = compiler->compile();
            benchmark::DoNotOptimize(system.getPointer());
        }
        // Counts instances rather than compilations, so a rate that stays level from 1000 to
        // 100000 means a constant cost per instance.
        state.SetItemsProcessed(state.iterations() * n);
    }
    BENCHMARK(BM_ProcessSet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

    void BM_RefusedDeclaration(benchmark::State& state)
    {
        // Indexed by the benchmark argument, so DenseRange below must cover exactly these entries.
        // In the struct each length fits in 32 bits, but the sum, 6442450941, does not.
        const char* const texts[] = {
            "int a[1000000000];",
            "struct { int a[2147483647]; int b[2147483647]; int c[2147483647]; } r;",
            "typedef scalar[100000000] S; S s;",
        };
        auto model = load(std::string(texts[state.range(0)]) + "\nprocess Z() { state A; init A; }\nsystem Z;\n");
        if (model == nullptr)
        {
            state.SkipWithError("model not loadable");
            return;
        }
        for (auto _ : state)
        {
            clearRegistries();
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            // The exception is the expected outcome, and throwing and catching it is part of the
            // measured time. A normal return from compile() fails the benchmark.
            try
            {
                compiler->compile();
                state.SkipWithError("compiled");
                return;
            }
            catch (const CompileError& e)
            {
                benchmark::DoNotOptimize(e.what());
            }
        }
    }
    BENCHMARK(BM_RefusedDeclaration)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
}
