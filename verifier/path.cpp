#include "verifier/path.h"

#include "foundation/exceptions.h"
#include "model/system.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "zones/valuation.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;
    typedef pipeline::Filter<Pair, Pair> PairFilter;

    const char* const infeasible = "Trace appears to be infeasible";

    /**
     * Removes the candidates another one covers. A removed a is replaced by
     * its successor, which is then compared with every candidate after it:
     * all pairs of the survivors have been compared once the walk ends.
     */
    void dropCovered(PathList& list)
    {
        for (PathList::iterator a = list.begin(); a != list.end();)
        {
            bool removedA = false;
            for (PathList::iterator b = std::next(a); b != list.end();)
            {
                const int relation = (*a)->state->relation(*(*b)->state);
                if (relation == 1 || relation == 3)
                {
                    b = list.erase(b);
                }
                else if (relation == 2)
                {
                    a = list.erase(a);
                    removedA = true;
                    break;
                }
                else
                {
                    ++b;
                }
            }
            if (!removedA)
            {
                ++a;
            }
        }
    }

    /** The replay proper; the caller owns the pipeline and cleans up on errors. */
    void replay(pipeline::Sink<Pair>* start, pipeline::Sink<Pair>* successor, const SymbolicState* initial,
                const TracePtr& trace, PathList& list)
    {
        // The null front makes the first candidate a Path without parent.
        list.push_back(PathPtr());
        {
            Pair pair(initial->clone(), ConstEdgeArray());
            start->tryPut(&pair);
        }
        list.pop_front();

        for (trace->first(); !trace->done(); trace->next())
        {
            const ConstEdgeArray edges = trace->current();
            // The marker separates the candidates of this step from their successors.
            list.push_back(PathPtr());
            while (list.front())
            {
                Pair pair(list.front()->state->clone(), edges);
                successor->tryPut(&pair);
                list.pop_front();
            }
            list.pop_front();
            dropCovered(list);
            if (list.empty())
            {
                throw Bug("Cannot generate the trace");
            }
        }
    }

    /** Time may pass in the state. */
    bool canDelay(SymbolicState* state)
    {
        return !state->isUrgentOrCommitted() && !state->hasUrgentSynchronisation();
    }
}

// --- Path ------------------------------------------------------------------------------

Path::Path(const base::Pointer<Path>& parent, ConstEdgeArray edges, SymbolicState* state)
    : parent(parent), edges(edges), state(state)
{
}

Path::~Path()
{
    if (state != nullptr)
    {
        state->releaseState();
    }
    // Each ancestor whose last reference is ours is detached from its own
    // parent before it goes, so that a long chain is released in a loop
    // instead of one nested destructor per step.
    Path* p = parent.getPointer();
    if (p == nullptr)
    {
        return;
    }
    p->incRef();
    parent = nullptr;
    while (p != nullptr)
    {
        if (p->getRefCount() > 1)
        {
            p->decRef();
            return;
        }
        Path* next = p->parent.getPointer();
        if (next != nullptr)
        {
            next->incRef();
            p->parent = nullptr;
        }
        p->decRef();
        p = next;
    }
}

Path* Path::linkForward(Path* last)
{
    Path* p = last;
    while (p->parent)
    {
        p->parent->child = p;
        p = p->parent.getPointer();
    }
    return p;
}

bool append::operator()(Pair* pair) const
{
    StateGuard state(pair->first);
    const PathPtr parent = list.front();
    list.push_back(PathPtr(new Path(parent, pair->second, state.get())));
    state.handOn();
    return true;
}

// --- decorators ------------------------------------------------------------------------

bool ProxyState::tighten(const constraint_t* constraints, uint32_t count)
{
    zone->constrain(constraints, count);
    return !zone->isEmpty();
}

void ProxyState::reset(uint32_t clock, int32_t value)
{
    zone->resetClock(clock, value);
}

void ResetRecorder::reset(uint32_t clock, int32_t value)
{
    (void)value;
    if (resetMarks[clock] == 0)
    {
        ++*resetCount;
    }
    resetMarks[clock] = 1;
}

// --- replay and selection --------------------------------------------------------------

void generatePaths(FilterConfiguration& registry, const SymbolicState* initial, const TracePtr& trace,
                   PathList& list)
{
    assert(list.empty());
    pipeline::ConnectableCollection members;
    PairFilter* delay = createAs<PairFilter>(registry, filters::DELAY, true);
    members.add(delay);
    PairFilter* successor = createAs<PairFilter>(registry, filters::SUCCESSOR, true);
    members.add(successor);
    auto* adapter = new pipeline::FunctionToSinkAdapter<append, Pair>(append(list));
    members.add(adapter);
    if (successor == nullptr)
    {
        throw Bug("No successor filter");
    }

    pipeline::Sink<Pair>* afterSuccessor = adapter;
    if (delay != nullptr)
    {
        delay->setSink(adapter);
        afterSuccessor = delay;
    }
    successor->setSink(afterSuccessor);

    members.setProperty(verifier::SYSTEM, initial->system);
    members.prepare();
    try
    {
        replay(afterSuccessor, successor, initial, trace, list);
    }
    catch (...)
    {
        // The candidates hold their states and chains: they go before the
        // exception leaves, so the system's pool is whole again.
        list.clear();
        members.unprepare();
        throw;
    }
    members.unprepare();
}

