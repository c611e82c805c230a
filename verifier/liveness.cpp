/*
 * Searches depth-first for a loop, a deadlock or unbounded time. tryPut takes a transition from
 * the waiting stack, pops the path back to its source state and sends the successor through the
 * filter chain to the fan-out. There the passed list feeds the DFS stack, which reports a loop or
 * extends the path; then the detectors run, and last the state's transitions go onto the waiting
 * stack. The DFS stack owns the states and the waiting stack only points to them, so both are
 * emptied together.
 */
#include "verifier/liveness.h"

#include "explore/state_parts.h"
#include "foundation/exceptions.h"
#include "pipeline/properties.h"
#include "verifier/filter_configuration.h"

#include <cassert>

// --- WaitingStack ------------------------------------------------------------

bool WaitingStack::tryPut(StatePair* pair)
{
    if (!pair->second.isEmpty())
    {
        pairs.emplace_back(pair->first, internEdgeArray(pair->second));
    }
    return true;
}

bool WaitingStack::tryGet(StatePair* pair)
{
    if (pairs.empty())
    {
        return false;
    }
    *pair = pairs.back();
    pairs.pop_back();
    return true;
}

// --- DFSStack ----------------------------------------------------------------

DFSStack::DFSStack() : index(8) {}

DFSStack::~DFSStack()
{
    clear();
    while (freeEntries != nullptr)
    {
        Entry* e = freeEntries;
        freeEntries = e->below;
        delete e;
    }
}

void DFSStack::setProperty(const int* key, const void* value)
{
    if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
    }
    else if (key == verifier::PASSEDLIST)
    {
        passedList = static_cast<PassedList*>(const_cast<void*>(value));
    }
}

// Leaves the zone out: states that differ only in their zone must meet in one bucket, where tryPut
// tests the zones for overlap.
uint32_t DFSStack::hashOf(const SymbolicState* state)
{
    if (ids.size() < state->processCount)
    {
        ids.resize(state->processCount);
    }
    return hashDiscrete(state->locations, state->processCount, state->integers.values,
                        uint32_t(state->integers.count), ids.data());
}

bool DFSStack::tryPut(StatePair* pair)
{
    SymbolicState* s = pair->first;
    const uint32_t hash = hashOf(s);
    for (HashTable::Node* node = index.buckets[index.index(hash)]; node != nullptr; node = node->next)
    {
        const Entry* e = static_cast<const Entry*>(node);
        bool loop = false;
        try
        {
            loop = e->hash == hash && s->equalDiscrete(*e->state) && s->zone.intersects(e->state->zone) &&
                   confirmLoop(e, pair);
        }
        catch (...)
        {
            // An invariant or guard raised on the way round the loop: s is
            // neither on the path nor kept aside yet.
            s->releaseState();
            throw;
        }
        if (loop)
        {
            // The fan-out goes on with s (the detectors, then its transitions
            // onto the waiting stack), so it stays alive until the stack is
            // emptied.
            parked.push_back(s);
            WitnessPair witness(e->state->traceId, s->traceId);
            sink->tryPut(&witness);
            return true;
        }
    }
    Entry* e = freeEntries;
    if (e != nullptr)
    {
        freeEntries = e->below;
    }
    else
    {
        e = new Entry();
    }
    e->next = nullptr;
    e->hash = hash;
    e->state = s;
    // The edges that led from the state below into this one; confirmLoop follows them backwards.
    e->edges = pair->second;
    e->below = top;
    top = e;
    ++depth;
    index.insert(e);
    return true;
}

// One step backwards, in place: first undoes the delay in the target, if it allows any, then the
// transition from the source. The order mirrors the forward search, which takes the transition and
// then delays.
void DFSStack::predecessor(dbm::fed_t& zone, SymbolicState* target, SymbolicState* source,
                           const ConstEdgeArray& edges)
{
    if (!cannotDelay(target))
    {
        zone.reverseDelay();
    }
    system->computePredecessor(source, edges, zone);
}

