// Verdicts of the model checker against the region-graph reference on random
// small networks where timing matters: strict and non-strict guards and
// invariants, resets, urgent and committed locations, clock atoms in the
// properties. Every property kind is asked under search orders,
// extrapolation modes, both matrix representations, space reduction levels
// and with and without traces, none of which may change a verdict.
#include "checker_fixture.h"
#include "region_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>
#include <random>
#include <string>

namespace
{
    using audit::Predicate;
    using audit::RegionGraph;

    struct Combination
    {
        ctest::Options options;
        std::string text() const
        {
            return "order " + std::to_string(options.order) + " extrapolation " +
                   std::to_string(options.extrapolation) + " representation " +
                   std::to_string(options.representation) + " reduction " + std::to_string(options.reduction) +
                   " trace " + std::to_string(options.traceKind) + " criterion " + std::to_string(options.criterion) +
                   " hash " + std::to_string(options.hashSize) + " reuse " + std::to_string(options.reuse);
        }
    };

    /**
     * Options that must not change a verdict. Mostly exact zones; now and then
     * bit-state hashing or convex hulls, whose one-sided answers are checked,
     * and optimal traces, whose cost-guided search must answer the same. The
     * fastest trace is refused for clock differences, so bounded networks
     * take the shortest; they are also the networks whose zone graph stays
     * finite without extrapolation.
     */
    Combination randomCombination(std::mt19937& random, bool differences)
    {
        auto pick = [&](int n) { return int32_t(random() % uint32_t(n)); };
        static const int32_t modes[] = {0, 2, 3, 4};
        static const int32_t representations[] = {0, 1, 0, 1, 0, 1, 2, 3};
        Combination c;
        c.options.order = pick(3);
        c.options.extrapolation = modes[pick(4)];
        if (differences && pick(4) == 0)
        {
            c.options.extrapolation = 1;  // every clock bounded: the zone graph is finite without extrapolation
        }
        c.options.representation = representations[pick(8)];
        c.options.reduction = pick(3);
        c.options.traceKind = pick(4) == 0 ? 2 : pick(2);
        // Small tables crowd the hash chains and, for bit-state hashing, collide.
        static const int32_t hashSizes[] = {4, 8, 20};
        c.options.hashSize = hashSizes[pick(3)];
        c.options.reuse = pick(4) != 0;
        if (c.options.traceKind == 2)
        {
            c.options.criterion = differences || pick(2) == 0 ? 3 : 1;
            c.options.order = pick(4) == 0 ? 4 : c.options.order;
        }
        return c;
    }

    /** Whether the checker found what the property's search looks for: a witness or a counterexample. */
    bool foundOf(int32_t kind, int32_t status)
    {
        return (kind == 1 || kind == 2) ? status == 2 : status == 3;
    }

    struct Audit
    {
        ctest::Checker& checker;
        const Combination& combination;
        const std::string& where;
        bool differences;

        /** Asks the property; the expected answer is whether its search must find something. */
        void expect(const std::string& property, int32_t kind, bool found)
        {
            const int32_t representation = combination.options.representation;
            base::Pointer<ctest::RecordingJob> job;
            try
            {
                job = checker.check(property);
            }
            catch (const ctest::JobFailure&)
            {
                // Bit-state hashing is refused where the extrapolation is inexact.
                ASSERT_EQ(2, representation) << property << "\n" << combination.text() << "\n" << where;
                return;
            }
            const int32_t status = job->status();
            // Hulls may find what does not exist; hashing may miss what does.
            const bool approximation = representation == 2 || representation == 3;
            const bool uncertainAllowed = combination.options.extrapolation == 4 && kind != 0 && kind != 1;
            const bool deadlockAllowed = combination.options.extrapolation == 4 &&
                                         property.find("deadlock") != std::string::npos;
            // Local and lower/upper extrapolation are not exact with clock differences.
            const bool differencesAllowed = combination.options.extrapolation >= 3 && differences;
            ASSERT_TRUE(status == 2 || status == 3 ||
                        (status == 4 && (approximation || uncertainAllowed || deadlockAllowed || differencesAllowed)))
                << property << " status " << status << "\n" << combination.text() << "\n" << where;
            if (status == 4)
            {
                return;  // an abstraction found something that may not exist: no claim to check
            }
            EXPECT_EQ(found, foundOf(kind, status))
                << property << " status " << status << "\n" << combination.text() << "\n" << where;
        }
    };

