#ifndef MODEL_SYMBOLIC_STATE_H
#define MODEL_SYMBOLIC_STATE_H

#include "model/public_state.h"
#include "model/registries.h"
#include "zones/fed.h"

#include <cstdint>
#include <ostream>
#include <vector>

class ConstEdgeArray;
class Location;
class System;

/**
 * The unit a search moves: the current location of every process, a zone
 * over all registered clocks, the integer and meta values, the trace
 * identifier of the step that produced it, the keep flag, and the system
 * it belongs to. Guards, invariants and updates evaluate on it directly.
 *
 * States are recycled, never deleted by their users: a holder takes one with
 * System::allocateState, clone or cloneDiscrete and gives it back exactly
 * once with releaseState; a state from the pool keeps its old contents. Its
 * sizes are those of the registries and the system when it was built.
 */
class SymbolicState : public PublicState
{
public:
    /** A state's cost for cost-guided searches (the process-wide hook). */
    typedef int32_t (*CostFunction)(const SymbolicState* state);

    // --- PublicState ---------------------------------------------------------

    int32_t* getIntegers() override { return integers.values; }
    int32_t* getMetaVariables() override { return metas.values; }
    /** Constrains the zone by all constraints at once; false when it became empty. */
    bool tighten(const constraint_t* constraints, uint32_t count) override;
    /** The clock becomes value (0..1073741822) in every matrix of the zone. */
    void reset(uint32_t clock, int32_t value) override;
    /** locations[process]; process below processCount. */
    const Location* getLocation(uint32_t process) const override;
    SymbolicState* getSymbolicState() override { return this; }
    int32_t getTraceId() const override { return traceId; }

    // --- pool and copies -----------------------------------------------------

    /**
     * Gives the state back to its system's pool. Every holder releases a
     * state exactly once; releasing one already in the pool raises Bug
     * "State released twice".
     */
    void releaseState();

    /**
     * A state from the pool with this state's locations, values, traceId
     * and tag; its zone is what the pooled state held, for the caller to set.
     */
    SymbolicState* cloneDiscrete() const;

    /** A state from the pool that is a full copy; the zone record is shared. */
    SymbolicState* clone() const;

    /** Copies locations, zone (shared), values, traceId and tag of other. */
    void assign(const SymbolicState& other);

    // --- queries and steps ---------------------------------------------------

    /** Lets time pass in every matrix of the zone. */
    void delay();

    /** Some matrix of the zone bounds no clock from above. */
    bool isUnbounded() const;

    /**
     * Evaluates the invariant of every process's location in process order,
     * narrowing the zone; false at the first that fails (the rest are not
     * evaluated). Evaluation errors pass with the zone as far as it got.
     */
    bool applyInvariants();

    /** Some process is in a committed location. */
    bool isCommitted() const;

    /** Some process is in an urgent or a committed location. */
    bool isUrgentOrCommitted() const;

    /**
     * Whether an urgent synchronisation is enabled, which forbids delay: an
     * enabled urgent broadcast send, or two processes with complementary
     * enabled edges on an urgent channel. False at once while no urgent
     * channel is registered.
     */
    bool hasUrgentSynchronisation();

    /**
     * False for a null or empty array; otherwise true when no edge of the
     * array leaves, in this state, a location that is a loop entry.
     */
    bool noProcessAtLoopEntry(const ConstEdgeArray& edges) const;

    /** Same locations (by address) and integer values; metas, zone, traceId and tag do not count. */
    bool equalDiscrete(const SymbolicState& other) const;

    /**
     * Relation code of this state to other (0 different, 1 this includes
     * other, 2 this lies inside other, 3 equal): the zones' matrix-wise
     * relation for discretely equal states, refined by the costs when a cost
     * function is set, so that a state only covers a state that is not
     * cheaper.
     */
    int relation(const SymbolicState& other) const;

    /** The cost function applied to the state, 0 when none is set. */
    int32_t getCost() const { return costFunction == nullptr ? 0 : costFunction(this); }

    /** Sets the process-wide cost function (null for none). */
    static void setCostFunction(CostFunction function) { costFunction = function; }
    static CostFunction getCostFunction() { return costFunction; }

    /** Sum of the rates of the current locations, wrapping at 32 bits. */
    int32_t totalRate();

    /** Appends the clock constraints of the current invariants to out; the zone is untouched. */
    void collectInvariantConstraints(std::vector<constraint_t>& out);

    /** Appends the clock constraints of the edges' clock guards to out; the zone is untouched. */
    void collectGuardConstraints(std::vector<constraint_t>& out, const ConstEdgeArray& edges);

    /**
     * Writes the state text: the locations' local indices, the constraints
     * of the first matrix of the zone (all finite entries, or only the
     * minimal set when minimal is set) without the hidden clock, and the
     * values without the meta variables whose names begin with "#"; each
     * section ends with a "." line. The state does not change.
     */
    void writeState(std::ostream& out, bool minimal) const;

    /** Debug text: locations by name, constraints of the first matrix, values. */
    void printDebug(std::ostream& out) const;

    // --- fields --------------------------------------------------------------

    /** Number of processes of the system when the state was built. */
    const uint32_t processCount;
    /** One location per process, in the order of the system's processes. */
    const Location** const locations;
    /** Federation over all registered clocks (reference clock included). */
    dbm::fed_t zone;
    /** Values of the integer variables, by their index in integerVariables(). */
    ValueVector integers;
    /** Values of the meta variables, by their index in metaVariables(). */
    ValueVector metas;
    /** Keep flag of the passed/waiting lists: 1 stays stored after leaving the waiting list. */
    uint32_t tag;
    /** Trace identifier of the step that produced the state; -1 for none. */
    int32_t traceId;
    /** The owning system (not owned). */
    System* const system;

    SymbolicState(const SymbolicState&) = delete;
    SymbolicState& operator=(const SymbolicState&) = delete;

private:
    friend class System;

    /** A new state sized by the system and the registries: null locations,
        zero values, empty zone, traceId -1, tag 0. Only the system builds states. */
    explicit SymbolicState(System* system);

    /** Only the system deletes states, and only pooled ones. */
    ~SymbolicState() override;

    /** The state is in its system's pool (guards against a second release). */
    bool pooled;

    static CostFunction costFunction;
};

/**
 * Owner of a state taken from the pool while it is being prepared: the
 * state goes back to the pool when the guard is destroyed, on a normal exit
 * or while an exception unwinds, unless it was handed on first.
 */
class StateGuard
{
public:
    explicit StateGuard(SymbolicState* state = nullptr) : state(state) {}
    ~StateGuard()
    {
        if (state != nullptr)
        {
            state->releaseState();
        }
    }

    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

    SymbolicState* get() const { return state; }
    SymbolicState* operator->() const { return state; }
    SymbolicState& operator*() const { return *state; }

    /** Gives up ownership: the caller now holds the state. */
    SymbolicState* handOn()
    {
        SymbolicState* s = state;
        state = nullptr;
        return s;
    }

private:
    SymbolicState* state;
};

#endif
