// Searches for the fastest trace (the hidden clock "#tau", costs its
// smallest value) end on models whose loops can be taken in no time, with
// the same verdict and the same cost under every extrapolation, and their
// rebuilt traces are real runs of that cost.
#include "checker_fixture.h"
#include "random_trace_check.h"

#include "explore/transition_filter.h"
#include "verifier/path.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using ctest::Checker;
    using ctest::Options;

    /** Sets a budget of state expansions for one scope. */
    struct BudgetScope
    {
        explicit BudgetScope(int64_t expansions) { setExpansionBudget(expansions); }
        ~BudgetScope() { setExpansionBudget(-1); }
        bool spent() const { return expansionBudget() <= 0; }
    };

    /** What one fastest-trace query gave. */
    struct Fastest
    {
        bool ended = false;     // within the budget
        int32_t status = 0;     // the job's last status
        int32_t cost = -1;      // the rebuilt trace's cost; -1 without a trace
    };

    /**
     * Checks the property with the fastest-trace option; when it holds with
     * a trace, the trace is rebuilt, every step checked against a successor
     * by plain zone operations, and its cost is the smallest value of the
     * hidden clock in its last state within the property.
     */
    Fastest checkFastest(const std::string& model, const std::string& property, int32_t order,
                         int32_t extrapolation, int64_t budget)
    {
        Options o;
        o.traceKind = 2;
        o.criterion = 1;
        o.order = order;
        o.extrapolation = extrapolation;
        Checker checker(model, o);
        Fastest answer;
        base::Pointer<ctest::RecordingJob> job;
        {
            BudgetScope scope(budget);
            job = checker.check(property);
            answer.ended = !scope.spent();
        }
        answer.status = job->status();
        if (!answer.ended || answer.status != 2 || !job->first || job->kind != 1)
        {
            return answer;
        }
        base::Pointer<System> system = checker.checker->getSystem();
        base::Pointer<ctest::RecordingJob> query = checker.job(property);
        const ExpressionPtr predicate = checker.checker->makePropertyExpression(query.getPointer());
        TracePtr whole = concatTraces(job->first, job->second);
        StateGuard initial(system->getInitialState());
        PathPtr last = checker.checker->generateTrace(initial.get(), whole, predicate);
        EXPECT_TRUE(last) << "no trace rebuilt";
        if (!last)
        {
            return answer;
        }
        for (const Path* q = Path::linkForward(last.getPointer()); q->child != nullptr; q = q->child)
        {
            rtest::checkStep(*q, *q->child);
        }
        StateGuard end(last->state->clone());
        EXPECT_NE(predicate->evaluate(end.get()), 0);
        answer.cost = fastestCost(end.get());
        return answer;
    }

    const char* const zeroTimeLoop =
        "clock x, y; int[0,1] v;\n"
        "process P() { state A { y <= 1 }, B; init A;\n"
        "  trans A -> A { assign y = 0; }, A -> B { guard x >= 2; }, A -> B { guard v == 1; }; }\n"
        "system P;\n";

    // The loop resets y without delay, so each round adds a zone whose hidden
    // clock reaches one unit further while its smallest value stays 0.
    TEST(FastestTrace, ZeroTimeLoopsEndWithTheFastestCost)
    {
        const char* const twoProcesses =
            "clock x, y; chan c; int[0,3] n;\n"
            "process P() { state A { y <= 2 }, B; init A;\n"
            "  trans A -> A { guard y >= 1; assign y = 0, n = (n + 1) % 4; }, A -> B { sync c!; }; }\n"
            "process Q() { state A { x <= 1 }, B, C; init A;\n"
            "  trans A -> A { assign x = 0; }, A -> B { guard n == 2; sync c?; }, B -> C { guard x >= 1; }; }\n"
            "system P, Q;\n";
        struct Case
        {
            const char* model;
            const char* property;
            int32_t status;
            int32_t cost;  // -1: no trace
            // Checked by the liveness or leads-to search, whose lower/upper
            // extrapolation asked for explicitly answers only "maybe".
            bool liveness = false;
        } const cases[] = {
            {zeroTimeLoop, "E<> P.B", 2, 2},
            {zeroTimeLoop, "E<> P.B && x >= 5", 2, 5},
            {zeroTimeLoop, "E<> P.B && v == 1", 3, -1},
            {zeroTimeLoop, "A[] not P.B", 3, -1},
            {zeroTimeLoop, "E[] P.A", 2, -1, true},
            {zeroTimeLoop, "A<> P.B", 3, -1, true},
            {zeroTimeLoop, "P.A --> P.B", 3, -1, true},
            // Two rounds of P of at least one unit each; Q, which must reset x
            // by time 1, does so at 1 and leaves B at once.
            {twoProcesses, "E<> Q.C", 2, 2},
            {twoProcesses, "E<> Q.B && n == 3", 3, -1},
        };
        for (const Case& c : cases)
        {
            for (int32_t order : {0, 1})
            {
                for (int32_t extrapolation : {0, 2, 3, 4})
                {
                    SCOPED_TRACE(std::string(c.property) + ", order " + std::to_string(order) +
                                 ", extrapolation " + std::to_string(extrapolation) + "\n" + c.model);
                    const Fastest f = checkFastest(c.model, c.property, order, extrapolation, 200000);
                    ASSERT_TRUE(f.ended) << "the search does not end";
                    EXPECT_EQ(f.status, c.liveness && extrapolation == 4 ? JOB_MAYBE_SATISFIED : c.status);
                    EXPECT_EQ(f.cost, c.cost);
                }
            }
        }
    }

    // Without extrapolation the search is exact: where it ends within its
    // budget, its verdict and cost are the reference. The abstracting
    // searches must end always and agree with it and with each other.
    TEST(FastestTrace, RandomNetworksAgreeWithTheExactSearch)
    {
#ifdef NDEBUG
        const int networks = 400;
#else
        const int networks = 60;
#endif
        std::mt19937 random(1618);
        int compared = 0;
        int found = 0;
        for (int n = 0; n < networks && !HasFailure(); ++n)
        {
            int processes = 0;
            std::vector<int> locations;
            const std::string model = rtest::randomNetwork(random, processes, locations);
            const int p = int(random() % uint32_t(processes));
            std::string atom = "P" + std::to_string(p) + ".L" +
                               std::to_string(1 + random() % uint32_t(locations[size_t(p)] - 1));
            if (random() % 3 == 0)
            {
                atom += " && v == " + std::to_string(random() % 4);
            }
            if (random() % 3 == 0)
            {
                atom += " && x0 >= " + std::to_string(random() % 6);
            }
            const std::string property = random() % 4 == 0 ? "A[] not (" + atom + ")" : "E<> " + atom;
            const int32_t order = int32_t(random() % 2);
            SCOPED_TRACE("network " + std::to_string(n) + ", " + property + ", order " + std::to_string(order) +
                         "\n" + model);
            Fastest exact;
            try
            {
                exact = checkFastest(model, property, order, 1, 1000);
            }
            catch (const std::runtime_error&)
            {
                continue;  // a model the type checker refuses
            }
            const Fastest lowerUpper = checkFastest(model, property, order, 0, 2000000);
            const Fastest maximal = checkFastest(model, property, order, 2, 2000000);
            ASSERT_TRUE(lowerUpper.ended);
            ASSERT_TRUE(maximal.ended);
            EXPECT_EQ(maximal.status, lowerUpper.status);
            EXPECT_EQ(maximal.cost, lowerUpper.cost);
            if (exact.ended)
            {
                ++compared;
                found += exact.cost >= 0;
                EXPECT_EQ(maximal.status, exact.status);
                EXPECT_EQ(maximal.cost, exact.cost);
            }
        }
        // Enough exact searches end, and enough of them with a trace.
        EXPECT_GT(compared, networks / 4);
        EXPECT_GT(found, networks / 10);
    }
}
