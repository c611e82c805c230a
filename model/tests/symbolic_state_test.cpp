/*
 * Exercises symbolic states directly: how two of them compare, how clock operations change their
 * zones, and what they answer about invariants, edges, rates and channels. A test registers clocks
 * and variables first, then builds a TinyModel over them, and takes a state from the model's
 * system once finish() has run. Zones are compared through bounds of the form xi - xj, where clock
 * 0 is the constant 0. States are held by a StateGuard or given back with releaseState(). The
 * longest test runs applyInvariants() against a plain loop over the same random invariants.
 */
#include "model_fixture.h"

#include "model/state_decorators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace
{
    using fixture::constant;
    using fixture::EdgeList;
    using fixture::TinyModel;

    class SymbolicStateTest : public fixture::ModelTest
    {
    };

    /** The cost hook of the tests: meta value 0. */
    int32_t metaCost(const SymbolicState* state)
    {
        return state->metas.values[0];
    }

    // Runs each row on two fresh states that differ only in the bound on x1 and in the cost, so
    // the expected value follows from those two alone. For example, {5, 2, true, 3, 2} gives a the
    // larger zone but also the higher cost, so neither state covers the other and the result is
    // DBM_DIFFERENT.
    TEST_F(SymbolicStateTest, RelationOfZonesRefinedByCosts)
    {
        // The count includes the reference clock 0, so x1 is the one real clock here.
        fixture::addClocks(2);
        metaVariables().addVariable("cost", 0, 100, 0);
        TinyModel model({1});
        model.finish();
        // Upper bounds on x1: 0 stands for x1 >= 3 (disjoint from the others).
        struct Case
        {
            int32_t upperA, upperB;  // x1 <= upper, or 0 for x1 >= 3 (disjoint from x1 <= 2)
            bool withCosts;
            int32_t costA, costB;
            int expected;
        };
        const Case cases[] = {
            // Without costs: the zone relation.
            {2, 2, false, 0, 0, DBM_EQUAL},
            {5, 2, false, 0, 0, DBM_SUPERSET},
            {2, 5, false, 0, 0, DBM_SUBSET},
            {2, 0, false, 0, 0, DBM_DIFFERENT},
            // Equal zones: the cheaper state covers the dearer one.
            {2, 2, true, 3, 5, DBM_SUPERSET},
            {2, 2, true, 3, 3, DBM_EQUAL},
            {2, 2, true, 3, 2, DBM_SUBSET},
            // A larger zone covers only a state that is not cheaper.
            {5, 2, true, 3, 3, DBM_SUPERSET},
            {5, 2, true, 3, 4, DBM_SUPERSET},
            {5, 2, true, 3, 2, DBM_DIFFERENT},
            // A smaller zone lies inside only a state that is not dearer.
            {2, 5, true, 3, 3, DBM_SUBSET},
            {2, 5, true, 2, 3, DBM_DIFFERENT},
            {2, 5, true, 4, 3, DBM_SUBSET},
            {2, 0, true, 3, 3, DBM_DIFFERENT},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.upperA << " " << c.upperB << " " << c.withCosts << " "
                                              << c.costA << " " << c.costB);
            // The hook belongs to the class, not to a state, so it is set for each row; otherwise
            // a row without costs would still use the hook of an earlier one.
            SymbolicState::setCostFunction(c.withCosts ? metaCost : nullptr);
            StateGuard a(model.system->getInitialState());
            StateGuard b(a->clone());
            // Both states start with x1 = 0. Without the delay, x1 >= 3 would leave an empty zone
            // and fail the assertion below, and the upper bounds 2 and 5 would give the same zone.
            a->delay();
            b->delay();
            for (auto [state, upper] : {std::pair{a.get(), c.upperA}, std::pair{b.get(), c.upperB}})
            {
                // A constraint {i, j, bound} limits xi - xj. So {0, 1, -3} says 0 - x1 <= -3, that
                // is x1 >= 3, and {1, 0, upper} says x1 <= upper. The second argument of dbm_bound
                // is true for a strict bound.
                const constraint_t bound =
                    upper == 0 ? constraint_t{0, 1, dbm_bound(-3, false)} : constraint_t{1, 0, dbm_bound(upper, false)};
                ASSERT_TRUE(state->tighten(&bound, 1));
            }
            a->metas.values[0] = c.costA;
            b->metas.values[0] = c.costB;
            EXPECT_EQ(a->relation(*b), c.expected);
            // Without a hook the cost is 0, even where the meta variable holds something else.
            EXPECT_EQ(a->getCost(), c.withCosts ? c.costA : 0);
        }
    }

    TEST_F(SymbolicStateTest, DiscreteEqualityIgnoresMetasAndRelationNeedsIt)
    {
        fixture::addClocks(2);
        integerVariables().addVariable("i", 0, 9, 0);
        metaVariables().addVariable("m", 0, 9, 0);
        TinyModel model({2, 1});
        model.finish();
        StateGuard a(model.system->getInitialState());
        StateGuard b(a->clone());
        // Changes the meta value, trace id, tag and zone together while locations and integers
        // stay the same; equalDiscrete() must look at none of the four.
        b->metas.values[0] = 7;
        b->traceId = 4;
        b->tag = 1;
        b->zone.setEmpty();
        EXPECT_TRUE(a->equalDiscrete(*b));
        // The relation does compare zones, so the emptied one is put back first. Metas still
        // differ, 0 against 7; under metaCost the cheaper state a would give DBM_SUPERSET, so
        // DBM_EQUAL also depends on no cost hook being in force.
        b->zone = a->zone;
        EXPECT_EQ(a->relation(*b), DBM_EQUAL);

        b->integers.values[0] = 1;
        EXPECT_FALSE(a->equalDiscrete(*b));
        EXPECT_EQ(a->relation(*b), DBM_DIFFERENT);
        // The integer is restored before the location changes, so that the location alone accounts
        // for the next difference.
        b->integers.values[0] = 0;
        b->locations[0] = model.location(0, 1);
        EXPECT_FALSE(a->equalDiscrete(*b));
        EXPECT_EQ(a->relation(*b), DBM_DIFFERENT);
    }

    // With no process there is no location to inspect, so the questions about locations answer
    // false and the rate is the empty sum 0. Integers still take part in the discrete comparison.
    TEST_F(SymbolicStateTest, StatesWithoutProcesses)
    {
        fixture::addClocks(1);
        integerVariables().addVariable("i", 0, 9, 4);
        TinyModel model({});
        model.finish();
        StateGuard a(model.system->getInitialState());
        StateGuard b(a->clone());
        EXPECT_FALSE(a->isCommitted());
        EXPECT_FALSE(a->isUrgentOrCommitted());
        EXPECT_FALSE(a->hasUrgentSynchronisation());
        EXPECT_TRUE(a->equalDiscrete(*b));
        b->integers.values[0] = 5;
        EXPECT_FALSE(a->equalDiscrete(*b));
        EXPECT_EQ(a->totalRate(), 0);
    }

    TEST_F(SymbolicStateTest, CommittedAndUrgentLocations)
    {
        fixture::addClocks(1);
        TinyModel model({3, 1});
        model.location(0, 1)->urgent = true;
        model.location(0, 2)->committed = true;
        model.finish();
        StateGuard s(model.system->getInitialState());
        // An urgent location is not committed, but a committed one counts for both questions, as
        // row 2 shows.
        const struct
        {
            uint32_t local;
            bool committed, urgentOrCommitted;
        } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}};
        for (const auto& c : cases)
        {
            // The location is written straight into the state, so no edges are needed to reach L1
            // and L2.
            s->locations[0] = model.location(0, c.local);
            EXPECT_EQ(s->isCommitted(), c.committed) << c.local;
            EXPECT_EQ(s->isUrgentOrCommitted(), c.urgentOrCommitted) << c.local;
        }
    }

    TEST_F(SymbolicStateTest, ApplyInvariantsStopsAtTheFirstFailure)
    {
        fixture::addClocks(2);
        std::vector<int> log;
        TinyModel model({1, 1, 1});
        model.location(0, 0)->setInvariant(new fixture::Logged(log, 0, 1), "");
        model.location(1, 0)->setInvariant(new fixture::Logged(log, 1, 0), "");
        model.location(2, 0)->setInvariant(new fixture::Logged(log, 2, 1), "");
        model.finish();
        // getInitialState() applies the invariants itself and would raise an exception here,
        // because that of process 1 evaluates to 0. The state is therefore allocated and given its
        // locations by hand.
        SymbolicState* s = model.system->allocateState();
        for (uint32_t p = 0; p < 3; ++p)
        {
            s->locations[p] = model.location(p, 0);
        }
        EXPECT_FALSE(s->applyInvariants());
        // The marks show which invariants were evaluated: process 1 answers 0, so process 2 is not
        // reached.
        EXPECT_EQ(log, (std::vector<int>{0, 1}));

        log.clear();
        // A location without an invariant is passed over and does not count as a failure, so the
        // marks are now 0 and 2. The change is made after finish() and still takes effect.
        model.location(1, 0)->setInvariant(nullptr, "");
        EXPECT_TRUE(s->applyInvariants());
        EXPECT_EQ(log, (std::vector<int>{0, 2}));
        s->releaseState();
    }

    /** The matrices of a federation, in order, entry by entry. */
    std::vector<encbound_t> matrixEntries(const dbm::fed_t& zone)
    {
        const uint32_t dim = zone.getDimension();
        // One pointer per matrix, so the vector must have its full size before collectMatrices()
        // writes into it.
        std::vector<const encbound_t*> matrices(zone.size());
        zone.collectMatrices(matrices.data());
        std::vector<encbound_t> out;
        for (const encbound_t* m : matrices)
        {
            // Copies the dim * dim entries, so the result does not depend on the zone staying as
            // it is. With dimension 4, three matrices give 48 entries. Since the order is kept,
            // two zones with the same matrices in another order compare unequal.
            out.insert(out.end(), m, m + dim * dim);
        }
        return out;
    }

    // The invariant loop settles constants and constant clock constraints
    // without evaluating them; it must end exactly as evaluating every
    // invariant in process order would: the same answer, the same matrices
    // in the same order, the same error, the same evaluations of the rest.
    TEST_F(SymbolicStateTest, ApplyInvariantsAgreesWithEvaluatingEachInTurn)
    {
        fixture::addClocks(4);
        integerVariables().addVariable("i", 0, 9, 0);
        constexpr uint32_t processes = 4;
        TinyModel model(std::vector<uint32_t>(processes, 1));
        // The model is finished once, before there are invariants; each round then replaces them
        // on the same locations.
        model.finish();
        // The fixed seed repeats the same draws on each run of a build, so the round number in a
        // failure message is enough to find the case again.
        std::mt19937 random(3701);
        std::vector<int> log;

        auto someConstraint = [&random]() {
            // Adding 1 to 3 modulo 4 keeps j different from i: i = 2 with a draw of 2 gives 5 % 4
            // = 1. Clock 0 may stand on either side, so upper bounds, lower bounds and differences
            // all occur.
            const int32_t i = int32_t(random() % 4), j = int32_t((uint32_t(i) + 1 + random() % 3) % 4);
            // The bound lies between -2 and 6. The cast comes before the subtraction because the
            // draw is unsigned, and 0 - 2 would wrap around.
            return fixture::clockConstraint(i, j, int32_t(random() % 9) - 2, random() % 2 == 0);
        };
        // Draws one kind of invariant out of nine. The mark is the process index, so the log tells
        // whose invariant was evaluated. The return type is spelled out because the branches yield
        // different pointer types.
        auto someInvariant = [&](int mark) -> ExpressionPtr {
            switch (random() % 9)
            {
            case 0: return nullptr;
            case 1: return constant(1);
            case 2: return constant(0);
            // A negative constant is still a true one: an invariant fails only on 0.
            case 3: return constant(-4);
            case 4: return someConstraint();
            case 5: return makeAnd(someConstraint(), someConstraint());
            case 6:
                // The bound read from the state: evaluated each time.
                return new ClockExpr(Constraint(constant(int32_t(1 + random() % 3)), constant(0),
                                                new fixture::ReadInteger(0), 0, {1, 2, 3}, {0}, 0, 9));
            case 7: return new fixture::Logged(log, mark, int32_t(random() % 2));
            default:
                return random() % 2 == 0 ? ExpressionPtr(new fixture::Failing())
                                         : fixture::clockConstraint(5, 0, 3, false);  // no clock 5: Bug
            }
        };

        for (int round = 0; round < 3000; ++round)
        {
            for (uint32_t p = 0; p < processes; ++p)
            {
                model.location(p, 0)->setInvariant(someInvariant(int(p)), "");
            }
            // The pool hands states back with their old contents, so the locations and the zone
            // are set anew each time.
            auto fresh = [&model]() {
                SymbolicState* state = model.system->allocateState();
                for (uint32_t p = 0; p < processes; ++p)
                {
                    state->locations[p] = model.location(p, 0);
                }
                state->zone.setZero();
                return state;
            };
            StateGuard s(fresh());
            s->integers.values[0] = int32_t(random() % 7);
            // A zone of up to three matrices, each reached by delays and resets.
            dbm::fed_t zone(s->zone);
            // The copy supplies the right dimension; its contents are dropped so that only the
            // parts built below remain.
            zone.setEmpty();
            for (uint32_t m = 1 + random() % 3; m > 0; --m)
            {
                StateGuard part(fresh());
                for (int step = 0; step < 3; ++step)
                {
                    part->delay();
                    const constraint_t upper = {uint32_t(1 + random() % 3), 0, dbm_bound(int32_t(random() % 8), false)};
                    // The answer is ignored on purpose of the input: a clock reset to 2 and then
                    // bounded by 1 before any other reset empties the part. Such a part is still
                    // joined in, so a round may also start from an empty zone.
                    part->tighten(&upper, 1);
                    part->reset(1 + random() % 3, int32_t(random() % 3));
                }
                zone.unionWith(part->zone);
            }
            s->zone = zone;
            // Cloned only after the zone and the integer are set, so both runs start from equal
            // states. Evaluating a clock constraint narrows the zone of the state it is given,
            // hence one state per run.
            StateGuard reference(s->clone());

            log.clear();
            bool expected = true;
            std::string expectedError;
            try
            {
                // The plain version of the loop: process order, stopping at the first 0. An
                // exception leaves it too, with the zone as far narrowed as the earlier invariants
                // made it.
                for (uint32_t p = 0; p < processes && expected; ++p)
                {
                    Expression* invariant = reference->locations[p]->invariant.getPointer();
                    expected = invariant == nullptr || invariant->evaluate(reference.get()) != 0;
                }
            }
            catch (const std::exception& e)
            {
                expectedError = e.what();
            }
            // Both runs write to the same log, so the first record is copied before the log is
            // cleared.
            const std::vector<int> expectedLog = log;

            log.clear();
            bool answer = true;
            std::string error;
            try
            {
                answer = s->applyInvariants();
            }
            catch (const std::exception& e)
            {
                error = e.what();
            }
            ASSERT_EQ(expectedError, error) << round;
            ASSERT_EQ(expectedLog, log) << round;
            // After an exception there is no answer to compare. The texts were found equal above,
            // so an empty one means that neither run raised an error.
            if (error.empty())
            {
                ASSERT_EQ(expected, answer) << round;
            }
            // Checked after a failure or an exception as well, so a run that stops early must
            // leave the same partly narrowed zone.
            ASSERT_EQ(matrixEntries(reference->zone), matrixEntries(s->zone)) << round;
        }
    }

    TEST_F(SymbolicStateTest, NoProcessAtLoopEntry)
    {
        fixture::addClocks(1);
        TinyModel model({2, 2});
        Edge* loop = model.addEdge(0, 0, 0);  // makes P0.L0 a loop entry
        Edge* chain = model.addEdge(1, 0, 1);
        Edge* back = model.addEdge(0, 1, 1);
        model.finish();
        // The rest of the test rests on P0 standing at a loop entry and P1 not, so it stops here
        // if either is untrue.
        ASSERT_TRUE(model.location(0, 0)->loopEntry);
        ASSERT_FALSE(model.location(1, 0)->loopEntry);
        StateGuard s(model.system->getInitialState());

        // With no edges the answer is false, not true for want of a counterexample. A null array
        // behaves like an empty one.
        EXPECT_FALSE(s->noProcessAtLoopEntry(ConstEdgeArray()));
        EXPECT_FALSE(s->noProcessAtLoopEntry(ConstEdgeArray(nullptr)));
        // Only the processes of the given edges count: P0 stands at a loop entry, but the chain
        // edge belongs to P1. The temporary list lives until the end of the full expression and so
        // outlasts the call.
        EXPECT_TRUE(s->noProcessAtLoopEntry(EdgeList({chain}).array()));
        EXPECT_FALSE(s->noProcessAtLoopEntry(EdgeList({loop}).array()));
        // One participating process at a loop entry is enough to make the answer false.
        EXPECT_FALSE(s->noProcessAtLoopEntry(EdgeList({chain, loop}).array()));
        // The state's location decides, not the edge's source.
        s->locations[0] = model.location(0, 1);
        EXPECT_TRUE(s->noProcessAtLoopEntry(EdgeList({back, chain}).array()));
        EXPECT_TRUE(s->noProcessAtLoopEntry(EdgeList({loop}).array()));
    }

    TEST_F(SymbolicStateTest, UrgentSynchronisation)
    {
        // Processes P0, P1, P2 each with one edge on one channel; guard of
        // edge p is integer p, so a case switches edges on and off.
        struct Case
        {
            const char* name;
            bool urgent, broadcast;
            int32_t syncs[3];  // +1 send, -1 receive, 0 no edge
            int32_t enabled[3];
            bool expected;
        };
        // An ordinary urgent channel needs an enabled sender and an enabled receiver in different
        // processes, in either order. An urgent broadcast needs only an enabled sender. In "pair
        // in later processes", P1 receives, P2 sends and P0 has no edge, so the search must not
        // depend on the first process.
        const Case cases[] = {
            {"no urgent channel registered", false, false, {1, -1, 0}, {1, 1, 1}, false},
            {"complementary pair", true, false, {1, -1, 0}, {1, 1, 1}, true},
            {"pair with the receiver off", true, false, {1, -1, 0}, {1, 0, 1}, false},
            {"pair with the sender off", true, false, {1, -1, 0}, {0, 1, 1}, false},
            {"pair in later processes", true, false, {0, -1, 1}, {1, 1, 1}, true},
            {"two senders", true, false, {1, 1, 0}, {1, 1, 1}, false},
            {"enabled urgent broadcast send", true, true, {0, 0, 1}, {1, 1, 1}, true},
            {"urgent broadcast send off", true, true, {0, -1, 1}, {1, 1, 0}, false},
            {"urgent broadcast receivers only", true, true, {-1, -1, 0}, {1, 1, 1}, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The registries outlive a model, so each row starts by clearing them. That also makes
            // g0, g1 and g2 the integers 0, 1 and 2, which the guards read by index.
            fixture::clearRegistries();
            fixture::addClocks(1);
            addChannel(false, false, "plain");
            const int32_t id = addChannel(c.urgent, c.broadcast, "c");
            for (int p = 0; p < 3; ++p)
            {
                integerVariables().addVariable("g" + std::to_string(p), 0, 1, c.enabled[p]);
            }
            TinyModel model({2, 2, 2});
            for (uint32_t p = 0; p < 3; ++p)
            {
                if (c.syncs[p] != 0)
                {
                    Edge* e = model.addEdge(p, 0, 1);
                    // The second part of the guard, the one for clock constraints, is constantly
                    // true, so the integer alone switches the edge.
                    e->setGuard(new fixture::ReadInteger(int32_t(p)), constant(1), "g");
                    // The sign of the channel id tells sending from receiving: 1 * id sends and -1
                    // * id receives.
                    TinyModel::setSync(e, c.syncs[p] * id);
                }
            }
            model.finish();
            StateGuard s(model.system->getInitialState());
            EXPECT_EQ(s->hasUrgentSynchronisation(), c.expected);
        }
    }

    TEST_F(SymbolicStateTest, TotalRateWrapsAround)
    {
        fixture::addClocks(1);
        TinyModel model({1, 1, 1});
        model.location(0, 0)->setRate(constant(INT32_MAX));
        model.location(1, 0)->setRate(constant(1));
        model.location(2, 0)->setRate(constant(5));
        model.finish();
        StateGuard s(model.system->getInitialState());
        // The sum wraps modulo 2^32 and neither saturates nor raises an error: INT32_MAX + 1 is
        // INT32_MIN, and 5 more gives INT32_MIN + 5.
        EXPECT_EQ(s->totalRate(), INT32_MIN + 5);
    }

    TEST_F(SymbolicStateTest, CollectedConstraintsLeaveTheZoneAlone)
    {
        fixture::addClocks(3);
        TinyModel model({2, 1});
        model.location(0, 0)->setInvariant(makeAnd(fixture::clockConstraint(1, 0, 4, false),
                                                   fixture::clockConstraint(2, 0, 6, true)),
                                           "");
        model.location(1, 0)->setInvariant(fixture::clockConstraint(0, 2, -9, false), "");
        Edge* e = model.addEdge(0, 0, 1);
        e->setGuard(constant(1), fixture::clockConstraint(1, 2, 1, true), "");
        model.finish();
        // The invariants contradict each other, x2 < 6 against x2 >= 9, so no initial state
        // exists. A state set up by hand serves, since collecting applies nothing to the zone.
        SymbolicState* s = model.system->allocateState();
        s->locations[0] = model.location(0, 0);
        s->locations[1] = model.location(1, 0);
        s->zone.setUnconstrained();
        const dbm::fedrecord_t* record = s->zone.record();

        // The entry already present must survive, which shows that both calls append. The
        // invariants follow in process order, with the left side of a conjunction before the
        // right, and then the guard.
        std::vector<constraint_t> out = {{7, 7, 7}};
        s->collectInvariantConstraints(out);
        s->collectGuardConstraints(out, EdgeList({e}).array());
        const std::vector<constraint_t> expected = {{7, 7, 7},
                                                    {1, 0, dbm_bound(4, false)},
                                                    {2, 0, dbm_bound(6, true)},
                                                    {0, 2, dbm_bound(-9, false)},
                                                    {1, 2, dbm_bound(1, true)}};
        EXPECT_EQ(out, expected);
        // The same record means that the zone was not replaced. The next check covers a change in
        // place: x2 >= 20 is still possible, which x2 < 6 would rule out.
        EXPECT_EQ(s->zone.record(), record);
        EXPECT_TRUE(s->zone.satisfies(0, 2, dbm_bound(-20, false)));
        s->releaseState();
    }

    TEST_F(SymbolicStateTest, DelayAndUnboundedness)
    {
        fixture::addClocks(2);
        TinyModel model({1});
        model.finish();
        StateGuard s(model.system->getInitialState());
        EXPECT_FALSE(s->isUnbounded());
        s->delay();
        EXPECT_TRUE(s->isUnbounded());
        // There is one real clock, x1, so bounding it is enough to end the unbounded delay.
        const constraint_t upper = {1, 0, dbm_bound(7, false)};
        ASSERT_TRUE(s->tighten(&upper, 1));
        EXPECT_FALSE(s->isUnbounded());
        s->reset(1, 2);
        // satisfies() asks whether some point of the zone meets the bound. After the reset x1 is
        // exactly 2, so x1 <= 2 can be met and x1 < 2 cannot.
        EXPECT_TRUE(s->zone.satisfies(1, 0, dbm_bound(2, false)));
        EXPECT_FALSE(s->zone.satisfies(1, 0, dbm_bound(2, true)));
        // Asks for x1 >= 3 while x1 is 2. The failure is reported by the return value and also
        // leaves the zone empty.
        const constraint_t impossible = {0, 1, dbm_bound(-3, false)};
        EXPECT_FALSE(s->tighten(&impossible, 1));
        EXPECT_TRUE(s->zone.isEmpty());
    }

    TEST_F(SymbolicStateTest, DebugText)
    {
        fixture::addClocks(2);
        integerVariables().addVariable("i", 0, 9, 3);
        metaVariables().addVariable("m", 0, 9, 1);
        TinyModel model({2});
        model.finish();
        StateGuard s(model.system->getInitialState());
        s->delay();
        const constraint_t upper = {1, 0, dbm_bound(4, true)};
        ASSERT_TRUE(s->tighten(&upper, 1));
        std::ostringstream out;
        s->printDebug(out);
        // The comparison is exact, including the leading line break, the two spaces before the
        // metas and the space at the end.
        EXPECT_EQ(out.str(), "\n( P0.L0 )\nx1<4 i=3  m=1 \n");
    }
}
