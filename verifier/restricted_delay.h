// Delay filters of the liveness search: time passes only as far as the
// searched predicate keeps holding, so that a run found by the search
// satisfies the predicate at every instant, not just at its states.
#ifndef VERIFIER_RESTRICTED_DELAY_H
#define VERIFIER_RESTRICTED_DELAY_H

#include "model/expression.h"
#include "verifier/reachability.h"

/** True when time cannot pass in the state (urgent or committed location, enabled urgent synchronisation). */
bool cannotDelay(SymbolicState* state);

/**
 * For a convex predicate ("verifier:EXPRESSION"): narrows the state to the
 * predicate, lets time pass, narrows again and applies the invariants.
 * The state goes back to its pool when it does not survive, also when the
 * predicate or an invariant raises.
 */
class ConvexDelayFilter : public pipeline::AbstractFilter<StatePair, StatePair>
{
public:
    void setProperty(const int* key, const void* value) override;
    /** The sink's answer when the state survives, else false. Precondition: an expression is set. */
    bool tryPut(StatePair* pair) override;

private:
    ExpressionPtr expression;
};

/**
 * For any predicate: matrix by matrix of the delayed zone, keeps the
 * valuations satisfying the predicate that no valuation violating it
 * reaches by waiting. Ownership as ConvexDelayFilter.
 */
class RestrictedDelayFilter : public pipeline::AbstractFilter<StatePair, StatePair>
{
public:
    /** "verifier:EXPRESSION" replaces the predicate and its negation. */
    void setProperty(const int* key, const void* value) override;
    /** The sink's answer when the state survives, else false. Precondition: an expression is set. */
    bool tryPut(StatePair* pair) override;

private:
    ExpressionPtr expression;
    ExpressionPtr negation;
};

#endif
