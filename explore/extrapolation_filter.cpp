/*
 * Widens the zone of each passing state by the largest constants its clocks are compared with,
 * then hands the state on. The system and the property's bounds have to be set before prepare(),
 * which turns them into the tables that tryPut() reads. One filter uses a single bound per clock
 * for the whole model; the other two keep bounds per location and combine them over a state's
 * current locations. Those two also remember the last state's locations, so that with clocks owned
 * by single processes only the processes that moved cost any work.
 */
#include "explore/extrapolation_filter.h"

#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cassert>

namespace
{
    // At least 1, because entry 0 of the bound vectors belongs to the reference clock and is
    // written even when no clock is registered.
    uint32_t registeredClocks() { return uint32_t(std::max<size_t>(1, clockRegistry().size())); }

    // The vectors are copied whole, sizes included, so they may be shorter or longer than
    // clockCount: loops over them have to stop at the smaller of the two.
    void copyInfo(ExtrapolationInfo& to, const void* value)
    {
        const ExtrapolationInfo* given = static_cast<const ExtrapolationInfo*>(value);
        to.lowerBounds = given->lowerBounds;
        to.upperBounds = given->upperBounds;
        to.differences = given->differences;
    }

    /** The processes whose locations bound one clock: none, one, or more than one. */
    class ClockOwner
    {
    public:
        // Repeated calls for one process change nothing. After add(2), add(2) the owner is 2 and
        // unshared; a later add(5) marks the clock shared for good while process() still answers
        // 2.
        void add(int32_t process)
        {
            if (owner == -1)
            {
                owner = process;
            }
            else if (owner != process)
            {
                shared = true;
            }
        }
        bool isShared() const { return shared; }
        /** The one process, or -1 for none. */
        int32_t process() const { return owner; }

    private:
        int32_t owner = -1;
        bool shared = false;
    };

    /** The process (by id) each location of the table belongs to; -1 for none. */
    std::vector<int32_t> processOfLocations(const System& system)
    {
        std::vector<int32_t> process(system.locationTable.size(), -1);
        for (const base::Pointer<Process>& p : system.processes)
        {
            for (const Location* l : p->locations)
            {
                process[size_t(l->id)] = p->id;
            }
        }
        return process;
    }

    // A clock without any owner does not count against the result: it is bounded nowhere and
    // simply stays at minus infinity.
    bool allOwned(const std::vector<ClockOwner>& owners)
    {
        return std::none_of(owners.begin(), owners.end(), [](const ClockOwner& o) { return o.isShared(); });
    }

    /** The clocks an edge surely resets, as one flag per clock. */
    std::vector<bool> resetFlags(const Edge& e, uint32_t clockCount)
    {
        std::vector<bool> flags(clockCount, false);
        for (uint32_t c : e.writtenClocks)
        {
            if (c < clockCount)
            {
                flags[c] = true;
            }
        }
        return flags;
    }
}

// --- ExtrapolationFilter ---------------------------------------------------------

void ExtrapolationFilter::prepare()
{
    ActiveClockReductionFilter::prepare();
    // A fresh info has this model's clock count whatever the property's
    // info was sized for; merging keeps the property's bounds.
    ExtrapolationInfo all;
    all.merge(info);
    if (system)
    {
        system->accept(all);
    }
    // Clocks that nothing compares keep minus infinity.
    maxBounds.assign(clockCount, EXTRAPOLATION_MINUS_INF);
    for (uint32_t k = 0; k < clockCount && k < all.lowerBounds.size(); ++k)
    {
        maxBounds[k] = all.maxBound(k);
    }
    maxBounds[0] = 0;
    differences.clear();
    all.collectDifferenceRanges(differences);
}

bool ExtrapolationFilter::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    try
    {
        // The ranges are passed as begin and end pointers, which coincide when the model has no
        // difference constraints. Until the state is handed on it belongs to this filter, hence
        // the release on failure.
        state->zone.extrapolateMaxBoundsWithDifferenceRanges(
            differences.data(), differences.data() + differences.size(), maxBounds.data());
    }
    catch (...)
    {
        state->releaseState();
        throw;
    }
    if (state->zone.size() > 1)
    {
        // The state keeps the first matrix; each further one goes on first,
        // in a clone of its own. While a clone is in the sink the given state
        // is still ours: it goes back to the pool if the sink fails.
        const dbm::fed_t all = state->zone;
        try
        {
            // The loop walks the copy because this assignment replaces the state's own list of
            // matrices. With matrices A, B and C the state keeps A, clones carrying B and C go on
            // first, and A follows after the loop.
            state->zone.assignDbm(all.head()->matrix);
            for (const dbm::fdbm_t* node = all.head()->next; node != nullptr; node = node->next)
            {
                StateGuard clone(state->cloneDiscrete());
                // The matrix has to be in place before handOn(), since from then on the clone
                // belongs to the next stage.
                clone->zone.assignDbm(node->matrix);
                Pair piece(clone.handOn(), pair->second);
                ActiveClockReductionFilter::tryPut(&piece);
            }
        }
        catch (...)
        {
            state->releaseState();
            throw;
        }
    }
    // This call stands outside the try block on purpose: it passes the state on, so a failure
    // inside it must not release the state here a second time.
    ActiveClockReductionFilter::tryPut(pair);
    return true;
}

