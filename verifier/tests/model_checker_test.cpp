// Verdicts and traces through the model checker's jobs on small models
// whose answers are worked out by hand, the refusals of options, errors of
// properties, and when a query compiles the model again.
#include "checker_fixture.h"

#include "explore/delay_filter.h"
#include "explore/successor_filter.h"
#include "foundation/exceptions.h"
#include "model/registries.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using ctest::Checker;
    using ctest::Options;

    // A -> B at x in [1, 2] sets i to 1; B -> C when x >= 3 sets i to 2.
    const char* const chain =
        "clock x; int[0,3] i;\n"
        "process P() { state A { x <= 2 }, B, C; init A;\n"
        "  trans A -> B { guard x >= 1; assign i = 1; }, B -> C { guard i == 1 && x >= 3; assign i = 2; }; }\n"
        "system P;\n";

    // P leaves its committed start first and sets i, so Q never finds i == 0.
    const char* const committed =
        "int[0,1] i; int[0,1] j;\n"
        "process P() { state A, B; commit A; init A; trans A -> B { assign i = 1; }; }\n"
        "process Q() { state C, D; init C; trans C -> D { guard i == 0; assign j = 1; }; }\n"
        "system P, Q;\n";
    // The same two processes without the commit: Q may move while i is still 0 and P after it, so
    // Q.D and P.B are reached together in two steps.
    const char* const uncommitted =
        "int[0,1] i; int[0,1] j;\n"
        "process P() { state A, B; init A; trans A -> B { assign i = 1; }; }\n"
        "process Q() { state C, D; init C; trans C -> D { guard i == 0; assign j = 1; }; }\n"
        "system P, Q;\n";

    // U is urgent and entered with x = 0: its guard x >= 1 is never reached
    // in time. B loops for ever.
    const char* const urgentStuck =
        "clock x;\n"
        "process P() { state A, U, B; urgent U; init A;\n"
        "  trans A -> U { assign x = 0; }, U -> B { guard x >= 1; }, B -> B { }; }\n"
        "system P;\n";
    // Differs from urgentStuck only in the guard, x >= 0, which already holds on entry to U, so U
    // can be left without any delay.
    const char* const urgentLive =
        "clock x;\n"
        "process P() { state A, U, B; urgent U; init A;\n"
        "  trans A -> U { assign x = 0; }, U -> B { guard x >= 0; }, B -> B { }; }\n"
        "system P;\n";
    // Time stops at x = 2 and nothing can be taken.
    const char* const timeLock =
        "clock x;\n"
        "process P() { state A { x <= 2 }; init A; }\n"
        "system P;\n";
    // Two clocks whose difference a guard compares.
    const char* const difference =
        "clock x, y;\n"
        "process P() { state A, B; init A; trans A -> B { guard x - y <= 1 && x >= 2; assign y = 0; }; }\n"
        "system P;\n";
    // Counts up to 3 in steps, each taken at x == 1, x reset.
    const char* const counter =
        "clock x; int[0,3] n;\n"
        "process P() { state A { x <= 1 }; init A;\n"
        "  trans A -> A { guard x == 1 && n < 3; assign n = n + 1, x = 0; }; }\n"
        "system P;\n";

    // A criterion counts only together with kind 2; with kind 1 it is expected to have no effect,
    // which the hidden clock test below checks.
    Options withTrace(int32_t kind, int32_t criterion = 0)
    {
        Options o;
        o.traceKind = kind;
        o.criterion = criterion;
        return o;
    }

    Options withRepresentation(int32_t representation)
    {
        Options o;
        o.representation = representation;
        return o;
    }

    // One row of the verdict table. The rows are used twice: as they stand by StatusAndTraces, and
    // with their options varied by the test that compares orders, reductions, extrapolations and
    // representations.
    struct VerdictCase
    {
        const char* name;
        const char* model;
        const char* property;
        Options options;
        int32_t status;
        // Otherwise the number of steps in the first trace, where 0 means that the initial state
        // is itself the witness.
        int32_t firstSize;  // -1: no traces; the second trace (a loop's) is empty for reachability
    };

    // Sizes follow from the models: P.C needs the two edges of chain, and n == 3 needs three
    // passes of counter. Rows must name the shared model constants, since inexactFor() compares
    // the model by pointer. The rows with representation 3 expect "maybe" when a state is found
    // but a definite answer when none is, because convex hulls can only add states.
    const VerdictCase verdicts[] = {
        {"reachable", chain, "E<> P.C", withTrace(1), JOB_SATISFIED, 2},
        {"unreachable_by_invariant", chain, "E<> P.A && x > 2", withTrace(1), JOB_NOT_SATISFIED, -1},
        {"reachable_after_delay", chain, "E<> P.B && x > 5", Options(), JOB_SATISFIED, -1},
        {"invariant_holds", chain, "A[] i <= 2", withTrace(1), JOB_SATISFIED, -1},
        {"invariant_violated", chain, "A[] i < 2", withTrace(1), JOB_NOT_SATISFIED, 2},
        {"invariant_violated_no_trace", chain, "A[] i < 2", Options(), JOB_NOT_SATISFIED, -1},
        {"initial_state_witness", chain, "E<> P.A", withTrace(1), JOB_SATISFIED, 0},
        {"committed_first", committed, "E<> Q.D", Options(), JOB_NOT_SATISFIED, -1},
        {"committed_invariant", committed, "A[] j == 0", Options(), JOB_SATISFIED, -1},
        {"interleaving", uncommitted, "E<> Q.D && P.B", withTrace(1), JOB_SATISFIED, 2},
        {"urgent_deadlock", urgentStuck, "E<> P.U && deadlock", withTrace(1), JOB_SATISFIED, 1},
        {"urgent_not_deadlock_fails", urgentStuck, "A[] not deadlock", withTrace(1), JOB_NOT_SATISFIED, 1},
        {"urgent_live", urgentLive, "A[] not deadlock", Options(), JOB_SATISFIED, -1},
        {"urgent_live_no_deadlock", urgentLive, "E<> deadlock", Options(), JOB_NOT_SATISFIED, -1},
        {"time_lock", timeLock, "E<> deadlock", withTrace(1), JOB_SATISFIED, 0},
        {"time_lock_at_start_only", timeLock, "E<> deadlock && x < 2", Options(), JOB_SATISFIED, -1},
        {"time_lock_not_deadlock", timeLock, "A[] not deadlock", Options(), JOB_NOT_SATISFIED, -1},
        {"hull_found_maybe", chain, "E<> P.C", withRepresentation(3), JOB_MAYBE_SATISFIED, -1},
        {"hull_not_found", chain, "E<> P.A && x > 2", withRepresentation(3), JOB_NOT_SATISFIED, -1},
        {"hull_invariant_maybe", chain, "A[] i < 2", withRepresentation(3), JOB_MAYBE_SATISFIED, -1},
        {"matrices_reachable", chain, "E<> P.C", withRepresentation(0), JOB_SATISFIED, -1},
        {"differences", difference, "E<> P.B", withTrace(1), JOB_SATISFIED, 1},
        {"differences_unreachable", difference, "E<> P.B && y > 0 && x - y > 1", Options(), JOB_SATISFIED, -1},
        {"shortest", counter, "E<> n == 3", withTrace(2, 3), JOB_SATISFIED, 3},
        {"fastest", counter, "E<> n == 2", withTrace(2, 1), JOB_SATISFIED, 2},
        // Optimal trace kind without a cost function: a plain stop at the first witness.
        {"optimal_without_criterion", counter, "E<> n == 2", withTrace(2, 0), JOB_SATISFIED, 2},
        {"slowest_as_none", counter, "E<> n == 2", withTrace(2, 2), JOB_SATISFIED, 2},
    };

    // GoogleTest finds this by argument type and prints the row's name; without it a failure would
    // show the raw bytes of the struct.
    void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

    class Verdicts : public ::testing::TestWithParam<VerdictCase>
    {
    };

    TEST_P(Verdicts, StatusAndTraces)
    {
        const VerdictCase& c = GetParam();
        // The constructor compiles the model, so a mistake in the model text shows up before any
        // query is asked.
        Checker checker(c.model, c.options);
        ASSERT_EQ(checker.firstError(), "");
        auto job = checker.check(c.property);
        EXPECT_EQ(job->status(), c.status) << checker.firstError();
        // At least the running status and the verdict, in that order.
        ASSERT_GE(job->statuses.size(), 2u);
        EXPECT_EQ(job->statuses.front(), JOB_RUNNING);
        // Either both traces are delivered or neither: a reachability witness has its steps in the
        // first and comes with an empty second trace.
        if (c.firstSize < 0)
        {
            EXPECT_FALSE(job->first);
            EXPECT_FALSE(job->second);
        }
        else
        {
            ASSERT_TRUE(job->first);
            ASSERT_TRUE(job->second);
            EXPECT_EQ(job->first->size(), c.firstSize);
            EXPECT_EQ(job->second->size(), 0);
        }
        // Checked while the job still holds its traces, so a kept trace must not keep a search
        // state out of its pool.
        EXPECT_TRUE(checker.allStatesReturned());
    }

    // The row names become parts of the test names, so they must be unique and consist of letters,
    // digits and underscores.
    INSTANTIATE_TEST_SUITE_P(Table, Verdicts, ::testing::ValuesIn(verdicts),
                             [](const ::testing::TestParamInfo<VerdictCase>& i) { return std::string(i.param.name); });
}

