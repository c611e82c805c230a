// The first half of a search step on hand-built models: enumerating the
// transitions of a state, computing successors through the copy step, the
// successor and the delay filter, a broadcast to 12 receivers, the priority
// filter in place of the copy step, and the sorting filters' hand-over.
//
// Fischer's protocol with 10 processes is built by hand (dimension 11):
// A -[id == 0, x = 0]-> req (x <= k) -[x <= k, x = 0, id = pid]-> wait
// -[id == 0, x = 0]-> req, wait -[x > k && id == pid]-> cs -[id = 0]-> A.
// Its sample states come from random walks from the initial state.
#include "bench/heap_counter.h"

#include "explore/delay_filter.h"
#include "explore/priority_filter.h"
#include "explore/sorting_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "explore/tests/filter_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
    using ftest::Model;
    using ftest::Pair;

    const int32_t k = 10;

    /** A clock-free guard testing that x_i - x_j can stay within the bound (the zone is not changed). */
    ExpressionPtr canSatisfy(uint32_t i, uint32_t j, int32_t bound, bool strict)
    {
        const encbound_t encoded = bound * 2 + (strict ? 0 : 1);
        return ftest::lambda(
            [i, j, encoded](PublicState* s) { return int32_t(s->getSymbolicState()->zone.satisfies(i, j, encoded)); });
    }

    ExpressionPtr both(const ExpressionPtr& a, const ExpressionPtr& b)
    {
        return ftest::lambda([a, b](PublicState* s) { return int32_t(a->evaluate(s) != 0 && b->evaluate(s) != 0); });
    }

    /** Fischer's protocol for n processes, with process priorities pid when asked. */
    void buildFischer(Model& m, uint32_t n, bool priorities)
    {
        const int32_t id = m.variable("id", 0, int32_t(n), 0);
        for (uint32_t p = 0; p < n; ++p)
        {
            const int32_t x = m.clock("x" + std::to_string(p + 1));
            const int32_t pid = int32_t(p + 1);
            const uint32_t process = m.process("P" + std::to_string(pid), priorities ? pid : 0);
            m.location(process, "A");
            m.location(process, "req", ftest::Kind::plain, ftest::upper(x, k));
            m.location(process, "wait");
            m.location(process, "cs");
            m.edge(process, 0, 1, "a" + std::to_string(pid))
                .when(ftest::equals(id, 0))
                .does(ftest::resetClock(uint32_t(x)));
            m.edge(process, 1, 2, "b" + std::to_string(pid))
                .clocks(ftest::upper(x, k))
                .does(ftest::then(ftest::resetClock(uint32_t(x)), ftest::assign(id, pid)));
            m.edge(process, 2, 1, "c" + std::to_string(pid))
                .when(ftest::equals(id, 0))
                .does(ftest::resetClock(uint32_t(x)));
            m.edge(process, 2, 3, "d" + std::to_string(pid))
                .clocks(ftest::lower(x, k, true))
                .when(ftest::equals(id, pid));
            m.edge(process, 3, 0, "e" + std::to_string(pid)).does(ftest::assign(id, 0));
        }
        m.build();
        // Guards as compiled code has them: the clock part only tested.
        for (uint32_t p = 0; p < n; ++p)
        {
            const uint32_t x = p + 1;
            const auto& edges = m.system->processes[p]->edges;
            edges[1]->guard = canSatisfy(x, 0, k, false);
            edges[3]->guard = both(ftest::equals(id, int32_t(p + 1)), canSatisfy(0, x, -k, true));
        }
    }

    /** Keeps every successor it is offered. */
    struct Keep : pipeline::Sink<Pair>
    {
        bool tryPut(Pair* pair) override
        {
            states.push_back(pair->first);
            return true;
        }
        std::vector<SymbolicState*> states;
    };

    /** Counts what it is offered; gives back states, but not the one it was lent with the end marker. */
    struct Count : pipeline::Sink<Pair>
    {
        bool tryPut(Pair* pair) override
        {
            ++items;
            if (release && !pair->second.isEmpty())
            {
                pair->first->releaseState();
            }
            return true;
        }
        bool release = false;
        size_t items = 0;
    };

    /** Gives back every state it is offered. */
    struct Release : pipeline::Sink<Pair>
    {
        bool tryPut(Pair* pair) override
        {
            ++items;
            pair->first->releaseState();
            return true;
        }
        size_t items = 0;
    };

    /** The successor chain of a search step into a given final sink. */
    struct Chain
    {
        Chain(Model& model, pipeline::Sink<Pair>* last, bool priority = false)
        {
            transition.setProperty(verifier::SYSTEM, model.system.getPointer());
            transition.prepare();
            prioritised.setProperty(verifier::SYSTEM, model.system.getPointer());
            if (priority)
            {
                transition.setSink(&prioritised);
                prioritised.setSink(&successor);
            }
            else
            {
                transition.setSink(&copy);
                copy.setSink(&successor);
            }
            successor.setSink(&delay);
            delay.setSink(last);
        }

        TransitionFilter transition;
        ftest::CopyStep copy;
        PriorityFilter prioritised;
        SuccessorFilter successor;
        DelayFilter delay;
    };

    /** Reachable states of the model from random walks of up to `length` steps. */
    std::vector<SymbolicState*> sampleStates(Model& model, size_t count, size_t length)
    {
        std::mt19937 random(1);
        Keep keep;
        Chain chain(model, &keep);
        std::vector<SymbolicState*> samples;
        SymbolicState* current = model.system->getInitialState();
        current->zone.delay();
        size_t steps = 0;
        while (samples.size() < count)
        {
            samples.push_back(current->clone());
            keep.states.clear();
            chain.transition.tryPut(current);
            if (keep.states.empty() || ++steps == length)
            {
                for (SymbolicState* s : keep.states)
                {
                    s->releaseState();
                }
                current = model.system->getInitialState();
                current->zone.delay();
                steps = 0;
                continue;
            }
            const size_t pick = random() % keep.states.size();
            for (size_t i = 0; i < keep.states.size(); ++i)
            {
                if (i != pick)
                {
                    keep.states[i]->releaseState();
                }
            }
            current = keep.states[pick];
        }
        current->releaseState();
        return samples;
    }

    struct Fischer
    {
        explicit Fischer(bool priorities = false)
        {
            buildFischer(model, 10, priorities);
            samples = sampleStates(model, 256, 40);
        }
        ~Fischer()
        {
            for (SymbolicState* s : samples)
            {
                s->releaseState();
            }
        }
        Model model;
        std::vector<SymbolicState*> samples;
    };

    // Enumeration of the transitions of one state into a counting sink.
    void BM_TransitionEnumeration(benchmark::State& state)
    {
        Fischer fischer;
        Count count;
        TransitionFilter filter;
        filter.setProperty(verifier::SYSTEM, fischer.model.system.getPointer());
        filter.prepare();
        filter.setSink(&count);
        size_t i = 0;
        for (auto _ : state)
        {
            filter.tryPut(fischer.samples[i++ % fischer.samples.size()]);
        }
        const double transitions = double(count.items - state.iterations()) / double(state.iterations());
        state.counters["transitions/state"] = transitions;
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_TransitionEnumeration);

    // Successors of one state: transition, copy step, successor and delay
    // into a releasing sink. Reported per transition, with the heap
    // allocations once warm.
    void successors(benchmark::State& state, bool priorities, bool priorityFilter)
    {
        Fischer fischer(priorities);
        fischer.model.system->hasPriorities = priorities;
        fischer.model.system->priorityTotal = true;
        Release release;
        Chain chain(fischer.model, &release, priorityFilter);
        Count transitions;
        TransitionFilter counter;
        counter.setProperty(verifier::SYSTEM, fischer.model.system.getPointer());
        counter.prepare();
        counter.setSink(&transitions);
        for (SymbolicState* s : fischer.samples)
        {
            counter.tryPut(s);
            chain.transition.tryPut(s->clone());  // warm up pools and the intern table
        }
        const size_t perRound = transitions.items - fischer.samples.size();
        const size_t before = heapcount::allocations;
        size_t i = 0;
        for (auto _ : state)
        {
            chain.transition.tryPut(fischer.samples[i++ % fischer.samples.size()]->clone());
        }
        const double n = double(state.iterations());
        state.counters["allocs/state"] = double(heapcount::allocations - before) / n;
        state.counters["transitions/state"] = double(perRound) / double(fischer.samples.size());
        state.counters["successors/state"] = double(release.items) / n;
        state.counters["s/transition"] =
            benchmark::Counter(double(perRound) / double(fischer.samples.size()) * n,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetItemsProcessed(state.iterations());
    }

    void BM_SuccessorsCopyStep(benchmark::State& state) { successors(state, false, false); }
    BENCHMARK(BM_SuccessorsCopyStep);

    // With process priorities 1..10: the copy step (every transition) and
    // the priority filter in its place (only the unbeaten ones go on).
    void BM_SuccessorsWithPrioritiesCopyStep(benchmark::State& state) { successors(state, true, false); }
    BENCHMARK(BM_SuccessorsWithPrioritiesCopyStep);
    void BM_SuccessorsWithPrioritiesPriorityFilter(benchmark::State& state) { successors(state, true, true); }
    BENCHMARK(BM_SuccessorsWithPrioritiesPriorityFilter);

    // The first half without the successor and delay filters: the copy step
    // against the priority filter on its own (per state), each behind the
    // transition filter into a releasing sink.
    void firstStep(benchmark::State& state, bool priorityFilter, bool total = true)
    {
        Fischer fischer(true);
        fischer.model.system->hasPriorities = true;
        fischer.model.system->priorityTotal = total;
        Release release;
        TransitionFilter transition;
        ftest::CopyStep copy;
        PriorityFilter priority;
        transition.setProperty(verifier::SYSTEM, fischer.model.system.getPointer());
        priority.setProperty(verifier::SYSTEM, fischer.model.system.getPointer());
        transition.prepare();
        transition.setSink(priorityFilter ? static_cast<pipeline::Sink<Pair>*>(&priority) : &copy);
        copy.setSink(&release);
        priority.setSink(&release);
        for (SymbolicState* s : fischer.samples)
        {
            transition.tryPut(s->clone());
        }
        const size_t before = heapcount::allocations;
        size_t i = 0;
        for (auto _ : state)
        {
            transition.tryPut(fischer.samples[i++ % fischer.samples.size()]->clone());
        }
        state.counters["allocs/state"] = double(heapcount::allocations - before) / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
    }
    void BM_EnumerateThenCopyStep(benchmark::State& state) { firstStep(state, false); }
    BENCHMARK(BM_EnumerateThenCopyStep);
    void BM_EnumerateThenPriorityFilter(benchmark::State& state) { firstStep(state, true); }
    BENCHMARK(BM_EnumerateThenPriorityFilter);
    // The same priorities taken as a partial order: a copy per unbeaten
    // transition, narrowed by the negated guards of those that beat it.
    void BM_EnumerateThenPriorityFilterPartial(benchmark::State& state) { firstStep(state, true, false); }
    BENCHMARK(BM_EnumerateThenPriorityFilterPartial);

    // One sender and 12 receiving processes: one broadcast transition per
    // state through the whole chain.
    void BM_BroadcastTo12Receivers(benchmark::State& state)
    {
        Model model;
        model.clock("x");
        model.channel("b", true);
        model.locations(model.process("S"), 1);
        model.edge(0, 0, 0, "s").on(1).does(ftest::resetClock(1));
        for (int p = 1; p <= 12; ++p)
        {
            model.locations(model.process("R" + std::to_string(p)), 1);
            model.edge(uint32_t(p), 0, 0, "r" + std::to_string(p)).on(-1);
        }
        model.build();
        Release release;
        Chain chain(model, &release);
        SymbolicState* start = model.system->getInitialState();
        start->zone.delay();
        chain.transition.tryPut(start->clone());
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            chain.transition.tryPut(start->clone());
        }
        state.counters["allocs/transition"] = double(heapcount::allocations - before) / double(state.iterations());
        state.SetItemsProcessed(state.iterations());
        start->releaseState();
    }
    BENCHMARK(BM_BroadcastTo12Receivers);

    // Sorting: ten pairs collected, then handed over, per pair.
    template <class F>
    void sorting(benchmark::State& state)
    {
        Fischer fischer;
        F filter;
        filter.setProperty(verifier::PRUNING,
                           reinterpret_cast<const void*>(SymbolicState::CostFunction(
                               [](const SymbolicState* s) { return s->integers.values[0]; })));
        Count sink;  // keeps the states: the same ten go round
        filter.setSink(&sink);
        std::vector<Pair> pairs;
        for (size_t i = 0; i < 10; ++i)
        {
            pairs.emplace_back(fischer.samples[i], ConstEdgeArray());
        }
        srand48(1);
        for (auto _ : state)
        {
            filter.notifyBefore(nullptr);
            for (Pair& p : pairs)
            {
                filter.tryPut(&p);
            }
            filter.notifyAfter(true);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * 10);
    }
    BENCHMARK_TEMPLATE(sorting, RandomSortingFilter)->Name("BM_RandomSortingPer10Pairs");
    BENCHMARK_TEMPLATE(sorting, CostSortingFilter)->Name("BM_CostSortingPer10Pairs");
}
