#include "verifier/deadlock.h"

#include "explore/successor_filter.h"
#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "model/state_decorators.h"
#include "pipeline/properties.h"
#include "verifier/filter_configuration.h"
#include "verifier/reachability.h"
#include "zones/dbm.h"

#include <algorithm>
#include <typeinfo>

namespace
{
    /** The clock part of every edge's guard constrains no clock. */
    bool clockFree(Edge* const* edges)
    {
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            const ExpressionPtr& guard = edges[k]->clockGuard;
            if (guard && !guard->trivial)
            {
                return false;
            }
        }
        return true;
    }

    /**
     * Evaluating the clock guard narrows the zone by each of its constraints
     * in turn and does nothing else: a constant, a conjunction of clock
     * constraints, or conjunctions of such. What it tightens is then what
     * a recorder evaluating it collects, once the guard holds.
     */
    bool plainConjunction(const Expression* e)
    {
        if (e == nullptr)
        {
            return true;
        }
        const Expression& x = *e;
        if (typeid(x) == typeid(Constant) || typeid(x) == typeid(ClockExpr))
        {
            return true;
        }
        if (typeid(x) == typeid(AndExpr))
        {
            const AndExpr& a = static_cast<const AndExpr&>(x);
            return plainConjunction(a.left.getPointer()) && plainConjunction(a.right.getPointer());
        }
        return false;
    }

    /** A plain conjunction whose evaluation raises nothing: constants and clock constraints encoded in advance. */
    bool guardCannotRaise(const Expression* e)
    {
        if (e == nullptr)
        {
            return true;
        }
        const Expression& x = *e;
        if (typeid(x) == typeid(Constant))
        {
            return true;
        }
        if (typeid(x) == typeid(ClockExpr))
        {
            return static_cast<const ClockExpr&>(x).encodedInRange();
        }
        if (typeid(x) == typeid(AndExpr))
        {
            const AndExpr& a = static_cast<const AndExpr&>(x);
            return guardCannotRaise(a.left.getPointer()) && guardCannotRaise(a.right.getPointer());
        }
        return false;
    }

    /** The location's invariant is never evaluated by a step: none, a constant or constraints encoded in advance. */
    bool settledInvariant(const Location* location)
    {
        const Expression* invariant = location->invariant.getPointer();
        return invariant == nullptr || invariant->getShortcut() != Expression::Shortcut::none;
    }

    bool plainGuards(Edge* const* edges)
    {
        for (uint32_t k = 0; edges[k] != nullptr; ++k)
        {
            if (!plainConjunction(edges[k]->clockGuard.getPointer()))
            {
                return false;
            }
        }
        return true;
    }

    /** Every matrix of the zone satisfies every constraint: constraining it by them changes nothing. */
    bool satisfiesAll(const dbm::fed_t& zone, const constraint_t* c, uint32_t count)
    {
        const uint32_t dim = zone.getDimension();
        for (const dbm::fdbm_t* node = zone.head(); node != nullptr; node = node->next)
        {
            const encbound_t* m = node->matrix.getMatrix();
            for (uint32_t k = 0; k < count; ++k)
            {
                if (m[c[k].i * dim + c[k].j] > c[k].bound)
                {
                    return false;
                }
            }
        }
        return true;
    }

    /**
     * The successor state as the guards and updates see it, noting the
     * constraints tightened and the resets made as they go to the state.
     * (The type checker keeps clock tests out of updates, so the updates
     * make the same resets here as on a recorder that knows no zone.)
     */
    class StepNotes : public PublicState
    {
    public:
        typedef StepBackRecorder::reset_t Reset;

        /**
         * Without applyResets the resets are noted only, for the caller to
         * make later or never. untouched, when given, is cleared once a
         * constraint tightens the zone.
         */
        StepNotes(SymbolicState* state, std::vector<constraint_t>& constraints, std::vector<Reset>& resets,
                  bool applyResets, bool* untouched)
            : state(state), constraints(constraints), resets(resets), applyResets(applyResets), untouched(untouched)
        {
        }

        int32_t* getIntegers() override { return state->getIntegers(); }
        int32_t* getMetaVariables() override { return state->getMetaVariables(); }
        bool tighten(const constraint_t* c, uint32_t count) override
        {
            constraints.insert(constraints.end(), c, c + count);
            if (untouched != nullptr && *untouched)
            {
                *untouched = satisfiesAll(state->zone, c, count);
            }
            return state->tighten(c, count);
        }
        void reset(uint32_t clock, int32_t value) override
        {
            resets.push_back({clock, value});
            if (applyResets)
            {
                state->reset(clock, value);
            }
        }
        const Location* getLocation(uint32_t process) const override { return state->getLocation(process); }
        SymbolicState* getSymbolicState() override { return state; }
        int32_t getTraceId() const override { return state->getTraceId(); }

    private:
        SymbolicState* const state;
        std::vector<constraint_t>& constraints;
        std::vector<Reset>& resets;
        const bool applyResets;
        bool* const untouched;
    };

    /** Collects the constraints tightened on it; values are the caller's copies. */
    class InvariantNotes : public SimulatingStateDecorator
    {
    public:
        InvariantNotes(SymbolicState* state, int32_t* integers, int32_t* metas, std::vector<constraint_t>& out)
            : SimulatingStateDecorator(state, integers, metas), out(out)
        {
        }
        bool tighten(const constraint_t* c, uint32_t count) override
        {
            out.insert(out.end(), c, c + count);
            return true;
        }

    private:
        std::vector<constraint_t>& out;
    };
}

