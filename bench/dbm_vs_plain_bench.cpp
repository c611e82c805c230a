// The raw-matrix kernel side by side with a plain implementation of the same
// operations (bench/dbm_plain_reference.cpp), on the same zones, at the
// dimensions of small to large models.  Each benchmark runs as
// NAME/ours/DIM and NAME/plain/DIM; before timing, both sides run once on
// the same input and a different result fails the benchmark.  Compare
// medians of repetitions on one pinned core, for instance
//   taskset -c 2 bench_dbm_vs_plain --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include "bench/dbm_plain_reference.h"
#include "zones/dbm.h"
#include "zones/extrapolation.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using matrix_t = std::vector<encbound_t>;

/** The matrix of clock bounds only, not closed: clock k in [lo_k, lo_k +
 * width_k] and x_k - x_{k+1} bounded, all around one integer point so that
 * the zone is not empty; seeded by n. */
matrix_t bounds(uint32_t n)
{
    std::mt19937 rng(n);
    matrix_t m(n * n, DBM_LT_INFINITY);
    std::vector<int32_t> point(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        m[i * n + i] = DBM_LEQ_ZERO;
    }
    for (uint32_t k = 1; k < n; ++k) {
        const int32_t lo = static_cast<int32_t>(rng() % 20);
        const int32_t width = 1 + static_cast<int32_t>(rng() % 30);
        point[k] = lo + static_cast<int32_t>(rng() % (width + 1));
        m[k * n] = dbm_bound(lo + width, false);
        m[k] = dbm_bound(-lo, false);
    }
    for (uint32_t k = 1; k + 1 < n; ++k) {
        const int32_t slack = static_cast<int32_t>(rng() % 6);
        m[k * n + k + 1] = dbm_bound(point[k] - point[k + 1] + slack, slack > 0 && rng() % 2 == 0);
    }
    return m;
}

/** A closed zone with every entry finite, the worst case for closures. */
matrix_t box(uint32_t n)
{
    matrix_t m = bounds(n);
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

/** Constants that cut about half of the bounds of the box zones; entry 0
 * is 0. */
std::vector<int32_t> constants(uint32_t n, int32_t shift)
{
    std::mt19937 rng(n + 1000);
    std::vector<int32_t> c(n, 0);
    for (uint32_t k = 1; k < n; ++k) {
        c[k] = 5 + shift + static_cast<int32_t>(rng() % 30);
    }
    return c;
}

uint32_t dim(const benchmark::State& state)
{
    return static_cast<uint32_t>(state.range(0));
}

/** Runs both sides once on copies of `input`; true when they agree on the
 * result and, where `compare_matrix`, on the matrix. */
template <typename Ours, typename Plain>
bool agree(const matrix_t& input, Ours ours, Plain plain, bool compare_matrix = true)
{
    matrix_t a = input;
    matrix_t b = input;
    const auto ra = ours(a.data());
    const auto rb = plain(b.data());
    return ra == rb && (!compare_matrix || a == b);
}

/** Times `op` on a fresh copy of z each iteration (both sides pay the
 * copy). */
template <typename F>
void on_copy(benchmark::State& state, const matrix_t& z, F op)
{
    matrix_t work(z.size());
    for (auto _ : state) {
        std::memcpy(work.data(), z.data(), sizeof(encbound_t) * z.size());
        benchmark::DoNotOptimize(op(work.data()));
        benchmark::ClobberMemory();
    }
}

/** Times `op` in place on z, for operations that give the same matrix
 * again when repeated. */
template <typename F>
void in_place(benchmark::State& state, matrix_t z, F op)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(z.data()));
        benchmark::ClobberMemory();
    }
}

/** Fails the benchmark when the two sides disagree, else times the chosen
 * side with `time`. */
template <typename Ours, typename Plain, typename Time>
void side_by_side(benchmark::State& state, bool ours_side, bool agreed, Ours ours, Plain plain,
                  Time time)
{
    if (!agreed) {
        state.SkipWithError("result differs from the plain reference");
        return;
    }
    if (ours_side) {
        time(ours);
    } else {
        time(plain);
    }
}

void BM_Closure(benchmark::State& state, bool ours_side)
{
    const uint32_t n = dim(state);
    auto ours = [n](encbound_t* m) { return dbm_closure(m, n); };
    auto plain = [n](encbound_t* m) { return plain::closure(m, n); };
    // Closing a closed matrix visits exactly what closing any other matrix
    // with these finite entries visits.
    auto time = [&](auto op) { in_place(state, box(n), op); };
    side_by_side(state, ours_side, agree(bounds(n), ours, plain), ours, plain, time);
}

