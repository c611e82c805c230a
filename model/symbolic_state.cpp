/*
 * Carries one unit of a zone-based search: a location for each process, integer and meta values,
 * and a set of clock valuations. States come from their System's pool, are filled by assign,
 * cloneDiscrete or System::getInitialState, and go back through releaseState, so their arrays are
 * reused with whatever they last held. Invariants, guards and updates are expressions evaluated
 * with the state as argument, and tighten and reset are the calls that act on its zone for them.
 * Two states are compared by relation, first on the discrete part, then on the zones, then on
 * cost.
 */
#include "model/symbolic_state.h"

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/scratch_array.h"
#include "model/state_decorators.h"
#include "model/system.h"

#include <algorithm>
#include <cassert>

// Shared by the states of every system in the process, so changing it alters the outcome of
// relation for all of them at once.
SymbolicState::CostFunction SymbolicState::costFunction = nullptr;

// The location array starts as null pointers, so it must be filled before a query that follows
// them, such as applyInvariants or isCommitted. The zone gets dimension 1 even when no clock is
// registered. Sizes are fixed here: a clock or variable registered later has no slot in this
// state.
SymbolicState::SymbolicState(System* system)
    : processCount(uint32_t(system->processes.size())),
      locations(new const Location*[system->processes.size()]()),
      zone(uint32_t(std::max<size_t>(clockRegistry().size(), 1))),
      integers(int32_t(integerVariables().size())),
      metas(int32_t(metaVariables().size())),
      tag(0),
      traceId(-1),
      system(system),
      pooled(false)
{
    // Zeroes only give the slots a defined content; System::getInitialState writes the registered
    // initial values.
    std::fill_n(integers.values, integers.count, 0);
    std::fill_n(metas.values, metas.count, 0);
}

SymbolicState::~SymbolicState()
{
    delete[] locations;
}

bool SymbolicState::tighten(const constraint_t* constraints, uint32_t count)
{
    return zone.constrain(constraints, count);
}

void SymbolicState::reset(uint32_t clock, int32_t value)
{
    assert(clock < zone.getDimension());
    assert(value >= 0 && value <= 1073741822);
    zone.resetClock(clock, value);
}

const Location* SymbolicState::getLocation(uint32_t process) const
{
    assert(process < processCount);
    return locations[process];
}

// --- pool and copies ---------------------------------------------------------

void SymbolicState::releaseState()
{
    if (pooled)
    {
        throw Bug("State released twice");
    }
    system->freeStates.push_back(this);
    // Set only after push_back has succeeded, so a state the pool failed to take is not marked as
    // being in it. System::allocateState clears the flag again.
    pooled = true;
}

SymbolicState* SymbolicState::cloneDiscrete() const
{
    SymbolicState* copy = system->allocateState();
    assert(copy->processCount == processCount);
    assert(copy->integers.count == integers.count && copy->metas.count == metas.count);
    // The pooled state may be a recycled one, so a discrete field left out here would carry a
    // value from its earlier use into the copy.
    std::copy_n(locations, processCount, copy->locations);
    copy->integers.assign(integers);
    copy->metas.assign(metas);
    copy->traceId = traceId;
    copy->tag = tag;
    return copy;
}

SymbolicState* SymbolicState::clone() const
{
    SymbolicState* copy = system->allocateState();
    copy->assign(*this);
    return copy;
}

void SymbolicState::assign(const SymbolicState& other)
{
    assert(processCount == other.processCount);
    assert(integers.count == other.integers.count && metas.count == other.metas.count);
    // Each state owns its array and frees it in the destructor, so the pointers are copied across;
    // the Location objects themselves stay shared.
    std::copy_n(other.locations, processCount, locations);
    zone = other.zone;
    integers.assign(other.integers);
    metas.assign(other.metas);
    traceId = other.traceId;
    tag = other.tag;
}

// --- queries and steps -------------------------------------------------------

