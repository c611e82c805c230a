/*
 * Lets expressions be evaluated against a state while its zone stays as it is: zone operations are
 * dropped or noted for the caller. Every tighten here answers true, so an evaluation never learns
 * from it that the zone would become empty.
 */
#include "model/state_decorators.h"

#include "model/symbolic_state.h"

#include <algorithm>

bool ConstStateDecorator::tighten(const constraint_t* constraints, uint32_t count)
{
    (void)constraints;
    (void)count;
    return true;
}

void ConstStateDecorator::reset(uint32_t clock, int32_t value)
{
    (void)clock;
    (void)value;
}

SimulatingStateDecorator::SimulatingStateDecorator(SymbolicState* state, int32_t* integers, int32_t* metas)
    : ConstStateDecorator(state), integers(integers), metas(metas)
{
    // The copy is made once, so later changes to the state do not show in the buffers.
    std::copy_n(state->getIntegers(), state->integers.count, integers);
    std::copy_n(state->getMetaVariables(), state->metas.count, metas);
}

void ResetIndicator::reset(uint32_t clock, int32_t value)
{
    // A later reset of the same clock overwrites the earlier one; clocks never reset keep what the
    // caller put there.
    resetValues[clock] = double(value);
}

bool StepBackRecorder::tighten(const constraint_t* constraints, uint32_t count)
{
    this->constraints.insert(this->constraints.end(), constraints, constraints + count);
    return true;
}

void StepBackRecorder::reset(uint32_t clock, int32_t value)
{
    // Resets and constraints go to separate lists, so their order relative to each other is not
    // kept.
    resets.push_back({clock, value});
}

ConstraintRecorder::ConstraintRecorder(SymbolicState* state, std::vector<constraint_t>& out)
    : ConstStateDecorator(state), integers(state->getIntegers()), metas(state->getMetaVariables()), out(out)
{
}

bool ConstraintRecorder::tighten(const constraint_t* constraints, uint32_t count)
{
    out.insert(out.end(), constraints, constraints + count);
    return true;
}
