/*
 * Assembles a network of processes, recycles its symbolic states, applies a transition's updates
 * forwards or steps a zone backwards over them, and keeps channel priorities as a bit matrix.
 * Processes, updates and variables are registered before the first state is built, because states
 * take their sizes at construction. allocateState and SymbolicState::releaseState share the free
 * list, and the count of built states lets the destructor check that all came back. The priority
 * methods build on each other: size the matrix, enter declared pairs, extend the default level to
 * unnamed channels, then close and check.
 */
#include "model/system.h"

#include "foundation/exceptions.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/scratch_array.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cassert>

System::System(int64_t locationCount)
    : hasPriorities(false),
      priorityTotal(false),
      locationTable(locationCount),
      statesBuilt(0),
      priorityDimension(0)
{
}

System::~System()
{
    // A state still out would later be released into a freed pool.
    assert(freeStates.size() == statesBuilt);
    for (SymbolicState* state : freeStates)
    {
        delete state;
    }
}

// --- building ------------------------------------------------------------------

void System::addProcess(Process* process)
{
    // Taken before the push, so the first process gets 0. States index their locations by this id,
    // so the process list must not change once a state exists.
    process->id = int32_t(processes.size());
    processes.push_back(process);
}

void System::addBeforeUpdate(const ExpressionPtr& expression)
{
    // The old expression becomes the left operand, so adding a, b and c in turn gives ((a, b), c).
    beforeUpdate = beforeUpdate ? ExpressionPtr(new CommaExpression(beforeUpdate, expression)) : expression;
}

void System::addAfterUpdate(const ExpressionPtr& expression)
{
    afterUpdate = afterUpdate ? ExpressionPtr(new CommaExpression(afterUpdate, expression)) : expression;
}

void System::finalise()
{
    for (const base::Pointer<Process>& process : processes)
    {
        process->finalise();
    }
}

void System::accept(ModelVisitor& visitor)
{
    for (const base::Pointer<Process>& process : processes)
    {
        process->accept(visitor);
    }
    visitor.visitSystem(this);
}

void System::addDepthCounter()
{
    VariableInfo& metas = metaVariables();
    // The lookup makes a second call do nothing; otherwise each step would be counted twice.
    if (metas.findVariable("#depth") != -1)
    {
        return;
    }
    const int32_t index = metas.addVariable("#depth", 0, 2147483647, 0);
    addAfterUpdate(new IncrementMeta(index));
}

// --- states ----------------------------------------------------------------------

SymbolicState* System::allocateState()
{
    if (freeStates.empty())
    {
        SymbolicState* state = new SymbolicState(this);
        // Counted only once the constructor has finished, so a construction that throws does not
        // upset the destructor's comparison.
        ++statesBuilt;
        return state;
    }
    SymbolicState* state = freeStates.back();
    freeStates.pop_back();
    // Without this, the new holder's releaseState would throw Bug.
    state->pooled = false;
    return state;
}

SymbolicState* System::getInitialState()
{
    // The guard returns the state to the pool if a step below throws, including the exception for
    // failed invariants; handOn at the end disarms it.
    StateGuard state(allocateState());
    // The initial state must not depend on what the pooled state held.
    state->traceId = -1;
    state->tag = 0;
    for (uint32_t i = 0; i < state->processCount; ++i)
    {
        state->locations[i] = processes[i]->initial;
    }
    state->zone.setZero();
    state->integers.setInitialValues(integerVariables());
    state->metas.setInitialValues(metaVariables());
    // Runs after the registered values are in place, so it can build on them, and before the
    // invariants, which must be judged on the final values.
    if (initialiser)
    {
        initialiser->evaluate(state.get());
    }
    if (!state->applyInvariants())
    {
        throw InitialStateUndefinedException();
    }
    return state.handOn();
}