void SymbolicState::delay()
{
    zone.delay();
}

bool SymbolicState::isUnbounded() const
{
    return zone.isUnbounded();
}

// Each narrowing builds on the one before. After a false result the zone may already be cut by
// earlier invariants, so a caller that still needs the original zone must have kept a copy.
bool SymbolicState::applyInvariants()
{
    // Constants that hold and clock constraints encoded in advance are
    // settled here, as their evaluation would settle them (this state's
    // tighten narrows its zone), without the virtual calls.
    for (uint32_t i = 0; i < processCount; ++i)
    {
        Expression* invariant = locations[i]->invariant.getPointer();
        if (invariant == nullptr)
        {
            continue;
        }
        switch (invariant->getShortcut())
        {
        case Expression::Shortcut::holds:
            break;
        case Expression::Shortcut::encodedConstraints:
            // The cast is unchecked, so no expression but a ClockExpr may report this shortcut.
            if (!static_cast<const ClockExpr*>(invariant)->applyEncoded(zone))
            {
                return false;
            }
            break;
        case Expression::Shortcut::none:
            if (invariant->evaluate(this) == 0)
            {
                return false;
            }
            break;
        }
    }
    return true;
}

bool SymbolicState::isCommitted() const
{
    // Every location is looked at, without a branch per process: most
    // states have none committed.
    bool any = false;
    for (uint32_t i = 0; i < processCount; ++i)
    {
        any |= locations[i]->committed;
    }
    return any;
}

bool SymbolicState::isUrgentOrCommitted() const
{
    bool any = false;
    for (uint32_t i = 0; i < processCount; ++i)
    {
        // The bitwise or reads both flags without short-circuiting, which keeps the loop free of
        // branches as in isCommitted.
        any |= locations[i]->committed | locations[i]->urgent;
    }
    return any;
}

