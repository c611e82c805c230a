// E[], A<> and leads-to through the model checker's jobs on hand-made
// models: verdicts, the two traces of a counterexample, and the kept
// pipeline answering reachability after a leads-to check.
#include "checker_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using ctest::Checker;

    // A ring A -> B -> C -> A, one step per time unit at most; in B a
    // second edge may loop for ever while u is 1.
    const char* const ring =
        "clock x; int[0,1] u;\n"
        "process P() { state A { x <= 1 }, B { x <= 1 }, C { x <= 1 }; init A;\n"
        "  trans A -> B { assign x = 0; }, B -> C { assign x = 0; }, C -> A { assign x = 0, u = 1; },\n"
        "        B -> B { guard u == 1; assign x = 0; }; }\n"
        "system P;\n";

    // A dead end D after A, and time that diverges in E.
    const char* const ends =
        "clock x;\n"
        "process P() { state A { x <= 1 }, D { x <= 1 }, E; init A;\n"
        "  trans A -> D { guard x < 1; }, A -> E { guard x == 1; }; }\n"
        "system P;\n";

    struct Case
    {
        const char* model;
        const char* property;
        int32_t status;  // 2 satisfied, 3 not satisfied
    };

    TEST(WitnessChecks, VerdictsThroughTheChecker)
    {
        const Case cases[] = {
            {ring, "E[] true", 2},
            {ring, "E[] P.A || P.B || P.C", 2},
            {ring, "E[] !P.C", 3},        // B loops only once u is 1, which needs C
            {ring, "E[] !P.A", 3},        // B's loop needs u == 1, set on the way back to A
            {ring, "A<> P.C", 2},
            {ring, "A<> P.B", 2},
            {ring, "P.A --> P.B", 2},
            {ring, "P.B --> P.C", 3},     // once u is 1, B may loop for ever
            {ring, "P.B && u == 0 --> P.C", 2},
            {ring, "u == 1 --> P.A", 3},
            {ends, "A<> P.E", 3},         // the dead end D
            {ends, "E[] !P.D", 2},        // E diverges
            {ends, "P.A --> P.D || P.E", 2},
            {ends, "P.A --> P.E", 3},
        };
        for (int traced = 0; traced < 2; ++traced)
        {
            ctest::Options o;
            o.traceKind = traced;
            for (const Case& c : cases)
            {
                Checker checker(c.model, o);
                auto job = checker.check(c.property);
                EXPECT_EQ(c.status, job->status()) << c.property;
                EXPECT_TRUE(checker.allStatesReturned()) << c.property;
                // The pipeline the leads-to check borrowed answers reachability afterwards.
                auto reach = checker.check("E<> P.A && x == 1");
                EXPECT_EQ(2, reach->status()) << "after " << c.property;
                EXPECT_TRUE(checker.allStatesReturned()) << c.property;
            }
        }
    }

    /** The number of steps of a trace. */
    int length(const TracePtr& t)
    {
        int n = 0;
        for (t->first(); !t->done(); t->next())
        {
            ++n;
        }
        return n;
    }

    TEST(WitnessChecks, CounterexampleTraces)
    {
        ctest::Options o;
        o.traceKind = 1;
        Checker checker(ring, o);
        // The loop at B is entered after A, B, C, A, B: four steps to its
        // start, one around it.
        auto job = checker.check("P.B --> P.C");
        ASSERT_EQ(3, job->status());
        ASSERT_TRUE(job->first && job->second);
        EXPECT_EQ(4, length(job->first));
        EXPECT_EQ(1, length(job->second));

        // A dead end: its identifier twice, an empty second trace.
        Checker dead(ends, o);
        job = dead.check("A<> P.E");
        ASSERT_EQ(3, job->status());
        ASSERT_TRUE(job->first && job->second);
        EXPECT_EQ(1, length(job->first));
        EXPECT_EQ(0, length(job->second));
    }
}
