// Federation subtraction, exact inclusion, hashing, pool churn, merging,
// intersection and the one-matrix operations against the raw routines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/extrapolation.h"
#include "zones/fed.h"
#include "zones/tests/fed_fixture.h"

namespace
{
    using dbm::fed_t;
    using fedtest::Random;

    // Random federations whose matrices overlap often: constants up to 10.
    fed_t randomFed(Random& rnd, uint32_t dim, uint32_t size)
    {
        return rnd.fed(dim, size, size, 10);
    }

    // Subtraction from federations of 1, 4 and 16 matrices: of one matrix,
    // and of a federation of the same size (16 is left out there: with no
    // merging, random operands make tens of thousands of pieces).  The
    // counter is the average number of matrices of the result.
    void runSubtract(benchmark::State& state, uint32_t subtracted)
    {
        const uint32_t dim = uint32_t(state.range(0)), size = uint32_t(state.range(1));
        Random rnd(1234);
        std::vector<std::pair<fed_t, fed_t>> pairs;
        for (int k = 0; k < 16; ++k) {
            fed_t a = randomFed(rnd, dim, size);
            pairs.emplace_back(a, randomFed(rnd, dim, subtracted == 0 ? size : subtracted));
        }
        size_t k = 0, pieces = 0, runs = 0;
        for (auto _ : state) {
            fed_t f = pairs[k].first;
            f.subtract(pairs[k].second);
            pieces += f.size();
            ++runs;
            benchmark::DoNotOptimize(f.record());
            k = (k + 1) % pairs.size();
        }
        state.counters["result_matrices"] = double(pieces) / double(runs);
    }

    void BM_SubtractMatrix(benchmark::State& state) { runSubtract(state, 1); }
    BENCHMARK(BM_SubtractMatrix)->ArgsProduct({{3, 6, 11}, {1, 4, 16}});

    void BM_SubtractFederation(benchmark::State& state) { runSubtract(state, 0); }
    BENCHMARK(BM_SubtractFederation)->ArgsProduct({{3, 6, 11}, {1, 4}});

    // Exact inclusion answered by a fast path: every matrix of A lies in B's
    // first matrix (A is B's first matrix split into pieces).
    void BM_IsSubsetOfFastPath(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0));
        Random rnd(99);
        fed_t b = randomFed(rnd, dim, 4);
        fed_t a(dim);
        a.assignDbm(b.head()->matrix);
        fed_t cut = randomFed(rnd, dim, 1);
        fed_t pieces = a;
        pieces.subtract(cut);  // pieces of b's first matrix
        if (!pieces.isEmpty()) {
            a = pieces;
        }
        for (auto _ : state) {
            benchmark::DoNotOptimize(a.isSubsetOf(b));
        }
        state.counters["matrices"] = a.size();
    }
    BENCHMARK(BM_IsSubsetOfFastPath)->Arg(3)->Arg(6)->Arg(11);

    // Exact inclusion that needs the subtraction: A is covered by the union
    // of B's pieces, never by one matrix alone.
    void BM_IsSubsetOfBySubtraction(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0)), size = uint32_t(state.range(1));
        Random rnd(7);
        fed_t a = randomFed(rnd, dim, size);
        fed_t cut = randomFed(rnd, dim, 1);
        fed_t b = a, outside = a;
        b.subtract(cut);           // a outside the cut ...
        outside.subtract(b);       // ... and a inside it
        b.appendFrom(outside);     // together a again, in other pieces
        bool answer = false;
        for (auto _ : state) {
            answer = a.isSubsetOf(b);
            benchmark::DoNotOptimize(answer);
        }
        state.counters["covering_matrices"] = b.size();
        state.counters["answer"] = answer;
    }
    BENCHMARK(BM_IsSubsetOfBySubtraction)->ArgsProduct({{3, 6, 11}, {1, 4}});

    void BM_Hash(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0)), size = uint32_t(state.range(1));
        Random rnd(5);
        fed_t f(dim);
        while (f.size() < size) {
            fed_t more = randomFed(rnd, dim, 1);
            f.appendFrom(more);
        }
        for (auto _ : state) {
            benchmark::DoNotOptimize(f.hash(17));
        }
    }
    BENCHMARK(BM_Hash)->ArgsProduct({{3, 11}, {1, 4, 16}});

    // Taking and releasing 64 empty federations with one node each, from
    // the pools against plain new and delete of objects of the same sizes.
    void BM_PoolChurn(benchmark::State& state)
    {
        dbm::fedrecord_t* records[64];
        for (auto _ : state) {
            for (auto& r : records) {
                r = fed_t::allocateRecord(3, 1, dbm::fdbm_t::allocateNode(nullptr));
            }
            benchmark::DoNotOptimize(records);
            for (auto* r : records) {
                fed_t::freeRecord(r);
            }
        }
    }
    BENCHMARK(BM_PoolChurn);

    struct PlainNode
    {
        PlainNode* next;
        uintptr_t matrix;
    };
    struct PlainRecord
    {
        uint32_t size;
        PlainNode* head;
        int32_t refcount;
        uint32_t dim;
    };

    void BM_NewDeleteChurn(benchmark::State& state)
    {
        PlainRecord* records[64];
        for (auto _ : state) {
            for (auto& r : records) {
                r = new PlainRecord{1, new PlainNode{nullptr, 3}, 1, 3};
            }
            benchmark::DoNotOptimize(records);
            for (auto* r : records) {
                delete r->head;
                delete r;
            }
        }
    }
    BENCHMARK(BM_NewDeleteChurn);
}  // namespace

