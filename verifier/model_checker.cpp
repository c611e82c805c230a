/*
 * Compiles a timed-automata model into a system and a filter pipeline, then answers queries by
 * searching for one witness state or loop. A query first yields its clock bounds; compileModel
 * rebuilds everything unless the present compilation fits them, and only then is the query's
 * expression made and searched. The search returns a found flag with two trace identifiers, which
 * runJob turns into a verdict and traces. Hidden clock, depth index, variable registries, factory
 * settings and state cost function are shared outside the checker object, and reset clears them,
 * so only one checker can hold a compiled model at a time.
 */
#include "verifier/model_checker.h"

#include "explore/cost_extrapolation_filter.h"
#include "explore/sorting_filter.h"
#include "explore/symmetry_filter.h"
#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/registries.h"
#include "pipeline/properties.h"
#include "verifier/deadlock.h"
#include "verifier/leads_to.h"
#include "verifier/liveness.h"
#include "verifier/list_factories.h"
#include "verifier/path.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

// Position of the depth counter among a state's meta values; -1 after a reset.
int32_t depthIndex = -1;

namespace
{
    // A plain function pointer without arguments is what the registry stores, so a filter made
    // this way gets its settings later, through properties or the factory globals.
    template <class T>
    pipeline::Connectable* make()
    {
        return new T();
    }

    void formatInto(char* buffer, size_t size, const char* format, va_list args)
    {
        // A message longer than the buffer is cut to fit and still ends in a terminator.
        std::vsnprintf(buffer, size, format, args);
    }

    /** Largest value a cost or a bound of the hidden clock takes. */
    constexpr int32_t COST_INFINITY = 1073741823;
}

SystemException::SystemException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatInto(message, sizeof message, format, args);
    va_end(args);
}

InvalidOptionsException::InvalidOptionsException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatInto(message, sizeof message, format, args);
    va_end(args);
}

// --- cost functions ----------------------------------------------------------

int32_t fastestCost(const SymbolicState* state)
{
    // The zone is a union of matrices, so the earliest time is the least lower bound among them. A
    // zone with x_h >= 5 stores -5 in that entry and yields 5; an empty union yields
    // COST_INFINITY. Needs a hidden clock, since -1 is no matrix index.
    int32_t best = COST_INFINITY;
    for (const dbm::fdbm_t* node = state->zone.head(); node != nullptr; node = node->next)
    {
        // Entry (0, h) bounds 0 - x_h from above: its negated value is the lower bound of x_h.
        const int32_t lower = -dbm_bound_value(node->matrix(0, uint32_t(hiddenClock)));
        if (lower < best)
        {
            best = lower;
        }
    }
    return best;
}

int32_t depthCost(const SymbolicState* state)
{
    // Valid only once compileModel has looked up depthIndex for a system with a depth counter.
    return state->metas.values[depthIndex];
}

int32_t slowestCost(const SymbolicState* state)
{
    // Equals -1073741823, the negated COST_INFINITY, so any larger upper bound replaces it and an
    // empty union returns it.
    int32_t best = int32_t(0xc0000001u);
    for (const dbm::fdbm_t* node = state->zone.head(); node != nullptr; node = node->next)
    {
        const int32_t upper = dbm_bound_value(node->matrix(uint32_t(hiddenClock), 0));
        if (upper > best)
        {
            best = upper;
        }
    }
    return best;
}

// --- construction ----------------------------------------------------------------

ModelChecker::ModelChecker(VOSK::TimedAutomataSystem* model, const int32_t words[9]) : model(model)
{
    for (int k = 0; k < 9; ++k)
    {
        options[k] = words[k];
    }
    try
    {
        // Starts without query bounds and with lower/upper extrapolation allowed; the first job
        // may compile again. Model errors are recorded on the model and do not leave the
        // constructor, while other exceptions do.
        compileModel(ExtrapolationInfo(), true);
    }
    catch (const CompileError& e)
    {
        addModelError(e.getPosition(), e.what());
    }
    catch (const CannotEvaluateExpression& e)
    {
        addModelError(e.getPosition(), e.what());
    }
    catch (...)
    {
        // No destructor runs for a checker whose constructor fails: what the
        // compilation built (the pipeline above all) goes here.
        reset();
        // Separate because reset leaves the trace store alone.
        traceStore = nullptr;
        throw;
    }
}

