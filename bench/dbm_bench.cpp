// Raw-matrix kernel: closures, constraining, relation and extrapolations at
// the dimensions of small to large models (3, 6, 7, 9, 11, 13, 21 and 41).
//
// The zones are boxes with bounded clock differences: every entry finite,
// the worst case for the closures.  Routines that change their matrix work
// on a fresh copy each iteration; BM_Copy measures that copy alone.
#include "zones/dbm.h"
#include "zones/extrapolation.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using matrix_t = std::vector<encbound_t>;

/** A closed zone of dimension n with every entry finite: clock k in
 * [lo_k, lo_k + width_k], seeded by n. */
matrix_t box(uint32_t n)
{
    std::mt19937 rng(n);
    matrix_t m(n * n, DBM_LT_INFINITY);
    for (uint32_t i = 0; i < n; ++i) {
        m[i * n + i] = DBM_LEQ_ZERO;
    }
    for (uint32_t k = 1; k < n; ++k) {
        const int32_t lo = static_cast<int32_t>(rng() % 20);
        const int32_t width = 1 + static_cast<int32_t>(rng() % 30);
        m[k * n] = dbm_bound(lo + width, rng() % 2 == 0);
        m[k] = dbm_bound(-lo, false);
    }
    dbm_closure(m.data(), n);
    return m;
}

/** A tightening of [i][j] that keeps the zone non-empty: halfway between
 * the entry and the complement of [j][i]. */
encbound_t halfway(const matrix_t& m, uint32_t n, uint32_t i, uint32_t j)
{
    const encbound_t low = dbm_bound_complement(m[j * n + i]) + 2;
    const encbound_t current = m[i * n + j];
    return current <= low ? current : low + (current - low) / 2;
}

/** Runs `op` on a fresh copy of z each iteration. */
template <typename F>
void on_copy(benchmark::State& state, const matrix_t& z, F op)
{
    matrix_t work(z.size());
    for (auto _ : state) {
        std::memcpy(work.data(), z.data(), sizeof(encbound_t) * z.size());
        op(work.data());
        benchmark::ClobberMemory();
    }
}

void dims(benchmark::internal::Benchmark* b)
{
    for (int n : {3, 6, 7, 9, 11, 13, 21, 41}) {
        b->Arg(n);
    }
}

void BM_Copy(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    on_copy(state, box(n), [](encbound_t* work) { benchmark::DoNotOptimize(work); });
}
BENCHMARK(BM_Copy)->Apply(dims);

void BM_Closure(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    matrix_t work = box(n);
    // Closing a closed matrix visits exactly what closing any other
    // matrix with these finite entries visits.
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_closure(work.data(), n));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Closure)->Apply(dims);

void BM_ClosureAfterTighten(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const matrix_t z = box(n);
    const uint32_t i = 1;
    const uint32_t j = n - 1;
    const encbound_t b = halfway(z, n, i, j);
    on_copy(state, z, [&](encbound_t* work) {
        work[i * n + j] = b;
        dbm_closure_after_tighten(work, n, i, j);
    });
}
BENCHMARK(BM_ClosureAfterTighten)->Apply(dims);

void BM_ClosureTouched(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const matrix_t z = box(n);
    // Two tightened entries over three clocks, as a guard with two
    // constraints does.
    const uint32_t a = 1;
    const uint32_t c = n / 2;
    const encbound_t b1 = halfway(z, n, a, 0);
    const encbound_t b2 = halfway(z, n, c, n - 1);
    on_copy(state, z, [&](encbound_t* work) {
        uint32_t touched[2] = {0, 0};
        dbm_tighten_touched(work, n, a, 0, b1, touched);
        dbm_tighten_touched(work, n, c, n - 1, b2, touched);
        benchmark::DoNotOptimize(dbm_closure_touched(work, n, touched));
    });
}
BENCHMARK(BM_ClosureTouched)->Apply(dims);

void BM_Constrain(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const matrix_t z = box(n);
    const encbound_t b = halfway(z, n, 0, 1);
    on_copy(state, z, [&](encbound_t* work) {
        benchmark::DoNotOptimize(dbm_constrain(work, n, 0, 1, b));
    });
}
BENCHMARK(BM_Constrain)->Apply(dims);

void BM_RelationEqual(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const matrix_t a = box(n);
    const matrix_t b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_relation(a.data(), b.data(), n));
    }
}
BENCHMARK(BM_RelationEqual)->Apply(dims);

void BM_RelationSubset(benchmark::State& state)
{
    // The first entry differs: the whole matrix is scanned in one direction.
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const matrix_t b = box(n);
    matrix_t a = b;
    dbm_constrain(a.data(), n, 0, 1, halfway(b, n, 0, 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_relation(a.data(), b.data(), n));
    }
}
BENCHMARK(BM_RelationSubset)->Apply(dims);

/** Constants that cut about half of the bounds of the box zones. */
std::vector<int32_t> constants(uint32_t n, int32_t shift)
{
    std::mt19937 rng(n + 1000);
    std::vector<int32_t> c(n, 0);
    for (uint32_t k = 1; k < n; ++k) {
        c[k] = 5 + shift + static_cast<int32_t>(rng() % 30);
    }
    return c;
}

template <typename F>
void extrapolation(benchmark::State& state, F apply)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const matrix_t z = box(n);
    const std::vector<int32_t> lower = constants(n, -5);
    const std::vector<int32_t> upper = constants(n, 5);
    on_copy(state, z, [&](encbound_t* work) { apply(work, n, lower.data(), upper.data()); });
}

void BM_ExtrapolateMax(benchmark::State& state)
{
    extrapolation(state, [](encbound_t* d, uint32_t n, const int32_t*, const int32_t* u) {
        dbm_extrapolate_max(d, n, u);
    });
}
BENCHMARK(BM_ExtrapolateMax)->Apply(dims);

void BM_ExtrapolateMaxPlus(benchmark::State& state)
{
    extrapolation(state, [](encbound_t* d, uint32_t n, const int32_t*, const int32_t* u) {
        dbm_extrapolate_max_plus(d, n, u);
    });
}
BENCHMARK(BM_ExtrapolateMaxPlus)->Apply(dims);

void BM_ExtrapolateLU(benchmark::State& state)
{
    extrapolation(state, dbm_extrapolate_lu);
}
BENCHMARK(BM_ExtrapolateLU)->Apply(dims);

void BM_ExtrapolateLUPlus(benchmark::State& state)
{
    extrapolation(state, dbm_extrapolate_lu_plus);
}
BENCHMARK(BM_ExtrapolateLUPlus)->Apply(dims);

}  // namespace
