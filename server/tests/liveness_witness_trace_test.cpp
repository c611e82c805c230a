// The trace of an E[] (or failed A<>) property whose search finds two
// witnesses in one successor: the state that closes a loop also lets time
// diverge inside the property. The witness found last (the divergence) is
// the one written: a trace of two steps with no loop part.
#include "server/command_loop.h"
#include "server/server_state.h"

#include "language/library.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
    /** A constraint record of the state text. */
    std::string record(int i, int j, int word)
    {
        return std::to_string(i) + "\n" + std::to_string(j) + "\n" + std::to_string(word) + "\n.\n";
    }

    TEST(LivenessWitnessTrace, TheStateClosingALoopWhereTimeDivergesEndsTheTrace)
    {
        ServerState state;
        state.currentSystem.reset(new VOSK::TimedAutomataSystem());
        loadXtaFromText("clock x, y;\n"
                        "process P() { state A, B; init A;\n"
                        "  trans A -> B { guard y >= 1 && y <= 2; assign x = 0; }, B -> B { assign x = 0; }; }\n"
                        "system P;\n",
                        state.currentSystem.get(), true);
        ASSERT_FALSE(state.currentSystem->hasErrors());
        std::istringstream in("setOptions\ntrace 1\n.\n"
                              "modelCheck\nE[] (x <= 2 || y >= 5)\n.\n"
                              "modelCheck\nA<> (x > 2 && y < 5)\n.\nquit\n");
        std::ostringstream out;
        EXPECT_EQ(0, commandLoop(in, out, state));

        // Clocks t(0), x (1), y (2); trace states carry minimal constraints.
        // A with x == y; B after A -> B with y - x in [1, 2]; B after B -> B
        // with y - x >= 1, where waiting reaches y >= 5 and goes on for ever.
        const std::string trace = "2 0\n"
                                  "0\n.\n" + record(0, 1, 0) + record(1, 2, 0) + record(2, 1, 0) + ".\n.\n" +
                                  "1\n0 1\n.\n"
                                  "1\n.\n" + record(0, 1, 0) + record(1, 2, -2) + record(2, 1, 4) + ".\n.\n" +
                                  "1\n0 2\n.\n"
                                  "1\n.\n" + record(0, 1, 0) + record(1, 2, -2) + ".\n.\n" +
                                  ".\n";
        EXPECT_EQ("ok\n.\nok\nT\n" + trace + "ok\nF\n" + trace, out.str());
    }
}