// Works in two passes. The first settles broadcast sends, which one process can do alone, and
// gathers the candidates; the second tries each pair of candidates once, which is enough because
// the test on two edges does not depend on which comes first.
bool SymbolicState::hasUrgentSynchronisation()
{
    if (urgentChannelCount() == 0 || processCount == 0)
    {
        return false;
    }

    // Processes whose location has outgoing edges on urgent channels, in
    // process order; only pairs of them can synchronise urgently.
    ScratchArray<uint32_t, 64> candidates(processCount);
    uint32_t count = 0;
    for (uint32_t i = 0; i < processCount; ++i)
    {
        const Location* location = getLocation(i);
        for (const base::Pointer<Edge>& edge : location->urgentBroadcastSends)
        {
            // A broadcast send needs no receiver.
            if (edge->isEnabled(this))
            {
                return true;
            }
        }
        if (Location::anyChannel(location->urgentChannels))
        {
            candidates[count++] = i;
        }
    }

    for (uint32_t p = 0; p < count; ++p)
    {
        const Location* lp = getLocation(candidates[p]);
        for (uint32_t k = p + 1; k < count; ++k)
        {
            const Location* lk = getLocation(candidates[k]);
            // The channel sets only rule pairs out, which spares evaluating their edges; whether
            // two edges really meet is decided below from the evaluated channels.
            if (!Location::complementary(lp->urgentChannels, lk->urgentChannels))
            {
                continue;
            }
            for (const base::Pointer<Edge>& a : lp->urgentEdges)
            {
                const int32_t va = a->sync->evaluate(this);
                if (!a->isEnabled(this))
                {
                    continue;
                }
                for (const base::Pointer<Edge>& b : lk->urgentEdges)
                {
                    // Opposite signs mark the two directions: 3 and -3 sum to 0 and match, 3 and 3
                    // do not. The sum is taken in 64 bits because two 32-bit values could
                    // overflow.
                    const int32_t vb = b->sync->evaluate(this);
                    // The same channel, one side sending and the other receiving.
                    if (int64_t(va) + vb == 0 && b->isEnabled(this))
                    {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

bool SymbolicState::noProcessAtLoopEntry(const ConstEdgeArray& edges) const
{
    if (edges.getEdges() == nullptr || edges.isEmpty())
    {
        return false;
    }
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        // The process id serves as index into locations, which works because System::addProcess
        // makes the id the position.
        const uint32_t process = uint32_t(edges[k]->process->id);
        assert(process < processCount);
        if (locations[process]->loopEntry)
        {
            return false;
        }
    }
    return true;
}

bool SymbolicState::equalDiscrete(const SymbolicState& other) const
{
    assert(processCount == other.processCount);
    assert(integers.count == other.integers.count);
    // This form of std::equal does not know the length of the second array, so equal process
    // counts are a precondition. Integers are compared only when the locations match.
    return std::equal(locations, locations + processCount, other.locations) && integers.equals(other.integers);
}

int SymbolicState::relation(const SymbolicState& other) const
{
    if (!equalDiscrete(other))
    {
        return DBM_DIFFERENT;
    }
    const int r = zone.relation(other.zone);
    if (costFunction == nullptr)
    {
        return r;
    }
    // Costs are evaluated afresh at each use, in this order.
    switch (r)
    {
    case DBM_DIFFERENT:
        return DBM_DIFFERENT;
    case DBM_SUPERSET:
        // The larger zone covers the other only at no higher cost. With cost 5 here and 3 there, 3
        // >= 5 fails and the states count as different.
        return costFunction(&other) >= costFunction(this) ? DBM_SUPERSET : DBM_DIFFERENT;
    case DBM_SUBSET:
        return costFunction(this) < costFunction(&other) ? DBM_DIFFERENT : DBM_SUBSET;
    case DBM_EQUAL:
        // With equal zones the cheaper state covers: costs 7 here and 4 there give DBM_SUBSET, the
        // reverse gives DBM_SUPERSET.
        if (costFunction(this) > costFunction(&other))
        {
            return DBM_SUBSET;
        }
        return costFunction(&other) > costFunction(this) ? DBM_SUPERSET : DBM_EQUAL;
    default:
        throw Bug("Strange result from relation");
    }
}

int32_t SymbolicState::totalRate()
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < processCount; ++i)
    {
        // Added as unsigned because signed overflow is undefined, while unsigned sums wrap.
        sum += uint32_t(locations[i]->rate->evaluate(this));
    }
    return int32_t(sum);
}

void SymbolicState::collectInvariantConstraints(std::vector<constraint_t>& out)
{
    ConstraintRecorder recorder(this, out);
    for (uint32_t i = 0; i < processCount; ++i)
    {
        Expression* invariant = locations[i]->invariant.getPointer();
        if (invariant != nullptr)
        {
            // The recorder stands in for the state, so constraints land in out instead of
            // narrowing the zone. The result is ignored, and the remaining processes are still
            // evaluated.
            invariant->evaluate(&recorder);
        }
    }
}

void SymbolicState::collectGuardConstraints(std::vector<constraint_t>& out, const ConstEdgeArray& edges)
{
    ConstraintRecorder recorder(this, out);
    // The null entry that ends the array is the only stop condition, so the array must have one.
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        edges[k]->applyClockGuard(&recorder);
    }
}

void SymbolicState::printDebug(std::ostream& out) const
{
    out << "\n( ";
    for (uint32_t i = 0; i < processCount; ++i)
    {
        out << system->processes[i]->name << '.' << locations[i]->name << ' ';
    }
    out << ")\n";
    // An empty zone has no first matrix to print, so the section is left out.
    if (!zone.isEmpty())
    {
        printZoneConstraints(out, zone.head()->matrix.getMatrix(), zone.getDimension());
    }
    out << ' ';
    integers.print(integerVariables(), out);
    out << ' ';
    metas.print(metaVariables(), out);
    out << "\n";
}
