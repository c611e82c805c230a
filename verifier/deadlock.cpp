#include "verifier/deadlock.h"

#include "foundation/exceptions.h"
#include "model/registries.h"
#include "pipeline/properties.h"
#include "verifier/filter_configuration.h"
#include "zones/dbm.h"

namespace
{
    /** The clock part of every edge's guard constrains no clock. */
    bool clockFree(const ConstEdgeArray& edges)
    {
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            const ExpressionPtr& guard = edges[k]->clockGuard;
            if (guard && !guard->trivial)
            {
                return false;
            }
        }
        return true;
    }
}

void subtractEnablingZone(dbm::fed_t& from, const dbm::fed_t& zone)
{
    if (zone.size() == 1 && from.getDimension() == zone.getDimension() && !from.isEmpty())
    {
        const uint32_t n = zone.getDimension();
        const encbound_t* cover = zone.head()->matrix.getMatrix();
        bool inside = true;
        for (const dbm::fdbm_t* node = from.head(); node != nullptr && inside; node = node->next)
        {
            const dbm::relation_t r = dbm_relation(node->matrix.getMatrix(), cover, n);
            inside = r == DBM_SUBSET || r == DBM_EQUAL;
        }
        if (inside)
        {
            from.setEmpty();
            return;
        }
    }
    from.subtract(zone);
}

// --- DeadlockHelper ------------------------------------------------------------

DeadlockHelper::DeadlockHelper(const FilterConfiguration& registry)
{
    transitionFilter = createAs<pipeline::Filter<SymbolicState, Pair>>(registry, filters::TRANSITION);
    components.add(transitionFilter);
    successorFilter = createAs<pipeline::Filter<Pair, Pair>>(registry, filters::SUCCESSOR);
    components.add(successorFilter);
    copyFilter = createAs<pipeline::Filter<Pair, Pair>>(registry, filters::COPY);
    components.add(copyFilter);
    if (transitionFilter == nullptr || copyFilter == nullptr)
    {
        throw Bug("The deadlock predicate needs a transition filter and a copy filter");
    }
    auto* report = new pipeline::FunctionToSinkAdapter<Report, Pair>(Report{this});
    components.add(report);
    auto* collect = new pipeline::FunctionToSinkAdapter<Collect, Pair>(Collect{this});
    components.add(collect);

    transitionFilter->setSink(collect);
    if (successorFilter != nullptr)
    {
        copyFilter->setSink(successorFilter);
        successorFilter->setSink(report);
    }
    else
    {
        copyFilter->setSink(report);
    }
}

DeadlockHelper::~DeadlockHelper() = default;

void DeadlockHelper::setProperty(const int* key, const void* value)
{
    components.setProperty(key, value);
    if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

bool DeadlockHelper::collectTransition(Pair* pair)
{
    if (pair->second.isEmpty())
    {
        return true;
    }
    const ConstEdgeArray edges = internEdgeArray(pair->second);
    if (clockFree(edges))
    {
        transitions.push_front(edges);
    }
    else
    {
        transitions.push_back(edges);
    }
    return true;
}

bool DeadlockHelper::tryPut(SymbolicState* state)
{
    transitions.clear();
    // The transition filter consumes what it is given (and gives it back on
    // an evaluation error); it works on a copy so the caller keeps its state.
    SymbolicState* copy = state->clone();
    transitionFilter->tryPut(copy);
    copy->releaseState();
    stop = false;
    if (transitions.empty())
    {
        return true;
    }
    currentState = state;
    for (const ConstEdgeArray& edges : transitions)
    {
        Pair pair(state, edges);
        copyFilter->tryPut(&pair);
        if (stop)
        {
            break;
        }
    }
    // The end marker releases the transition the copy filter still holds,
    // paired with a copy, so the caller's state is never consumed.
    Pair end(state->clone(), ConstEdgeArray());
    copyFilter->tryPut(&end);
    return !stop;
}

bool DeadlockHelper::reportEnablingZone(Pair* pair)
{
    StateGuard successor(pair->first);
    if (!successor->applyInvariants())
    {
        return true;
    }
    dbm::fed_t zone(successor->zone);
    system->computePredecessor(currentState, pair->second, zone);
    if (!currentState->isUrgentOrCommitted() && !currentState->hasUrgentSynchronisation())
    {
        zone.reverseDelay();
    }
    if (!sink->tryPut(&zone))
    {
        stop = true;
    }
    return true;
}

// --- DeadlockExpr ----------------------------------------------------------------

DeadlockExpr::DeadlockExpr(const FilterConfiguration* registry, const base::Pointer<System>& system)
    : Expression(false, false), registry(registry), deadlockHelper(nullptr), system(system), result(1)
{
    auto* adapter = new pipeline::FunctionToSinkAdapter<Remove, dbm::fed_t>(Remove{this});
    members.add(adapter);
    deadlockHelper = new DeadlockHelper(*registry);
    members.add(deadlockHelper);
    deadlockHelper->setSink(adapter);
    members.setProperty(verifier::SYSTEM, system.getPointer());
    members.prepare();
}

DeadlockExpr::~DeadlockExpr()
{
    members.unprepare();
}

void DeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDeadlockExpr(this);
}

ExpressionPtr DeadlockExpr::negate()
{
    return ExpressionPtr(new NotDeadlockExpr(registry, system));
}

void DeadlockExpr::normalise(NormalForm& out)
{
    (void)out;
    throw Bug("DeadlockExpr::normalise() is not implemented");
}

bool DeadlockExpr::removeZone(dbm::fed_t* zone)
{
    subtractEnablingZone(result, *zone);
    return !result.isEmpty();
}

int32_t DeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = state->getSymbolicState();
    result = s->zone;
    try
    {
        deadlockHelper->tryPut(s);
    }
    catch (...)
    {
        result = dbm::fed_t(1);
        throw;
    }
    s->zone = result;
    result = dbm::fed_t(1);
    return s->zone.isEmpty() ? 0 : 1;
}

// --- NotDeadlockExpr -------------------------------------------------------------

NotDeadlockExpr::NotDeadlockExpr(const FilterConfiguration* registry, const base::Pointer<System>& system)
    : Expression(false, false), registry(registry), deadlockHelper(nullptr), system(system),
      result(uint32_t(clockRegistry().size()))
{
    auto* adapter = new pipeline::FunctionToSinkAdapter<Add, dbm::fed_t>(Add{this});
    members.add(adapter);
    deadlockHelper = new DeadlockHelper(*registry);
    members.add(deadlockHelper);
    deadlockHelper->setSink(adapter);
    members.setProperty(verifier::SYSTEM, system.getPointer());
    members.prepare();
}

NotDeadlockExpr::~NotDeadlockExpr()
{
    members.unprepare();
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitNotDeadlockExpr(this);
}

ExpressionPtr NotDeadlockExpr::negate()
{
    return ExpressionPtr(new DeadlockExpr(registry, system));
}

void NotDeadlockExpr::normalise(NormalForm& out)
{
    (void)out;
    throw Bug("NotDeadlockExpr::normalise() is not implemented");
}

bool NotDeadlockExpr::addZone(dbm::fed_t* zone)
{
    result.unionWith(*zone);
    return true;
}

int32_t NotDeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = state->getSymbolicState();
    const uint32_t dim = result.getDimension();
    try
    {
        deadlockHelper->tryPut(s);
    }
    catch (...)
    {
        result = dbm::fed_t(dim);
        throw;
    }
    result.intersectionWith(s->zone);
    s->zone = result;
    result = dbm::fed_t(dim);
    return s->zone.isEmpty() ? 0 : 1;
}
