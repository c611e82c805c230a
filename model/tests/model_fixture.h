// Tiny hand-built models for the tests of the compiled network: registries
// emptied per test, a system of a few processes with a few locations each,
// edges with constant or hand-made guards, and small expression classes that
// reset a clock, set or read an integer, log their evaluation or fail.
#ifndef MODEL_TESTS_MODEL_FIXTURE_H
#define MODEL_TESTS_MODEL_FIXTURE_H

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fixture
{
    /** Empties every process-wide table and hook a compilation would clear. */
    inline void clearRegistries()
    {
        hiddenClock = -1;
        clearChannels();
        clearClocks();
        integerVariables().clear();
        metaVariables().clear();
        SymbolicState::setCostFunction(nullptr);
    }

    /** The reference clock and clocks x1 .. x(n-1): dimension n. */
    inline void addClocks(uint32_t n)
    {
        addClock("t(0)");
        for (uint32_t k = 1; k < n; ++k)
        {
            addClock("x" + std::to_string(k));
        }
    }

    inline ExpressionPtr constant(int32_t value) { return new Constant(value); }

    /** x_i - x_j < bound (strict) or <= bound, as a one-constraint ClockExpr. */
    inline ExpressionPtr clockConstraint(int32_t i, int32_t j, int32_t bound, bool strict)
    {
        return new ClockExpr(Constraint(constant(i), constant(j), constant(bound), strict ? 1 : 0, {i}, {j},
                                        bound, bound));
    }

    /** An update that sets one clock to a value. */
    class ResetClock : public TrivialExpression
    {
    public:
        ResetClock(uint32_t clock, int32_t value) : clock(clock), value(value) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(PublicState* state) override
        {
            state->reset(clock, value);
            return 0;
        }
        const uint32_t clock;
        const int32_t value;
    };

    /** An update that sets an integer (or a meta value) to a value. */
    class SetValue : public TrivialExpression
    {
    public:
        SetValue(int32_t index, int32_t value, bool meta = false) : index(index), value(value), meta(meta) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(PublicState* state) override
        {
            (meta ? state->getMetaVariables() : state->getIntegers())[index] = value;
            return 0;
        }
        const int32_t index;
        const int32_t value;
        const bool meta;
    };

    /** The value of an integer variable: a guard that reads the state. */
    class ReadInteger : public TrivialExpression
    {
    public:
        explicit ReadInteger(int32_t index) : index(index) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(PublicState* state) override { return state->getIntegers()[index]; }
        const int32_t index;
    };

    /** Appends its mark to a log and answers a fixed value. */
    class Logged : public TrivialExpression
    {
    public:
        Logged(std::vector<int>& log, int mark, int32_t value = 0) : log(log), mark(mark), value(value) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(PublicState*) override
        {
            log.push_back(mark);
            return value;
        }
        std::vector<int>& log;
        const int mark;
        const int32_t value;
    };

    /** Raises an evaluation error. */
    class Failing : public TrivialExpression
    {
    public:
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(PublicState*) override { throw CannotEvaluateExpression("Division by zero", 3, 9); }
    };

    /**
     * A system of processes with the given numbers of locations, location 0
     * initial in each, every invariant the constant 1. Edges are added with
     * addEdge and take effect with finish (which finalises the system).
     */
    class TinyModel
    {
    public:
        explicit TinyModel(const std::vector<uint32_t>& locationCounts)
        {
            int64_t total = 0;
            for (uint32_t n : locationCounts)
            {
                total += n;
            }
            system = new System(total);
            for (uint32_t p = 0; p < locationCounts.size(); ++p)
            {
                ProcessPtr process = new Process(locationCounts[p], "P" + std::to_string(p));
                for (uint32_t k = 0; k < locationCounts[p]; ++k)
                {
                    Location* location =
                        system->locationTable.addLocation(int32_t(p), int32_t(k), "L" + std::to_string(k), false, false);
                    location->setInvariant(constant(1), "");
                    location->setRate(constant(0));
                    process->setLocation(int32_t(k), location);
                }
                process->initial = process->locations[0];
                system->addProcess(process.getPointer());
                edges.emplace_back();
            }
        }

        Location* location(uint32_t process, uint32_t local) { return system->processes[process]->locations[local]; }

        /** An edge of process p from location `from` to `to`, guard and clock guard 1, no sync. */
        Edge* addEdge(uint32_t p, uint32_t from, uint32_t to)
        {
            EdgePtr edge = new Edge();
            edge->source = location(p, from);
            edge->target = location(p, to);
            edge->index = int32_t(edges[p].size());
            edge->setGuard(constant(1), constant(1), "");
            edge->setSync(constant(0), {}, "tau");
            edges[p].push_back(edge);
            return edge.getPointer();
        }

        /** Sets the synchronisation of an edge to the constant value. */
        static void setSync(Edge* edge, int32_t value)
        {
            edge->setSync(constant(value), {value}, value > 0 ? "c!" : "c?");
        }

        /** Hands the edges to their processes and finalises the system. */
        void finish()
        {
            for (uint32_t p = 0; p < edges.size(); ++p)
            {
                system->processes[p]->setEdges(edges[p]);
            }
            system->finalise();
        }

        base::Pointer<System> system;
        std::vector<std::vector<EdgePtr>> edges;
    };

    /** A null-terminated edge array over the given edges. */
    struct EdgeList
    {
        explicit EdgeList(std::vector<Edge*> list) : entries(std::move(list)) { entries.push_back(nullptr); }
        ConstEdgeArray array() const { return ConstEdgeArray(entries.data()); }
        std::vector<Edge*> entries;
    };

    /** Clears the registries before each test and releases nothing itself. */
    class ModelTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearRegistries(); }
        void TearDown() override { clearRegistries(); }
    };
}

#endif
