/*
 * Gathers the transitions offered for one state until a pair with an empty edge array closes the
 * batch, then hands the state on with those that no transition of higher priority blocks. Without
 * clocks a beaten transition is dropped; with clocks it stays possible in the part of the zone
 * where the guards of the transitions beating it fail. A partial order compares transitions
 * pairwise, a total one sorts them into groups of equal rank. Ranks are computed anew for each
 * batch and must exist before transitions are compared, while negated guards are cached across
 * batches.
 */
#include "explore/priority_filter.h"

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cstdlib>

void PriorityFilter::prepare()
{
    pending.clear();
    negations.clear();
}

void PriorityFilter::unprepare()
{
    pending.clear();
}

void PriorityFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::SYSTEM)
    {
        const System* system = static_cast<const System*>(value);
        // Without a system the partial order is assumed, which compares all pairs and does not
        // rely on sorted groups.
        partialOrder = system == nullptr || !system->priorityTotal;
        negations.clear();
    }
}

bool PriorityFilter::tryPut(Pair* pair)
{
    // Only the closing pair hands over the state; the earlier ones just contribute their edges.
    // Interning gives equal arrays one address, which beats and the cache of negations rely on.
    if (pair->second[0] != nullptr)
    {
        // The state comes back with the end marker.
        pending.push_back(internEdgeArray(pair->second));
        return true;
    }
    SymbolicState* state = pair->first;
    try
    {
        // A zone of dimension 1 has just the reference clock, so there is nothing for a negated
        // guard to cut away and ranking alone decides.
        if (state->zone.getDimension() <= 1)
        {
            partialOrder ? partialWithoutClocks(state) : totalWithoutClocks(state);
        }
        else
        {
            partialOrder ? partialWithClocks(state) : totalWithClocks(state);
        }
    }
    catch (...)
    {
        // A failed batch must not leave its transitions to be mixed with those of the next state.
        pending.clear();
        throw;
    }
    pending.clear();
    return true;
}

void PriorityFilter::rankPending(SymbolicState* state)
{
    const System* system = state->system;
    if (system != rankedSystem)
    {
        negations.clear();
        rankedSystem = system;
    }
    // Without declared channel priorities the matrix is never sized and
    // only process priorities count.
    const uint32_t dimension = system->getPriorityDimension();
    channelBits = dimension != 0;
    ranks.resize(pending.size());
    order.resize(pending.size());
    for (size_t k = 0; k < pending.size(); ++k)
    {
        const ConstEdgeArray& edges = pending[k];
        Rank& rank = ranks[k];
        // The sign is dropped, so 3 and -3 both mean channel 3. Widening to 64 bits first keeps
        // abs defined for the smallest 32-bit value too.
        rank.channel = static_cast<uint32_t>(std::abs(static_cast<int64_t>(edges[0]->sync->evaluate(state))));
        // beats uses the channel as an index into the priority matrix, so a dimension of 4 admits
        // channels 0 to 3.
        if (dimension != 0 && rank.channel >= dimension)
        {
            throw Bug("Synchronisation on an unknown channel");
        }
        rank.priority = 0;
        for (size_t e = 0; edges[e] != nullptr; ++e)
        {
            // A transition ranks as high as its highest process: priorities 2 and 5 give 5.
            const uint32_t priority = static_cast<uint32_t>(edges[e]->process->priority);
            rank.priority = e == 0 ? priority : std::max(rank.priority, priority);
        }
        order[k] = k;
    }
    // These pointers are indexed by position in the batch, so those of the previous batch would
    // belong to other transitions.
    pendingNegations.assign(pending.size(), nullptr);
}

bool PriorityFilter::beats(size_t a, size_t b) const
{
    // Kept arrays are interned: equal ones share one address.
    if (pending[a].getEdges() == pending[b].getEdges())
    {
        return false;
    }
    const uint32_t ca = ranks[a].channel;
    const uint32_t cb = ranks[b].channel;
    // Channel priority decides first, in either direction. Process priorities count only between
    // channels that are not ordered; there 5 beats 3, and equal values beat neither way.
    if (channelBits)
    {
        if (rankedSystem->hasPriorityOver(ca, cb))
        {
            return true;
        }
        if (rankedSystem->hasPriorityOver(cb, ca))
        {
            return false;
        }
    }
    return ranks[a].priority > ranks[b].priority;
}

Expression* PriorityFilter::negatedGuard(const ConstEdgeArray& transition)
{
    base::Pointer<Expression>& negation = negations[transition.getEdges()];
    if (!negation)
    {
        // A transition is enabled when all its clock guards hold, so its negation is the
        // disjunction of the negated guards: not (g and h) becomes (not g) or (not h).
        base::Pointer<Expression> result = transition[0]->clockGuard->negate();
        for (size_t e = 1; transition[e] != nullptr; ++e)
        {
            result = new OrExpr(result, transition[e]->clockGuard->negate());
        }
        negation = result;
    }
    return negation.getPointer();
}

Expression* PriorityFilter::negationOf(size_t k)
{
    // Filled on first use, so transitions that beat nothing are never negated and repeated
    // comparisons skip the search in the cache. The pointer is borrowed from negations, which must
    // not be cleared during a batch.
    Expression*& negation = pendingNegations[k];
    if (negation == nullptr)
    {
        negation = negatedGuard(pending[k]);
    }
    return negation;
}

void PriorityFilter::handOn(SymbolicState* state, const ConstEdgeArray& edges)
{
    Pair out(state, edges);
    sink->tryPut(&out);
}