void subtractEnablingZone(dbm::fed_t& from, const dbm::fed_t& zone)
{
    if (zone.size() == 1 && from.getDimension() == zone.getDimension() && !from.isEmpty())
    {
        const uint32_t n = zone.getDimension();
        const encbound_t* cover = zone.head()->matrix.getMatrix();
        bool inside = true;
        for (const dbm::fdbm_t* node = from.head(); node != nullptr && inside; node = node->next)
        {
            const dbm::relation_t r = dbm_relation(node->matrix.getMatrix(), cover, n);
            inside = r == DBM_SUBSET || r == DBM_EQUAL;
        }
        if (inside)
        {
            from.setEmpty();
            return;
        }
    }
    from.subtract(zone);
}

// --- DeadlockHelper ------------------------------------------------------------

DeadlockHelper::DeadlockHelper(const FilterConfiguration& registry)
{
    transitionFilter = createAs<pipeline::Filter<SymbolicState, Pair>>(registry, filters::TRANSITION);
    components.add(transitionFilter);
    successorFilter = createAs<pipeline::Filter<Pair, Pair>>(registry, filters::SUCCESSOR);
    components.add(successorFilter);
    copyFilter = createAs<pipeline::Filter<Pair, Pair>>(registry, filters::COPY);
    components.add(copyFilter);
    if (transitionFilter == nullptr || copyFilter == nullptr)
    {
        throw Bug("The deadlock predicate needs a transition filter and a copy filter");
    }
    // The successors are made here only where the filters would make them
    // so: no priorities (their copy filter drops transitions), the plain step.
    const pipeline::Filter<Pair, Pair>& copy = *copyFilter;
    if (successorFilter != nullptr)
    {
        const pipeline::Filter<Pair, Pair>& successor = *successorFilter;
        direct = typeid(copy) == typeid(LazyCopyFilter) && typeid(successor) == typeid(SuccessorFilter);
    }
    auto* report = new pipeline::FunctionToSinkAdapter<Report, Pair>(Report{this});
    components.add(report);
    auto* collect = new pipeline::FunctionToSinkAdapter<Collect, Pair>(Collect{this});
    components.add(collect);

    transitionFilter->setSink(collect);
    if (successorFilter != nullptr)
    {
        copyFilter->setSink(successorFilter);
        successorFilter->setSink(report);
    }
    else
    {
        copyFilter->setSink(report);
    }
}

DeadlockHelper::~DeadlockHelper() = default;

void DeadlockHelper::setProperty(const int* key, const void* value)
{
    components.setProperty(key, value);
    if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
        // Location ids name the locations of one system.
        memoValues.clear();
        invariantKinds.clear();
        forgetMemo();
    }
}

bool DeadlockHelper::collectTransition(Pair* pair)
{
    if (pair->second.isEmpty())
    {
        return true;
    }
    const uint32_t start = uint32_t(edgeStore.size());
    Edge* const* edges = pair->second.getEdges();
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        edgeStore.push_back(edges[k]);
    }
    edgeStore.push_back(nullptr);
    (clockFree(edges) ? clockFreeStarts : guardedStarts).push_back(start);
    return true;
}

void DeadlockHelper::forgetMemo()
{
    memoStore.clear();
    if (++memoEpoch == 0)
    {
        // After a wrap-around an old stamp could match again.
        std::fill(memoStamps.begin(), memoStamps.end(), ~0u);
        memoEpoch = 1;
    }
}

