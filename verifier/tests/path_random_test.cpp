// Randomized: the traces the checker gives for properties of every kind on
// small random networks are rebuilt, and every step is checked against a
// successor computed here from the parent's zone with plain zone operations;
// the last state satisfies the searched predicate, and the narrowed chain can
// be followed by a concrete valuation from all clocks 0.
#include "checker_fixture.h"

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

    /** A network of two or three processes over up to two clocks, one variable and one channel. */
    std::string randomNetwork(std::mt19937& random, int& processes, std::vector<int>& locations)
    {
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        const int clocks = 1 + pick(2);
        std::ostringstream out;
        for (int c = 0; c < clocks; ++c)
        {
            out << "clock x" << c << ";\n";
        }
        out << "int[0,3] v;\nchan c;\nurgent chan u;\n";
        processes = 2 + pick(2);
        locations.clear();
        for (int p = 0; p < processes; ++p)
        {
            const int n = 2 + pick(3);
            locations.push_back(n);
            out << "process P" << p << "() {\n  state ";
            for (int l = 0; l < n; ++l)
            {
                out << (l ? ", " : "") << "L" << l;
                if (pick(3) == 0)
                {
                    out << " { x" << pick(clocks) << " <= " << 1 + pick(4) << " }";
                }
            }
            out << ";\n";
            if (pick(4) == 0)
            {
                out << "  commit L" << 1 + pick(n - 1) << ";\n";
            }
            else if (pick(4) == 0)
            {
                out << "  urgent L" << 1 + pick(n - 1) << ";\n";
            }
            out << "  init L0;\n  trans ";
            const int edges = 2 + pick(4);
            for (int e = 0; e < edges; ++e)
            {
                out << (e ? ",\n    " : "") << "L" << pick(n) << " -> L" << pick(n) << " { ";
                // Edges on the urgent channel carry no clock guard.
                const int sync = pick(3) == 0 ? 1 + pick(3) : 0;  // 1 urgent, 2 and 3 plain
                std::string guard;
                if (sync != 1 && pick(2) == 0)
                {
                    guard = "x" + std::to_string(pick(clocks)) + (pick(2) ? " >= " : " <= ") + std::to_string(pick(4));
                }
                if (pick(4) == 0)
                {
                    guard += (guard.empty() ? "" : " && ") + ("v == " + std::to_string(pick(4)));
                }
                if (!guard.empty())
                {
                    out << "guard " << guard << "; ";
                }
                if (sync != 0)
                {
                    out << "sync " << (sync == 1 ? "u" : "c") << (pick(2) ? "!" : "?") << "; ";
                }
                std::string assign;
                if (pick(2) == 0)
                {
                    assign = "x" + std::to_string(pick(clocks)) + " = " + std::to_string(pick(3) == 0 ? 1 : 0);
                }
                if (pick(3) == 0)
                {
                    assign += (assign.empty() ? "" : ", ") + ("v = (v + " + std::to_string(1 + pick(2)) + ") % 4");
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
        for (int p = 0; p < processes; ++p)
        {
            out << (p ? ", " : "") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b) { return a.isSubsetOf(b) && b.isSubsetOf(a); }

    /**
     * The step's successor from the parent by plain zone operations: clock
     * guards, resets in order, delay unless the target forbids it, target
     * invariants. The discrete part is checked against the parent's with
     * the edges' targets and the updates run on copies of its values.
     */
    void checkStep(const Path& parent, const Path& child)
    {
        SymbolicState& source = *parent.state;
        SymbolicState& target = *child.state;
        const ConstEdgeArray& edges = child.edges;
        ASSERT_FALSE(edges.isEmpty());

        std::vector<const Location*> locations(source.locations, source.locations + source.processCount);
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            const Edge& edge = *edges[k];
            ASSERT_EQ(locations[uint32_t(edge.process->id)], edge.source) << "edge not at its source";
            locations[uint32_t(edge.process->id)] = edge.target;
        }
        for (uint32_t p = 0; p < source.processCount; ++p)
        {
            ASSERT_EQ(target.locations[p], locations[p]) << "process " << p;
        }

        std::vector<int32_t> integers(size_t(source.integers.count) + 1);
        std::vector<int32_t> metas(size_t(source.metas.count) + 1);
        StepBackRecorder recorder(&source, integers.data(), metas.data());
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            ASSERT_TRUE(edges[k]->isEnabled(&source)) << "guard fails in the parent";
        }
        source.system->applyUpdates(&recorder, edges);
        for (int32_t i = 0; i < source.integers.count; ++i)
        {
            ASSERT_EQ(target.integers.values[i], integers[size_t(i)]) << "variable " << i;
        }

        std::vector<constraint_t> guards;
        source.collectGuardConstraints(guards, edges);
        dbm::fed_t zone = source.zone;
        if (!guards.empty())
        {
            zone.constrain(guards.data(), uint32_t(guards.size()));
        }
        for (const StepBackRecorder::reset_t& r : recorder.getResets())
        {
            zone.resetClock(r.clock, r.value);
        }
        if (!target.isUrgentOrCommitted() && !target.hasUrgentSynchronisation())
        {
            zone.delay();
        }
        std::vector<constraint_t> invariants;
        target.collectInvariantConstraints(invariants);
        if (!invariants.empty())
        {
            zone.constrain(invariants.data(), uint32_t(invariants.size()));
        }
        ASSERT_FALSE(zone.isEmpty());
        ASSERT_TRUE(sameZone(target.zone, zone)) << "zone differs from the successor";
    }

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
    // search's random networks leave it out, as its search need not end on
    // them (a reset loop before the target keeps making new zones).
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
