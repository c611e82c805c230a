// States whose integer values lie outside their variables' ranges, in
// models where those variables index arrays and channel arrays. The state
// reader refuses such values; these tests build the states directly and run
// the listing of getTransitions on them, to show what the refusal guards:
// every array index is checked when it is evaluated (entry "3", never a
// read outside memory; the sanitizer build runs these too), but the channel
// tables are sized from the ranges, so a channel index inside its array and
// outside its range ends the server with an internal error, or makes the
// delay after a transition ignore an urgent synchronisation.
#include "server/command_loop.h"
#include "server/server_state.h"
#include "server/transition_listing.h"

#include "foundation/exceptions.h"
#include "language/library.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
    /** A server state holding the model of the text, with its checker built. */
    class Session
    {
    public:
        explicit Session(const std::string& text)
        {
            state.currentSystem.reset(new VOSK::TimedAutomataSystem());
            loadXtaFromText(text.c_str(), state.currentSystem.get(), true);
            EXPECT_FALSE(state.currentSystem->hasErrors()) << text;
        }

        /** The replies to the input and the loop's exit status. */
        std::string run(const std::string& input, int* status)
        {
            std::istringstream in(input);
            std::ostringstream out;
            *status = commandLoop(in, out, state);
            return out.str();
        }

        /**
         * The entries getTransitions lists for the initial state with the
         * integer values, then the meta values, replaced by the given ones.
         */
        std::string entries(const std::vector<int32_t>& integers, const std::vector<int32_t>& metas = {},
                            int32_t zoneFormat = 0)
        {
            state.ensureModelChecker();
            System& system = state.system();
            StateGuard s(system.getInitialState());
            EXPECT_EQ(integers.size(), integerVariables().size());
            EXPECT_EQ(metas.size(), metaVariables().size());
            for (size_t k = 0; k < integers.size(); ++k)
            {
                s->integers.values[k] = integers[k];
            }
            for (size_t k = 0; k < metas.size(); ++k)
            {
                s->metas.values[k] = metas[k];
            }
            const ExpressionPtr deadlock = state.makeDeadlockExpression();
            std::ostringstream out;
            listTransitions(out, system, state.filterConfiguration(), *s, deadlock.getPointer(), zoneFormat);
            s.handOn()->releaseState();
            EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
            return out.str();
        }

        ServerState state;
    };

    struct Case
    {
        const char* what;
        std::string model;
        std::vector<int32_t> integers;
        std::vector<int32_t> metas;
    };

    TEST(OutOfRangeState, ArrayIndicesPastTheirArraysEndInAnEvaluationError)
    {
        const Case cases[] = {
            {"a guard", "int[0,1] i;\nint a[2];\n"
                        "process P() { state L; init L; trans L -> L { guard a[i] == 0; }; }\nsystem P;\n",
             {7, 0, 0}, {}},
            {"a negative index", "int[0,1] i;\nint a[2];\n"
                                 "process P() { state L; init L; trans L -> L { guard a[i] == 0; }; }\nsystem P;\n",
             {-1, 0, 0}, {}},
            {"an update", "int[0,1] i;\nint a[2];\n"
                          "process P() { state L; init L; trans L -> L { assign a[i] = 1; }; }\nsystem P;\n",
             {-100000, 0, 0}, {}},
            {"an invariant over a constant array",
             "int[0,1] i;\nconst int b[2] = {1, 2};\nclock x;\n"
             "process P() { state L { x <= b[i] }; init L; trans L -> L { assign x = 0; }; }\n"
             "system P;\n",
             {5}, {}},
            {"a local array of a function",
             "int[0,1] i;\nint f(int k) { int t[2]; return t[k]; }\n"
             "process P() { state L; init L; trans L -> L { guard f(i) == 0; }; }\nsystem P;\n",
             {2}, {}},
            {"an index made with a select",
             "int[0,1] i;\nint a[3];\n"
             "process P() { state L; init L; trans L -> L { select k : int[0,1]; guard a[i + k] == 0; }; }\n"
             "system P;\n",
             {2, 0, 0, 0}, {}},
            {"a meta index", "meta int[0,1] i;\nint a[2];\n"
                             "process P() { state L; init L; trans L -> L { guard a[i] == 0; }; }\nsystem P;\n",
             {0, 0}, {9}},
            {"a scalar-set index", "typedef scalar[2] S;\nS s;\nint a[S];\n"
                                   "process P() { state L; init L; trans L -> L { guard a[s] == 0; }; }\nsystem P;\n",
             {7, 0, 0}, {}},
            {"a clock array", "int[0,1] i;\nclock x[3];\n"
                              "process P() { state L { x[i] <= 5 }; init L; trans L -> L { guard x[i] >= 1; }; }\n"
                              "system P;\n",
             {3}, {}},
            {"a channel array past its end", "int[0,1] i;\nchan c[3];\n"
                                             "process P() { state L; init L; trans L -> L { sync c[i]!; }; }\n"
                                             "process Q() { state L; init L; trans L -> L { sync c[2]?; }; }\n"
                                             "system P, Q;\n",
             {3}, {}},
            {"a channel array below its start", "int[0,1] i;\nchan c[3];\n"
                                                "process P() { state L; init L; trans L -> L { sync c[i]!; }; }\n"
                                                "process Q() { state L; init L; trans L -> L { sync c[2]?; }; }\n"
                                                "system P, Q;\n",
             {-1}, {}},
            {"a channel array under priorities", "int[0,1] i;\nchan c[3];\nchan priority c[0] < c[1] < c[2];\n"
                                                 "process P() { state L; init L; trans L -> L { sync c[i]!; }; }\n"
                                                 "process Q() { state L; init L; trans L -> L { sync c[2]?; }; }\n"
                                                 "system P, Q;\n",
             {3}, {}},
            {"the assignment of a value out of range to itself",
             "int[0,1] i;\nprocess P() { state L; init L; trans L -> L { assign i = i; }; }\nsystem P;\n", {5}, {}},
            {"an increment", "int[0,1] i;\nprocess P() { state L; init L; trans L -> L { assign i++; }; }\nsystem P;\n",
             {5}, {}},
            {"the deadlock question", "int[0,1] i;\nint a[2];\nclock x;\n"
                                      "process P() { state L { x <= 2 }; init L; trans L -> L { guard a[i] == 0; }; }\n"
                                      "system P;\n",
             {-5, 0, 0}, {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Session session(c.model);
            EXPECT_EQ("3\n", session.entries(c.integers, c.metas));
        }
    }

    TEST(OutOfRangeState, AnIndexInsideTheArrayButOutsideItsRangeIsEvaluatedAsIs)
    {
        // i = 2 lies outside int[0,1] but a[2] exists: the guard reads it
        // and the update writes it.
        Session session("int[0,1] i;\nint a[3];\n"
                        "process P() { state L; init L; trans L -> L { guard a[i] == 0; assign a[i] = 1; }; }\n"
                        "system P;\n");
        // No clocks: the zone is the one entry of the reference clock.
        const std::string state = "0\n.\n0\n0\n0\n.\n.\n";
        const std::string edge = "1\n0 1\n.\n";
        EXPECT_EQ("0\n" + state + "2\n0\n0\n0\n.\n" + edge + state + "2\n0\n0\n1\n.\n", session.entries({2, 0, 0, 0}));
        // a[2] == 1: nothing is enabled, and the state is deadlocked.
        EXPECT_EQ("1\n" + state + "2\n0\n0\n1\n.\n", session.entries({2, 0, 0, 1}));
    }

    TEST(OutOfRangeState, AChannelOutsideTheRangeOfItsIndexHasNoRoomInTheChannelTables)
    {
        // The edges of P can name c[0] and c[1] only, by the range of i; the
        // transition filter keeps no room for P on c[2].
        const std::string sender = "int[0,1] i;\nchan c[3];\n"
                                   "process P() { state L; init L; trans L -> L { sync c[i]!; }; }\n"
                                   "process Q() { state L; init L; trans L -> L { sync c[2]?; }; }\n"
                                   "system P, Q;\n";
        const std::string receiver = "int[0,1] i;\nchan c[3];\n"
                                     "process P() { state L; init L; trans L -> L { sync c[2]!; }; }\n"
                                     "process Q() { state L; init L; trans L -> L { sync c[i]?; }; }\n"
                                     "system P, Q;\n";
        const std::string broadcast = "int[0,1] i;\nbroadcast chan c[3];\n"
                                      "process P() { state L; init L; trans L -> L { sync c[2]!; }; }\n"
                                      "process Q() { state L; init L; trans L -> L { sync c[i]?; }; }\n"
                                      "process R() { state L; init L; trans L -> L { sync c[1]?; }; }\n"
                                      "system P, Q, R;\n";
        for (const std::string& model : {sender, receiver, broadcast})
        {
            SCOPED_TRACE(model);
            Session session(model);
            try
            {
                session.entries({2});
                ADD_FAILURE() << "listed";
            }
            catch (const Bug& e)
            {
                EXPECT_STREQ("Synchronisation value outside the channels an edge can use", e.what());
            }

            // Through the command the reader refuses the value first: a
            // protocol error (the dot line left unread is taken as a
            // command), and the server goes on.
            int status = -1;
            const std::string reply =
                session.run("getTransitions\n" + std::string(model == broadcast ? "0\n0\n0\n" : "0\n0\n") +
                                ".\n.\n2\n.\ngetTransitions\n" + (model == broadcast ? "0\n0\n0\n" : "0\n0\n") +
                                ".\n.\n1\n.\nquit\n",
                            &status);
            EXPECT_EQ(0, status);
            const std::string refusal = "error\nState inconsistent with current system\n.\n";
            EXPECT_EQ(0u, reply.find(refusal + "error\n.: Unknown command\n.\nok\n")) << reply;
        }
    }

    /** A constraint record of the state text. */
    std::string record(int i, int j, int word)
    {
        return std::to_string(i) + "\n" + std::to_string(j) + "\n" + std::to_string(word) + "\n.\n";
    }

    TEST(OutOfRangeState, TheUrgentChannelsOfALocationAreThoseItsEdgesCanNameByTheRanges)
    {
        // After L0 -> L1, P can send on c[i] and Q receive on c[2], both
        // urgent: with i == 2 time must not pass in the target. The delay
        // filter asks the locations' urgent channels, worked out from the
        // range of i: only when the range holds 2 does the target keep x == 0.
        const std::string model = "int[0,2] j;\nint[0,RANGE] i;\nurgent chan c[3];\nclock x;\n"
                                  "process P() { state L0, L1; init L0;\n"
                                  "  trans L0 -> L1 { }, L1 -> L1 { sync c[i]!; }; }\n"
                                  "process Q() { state L; init L; trans L -> L { guard j == 2; sync c[2]?; }; }\n"
                                  "system P, Q;\n";
        const std::string source = "0\n0\n.\n" + record(0, 1, 0) + record(1, 0, 0) + ".\n2\n2\n.\n";
        const std::string edge = "1\n0 1\n.\n";
        const std::string waiting = "1\n0\n.\n" + record(0, 1, 0) + ".\n2\n2\n.\n";
        const std::string urgent = "1\n0\n.\n" + record(0, 1, 0) + record(1, 0, 0) + ".\n2\n2\n.\n";
        for (const char* range : {"1", "2"})
        {
            SCOPED_TRACE(range);
            std::string text = model;
            text.replace(text.find("RANGE"), 5, range);
            Session session(text);
            EXPECT_EQ("0\n" + source + edge + (range == std::string("2") ? urgent : waiting),
                      session.entries({2, 2}, {}, 1));
        }
    }
}
