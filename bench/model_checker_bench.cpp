// Whole queries through the model checker, compilation included: the
// checker is built from the parsed model (which compiles it), the property
// is read and answered through a job. Fischer's protocol and CSMA/CD with
// the server's starting options (and representation 0), the deadlock
// question on the same models, and the compilation alone. Run one model
// per process (--benchmark_filter) for its own peak memory.
#include "verifier/tests/checker_fixture.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
    /** With forced, the second argument is the extrapolation word (0 automatic). */
    void run(benchmark::State& state, const char* file, const char* property, int32_t expected, bool forced)
    {
        const std::string text = readModel(file);
        if (text.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        ctest::Options options;
        // The first benchmark argument picks the representation, so every registration that
        // reaches run has to pass at least one.
        options.representation = int32_t(state.range(0));
        // A second argument forces the extrapolation (with 4 on a deadlock
        // question the verdict becomes "maybe").
        if (forced && state.range(1) != 0)
        {
            options.extrapolation = int32_t(state.range(1));
            if (options.extrapolation == 4 && std::strstr(property, "deadlock") != nullptr)
            {
                expected = JOB_MAYBE_SATISFIED;
            }
        }
        options.statistics = true;  // the job counts the explored states
        uint64_t explored = 0, queries = 0;
        double compileSeconds = 0;
        for (auto _ : state)
        {
            // Parsing is kept off the clock, and each iteration parses its own model, so no
            // checker is built from one that an earlier checker has already compiled.
            state.PauseTiming();
            std::unique_ptr<VOSK::TimedAutomataSystem> model(new VOSK::TimedAutomataSystem());
            loadXmlFromBuffer(text.c_str(), model.get(), true);
            int32_t words[9];
            options.toWords(words);
            state.ResumeTiming();

            // A second clock inside the timed region splits out the compilation: the constructor
            // counts both in the benchmark's own time and in the sum behind "compile ms".
            const auto start = std::chrono::steady_clock::now();
            base::Pointer<ModelChecker> checker(new ModelChecker(model.get(), words));
            compileSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            base::Pointer<PropertyBuilder> builder = checker->makePropertyBuilder();
            builder->parse(property);
            if (builder->getProperties().size() != 1)
            {
                state.SkipWithError("property not accepted");
                return;
            }
            // info refers into the builder's list, so the builder has to stay alive at least until
            // the job has been made from it.
            const PropInfo& info = builder->getProperties()[0];
            base::Pointer<ctest::RecordingJob> job(new ctest::RecordingJob(info.kind, info.expression));
            checker->checkJob(job.getPointer());

            state.PauseTiming();
            if (job->status() != expected)
            {
                state.SkipWithError("wrong verdict");
            }
            explored = job->explored;
            ++queries;
            // Released in reverse order of construction while the clock is stopped: the job was
            // made from the builder's property, the builder came from the checker, and the checker
            // was given a raw pointer to the model. Left to the end of the scope, the destructors
            // would run after ResumeTiming and be counted.
            job = nullptr;
            builder = nullptr;
            checker = nullptr;
            model.reset();
            state.ResumeTiming();
        }
        state.counters["explored"] = double(explored);
        // explored holds the last query's count, and the product takes each query to have explored
        // as many: 1000 states in each of 5 queries give 5000, which the library divides by the
        // measured time, compilation included.
        state.counters["states/s"] = benchmark::Counter(double(explored * queries), benchmark::Counter::kIsRate);
        state.counters["compile ms"] = 1000.0 * compileSeconds / double(queries);
        state.counters["peak MiB"] = double(peakResident()) / (1024.0 * 1024.0);
    }

    // Takes one argument, the representation; with forced false the second is not read, so
    // registrations can leave it out.
    void query(benchmark::State& state, const char* file, const char* property, int32_t expected)
    {
        run(state, file, property, expected, false);
    }

    // Needs two arguments in every registration, since run reads the second as soon as forced is
    // set.
    void queryExtrapolation(benchmark::State& state, const char* file, const char* property, int32_t expected)
    {
        run(state, file, property, expected, true);
    }

    void compileOnly(benchmark::State& state, const char* file)
    {
        const std::string text = readModel(file);
        if (text.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        ctest::Options options;
        int32_t words[9];
        options.toWords(words);
        for (auto _ : state)
        {
            state.PauseTiming();
            std::unique_ptr<VOSK::TimedAutomataSystem> model(new VOSK::TimedAutomataSystem());
            loadXmlFromBuffer(text.c_str(), model.get(), true);
            state.ResumeTiming();
            // The constructor is the one statement meant to be on the clock; the parsing before it
            // and both releases after it fall in the paused stretches.
            base::Pointer<ModelChecker> checker(new ModelChecker(model.get(), words));
            state.PauseTiming();
            checker = nullptr;
            model.reset();
            state.ResumeTiming();
        }
    }

    const char* const fischer = "A[] not (P1.cs && P2.cs)";
    // Expected to be unsatisfied, so no witness can end the search early and it has to cover the
    // reachable states, as an A[] question that holds does.
    const char* const csmacd = "E<> S1.Transm && S2.Transm && S3.Transm";
    const char* const noDeadlock = "A[] not deadlock";
}

BENCHMARK_CAPTURE(query, fischer6, "fischer_6.xml", fischer, JOB_SATISFIED)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8, "fischer_8.xml", fischer, JOB_SATISFIED)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Iterations(1) fixes the run at a single query instead of letting the library repeat it until
// enough time has passed.
BENCHMARK_CAPTURE(query, fischer10, "fischer_10.xml", fischer, JOB_SATISFIED)
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, csmacd8, "csmacd_8.xml", csmacd, JOB_NOT_SATISFIED)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, csmacd10, "csmacd_10.xml", csmacd, JOB_NOT_SATISFIED)
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(queryExtrapolation, fischer6, "fischer_6.xml", fischer, JOB_SATISFIED)
    ->Args({1, 3})->Unit(benchmark::kMillisecond);
// With {1, 4} the verdict passed here is replaced: run sees the 4 and the word "deadlock" in the
// property and expects JOB_MAYBE_SATISFIED. The other three runs keep JOB_SATISFIED.
BENCHMARK_CAPTURE(queryExtrapolation, fischer6_deadlock, "fischer_6.xml", noDeadlock, JOB_SATISFIED)
    ->Args({1, 0})->Args({1, 2})->Args({1, 3})->Args({1, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8_deadlock, "fischer_8.xml", noDeadlock, JOB_SATISFIED)
    ->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, csmacd8_deadlock, "csmacd_8.xml", noDeadlock, JOB_SATISFIED)
    ->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, csmacd10_deadlock, "csmacd_10.xml", noDeadlock, JOB_SATISFIED)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// compileOnly reads no arguments and compiles under the default options, so none are registered.
BENCHMARK_CAPTURE(compileOnly, fischer10, "fischer_10.xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compileOnly, csmacd10, "csmacd_10.xml")->Unit(benchmark::kMillisecond);
