// Which witness a liveness check reports when one successor gives two: the
// state that closes a loop is offered to the loop check first and to the
// time-divergence check after it, and the trace-stop sink keeps the last.
#include "liveness_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // A -> B resets x at y in [1, 2]; B -> B resets x. Inside
    // x <= 2 || y >= 5 the first state in B has y - x in [1, 2] and cannot
    // wait past x == 2; its successor over the self loop covers it (a loop,
    // accepted at once) and, where y >= 3, waits until y >= 5 and then for
    // ever (time diverges).
    const char* const loopOrDivergence =
        "clock x, y;\n"
        "process P() { state A, B; init A;\n"
        "  trans A -> B { guard y >= 1 && y <= 2; assign x = 0; }, B -> B { assign x = 0; }; }\n"
        "system P;\n";

    size_t stepCount(Trace& t)
    {
        size_t n = 0;
        for (t.first(); !t.done(); t.next())
        {
            ++n;
        }
        return n;
    }

    TEST(WitnessChoice, TheDivergenceOfTheStateClosingALoopIsReported)
    {
        FactoryOptions o = vtest::defaultOptions();
        o.traceKind = 1;
        // The same predicate, given directly and as the negation of A<>.
        for (const char* property : {"E[] (x <= 2 || y >= 5)", "A<> (x > 2 && y < 5)"})
        {
            SCOPED_TRACE(property);
            vtest::Live live(loopOrDivergence, o);
            const vtest::LiveAnswer a = live.check(property);
            ASSERT_TRUE(a.found);
            // One state twice: the second state in B, after A -> B and B -> B.
            EXPECT_EQ(a.first, a.second);
            ASSERT_GE(a.first, 0);
            EXPECT_EQ(2u, stepCount(*live.search.store->createTrace(a.first)));
            live.checker.reset();
            EXPECT_TRUE(live.search.allStatesReturned());
        }
    }

    TEST(WitnessChoice, ALoopAloneIsReportedAsALoop)
    {
        // Without y >= 5 time never diverges: the loop is the only witness.
        FactoryOptions o = vtest::defaultOptions();
        o.traceKind = 1;
        vtest::Live live(loopOrDivergence, o);
        const vtest::LiveAnswer a = live.check("E[] x <= 2");
        ASSERT_TRUE(a.found);
        EXPECT_NE(a.first, a.second);
        EXPECT_EQ(1u, stepCount(*live.search.store->createTrace(a.first)));
        EXPECT_EQ(1u, stepCount(*live.search.store->createTrace(a.first, a.second)));
    }
}
