// Symbolic states: copies through the pool, clock predicates evaluated on a
// state against the zone library alone, and the state text.

#include "model/clock_expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "zones/mingraph.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Times single operations on a symbolic state: copying it through the pool, narrowing its
    // zone, writing it as text and marking the minimal graph of its matrix. Each run builds its
    // own Network, which empties the process-wide registries and fills them again before it makes
    // the system and takes the initial state. The constraint runs copy the start matrix out once
    // and put it back before each step, so that each iteration begins from the same zone. Library
    // and expression runs share constraints and arguments, so the difference between their times
    // is the cost of the expression layer.
    const uint32_t kProcesses = 10;
    const uint32_t kClocks = 11;
    const uint32_t kIntegers = 16;

    /** A system of ten one-location processes over eleven clocks and sixteen integers. */
    struct Network
    {
        Network(uint32_t clocks = kClocks)
        {
            // The registries outlive a Network, so what an earlier run registered must go before
            // the same names are added again.
            hiddenClock = -1;
            clearChannels();
            clearClocks();
            integerVariables().clear();
            metaVariables().clear();
            for (uint32_t c = 0; c < clocks; ++c)
            {
                addClock("x" + std::to_string(c));
            }
            for (uint32_t k = 0; k < kIntegers; ++k)
            {
                // The initial values run from -50 for v0 to 15 * 7 - 50 = 55 for v15, well inside
                // the declared range.
                integerVariables().addVariable("v" + std::to_string(k), -1000, 1000, int32_t(k) * 7 - 50);
            }
            system = new System(kProcesses);
            for (uint32_t p = 0; p < kProcesses; ++p)
            {
                ProcessPtr process = new Process(1, "P" + std::to_string(p));
                Location* l = system->locationTable.addLocation(int32_t(p), 0, "L", false, false);
                l->setInvariant(new Constant(1), "");
                l->setRate(new Constant(0));
                process->setLocation(0, l);
                process->initial = l;
                system->addProcess(process.getPointer());
            }
            system->finalise();
            state = system->getInitialState();
            // Clocks a whole number apart, x1 bounded: every entry finite.
            for (uint32_t c = 1; c < clocks; ++c)
            {
                // Index 0 is the reference clock, so the resets start at 1. After them x2 - x1 is
                // 1, and the delay keeps that difference; bounding x1 by 100 below then bounds x2
                // by 101 and x10 by 109.
                state->reset(c, int32_t(c));
            }
            state->delay();
            const constraint_t upper = {1, 0, dbm_bound(100, false)};
            state->tighten(&upper, 1);
        }
        // The destructor body runs before the members are destroyed, so the state goes back while
        // the system still exists.
        ~Network() { state->releaseState(); }

        base::Pointer<System> system;
        SymbolicState* state;
    };

    void BM_CloneRelease(benchmark::State& bench)
    {
        Network net;
        for (auto _ : bench)
        {
            SymbolicState* copy = net.state->clone();
            benchmark::DoNotOptimize(copy);
            copy->releaseState();
        }
    }
    BENCHMARK(BM_CloneRelease);

    void BM_CloneDiscreteRelease(benchmark::State& bench)
    {
        Network net;
        for (auto _ : bench)
        {
            SymbolicState* copy = net.state->cloneDiscrete();
            benchmark::DoNotOptimize(copy);
            copy->releaseState();
        }
    }
    BENCHMARK(BM_CloneDiscreteRelease);

    ExpressionPtr constantConstraint(int32_t i, int32_t j, int32_t bound)
    {
        // The indices and the bound go in both as Constant expressions and as plain numbers; both
        // forms come from the same arguments and so agree.
        return new ClockExpr(Constraint(new Constant(i), new Constant(j), new Constant(bound), 0, {i}, {j}, bound, bound));
    }

    /** Up to three constraints that keep the zone non-empty at dimension 3 and above. */
    const constraint_t kConstraints[] = {{1, 0, dbm_bound(90, false)}, {2, 0, dbm_bound(91, false)},
                                         {2, 1, dbm_bound(50, false)}};

    /** The first count of them as one merged ClockExpr of constants. */
    ExpressionPtr conjunction(int count)
    {
        ExpressionPtr e;
        for (int k = 0; k < count; ++k)
        {
            const constraint_t& c = kConstraints[k];
            // The lowest bit of an encoded bound holds its strictness, so the shift gives back the
            // plain value, 90 for the first constraint.
            ExpressionPtr one = constantConstraint(int32_t(c.i), int32_t(c.j), c.bound >> 1);
            // The first constraint starts the conjunction, as e is still null then; a count of 0
            // would return null.
            e = e ? makeAnd(e, one) : one;
        }
        return e;
    }

    std::vector<encbound_t> firstMatrix(const SymbolicState& s)
    {
        // Reads the first matrix of the zone only, so the zone must not be empty. The result is a
        // copy, which later changes to the zone leave alone.
        const encbound_t* m = s.zone.head()->matrix.getMatrix();
        return std::vector<encbound_t>(m, m + s.zone.getDimension() * s.zone.getDimension());
    }

    // Each pair of runs restores the same private start matrix before the
    // step; the restore alone is timed too, so the step's share can be told.
    void BM_RestoreOnly(benchmark::State& bench)
    {
        Network net(uint32_t(bench.range(0)));
        const std::vector<encbound_t> start = firstMatrix(*net.state);
        for (auto _ : bench)
        {
            net.state->zone.assignMatrix(start.data());
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK(BM_RestoreOnly)->Arg(3)->Arg(11);

    void BM_FedConstrain(benchmark::State& bench)
    {
        Network net(uint32_t(bench.range(0)));
        const std::vector<encbound_t> start = firstMatrix(*net.state);
        const int count = int(bench.range(1));
        const std::vector<constraint_t> cs(kConstraints, kConstraints + count);
        for (auto _ : bench)
        {
            // constrain narrows the zone in place; without the restore, later iterations would
            // meet a zone that is already narrow.
            net.state->zone.assignMatrix(start.data());
            benchmark::DoNotOptimize(net.state->zone.constrain(cs.data(), uint32_t(count)));
        }
    }
    // The arguments are the dimension and the number of constraints. In the start zone x2 is x1 +
    // 1, so once x1 <= 90 is applied the other two constraints already hold: with three, only the
    // first changes the zone.
    BENCHMARK(BM_FedConstrain)->Args({3, 1})->Args({3, 3})->Args({11, 1})->Args({11, 3});

    void BM_ClockExprOnSymbolicState(benchmark::State& bench)
    {
        Network net(uint32_t(bench.range(0)));
        const std::vector<encbound_t> start = firstMatrix(*net.state);
        // Built once outside the loop, so that only the evaluation and the restore are timed.
        ExpressionPtr e = conjunction(int(bench.range(1)));
        for (auto _ : bench)
        {
            net.state->zone.assignMatrix(start.data());
            benchmark::DoNotOptimize(e->evaluate(net.state));
        }
    }
    BENCHMARK(BM_ClockExprOnSymbolicState)->Args({3, 1})->Args({3, 3})->Args({11, 1})->Args({11, 3});

    void BM_WriteState(benchmark::State& bench)
    {
        Network net;
        const bool minimal = bench.range(0) != 0;
        std::ostringstream out;
        for (auto _ : bench)
        {
            // Rewinding keeps the buffer the stream has already grown, and it makes tellp after
            // the loop the length of one state, not the sum of them all.
            out.seekp(0);
            net.state->writeState(out, minimal);
        }
        bench.counters["bytes"] = double(out.tellp());
    }
    BENCHMARK(BM_WriteState)->ArgName("minimal")->Arg(0)->Arg(1);

    void BM_MarkMinimalGraph(benchmark::State& bench)
    {
        Network net;
        const std::vector<encbound_t> m = firstMatrix(*net.state);
        // One bit for each matrix entry, rounded up to whole words: 121 entries need (121 + 31) /
        // 32 = 4 words.
        uint32_t graph[(kClocks * kClocks + 31) / 32];
        for (auto _ : bench)
        {
            // Cleared each time so that no bit marked by the iteration before is left; the
            // clearing is part of the time measured.
            std::fill_n(graph, sizeof graph / sizeof graph[0], 0u);
            benchmark::DoNotOptimize(dbm_mark_minimal_graph(m.data(), kClocks, graph));
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK(BM_MarkMinimalGraph);
}