    audit::ClockBound bound(int clock, const std::string& op, int32_t k)
    {
        audit::ClockBound b;
        b.clock = clock;
        b.op = op;
        b.k = k;
        return b;
    }

    /** One process over the given clocks, its locations normal unless listed urgent. */
    audit::Network single(int clocks, int locations, std::vector<std::vector<audit::ClockBound>> invariants,
                          std::vector<audit::Edge> edges, std::vector<int> urgent = {})
    {
        audit::Network n;
        n.clocks = clocks;
        n.channels = 1;
        n.urgent = {false};
        n.maxConstant = 3;
        audit::Process p;
        p.locations = locations;
        p.kinds.assign(size_t(locations), audit::NORMAL);
        for (int l : urgent)
        {
            p.kinds[size_t(l)] = audit::URGENT;
        }
        invariants.resize(size_t(locations));
        p.invariants = invariants;
        p.edges = edges;
        n.processes.push_back(p);
        return n;
    }

    audit::Edge edge(int source, int target, std::vector<audit::ClockBound> guard, std::vector<int> resets = {})
    {
        audit::Edge e;
        e.source = source;
        e.target = target;
        e.guard = guard;
        e.resets = resets;
        return e;
    }

    // Worked by hand: the reference and the checker must both give these
    // answers on the points where dense time makes the semantics subtle.
    TEST(VerdictAudit, WorkedCases)
    {
        const audit::Network strictBound = single(1, 1, {{bound(0, "<", 2)}}, {});
        const audit::Network guardLater = single(1, 2, {}, {edge(0, 1, {bound(0, ">=", 2)})});
        const audit::Network idle = single(1, 1, {}, {});
        const audit::Network zeno = single(1, 1, {}, {edge(0, 0, {})});
        // x1 is reset by the loop, which needs x1 >= 1 each time round, while x0 never is.
        const audit::Network slowLoop = single(2, 1, {{bound(0, "<=", 2)}}, {edge(0, 0, {bound(1, ">=", 1)}, {1})});
        // The same with room for a second round: the zones after one and two
        // rounds intersect, and only following the loop backwards shows that
        // it cannot be taken for ever below x0 == 3.
        const audit::Network slowerLoop = single(2, 1, {{bound(0, "<=", 3)}}, {edge(0, 0, {bound(1, ">=", 1)}, {1})});
        // L1 is urgent and entered with an unbounded zone: time cannot pass there.
        const audit::Network urgentPassage = single(1, 3, {}, {edge(0, 1, {}), edge(1, 2, {})}, {1});
        const audit::Network urgentStart = single(1, 2, {}, {edge(0, 1, {bound(0, ">=", 1)})}, {0});
        const audit::Network timeLock = single(1, 1, {{bound(0, "<=", 3)}}, {});
        const audit::Predicate always = audit::negation(audit::locationPredicate(0, 5));
        auto clock = [](const audit::Network& n, int c, const std::string& op, int32_t k) {
            return audit::clockPredicate(n, c, op, k);
        };
        struct Case
        {
            const char* name;
            const audit::Network* network;
            std::string property;
            int32_t kind;
            bool found;  // a witness of E<>/E[], a counterexample of A[]/A<>/-->
            std::function<bool(const RegionGraph&)> reference;
        };
        const std::vector<Case> cases = {
            // Creeping towards a strict invariant bound ends in a time-lock: maximal.
            {"strict_invariant_bound", &strictBound, "E[] x0 < 2", 2, true,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(strictBound, 0, "<", 2)); }},
            {"strict_invariant_deadlock", &strictBound, "E<> deadlock", 1, true,
             [](const RegionGraph& g) { return g.deadlockReachable(); }},
            // Creeping towards x0 == 1 while a transition waits at 2 is no maximal run.
            {"creeping_is_not_maximal", &guardLater, "E[] x0 < 1", 2, false,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(guardLater, 0, "<", 1)); }},
            {"transition_after_waiting", &guardLater, "E[] x0 <= 2 || P0.L1", 2, true,
             [&](const RegionGraph& g) {
                 return g.alwaysPossibly(audit::disjunction(clock(guardLater, 0, "<=", 2), audit::locationPredicate(0, 1)));
             }},
            // L1 has no transition: a deadlock once time passes 2.
            {"deadlock_after_transition", &guardLater, "A[] not deadlock", 0, true,
             [](const RegionGraph& g) { return g.deadlockReachable(); }},
            // Time diverges: every maximal run passes any bound.
            {"time_diverges", &idle, "A<> x0 > 3", 3, false,
             [&](const RegionGraph& g) { return !g.eventually(clock(idle, 0, ">", 3)); }},
            {"time_diverges_inside", &idle, "E[] x0 >= 0", 2, true,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(idle, 0, ">=", 0)); }},
            // A loop without time passing is a run for E[].
            {"zeno_loop", &zeno, "E[] x0 < 1", 2, true,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(zeno, 0, "<", 1)); }},
            // The loop needs a time unit each round and x0 must stay below 2.
            {"loop_needs_time", &slowLoop, "E[] x0 < 2", 2, false,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(slowLoop, 0, "<", 2)); }},
            // With x0 == 2 allowed, the time-lock at 2 ends a run that keeps it.
            {"loop_then_time_lock", &slowLoop, "E[] x0 <= 2", 2, true,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(slowLoop, 0, "<=", 2)); }},
            {"loop_confirmation_rejects", &slowerLoop, "E[] x0 < 3", 2, false,
             [&](const RegionGraph& g) { return g.alwaysPossibly(clock(slowerLoop, 0, "<", 3)); }},
            {"urgent_zone_unbounded", &urgentPassage, "P0.L1 --> P0.L2", 4, false,
             [](const RegionGraph& g) { return !g.leadsTo(audit::locationPredicate(0, 1), audit::locationPredicate(0, 2)); }},
            {"urgent_blocks_waiting", &urgentStart, "E<> P0.L1", 1, false,
             [](const RegionGraph& g) { return g.reachable(audit::locationPredicate(0, 1)); }},
            {"urgent_deadlock", &urgentStart, "E<> deadlock", 1, true,
             [](const RegionGraph& g) { return g.deadlockReachable(); }},
            // Every maximal run ends in the time-lock at 3, passing every earlier point.
            {"time_lock_reached", &timeLock, "A<> x0 == 3", 3, false,
             [&](const RegionGraph& g) { return !g.eventually(clock(timeLock, 0, "==", 3)); }},
            {"non_convex_passed", &timeLock, "E[] (x0 < 1 || x0 > 1)", 2, false,
             [&](const RegionGraph& g) {
                 return g.alwaysPossibly(audit::disjunction(clock(timeLock, 0, "<", 1), clock(timeLock, 0, ">", 1)));
             }},
            // x0 == 2 is reached after x0 == 1 and never sees it again.
            {"leads_to_from_later_point", &timeLock, "P0.L0 --> x0 == 1", 4, true,
             [&](const RegionGraph& g) {
                 return !g.leadsTo(audit::locationPredicate(0, 0), clock(timeLock, 0, "==", 1));
             }},
            {"leads_to_from_earlier_points", &timeLock, "x0 <= 1 --> x0 == 1", 4, false,
             [&](const RegionGraph& g) { return !g.leadsTo(clock(timeLock, 0, "<=", 1), clock(timeLock, 0, "==", 1)); }},
            {"always_true_leads", &timeLock, "P0.L0 --> x0 == 3", 4, false,
             [&](const RegionGraph& g) { return !g.leadsTo(always, clock(timeLock, 0, "==", 3)); }},
        };
        for (const Case& c : cases)
        {
            const RegionGraph graph(*c.network);
            EXPECT_EQ(c.found, c.reference(graph)) << c.name;
            ctest::Checker checker(audit::modelText(*c.network));
            base::Pointer<ctest::RecordingJob> job = checker.check(c.property);
            EXPECT_EQ(c.found, foundOf(c.kind, job->status())) << c.name << ": " << c.property;
        }
    }

    TEST(VerdictAudit, RandomNetworksAgainstTheRegionGraph)
    {
#ifdef NDEBUG
        int networks = 300;
#else
        int networks = 25;
#endif
        uint32_t seed = 20261219;
        // A longer soak: VERDICT_AUDIT_NETWORKS networks from VERDICT_AUDIT_SEED on, every failure reported.
        const char* soak = std::getenv("VERDICT_AUDIT_NETWORKS");
        const char* first = std::getenv("VERDICT_AUDIT_SEED");
        if (soak != nullptr)
        {
            networks = std::atoi(soak);
        }
        if (first != nullptr)
        {
            seed = uint32_t(std::strtoul(first, nullptr, 10));
        }
        for (int m = 0; m < networks; ++m)
        {
            std::mt19937 random(seed + uint32_t(m));
            const audit::Network network = audit::randomNetwork(random);
            const std::string model = audit::modelText(network);
            const RegionGraph graph(network);
            const std::string where = "seed " + std::to_string(seed + uint32_t(m)) + "\n" + model;
            const Combination combination = randomCombination(random, network.bounded);
            ctest::Checker checker(model, combination.options);
            ASSERT_EQ("", checker.firstError()) << where;
            Audit audit{checker, combination, where, network.bounded};

            audit.expect("E<> deadlock", 1, graph.deadlockReachable());
            audit.expect("A[] not deadlock", 0, graph.deadlockReachable());
            for (int round = 0; round < 2; ++round)
            {
                const Predicate p = audit::randomPredicate(random, network, 2);
                audit.expect("E<> " + p.text, 1, graph.reachable(p));
                audit.expect("A[] " + p.text, 0, graph.reachable(audit::negation(p)));
                // The deadlock predicate narrows a zone to its deadlocked valuations.
                audit.expect("E<> deadlock && (" + p.text + ")", 1, graph.deadlockReachable(p));
                audit.expect("A[] (not deadlock) || (" + p.text + ")", 0, graph.deadlockReachable(audit::negation(p)));

                // Where clock 0 is never reset, runs that keep it below its
                // bound must loop without letting much time pass: that asks
                // the loop confirmation rather than the time-lock.
                const bool early = network.globalClock && random() % 2 == 0;
                const Predicate before = audit::clockPredicate(network, 0, "<", network.maxConstant);
                const Predicate after = audit::negation(before);
                Predicate phi = audit::randomPredicate(random, network, 2);
                phi = early ? audit::conjunction(phi, before) : phi;
                audit.expect("E[] " + phi.text, 2, graph.alwaysPossibly(phi));
                Predicate psi = audit::randomPredicate(random, network, 2);
                psi = early ? audit::disjunction(psi, after) : psi;
                audit.expect("A<> " + psi.text, 3, !graph.eventually(psi));

                const Predicate left = audit::randomPredicate(random, network, 1);
                Predicate right = audit::randomPredicate(random, network, 2);
                right = early ? audit::disjunction(right, after) : right;
                audit.expect(left.text + " --> " + right.text, 4, !graph.leadsTo(left, right));
            }
            EXPECT_TRUE(checker.allStatesReturned()) << combination.text() << "\n" << where;
            if (HasFailure() && soak == nullptr)
            {
                return;
            }
        }
    }
}
