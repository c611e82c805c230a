/*
 * Explores every clock region of a small network of timed processes and answers reachability,
 * deadlock and liveness questions on the finished graph. A network, drawn at random or given, can
 * be printed as model text, and predicates carry both a text and a test on nodes, so one question
 * exists in both forms. The constructor builds the whole graph; the queries then only read its
 * nodes, transitions and delay links, which share one numbering. A node is a flat vector of the
 * process locations, the variable v, and two entries per clock. Predicates depend on that layout
 * and must come from the same network.
 */
#include "region_reference.h"

#include <algorithm>
#include <deque>
#include <set>
#include <sstream>

namespace audit
{
    namespace
    {
        /** Twice the clock's value, with 2 * maxConstant + 1 above every constant: exact against integers. */
        int32_t doubled(const Node& s, size_t clockBase, int clock, int32_t maxConstant)
        {
            // Each clock owns two entries from clockBase on: its integer part, and the rank of its
            // fraction among all clocks, where 0 means exactly on the integer. Only the order of
            // the fractions is kept, not their size.
            const int32_t integer = s[clockBase + 2 * size_t(clock)];
            const int32_t rank = s[clockBase + 2 * size_t(clock) + 1];
            if (integer > maxConstant)
            {
                // Above the largest constant no atom can tell values apart, so all of them share
                // one number. With maxConstant 3 this is 7, just beyond the 6 that stands for the
                // constant 3.
                return 2 * maxConstant + 1;
            }
            // Integers become even and open intervals odd: x = 1 gives 2, and 1 < x < 2 gives 3.
            // Comparing with 2 * k is then exact, for instance 3 > 2 for x > 1 and 3 < 4 for x <
            // 2.
            return 2 * integer + (rank > 0 ? 1 : 0);
        }

        /** Twice x - y rounded towards the open interval it lies in; both clocks at most maxConstant. */
        int32_t doubledDifference(const Node& s, size_t clockBase, int x, int y)
        {
            const int32_t integer = s[clockBase + 2 * size_t(x)] - s[clockBase + 2 * size_t(y)];
            const int32_t rx = s[clockBase + 2 * size_t(x) + 1];
            const int32_t ry = s[clockBase + 2 * size_t(y) + 1];
            // With x = 2 and rank 1, and y = 0 and rank 2, the fraction of y is larger, so x - y
            // lies between 1 and 2 and the result is 2 * 2 - 1 = 3. Equal ranks mean equal
            // fractions, and the difference is then exactly the integer.
            return 2 * integer + (rx == ry ? 0 : rx > ry ? 1 : -1);
        }

        bool atomHolds(const ClockBound& b, const Node& s, size_t clockBase, int32_t maxConstant)
        {
            // A negative other marks an atom on a single clock. For a difference neither clock may
            // be above maxConstant, because a region no longer records how far apart such clocks
            // are.
            const int32_t x = b.other < 0 ? doubled(s, clockBase, b.clock, maxConstant)
                                          : doubledDifference(s, clockBase, b.clock, b.other);
            const int32_t k = 2 * b.k;
            if (b.op == "<")
            {
                return x < k;
            }
            if (b.op == "<=")
            {
                return x <= k;
            }
            if (b.op == ">")
            {
                return x > k;
            }
            if (b.op == ">=")
            {
                return x >= k;
            }
            // Whatever operator was not matched above is taken as equality, so a new entry in ops
            // needs its own branch here.
            return x == k;
        }

        std::string atomText(const ClockBound& b)
        {
            return "x" + std::to_string(b.clock) + (b.other < 0 ? "" : " - x" + std::to_string(b.other)) + " " + b.op +
                   " " + std::to_string(b.k);
        }