void DeadlockHelper::matchMemo(SymbolicState* state)
{
    const int32_t* ints = state->integers.values;
    const int32_t* metas = state->metas.values;
    const size_t intCount = size_t(state->integers.count);
    const size_t metaCount = size_t(state->metas.count);
    if (memoValues.size() == intCount + metaCount && std::equal(ints, ints + intCount, memoValues.begin()) &&
        std::equal(metas, metas + metaCount, memoValues.begin() + ptrdiff_t(intCount)))
    {
        return;
    }
    memoValues.assign(ints, ints + intCount);
    memoValues.insert(memoValues.end(), metas, metas + metaCount);
    forgetMemo();
}

bool DeadlockHelper::evaluatedClockInvariant(const Location* location)
{
    const size_t id = size_t(location->id);
    if (invariantKinds.size() <= id)
    {
        invariantKinds.resize(id + 1, 0);
    }
    if (invariantKinds[id] == 0)
    {
        const Expression* invariant = location->invariant.getPointer();
        const bool evaluated = invariant != nullptr && invariant->getShortcut() == Expression::Shortcut::none &&
                               typeid(*invariant) == typeid(ClockExpr);
        invariantKinds[id] = evaluated ? 1 : 2;
    }
    return invariantKinds[id] == 1;
}

const constraint_t* DeadlockHelper::invariantOf(SymbolicState* state, const Location* location, uint32_t& count)
{
    // An invariant's evaluation reads the values alone, and one that failed
    // left nothing here: a noted one is what its evaluation would give.
    const bool known = noted(state, location);
    const size_t id = size_t(location->id);
    if (memoStamps.size() <= id)
    {
        memoStamps.resize(id + 1, memoEpoch - 1);
        memoBegins.resize(id + 1, 0);
        memoCounts.resize(id + 1, 0);
    }
    if (!known)
    {
        const size_t ints = size_t(state->integers.count);
        valueCopies.resize(ints + size_t(state->metas.count) + 1);
        const uint32_t begin = uint32_t(memoStore.size());
        InvariantNotes notes(state, valueCopies.data(), valueCopies.data() + ints, memoStore);
        try
        {
            location->invariant->evaluate(&notes);
        }
        catch (...)
        {
            memoStore.resize(begin);
            throw;
        }
        memoBegins[id] = begin;
        memoCounts[id] = uint32_t(memoStore.size()) - begin;
        memoStamps[id] = memoEpoch;
    }
    count = memoCounts[id];
    return memoStore.data() + memoBegins[id];
}

const std::vector<constraint_t>& DeadlockHelper::sourceInvariants(SymbolicState* state)
{
    if (!invariantsKnown)
    {
        invariantConstraints.clear();
        for (uint32_t i = 0; i < state->processCount; ++i)
        {
            Expression* invariant = state->locations[i]->invariant.getPointer();
            if (invariant == nullptr || invariant->getShortcut() == Expression::Shortcut::holds)
            {
                continue;
            }
            if (invariant->getShortcut() == Expression::Shortcut::encodedConstraints)
            {
                // What its evaluation would append, without the calls.
                const std::vector<constraint_t>& all = static_cast<const ClockExpr*>(invariant)->checkedEncoded();
                invariantConstraints.insert(invariantConstraints.end(), all.begin(), all.end());
                continue;
            }
            uint32_t count = 0;
            const constraint_t* c = invariantOf(state, state->locations[i], count);
            invariantConstraints.insert(invariantConstraints.end(), c, c + count);
        }
        invariantsKnown = true;
    }
    return invariantConstraints;
}

