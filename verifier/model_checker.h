// The verifier's entry point: compiles a parsed model under the options,
// answers each query through its job with a verdict and, when the answer
// is exact, two traces.
#ifndef VERIFIER_MODEL_CHECKER_H
#define VERIFIER_MODEL_CHECKER_H

#include "explore/extrapolation_info.h"
#include "foundation/object.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/connectable.h"
#include "verifier/filter_configuration.h"
#include "verifier/list_factories.h"
#include "verifier/property_builder.h"
#include "verifier/reachability.h"
#include "verifier/sinks.h"
#include "verifier/trace.h"

#include <cstdint>
#include <exception>
#include <list>
#include <tuple>

class Path;

/** A refusal of the options for this model; the message is printf-formatted (at most 255 characters). */
class SystemException : public std::exception
{
public:
    explicit SystemException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

/** Options the checker cannot use; defined for the callers, never raised. */
class InvalidOptionsException : public std::exception
{
public:
    explicit InvalidOptionsException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

/** Index of the meta variable "#depth" in metaVariables(), -1 when absent (process-wide). */
extern int32_t depthIndex;

/** The smallest lower bound of the hidden clock over the zone's matrices; 1073741823 without a matrix. */
int32_t fastestCost(const SymbolicState* state);
/** The state's value of the meta variable "#depth". */
int32_t depthCost(const SymbolicState* state);
/** The largest upper bound of the hidden clock over the zone's matrices; 0xc0000001 without a matrix. */
int32_t slowestCost(const SymbolicState* state);

/**
 * Built from a parsed model and the nine option words (copied, never
 * changed): compiles the model at once, then checks queries one at a time.
 * Compile and evaluation errors go to the model's error list and give the
 * status 5; SystemException and Bug leave the checker.
 */
class ModelChecker : public base::Object
{
public:
    /** (found, first trace id, second trace id). */
    typedef std::tuple<bool, int32_t, int32_t> Outcome;

    /** The model is not owned. Compile errors become model errors. */
    ModelChecker(VOSK::TimedAutomataSystem* model, const int32_t options[9]);
    ~ModelChecker() override;

    /** Compiles for the property bounds, unless the compiled model can be reused. */
    virtual void compileModel(const ExtrapolationInfo& info, bool lowerUpperAllowed);
    /** Runs the checker for the property kind on the search expression. */
    virtual Outcome checkFormula(const ExpressionPtr& expression, int32_t kind);
    /** A new property builder over the model. */
    virtual base::Pointer<PropertyBuilder> makePropertyBuilder();
    /** The expression a search looks for: the operand, negated for A[] and A<>; p or q for leads-to. */
    virtual ExpressionPtr makePropertyExpression(AbstractJob* job);

    /** Answers one query through the job. */
    void checkJob(AbstractJob* job);
    /** Answers the queries in order until cancelled; with reuse, under the merged bounds of all. */
    void checkJobs(const std::list<AbstractJob*>& jobs);
    /** Compiles if needed, checks and sets the job's status and traces. */
    void runJob(const ExtrapolationInfo& info, AbstractJob* job);

    /** Sets the cancel flag and stops the running search. */
    void cancel();
    /** The component a stop request reaches (none allowed). */
    void setRunning(pipeline::Connectable* component) { running = component; }

    /** The rebuilt symbolic trace's last step, or none (with the trace rebuilding). */
    base::Pointer<Path> generateTrace(SymbolicState* initial, const TracePtr& trace, const ExpressionPtr& predicate);

    FilterConfiguration& getFilterConfiguration() { return registry; }
    VOSK::TimedAutomataSystem* getTimedAutomataSystem() { return model; }
    base::Pointer<System> getSystem() { return system; }

    /** The option words as copied at construction. */
    const int32_t* getOptions() const { return options; }
    /** Compilations done so far (tests observe the reuse through it). */
    uint64_t getCompilationCount() const { return compilations; }
    /** The reachability pipeline of the last compilation, or null. */
    ReachabilityFilter* getPipeline() const { return pipeline; }

    /**
     * Drops the compilation: the pipeline, compiler and System, and every
     * process-wide table and hook a compilation fills.
     */
    void reset();

private:
    Outcome checkReachability(const ExpressionPtr& expression);
    Outcome checkLiveness(const ExpressionPtr& expression);
    Outcome checkLeadsTo(const ExpressionPtr& expression);
    /** What every search of the compiled model is configured with. */
    BroadcastSettings broadcastSettings(const FactoryOptions& words) const;
    /** Adds the error to the model's list with its position. */
    void addModelError(const std::pair<uint32_t, uint32_t>& position, const char* message);

    VOSK::TimedAutomataSystem* model;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;
    bool nonZeroClockAssignment = false;
    bool hasDifferences = false;
    bool lowerUpperAllowed = true;
    SymbolicState::CostFunction infCost = nullptr;
    SymbolicState::CostFunction supCost = nullptr;
    SymbolicState::CostFunction pruningCost = nullptr;
    SymbolicState::CostFunction weightCost = nullptr;
    FilterConfiguration registry;
    ReachabilityFilter* pipeline = nullptr;
    AbstractJob* currentJob = nullptr;
    ExtrapolationInfo extrapolationInfo;
    bool cancelled = false;
    pipeline::Connectable* running = nullptr;
    int32_t options[9];
    base::Pointer<TraceStore> traceStore;
    /** Set when a check ended by an exception: the lists it left behind are not to be trusted. */
    bool stale = false;
    uint64_t compilations = 0;
};

#endif