        /** Renumbers the non-zero fraction ranks densely from 1, keeping their order. */
        void normalise(Node& s, size_t clockBase, int clocks)
        {
            // Nodes are compared entry by entry, so one region must have one spelling. The set
            // sorts the ranks and merges equal ones: the ranks 2, 0, 5 become 1, 0, 2. Without
            // this a reset, which leaves gaps, would produce the same region again as a new node.
            std::set<int32_t> ranks;
            for (int c = 0; c < clocks; ++c)
            {
                const int32_t r = s[clockBase + 2 * size_t(c) + 1];
                if (r > 0)
                {
                    ranks.insert(r);
                }
            }
            std::map<int32_t, int32_t> dense;
            int32_t next = 1;
            for (int32_t r : ranks)
            {
                dense[r] = next++;
            }
            for (int c = 0; c < clocks; ++c)
            {
                int32_t& r = s[clockBase + 2 * size_t(c) + 1];
                if (r > 0)
                {
                    r = dense[r];
                }
            }
        }

        // randomAtom picks among these by index, so the range of its draw must match the number of
        // entries.
        const char* const ops[] = {"<", "<=", ">", ">=", "=="};

        /** A random clock atom; a difference one time in three in a bounded network. */
        ClockBound randomAtom(std::mt19937& random, const Network& n)
        {
            auto pick = [&](int k) { return int(random() % uint32_t(k)); };
            ClockBound b;
            b.clock = pick(n.clocks);
            b.op = ops[pick(5)];
            // Differences are drawn only when every location bounds every clock, which is what
            // bounded stands for, because they can be decided only while both clocks are at most
            // maxConstant.
            if (n.bounded && n.clocks > 1 && pick(3) == 0)
            {
                // Steps 1 to clocks - 1 places onward around the ring, so the second clock differs
                // from the first: with three clocks, clock 2 gets 0 or 1.
                b.other = (b.clock + 1 + pick(n.clocks - 1)) % n.clocks;
                // A difference may be negative, so the constant ranges from -maxConstant to
                // maxConstant; for 2 this is pick(5) - 2, from -2 to 2.
                b.k = pick(2 * n.maxConstant + 1) - n.maxConstant;
                return b;
            }
            // The constant stays within 0 to maxConstant. A larger one would ask for a distinction
            // that the regions do not make.
            b.k = pick(n.maxConstant + 1);
            return b;
        }
    }

