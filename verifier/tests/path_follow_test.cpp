// Narrowing a rebuilt chain to the valuations that lead on to its end, and
// following it with a concrete clock valuation, on two-step traces whose
// zones, delays and valuations are worked out by hand.
#include "checker_fixture.h"

#include "foundation/exceptions.h"
#include "model/process.h"
#include "model/system.h"
#include "verifier/path.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
    using ctest::Checker;
    using ctest::Options;

    // L1 is entered with y = 0 and x >= 1; L2 needs x >= 3 while y <= 1, so
    // only an x of 2 or more on leaving L0 gets there.
    const char* const late =
        "clock x, y;\n"
        "process P() { state L0, L1, L2; init L0;\n"
        "  trans L0 -> L1 { guard x >= 1; assign y = 0; }, L1 -> L2 { guard x >= 3 && y <= 1; }; }\n"
        "system P;\n";

    // L1 is committed: it is left at once, at the valuation it was entered with.
    const char* const committed =
        "clock x, y;\n"
        "process P() { state L0, L1, L2; commit L1; init L0;\n"
        "  trans L0 -> L1 { guard x >= 1; assign y = 0; }, L1 -> L2 { guard x >= 1; assign x = 5; }; }\n"
        "system P;\n";

    Options withTrace()
    {
        Options o;
        o.traceKind = 1;
        return o;
    }

    /** x_i - x_j <= v. */
    constraint_t le(uint32_t i, uint32_t j, int32_t v) { return constraint_t{i, j, int32_t(uint32_t(v) << 1) | 1}; }

    dbm::fed_t zoneOf(std::initializer_list<constraint_t> constraints)
    {
        dbm::fed_t z(3);
        z.setUnconstrained();
        for (const constraint_t& c : constraints)
        {
            z.constrain(&c, 1);
        }
        return z;
    }

    bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b) { return a.isSubsetOf(b) && b.isSubsetOf(a); }

    /** The two-step chain L0, L1, L2 of the model's two edges, rebuilt by the checker's registry. */
    struct TwoSteps
    {
        explicit TwoSteps(const char* model) : checker(model, withTrace())
        {
            System& system = *checker.checker->getSystem();
            MTSTrace* trace = new MTSTrace();
            TracePtr hold(trace);
            for (size_t k = 2; k-- > 0;)
            {
                Edge* edges[2] = {system.processes[0]->getEdges()[k].getPointer(), nullptr};
                trace->pushFront(internEdgeArray(ConstEdgeArray(edges)));
            }
            StateGuard initial(system.getInitialState());
            last = selectPath(checker.checker->getFilterConfiguration(), initial.get(), hold, ExpressionPtr());
            if (!last)
            {
                throw std::runtime_error("no chain");
            }
            first = Path::linkForward(last.getPointer());
        }

        std::vector<Path*> steps() const { return {first, first->child, last.getPointer()}; }

        Checker checker;
        PathPtr last;
        Path* first = nullptr;
    };

    TEST(StabilisePath, ZonesNarrowedToWhatLeadsToTheEnd)
    {
        TwoSteps t(late);
        const std::vector<Path*> steps = t.steps();
        // As replayed: x == y; x - y >= 1; x >= 3 and x - y >= 2.
        const dbm::fed_t replayed[] = {
            zoneOf({le(1, 2, 0), le(2, 1, 0)}),
            zoneOf({le(2, 1, -1)}),
            zoneOf({le(0, 1, -3), le(2, 1, -2)}),
        };
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(sameZone(steps[k]->state->zone, replayed[k])) << k;
        }
        stabilisePath(t.last.getPointer());
        // L1 keeps y <= 1 with x - y >= 2; every x == y can wait long enough.
        const dbm::fed_t stable[] = {
            replayed[0],
            zoneOf({le(2, 0, 1), le(2, 1, -2)}),
            replayed[2],
        };
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(sameZone(steps[k]->state->zone, stable[k])) << k;
        }
    }

    TEST(StabilisePath, NoTimePredecessorsInACommittedState)
    {
        TwoSteps t(committed);
        const std::vector<Path*> steps = t.steps();
        // L1 as replayed: y == 0, x >= 1 (no delay); L2: x - y == 5.
        EXPECT_TRUE(sameZone(steps[1]->state->zone, zoneOf({le(0, 1, -1), le(2, 0, 0)})));
        stabilisePath(t.last.getPointer());
        // The guard x >= 1 pulled back without delay keeps L1 as it is.
        EXPECT_TRUE(sameZone(steps[1]->state->zone, zoneOf({le(0, 1, -1), le(2, 0, 0)})));
        EXPECT_TRUE(sameZone(steps[0]->state->zone, zoneOf({le(1, 2, 0), le(2, 1, 0)})));
    }

    TEST(FollowConcrete, DelaysAndValuationsAlongTwoSteps)
    {
        struct Case
        {
            const char* name;
            const char* model;
            bool stabilise;
            std::vector<double> start;  // clock 0, x, y
            bool feasible;
            std::vector<double> delays;
            std::vector<double> end;
        };
        const Case cases[] = {
            // Wait 2 in L0 (y reset at x = 2), 1 in L1 to x = 3, y = 1.
            {"stabilised", late, true, {0, 0, 0}, true, {2, 1, 0}, {0, 3, 1}},
            // Leaving L0 as early as allowed, at x = 1, y <= 1 ends before x >= 3.
            {"greedy without narrowing", late, false, {0, 0, 0}, false, {}, {}},
            {"not in the initial zone", late, true, {0, 1, 0}, false, {}, {}},
            // Starting later: no wait in L0 beyond x = 2.5, then 0.5 in L1.
            {"started inside", late, true, {0, 2.5, 2.5}, true, {0, 0.5, 0}, {0, 3, 0.5}},
            // Committed L1 is left without delay; x is set to 5.
            {"committed", committed, false, {0, 0, 0}, true, {1, 0, 0}, {0, 5, 0}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TwoSteps t(c.model);
            if (c.stabilise)
            {
                stabilisePath(t.last.getPointer());
            }
            std::vector<double> valuation = c.start;
            if (!c.feasible)
            {
                try
                {
                    followConcrete(t.last.getPointer(), valuation.data());
                    ADD_FAILURE() << "no Bug";
                }
                catch (const Bug& e)
                {
                    EXPECT_STREQ(e.what(), "Trace appears to be infeasible");
                }
                continue;
            }
            followConcrete(t.last.getPointer(), valuation.data());
            const std::vector<Path*> steps = t.steps();
            for (size_t k = 0; k < 3; ++k)
            {
                EXPECT_DOUBLE_EQ(steps[k]->delay, c.delays[k]) << k;
            }
            for (size_t k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(valuation[k], c.end[k], 1e-9) << k;
            }
        }
    }

    TEST(ResetRecorder, MarksEachResetClockOnceAndKeepsTheState)
    {
        Checker checker("clock x, y; int[0,3] i;\n"
                        "process P() { state A, B; init A; trans A -> B { assign x = 0, i = 2, x = 1, y = 0; }; }\n"
                        "system P;\n",
                        withTrace());
        System& system = *checker.checker->getSystem();
        {
            StateGuard state(system.getInitialState());
            Edge* edges[2] = {system.processes[0]->getEdges()[0].getPointer(), nullptr};
            const dbm::fed_t before = state->zone;
            int32_t integers[1];
            int32_t metas[1];
            uint8_t marks[3] = {0, 0, 0};
            uint32_t count = 0;
            ResetRecorder recorder(state.get(), integers, metas, marks, &count);
            system.applyUpdates(&recorder, ConstEdgeArray(edges));
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(marks[0], 0);
            EXPECT_EQ(marks[1], 1);
            EXPECT_EQ(marks[2], 1);
            EXPECT_EQ(integers[0], 2);
            EXPECT_EQ(state->integers.values[0], 0);
            EXPECT_TRUE(sameZone(state->zone, before));
        }
    }

    TEST(ProxyState, ClockOperationsGoToItsOwnZone)
    {
        Checker checker(late, withTrace());
        System& system = *checker.checker->getSystem();
        {
            StateGuard state(system.getInitialState());
            state->delay();
            const dbm::fed_t before = state->zone;
            dbm::fed_t zone = state->zone;
            ProxyState proxy(state.get(), &zone);
            EXPECT_EQ(proxy.getSymbolicState(), nullptr);
            EXPECT_EQ(proxy.getLocation(0), state->locations[0]);
            const constraint_t atLeastTwo = le(0, 1, -2);
            EXPECT_TRUE(proxy.tighten(&atLeastTwo, 1));
            proxy.reset(2, 0);
            EXPECT_TRUE(sameZone(zone, zoneOf({le(0, 1, -2), le(2, 0, 0)})));
            EXPECT_TRUE(sameZone(state->zone, before));
            const constraint_t below = le(1, 0, 1);
            EXPECT_FALSE(proxy.tighten(&below, 1));
        }
    }
}