bool DFSStack::confirmLoop(const Entry* e, const StatePair* pair)
{
    SymbolicState* s = pair->first;
    if (e->state->zone.isSubsetOf(s->zone))
    {
        return true;
    }
    assert(system && "DFSStack confirms a loop without a system");

    // The loop backwards, from the closing state down to the entry above e;
    // the first element stands for e.
    preNodes.clear();
    // For a path e, a, b closed by s the list becomes s, b, a. Each element keeps the edges into
    // its own state, so those of element k lead from element k + 1 to element k.
    preNodes.push_back(PreNode{pair->second, s, s->zone});
    preNodes.back().zone.intersectionWith(e->state->zone);
    for (const Entry* c = top; c != e; c = c->below)
    {
        assert(c != nullptr);
        const PreNode& last = preNodes.back();
        dbm::fed_t zone(last.zone);
        predecessor(zone, last.state, c->state, last.edges);
        zone.intersectionWith(c->state->zone);
        preNodes.push_back(PreNode{c->edges, c->state, zone});
    }

    // Shrink each element to the valuations that reach the next one on the
    // loop until one stays the same (accept) or one empties (reject).
    const size_t n = preNodes.size();
    size_t y = n - 1;
    // y is the successor of x on the loop. With three elements the pairs (y, x) run (2, 0), (0,
    // 1), (1, 2) and round again; with one element both stay 0.
    for (size_t x = 0;; y = x, x = (x + 1) % n)
    {
        dbm::fed_t reach(preNodes[y].zone);
        predecessor(reach, preNodes[y].state, preNodes[x].state, preNodes[y].edges);
        // The other elements already fit their successors, from the walk above or from the last
        // round, so one unchanged element means that the whole loop is stable.
        if (preNodes[x].zone.isSubsetOf(reach))
        {
            return true;
        }
        preNodes[x].zone.intersectionWith(reach);
        if (preNodes[x].zone.isEmpty())
        {
            return false;
        }
    }
}

// Recycles the entry and releases its state; with record set the state enters the passed list
// first. The state is null if disown has let it go.
void DFSStack::removeTop(bool record)
{
    Entry* e = top;
    top = e->below;
    --depth;
    index.remove(e);
    SymbolicState* state = e->state;
    e->state = nullptr;
    e->edges = ConstEdgeArray();
    e->below = freeEntries;
    freeEntries = e;
    StateGuard guard(state);
    if (record && state != nullptr)
    {
        assert(passedList != nullptr && "DFSStack without a passed list");
        passedList->insert(state);
    }
}

void DFSStack::pop()
{
    assert(top != nullptr && "pop of an empty DFS stack");
    removeTop(true);
}

// Lets go of a state without releasing it, so that clear does not release it a second time. The
// entry itself stays on the path with a null state, which removeTop accepts.
void DFSStack::disown(const SymbolicState* state)
{
    if (top != nullptr && top->state == state)
    {
        top->state = nullptr;
        return;
    }
    for (size_t k = 0; k < parked.size(); ++k)
    {
        if (parked[k] == state)
        {
            parked.erase(parked.begin() + long(k));
            return;
        }
    }
}

void DFSStack::clear()
{
    while (top != nullptr)
    {
        // An abandoned path may hold states that are only partly explored, so nothing is recorded.
        removeTop(false);
    }
    for (SymbolicState* s : parked)
    {
        s->releaseState();
    }
    parked.clear();
}

// --- PathStateFilter ---------------------------------------------------------

bool PathStateFilter::tryPut(StatePair* pair)
{
    try
    {
        return sink->tryPut(pair->first);
    }
    catch (...)
    {
        // On an exception the path gives up its claim to the state before the checker's own
        // handler empties the path.
        path->disown(pair->first);
        throw;
    }
}

// --- LivenessChecker ---------------------------------------------------------

LivenessChecker::LivenessChecker(const FilterConfiguration& registry)
{
    waitingStack = new WaitingStack();
    components.add(waitingStack);
    dfsStack = new DFSStack();
    components.add(dfsStack);
    transitionFilter = createAs<StateToPairFilter>(registry, filters::TRANSITION);
    components.add(transitionFilter);
    successorToStateFilter = new PathStateFilter(dfsStack);
    components.add(successorToStateFilter);
    successorFilter = createAs<PairFilter>(registry, filters::SUCCESSOR);
    components.add(successorFilter);
    traceStoreFilter = createAs<PairFilter>(registry, filters::TRACESTORE);
    components.add(traceStoreFilter);
    extrapolationFilter = createAs<PairFilter>(registry, filters::EXTRAPOLATION);
    components.add(extrapolationFilter);
    deadlockDetector = new DeadlockDetector(registry);
    components.add(deadlockDetector);
    unboundednessDetector = new UnboundednessDetector();
    components.add(unboundednessDetector);
    fanOut = new pipeline::While<StatePair>();
    components.add(fanOut);
    convexDelayFilter = new ConvexDelayFilter();
    components.add(convexDelayFilter);
    restrictedDelayFilter = new RestrictedDelayFilter();
    components.add(restrictedDelayFilter);
    if (transitionFilter == nullptr || successorFilter == nullptr)
    {
        throw Bug("LivenessChecker needs a transition and a successor filter");
    }
}

