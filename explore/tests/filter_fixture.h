// Hand-built models for the tests and benchmarks of the successor filters:
// a small builder of processes, locations and named edges over freshly
// emptied registries, expressions made from lambdas, a test-side copy step
// (a clone per transition, end marker absorbed) and recording sinks that
// give back every state they receive. Header only, so the benchmarks can use
// it without linking test code.
#ifndef EXPLORE_TESTS_FILTER_FIXTURE_H
#define EXPLORE_TESTS_FILTER_FIXTURE_H

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ftest
{
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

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

    inline ExpressionPtr constant(int32_t value) { return new Constant(value); }

    /** A clock-free expression computed by a function of the state. */
    class Lambda : public TrivialExpression
    {
    public:
        explicit Lambda(std::function<int32_t(PublicState*)> f) : f(std::move(f)) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(PublicState* state) override { return f(state); }

    private:
        std::function<int32_t(PublicState*)> f;
    };

    inline ExpressionPtr lambda(std::function<int32_t(PublicState*)> f) { return new Lambda(std::move(f)); }

    /** Raises an evaluation error. */
    inline ExpressionPtr failing()
    {
        return lambda([](PublicState*) -> int32_t { throw CannotEvaluateExpression("Division by zero", 3, 9); });
    }

    /** Integer variable `index` equals value. */
    inline ExpressionPtr equals(int32_t index, int32_t value)
    {
        return lambda([index, value](PublicState* s) { return int32_t(s->getIntegers()[index] == value); });
    }

    /** An update setting integer `index` to value. */
    inline ExpressionPtr assign(int32_t index, int32_t value)
    {
        return lambda([index, value](PublicState* s) {
            s->getIntegers()[index] = value;
            return 0;
        });
    }

    /** An update resetting clock `clock` to 0. */
    inline ExpressionPtr resetClock(uint32_t clock)
    {
        return lambda([clock](PublicState* s) {
            s->reset(clock, 0);
            return 0;
        });
    }

    /** Both updates, left first. */
    inline ExpressionPtr then(const ExpressionPtr& a, const ExpressionPtr& b) { return new CommaExpression(a, b); }

    /** x_i - x_j < bound (strict) or <= bound. */
    inline ExpressionPtr clockBound(int32_t i, int32_t j, int32_t bound, bool strict)
    {
        return new ClockExpr(Constraint(constant(i), constant(j), constant(bound), strict ? 1 : 0, {i}, {j}, bound,
                                        bound));
    }

    /** x_c <= bound (or < bound). */
    inline ExpressionPtr upper(int32_t c, int32_t bound, bool strict = false)
    {
        return clockBound(c, 0, bound, strict);
    }

    /** x_c >= bound (or > bound). */
    inline ExpressionPtr lower(int32_t c, int32_t bound, bool strict = false)
    {
        return clockBound(0, c, -bound, strict);
    }

    inline ExpressionPtr conj(const ExpressionPtr& a, const ExpressionPtr& b) { return makeAnd(a, b); }

    /** What time allows of a location. */
    enum class Kind
    {
        plain,
        urgent,
        committed
    };

    /**
     * A network built by hand. Registries are emptied and the reference clock
     * registered at construction; clocks, channels and variables are
     * declared, then processes, locations and edges; build makes and
     * finalises the System. Each edge carries a label by which tests name it.
     */
    class Model
    {
    public:
        struct EdgeSpec
        {
            uint32_t process;
            uint32_t from;
            uint32_t to;
            std::string label;
            ExpressionPtr guard;       // clock-free part; null for true
            ExpressionPtr clockGuard;  // null for none
            ExpressionPtr sync;        // null for an internal edge
            std::set<int32_t> syncValues;
            ExpressionPtr update;

            EdgeSpec& when(const ExpressionPtr& g) { guard = g; return *this; }
            EdgeSpec& clocks(const ExpressionPtr& g) { clockGuard = g; return *this; }
            EdgeSpec& on(int32_t value) { sync = constant(value); syncValues = {value}; return *this; }
            EdgeSpec& onAny(const ExpressionPtr& s, std::set<int32_t> values)
            {
                sync = s;
                syncValues = std::move(values);
                return *this;
            }
            EdgeSpec& does(const ExpressionPtr& u) { update = u; return *this; }
        };

        Model()
        {
            clearRegistries();
            addClock("t(0)");
        }

        int32_t clock(const std::string& name) { return addClock(name); }
        int32_t channel(const std::string& name, bool broadcast = false, bool urgent = false)
        {
            return addChannel(urgent, broadcast, name);
        }
        int32_t variable(const std::string& name, int32_t lower, int32_t upper, int32_t initial)
        {
            return integerVariables().addVariable(name, lower, upper, initial);
        }

        uint32_t process(const std::string& name, int32_t priority = 0)
        {
            processes.push_back({name, priority, {}});
            return uint32_t(processes.size() - 1);
        }

        uint32_t location(uint32_t p, const std::string& name, Kind kind = Kind::plain,
                          ExpressionPtr invariant = nullptr)
        {
            processes[p].locations.push_back({name, kind, invariant});
            return uint32_t(processes[p].locations.size() - 1);
        }

        /** Adds `count` plain locations named L0, L1, ... to process p. */
        void locations(uint32_t p, uint32_t count)
        {
            for (uint32_t k = 0; k < count; ++k)
            {
                location(p, "L" + std::to_string(processes[p].locations.size()));
            }
        }

        EdgeSpec& edge(uint32_t p, uint32_t from, uint32_t to, const std::string& label)
        {
            specs.emplace_back(new EdgeSpec{p, from, to, label, nullptr, nullptr, nullptr, {}, nullptr});
            return *specs.back();
        }

        void build()
        {
            int64_t total = 0;
            for (const ProcessSpec& p : processes)
            {
                total += int64_t(p.locations.size());
            }
            system = new System(total);
            std::vector<std::vector<EdgePtr>> edges(processes.size());
            for (uint32_t p = 0; p < processes.size(); ++p)
            {
                const ProcessSpec& spec = processes[p];
                ProcessPtr process = new Process(uint32_t(spec.locations.size()), spec.name);
                process->priority = spec.priority;
                for (uint32_t k = 0; k < spec.locations.size(); ++k)
                {
                    const LocationSpec& l = spec.locations[k];
                    Location* location = system->locationTable.addLocation(
                        int32_t(p), int32_t(k), l.name, l.kind == Kind::committed, l.kind == Kind::urgent);
                    location->setInvariant(l.invariant ? l.invariant : constant(1), "");
                    location->setRate(constant(0));
                    process->setLocation(int32_t(k), location);
                }
                process->initial = process->locations[0];
                system->addProcess(process.getPointer());
            }
            for (const auto& spec : specs)
            {
                EdgePtr edge = new Edge();
                Process* process = system->processes[spec->process].getPointer();
                edge->source = process->locations[spec->from];
                edge->target = process->locations[spec->to];
                edge->index = int32_t(edges[spec->process].size());
                edge->setGuard(enabledTest(spec->guard, spec->clockGuard),
                               spec->clockGuard ? spec->clockGuard : constant(1), "");
                if (spec->sync)
                {
                    edge->setSync(spec->sync, spec->syncValues, "sync");
                }
                else
                {
                    edge->setSync(constant(0), {}, "tau");
                }
                if (spec->update)
                {
                    edge->setUpdate(spec->update, "");
                }
                edges[spec->process].push_back(edge);
                labels[edge.getPointer()] = spec->label;
                byLabel[spec->label] = edge.getPointer();
            }
            for (uint32_t p = 0; p < processes.size(); ++p)
            {
                system->processes[p]->setEdges(edges[p]);
            }
            system->finalise();
        }

        Edge* operator[](const std::string& label) const { return byLabel.at(label); }

        /** The edges' labels joined by "+"; "end" for the empty array. */
        std::string name(const ConstEdgeArray& edges) const
        {
            if (edges[0] == nullptr)
            {
                return "end";
            }
            std::string out;
            for (uint32_t k = 0; edges[k] != nullptr; ++k)
            {
                out += (k == 0 ? "" : "+") + labels.at(edges[k]);
            }
            return out;
        }

        /**
         * A state from the pool in the given local locations with the given
         * integer values (the rest at their initial values) and the zone
         * where every clock is 0, let pass when `delayed`.
         */
        SymbolicState* state(const std::vector<uint32_t>& locations, const std::vector<int32_t>& values = {},
                             bool delayed = true) const
        {
            SymbolicState* s = system->allocateState();
            for (uint32_t p = 0; p < locations.size(); ++p)
            {
                s->locations[p] = system->processes[p]->locations[locations[p]];
            }
            s->integers.setInitialValues(integerVariables());
            s->metas.setInitialValues(metaVariables());
            for (uint32_t k = 0; k < values.size(); ++k)
            {
                s->integers.values[k] = values[k];
            }
            s->zone.setEmptyWithDimension(uint32_t(clockRegistry().size()));
            s->zone.setZero();
            if (delayed)
            {
                s->zone.delay();
            }
            s->traceId = -1;
            s->tag = 0;
            return s;
        }

        /** Every state the system built is back in its pool. */
        bool allStatesBack() const { return system->getFreeStateCount() == system->getStateCount(); }

        base::Pointer<System> system;
        std::map<const Edge*, std::string> labels;

    private:
        struct LocationSpec
        {
            std::string name;
            Kind kind;
            ExpressionPtr invariant;
        };
        struct ProcessSpec
        {
            std::string name;
            int32_t priority;
            std::vector<LocationSpec> locations;
        };

        // The guard an edge is enabled by: its clock-free part holds and its
        // clock part is satisfiable in the zone (tried on a copy).
        static ExpressionPtr enabledTest(const ExpressionPtr& guard, const ExpressionPtr& clockGuard)
        {
            if (!clockGuard)
            {
                return guard ? guard : constant(1);
            }
            return lambda([guard, clockGuard](PublicState* s) -> int32_t {
                if (guard && guard->evaluate(s) == 0)
                {
                    return 0;
                }
                StateGuard copy(s->getSymbolicState()->clone());
                return clockGuard->evaluate(copy.get()) != 0;
            });
        }

        std::vector<ProcessSpec> processes;
        std::vector<std::unique_ptr<EdgeSpec>> specs;
        std::map<std::string, Edge*> byLabel;
    };

    /**
     * The zone's first matrix as closed constraints over clock names ("x>=3",
     * "x<5", "x-y<=0"), diagonal left out, separated by blanks; "empty" for
     * a zone without matrix.
     */
    inline std::string zoneText(const dbm::fed_t& zone)
    {
        if (zone.isEmpty())
        {
            return "empty";
        }
        const dbm::dbmref_t& m = zone.head()->matrix;
        const uint32_t dim = m.getDimension();
        std::string out;
        auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
        for (uint32_t i = 0; i < dim; ++i)
        {
            for (uint32_t j = 0; j < dim; ++j)
            {
                const encbound_t b = m(i, j);
                if (i == j || b >= DBM_LT_INFINITY)
                {
                    continue;
                }
                const int32_t value = b >> 1;
                const bool strict = (b & 1) == 0;
                const std::string& xi = clockRegistry()[i].name;
                const std::string& xj = clockRegistry()[j].name;
                if (i == 0)
                {
                    add(xj + (strict ? ">" : ">=") + std::to_string(-value));
                }
                else if (j == 0)
                {
                    add(xi + (strict ? "<" : "<=") + std::to_string(value));
                }
                else
                {
                    add(xi + "-" + xj + (strict ? "<" : "<=") + std::to_string(value));
                }
            }
        }
        return out;
    }

    /**
     * "locations | zone | values": local location indices by process, the
     * zone as zoneText, the integer values; the parts separated by " | "
     * ("0 | |" for a state without clocks and variables).
     */
    inline std::string stateText(const SymbolicState* s)
    {
        std::ostringstream out;
        for (uint32_t p = 0; p < s->processCount; ++p)
        {
            out << (p == 0 ? "" : " ") << s->locations[p]->localIndex;
        }
        const std::string zone = zoneText(s->zone);
        out << " |" << (zone.empty() ? "" : " ") << zone << " |";
        for (int32_t k = 0; k < s->integers.count; ++k)
        {
            out << " " << s->integers.values[k];
        }
        return out.str();
    }

    /**
     * Sink of transitions straight behind the transition filter: records each
     * edge array by name, answers `answer` (to the end marker too), and as
     * the consumer of the end marker gives the state back. With throwAt set
     * it raises RuntimeError at that item (0-based) instead.
     */
    class TransitionRecorder : public pipeline::Sink<Pair>
    {
    public:
        explicit TransitionRecorder(const Model& model) : model(model) {}

        bool tryPut(Pair* pair) override
        {
            const size_t item = names.size();
            names.push_back(model.name(pair->second));
            if (pair->second[0] == nullptr)
            {
                pair->first->releaseState();  // ours, even when we fail below
            }
            if (item == throwAt)
            {
                throw RuntimeError("sink failure");
            }
            return answer;
        }

        /** The recorded names joined by blanks. */
        std::string joined() const
        {
            std::string out;
            for (const std::string& n : names)
            {
                out += (out.empty() ? "" : " ") + n;
            }
            return out;
        }

        const Model& model;
        std::vector<std::string> names;
        bool answer = true;
        size_t throwAt = size_t(-1);
    };

    /**
     * The test-side copy step: every transition but the last of a state goes
     * on with a clone, the last with the state itself, one step late; the
     * end marker is absorbed (a state without transitions is given back).
     * Kept arrays are interned.
     */
    class CopyStep : public pipeline::AbstractFilter<Pair, Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            if (pair->second[0] != nullptr)
            {
                if (!pending.isEmpty())
                {
                    Pair out(pair->first->clone(), pending);
                    sink->tryPut(&out);
                }
                pending = internEdgeArray(pair->second);
                return true;
            }
            if (pending.isEmpty())
            {
                pair->first->releaseState();
                return true;
            }
            Pair out(pair->first, pending);
            pending = ConstEdgeArray();
            sink->tryPut(&out);
            return true;
        }

    private:
        ConstEdgeArray pending;
    };

    /**
     * Final sink of successor pairs: records "edges: state text" (with the
     * tag when `withTag`) and gives the state back. Answers `answer`.
     */
    class SuccessorRecorder : public pipeline::Sink<Pair>
    {
    public:
        explicit SuccessorRecorder(const Model& model) : model(model) {}

        bool tryPut(Pair* pair) override
        {
            std::string line = model.name(pair->second) + ": " + stateText(pair->first);
            if (withTag)
            {
                line += " tag " + std::to_string(pair->first->tag);
            }
            lines.push_back(line);
            states.push_back(pair->first);
            pair->first->releaseState();
            return answer;
        }

        const Model& model;
        std::vector<std::string> lines;
        std::vector<const SymbolicState*> states;  // for identity checks only
        bool withTag = false;
        bool answer = true;
    };
}

#endif
