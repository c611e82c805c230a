// Rebuilding a stored trace and writing its states (minimal constraints),
// per step, beside what one step costs at least: one successor computation
// (a copy of the state through the successor and delay filters) and one
// state write. A 10,000-step counter trace and Fischer-6 traces found
// breadth first and depth first.
#include "verifier/tests/checker_fixture.h"

#include "bench/bench_support.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/properties.h"
#include "verifier/path.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace
{
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;
    typedef pipeline::Filter<Pair, Pair> PairFilter;

    /** Counts the characters written and keeps none. */
    class CountingBuffer : public std::streambuf
    {
    public:
        uint64_t count = 0;

    protected:
        int_type overflow(int_type c) override
        {
            ++count;
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char*, std::streamsize n) override
        {
            count += uint64_t(n);
            return n;
        }
    };

    const char* const counter =
        "clock x; int[0,1000000] n;\n"
        "process P() { state A { x <= 1 }; init A;\n"
        "  trans A -> A { guard x == 1; assign n = n + 1, x = 0; }; }\n"
        "system P;\n";

    /** A checker with a trace to rebuild and its predicate. */
    struct Subject
    {
        std::unique_ptr<ctest::Checker> checker;
        TracePtr trace;
        ExpressionPtr predicate;
        std::string error;
    };

    Subject counterSubject(int32_t steps)
    {
        Subject s;
        ctest::Options o;
        o.traceKind = 1;
        s.checker.reset(new ctest::Checker(counter, o));
        System& system = *s.checker->checker->getSystem();
        Edge* edges[2] = {system.processes[0]->getEdges()[0].getPointer(), nullptr};
        const ConstEdgeArray loop = internEdgeArray(ConstEdgeArray(edges));
        MTSTrace* trace = new MTSTrace();
        s.trace = trace;
        for (int32_t k = 0; k < steps; ++k)
        {
            trace->pushFront(loop);
        }
        return s;
    }

    Subject checkerSubject(const char* file, const char* property, int32_t order)
    {
        Subject s;
        const std::string text = bench::readModel(file);
        if (text.empty())
        {
            s.error = "model file not found";
            return s;
        }
        ctest::Options o;
        o.traceKind = 1;
        o.order = order;
        s.checker.reset(new ctest::Checker(text, o));
        base::Pointer<ctest::RecordingJob> job = s.checker->check(property);
        if (job->status() != JOB_SATISFIED || !job->first)
        {
            s.error = "no trace";
            return s;
        }
        s.trace = concatTraces(job->first, job->second);
        base::Pointer<ctest::RecordingJob> query = s.checker->job(property);
        s.predicate = s.checker->checker->makePropertyExpression(query.getPointer());
        return s;
    }

    /** Rebuilds the trace and writes every state of the chain, as the server does. */
    void rebuild(benchmark::State& state, Subject& s)
    {
        if (!s.error.empty())
        {
            state.SkipWithError(s.error.c_str());
            return;
        }
        ModelChecker& checker = *s.checker->checker;
        System& system = *checker.getSystem();
        CountingBuffer buffer;
        std::ostream out(&buffer);
        uint64_t steps = 0;
        for (auto _ : state)
        {
            StateGuard initial(system.getInitialState());
            PathPtr last = checker.generateTrace(initial.get(), s.trace, s.predicate);
            if (!last)
            {
                state.SkipWithError("not rebuilt");
                return;
            }
            for (const Path* p = Path::linkForward(last.getPointer()); p != nullptr; p = p->child)
            {
                p->state->writeState(out, true);
                ++steps;
            }
        }
        state.SetItemsProcessed(int64_t(steps));
        state.counters["steps"] = double(s.trace->size());
        state.counters["bytes/step"] = double(buffer.count) / double(steps == 0 ? 1 : steps);
    }

    /**
     * The floor of one step: the states of the rebuilt chain, each copied
     * through a successor and a delay filter on the edges of the step out of
     * it, and the result written once.
     */
    void successorAndWrite(benchmark::State& state, Subject& s)
    {
        if (!s.error.empty())
        {
            state.SkipWithError(s.error.c_str());
            return;
        }
        ModelChecker& checker = *s.checker->checker;
        System& system = *checker.getSystem();
        StateGuard initial(system.getInitialState());
        PathPtr last = checker.generateTrace(initial.get(), s.trace, s.predicate);
        if (!last)
        {
            state.SkipWithError("not rebuilt");
            return;
        }
        std::vector<const Path*> chain;
        for (const Path* p = Path::linkForward(last.getPointer()); p->child != nullptr; p = p->child)
        {
            chain.push_back(p);
        }

        pipeline::ConnectableCollection members;
        FilterConfiguration& registry = checker.getFilterConfiguration();
        PairFilter* successor = createAs<PairFilter>(registry, filters::SUCCESSOR, true);
        members.add(successor);
        PairFilter* delay = createAs<PairFilter>(registry, filters::DELAY, true);
        members.add(delay);
        CountingBuffer buffer;
        std::ostream out(&buffer);
        auto write = [&out](Pair* pair) {
            pair->first->writeState(out, true);
            pair->first->releaseState();
            return true;
        };
        auto* sink = new pipeline::FunctionToSinkAdapter<decltype(write), Pair>(write);
        members.add(sink);
        delay->setSink(sink);
        successor->setSink(delay);
        members.setProperty(verifier::SYSTEM, &system);
        members.prepare();

        uint64_t steps = 0;
        for (auto _ : state)
        {
            for (const Path* p : chain)
            {
                Pair pair(p->state->clone(), p->child->edges);
                successor->tryPut(&pair);
            }
            steps += chain.size();
        }
        members.unprepare();
        state.SetItemsProcessed(int64_t(steps));
        state.counters["steps"] = double(chain.size());
    }

    // Breadth first finds short traces, depth first long ones.
    const char* const fischerProperty = "E<> P1.cs && P2.wait && P3.wait && P4.wait && P5.wait && P6.wait";
}

// Each run builds its own subject: the process-wide pools are gone before
// objects that static storage would keep until the end.
static void BM_RebuildCounter10000(benchmark::State& state)
{
    Subject s = counterSubject(10000);
    rebuild(state, s);
}
static void BM_StepFloorCounter10000(benchmark::State& state)
{
    Subject s = counterSubject(10000);
    successorAndWrite(state, s);
}
static void BM_RebuildFischer6(benchmark::State& state)
{
    Subject s = checkerSubject("fischer_6.xml", fischerProperty, int32_t(state.range(0)));
    rebuild(state, s);
}
static void BM_StepFloorFischer6(benchmark::State& state)
{
    Subject s = checkerSubject("fischer_6.xml", fischerProperty, int32_t(state.range(0)));
    successorAndWrite(state, s);
}

BENCHMARK(BM_RebuildCounter10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepFloorCounter10000)->Unit(benchmark::kMicrosecond);
// Argument: the search order (0 breadth first, 1 depth first).
BENCHMARK(BM_RebuildFischer6)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepFloorFischer6)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
