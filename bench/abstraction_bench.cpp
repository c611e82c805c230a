// The zone abstractions per state: the three extrapolation filters against
// the raw federation routines on the delayed zones of a search of Fischer's
// protocol for ten processes (dimension 11), the active-clock reduction
// alone, the extrapolation along a wide and a narrow range of difference
// bounds, and the symmetry reduction of sorted and reversed elements.
// Allocations per state are reported as "allocs".
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "explore/active_clock_filter.h"
#include "explore/extrapolation_filter.h"
#include "explore/symmetry_filter.h"
#include "explore/tests/search_harness.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <list>
#include <memory>
#include <random>
#include <vector>

namespace
{
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Answers true and keeps nothing: the benchmark owns the state. */
    class Drop : public pipeline::Sink<Pair>
    {
    public:
        // Unlike a sink that returns states to their pool, this one must not release: perSample
        // hands the same state to the filter in the next iteration.
        bool tryPut(Pair*) override { return true; }
    };

    /** Copies the locations and zone of every state that passes. */
    class Capture : public pipeline::AbstractFilter<Pair, Pair>
    {
    public:
        // Runs as a filter inside the sampling search. The copy is taken before the pair is passed
        // on, since later stages may change the zone. The result of the next stage is returned
        // unchanged, so capturing does not steer the search.
        bool tryPut(Pair* pair) override
        {
            const SymbolicState* s = pair->first;
            // A federation of another size is not sampled but still goes on to the sink. Both
            // vectors grow only in this branch, which keeps them in step: zone k belongs to the
            // processCount locations starting at k * processCount.
            if (s->zone.size() == 1)
            {
                // Only the pointers are copied, so they stay valid just as long as the model's
                // system does.
                locations.insert(locations.end(), s->locations, s->locations + s->processCount);
                zones.push_back(s->zone);
            }
            return sink->tryPut(pair);
        }
        std::vector<const Location*> locations;  // processCount per zone
        std::vector<dbm::fed_t> zones;
    };

    /** Fischer-10 with the delayed zones of its first states, before any extrapolation. */
    struct FischerSamples
    {
        FischerSamples()
        {
            harness::buildFischer(model, 10);
            harness::Options options;
            options.maxBounds = harness::fischerBounds(10);
            // The search fills capture through this pointer. Sampling happens here in full, before
            // a benchmark times anything.
            options.filters = {&capture};
            options.stopAfter = 3000;
            harness::search(model.system.getPointer(), options);
            state = model.system->allocateState();
        }
        // The body runs before the members are destroyed, so it fixes the order by hand: the state
        // and the zones go first, then the system that allocated the state, and the registries
        // last.
        ~FischerSamples()
        {
            state->releaseState();
            capture.zones.clear();
            model.system = nullptr;
            ftest::clearRegistries();
        }

        /** The state holds sample k (its locations, its zone shared). */
        void load(size_t k)
        {
            // With ten processes, sample 2 starts at offset 20 and covers entries 20 to 29. There
            // is no range check, so k must be below size().
            const Location* const* l = capture.locations.data() + k * state->processCount;
            for (uint32_t p = 0; p < state->processCount; ++p)
            {
                state->locations[p] = l[p];
            }
            // The assignment also undoes what the previous body did to the zone. Without it a
            // benchmark would extrapolate a zone that is already extrapolated.
            state->zone = capture.zones[k];
        }

        size_t size() const { return capture.zones.size(); }

        ftest::Model model;
        Capture capture;
        // One state serves all samples and is overwritten by load(), so nothing may keep it or
        // release it between iterations.
        SymbolicState* state = nullptr;
    };

    FischerSamples& fischer()
    {
        // Built on the first call, by whichever benchmark asks first. Callers fetch it before
        // their timing loop, so the search is not measured.
        static FischerSamples samples;
        return samples;
    }

    // Cycles through the samples, loading one and running the body on it. The load is timed along
    // with the body, so figures from here are to be read against BM_LoadOnly. At least one sample
    // is needed, because load(0) runs unconditionally.
    template <typename Body>
    void perSample(benchmark::State& st, FischerSamples& f, Body body)
    {
        size_t k = 0;
        // Read after the caller has prepared its filter and bounds, so their allocations stay out
        // of the count.
        const size_t before = heapcount::allocations;
        for (auto _ : st)
        {
            f.load(k);
            body(f.state);
            benchmark::DoNotOptimize(f.state->zone.record());
            // The index wraps by comparison: with 3 samples it runs 0, 1, 2, 0. How often a sample
            // is visited therefore depends on the iteration count the library picks.
            k = k + 1 == f.size() ? 0 : k + 1;
        }
        // kAvgIterations divides the total by the iterations: 3000 allocations in 1000 iterations
        // show as 3.
        st.counters["allocs"] =
            benchmark::Counter(double(heapcount::allocations - before), benchmark::Counter::kAvgIterations);
        st.counters["samples"] = double(f.size());
    }

