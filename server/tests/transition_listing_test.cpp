// The initial state and the transition entries of small compiled models,
// written by hand from the models: entries "0", "2" and "3", guards that
// cannot hold, priorities, and both zone formats.
#include "server/protocol.h"
#include "server/simulation.h"
#include "server/transition_listing.h"
#include "server_fixture.h"

#include "verifier/filter_configuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    /** A constraint record of the state text. */
    std::string record(int i, int j, int word)
    {
        return std::to_string(i) + "\n" + std::to_string(j) + "\n" + std::to_string(word) + "\n.\n";
    }

    class TransitionListing : public ::testing::Test
    {
    protected:
        /** The registry as the checker fills it for the system's priorities. */
        static void fillFor(FilterConfiguration& registry, const System& system)
        {
            if (system.hasPriorities)
            {
                registry.alias(filters::COPY, filters::PRIORITY);
            }
        }

        /** The entries for the state text, in the zone format. */
        static std::string entries(harness::CompiledModel& compiled, const std::string& text, int32_t format = 0)
        {
            std::istringstream in(text);
            StateGuard state(readControlState(in, *compiled.system));
            std::ostringstream out;
            FilterConfiguration registry;
            fillFor(registry, *compiled.system);
            listTransitions(out, *compiled.system, registry, *state, nullptr, format);
            return out.str();
        }

        static std::string initial(harness::CompiledModel& compiled, int32_t format = 0)
        {
            std::ostringstream out;
            writeInitialState(out, *compiled.system, format);
            return out.str();
        }
    };

    // Clocks t(0), P1.x (1), Q.y (2); values n, then m.
    const std::string delayedInitial = "0\n0\n.\n" + record(0, 0, 0) + record(0, 1, 0) + record(0, 2, 0) +
                                       record(1, 1, 0) + record(1, 2, 0) + record(2, 1, 0) + record(2, 2, 0) +
                                       ".\n1\n2\n.\n";

    TEST_F(TransitionListing, TwoProcessesInitialStateAndTheirSynchronisation)
    {
        harness::CompiledModel compiled(server_test::twoProcessText());
        EXPECT_EQ(delayedInitial, initial(compiled));

        // The synchronisation on go needs x >= 1; the target resets both
        // clocks, sets n to k = 2 and lets time pass up to B's x <= 4.
        const std::string source = "0\n0\n.\n" + record(0, 0, 0) + record(0, 1, -2) + record(0, 2, -2) +
                                   record(1, 1, 0) + record(1, 2, 0) + record(2, 1, 0) + record(2, 2, 0) +
                                   ".\n1\n2\n.\n";
        const std::string target = "1\n0\n.\n" + record(0, 0, 0) + record(0, 1, 0) + record(0, 2, 0) +
                                   record(1, 0, 8) + record(1, 1, 0) + record(1, 2, 0) + record(2, 0, 8) +
                                   record(2, 1, 0) + record(2, 2, 0) + ".\n2\n2\n.\n";
        EXPECT_EQ("0\n" + source + "2\n0 1\n1 1\n.\n" + target, entries(compiled, delayedInitial));
        EXPECT_TRUE(compiled.allStatesBack());
    }

    TEST_F(TransitionListing, ThreeStatesGiveEveryKindOfEntry)
    {
        harness::CompiledModel compiled(server_test::twoProcessText());
        // In B with x = 3 exactly (y free): B -> C needs x > 2 and goes on.
        const std::string inB = "1\n0\n.\n" + record(1, 0, 6) + record(0, 1, -6) + ".\n2\n2\n.\n";
        // y >= 0 always holds, and with x = 3 so does x - y <= 3.
        const std::string bSource = "1\n0\n.\n" + record(0, 0, 0) + record(0, 1, -6) + record(0, 2, 0) +
                                    record(1, 0, 6) + record(1, 1, 0) + record(1, 2, 6) + record(2, 2, 0) +
                                    ".\n2\n2\n.\n";
        const std::string bTarget = "2\n0\n.\n" + record(0, 0, 0) + record(0, 1, -6) + record(0, 2, 0) +
                                    record(1, 1, 0) + record(1, 2, 6) + record(2, 2, 0) + ".\n2\n2\n.\n";
        EXPECT_EQ("0\n" + bSource + "1\n0 2\n.\n" + bTarget, entries(compiled, inB));

        // In A with x <= 0.5 never reaching 1 in the given zone: no entry.
        const std::string tooEarly = "0\n0\n.\n" + record(1, 0, 1) + ".\n1\n2\n.\n";
        EXPECT_EQ("", entries(compiled, tooEarly));
        EXPECT_TRUE(compiled.allStatesBack());
    }

    TEST_F(TransitionListing, ATargetInvariantThatCannotHoldGivesEntryTwo)
    {
        harness::CompiledModel compiled("clock z;\n"
                                        "process R() { state E, F { z <= 1 }; init E; trans E -> F { guard z >= 3; }; }\n"
                                        "system R;\n");
        const std::string state = "0\n.\n.\n.\n";
        const std::string source = "0\n.\n" + record(0, 0, 0) + record(0, 1, -6) + record(1, 1, 0) + ".\n.\n";
        EXPECT_EQ("2\n" + source + "1\n0 1\n.\n", entries(compiled, state));
        EXPECT_TRUE(compiled.allStatesBack());
    }

    TEST_F(TransitionListing, ADivisionByZeroInAGuardEndsTheEntriesWithThree)
    {
        harness::CompiledModel compiled("int d = 0;\n"
                                        "process R() { state E; init E; trans E -> E { guard 1 / d == 1; }; }\n"
                                        "system R;\n");
        EXPECT_EQ("3\n", entries(compiled, "0\n.\n.\n0\n.\n"));
        EXPECT_TRUE(compiled.allStatesBack());
    }

    TEST_F(TransitionListing, PrioritiesLeaveOnlyTheHigherChannel)
    {
        harness::CompiledModel compiled("chan a, b;\n"
                                        "chan priority a < b;\n"
                                        "process S() { state L; init L; trans L -> L { sync a!; }, L -> L { sync b!; }; }\n"
                                        "process T() { state M; init M; trans M -> M { sync a?; }, M -> M { sync b?; }; }\n"
                                        "system S, T;\n");
        ASSERT_TRUE(compiled.system->hasPriorities);
        const std::string state = "0\n0\n.\n.\n.\n";
        const std::string zone = "0\n0\n.\n" + record(0, 0, 0) + ".\n.\n";
        EXPECT_EQ("0\n" + zone + "2\n0 2\n1 2\n.\n" + zone, entries(compiled, state));
        EXPECT_TRUE(compiled.allStatesBack());
    }

    TEST_F(TransitionListing, MinimalFormStatesReadBackToTheFullOnes)
    {
        harness::CompiledModel compiled(server_test::twoProcessText());
        const std::string minimal = initial(compiled, 1);
        EXPECT_NE(delayedInitial, minimal);
        {
            std::istringstream in(minimal);
            StateGuard state(readControlState(in, *compiled.system));
            std::ostringstream full;
            writeState(full, *state, 0);
            EXPECT_EQ(delayedInitial, full.str());
        }
        // The entries in the minimal format are the full entries' states in that format.
        const std::string listed = entries(compiled, delayedInitial, 1);
        EXPECT_EQ(0u, listed.find("0\n" + std::string("0\n0\n.\n"))) << listed;
        EXPECT_TRUE(compiled.allStatesBack());
    }

    TEST_F(TransitionListing, AnInitialStateBelowItsInvariantIsNotDefined)
    {
        harness::CompiledModel compiled("clock z;\n"
                                        "process R() { state E { z <= 2 }; init E; }\n"
                                        "system R;\n");
        // Time passes up to the invariant: the delayed state is bounded by it.
        EXPECT_EQ("0\n.\n" + record(0, 0, 0) + record(0, 1, 0) + record(1, 0, 4) + record(1, 1, 0) + ".\n.\n",
                  initial(compiled));
        EXPECT_TRUE(compiled.allStatesBack());
    }
}
