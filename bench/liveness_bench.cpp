// Leads-to against reachability through the model checker on Fischer's
// protocol: P1.req --> P1.wait holds, so the outer search covers the whole
// space and each state for the left side starts an inner liveness search.
// The reachability question on the same model runs beside it. Run one
// benchmark per process (--benchmark_filter) for its own peak memory.
#include "verifier/tests/checker_fixture.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    using bench::peakResident;
    using bench::readModel;
    /** One query per iteration on a checker built once (the compilation is left out). */
    /** A second argument forces the extrapolation word (0 automatic). */
    void query(benchmark::State& state, const char* file, const char* property)
    {
        const std::string text = readModel(file);
        if (text.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        ctest::Options options;
        options.reuse = false;  // every query searches from scratch
        options.extrapolation = int32_t(state.range(0));
        ctest::Checker checker(text, options);
        for (auto _ : state)
        {
            auto job = checker.check(property);
            if (job->status() != JOB_SATISFIED)
            {
                state.SkipWithError("wrong verdict");
                return;
            }
        }
        state.counters["peak MiB"] = double(peakResident()) / (1024.0 * 1024.0);
    }

    const char* const leadsTo = "P1.req --> P1.wait";
    const char* const mutex = "A[] not (P1.cs && P2.cs)";
}

// Reachability with 3 uses the local extrapolation that leads-to checks
// compile with (lower/upper extrapolation is for reachability only).

BENCHMARK_CAPTURE(query, fischer6_leadsto, "fischer_6.xml", leadsTo)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer6_reachability, "fischer_6.xml", mutex)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8_leadsto, "fischer_8.xml", leadsTo)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8_reachability, "fischer_8.xml", mutex)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

