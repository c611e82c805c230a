// Traces of a search and the store that records its steps: one entry per
// accepted successor, naming the edges of its transition and the entry of
// the state it came from.
#ifndef VERIFIER_TRACE_H
#define VERIFIER_TRACE_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <cassert>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

/** A sequence of edge arrays, walked as: first; while not done: current, next. */
class Trace : public base::Object
{
public:
    virtual void first() = 0;
    /** Advances one step; nothing once done. */
    virtual void next() = 0;
    virtual int32_t size() = 0;
    /** The edge array of the current step. */
    virtual ConstEdgeArray current() = 0;
    /** The cursor is past the last step. */
    virtual bool done() = 0;
};

typedef base::Pointer<Trace> TracePtr;

/** The trace without steps. */
class NullTrace : public Trace
{
public:
    void first() override {}
    void next() override {}
    int32_t size() override { return 0; }
    ConstEdgeArray current() override { return ConstEdgeArray(); }
    bool done() override { return true; }
};

/** A trace of one edge array. */
class OneStepTrace : public Trace
{
public:
    explicit OneStepTrace(ConstEdgeArray edges) : edges(edges), passedFlag(false) {}
    void first() override { passedFlag = false; }
    void next() override { passedFlag = true; }
    int32_t size() override { return 1; }
    ConstEdgeArray current() override { return edges; }
    bool done() override { return passedFlag; }

private:
    ConstEdgeArray edges;
    bool passedFlag;
};

/** The steps a memory trace store collects, front to back. */
class MTSTrace : public Trace
{
public:
    MTSTrace() : cursor(0) {}
    void first() override { cursor = 0; }
    void next() override
    {
        if (!done())
        {
            ++cursor;
        }
    }
    int32_t size() override { return int32_t(steps.size()); }
    /** Precondition: not done. */
    ConstEdgeArray current() override { return steps[cursor]; }
    bool done() override { return cursor >= steps.size(); }

    /** Puts a step in front of the others. */
    void pushFront(ConstEdgeArray edges) { steps.push_front(edges); }

private:
    std::deque<ConstEdgeArray> steps;
    size_t cursor;
};

/** The steps of one trace, then those of another. */
class ConcatTrace : public Trace
{
public:
    ConcatTrace(const TracePtr& a, const TracePtr& b);
    void first() override;
    void next() override;
    int32_t size() override { return firstPart->size() + secondPart->size(); }
    ConstEdgeArray current() override;
    bool done() override { return activePart == nullptr; }

private:
    TracePtr firstPart;
    TracePtr secondPart;
    Trace* activePart;  // one of the two parts, or null when done
};

/** b when a has no step, a when b has none, else a then b. */
TracePtr concatTraces(const TracePtr& a, const TracePtr& b);

/** The record of the steps of the searches on one compiled model. */
class TraceStore : public base::Object
{
public:
    /** Records a step; answers its identifier. */
    virtual int32_t push(ConstEdgeArray edges, int32_t parent) = 0;
    /** Drops the most recent entry. */
    virtual void pop() = 0;
    /** The trace from the first step of the search to entry id. */
    virtual TracePtr createTrace(int32_t id) = 0;
    /** The trace of the steps after entry from up to and including entry to. */
    virtual TracePtr createTrace(int32_t from, int32_t to) = 0;
};

/** A trace store holding its entries in memory; identifiers are their indices. */
class MemoryTraceStore final : public TraceStore
{
public:
    /** Identifiers stay signed 32-bit: at most this many entries. */
    static constexpr int32_t maxEntries = 2147483646;

    /** Precondition: fewer than maxEntries entries. */
    int32_t push(ConstEdgeArray edges, int32_t parent) override
    {
        assert(entries.size() < size_t(maxEntries) && "trace store full");
        entries.push_back(Entry{edges, parent});
        return int32_t(entries.size() - 1);
    }
    /** Precondition: some entry. */
    void pop() override
    {
        assert(!entries.empty());
        entries.pop_back();
    }
    /** A NullTrace for a negative id or one not below the number of entries. */
    TracePtr createTrace(int32_t id) override;
    /**
     * A NullTrace when from equals to, either is out of range or to is
     * negative; Bug "Invalid arguments in call to MemoryTraceStore::createTrace"
     * when from is not a proper ancestor of to.
     */
    TracePtr createTrace(int32_t from, int32_t to) override;

    int32_t size() const { return int32_t(entries.size()); }

private:
    struct Entry
    {
        ConstEdgeArray edges;
        int32_t parent;
    };
    std::vector<Entry> entries;
};

/**
 * Records every pair that passes: pushes (edges, the state's trace
 * identifier), gives the state the new identifier, and pops the entry again
 * when the sink answers false. The pairs carry interned edge arrays.
 */
class TraceStoreFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** "verifier:TRACESTORE" replaces the store (null allowed). */
    void setProperty(const int* key, const void* value) override;
    /** Precondition: a store is set. */
    bool tryPut(Pair* pair) override;

private:
    base::Pointer<TraceStore> store;
};

#endif
