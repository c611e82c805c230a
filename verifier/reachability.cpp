/*
 * Explores the symbolic states of a compiled model by pushing them through a chain of filters
 * around one passed/waiting list. A state taken from the list yields transitions, then successors,
 * which return to the list; the states it newly stores also go through the query to the final
 * sink. States stored by an earlier search are replayed first, with an expansion stage that
 * recomputes the successors not kept to save space. The sink and properties must be set before
 * prepare wires the chain, and a stop request ends the loops between two states.
 */
#include "verifier/reachability.h"

#include "foundation/exceptions.h"
#include "model/process.h"
#include "pipeline/properties.h"
#include "verifier/filter_configuration.h"

#include <cassert>
#include <memory>
#include <vector>

namespace
{

    /** Which entries a taken reference removes from its list. */
    enum Removal
    {
        KEEP_ENTRY,
        REMOVE_UNKEPT,  // the state's keep flag is clear
        REMOVE_ENTRY
    };

    /** Takes the reference's state into a fresh one from the pool and ends the hold. */
    SymbolicState* takeState(System* system, SymbolicStateReference* reference, Removal removal)
    {
        // The guard gives the state back to the pool if copying throws. The copy comes before the
        // release because the removal decision reads the copied tag.
        StateGuard state(system->allocateState());
        reference->writeTo(state.get());
        reference->release(removal == REMOVE_ENTRY || (removal == REMOVE_UNKEPT && state->tag == 0));
        return state.handOn();
    }
}

// --- LazyCopyFilter ----------------------------------------------------------

bool LazyCopyFilter::tryPut(StatePair* pair)
{
    // A pair with edges only lends its state; the closing pair with an empty array gives it up.
    // For arrays A, B and then empty, A leaves with a clone when B arrives, and B leaves with the
    // original at the end, so n transitions cost n - 1 clones.
    SymbolicState* state = pair->first;
    try
    {
        if (!pair->second.isEmpty())
        {
            if (!pending.isEmpty())
            {
                StatePair out(state->clone(), pending);
                // The new array is held back before the old one is sent, and interned because it
                // must outlive this call.
                pending = internEdgeArray(pair->second);
                sink->tryPut(&out);
            }
            else
            {
                pending = internEdgeArray(pair->second);
            }
            return true;
        }
        if (pending.isEmpty())
        {
            // No transition was held back, so nothing downstream takes the state and it goes back
            // here.
            state->releaseState();
            return true;
        }
        StatePair out(state, pending);
        pending = ConstEdgeArray();
        sink->tryPut(&out);
    }
    catch (...)
    {
        // The state's remaining transitions are lost with the exception; a
        // held-back array must not be paired with the next state.
        pending = ConstEdgeArray();
        throw;
    }
    return true;
}

// --- QueryFilter -------------------------------------------------------------

void QueryFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::EXPRESSION)
    {
        expression = static_cast<Expression*>(const_cast<void*>(value));
    }
}

bool QueryFilter::tryPut(SymbolicState* state)
{
    assert(expression && "QueryFilter::tryPut without an expression");
    StateGuard guard(state);
    // Evaluation may narrow the zone, so emptiness is tested after it: a nonzero answer on an
    // emptied zone is no match.
    if (expression->evaluate(state) == 0 || state->zone.isEmpty())
    {
        return true;
    }
    // The held federation keeps every matrix alive while the state's zone
    // is replaced by each of them in turn.
    const dbm::fed_t narrowed(state->zone);
    for (const dbm::fdbm_t* node = narrowed.head(); node != nullptr; node = node->next)
    {
        // A zone of three matrices gives three calls, each with a single-matrix zone. The sink
        // only borrows the state, which is overwritten for the next matrix and released by the
        // guard, so it must clone what it wants to keep.
        state->zone.assignDbm(node->matrix);
        sink->tryPut(state);
    }
    return true;
}

// --- ExpansionFilter ---------------------------------------------------------