namespace
{
    // Two clocks, no difference constraint in the model.
    const char* const twoClocks =
        "clock x, y;\n"
        "process P() { state A, B; init A; trans A -> B { guard x >= 1; assign y = 0; }; }\n"
        "system P;\n";

    // From A one branch sets j to 0 and its next guard divides by j; the
    // other reaches Z.
    const char* const faultyBranch =
        "int[0,1] j = 1;\n"
        "process P() { state A, L, R, X, Y, Z; init A;\n"
        "  trans A -> L { assign j = 0; }, A -> R { }, L -> X { guard 1 / j == 1; },\n"
        "        R -> Y { }, Y -> Z { }; }\n"
        "system P;\n";

    // Orders 3 and 4 rank states by cost, so without a criterion they have nothing to rank by. The
    // refusal comes from the constructor, before any query.
    TEST(CheckerRefusals, OrderByCriterionWithoutCriterion)
    {
        for (int32_t order : {3, 4})
        {
            Options o;
            o.order = order;
            try
            {
                Checker checker(chain, o);
                FAIL() << "order " << order << " accepted without a criterion";
            }
            catch (const SystemException& e)
            {
                EXPECT_STREQ(e.what(), "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_"
                                       "optimality_criterion");
            }
        }
    }

    // The guard x - y <= 1 in the model is enough for the constructor to refuse kind 2 with
    // criterion 1, whatever would be asked later.
    TEST(CheckerRefusals, FastestTraceWithDifferenceInModel)
    {
        try
        {
            Checker checker(difference, withTrace(2, 1));
            FAIL() << "fastest trace accepted with a difference constraint";
        }
        catch (const SystemException& e)
        {
            EXPECT_STREQ(e.what(), "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }
    }

    // Here the model has no difference constraint, so the checker is built and the refusal can
    // only come with the query that brings one in.
    TEST(CheckerRefusals, FastestTraceWithDifferenceOnlyInProperty)
    {
        Checker checker(twoClocks, withTrace(2, 1));
        ASSERT_EQ(checker.firstError(), "");
        // A query without a difference is answered first, which shows that the options alone are
        // not what is refused.
        EXPECT_EQ(checker.check("E<> P.B && x >= 1")->status(), JOB_SATISFIED);
        auto job = checker.job("E<> x - y >= 1");
        try
        {
            // The job is made separately so that its status can still be read after checkJob has
            // thrown.
            checker.checker->checkJob(job.getPointer());
            FAIL() << "fastest trace accepted with a difference in the property";
        }
        catch (const SystemException& e)
        {
            EXPECT_STREQ(e.what(), "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }
        // The exception does not leave the job in the running state: it is closed with an error as
        // well.
        EXPECT_EQ(job->status(), JOB_ERROR);
    }

    // Arguments are formatted as by printf, and the text is cut at 255 characters: 400 come in and
    // the first 255 remain.
    TEST(CheckerRefusals, SystemExceptionFormatsAndTruncates)
    {
        SystemException e("%s-%d", "a", 7);
        EXPECT_STREQ(e.what(), "a-7");
        const std::string longText(400, 'x');
        SystemException t("%s", longText.c_str());
        EXPECT_EQ(std::string(t.what()), longText.substr(0, 255));
    }

    TEST(CheckerErrors, DivisionByZeroInProperty)
    {
        // At run time (i is 0 in the initial state) and in a constant part.
        for (const char* property : {"E<> 1 / i == 0", "A[] 1 / (i - i) == 0", "E<> P.B && x > 1 / 0"})
        {
            SCOPED_TRACE(property);
            Checker checker(chain);
            auto job = checker.check(property);
            EXPECT_EQ(job->status(), JOB_ERROR);
            EXPECT_EQ(checker.firstError(), "Division by zero");
            EXPECT_TRUE(checker.allStatesReturned());
            // The checker stays usable.
            checker.model->getErrors().clear();
            // The failed query must leave a compiled system that can still search, or this query
            // on the same checker would fail too.
            EXPECT_EQ(checker.check("E<> P.C")->status(), JOB_SATISFIED);
            EXPECT_TRUE(checker.allStatesReturned());
        }
    }

    // In L the variable j is 0, so the guard 1 / j fails while L is being expanded. If the next
    // query reused that half-expanded state space, X would look unreachable and the answer would
    // be wrong instead of an error.
    TEST(CheckerErrors, FailedExpansionIsNotReusedByTheNextQuery)
    {
        // Breadth first meets L's guard before Z is reached.
        for (int32_t reduction : {0, 1, 2})
        {
            {
                SCOPED_TRACE(testing::Message() << "reduction " << reduction);
                Options o;
                o.reduction = reduction;
                Checker checker(faultyBranch, o);
                ASSERT_EQ(checker.firstError(), "");
                // Z is three steps away, through R and Y, while L is one step away, so the failing
                // guard is evaluated before the witness is found.
                EXPECT_EQ(checker.check("E<> P.Z")->status(), JOB_ERROR);
                EXPECT_EQ(checker.firstError(), "Division by zero");
                EXPECT_TRUE(checker.allStatesReturned());
                // X lies behind the failing guard: the answer is an error
                // again, never "not satisfied".
                checker.model->getErrors().clear();
                EXPECT_EQ(checker.check("E<> P.X")->status(), JOB_ERROR);
                EXPECT_TRUE(checker.allStatesReturned());
            }
        }
    }

    // Both queries run on one checker for the model chain, and only the number of compilations is
    // compared.
    struct CompileCase
    {
        const char* name;
        Options options;
        const char* first;
        const char* second;
        // So 1 means that both queries used the constructor's system, and 3 that each query
        // compiled again.
        uint64_t compilations;  // after both queries, the constructor's included
    };

    Options noReuse()
    {
        Options o;
        o.reuse = false;
        return o;
    }

    // In other_bounds the comparison x > 5 exceeds the model's largest constant 3, so the second
    // query compiles again: 1 + 1 = 2. In equal_nonzero_bounds the first query compiles for 5 and
    // the second finds the same bound, again 2. In deadlock_then_plain the flag is switched on and
    // then off, which costs two compilations after the first. With a cost function nothing is
    // reused, although the bounds are equal.
    const CompileCase compileCases[] = {
        {"reuse_same_bounds", Options(), "E<> P.C", "A[] i <= 2", 1},
        {"no_reuse", noReuse(), "E<> P.C", "A[] i <= 2", 3},
        {"other_bounds", Options(), "E<> P.C", "E<> P.B && x > 5", 2},
        {"equal_nonzero_bounds", Options(), "E<> P.B && x > 5", "E<> P.C && x > 5", 2},
        {"matrices_reuse", withRepresentation(0), "E<> P.C", "E<> P.B", 1},
        {"cost_function", withTrace(2, 3), "E<> P.C", "E<> P.B", 3},
        {"deadlock_changes_flag", Options(), "E<> deadlock", "E<> P.C && deadlock", 2},
        {"deadlock_then_plain", Options(), "E<> deadlock", "E<> P.C", 3},
    };

    void PrintTo(const CompileCase& c, std::ostream* out) { *out << c.name; }

    class Compilations : public ::testing::TestWithParam<CompileCase>
    {
    };

    TEST_P(Compilations, CountAfterTwoQueries)
    {
        const CompileCase& c = GetParam();
        Checker checker(chain, c.options);
        // The constructor has compiled once before any query is known.
        EXPECT_EQ(checker.checker->getCompilationCount(), 1u);
        checker.check(c.first);
        checker.check(c.second);
        EXPECT_EQ(checker.checker->getCompilationCount(), c.compilations);
        EXPECT_TRUE(checker.allStatesReturned());
    }

    INSTANTIATE_TEST_SUITE_P(Table, Compilations, ::testing::ValuesIn(compileCases),
                             [](const ::testing::TestParamInfo<CompileCase>& i) { return std::string(i.param.name); });
}

namespace
{
    // Reaching G: directly at x >= 5 (one step), or through B at x >= 2 and
    // C at once (three steps, two time units).
    const char* const twoRoutes =
        "clock x;\n"
        "process P() { state A, B, C, G; init A;\n"
        "  trans A -> G { guard x >= 5; }, A -> B { guard x >= 2; }, B -> C { }, C -> G { }; }\n"
        "system P;\n";

    // A criterion and the length of the trace that is best under it in twoRoutes.
    struct OptimalCase
    {
        int32_t criterion;
        int32_t steps;
    };

    // The best trace must not depend on the order in which states are explored, so each criterion
    // runs with all five orders and two representations.
    TEST(CheckerOptimalTraces, ShortestAndFastestInEveryOrder)
    {
        // Criterion 3 counts steps and prefers the direct edge, one step. Criterion 1 counts time
        // and prefers the way through B, three steps but two time units instead of five.
        for (const OptimalCase& c : {OptimalCase{3, 1}, OptimalCase{1, 3}})
        {
            for (int32_t order : {0, 1, 2, 3, 4})
            {
                for (int32_t representation : {0, 1})
                {
                    SCOPED_TRACE(testing::Message() << "criterion " << c.criterion << " order " << order
                                                    << " representation " << representation);
                    Options o = withTrace(2, c.criterion);
                    // Orders 3 and 4 are accepted here because a criterion is set.
                    o.order = order;
                    o.representation = representation;
                    Checker checker(twoRoutes, o);
                    auto job = checker.check("E<> P.G");
                    EXPECT_EQ(job->status(), JOB_SATISFIED);
                    ASSERT_TRUE(job->first);
                    EXPECT_EQ(job->first->size(), c.steps);
                    EXPECT_TRUE(checker.allStatesReturned());
                }
            }
        }
    }

    TEST(CheckerOptimalTraces, CostFunctionsReadTheHiddenClockAndTheDepth)
    {
        Checker checker(twoRoutes, withTrace(2, 1));
        // Clock 0 is the reference clock of the difference bound matrix, so a real clock has index
        // 1 or more. The test stops otherwise, since the index is used in a constraint below.
        ASSERT_GE(hiddenClock, 1);
        StateGuard s(checker.checker->getSystem()->getInitialState());
        // No time has passed in the initial state, so both costs are 0.
        EXPECT_EQ(fastestCost(s.get()), 0);
        EXPECT_EQ(slowestCost(s.get()), 0);
        s->delay();
        // Written as a bound on the reference clock minus tau: 0 - tau <= -2, not strict.
        constraint_t lower{0, uint32_t(hiddenClock), dbm_bound(-2, false)};  // tau >= 2
        ASSERT_TRUE(s->tighten(&lower, 1));
        // The fastest cost is the least value tau can have in the zone, 2 here. The slowest is its
        // greatest, which is infinite because the delay removed the upper bound and location A has
        // no invariant.
        EXPECT_EQ(fastestCost(s.get()), 2);
        EXPECT_EQ(slowestCost(s.get()), DBM_INF);
        // A federation made from a dimension alone holds no zone, so this is the empty case.
        s->zone = dbm::fed_t(s->zone.getDimension());
        EXPECT_EQ(fastestCost(s.get()), 1073741823);
        // As a signed number this is -1073741823, the negative of the fastest cost of the empty
        // zone.
        EXPECT_EQ(slowestCost(s.get()), int32_t(0xc0000001u));
    }

    /** Keeps the last state a filter produced. */
    struct Last : public pipeline::Sink<StatePair>
    {
        // Holds one state at a time and does not release it. Whoever takes it from here must
        // release it, and must do so before the next put overwrites the pointer.
        SymbolicState* state = nullptr;
        bool tryPut(StatePair* pair) override
        {
            state = pair->first;
            return true;
        }
    };

    /**
     * Replays the job's first trace from the initial state through a
     * successor and a delay filter and evaluates the search expression of
     * the property on the last state: it must hold there.
     */
    void expectReplays(Checker& checker, ctest::RecordingJob* job)
    {
        base::Pointer<System> system = checker.checker->getSystem();
        // For a refuted A[] the trace is a counterexample, so what must hold at its end is the
        // expression the search looked for, not the formula as written.
        ExpressionPtr expression = checker.checker->makePropertyExpression(job);
        // The two filters are not chained: both write to the same sink and are called one after
        // the other, so a step that fails can be told apart from its delay.
        SuccessorFilter successor;
        DelayFilter delay;
        Last out;
        successor.setSink(&out);
        delay.setSink(&out);
        const int32_t level = 0;
        successor.setProperty(verifier::SPACEOPT, &level);
        // The initial state goes through the delay filter first, with no edges, because the steps
        // of the trace start from states in which time may already have passed.
        StatePair start(system->getInitialState(), ConstEdgeArray());
        ASSERT_TRUE(delay.tryPut(&start));
        SymbolicState* current = out.state;
        ASSERT_NE(current, nullptr);
        int steps = 0;
        TracePtr trace = job->first;
        for (trace->first(); !trace->done(); trace->next(), ++steps)
        {
            // Cleared before each put, so that a null pointer afterwards means the filter let
            // nothing through.
            out.state = nullptr;
            // The filter gets a clone, which leaves current in this function's hands until it is
            // released at the end of the step.
            StatePair p(current->clone(), trace->current());
            successor.tryPut(&p);
            SymbolicState* next = out.state;
            if (next != nullptr)
            {
                out.state = nullptr;
                StatePair q(next, trace->current());
                delay.tryPut(&q);
                next = out.state;
            }
            // Released before the check below, so that a step that is not enabled leaves no state
            // behind.
            current->releaseState();
            current = next;
            ASSERT_NE(current, nullptr) << "step " << steps << " is not enabled";
        }
        // The guard returns the final state when the function ends; the caller checks right
        // afterwards that no state is missing.
        StateGuard last(current);
        EXPECT_NE(expression->evaluate(last.get()), 0) << "the trace's last state does not satisfy the property";
    }

    /** The answer the exact search gives with the server's starting options. */
    bool inexactFor(const VerdictCase& c, int32_t extrapolation)
    {
        // The model is recognised by its pointer and a difference in the property by a minus sign
        // with blanks around it, so "x-y" written without blanks would not be noticed.
        const bool differences = c.model == difference || std::string(c.property).find(" - ") != std::string::npos;
        const bool deadlock = std::string(c.property).find("deadlock") != std::string::npos;
        // Extrapolation 4 is inexact for deadlock and for differences, extrapolation 3 for
        // differences only, and the lower ones for neither.
        return (extrapolation == 4 && (deadlock || differences)) || (extrapolation == 3 && differences);
    }

    TEST(CheckerOptions, EveryOrderReductionExtrapolationAndRepresentationAgree)
    {
#ifdef NDEBUG
        const int stride = 1;
#else
        // Each row has 5 * 3 * 5 * 2 = 150 combinations. A debug build takes every seventh; 7
        // shares no factor with 150, so the sample does not stick to one value of any option.
        const int stride = 7;
#endif
        // Counts on across the rows instead of starting again, so the sample begins at different
        // combinations from row to row.
        int combination = 0;
        for (const VerdictCase& c : verdicts)
        {
            if (c.options.representation != 1 || c.options.traceKind == 2)
            {
                continue;  // the approximations and the optimal traces have their own tests
            }
            // Tells whether the search meets a state it looks for: a satisfied E<> or a refuted
            // A[]. For "A[] i < 2", not satisfied, both sides are false and found is true; for an
            // unreachable E<> the sides differ.
            const bool found = (c.status == JOB_SATISFIED) == (c.property[0] == 'E');
            for (int32_t order = 0; order <= 4; ++order)
            {
                for (int32_t reduction = 0; reduction <= 2; ++reduction)
                {
                    for (int32_t extrapolation = 0; extrapolation <= 4; ++extrapolation)
                    {
                        for (int32_t representation = 0; representation <= 1; ++representation)
                        {
                            if (combination++ % stride != 0)
                            {
                                continue;
                            }
                            SCOPED_TRACE(testing::Message() << c.name << " order " << order << " reduction "
                                                            << reduction << " extrapolation " << extrapolation
                                                            << " representation " << representation);
                            Options o = c.options;
                            // Forced on for every row, so that rows without a trace of their own
                            // are replayed as well.
                            o.traceKind = 1;
                            o.order = order;
                            // The cost-based orders are refused without a criterion, so they get
                            // one; the others run without.
                            o.criterion = order >= 3 ? 3 : 0;
                            o.reduction = reduction;
                            o.extrapolation = extrapolation;
                            o.representation = representation;
                            Checker checker(c.model, o);
                            auto job = checker.check(c.property);
                            // Only a found state becomes uncertain under an inexact extrapolation.
                            // It can add states but not lose any, so finding none is still a
                            // definite answer.
                            const int32_t expected =
                                found && inexactFor(c, extrapolation) ? JOB_MAYBE_SATISFIED : c.status;
                            EXPECT_EQ(job->status(), expected);
                            const bool traced = found && !inexactFor(c, extrapolation);
                            // A trace is delivered only for a certain answer, since an approximate
                            // one may not be a real run.
                            EXPECT_EQ(bool(job->first), traced);
                            if (traced && job->first)
                            {
                                expectReplays(checker, job.getPointer());
                            }
                            EXPECT_TRUE(checker.allStatesReturned());
                            // Ends the test at the first failing combination. The assertions in
                            // expectReplays() leave only that function, so their failures are
                            // caught here too.
                            if (HasFailure())
                            {
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
}

namespace
{
    /** Cancels the checker at its first explored state. */
    class CancellingJob : public ctest::RecordingJob
    {
    public:
        // The kind and property are taken over from a job that the fixture has parsed, since this
        // class is not made by the fixture.
        CancellingJob(ModelChecker* checker, int32_t kind, VOSK::expression_t property)
            : RecordingJob(kind, property), checker(checker)
        {
        }
        void progress() override
        {
            // The base class records the progress before the cancel, so the state at which the
            // search stops is counted.
            RecordingJob::progress();
            checker->cancel();
        }
        // Not owned: the job may be used only while the test's checker exists.
        ModelChecker* checker;
    };

    // The first two jobs need bounds 5 and 4 for x and the third none, so one compilation for 5
    // serves the whole list. With the constructor's that makes 2.
    TEST(CheckerJobs, ListWithReuseCompilesOnceForTheMergedBounds)
    {
        Checker checker(chain);
        auto a = checker.job("E<> P.B && x > 5");
        auto b = checker.job("E<> P.C && x > 4");
        auto c = checker.job("A[] i <= 2");
        checker.checker->checkJobs({a.getPointer(), b.getPointer(), c.getPointer()});
        EXPECT_EQ(a->status(), JOB_SATISFIED);
        EXPECT_EQ(b->status(), JOB_SATISFIED);
        EXPECT_EQ(c->status(), JOB_SATISFIED);
        EXPECT_EQ(checker.checker->getCompilationCount(), 2u);
        EXPECT_TRUE(checker.allStatesReturned());
    }

    TEST(CheckerJobs, CancelStopsTheSearchAndTheList)
    {
        Options o;
        o.statistics = true;  // the progress filter reaches the job
        Checker checker(chain, o);
        // Used only for its parsed property and kind; it is never checked itself.
        auto expressionOf = checker.job("E<> P.C");
        base::Pointer<CancellingJob> first(
            new CancellingJob(checker.checker.getPointer(), expressionOf->kind, expressionOf->property));
        auto second = checker.job("E<> P.C");
        checker.checker->checkJobs({first.getPointer(), second.getPointer()});
        // P.C lies two steps from the start, so a count of one shows that the cancel ended the
        // search and not a witness.
        EXPECT_EQ(first->explored, 1u);
        // Not even the running status was sent: the list ends with the cancelled job.
        EXPECT_TRUE(second->statuses.empty());
        EXPECT_TRUE(checker.allStatesReturned());
    }

    TEST(CheckerJobs, MixedSequenceOnOneChecker)
    {
        // Bounds change, the deadlock flag changes, errors come between
        // answers; the verdicts stay those of fresh checkers.
        struct Step
        {
            const char* property;
            int32_t status;
        };
        // Neighbouring rows differ in what the kept system must provide: bounds, the deadlock
        // flag, or recovery after an error. The order of the rows is therefore part of the test,
        // and the last query repeats the first.
        const Step steps[] = {
            {"E<> P.C", JOB_SATISFIED},          {"A[] i < 2", JOB_NOT_SATISFIED},
            {"E<> 1 / i == 0", JOB_ERROR},       {"E<> P.B && x > 5", JOB_SATISFIED},
            {"E<> deadlock", JOB_SATISFIED},     {"A[] not deadlock", JOB_NOT_SATISFIED},
            {"E<> P.A && x > 2", JOB_NOT_SATISFIED}, {"E<> P.C && x > 1 / 0", JOB_ERROR},
            {"A[] i <= 2", JOB_SATISFIED},       {"E<> P.C", JOB_SATISFIED},
        };
        for (int32_t traceKind : {0, 1})
        {
            Checker checker(chain, withTrace(traceKind));
            for (const Step& step : steps)
            {
                SCOPED_TRACE(step.property);
                // Rows that end in an error leave an entry in the model's error list, which must
                // not carry over to the next query.
                checker.model->getErrors().clear();
                EXPECT_EQ(checker.check(step.property)->status(), step.status);
                EXPECT_TRUE(checker.allStatesReturned());
            }
        }
    }
}

namespace
{
    TEST(CheckerErrors, ModelThatFailsToCompile)
    {
        // The initialiser divides by zero: the constructor records the error.
        const char* const broken =
            "int[0,5] i = 1 / (1 - 1);\n"
            "process P() { state A; init A; }\n"
            "system P;\n";
        // The constructor does not throw for a faulty model; it records the error and leaves the
        // checker without a system.
        Checker checker(broken);
        EXPECT_EQ(checker.firstError(), "Division by zero");
        EXPECT_FALSE(checker.checker->getSystem());
        // A query on it (the server never asks one) answers with an error.
        base::Pointer<ctest::RecordingJob> job(new ctest::RecordingJob(1, VOSK::expression_t()));
        // The expression is empty, and the checker has to report the missing system through the
        // job's status, not by throwing.
        checker.checker->checkJob(job.getPointer());
        EXPECT_EQ(job->status(), JOB_ERROR);
    }
}

namespace
{
    TEST(CheckerCompilation, HiddenClockDepthCounterAndPassedMode)
    {
        // The flags say which helper entries the options add to the model: the hidden clock, the
        // depth counter and the passed mode variable.
        struct Case
        {
            Options options;
            bool tau;
            bool depth;
            bool passedMode;
        };
        Options passed;
        // This is 1 with the bit 0x10 added, and it is the only row that expects the passed mode
        // variable.
        passed.representation = 0x11;
        Options fastestByCost = withTrace(2, 1);
        fastestByCost.order = 4;
        // Criterion 1 adds the hidden clock only together with trace kind 2, so with kind 1 no
        // clock is expected.
        Options someTraceCriterionDropped = withTrace(1, 1);
        const Case cases[] = {
            {Options(), false, false, false},
            {withTrace(2, 1), true, false, false},
            {fastestByCost, true, false, false},
            {withTrace(2, 3), false, true, false},
            {someTraceCriterionDropped, false, false, false},
            {passed, false, false, true},
        };
        for (const Case& c : cases)
        {
            Checker checker(chain, c.options);
            ASSERT_EQ(checker.firstError(), "");
            EXPECT_EQ(findClock("#tau") != -1, c.tau);
            // The global index and the clock registry must agree, since cost functions use the
            // index without looking the name up.
            EXPECT_EQ(hiddenClock != -1, c.tau);
            EXPECT_EQ(metaVariables().findVariable("#depth") != -1, c.depth);
            // Both sides are -1 when there is no depth counter, so this holds for every row.
            EXPECT_EQ(depthIndex, metaVariables().findVariable("#depth"));
            EXPECT_EQ(metaVariables().findVariable("#passed mode") != -1, c.passedMode);
            EXPECT_EQ(checker.check("E<> P.C")->status(), JOB_SATISFIED);
            // Word 3 is the criterion. It keeps its value even where the checker ignores it, as in
            // the row with trace kind 1.
            EXPECT_EQ(checker.checker->getOptions()[3], c.options.criterion);  // the words stay as copied
            // Destroying the checker must clear the global registries and indices; otherwise
            // entries of one row would still be there when the next row compiles its model.
            checker.checker = nullptr;
            EXPECT_EQ(hiddenClock, -1);
            EXPECT_EQ(metaVariables().size(), 0u);
            EXPECT_EQ(clockRegistry().size(), 0u);
        }
    }
}
