// Waiting orders: one add and one remove per iteration on a warm order that
// holds a steady backlog of keys, for the queue, the stack and the priority
// order over 16 priorities.
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "explore/state_order.h"
#include "pipeline/properties.h"

#include <cstdint>
#include <memory>

namespace
{
    const int backlog = 1000;

    // The state pointer carries the priority; the order never looks into it.
    int32_t priorityOf(const SymbolicState* state)
    {
        return int32_t(reinterpret_cast<uintptr_t>(state) & 15);
    }

    SymbolicState* stateOf(uintptr_t k)
    {
        return reinterpret_cast<SymbolicState*>(k * 7);
    }

    void run(benchmark::State& state, StateOrder<const void*>& order)
    {
        order.setProperty(verifier::PRIORITYFUNCTION, reinterpret_cast<const void*>(&priorityOf));
        uintptr_t k = 1;
        for (; k <= backlog; ++k)
        {
            order.add(stateOf(k), reinterpret_cast<const void*>(k));
        }
        const void* out = nullptr;
        const size_t before = heapcount::allocations;
        for (auto _ : state)
        {
            order.add(stateOf(k), reinterpret_cast<const void*>(k));
            ++k;
            order.remove(out);
            benchmark::DoNotOptimize(out);
        }
        state.counters["allocs"] = benchmark::Counter(double(heapcount::allocations - before),
                                                      benchmark::Counter::kAvgIterations);
    }

    void BM_Queue(benchmark::State& state)
    {
        QueueOrder<const void*> order;
        run(state, order);
    }

    void BM_Stack(benchmark::State& state)
    {
        StackOrder<const void*> order;
        run(state, order);
    }

    void BM_Priority16(benchmark::State& state)
    {
        PriorityOrder<const void*> order;
        run(state, order);
    }
}

BENCHMARK(BM_Queue);
BENCHMARK(BM_Stack);
BENCHMARK(BM_Priority16);
