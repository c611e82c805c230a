// Federation subtraction, exact inclusion, hashing and pool churn.
#include <benchmark/benchmark.h>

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
    // their matrix from the same source with a plain copy before each
    // operation, so the difference is the handle's own cost.  The
    // federation's record and matrix are held alone, so every operation
    // writes in place and the matrix stays where it is.
    struct OneMatrix
    {
        explicit OneMatrix(uint32_t dim) : dim(dim), fed(dim), raw(dim * dim)
        {
            Random rnd(10 + dim);
            source = rnd.matrix(dim, 10);
            dbm_free_upper(source.data(), dim, 1);  // room to tighten x1
            fed.assignMatrix(source.data());
            fedMatrix = fed.record()->head->matrix.makeWritable();
        }
        void resetFed() { copyWords(reinterpret_cast<uint32_t*>(fedMatrix), words(), dim * dim); }
        void resetRaw() { copyWords(reinterpret_cast<uint32_t*>(raw.data()), words(), dim * dim); }
        const uint32_t* words() const { return reinterpret_cast<const uint32_t*>(source.data()); }
        encbound_t upperBound() const { return dbm_bound(3 - dbm_bound_value(source[1]), false); }

        uint32_t dim;
        fed_t fed;
        encbound_t* fedMatrix;
        std::vector<encbound_t> raw, source;
    };

    std::vector<int32_t> smallConstants(uint32_t dim)
    {
        std::vector<int32_t> max(dim, 2);
        max[0] = 0;
        return max;
    }

    void BM_FedDelay(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        for (auto _ : state) {
            z.resetFed();
            z.fed.delay();
            benchmark::ClobberMemory();
        }
    }
    void BM_RawDelay(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        for (auto _ : state) {
            z.resetRaw();
            dbm_delay(z.raw.data(), z.dim);
            benchmark::ClobberMemory();
        }
    }
    void BM_FedConstrain(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        const encbound_t b = z.upperBound();
        for (auto _ : state) {
            z.resetFed();
            benchmark::DoNotOptimize(z.fed.constrainOne(1, 0, b));
        }
    }
    void BM_RawConstrain(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        const encbound_t b = z.upperBound();
        for (auto _ : state) {
            z.resetRaw();
            benchmark::DoNotOptimize(dbm_constrain(z.raw.data(), z.dim, 1, 0, b));
        }
    }
    void BM_FedExtrapolate(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        const std::vector<int32_t> max = smallConstants(z.dim);
        for (auto _ : state) {
            z.resetFed();
            z.fed.extrapolateMaxBounds(max.data());
            benchmark::ClobberMemory();
        }
    }
    void BM_RawExtrapolate(benchmark::State& state)
    {
        OneMatrix z(uint32_t(state.range(0)));
        const std::vector<int32_t> max = smallConstants(z.dim);
        for (auto _ : state) {
            z.resetRaw();
            dbm_extrapolate_max_plus(z.raw.data(), z.dim, max.data());
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK(BM_FedDelay)->Arg(6)->Arg(11);
    BENCHMARK(BM_RawDelay)->Arg(6)->Arg(11);
    BENCHMARK(BM_FedConstrain)->Arg(6)->Arg(11);
    BENCHMARK(BM_RawConstrain)->Arg(6)->Arg(11);
    BENCHMARK(BM_FedExtrapolate)->Arg(6)->Arg(11);
    BENCHMARK(BM_RawExtrapolate)->Arg(6)->Arg(11);
}  // namespace
