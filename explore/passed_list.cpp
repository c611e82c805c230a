#include "explore/passed_list.h"

#include "explore/zone_signature.h"
#include "model/symbolic_state.h"
#include "pipeline/properties.h"

SimplePassedList::SimplePassedList(StateSet<Key>* set) : set(set)
{
}

SimplePassedList::~SimplePassedList()
{
    delete set;
}

namespace
{
    // Runs f on a state holding one matrix of the zone at a time; f answers
    // whether to go on. A zone of one matrix (or none) is the state itself.
    template <class F>
    bool eachMatrix(SymbolicState* state, F f)
    {
        if (state->zone.size() <= 1)
        {
            return f(state);
        }
        StateGuard part(state->clone());
        const dbm::fed_t whole = state->zone;
        for (const dbm::fdbm_t* node = whole.head(); node != nullptr; node = node->next)
        {
            part->zone.assignDbm(node->matrix);
            if (!f(part.get()))
            {
                return false;
            }
        }
        return true;
    }
}

bool SimplePassedList::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    StateGuard guard(state);
    // Liveness checks offer unions of matrices: the pair is dropped only
    // when every one of them is covered.
    const bool covered =
        eachMatrix(state, [this](SymbolicState* part) { return set->containsState(part); });
    if (covered)
    {
        return false;
    }
    guard.handOn();
    sink->tryPut(pair);
    return true;
}

void SimplePassedList::insert(SymbolicState* state)
{
    eachMatrix(state, [this](SymbolicState* part) {
        Key key = nullptr;
        set->insertState(part, false, key, false);
        return true;
    });
}

void SimplePassedList::clear()
{
    set->sweep();
}

// --- PassedStateSet ----------------------------------------------------------

namespace
{
    /** Below this many rows a lookup compares every zone without signatures. */
    const size_t signatureRows = 8;
}

void PassedStateSet::Part::erase(size_t r)
{
    const size_t last = zones.size() - 1;
    lowWords[r] = lowWords[last];
    highWords[r] = highWords[last];
    zones[r] = zones[last];
    costs[r] = costs[last];
    lowWords.pop_back();
    highWords.pop_back();
    zones.pop_back();
    costs.pop_back();
}

void PassedStateSet::Part::reserve(size_t rows)
{
    lowWords.reserve(rows);
    highWords.reserve(rows);
    zones.reserve(rows);
    costs.reserve(rows);
}

PassedStateSet::PassedStateSet() = default;

PassedStateSet::~PassedStateSet()
{
    sweep();
}

void PassedStateSet::setProperty(const int* key, const void* value)
{
    if (key == verifier::REDUCE && value != nullptr && count > 0)
    {
        // The held zones name the present storages: the new kind waits for
        // an empty set, as the entries of the base set make it wait.
        reduce = *static_cast<const bool*>(value);
        AbstractStateSet::setProperty(key, value);
        return;
    }
    StorageStateSet::setProperty(key, value);
}

uint32_t PassedStateSet::keyHash(const StateParts& state)
{
    // The table is this set's own: a multiply-and-fold per word mixes
    // enough for it, at a fraction of the cost of the shared hash.
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        const uint32_t id = uint32_t(state.locations[p]->id);
        ids[p] = id;
        h = (h ^ id) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    const uint32_t* integers = reinterpret_cast<const uint32_t*>(state.integers);
    for (uint32_t k = 0; k < shape.integers; ++k)
    {
        h = (h ^ integers[k]) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    return uint32_t(h);
}

bool PassedStateSet::sameKey(const Part& part, const StateParts& state) const
{
    const uint32_t* key = part.key.data();
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        if (key[p] != ids[p])
        {
            return false;
        }
    }
    const uint32_t* integers = reinterpret_cast<const uint32_t*>(state.integers);
    return std::equal(integers, integers + shape.integers, key + shape.processes);
}

PassedStateSet::Part* PassedStateSet::findPart(uint32_t hash, const StateParts& state) const
{
    if (parts == 0)
    {
        return nullptr;
    }
    const size_t mask = slots.size() - 1;
    for (size_t k = home(hash, mask);; k = (k + 1) & mask)
    {
        Part* part = slots[k];
        if (part == nullptr)
        {
            return nullptr;
        }
        if (part->hash == hash && sameKey(*part, state))
        {
            return part;
        }
    }
}