// All updates act on the same state one after another, so an edge's update sees what the
// before-update and the edges ahead of it left behind. The order of the array therefore matters.
void System::applyUpdates(PublicState* state, const ConstEdgeArray& edges)
{
    if (beforeUpdate)
    {
        beforeUpdate->evaluate(state);
    }
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        Expression* update = edges[k]->update.getPointer();
        if (update != nullptr)
        {
            update->evaluate(state);
        }
    }
    if (afterUpdate)
    {
        afterUpdate->evaluate(state);
    }
}

// First the recorder gathers constraints and resets while the zone stays untouched; then they are
// applied to the zone in the reverse order of a forward step.
bool System::computePredecessor(SymbolicState* source, const ConstEdgeArray& edges, dbm::fed_t& zone)
{
    assert(zone.getDimension() == source->zone.getDimension());
    // Updates act on scratch copies of the values, so the source keeps its own.
    ScratchArray<int32_t, 64> integers(size_t(source->integers.count));
    ScratchArray<int32_t, 16> metas(size_t(source->metas.count));
    StepBackRecorder recorder(source, integers.get(), metas.get());

    // Invariants and guards refer to the values before the step, so they are evaluated before
    // applyUpdates changes the scratch copies.
    for (uint32_t i = 0; i < source->processCount; ++i)
    {
        Expression* invariant = source->locations[i]->invariant.getPointer();
        if (invariant != nullptr)
        {
            invariant->evaluate(&recorder);
        }
    }
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        edges[k]->applyClockGuard(&recorder);
    }
    applyUpdates(&recorder, edges);

    // Undo the resets, last first: a valuation reaches the zone through a
    // reset of x to v exactly when x = v afterwards, whatever x was before.
    const std::vector<StepBackRecorder::reset_t>& resets = recorder.getResets();
    // Take a zone with x >= 2 and resets of x to 1, then to 2. Backwards, x = 2 fits, x is freed,
    // and x = 1 fits too. Forwards, x = 1 would wrongly empty the zone at once.
    for (size_t k = resets.size(); k-- > 0;)
    {
        assert(resets[k].value >= 0 && resets[k].value <= 1073741822);
        zone.constrainToValue(resets[k].clock, resets[k].value);
        zone.freeClock(resets[k].clock);
    }
    // These constraints concern the clocks before the resets. Applied earlier, those on a reset
    // clock would be lost in freeClock.
    const std::vector<constraint_t>& constraints = recorder.getConstraints();
    if (!constraints.empty())
    {
        zone.constrain(constraints.data(), uint32_t(constraints.size()));
    }
    return true;
}

// --- channel priorities --------------------------------------------------------------

void System::sizePriorities()
{
    priorityDimension = uint32_t(channelRegistry().size()) + 1;
    // One bit per ordered pair, rounded up to whole words: 5 channels give N = 6, 36 bits and (36
    // + 31) / 32 = 2 words.
    const size_t bits = size_t(priorityDimension) * priorityDimension;
    channelPriorities.assign((bits + 31) / 32, 0u);
}

bool System::hasPriorityOver(uint32_t a, uint32_t b) const
{
    assert(a < priorityDimension && b < priorityDimension);
    // With N = 6, the pair (5, 3) is bit 33, which is position 1 of word 1.
    const size_t bit = size_t(a) * priorityDimension + b;
    return (channelPriorities[bit >> 5] >> (bit & 31)) & 1u;
}

void System::setPriorityBit(uint32_t a, uint32_t b)
{
    assert(a < priorityDimension && b < priorityDimension);
    const size_t bit = size_t(a) * priorityDimension + b;
    channelPriorities[bit >> 5] |= 1u << (bit & 31);
}

void System::setPriorityOver(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower)
{
    for (int32_t a : higher)
    {
        for (int32_t b : lower)
        {
            setPriorityBit(uint32_t(a), uint32_t(b));
        }
    }
}

