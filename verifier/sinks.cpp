/*
 * Records what a search delivers and steers the search from inside the delivery: stop requests and
 * cost bounds go back to the target as properties before tryPut returns. Each sink here answers
 * true, even for an offer it drops.
 */
#include "verifier/sinks.h"

#include "pipeline/properties.h"

#include <cassert>

namespace
{
    void sendStop(pipeline::Connectable* target)
    {
        const bool yes = true;
        if (target != nullptr)
        {
            target->setProperty(verifier::STOP, &yes);
        }
    }
}

StopSink::StopSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction)
    : target(target), costFunction(costFunction)
{
}

StopSink::~StopSink()
{
    if (state != nullptr)
    {
        state->releaseState();
    }
}

void StopSink::keep(const SymbolicState* offered)
{
    // Cloning comes before the release, so the old witness is still held if the clone raises.
    SymbolicState* copy = offered->clone();
    if (state != nullptr)
    {
        state->releaseState();
    }
    state = copy;
}

bool StopSink::tryPut(SymbolicState* offered)
{
    keep(offered);
    if (costFunction != nullptr)
    {
        cost = costFunction(offered);
    }
    sendStop(target);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction)
    : StopSink(target, costFunction)
{
    assert(costFunction != nullptr);
    if (target != nullptr)
    {
        target->setProperty(verifier::MINCOST, &min);
    }
}

bool MinCostSink::tryPut(SymbolicState* offered)
{
    const int32_t c = costFunction(offered);
    // Only a strictly cheaper state gets through: after a witness of cost 10, another 10 is
    // dropped and a 9 replaces it.
    if (c >= min)
    {
        return true;
    }
    // The bound is sent as a pointer to this field, so it has to be updated before the property
    // call.
    min = c;
    cost = c;
    if (target != nullptr)
    {
        target->setProperty(verifier::MINCOST, &min);
    }
    keep(offered);
    return true;
}

MaxCostSink::MaxCostSink(pipeline::Connectable* target, SymbolicState::CostFunction costFunction)
    : StopSink(target, costFunction)
{
    assert(costFunction != nullptr);
}

bool MaxCostSink::tryPut(SymbolicState* offered)
{
    const int32_t c = costFunction(offered);
    if (max >= c)
    {
        return true;
    }
    max = c;
    cost = c;
    keep(offered);
    return true;
}

bool TraceStopSink::tryPut(WitnessPair* pair)
{
    first = pair->first;
    second = pair->second;
    found = true;
    sendStop(target);
    return true;
}

bool CollectSuccessorSink::tryPut(Pair* pair)
{
    // The state is neither cloned nor released here; the list receives the same pointer that was
    // offered.
    list->push_back(Pair(pair->first, internEdgeArray(pair->second)));
    return true;
}
