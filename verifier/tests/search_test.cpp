// Whole searches through the reachability pipeline on small models whose
// answers are worked out by hand: stopping, reuse of stored states, the
// expansion of states the search did not keep, evaluation errors, and the
// traces the store records.
#include "search_fixture.h"

#include "explore/delay_filter.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "model/process.h"
#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
    // A -> B at x in [1, 2] sets i to 1; B -> C when x >= 3 sets i to 2.
    const char* const chain =
        "clock x; int[0,3] i;\n"
        "process P() { state A { x <= 2 }, B, C; init A;\n"
        "  trans A -> B { guard x >= 1; assign i = 1; }, B -> C { guard i == 1 && x >= 3; assign i = 2; }; }\n"
        "system P;\n";

    /** Successor filter that counts the transitions it receives. */
    class SpySuccessor : public SuccessorFilter
    {
    public:
        // The counter is static because the registry creates the filter itself through a function
        // pointer, so a test holds no instance to ask. It therefore adds up over every search in
        // the process, and a test has to reset it just before the check it measures.
        static int calls;
        bool tryPut(Pair* pair) override
        {
            ++calls;
            return SuccessorFilter::tryPut(pair);
        }
    };
    int SpySuccessor::calls = 0;

    /** Delay filter that counts the states it receives. */
    class SpyDelay : public DelayFilter
    {
    public:
        static int calls;
        bool tryPut(Pair* pair) override
        {
            ++calls;
            return DelayFilter::tryPut(pair);
        }
    };
    int SpyDelay::calls = 0;

    // Puts the counting filters in the place of the ordinary ones. Each of them forwards to its
    // base class after counting, so a search built with this function gives the same answers as
    // one without it.
    void spies(FilterConfiguration& r)
    {
        r.set(filters::SUCCESSOR, &vtest::make<SpySuccessor>);
        r.set(filters::DELAY, &vtest::make<SpyDelay>);
    }

    /** Counts the states explored (through the progress filter of a search that is not silent). */
    class CountingJob : public AbstractJob
    {
    public:
        // The tests create jobs as local variables, while the search handles them by reference
        // count. This extra reference keeps the count above zero when the search lets go, so that
        // no release tries to delete an object on the stack.
        CountingJob() { incRef(); }
        void setTraces(const TracePtr&, const TracePtr&) override {}
        void setStatus(int32_t) override {}
        int32_t getPropertyKind() override { return 1; }
        VOSK::expression_t getProperty() override { return VOSK::expression_t(); }
        StatisticsCollector* getStatisticsCollector() override { return nullptr; }
        void progress() override { ++explored; }
        void fail(const std::string&) override {}
        int explored = 0;
    };

    // The statistics flag matters to the tests that count: with it the search reports progress,
    // and a CountingJob sees the explored states. Without it the job's counter would stay at zero.
    FactoryOptions withLevel(int32_t level, bool statistics = false)
    {
        FactoryOptions o = vtest::defaultOptions();
        o.spaceReduction = level;
        o.flags[2] = statistics ? 1 : 0;
        return o;
    }
}

TEST(Search, ReachableLocations)
{
    // Six combinations of representation and order, each with one search object for all nine
    // questions. From the second question on, the search starts from states stored by the earlier
    // ones, so the answers also must not depend on what was asked before.
    for (int32_t representation : {0, 1})
    {
        for (int32_t order : {0, 1, 2})
        {
            FactoryOptions o = vtest::defaultOptions();
            o.representation = representation;
            o.order = order;
            vtest::Search s(chain, o);
            struct
            {
                const char* property;
                // True when a state was found that decides the question. For E<> that is a
                // witness, for A[] a counterexample: A[] i != 2 gives true because C is reached
                // with i = 2, and A[] i != 3 gives false because no state has i = 3. The clock
                // cases follow from x never being reset: C is entered at x >= 3, and B at x >= 1,
                // so x <= 1 in B leaves just the point x = 1.
                bool found;
            } cases[] = {
                {"E<> P.B", true},
                {"E<> P.C", true},
                {"E<> P.C && x < 3", false},
                {"E<> P.B && x < 1", false},
                {"E<> P.B && x <= 1", true},
                {"E<> i == 3", false},
                {"A[] i != 3", false},
                {"A[] i != 2", true},
                {"A[] P.A imply x <= 2", false},
            };
            for (const auto& c : cases)
            {
                EXPECT_EQ(c.found, s.check(c.property).found)
                    << c.property << " representation " << representation << " order " << order;
                EXPECT_TRUE(s.allStatesReturned()) << c.property;
            }
        }
    }
}

