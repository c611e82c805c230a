// Randomized: the traces the checker gives for properties of every kind on
// small random networks are rebuilt, and every step is checked against a
// successor computed here from the parent's zone with plain zone operations;
// the last state satisfies the searched predicate, and the narrowed chain can
// be followed by a concrete valuation from all clocks 0.
#include "checker_fixture.h"
#include "random_trace_check.h"

#include "foundation/exceptions.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state_decorators.h"
#include "model/system.h"
#include "verifier/path.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using ctest::Checker;
    using ctest::Options;

    using rtest::checkStep;
    using rtest::randomNetwork;

    /** The checker's verdict was "holds" with a trace, and the trace was rebuilt and checked. */
    bool rebuildAndCheck(const std::string& model, const Options& o, const std::string& property)
    {
        std::unique_ptr<Checker> checker;
        base::Pointer<ctest::RecordingJob> job;
        try
        {
            checker.reset(new Checker(model, o));
        }
        catch (const std::runtime_error&)
        {
            return false;  // a model the type checker refuses
        }
        try
        {
            job = checker->check(property);
        }
        catch (const SystemException&)
        {
            return false;
        }
        // A witness (E<>, E[]) or a counterexample (A[], A<>, leads-to).
        if ((job->status() != 2 && job->status() != 3) || !job->first)
        {
            return false;
        }
        base::Pointer<System> system = checker->checker->getSystem();
        {
            base::Pointer<ctest::RecordingJob> query = checker->job(property);
            // Leads-to answers are chosen without a predicate.
            const ExpressionPtr predicate =
                query->kind == 4 ? ExpressionPtr() : checker->checker->makePropertyExpression(query.getPointer());
            TracePtr whole = concatTraces(job->first, job->second);
            StateGuard initial(system->getInitialState());
            PathPtr last = checker->checker->generateTrace(initial.get(), whole, predicate);
            EXPECT_TRUE(last);
            if (!last)
            {
                return true;
            }

            Path* first = Path::linkForward(last.getPointer());
            EXPECT_TRUE(first->edges.isEmpty());
            int32_t steps = 0;
            whole->first();
            for (const Path* q = first; q->child != nullptr; q = q->child, whole->next())
            {
                ++steps;
                EXPECT_FALSE(whole->done());
                EXPECT_EQ(q->child->edges, whole->current());
                checkStep(*q, *q->child);
                if (::testing::Test::HasFailure())
                {
                    return true;
                }
            }
            EXPECT_EQ(steps, whole->size());
            if (predicate)
            {
                StateGuard end(last->state->clone());
                EXPECT_NE(predicate->evaluate(end.get()), 0);
            }

            // The narrowed zones lie inside the replayed ones and a concrete
            // run from 0 follows them to the end.
            std::vector<dbm::fed_t> replayed;
            for (const Path* q = first; q != nullptr; q = q->child)
            {
                replayed.push_back(q->state->zone);
            }
            stabilisePath(last.getPointer());
            size_t k = 0;
            for (const Path* q = first; q != nullptr; q = q->child, ++k)
            {
                EXPECT_FALSE(q->state->zone.isEmpty()) << "step " << k;
                EXPECT_TRUE(q->state->zone.isSubsetOf(replayed[k])) << "step " << k;
            }
            const uint32_t dim = last->state->zone.getDimension();
            std::vector<double> valuation(dim, 0.0);
            followConcrete(last.getPointer(), valuation.data());
            for (const Path* q = first; q != nullptr; q = q->child)
            {
                EXPECT_GE(q->delay, 0.0);
            }
            EXPECT_TRUE(last->state->zone.containsPoint(valuation.data(), dim));
        }
        EXPECT_TRUE(checker->allStatesReturned());
        return true;
    }

    TEST(PathRandom, RebuiltStepsAreSuccessorsAndEndInTheProperty)
    {
#ifdef NDEBUG
        const int networks = 1500;
#else
        const int networks = 200;
#endif
        std::mt19937 random(2718);
        int rebuilt = 0;
        for (int n = 0; n < networks && !HasFailure(); ++n)
        {
            int processes = 0;
            std::vector<int> locations;
            const std::string model = randomNetwork(random, processes, locations);
            Options o;
            o.traceKind = 1 + int32_t(random() % 2);
            o.criterion = o.traceKind == 2 && random() % 2 == 0 ? 3 : 0;  // shortest
            o.order = int32_t(random() % 2);
            // Every mode but 1, which does not extrapolate and need not terminate.
            const int32_t modes[] = {0, 2, 3, 4};
            o.extrapolation = modes[random() % 4];
            const int p = int(random() % uint32_t(processes));
            std::string atom = "P" + std::to_string(p) + ".L" +
                               std::to_string(1 + random() % uint32_t(locations[size_t(p)] - 1));
            if (random() % 3 == 0)
            {
                atom += " && v == " + std::to_string(random() % 4);
            }
            // Mostly reachability; the other kinds give loop and deadlock traces.
            std::string property;
            switch (random() % 8)
            {
            case 0: property = "A[] not (" + atom + ")"; break;
            case 1: property = "E[] not (" + atom + ")"; break;
            case 2: property = "A<> " + atom; break;
            case 3: property = "P0.L0 --> " + atom; break;
            default: property = "E<> " + atom; break;
            }
            SCOPED_TRACE("network " + std::to_string(n) + ", " + property + ", trace " +
                         std::to_string(o.traceKind) + " criterion " + std::to_string(o.criterion) +
                         " extrapolation " + std::to_string(o.extrapolation) + "\n" + model);
            if (rebuildAndCheck(model, o, property))
            {
                ++rebuilt;
            }
        }
        // Enough of the random questions hold for the test to mean something.
        EXPECT_GT(rebuilt, networks / 5);
    }

    // The fastest trace carries the hidden clock through every state: the
    // random questions above leave it out; fastest_trace_test.cpp asks it
    // on random networks.
    TEST(PathRandom, FastestTracesWithTheHiddenClock)
    {
        const char* const models[] = {
            "clock x; int[0,3] i;\n"
            "process P() { state A { x <= 2 }, B, C; init A;\n"
            "  trans A -> B { guard x >= 1; assign i = 1; }, B -> C { guard i == 1 && x >= 3; assign i = 2; },\n"
            "    A -> C { guard x >= 2; assign x = 0; }; }\n"
            "system P;\n",
            "clock x, y; chan c;\n"
            "process P() { state A { x <= 3 }, B; init A; trans A -> B { guard x >= 2; sync c!; assign y = 0; }; }\n"
            "process Q() { state A, B, C; commit B; init A;\n"
            "  trans A -> B { guard y >= 1; sync c?; }, B -> C { assign x = 0; }; }\n"
            "system P, Q;\n",
        };
        const char* const properties[] = {"E<> P.C", "E<> Q.C"};
        for (size_t k = 0; k < 2; ++k)
        {
            SCOPED_TRACE(properties[k]);
            Options o;
            o.traceKind = 2;
            o.criterion = 1;
            EXPECT_TRUE(rebuildAndCheck(models[k], o, properties[k]));
        }
    }
}
