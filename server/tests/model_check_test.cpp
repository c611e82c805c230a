// The property checking command in-process: the verdict letters, the job,
// the trace writer on hand-made chains, and what every way out of the
// command leaves behind (diagnostics, pooled states, the text position).
#include "server/command_loop.h"
#include "server/job.h"
#include "server/model_check.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/simulation.h"
#include "server_fixture.h"

#include "explore/transition_filter.h"
#include "foundation/exceptions.h"
#include "language/library.h"
#include "language/scanner.h"
#include "model/process.h"
#include "model/system.h"
#include "verifier/model_checker.h"
#include "verifier/path.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
    // One clock, A -> B after at least 1 and at most 2 time units, and a
    // variable that is 0, so that dividing by it fails during the search.
    const char* tinyModel = "clock x;\n"
                            "int zero = 0;\n"
                            "process P() {\n"
                            "  state A { x <= 2 }, B;\n"
                            "  init A;\n"
                            "  trans A -> B { guard x >= 1; assign x = 0; };\n"
                            "}\n"
                            "system P;\n";

    /** A server state whose current model is read from the text, as a load leaves it. */
    class Session
    {
    public:
        explicit Session(const char* text)
        {
            state.currentSystem.reset(new VOSK::TimedAutomataSystem());
            loadXtaFromText(text, state.currentSystem.get(), true);
            EXPECT_FALSE(state.currentSystem->hasErrors());
        }

        /** The replies to the input; the checker stays when the input ends with quit. */
        std::string run(const std::string& input, int expectedStatus = 0)
        {
            std::istringstream in(input);
            std::ostringstream out;
            EXPECT_EQ(expectedStatus, commandLoop(in, out, state)) << input;
            return out.str();
        }

        VOSK::TimedAutomataSystem& model() { return *state.currentSystem; }

        ServerState state;
    };

    std::string check(const std::string& property)
    {
        return "modelCheck\n" + property + "\n.\n";
    }

    TEST(VerdictLetter, OneLetterPerVerdictAndAnInternalErrorOtherwise)
    {
        const std::pair<int32_t, char> letters[] = {
            {JOB_SATISFIED, 'T'}, {JOB_NOT_SATISFIED, 'F'}, {JOB_MAYBE_SATISFIED, 'M'}, {JOB_ERROR, 'E'}};
        for (const auto& l : letters)
        {
            EXPECT_EQ(l.second, verdictLetter(l.first));
        }
        for (const int32_t status : {0, int32_t(JOB_RUNNING), 6, -1})
        {
            try
            {
                verdictLetter(status);
                ADD_FAILURE() << status;
            }
            catch (const Bug& e)
            {
                EXPECT_STREQ("Internal error", e.what());
            }
        }
    }

    TEST(Job, CarriesThePropertyInAndTheAnswerOut)
    {
        Session session(tinyModel);
        session.state.ensureModelChecker();
        base::Pointer<System> system = session.state.cachedChecker->getSystem();
        const int32_t references = system->getRefCount();
        PropInfo info{7, 0, 3, VOSK::expression_t()};
        {
            base::Pointer<Job> job(new Job(system, info));
            EXPECT_EQ(references + 1, system->getRefCount());
            EXPECT_EQ(3, job->getPropertyKind());
            EXPECT_EQ(7, job->getLine());
            EXPECT_EQ(0, job->getStatus());
            EXPECT_FALSE(job->getFirstTrace());
            EXPECT_EQ(nullptr, job->getStatisticsCollector());
            job->progress();
            job->setStatus(JOB_NOT_SATISFIED);
            EXPECT_EQ(JOB_NOT_SATISFIED, job->getStatus());
            const TracePtr a(new NullTrace());
            const TracePtr b(new NullTrace());
            job->setTraces(a, b);
            job->setTraces(b, a);
            EXPECT_EQ(b.getPointer(), job->getFirstTrace().getPointer());
            EXPECT_EQ(a.getPointer(), job->getSecondTrace().getPointer());
            // The failure text is taken literally, never as a format.
            try
            {
                job->fail("$Cannot %s %d 100%");
                ADD_FAILURE();
            }
            catch (const ProtocolError& e)
            {
                EXPECT_STREQ("$Cannot %s %d 100%", e.what());
            }
        }
        EXPECT_EQ(references, system->getRefCount());
    }

    /** A state of the two-process fixture read from its text (full form). */
    SymbolicState* stateFrom(System& system, const std::string& text)
    {
        std::istringstream in(text);
        return readControlState(in, system);
    }

    TEST(TraceWriter, WritesHandMadeChainsWithMinimalConstraints)
    {
        harness::CompiledModel compiled(server_test::twoProcessText());
        System& system = *compiled.system;
        // Clocks: t(0), P1.x (1), Q.y (2); variables n, then the meta m.
        const Process& p = *system.processes[0];
        const Process& q = *system.processes[1];
        Edge* const send[] = {p.edges[0].getPointer(), q.edges[0].getPointer(), nullptr};
        Edge* const third[] = {p.edges[2].getPointer(), nullptr};
        {
            // 0 <= x = y <= 4, written in full: six records and the diagonal.
            const PathPtr first(new Path(PathPtr(), ConstEdgeArray(),
                                         stateFrom(system, "0\n0\n.\n"
                                                           "0\n1\n0\n.\n0\n2\n0\n.\n1\n0\n8\n.\n"
                                                           "2\n0\n8\n.\n1\n2\n0\n.\n2\n1\n0\n.\n.\n1\n2\n.\n")));
            // B with x = 0 and y unbounded, after the synchronisation.
            const PathPtr middle(new Path(first, ConstEdgeArray(send),
                                          stateFrom(system, "1\n0\n.\n1\n0\n0\n.\n0\n2\n0\n.\n.\n2\n2\n.\n")));
            // C with x > 3 (strict), back to n = 0.
            const PathPtr last(new Path(middle, ConstEdgeArray(third),
                                        stateFrom(system, "2\n0\n.\n0\n1\n-5\n.\n.\n0\n2\n.\n")));
            std::ostringstream out;
            writeTrace(out, last.getPointer(), 2);
            EXPECT_EQ("2 2\n"
                      // first state: the zero-cycle x = y kept as its two edges
                      "0\n0\n.\n"
                      "0\n1\n0\n.\n1\n0\n8\n.\n1\n2\n0\n.\n2\n1\n0\n.\n.\n1\n2\n.\n"
                      // the synchronisation of both processes
                      "2\n0 1\n1 1\n.\n"
                      "1\n0\n.\n0\n1\n0\n.\n0\n2\n0\n.\n1\n0\n0\n.\n.\n2\n2\n.\n"
                      // one edge of P1
                      "1\n0 3\n.\n"
                      "2\n0\n.\n0\n1\n-5\n.\n0\n2\n0\n.\n.\n0\n2\n.\n"
                      ".\n",
                      out.str());
            EXPECT_EQ(middle.getPointer(), first->child);
            EXPECT_EQ(last.getPointer(), middle->child);
            EXPECT_EQ(nullptr, last->child);
        }
        {
            // A trace of no step: the header, one state, the closing dot.
            const PathPtr only(new Path(PathPtr(), ConstEdgeArray(),
                                        stateFrom(system, "0\n0\n.\n.\n3\n9\n.\n")));
            std::ostringstream out;
            writeTrace(out, only.getPointer(), 0);
            EXPECT_EQ("0 0\n0\n0\n.\n0\n1\n0\n.\n0\n2\n0\n.\n.\n3\n9\n.\n.\n", out.str());
        }
        EXPECT_TRUE(compiled.allStatesBack());
    }

    // Every way out of the command after the parse leaves the model's
    // diagnostics empty, so that the next property is checked normally.
    TEST(ModelCheck, EveryWayOutAfterTheParseClearsTheDiagnostics)
    {
        struct Case
        {
            const char* property;
            const char* reply;
        };
        const Case cases[] = {
            {"E<> P.B", "ok\nT\n-1 0 \n"},
            {"A[] P.A", "ok\nF\n-1 0 \n"},
            {"E<> 1 / zero == 1", "ok\nE\n-1 0 \n"},
            {"E<> P.", "error\nsyntax error, unexpected '\\n', expecting T_ID or 'A' or 'U' or 'W'\n.\n"},
            {"E<> nowhere", "error\n$Unknown_identifier: nowhere\n.\n"},
            {"E<> P.B\nA[] P.A", "error\nCan only handle one property at a time\n.\n"},
            {"", "error\nCan only handle one property at a time\n.\n"},
        };
        Session session(tinyModel);
        for (const Case& c : cases)
        {
            session.model().addWarning(0, 1, "$Left_by_an_earlier_command");
            EXPECT_EQ(c.reply, session.run(check(c.property) + "quit\n")) << c.property;
            EXPECT_TRUE(session.model().getErrors().empty()) << c.property;
            EXPECT_TRUE(session.model().getWarnings().empty()) << c.property;
            EXPECT_EQ("ok\nT\n-1 0 \n", session.run(check("E<> P.B and x > 1") + "quit\n")) << c.property;
        }
        // Errors left in the model before the command are the ones reported.
        session.model().addError(0, 1, "$Left_by_an_earlier_command");
        EXPECT_EQ("error\n$Left_by_an_earlier_command\n.\n", session.run(check("E<> P.B")));
        EXPECT_TRUE(session.model().getErrors().empty());
    }

    TEST(ModelCheck, TheRefusalOfTheUnderApproximationClearsTheDiagnosticsToo)
    {
        Session session("clock x, y;\n"
                        "process P() {\n"
                        "  state A, B;\n"
                        "  init A;\n"
                        "  trans A -> B { guard x - y < 2; assign x = 1; };\n"
                        "}\n"
                        "system P;\n");
        session.state.searchOptions[OPTION_REPRESENTATION] = 2;
        session.model().addWarning(0, 1, "$Left_by_an_earlier_command");
        EXPECT_EQ("error\n$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_"
                  "non-zero_assignments_to_clocks\n.\n",
                  session.run(check("E<> P.B")));
        EXPECT_TRUE(session.model().getWarnings().empty());
    }

    TEST(ModelCheck, RefusedBlocksLeaveTheirLinesReadAndTheLoopGoingOn)
    {
        Session session(tinyModel);
        const std::string nul("modelCheck\nE<> P.\0B\n.\n", 22);
        EXPECT_EQ("error\nProtocol violation when receiving property\n.\nok\nT\n-1 0 \n",
                  session.run(nul + check("E<> P.B")));
        // The input ends inside the block: the same error, then the end of the loop.
        EXPECT_EQ("error\nProtocol violation when receiving property\n.\n", session.run("modelCheck\nE<> P.B\n"));
    }

    // The parse moves the running text position by the text's length and
    // one for the fragment; the last position a parse may reach is
    // 0xFFFFFFFE.
    TEST(ModelCheck, TheTextPositionGuardRefusesAPropertyThatCouldPassTheLastPosition)
    {
        Session session(tinyModel);
        session.state.ensureModelChecker();
        const uint32_t saved = scanner::getRunningPosition();
        const std::string property = "E<> P.B\n";  // the block's text, 8 characters
        const uint32_t highest = 0xFFFFFFFEu - uint32_t(property.size()) - 1;

        scanner::setRunningPosition(highest + 1);
        EXPECT_EQ("error\nText position limit reached; send the model again\n.\n",
                  session.run("modelCheck\n" + property + ".\nquit\n"));
        EXPECT_EQ(highest + 1, scanner::getRunningPosition());

        scanner::setRunningPosition(highest);
        EXPECT_EQ("ok\nT\n-1 0 \n", session.run("modelCheck\n" + property + ".\nquit\n"));
        EXPECT_LE(scanner::getRunningPosition(), 0xFFFFFFFEu);
        EXPECT_GT(scanner::getRunningPosition(), highest);
        scanner::setRunningPosition(saved);
    }

    TEST(ModelCheck, EveryStateOfATraceGoesBackToThePool)
    {
        Session session(tinyModel);
        session.state.searchOptions[OPTION_TRACE_KIND] = 1;
        for (const char* property : {"E<> P.B", "A[] P.A", "E<> P.A", "E<> 1 / zero == 1", "A[] P.A or P.B"})
        {
            session.run(check(property) + "quit\n");
            const System& system = session.state.system();
            EXPECT_EQ(system.getStateCount(), system.getFreeStateCount()) << property;
        }
    }

    // The budget the protocol fuzz target sets: once spent, every state is a
    // dead end, so a search over a huge state space ends, for every kind of
    // property, with every state back in the pool.
    TEST(ModelCheck, AnExpansionBudgetEndsHugeSearches)
    {
        // One counter steps each time unit until both are full; then time stops.
        Session session("clock x;\n"
                        "int[0,30000] a, b;\n"
                        "process P() {\n"
                        "  state S { x <= 1 };\n"
                        "  init S;\n"
                        "  trans S -> S { guard x >= 1 && a < 30000; assign a = a + 1, x = 0; },\n"
                        "        S -> S { guard x >= 1 && b < 30000; assign b = b + 1, x = 0; };\n"
                        "}\n"
                        "system P;\n");
        session.state.searchOptions[OPTION_TRACE_KIND] = 1;
        setExpansionBudget(2000);
        for (const char* property : {"E<> a == 30000 && b == 30000", "A[] not deadlock", "E[] a < 30000",
                                     "A<> a == 30000", "a == 1 --> b == 30000"})
        {
            const std::string reply = session.run(check(property) + "quit\n");
            EXPECT_EQ("ok\n", reply.substr(0, 3)) << property << reply;
            EXPECT_EQ(0, expansionBudget()) << property;
            const System& system = session.state.system();
            EXPECT_EQ(system.getStateCount(), system.getFreeStateCount()) << property;
            setExpansionBudget(2000);
        }
        setExpansionBudget(-1);
    }

    // A long trace goes out step by step, without recursion over the chain,
    // and every state of it goes back to the pool.
    TEST(ModelCheck, ALongTraceIsWrittenWholeAndReleased)
    {
        Session session("int[0,20000] c;\n"
                        "process P() {\n"
                        "  state S;\n"
                        "  init S;\n"
                        "  trans S -> S { guard c < 20000; assign c = c + 1; };\n"
                        "}\n"
                        "system P;\n");
        session.state.searchOptions[OPTION_TRACE_KIND] = 1;
        const std::string reply = session.run(check("E<> c == 20000") + "quit\n");
        ASSERT_EQ("ok\nT\n20000 0\n", reply.substr(0, 13));
        // The last step: one edge, then the state with c = 20000, then the closing dot.
        const std::string lastStep = "1\n0 1\n.\n0\n.\n.\n20000\n.\n.\n";
        EXPECT_EQ(lastStep, reply.substr(reply.size() - lastStep.size()));
        size_t steps = 0;
        for (size_t at = reply.find("\n0 1\n"); at != std::string::npos; at = reply.find("\n0 1\n", at + 1))
        {
            ++steps;
        }
        EXPECT_EQ(20000u, steps);
        const System& system = session.state.system();
        EXPECT_EQ(system.getStateCount(), system.getFreeStateCount());
    }

    TEST(ModelCheck, WithoutAModelThePropertyLinesGoToTheLoop)
    {
        ServerState state;
        std::istringstream in(check("E<> P.B"));
        std::ostringstream out;
        EXPECT_EQ(0, commandLoop(in, out, state));
        EXPECT_EQ("error\nNo system received\n.\n"
                  "error\nE<> P.B: Unknown command\n.\n"
                  "error\n.: Unknown command\n.\n",
                  out.str());
    }
}
