// Matrix records and the copy-on-write handle: interning hits and misses,
// and the cost of operations that change nothing on a shared zone
// (counter "allocs": records allocated per operation; 0 expected).
#include <benchmark/benchmark.h>

#include <vector>

#include "zones/dbm.h"
#include "zones/dbm_record.h"
#include "zones/dbmref.h"

namespace {

using dbm::dbmrecord_t;
using dbm::dbmref_t;

// A closed zone of dimension n: x_i <= 10 i, x_i - x_{i+1} <= 3.
std::vector<encbound_t> sampleZone(uint32_t n)
{
    std::vector<encbound_t> m(size_t(n) * n);
    dbm_set_unconstrained(m.data(), n);
    for (uint32_t i = 1; i < n; ++i) {
        // Row i, column 0 holds the upper bound of x_i. For n = 5 the clocks get x_1 <= 10 up to
        // x_4 <= 40; the benchmarks below choose their bounds relative to x_1 <= 10.
        dbm_constrain(m.data(), n, i, 0, dbm_bound(int32_t(10 * i), false));
        if (i + 1 < n)
            dbm_constrain(m.data(), n, i, i + 1, dbm_bound(3, false));
    }
    return m;
}

// Returns a record not yet interned, holding a copy of m, which must have n * n entries. The
// caller has to release it, here after dbm_intern.
dbmrecord_t* filledRecord(const std::vector<encbound_t>& m, uint32_t n)
{
    dbmrecord_t* r = dbm_allocate_owned(n);
    std::copy(m.begin(), m.end(), r->getMatrix());
    return r;
}

void BM_InternHit(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    const std::vector<encbound_t> m = sampleZone(n);
    dbmref_t stored(m.data(), n);
    // Keeps an equal record in the table for the whole run, so that every lookup in the loop is a
    // hit.
    stored.intern();
    for (auto _ : state) {
        // Passed by address because dbm_intern can replace the word with that of the stored
        // record. The release must therefore go through w, not through the pointer first
        // allocated.
        uintptr_t w = reinterpret_cast<uintptr_t>(filledRecord(m, n));
        dbm_intern(&w); // finds the stored record; the copy is recycled
        dbm_release(reinterpret_cast<dbmrecord_t*>(w));
    }
}
BENCHMARK(BM_InternHit)->Arg(5)->Arg(11)->Arg(21);

void BM_InternMiss(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    std::vector<encbound_t> m = sampleZone(n);
    int32_t k = 0;
    for (auto _ : state) {
        // Entry [0][1] bounds -x_1, so k = 3 encodes x_1 >= 3. The mask repeats the values after
        // 65536 rounds; a repeat still misses, since the earlier record was unlinked on release.
        m[1] = dbm_bound(-(k++ & 0xffff), false); // a lower bound not seen before
        uintptr_t w = reinterpret_cast<uintptr_t>(filledRecord(m, n));
        dbm_intern(&w); // inserted
        dbm_release(reinterpret_cast<dbmrecord_t*>(w)); // unlinked and recycled
    }
}
BENCHMARK(BM_InternMiss)->Arg(5)->Arg(11)->Arg(21);

// One operation on a handle that shares its record with a stored zone.
template <typename Op>
void runShared(benchmark::State& state, Op op)
{
    const uint32_t n = uint32_t(state.range(0));
    const std::vector<encbound_t> m = sampleZone(n);
    // Holds its own reference throughout the loop, so h never is the sole owner and an operation
    // that changes the zone has to copy the record first.
    const dbmref_t stored(m.data(), n);
    // Read after the stored zone is built, so that only allocations made in the loop are counted;
    // kAvgIterations then divides them by the iterations.
    const uint64_t before = dbm_allocation_count();
    for (auto _ : state) {
        dbmref_t h = stored;
        op(h, n);
        benchmark::DoNotOptimize(h.getWord());
    }
    state.counters["allocs"] = benchmark::Counter(double(dbm_allocation_count() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_SharedConstrainUnchanged(benchmark::State& state)
{
    // The sample zone already has x_1 <= 10, so the looser bound 100 changes nothing.
    runShared(state, [](dbmref_t& h, uint32_t) { h.constrain(1, 0, dbm_bound(100, false)); });
}
BENCHMARK(BM_SharedConstrainUnchanged)->Arg(5)->Arg(11)->Arg(21);

void BM_SharedConstrainChanged(benchmark::State& state)
{
    // Tighter than x_1 <= 10, so the matrix changes and h needs a record of its own.
    runShared(state, [](dbmref_t& h, uint32_t) { h.constrain(1, 0, dbm_bound(5, false)); });
}
BENCHMARK(BM_SharedConstrainChanged)->Arg(5)->Arg(11)->Arg(21);

void BM_SharedDelayTwice(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    std::vector<encbound_t> m = sampleZone(n);
    // Delaying the raw matrix first removes its upper bounds, so the delay in the loop has nothing
    // left to change.
    dbm_delay(m.data(), n);
    const dbmref_t stored(m.data(), n);
    const uint64_t before = dbm_allocation_count();
    for (auto _ : state) {
        dbmref_t h = stored;
        h.delay(); // already unbounded
        benchmark::DoNotOptimize(h.getWord());
    }
    state.counters["allocs"] = benchmark::Counter(double(dbm_allocation_count() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SharedDelayTwice)->Arg(5)->Arg(11)->Arg(21);

void BM_SharedFreeClockUnchanged(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    std::vector<encbound_t> m = sampleZone(n);
    // Clock 1 is freed before the zone is stored, which makes freeing it again in the loop a
    // no-op.
    dbm_free_clock(m.data(), n, 1);
    const dbmref_t stored(m.data(), n);
    const uint64_t before = dbm_allocation_count();
    for (auto _ : state) {
        dbmref_t h = stored;
        h.freeClock(1);
        benchmark::DoNotOptimize(h.getWord());
    }
    state.counters["allocs"] = benchmark::Counter(double(dbm_allocation_count() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SharedFreeClockUnchanged)->Arg(5)->Arg(11)->Arg(21);

void BM_SharedResetChanged(benchmark::State& state)
{
    // The sample zone lets x_1 range up to 10, so setting it to 0 changes the matrix and forces a
    // copy.
    runShared(state, [](dbmref_t& h, uint32_t) { h.resetClock(1, 0); });
}
BENCHMARK(BM_SharedResetChanged)->Arg(5)->Arg(11)->Arg(21);

} // namespace
