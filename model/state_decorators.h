#ifndef MODEL_STATE_DECORATORS_H
#define MODEL_STATE_DECORATORS_H

#include "model/public_state.h"

#include <cstdint>
#include <vector>

/*
 * States that wrap another state for one computation: they forward,
 * redirect or swallow each operation, so that guards, invariants and updates
 * can be evaluated without changing the wrapped state, or so that what an
 * evaluation would do to the zone is collected instead of done. None owns
 * the wrapped state; they live on the caller's stack.
 *
 * The const decorators and everything built on them answer null to
 * getSymbolicState: a disjunction with clocks on both sides cannot be
 * evaluated on them (it raises Bug), which the invariants, clock guards and
 * updates evaluated on them never need.
 */

/** Forwards every operation to the wrapped state. */
class StateDecorator : public PublicState
{
public:
    explicit StateDecorator(PublicState* state) : state(state) {}

    int32_t* getIntegers() override { return state->getIntegers(); }
    int32_t* getMetaVariables() override { return state->getMetaVariables(); }
    bool tighten(const constraint_t* constraints, uint32_t count) override
    {
        return state->tighten(constraints, count);
    }
    void reset(uint32_t clock, int32_t value) override { state->reset(clock, value); }
    const Location* getLocation(uint32_t process) const override { return state->getLocation(process); }
    SymbolicState* getSymbolicState() override { return state->getSymbolicState(); }
    int32_t getTraceId() const override { return state->getTraceId(); }

protected:
    PublicState* const state;
};

/**
 * Leaves the wrapped state alone: no values (null), tighten answers true
 * without effect, reset does nothing; locations and traceId are forwarded.
 */
class ConstStateDecorator : public PublicState
{
public:
    explicit ConstStateDecorator(PublicState* state) : state(state) {}

    int32_t* getIntegers() override { return nullptr; }
    int32_t* getMetaVariables() override { return nullptr; }
    bool tighten(const constraint_t* constraints, uint32_t count) override;
    void reset(uint32_t clock, int32_t value) override;
    const Location* getLocation(uint32_t process) const override { return state->getLocation(process); }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getTraceId() const override { return state->getTraceId(); }

protected:
    PublicState* const state;
};

/**
 * A const decorator whose values are caller-owned copies of the wrapped
 * state's values: updates change the copies, the state keeps its own.
 */
class SimulatingStateDecorator : public ConstStateDecorator
{
public:
    /**
     * Copies the current integer and meta values of state into the buffers,
     * which hold at least state->integers.count and state->metas.count values.
     */
    SimulatingStateDecorator(SymbolicState* state, int32_t* integers, int32_t* metas);

    int32_t* getIntegers() override { return integers; }
    int32_t* getMetaVariables() override { return metas; }

protected:
    int32_t* const integers;
    int32_t* const metas;
};

/** A simulating decorator that notes each reset's value, as a double, per clock. */
class ResetIndicator : public SimulatingStateDecorator
{
public:
    /** resetValues has one entry per clock. */
    ResetIndicator(SymbolicState* state, int32_t* integers, int32_t* metas, double* resetValues)
        : SimulatingStateDecorator(state, integers, metas), resetValues(resetValues)
    {
    }

    void reset(uint32_t clock, int32_t value) override;

private:
    double* const resetValues;
};

/**
 * A simulating decorator that records, in order, the constraints tightened
 * and the resets made on it instead of applying them (tighten answers true).
 * The predecessor computation replays them backwards.
 */
class StepBackRecorder : public SimulatingStateDecorator
{
public:
    struct reset_t
    {
        uint32_t clock;
        int32_t value;
    };

    StepBackRecorder(SymbolicState* state, int32_t* integers, int32_t* metas)
        : SimulatingStateDecorator(state, integers, metas)
    {
    }

    bool tighten(const constraint_t* constraints, uint32_t count) override;
    void reset(uint32_t clock, int32_t value) override;

    const std::vector<constraint_t>& getConstraints() const { return constraints; }
    const std::vector<reset_t>& getResets() const { return resets; }

private:
    std::vector<constraint_t> constraints;
    std::vector<reset_t> resets;
};

/**
 * A const decorator that appends the constraints tightened on it to a
 * caller's list and answers true. Its values are the wrapped state's own
 * (live), so only guards and invariants may be evaluated on it.
 */
class ConstraintRecorder : public ConstStateDecorator
{
public:
    ConstraintRecorder(SymbolicState* state, std::vector<constraint_t>& out);

    int32_t* getIntegers() override { return integers; }
    int32_t* getMetaVariables() override { return metas; }
    bool tighten(const constraint_t* constraints, uint32_t count) override;

private:
    int32_t* const integers;
    int32_t* const metas;
    std::vector<constraint_t>& out;
};

#endif
