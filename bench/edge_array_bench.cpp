// Interning a transition's edge array when an equal one is already stored
// among many, and when it is not.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/edge.h"

namespace
{
    struct Interned
    {
        Interned()
        {
            for (int k = 0; k < 100; ++k)
            {
                edges.push_back(new Edge());
            }
            // 10,000 two-edge arrays, every ordered pair of the 100 edges.
            for (const EdgePtr& a : edges)
            {
                for (const EdgePtr& b : edges)
                {
                    Edge* array[] = {a.getPointer(), b.getPointer(), nullptr};
                    internEdgeArray(ConstEdgeArray(array));
                }
            }
        }
        std::vector<EdgePtr> edges;
    };

    Interned& interned()
    {
        static Interned table;
        return table;
    }

    void BM_InternHit(benchmark::State& state)
    {
        Interned& t = interned();
        size_t k = 0;
        for (auto _ : state)
        {
            // A separately built array equal to a stored one.
            Edge* array[] = {t.edges[k % 100].getPointer(), t.edges[(k / 100) % 100].getPointer(), nullptr};
            benchmark::DoNotOptimize(internEdgeArray(ConstEdgeArray(array)).getEdges());
            k = (k + 37) % 10000;
        }
    }
    BENCHMARK(BM_InternHit);

    void BM_InternMiss(benchmark::State& state)
    {
        // New arrays every time: three edges, so none equals a stored pair.
        Interned& t = interned();
        std::vector<EdgePtr> fresh;
        for (int k = 0; k < 64; ++k)
        {
            fresh.push_back(new Edge());
        }
        size_t k = 0;
        for (auto _ : state)
        {
            Edge* array[] = {t.edges[k % 100].getPointer(), fresh[(k / 100) % 64].getPointer(),
                             t.edges[(k / 6400) % 100].getPointer(), nullptr};
            benchmark::DoNotOptimize(internEdgeArray(ConstEdgeArray(array)).getEdges());
            ++k;
        }
        state.counters["interned"] = double(internedEdgeArrayCount());
    }
    BENCHMARK(BM_InternMiss)->Iterations(200000);
}
