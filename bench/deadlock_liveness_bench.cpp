// The deadlock and liveness questions of the benchmark models through the
// model checker, with the server's starting options: "A[] not deadlock" on
// Fischer's protocol and CSMA/CD, and "P1.req --> P1.wait" on Fischer's
// protocol (all satisfied, so each search covers its whole space). One
// query per iteration on a checker built once; reuse is off so every query
// searches from scratch. Figures: states reported to the job, states per
// second, the states stored in the reachability search's list and the heap in use
// per such state, both sampled during the first query (the last sample,
// near the end of the search), peak memory of the process. Run one benchmark per process (--benchmark_filter) for its own
// peak memory. TALVOR_BENCH_MODEL names a model file of one's own for the
// "custom" entries.
#include "verifier/tests/checker_fixture.h"

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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

    /** Bytes the allocator has handed out, mapped blocks included. */
    size_t heapInUse()
    {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    }

    /** Samples the reachability list's size and the heap in use now and then. */
    class SamplingJob : public ctest::RecordingJob
    {
    public:
        SamplingJob(const ctest::RecordingJob& from, ModelChecker* checker)
            : ctest::RecordingJob(from.kind, from.property), checker(checker), heapBefore(heapInUse())
        {
        }
        void progress() override
        {
            // Reading the heap figures walks the allocator's arenas: every
            // 4,096 states at first, every 65,536 once the search is large.
            if (++explored % 4096 == 0 && (explored < 65536 || explored % 65536 == 0))
            {
                const auto* list =
                    dynamic_cast<const SimplePassedWaitingList*>(checker->getPipeline()->getPassedWaitingList());
                stored = list != nullptr ? list->getStateSet()->getSize() : 0;
                heap = double(heapInUse()) - double(heapBefore);
            }
        }

        ModelChecker* checker;
        size_t heapBefore;
        int stored = 0;
        double heap = 0;
    };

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
        double stored = 0, bytes = 0;
        for (auto _ : state)
        {
            base::Pointer<SamplingJob> job(new SamplingJob(*checker.job(property), checker.checker.getPointer()));
            checker.checker->checkJob(job.getPointer());
            if (job->status() != JOB_SATISFIED)
            {
                state.SkipWithError("wrong verdict");
                return;
            }
            explored = job->explored;
            if (queries++ == 0)
            {
                // Later queries reuse the memory the first one left behind.
                stored = double(job->stored);
                bytes = job->heap;
            }
        }
        state.counters["explored"] = double(explored);
        state.counters["stored"] = stored;
        state.counters["B/stored"] = stored > 0 ? bytes / stored : 0;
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
BENCHMARK_CAPTURE(query, csmacd9_deadlock, "csmacd_9.xml", noDeadlock)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, csmacd10_deadlock, "csmacd_10.xml", noDeadlock)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, fischer6_leadsto, "fischer_6.xml", leadsTo)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, fischer8_leadsto, "fischer_8.xml", leadsTo)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, fischer10_leadsto, "fischer_10.xml", leadsTo)
    ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, custom_deadlock, nullptr, noDeadlock)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(query, custom_leadsto, nullptr, leadsTo)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