    template <typename F>
    void prepareFilter(F& filter, System* system)
    {
        // The info lives only until this function returns, and the filter gets its address, so
        // prepare() has to be called here and not by the caller. Both properties are set first
        // because prepare() works from them.
        const ExtrapolationInfo none;
        filter.setProperty(verifier::SYSTEM, system);
        filter.setProperty(verifier::EXPRESSION_INFO, &none);
        filter.prepare();
    }
}

// --- the extrapolations against their raw routines -------------------------------------

static void BM_LoadOnly(benchmark::State& st)
{
    // The empty body leaves just the cost of load() and the loop, the base to subtract from the
    // other perSample figures.
    perSample(st, fischer(), [](SymbolicState*) {});
}
BENCHMARK(BM_LoadOnly);

static void BM_RawMaxBounds(benchmark::State& st)
{
    FischerSamples& f = fischer();
    const std::vector<int32_t> bounds = harness::fischerBounds(10);
    // One vector of bounds serves every state, whatever its locations. This is the cost of the
    // routine without any per-state combination of bounds.
    perSample(st, f, [&](SymbolicState* s) { s->zone.extrapolateMaxBounds(bounds.data()); });
}
BENCHMARK(BM_RawMaxBounds);

namespace
{
    /** Per sample the bounds the local or LU filter combines for it, for the raw routines. */
    template <typename Fill>
    std::vector<std::vector<int32_t>> perSampleBounds(FischerSamples& f, Fill fill)
    {
        // Entry k belongs to sample k, so a caller must load sample k before it uses bounds[k].
        // Computing them all ahead keeps the combination out of the timed loop.
        std::vector<std::vector<int32_t>> out;
        for (size_t k = 0; k < f.size(); ++k)
        {
            f.load(k);
            out.push_back(fill(f.state));
        }
        return out;
    }

    /** The local filter's combination of its table for one state. */
    std::vector<int32_t> localBounds(const LocalExtrapolationFilter& filter, const SymbolicState* s)
    {
        // Eleven entries: index 0 for the reference clock, fixed at 0, and one for each of the ten
        // clocks. The others start at minus infinity so that the first real bound wins the
        // maximum.
        std::vector<int32_t> b(11, EXTRAPOLATION_MINUS_INF);
        b[0] = 0;
        for (uint32_t p = 0; p < s->processCount; ++p)
        {
            for (uint32_t k = 1; k < 11; ++k)
            {
                // A clock needs the largest bound that any process asks for in its current
                // location: bounds 2 and 5 for clock 3 give b[3] = 5. A clock with no bound in any
                // of them stays at minus infinity.
                b[k] = std::max(b[k], filter.bound(s->locations[p]->id, k));
            }
        }
        return b;
    }
}

static void BM_RawMaxBoundsLocal(benchmark::State& st)
{
    // The raw routine with the bounds the local filter computes per state.
    FischerSamples& f = fischer();
    // Prepared only for its table of bounds; no state is put through it, so it gets no sink.
    LocalExtrapolationFilter filter;
    prepareFilter(filter, f.model.system.getPointer());
    const auto bounds = perSampleBounds(f, [&](const SymbolicState* s) { return localBounds(filter, s); });
    // The loop is written out because the body needs the index k to find its bounds, which
    // perSample does not pass on. It follows the same cycle, but reports no allocations.
    size_t k = 0;
    for (auto _ : st)
    {
        f.load(k);
        f.state->zone.extrapolateMaxBounds(bounds[k].data());
        benchmark::DoNotOptimize(f.state->zone.record());
        k = k + 1 == f.size() ? 0 : k + 1;
    }
}
BENCHMARK(BM_RawMaxBoundsLocal);

static void BM_LocalFilter(benchmark::State& st)
{
    FischerSamples& f = fischer();
    LocalExtrapolationFilter filter;
    prepareFilter(filter, f.model.system.getPointer());
    Drop drop;
    filter.setSink(&drop);
    // Against BM_RawMaxBoundsLocal this adds what the filter does around the raw routine:
    // combining the bounds for the state's locations and handing the pair to the sink.
    perSample(st, f, [&](SymbolicState* s) {
        Pair p(s, ConstEdgeArray());
        filter.tryPut(&p);
    });
}
BENCHMARK(BM_LocalFilter);