bool DeadlockHelper::applyTargetInvariants(SymbolicState* state, SymbolicState* scratch, bool& untouched)
{
    // Model expressions read integers and meta variables, never locations
    // (only properties name them), nor clocks outside constraints, and a
    // clock constraint's evaluation encodes all its constraints before its
    // one tighten: under the same values it fails, or tightens the same
    // constraints, wherever it is made.
    int sameValues = -1;  // compared when first needed
    for (uint32_t i = 0; i < scratch->processCount; ++i)
    {
        const Location* target = scratch->locations[i];
        Expression* invariant = target->invariant.getPointer();
        if (invariant == nullptr)
        {
            continue;
        }
        switch (invariant->getShortcut())
        {
        case Expression::Shortcut::holds:
            break;
        case Expression::Shortcut::encodedConstraints:
        {
            const std::vector<constraint_t>& all = static_cast<const ClockExpr*>(invariant)->checkedEncoded();
            untouched = untouched && satisfiesAll(scratch->zone, all.data(), uint32_t(all.size()));
            if (!scratch->zone.constrain(all.data(), uint32_t(all.size())))
            {
                return false;
            }
            break;
        }
        case Expression::Shortcut::none:
            if (evaluatedClockInvariant(target))
            {
                if (sameValues < 0)
                {
                    const bool same = scratch->integers.equals(state->integers) && scratch->metas.equals(state->metas);
                    sameValues = same ? 1 : 0;
                }
                if (sameValues > 0)
                {
                    uint32_t count = 0;
                    const constraint_t* c = invariantOf(state, target, count);
                    untouched = untouched && satisfiesAll(scratch->zone, c, count);
                    if (!scratch->tighten(c, count))
                    {
                        return false;
                    }
                    break;
                }
            }
            untouched = false;
            if (invariant->evaluate(scratch) == 0)
            {
                return false;
            }
            break;
        }
    }
    return true;
}

bool DeadlockHelper::noted(SymbolicState* state, const Location* location)
{
    if (!memoMatched)
    {
        matchMemo(state);
        memoMatched = true;
    }
    const size_t id = size_t(location->id);
    return id < memoStamps.size() && memoStamps[id] == memoEpoch;
}

bool DeadlockHelper::targetInvariantsCannotFail(SymbolicState* state, SymbolicState* scratch)
{
    // Constants and constraints encoded in advance were checked when the
    // model was compiled; a noted invariant evaluated under the same values
    // before without failing.
    int sameValues = -1;
    for (uint32_t i = 0; i < scratch->processCount; ++i)
    {
        const Location* target = scratch->locations[i];
        const Expression* invariant = target->invariant.getPointer();
        if (invariant == nullptr || invariant->getShortcut() != Expression::Shortcut::none)
        {
            continue;
        }
        if (!evaluatedClockInvariant(target))
        {
            return false;
        }
        if (sameValues < 0)
        {
            sameValues = scratch->integers.equals(state->integers) && scratch->metas.equals(state->metas) ? 1 : 0;
        }
        if (sameValues == 0 || !noted(state, target))
        {
            return false;
        }
    }
    return true;
}

bool DeadlockHelper::sourceSatisfied(SymbolicState* state)
{
    if (sourceKnown < 0)
    {
        const std::vector<constraint_t>& invariants = sourceInvariants(state);
        sourceKnown = satisfiesAll(state->zone, invariants.data(), uint32_t(invariants.size())) ? 1 : 0;
    }
    return sourceKnown != 0;
}

bool DeadlockHelper::stepCannotRaise(SymbolicState* state, Edge* const* edges)
{
    // What examine evaluates without handing on: the clock guards, the
    // updates and the invariants of the successor's locations.
    if (system->beforeUpdate || system->afterUpdate)
    {
        return false;
    }
    if (settledKnown < 0)
    {
        bool all = true;
        for (uint32_t i = 0; i < state->processCount && all; ++i)
        {
            all = settledInvariant(state->locations[i]);
        }
        settledKnown = all ? 1 : 0;
    }
    if (settledKnown == 0)
    {
        return false;
    }
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        const Edge* edge = edges[k];
        const Expression* update = edge->update.getPointer();
        if (!guardCannotRaise(edge->clockGuard.getPointer()) || !settledInvariant(edge->target))
        {
            return false;
        }
        if (update != nullptr && (typeid(*update) != typeid(ProgramExpression) ||
                                  !static_cast<const ProgramExpression*>(update)->storesConstantsOnly()))
        {
            return false;
        }
    }
    return true;
}

bool DeadlockHelper::canDelay(SymbolicState* state)
{
    if (delayKnown < 0)
    {
        delayKnown = !state->isUrgentOrCommitted() && !state->hasUrgentSynchronisation() ? 1 : 0;
    }
    return delayKnown != 0;
}