PathPtr selectPath(FilterConfiguration& registry, const SymbolicState* initial, const TracePtr& trace,
                   const ExpressionPtr& predicate)
{
    PathList list;
    generatePaths(registry, initial, trace, list);
    if (list.empty())
    {
        return PathPtr();
    }
    if (!predicate)
    {
        return list.front();
    }
    for (const PathPtr& candidate : list)
    {
        // The predicate may narrow the zone it is evaluated on.
        StateGuard copy(candidate->state->clone());
        if (predicate->evaluate(copy.get()) != 0)
        {
            return candidate;
        }
    }
    return PathPtr();
}

// --- zones and valuations along a chain ------------------------------------------------

void stabilisePath(Path* last)
{
    for (Path* child = last; child->parent; child = child->parent.getPointer())
    {
        SymbolicState* source = child->parent->state;
        dbm::fed_t zone = child->state->zone;
        source->system->computePredecessor(source, child->edges, zone);
        if (canDelay(source))
        {
            zone.reverseDelay();
        }
        source->zone.intersectionWith(zone);
    }
}

double concreteDelay(SymbolicState* state, const dbm::fed_t& zone, double* valuation)
{
    const uint32_t dim = zone.getDimension();
    if (!canDelay(state))
    {
        if (!zone.containsPoint(valuation, dim))
        {
            throw Bug(infeasible);
        }
        return 0.0;
    }
    double delay = 0.0;
    if (!zone.minDelayToEnter(valuation, dim, delay))
    {
        throw Bug(infeasible);
    }
    return delay;
}

void followConcrete(Path* path, double* valuation)
{
    std::vector<Path*> chain;
    for (Path* p = path; p != nullptr; p = p->parent.getPointer())
    {
        chain.push_back(p);
    }
    std::reverse(chain.begin(), chain.end());

    const uint32_t dim = path->state->zone.getDimension();
    std::vector<uint8_t> marks(dim);
    std::vector<int32_t> integers(size_t(path->state->integers.count));
    std::vector<int32_t> metas(size_t(path->state->metas.count));
    dbm::valuation_t point(dim);
    std::unique_ptr<bool[]> flags(new bool[dim]);

    for (size_t k = 0; k < chain.size(); ++k)
    {
        SymbolicState* state = chain[k]->state;
        const Path* next = k + 1 < chain.size() ? chain[k + 1] : nullptr;

        // The valuation waits until it can leave by the next step into the
        // next state's zone: the state's zone narrowed to the sources of
        // that step (no delay after it), or the whole zone at the end.
        dbm::fed_t target = state->zone;
        if (next != nullptr)
        {
            dbm::fed_t sources = next->state->zone;
            state->system->computePredecessor(state, next->edges, sources);
            target.intersectionWith(sources);
        }
        const double delay = concreteDelay(state, target, valuation);
        chain[k]->delay = delay;
        for (uint32_t c = 1; c < dim; ++c)
        {
            valuation[c] += delay;
        }
        if (next == nullptr)
        {
            break;
        }

        // The matrix the valuation is in, guarded by the step's edges.
        dbm::fed_t zone(dim);
        for (const dbm::fdbm_t* node = target.head(); node != nullptr; node = node->next)
        {
            if (node->matrix.containsPoint(valuation, dim))
            {
                zone.assignDbm(node->matrix);
                break;
            }
        }
        ProxyState guarded(state, &zone);
        for (uint32_t e = 0; next->edges[e] != nullptr; ++e)
        {
            if (!next->edges[e]->applyClockGuard(&guarded))
            {
                throw Bug(infeasible);
            }
        }
        if (!zone.containsPoint(valuation, dim))
        {
            throw Bug(infeasible);
        }

        // Which clocks the step resets, then their values: the resets done
        // on the matrix fix them, the other clocks keep their values.
        std::fill(marks.begin(), marks.end(), uint8_t(0));
        uint32_t resetCount = 0;
        {
            ResetRecorder recorder(state, integers.data(), metas.data(), marks.data(), &resetCount);
            state->system->applyUpdates(&recorder, next->edges);
        }
        if (resetCount == 0)
        {
            continue;
        }
        {
            SimulatingStateDecorator values(state, integers.data(), metas.data());
            ProxyState resets(&values, &zone);
            state->system->applyUpdates(&resets, next->edges);
        }
        std::copy_n(valuation, dim, point.begin());
        for (uint32_t c = 0; c < dim; ++c)
        {
            flags[c] = marks[c] != 0;
        }
        try
        {
            zone.getValuation(point, flags.get());
        }
        catch (const std::out_of_range&)
        {
            throw Bug(infeasible);
        }
        std::copy_n(point.begin(), dim, valuation);
    }
}
