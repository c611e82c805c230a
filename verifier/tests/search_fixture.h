// A whole search for the tests and benchmarks of the driver: a model text
// is read and compiled, the registry is edited from the options as the
// model checker edits it, the reachability pipeline is built from it and
// configured by the property broadcast, and properties are checked with a
// stop sink at its end. Header only, shared with bench/.
#ifndef VERIFIER_TESTS_SEARCH_FIXTURE_H
#define VERIFIER_TESTS_SEARCH_FIXTURE_H

#include "explore/extrapolation_info.h"
#include "explore/sorting_filter.h"
#include "explore/symmetry_filter.h"
#include "foundation/exceptions.h"
#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/properties.h"
#include "verifier/filter_configuration.h"
#include "verifier/list_factories.h"
#include "verifier/property_builder.h"
#include "verifier/reachability.h"
#include "verifier/sinks.h"
#include "verifier/trace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vtest
{
    /** Empties every process-wide table and hook a compilation fills. */
    inline void clearRegistries()
    {
        hiddenClock = -1;
        clearChannels();
        clearClocks();
        integerVariables().clear();
        metaVariables().clear();
        SymbolicState::setCostFunction(nullptr);
        setFactorySystem(nullptr);
    }

    /** The server's starting options: breadth first, reduction 1, automatic extrapolation, no trace, representation 1. */
    inline FactoryOptions defaultOptions()
    {
        FactoryOptions o;
        o.representation = 1;
        o.order = 0;
        o.traceKind = 0;
        o.criterion = 0;
        o.spaceReduction = 1;
        o.hashSize = 20;
        o.flags[1] = 1;  // reuse allowed
        o.extrapolation = 0;
        return o;
    }

    template <class T>
    pipeline::Connectable* make()
    {
        return new T();
    }

    /** What one check answered. */
    struct Answer
    {
        bool found = false;
        int32_t traceId = -1;
        std::vector<int32_t> witnessLocations;  // local indices
        std::vector<int32_t> witnessValues;
    };

    /** A compiled model, its registry and its pipeline. */
    class Search
    {
    public:
        /**
         * Reads the model (XML when it starts with '<', else the textual
         * language), compiles it and builds the pipeline. edit runs on the
         * registry after the checker's edits. std::runtime_error when the
         * model has errors.
         */
        Search(const std::string& text, const FactoryOptions& o = defaultOptions(),
               std::function<void(FilterConfiguration&)> edit = nullptr, bool lowerUpperAllowed = true)
            : model(new VOSK::TimedAutomataSystem()), options(o), lowerUpperAllowed(lowerUpperAllowed)
        {
            clearRegistries();
            if (!text.empty() && text[0] == '<')
            {
                loadXmlFromBuffer(text.c_str(), model.get(), true);
            }
            else
            {
                loadXtaFromText(text.c_str(), model.get(), true);
            }
            if (model->hasErrors())
            {
                throw std::runtime_error("model error: " + model->getErrors()[0].msg);
            }
            compiler = new Compiler(model.get());
            system = compiler->compile();
            system->finalise();
            info = ExtrapolationInfo();  // sized for this model's clocks
            ExtrapolationInfo own;
            system->accept(own);
            hasDifferences = own.hasDifferences();

            registry.reset();
            registry.set(filters::PROGRESS, &make<JobProgressFilter<SymbolicState>>);
            if (options.order == 2)
            {
                registry.set(filters::SORTING, &make<RandomSortingFilter>);
            }
            else if (options.order == 4)
            {
                registry.set(filters::SORTING, &make<CostSortingFilter>);
            }
            if (compiler->hasScalarsets() && !symmetryDisabled() && options.traceKind == 0)
            {
                registry.set(filters::SYMMETRY, &make<SymmetryFilter>);
            }
            if (system->hasPriorities)
            {
                registry.alias(filters::COPY, filters::PRIORITY);
            }
            const int32_t mode = options.extrapolation != 0 ? options.extrapolation
                                 : hasDifferences           ? 2
                                 : lowerUpperAllowed        ? 4
                                                            : 3;
            switch (mode)
            {
            case 1: registry.remove(filters::EXTRAPOLATION); break;
            case 2: registry.alias(filters::EXTRAPOLATION, filters::DIFFERENCE_EXTRAPOLATION); break;
            case 3: registry.alias(filters::EXTRAPOLATION, filters::LOCAL_EXTRAPOLATION); break;
            case 4: registry.alias(filters::EXTRAPOLATION, filters::LU_LOCAL_EXTRAPOLATION); break;
            default: throw Bug("Unreachable");
            }
            if (edit)
            {
                edit(registry);
            }
            setFactoryOptions(options);
            setFactorySystem(system.getPointer());
            if (options.traceKind != 0)
            {
                store = new MemoryTraceStore();
            }
            pipeline.reset(new ReachabilityFilter(registry));
            broadcast(pipeline.get());
        }

        ~Search()
        {
            pipeline.reset();
            setFactorySystem(nullptr);
        }

        /** The broadcast the checker sends to each search it runs. */
        void broadcast(pipeline::Connectable* component)
        {
            BroadcastSettings s;
            s.options = &options;
            s.system = system.getPointer();
            s.traceStore = store.getPointer();
            s.extrapolationInfo = &info;
            s.scalarInfo = compiler->getScalarInfo();
            s.lowerUpperAllowed = lowerUpperAllowed;
            broadcastOptions(component, s);
        }

        /** The property of the text, parsed and checked: (kind, expression). */
        std::pair<int32_t, VOSK::expression_t> parseProperty(const std::string& text)
        {
            base::Pointer<PropertyBuilder> builder(new PropertyBuilder(model.get()));
            builder->parse(text.c_str());
            if (model->hasErrors() || builder->getProperties().size() != 1)
            {
                throw std::runtime_error("property error in " + text);
            }
            return {builder->getProperties()[0].kind, builder->getProperties()[0].expression};
        }

        /** The expression the search looks for: the operand of E<>, the negated operand of A[]. */
        ExpressionPtr searchExpression(const std::string& property)
        {
            auto parsed = parseProperty(property);
            ExpressionPtr e = compiler->compilePredicate(parsed.second[0], nullptr);
            return parsed.first == 0 ? e->negate() : e;
        }

        /**
         * Makes the pipeline's bounds those of the expression: a new pipeline
         * when they differ from the current ones, as the checker compiles
         * again for a property with other bounds.
         */
        void useBoundsOf(const ExpressionPtr& expression)
        {
            ExtrapolationInfo bounds;
            expression->accept(bounds);
            if (bounds != info)
            {
                info = bounds;
                pipeline.reset(new ReachabilityFilter(registry));
                broadcast(pipeline.get());
            }
        }

        /** Runs one search for the expression into the sink, as the checker drives it. */
        void run(const ExpressionPtr& expression, pipeline::Sink<SymbolicState>* sink, AbstractJob* job = nullptr)
        {
            useBoundsOf(expression);
            StateGuard initial(system->getInitialState());
            initial->traceId = store ? store->push(ConstEdgeArray(), -1) : -1;
            pipeline->setSink(sink);
            pipeline->setProperty(verifier::JOB, job);
            pipeline->setProperty(verifier::EXPRESSION, expression.getPointer());
            pipeline->prepare();
            try
            {
                pipeline->tryPut(initial.get());
            }
            catch (...)
            {
                pipeline->unprepare();
                throw;
            }
            pipeline->unprepare();
        }

        /** Runs one search for the expression with a stop sink at the end. */
        Answer check(const ExpressionPtr& expression, AbstractJob* job = nullptr)
        {
            // The sink stops the pipeline that runs: make it first.
            useBoundsOf(expression);
            StopSink sink(pipeline.get(), nullptr);
            run(expression, &sink, job);
            Answer answer;
            if (sink.state != nullptr)
            {
                answer.found = true;
                answer.traceId = sink.state->traceId;
                for (uint32_t p = 0; p < sink.state->processCount; ++p)
                {
                    answer.witnessLocations.push_back(sink.state->locations[p]->localIndex);
                }
                for (int32_t k = 0; k < sink.state->integers.count; ++k)
                {
                    answer.witnessValues.push_back(sink.state->integers.values[k]);
                }
            }
            return answer;
        }

        /** Checks an E<> or A[] property text; found means the E<> holds or the A[] fails. */
        Answer check(const std::string& property, AbstractJob* job = nullptr)
        {
            return check(searchExpression(property), job);
        }

        /** Every state the system built is back in its pool. */
        bool allStatesReturned() const { return system->getFreeStateCount() == system->getStateCount(); }

        int storedStates() const { return pipeline->getPassedWaitingList()->getNumberOfStates(); }

        /** The discrete parts of the stored states: local location indices, then integer values. */
        std::set<std::vector<int32_t>> storedParts() const
        {
            std::set<std::vector<int32_t>> parts;
            std::unique_ptr<pipeline::Source<SymbolicStateReference*>> states(
                pipeline->getPassedWaitingList()->enumerate());
            SymbolicStateReference* reference = nullptr;
            while (states && states->tryGet(&reference))
            {
                StateGuard state(system->allocateState());
                reference->writeTo(state.get());
                reference->release(false);
                std::vector<int32_t> part;
                for (uint32_t p = 0; p < state->processCount; ++p)
                {
                    part.push_back(state->locations[p]->localIndex);
                }
                for (int32_t k = 0; k < state->integers.count; ++k)
                {
                    part.push_back(state->integers.values[k]);
                }
                parts.insert(part);
            }
            return parts;
        }

        std::unique_ptr<VOSK::TimedAutomataSystem> model;
        FactoryOptions options;
        bool lowerUpperAllowed;
        bool hasDifferences = false;
        base::Pointer<Compiler> compiler;
        base::Pointer<System> system;
        ExtrapolationInfo info;
        FilterConfiguration registry;
        base::Pointer<MemoryTraceStore> store;
        std::unique_ptr<ReachabilityFilter> pipeline;
    };
}

#endif
