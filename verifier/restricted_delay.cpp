/*
 * Bounds the passing of time in a pair's state by a predicate, then applies the invariants and
 * passes the pair on. Both filters put the state under a guard first, so an early return or an
 * exception gives it back, and both end in the same finishing step.
 */
#include "verifier/restricted_delay.h"

#include "pipeline/properties.h"

#include <cassert>

bool cannotDelay(SymbolicState* state)
{
    return state->isUrgentOrCommitted() || state->hasUrgentSynchronisation();
}

namespace
{
    /** Applies the invariants and hands the surviving pair on; the guard frees the state otherwise. */
    bool finish(StateGuard& guard, StatePair* pair, pipeline::Sink<StatePair>* sink)
    {
        if (!guard->applyInvariants() || guard->zone.isEmpty())
        {
            return false;
        }
        // The guard must let go before the call: from here the state belongs to the sink, and a
        // guard still holding it would free it a second time.
        guard.handOn();
        return sink->tryPut(pair);
    }
}

// --- ConvexDelayFilter -------------------------------------------------------

void ConvexDelayFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::EXPRESSION)
    {
        expression = static_cast<Expression*>(const_cast<void*>(value));
    }
}

bool ConvexDelayFilter::tryPut(StatePair* pair)
{
    assert(expression && "ConvexDelayFilter::tryPut without an expression");
    StateGuard guard(pair->first);
    if (expression->evaluate(guard.get()) == 0 || guard->zone.isEmpty())
    {
        return false;
    }
    if (!cannotDelay(guard.get()))
    {
        guard->delay();
        // Waiting may have carried the zone past the predicate, so it is cut again. With x <= 5
        // and a zone 0 <= x <= 2, the delay gives x >= 0 and this call leaves 0 <= x <= 5.
        expression->evaluate(guard.get());
    }
    return finish(guard, pair, sink);
}

// --- RestrictedDelayFilter ---------------------------------------------------

void RestrictedDelayFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::EXPRESSION)
    {
        expression = static_cast<Expression*>(const_cast<void*>(value));
        negation = expression ? expression->negate() : ExpressionPtr();
    }
}

bool RestrictedDelayFilter::tryPut(StatePair* pair)
{
    assert(expression && "RestrictedDelayFilter::tryPut without an expression");
    StateGuard guard(pair->first);
    SymbolicState* s = guard.get();
    if (expression->evaluate(s) == 0 || s->zone.isEmpty())
    {
        return false;
    }
    if (!cannotDelay(s))
    {
        s->delay();
        // The held federation keeps every matrix alive while the state's
        // zone is replaced by each of them in turn.
        const dbm::fed_t delayed(s->zone);
        dbm::fed_t kept(delayed.getDimension());
        for (const dbm::fdbm_t* node = delayed.head(); node != nullptr; node = node->next)
        {
            s->zone.assignDbm(node->matrix);
            if (expression->evaluate(s) == 0 || s->zone.isEmpty())
            {
                continue;
            }
            dbm::fed_t within(s->zone);
            // The evaluation above narrowed the zone, so the full matrix is put back before the
            // violating part is taken from it.
            s->zone.assignDbm(node->matrix);
            if (negation->evaluate(s) != 0 && !s->zone.isEmpty())
            {
                dbm::fed_t reached(s->zone);
                reached.delay();
                // For x < 3 || x > 5 and a matrix x >= 0, the violating part 3 <= x <= 5 grows to
                // x >= 3 by waiting; subtracting that leaves x < 3, since x > 5 is reached only
                // through the violation.
                within.subtract(reached);
            }
            kept.unionWith(within);
        }
        if (kept.isEmpty())
        {
            return false;
        }
        s->zone = kept;
    }
    return finish(guard, pair, sink);
}