LivenessChecker::~LivenessChecker()
{
    // The states go back before the members (the passed list among them) go.
    empty();
}

void LivenessChecker::setProperty(const int* key, const void* value)
{
    components.setProperty(key, value);
    if (key == verifier::STOP)
    {
        stop = true;
    }
    else if (key == verifier::EXPRESSION)
    {
        const Expression* e = static_cast<const Expression*>(value);
        delayFilter = e != nullptr && e->convex ? static_cast<PairFilter*>(convexDelayFilter)
                                                : static_cast<PairFilter*>(restrictedDelayFilter);
    }
    else if (key == verifier::PASSEDLISTFACTORY)
    {
        if (value != nullptr)
        {
            PassedList* list = reinterpret_cast<PassedListFactory>(const_cast<void*>(value))();
            if (list != nullptr)
            {
                passedList = list;
                components.add(list);
            }
            setProperty(verifier::PASSEDLIST, list);
        }
    }
    else if (key == verifier::TRACESTORE)
    {
        useTraceStore = value != nullptr;
    }
}

void LivenessChecker::prepare()
{
    assert(passedList != nullptr && "LivenessChecker prepared without a passed list");
    // setSink adds to the fan-out's list, so a second prepare would otherwise leave the sinks in
    // it twice.
    fanOut->clearSinks();

    // Missing filters are skipped while linking: without a trace store the chain is successor,
    // delay, extrapolation, fan-out.
    PairFilter* chain[] = {successorFilter, useTraceStore ? traceStoreFilter : nullptr, delayFilter,
                           extrapolationFilter};
    PairFilter* last = nullptr;
    for (PairFilter* f : chain)
    {
        if (f == nullptr)
        {
            continue;
        }
        if (last != nullptr)
        {
            last->setSink(f);
        }
        last = f;
    }
    last->setSink(fanOut);

    // The order counts: the state has to be on the path before its transitions go onto the waiting
    // stack, since tryPut looks for their source there.
    fanOut->setSink(passedList);
    fanOut->setSink(deadlockDetector);
    fanOut->setSink(unboundednessDetector);
    fanOut->setSink(successorToStateFilter);

    passedList->setSink(dfsStack);
    dfsStack->setSink(sink);
    successorToStateFilter->setSink(transitionFilter);
    transitionFilter->setSink(waitingStack);
    deadlockDetector->setSink(sink);
    unboundednessDetector->setSink(sink);

    components.prepare();
}

void LivenessChecker::empty()
{
    waitingStack->clear();
    dfsStack->clear();
}

void LivenessChecker::unprepare()
{
    empty();
    // The explored states belong to this check only: they go now rather
    // than with the checker, and a check prepared anew starts with none.
    if (passedList != nullptr)
    {
        passedList->clear();
    }
}

// Answers true with or without a witness; a witness shows only at the sink, and the STOP property
// is what ends the search early. The initial state is cloned and stays the caller's.
bool LivenessChecker::tryPut(SymbolicState* initial)
{
    assert(delayFilter != nullptr && "LivenessChecker::tryPut before an expression");
    stop = false;
    try
    {
        StatePair start(initial->clone(), ConstEdgeArray());
        // The initial state has no incoming edges, so it enters behind the successor and trace
        // store filters.
        delayFilter->tryPut(&start);
        while (!stop)
        {
            StatePair next;
            if (!waitingStack->tryGet(&next))
            {
                // No witness: the whole path is explored.
                while (!dfsStack->isEmpty())
                {
                    // Uses pop rather than clear, so that the explored states stay in the passed
                    // list for the next initial state.
                    dfsStack->pop();
                }
                return true;
            }
            // The waiting stack is last in, first out, so states above the next transition's
            // source have no transitions left. With path A, B, C and the next transition leaving
            // B, C is popped and recorded, and its successor goes on top of B.
            while (dfsStack->topState() != next.first)
            {
                if (dfsStack->isEmpty())
                {
                    throw Bug("LivenessChecker backtracked past a waiting transition's state");
                }
                dfsStack->pop();
            }
            // The clone is turned into the successor while the original stays on the path for
            // later loop checks.
            StatePair successor(next.first->clone(), next.second);
            successorFilter->tryPut(&successor);
        }
    }
    catch (...)
    {
        empty();
        throw;
    }
    empty();
    return true;
}