TEST(Search, SatisfiedInitialStateStopsBeforeAnySuccessor)
{
    vtest::Search s(chain, vtest::defaultOptions(), spies);
    // The counters are static and may still hold the calls of another test, so they are cleared
    // after the search is built and before the question is asked.
    SpySuccessor::calls = 0;
    SpyDelay::calls = 0;
    vtest::Answer a = s.check("E<> P.A && i == 0");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(0, SpySuccessor::calls);
    EXPECT_EQ(1, SpyDelay::calls) << "only the initial state was delayed";
    EXPECT_EQ(1, s.storedStates());
    EXPECT_TRUE(s.allStatesReturned());

    // The counterpart with a witness two steps away: the successor filter must see A -> B and B ->
    // C and nothing else, which shows that the zero above comes from stopping early and not from a
    // spy that was never linked.
    vtest::Search t(chain, vtest::defaultOptions(), spies);
    SpySuccessor::calls = 0;
    EXPECT_TRUE(t.check("E<> P.C").found);
    EXPECT_EQ(2, SpySuccessor::calls);
}

TEST(Search, ReuseStopsAtAStoredWitness)
{
    // Level 0: the expansion filter only passes stored states on.
    vtest::Search s(chain, withLevel(0), spies);
    // This first question fills the store: the way to C leads through B, so B is already stored
    // when it is asked for below.
    EXPECT_TRUE(s.check("E<> P.C").found);
    const int stored = s.storedStates();
    SpyDelay::calls = 0;
    SpySuccessor::calls = 0;
    vtest::Answer a = s.check("E<> P.B");
    EXPECT_TRUE(a.found);
    // Locations are numbered in the order of their declaration, A = 0, B = 1, C = 2, so the
    // witness is the stored state in B.
    EXPECT_EQ((std::vector<int32_t>{1}), a.witnessLocations);
    EXPECT_EQ(0, SpyDelay::calls) << "neither the initial state nor a waiting state was taken";
    EXPECT_EQ(0, SpySuccessor::calls);
    EXPECT_EQ(stored, s.storedStates());
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(Search, ReuseContinuesTheWaitingStates)
{
    // A ring of counters: every state differs, breadth first leaves many waiting.
    const char* const counters =
        "int[0,3] a; int[0,3] b;\n"
        "process P() { state A; init A; trans A -> A { guard a < 3; assign a = a + 1; }; }\n"
        "process Q() { state A; init A; trans A -> A { guard b < 3; assign b = b + 1; }; }\n"
        "system P, Q;\n";
    for (int32_t level : {0, 1})
    {
        // Explored states of an uninterrupted search, the reference for the split search below. b
        // stays within 0 to 3, so b == 5 has no witness and the search must visit all 4 * 4 = 16
        // combinations of a and b.
        int fresh = 0;
        {
            vtest::Search s(counters, withLevel(level, true));
            CountingJob job;
            EXPECT_FALSE(s.check("E<> a == 4 - 1 && b == 5", &job).found);
            fresh = job.explored;
            EXPECT_EQ(16, fresh);
            EXPECT_EQ(16, s.storedStates());
        }
        vtest::Search s(counters, withLevel(level, true));
        CountingJob first, second;
        // The witness lies two steps from the start, so a breadth-first search meets it after the
        // states with a + b <= 2 at the latest. That is at most 1 + 2 + 3 = 6 of the 16, and the
        // rest is left for the second question.
        EXPECT_TRUE(s.check("E<> a == 1 && b == 1", &first).found);
        EXPECT_LT(first.explored, fresh);
        EXPECT_FALSE(s.check("E<> a == 4 - 1 && b == 5", &second).found);
        // The second search has to take up the waiting states where the first one stopped. A
        // restart from the initial state would push the sum above 16, and waiting states lost at
        // the stop would leave it below.
        EXPECT_EQ(fresh, first.explored + second.explored) << "level " << level << ": no state explored twice";
        EXPECT_EQ(16, s.storedStates());
        EXPECT_TRUE(s.check("E<> a == 3 && b == 3").found) << "found again among the stored states";
        EXPECT_TRUE(s.allStatesReturned());
    }
}

TEST(Search, AggressiveReductionRegeneratesUnkeptStates)
{
    // B is no loop entry: at level 2 its entry leaves the passed list once
    // explored, and only the expansion filter finds it again.
    const char* const line =
        "int[0,3] i;\n"
        "process P() { state A, B, C; init A;\n"
        "  trans A -> B { assign i = 1; }, B -> C { assign i = 2; }, C -> A { assign i = 0; }; }\n"
        "system P;\n";
    const char* const tail =
        "int[0,3] i;\n"
        "process P() { state A, B, C; init A;\n"
        "  trans A -> B { assign i = 1; }, B -> C { assign i = 2; }; }\n"
        "system P;\n";
    // The two models differ in the edge C -> A. With it the initial state is entered again by a
    // loop, without it the run ends in C; the initial state must be the one kept in both cases.
    for (const char* model : {line, tail})
    {
        vtest::Search s(model, withLevel(2));
        // No edge assigns 3 to i, so this question runs to the end. Its purpose is to leave a
        // store that has been fully explored and reduced, with no waiting states through which B
        // or C could be found by chance.
        EXPECT_FALSE(s.check("E<> i == 3").found);
        const int stored = s.storedStates();
        EXPECT_EQ(1, stored) << "only the initial state is kept";
        vtest::Answer a = s.check("E<> P.B && i == 1");
        EXPECT_TRUE(a.found) << model;
        EXPECT_EQ(0, s.pipeline->getExpansionFilter()->getPassedWaitingList()->getNumberOfStates())
            << "the private search stopped at the witness and cleared its list";
        // C lies two steps behind the one stored state, so the expansion has to go on through B,
        // which is not stored either. Looking at direct successors alone would miss it.
        EXPECT_TRUE(s.check("E<> P.C && i == 2").found) << model;
        EXPECT_EQ(stored, s.storedStates()) << "the private search stores nothing in the main list";
        EXPECT_TRUE(s.allStatesReturned());

        // Without the expansion's private search (level 0 sent after the
        // first search), the state stays lost.
        vtest::Search t(model, withLevel(2));
        EXPECT_FALSE(t.check("E<> i == 3").found);
        const int32_t zero = 0;
        // The level is lowered only after the first search has dropped B from the list. From here
        // on the expansion passes stored states on as they are, and with the initial state alone
        // in the store nothing leads to B any more.
        t.pipeline->setProperty(verifier::SPACEOPT, &zero);
        EXPECT_FALSE(t.check("E<> P.B && i == 1").found) << model;
        EXPECT_TRUE(t.allStatesReturned());
    }
}

namespace
{
    // The cost of a state is the value of i, which sits at index 0 because it is the only integer
    // the model declares.
    int32_t costOfValue(const SymbolicState* s) { return s->integers.values[0]; }
}

// The order of discovery is what makes this model useful: breadth first reaches B with cost 3
// after one step and with cost 2 only after two. A sink that kept its first witness, or a search
// that stopped there, would report 3.
TEST(Search, MinCostSinkKeepsTheCheapestWitnessAndTheSearchGoesOn)
{
    // B is reached with i = 3 directly and with i = 2 through C.
    const char* const model =
        "int[0,3] i;\n"
        "process P() { state A, B, C; init A;\n"
        "  trans A -> B { assign i = 3; }, A -> C { assign i = 1; }, C -> B { assign i = i + 1; }; }\n"
        "system P;\n";
    for (int32_t order : {0, 1})
    {
        FactoryOptions o = vtest::defaultOptions();
        o.order = order;
        vtest::Search s(model, o);
        // The search is set up by hand because check brings its own sink. The bounds of the
        // question are passed to the search before the run starts, and pruning gets the same cost
        // function as the sink, so both measure a state in the same way.
        ExpressionPtr e = s.searchExpression("E<> P.B");
        s.useBoundsOf(e);
        s.pipeline->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&costOfValue));
        {
            // The sink holds on to its cheapest state. The inner block ends its life before the
            // states are counted below; otherwise that state would still be out and the count
            // would fail.
            MinCostSink sink(s.pipeline.get(), &costOfValue);
            s.run(e, &sink);
            ASSERT_NE(nullptr, sink.state);
            EXPECT_EQ(2, sink.min);
            EXPECT_EQ(2, sink.state->integers.values[0]);
            EXPECT_FALSE(s.pipeline->isStopped()) << "no stop for a cost search";
        }
        EXPECT_TRUE(s.allStatesReturned());
    }
}