void DeadlockHelper::examine(SymbolicState* state, SymbolicState* scratch, ConstEdgeArray edges, bool handOn)
{
    if (!scratchFresh)
    {
        scratch->assign(*state);
    }
    scratchFresh = false;
    const bool recorded = plainGuards(edges.getEdges());
    stepConstraints.clear();
    resets.clear();
    // The successor filter's step; with plain guards it notes the guards'
    // constraints and the resets for the step back. Updates never read the
    // zone, so a step made only for its evaluations makes its resets once
    // the updates are done, and only when an invariant still to evaluate
    // could fail.
    const bool deferResets = recorded && !handOn;
    // Whether no guard and no target invariant tightened the zone: then,
    // where the state's zone satisfies the source invariants, the step back
    // reaches all of it.
    bool untouched = recorded && handOn && subtracting;
    StepNotes notes(scratch, stepConstraints, resets, !deferResets, untouched ? &untouched : nullptr);
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        const bool holds = recorded ? edges[k]->applyClockGuard(&notes) : edges[k]->applyClockGuard(scratch);
        if (!holds)
        {
            return;
        }
    }
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        scratch->locations[edges[k]->process->id] = edges[k]->target;
    }
    if (recorded)
    {
        system->applyUpdates(&notes, edges);
    }
    else
    {
        system->applyUpdates(scratch, edges);
    }
    if (deferResets)
    {
        if (targetInvariantsCannotFail(state, scratch))
        {
            return;  // nothing left of the step could raise
        }
        for (const StepBackRecorder::reset_t& r : resets)
        {
            scratch->reset(r.clock, r.value);
        }
    }
    if (!(recorded ? applyTargetInvariants(state, scratch, untouched) : scratch->applyInvariants()))
    {
        return;
    }
    dbm::fed_t& zone = scratch->zone;
    bool covering = false;
    if (recorded)
    {
        const std::vector<constraint_t>& invariants = sourceInvariants(state);
        covering = untouched && sourceSatisfied(state);
        if (covering)
        {
            // The enabling zone includes the state's zone, and the sink
            // takes away from the state's zone alone: what it takes away
            // with the state's zone is what it would with the enabling zone.
            zone = state->zone;
        }
        else if (handOn)
        {
            // The step back, as System::computePredecessor makes it.
            stepConstraints.insert(stepConstraints.begin(), invariants.begin(), invariants.end());
            for (size_t k = resets.size(); k-- > 0;)
            {
                zone.constrainToValue(resets[k].clock, resets[k].value);
                zone.freeClock(resets[k].clock);
            }
            if (!stepConstraints.empty())
            {
                zone.constrain(stepConstraints.data(), uint32_t(stepConstraints.size()));
            }
        }
    }
    else
    {
        system->computePredecessor(state, edges, zone);
    }
    const bool delay = canDelay(state);
    if (!handOn)
    {
        return;  // every evaluation of the step is made; the zone is not wanted
    }
    if (delay && !covering)
    {
        zone.reverseDelay();
    }
    if (!sink->tryPut(&zone))
    {
        stop = true;
    }
}

bool DeadlockHelper::tryPut(SymbolicState* state)
{
    edgeStore.clear();
    clockFreeStarts.clear();
    guardedStarts.clear();
    // The transition filter consumes what it is given (and gives it back on
    // an evaluation error); it works on a copy so the caller keeps its state.
    // Once the enumeration is done, the copy is the scratch of the successors.
    SymbolicState* enumerated = state->clone();
    transitionFilter->tryPut(enumerated);
    StateGuard copy(enumerated);
    stop = false;
    invariantsKnown = false;
    memoMatched = false;
    delayKnown = -1;
    sourceKnown = -1;
    settledKnown = -1;
    if (clockFreeStarts.empty() && guardedStarts.empty())
    {
        return true;
    }
    currentState = state;
    // Clock-free transitions first, the last enumerated first, then the rest in order.
    const size_t count = clockFreeStarts.size() + guardedStarts.size();
    auto startOf = [this](size_t k) {
        const size_t free = clockFreeStarts.size();
        return k < free ? clockFreeStarts[free - 1 - k] : guardedStarts[k - free];
    };
    if (direct)
    {
        // As behind the lazy copy filter, which is one transition late: the
        // step of the transition after the one the sink refused is still
        // made, so that its evaluation errors surface as they did there; its
        // zone is not wanted (the sinks refuse once nothing is left, and
        // nothing comes back then). The enumeration leaves its copy as it
        // found it, so the first step starts from it without a new copy.
        scratchFresh = true;
        for (size_t k = 0; k < count; ++k)
        {
            examine(state, copy.get(), ConstEdgeArray(&edgeStore[startOf(k)]), true);
            if (stop)
            {
                Edge* const* next = k + 1 < count ? &edgeStore[startOf(k + 1)] : nullptr;
                if (next != nullptr && !stepCannotRaise(state, next))
                {
                    examine(state, copy.get(), ConstEdgeArray(next), false);
                }
                break;
            }
        }
        return !stop;
    }
    for (size_t k = 0; k < count; ++k)
    {
        Pair pair(state, ConstEdgeArray(&edgeStore[startOf(k)]));
        copyFilter->tryPut(&pair);
        if (stop)
        {
            break;
        }
    }
    // The end marker releases the transition the copy filter still holds,
    // paired with a copy, so the caller's state is never consumed.
    Pair end(state->clone(), ConstEdgeArray());
    copyFilter->tryPut(&end);
    return !stop;
}