static void BM_RawLowerUpper(benchmark::State& st)
{
    FischerSamples& f = fischer();
    // upper starts as a copy of lower, so each clock has the same lower and upper bound here.
    std::vector<int32_t> lower = harness::fischerBounds(10), upper = lower;
    perSample(st, f, [&](SymbolicState* s) { s->zone.extrapolateLowerUpperBounds(lower.data(), upper.data()); });
}
BENCHMARK(BM_RawLowerUpper);

static void BM_RawLowerUpperLocal(benchmark::State& st)
{
    // The raw routine with the bounds the LU filter computes per state.
    FischerSamples& f = fischer();
    LULocalExtrapolationFilter filter;
    prepareFilter(filter, f.model.system.getPointer());
    const auto bounds = perSampleBounds(f, [&](const SymbolicState* s) {
        // Two arrays of eleven in one vector: lower bounds at 0 to 10, upper bounds at 11 to 21.
        // Clock 3 has its lower bound at 3 and its upper bound at 14.
        std::vector<int32_t> b(22, EXTRAPOLATION_MINUS_INF);
        b[0] = b[11] = 0;
        for (uint32_t p = 0; p < s->processCount; ++p)
        {
            // The filter lists triples per location, and a clock can turn up for several
            // processes, hence the maximum on each side. Clocks that are never listed keep minus
            // infinity in both halves.
            for (const auto& t : filter.triples(s->locations[p]->id))
            {
                b[t.clock] = std::max(b[t.clock], t.lower);
                b[11 + t.clock] = std::max(b[11 + t.clock], t.upper);
            }
        }
        return b;
    });
    size_t k = 0;
    for (auto _ : st)
    {
        f.load(k);
        // The second pointer skips the eleven lower bounds; the 11 must match the layout chosen
        // when the vector was filled.
        f.state->zone.extrapolateLowerUpperBounds(bounds[k].data(), bounds[k].data() + 11);
        benchmark::DoNotOptimize(f.state->zone.record());
        k = k + 1 == f.size() ? 0 : k + 1;
    }
}
BENCHMARK(BM_RawLowerUpperLocal);

static void BM_LUFilter(benchmark::State& st)
{
    FischerSamples& f = fischer();
    LULocalExtrapolationFilter filter;
    prepareFilter(filter, f.model.system.getPointer());
    Drop drop;
    filter.setSink(&drop);
    perSample(st, f, [&](SymbolicState* s) {
        Pair p(s, ConstEdgeArray());
        filter.tryPut(&p);
    });
}
BENCHMARK(BM_LUFilter);

static void BM_RawMaxBoundsWithDifferences(benchmark::State& st)
{
    FischerSamples& f = fischer();
    const std::vector<int32_t> bounds = harness::fischerBounds(10);
    // The two null pointers form an empty range of difference constraints, so the gap to
    // BM_RawMaxBounds is the price of the more general routine itself.
    perSample(st, f, [&](SymbolicState* s) { s->zone.extrapolateMaxBoundsWithDifferences(nullptr, nullptr, bounds.data()); });
}
BENCHMARK(BM_RawMaxBoundsWithDifferences);

static void BM_ExtrapolationFilter(benchmark::State& st)
{
    // No difference constraint; the inactive clocks freed as well.
    FischerSamples& f = fischer();
    ExtrapolationFilter filter;
    prepareFilter(filter, f.model.system.getPointer());
    Drop drop;
    filter.setSink(&drop);
    perSample(st, f, [&](SymbolicState* s) {
        Pair p(s, ConstEdgeArray());
        filter.tryPut(&p);
    });
}
BENCHMARK(BM_ExtrapolationFilter);

// --- active clocks alone ------------------------------------------------------------------

static void BM_ActiveClocks(benchmark::State& st)
{
    // Processes 0 .. inactive - 1 stand in A (their clock dead), the others
    // in req; the zones are the Fischer samples.
    FischerSamples& f = fischer();
    ActiveClockReductionFilter filter;
    prepareFilter(filter, f.model.system.getPointer());
    Drop drop;
    filter.setSink(&drop);
    const uint32_t inactive = uint32_t(st.range(0));
    std::vector<const Location*> where;
    // Resolved once, ahead of the timing. With argument 5, processes 0 to 4 get location 0 and
    // processes 5 to 9 location 1; with argument 0 all ten get location 1.
    for (uint32_t p = 0; p < 10; ++p)
    {
        where.push_back(f.model.system->processes[p]->locations[p < inactive ? 0 : 1]);
    }
    perSample(st, f, [&](SymbolicState* s) {
        for (uint32_t p = 0; p < 10; ++p)
        {
            // load() has just written the sample's own locations, so they must be replaced in
            // every iteration. The zone stays that of the sample, so locations and zone need not
            // belong to one reachable state.
            s->locations[p] = where[p];
        }
        Pair p(s, ConstEdgeArray());
        filter.tryPut(&p);
    });
}
BENCHMARK(BM_ActiveClocks)->Arg(0)->Arg(5);