ExpansionFilter::ExpansionFilter(const FilterConfiguration& registry)
{
    // These are instances separate from the main search's, because their sinks lead to the private
    // list. A filter that is not registered is null and is left out of the chain or disables
    // expansion.
    transitionFilter = createAs<StateToPairFilter>(registry, filters::TRANSITION);
    components.add(transitionFilter);
    copyFilter = createAs<PairFilter>(registry, filters::COPY);
    components.add(copyFilter);
    successorFilter = createAs<PairFilter>(registry, filters::SUCCESSOR);
    components.add(successorFilter);
    delayFilter = createAs<PairFilter>(registry, filters::DELAY);
    components.add(delayFilter);
    successorToStateFilter = new SuccessorToSymbolicStateFilter();
    components.add(successorToStateFilter);
    traceStoreFilter = createAs<PairFilter>(registry, filters::TRACESTORE);
    components.add(traceStoreFilter);
}

ExpansionFilter::~ExpansionFilter() = default;

void ExpansionFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::STATISTICS)
    {
        return;  // the private list gathers no statistics
    }
    components.setProperty(key, value);
    if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
    }
    else if (key == verifier::TRACESTORE)
    {
        useTraceStore = value != nullptr;
    }
    else if (key == verifier::PWLISTFACTORY)
    {
        // The list is made once; a later factory does not replace it. It joins the components
        // after the forwarding above, so it does not receive this key through that call.
        if (passedWaitingList == nullptr && value != nullptr)
        {
            passedWaitingList = reinterpret_cast<PassedWaitingListFactory>(const_cast<void*>(value))();
            components.add(passedWaitingList);
        }
    }
    else if (key == verifier::SPACEOPT)
    {
        spaceOptimisation = *static_cast<const int32_t*>(value);
    }
    else if (key == verifier::STOP)
    {
        stop = true;
    }
}

void ExpansionFilter::prepare()
{
    stop = false;
    components.prepare();
    if (transitionFilter == nullptr || successorFilter == nullptr || passedWaitingList == nullptr)
    {
        return;  // cannot expand; tryPut then only passes states on at level 0
    }
    pipeline::Generator<StatePair>* feeder = transitionFilter;
    if (copyFilter != nullptr)
    {
        transitionFilter->setSink(copyFilter);
        feeder = copyFilter;
    }
    // The adapter puts followTransition between the transitions and the successor filter, so
    // unwanted transitions are dropped before a successor is computed. The feeder owns it.
    auto* adapter = new pipeline::FunctionToSinkAdapter<Follow, StatePair>(Follow{this});
    feeder->setOwnedComponent(adapter);
    feeder->setSink(adapter);

    pipeline::Generator<StatePair>* last = successorFilter;
    for (PairFilter* f : {useTraceStore ? traceStoreFilter : nullptr, delayFilter})
    {
        if (f != nullptr)
        {
            last->setSink(f);
            last = f;
        }
    }
    // Each state newly stored in the private list goes straight to the sink and also waits there
    // to be expanded in turn.
    last->setSink(passedWaitingList);
    passedWaitingList->setSink(successorToStateFilter);
    successorToStateFilter->setSink(sink);
}

bool ExpansionFilter::followTransition(StatePair* pair)
{
    SymbolicState* state = pair->first;
    const ConstEdgeArray& edges = pair->second;
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        // The targets are entered first so that the tests below judge the locations after the
        // step, not those before it.
        state->locations[edges[k]->process->id] = edges[k]->target;
    }
    // The negation of the successor filter's keep rule: follow exactly the
    // successors the main search explored without keeping them.
    if ((spaceOptimisation == 2 || state->isCommitted()) && state->noProcessAtLoopEntry(edges))
    {
        return successorFilter->tryPut(pair);
    }
    state->releaseState();
    return false;
}