bool DeadlockHelper::reportEnablingZone(Pair* pair)
{
    StateGuard successor(pair->first);
    if (!successor->applyInvariants())
    {
        return true;
    }
    dbm::fed_t zone(successor->zone);
    system->computePredecessor(currentState, pair->second, zone);
    if (canDelay(currentState))
    {
        zone.reverseDelay();
    }
    if (!sink->tryPut(&zone))
    {
        stop = true;
    }
    return true;
}

// --- DeadlockExpr ----------------------------------------------------------------

DeadlockExpr::DeadlockExpr(const FilterConfiguration* registry, const base::Pointer<System>& system)
    : Expression(false, false), registry(registry), deadlockHelper(nullptr), system(system), result(1)
{
    auto* adapter = new pipeline::FunctionToSinkAdapter<Remove, dbm::fed_t>(Remove{this});
    members.add(adapter);
    deadlockHelper = new DeadlockHelper(*registry);
    members.add(deadlockHelper);
    deadlockHelper->setSink(adapter);
    // The result starts as the state's zone and only loses valuations.
    deadlockHelper->setSubtracting(true);
    members.setProperty(verifier::SYSTEM, system.getPointer());
    members.prepare();
}

DeadlockExpr::~DeadlockExpr()
{
    members.unprepare();
}

void DeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDeadlockExpr(this);
}

ExpressionPtr DeadlockExpr::negate()
{
    return ExpressionPtr(new NotDeadlockExpr(registry, system));
}

void DeadlockExpr::normalise(NormalForm& out)
{
    (void)out;
    throw Bug("DeadlockExpr::normalise() is not implemented");
}

bool DeadlockExpr::removeZone(dbm::fed_t* zone)
{
    subtractEnablingZone(result, *zone);
    return !result.isEmpty();
}

int32_t DeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = state->getSymbolicState();
    result = s->zone;
    try
    {
        deadlockHelper->tryPut(s);
    }
    catch (...)
    {
        result = dbm::fed_t(1);
        throw;
    }
    s->zone = result;
    result = dbm::fed_t(1);
    return s->zone.isEmpty() ? 0 : 1;
}

// --- NotDeadlockExpr -------------------------------------------------------------

NotDeadlockExpr::NotDeadlockExpr(const FilterConfiguration* registry, const base::Pointer<System>& system)
    : Expression(false, false), registry(registry), deadlockHelper(nullptr), system(system),
      result(uint32_t(clockRegistry().size()))
{
    auto* adapter = new pipeline::FunctionToSinkAdapter<Add, dbm::fed_t>(Add{this});
    members.add(adapter);
    deadlockHelper = new DeadlockHelper(*registry);
    members.add(deadlockHelper);
    deadlockHelper->setSink(adapter);
    members.setProperty(verifier::SYSTEM, system.getPointer());
    members.prepare();
}

NotDeadlockExpr::~NotDeadlockExpr()
{
    members.unprepare();
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitNotDeadlockExpr(this);
}

ExpressionPtr NotDeadlockExpr::negate()
{
    return ExpressionPtr(new DeadlockExpr(registry, system));
}

void NotDeadlockExpr::normalise(NormalForm& out)
{
    (void)out;
    throw Bug("NotDeadlockExpr::normalise() is not implemented");
}

bool NotDeadlockExpr::addZone(dbm::fed_t* zone)
{
    result.unionWith(*zone);
    return true;
}

int32_t NotDeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = state->getSymbolicState();
    const uint32_t dim = result.getDimension();
    try
    {
        deadlockHelper->tryPut(s);
    }
    catch (...)
    {
        result = dbm::fed_t(dim);
        throw;
    }
    result.intersectionWith(s->zone);
    s->zone = result;
    result = dbm::fed_t(dim);
    return s->zone.isEmpty() ? 0 : 1;
}
