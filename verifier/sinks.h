// The ends of a search: the job interface a query reports to, the sinks
// that keep a witness and stop the search, and the filter that reports
// progress to the job.
#ifndef VERIFIER_SINKS_H
#define VERIFIER_SINKS_H

#include "explore/statistics.h"
#include "foundation/object.h"
#include "language/expression.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"
#include "verifier/trace.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** Job status codes. */
enum jobStatus
{
    JOB_RUNNING = 1,
    JOB_SATISFIED = 2,
    JOB_NOT_SATISFIED = 3,
    JOB_MAYBE_SATISFIED = 4,
    JOB_ERROR = 5
};

/** The caller's side of one query. */
class AbstractJob : public base::Object
{
public:
    virtual void setTraces(const TracePtr& first, const TracePtr& second) = 0;
    virtual void setStatus(int32_t status) = 0;
    /** 0 A[], 1 E<>, 2 E[], 3 A<>, 4 leads-to. */
    virtual int32_t getPropertyKind() = 0;
    virtual VOSK::expression_t getProperty() = 0;
    virtual StatisticsCollector* getStatisticsCollector() = 0;
    /** Called once per state that reaches the progress filter. */
    virtual void progress() = 0;
    /** A failure that is no verdict; the server's job raises it and does not return. */
    virtual void fail(const std::string& message) = 0;
};

/** Two trace identifiers: loop start and end, or one state twice; -1 for none. */
typedef std::pair<int32_t, int32_t> WitnessPair;

/**
 * Keeps a copy of the last state offered (its cost too when a cost
 * function is set) and stops the target's search.
 */
class StopSink : public pipeline::Sink<SymbolicState>
{
public:
    /** The target (not owned) receives "verifier:STOP"; the cost function may be null. */
    StopSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction);
    ~StopSink() override;

    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;

    bool tryPut(SymbolicState* state) override;

    /** The kept witness (owned by the sink), or null. */
    SymbolicState* state = nullptr;
    int32_t cost = 0;

protected:
    /** Replaces the kept state by a clone of the offered one. */
    void keep(const SymbolicState* offered);

    pipeline::Connectable* target;
    SymbolicState::CostFunction costFunction;
};

/**
 * Keeps the cheapest witness so far and publishes its cost as the bound
 * ("verifier:MINCOST") without stopping the search. Receivers copy the
 * bound during the call: the sink lives for one query only.
 */
class MinCostSink : public StopSink
{
public:
    /** Sends the starting bound at once. Precondition: a cost function. */
    MinCostSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction);
    bool tryPut(SymbolicState* state) override;

    int32_t min = 1073741823;
};

/** Keeps the most expensive state offered. Precondition: a cost function. */
class MaxCostSink : public StopSink
{
public:
    MaxCostSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction);
    bool tryPut(SymbolicState* state) override;

    int32_t max = int32_t(0xc0000001u);
};

/**
 * Keeps the witness pair offered last and stops the target. One successor
 * can give several witnesses before the search sees the stop (a loop it
 * closes, then its deadlock or unbounded delay): the last one is reported.
 */
class TraceStopSink : public pipeline::Sink<WitnessPair>
{
public:
    explicit TraceStopSink(pipeline::Connectable* target) : target(target) {}
    /** Replaces the kept pair by this one and sends the stop again; answers true. */
    bool tryPut(WitnessPair* pair) override;

    int32_t first = -1;
    int32_t second = -1;
    bool found = false;

private:
    pipeline::Connectable* target;
};

/** Appends each pair (the state, an interned copy of its edges) to a list of the creator's. */
class CollectSuccessorSink : public pipeline::Sink<std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;
    explicit CollectSuccessorSink(std::vector<Pair>* list) : list(list) {}
    bool tryPut(Pair* pair) override;

private:
    std::vector<Pair>* list;
};

/** Reports every state that passes to the job ("verifier:JOB"), then hands it on. */
template <class T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T>
{
public:
    void setProperty(const int* key, const void* value) override
    {
        if (key == verifier::JOB)
        {
            job = static_cast<AbstractJob*>(const_cast<void*>(value));
        }
    }

    bool tryPut(T* item) override
    {
        if (job != nullptr)
        {
            job->progress();
        }
        return this->sink->tryPut(item);
    }

private:
    AbstractJob* job = nullptr;
};

#endif