void BM_Constrain(benchmark::State& state, bool ours_side)
{
    // x_1 <= c halfway into the zone: an invariant or a guard.
    const uint32_t n = dim(state);
    const matrix_t z = box(n);
    const encbound_t b = halfway(z, n, 1, 0);
    auto ours = [n, b](encbound_t* m) { return dbm_constrain(m, n, 1, 0, b); };
    auto plain = [n, b](encbound_t* m) { return plain::constrain(m, n, 1, 0, b); };
    auto time = [&](auto op) { on_copy(state, z, op); };
    side_by_side(state, ours_side, agree(z, ours, plain), ours, plain, time);
}

/** A zone strictly inside box(n), by the upper bound of x_1. */
matrix_t inner(uint32_t n)
{
    matrix_t a = box(n);
    dbm_constrain(a.data(), n, 1, 0, halfway(a, n, 1, 0));
    return a;
}

void BM_IsSubset(benchmark::State& state, bool ours_side)
{
    // Contained: every entry is read.
    const uint32_t n = dim(state);
    const matrix_t a = inner(n);
    const matrix_t b = box(n);
    auto ours = [&](encbound_t*) { return dbm_is_subset(a.data(), b.data(), n); };
    auto plain = [&](encbound_t*) { return plain::is_subset(a.data(), b.data(), n); };
    auto time = [&](auto op) { in_place(state, a, op); };
    side_by_side(state, ours_side, agree(a, ours, plain, false), ours, plain, time);
}

void relation(benchmark::State& state, bool ours_side, bool equal)
{
    // Equal matrices (a hit in a state store), or a subset: every entry is
    // read either way.
    const uint32_t n = dim(state);
    const matrix_t a = equal ? box(n) : inner(n);
    const matrix_t b = box(n);
    auto ours = [&](encbound_t*) { return dbm_relation(a.data(), b.data(), n); };
    auto plain = [&](encbound_t*) { return plain::relation(a.data(), b.data(), n); };
    auto time = [&](auto op) { in_place(state, a, op); };
    side_by_side(state, ours_side, agree(a, ours, plain, false), ours, plain, time);
}

void BM_RelationEqual(benchmark::State& state, bool ours_side)
{
    relation(state, ours_side, true);
}

void BM_RelationSubset(benchmark::State& state, bool ours_side)
{
    relation(state, ours_side, false);
}

void BM_Delay(benchmark::State& state, bool ours_side)
{
    const uint32_t n = dim(state);
    auto ours = [n](encbound_t* m) { return dbm_delay(m, n), 0; };
    auto plain = [n](encbound_t* m) { return plain::delay(m, n), 0; };
    auto time = [&](auto op) { in_place(state, box(n), op); };
    side_by_side(state, ours_side, agree(box(n), ours, plain), ours, plain, time);
}

void BM_Reset(benchmark::State& state, bool ours_side)
{
    // x_a := 0 for a clock in the middle.
    const uint32_t n = dim(state);
    const uint32_t a = n / 2;
    auto ours = [n, a](encbound_t* m) { return dbm_set_clock_value(m, n, a, 0), 0; };
    auto plain = [n, a](encbound_t* m) { return plain::set_clock_value(m, n, a, 0), 0; };
    auto time = [&](auto op) { in_place(state, box(n), op); };
    side_by_side(state, ours_side, agree(box(n), ours, plain), ours, plain, time);
}

void BM_ExtrapolateLUPlus(benchmark::State& state, bool ours_side)
{
    const uint32_t n = dim(state);
    const matrix_t z = box(n);
    const std::vector<int32_t> lower = constants(n, -5);
    const std::vector<int32_t> upper = constants(n, 5);
    auto ours = [&](encbound_t* m) {
        return dbm_extrapolate_lu_plus(m, n, lower.data(), upper.data()), 0;
    };
    auto plain = [&](encbound_t* m) {
        return plain::extrapolate_lu_plus(m, n, lower.data(), upper.data()), 0;
    };
    auto time = [&](auto op) { on_copy(state, z, op); };
    side_by_side(state, ours_side, agree(z, ours, plain), ours, plain, time);
}

void dims(benchmark::internal::Benchmark* b)
{
    for (int n : {2, 3, 4, 6, 11, 21, 41}) {
        b->Arg(n);
    }
}

BENCHMARK_CAPTURE(BM_Closure, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_Closure, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_Constrain, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_Constrain, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_IsSubset, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_IsSubset, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_RelationEqual, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_RelationEqual, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_RelationSubset, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_RelationSubset, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_Delay, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_Delay, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_Reset, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_Reset, plain, false)->Apply(dims);
BENCHMARK_CAPTURE(BM_ExtrapolateLUPlus, ours, true)->Apply(dims);
BENCHMARK_CAPTURE(BM_ExtrapolateLUPlus, plain, false)->Apply(dims);

}  // namespace
