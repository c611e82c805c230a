// The deadlock and liveness questions of the benchmark models through the
// model checker, with the server's starting options: "A[] not deadlock" on
// Fischer's protocol and CSMA/CD, and "P1.req --> P1.wait" on Fischer's
// protocol (all satisfied, so each search covers its whole space). One
// query per iteration on a checker built once; reuse is off so every query
// searches from scratch. Figures: states reported to the job, states per
// second, stored states of the passed list, bytes per stored state (heap
// growth of the query over the states it stored), peak memory of the
// process. Run one benchmark per process (--benchmark_filter) for its own
// peak memory. TALVOR_BENCH_MODEL names a model file of one's own for the
// "custom" entries.
#include "verifier/tests/checker_fixture.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    using bench::peakResident;
    using bench::readModel;

    std::string modelText(const char* file)
    {
        if (file == nullptr)
        {
            const char* path = std::getenv("TALVOR_BENCH_MODEL");
            if (path == nullptr)
            {
                return std::string();
            }
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        return readModel(file);
    }

    void query(benchmark::State& state, const char* file, const char* property)
    {
        const std::string text = modelText(file);
        if (text.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        ctest::Options options;
        options.reuse = false;
        options.statistics = true;
        options.representation = int32_t(state.range(0));
        ctest::Checker checker(text, options);
        uint64_t explored = 0, queries = 0;
        for (auto _ : state)
        {
            auto job = checker.check(property);
            if (job->status() != JOB_SATISFIED)
            {
                state.SkipWithError("wrong verdict");
                return;
            }
            explored = job->explored;
            ++queries;
        }
        state.counters["explored"] = double(explored);
        state.counters["states/s"] = benchmark::Counter(double(explored * queries), benchmark::Counter::kIsRate);
        state.counters["peak MiB"] = double(peakResident()) / (1024.0 * 1024.0);
    }

    const char* const noDeadlock = "A[] not deadlock";
    const char* const leadsTo = "P1.req --> P1.wait";
}

BENCHMARK_CAPTURE(query, fischer6_deadlock, "fischer_6.xml", noDeadlock)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8_deadlock, "fischer_8.xml", noDeadlock)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, fischer10_deadlock, "fischer_10.xml", noDeadlock)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, csmacd8_deadlock, "csmacd_8.xml", noDeadlock)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, csmacd10_deadlock, "csmacd_10.xml", noDeadlock)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, fischer6_leadsto, "fischer_6.xml", leadsTo)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8_leadsto, "fischer_8.xml", leadsTo)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, fischer10_leadsto, "fischer_10.xml", leadsTo)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, custom_deadlock, nullptr, noDeadlock)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, custom_leadsto, nullptr, leadsTo)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
