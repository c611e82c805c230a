// The driver's per-state components once warm: a trace-store push and pop,
// the query filter on a state that fails a location predicate, the copy
// filter over the transitions of one state, and a whole search on a reused
// pipeline, each with its heap allocations counted.
#include "bench/heap_counter.h"
#include "model/process.h"
#include "verifier/tests/search_fixture.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    // Measures the time and the heap allocations of search components that are already warm. Each
    // benchmark first does its work once outside the timed loop, so that pools and buffers have
    // grown, then compares heapcount::allocations before and after the measured work. The filters
    // are driven by hand: a small sink ends each pipeline, and the states come from a
    // vtest::Search that holds the compiled system. The last benchmark repeats a complete search
    // instead, and relates its allocations to the number of states stored.
    const char* const model =
        "clock x; int[0,3] i;\n"
        "process P() { state A { x <= 2 }, B, C; init A;\n"
        "  trans A -> B { guard x >= 1; assign i = 1; }, A -> C { assign i = 2; }, A -> A { assign i = 3; }; }\n"
        "system P;\n";

    void TraceStorePushPop(benchmark::State& state)
    {
        MemoryTraceStore store;
        Edge* edges[2] = {nullptr, nullptr};
        const ConstEdgeArray array(edges);
        // The entry pushed with -1 has no predecessor and stays in the store for the whole run;
        // the others name it as 0. The push and pop that follow make room for a second entry
        // before counting starts.
        store.push(array, -1);
        store.push(array, 0);
        store.pop();
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            int32_t id = store.push(array, 0);
            benchmark::DoNotOptimize(id);
            store.pop();
        }
        state.counters["allocs/op"] = double(heapcount::allocations - before) / double(state.iterations());
    }
    BENCHMARK(TraceStorePushPop);

    /** Gives every state back. */
    class Drop : public pipeline::Sink<SymbolicState>
    {
    public:
        // Releases nothing itself and only returns true, unlike DropPair below.
        bool tryPut(SymbolicState*) override { return true; }
    };

    void QueryFilterFalseLocation(benchmark::State& state)
    {
        vtest::Search s(model);
        QueryFilter query;
        Drop drop;
        query.setSink(&drop);
        // The filter is handed a raw pointer, so e has to live as long as the filter is used. The
        // initial state is in A, which makes P.B false there.
        ExpressionPtr e = s.searchExpression("E<> P.B");
        query.setProperty(verifier::EXPRESSION, e.getPointer());
        query.tryPut(s.system->getInitialState());
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            // The pool hands back the state the filter just released.
            query.tryPut(s.system->allocateState());
        }
        state.counters["allocs/state"] = double(heapcount::allocations - before) / double(state.iterations());
    }
    BENCHMARK(QueryFilterFalseLocation);

    /** Gives back each pair's state. */
    class DropPair : public pipeline::Sink<StatePair>
    {
    public:
        bool tryPut(StatePair* pair) override
        {
            pair->first->releaseState();
            return true;
        }
    };

    void CopyFilterThreeTransitions(benchmark::State& state)
    {
        vtest::Search s(model);
        LazyCopyFilter copy;
        DropPair drop;
        copy.setSink(&drop);
        const auto& edges = s.system->processes[0]->edges;
        // Edge arrays end at a null pointer. The second slot stays null, so filling the first
        // gives an array of one edge, and clearing it gives an empty array.
        Edge* buffer[2] = {nullptr, nullptr};
        StateGuard initial(s.system->getInitialState());
        // Offers one clone with each of the three edges in turn, then with an empty array that
        // marks the end of its transitions. The clone is not released here: it passes to the
        // filter, and DropPair releases what comes out. The guard keeps the original for the next
        // round.
        auto round = [&]() {
            SymbolicState* st = initial->clone();
            for (const EdgePtr& e : edges)
            {
                buffer[0] = e.getPointer();
                StatePair p(st, ConstEdgeArray(buffer));
                copy.tryPut(&p);
            }
            buffer[0] = nullptr;
            StatePair end(st, ConstEdgeArray(buffer));
            copy.tryPut(&end);
        };
        round();
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            round();
        }
        state.counters["allocs/state"] = double(heapcount::allocations - before) / double(state.iterations());
    }
    BENCHMARK(CopyFilterThreeTransitions);

    // Builds the model text for n processes. For n = 2 the id ranges over 0 to 2, the instances
    // are P1 = P(1) and P2 = P(2), and the last line is "system P1, P2;".
    std::string fischer(int n)
    {
        std::string text = "const int k = 10; int[0," + std::to_string(n) + "] id;\n"
                           "process P(const int[1," + std::to_string(n) + "] pid) { clock x; state A, req { x <= k }, wait, cs; init A;\n"
                           "  trans A -> req { guard id == 0; assign x = 0; },\n"
                           "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
                           "        wait -> req { guard id == 0; assign x = 0; },\n"
                           "        wait -> cs { guard x > k && id == pid; },\n"
                           "        cs -> A { assign id = 0; }; }\n"
                           ;
        std::string names;
        for (int p = 1; p <= n; ++p)
        {
            text += "P" + std::to_string(p) + " = P(" + std::to_string(p) + ");\n";
            names += (p > 1 ? ", P" : "P") + std::to_string(p);
        }
        return text + "system " + names + ";\n";
    }

    /** A whole search, then the same search again on a fresh pipeline of the same compiled model. */
    void SearchAllocationsPerState(benchmark::State& state)
    {
        vtest::Search s(fischer(int(state.range(0))));
        // A process writes id at most k after entering req and waits longer than k before cs, so
        // two are never in cs together. The query finds nothing, and the search has to go through
        // all reachable states.
        ExpressionPtr e = s.searchExpression("E<> P1.cs && P2.cs");
        s.useBoundsOf(e);
        s.check(e);
        // Taken from the warming search; the repeated ones explore the same model, so the number
        // serves as their divisor too.
        const int stored = s.storedStates();
        double allocations = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            // A used pipeline still holds the states of its last search, so each iteration needs a
            // new one. Building it is neither timed nor counted, as the counter is read
            // afterwards.
            s.pipeline.reset(new ReachabilityFilter(s.registry));
            s.broadcast(s.pipeline.get());
            const size_t before = heapcount::allocations;
            state.ResumeTiming();
            s.check(e);
            state.PauseTiming();
            // Assigned and not summed, so the reported figure is that of the last search alone.
            allocations = double(heapcount::allocations - before);
            state.ResumeTiming();
        }
        state.counters["stored"] = stored;
        state.counters["allocs/stored"] = allocations / stored;
    }
    BENCHMARK(SearchAllocationsPerState)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);
}