// --- ranges of difference bounds ---------------------------------------------------------------

namespace
{
    /** Zones of dimension 4 whose x1 - x2 lies within [0, 3], so both families cut them alike. */
    std::vector<dbm::fed_t> rangeZones()
    {
        std::vector<dbm::fed_t> out;
        // The fixed seed gives the same zones in every run, which keeps results comparable.
        std::mt19937 rng(3);
        while (out.size() < 512)
        {
            dbm::fed_t f(4);
            f.setZero();
            f.delay();
            const int32_t lo = int32_t(rng() % 3);
            // After setZero() and delay() all clocks are equal. Freeing x2 lets it differ from x1,
            // while x1 = x3 still holds.
            f.freeClock(2);
            // The first two constraints put x1 - x2 between lo and lo + 1 or lo + 2; lo = 1 gives
            // [1, 2] or [1, 3]. The last two can clash because x1 = x3: x1 <= 5 with x3 >= 7 is
            // empty, and such a zone is thrown away and drawn again.
            bool ok = f.constrainOne(1, 2, dbm_bound(lo + int32_t(rng() % 2) + 1, false)) &&
                      f.constrainOne(2, 1, dbm_bound(-lo, false)) &&
                      f.constrainOne(1, 0, dbm_bound(5 + int32_t(rng() % 20), false)) &&
                      f.constrainOne(0, 3, dbm_bound(-int32_t(rng() % 8), false));
            if (ok)
            {
                out.push_back(f);
            }
        }
        return out;
    }

    void rangeBench(benchmark::State& st, int32_t high)
    {
        // Static, so both widths run on the same zones and differ only in the ranges.
        static const std::vector<dbm::fed_t> zones = rangeZones();
        // x1 - x2 <= v for v in [0, high], and the negations x2 - x1 < -v.
        const dbm::constraint_range_t ranges[] = {{1, 2, dbm_bound(0, false), dbm_bound(high, false)},
                                                  {2, 1, dbm_bound(-high, true), dbm_bound(0, true)}};
        const int32_t max[] = {0, 4, 4, 4};
        size_t k = 0, pieces = 0;
        const size_t before = heapcount::allocations;
        for (auto _ : st)
        {
            // A fresh copy per iteration, because the extrapolation changes the federation in
            // place and the shared zones must stay as they were. The copy is part of the measured
            // time.
            dbm::fed_t f = zones[k];
            f.extrapolateMaxBoundsWithDifferenceRanges(ranges, ranges + 2, max);
            // Counts the matrices left after the extrapolation; the average shows how far the
            // zones were split.
            pieces += f.size();
            benchmark::DoNotOptimize(f.record());
            k = k + 1 == zones.size() ? 0 : k + 1;
        }
        st.counters["matrices"] = benchmark::Counter(double(pieces), benchmark::Counter::kAvgIterations);
        st.counters["allocs"] =
            benchmark::Counter(double(heapcount::allocations - before), benchmark::Counter::kAvgIterations);
    }
}

static void BM_RangeOf4Values(benchmark::State& st)
{
    rangeBench(st, 3);
}
BENCHMARK(BM_RangeOf4Values);

static void BM_RangeOf65535Values(benchmark::State& st)
{
    // The values 0 to 65534 are 65535 bounds per family. A time close to that of the narrow range
    // means that the cost does not follow the width.
    rangeBench(st, 65534);
}
BENCHMARK(BM_RangeOf65535Values);

static void BM_PrepareWithAPlainIntBound(benchmark::State& st)
{
    // x - y < n with n a plain int: the info and the filter's prepare.
    ftest::Model m;
    const int32_t x = m.clock("x"), y = m.clock("y");
    const uint32_t p = m.process("P");
    m.locations(p, 2);
    // The last two arguments are the range of a plain int, -32768 to 32767, which is 65536
    // possible values for the bound.
    m.edge(p, 0, 1, "go").clocks(new ClockExpr(Constraint(ftest::constant(x), ftest::constant(y), ftest::constant(0),
                                                           1, {x}, {y}, -32768, 32767)));
    m.build();
    for (auto _ : st)
    {
        // Constructed inside the loop so that each iteration prepares from nothing; construction
        // and destruction are timed too.
        ExtrapolationFilter filter;
        prepareFilter(filter, m.system.getPointer());
        benchmark::DoNotOptimize(filter.getDifferences().data());
    }
    m.system = nullptr;
    ftest::clearRegistries();
}
BENCHMARK(BM_PrepareWithAPlainIntBound)->Unit(benchmark::kMicrosecond);

