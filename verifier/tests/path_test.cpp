// Rebuilding symbolic traces: the replay of stored edge arrays from the
// initial state, the choice among candidates, the release of long chains,
// and the narrowing and concrete following of a rebuilt chain, on tiny
// models whose zones are worked out by hand.
#include "checker_fixture.h"

#include "explore/successor_filter.h"
#include "foundation/exceptions.h"
#include "model/process.h"
#include "model/system.h"
#include "verifier/path.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
    using ctest::Checker;
    using ctest::Options;
    // Item passed between the pipeline's filters: a state together with the edges that were taken
    // to reach it.
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    // A -> B at x in [1, 2] sets i to 1; B -> C when x >= 3 sets i to 2.
    const char* const chain =
        "clock x; int[0,3] i;\n"
        "process P() { state A { x <= 2 }, B, C; init A;\n"
        "  trans A -> B { guard x >= 1; assign i = 1; }, B -> C { guard i == 1 && x >= 3; assign i = 2; }; }\n"
        "system P;\n";

    // One self loop at x == 1 that resets x and counts.
    const char* const counter =
        "clock x; int[0,1000000] n;\n"
        "process P() { state A { x <= 1 }; init A;\n"
        "  trans A -> A { guard x == 1; assign n = n + 1, x = 0; }; }\n"
        "system P;\n";

    // The update divides by i, which is 0.
    const char* const division =
        "int[0,3] i;\n"
        "process P() { state A, B; init A; trans A -> B { assign i = 3 / i; }; }\n"
        "system P;\n";

    Options withTrace()
    {
        Options o;
        o.traceKind = 1;
        return o;
    }

    /** The interned array of the process's edge number k alone. */
    ConstEdgeArray step(System& system, size_t process, size_t k)
    {
        // The null in the second slot ends the array, as readers walk the edges until they meet
        // it. In the chain model, process 0 with k = 0 gives A -> B, and k = 1 gives B -> C.
        Edge* edges[2] = {system.processes[process]->getEdges()[k].getPointer(), nullptr};
        return internEdgeArray(ConstEdgeArray(edges));
    }

    /** A trace of the given steps in order. */
    TracePtr traceOf(std::initializer_list<ConstEdgeArray> steps)
    {
        MTSTrace* trace = new MTSTrace();
        TracePtr result(trace);
        std::vector<ConstEdgeArray> v(steps);
        // Each pushFront places a step before those already there, so going from the last to the
        // first leaves them in the order given. Since k is tested before it is decremented, two
        // steps visit k = 1 and then 0, and an empty list skips the loop without wrapping the
        // unsigned index.
        for (size_t k = v.size(); k-- > 0;)
        {
            trace->pushFront(v[k]);
        }
        trace->first();
        return result;
    }

    /** A federation of the given dimension: the constraints over non-negative clocks. */
    dbm::fed_t zoneOf(uint32_t dim, std::initializer_list<constraint_t> constraints)
    {
        // The dimension counts the reference clock x_0, which stands for the constant 0, so a
        // model with one clock needs dimension 2. Each constraint cuts the zone further; an empty
        // list leaves every non-negative value in it.
        dbm::fed_t z(dim);
        z.setUnconstrained();
        for (const constraint_t& c : constraints)
        {
            z.constrain(&c, 1);
        }
        return z;
    }

    // Inclusion both ways is equality as sets of clock values, so two federations that are split
    // into different pieces still compare as equal.
    bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b)
    {
        return a.isSubsetOf(b) && b.isSubsetOf(a);
    }

    /** x_i - x_j <= v, or < v when strict. */
    constraint_t le(uint32_t i, uint32_t j, int32_t v, bool strict = false)
    {
        // The raw bound is twice the value, with the low bit set for a weak bound: le(1, 0, 2) is
        // x <= 2 and stores 5, while le(0, 1, -1) is 0 - x <= -1, that is x >= 1, and stores -1.
        // The shift is done on the unsigned value because v may be negative.
        return constraint_t{i, j, int32_t(uint32_t(v) << 1) | (strict ? 0 : 1)};
    }

    std::string locationName(const SymbolicState& s, uint32_t process = 0)
    {
        return s.locations[process]->name;
    }

    /** The checker's initial state and its predicate for a property, the state given back at the end. */
    struct Query
    {
        Query(Checker& checker, const std::string& property)
            : job(checker.job(property)),
              predicate(checker.checker->makePropertyExpression(job.getPointer())),
              initial(checker.checker->getSystem()->getInitialState())
        {
        }

        // The declaration order matters: the predicate is built from the job, so the job must be
        // constructed first. On destruction the initial state goes first, and the tests keep a
        // Query in an inner block so that this happens before they count the states.
        base::Pointer<ctest::RecordingJob> job;
        ExpressionPtr predicate;
        StateGuard initial;
    };

    // --- successors with variants ----------------------------------------------------

    /**
     * Hands each successor on once per variant, as a copy that the variant
     * changes; the variants are the test's (the registry makes components
     * through plain functions).
     */
    std::vector<std::function<void(SymbolicState*)>> variants;

    class VariantSuccessor : public pipeline::AbstractFilter<Pair, Pair>
    {
    public:
        // The real filter delivers into collect instead of the next stage, which lets tryPut take
        // hold of the successor and multiply it before anything is handed on.
        VariantSuccessor() { inner.setSink(&collect); }

        // Properties meant for the successor filter, such as those that set up a replay step, have
        // to reach the wrapped filter, since that one computes the successor.
        void setProperty(const int* key, const void* value) override { inner.setProperty(key, value); }

        // Runs the real filter once and passes on one changed clone per variant, in the order of
        // the list. A step that the real filter refuses stays refused; otherwise the result is
        // true, whatever the next stage answers for the single copies.
        bool tryPut(Pair* pair) override
        {
            if (!inner.tryPut(pair))
            {
                return false;
            }
            // The collected state serves as the template for the clones. The guard gives it back
            // at the end of the call, also when a variant or a later stage throws.
            StateGuard successor(collect.state);
            for (const auto& variant : variants)
            {
                StateGuard copy(successor->clone());
                variant(copy.get());
                // handOn ends the guard's ownership, so the copy now belongs to the stage that
                // receives it. Passing get() instead would leave two owners for one state.
                Pair out(copy.handOn(), pair->second);
                sink->tryPut(&out);
            }
            return true;
        }

    private:
        struct Collect : pipeline::Sink<Pair>
        {
            // Keeps just the pointer and takes no ownership; tryPut wraps the state in a guard
            // right afterwards. The value is meaningful only after the inner filter has returned
            // true, and a second put would overwrite the first.
            bool tryPut(Pair* pair) override
            {
                state = pair->first;
                return true;
            }
            SymbolicState* state = nullptr;
        };
        SuccessorFilter inner;
        Collect collect;
    };

    pipeline::Connectable* makeVariantSuccessor() { return new VariantSuccessor(); }

    /** The registry's successor filter replaced by the variants while the test runs. */
    struct WithVariants
    {
        WithVariants(FilterConfiguration& registry, std::vector<std::function<void(SymbolicState*)>> v)
            : registry(registry)
        {
            // The list has to live outside the filter because the factory is a plain function
            // without captures. It is filled before the factory is registered, so a filter made
            // from then on finds its variants.
            variants = std::move(v);
            registry.set(filters::SUCCESSOR, &makeVariantSuccessor);
        }
        ~WithVariants()
        {
            // Cleanup sits in the destructor because a failed ASSERT leaves the test early. The
            // cost function is set by the tests themselves but is shared by all states, so it is
            // reset here too; otherwise it would leak into the next case.
            registry.set(filters::SUCCESSOR, saved);
            variants.clear();
            SymbolicState::setCostFunction(nullptr);
        }

        FilterConfiguration& registry;
        // Not read from the registry but written out as a factory for the ordinary filter. The
        // lambda captures nothing, so it converts to the plain function type, and the cast gives
        // it the return type that the registry expects.
        FilterConfiguration::factory_t saved = [] { return static_cast<pipeline::Connectable*>(new SuccessorFilter()); };
    };

    // The trace identifier serves as a label by which a test recognises the candidate later. Zone
    // and variables stay as they are, so two tagged copies of one successor cover each other.
    std::function<void(SymbolicState*)> tagged(int32_t id)
    {
        return [id](SymbolicState* s) { s->traceId = id; };
    }

    /** Tagged, and x >= bound (which the delay after it keeps). */
    std::function<void(SymbolicState*)> narrowed(int32_t id, int32_t bound)
    {
        return [id, bound](SymbolicState* s) {
            s->traceId = id;
            // x >= bound is written as 0 - x <= -bound. After A -> B the clock is in [1, 2]; a
            // bound of 2 leaves x = 2, and the delay widens this to x >= 2, which lies inside the
            // x >= 1 of an unchanged copy.
            const constraint_t c = le(0, 1, -bound);
            s->zone.constrain(&c, 1);
        };
    }

    // The label doubles as the price, so a case sets the cost of a candidate simply by choosing
    // its tag: tagged(5) costs 5.
    int32_t costIsTraceId(const SymbolicState* s) { return s->traceId; }

    // --- replay ---------------------------------------------------------------------

    TEST(SelectPath, TraceOfSizeZeroIsTheDelayedInitialState)
    {
        Checker checker(chain, withTrace());
        System& system = *checker.checker->getSystem();
        {
            Query holds(checker, "E<> P.A");
            PathPtr last = checker.checker->generateTrace(holds.initial.get(), new NullTrace(), holds.predicate);
            ASSERT_TRUE(last);
            EXPECT_FALSE(last->parent);
            EXPECT_TRUE(last->edges.isEmpty());
            EXPECT_EQ(locationName(*last->state), "A");
            // The clock starts at 0 and may run while the invariant x <= 2 holds, so the delayed
            // initial zone is 0 <= x <= 2.
            EXPECT_TRUE(sameZone(last->state->zone, zoneOf(2, {le(1, 0, 2)})));
            // A chain of one node is its own first node, so linking it forward returns the same
            // pointer.
            EXPECT_EQ(Path::linkForward(last.getPointer()), last.getPointer());

            Query fails(checker, "E<> P.C");
            // The single candidate is in A and fails the predicate for C. That is an empty result
            // and not an error, unlike a step that no candidate can follow.
            EXPECT_FALSE(checker.checker->generateTrace(fails.initial.get(), new NullTrace(), fails.predicate));
            // Without predicate the only candidate.
            EXPECT_TRUE(selectPath(checker.checker->getFilterConfiguration(), fails.initial.get(), new NullTrace(),
                                   ExpressionPtr()));
        }
        // The guards, queries and paths of the inner block are gone here, so each state the system
        // ever created must be back on its free list. The other tests use the same block for the
        // same reason.
        EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
    }

    /** A delay filter that lets nothing through. */
    class DropAll : public pipeline::AbstractFilter<Pair, Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            // A filter owns the state put into it, so one that drops a state must release it;
            // merely returning false would leave the state missing from the free count at the end
            // of the test.
            pair->first->releaseState();
            return false;
        }
    };

    pipeline::Connectable* makeDropAll() { return new DropAll(); }

    TEST(SelectPath, InitialStateThatDoesNotSurvive)
    {
        Checker checker(chain, withTrace());
        System& system = *checker.checker->getSystem();
        FilterConfiguration& registry = checker.checker->getFilterConfiguration();
        // The factory is replaced before selectPath runs, so that the replay is built with the
        // dropping filter and even the initial state is lost at its delay.
        registry.set(filters::DELAY, &makeDropAll);
        {
            StateGuard initial(system.getInitialState());
            // Without steps there is no candidate to choose.
            EXPECT_FALSE(selectPath(registry, initial.get(), new NullTrace(), ExpressionPtr()));
            // With one, no candidate follows it.
            EXPECT_THROW(selectPath(registry, initial.get(), traceOf({step(system, 0, 0)}), ExpressionPtr()), Bug);
        }
        EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
    }

    TEST(SelectPath, ChainTraceOfTheCheckerRebuiltStepByStep)
    {
        Checker checker(chain, withTrace());
        base::Pointer<ctest::RecordingJob> job = checker.check("E<> P.C");
        ASSERT_EQ(job->status(), 2);
        {
            Query q(checker, "E<> P.C");
            // The recorded trace comes in two parts, and only both together lead from the initial
            // state to C: the steps A -> B and B -> C.
            TracePtr whole = concatTraces(job->first, job->second);
            ASSERT_EQ(whole->size(), 2);
            PathPtr last = checker.checker->generateTrace(q.initial.get(), whole, q.predicate);
            ASSERT_TRUE(last);
            // The path is held by its last node and hangs together through parent. After
            // linkForward the same nodes can be walked from the first one through child, which
            // ends in null at the last.
            Path* first = Path::linkForward(last.getPointer());
            ASSERT_NE(first->child, nullptr);
            Path* second = first->child;
            ASSERT_EQ(second->child, last.getPointer());
            EXPECT_EQ(last->child, nullptr);

            struct Expected
            {
                const char* location;
                int32_t i;
                dbm::fed_t zone;
                uint32_t edges;
            };
            // A holds 0 <= x <= 2. The guard lets B be entered with x in [1, 2], and without an
            // invariant the delay opens this to x >= 1. C is entered at x >= 3 and stays unbounded
            // above. The first node has no edges, since no step leads to it.
            const Expected expected[] = {
                {"A", 0, zoneOf(2, {le(1, 0, 2)}), 0},
                {"B", 1, zoneOf(2, {le(0, 1, -1)}), 1},
                {"C", 2, zoneOf(2, {le(0, 1, -3)}), 1},
            };
            const Path* p = first;
            for (const Expected& e : expected)
            {
                SCOPED_TRACE(e.location);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(locationName(*p->state), e.location);
                EXPECT_EQ(p->state->integers.values[0], e.i);
                EXPECT_TRUE(sameZone(p->state->zone, e.zone));
                // length() counts the closing null as well, so the empty array of the first node
                // has length 1 and a one-edge step has length 2.
                EXPECT_EQ(p->edges.length() - 1, e.edges);
                p = p->child;
            }
        }
        EXPECT_TRUE(checker.allStatesReturned());
    }

    TEST(SelectPath, StepThatNoCandidateFollowsIsABugAndReleasesEverything)
    {
        Checker checker(chain, withTrace());
        System& system = *checker.checker->getSystem();
        {
            StateGuard initial(system.getInitialState());
            // B -> C needs x >= 3, A keeps x <= 2.
            TracePtr trace = traceOf({step(system, 0, 1)});
            // The message is compared too, so the exception is caught by hand. FAIL is reached
            // only when selectPath returns normally.
            try
            {
                selectPath(checker.checker->getFilterConfiguration(), initial.get(), trace, ExpressionPtr());
                FAIL() << "no Bug";
            }
            catch (const Bug& e)
            {
                EXPECT_STREQ(e.what(), "Cannot generate the trace");
            }
        }
        EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
    }

    TEST(SelectPath, EvaluationErrorOfTheReplayPassesAndReleasesEverything)
    {
        Checker checker(division, withTrace());
        System& system = *checker.checker->getSystem();
        {
            StateGuard initial(system.getInitialState());
            TracePtr trace = traceOf({step(system, 0, 0)});
            // The update computes 3 / 0 while the successor is being built. The error must reach
            // the caller under its own type, and the states already taken for the replay must
            // still be given back, which the count below checks.
            EXPECT_THROW(selectPath(checker.checker->getFilterConfiguration(), initial.get(), trace, ExpressionPtr()),
                         CannotEvaluateExpression);
        }
        EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
    }

    // Each case: the variants of every successor in order, with or without
    // the cost function, and the trace identifiers of the candidates left.
    TEST(GeneratePaths, CoveredCandidatesAreDropped)
    {
        struct Case
        {
            const char* name;
            std::vector<std::function<void(SymbolicState*)>> variants;
            bool cost;
            std::vector<int32_t> left;
        };
        // An unchanged successor has x >= 1 and i = 1, and narrowed with bound 2 has x >= 2, so
        // the first covers the second. With i = 3 the discrete parts differ and neither covers the
        // other. With costs, a covered candidate goes only if it is not cheaper: cost 1 under a
        // cover of cost 5 stays, cost 5 under a cover of cost 1 goes.
        const Case cases[] = {
            {"equal states keep the first", {tagged(1), tagged(2)}, false, {1}},
            {"a covered later one goes", {tagged(1), narrowed(2, 2)}, false, {1}},
            {"a covered first one goes", {narrowed(1, 2), tagged(2)}, false, {2}},
            {"unrelated both stay", {narrowed(1, 2), [](SymbolicState* s) {
                                         s->traceId = 2;
                                         s->integers.values[0] = 3;
                                     }},
             false, {1, 2}},
            // After the first goes, the second is compared with the third.
            {"the new first compared with the rest", {narrowed(1, 2), tagged(2), tagged(3)}, false, {2}},
            {"the new first removes a later covered one", {narrowed(1, 2), tagged(2), narrowed(3, 2)}, false, {2}},
            // Costs are the trace identifiers: the covering one is dearer.
            {"a cheaper covered one stays", {tagged(5), narrowed(1, 2)}, true, {5, 1}},
            {"a dearer covered one goes", {tagged(1), narrowed(5, 2)}, true, {1}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Each case gets its own checker and system, so the registry, the interned arrays and
            // the state counts start fresh.
            Checker checker(chain, withTrace());
            System& system = *checker.checker->getSystem();
            {
                WithVariants with(checker.checker->getFilterConfiguration(), c.variants);
                if (c.cost)
                {
                    SymbolicState::setCostFunction(&costIsTraceId);
                }
                StateGuard initial(system.getInitialState());
                PathList list;
                generatePaths(checker.checker->getFilterConfiguration(), initial.get(), traceOf({step(system, 0, 0)}),
                              list);
                std::vector<int32_t> left;
                for (const PathPtr& p : list)
                {
                    left.push_back(p->state->traceId);
                    EXPECT_EQ(locationName(*p->state), "B");
                    // One step gives a chain of two nodes, the candidate and the initial state
                    // before it. The parent is asserted before it is dereferenced.
                    ASSERT_TRUE(p->parent);
                    EXPECT_FALSE(p->parent->parent);
                }
                // The vectors are compared in order, so this also checks that the survivors keep
                // the order in which the successors arrived.
                EXPECT_EQ(left, c.left);
            }
            EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
        }
    }

    TEST(SelectPath, PredicateChoosesAmongCandidates)
    {
        struct Case
        {
            const char* property;
            int32_t chosen;  // trace identifier, 0 for none
        };
        // The two candidates have i = 1 under tag 1 and i = 3 under tag 2. The second property
        // must therefore skip the first candidate, and the third matches neither.
        const Case cases[] = {
            {"E<> i == 1", 1},
            {"E<> i == 3", 2},
            {"E<> i == 2", 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.property);
            Checker checker(chain, withTrace());
            {
                WithVariants with(checker.checker->getFilterConfiguration(),
                                  {tagged(1), [](SymbolicState* s) {
                                       s->traceId = 2;
                                       s->integers.values[0] = 3;
                                   }});
                Query q(checker, c.property);
                System& system = *checker.checker->getSystem();
                PathPtr last = checker.checker->generateTrace(q.initial.get(), traceOf({step(system, 0, 0)}),
                                                              q.predicate);
                // An empty result is mapped to 0, which no variant uses as its tag.
                EXPECT_EQ(last ? last->state->traceId : 0, c.chosen);
                // Without predicate the first candidate.
                last = selectPath(checker.checker->getFilterConfiguration(), q.initial.get(),
                                  traceOf({step(system, 0, 0)}), ExpressionPtr());
                ASSERT_TRUE(last);
                EXPECT_EQ(last->state->traceId, 1);
            }
            EXPECT_TRUE(checker.allStatesReturned());
        }
    }

    // A chain as long as a long search's trace: built, walked and released
    // without one nested call per step.
    TEST(SelectPath, LongCounterTraceRebuiltAndReleased)
    {
        // The counter ends at 100000, well inside the declared range up to 1000000, so no update
        // of the replay leaves the range of n.
        const int32_t steps = 100000;
        Checker checker(counter, withTrace());
        System& system = *checker.checker->getSystem();
        {
            StateGuard initial(system.getInitialState());
            MTSTrace* trace = new MTSTrace();
            TracePtr hold(trace);
            // Every step is the same loop, so one interned array serves them all and the order of
            // the pushes makes no difference.
            const ConstEdgeArray loop = step(system, 0, 0);
            for (int32_t k = 0; k < steps; ++k)
            {
                trace->pushFront(loop);
            }
            PathPtr last = selectPath(checker.checker->getFilterConfiguration(), initial.get(), hold, ExpressionPtr());
            ASSERT_TRUE(last);
            EXPECT_EQ(last->state->integers.values[0], steps);
            // Each round resets x to 0, and the invariant x <= 1 bounds the delay after it, so the
            // last zone is 0 <= x <= 1.
            EXPECT_TRUE(sameZone(last->state->zone, zoneOf(2, {le(1, 0, 1)})));
            int32_t count = 0;
            for (const Path* p = Path::linkForward(last.getPointer()); p != nullptr; p = p->child)
            {
                ++count;
            }
            EXPECT_EQ(count, steps + 1);
            // The chain holds 100001 states, one per step and one for the start, and the guard of
            // the initial state holds one more. A higher number would mean that the replay still
            // keeps states outside the chain.
            EXPECT_EQ(system.getStateCount() - system.getFreeStateCount(), uint32_t(steps + 2));
        }
        EXPECT_EQ(system.getFreeStateCount(), system.getStateCount());
    }
}
