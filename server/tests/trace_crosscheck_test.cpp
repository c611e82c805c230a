// The simulator against the trace output: on random networks, under every
// trace kind, every step that modelCheck prints (state i, edges, state i+1)
// must be an entry "0" of getTransitions on state i whose target is exactly
// state i+1, and the last state must be in the location the property asked
// for.
#include "server/command_loop.h"
#include "server/server_state.h"

#include "language/library.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    struct Network
    {
        std::string text;
        int processes = 0;
        std::vector<int> locations;  // per process
    };

    /** Two or three processes over shared clocks, one bounded variable and two channels; L0 initial. */
    Network randomNetwork(std::mt19937& random)
    {
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        Network n;
        const int clocks = 1 + pick(3);
        std::ostringstream out;
        for (int c = 0; c < clocks; ++c)
        {
            out << "clock x" << c << ";\n";
        }
        out << "int[0,3] v;\nchan c0;\nbroadcast chan c1;\n";
        auto clock = [&]() { return "x" + std::to_string(pick(clocks)); };
        n.processes = 2 + pick(2);
        for (int p = 0; p < n.processes; ++p)
        {
            const int locations = 3 + pick(3);
            n.locations.push_back(locations);
            out << "process P" << p << "() {\n  state ";
            for (int l = 0; l < locations; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                if (pick(3) == 0)
                {
                    out << " { " << clock() << " <= " << 1 + pick(4) << " }";
                }
            }
            out << ";\n";
            if (locations > 2 && pick(4) == 0)
            {
                out << "  commit L" << 1 + pick(locations - 1) << ";\n";
            }
            out << "  init L0;\n  trans ";
            const int edges = 3 + pick(5);
            for (int e = 0; e < edges; ++e)
            {
                // Mostly a step along the ring of locations, so that goals lie several steps away.
                const int source = pick(locations);
                const int target = pick(3) == 0 ? pick(locations) : (source + 1) % locations;
                out << (e ? ",\n    " : "") << "L" << source << " -> L" << target << " { ";
                // Broadcast receivers take no clock guards.
                const int sync = pick(5);
                const bool send = pick(2) == 0;
                const bool clockGuardAllowed = !(sync == 1 && !send);
                std::string guard;
                switch (pick(5))
                {
                case 0:
                    guard = clockGuardAllowed ? clock() + " >= " + std::to_string(pick(4)) : "";
                    break;
                case 1:
                    guard = clockGuardAllowed ? clock() + " < " + std::to_string(1 + pick(4)) : "";
                    break;
                case 2:
                    guard = "v == " + std::to_string(pick(3));
                    break;
                default:
                    break;
                }
                if (!guard.empty())
                {
                    out << "guard " << guard << "; ";
                }
                if (sync < 2)
                {
                    out << "sync c" << sync << (send ? "!" : "?") << "; ";
                }
                std::string assign;
                if (pick(2) == 0)
                {
                    assign = clock() + " = " + (pick(4) == 0 ? "1" : "0");
                }
                if (pick(3) == 0)
                {
                    assign += std::string(assign.empty() ? "" : ", ") + "v = (v + 1) % 4";
                }
                if (!assign.empty())
                {
                    out << "assign " << assign << "; ";
                }
                out << "}";
            }
            out << ";\n}\n";
        }
        out << "system ";
        for (int p = 0; p < n.processes; ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        n.text = out.str();
        return n;
    }

    /** Reads the lines of a reply one by one. */
    class Reader
    {
    public:
        explicit Reader(const std::string& text) : in(text) {}

        std::string line()
        {
            std::string l;
            if (!std::getline(in, l))
            {
                throw std::runtime_error("reply ended early");
            }
            return l;
        }

        /** One state text of a network with the given processes and one variable, with its line ends. */
        std::string state(int processes)
        {
            std::string s;
            for (int p = 0; p < processes; ++p)
            {
                s += line() + "\n";
            }
            s += expect(".");
            for (std::string l = line(); l != "."; l = line())
            {
                // One line at a time: the operands of + are not sequenced.
                s += l + "\n";
                s += line() + "\n";
                s += line() + "\n";
                s += expect(".");
            }
            s += ".\n";
            s += line() + "\n";  // v
            s += expect(".");
            return s;
        }

        /** An edge count, the edge lines and ".". */
        std::string edges()
        {
            const std::string count = line();
            std::string e = count + "\n";
            for (int k = std::stoi(count); k > 0; --k)
            {
                e += line() + "\n";
            }
            return e + expect(".");
        }

        std::string expect(const std::string& want)
        {
            const std::string l = line();
            if (l != want)
            {
                throw std::runtime_error("expected " + want + ", read " + l);
            }
            return l + "\n";
        }

    private:
        std::istringstream in;
    };

    struct Step
    {
        std::string edges;
        std::string target;
    };

    std::string serve(ServerState& state, const std::string& input)
    {
        std::istringstream in(input);
        std::ostringstream out;
        EXPECT_EQ(0, commandLoop(in, out, state));
        return out.str();
    }

    TEST(TraceCrossCheck, EveryPrintedStepIsATransitionOfTheSimulator)
    {
#ifdef NDEBUG
        const int networks = 500;
#else
        const int networks = 80;
#endif
        std::mt19937 random(20261219);
        int traces = 0;
        int steps = 0;
        for (int k = 0; k < networks; ++k)
        {
            const Network network = randomNetwork(random);
            ServerState state;
            state.currentSystem.reset(new VOSK::TimedAutomataSystem());
            loadXtaFromText(network.text.c_str(), state.currentSystem.get(), true);
            ASSERT_FALSE(state.currentSystem->hasErrors())
                << network.text << state.currentSystem->getErrors().front().msg;
            // Some, shortest ("#depth") or fastest ("#tau") traces: neither
            // name is in the state text, so the states compare all the same.
            const int32_t traceOptions[3][2] = {{1, 0}, {2, 3}, {2, 1}};
            const int32_t* trace = traceOptions[random() % 3];
            state.searchOptions[OPTION_TRACE_KIND] = trace[0];
            state.searchOptions[OPTION_CRITERION] = trace[1];
            state.searchOptions[OPTION_ORDER] = int32_t(random() % 3);
            state.searchOptions[OPTION_REDUCTION] = int32_t(random() % 3);
            state.searchOptions[OPTION_REPRESENTATION] = int32_t(random() % 2);
            // Every extrapolation but none (1), under which a search need not
            // end; nor the difference extrapolation (2) with fastest traces,
            // which never abstracts the hidden clock either.
            const int32_t extrapolations[] = {0, 3, 4, 2};
            state.searchOptions[OPTION_EXTRAPOLATION] = extrapolations[random() % (trace[1] == 1 ? 3 : 4)];
            state.setReuseFlag(random() % 2 == 0);

            // A location other than the initial one in one process or more,
            // so that most traces take several steps.
            std::vector<int> goal(size_t(network.processes), -1);
            std::string target;
            for (int p = 0; p < network.processes; ++p)
            {
                if (p == network.processes - 1 ? target.empty() : random() % 2 == 0)
                {
                    goal[size_t(p)] = 1 + int(random() % uint32_t(network.locations[size_t(p)] - 1));
                    target += std::string(target.empty() ? "" : " && ") + "P" + std::to_string(p) + ".L" +
                              std::to_string(goal[size_t(p)]);
                }
            }
            for (const std::string& property : {"E<> " + target, "A[] not (" + target + ")"})
            {
                SCOPED_TRACE(network.text + property);
                const std::string reply = serve(state, "modelCheck\n" + property + "\n.\nquit\n");
                Reader r(reply);
                r.expect("ok");
                const std::string letter = r.line();
                ASSERT_TRUE(letter == "T" || letter == "F" || letter == "M") << reply;
                const std::string header = r.line();
                if (header == "-1 0 ")
                {
                    // A trace exactly when the witness was found by an exact search.
                    EXPECT_TRUE(letter == (property[0] == 'E' ? "F" : "T") || letter == "M") << reply;
                    continue;
                }
                ASSERT_EQ(letter, property[0] == 'E' ? "T" : "F") << reply;
                const std::string first = r.state(network.processes);
                std::vector<Step> trace;
                while (true)
                {
                    std::string count = r.line();
                    if (count == ".")
                    {
                        break;
                    }
                    Step step;
                    step.edges = count + "\n";
                    for (int e = std::stoi(count); e > 0; --e)
                    {
                        step.edges += r.line() + "\n";
                    }
                    step.edges += r.expect(".");
                    step.target = r.state(network.processes);
                    trace.push_back(step);
                }
                ASSERT_EQ(std::to_string(trace.size()) + " 0", header);
                ++traces;

                std::string source = first;
                for (const Step& step : trace)
                {
                    const std::string listing = serve(state, "getTransitions\n" + source + "quit\n");
                    Reader l(listing);
                    l.expect("ok");
                    bool found = false;
                    for (std::string kind = l.line(); kind != "." && kind != "3"; kind = l.line())
                    {
                        l.state(network.processes);
                        if (kind == "1")
                        {
                            continue;
                        }
                        const std::string edges = l.edges();
                        if (kind == "0")
                        {
                            const std::string next = l.state(network.processes);
                            found = found || (edges == step.edges && next == step.target);
                        }
                    }
                    EXPECT_TRUE(found) << "step " << source << step.edges << step.target << "\nlisting\n" << listing;
                    source = step.target;
                    ++steps;
                }
                // The last state's locations are those the property names.
                std::istringstream last(source);
                for (int p = 0; p < network.processes; ++p)
                {
                    std::string line;
                    std::getline(last, line);
                    if (goal[size_t(p)] >= 0)
                    {
                        EXPECT_EQ(std::to_string(goal[size_t(p)]), line) << source;
                    }
                }
            }
            state.release();
        }
        // The networks must give traces to compare at all.
        EXPECT_GT(traces, networks / 2);
        EXPECT_GT(steps, traces);
    }
}
