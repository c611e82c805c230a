// The per-transition paths of the compiled model allocate nothing once warm:
// narrowing by a clock conjunction (constants or not, below the inline
// buffer), the guard tests of an edge and interning an array already stored.
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/location.h"

#include "foundation/testing/heap_counter.h"
#include "model_test_state.h"

#include <gtest/gtest.h>

namespace
{
    // Its value depends on the state, so a clock bound built from it has to be evaluated each
    // time, unlike a Constant.
    class ReadInteger : public TrivialExpression
    {
    public:
        explicit ReadInteger(int32_t k) : k(k) {}
        void accept(ExpressionVisitor& visitor) override { (void)visitor; }
        int32_t evaluate(PublicState* state) override { return state->getIntegers()[k]; }
        int32_t k;
    };

    // Joins count upper bounds on clocks 1 to 3 in turn, each against clock 0. Constant bounds
    // fall from 20 by one per conjunct; otherwise each bound reads integer 0. A count of 0 would
    // return a null expression.
    ExpressionPtr conjunction(bool constants, int count)
    {
        ExpressionPtr e;
        for (int k = 0; k < count; ++k)
        {
            const int32_t b = 20 - k;
            const ExpressionPtr bound = constants ? ExpressionPtr(new Constant(b)) : ExpressionPtr(new ReadInteger(0));
            ExpressionPtr one =
                new ClockExpr(Constraint(new Constant(1 + k % 3), new Constant(0), bound, 0, {1}, {0}, b, b));
            e = e ? makeAnd(e, one) : one;
        }
        return e;
    }
}

TEST(ModelHotPathTest, NarrowingTestingAndInterningAllocateNothingOnceWarm)
{
    resetRegistries(4);
    FedState state(4);
    // This is the bound that the non-constant conjunctions read.
    state.integers[0] = 9;
    const dbm::fed_t start = state.zone;
    // Four clocks give 4 x 4 = 16 entries, copied so that each evaluation can start from the same
    // zone.
    std::vector<encbound_t> matrix(start.head()->matrix.getMatrix(), start.head()->matrix.getMatrix() + 16);
    state.zone.assignMatrix(matrix.data());  // a private matrix, restored in place below

    const ExpressionPtr predicates[] = {conjunction(true, 1), conjunction(true, 3), conjunction(false, 3),
                                        conjunction(false, 16)};
    EdgePtr e = new Edge();
    e->setGuard(new Constant(1), predicates[2], "");
    Edge* array[] = {e.getPointer(), e.getPointer(), nullptr};
    // Stores the array up front, so the calls in the loop look up contents that are already there.
    internEdgeArray(ConstEdgeArray(array));

    // The first pass may allocate while buffers fill; only the second is held to zero.
    for (int warm = 0; warm < 2; ++warm)
    {
        const size_t before = heapAllocationCount();
        for (int round = 0; round < 50; ++round)
        {
            for (const ExpressionPtr& p : predicates)
            {
                // Evaluating a predicate narrows the zone in place, so it is restored before the
                // next one.
                state.zone.assignMatrix(matrix.data());
                EXPECT_EQ(1, p->evaluate(&state));
            }
            EXPECT_TRUE(e->isEnabled(&state));
            EXPECT_TRUE(e->applyClockGuard(&state));
            // A new array with equal contents, so a match has to come from comparing the entries
            // and not the address.
            Edge* again[] = {e.getPointer(), e.getPointer(), nullptr};
            EXPECT_EQ(array[0], internEdgeArray(ConstEdgeArray(again))[0]);
        }
        if (warm == 1)
        {
            EXPECT_EQ(before, heapAllocationCount());
        }
    }
}
