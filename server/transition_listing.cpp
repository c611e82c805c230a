/*
 * Lists the successors of one symbolic state as text. Each transition passes from the registry's
 * enumerator through the optional copy filter to the source filter, then through the optional
 * successor and delay filters to the printing sink. The source filter and the sink share the
 * narrowed source state through a pointer that is set only while a transition travels downstream.
 * The sink accepts whatever reaches it, so a refusal seen by the source filter comes from a stage
 * between them.
 */
#include "server/transition_listing.h"

#include <stdexcept>

#include "foundation/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/properties.h"
#include "server/simulation.h"
#include "verifier/filter_configuration.h"

void writeEdges(std::ostream& out, const ConstEdgeArray& edges)
{
    // The array ends with a null edge that length() counts, so a synchronisation of two edges has
    // length 3 and prints 2.
    const uint32_t count = edges.length() - 1;
    out << count << '\n';
    for (uint32_t k = 0; k < count; ++k)
    {
        edges[k]->writeEdgeId(out);
    }
    out << ".\n";
}

bool SourceFilter::tryPut(TransitionItem* transition)
{
    StateGuard received(transition->first);
    const ConstEdgeArray& edges = transition->second;
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        if (!edges[k]->applyClockGuard(received.get()))
        {
            // An unmet guard leaves no entry: with x <= 0.5 and guard x >= 1 nothing is written.
            return false;
        }
    }
    source = received.get();
    // The stages downstream change and release what they are given, so they get a clone while the
    // guard keeps the narrowed source for printing.
    transition->first = received->clone();
    const bool taken = sink->tryPut(transition);
    // For example, guard z >= 3 into a location with invariant z <= 1 leaves an empty target, and
    // entry "2" carries the source and edges alone.
    if (!taken)
    {
        out << "2\n";
        writeState(out, *received, zoneFormat);
        writeEdges(out, edges);
    }
    // The guard is about to release this state, so the pointer must not outlive the call.
    source = nullptr;
    return taken;
}

bool PrintTransitionSink::tryPut(TransitionItem* transition)
{
    StateGuard target(transition->first);
    out << "0\n";
    writeState(out, *source.source, zoneFormat);
    writeEdges(out, transition->second);
    writeState(out, *target, zoneFormat);
    return true;
}

namespace
{

    typedef pipeline::Filter<SymbolicState, TransitionItem> StateFilter;
    typedef pipeline::Filter<TransitionItem, TransitionItem> ItemFilter;

    /** Runs the pipeline over a clone of the state; the collection owns every component. */
    void runPipeline(std::ostream& out, System& system, const FilterConfiguration& registry,
                     const SymbolicState& state, int32_t zoneFormat)
    {
        pipeline::ConnectableCollection members;
        StateFilter* transitions = createAs<StateFilter>(registry, filters::TRANSITION, true);
        members.add(transitions);
        ItemFilter* successor = createAs<ItemFilter>(registry, filters::SUCCESSOR, true);
        members.add(successor);
        ItemFilter* copy = createAs<ItemFilter>(registry, filters::COPY, true);
        members.add(copy);
        SourceFilter* source = new SourceFilter(out, zoneFormat);
        members.add(source);
        PrintTransitionSink* print = new PrintTransitionSink(*source, out, zoneFormat);
        members.add(print);
        ItemFilter* delay = createAs<ItemFilter>(registry, filters::DELAY, true);
        members.add(delay);
        if (transitions == nullptr)
        {
            throw Bug("No transition filter");
        }

        // The chain is linked from its end backwards, so an absent optional stage is simply
        // skipped.
        pipeline::Sink<TransitionItem>* afterSource = print;
        if (delay != nullptr)
        {
            delay->setSink(afterSource);
            afterSource = delay;
        }
        if (successor != nullptr)
        {
            successor->setSink(afterSource);
            afterSource = successor;
        }
        source->setSink(afterSource);
        if (copy != nullptr)
        {
            // The copy filter sits ahead of the source filter, so a transition it drops for
            // priority gets no entry at all.
            copy->setSink(source);
            transitions->setSink(copy);
        }
        else
        {
            transitions->setSink(source);
        }

        members.setProperty(verifier::SYSTEM, &system);
        members.prepare();
        try
        {
            // The transition filter's chain releases the clone, also when an
            // exception leaves it.
            transitions->tryPut(state.clone());
        }
        catch (...)
        {
            // Components are unprepared before the error travels on to the caller, which turns an
            // evaluation error into entry "3".
            members.unprepare();
            throw;
        }
        members.unprepare();
    }
}

void listTransitions(std::ostream& out, System& system, const FilterConfiguration& registry,
                     const SymbolicState& state, Expression* deadlock, int32_t zoneFormat)
{
    try
    {
        runPipeline(out, system, registry, state, zoneFormat);
        if (deadlock == nullptr)
        {
            return;
        }
        // Evaluation cuts the zone down to its deadlocked part, so it works on a clone.
        StateGuard narrowed(state.clone());
        if (deadlock->evaluate(narrowed.get()) == 0)
        {
            return;
        }
        // The loop overwrites the narrowed state's zone, so it walks a separate copy; two matrices
        // give two "1" entries.
        const dbm::fed_t zone = narrowed->zone;
        for (const dbm::fdbm_t* node = zone.head(); node != nullptr; node = node->next)
        {
            narrowed->zone.setEmptyWithDimension(zone.getDimension());
            narrowed->zone.assignDbm(node->matrix);
            out << "1\n";
            writeState(out, *narrowed, zoneFormat);
        }
    }
    catch (const CannotEvaluateExpression&)
    {
        out << "3\n";
    }
}

void writeInitialState(std::ostream& out, System& system, int32_t zoneFormat)
{
    StateGuard state(system.getInitialState());
    if (!state->isUrgentOrCommitted() && !state->hasUrgentSynchronisation())
    {
        state->delay();
    }
    // Invariants come after the delay because they bound it: from z = 0 with z <= 2, the result is
    // 0 <= z <= 2.
    if (!state->applyInvariants())
    {
        throw std::runtime_error("Initial state is not defined");
    }
    writeState(out, *state, zoneFormat);
}
