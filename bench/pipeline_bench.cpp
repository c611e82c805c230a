/*
 * Measures what passing one item down a chain of filters costs. Each filter adds one to the item
 * and hands it to its sink, until a fan-out passes it to a counter that sums what it gets.
 * Everything is connected before prepare, and only the put at the head is timed.
 */
#include "pipeline/pipeline.h"

#include <benchmark/benchmark.h>

namespace
{
    struct Increment : pipeline::AbstractFilter<int, int>
    {
        bool tryPut(int* item) override
        {
            ++*item;
            return sink->tryPut(item);
        }
    };

    struct Count : pipeline::Sink<int>
    {
        bool tryPut(int* item) override
        {
            total += *item;
            return true;
        }
        long total = 0;
    };

    // Cost of one item through a chain of filters and a fan-out.
    void BM_ChainOfFilters(benchmark::State& state)
    {
        const int length = int(state.range(0));
        pipeline::ConnectableCollection owner;
        Count* last = new Count();
        owner.add(last);
        pipeline::While<int>* fanOut = new pipeline::While<int>();
        owner.add(fanOut);
        fanOut->setSink(last);
        // The same counter is connected a second time, giving the fan-out two outputs without a
        // second object.
        fanOut->setSink(last);
        pipeline::Sink<int>* head = fanOut;
        for (int i = 0; i < length; ++i)
        {
            Increment* filter = new Increment();
            owner.add(filter);
            filter->setSink(head);
            // The chain grows backwards from the fan-out, so the filter made last is the entry.
            head = filter;
        }
        owner.prepare();
        for (auto _ : state)
        {
            int item = 0;
            benchmark::DoNotOptimize(head->tryPut(&item));
        }
        owner.unprepare();
        benchmark::DoNotOptimize(last->total);
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_ChainOfFilters)->Arg(1)->Arg(8);
}