    std::string modelText(const Network& n)
    {
        std::ostringstream out;
        for (int c = 0; c < n.clocks; ++c)
        {
            out << "clock x" << c << ";\n";
        }
        out << "int[0,2] v;\n";
        for (int c = 0; c < n.channels; ++c)
        {
            out << (n.urgent[size_t(c)] ? "urgent chan c" : "chan c") << c << ";\n";
        }
        for (size_t p = 0; p < n.processes.size(); ++p)
        {
            const Process& s = n.processes[p];
            out << "process P" << p << "() {\n  state ";
            for (int l = 0; l < s.locations; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                const std::vector<ClockBound>& invariant = s.invariants[size_t(l)];
                for (size_t k = 0; k < invariant.size(); ++k)
                {
                    // The first atom opens the brace and the rest are joined to it, so a location
                    // without an invariant is printed as a bare name.
                    out << (k ? " && " : " { ") << atomText(invariant[k]);
                }
                out << (invariant.empty() ? "" : " }");
            }
            out << ";\n";
            // Each kind is gathered into one list and its line is printed only if a location has
            // that kind; normal locations appear in neither list.
            for (LocationKind kind : {URGENT, COMMITTED})
            {
                std::string names;
                for (int l = 0; l < s.locations; ++l)
                {
                    if (s.kinds[size_t(l)] == kind)
                    {
                        names += (names.empty() ? "" : ", ") + ("L" + std::to_string(l));
                    }
                }
                if (!names.empty())
                {
                    out << (kind == URGENT ? "  urgent " : "  commit ") << names << ";\n";
                }
            }
            out << "  init L0;\n";
            for (size_t e = 0; e < s.edges.size(); ++e)
            {
                const Edge& d = s.edges[e];
                out << (e ? ",\n    " : "  trans ") << "L" << d.source << " -> L" << d.target << " { ";
                std::string guard;
                for (const ClockBound& b : d.guard)
                {
                    guard += (guard.empty() ? "" : " && ") + atomText(b);
                }
                // Negative numbers stand for an absent part of an edge: no test of v here, and
                // likewise no channel and no assignment below.
                if (d.valueGuard >= 0)
                {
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
                for (int c : d.resets)
                {
                    assign += (assign.empty() ? "" : ", ") + ("x" + std::to_string(c) + " = 0");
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
            // The first edge prints the word trans, so a process without edges has no such section
            // and must not get the semicolon that ends it.
            out << (s.edges.empty() ? "}\n" : ";\n}\n");
        }
        out << "system ";
        for (size_t p = 0; p < n.processes.size(); ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    Network randomNetwork(std::mt19937& random)
    {
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        Network n;
        // One network in six has three clocks, the others one or two. Three clocks go with the
        // constant 2, which limits the number of regions, unless the global clock below raises it.
        n.clocks = pick(6) == 0 ? 3 : 1 + pick(2);
        n.channels = 1 + pick(2);
        for (int c = 0; c < n.channels; ++c)
        {
            n.urgent.push_back(pick(4) == 0);
        }
        n.maxConstant = n.clocks == 3 ? 2 : 2 + pick(2);
        // A bounded network gives every clock an upper bound in every location, so no clock passes
        // maxConstant; randomAtom relies on this for its differences.
        n.bounded = n.clocks > 1 && pick(3) == 0;
        n.globalClock = n.clocks > 1 && pick(3) == 0;
        // The constant has to be final before the first invariant or guard is drawn, because both
        // take their ranges from it and the regions are cut at it.
        n.maxConstant = n.globalClock ? 3 : n.maxConstant;
        // Now and then clock 0 is never reset and every location bounds it:
        // loops that need time cannot go on for ever.
        const bool globalClock = n.globalClock;
        // Half the networks are larger, with fewer guards, so that searches
        // meet stored states again and loops pass through several states.
        const bool large = pick(2) == 0;
        const int processes = large ? 2 + pick(2) : 1 + pick(3);
        for (int p = 0; p < processes; ++p)
        {
            Process spec;
            spec.locations = large ? 3 + pick(2) : 2 + pick(2);
            for (int l = 0; l < spec.locations; ++l)
            {
                // Location 0 is where each process starts and is always normal. Of the others, one
                // in eight is committed and one in eight urgent.
                const int kind = l > 0 ? pick(8) : 7;
                spec.kinds.push_back(kind == 0 ? COMMITTED : kind == 1 ? URGENT : NORMAL);
                std::vector<ClockBound> invariant;
                for (int c = 0; c < n.clocks; ++c)
                {
                    if (n.bounded || (globalClock && c == 0) || pick(3) == 0)
                    {
                        ClockBound b;
                        b.clock = c;
                        b.op = pick(2) == 0 ? "<" : "<=";
                        // Bounds are at least 1, so the start with all clocks at 0 satisfies even
                        // a strict invariant and the graph of a network drawn here is not empty.
                        b.k = 1 + pick(n.maxConstant);
                        if (globalClock && c == 0)
                        {
                            b.op = "<=";
                            b.k = n.maxConstant;  // room for several rounds of a loop
                        }
                        invariant.push_back(b);
                    }
                }
                spec.invariants.push_back(invariant);
            }
            const int edges = large ? 3 + pick(6) : 1 + pick(4);
            for (int e = 0; e < edges; ++e)
            {
                Edge edge;
                // In a large network every location has an edge out.
                edge.source = large && e < spec.locations ? e : pick(spec.locations);
                edge.target = pick(spec.locations);
                // The guard may be empty: zero or one atom in a large network, up to two in a
                // small one.
                const int atoms = pick(large ? 2 : 3);
                for (int a = 0; a < atoms; ++a)
                {
                    edge.guard.push_back(randomAtom(random, n));
                }
                if (pick(4) == 0)
                {
                    edge.valueGuard = pick(3);
                }
                // A synchronisation needs a partner in another process, so a single process gets
                // no channels.
                if (processes > 1 && pick(large ? 3 : 2) == 0)
                {
                    edge.channel = pick(n.channels);
                    edge.send = pick(2) == 0;
                    if (n.urgent[size_t(edge.channel)])
                    {
                        // canDelay decides whether an urgent synchronisation is possible from the
                        // locations and v alone, without looking at clock guards. That is right
                        // only because such edges carry none, so an atom drawn above must go.
                        edge.guard.clear();
                    }
                }
                // Starting at 1 leaves the global clock out of all resets, so it measures the time
                // since the start.
                for (int c = globalClock ? 1 : 0; c < n.clocks; ++c)
                {
                    if (pick(2) == 0)
                    {
                        edge.resets.push_back(c);
                    }
                }
                // An edge that resets a clock often waits a time unit on it,
                // so that each round of a loop through it takes time.
                if (globalClock && !edge.resets.empty() && edge.channel < 0 && pick(2) == 0)
                {
                    ClockBound b;
                    b.clock = edge.resets[0];
                    b.op = ">=";
                    b.k = 1;
                    // Replaces the atoms drawn before. The edge waits one unit on a clock that it
                    // resets itself, so its uses are at least one time unit apart; with clock 0
                    // bounded by 3 it can be taken at most three times. Edges with a channel are
                    // left out, which keeps urgent ones free of clock guards.
                    edge.guard = {b};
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

    Predicate randomPredicate(std::mt19937& random, const Network& n, int depth)
    {
        auto pick = [&](int k) { return int(random() % uint32_t(k)); };
        // The number of processes is also the index of v in a node, since the locations come
        // first.
        const size_t P = n.processes.size();
        // At depth 0 only the three simple kinds can be drawn, which ends the recursion; above
        // that, negation, conjunction and disjunction are as likely as each of them.
        const int kind = depth == 0 ? pick(3) : pick(6);
        if (kind == 0)
        {
            const int p = pick(int(P));
            const int l = pick(n.processes[size_t(p)].locations);
            // The lambda copies the numbers it needs, so the predicate stays usable after the
            // network is gone. The same holds for the other kinds.
            return {"P" + std::to_string(p) + ".L" + std::to_string(l),
                    [p, l](const Node& s) { return s[size_t(p)] == l; }};
        }
        if (kind == 1)
        {
            const int32_t c = pick(3);
            return {"v == " + std::to_string(c), [c, P](const Node& s) { return s[P] == c; }};
        }
        if (kind == 2)
        {
            // Taken from the same source as the guards, so its constant stays within maxConstant
            // and a difference appears only in a bounded network.
            const ClockBound b = randomAtom(random, n);
            const size_t clockBase = P + 1;
            const int32_t m = n.maxConstant;
            return {atomText(b), [b, clockBase, m](const Node& s) { return atomHolds(b, s, clockBase, m); }};
        }
        Predicate a = randomPredicate(random, n, depth - 1);
        if (kind == 3)
        {
            return negation(a);
        }
        Predicate b = randomPredicate(random, n, depth - 1);
        if (kind == 4)
        {
            return conjunction(a, b);
        }
        return disjunction(a, b);
    }

    // k must not exceed maxConstant: with 2 as the largest constant, a clock at 4 counts as 5 in
    // doubled units, and x > 3 would compare 5 with 6 and fail. A negative other gives an atom on
    // one clock; a difference needs both clocks to stay within maxConstant.
    Predicate clockPredicate(const Network& n, int clock, const std::string& op, int32_t k, int other)
    {
        ClockBound b;
        b.clock = clock;
        b.other = other;
        b.op = op;
        b.k = k;
        const size_t clockBase = n.processes.size() + 1;
        const int32_t m = n.maxConstant;
        return {atomText(b), [b, clockBase, m](const Node& s) { return atomHolds(b, s, clockBase, m); }};
    }

    Predicate locationPredicate(int process, int location)
    {
        return {"P" + std::to_string(process) + ".L" + std::to_string(location),
                [process, location](const Node& s) { return s[size_t(process)] == location; }};
    }

    Predicate conjunction(const Predicate& a, const Predicate& b)
    {
        // The parentheses keep the grouping when the text is put into a larger predicate, so text
        // and test go on meaning the same.
        return {"(" + a.text + " && " + b.text + ")", [a, b](const Node& s) { return a.holds(s) && b.holds(s); }};
    }

    Predicate disjunction(const Predicate& a, const Predicate& b)
    {
        return {"(" + a.text + " || " + b.text + ")", [a, b](const Node& s) { return a.holds(s) || b.holds(s); }};
    }

    Predicate negation(const Predicate& a)
    {
        return {"!(" + a.text + ")", [a](const Node& s) { return !a.holds(s); }};
    }

    // Searches breadth first from the start, where every process is in location 0 and v and all
    // clocks are 0. The search ends because locations, v, integer parts and ranks each take
    // finitely many values.
    RegionGraph::RegionGraph(const Network& n) : network(n), clockBase(n.processes.size() + 1)
    {
        const Node initial(clockBase + 2 * size_t(n.clocks), 0);
        if (!invariantsHold(initial))
        {
            // Leaves the graph empty if the start itself breaks an invariant. Then nothing is
            // reachable, alwaysPossibly is false, and leadsTo is true for want of a starting node.
            return;
        }
        std::deque<size_t> work;
        // Returns the number of a node, adding it first if it is new. Every new node gets its
        // entry in nodes, successors and delayed at once, which keeps the three aligned, and it is
        // queued exactly once.
        auto offer = [&](const Node& s) {
            auto found = index.find(s);
            if (found != index.end())
            {
                return found->second;
            }
            const size_t i = nodes.size();
            nodes.push_back(s);
            index[s] = i;
            successors.emplace_back();
            delayed.push_back(-1);
            work.push_back(i);
            return i;
        };
        offer(initial);
        while (!work.empty())
        {
            const size_t i = work.front();
            work.pop_front();
            // A copy, because offer may grow nodes and move its elements while this one is still
            // in use.
            const Node s = nodes[i];
            for (const Node& t : discreteSuccessors(s))
            {
                const size_t j = offer(t);
                successors[i].push_back(j);
            }
            if (canDelay(s))
            {
                const Node t = delaySuccessor(s);
                // The link stays at -1 if time must not pass or the next region breaks an
                // invariant. If every clock is already above maxConstant the next region is the
                // node itself, and a link from a node to itself is how the queries recognise
                // unbounded delay.
                if (invariantsHold(t))
                {
                    delayed[i] = int64_t(offer(t));
                }
            }
        }
    }

    // Time stands still if some process is in an urgent or committed location, or if two processes
    // could synchronise on an urgent channel right now.
    bool RegionGraph::canDelay(const Node& s) const
    {
        const size_t P = network.processes.size();
        for (size_t p = 0; p < P; ++p)
        {
            if (network.processes[p].kinds[size_t(s[p])] != NORMAL)
            {
                return false;
            }
        }
        // Checks location and v but no clock guard, which is enough as long as edges on urgent
        // channels have none.
        auto enabled = [&](const Edge& e, size_t p) {
            return s[p] == e.source && e.channel >= 0 && network.urgent[size_t(e.channel)] &&
                   (e.valueGuard < 0 || s[P] == e.valueGuard);
        };
        for (size_t p = 0; p < P; ++p)
        {
            for (const Edge& e : network.processes[p].edges)
            {
                if (!e.send || !enabled(e, p))
                {
                    continue;
                }
                for (size_t q = 0; q < P; ++q)
                {
                    for (const Edge& f : network.processes[q].edges)
                    {
                        // The partner must be a receiving edge of another process on the same
                        // channel; a sender alone does not stop time.
                        if (q != p && !f.send && f.channel == e.channel && enabled(f, q))
                        {
                            return false;
                        }
                    }
                }
            }
        }
        return true;
    }

    bool RegionGraph::invariantsHold(const Node& s) const
    {
        for (size_t p = 0; p < network.processes.size(); ++p)
        {
            // The invariant of each process's current location must hold; an empty one always
            // does.
            if (!guardHolds(network.processes[p].invariants[size_t(s[p])], s))
            {
                return false;
            }
        }
        return true;
    }

    bool RegionGraph::guardHolds(const std::vector<ClockBound>& guard, const Node& s) const
    {
        for (const ClockBound& b : guard)
        {
            if (!atomHolds(b, s, clockBase, network.maxConstant))
            {
                return false;
            }
        }
        return true;
    }

    // Changes the node without testing anything: the caller has checked the guards on the old node
    // and checks the invariants afterwards. A reset can leave gaps in the ranks, so the result
    // must be normalised before it is compared with other nodes.
    void RegionGraph::apply(const Edge& e, size_t process, Node& s) const
    {
        s[process] = e.target;
        for (int c : e.resets)
        {
            s[clockBase + 2 * size_t(c)] = 0;
            s[clockBase + 2 * size_t(c) + 1] = 0;
        }
        if (e.assign >= 0)
        {
            // The variable v sits just before the clock entries.
            s[clockBase - 1] = e.assign;
        }
    }

    std::vector<Node> RegionGraph::discreteSuccessors(const Node& s) const
    {
        const size_t P = network.processes.size();
        auto committed = [&](size_t p) { return network.processes[p].kinds[size_t(s[p])] == COMMITTED; };
        // While some process is in a committed location, a transition counts only if at least one
        // such process takes part in it.
        bool anyCommitted = false;
        for (size_t p = 0; p < P; ++p)
        {
            anyCommitted = anyCommitted || committed(p);
        }
        auto enabled = [&](const Edge& e, size_t p) {
            return s[p] == e.source && guardHolds(e.guard, s) && (e.valueGuard < 0 || s[P] == e.valueGuard);
        };
        std::vector<Node> out;
        // Normalises before testing and storing, and drops a target whose invariants fail. A
        // transition into such a location is thereby treated as not enabled.
        auto offer = [&](Node t) {
            normalise(t, clockBase, network.clocks);
            if (invariantsHold(t))
            {
                out.push_back(t);
            }
        };
        for (size_t p = 0; p < P; ++p)
        {
            for (const Edge& e : network.processes[p].edges)
            {
                if (!enabled(e, p))
                {
                    continue;
                }
                if (e.channel < 0)
                {
                    if (!anyCommitted || committed(p))
                    {
                        Node t = s;
                        apply(e, p, t);
                        offer(t);
                    }
                    continue;
                }
                // Receiving edges are skipped here because each pair is found from its sender;
                // handling both ends would list every synchronisation twice.
                if (!e.send)
                {
                    continue;
                }
                for (size_t q = 0; q < P; ++q)
                {
                    if (q == p || (anyCommitted && !committed(p) && !committed(q)))
                    {
                        continue;
                    }
                    for (const Edge& f : network.processes[q].edges)
                    {
                        if (f.channel != e.channel || f.send || !enabled(f, q))
                        {
                            continue;
                        }
                        // Both guards were tested on s, before either update. The sender's update
                        // runs first, so if it sets v to 1 and the receiver sets it to 2, the
                        // result is 2.
                        Node t = s;
                        apply(e, p, t);
                        apply(f, q, t);
                        offer(t);
                    }
                }
            }
        }
        return out;
    }

    // Gives the region entered next as time passes, not one at a chosen distance. Waiting longer
    // means following this step repeatedly, so no region in between is skipped.
    Node RegionGraph::delaySuccessor(const Node& s) const
    {
        const int32_t M = network.maxConstant;
        Node t = s;
        auto integer = [&](int c) -> int32_t& { return t[clockBase + 2 * size_t(c)]; };
        auto rank = [&](int c) -> int32_t& { return t[clockBase + 2 * size_t(c) + 1]; };
        bool anyBounded = false;
        bool anyInteger = false;
        int32_t top = 0;
        for (int c = 0; c < network.clocks; ++c)
        {
            if (integer(c) <= M)
            {
                anyBounded = true;
                anyInteger = anyInteger || rank(c) == 0;
                // Clocks above maxConstant are ignored throughout; among the others, top is the
                // largest rank and marks the clocks that reach their next integer first.
                top = std::max(top, rank(c));
            }
        }
        if (!anyBounded)
        {
            // With every clock beyond the constants, further delay changes nothing that can be
            // observed, and the node is its own successor.
            return t;
        }
        if (anyInteger)
        {
            // The clocks on an integer leave it with the smallest fraction.
            for (int c = 0; c < network.clocks; ++c)
            {
                if (integer(c) > M)
                {
                    continue;
                }
                if (rank(c) > 0)
                {
                    // Makes room for rank 1. With maxConstant 2, x = 1 exactly and y in (0, 1)
                    // with rank 1, x gets rank 1 and y moves up to 2: x has just left its integer,
                    // so its fraction is smaller.
                    rank(c) += 1;
                }
                else if (integer(c) == M)
                {
                    // A clock that leaves the largest constant goes straight to the region above
                    // it, with rank 0. That is the one spelling of this region, so nodes differing
                    // only in how far a clock is beyond compare as equal.
                    integer(c) = M + 1;
                }
                else
                {
                    rank(c) = 1;
                }
            }
        }
        else
        {
            // The clocks with the largest fraction reach the next integer.
            for (int c = 0; c < network.clocks; ++c)
            {
                // Continues the example: y has the top rank 2 and arrives at exactly 1, while x
                // keeps rank 1 and stays inside (1, 2). Clocks with equal ranks arrive together.
                if (integer(c) <= M && rank(c) == top)
                {
                    integer(c) += 1;
                    rank(c) = 0;
                }
            }
        }
        // Gaps remain if, for example, the only clock on an integer was at maxConstant: the other
        // ranks moved up to start at 2, and nobody took rank 1.
        normalise(t, clockBase, network.clocks);
        return t;
    }

    // A node is deadlocked if no transition is possible in it or after any delay from it. The walk
    // along the delay links ends, because a chain of delays does not come back to an earlier node
    // except by the link of a node to itself.
    bool RegionGraph::deadlocked(size_t i) const
    {
        size_t j = i;
        for (;;)
        {
            if (!successors[j].empty())
            {
                return false;
            }
            if (delayed[j] < 0 || size_t(delayed[j]) == j)
            {
                return true;
            }
            j = size_t(delayed[j]);
        }
    }

    bool RegionGraph::reachable(const Predicate& p) const
    {
        return std::any_of(nodes.begin(), nodes.end(), [&](const Node& s) { return p.holds(s); });
    }

    bool RegionGraph::deadlockReachable() const
    {
        // Uses a predicate that holds everywhere, so any deadlocked node counts.
        return deadlockReachable({"true", [](const Node&) { return true; }});
    }

    bool RegionGraph::deadlockReachable(const Predicate& p) const
    {
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            // The predicate is asked of the node itself, not of the later ones in its delay chain.
            // Those are nodes of their own and get their own turn.
            if (p.holds(nodes[i]) && deadlocked(i))
            {
                return true;
            }
        }
        return false;
    }

    // True if some run from the start keeps phi until it deadlocks or goes on for ever. The start
    // is node 0, because the constructor offers it first.
    bool RegionGraph::alwaysPossibly(const Predicate& phi) const
    {
        if (nodes.empty() || !phi.holds(nodes[0]))
        {
            return false;
        }
        return alwaysPossiblyFrom({0}, phi);
    }

    // The property fails exactly if, from some reachable node with p but not q, a run can avoid q
    // to its end or for ever. Every node in the graph is reachable, so all of them are possible
    // starts; if none qualifies, the property holds.
    bool RegionGraph::leadsTo(const Predicate& p, const Predicate& q) const
    {
        const Predicate notQ = negation(q);
        std::vector<size_t> starts;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (p.holds(nodes[i]) && notQ.holds(nodes[i]))
            {
                starts.push_back(i);
            }
        }
        return starts.empty() || !alwaysPossiblyFrom(starts, notQ);
    }

    // Works in three stages: restrict the graph to phi, mark the nodes where a run can stay for
    // good, then search from the starts for a marked node. A run stays for good by endless delay,
    // by a deadlock or by a cycle; a cycle counts whether or not time passes on it.
    bool RegionGraph::alwaysPossiblyFrom(const std::vector<size_t>& starts, const Predicate& phi) const
    {
        const size_t N = nodes.size();
        std::vector<bool> in(N);
        for (size_t i = 0; i < N; ++i)
        {
            in[i] = phi.holds(nodes[i]);
        }
        // Edges of the graph restricted to phi; the delay self-loop above
        // every constant is left out (it is time divergence, found below).
        std::vector<std::vector<size_t>> out(N);
        for (size_t i = 0; i < N; ++i)
        {
            if (!in[i])
            {
                continue;
            }
            for (size_t j : successors[i])
            {
                if (in[j])
                {
                    out[i].push_back(j);
                }
            }
            if (delayed[i] >= 0 && size_t(delayed[i]) != i && in[size_t(delayed[i])])
            {
                out[i].push_back(size_t(delayed[i]));
            }
        }

        std::vector<bool> witness(N, false);
        for (size_t i = 0; i < N; ++i)
        {
            if (!in[i])
            {
                continue;
            }
            if (delayed[i] >= 0 && size_t(delayed[i]) == i)
            {
                witness[i] = true;  // time diverges inside phi
                continue;
            }
            // The run ends here, but time may still pass, so phi has to hold along the whole
            // remaining delay chain. If a later region of the chain violates phi, the node is no
            // witness.
            if (deadlocked(i))
            {
                bool keeps = true;
                for (int64_t j = int64_t(i); keeps && j >= 0; j = delayed[size_t(j)])
                {
                    keeps = in[size_t(j)];
                    // A missing link is -1, which as an unsigned number equals no index; the loop
                    // condition then ends the walk. The break is for a final node that links to
                    // itself.
                    if (size_t(delayed[size_t(j)]) == size_t(j))
                    {
                        break;
                    }
                }
                witness[i] = keeps;
            }
        }

        // Strongly connected components (Tarjan, iterative): a component with
        // more than one node, or a node with a self-loop, carries a cycle,
        // which takes a transition since delays alone never return.
        std::vector<int64_t> number(N, -1), low(N, 0);
        std::vector<bool> onStack(N, false);
        std::vector<size_t> stack;
        int64_t counter = 0;
        for (size_t root = 0; root < N; ++root)
        {
            if (!in[root] || number[root] >= 0)
            {
                continue;
            }
            // Each frame holds a node and the position of its next outgoing edge, so the search
            // needs no recursion and its depth is not limited by the call stack.
            std::vector<std::pair<size_t, size_t>> frames{{root, 0}};
            number[root] = low[root] = counter++;
            stack.push_back(root);
            onStack[root] = true;
            while (!frames.empty())
            {
                const size_t u = frames.back().first;
                size_t& next = frames.back().second;
                if (next < out[u].size())
                {
                    // The position is advanced before a frame is added, because emplace_back may
                    // move the frames and leave next dangling.
                    const size_t w = out[u][next++];
                    if (number[w] < 0)
                    {
                        number[w] = low[w] = counter++;
                        stack.push_back(w);
                        onStack[w] = true;
                        frames.emplace_back(w, 0);
                    }
                    else if (onStack[w])
                    {
                        low[u] = std::min(low[u], number[w]);
                    }
                    continue;
                }
                frames.pop_back();
                if (!frames.empty())
                {
                    const size_t parent = frames.back().first;
                    // Hands the result of the finished node to the one below it, as the return
                    // from a recursive call would.
                    low[parent] = std::min(low[parent], low[u]);
                }
                // Unless a node reached nothing older than itself, it is not the root of its
                // component and stays on the stack until the root is finished.
                if (low[u] != number[u])
                {
                    continue;
                }
                std::vector<size_t> component;
                for (;;)
                {
                    const size_t w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component.push_back(w);
                    if (w == u)
                    {
                        break;
                    }
                }
                // A single node needs an edge to itself. Such an edge is a transition, since the
                // delay links of nodes to themselves were left out of this graph.
                const bool cyclic = component.size() > 1 ||
                                    std::find(out[u].begin(), out[u].end(), u) != out[u].end();
                if (cyclic)
                {
                    for (size_t w : component)
                    {
                        witness[w] = true;
                    }
                }
            }
        }

        // Forward from the starts inside phi: some witness reached?
        std::vector<bool> seen(N, false);
        std::vector<size_t> work;
        for (size_t s : starts)
        {
            // Starts outside phi are skipped. Nodes are marked when they are pushed, so none
            // enters the work list twice.
            if (in[s] && !seen[s])
            {
                seen[s] = true;
                work.push_back(s);
            }
        }
        while (!work.empty())
        {
            const size_t u = work.back();
            work.pop_back();
            // The edges followed here stay inside phi, so reaching a witness gives a complete run
            // from a start that keeps phi throughout.
            if (witness[u])
            {
                return true;
            }
            for (size_t w : out[u])
            {
                if (!seen[w])
                {
                    seen[w] = true;
                    work.push_back(w);
                }
            }
        }
        return false;
    }
}
