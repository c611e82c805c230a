// The liveness checker on small models whose verdicts are worked out by
// hand: loops confirmed or refuted around the path, time divergence, the
// restricted delay, the states given back, evaluation errors and traces.
#include "liveness_fixture.h"

#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // A loop that resets x at x in [1, 2]: one zone, a real loop.
    const char* const resetLoop =
        "clock x;\n"
        "process P() { state A { x <= 2 }; init A; trans A -> A { guard x >= 1; assign x = 0; }; }\n"
        "system P;\n";

    // Each pass through the loop takes one time unit and y is never reset
    // but bounded by the invariant: the path's zones are pairwise disjoint.
    // The exit to B keeps every state free of deadlock.
    const char* const boundedLoop =
        "clock x, y;\n"
        "process P() { state A { x <= 1 && y <= 3 }, B; init A;\n"
        "  trans A -> A { guard x == 1; assign x = 0; }, A -> B { }; }\n"
        "system P;\n";

    // A self loop that takes no time under an invariant, and a way out at x == 1.
    const char* const zeroTimeLoop =
        "clock x;\n"
        "process P() { state A { x <= 1 }, B; init A; trans A -> A { }, A -> B { guard x == 1; }; }\n"
        "system P;\n";

    // Time diverges in A.
    const char* const idle =
        "clock x;\n"
        "process P() { state A; init A; } system P;\n";

    // A counter modulo 3 stepped once per time unit at most.
    const char* const counter =
        "clock x; int[0,2] i;\n"
        "process P() { state A { x <= 1 }; init A; trans A -> A { assign i = (i + 1) % 3, x = 0; }; }\n"
        "system P;\n";

    // The restricted delay: A can be left only through B's window, but the
    // predicate allows A only while x <= 1 or x >= 3, so waiting through the
    // gap is no run of the predicate.
    const char* const window =
        "clock x;\n"
        "process P() { state A { x <= 4 }, B; init A; trans A -> A { guard x >= 3; assign x = 0; }, A -> B { }; }\n"
        "system P;\n";

    // B is a dead end reached at once; in C the invariant stops time at
    // x == 2 and the only edge needs x >= 3.
    const char* const deadEnds =
        "clock x;\n"
        "process P() { state A { x <= 1 }, B { x <= 1 }, C { x <= 2 }, D; init A;\n"
        "  trans A -> B { guard x < 1; }, A -> C { guard x == 1; }, C -> D { guard x >= 3; }; }\n"
        "system P;\n";

    // A committed location without edges.
    const char* const committedEnd =
        "clock x;\n"
        "process P() { state A, B; commit A; init A; trans B -> A { }; } system P;\n";

    struct VerdictCase
    {
        const char* name;
        const char* model;
        const char* property;
        bool found;     // E[] holds, A<> fails
        bool sameIds;   // the witness is one state (time divergence)
    };

    FactoryOptions traced()
    {
        FactoryOptions o = vtest::defaultOptions();
        o.traceKind = 1;
        return o;
    }

    TEST(LivenessChecker, VerdictsOfHandMadeModels)
    {
        const VerdictCase cases[] = {
            {"reset loop", resetLoop, "E[] P.A", true, false},
            {"reset loop, x bounded", resetLoop, "E[] x <= 2", true, false},
            {"bounded loop refuted", boundedLoop, "E[] P.A", false, false},
            {"bounded loop, B diverges", boundedLoop, "E[] P.A || P.B", true, true},
            {"bounded loop, A<> B holds", boundedLoop, "A<> P.B", false, false},
            {"zero-time loop", zeroTimeLoop, "E[] P.A", true, false},
            {"zero-time loop keeps A<> false", zeroTimeLoop, "A<> P.B", true, false},
            {"divergence", idle, "E[] P.A", true, true},
            {"waiting reaches x > 5", idle, "A<> x > 5", false, false},
            {"divergence refutes A<>", idle, "A<> x > 5 && x < 3", true, true},
            {"initial state outside", idle, "E[] x > 0", false, false},
            {"counter cycle", counter, "E[] P.A", true, false},
            {"counter leaves", counter, "E[] i != 2", false, false},
            {"counter A<>", counter, "A<> i == 2", false, false},
            {"window: the gap breaks the loop", window, "E[] P.A && (x <= 1 || x >= 3)", false, false},
            {"window: without the gap", window, "E[] P.A && (x <= 2 || x >= 3)", false, false},
            {"window: whole", window, "E[] P.A", true, false},
            {"dead end B", deadEnds, "E[] P.A || P.B", true, true},
            {"dead end C", deadEnds, "E[] P.A || P.C", true, true},
            {"no dead end in A alone", deadEnds, "E[] P.A", false, false},
            {"A<> through the dead ends", deadEnds, "A<> P.D", true, true},
            {"committed dead end", committedEnd, "E[] P.A", true, true},
            {"A<> over a committed dead end", committedEnd, "A<> P.B", true, true},
        };
        for (const VerdictCase& c : cases)
        {
            vtest::Live live(c.model, traced());
            const vtest::LiveAnswer a = live.check(c.property);
            EXPECT_EQ(c.found, a.found) << c.name << " " << a.first << " " << a.second;
            if (a.found)
            {
                EXPECT_EQ(c.sameIds, a.first == a.second) << c.name;
            }
            EXPECT_EQ(0u, live.checker->getDFSStack().getDepth()) << c.name;
            EXPECT_EQ(0, live.checker->getWaitingStack().getSize()) << c.name;
            live.checker.reset();
            EXPECT_TRUE(live.search.allStatesReturned()) << c.name;
        }
    }
}

