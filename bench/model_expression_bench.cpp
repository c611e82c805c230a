// Narrowing a zone through a clock conjunction behind the state interface,
// against the federation's own constrain of the same constraints. Every
// iteration first restores the start matrix in place; the restore alone is
// timed as well, so that both figures can be taken net of it.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/clock_expression.h"
#include "model/registries.h"
#include "zones/fed.h"

namespace
{
    /** The plainest state over a federation: tighten is the federation's constrain. */
    class ZoneState : public PublicState
    {
    public:
        explicit ZoneState(uint32_t dim) : zone(dim) {}
        // The null returns suit the expressions built here, which are made of clocks and
        // constants; one that read variables through this state would get a null pointer.
        int32_t* getIntegers() override { return nullptr; }
        int32_t* getMetaVariables() override { return nullptr; }
        bool tighten(const constraint_t* constraints, uint32_t count) override
        {
            // Both measured paths end in this call, so the difference between them is what the
            // expression adds.
            return zone.constrain(constraints, count);
        }
        void reset(uint32_t clock, int32_t value) override { zone.resetClock(clock, value); }
        const Location* getLocation(uint32_t process) const override
        {
            (void)process;
            return nullptr;
        }
        SymbolicState* getSymbolicState() override { return nullptr; }
        int32_t getTraceId() const override { return -1; }

        dbm::fed_t zone;
    };

    /** Every clock between 0 and 10, the differences as that implies. */
    std::vector<encbound_t> startMatrix(uint32_t dim)
    {
        dbm::fed_t f(dim);
        f.setUnconstrained();
        for (uint32_t c = 1; c < dim; ++c)
        {
            // Clock 0 is the reference, so the loop starts at 1. With x1 <= 10 and x2 >= 0, the
            // closed matrix has x1 - x2 <= 10.
            f.constrainOne(c, 0, dbm_bound(10, false));
        }
        // m points into storage held by f, which goes when the function returns, so the dim * dim
        // entries are copied out, 9 of them for dimension 3.
        const encbound_t* m = f.head()->matrix.getMatrix();
        return std::vector<encbound_t>(m, m + dim * dim);
    }

    /** One to three constraints that each tighten the start matrix. */
    std::vector<constraint_t> narrowing(uint32_t count)
    {
        // The entries say x1 <= 5, x2 >= 1 and x1 - x2 < 3. The third still tightens after the
        // other two, which imply no more than x1 - x2 <= 4. Clock 2 appears, so the dimension must
        // be at least 3.
        const std::vector<constraint_t> all = {
            {1, 0, dbm_bound(5, false)}, {0, 2, dbm_bound(-1, false)}, {1, 2, dbm_bound(3, true)}};
        return std::vector<constraint_t>(all.begin(), all.begin() + count);
    }

    // Folds to the left, as in (a && b) && c. The first constraint stands alone because e starts
    // null, and an empty list would return null.
    ExpressionPtr conjunction(const std::vector<constraint_t>& cs)
    {
        ExpressionPtr e;
        for (const constraint_t& c : cs)
        {
            const int32_t b = dbm_bound_value(c.bound);
            ExpressionPtr one = new ClockExpr(Constraint(new Constant(int32_t(c.i)), new Constant(int32_t(c.j)),
                                                         new Constant(b), dbm_bound_is_strict(c.bound) ? 1 : 0,
                                                         {int32_t(c.i)}, {int32_t(c.j)}, b, b));
            e = e ? makeAnd(e, one) : one;
        }
        return e;
    }

    void registerClocks(uint32_t dim)
    {
        // The registry outlives a single benchmark, so it is emptied first; otherwise a run at
        // dimension 11 would add its names to those left by the run at 3.
        clearClocks();
        for (uint32_t c = 0; c < dim; ++c)
        {
            addClock("x" + std::to_string(c));
        }
    }

    void BM_RestoreOnly(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0));
        const std::vector<encbound_t> start = startMatrix(dim);
        ZoneState s(dim);
        s.zone.assignMatrix(start.data());
        for (auto _ : state)
        {
            s.zone.assignMatrix(start.data());
            benchmark::DoNotOptimize(s.zone.record());
        }
    }
    BENCHMARK(BM_RestoreOnly)->Arg(3)->Arg(11);

    void BM_ClockExprEvaluate(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0));
        registerClocks(dim);
        const std::vector<encbound_t> start = startMatrix(dim);
        const ExpressionPtr e = conjunction(narrowing(uint32_t(state.range(1))));
        ZoneState s(dim);
        s.zone.assignMatrix(start.data());
        PublicState* plain = &s;
        for (auto _ : state)
        {
            // Without the restore, the second evaluation would meet a zone already narrowed and
            // time constraints that change nothing.
            s.zone.assignMatrix(start.data());
            benchmark::DoNotOptimize(e->evaluate(plain));
        }
    }
    BENCHMARK(BM_ClockExprEvaluate)->ArgsProduct({{3, 11}, {1, 3}});

    void BM_FedConstrain(benchmark::State& state)
    {
        const uint32_t dim = uint32_t(state.range(0));
        const std::vector<encbound_t> start = startMatrix(dim);
        const std::vector<constraint_t> cs = narrowing(uint32_t(state.range(1)));
        ZoneState s(dim);
        s.zone.assignMatrix(start.data());
        for (auto _ : state)
        {
            s.zone.assignMatrix(start.data());
            benchmark::DoNotOptimize(s.zone.constrain(cs.data(), uint32_t(cs.size())));
        }
    }
    // The same argument grid as BM_ClockExprEvaluate, so the four rows pair up: {11, 3} in both
    // applies the same three constraints to the same start matrix.
    BENCHMARK(BM_FedConstrain)->ArgsProduct({{3, 11}, {1, 3}});
}
