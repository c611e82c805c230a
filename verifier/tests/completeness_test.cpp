// Randomized completeness: small closed networks searched at level 0 store
// exactly the discrete parts that a brute-force integer-time exploration
// reaches, for every waiting order and extrapolation mode; representations
// 0 and 1 store equally many states, and clock-free models store equally
// many in every order.
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Clock guards use constants from 0 to this value and invariants from 1 to it. bruteForce()
    // caps its clocks one above it, because past the largest constant every comparison gives the
    // same answer, so 4 can stand for all later times.
    const int32_t maxConstant = 3;

    // Both directions are non-strict, which keeps the generated models closed. Exploring integer
    // times alone depends on that: with a guard such as x > 2 && x < 3 it would miss locations
    // that only a fractional time reaches.
    struct Bound
    {
        int clock = -1;  // -1: none
        bool upper = true;  // x <= k, else x >= k
        int32_t k = 0;
    };

    // Each optional part is -1 when absent. text() and bruteForce() both test for that value, so a
    // new optional part has to be handled in both or the two sides describe different models.
    struct EdgeSpec
    {
        int source, target;
        Bound clockGuard;
        int32_t valueGuard = -1;  // v == value, -1 none
        int channel = -1;         // -1 internal
        // Read only when channel is set; an internal edge keeps the default.
        bool send = true;
        int reset = -1;           // clock reset to 0, -1 none
        int32_t assign = -1;      // v := value, -1 none
    };

    // Both committed and invariants are indexed by location number and hold one entry for each of
    // the locations.
    struct ProcessSpec
    {
        int locations;
        std::vector<bool> committed;
        std::vector<std::vector<Bound>> invariants;  // per location
        std::vector<EdgeSpec> edges;
    };

    // The single description behind both sides of the test: text() turns it into input for the
    // search, bruteForce() explores it directly.
    struct Network
    {
        int clocks;
        int channels;
        std::vector<ProcessSpec> processes;
    };

    // All draws come from the caller's one generator, so adding, removing or reordering a draw
    // changes this network and those generated after it under the same seed.
    Network randomNetwork(std::mt19937& random, bool boundEveryClock)
    {
        // Gives 0 to n - 1, so n must be positive. Taking the remainder of the raw output rather
        // than a standard distribution keeps the networks the same on every standard library,
        // since only the generator's sequence is fixed by the standard.
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        Network n;
        n.clocks = pick(3);
        n.channels = 1 + pick(2);
        const int processes = 2 + pick(2);
        for (int p = 0; p < processes; ++p)
        {
            ProcessSpec spec;
            spec.locations = 2 + pick(2);
            for (int l = 0; l < spec.locations; ++l)
            {
                // L0 is never committed, and the short circuit means that it takes no draw.
                spec.committed.push_back(l > 0 && pick(6) == 0);
                std::vector<Bound> invariant;
                for (int c = 0; c < n.clocks; ++c)
                {
                    // With boundEveryClock each location bounds each clock by 3 and no draw is
                    // made here. Otherwise a clock gets a bound in about one location of three.
                    if (boundEveryClock || pick(3) == 0)
                    {
                        Bound b;
                        b.clock = c;
                        // The bound is at least 1 and upper keeps its default, so invariants are
                        // upper bounds that the all-zero start satisfies.
                        b.k = boundEveryClock ? maxConstant : 1 + pick(maxConstant);
                        invariant.push_back(b);
                    }
                }
                spec.invariants.push_back(invariant);
            }
            const int edges = 2 + pick(3);
            for (int e = 0; e < edges; ++e)
            {
                EdgeSpec edge;
                edge.source = pick(spec.locations);
                edge.target = pick(spec.locations);
                if (n.clocks > 0 && pick(2) == 0)
                {
                    edge.clockGuard.clock = pick(n.clocks);
                    edge.clockGuard.upper = pick(2) == 0;
                    // Adding one to the argument lets the constant reach 3 itself; 0 is possible
                    // too, giving guards such as x0 <= 0 that hold only before time passes.
                    edge.clockGuard.k = pick(maxConstant + 1);
                }
                if (pick(3) == 0)
                {
                    edge.valueGuard = pick(3);
                }
                if (pick(2) == 0)
                {
                    edge.channel = pick(n.channels);
                    edge.send = pick(2) == 0;
                }
                if (n.clocks > 0 && pick(2) == 0)
                {
                    edge.reset = pick(n.clocks);
                }
                if (pick(3) == 0)
                {
                    edge.assign = pick(3);
                }
                spec.edges.push_back(edge);
            }
            n.processes.push_back(spec);
        }
        return n;
    }

    // Names are made from indices (x0, c0, P0, L0), so a part of the text can be matched with its
    // entry in the Network when a failure prints the model.
    std::string text(const Network& n)
    {
        std::ostringstream out;
        for (int c = 0; c < n.clocks; ++c)
        {
            out << "clock x" << c << ";\n";
        }
        // The range fits the values 0 to 2 that randomNetwork draws for assignments, so no
        // generated update leaves it.
        out << "int[0,2] v;\n";
        for (int c = 0; c < n.channels; ++c)
        {
            out << "chan c" << c << ";\n";
        }
        // Clock 1 with upper set and k = 2 becomes "x1 <= 2".
        auto bound = [](const Bound& b) {
            return "x" + std::to_string(b.clock) + (b.upper ? " <= " : " >= ") + std::to_string(b.k);
        };
        for (size_t p = 0; p < n.processes.size(); ++p)
        {
            const ProcessSpec& s = n.processes[p];
            out << "process P" << p << "() {\n  state ";
            for (int l = 0; l < s.locations; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                if (!s.invariants[size_t(l)].empty())
                {
                    out << " { ";
                    for (size_t k = 0; k < s.invariants[size_t(l)].size(); ++k)
                    {
                        out << (k ? " && " : "") << bound(s.invariants[size_t(l)][k]);
                    }
                    out << " }";
                }
            }
            out << ";\n";
            // Collected in a second pass because the commit declaration follows the complete state
            // list. It is left out when no location is committed, as an empty list would have no
            // names to write.
            std::string committed;
            for (int l = 0; l < s.locations; ++l)
            {
                if (s.committed[size_t(l)])
                {
                    // The inner parentheses build a std::string first; without them two character
                    // pointers would be added, which does not compile.
                    committed += (committed.empty() ? "" : ", ") + ("L" + std::to_string(l));
                }
            }
            if (!committed.empty())
            {
                out << "  commit " << committed << ";\n";
            }
            out << "  init L0;\n  trans ";
            // Each process has at least two edges, so the trans list is never empty.
            for (size_t e = 0; e < s.edges.size(); ++e)
            {
                const EdgeSpec& d = s.edges[e];
                out << (e ? ",\n    " : "") << "L" << d.source << " -> L" << d.target << " { ";
                std::string guard;
                if (d.clockGuard.clock >= 0)
                {
                    guard = bound(d.clockGuard);
                }
                if (d.valueGuard >= 0)
                {
                    // A clock guard, if there is one, comes first: clock 0 with k = 3 and value 1
                    // give "x0 <= 3 && v == 1".
                    guard += (guard.empty() ? "" : " && ") + ("v == " + std::to_string(d.valueGuard));
                }
                if (!guard.empty())
                {
                    out << "guard " << guard << "; ";
                }
                if (d.channel >= 0)
                {
                    out << "sync c" << d.channel << (d.send ? "!" : "?") << "; ";
                }
                std::string assign;
                if (d.reset >= 0)
                {
                    assign = "x" + std::to_string(d.reset) + " = 0";
                }
                if (d.assign >= 0)
                {
                    assign += (assign.empty() ? "" : ", ") + ("v = " + std::to_string(d.assign));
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
        for (size_t p = 0; p < n.processes.size(); ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    /**
     * Integer-time exploration: a state is (locations, v, clocks capped at
     * the largest constant + 1); delay steps of one time unit. The discrete
     * parts reached are those of the symbolic search for closed models.
     */
    std::set<std::vector<int32_t>> bruteForce(const Network& n)
    {
        // A state is one flat vector: entries 0 to P - 1 are the locations, entry P is v, and
        // clock c is at P + 1 + c. With two processes and one clock, (1, 0, 2, 3) is L1, L0, v =
        // 2, x0 = 3.
        const size_t P = n.processes.size();
        const int32_t cap = maxConstant + 1;
        // The bound must name a clock. With -1 the index would wrap round to P and read v, which
        // is why enabled() tests the clock first.
        auto holds = [&](const Bound& b, const std::vector<int32_t>& s) {
            const int32_t value = s[P + 1 + size_t(b.clock)];
            return b.upper ? value <= b.k : value >= b.k;
        };
        auto invariantsHold = [&](const std::vector<int32_t>& s) {
            for (size_t p = 0; p < P; ++p)
            {
                for (const Bound& b : n.processes[p].invariants[size_t(s[p])])
                {
                    if (!holds(b, s))
                    {
                        return false;
                    }
                }
            }
            return true;
        };
        // Looks at location and guards only. Channels and committed locations are left to the main
        // loop, and the target's invariants to offer().
        auto enabled = [&](const EdgeSpec& e, size_t p, const std::vector<int32_t>& s) {
            return s[p] == e.source && (e.clockGuard.clock < 0 || holds(e.clockGuard, s)) &&
                   (e.valueGuard < 0 || s[P] == e.valueGuard);
        };
        // Changes s in place, so callers hand it a copy and keep the state they are expanding.
        auto apply = [&](const EdgeSpec& e, size_t p, std::vector<int32_t>& s) {
            s[p] = e.target;
            if (e.reset >= 0)
            {
                s[P + 1 + size_t(e.reset)] = 0;
            }
            if (e.assign >= 0)
            {
                s[P] = e.assign;
            }
        };
        auto isCommitted = [&](const std::vector<int32_t>& s, size_t p) {
            return bool(n.processes[p].committed[size_t(s[p])]);
        };

        std::vector<int32_t> initial(P + 1 + size_t(n.clocks), 0);
        std::set<std::vector<int32_t>> seen;
        std::deque<std::vector<int32_t>> work;
        if (invariantsHold(initial))
        {
            seen.insert(initial);
            work.push_back(initial);
        }
        // Each successor passes through here. Inserting into seen before queueing means that a
        // state is expanded at most once, and since the capped states are finite in number the
        // loop ends.
        auto offer = [&](const std::vector<int32_t>& s) {
            if (invariantsHold(s) && seen.insert(s).second)
            {
                work.push_back(s);
            }
        };
        while (!work.empty())
        {
            // A copy, because pop_front() destroys the element that a reference would point to.
            const std::vector<int32_t> s = work.front();
            work.pop_front();
            // One committed location anywhere stops time and restricts which edges may fire, so
            // this is settled before either kind of step.
            bool anyCommitted = false;
            for (size_t p = 0; p < P; ++p)
            {
                anyCommitted = anyCommitted || isCommitted(s, p);
            }
            // Without clocks a delay would only reproduce the same state.
            if (!anyCommitted && n.clocks > 0)
            {
                std::vector<int32_t> d = s;
                for (int c = 0; c < n.clocks; ++c)
                {
                    int32_t& value = d[P + 1 + size_t(c)];
                    // All clocks advance together: 2 becomes 3, 3 becomes 4, and 4 stays 4.
                    // Without the cap seen would grow without end in models that leave a clock
                    // unbounded.
                    value = std::min(cap, value + 1);
                }
                offer(d);
            }
            for (size_t p = 0; p < P; ++p)
            {
                for (const EdgeSpec& e : n.processes[p].edges)
                {
                    if (!enabled(e, p, s))
                    {
                        continue;
                    }
                    if (e.channel < 0)
                    {
                        // While some process is in a committed location, an internal edge may fire
                        // only from a process that is itself in one.
                        if (!anyCommitted || isCommitted(s, p))
                        {
                            std::vector<int32_t> t = s;
                            apply(e, p, t);
                            offer(t);
                        }
                        continue;
                    }
                    // Pairs are formed from the sending side, so a receiving edge is skipped here
                    // and found in the inner loop instead.
                    if (!e.send)
                    {
                        continue;
                    }
                    for (size_t q = 0; q < P; ++q)
                    {
                        // A process cannot synchronise with itself, and under commitment it is
                        // enough that either partner is in a committed location.
                        if (q == p || (anyCommitted && !isCommitted(s, p) && !isCommitted(s, q)))
                        {
                            continue;
                        }
                        for (const EdgeSpec& f : n.processes[q].edges)
                        {
                            // Both guards are tested on s, before either edge has taken effect, so
                            // the sender's assignment cannot enable or block the receiver.
                            if (f.channel != e.channel || f.send || !enabled(f, q, s))
                            {
                                continue;
                            }
                            std::vector<int32_t> t = s;
                            // The sender's updates come first. If it sets v to 1 and the receiver
                            // sets v to 2, the result is v == 2. Invariants are checked only after
                            // both have moved.
                            apply(e, p, t);
                            apply(f, q, t);
                            offer(t);
                        }
                    }
                }
            }
        }
        // Clock values are dropped, leaving locations and v. States that differ only in their
        // clocks merge into one part, the form in which the search's store is compared.
        std::set<std::vector<int32_t>> parts;
        for (const std::vector<int32_t>& s : seen)
        {
            parts.insert(std::vector<int32_t>(s.begin(), s.begin() + long(P) + 1));
        }
        return parts;
    }

    // Sets are ordered, so equal sets give equal strings. Comparing this text instead of the sets
    // makes a mismatch readable, as in "(0 1 2) (1 1 0) ".
    std::string show(const std::set<std::vector<int32_t>>& parts)
    {
        std::string out;
        for (const auto& p : parts)
        {
            out += "(";
            for (size_t k = 0; k < p.size(); ++k)
            {
                out += (k ? " " : "") + std::to_string(p[k]);
            }
            out += ") ";
        }
        return out;
    }
}

// Runs each network through every combination of order, extrapolation mode and representation, and
// holds each result against a single brute-force answer computed beforehand.
TEST(Completeness, RandomNetworksAgainstIntegerTimeExploration)
{
#ifdef NDEBUG
    const int models = 60;
#else
    const int models = 12;
#endif
    const uint32_t seed = 4711;
    std::mt19937 random(seed);
    for (int m = 0; m < models; ++m)
    {
        // Every fourth network (m = 3, 7, 11 and so on) bounds all its clocks. Mode 1 is added for
        // these alone, where the invariants keep every clock at 3 or below.
        const bool bounded = m % 4 == 3;
        const Network network = randomNetwork(random, bounded);
        const std::string model = text(network);
        const std::set<std::vector<int32_t>> expected = bruteForce(network);
        std::vector<int32_t> modes = {2, 3, 4};
        if (bounded)
        {
            modes.push_back(1);
        }
        std::map<int32_t, int> storedByOrder;
        for (int32_t order : {0, 1, 2})
        {
            for (int32_t mode : modes)
            {
                int storedBy[2] = {0, 0};
                for (int32_t representation : {0, 1})
                {
                    FactoryOptions o = vtest::defaultOptions();
                    o.order = order;
                    o.extrapolation = mode;
                    o.representation = representation;
                    o.spaceReduction = 0;
                    vtest::Search s(model, o);
                    // The property asks for v to be 0 and 1 at once, so it cannot be found and the
                    // search has to exhaust the state space. Only then does the store hold
                    // everything reachable.
                    EXPECT_FALSE(s.check("E<> v == 3 - 3 && v == 1").found);
                    const std::string where = "seed " + std::to_string(seed) + " model " + std::to_string(m) +
                                              " order " + std::to_string(order) + " extrapolation " +
                                              std::to_string(mode) + " representation " +
                                              std::to_string(representation) + "\n" + model;
                    const std::set<std::vector<int32_t>> stored = s.storedParts();
                    EXPECT_EQ(show(expected), show(stored)) << where;
                    EXPECT_TRUE(s.allStatesReturned()) << where;
                    // The representation doubles as the index, so its values must stay 0 and 1.
                    storedBy[representation] = s.storedStates();
                    if (network.clocks == 0)
                    {
                        // Overwritten by each mode and representation, so the last run of an order
                        // is the one kept for the comparison across orders.
                        storedByOrder[order] = s.storedStates();
                    }
                }
                // Compared within one order and mode only; with clocks, the number of stored
                // states is not required to agree between orders or modes.
                EXPECT_EQ(storedBy[0], storedBy[1]) << "model " << m << " order " << order << "\n" << model;
            }
        }
        if (network.clocks == 0)
        {
            EXPECT_EQ(storedByOrder[0], storedByOrder[1]) << "model " << m << "\n" << model;
            EXPECT_EQ(storedByOrder[0], storedByOrder[2]) << "model " << m << "\n" << model;
        }
    }
}