// --- LocalExtrapolationFilter ------------------------------------------------------

void LocalExtrapolationFilter::setProperty(const int* key, const void* value)
{
    // Keys are told apart by their address, not by the number they point to. Other keys are
    // ignored.
    if (key == verifier::SYSTEM)
    {
        system = const_cast<System*>(static_cast<const System*>(value));
    }
    else if (key == verifier::EXPRESSION_INFO)
    {
        copyInfo(info, value);
    }
}

// Works in four steps: seed each location with its own bounds, propagate them backwards along the
// edges, find out which process bounds each clock, and lay out the rows for followLocations().
// Everything is cleared first, so the filter can be prepared again for another system.
void LocalExtrapolationFilter::prepare()
{
    clockCount = registeredClocks();
    scratch.assign(clockCount, EXTRAPOLATION_MINUS_INF);
    // The rows leave out clock 0, so followLocations() never writes this entry and relies on the 0
    // set here.
    scratch[0] = 0;
    locationBounds.clear();
    rowClocks.clear();
    rowBounds.clear();
    rowOffsets.assign(1, 0);
    ownedClocks = false;
    shown.clear();
    if (!system)
    {
        return;
    }
    firstLocation = system->locationTable.first();
    // One flat table: the bound of clock k in location id sits at id * clockCount + k. With 4
    // clocks, location 3 occupies entries 12 to 15.
    locationBounds.assign(size_t(system->locationTable.size()) * clockCount, EXTRAPOLATION_MINUS_INF);
    auto mergeInto = [this](int32_t* v, const ExtrapolationInfo& from) {
        for (uint32_t k = 0; k < clockCount && k < from.lowerBounds.size(); ++k)
        {
            v[k] = std::max(v[k], from.maxBound(k));
        }
    };
    for (const base::Pointer<Process>& process : system->processes)
    {
        for (Location* l : process->locations)
        {
            int32_t* v = &locationBounds[size_t(l->id) * clockCount];
            // The property's bounds go into every location of every process. A clock the property
            // bounds is therefore shared as soon as two processes have locations, and tryPut()
            // then takes the slower path.
            mergeInto(v, info);
            ExtrapolationInfo own;
            l->accept(own);
            mergeInto(v, own);
            for (const EdgePtr& e : process->outgoing[size_t(l->localIndex)])
            {
                ExtrapolationInfo guard;
                e->accept(guard);
                mergeInto(v, guard);
            }
        }
        // Entry n belongs to process->edges[n]; the loop below depends on this shared order.
        std::vector<std::vector<bool>> resets;
        for (const EdgePtr& e : process->edges)
        {
            resets.push_back(resetFlags(*e, clockCount));
        }
        // Repeats until no bound grows. Take edges A to B and B to C, in that order, where only C
        // bounds x, by 5, and no edge resets x: the first pass gives B the 5, the second gives it
        // to A, the third changes nothing. The loop ends because bounds only grow, and only to
        // values already in the table.
        bool changed = true;
        while (changed)
        {
            changed = false;
            for (size_t n = 0; n < process->edges.size(); ++n)
            {
                const Edge& e = *process->edges[n];
                int32_t* s = &locationBounds[size_t(e.source->id) * clockCount];
                const int32_t* t = &locationBounds[size_t(e.target->id) * clockCount];
                for (uint32_t k = 0; k < clockCount; ++k)
                {
                    // A reset cuts the flow, as the value before the edge no longer matters after
                    // it. The comparison must be strict: equal bounds would otherwise count as a
                    // change for ever.
                    if (!resets[n][k] && s[k] < t[k])
                    {
                        s[k] = t[k];
                        changed = true;
                    }
                }
            }
        }
    }

    std::vector<ClockOwner> owners(clockCount);
    for (const base::Pointer<Process>& process : system->processes)
    {
        for (const Location* l : process->locations)
        {
            const int32_t* v = &locationBounds[size_t(l->id) * clockCount];
            for (uint32_t k = 1; k < clockCount; ++k)
            {
                if (v[k] != EXTRAPOLATION_MINUS_INF)
                {
                    owners[k].add(process->id);
                }
            }
        }
    }
    // Must follow the propagation, which can give a clock a bound in further locations.
    ownedClocks = allOwned(owners);
    // Every location's row holds each clock its process bounds anywhere,
    // with the location's bound (minus infinity where it has none).
    std::vector<std::vector<uint32_t>> owned(system->processes.size());
    for (uint32_t k = 1; k < clockCount; ++k)
    {
        // For a shared clock this is just the first process found. Its rows are then incomplete,
        // but they are not read while ownedClocks is false.
        const int32_t owner = owners[k].process();
        if (owner >= 0)
        {
            owned[size_t(owner)].push_back(k);
        }
    }
    const std::vector<int32_t> processOf = processOfLocations(*system);
    // Goes by id and adds one offset per location, even for a location with an empty row, so that
    // offsets can be indexed by id. Rows of 2, 0 and 3 entries give the offsets 0, 2, 2, 5.
    for (uint32_t id = 0; id < system->locationTable.size(); ++id)
    {
        const int32_t* v = &locationBounds[size_t(id) * clockCount];
        const int32_t process = processOf[id];
        if (process >= 0 && size_t(process) < owned.size())
        {
            for (uint32_t k : owned[size_t(process)])
            {
                rowClocks.push_back(k);
                rowBounds.push_back(v[k]);
            }
        }
        rowOffsets.push_back(uint32_t(rowClocks.size()));
    }
    // No location equals the null pointer, so the first state finds every process moved and fills
    // in all owned clocks.
    shown.assign(system->processes.size(), nullptr);
}

