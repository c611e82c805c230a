// The deadlock predicate: a state's valuations from which no transition
// can be taken, at once or after waiting. A helper pipeline computes the
// enabling zone of every transition enabled in a state; the predicate
// removes those zones from the state's zone, its negation keeps only them.
#ifndef VERIFIER_DEADLOCK_H
#define VERIFIER_DEADLOCK_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"
#include "zones/fed.h"

#include <cstdint>
#include <utility>
#include <vector>

class FilterConfiguration;

/**
 * from loses the valuations of an enabling zone: the federation
 * subtraction, with the common case of an enabling zone of one matrix that
 * includes every matrix of from settled by comparisons alone.
 */
void subtractEnablingZone(dbm::fed_t& from, const dbm::fed_t& zone);

/**
 * Takes a state and hands the enabling zone of each enabled transition
 * (the state's valuations from which the transition can be taken now or,
 * unless time cannot pass, after a delay) to its sink. Transitions whose
 * guards constrain no clock are examined first (the last enumerated of them
 * first), then the others in their order. The state is read, never
 * consumed: the transition filter works on a clone.
 *
 * With the plain copy and successor filters, each successor is made in one
 * scratch state, its guard constraints and resets recorded on the way, and
 * the step back reuses them together with the source invariants' constraints
 * and the delay test (made once per state); a clock constraint invariant is
 * evaluated once for as long as the states' integer and meta values stay the
 * same, for source and successors alike. A transition with a clock guard
 * that is not a plain conjunction goes the general way (guard evaluated on
 * the successor, step back evaluating guard, updates and invariants again).
 * Once the sink answers false no further zone reaches it; the next
 * transition's step is still made (its evaluation errors pass as the lazy
 * copy filter, one transition late, let them pass), its resets and
 * invariants only where an invariant could still fail, and not at all
 * where nothing it evaluates can raise.
 * Other copy filters (channel priorities) get every transition as a pair
 * and feed the successor filter.
 */
class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Makes the members from the registry; Bug when it lacks the transition or copy filter. */
    explicit DeadlockHelper(const FilterConfiguration& registry);
    ~DeadlockHelper() override;

    /**
     * The sink takes each zone away from valuations of the state's zone and
     * uses it for nothing else: a transition whose enabling zone includes
     * the state's zone (no guard and no target invariant tightens it, and
     * the state's zone satisfies the source invariants) may then hand the
     * state's zone instead. Off by default.
     */
    void setSubtracting(bool on) { subtracting = on; }

    /** Forwards to the members; "verifier:SYSTEM" also replaces the System. */
    void setProperty(const int* key, const void* value) override;
    /** True when no sink answered false. */
    bool tryPut(SymbolicState* state) override;

    /** Adapter target: remembers one enabled transition (the end marker is ignored). */
    bool collectTransition(Pair* pair);
    /** Adapter target: one successor of the current state, turned into its enabling zone. */
    bool reportEnablingZone(Pair* pair);

