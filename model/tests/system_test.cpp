/*
 * Checks what a system does around its states: building the initial one, chaining updates,
 * counting transitions and walking the model for a visitor. Updates are added to the system or to
 * edges, and applyUpdates() then runs the before chain, the updates of the given edges and the
 * after chain on one state. Several tests use logging expressions or a recorded trace, since the
 * order of the steps is what they check. An initial state that cannot be built ends in an
 * exception, and its state goes back to the pool.
 */
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    using fixture::constant;
    using fixture::TinyModel;

    class SystemTest : public fixture::ModelTest
    {
    };

    TEST_F(SystemTest, InitialStateTakesInitialLocationsZeroClocksAndInitialValues)
    {
        fixture::addClocks(3);
        integerVariables().addVariable("a", -5, 5, -4);
        integerVariables().addVariable("b", 0, 9, 7);
        metaVariables().addVariable("m", 0, 3, 2);
        TinyModel model({2, 3});
        // Moves the start of the second process away from L0, so a state that simply took the
        // first location would be noticed.
        model.system->processes[1]->initial = model.location(1, 2);
        model.finish();

        // A pooled state with other contents must not show through.
        SymbolicState* used = model.system->allocateState();
        used->traceId = 12;
        used->tag = 1;
        used->integers.values[0] = 3;
        used->releaseState();

        SymbolicState* s = model.system->getInitialState();
        // The same pointer proves that the used state was recycled, so the values checked next
        // were written over 12, 1 and 3.
        EXPECT_EQ(s, used);
        EXPECT_EQ(s->traceId, -1);
        EXPECT_EQ(s->tag, 0u);
        EXPECT_EQ(s->locations[0], model.location(0, 0));
        EXPECT_EQ(s->locations[1], model.location(1, 2));
        EXPECT_EQ(s->integers.values[0], -4);
        EXPECT_EQ(s->integers.values[1], 7);
        EXPECT_EQ(s->metas.values[0], 2);
        dbm::fed_t zero(3);
        zero.setZero();
        EXPECT_EQ(s->zone.exactRelation(zero), DBM_EQUAL);
        s->releaseState();
    }

    TEST_F(SystemTest, FailingOrRaisingInitialInvariantReturnsTheStateToThePool)
    {
        fixture::addClocks(2);
        struct Case
        {
            const char* name;
            ExpressionPtr invariant;
            bool undefined;  // else an evaluation error
        };
        const Case cases[] = {
            {"strict lower bound 0", fixture::clockConstraint(0, 1, 0, true), true},
            {"false constant", constant(0), true},
            {"evaluation error", new fixture::Failing(), false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TinyModel model({1, 2});
            model.location(1, 0)->setInvariant(c.invariant, "inv");
            model.finish();
            // The second attempt runs with a state already in the pool. If the first had not
            // returned it, another would be created and the state count would be 2.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                try
                {
                    model.system->getInitialState();
                    ADD_FAILURE() << "no exception";
                }
                catch (const InitialStateUndefinedException& e)
                {
                    EXPECT_TRUE(c.undefined);
                    EXPECT_STREQ(e.what(), "The initial state is undefined");
                }
                catch (const CannotEvaluateExpression& e)
                {
                    // An error raised while evaluating keeps its own type and text and is not
                    // turned into the exception for an undefined state.
                    EXPECT_FALSE(c.undefined);
                    EXPECT_STREQ(e.what(), "Division by zero");
                }
                EXPECT_EQ(model.system->getStateCount(), 1u);
                EXPECT_EQ(model.system->getFreeStateCount(), 1u);
            }
        }
    }

    TEST_F(SystemTest, InitialInvariantNarrowsTheZone)
    {
        fixture::addClocks(2);
        TinyModel model({1});
        model.location(0, 0)->setInvariant(fixture::clockConstraint(1, 0, 3, false), "x1<=3");
        model.finish();
        SymbolicState* s = model.system->getInitialState();
        // The delay lifts the upper bound on x1, so the invariant has to be applied again to
        // restore x1 <= 3. Afterwards x1 = 3 is reachable and x1 > 3 is not.
        s->delay();
        ASSERT_TRUE(s->applyInvariants());
        EXPECT_TRUE(s->zone.satisfies(1, 0, dbm_bound(3, false)));
        EXPECT_FALSE(s->zone.satisfies(0, 1, dbm_bound(-3, true)));
        s->releaseState();
    }

    TEST_F(SystemTest, UpdatesChainInTheOrderAdded)
    {
        TinyModel model({1});
        ExpressionPtr a = constant(1), b = constant(2), c = constant(3);
        model.system->addAfterUpdate(a);
        // A single update is stored as it is, without a comma expression around it.
        EXPECT_EQ(model.system->afterUpdate, a);
        model.system->addAfterUpdate(b);
        model.system->addAfterUpdate(c);
        // Each further update wraps the chain so far as the left side, giving ((a, b), c). The
        // left side is evaluated first, so the updates run in the order they were added.
        auto* outer = dynamic_cast<CommaExpression*>(model.system->afterUpdate.getPointer());
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->right, c);
        auto* inner = dynamic_cast<CommaExpression*>(outer->left.getPointer());
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->left, a);
        EXPECT_EQ(inner->right, b);

        // The before chain is separate and still empty, so b stands alone in it although it is
        // also part of the after chain.
        model.system->addBeforeUpdate(b);
        EXPECT_EQ(model.system->beforeUpdate, b);
        EXPECT_EQ(model.system->getBeforeUpdate(), b);
    }

    TEST_F(SystemTest, DepthCounterIsRegisteredOnceAndCountsEveryTransition)
    {
        fixture::addClocks(1);
        metaVariables().addVariable("m", 0, 1, 0);
        TinyModel model({2});
        Edge* e = model.addEdge(0, 0, 1);
        model.finish();
        model.system->addDepthCounter();
        model.system->addDepthCounter();
        // The second call adds neither a variable nor an update: there is m at index 0 and the
        // counter at index 1. A repeated update would make the chain a comma expression and count
        // each transition twice.
        ASSERT_EQ(metaVariables().size(), 2u);
        EXPECT_EQ(metaVariables().findVariable("#depth"), 1);
        EXPECT_EQ(metaVariables()[1].lower, 0);
        EXPECT_EQ(metaVariables()[1].upper, 2147483647);
        EXPECT_EQ(metaVariables()[1].initial, 0);
        EXPECT_NE(dynamic_cast<IncrementMeta*>(model.system->afterUpdate.getPointer()), nullptr);

        SymbolicState* s = model.system->getInitialState();
        fixture::EdgeList edges({e});
        model.system->applyUpdates(s, edges.array());
        // A transition without edges is counted too, because the after update does not depend on
        // them; hence the 2 below.
        model.system->applyUpdates(s, ConstEdgeArray());
        EXPECT_EQ(s->metas.values[1], 2);
        s->releaseState();
    }

    TEST_F(SystemTest, ApplyUpdatesRunsBeforeEdgesInOrderThenAfter)
    {
        fixture::addClocks(1);
        std::vector<int> log;
        TinyModel model({2, 2, 2});
        Edge* e0 = model.addEdge(0, 0, 1);
        Edge* e1 = model.addEdge(1, 0, 1);  // no update: skipped
        Edge* e2 = model.addEdge(2, 0, 1);
        e0->setUpdate(new fixture::Logged(log, 10), "u0");
        e2->setUpdate(new fixture::Logged(log, 12), "u2");
        model.system->addBeforeUpdate(new fixture::Logged(log, 1));
        model.system->addBeforeUpdate(new fixture::Logged(log, 2));
        model.system->addAfterUpdate(new fixture::Logged(log, 99));
        model.finish();
        SymbolicState* s = model.system->getInitialState();
        // The edges are listed against process order. The log shows 12 before 10, so their updates
        // run in the order of the array, and e1 adds nothing.
        fixture::EdgeList edges({e2, e1, e0});
        model.system->applyUpdates(s, edges.array());
        EXPECT_EQ(log, (std::vector<int>{1, 2, 12, 10, 99}));
        s->releaseState();
    }

    TEST_F(SystemTest, AcceptVisitsProcessesThenTheSystem)
    {
        fixture::addClocks(1);
        TinyModel model({1, 2});
        model.addEdge(1, 0, 1);
        model.finish();
        struct Recorder : ModelVisitor
        {
            std::string trace;
            void visitSystem(System*) override { trace += "S"; }
            void visitProcess(Process* p) override { trace += p->name; }
            void visitLocation(Location* l) override { trace += l->name; }
            void visitEdge(Edge*) override { trace += "E"; }
        } recorder;
        model.system->accept(recorder);
        // Within a process the locations come first, then the edges, then the process itself; the
        // system is last. So P0 gives L0P0, and P1 gives L0L1EP1.
        EXPECT_EQ(recorder.trace, "L0P0L0L1EP1S");
        std::ostringstream out;
        model.system->printDebug(out);
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // beginning of the text and leaves the rest open.
        EXPECT_EQ(out.str().rfind("The system has 2 processes.\n\n", 0), 0u);
    }
}