bool ExpansionFilter::tryPut(SymbolicState* state)
{
    StateGuard guard(state);
    if (spaceOptimisation != 0 && transitionFilter != nullptr && passedWaitingList != nullptr)
    {
        try
        {
            // A clone is expanded because the original is still needed: it goes to the sink last,
            // after the successors found from it.
            transitionFilter->tryPut(state->clone());
            SymbolicStateReference* reference = nullptr;
            while (!stop && passedWaitingList->tryGet(&reference))
            {
                // Each entry is removed as it is taken, so the private list does not carry this
                // state's successors over to the next call.
                transitionFilter->tryPut(takeState(system.getPointer(), reference, REMOVE_ENTRY));
            }
        }
        catch (...)
        {
            // Entries left waiting would otherwise be expanded as if they belonged to the next
            // state.
            passedWaitingList->clear();
            throw;
        }
        if (stop)
        {
            passedWaitingList->clear();
            return true;
        }
    }
    return sink->tryPut(guard.handOn());
}

// --- ReachabilityFilter ------------------------------------------------------

ReachabilityFilter::ReachabilityFilter(const FilterConfiguration& registry)
{
    extrapolationFilter = createAs<PairFilter>(registry, filters::EXTRAPOLATION);
    components.add(extrapolationFilter);
    expansionFilter = new ExpansionFilter(registry);
    components.add(expansionFilter);
    delayFilter = createAs<PairFilter>(registry, filters::DELAY);
    components.add(delayFilter);
    queryFilter = createAs<StateFilter>(registry, filters::QUERY);
    components.add(queryFilter);
    successorFilter = createAs<PairFilter>(registry, filters::SUCCESSOR);
    components.add(successorFilter);
    transitionFilter = createAs<StateToPairFilter>(registry, filters::TRANSITION);
    components.add(transitionFilter);
    progressFilter = createAs<StateFilter>(registry, filters::PROGRESS);
    components.add(progressFilter);
    traceStoreFilter = createAs<PairFilter>(registry, filters::TRACESTORE);
    components.add(traceStoreFilter);
    successorToStateFilter = new SuccessorToSymbolicStateFilter();
    components.add(successorToStateFilter);
    sortingFilter = createAs<SortingFilter>(registry, filters::SORTING);
    components.add(sortingFilter);
    copyFilter = createAs<PairFilter>(registry, filters::COPY);
    components.add(copyFilter);
    symmetryFilter = createAs<PairFilter>(registry, filters::SYMMETRY);
    components.add(symmetryFilter);
    // It is built around the sorting filter, so that one must exist first; when it is null,
    // prepare chooses an entry that bypasses this filter.
    observableFilter = new pipeline::ObservableFilter<SymbolicState>(sortingFilter);
    components.add(observableFilter);
    assert(transitionFilter != nullptr && "no transition filter registered");
    assert(delayFilter != nullptr && "no delay filter registered");
}

ReachabilityFilter::~ReachabilityFilter() = default;

void ReachabilityFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::STOP)
    {
        stop = true;
    }
    else if (key == verifier::SILENT)
    {
        // Like the trace store flag, this only takes effect at the next prepare, where the chain
        // is wired.
        silent = *static_cast<const bool*>(value);
    }
    else if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
    }
    else if (key == verifier::PWLISTFACTORY)
    {
        if (passedWaitingList == nullptr && value != nullptr)
        {
            passedWaitingList = reinterpret_cast<PassedWaitingListFactory>(const_cast<void*>(value))();
            components.add(passedWaitingList);
            // The other components learn of the shared list before the factory key itself is
            // forwarded below, at which point the expansion filter makes its own private list.
            setProperty(verifier::PWLIST, passedWaitingList);
        }
    }
    else if (key == verifier::TRACESTORE)
    {
        useTraceStore = value != nullptr;
    }
    // Forwarding also carries a stop request into the expansion filter, whose inner loop would
    // otherwise run on until its list is empty.
    components.setProperty(key, value);
}

