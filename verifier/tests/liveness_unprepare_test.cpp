// What a liveness check leaves behind: unprepare empties the passed list
// as well as both stacks, so a checker prepared again explores every state
// again and answers as before, for each kind of passed list.
#include "liveness_fixture.h"

#include "explore/bit_state.h"
#include "explore/state_set.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // n counts up once per time unit at most, and the invariant forces each
    // step: no run stays below 5 for ever, so E[] n < 5 has no witness and
    // the search explores every state with n < 5.
    const char* const counter =
        "int[0,5] n;\n"
        "clock x;\n"
        "process P() { state A { x <= 1 }; init A;\n"
        "  trans A -> A { guard x >= 1 && n < 5; assign x = 0, n = n + 1; }; }\n"
        "system P;\n";

    /** How many states (or bits) the checker's passed list holds. */
    uint64_t storedCount(PassedList* list)
    {
        if (auto* simple = dynamic_cast<SimplePassedList*>(list))
        {
            return uint64_t(simple->getStateSet()->getSize());
        }
        auto* bits = dynamic_cast<BitStatePassedList*>(list);
        EXPECT_NE(nullptr, bits);
        if (bits == nullptr || !bits->getTable().exists())
        {
            return 0;
        }
        uint64_t set = 0;
        for (uint64_t k = 0; k < (uint64_t(1) << bits->getHashBits()); ++k)
        {
            set += bits->getTable().test(uint32_t(k)) ? 1 : 0;
        }
        return set;
    }

    TEST(LivenessUnprepare, EmptiesThePassedListAndAPreparedCheckerExploresAgain)
    {
        // Representation 1 stores exact zones, 2 one bit per state, 3 convex hulls.
        for (int32_t representation : {1, 2, 3})
        {
            SCOPED_TRACE(representation);
            FactoryOptions o = vtest::defaultOptions();
            o.representation = representation;
            o.hashSize = 12;
            vtest::Live live(counter, o);
            const ExpressionPtr phi = live.predicate("E[] n < 5");
            live.build(phi);
            PassedList* passed = live.checker->getPassedList();
            ASSERT_NE(nullptr, passed);

            const vtest::LiveAnswer first = live.run();
            EXPECT_FALSE(first.found);
            const uint64_t explored = storedCount(passed);
            EXPECT_GE(explored, 5u);  // one state at least per value of n below 5
            live.checker->unprepare();
            EXPECT_EQ(0u, storedCount(passed));

            // Prepared and run again: the same states are explored and kept.
            live.checker->prepare();
            const vtest::LiveAnswer second = live.run();
            EXPECT_FALSE(second.found);
            EXPECT_EQ(explored, storedCount(passed));
            live.checker->unprepare();
            EXPECT_EQ(0u, storedCount(passed));
            // Unprepared twice, or before any run: nothing to clear, no harm.
            live.checker->unprepare();
            EXPECT_EQ(0u, storedCount(passed));
            EXPECT_TRUE(live.search.system->getFreeStateCount() == live.search.system->getStateCount());
        }
    }

    TEST(LivenessUnprepare, AWitnessIsFoundAgainAfterUnprepare)
    {
        // A<> n == 5 fails once the edge to 5 is gone: E[] n != 5 has a
        // deadlock witness at n == 4, found again by the checker prepared anew.
        const char* const stuck =
            "int[0,5] n;\n"
            "clock x;\n"
            "process P() { state A { x <= 1 }; init A;\n"
            "  trans A -> A { guard x >= 1 && n < 4; assign x = 0, n = n + 1; }; }\n"
            "system P;\n";
        FactoryOptions o = vtest::defaultOptions();
        o.traceKind = 1;
        vtest::Live live(stuck, o);
        live.build(live.predicate("A<> n == 5"));
        const vtest::LiveAnswer first = live.run();
        ASSERT_TRUE(first.found);
        EXPECT_EQ(first.first, first.second);
        live.checker->unprepare();
        EXPECT_EQ(0u, storedCount(live.checker->getPassedList()));
        live.sink.reset(new TraceStopSink(live.checker.get()));
        live.checker->setSink(live.sink.get());
        live.checker->prepare();
        const vtest::LiveAnswer second = live.run();
        ASSERT_TRUE(second.found);
        EXPECT_EQ(second.first, second.second);
        live.checker->unprepare();
    }
}
