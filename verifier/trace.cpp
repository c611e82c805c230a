/*
 * Records search steps as entries linked to their parents and rebuilds edge sequences from them.
 * The filter pushes an entry before offering a state to the sink, so the state already carries its
 * new identifier there. Walking parent links backwards yields a trace, and two traces can be
 * joined.
 */
#include "verifier/trace.h"

#include "foundation/exceptions.h"
#include "pipeline/properties.h"

#include <cassert>

ConcatTrace::ConcatTrace(const TracePtr& a, const TracePtr& b)
    : firstPart(a), secondPart(b), activePart(a.getPointer())
{
}

void ConcatTrace::first()
{
    // Both parts are rewound here because next enters the second one without rewinding it.
    firstPart->first();
    secondPart->first();
    activePart = firstPart.getPointer();
}

void ConcatTrace::next()
{
    if (activePart == nullptr)
    {
        return;
    }
    activePart->next();
    if (activePart->done())
    {
        // With parts of 2 and 1 steps, the second call enters the second part and the third sets
        // null.
        activePart = activePart == firstPart.getPointer() ? secondPart.getPointer() : nullptr;
    }
}

ConstEdgeArray ConcatTrace::current()
{
    assert(activePart != nullptr);
    return activePart->current();
}

TracePtr concatTraces(const TracePtr& a, const TracePtr& b)
{
    if (a->size() == 0)
    {
        return b;
    }
    if (b->size() == 0)
    {
        return a;
    }
    return new ConcatTrace(a, b);
}

TracePtr MemoryTraceStore::createTrace(int32_t id)
{
    if (id < 0 || size_t(id) >= entries.size())
    {
        return new NullTrace();
    }
    MTSTrace* trace = new MTSTrace();
    TracePtr result(trace);
    // Parents always name earlier entries, so the walk ends at a root.
    for (int32_t k = id; entries[size_t(k)].parent != -1; k = entries[size_t(k)].parent)
    {
        // The root's own edges are left out: with parents -1, 0, 1, id 2 gives the edges of
        // entries 1 and 2.
        trace->pushFront(entries[size_t(k)].edges);
    }
    trace->first();
    return result;
}

TracePtr MemoryTraceStore::createTrace(int32_t from, int32_t to)
{
    // The signed comparison lets a negative from through, so it ends in the Bug below, not in a
    // NullTrace.
    if (from == to || to < 0 || int64_t(from) >= int64_t(entries.size()) || size_t(to) >= entries.size())
    {
        return new NullTrace();
    }
    MTSTrace* trace = new MTSTrace();
    TracePtr result(trace);
    // A from that is no ancestor of to (a negative one included) ends the
    // walk at a root.
    for (int32_t k = to; k != from; k = entries[size_t(k)].parent)
    {
        if (entries[size_t(k)].parent == -1)
        {
            throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
        }
        trace->pushFront(entries[size_t(k)].edges);
    }
    trace->first();
    return result;
}

void TraceStoreFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::TRACESTORE)
    {
        store = static_cast<TraceStore*>(const_cast<void*>(value));
    }
}

bool TraceStoreFilter::tryPut(Pair* pair)
{
    assert(store && "TraceStoreFilter::tryPut without a store");
    SymbolicState* state = pair->first;
    state->traceId = store->push(pair->second, state->getTraceId());
    if (sink->tryPut(pair))
    {
        return true;
    }
    // This drops the newest entry, whichever it is, so a refusing sink must leave none of its own
    // behind.
    store->pop();
    return false;
}