void System::expandDefaultPriority(const std::set<int32_t>& named)
{
    // Dimension 0 would make n wrap around, and dimension 1 means there are no channels to extend
    // to.
    if (priorityDimension < 2)
    {
        return;
    }
    const uint32_t n = priorityDimension - 1;
    for (int32_t i : named)
    {
        if (i < 1 || uint32_t(i) > n)
        {
            continue;
        }
        const uint32_t a = uint32_t(i);
        for (uint32_t j = 1; j <= n; ++j)
        {
            if (named.count(int32_t(j)) != 0)
            {
                continue;
            }
            // Bits are read only from row and column 0 and written only outside them, so loop
            // order does not matter. With channels 1 to 3, only 2 named and (2, 0) set, the bits
            // (2, 1) and (2, 3) are added.
            if (hasPriorityOver(a, 0))
            {
                setPriorityBit(a, j);
            }
            if (hasPriorityOver(0, a))
            {
                setPriorityBit(j, a);
            }
        }
    }
}

bool System::checkPriorities(std::string& message)
{
    const uint32_t n = priorityDimension;
    if (n == 0)
    {
        priorityTotal = true;
        return true;
    }

    // Transitive closure on word-aligned rows: for each k, every row i with
    // bit (i, k) takes row k's bits, which sets exactly the bits of the
    // triple loop over (k, i, j).
    const size_t rowWords = (n + 31) / 32;
    // Each row starts on a word of its own, unlike in channelPriorities, so whole rows can be
    // combined word by word.
    std::vector<uint32_t> rows(rowWords * n, 0u);
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            if (hasPriorityOver(i, j))
            {
                rows[i * rowWords + (j >> 5)] |= 1u << (j & 31);
            }
        }
    }
    auto bit = [&](uint32_t i, uint32_t j) { return (rows[i * rowWords + (j >> 5)] >> (j & 31)) & 1u; };
    // k must be the outermost loop: after round k the rows hold the paths whose intermediate steps
    // are at most k. For i equal to k the row is merged with itself and stays the same.
    for (uint32_t k = 0; k < n; ++k)
    {
        const uint32_t* rowK = &rows[k * rowWords];
        for (uint32_t i = 0; i < n; ++i)
        {
            if (bit(i, k))
            {
                uint32_t* rowI = &rows[i * rowWords];
                for (size_t w = 0; w < rowWords; ++w)
                {
                    rowI[w] |= rowK[w];
                }
            }
        }
    }
    // The closure is written back before the check, so hasPriorityOver answers from the closed
    // relation even when false is returned.
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            if (bit(i, j))
            {
                setPriorityBit(i, j);
            }
        }
    }

    for (uint32_t l = 0; l < n; ++l)
    {
        for (uint32_t m = 0; m < n; ++m)
        {
            // A cycle shows up on the diagonal too: with (1, 2) and (2, 1) set, the closure adds
            // (1, 1), and the message names channel 1 twice.
            if (bit(l, m) && bit(m, l))
            {
                message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % l % m).str();
                return false;
            }
        }
    }

    std::vector<uint32_t> level(n, 0u);
    // Splits the channels into groups whose members are mutually unordered. A channel related to k
    // leaves k's group for group k + 1, a number no earlier round has used, so it cannot rejoin a
    // group already settled.
    for (uint32_t k = 0; k + 1 < n; ++k)
    {
        for (uint32_t i = k + 1; i < n; ++i)
        {
            if (level[i] == level[k] && (bit(k, i) || bit(i, k)))
            {
                level[i] = k + 1;
            }
        }
    }

    for (uint32_t u = 0; u < n; ++u)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            // With N = 3 and only (1, 2) set, the levels are 0, 0 and 2. Entries 0 and 2 differ in
            // level but are unordered, so the relation is consistent yet priorityTotal is not set.
            if (level[u] != level[i] && !bit(u, i) && !bit(i, u))
            {
                return true;
            }
        }
    }
    priorityTotal = true;
    return true;
}

void System::printDebug(std::ostream& out) const
{
    out << "The system has " << processes.size() << " processes.\n\n";
    for (const base::Pointer<Process>& process : processes)
    {
        process->printDebug(out);
    }
}
