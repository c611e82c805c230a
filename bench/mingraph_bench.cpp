// The compact encoding: writing and reading each block kind at dimensions
// 5, 11 and 21, the relation with a stored zone on its fast path against
// decoding plus the full relation, and the size of a typical zone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/data_allocator.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"

namespace {

using matrix_t = std::vector<encbound_t>;

// A random closed zone: `count` random constraints (values within `range`)
// that keep it non-empty.
matrix_t randomZone(std::mt19937& rng, uint32_t n, uint32_t count, int range)
{
    matrix_t m(size_t(n) * n);
    dbm_set_unconstrained(m.data(), n);
    std::uniform_int_distribution<uint32_t> clock(0, n - 1);
    std::uniform_int_distribution<int> value(1, range);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = clock(rng), j = clock(rng);
        if (i == j)
            continue;
        matrix_t next = m;
        const int v = i == 0 ? -value(rng) / 4 : value(rng);
        if (dbm_constrain(next.data(), n, i, j, dbm_bound(v, rng() % 4 == 0)))
            m = next;
    }
    return m;
}

// A zone as the search meets it: clocks reset at different times, an
// invariant bounding every clock, time let pass.
matrix_t typicalZone(uint32_t n)
{
    matrix_t m(size_t(n) * n, DBM_LEQ_ZERO);
    std::mt19937 rng(11);
    for (uint32_t step = 1; step < 3 * n; ++step) {
        dbm_delay(m.data(), n);
        for (uint32_t i = 1; i < n; ++i)
            dbm_constrain(m.data(), n, i, 0, dbm_bound(40, false));
        dbm_set_clock_value(m.data(), n, 1 + rng() % (n - 1), 0);
    }
    dbm_delay(m.data(), n);
    return m;
}

struct Sample
{
    matrix_t m;
    bool minimal;
    bool want16;
};

// A zone whose block has the asked kind at dimension n (kinds 0, 1, 4 to 7).
Sample sampleOfKind(uint32_t n, uint32_t kind)
{
    std::mt19937 rng(n * 8 + kind);
    const bool want16 = (kind & 1) != 0;
    const bool minimal = kind >= 4;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const uint32_t count = 1 + rng() % (2 * n * n);
        matrix_t m = randomZone(rng, n, count % (attempt % 2 ? n : 4 * n) + 1, want16 ? 60 : 60000);
        uint32_t* block = dbm_write_encoded(m.data(), n, minimal, want16, base::heapAllocator, 0);
        const uint32_t got = (block[0] >> 16) & 7;
        const bool match = got == kind && block[0] != n + DBM_ENCODED_UNCONSTRAINED;
        base::heapFree(block, 0, nullptr);
        if (match)
            return {m, minimal, want16};
    }
    return {matrix_t(), minimal, want16};
}

const uint32_t KINDS[] = {0, 1, 4, 5, 6, 7};

// The sample for the arguments (dimension, kind); false, and the benchmark
// skipped, when the writer never chooses that kind at that dimension.
bool sampleFor(benchmark::State& state, Sample& s)
{
    s = sampleOfKind(uint32_t(state.range(0)), uint32_t(state.range(1)));
    if (!s.m.empty())
        return true;
    // At dimension 5 the bit matrix is one word: couples never win.
    state.SkipWithError("kind never chosen at this dimension");
    return false;
}

void BM_WriteEncoded(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    Sample s;
    if (!sampleFor(state, s))
        return;
    base::DataAllocator pool;
    uint32_t words = 0;
    for (auto _ : state) {
        uint32_t* block = dbm_write_encoded(s.m.data(), n, s.minimal, s.want16, &pool,
                                            base::DataAllocator::allocFunction,
                                            base::DataAllocator::freeFunction, 0);
        words = dbm_encoded_size(block);
        pool.deallocate(block, words);
    }
    state.counters["bytes"] = 4.0 * words;
}

void BM_ReadEncoded(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    Sample s;
    if (!sampleFor(state, s))
        return;
    uint32_t* block = dbm_write_encoded(s.m.data(), n, s.minimal, s.want16, base::heapAllocator, 0);
    matrix_t out(size_t(n) * n);
    for (auto _ : state) {
        dbm_read_encoded(out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    base::heapFree(block, 0, nullptr);
}

void kindArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {5, 11, 21})
        for (uint32_t kind : KINDS)
            b->Args({n, int64_t(kind)});
}
BENCHMARK(BM_WriteEncoded)->Apply(kindArguments);
BENCHMARK(BM_ReadEncoded)->Apply(kindArguments);

// The stored zone E and a zone D inside it, tighter on a stored constraint:
// the fast test settles the relation without decoding.
struct RelationCase
{
    matrix_t stored;
    matrix_t probe;
    uint32_t* block;
};

RelationCase relationCase(uint32_t n)
{
    RelationCase c{typicalZone(n), matrix_t(), nullptr};
    c.block = dbm_write_encoded(c.stored.data(), n, true, true, base::heapAllocator, 0);
    // Tighten the first stored constraint that can be tightened by one step.
    std::vector<uint32_t> graph(dbm_graph_words(n));
    uint32_t count = dbm_mark_minimal_graph(c.stored.data(), n, graph.data());
    dbm_drop_trivial_lower_bounds(c.stored.data(), n, graph.data(), count);
    for (uint32_t p = 0; p < n * n; ++p) {
        if (!dbm_graph_bit(graph.data(), p))
            continue;
        c.probe = c.stored;
        if (dbm_constrain(c.probe.data(), n, p / n, p % n, c.stored[p] - 1))
            break;
    }
    return c;
}

void BM_RelationWithEncodedFast(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    RelationCase c = relationCase(n);
    matrix_t scratch(size_t(n) * n);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            dbm_relation_with_encoded(c.probe.data(), n, c.block, scratch.data()));
    base::heapFree(c.block, 0, nullptr);
}
BENCHMARK(BM_RelationWithEncodedFast)->Arg(5)->Arg(11)->Arg(21);

void BM_RelationDecodeThenCompare(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    RelationCase c = relationCase(n);
    matrix_t scratch(size_t(n) * n);
    for (auto _ : state) {
        dbm_read_encoded(scratch.data(), c.block);
        benchmark::DoNotOptimize(dbm_relation(c.probe.data(), scratch.data(), n));
    }
    base::heapFree(c.block, 0, nullptr);
}
BENCHMARK(BM_RelationDecodeThenCompare)->Arg(5)->Arg(11)->Arg(21);

// Size of a typical zone of dimension 11 in each form (counter "bytes").
void BM_TypicalZoneSize(benchmark::State& state)
{
    const uint32_t n = 11;
    const bool minimal = state.range(0) != 0;
    const bool want16 = state.range(1) != 0;
    const matrix_t m = typicalZone(n);
    uint32_t words = 0;
    for (auto _ : state) {
        uint32_t* block = dbm_write_encoded(m.data(), n, minimal, want16, base::heapAllocator, 0);
        words = dbm_encoded_size(block);
        base::heapFree(block, 0, nullptr);
    }
    state.counters["bytes"] = 4.0 * words;
    state.counters["raw_bytes"] = 4.0 * n * n;
}
BENCHMARK(BM_TypicalZoneSize)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

} // namespace