private:
    struct Collect
    {
        DeadlockHelper* helper;
        bool operator()(Pair* pair) const { return helper->collectTransition(pair); }
    };
    struct Report
    {
        DeadlockHelper* helper;
        bool operator()(Pair* pair) const { return helper->reportEnablingZone(pair); }
    };

    /**
     * The enabling zone of one transition goes to the sink (scratch: a state
     * to overwrite, or a copy of state while scratchFresh); without handOn
     * only the evaluations of its step are made.
     */
    void examine(SymbolicState* state, SymbolicState* scratch, ConstEdgeArray edges, bool handOn);
    /** The source invariants' constraints, evaluated on copies of the state's values once per state. */
    const std::vector<constraint_t>& sourceInvariants(SymbolicState* state);
    /**
     * The constraints of the location's invariant (Shortcut::none) under the
     * state's values, count set: evaluated on copies of them once for as
     * long as the states' values stay the same.
     */
    const constraint_t* invariantOf(SymbolicState* state, const Location* location, uint32_t& count);
    /** The location's invariant is a clock constraint conjunction that is evaluated (Shortcut::none). */
    bool evaluatedClockInvariant(const Location* location);
    /**
     * What scratch->applyInvariants() does, scratch being a successor of
     * state: while every value is as in state, a clock constraint invariant
     * evaluates to the constraints noted under those values, which are
     * tightened without evaluating it again. untouched is cleared unless
     * every invariant applied is constraints that leave the zone as it was.
     */
    bool applyTargetInvariants(SymbolicState* state, SymbolicState* scratch, bool& untouched);
    /** The location's invariant constraints are noted under the state's values. */
    bool noted(SymbolicState* state, const Location* location);
    /**
     * No invariant of scratch, a successor of state, can fail to evaluate:
     * each is a constant, encoded in advance or noted under values that are
     * still scratch's.
     */
    bool targetInvariantsCannotFail(SymbolicState* state, SymbolicState* scratch);
    /** Keeps the invariant constraints noted under the state's values, else forgets them all. */
    void matchMemo(SymbolicState* state);
    void forgetMemo();
    /** Time may pass in the state; tested once per state. */
    bool canDelay(SymbolicState* state);
    /**
     * Nothing examine evaluates for the transition without handing it on
     * can raise: no system update, clock guards of constants and encoded
     * constraints, updates storing constants their targets take, and no
     * invariant of the successor to evaluate.
     */
    bool stepCannotRaise(SymbolicState* state, Edge* const* edges);
    /** The state's zone satisfies the source invariants' constraints; tested once per state, after sourceInvariants. */
    bool sourceSatisfied(SymbolicState* state);

    base::Pointer<System> system;
    pipeline::Filter<Pair, Pair>* copyFilter = nullptr;
    pipeline::Filter<SymbolicState, Pair>* transitionFilter = nullptr;
    pipeline::Filter<Pair, Pair>* successorFilter = nullptr;
    SymbolicState* currentState = nullptr;
    // The collected transitions: their edges one null-terminated array after
    // the other, and where each begins, by kind, in enumeration order.
    std::vector<Edge*> edgeStore;
    std::vector<uint32_t> clockFreeStarts;
    std::vector<uint32_t> guardedStarts;
    bool direct = false;  // plain copy and successor filters: successors made here
    bool stop = false;
    bool scratchFresh = false;  // the scratch still equals the current state
    // Per state: source invariant constraints and the delay test, filled on first use.
    bool invariantsKnown = false;
    int delayKnown = -1;
    int sourceKnown = -1;
    int settledKnown = -1;  // every current location's invariant is settled
    bool subtracting = false;
    std::vector<constraint_t> invariantConstraints;
    std::vector<int32_t> valueCopies;
    // Per location (by id): its invariant's constraints under the values in
    // memoValues (integers, then metas), a segment of memoStore valid while
    // its stamp is memoEpoch. A state with other values starts a new epoch.
    std::vector<int32_t> memoValues;
    bool memoMatched = false;  // matchMemo was called for the current state
    uint32_t memoEpoch = 0;
    std::vector<uint32_t> memoStamps;
    std::vector<uint32_t> memoBegins;
    std::vector<uint32_t> memoCounts;
    std::vector<constraint_t> memoStore;
    std::vector<uint8_t> invariantKinds;  // per location id: 0 not yet seen, 1 evaluatedClockInvariant, 2 not
    // Per transition: the step back's constraints (source invariants, then
    // guards) and the resets in the order the updates made them.
    std::vector<constraint_t> stepConstraints;
    std::vector<StepBackRecorder::reset_t> resets;
};

/**
 * The deadlock predicate: evaluation narrows the state's zone to its
 * deadlocked valuations and answers whether any remain. The registry is
 * borrowed (it must outlive the expression: one query or one command).
 */
class DeadlockExpr : public Expression
{
public:
    DeadlockExpr(const FilterConfiguration* registry, const base::Pointer<System>& system);
    ~DeadlockExpr() override;

    void accept(ExpressionVisitor& visitor) override;
    /** A new NotDeadlockExpr over the same registry and System. */
    ExpressionPtr negate() override;
    int32_t evaluate(PublicState* state) override;
    /** Bug "DeadlockExpr::normalise() is not implemented". */
    void normalise(NormalForm& out) override;

    /** Adapter target: subtracts an enabling zone; false once nothing is left. */
    bool removeZone(dbm::fed_t* zone);

private:
    struct Remove
    {
        DeadlockExpr* expression;
        bool operator()(dbm::fed_t* zone) const { return expression->removeZone(zone); }
    };

    const FilterConfiguration* registry;
    DeadlockHelper* deadlockHelper;
    pipeline::ConnectableCollection members;
    base::Pointer<System> system;
    dbm::fed_t result;
};

/**
 * The negated deadlock predicate: evaluation narrows the state's zone to
 * the valuations from which some transition can be taken now or after
 * waiting.
 */
class NotDeadlockExpr : public Expression
{
public:
    NotDeadlockExpr(const FilterConfiguration* registry, const base::Pointer<System>& system);
    ~NotDeadlockExpr() override;

    void accept(ExpressionVisitor& visitor) override;
    /** A new DeadlockExpr over the same registry and System. */
    ExpressionPtr negate() override;
    int32_t evaluate(PublicState* state) override;
    /** Bug "NotDeadlockExpr::normalise() is not implemented". */
    void normalise(NormalForm& out) override;

    /** Adapter target: unions an enabling zone in; always true. */
    bool addZone(dbm::fed_t* zone);

private:
    struct Add
    {
        NotDeadlockExpr* expression;
        bool operator()(dbm::fed_t* zone) const { return expression->addZone(zone); }
    };

    const FilterConfiguration* registry;
    DeadlockHelper* deadlockHelper;
    base::Pointer<System> system;
    pipeline::ConnectableCollection members;
    dbm::fed_t result;
};

#endif
