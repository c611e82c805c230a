// The leads-to check p --> q: the reachability search looks for states
// satisfying p, and from each of them a liveness search looks for a run
// on which q never holds. The first such run is the counterexample.
#ifndef VERIFIER_LEADS_TO_H
#define VERIFIER_LEADS_TO_H

#include "verifier/liveness.h"

/**
 * Runs the outer search (not owned) with the inner liveness checker (a
 * member) as its sink. "verifier:EXPRESSION" is a disjunction of p and q:
 * p goes to the outer search, the negation of q to the inner checker.
 * Once a witness has stopped the check, the outer search's remaining
 * p-states are dropped before the inner checker sees them.
 */
class LeadsToChecker : public pipeline::CompoundFilter<SymbolicState, WitnessPair>
{
public:
    LeadsToChecker(StateFilter* outer, const FilterConfiguration& registry);
    ~LeadsToChecker() override;

    /**
     * Links the outer search to the inner checker and that to the sink;
     * prepares both. The inner passed list stores its zones in the outer
     * search's zone storage when that set is a plain storage set of its kind.
     */
    void prepare() override;
    /** Unprepares the outer search and unlinks its sink, then the members (the inner passed list empties). */
    void unprepare() override;
    void setProperty(const int* key, const void* value) override;
    /** Runs the outer search from the state (not consumed); its answer. */
    bool tryPut(SymbolicState* initial) override;

    /** Hands a p-state to the inner checker unless the check has stopped. True. */
    bool forward(SymbolicState* state);

    LivenessChecker* getInner() const { return inner; }
    bool isStopped() const { return stop; }

private:
    struct Forward
    {
        LeadsToChecker* checker;
        bool operator()(SymbolicState* state) const { return checker->forward(state); }
    };

    StateFilter* outer;
    LivenessChecker* inner = nullptr;
    pipeline::Sink<SymbolicState>* gate = nullptr;
    bool stop = false;
};

#endif
