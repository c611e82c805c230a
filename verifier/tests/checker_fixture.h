// Queries through the model checker for the tests and benchmarks: a model
// text is read into a parsed model, a checker is built from option words,
// and each property goes through a job that records what the checker
// reports. Header only, shared with bench/.
#ifndef VERIFIER_TESTS_CHECKER_FIXTURE_H
#define VERIFIER_TESTS_CHECKER_FIXTURE_H

#include "language/library.h"
#include "language/system.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/sinks.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ctest
{
    /** The nine option words with the server's starting values. */
    struct Options
    {
        int32_t representation = 1;
        int32_t order = 0;
        int32_t traceKind = 0;
        int32_t criterion = 0;
        int32_t reduction = 1;
        int32_t hashSize = 20;
        bool reuse = true;
        bool statistics = false;
        int32_t extrapolation = 0;

        void toWords(int32_t words[9]) const
        {
            words[0] = representation;
            words[1] = order;
            words[2] = traceKind;
            words[3] = criterion;
            words[4] = reduction;
            words[5] = hashSize;
            words[6] = 0;
            words[7] = int32_t((reuse ? 1u << 8 : 0u) | (statistics ? 1u << 16 : 0u));
            words[8] = extrapolation;
        }
    };

    /** The failure a job raises from fail(), as the server's job does. */
    struct JobFailure : std::runtime_error
    {
        explicit JobFailure(const std::string& message) : std::runtime_error(message) {}
    };

    /** Records statuses and traces of one query. */
    class RecordingJob : public AbstractJob
    {
    public:
        RecordingJob(int32_t kind, VOSK::expression_t property) : kind(kind), property(property) {}

        void setTraces(const TracePtr& a, const TracePtr& b) override
        {
            first = a;
            second = b;
        }
        void setStatus(int32_t s) override { statuses.push_back(s); }
        int32_t getPropertyKind() override { return kind; }
        VOSK::expression_t getProperty() override { return property; }
        StatisticsCollector* getStatisticsCollector() override { return nullptr; }
        void progress() override { ++explored; }
        void fail(const std::string& message) override { throw JobFailure(message); }

        int32_t status() const { return statuses.empty() ? 0 : statuses.back(); }

        int32_t kind;
        VOSK::expression_t property;
        std::vector<int32_t> statuses;
        TracePtr first;
        TracePtr second;
        uint64_t explored = 0;
    };

    /** A parsed model (XML when the text starts with '<') and a checker over it. */
    class Checker
    {
    public:
        /** std::runtime_error when the model has parse or type errors (compile errors stay in the list). */
        Checker(const std::string& text, const Options& options = Options()) : model(new VOSK::TimedAutomataSystem())
        {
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
            int32_t words[9];
            options.toWords(words);
            checker = new ModelChecker(model.get(), words);
        }

        ~Checker()
        {
            checker = nullptr;
        }

        /** A job for the property text. */
        base::Pointer<RecordingJob> job(const std::string& property)
        {
            base::Pointer<PropertyBuilder> builder = checker->makePropertyBuilder();
            builder->parse(property.c_str());
            if (model->hasErrors() || builder->getProperties().size() != 1)
            {
                throw std::runtime_error("property error in " + property);
            }
            const PropInfo& info = builder->getProperties()[0];
            return base::Pointer<RecordingJob>(new RecordingJob(info.kind, info.expression));
        }

        /** Checks the property; the job afterwards. */
        base::Pointer<RecordingJob> check(const std::string& property)
        {
            base::Pointer<RecordingJob> j = job(property);
            checker->checkJob(j.getPointer());
            return j;
        }

        /** Every state the system built is back in its pool. */
        bool allStatesReturned()
        {
            base::Pointer<System> s = checker->getSystem();
            return !s || s->getFreeStateCount() == s->getStateCount();
        }

        std::string firstError() const { return model->hasErrors() ? model->getErrors()[0].msg : std::string(); }

        std::unique_ptr<VOSK::TimedAutomataSystem> model;
        base::Pointer<ModelChecker> checker;
    };
}

#endif