namespace
{
    TEST(LivenessChecker, EvaluationErrorsLeaveEveryStateInItsPool)
    {
        // The guard divides by i, which is 0 in B: the error comes from the
        // second state on the path, after the first has been pushed.
        const char* const model =
            "clock x; int i = 1;\n"
            "process P() { state A { x <= 1 }, B { x <= 1 }; init A;\n"
            "  trans A -> B { assign i = 0, x = 0; }, B -> B { guard 1 / i > 0; }; }\n"
            "system P;\n";
        vtest::Live live(model);
        EXPECT_THROW(live.check("E[] P.A || P.B"), CannotEvaluateExpression);
        EXPECT_EQ(0u, live.checker->getDFSStack().getDepth());
        EXPECT_EQ(0, live.checker->getWaitingStack().getSize());
        EXPECT_TRUE(live.search.allStatesReturned());
        // The checker can be prepared and run again after the error.
        EXPECT_THROW(live.check("E[] P.A || P.B"), CannotEvaluateExpression);
        live.checker.reset();
        EXPECT_TRUE(live.search.allStatesReturned());
    }

    /** The edges of a trace, in order. */
    std::vector<Edge* const*> steps(Trace& t)
    {
        std::vector<Edge* const*> out;
        for (t.first(); !t.done(); t.next())
        {
            out.push_back(t.current().getEdges());
        }
        return out;
    }

    TEST(LivenessChecker, LoopWitnessTraces)
    {
        // From the initial state: A -> B once, then the loop B -> C -> B.
        const char* const model =
            "clock x;\n"
            "process P() { state A { x <= 1 }, B { x <= 1 }, C { x <= 1 }; init A;\n"
            "  trans A -> B { assign x = 0; }, B -> C { assign x = 0; }, C -> B { assign x = 0; }; }\n"
            "system P;\n";
        FactoryOptions o = vtest::defaultOptions();
        o.traceKind = 1;
        vtest::Live live(model, o);
        const vtest::LiveAnswer a = live.check("E[] true");
        ASSERT_TRUE(a.found);
        ASSERT_NE(a.first, a.second);
        // The first trace runs to the loop start B, the second around the loop.
        EXPECT_EQ(1u, steps(*live.search.store->createTrace(a.first)).size());
        EXPECT_EQ(2u, steps(*live.search.store->createTrace(a.first, a.second)).size());
        live.checker.reset();
        EXPECT_TRUE(live.search.allStatesReturned());
    }
}