// --- symmetry -------------------------------------------------------------------------------

namespace
{
    /**
     * n element processes with a clock and two integers each; the template
     * state holds the elements sorted (or reversed when asked) by their
     * first integer, every clock at its element's rank.
     */
    struct Elements
    {
        Elements(uint32_t n, bool reversed)
        {
            std::vector<int32_t> clocks, ints;
            for (uint32_t k = 0; k < n; ++k)
            {
                clocks.push_back(model.clock("x" + std::to_string(k)));
            }
            for (uint32_t k = 0; k < n; ++k)
            {
                // The two integers of element k end up at ints[2 * k] and ints[2 * k + 1], the
                // layout used below for the records and for the values.
                ints.push_back(model.variable("a" + std::to_string(k), 0, 100, 0));
                ints.push_back(model.variable("b" + std::to_string(k), 0, 100, 0));
            }
            for (uint32_t k = 0; k < n; ++k)
            {
                model.locations(model.process("E" + std::to_string(k)), 2);
            }
            model.build();
            SymmetryRecords::scalarset_t set;
            set.size = n;
            for (uint32_t k = 0; k < n; ++k)
            {
                SymmetryRecords::element_t e;
                e.id = int32_t(k);
                // Relies on the processes having been created in the order of k, so that k is also
                // the process index.
                e.processes = {int32_t(k)};
                e.variables = {ints[2 * k], ints[2 * k + 1]};
                e.clocks = {clocks[k]};
                set.elements.push_back(e);
            }
            records.push_back(set);
            // The filter receives a pointer to the member list, so the records must be complete
            // before prepare() and live as long as the filter uses them.
            filter.setProperty(verifier::SCALARSET_INFO, &records);
            filter.setProperty(verifier::SYSTEM, model.system.getPointer());
            filter.prepare();
            filter.setSink(&drop);
            source = model.state(std::vector<uint32_t>(n, 0), {}, false);
            for (uint32_t k = 0; k < n; ++k)
            {
                // For five elements the ranks are 0, 1, 2, 3, 4, or 4, 3, 2, 1, 0 when reversed,
                // which leaves the filter elements to reorder.
                const int32_t rank = int32_t(reversed ? n - 1 - k : k);
                source->integers.values[ints[2 * k]] = rank;
                // The same value everywhere, so the second integer never decides the order of two
                // elements.
                source->integers.values[ints[2 * k + 1]] = 7;
                source->zone.resetClock(uint32_t(clocks[k]), rank);
            }
            state = model.system->allocateState();
        }
        ~Elements()
        {
            source->releaseState();
            state->releaseState();
            model.system = nullptr;
            ftest::clearRegistries();
        }

        ftest::Model model;
        std::list<SymmetryRecords::scalarset_t> records;
        SymmetryFilter filter;
        Drop drop;
        // The template is left alone after construction; the filter works on state, which is
        // overwritten from it.
        SymbolicState* source = nullptr;
        SymbolicState* state = nullptr;
    };

    void symmetryBench(benchmark::State& st, bool sort)
    {
        Elements e(uint32_t(st.range(0)), st.range(1) != 0);
        const size_t before = heapcount::allocations;
        for (auto _ : st)
        {
            // Restores the original order before each run. Otherwise reversed elements would be
            // sorted once and every later iteration would meet sorted input.
            e.state->assign(*e.source);
            if (sort)
            {
                Pair p(e.state, ConstEdgeArray());
                e.filter.tryPut(&p);
            }
            benchmark::DoNotOptimize(e.state->zone.record());
        }
        st.counters["allocs"] =
            benchmark::Counter(double(heapcount::allocations - before), benchmark::Counter::kAvgIterations);
    }
}

static void BM_SymmetryCopyOnly(benchmark::State& st)
{
    symmetryBench(st, false);
}
// Only the sorted arrangement is run, as this baseline never calls the filter.
BENCHMARK(BM_SymmetryCopyOnly)->Args({5, 0})->Args({8, 0});

static void BM_Symmetry(benchmark::State& st)
{
    symmetryBench(st, true);
}
BENCHMARK(BM_Symmetry)->ArgNames({"elements", "reversed"})->Args({5, 0})->Args({8, 0})->Args({5, 1})->Args({8, 1});