void ReachabilityFilter::prepare()
{
    assert(transitionFilter != nullptr && delayFilter != nullptr);
    assert(passedWaitingList != nullptr && "ReachabilityFilter prepared without a passed/waiting list");

    // Head of the expansion chain: states up to the transition filter.
    StateFilter* progress = silent ? nullptr : progressFilter;
    if (progress != nullptr)
    {
        observableFilter->setSink(progress);
        progress->setSink(transitionFilter);
    }
    else
    {
        observableFilter->setSink(transitionFilter);
    }
    if (sortingFilter != nullptr)
    {
        entry = observableFilter;
    }
    else if (progress != nullptr)
    {
        entry = progress;
    }
    else
    {
        entry = transitionFilter;
    }

    // One search step, in the order the filters act on a transition.
    pipeline::Generator<StatePair>* last = transitionFilter;
    PairFilter* steps[] = {copyFilter,  successorFilter, sortingFilter,      useTraceStore ? traceStoreFilter : nullptr,
                           delayFilter, symmetryFilter,  extrapolationFilter};
    // Absent filters are skipped: with only copy, successor and delay present, the chain is
    // transition, copy, successor, delay, list.
    for (PairFilter* f : steps)
    {
        if (f != nullptr)
        {
            last->setSink(f);
            last = f;
        }
    }
    last->setSink(passedWaitingList);

    // Newly stored states go to the query and the final sink.
    passedWaitingList->setSink(successorToStateFilter);
    // Replayed and newly found states share one query filter, so both are judged by the same
    // expression.
    if (queryFilter != nullptr)
    {
        successorToStateFilter->setSink(queryFilter);
        queryFilter->setSink(sink);
        expansionFilter->setSink(queryFilter);
    }
    else
    {
        successorToStateFilter->setSink(sink);
        expansionFilter->setSink(sink);
    }
    // This must follow the wiring: the expansion filter's prepare copies the sink it was given
    // above into the end of its inner chain.
    components.prepare();
}

void ReachabilityFilter::unprepare()
{
    components.unprepare();
    // The final sink lives for one query; the pipeline lives on.
    if (queryFilter != nullptr)
    {
        queryFilter->setSink(nullptr);
    }
    else
    {
        successorToStateFilter->setSink(nullptr);
        expansionFilter->setSink(nullptr);
    }
    // A new sink must be set before the next prepare, which hands it to the filters; the search
    // asserts that there is one.
    sink = nullptr;
}

bool ReachabilityFilter::tryPut(SymbolicState* initial)
{
    assert(sink != nullptr && "ReachabilityFilter::tryPut without a sink");
    assert(passedWaitingList != nullptr && system);
    stop = false;

    // States stored by an earlier search on this model are checked again.
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerator(passedWaitingList->enumerate());
    SymbolicStateReference* reference = nullptr;
    if (enumerator)
    {
        while (!stop && enumerator->tryGet(&reference))
        {
            // The entries stay, since they still mark those states as explored; only copies travel
            // to the query, along with the successors recomputed from them.
            expansionFilter->tryPut(takeState(system.getPointer(), reference, KEEP_ENTRY));
        }
        if (stop)
        {
            return true;
        }
    }
    else
    {
        // A list that cannot hand its states out again (bit-state hashing,
        // the sweep line) would hide what an earlier search stored from
        // this one's property: it starts empty instead.
        passedWaitingList->clear();
    }

    StatePair start(initial->clone(), ConstEdgeArray());
    // With tag 0 the entry would be removed when the loop below takes it; tag 1 keeps the initial
    // state stored.
    start.first->tag = 1;
    // No edge leads into the initial state, so it enters at the delay filter, past the successor
    // and trace store steps, with an empty edge array.
    delayFilter->tryPut(&start);

    while (!stop && passedWaitingList->tryGet(&reference))
    {
        // Taking a state feeds its successors back into the list, so the loop ends when no state
        // is waiting or a stop arrives.
        entry->tryPut(takeState(system.getPointer(), reference, REMOVE_UNKEPT));
    }
    // True is returned after a stop as well, so it is not the verdict; what was found is known to
    // the sink.
    return true;
}
