// The deadlock predicate and its negation on hand-made states of tiny
// models, and on the stored states of random one- and two-clock models
// against a point check that tries every transition now and after delays.
#include "search_fixture.h"

#include "foundation/exceptions.h"
#include "model/registries.h"
#include "verifier/deadlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    /** A compiled model, the deadlock predicate and its negation over its registry. */
    struct Predicates
    {
        // The search comes first because the predicates are made from its registry and system. The
        // negation is then obtained from the predicate itself, so both refer to the same model.
        explicit Predicates(const std::string& text, const FactoryOptions& o = vtest::defaultOptions())
            : search(text, o)
        {
            deadlock = new DeadlockExpr(&search.registry, search.system);
            notDeadlock = deadlock->negate();
        }

        /** The initial state with time let pass (within the invariants). */
        SymbolicState* delayedInitial()
        {
            // The state comes from the pool and the caller has to give it back; the tests do so by
            // wrapping it in a StateGuard.
            SymbolicState* s = search.system->getInitialState();
            // Time may not pass in an urgent or committed location, so there the initial state is
            // returned as it is.
            if (!s->isUrgentOrCommitted())
            {
                s->delay();
                // Letting time pass lifts the upper bounds on the clocks, so the invariants must
                // be applied afterwards. In the other order the zone would keep points beyond
                // them.
                s->applyInvariants();
            }
            return s;
        }

        /** States taken from the pool and not given back. */
        uint32_t outstanding() const
        {
            // With all copies returned, this equals the number of states that the test itself
            // still holds, which is how the tests notice a copy that a predicate kept.
            return search.system->getStateCount() - search.system->getFreeStateCount();
        }

        /** Copies of the states the last search stored, each from the pool (the caller releases them). */
        std::vector<SymbolicState*> storedStates()
        {
            std::vector<SymbolicState*> states;
            // The list may yield no enumerator, and the loop condition covers that, giving an
            // empty result.
            std::unique_ptr<pipeline::Source<SymbolicStateReference*>> stored(
                search.pipeline->getPassedWaitingList()->enumerate());
            SymbolicStateReference* reference = nullptr;
            while (stored && stored->tryGet(&reference))
            {
                // The contents are written into a pool state before the reference is released, so
                // the copy no longer depends on the reference.
                SymbolicState* s = search.system->allocateState();
                reference->writeTo(s);
                reference->release(false);
                states.push_back(s);
            }
            return states;
        }

        // Declared before the predicates so that it is constructed first and destroyed last; they
        // are built over its registry and system.
        vtest::Search search;
        ExpressionPtr deadlock;
        ExpressionPtr notDeadlock;
    };

    /** The zone's point x (and y when the model has two clocks). */
    bool contains(const dbm::fed_t& zone, double x, double y = 0)
    {
        // Entry 0 is the zone's reference clock, which is always 0. With one clock the dimension
        // is 2, so y is passed over.
        const double point[3] = {0, x, y};
        return zone.containsPoint(point, zone.getDimension());
    }

    // A row states the answer and also sample points on either side of the split. An empty list of
    // points in the enabling part further says that the negation must answer 0.
    struct HandCase
    {
        const char* name;
        const char* model;
        bool delayed;            // the initial state with time let pass
        bool deadlocked;         // DeadlockExpr's answer
        std::vector<double> in;  // points of x in the deadlocked part
        std::vector<double> out; // points of x (in the zone) in the enabling part
    };

    // In guard_with_delay time can pass freely, so from x = 0 the guard 2 <= x <= 3 is still ahead
    // and the point is enabling. From 3.5 it can no longer be met, so the deadlocked part is x >
    // 3. In urgent_below_lower_bound the same waiting is forbidden, and x = 0 is deadlocked
    // although the guard would hold one unit later.
    const HandCase handCases[] = {
        {"no_transition", "clock x; process P() { state A; init A; } system P;", true, true, {0, 3, 100}, {}},
        {"clock_free_guard",
         "clock x; int i; process P() { state A, B; init A; trans A -> B { guard i == 0; }, A -> B { guard x > 2; }; }"
         " system P;",
         true, false, {}, {0, 1, 5}},
        {"guard_with_delay",
         "clock x; process P() { state A, B; init A; trans A -> B { guard x >= 2 && x <= 3; }; } system P;", true,
         true, {3.5, 10}, {0, 2, 3}},
        {"urgent_below_lower_bound",
         "clock x; process P() { state A, B; urgent A; init A; trans A -> B { guard x >= 1; }; } system P;", false,
         true, {0}, {}},
        {"committed_below_lower_bound",
         "clock x; process P() { state A, B; commit A; init A; trans A -> B { guard x >= 1; }; } system P;", false,
         true, {0}, {}},
        {"target_invariant_fails",
         "clock x; process P() { state A, B { x <= 1 }; init A; trans A -> B { guard x >= 2; }; } system P;", true,
         true, {0, 2, 7}, {}},
        {"target_invariant_cuts",
         "clock x; process P() { state A, B { x <= 4 }; init A; trans A -> B { }; } system P;", true, true,
         {4.5, 9}, {0, 4}},
        {"invariant_forces_move",
         "clock x; process P() { state A { x <= 3 }, B; init A; trans A -> B { guard x >= 3; }; } system P;", true,
         false, {}, {0, 3}},
        // The urgent synchronisation forbids waiting for Q's guard: between
        // B's invariant bound and the guard's lower bound nothing is enabled.
        {"urgent_channel",
         "clock x; urgent chan c; process P() { state A, B { x <= 2 }; init A; trans A -> B { sync c!; }; }"
         " process Q() { state A, B; init A; trans A -> B { sync c?; }, A -> A { guard x >= 3; }; } system P, Q;",
         true, true, {2.5}, {0, 2, 3, 5}},
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // HandCase. Without it a failing parameter would be printed as raw bytes.
    void PrintTo(const HandCase& c, std::ostream* out) { *out << c.name; }

    class HandMade : public ::testing::TestWithParam<HandCase>
    {
    };

    // Checks the answers, then the sample points, then that the two results together make up the
    // original zone without overlapping.
    TEST_P(HandMade, SplitsTheZone)
    {
        const HandCase& c = GetParam();
        Predicates p(c.model);
        StateGuard state(c.delayed ? p.delayedInitial() : p.search.system->getInitialState());
        const dbm::fed_t whole = state->zone;

        // evaluate() narrows the zone of the state it is given, so each predicate works on its own
        // clone and the original remains for comparison.
        StateGuard a(state->clone());
        EXPECT_EQ(p.deadlock->evaluate(a.get()) != 0, c.deadlocked);
        StateGuard b(state->clone());
        // The negation's answer is tied to the table as well: it is non-zero just when the row
        // lists enabling points.
        EXPECT_EQ(p.notDeadlock->evaluate(b.get()) != 0, !c.out.empty());
        for (double x : c.in)
        {
            EXPECT_TRUE(contains(a->zone, x)) << x;
            EXPECT_FALSE(contains(b->zone, x)) << x;
        }
        for (double x : c.out)
        {
            EXPECT_FALSE(contains(a->zone, x)) << x;
            EXPECT_TRUE(contains(b->zone, x)) << x;
        }
        dbm::fed_t both = a->zone;
        both.unionWith(b->zone);
        // Inclusion both ways is equality of the point sets. The union may be split into different
        // matrices from the original, so comparing them one by one would be too strict.
        EXPECT_TRUE(whole.isSubsetOf(both) && both.isSubsetOf(whole));
        EXPECT_FALSE(a->zone.intersects(b->zone));
        // The three guards are still in scope here. A higher count would mean that a predicate had
        // kept a state it took for its own work.
        EXPECT_EQ(p.outstanding(), 3u);  // state, a and b
    }

    // The row's name becomes part of the test name, so names must be unique and use only letters,
    // digits and underscores.
    INSTANTIATE_TEST_SUITE_P(Table, HandMade, ::testing::ValuesIn(handCases),
                             [](const ::testing::TestParamInfo<HandCase>& i) { return std::string(i.param.name); });

    // With no transition at all the split is one-sided. The predicate keeps both clocks' zone
    // unchanged, and the negation has to leave an empty zone rather than merely answer 0.
    TEST(DeadlockPredicate, NoTransitionKeepsWholeZoneOrEmptiesIt)
    {
        Predicates p("clock x, y; process P() { state A; init A; } system P;");
        StateGuard s(p.delayedInitial());
        const dbm::fed_t whole = s->zone;
        StateGuard a(s->clone());
        EXPECT_EQ(p.deadlock->evaluate(a.get()), 1);
        EXPECT_TRUE(a->zone.isSubsetOf(whole) && whole.isSubsetOf(a->zone));
        StateGuard b(s->clone());
        EXPECT_EQ(p.notDeadlock->evaluate(b.get()), 0);
        EXPECT_TRUE(b->zone.isEmpty());
    }

    TEST(DeadlockPredicate, NegationAlternatesAndNormaliseRefuses)
    {
        Predicates p("clock x; process P() { state A; init A; } system P;");
        ExpressionPtr twice = p.notDeadlock->negate();
        EXPECT_NE(dynamic_cast<DeadlockExpr*>(twice.getPointer()), nullptr);
        // Negating twice gives a new object of the first kind, not the original pointer.
        EXPECT_NE(twice.getPointer(), p.deadlock.getPointer());
        EXPECT_NE(dynamic_cast<NotDeadlockExpr*>(p.notDeadlock.getPointer()), nullptr);
        EXPECT_FALSE(p.deadlock->trivial);
        EXPECT_FALSE(p.deadlock->convex);
        Expression::NormalForm form;
        try
        {
            p.deadlock->normalise(form);
            // Reached only when normalise() returns normally. FAIL() records a fatal failure and
            // leaves the test at once.
            FAIL();
        }
        catch (const Bug& e)
        {
            // The text names the class, so this also shows that the refusal came from the
            // predicate under test and not from its negation.
            EXPECT_STREQ(e.what(), "DeadlockExpr::normalise() is not implemented");
        }
        try
        {
            p.notDeadlock->normalise(form);
            FAIL();
        }
        catch (const Bug& e)
        {
            EXPECT_STREQ(e.what(), "NotDeadlockExpr::normalise() is not implemented");
        }
    }

    TEST(DeadlockPredicate, EvaluationErrorLeavesTheStateWithItsHolder)
    {
        // The clock-free guard divides by j, which is 0.
        Predicates p("clock x; int j; process P() { state A, B; init A;"
                     " trans A -> B { guard x >= 1; }, A -> B { guard 1 / j == 1; }; } system P;");
        for (ExpressionPtr e : {p.deadlock, p.notDeadlock})
        {
            // A fresh guard for each predicate, returned at the end of the pass, so the count
            // below starts from zero both times.
            StateGuard s(p.delayedInitial());
            EXPECT_THROW(e->evaluate(s.get()), CannotEvaluateExpression);
            // The one state left is the guard's. Copies taken before the division failed must be
            // back in the pool, and the state itself must not have been released by the predicate.
            EXPECT_EQ(p.outstanding(), 1u);
        }
        EXPECT_TRUE(p.search.allStatesReturned());
    }

    // Once nothing is left the examination ends one transition late, as the
    // lazy copy filter made it: an update failing in that transition raises,
    // one further on does not; the negation examines every transition.
    TEST(DeadlockPredicate, EvaluationErrorsOneTransitionPastTheEnd)
    {
        // The two rows differ only by one more unguarded transition, which moves the failing
        // update one place further from the end.
        struct Case
        {
            const char* what;
            const char* model;
            bool deadlockRaises;
        };
        // Clock-free transitions are examined the last enumerated first; each
        // one without a guard enables the whole zone.
        const Case cases[] = {
            {"failing update next after the one that empties",
             "clock x; int j; process P() { state A, B; init A; trans A -> B { assign j = 1 / j; }, A -> B { };"
             " } system P;",
             true},
            {"failing update two further",
             "clock x; int j; process P() { state A, B; init A; trans A -> B { assign j = 1 / j; }, A -> B { },"
             " A -> B { }; } system P;",
             false},
        };
        // In the first model the second transition is examined first and empties the zone, then
        // the failing one is still looked at and raises. In the second model the third transition
        // empties the zone, the second is the one looked at late, and the failing first is not
        // reached.
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Predicates p(c.model);
            {
                // The inner blocks return each state before the next is taken; otherwise the
                // second count would be 2.
                StateGuard s(p.delayedInitial());
                if (c.deadlockRaises)
                {
                    EXPECT_THROW(p.deadlock->evaluate(s.get()), CannotEvaluateExpression);
                }
                else
                {
                    // An answer of 0 is right here, because the unguarded transition enables the
                    // whole zone and nothing stays deadlocked.
                    EXPECT_EQ(0, p.deadlock->evaluate(s.get()));
                }
                EXPECT_EQ(p.outstanding(), 1u);
            }
            {
                StateGuard s(p.delayedInitial());
                // Expected for both rows, as the negation goes on to the failing update wherever
                // it stands.
                EXPECT_THROW(p.notDeadlock->evaluate(s.get()), CannotEvaluateExpression);
                EXPECT_EQ(p.outstanding(), 1u);
            }
            EXPECT_TRUE(p.search.allStatesReturned());
        }
    }

    // --- random models against a point check -------------------------------------

    struct Atom
    {
        int clock;  // 0 x, 1 y
        int op;     // 0 <, 1 <=, 2 >=, 3 >
        // Drawn from 0 to 4 for guards and from 1 to 4 for invariants; the time span in
        // deadlockedAt() relies on 4 being the largest.
        int32_t k;
    };

    // The edge carries its process number because the edges of all processes share one list in
    // RModel.
    struct REdge
    {
        int process, source, target;
        std::vector<Atom> guard;
        bool resets[2];
    };

    // There are no channels and no integer variables, so a step is always one edge of one process.
    // deadlockedAt() relies on this when it tries the edges singly.
    struct RModel
    {
        int clocks;
        int processes;
        int locations;
        std::vector<std::vector<std::vector<Atom>>> invariants;  // [process][location], upper bounds only
        std::vector<std::vector<bool>> urgent;
        std::vector<REdge> edges;
    };

    // Indexed by Atom::op, so the order has to agree with the cases in holds(), or the text and
    // the point check would mean different models.
    const char* const opText[] = {"<", "<=", ">=", ">"};
    const char* const clockText[] = {"x", "y"};

    // The points used are multiples of 1/4, which a double holds exactly, so the strict and
    // non-strict comparisons are reliable at the bounds.
    bool holds(const Atom& a, const double* v)
    {
        const double x = v[a.clock];
        switch (a.op)
        {
        case 0: return x < a.k;
        case 1: return x <= a.k;
        case 2: return x >= a.k;
        default: return x > a.k;
        }
    }

    // An empty list holds, which covers locations without an invariant and edges without a guard.
    bool holdsAll(const std::vector<Atom>& atoms, const double* v)
    {
        for (const Atom& a : atoms)
        {
            if (!holds(a, v))
            {
                return false;
            }
        }
        return true;
    }

    // As the generator is shared between rounds, a change in the number of draws here alters the
    // later models as well.
    RModel randomModel(std::mt19937& random)
    {
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        RModel m;
        m.clocks = 1 + pick(2);
        m.processes = 1 + pick(2);
        m.locations = 2 + pick(2);
        m.invariants.assign(size_t(m.processes), std::vector<std::vector<Atom>>(size_t(m.locations)));
        m.urgent.assign(size_t(m.processes), std::vector<bool>(size_t(m.locations), false));
        for (int p = 0; p < m.processes; ++p)
        {
            for (int l = 0; l < m.locations; ++l)
            {
                if (pick(3) == 0)
                {
                    // The operator is < or <= and the constant at least 1, so clocks at 0 satisfy
                    // each invariant and the initial state is never empty. The values in braces
                    // are evaluated left to right, which keeps the order of draws fixed.
                    m.invariants[size_t(p)][size_t(l)].push_back({pick(m.clocks), pick(2), int32_t(1 + pick(4))});
                }
                else if (l > 0 && pick(5) == 0)
                {
                    m.urgent[size_t(p)][size_t(l)] = true;
                }
            }
            const int edges = 1 + pick(4);
            for (int e = 0; e < edges; ++e)
            {
                REdge edge{p, pick(m.locations), pick(m.locations), {}, {false, false}};
                const int atoms = pick(3);
                for (int a = 0; a < atoms; ++a)
                {
                    // Two atoms may contradict each other, such as x < 1 and x > 3. Such an edge
                    // can never be taken, which is a case worth having for a deadlock check.
                    edge.guard.push_back({pick(m.clocks), pick(4), int32_t(pick(5))});
                }
                // Stops at the model's clocks, so with one clock the second flag stays false.
                for (int c = 0; c < m.clocks; ++c)
                {
                    edge.resets[c] = pick(3) == 0;
                }
                m.edges.push_back(edge);
            }
        }
        return m;
    }

    // The atoms x >= 1 and y < 3 become "x >= 1 && y < 3"; an empty list gives an empty string,
    // and the callers then leave out the whole clause.
    std::string conjunction(const std::vector<Atom>& atoms)
    {
        std::string s;
        for (const Atom& a : atoms)
        {
            s += (s.empty() ? "" : " && ") + std::string(clockText[a.clock]) + " " + opText[a.op] + " " +
                 std::to_string(a.k);
        }
        return s;
    }

    // Locations are declared in index order and processes in number order. The random test depends
    // on this when it uses a state's location indices to look into the RModel.
    std::string modelText(const RModel& m)
    {
        std::ostringstream out;
        out << "clock " << (m.clocks == 1 ? "x" : "x, y") << ";\n";
        for (int p = 0; p < m.processes; ++p)
        {
            out << "process P" << p << "() { state ";
            std::string urgent;
            for (int l = 0; l < m.locations; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                const auto& inv = m.invariants[size_t(p)][size_t(l)];
                if (!inv.empty())
                {
                    out << " { " << conjunction(inv) << " }";
                }
                if (m.urgent[size_t(p)][size_t(l)])
                {
                    urgent += (urgent.empty() ? "" : ", ") + ("L" + std::to_string(l));
                }
            }
            out << "; ";
            if (!urgent.empty())
            {
                out << "urgent " << urgent << "; ";
            }
            out << "init L0; trans ";
            // The position in the list cannot tell whether a comma is needed, since edges of other
            // processes are skipped, so this flag does. Each process has at least one edge, so the
            // trans list is not empty.
            bool first = true;
            for (const REdge& e : m.edges)
            {
                if (e.process != p)
                {
                    continue;
                }
                out << (first ? "" : ", ") << "L" << e.source << " -> L" << e.target << " { ";
                first = false;
                if (!e.guard.empty())
                {
                    out << "guard " << conjunction(e.guard) << "; ";
                }
                std::string assign;
                for (int c = 0; c < m.clocks; ++c)
                {
                    if (e.resets[c])
                    {
                        assign += (assign.empty() ? "" : ", ") + std::string(clockText[c]) + " = 0";
                    }
                }
                if (!assign.empty())
                {
                    out << "assign " << assign << "; ";
                }
                out << "}";
            }
            out << "; }\n";
        }
        out << "system ";
        for (int p = 0; p < m.processes; ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    /** No transition can be taken from v now or after a delay in steps of 1/4 (now only when time cannot pass). */
    bool deadlockedAt(const RModel& m, const std::vector<int>& locations, const double* v)
    {
        // One urgent location in any process stops time for the whole network.
        bool frozen = false;
        for (int p = 0; p < m.processes; ++p)
        {
            frozen = frozen || m.urgent[size_t(p)][size_t(locations[size_t(p)])];
        }
        // Forty quarters are ten time units. Constants go up to 4, so by then every clock is past
        // all of them and further waiting changes nothing.
        const int steps = frozen ? 0 : 40;
        for (int step = 0; step <= steps; ++step)
        {
            // Quarters are fine enough because the points tested are multiples of 1/2. From x =
            // 0.5, y = 0, the guard x < 1 && y > 0 needs a delay strictly between 0 and 0.5, and
            // the step to 0.25 falls inside it.
            const double d = step / 4.0;
            double w[2] = {v[0] + d, v[1] + d};
            bool inside = true;
            for (int p = 0; p < m.processes && inside; ++p)
            {
                inside = holdsAll(m.invariants[size_t(p)][size_t(locations[size_t(p)])], w);
            }
            if (!inside)
            {
                return true;  // later delays leave the invariants too
            }
            for (const REdge& e : m.edges)
            {
                // The guard is tested at the delayed point w, before any reset.
                if (e.source != locations[size_t(e.process)] || !holdsAll(e.guard, w))
                {
                    continue;
                }
                // Resets come between guard and target invariant, so an edge with x >= 2 that
                // resets x can enter a location with x <= 1.
                double r[2] = {e.resets[0] ? 0 : w[0], e.resets[1] ? 0 : w[1]};
                std::vector<int> after = locations;
                after[size_t(e.process)] = e.target;
                bool target = true;
                // The invariants of all processes are checked with the moved process in its new
                // location; a transition whose target they exclude does not count as enabled.
                for (int p = 0; p < m.processes && target; ++p)
                {
                    target = holdsAll(m.invariants[size_t(p)][size_t(after[size_t(p)])], r);
                }
                if (target)
                {
                    // A single transition that can be completed, at any allowed delay, settles the
                    // matter for this point.
                    return false;
                }
            }
        }
        return true;
    }

    // Here the split of a zone is judged point by point against deadlockedAt(), which works from
    // the RModel alone and shares nothing with the predicates.
    TEST(DeadlockPredicate, RandomModelsAgainstPointCheck)
    {
        std::mt19937 random(2604);
#ifdef NDEBUG
        const int models = 150;
#else
        const int models = 40;
#endif
        int checkedPoints = 0;
        for (int round = 0; round < models; ++round)
        {
            const RModel m = randomModel(random);
            const std::string text = modelText(m);
            SCOPED_TRACE(text);
            FactoryOptions o = vtest::defaultOptions();
            o.representation = 0;
            o.spaceReduction = 0;
            Predicates p(text, o);
            // No state satisfies false, so the search runs through the whole state space and
            // leaves it in the store.
            p.search.check("E<> false");
            // Every stored state, and the delayed initial one.
            std::vector<SymbolicState*> states = p.storedStates();
            for (SymbolicState* raw : states)
            {
                // The guard takes over the raw pointer at once, so the copy returns to the pool at
                // the end of each pass.
                StateGuard s(raw);
                std::vector<int> locations;
                for (uint32_t k = 0; k < s->processCount; ++k)
                {
                    // These indices are used directly in the RModel's tables, so they must follow
                    // the order in which modelText() declares the locations.
                    locations.push_back(s->locations[k]->localIndex);
                }
                StateGuard a(s->clone());
                StateGuard b(s->clone());
                const int32_t da = p.deadlock->evaluate(a.get());
                const int32_t nb = p.notDeadlock->evaluate(b.get());
                // Answer and zone have to agree: non-zero means that something is left, 0 means
                // that the zone was emptied.
                EXPECT_EQ(da != 0, !a->zone.isEmpty());
                EXPECT_EQ(nb != 0, !b->zone.isEmpty());
                dbm::fed_t both = a->zone;
                both.unionWith(b->zone);
                EXPECT_TRUE(s->zone.isSubsetOf(both) && both.isSubsetOf(s->zone));
                EXPECT_FALSE(a->zone.intersects(b->zone));
                // The grid runs from 0 to 7 in halves, beyond the largest constant 4. Whole values
                // hit the bounds and halves fall between them, so strict and non-strict bounds are
                // told apart. With one clock there are 15 candidates, with two 225.
                for (int ix = 0; ix <= 14; ++ix)
                {
                    for (int iy = 0; iy <= (m.clocks == 2 ? 14 : 0); ++iy)
                    {
                        double v[2] = {ix / 2.0, iy / 2.0};
                        // Points outside the stored zone belong to neither part and say nothing
                        // about the split.
                        if (!contains(s->zone, v[0], v[1]))
                        {
                            continue;
                        }
                        ++checkedPoints;
                        const bool expected = deadlockedAt(m, locations, v);
                        // Together with the next check this puts each point in exactly one of the
                        // two parts.
                        EXPECT_EQ(contains(a->zone, v[0], v[1]), expected) << "x=" << v[0] << " y=" << v[1];
                        EXPECT_EQ(contains(b->zone, v[0], v[1]), !expected) << "x=" << v[0] << " y=" << v[1];
                    }
                }
            }
            EXPECT_TRUE(p.search.allStatesReturned());
            // Ends at the first model that fails, so the output shows one model text instead of
            // many.
            if (HasFailure())
            {
                return;
            }
        }
        // Without this the test would pass even if no stored state had contained a grid point.
        EXPECT_GT(checkedPoints, 0);
    }
}

namespace
{
    /** A random closed non-empty matrix of dimension n, or the one below it with a few more bounds. */
    std::vector<encbound_t> randomMatrix(std::mt19937& random, uint32_t n, const std::vector<encbound_t>* within)
    {
        std::vector<encbound_t> m(size_t(n) * n);
        if (within != nullptr)
        {
            m = *within;
        }
        else
        {
            // Without a matrix to start from, the clocks begin unbounded and the constraints below
            // cut them down.
            dbm_set_unconstrained(m.data(), n);
        }
        // Up to three attempts, some of which may change nothing, so the result can equal the
        // starting matrix.
        for (int k = int(random() % 4); k > 0; --k)
        {
            const uint32_t i = random() % n, j = random() % n;
            // The diagonal compares a clock with itself and is left alone; the attempt still
            // counts.
            if (i == j)
            {
                continue;
            }
            std::vector<encbound_t> next = m;
            // The bound lies between -3 and 5 and may be strict or not. It is tried on a copy
            // because a constraint that empties the matrix must not be kept; m stays at the last
            // non-empty result.
            if (dbm_constrain(next.data(), n, i, j, dbm_bound(int32_t(random() % 9) - 3, random() % 2 == 0)))
            {
                m = next;
            }
        }
        return m;
    }

    // The subtraction of an enabling zone against the federation's own, on
    // federations of up to three matrices: often all inside the enabling
    // zone (the short way), sometimes only some of them.
    TEST(DeadlockPredicate, EnablingZoneSubtractionAgainstFederationSubtraction)
    {
        std::mt19937 random(1912);
        int emptied = 0;
        for (int round = 0; round < 600; ++round)
        {
            // Dimensions 2 to 4 mean one to three clocks, since the reference clock counts as one.
            const uint32_t n = 2 + random() % 3;
            const std::vector<encbound_t> cover = randomMatrix(random, n, nullptr);
            dbm::fed_t zone(n);
            zone.assignMatrix(cover.data());
            dbm::fed_t from(n);
            for (int k = 1 + int(random() % 3); k > 0; --k)
            {
                // Two matrices in three start from the enabling zone and are only tightened, so
                // they lie inside it. The others are drawn freely and may reach outside, which
                // exercises the general subtraction.
                const std::vector<encbound_t> m = randomMatrix(random, n, random() % 3 != 0 ? &cover : nullptr);
                from.unionWithMatrix(m.data());
            }
            // Both subtractions change their federation in place, so the expected result needs its
            // own copy first.
            dbm::fed_t expected = from;
            expected.subtract(zone);
            subtractEnablingZone(from, zone);
            emptied += from.isEmpty();
            ASSERT_EQ(expected.isEmpty(), from.isEmpty()) << "round " << round;
            // Equality as sets is enough, because the two ways may cut the remainder into
            // different matrices.
            ASSERT_TRUE(expected.isSubsetOf(from) && from.isSubsetOf(expected)) << "round " << round;
            // The dimension must survive even when nothing is left of the federation.
            ASSERT_EQ(n, from.getDimension());
        }
        // More than 100 of the 600 rounds have to end empty, so the short way is known to have
        // been exercised.
        EXPECT_GT(emptied, 100);
    }
}

namespace
{
    /** A copy filter that behaves as the lazy one but is not it: the predicates then take the general way. */
    class GeneralWayCopy : public LazyCopyFilter
    {
    };

    /** The same matrices in the same order. */
    bool sameMatrices(const dbm::fed_t& a, const dbm::fed_t& b)
    {
        // Stricter than set equality: the same points split differently, or listed in another
        // order, count as different. Checking the sizes first also means that q cannot run out
        // before p in the loop below.
        if (a.getDimension() != b.getDimension() || a.size() != b.size())
        {
            return false;
        }
        const uint32_t n = a.getDimension();
        for (const dbm::fdbm_t *p = a.head(), *q = b.head(); p != nullptr; p = p->next, q = q->next)
        {
            const encbound_t* x = p->matrix.getMatrix();
            const encbound_t* y = q->matrix.getMatrix();
            for (uint32_t k = 0; k < n * n; ++k)
            {
                if (x[k] != y[k])
                {
                    return false;
                }
            }
        }
        return true;
    }

    /**
     * Random two-process models with an integer that updates read and
     * invariants depend on, resets to other values than 0, synchronising
     * edges, differences, urgent and committed locations.
     */
    std::string stepModel(std::mt19937& random, bool failing = false)
    {
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        // With failing, the last entries of each list divide by zero for some value of i.
        const char* const atoms[] = {"x < 2",  "x <= 3", "x >= 1",     "x > 2",      "y < 3",      "y >= 2",
                                     "i == 0", "i != 1", "x - y <= 1", "y - x < 2",  "x <= i + 1", "i == 2",
                                     "x <= 4 / i", "6 / (i - 1) > 2"};
        const char* const integerAtoms[] = {"i == 0", "i != 1", "i == 2", "6 / (i - 2) < 9"};
        const char* const invariants[] = {"x <= 4", "y <= 3", "x <= i + 2", "x <= 5 && y <= 6", "y - x <= 2",
                                          "y <= 6 / (2 - i)", "x <= 8 / i"};
        const char* const updates[] = {"x = 0", "y = 0", "x = 2", "i = (i + 1) % 3", "i = 0", "y = 1",
                                       "i = 2 / (i - 1) + 1", "y = 4 / (2 - i)"};
        // Two extra entries of the longer lists come into play with failing set. integerAtoms has
        // only one such entry, hence the half of this value where it is used.
        const int more = failing ? 2 : 0;
        const char* const syncs[] = {"c!", "c?", "u!", "u?"};
        std::ostringstream out;
        out << "clock x, y; int i; chan c; urgent chan u;\n";
        for (int p = 0; p < 2; ++p)
        {
            out << "process P" << p << "() { state ";
            for (int l = 0; l < 3; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                if (pick(2) == 0)
                {
                    out << " { " << invariants[pick(5 + more)] << " }";
                }
            }
            out << "; ";
            // One process in six gets an urgent L1, one in six a committed L2, and the rest
            // neither.
            const int special = pick(6);
            if (special == 0)
            {
                out << "urgent L1; ";
            }
            else if (special == 1)
            {
                out << "commit L2; ";
            }
            out << "init L0; trans ";
            const int edges = 2 + pick(4);
            for (int e = 0; e < edges; ++e)
            {
                out << (e ? ", " : "") << "L" << pick(3) << " -> L" << pick(3) << " { ";
                // Edges on the urgent channel take integer guards only.
                const int sync = pick(3) == 0 ? pick(4) : -1;
                std::string guard;
                for (int a = pick(3); a > 0; --a)
                {
                    // Indices 2 and 3 of syncs are the urgent channel, so from 2 upwards the guard
                    // is drawn from the list without clocks. With failing the limits become 4 of
                    // integerAtoms and 14 of atoms, the full length of each.
                    const char* atom = sync >= 2 ? integerAtoms[pick(3 + more / 2)] : atoms[pick(12 + more)];
                    guard += (guard.empty() ? "" : " && ") + std::string(atom);
                }
                if (!guard.empty())
                {
                    out << "guard " << guard << "; ";
                }
                if (sync >= 0)
                {
                    out << "sync " << syncs[sync] << "; ";
                }
                std::string assign;
                for (int a = pick(3); a > 0; --a)
                {
                    assign += (assign.empty() ? "" : ", ") + std::string(updates[pick(6 + more)]);
                }
                if (!assign.empty())
                {
                    out << "assign " << assign << "; ";
                }
                out << "}";
            }
            out << "; }\n";
        }
        out << "system P0, P1;\n";
        return out.str();
    }

    /** The predicate and its negation made the general way: through the copy filter that takes the full step back. */
    std::pair<ExpressionPtr, ExpressionPtr> generalWay(Predicates& p)
    {
        // The predicates build their members when made: these get the other copy filter.
        p.search.registry.set(filters::COPY, &vtest::make<GeneralWayCopy>);
        ExpressionPtr deadlock = new DeadlockExpr(&p.search.registry, p.search.system);
        // The negation has to be made before the registry is set back, because it too picks up its
        // members on construction.
        ExpressionPtr notDeadlock = deadlock->negate();
        // Puts the lazy filter back so that whatever is made from this registry later is
        // unaffected by the exchange.
        p.search.registry.set(filters::COPY, &vtest::make<LazyCopyFilter>);
        return {deadlock, notDeadlock};
    }

    /**
     * Calls compare(predicate, general, state) for both predicates on a
     * spread of about 400 of the stored states (a few models have large
     * spaces), each state a copy of its own; every stored state is given back.
     */
    template <class Compare>
    void compareOnStoredStates(Predicates& p, const std::pair<ExpressionPtr, ExpressionPtr>& general,
                               Compare compare)
    {
        std::vector<SymbolicState*> states = p.storedStates();
        // 1000 states give a stride of 3 and so 334 states examined; up to 399 states give a
        // stride of 1 and all are used. The number examined never exceeds 400.
        const size_t stride = states.size() / 400 + 1;
        for (size_t k = 0; k < states.size(); ++k)
        {
            // Taken into the guard before the stride is tested, so that skipped states go back to
            // the pool as well.
            StateGuard s(states[k]);
            if (k % stride != 0)
            {
                continue;
            }
            const std::pair<ExpressionPtr, ExpressionPtr> pairs[] = {{p.deadlock, general.first},
                                                                     {p.notDeadlock, general.second}};
            for (const auto& both : pairs)
            {
                // The same state is passed for both pairs, so compare must evaluate on clones and
                // leave s as it is.
                compare(both.first, both.second, s.get());
            }
        }
    }

    // The successors made inside the predicate, with the step back from
    // recorded constraints and resets, give exactly the matrices of the
    // general way through the copy and successor filters and the full step
    // back, for both predicates on every stored state.
    TEST(DeadlockPredicate, RecordedStepBackMatchesTheGeneralWay)
    {
        std::mt19937 random(3118);
#ifdef NDEBUG
        const int models = 400;
#else
        const int models = 100;
#endif
        int compared = 0;
        for (int round = 0; round < models; ++round)
        {
            const std::string text = stepModel(random);
            SCOPED_TRACE(text);
            FactoryOptions o = vtest::defaultOptions();
            o.spaceReduction = 0;
            Predicates p(text, o);
            // Both pairs of predicates exist before the search runs; those in p were made in its
            // constructor, with the registry's own copy filter.
            const auto general = generalWay(p);
            p.search.check("E<> false");
            compareOnStoredStates(p, general, [&](const ExpressionPtr& e, const ExpressionPtr& g, SymbolicState* s) {
                StateGuard a(s->clone());
                StateGuard b(s->clone());
                EXPECT_EQ(e->evaluate(a.get()), g->evaluate(b.get()));
                // The answer alone could hide a difference, so the matrices are compared in order
                // and entry by entry.
                EXPECT_TRUE(sameMatrices(a->zone, b->zone));
                ++compared;
            });
            EXPECT_TRUE(p.search.allStatesReturned());
            if (HasFailure())
            {
                return;
            }
        }
        // Each examined state adds two comparisons, so this asks for more than two and a half
        // states per model on average.
        EXPECT_GT(compared, 5 * models);
    }

    /** The predicate's answer and matrices, or the text of the evaluation error it raised. */
    std::string outcome(const ExpressionPtr& e, SymbolicState* s)
    {
        std::ostringstream out;
        try
        {
            out << e->evaluate(s) << ":";
        }
        catch (const CannotEvaluateExpression& error)
        {
            // Only the message is kept. What the failed evaluation left in the zone is not part of
            // the comparison.
            return std::string("error ") + error.what();
        }
        const uint32_t n = s->zone.getDimension();
        for (const dbm::fdbm_t* m = s->zone.head(); m != nullptr; m = m->next)
        {
            for (uint32_t k = 0; k < n * n; ++k)
            {
                out << " " << m->matrix.getMatrix()[k];
            }
            // The separator marks where a matrix ends, so a different number or order of matrices
            // shows in the text.
            out << " |";
        }
        return out.str();
    }

    // Models whose guards, invariants and updates divide by zero for some
    // values: on every state the last search stored before it ended (or
    // failed), both predicates give the same answer and matrices as the
    // general way, or fail with the same error.
    TEST(DeadlockPredicate, FailingEvaluationsMatchTheGeneralWay)
    {
        std::mt19937 random(5077);
#ifdef NDEBUG
        const int models = 150;
#else
        const int models = 40;
#endif
        int errors = 0, answers = 0;
        for (int round = 0; round < models; ++round)
        {
            const std::string text = stepModel(random, true);
            SCOPED_TRACE(text);
            FactoryOptions o = vtest::defaultOptions();
            o.spaceReduction = 0;
            Predicates p(text, o);
            const auto general = generalWay(p);
            try
            {
                // The search itself may run into a division by zero, which is an expected outcome
                // for these models. Any other exception still ends the test.
                p.search.check("E<> false");
            }
            catch (const CannotEvaluateExpression&)
            {
                // The states stored before the failure are examined all the same.
            }
            compareOnStoredStates(p, general, [&](const ExpressionPtr& e, const ExpressionPtr& g, SymbolicState* s) {
                StateGuard a(s->clone());
                StateGuard b(s->clone());
                const std::string expected = outcome(g, b.get());
                EXPECT_EQ(outcome(e, a.get()), expected);
                // The conditional picks the counter to increment. Answers begin with a number, so
                // the first six characters are enough to recognise an error text.
                ++(expected.compare(0, 6, "error ") == 0 ? errors : answers);
            });
            EXPECT_TRUE(p.search.allStatesReturned());
            if (HasFailure())
            {
                return;
            }
        }
        // Both kinds of outcome must occur often enough: with 40 models that is more than 4 errors
        // and more than 40 answers, so that neither side of the comparison goes untested.
        EXPECT_GT(errors, models / 10);
        EXPECT_GT(answers, models);
    }
}