namespace
{
    // Merging and intersection of random federations with 4 and 16
    // matrices; the counter is the number of matrices of the result.
    void BM_MergeReduce(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0)), size = uint32_t(state.range(1));
        Random rnd(8);
        // Pieces of a subtraction touch each other: material for merging.
        fed_t source = randomFed(rnd, dim, size);
        while (source.size() < size) {
            fed_t more = randomFed(rnd, dim, 1);
            source.appendFrom(more);
        }
        uint32_t result = 0;
        for (auto _ : state) {
            fed_t f = source;
            f.makeUnique();
            fed_t::mergeReduce(f.record(), dim);
            result = f.size();
            benchmark::DoNotOptimize(f.record());
        }
        state.counters["input_matrices"] = source.size();
        state.counters["result_matrices"] = result;
    }
    BENCHMARK(BM_MergeReduce)->ArgsProduct({{6, 11}, {4, 16}});

    void BM_Intersection(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0)), size = uint32_t(state.range(1));
        Random rnd(9);
        const fed_t a = randomFed(rnd, dim, size), b = randomFed(rnd, dim, size);
        uint32_t result = 0;
        for (auto _ : state) {
            fed_t f = a;
            f.intersectionWith(b);
            result = f.size();
            benchmark::DoNotOptimize(f.record());
        }
        state.counters["result_matrices"] = result;
    }
    BENCHMARK(BM_Intersection)->ArgsProduct({{6, 11}, {4, 16}});

    // One-matrix federation against the raw routine.  Both sides restore
    // the matrix from the same source with a plain copy before each
    // operation, and the raw routine works on the federation's own matrix:
    // the same memory on both sides, so that placement in the cache does
    // not count and the difference is the handle's own cost.  The
    // federation's record and matrix are held alone, so every operation
    // writes in place and the matrix stays where it is.
    struct OneMatrix
    {
        explicit OneMatrix(uint32_t dim) : dim(dim), fed(dim), max(dim, 2)
        {
            Random rnd(10 + dim);
            source = rnd.matrix(dim, 10);
            dbm_free_upper(source.data(), dim, 1);  // room to tighten x1
            fed.assignMatrix(source.data());
            matrix = fed.record()->head->matrix.makeWritable();
            bound = dbm_bound(3 - dbm_bound_value(source[1]), false);  // tightens x1
            max[0] = 0;
        }
        void reset()
        {
            copyWords(reinterpret_cast<uint32_t*>(matrix),
                      reinterpret_cast<const uint32_t*>(source.data()), dim * dim);
        }

        uint32_t dim;
        fed_t fed;
        encbound_t* matrix;  // the federation's matrix
        encbound_t bound;
        std::vector<int32_t> max;  // small constants: extrapolation changes the matrix
        std::vector<encbound_t> source;
    };

    using OneMatrixOp = bool (*)(OneMatrix&);
    bool delayFed(OneMatrix& z) { return z.fed.delay(), true; }
    bool delayRaw(OneMatrix& z) { return dbm_delay(z.matrix, z.dim), true; }
    bool constrainFed(OneMatrix& z) { return z.fed.constrainOne(1, 0, z.bound); }
    bool constrainRaw(OneMatrix& z) { return dbm_constrain(z.matrix, z.dim, 1, 0, z.bound); }
    bool extrapolateFed(OneMatrix& z) { return z.fed.extrapolateMaxBounds(z.max.data()), true; }
    bool extrapolateRaw(OneMatrix& z)
    {
        return dbm_extrapolate_max_plus(z.matrix, z.dim, z.max.data()), true;
    }

    template <OneMatrixOp Op>
    void step(OneMatrix& z)
    {
        z.reset();
        benchmark::DoNotOptimize(Op(z));
        benchmark::ClobberMemory();
    }

    template <OneMatrixOp Op>
    void runOne(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        for (auto _ : state) {
            step<Op>(z);
        }
    }

    void BM_FedDelay(benchmark::State& state) { runOne<delayFed>(state); }
    void BM_RawDelay(benchmark::State& state) { runOne<delayRaw>(state); }
    void BM_FedConstrain(benchmark::State& state) { runOne<constrainFed>(state); }
    void BM_RawConstrain(benchmark::State& state) { runOne<constrainRaw>(state); }
    void BM_FedExtrapolate(benchmark::State& state) { runOne<extrapolateFed>(state); }
    void BM_RawExtrapolate(benchmark::State& state) { runOne<extrapolateRaw>(state); }
    BENCHMARK(BM_FedDelay)->Arg(6)->Arg(11);
    BENCHMARK(BM_RawDelay)->Arg(6)->Arg(11);
    BENCHMARK(BM_FedConstrain)->Arg(6)->Arg(11);
    BENCHMARK(BM_RawConstrain)->Arg(6)->Arg(11);
    BENCHMARK(BM_FedExtrapolate)->Arg(6)->Arg(11);
    BENCHMARK(BM_RawExtrapolate)->Arg(6)->Arg(11);

    // The same pairs timed in alternating blocks within one benchmark, the
    // side that goes first alternating too.  The counters are medians over
    // the blocks: nanoseconds per operation of each side and the overhead
    // of the federation in percent of the raw time, from each block pair's
    // ratio, so that the changing load of a shared machine falls on both
    // sides alike.
    template <OneMatrixOp Op>
    double blockNs(OneMatrix& z)
    {
        constexpr int ops = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < ops; ++k) {
            step<Op>(z);
        }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        return took.count() / ops;
    }

    double median(std::vector<double>& v)
    {
        std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    template <OneMatrixOp Fed, OneMatrixOp Raw>
    void runPaired(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        std::vector<double> fedNs, rawNs, ratio;
        fedNs.reserve(size_t(state.max_iterations));
        rawNs.reserve(size_t(state.max_iterations));
        ratio.reserve(size_t(state.max_iterations));
        bool fedFirst = true;
        for (auto _ : state) {
            double f, r;
            if (fedFirst) {
                f = blockNs<Fed>(z);
                r = blockNs<Raw>(z);
            } else {
                r = blockNs<Raw>(z);
                f = blockNs<Fed>(z);
            }
            fedFirst = !fedFirst;
            fedNs.push_back(f);
            rawNs.push_back(r);
            ratio.push_back(f / r);
        }
        state.counters["fed_ns"] = median(fedNs);
        state.counters["raw_ns"] = median(rawNs);
        state.counters["overhead_pct"] = 100 * (median(ratio) - 1);
    }

    void BM_DelayOverhead(benchmark::State& state) { runPaired<delayFed, delayRaw>(state); }
    void BM_ConstrainOverhead(benchmark::State& state)
    {
        runPaired<constrainFed, constrainRaw>(state);
    }
    void BM_ExtrapolateOverhead(benchmark::State& state)
    {
        runPaired<extrapolateFed, extrapolateRaw>(state);
    }
    BENCHMARK(BM_DelayOverhead)->Arg(6)->Arg(11);
    BENCHMARK(BM_ConstrainOverhead)->Arg(6)->Arg(11);
    BENCHMARK(BM_ExtrapolateOverhead)->Arg(6)->Arg(11);
}  // namespace