void LocalExtrapolationFilter::followLocations(const SymbolicState* state)
{
    assert(state->processCount == shown.size());
    int32_t* __restrict bounds = scratch.data();
    const uint32_t* clocks = rowClocks.data();
    const int32_t* values = rowBounds.data();
    const uint32_t* offset = rowOffsets.data();
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        const Location* l = state->locations[p];
        // Skipping is right only while scratch still holds what this location wrote. The other
        // path in tryPut() overwrites scratch, but the two never mix between calls of prepare().
        if (l == shown[p])
        {
            continue;
        }
        // The row covers every clock the process bounds: what the old
        // location set is overwritten.
        const size_t id = size_t(l - firstLocation);
        // If a process bounds x and y, moving from a location with x at 5 and y at 3 to one that
        // bounds only x, by 7, writes 7 for x and minus infinity for y.
        for (uint32_t c = offset[id]; c < offset[id + 1]; ++c)
        {
            bounds[clocks[c]] = values[c];
        }
        shown[p] = l;
    }
}

bool LocalExtrapolationFilter::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    // Both paths produce the same bounds. With single owners the maximum over the processes has
    // one finite candidate at most, so following the moved processes is enough.
    if (ownedClocks)
    {
        followLocations(state);
        state->zone.extrapolateMaxBounds(scratch.data());
        return sink->tryPut(pair);
    }
    const uint32_t n = clockCount;
    int32_t* __restrict bounds = scratch.data();
    const int32_t* table = locationBounds.data();
    bounds[0] = 0;
    std::fill(bounds + 1, bounds + n, EXTRAPOLATION_MINUS_INF);
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        const int32_t* __restrict v = table + size_t(state->locations[p] - firstLocation) * n;
        // A clock bounded by 3 in one process's location and by 7 in another's gets 7: the zone
        // must stay exact for the larger constant.
        for (uint32_t k = 1; k < n; ++k)
        {
            bounds[k] = bounds[k] < v[k] ? v[k] : bounds[k];
        }
    }
    state->zone.extrapolateMaxBounds(bounds);
    return sink->tryPut(pair);
}

// --- LULocalExtrapolationFilter ------------------------------------------------------

void LULocalExtrapolationFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::SYSTEM)
    {
        system = const_cast<System*>(static_cast<const System*>(value));
    }
    else if (key == verifier::EXPRESSION_INFO)
    {
        copyInfo(info, value);
    }
    else if (key == verifier::EXTRAPOLATE_LU)
    {
        // Read only by prepare(), which builds it into the triples; a change made later has no
        // effect until prepare() runs again.
        extrapolateLU = *static_cast<const bool*>(value);
    }
}