ModelChecker::~ModelChecker()
{
    reset();
    traceStore = nullptr;
}

void ModelChecker::addModelError(const std::pair<uint32_t, uint32_t>& position, const char* message)
{
    model->addError(position.first, position.second, message);
}

void ModelChecker::reset()
{
    // Goes first, because the pipeline was handed raw pointers to the system and other members
    // released below.
    delete pipeline;
    pipeline = nullptr;
    running = nullptr;
    compiler = nullptr;
    system = nullptr;
    setFactorySystem(nullptr);
    hiddenClock = -1;
    depthIndex = -1;
    // These registries outlive the compilation; without clearing them the next one would add its
    // clocks and variables to the old ones.
    clearChannels();
    clearClocks();
    integerVariables().clear();
    metaVariables().clear();
    SymbolicState::setCostFunction(nullptr);
}

// --- compilation -------------------------------------------------------------------

void ModelChecker::compileModel(const ExtrapolationInfo& info, bool flag)
{
    const FactoryOptions words = FactoryOptions::fromWords(options);
    if (system)
    {
        ExtrapolationInfo own;
        system->accept(own);
        const bool oldDifferences = hasDifferences;
        hasDifferences = oldDifferences || own.hasDifferences() || info.hasDifferences();
        // The compilation is kept only if nothing it depends on changed: same query bounds, same
        // extrapolation permission, no difference constraints and no error since. An installed
        // cost function always forces a new one, so queries with an active criterion 1 or 3 never
        // share a compilation.
        if (!stale && !oldDifferences && !own.hasDifferences() && !info.hasDifferences() &&
            info == extrapolationInfo && infCost == nullptr && supCost == nullptr && pruningCost == nullptr &&
            weightCost == nullptr && (words.representation & 0xf) != 2 && words.flags[1] != 0 &&
            flag == lowerUpperAllowed)
        {
            return;
        }
    }

    reset();
    // Cleared before the steps that can raise; runJob sets it again when one does.
    stale = false;
    infCost = supCost = pruningCost = weightCost = nullptr;
    ++compilations;
    compiler = new Compiler(model);
    system = compiler->compile();

    // The criterion as this compilation uses it; the option words stay as copied.
    int32_t criterion = words.criterion;
    // Tests the criterion as given, before the next step may drop it.
    if ((words.order == 3 || words.order == 4) && criterion == 0)
    {
        throw SystemException(
            "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
    }
    // Orders 0 to 2 do not use the criterion, so it matters there only for an optimal trace. With
    // order 0 and criterion 1, trace kind 1 drops it and adds no hidden clock, while trace kind 2
    // keeps it.
    if (words.order >= 0 && words.order <= 2 && words.traceKind != 2)
    {
        criterion = 0;
    }
    if (criterion == 1)
    {
        hiddenClock = addClock("#tau");
    }
    else if (criterion == 3)
    {
        system->addDepthCounter();
    }
    if ((words.representation & 0x10) != 0)
    {
        metaVariables().addVariable("#passed mode", 0, 1, 0);
    }

    // Clocks and meta variables are added before this point, and the depth counter's index is
    // looked up after it.
    system->finalise();
    lowerUpperAllowed = flag;
    nonZeroClockAssignment = compiler->hasNonZeroClockAssignment();

    if (criterion == 1)
    {
        infCost = pruningCost = &fastestCost;
    }
    else if (criterion == 3)
    {
        // All valuations of a state share one depth, so the same function serves as lower and
        // upper cost.
        infCost = supCost = pruningCost = weightCost = &depthCost;
    }
    // Also clears the function when the criterion is not 3, as the pointer is then null.
    SymbolicState::setCostFunction(weightCost);

    extrapolationInfo = ExtrapolationInfo();
    extrapolationInfo.merge(info);
    if (criterion == 1)
    {
        extrapolationInfo.upperBounds[uint32_t(hiddenClock)] = COST_INFINITY;
    }

    // A copy takes the system's own bounds. The member must keep the query's part alone, or the
    // comparison with info at the next call would fail for an unchanged query.
    ExtrapolationInfo whole(extrapolationInfo);
    system->accept(whole);
    hasDifferences = whole.hasDifferences();
    if (hasDifferences && (criterion == 1 || criterion == 2))
    {
        throw SystemException("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
    }

    // An explicit option wins. Otherwise differences force 2, and without them the permission flag
    // decides: a plain reachability query gets 4, a liveness query gets 3.
    const int32_t mode = words.extrapolation != 0 ? words.extrapolation
                         : hasDifferences         ? 2
                         : flag                   ? 4
                                                  : 3;

    // Drops the filter choices of the previous compilation, such as a sorting order or a removed
    // extrapolation.
    registry.reset();
    registry.set(filters::PROGRESS, &make<JobProgressFilter<SymbolicState>>);
    if (words.order == 2)
    {
        registry.set(filters::SORTING, &make<RandomSortingFilter>);
    }
    else if (words.order == 4)
    {
        registry.set(filters::SORTING, &make<CostSortingFilter>);
    }
    // Not combined with traces: a state exchanged for a symmetric one need not be a direct
    // successor of the state before it.
    if (compiler->hasScalarsets() && !symmetryDisabled() && words.traceKind == 0)
    {
        registry.set(filters::SYMMETRY, &make<SymmetryFilter>);
    }
    if (system->hasPriorities)
    {
        registry.alias(filters::COPY, filters::PRIORITY);
    }
    switch (mode)
    {
    // Without extrapolation the zone graph can be infinite, so the search may not end.
    case 1: registry.remove(filters::EXTRAPOLATION); break;
    case 2:
        if (hiddenClock == -1)
        {
            registry.alias(filters::EXTRAPOLATION, filters::DIFFERENCE_EXTRAPOLATION);
        }
        else
        {
            // The hidden clock's upper bounds go, or a search for the fastest
            // trace need not end; the lower/upper extrapolation drops them too.
            registry.set(filters::EXTRAPOLATION, &make<CostExtrapolationFilter>);
        }
        break;
    case 3:
        registry.alias(filters::EXTRAPOLATION,
                       hiddenClock == -1 ? filters::LOCAL_EXTRAPOLATION : filters::LU_LOCAL_EXTRAPOLATION);
        break;
    case 4: registry.alias(filters::EXTRAPOLATION, filters::LU_LOCAL_EXTRAPOLATION); break;
    // Reached only through an explicit option outside 1 to 4, as the derived modes are 2, 3 and 4.
    default: throw Bug("Unreachable");
    }

    depthIndex = metaVariables().findVariable("#depth");
    // Must precede the construction of the pipeline: factories take no arguments, so options and
    // system reach them through these globals.
    setFactoryOptions(words);
    setFactorySystem(system.getPointer());
    // Replaced only on a real compilation; queries that reuse one add further roots to the same
    // store.
    traceStore = nullptr;
    if (words.traceKind != 0)
    {
        traceStore = new MemoryTraceStore();
    }

    pipeline = new ReachabilityFilter(registry);
    // Comes last because the settings collect the system, costs, bounds and trace store set above.
    broadcastOptions(pipeline, broadcastSettings(words));
}

// --- queries -------------------------------------------------------------------------

ExpressionPtr ModelChecker::makePropertyExpression(AbstractJob* job)
{
    ExpressionPtr deadlock(new DeadlockExpr(&registry, system));
    const int32_t kind = job->getPropertyKind();
    if (kind < 0 || kind > 4)
    {
        throw Bug("Invalid property type");
    }
    VOSK::expression_t property = job->getProperty();
    if (kind == 0 || kind == 3)
    {
        // Kinds 0 and 3 are searched for a counterexample, so the predicate is negated here and
        // runJob turns the verdict round again.
        return compiler->compilePredicate(property[0], deadlock)->negate();
    }
    if (kind == 4)
    {
        ExpressionPtr p = compiler->compilePredicate(property[0], deadlock);
        ExpressionPtr q = compiler->compilePredicate(property[1], deadlock);
        // Both operands travel in one expression, so a visitor collecting bounds sees the
        // constants of both.
        return ExpressionPtr(new OrExpr(p, q));
    }
    return compiler->compilePredicate(property[0], deadlock);
}

base::Pointer<PropertyBuilder> ModelChecker::makePropertyBuilder()
{
    return base::Pointer<PropertyBuilder>(new PropertyBuilder(model));
}

void ModelChecker::checkJob(AbstractJob* job)
{
    cancelled = false;
    ExtrapolationInfo info;
    if (!system)
    {
        // The last compilation failed: runJob compiles again and reports its error.
        runJob(info, job);
        return;
    }
    try
    {
        // Only the bounds are needed here; the expression belongs to this
        // compilation and goes before runJob may compile again.
        ExpressionPtr expression = makePropertyExpression(job);
        expression->accept(info);
    }
    catch (const CompileError& e)
    {
        addModelError(e.getPosition(), e.what());
        job->setStatus(JOB_ERROR);
        return;
    }
    catch (const CannotEvaluateExpression& e)
    {
        addModelError(e.getPosition(), e.what());
        job->setStatus(JOB_ERROR);
        return;
    }
    runJob(info, job);
}

void ModelChecker::checkJobs(const std::list<AbstractJob*>& jobs)
{
    cancelled = false;
    // Tests the second byte of the word: 0x0100 gives true, 0x0001 false.
    const bool reuse = ((uint32_t(options[7]) >> 8) & 0xffu) != 0;
    if (!reuse)
    {
        for (AbstractJob* job : jobs)
        {
            if (cancelled)
            {
                break;
            }
            checkJob(job);
        }
        return;
    }
    // Running each job with the bounds of all lets compileModel find equal bounds from the second
    // job on. If one query compares a clock with 5 and another with 20, both run with bounds
    // covering both constants.
    ExtrapolationInfo merged;
    for (AbstractJob* job : jobs)
    {
        try
        {
            ExtrapolationInfo info;
            ExpressionPtr expression = makePropertyExpression(job);
            expression->accept(info);
            merged.merge(info);
        }
        catch (const CompileError&)
        {
            // The job reports its own error when it is run.
        }
        catch (const CannotEvaluateExpression&)
        {
        }
    }
    for (AbstractJob* job : jobs)
    {
        // Jobs after a cancellation are not started and keep the status they had.
        if (cancelled)
        {
            break;
        }
        runJob(merged, job);
    }
}

void ModelChecker::cancel()
{
    // The flag ends the loop over jobs; the property below stops the search in progress. The
    // property's value is a local, so a receiver has to read it during the call and not keep its
    // address.
    cancelled = true;
    if (running != nullptr)
    {
        const bool stop = true;
        running->setProperty(verifier::STOP, &stop);
    }
}

void ModelChecker::runJob(const ExtrapolationInfo& info, AbstractJob* job)
{
    try
    {
        currentJob = job;
        job->setStatus(JOB_RUNNING);
        const int32_t kind = job->getPropertyKind();
        // Lower/upper extrapolation preserves which locations are reachable but not deadlocks or
        // infinite runs, so only reachability kinds without a deadlock test, in a system without
        // priorities, may use it.
        const bool flag = (kind == 0 || kind == 1) && !PropertyBuilder::containsDeadlock(job->getProperty()) &&
                          !(system && system->hasPriorities);
        compileModel(ExtrapolationInfo(info), flag);
        ExpressionPtr expression = makePropertyExpression(job);

        const int32_t representation = options[0] & 0xf;
        const int32_t extrapolation = options[8];
        bool inexactExtrapolation = false;
        // Differences together with nonzero clock assignments make any mode inexact. Beyond that
        // only an explicitly chosen mode can be, since the derived one already respects
        // differences and the permission.
        if (hasDifferences && nonZeroClockAssignment)
        {
            inexactExtrapolation = true;
        }
        else if (extrapolation == 4)
        {
            inexactExtrapolation = !lowerUpperAllowed || hasDifferences;
        }
        else if (extrapolation == 3)
        {
            inexactExtrapolation = hasDifferences;
        }
        const bool inexact = representation == 3 || inexactExtrapolation;
        const bool underApproximation = representation == 2 || representation >= 4;
        // Under-approximation makes a missing witness doubtful and inexact extrapolation makes a
        // found one doubtful, so together neither outcome would decide anything.
        if (underApproximation && inexactExtrapolation)
        {
            job->fail("$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-"
                      "zero_assignments_to_clocks");
            currentJob = nullptr;
            return;
        }

        const Outcome outcome = checkFormula(expression, kind);
        const bool found = std::get<0>(outcome);
        const int32_t id1 = std::get<1>(outcome);
        const int32_t id2 = std::get<2>(outcome);
        // h rates the witness: 0 certain, 1 doubtful, 2 none. For negated or leads-to kinds a
        // witness refutes the property, hence 2 - h. Kind 0 with an exact witness gives h = 0, m =
        // 2, not satisfied; kind 1 without one under under-approximation gives h = 1, m = 1,
        // maybe.
        const int32_t h = found ? (inexact ? 1 : 0) : (underApproximation ? 1 : 2);
        const int32_t m = (kind == 0 || kind == 3 || kind == 4) ? 2 - h : h;
        // A witness from an inexact search may match no real run, so it gets no trace. The
        // identifier is also -1 when no store exists.
        if (id1 != -1 && !inexact && traceStore)
        {
            job->setTraces(traceStore->createTrace(id1), traceStore->createTrace(id1, id2));
        }
        job->setStatus(m == 0 ? JOB_SATISFIED : m == 1 ? JOB_MAYBE_SATISFIED : JOB_NOT_SATISFIED);
    }
    catch (const CannotEvaluateExpression& e)
    {
        // Keeps the next compileModel from reusing this compilation.
        stale = true;
        addModelError(e.getPosition(), e.what());
        job->setStatus(JOB_ERROR);
    }
    catch (const CompileError& e)
    {
        stale = true;
        addModelError(e.getPosition(), e.what());
        job->setStatus(JOB_ERROR);
    }
    catch (...)
    {
        stale = true;
        // The exception goes on, so the assignment at the end of the method is not reached.
        currentJob = nullptr;
        job->setStatus(JOB_ERROR);
        throw;
    }
    currentJob = nullptr;
}

ModelChecker::Outcome ModelChecker::checkFormula(const ExpressionPtr& expression, int32_t kind)
{
    if (kind < 0 || kind > 4)
    {
        throw Bug("Unsupported property type.");
    }
    if (kind == 0 || kind == 1)
    {
        return checkReachability(expression);
    }
    if (kind == 4)
    {
        return checkLeadsTo(expression);
    }
    // Left are kinds 2 and 3, which differ only in that the expression of kind 3 arrives negated.
    return checkLiveness(expression);
}

ModelChecker::Outcome ModelChecker::checkReachability(const ExpressionPtr& expression)
{
    const FactoryOptions words = FactoryOptions::fromWords(options);
    std::unique_ptr<StopSink> sink;
    if (words.traceKind == 0 || words.traceKind == 1)
    {
        sink.reset(new StopSink(pipeline, infCost));
    }
    else if (words.traceKind == 2)
    {
        // Without a cost function there is nothing to minimise.
        if (infCost != nullptr)
        {
            sink.reset(new MinCostSink(pipeline, infCost));
        }
        else
        {
            sink.reset(new StopSink(pipeline, nullptr));
        }
    }
    else
    {
        throw Bug("Cannot handle the requested trace type.");
    }

    StatisticsCollector* statistics = currentJob != nullptr ? currentJob->getStatisticsCollector() : nullptr;
    running = pipeline;
    // Declared after the sink, so it is destroyed first and the pipeline lets go of the sink while
    // that still exists. It runs on exceptions too, leaving the pipeline ready for the next query.
    struct Cleanup
    {
        ModelChecker* checker;
        StatisticsCollector* statistics;
        // Set only after prepare has returned, so a prepare that raises is not followed by
        // unprepare.
        bool prepared = false;
        ~Cleanup()
        {
            ReachabilityFilter* p = checker->pipeline;
            if (prepared)
            {
                p->unprepare();
            }
            p->setSink(nullptr);
            p->setProperty(verifier::JOB, nullptr);
            p->setProperty(verifier::EXPRESSION, nullptr);
            if (statistics != nullptr)
            {
                p->setProperty(verifier::STATISTICS, nullptr);
            }
            checker->running = nullptr;
        }
    } cleanup{this, statistics};

    StateGuard initial(system->getInitialState());
    // The root of the trace tree has no edges and parent -1. Without a store the identifier is -1
    // throughout, which later suppresses the traces.
    initial->traceId = traceStore ? traceStore->push(ConstEdgeArray(), -1) : -1;
    if (statistics != nullptr)
    {
        pipeline->setProperty(verifier::STATISTICS, statistics);
    }
    pipeline->setSink(sink.get());
    pipeline->setProperty(verifier::JOB, currentJob);
    pipeline->setProperty(verifier::EXPRESSION, expression.getPointer());
    pipeline->prepare();
    cleanup.prepared = true;
    // The whole search runs inside this call; its result is read from the sink afterwards.
    pipeline->tryPut(initial.get());

    if (sink->state != nullptr)
    {
        return Outcome(true, sink->state->traceId, -1);
    }
    return Outcome(false, -1, -1);
}

namespace
{
    /**
     * Runs one liveness or leads-to checker: configured like the pipeline,
     * with a trace-stop sink, prepared, run once from the initial state and
     * unprepared, also when it raises.
     */
    template <class Checker>
    ModelChecker::Outcome runWitnessCheck(Checker* checker, const BroadcastSettings& settings,
                                          const ExpressionPtr& expression, AbstractJob* job,
                                          SymbolicState* initial)
    {
        StatisticsCollector* statistics = job != nullptr ? job->getStatisticsCollector() : nullptr;
        // A local the checker keeps pointing to, so the checker must not run again after this
        // function returns.
        TraceStopSink sink(checker);
        if (statistics != nullptr)
        {
            checker->setProperty(verifier::STATISTICS, statistics);
        }
        broadcastOptions(checker, settings);
        checker->setSink(&sink);
        checker->setProperty(verifier::JOB, job);
        checker->setProperty(verifier::EXPRESSION, expression.getPointer());
        checker->prepare();
        try
        {
            checker->tryPut(initial);
        }
        catch (...)
        {
            checker->unprepare();
            throw;
        }
        checker->unprepare();
        return ModelChecker::Outcome(sink.found, sink.first, sink.second);
    }
}

BroadcastSettings ModelChecker::broadcastSettings(const FactoryOptions& words) const
{
    BroadcastSettings settings;
    // Refers to the caller's words, and the other pointers to this checker's members, so the
    // settings hold only while those words live and until the next compilation.
    settings.options = &words;
    settings.system = system.getPointer();
    settings.traceStore = traceStore.getPointer();
    settings.extrapolationInfo = &extrapolationInfo;
    settings.pruningCost = pruningCost;
    settings.infCost = infCost;
    settings.supCost = supCost;
    settings.scalarInfo = compiler->getScalarInfo();
    settings.lowerUpperAllowed = lowerUpperAllowed;
    return settings;
}

ModelChecker::Outcome ModelChecker::checkLiveness(const ExpressionPtr& expression)
{
    FactoryOptions words = FactoryOptions::fromWords(options);
    std::unique_ptr<LivenessChecker> checker(new LivenessChecker(registry));
    // Declared after the checker and so destroyed before it: cancel cannot reach a checker already
    // freed.
    struct Running
    {
        ModelChecker* checker;
        ~Running() { checker->running = nullptr; }
    } done{this};
    running = checker.get();
    StateGuard initial(system->getInitialState());
    initial->traceId = traceStore ? traceStore->push(ConstEdgeArray(), -1) : -1;
    return runWitnessCheck(checker.get(), broadcastSettings(words), expression, currentJob, initial.get());
}

ModelChecker::Outcome ModelChecker::checkLeadsTo(const ExpressionPtr& expression)
{
    FactoryOptions words = FactoryOptions::fromWords(options);
    // Borrows the compiled pipeline, which stays owned by this object and is deleted by reset.
    std::unique_ptr<LeadsToChecker> checker(new LeadsToChecker(pipeline, registry));
    struct Running
    {
        ModelChecker* checker;
        ~Running()
        {
            // The next reachability check links its own sink and expression.
            checker->pipeline->setProperty(verifier::JOB, nullptr);
            checker->pipeline->setProperty(verifier::EXPRESSION, nullptr);
            checker->running = nullptr;
        }
    } done{this};
    running = checker.get();
    StateGuard initial(system->getInitialState());
    initial->traceId = traceStore ? traceStore->push(ConstEdgeArray(), -1) : -1;
    return runWitnessCheck(checker.get(), broadcastSettings(words), expression, currentJob, initial.get());
}

base::Pointer<Path> ModelChecker::generateTrace(SymbolicState* initial, const TracePtr& trace,
                                                const ExpressionPtr& predicate)
{
    // Uses the filter choices of the latest compilation, so the state, trace and predicate have to
    // belong to it.
    return selectPath(registry, initial, trace, predicate);
}