void PriorityFilter::handEachMatrix(SymbolicState* state, const ConstEdgeArray& edges)
{
    StateGuard held(state);
    const dbm::fed_t& zone = state->zone;
    // With at most one matrix the state itself travels on and no copy is made.
    if (zone.size() <= 1)
    {
        handOn(held.handOn(), edges);
        return;
    }
    // A stored state holds one matrix: every matrix of a union becomes a
    // state of its own, in the zone's order.
    for (const dbm::fdbm_t* node = zone.head(); node != nullptr; node = node->next)
    {
        SymbolicState* part = state->cloneDiscrete();
        part->zone.assignDbm(node->matrix);
        handOn(part, edges);
    }
}

void PriorityFilter::partialWithoutClocks(SymbolicState* state)
{
    StateGuard held(state);
    rankPending(state);
    const size_t n = pending.size();
    // The value n means that no unbeaten transition has been found yet. Handing on lags one
    // behind: if 0 and 2 are unbeaten, 0 leaves with a clone once 2 is found, and 2 then carries
    // the state itself.
    size_t remembered = n;
    for (size_t t = 0; t < n; ++t)
    {
        bool beaten = false;
        for (size_t u = 0; u < n && !beaten; ++u)
        {
            beaten = beats(u, t);
        }
        if (beaten)
        {
            continue;
        }
        if (remembered != n)
        {
            handOn(state->clone(), pending[remembered]);
        }
        remembered = t;
    }
    // The last transition handed on carries the state itself.
    if (remembered != n)
    {
        handOn(held.handOn(), pending[remembered]);
    }
}

void PriorityFilter::partialWithClocks(SymbolicState* state)
{
    StateGuard held(state);
    rankPending(state);
    const size_t n = pending.size();
    for (size_t t = 0; t < n; ++t)
    {
        // A clock-free negated guard reads only what the copy would share
        // with the state: one that fails drops t before anything is copied.
        bool beaten = false;
        bool narrowed = false;
        for (size_t u = 0; u < n && !beaten; ++u)
        {
            if (!beats(u, t))
            {
                continue;
            }
            Expression* negation = negationOf(u);
            if (!negation->trivial)
            {
                // Remembers that some negated guard depends on clocks and so has to be applied to
                // the copy below.
                narrowed = true;
            }
            else if (negation->evaluate(state) == 0)
            {
                beaten = true;
            }
        }
        if (beaten)
        {
            continue;
        }
        StateGuard copy(state->clone());
        // One negated guard after another narrows the copy to their conjunction.
        bool satisfiable = true;
        // Evaluating a negation cuts the copy's zone, and 0 means nothing is left. Clock-free
        // negations were already found true above and are not evaluated again.
        for (size_t u = 0; u < n && satisfiable && narrowed; ++u)
        {
            if (beats(u, t))
            {
                Expression* negation = negationOf(u);
                satisfiable = negation->trivial || negation->evaluate(copy.get()) != 0;
            }
        }
        if (!satisfiable)
        {
            continue;  // the guard gives the copy back
        }
        // A negated guard can be a disjunction, which may split the zone into several matrices.
        handEachMatrix(copy.handOn(), pending[t]);
    }
}

void PriorityFilter::totalWithoutClocks(SymbolicState* state)
{
    StateGuard held(state);
    rankPending(state);
    sortPending();
    const size_t n = order.size();
    if (n == 0)
    {
        return;
    }
    const size_t first = order[0];
    for (size_t k = 0; k < n; ++k)
    {
        // Sorting puts the transitions nobody beats in front, so the first one beaten by the
        // leader ends the group. With priorities 5, 5 and 3, two are handed on.
        if (k > 0 && beats(first, order[k]))
        {
            break;
        }
        handOn(state->clone(), pending[order[k]]);
    }
}

void PriorityFilter::totalWithClocks(SymbolicState* state)
{
    StateGuard held(state);
    rankPending(state);
    sortPending();
    const size_t n = order.size();
    size_t groupBegin = 0;
    size_t previousBegin = 0;
    while (groupBegin < n)
    {
        const size_t leader = order[groupBegin];
        size_t groupEnd = groupBegin + 1;
        // A group runs up to the first transition its leader beats: priorities 5, 5, 3 and 1 form
        // the groups 5 5, 3 and 1.
        while (groupEnd < n && !beats(leader, order[groupEnd]))
        {
            ++groupEnd;
        }
        if (groupBegin > 0)
        {
            // Lower groups fire only where every transition above is disabled.
            for (size_t k = previousBegin; k < groupBegin; ++k)
            {
                // Narrows the state itself, so the cuts of earlier groups stay in force and only
                // the group directly above has to be applied. When nothing is left, the groups
                // further down are blocked as well.
                if (negationOf(order[k])->evaluate(state) == 0)
                {
                    return;
                }
            }
        }
        for (size_t k = groupBegin; k < groupEnd; ++k)
        {
            const dbm::fed_t& zone = state->zone;
            for (const dbm::fdbm_t* node = zone.head(); node != nullptr; node = node->next)
            {
                // Each matrix goes out in a state of its own, even a single one, because the
                // remaining transitions and lower groups still need this state.
                SymbolicState* part = state->cloneDiscrete();
                part->zone.assignDbm(node->matrix);
                handOn(part, pending[order[k]]);
            }
        }
        previousBegin = groupBegin;
        groupBegin = groupEnd;
    }
}

void PriorityFilter::sortPending()
{
    // Insertion sort: every transition ends before the ones it beats. It
    // never reads out of range, whatever the relation.
    for (size_t i = 1; i < order.size(); ++i)
    {
        const size_t x = order[i];
        size_t j = i;
        // Priorities 1, 3, 2 at positions 0, 1, 2 give the order 1, 2, 0. Transitions that do not
        // beat each other are not swapped.
        while (j > 0 && beats(x, order[j - 1]))
        {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = x;
    }
}