namespace
{
    typedef LULocalExtrapolationFilter::triple_t triple_t;

    /** Adds (k, l, u) to the list, raising a present triple of k; true when something grew or was appended. */
    bool addTriple(std::vector<triple_t>& list, uint32_t k, int32_t l, int32_t u)
    {
        for (triple_t& t : list)
        {
            if (t.clock == k)
            {
                // Has to be computed before the two updates, after which neither comparison could
                // hold. Raising (k, 5, 2) by (k, 3, 7) gives (k, 5, 7) and reports growth.
                const bool grew = l > t.lower || u > t.upper;
                t.lower = std::max(t.lower, l);
                t.upper = std::max(t.upper, u);
                return grew;
            }
        }
        list.push_back(triple_t{k, l, u});
        return true;
    }

    void addTriples(std::vector<triple_t>& list, const ExtrapolationInfo& from, uint32_t clockCount)
    {
        // The reference clock's bounds start at 0 anyway, so only a positive bound is worth a
        // triple. A triple for clock 0 also rules out the quick path.
        if (from.lowerBounds[0] > 0 || from.upperBounds[0] > 0)
        {
            addTriple(list, 0, from.lowerBounds[0], from.upperBounds[0]);
        }
        for (uint32_t k = 1; k < clockCount && k < from.lowerBounds.size(); ++k)
        {
            if (from.lowerBounds[k] != EXTRAPOLATION_MINUS_INF || from.upperBounds[k] != EXTRAPOLATION_MINUS_INF)
            {
                addTriple(list, k, from.lowerBounds[k], from.upperBounds[k]);
            }
        }
    }
}

// Same steps as in LocalExtrapolationFilter, but on a list per location that holds only the clocks
// bounded there. The lists are flattened into luBounds once they have stopped growing.
void LULocalExtrapolationFilter::prepare()
{
    clockCount = registeredClocks();
    lower.assign(clockCount, EXTRAPOLATION_MINUS_INF);
    upper.assign(clockCount, EXTRAPOLATION_MINUS_INF);
    lower[0] = upper[0] = 0;
    luBounds.clear();
    offsets.assign(1, 0);
    rows.clear();
    rowOffsets.assign(1, 0);
    processCount = 0;
    ownedClocks = false;
    shown.clear();
    if (!system)
    {
        return;
    }
    processCount = uint32_t(system->processes.size());
    firstLocation = system->locationTable.first();
    std::vector<std::vector<triple_t>> lists(system->locationTable.size());
    for (const base::Pointer<Process>& process : system->processes)
    {
        for (Location* l : process->locations)
        {
            std::vector<triple_t>& list = lists[size_t(l->id)];
            addTriples(list, info, clockCount);
            ExtrapolationInfo own;
            l->accept(own);
            addTriples(list, own, clockCount);
            for (const EdgePtr& e : process->outgoing[size_t(l->localIndex)])
            {
                ExtrapolationInfo guard;
                e->accept(guard);
                addTriples(list, guard, clockCount);
            }
        }
        std::vector<std::vector<bool>> resets;
        for (const EdgePtr& e : process->edges)
        {
            resets.push_back(resetFlags(*e, clockCount));
        }
        // Lower and upper bounds travel backwards independently; a new triple counts as a change
        // just like a raised one.
        bool changed = true;
        while (changed)
        {
            changed = false;
            for (size_t n = 0; n < process->edges.size(); ++n)
            {
                const Edge& e = *process->edges[n];
                // A copy: source and target may be one list.
                const std::vector<triple_t> target = lists[size_t(e.target->id)];
                std::vector<triple_t>& source = lists[size_t(e.source->id)];
                for (const triple_t& t : target)
                {
                    // addTriple() must come last in the condition: it alters the source list,
                    // which must not happen for a clock the edge resets.
                    if (t.clock < clockCount && !resets[n][t.clock] && addTriple(source, t.clock, t.lower, t.upper))
                    {
                        changed = true;
                    }
                }
            }
        }
    }
    for (std::vector<triple_t>& list : lists)
    {
        for (triple_t t : list)
        {
            // With separate bounds switched off, lower 3 and upper 8 become 8 and 8, while the
            // hidden clock keeps 3 and 8.
            if (!extrapolateLU && int32_t(t.clock) != hiddenClock)
            {
                t.lower = t.upper = std::max(t.lower, t.upper);
            }
            luBounds.push_back(t);
        }
        offsets.push_back(uint32_t(luBounds.size()));
    }

    // The reference clock's bounds are the larger of 0 and its triples': a
    // triple for it leaves the bounds to be gathered afresh for every state.
    std::vector<ClockOwner> owners(clockCount);
    bool referenceBounded = false;
    for (const base::Pointer<Process>& process : system->processes)
    {
        for (const Location* l : process->locations)
        {
            for (uint32_t n = offsets[size_t(l->id)]; n < offsets[size_t(l->id) + 1]; ++n)
            {
                owners[luBounds[n].clock].add(process->id);
                referenceBounded = referenceBounded || luBounds[n].clock == 0;
            }
        }
    }
    // The rows carry no entry for clock 0, so on the quick path its bounds stay at the 0 set
    // above.
    ownedClocks = allOwned(owners) && !referenceBounded;
    // As in LocalExtrapolationFilter: a row per location with each clock of
    // its process, at what the maximum over the processes gives it.
    std::vector<std::vector<uint32_t>> owned(processCount);
    for (uint32_t k = 1; k < clockCount; ++k)
    {
        const int32_t owner = owners[k].process();
        if (owner >= 0 && uint32_t(owner) < processCount)
        {
            owned[size_t(owner)].push_back(k);
        }
    }
    const std::vector<int32_t> processOf = processOfLocations(*system);
    for (uint32_t id = 0; id < system->locationTable.size(); ++id)
    {
        const int32_t process = processOf[id];
        if (process >= 0 && uint32_t(process) < processCount)
        {
            for (uint32_t k : owned[size_t(process)])
            {
                // Starts from minus infinity so that a clock with no triple in this location still
                // gets an entry, which clears what the process's previous location left behind.
                triple_t row{k, EXTRAPOLATION_MINUS_INF, EXTRAPOLATION_MINUS_INF};
                for (uint32_t n = offsets[id]; n < offsets[id + 1]; ++n)
                {
                    if (luBounds[n].clock == k)
                    {
                        // The floor matches the value the slower path in tryPut() starts from, so
                        // both give equal bounds.
                        row.lower = std::max(EXTRAPOLATION_MINUS_INF, luBounds[n].lower);
                        row.upper = std::max(EXTRAPOLATION_MINUS_INF, luBounds[n].upper);
                    }
                }
                rows.push_back(row);
            }
        }
        rowOffsets.push_back(uint32_t(rows.size()));
    }
    shown.assign(processCount, nullptr);
}

