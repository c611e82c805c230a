// Compiler: compile-time evaluation of a small constant expression, and the
// declarations of long chains of constants (per-declaration cost must not
// grow with the number of names in scope).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"
#include "bench/bench_support.h"

namespace
{
    using bench::clearRegistries;

    std::unique_ptr<VOSK::TimedAutomataSystem> load(const std::string& declarations)
    {
        auto model = std::make_unique<VOSK::TimedAutomataSystem>();
        std::string text = declarations + "\nprocess Z() { state A; init A; }\nsystem Z;\n";
        if (!loadXtaFromText(text.c_str(), model.get(), true))
        {
            std::abort();
        }
        return model;
    }

    void BM_EvaluateConstantExpression(benchmark::State& state)
    {
        auto model = load("const int k = 4; const int K[3] = {1, 2, 3};");
        clearRegistries();
        base::Pointer<Compiler> compiler = new Compiler(model.get());
        compiler->compile();
        VOSK::expression_t e = checkExpressionText("k * 3 + K[1] - 1", model.get(), true);
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(compiler->evaluate(e));
        }
    }
    BENCHMARK(BM_EvaluateConstantExpression);

    // const int c_i = c_(i-1) + 1, compiled from a checked model.
    void BM_ConstantChain(benchmark::State& state)
    {
        const int64_t n = state.range(0);
        std::string text = "const int c_0 = 0;\n";
        for (int64_t i = 1; i < n; ++i)
        {
            text += "const int c_" + std::to_string(i) + " = c_" + std::to_string(i - 1) + " + 1;\n";
        }
        auto model = load(text);
        for (auto _ : state)
        {
            state.PauseTiming();
            clearRegistries();
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            state.ResumeTiming();
            compiler->compile();
            benchmark::DoNotOptimize(compiler->getVariables());
            // Releasing the compilation is not part of compiling it.
            state.PauseTiming();
            compiler = nullptr;
            state.ResumeTiming();
        }
        state.counters["per declaration"] = benchmark::Counter(
            static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    BENCHMARK(BM_ConstantChain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
}
