// Liveness and leads-to verdicts through the model checker on random small
// networks against a search of their finite discrete graph. Every location
// bounds the one clock by 1 and every edge resets it, and no guard reads
// the clock: every state's zone is the same, time never diverges, each
// cycle of the discrete graph is a loop of the zone graph, and a state is
// deadlocked exactly when it has no transition.
#include "checker_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using ctest::Checker;

    // Used for the draws and for the arithmetic of successors(), while text() writes the same
    // range as the literals int[0,3] and % 4. Changing this constant alone would make the model
    // and the graph disagree.
    const int32_t values = 4;  // v ranges over 0..3

    // Each edge is read twice: text() prints it for the checker and successors() executes it for
    // the graph search. Both must give a field the same meaning, or the comparison of verdicts
    // says nothing.
    struct Edge
    {
        int source, target;
        int guard;      // -1 none, else v == guard
        int add;        // v = (v + add) % 4
        int channel;    // -1 internal, else the channel index
        // Read only when channel is not negative. It is drawn for internal edges too, where both
        // readers ignore it.
        bool send;
    };

    // All processes have the same number of locations and start in location 0. The index into
    // edges is the process number, which is also its position in a Discrete.
    struct Network
    {
        int processes;
        int locations;
        int channels;
        std::vector<std::vector<Edge>> edges;  // per process
    };

    /** A discrete state: one location per process, then v. */
    typedef std::vector<int> Discrete;

    /** A predicate over locations and v: its text and its value. */
    struct Predicate
    {
        std::string text;
        std::function<bool(const Discrete&)> holds;
    };

    // Draws two or three processes and locations, one or two channels, and one to four edges per
    // process. The order of the draws fixes the network of a seed, and the test goes on drawing
    // its predicates from the same generator, so one more draw here changes everything after it.
    Network randomNetwork(std::mt19937& rng)
    {
        Network n;
        n.processes = 2 + int(rng() % 2);
        n.locations = 2 + int(rng() % 2);
        n.channels = 1 + int(rng() % 2);
        n.edges.resize(size_t(n.processes));
        for (auto& process : n.edges)
        {
            // At least one edge, so that the trans list printed by text() is never empty.
            const int count = 1 + int(rng() % 4);
            for (int k = 0; k < count; ++k)
            {
                Edge e;
                e.source = int(rng() % uint32_t(n.locations));
                e.target = int(rng() % uint32_t(n.locations));
                e.guard = rng() % 3 == 0 ? int(rng() % values) : -1;
                e.add = int(rng() % values);
                e.channel = rng() % 2 == 0 ? int(rng() % uint32_t(n.channels)) : -1;
                e.send = rng() % 2 == 0;
                process.push_back(e);
            }
        }
        return n;
    }

    // An edge with source 0, target 1, guard 2, add 3, channel 0 and send set prints as "L0 -> L1
    // { guard v == 2; sync c0!; assign v = (v + 3) % 4, x = 0; }". The invariant x <= 1 and the
    // reset x = 0 go on every location and edge, which the discrete comparison rests on.
    std::string text(const Network& n)
    {
        std::ostringstream out;
        out << "clock x; int[0,3] v;";
        for (int c = 0; c < n.channels; ++c)
        {
            out << " chan c" << c << ";";
        }
        out << "\n";
        for (int p = 0; p < n.processes; ++p)
        {
            out << "process P" << p << "() { state ";
            for (int l = 0; l < n.locations; ++l)
            {
                out << (l ? ", " : "") << "L" << l << " { x <= 1 }";
            }
            out << "; init L0; trans ";
            bool first = true;
            for (const Edge& e : n.edges[size_t(p)])
            {
                out << (first ? "" : ", ") << "L" << e.source << " -> L" << e.target << " { ";
                first = false;
                if (e.guard >= 0)
                {
                    out << "guard v == " << e.guard << "; ";
                }
                if (e.channel >= 0)
                {
                    out << "sync c" << e.channel << (e.send ? "!" : "?") << "; ";
                }
                out << "assign v = (v + " << e.add << ") % 4, x = 0; }";
            }
            out << "; }\n";
        }
        out << "system ";
        for (int p = 0; p < n.processes; ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    /** The successors of a discrete state. */
    std::vector<Discrete> successors(const Network& n, const Discrete& s)
    {
        // An empty result means deadlock to alwaysPossibly(). The same state may appear twice when
        // two moves lead to it; the callers' colour map and set absorb that.
        std::vector<Discrete> out;
        const int v = s.back();
        // Guards are tested on s, before any assignment, so both partners of a synchronisation see
        // the old v.
        auto enabled = [&](const Edge& e, int p) { return s[size_t(p)] == e.source && (e.guard < 0 || e.guard == v); };
        for (int p = 0; p < n.processes; ++p)
        {
            for (const Edge& e : n.edges[size_t(p)])
            {
                // An edge with a channel cannot fire alone; it is handled with its partner below.
                if (e.channel >= 0 || !enabled(e, p))
                {
                    continue;
                }
                Discrete t = s;
                t[size_t(p)] = e.target;
                t.back() = (v + e.add) % values;
                out.push_back(t);
            }
        }
        for (int p = 0; p < n.processes; ++p)
        {
            for (const Edge& send : n.edges[size_t(p)])
            {
                if (send.channel < 0 || !send.send || !enabled(send, p))
                {
                    continue;
                }
                for (int q = 0; q < n.processes; ++q)
                {
                    // The two halves of a synchronisation must come from different processes.
                    if (q == p)
                    {
                        continue;
                    }
                    for (const Edge& receive : n.edges[size_t(q)])
                    {
                        // Each matching receiver gives a successor of its own, since exactly one
                        // receiver joins a sender.
                        if (receive.channel != send.channel || receive.send || !enabled(receive, q))
                        {
                            continue;
                        }
                        Discrete t = s;
                        t[size_t(p)] = send.target;
                        t[size_t(q)] = receive.target;
                        // The model runs the sender's assignment and then the receiver's; one sum
                        // gives the same value. With v = 3 and adds 2 and 3 the steps give 1 and
                        // then 0, and (3 + 2 + 3) % 4 is 0 too.
                        t.back() = (v + send.add + receive.add) % values;
                        out.push_back(t);
                    }
                }
            }
        }
        return out;
    }

    /** Some run from s stays in phi for ever or ends in a phi-state without transitions. */
    bool alwaysPossibly(const Network& n, const Discrete& s, const Predicate& phi)
    {
        // A run has to satisfy phi from its first state, so a start outside phi has no witness.
        if (!phi.holds(s))
        {
            return false;
        }
        // Depth-first search inside phi: a back edge is a cycle, a dead end a witness.
        std::map<Discrete, int> colour;  // 1 on the path, 2 done
        // Returns true as soon as a witness is found. It is a std::function so that the lambda can
        // call itself.
        std::function<bool(const Discrete&)> visit = [&](const Discrete& u) {
            colour[u] = 1;
            const std::vector<Discrete> next = successors(n, u);
            if (next.empty())
            {
                return true;
            }
            for (const Discrete& w : next)
            {
                if (!phi.holds(w))
                {
                    continue;
                }
                // The lookup inserts 0 for a state not met yet. A successor on the current path
                // closes a cycle, a self loop included because u was coloured first. A successor
                // with colour 2 is skipped: its search found no witness, and reaching it another
                // way cannot change that.
                const int c = colour[w];
                if (c == 1 || (c == 0 && visit(w)))
                {
                    return true;
                }
            }
            colour[u] = 2;
            return false;
        };
        return visit(s);
    }

    // Ends because the graph is finite: at most three processes with three locations each and four
    // values of v, so 27 * 4 = 108 states.
    std::set<Discrete> reachable(const Network& n)
    {
        // All zeros stands for every process in L0 and v == 0, the start that text() declares.
        Discrete initial(size_t(n.processes) + 1, 0);
        std::set<Discrete> seen{initial};
        std::vector<Discrete> work{initial};
        while (!work.empty())
        {
            Discrete s = work.back();
            work.pop_back();
            for (const Discrete& t : successors(n, s))
            {
                // insert reports true only for a new state, so each state is expanded once.
                if (seen.insert(t).second)
                {
                    work.push_back(t);
                }
            }
        }
        return seen;
    }

    // At depth 0 only the two atoms can be picked, which ends the recursion. Depth 2 gives at most
    // four atoms.
    Predicate randomPredicate(std::mt19937& rng, const Network& n, int depth)
    {
        const uint32_t pick = depth == 0 ? rng() % 2 : rng() % 5;
        if (pick == 0)
        {
            const int p = int(rng() % uint32_t(n.processes));
            const int l = int(rng() % uint32_t(n.locations));
            return {"P" + std::to_string(p) + ".L" + std::to_string(l),
                    [p, l](const Discrete& s) { return s[size_t(p)] == l; }};
        }
        if (pick == 1)
        {
            const int c = int(rng() % values);
            return {"v == " + std::to_string(c), [c](const Discrete& s) { return s.back() == c; }};
        }
        Predicate a = randomPredicate(rng, n, depth - 1);
        if (pick == 2)
        {
            // The closure copies its operand, because the local predicate is gone once the
            // function returns.
            return {"!(" + a.text + ")", [a](const Discrete& s) { return !a.holds(s); }};
        }
        Predicate b = randomPredicate(rng, n, depth - 1);
        if (pick == 3)
        {
            return {"(" + a.text + " && " + b.text + ")",
                    [a, b](const Discrete& s) { return a.holds(s) && b.holds(s); }};
        }
        return {"(" + a.text + " || " + b.text + ")", [a, b](const Discrete& s) { return a.holds(s) || b.holds(s); }};
    }

    // Turns a property about all runs into the search for one run that avoids a.
    Predicate negation(const Predicate& a)
    {
        return {"!(" + a.text + ")", [a](const Discrete& s) { return !a.holds(s); }};
    }

    TEST(LivenessRandom, VerdictsAgreeWithTheDiscreteGraph)
    {
#ifdef NDEBUG
        const int networks = 60;
#else
        const int networks = 15;
#endif
        for (uint32_t seed = 1; seed <= uint32_t(networks); ++seed)
        {
            // A generator per seed lets a failing network be rebuilt from its seed alone. The
            // predicates continue the same sequence, so the untraced and traced passes check
            // different ones.
            std::mt19937 rng(seed);
            const Network n = randomNetwork(rng);
            const std::string model = text(n);
            const std::set<Discrete> space = reachable(n);
            const Discrete initial(size_t(n.processes) + 1, 0);
            for (int traced = 0; traced < 2; ++traced)
            {
                ctest::Options o;
                o.traceKind = traced;
                // One checker answers all twelve queries of the three rounds, so each query also
                // runs on what the one before it left behind.
                Checker c(model, o);
                for (int round = 0; round < 3; ++round)
                {
                    const Predicate phi = randomPredicate(rng, n, 2);
                    const Predicate psi = randomPredicate(rng, n, 2);
                    const Predicate p = randomPredicate(rng, n, 1);
                    const Predicate q = randomPredicate(rng, n, 2);
                    const std::string where = "seed " + std::to_string(seed) + "\n" + model;

                    const bool eg = alwaysPossibly(n, initial, phi);
                    auto j = c.check("E[] " + phi.text);
                    // The expected status is 2 where the property holds and 3 where it fails, here
                    // and in the checks below.
                    EXPECT_EQ(eg ? 2 : 3, j->status()) << "E[] " << phi.text << "\n" << where;

                    // A<> psi fails exactly when some run avoids psi for ever or deadlocks before
                    // meeting it.
                    const bool af = !alwaysPossibly(n, initial, negation(psi));
                    j = c.check("A<> " + psi.text);
                    EXPECT_EQ(af ? 2 : 3, j->status()) << "A<> " << psi.text << "\n" << where;

                    bool leads = true;
                    for (const Discrete& s : space)
                    {
                        // Leads-to must hold from every reachable p-state, not just the initial
                        // one. A state with both p and q is no counterexample, as the search for a
                        // run outside q fails at its first state.
                        if (p.holds(s) && alwaysPossibly(n, s, negation(q)))
                        {
                            leads = false;
                            break;
                        }
                    }
                    j = c.check(p.text + " --> " + q.text);
                    EXPECT_EQ(leads ? 2 : 3, j->status()) << p.text << " --> " << q.text << "\n" << where;
                    // A reachability query on the kept pipeline after the leads-to check.
                    j = c.check("E<> " + p.text);
                    bool reach = false;
                    for (const Discrete& s : space)
                    {
                        reach = reach || p.holds(s);
                    }
                    EXPECT_EQ(reach ? 2 : 3, j->status()) << "E<> " << p.text << "\n" << where;
                    EXPECT_TRUE(c.allStatesReturned()) << where;
                }
            }
        }
    }
}