void LULocalExtrapolationFilter::followLocations(const SymbolicState* state)
{
    assert(state->processCount == shown.size());
    int32_t* __restrict lo = lower.data();
    int32_t* __restrict up = upper.data();
    const triple_t* row = rows.data();
    const uint32_t* offset = rowOffsets.data();
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        const Location* l = state->locations[p];
        if (l == shown[p])
        {
            continue;
        }
        // The row covers every clock the process bounds: what the old
        // location set is overwritten.
        const size_t id = size_t(l - firstLocation);
        // Both vectors are written from the same entry, so a clock's lower and upper bound always
        // stem from the same location.
        for (uint32_t n = offset[id]; n < offset[id + 1]; ++n)
        {
            lo[row[n].clock] = row[n].lower;
            up[row[n].clock] = row[n].upper;
        }
        shown[p] = l;
    }
}

bool LULocalExtrapolationFilter::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    if (ownedClocks)
    {
        followLocations(state);
        state->zone.extrapolateLowerUpperBounds(lower.data(), upper.data());
        return sink->tryPut(pair);
    }
    // Nothing is carried over from the previous state on this path: the vectors are reset and
    // gathered again from all processes.
    lower[0] = upper[0] = 0;
    std::fill(lower.begin() + 1, lower.end(), EXTRAPOLATION_MINUS_INF);
    std::fill(upper.begin() + 1, upper.end(), EXTRAPOLATION_MINUS_INF);
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        const size_t id = size_t(state->locations[p] - firstLocation);
        for (uint32_t n = offsets[id]; n < offsets[id + 1]; ++n)
        {
            const triple_t& t = luBounds[n];
            // The maxima are taken separately: (2, 9) from one process and (6, 4) from another
            // give lower 6 and upper 9.
            lower[t.clock] = std::max(lower[t.clock], t.lower);
            upper[t.clock] = std::max(upper[t.clock], t.upper);
        }
    }
    state->zone.extrapolateLowerUpperBounds(lower.data(), upper.data());
    return sink->tryPut(pair);
}
