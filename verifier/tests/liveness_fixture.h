// Liveness and leads-to checks over a compiled model for the tests and
// benchmarks: the checker is built from the search's registry, configured
// by the same broadcast and run with a trace-stop sink at its end.
#ifndef VERIFIER_TESTS_LIVENESS_FIXTURE_H
#define VERIFIER_TESTS_LIVENESS_FIXTURE_H

#include "search_fixture.h"
#include "verifier/liveness.h"

#include <memory>
#include <string>

namespace vtest
{
    /** The answer of one liveness check. */
    struct LiveAnswer
    {
        bool found = false;  // a witness: E[] holds, A<> fails
        int32_t first = -1;
        int32_t second = -1;
    };

    class Live
    {
    public:
        /** Liveness checks compile without lower/upper extrapolation, as the model checker compiles for them. */
        explicit Live(const std::string& text, const FactoryOptions& o = defaultOptions(),
                      std::function<void(FilterConfiguration&)> edit = nullptr)
            : search(text, o, edit, false)
        {
        }

        /** The predicate searched for: the operand of E[], the negated operand of A<>. */
        ExpressionPtr predicate(const std::string& property)
        {
            auto parsed = search.parseProperty(property);
            ExpressionPtr e = search.compiler->compilePredicate(parsed.second[0], nullptr);
            return parsed.first == 3 ? e->negate() : e;
        }

        /** A fresh checker, configured as the model checker configures one. */
        void build(const ExpressionPtr& phi)
        {
            checker.reset();
            search.useBoundsOf(phi);
            checker.reset(new LivenessChecker(search.registry));
            search.broadcast(checker.get());
            sink.reset(new TraceStopSink(checker.get()));
            checker->setSink(sink.get());
            checker->setProperty(verifier::JOB, nullptr);
            checker->setProperty(verifier::EXPRESSION, phi.getPointer());
            checker->prepare();
        }

        /** Runs the built checker once from the initial state; the checker stays prepared. */
        LiveAnswer run()
        {
            StateGuard initial(search.system->getInitialState());
            initial->traceId = search.store ? search.store->push(ConstEdgeArray(), -1) : -1;
            checker->tryPut(initial.get());
            LiveAnswer a;
            a.found = sink->found;
            a.first = sink->first;
            a.second = sink->second;
            return a;
        }

        /** One whole check of an E[] or A<> property text. */
        LiveAnswer check(const std::string& property)
        {
            build(predicate(property));
            LiveAnswer a;
            try
            {
                a = run();
            }
            catch (...)
            {
                checker->unprepare();
                throw;
            }
            checker->unprepare();
            return a;
        }

        Search search;
        std::unique_ptr<TraceStopSink> sink;
        std::unique_ptr<LivenessChecker> checker;
    };
}

#endif