TEST(Search, PrioritiesReplaceTheCopyFilter)
{
    // b has priority over a: while both are enabled only b is taken.
    const char* const model =
        "chan a, b; int[0,3] i;\nchan priority a < b;\n"
        "process P() { state A, B, C; init A; trans A -> B { sync a!; }, A -> C { sync b!; }; }\n"
        "process Q() { state A; init A; trans A -> A { sync a?; }, A -> A { sync b?; }; }\n"
        "system P, Q;\n";
    vtest::Search s(model);
    // The filter is requested under the name of the copy filter, and the registry must answer with
    // the priority filter because the model declares channel priorities.
    std::unique_ptr<pipeline::Connectable> copy(s.registry.create(filters::COPY));
    EXPECT_NE(nullptr, dynamic_cast<PriorityFilter*>(copy.get()));
    EXPECT_TRUE(s.check("E<> P.C").found);
    // Both synchronisations are enabled in the initial state and b wins, so A -> B is not taken
    // there. No edge leads back to A, hence B stays unreachable and the store ends with two
    // states, those with P in A and in C.
    EXPECT_FALSE(s.check("E<> P.B").found);
    EXPECT_EQ(2, s.storedStates());
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(Search, CommittedStatesAtConservativeLevel)
{
    // B is committed: at level 1 it is not kept, so a second search finds
    // it through the expansion filter only.
    const char* const model =
        "int[0,3] i;\n"
        "process P() { state A, B, C; commit B; init A;\n"
        "  trans A -> B { assign i = 1; }, B -> C { assign i = 2; }; }\n"
        "system P;\n";
    vtest::Search s(model, withLevel(1));
    EXPECT_FALSE(s.check("E<> i == 3").found);
    // The two kept states are A with i = 0 and C with i = 2. The committed state B with i = 1 was
    // explored on the way to C but is missing from the count.
    EXPECT_EQ(2, s.storedStates());
    EXPECT_TRUE(s.check("E<> P.B").found);
    EXPECT_TRUE(s.allStatesReturned());
}

// The initial value d = 1 makes the guard 3 / d harmless at first; only Q's step to Q1 sets d to
// 0. P can take A -> B once at most, so i is 0 or 1 in every real run and i == 2 can come only
// from a wrongly paired transition.
TEST(Search, EvaluationErrorLeavesNoStalePendingTransition)
{
    // In (A, Q1) with d = 0, P's first edge is handed on and the guard of
    // its second divides by zero. The next waiting state, (B, Q1) with
    // i = 1, has no transition: a held-back A -> B paired with it would
    // store B with i = 2, which no run reaches.
    const char* const model =
        "int[0,3] d = 1; int[0,3] i;\n"
        "process P() { state A, B, C; init A;\n"
        "  trans A -> B { assign i = i + 1; }, A -> C { guard 3 / d > 0; }; }\n"
        "process Q() { state Q0, Q1; init Q0; trans Q0 -> Q1 { assign d = 0; }; }\n"
        "system P, Q;\n";
    for (int32_t level : {0, 1})
    {
        vtest::Search s(model, withLevel(level));
        try
        {
            s.check("E<> i == 3");
            ADD_FAILURE() << "no evaluation error";
        }
        catch (const CannotEvaluateExpression& e)
        {
            EXPECT_STREQ("Division by zero", e.what());
        }
        // The exception leaves the pipeline in the middle of an expansion. The states in flight at
        // that moment have to be given back while it unwinds, before the next question uses the
        // same search.
        EXPECT_TRUE(s.allStatesReturned());
        if (level == 0)
        {
            // At level 0 the stored states are not expanded again, and the state whose guard
            // failed has already been taken from the waiting list. The second question therefore
            // runs through the remaining waiting states without meeting the error.
            EXPECT_FALSE(s.check("E<> i == 2").found) << "a successor built from a stale transition";
            EXPECT_TRUE(s.check("E<> P.B && Q.Q1 && i == 1").found);
        }
        else
        {
            // The re-check expands the stored states again and meets the error again.
            EXPECT_THROW(s.check("E<> i == 2"), CannotEvaluateExpression);
        }
        EXPECT_TRUE(s.allStatesReturned());
    }
}

TEST(Search, QueryFilterHandsEachMatrix)
{
    vtest::Search s("clock x;\nprocess P() { state A; init A; }\nsystem P;\n");
    struct Recorder : public pipeline::Sink<SymbolicState>
    {
        std::vector<uint32_t> sizes;
        bool tryPut(SymbolicState* state) override
        {
            sizes.push_back(state->zone.size());
            // The recorder neither releases nor keeps the state it is handed. Since all states
            // must be back after each case, the filter remains the owner and has to return them
            // itself, and a refusal by the sink must not change its own result of true.
            return false;  // ignored
        }
    } out;
    QueryFilter query;
    query.setSink(&out);
    struct
    {
        const char* property;
        // The number of convex zones the condition leaves of the delayed initial state, where x
        // may have any value from 0 up. x < 1 || x > 5 splits it in two, the conjunction leaves
        // nothing, and a condition without clocks passes the state on whole.
        size_t matrices;
    } cases[] = {
        {"E<> x < 1 || x > 5", 2},
        {"E<> x < 1", 1},
        {"E<> x < 1 && x > 5", 0},
        {"E<> P.A", 1},
    };
    for (const auto& c : cases)
    {
        out.sizes.clear();
        query.setProperty(verifier::EXPRESSION, s.searchExpression(c.property).getPointer());
        SymbolicState* state = s.system->getInitialState();
        // Without the delay x would be exactly 0, the part x > 5 would be empty, and the first
        // case would yield one matrix instead of two.
        state->delay();
        EXPECT_TRUE(query.tryPut(state));
        // Expects as many entries as there are matrices, each entry equal to 1: every state handed
        // on carries a single matrix, never the whole union.
        EXPECT_EQ(std::vector<uint32_t>(c.matrices, 1), out.sizes) << c.property;
        EXPECT_TRUE(s.allStatesReturned()) << c.property;
    }

    // Through the whole search: the witness is the last matrix handed on.
    vtest::Answer a = s.check("E<> x < 1 || x > 5");
    EXPECT_TRUE(a.found);

    // An evaluation error gives the state back.
    vtest::Search t("int[0,1] z;\nprocess P() { state A; init A; }\nsystem P;\n");
    query.setProperty(verifier::EXPRESSION, t.searchExpression("E<> 1 / z == 1").getPointer());
    EXPECT_THROW(query.tryPut(t.system->getInitialState()), CannotEvaluateExpression);
    EXPECT_TRUE(t.allStatesReturned());
}

// The filter works one transition behind its input. A transition is held back until the next one
// for the same state arrives; then the held one goes out with a copy. An empty array marks the
// end, and the last held transition goes out with the state itself, which saves one copy per
// state.
TEST(Search, LazyCopyFilterOrderAndOwnership)
{
    vtest::Search s("int[0,3] i;\nprocess P() { state A, B; init A; trans A -> B {}, A -> A {}, B -> A {}; }\nsystem P;\n");
    struct Recorder : public pipeline::Sink<StatePair>
    {
        std::vector<std::pair<SymbolicState*, Edge*>> seen;
        bool tryPut(StatePair* pair) override
        {
            seen.push_back({pair->first, pair->second[0]});
            pair->first->releaseState();
            return false;
        }
    } out;
    LazyCopyFilter copy;
    copy.setSink(&out);
    const auto& edges = s.system->processes[0]->edges;
    SymbolicState* state = s.system->getInitialState();
    // An edge array ends with a null pointer, so the second element stays null for good. Setting
    // the first one to null as well turns the buffer into the empty array that serves as end
    // marker.
    Edge* buffer[2] = {nullptr, nullptr};
    for (size_t k = 0; k < 2; ++k)
    {
        // The same buffer is overwritten in each round while the filter still holds the previous
        // transition. It must have taken over the contents by then, or the first pair would come
        // out with the second edge.
        buffer[0] = edges[k].getPointer();
        StatePair p(state, ConstEdgeArray(buffer));
        EXPECT_TRUE(copy.tryPut(&p));
    }
    buffer[0] = nullptr;
    StatePair end(state, ConstEdgeArray(buffer));
    EXPECT_TRUE(copy.tryPut(&end));
    ASSERT_EQ(2u, out.seen.size());
    EXPECT_NE(state, out.seen[0].first) << "all but the last get a copy";
    EXPECT_EQ(edges[0].getPointer(), out.seen[0].second);
    EXPECT_EQ(state, out.seen[1].first) << "the last gets the state itself";
    EXPECT_EQ(edges[1].getPointer(), out.seen[1].second);
    EXPECT_TRUE(copy.getPending().isEmpty());

    // A state without transitions is freed; a held-back array is dropped by prepare.
    out.seen.clear();
    SymbolicState* lonely = s.system->getInitialState();
    StatePair none(lonely, ConstEdgeArray(buffer));
    copy.tryPut(&none);
    EXPECT_TRUE(out.seen.empty());
    // This edge starts in B although the state is in A. That does no harm here, as the copy filter
    // only pairs and does not look at whether a transition is enabled.
    buffer[0] = edges[2].getPointer();
    SymbolicState* other = s.system->getInitialState();
    StatePair held(other, ConstEdgeArray(buffer));
    copy.tryPut(&held);
    EXPECT_FALSE(copy.getPending().isEmpty());
    EXPECT_NE(buffer, copy.getPending().getEdges()) << "the array is interned";
    copy.prepare();
    EXPECT_TRUE(copy.getPending().isEmpty());
    // Preparing the filter drops the held array but not the state that came with it, so the test
    // still owns the state and has to release it.
    other->releaseState();
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(Search, ChainHeadAndTraceStoreLinking)
{
    struct
    {
        int32_t order;
        bool statistics;
        bool expectObservable;
        bool expectProgress;
    } cases[] = {
        {0, false, false, false},
        {0, true, false, true},
        {2, false, true, false},
        {2, true, true, false},
    };
    // The three checks on the entry exclude each other: the observable filter comes first when
    // order is 2, whatever the statistics flag says; otherwise the progress filter does when
    // statistics are on; and with neither the chain starts at the transition filter.
    for (const auto& c : cases)
    {
        FactoryOptions o = vtest::defaultOptions();
        o.order = c.order;
        o.flags[2] = c.statistics ? 1 : 0;
        vtest::Search s(chain, o);
        StopSink sink(s.pipeline.get(), nullptr);
        s.pipeline->setSink(&sink);
        s.pipeline->prepare();
        pipeline::Sink<SymbolicState>* entry = s.pipeline->getEntry();
        EXPECT_EQ(c.expectObservable, dynamic_cast<pipeline::ObservableFilter<SymbolicState>*>(entry) != nullptr);
        EXPECT_EQ(c.expectProgress, dynamic_cast<JobProgressFilter<SymbolicState>*>(entry) != nullptr);
        EXPECT_EQ(!c.expectObservable && !c.expectProgress, dynamic_cast<TransitionFilter*>(entry) != nullptr);
        // The links made by the first preparation are undone before the same pipeline runs a
        // complete search, which shows that it can be prepared a second time.
        s.pipeline->unprepare();
        EXPECT_TRUE(s.check("E<> P.C").found);
    }
    // Without a store the trace-store filter is a member but never linked:
    // states keep no identifiers.
    vtest::Search s(chain);
    vtest::Answer a = s.check("E<> P.C");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(-1, a.traceId);
}

namespace
{
    /** Replays a trace from the initial state through the successor and delay filters. */
    struct Replay : public pipeline::Sink<StatePair>
    {
        SymbolicState* last = nullptr;
        // Takes over the state instead of releasing it. Whoever reads last becomes the owner and
        // must clear it before the next put, since an old pointer would look like a new result.
        bool tryPut(StatePair* pair) override
        {
            last = pair->first;
            return true;
        }
    };

    void expectReplays(vtest::Search& s, const std::string& property)
    {
        ExpressionPtr e = s.searchExpression(property);
        vtest::Answer a = s.check(e);
        ASSERT_TRUE(a.found) << property;
        ASSERT_GE(a.traceId, 0) << property;
        TracePtr trace = s.store->createTrace(a.traceId);
        EXPECT_TRUE(s.store->createTrace(a.traceId, -1)->size() == 0);

        SuccessorFilter successor;
        DelayFilter delay;
        Replay out;
        successor.setSink(&out);
        delay.setSink(&out);
        const int32_t level = 0;
        successor.setProperty(verifier::SPACEOPT, &level);
        StatePair start(s.system->getInitialState(), ConstEdgeArray());
        // The initial state has no step of its own in a trace, so its delay is done here before
        // the loop. Each later step is a discrete successor followed by a delay.
        ASSERT_TRUE(delay.tryPut(&start));
        SymbolicState* current = out.last;
        int steps = 0;
        for (trace->first(); !trace->done(); trace->next(), ++steps)
        {
            out.last = nullptr;
            // The successor filter receives a clone because it uses up what it is given, while
            // current is released separately below. If the step is not enabled, last stays null
            // and the assertion after the release ends the function with no state left out.
            StatePair p(current->clone(), trace->current());
            successor.tryPut(&p);
            SymbolicState* next = out.last;
            if (next != nullptr)
            {
                out.last = nullptr;
                StatePair q(next, trace->current());
                delay.tryPut(&q);
                next = out.last;
            }
            current->releaseState();
            current = next;
            ASSERT_NE(nullptr, current) << property << ": step " << steps << " is not enabled";
        }
        EXPECT_NE(0, e->evaluate(current)) << property << ": the last state does not satisfy it";
        EXPECT_FALSE(current->zone.isEmpty()) << property;
        current->releaseState();
    }
}

TEST(Search, TracesReplayToTheWitness)
{
    const char* const fischer2 =
        "const int k = 2; int[0,2] id;\n"
        "process P(const int[1,2] pid) { clock x; state A, req { x <= k }, wait, cs; init A;\n"
        "  trans A -> req { guard id == 0; assign x = 0; },\n"
        "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
        "        wait -> req { guard id == 0; assign x = 0; },\n"
        "        wait -> cs { guard x > k && id == pid; },\n"
        "        cs -> A { assign id = 0; }; }\n"
        "P1 = P(1); P2 = P(2);\n"
        "system P1, P2;\n";
    for (int32_t order : {0, 1, 2})
    {
        for (int32_t level : {0, 1, 2})
        {
            FactoryOptions o = vtest::defaultOptions();
            // Recording has to be switched on for the states to carry identifiers; without a store
            // the witness would have -1 and the replay would stop at its second assertion.
            o.traceKind = 1;
            o.order = order;
            o.spaceReduction = level;
            {
                vtest::Search s(chain, o);
                expectReplays(s, "E<> P.C");
                expectReplays(s, "E<> P.B && x >= 2");
                // The initial state already satisfies this, so the trace has no steps and the loop
                // of the replay is skipped: the delayed initial state itself is evaluated.
                expectReplays(s, "E<> P.A");
                EXPECT_TRUE(s.allStatesReturned());
            }
            vtest::Search s(fischer2, o);
            expectReplays(s, "E<> P1.cs");
            expectReplays(s, "E<> P1.wait && P2.cs");
            expectReplays(s, "E<> P2.cs && P1.x > 5");
            // Mutual exclusion has no witness, so this question explores everything that is left,
            // and the last replay has to rely on states stored before it.
            EXPECT_FALSE(s.check("E<> P1.cs && P2.cs").found);
            // Found again after reuse, through the re-check of stored states.
            expectReplays(s, "E<> P1.req && P2.wait");
            EXPECT_TRUE(s.allStatesReturned());
        }
    }
}
