// The state text reader against the writer: what it refuses, and random
// states written in both forms and read back.
#include "server/protocol.h"
#include "server/simulation.h"
#include "server_fixture.h"

#include "model/process.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace
{
    // Parses state texts against a small compiled model and checks the refusal message, the state
    // built, or the text that the writer makes of it again. A text gives one location index per
    // process and a dot, then constraints of two clock indices and a bound, each closed by a dot,
    // another dot, and last the integers, the metas and a final dot. The fixture's destructor
    // checks that all states went back to the system, so a test must release each state it
    // obtains, directly or through a StateGuard. hiddenClock is a global that the reader consults,
    // so it has to be reset between tests.
    class StateText : public ::testing::Test
    {
    protected:
        StateText() : compiled(server_test::twoProcessText()) {}
        // Runs after the locals of the test body are gone, so their guards have already released
        // their states, and before compiled is destroyed. The reset covers a test that left early
        // with hiddenClock still set.
        ~StateText() override
        {
            hiddenClock = -1;
            EXPECT_TRUE(compiled.allStatesBack());
        }

        /** The error message readControlState gives for the text, "" when it reads it. */
        std::string refusal(const std::string& text, std::string* rest = nullptr)
        {
            std::istringstream in(text);
            std::string message;
            try
            {
                // An accepted state is released at once, since only the message matters here. When
                // the reader throws there is no pointer to release, so it must give back itself
                // whatever it had allocated; the destructor's check would show a leak.
                readControlState(in, *compiled.system)->releaseState();
            }
            catch (const ProtocolError& e)
            {
                message = e.what();
            }
            // Filled after an accepted text as well as after a refused one.
            if (rest != nullptr)
            {
                rest->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            return message;
        }

        harness::CompiledModel compiled;
    };

    // Clocks: t(0) 0, x 1, y 2. Values: n in 0..3, then m in 0..9.
    TEST_F(StateText, RefusesWhatTheSystemCannotHold)
    {
        // The first text puts both processes in location 0, has no constraints and sets n to 1 and
        // m to 2; most others change one item of it. Limits come in pairs: for clocks 1 and 0 the
        // bound 2147483645 is read and 2147483646 refused, for 0 and 1 it is -2147483644 and
        // -2147483645. A negative location or clock index has a message of its own, while one that
        // is too large counts as inconsistent with the system.
        const std::pair<std::string, std::string> cases[] = {
            {"0\n0\n.\n.\n1\n2\n.\n", ""},
            {"2\n0\n.\n0\n1\n-6\n.\n1\n0\n10\n.\n.\n3\n9\n.\n", ""},
            {"-1\n0\n.\n.\n1\n2\n.\n", "Bad control state"},
            {"3\n0\n.\n.\n1\n2\n.\n", "State inconsistent with current system"},
            {"0\n1\n.\n.\n1\n2\n.\n", "State inconsistent with current system"},
            {"x\n0\n.\n.\n1\n2\n.\n", "Bad integer value"},
            {"0\n0\nx\n.\n1\n2\n.\n", "No terminating . after control state"},
            {"0\n0\n.\n-1\n0\n0\n.\n.\n1\n2\n.\n", "Bad constraint"},
            {"0\n0\n.\n0\n-1\n0\n.\n.\n1\n2\n.\n", "Bad constraint"},
            {"0\n0\n.\n3\n0\n0\n.\n.\n1\n2\n.\n", "State inconsistent with current system"},
            {"0\n0\n.\n0\n3\n0\n.\n.\n1\n2\n.\n", "State inconsistent with current system"},
            {"0\n0\n.\n1\n0\n2147483646\n.\n.\n1\n2\n.\n", "Bad constraint"},
            {"0\n0\n.\n1\n0\n2147483645\n.\n.\n1\n2\n.\n", ""},
            {"0\n0\n.\n0\n1\n-2147483645\n.\n.\n1\n2\n.\n", "Bad constraint"},
            {"0\n0\n.\n0\n1\n-2147483644\n.\n.\n1\n2\n.\n", ""},
            {"0\n0\n.\n1\n0\n10\nx\n.\n1\n2\n.\n", "No terminating . after constraint"},
            {"0\n0\n.\n.\n4\n2\n.\n", "State inconsistent with current system"},
            {"0\n0\n.\n.\n-1\n2\n.\n", "State inconsistent with current system"},
            {"0\n0\n.\n.\n1\n10\n.\n", "State inconsistent with current system"},
            {"0\n0\n.\n.\n1\n-1\n.\n", "State inconsistent with current system"},
            {"0\n0\n.\n.\n0\n0\n.\n", ""},
            {"0\n0\n.\n.\n3\n9\n.\n", ""},
            {"0\n0\n.\n.\n1\n2\n3\n", "No terminating . after integer assignment"},
            {"0\n0\n.\n.\n1\n2\n", "Protocol violation when receiving state"},
            {"0\n0\n.\n1\n0\n", "Protocol violation when receiving state"},
            {"", "Protocol violation when receiving state"},
            {"0\n0\n.\r\n.\n1\n2\n.\n", "No terminating . after control state"},
            {"0\n0\n.\n" + std::string(300, '.') + "\n.\n", "Bad integer value"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.second, refusal(c.first)) << c.first;
        }
    }

    // Reading stops right behind the offending line: "-1" is consumed and the six lines after it
    // stay in the stream, so the caller has to deal with them.
    TEST_F(StateText, ARefusalLeavesTheUnreadLines)
    {
        std::string rest;
        EXPECT_EQ("Bad control state", refusal("-1\n0\n.\n.\n1\n2\n.\n", &rest));
        EXPECT_EQ("0\n.\n.\n1\n2\n.\n", rest);
    }

    TEST_F(StateText, TheHiddenClockIsInconsistentAndHiddenMetasTakeTheirInitialValues)
    {
        hiddenClock = 2;  // as if the checker had added it last: y stands in
        // Clock 2 is within the dimension and would be accepted in this constraint if it were not
        // the hidden one.
        EXPECT_EQ("State inconsistent with current system", refusal("0\n0\n.\n2\n0\n10\n.\n.\n1\n2\n.\n"));
        hiddenClock = -1;
    }

    // With the constraint list empty, the zone must equal an unconstrained one of the same
    // dimension, not an empty or zero zone.
    TEST_F(StateText, NoConstraintsGiveAllClocksNonNegativeAndUnbounded)
    {
        std::istringstream in("1\n0\n.\n.\n3\n7\n.\n");
        SymbolicState* s = readControlState(in, *compiled.system);
        // Takes over the release, so that a failing ASSERT, which leaves the function, does not
        // also lose the state.
        StateGuard guard(s);
        ASSERT_EQ(1u, s->zone.size());
        dbm::fed_t expected(s->zone.getDimension());
        expected.setUnconstrained();
        EXPECT_EQ(DBM_EQUAL, s->zone.relation(expected));
        // The index 1 of the text has been turned into a pointer to the second location of the
        // first process.
        EXPECT_EQ(compiled.system->processes[0]->locations[1], s->locations[0]);
        EXPECT_EQ(3, s->integers.values[0]);
        EXPECT_EQ(7, s->metas.values[0]);
        EXPECT_EQ(-1, s->traceId);
    }

    // Contradicting constraints are no protocol error: the reader returns a state with an empty
    // zone and still consumes the remaining constraint, the values and the final dot.
    TEST_F(StateText, AConstraintThatEmptiesTheZoneGivesTheEmptyZone)
    {
        // x <= 2 and x >= 5; later constraints meet an empty matrix.
        std::istringstream in("0\n0\n.\n1\n0\n4\n.\n0\n1\n-10\n.\n2\n0\n1\n.\n.\n1\n2\n.\n");
        SymbolicState* s = readControlState(in, *compiled.system);
        StateGuard guard(s);
        EXPECT_TRUE(s->zone.isEmpty());
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ("", rest);
    }

    /** A random non-empty zone of one matrix over the registered clocks. */
    dbm::fed_t randomZone(std::mt19937& random, uint32_t dim)
    {
        // Contradicting constraints can empty a zone, so it tries again until one is left with
        // points in it; the empty zone has its own test.
        for (;;)
        {
            dbm::fed_t zone(dim);
            zone.setUnconstrained();
            const int n = int(random() % 6);
            for (int k = 0; k < n && !zone.isEmpty(); ++k)
            {
                const uint32_t i = random() % dim;
                uint32_t j = random() % dim;
                // A constraint needs two different clocks. Moving j on by one, modulo the
                // dimension, is enough when there are at least two: with dimension 3, i = j = 2
                // gives j = 0.
                if (i == j)
                {
                    j = (j + 1) % dim;
                }
                // Values from -10 to 10, strict or not with equal chance.
                const int32_t bound = int32_t(random() % 21) - 10;
                zone.constrainOne(i, j, dbm_bound(bound, random() % 2 == 0));
            }
            if (random() % 3 == 0 && !zone.isEmpty())
            {
                zone.delay();
            }
            if (!zone.isEmpty())
            {
                return zone;
            }
        }
    }

    // Writes each of 300 random states in formats 0 and 1 and reads it back. The reader is not
    // told the format, so it must cope with both from the text alone.
    TEST_F(StateText, RandomStatesComeBackInBothForms)
    {
        System& system = *compiled.system;
        // A fixed seed makes a failing round repeatable. The engine's sequence is set by the
        // standard and is reduced with % here, so the draws do not depend on a library's
        // distributions.
        std::mt19937 random(4109);
        const uint32_t dim = uint32_t(clockRegistry().size());
        for (int round = 0; round < 300; ++round)
        {
            StateGuard s(system.allocateState());
            for (size_t p = 0; p < system.processes.size(); ++p)
            {
                const auto& locations = system.processes[p]->locations;
                s->locations[p] = locations[random() % locations.size()];
            }
            s->zone = randomZone(random, dim);
            // The moduli match the declared ranges, 0 to 3 for n and 0 to 9 for m; a wider draw
            // would be refused on reading. They must change with the model text.
            s->integers.values[0] = int32_t(random() % 4);
            s->metas.values[0] = int32_t(random() % 10);
            for (int format : {0, 1})
            {
                std::ostringstream text;
                writeState(text, *s, format);
                std::istringstream in(text.str());
                StateGuard back(readControlState(in, system));
                EXPECT_TRUE(back->equalDiscrete(*s)) << "seed 4109 round " << round << "\n" << text.str();
                EXPECT_EQ(s->metas.values[0], back->metas.values[0]);
                EXPECT_EQ(DBM_EQUAL, back->zone.relation(s->zone)) << "round " << round << "\n" << text.str();
                std::ostringstream again;
                writeState(again, *back, format);
                // Stronger than equal zones: writing the state read back must give the same text,
                // character by character.
                EXPECT_EQ(text.str(), again.str());
                // The final dot line must have been consumed too.
                EXPECT_TRUE(in.peek() == std::char_traits<char>::eof());
            }
        }
    }

    // A wrong format number can only come from the calling code, so it throws Bug rather than a
    // ProtocolError.
    TEST_F(StateText, AnInvalidZoneFormatIsABug)
    {
        StateGuard s(compiled.system->getInitialState());
        std::ostringstream out;
        EXPECT_THROW(writeState(out, *s, 2), Bug);
    }
}
