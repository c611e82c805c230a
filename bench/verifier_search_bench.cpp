// Whole reachability searches through the driver's pipeline, compile
// excluded: Fischer's protocol and CSMA/CD with the server's starting
// options (and representation 0), with the states explored, offered to the
// list and stored, the states per second and the peak memory of the run.
#include "verifier/tests/search_fixture.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    using bench::peakResident;
    using bench::residentField;
    using bench::readModel;
    /** Counts the pairs that pass (placed in front of the list). */
    class CountStep : public PairFilter
    {
    public:
        // Static because the registry creates the filter and the benchmark has no pointer to the
        // instance. search() sets it to zero before each run.
        static uint64_t count;
        void setSink(pipeline::Sink<StatePair>* s) override { sink = s; }
        bool tryPut(StatePair* pair) override
        {
            ++count;
            // The pair goes on unchanged with the sink's own answer, so counting does not alter
            // the search. setSink has to come before the first pair.
            return sink->tryPut(pair);
        }

    private:
        pipeline::Sink<StatePair>* sink = nullptr;
    };
    uint64_t CountStep::count = 0;

    /** Counts the explored states. */
    class CountingJob : public AbstractJob
    {
    public:
        // Only progress() does any work; the other overrides are there because the interface asks
        // for them, and they ignore their arguments or return empty values.
        void setTraces(const TracePtr&, const TracePtr&) override {}
        void setStatus(int32_t) override {}
        int32_t getPropertyKind() override { return 0; }
        VOSK::expression_t getProperty() override { return VOSK::expression_t(); }
        StatisticsCollector* getStatisticsCollector() override { return nullptr; }
        void progress() override { ++explored; }
        void fail(const std::string&) override {}
        uint64_t explored = 0;
    };

    // Runs one complete search per iteration with the timer on for check() alone: compiling,
    // preparing the expression, reading memory and deleting the search all happen while it is
    // paused. The range argument selects the representation.
    void search(benchmark::State& state, const char* file, const char* property, bool expected)
    {
        const std::string text = readModel(file);
        if (text.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        FactoryOptions options = vtest::defaultOptions();
        options.representation = int32_t(state.range(0));
        options.flags[2] = 1;  // not silent: the progress filter counts explored states
        uint64_t explored = 0, offered = 0, stored = 0, searches = 0, held = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            CountStep::count = 0;
            auto* s = new vtest::Search(text, options, [](FilterConfiguration& r) {
                // The symmetry slot (unused here) holds the counter, just before extrapolation.
                r.set(filters::SYMMETRY, &vtest::make<CountStep>);
            });
            s->options.flags[1] = 0;
            ExpressionPtr e = s->searchExpression(property);
            s->useBoundsOf(e);
            // The job lives on the stack. The extra reference keeps its count above zero when the
            // search lets go of it, so it is never deleted through the count.
            CountingJob job;
            job.incRef();
            const uint64_t before = residentField("VmRSS:");
            state.ResumeTiming();
            const vtest::Answer a = s->check(e, &job);
            state.PauseTiming();
            // Read before the search is deleted, while its stored states are still in memory.
            held = residentField("VmRSS:") - before;
            if (a.found != expected)
            {
                state.SkipWithError("wrong answer");
            }
            // These three are overwritten by each iteration and so describe one search; only
            // searches adds up.
            explored = job.explored;
            offered = CountStep::count;
            stored = uint64_t(s->storedStates());
            ++searches;
            delete s;
            state.ResumeTiming();
        }
        state.counters["explored"] = double(explored);
        state.counters["offered"] = double(offered);
        state.counters["stored"] = double(stored);
        // Pairs offered that left no state of their own in the store: 100 offered and 40 stored
        // give 60.
        state.counters["covered"] = double(offered - stored);
        state.counters["bytes/stored"] = double(held) / double(stored);
        // The elapsed time covers all iterations, so the states of one search are multiplied by
        // the number of searches: 1000 states in 5 searches taking 2 seconds give 2500 per second.
        state.counters["states/s"] = benchmark::Counter(double(explored * searches), benchmark::Counter::kIsRate);
        state.counters["peak MiB"] = double(peakResident()) / (1024.0 * 1024.0);
    }

    // For this A[] property the search looks for a state that breaks it, so the expected answer
    // false means that none is found and the property holds.
    const char* const fischer = "A[] not (P1.cs && P2.cs)";
    // Also expected to find nothing, so no run can stop early at a first hit.
    const char* const csmacd = "E<> S1.Transm && S2.Transm && S3.Transm";
}

BENCHMARK_CAPTURE(search, fischer6, "fischer_6.xml", fischer, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, fischer8, "fischer_8.xml", fischer, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// The largest model of each family is held to a single iteration to limit the running time.
BENCHMARK_CAPTURE(search, fischer10, "fischer_10.xml", fischer, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(search, csmacd8, "csmacd_8.xml", csmacd, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, csmacd10, "csmacd_10.xml", csmacd, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