PassedStateSet::Part* PassedStateSet::makePart(uint32_t hash, const StateParts& state)
{
    if (2 * (parts + 1) > slots.size())
    {
        const size_t n = std::max(size_t(64), 2 * slots.size());
        std::vector<Part*> grown(n, nullptr);
        for (Part* part : slots)
        {
            if (part != nullptr)
            {
                size_t k = home(part->hash, n - 1);
                while (grown[k] != nullptr)
                {
                    k = (k + 1) & (n - 1);
                }
                grown[k] = part;
            }
        }
        slots.swap(grown);
    }
    Part* part = new Part();
    part->hash = hash;
    part->key.assign(ids.begin(), ids.begin() + shape.processes);
    const uint32_t* integers = reinterpret_cast<const uint32_t*>(state.integers);
    part->key.insert(part->key.end(), integers, integers + shape.integers);
    const size_t mask = slots.size() - 1;
    size_t k = home(hash, mask);
    while (slots[k] != nullptr)
    {
        k = (k + 1) & mask;
    }
    slots[k] = part;
    ++parts;
    return part;
}

uint32_t PassedStateSet::insertState(StateParts& state, bool lock, Key& key, bool persist)
{
    // A passed list records states only: no key, no lock, nothing persistent.
    (void)lock;
    (void)key;
    (void)persist;
    makeStorages();
    const encbound_t* m = soleMatrix(state);
    const uint32_t dim = shape.dimension;
    const uint32_t hash = keyHash(state);
    const ZoneSignature s = ZoneSignature::of(m, dim);
    Part* part = findPart(hash, state);
    if (part == nullptr)
    {
        part = makePart(hash, state);
    }
    // No row covers another, so a row the state covers and a row covering
    // the state are never there together: the answer and the rows left do not
    // depend on the order of the rows. Downwards, past the rows whose
    // signatures set them apart; a removal moves an examined row into the gap.
    for (size_t r = part->zones.size();
         (r = lastComparable(part->lowWords.data(), part->highWords.data(), r, s)) != size_t(-1);)
    {
        const ZoneSignature row{part->lowWords[r], part->highWords[r]};
        const int32_t cost = part->costs[r];
        int rel;
        if (!row.mayLieInside(s))
        {
            rel = zones->inside(m, dim, part->zones[r]) ? DBM_SUBSET : DBM_DIFFERENT;
        }
        else if (state.cost >= cost && zones->inside(m, dim, part->zones[r]))
        {
            return 0;
        }
        else
        {
            rel = zones->relation(m, dim, part->zones[r]);
        }
        const int rule = addRule(rel, state.cost, cost);
        if (rule == 1)
        {
            return 0;
        }
        if (rule == REMOVE_ENTRY)
        {
            zones->releaseZone(part->zones[r]);
            part->erase(r);
            --count;
        }
    }
    if (part->zones.size() == part->zones.capacity())
    {
        part->reserve(part->zones.size() + part->zones.size() / 4 + 4);
    }
    part->zones.push_back(zones->storeZone(m, dim, state.zone->hash()));
    part->lowWords.push_back(s.lowWord);
    part->highWords.push_back(s.highWord);
    part->costs.push_back(state.cost);
    ++count;
    return STATE_STORED;
}

bool PassedStateSet::containsState(StateParts& state)
{
    const Part* part = findPart(keyHash(state), state);
    if (part == nullptr)
    {
        return false;
    }
    const encbound_t* m = soleMatrix(state);
    const uint32_t dim = shape.dimension;
    const size_t rows = part->zones.size();
    if (rows < signatureRows)
    {
        for (size_t r = 0; r < rows; ++r)
        {
            if (state.cost >= part->costs[r] && zones->inside(m, dim, part->zones[r]))
            {
                return true;
            }
        }
        return false;
    }
    const ZoneSignature s = ZoneSignature::of(m, dim);
    const uint64_t* lowWords = part->lowWords.data();
    const uint64_t* highWords = part->highWords.data();
    for (size_t r = rows; (r = lastIncluding(lowWords, highWords, r, s)) != size_t(-1);)
    {
        if (state.cost >= part->costs[r] && zones->inside(m, dim, part->zones[r]))
        {
            return true;
        }
    }
    return false;
}

void PassedStateSet::sweep()
{
    for (Part*& part : slots)
    {
        if (part == nullptr)
        {
            continue;
        }
        for (storage::zone_handle_t zone : part->zones)
        {
            zones->releaseZone(zone);
        }
        delete part;
        part = nullptr;
    }
    parts = 0;
    count = 0;
    StorageStateSet::sweep();
}

StateSet<void const*>* PassedStateSet::cloneEmpty() const
{
    PassedStateSet* copy = new PassedStateSet();
    copy->setShape(shape);
    copy->reduce = reduce;
    copy->setLocationTable(locationTable);
    return copy;
}

// --- factories ---------------------------------------------------------------

PassedList* makeSimplePassedList()
{
    return new SimplePassedList(new PassedStateSet());
}

PassedList* makeConvexHullPassedList()
{
    return new SimplePassedList(new ConvexHullStateSet());
}
