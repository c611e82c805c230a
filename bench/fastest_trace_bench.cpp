// Fastest-trace queries (the hidden clock minimised) through the model
// checker under the automatic (lower/upper) and the maximal-bound
// extrapolation: Fischer's protocol, and a model whose loop can be taken in
// no time, which the maximal-bound search ends only because the hidden
// clock's upper bounds are dropped. States explored per second.
#include "verifier/tests/checker_fixture.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    const char* const zeroTimeLoops =
        "clock x, y, z; int[0,7] n;\n"
        "process P() { state A { y <= 1 }, B; init A;\n"
        "  trans A -> A { assign y = 0; }, A -> A { guard z >= 1; assign z = 0, n = (n + 1) % 8; },\n"
        "    A -> B { guard n == 7 && x >= 9; }; }\n"
        "system P;\n";

    /** Range 0: the extrapolation word. */
    void fastest(benchmark::State& state, const char* file, const char* property)
    {
        const std::string text = file[0] == '#' ? std::string(zeroTimeLoops) : bench::readModel(file);
        if (text.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        ctest::Options options;
        options.traceKind = 2;
        options.criterion = 1;
        options.extrapolation = int32_t(state.range(0));
        options.statistics = true;
        uint64_t explored = 0;
        for (auto _ : state)
        {
            ctest::Checker checker(text, options);
            base::Pointer<ctest::RecordingJob> job = checker.check(property);
            if (job->status() != JOB_SATISFIED || !job->first)
            {
                state.SkipWithError("no fastest trace");
                return;
            }
            explored += job->explored;
        }
        state.counters["explored"] = double(explored) / double(state.iterations());
        state.counters["states/s"] = benchmark::Counter(double(explored), benchmark::Counter::kIsRate);
    }
}

BENCHMARK_CAPTURE(fastest, zeroTimeLoops, "#", "E<> P.B")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fastest, fischer6, "fischer_6.xml", "E<> P1.cs")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
