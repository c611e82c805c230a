#include "explore/passed_list.h"

#include "explore/zone_signature.h"
#include "model/symbolic_state.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cassert>
#include <new>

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

void PassedStateSet::Part::resize(uint32_t n)
{
    // Each array moves to its offset in the new room.
    const size_t chunkWords = chunksOf(n);
    const size_t bytes = size_t(n) * (2 * sizeof(uint64_t) + sizeof(storage::zone_handle_t)) +
                         2 * chunkWords * sizeof(uint64_t);
    void* grown = ::operator new(bytes);
    uint64_t* lows = static_cast<uint64_t*>(grown);
    storage::zone_handle_t* handles = reinterpret_cast<storage::zone_handle_t*>(lows + 2 * size_t(n));
    uint64_t* commonLows = reinterpret_cast<uint64_t*>(handles + n);
    std::copy(lowWords(), lowWords() + rows, lows);
    std::copy(highWords(), highWords() + rows, lows + n);
    std::copy(zones(), zones() + rows, handles);
    std::copy(chunkLows(), chunkLows() + chunks(), commonLows);
    std::copy(chunkHighs(), chunkHighs() + chunks(), commonLows + chunkWords);
    ::operator delete(block);
    block = grown;
    room = n;
}

void PassedStateSet::Part::summarize(size_t c)
{
    const size_t first = c * chunkRows;
    const size_t end = std::min(size_t(rows), first + chunkRows);
    uint64_t low = ~uint64_t(0);
    uint64_t high = ~uint64_t(0);
    for (size_t r = first; r < end; ++r)
    {
        low &= lowWords()[r];
        high &= highWords()[r];
    }
    chunkLows()[c] = low;
    chunkHighs()[c] = high;
}

void PassedStateSet::Part::push(const ZoneSignature& s, storage::zone_handle_t zone, int32_t rowCost)
{
    if (rows == room)
    {
        // An eighth more: a part keeps few rows past its last growth, and
        // the rows are most of the set's memory.
        resize(rows + rows / 8 + 4);
    }
    lowWords()[rows] = s.lowWord;
    highWords()[rows] = s.highWord;
    zones()[rows] = zone;
    const size_t c = rows / chunkRows;
    if (rows % chunkRows == 0)
    {
        chunkLows()[c] = s.lowWord;
        chunkHighs()[c] = s.highWord;
    }
    else
    {
        chunkLows()[c] &= s.lowWord;
        chunkHighs()[c] &= s.highWord;
    }
    if (rowCost != 0 || !costs.empty())
    {
        // The rows before the first cost other than 0 are at cost 0.
        costs.resize(rows, 0);
        costs.push_back(rowCost);
    }
    ++rows;
}

void PassedStateSet::Part::erase(size_t r)
{
    const size_t last = rows - 1;
    lowWords()[r] = lowWords()[last];
    highWords()[r] = highWords()[last];
    zones()[r] = zones()[last];
    if (!costs.empty())
    {
        costs[r] = costs[last];
        costs.pop_back();
    }
    --rows;
    // The chunk of r has a new row, the last chunk one row less.
    if (rows % chunkRows != 0)
    {
        summarize(rows / chunkRows);
    }
    if (r < rows)
    {
        summarize(r / chunkRows);
    }
    // Removals leave room a part may never fill again: below half of it,
    // the room shrinks to what growth would have left.
    if (room > 16 && rows < room / 2)
    {
        resize(rows + rows / 8 + 4);
    }
}

PassedStateSet::PassedStateSet()
{
    // No entry ever lives in the set's allocator: the zone storage gets one
    // when the set makes its own.
    allocator = nullptr;
}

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
    if (zones.isNull())
    {
        sharedZones = false;
    }
}

void PassedStateSet::makeZoneStorage()
{
    if (!zones.isNull())
    {
        return;
    }
    // A fresh allocator leaves the memory of dropped storages behind.
    allocator = new base::DataAllocator();
    zones = storage::createZoneStorage(allocator.getPointer(), -1, reduce ? 4 : 2);
    sharedZones = false;
}

void PassedStateSet::prepare()
{
    makeZoneStorage();
}

void PassedStateSet::shareZoneStorage(storage::ZoneStorage* shared)
{
    assert(count == 0 && "a zone storage shared with a set that holds zones");
    zones = shared;
    sharedZones = shared != nullptr;
    if (sharedZones)
    {
        allocator = nullptr;
    }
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
    const uint32_t* key = part.key();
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
        const Slot& slot = slots[k];
        if (slot.part == nullptr)
        {
            return nullptr;
        }
        if (slot.hash == hash && sameKey(*slot.part, state))
        {
            return slot.part;
        }
    }
}

PassedStateSet::Part* PassedStateSet::makePart(uint32_t hash, const StateParts& state)
{
    if (2 * (parts + 1) > slots.size())
    {
        const size_t n = std::max(size_t(64), 2 * slots.size());
        std::vector<Slot> grown(n, Slot{0, nullptr});
        for (const Slot& slot : slots)
        {
            if (slot.part != nullptr)
            {
                size_t k = home(slot.hash, n - 1);
                while (grown[k].part != nullptr)
                {
                    k = (k + 1) & (n - 1);
                }
                grown[k] = slot;
            }
        }
        slots.swap(grown);
    }
    const uint32_t keyWords = shape.processes + shape.integers;
    Part* part = new (::operator new(sizeof(Part) + keyWords * sizeof(uint32_t))) Part(hash);
    uint32_t* key = part->key();
    std::copy(ids.begin(), ids.begin() + shape.processes, key);
    const uint32_t* integers = reinterpret_cast<const uint32_t*>(state.integers);
    std::copy(integers, integers + shape.integers, key + shape.processes);
    const size_t mask = slots.size() - 1;
    size_t k = home(hash, mask);
    while (slots[k].part != nullptr)
    {
        k = (k + 1) & mask;
    }
    slots[k] = Slot{hash, part};
    ++parts;
    return part;
}

void PassedStateSet::freePart(Part* part)
{
    const storage::zone_handle_t* handles = part->zones();
    for (uint32_t r = 0; r < part->rows; ++r)
    {
        zones->releaseZone(handles[r]);
    }
    part->~Part();
    ::operator delete(part);
}

uint32_t PassedStateSet::insertState(StateParts& state, bool lock, Key& key, bool persist)
{
    // A passed list records states only: no key, no lock, nothing persistent.
    (void)lock;
    (void)key;
    (void)persist;
    makeZoneStorage();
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
    for (size_t r = part->rows; (r = lastComparable(part->lowWords(), part->highWords(), r, s)) != size_t(-1);)
    {
        const ZoneSignature row{part->lowWords()[r], part->highWords()[r]};
        const int32_t cost = part->cost(r);
        const storage::zone_handle_t zone = part->zones()[r];
        int rel;
        if (!row.mayLieInside(s))
        {
            rel = zones->inside(m, dim, zone) ? DBM_SUBSET : DBM_DIFFERENT;
        }
        else if (state.cost >= cost && zones->inside(m, dim, zone))
        {
            return 0;
        }
        else
        {
            rel = zones->relation(m, dim, zone);
        }
        const int rule = addRule(rel, state.cost, cost);
        if (rule == 1)
        {
            return 0;
        }
        if (rule == REMOVE_ENTRY)
        {
            zones->releaseZone(zone);
            part->erase(r);
            --count;
        }
    }
    part->push(s, zones->storeZone(m, dim, state.zone->hash()), state.cost);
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
    const size_t rows = part->rows;
    const storage::zone_handle_t* handles = part->zones();
    if (rows < signatureRows)
    {
        for (size_t r = 0; r < rows; ++r)
        {
            if (state.cost >= part->cost(r) && zones->inside(m, dim, handles[r]))
            {
                return true;
            }
        }
        return false;
    }
    const ZoneSignature s = ZoneSignature::of(m, dim);
    const uint64_t* lowWords = part->lowWords();
    const uint64_t* highWords = part->highWords();
    const uint64_t* chunkLows = part->chunkLows();
    const uint64_t* chunkHighs = part->chunkHighs();
    // The chunks' common bits are signatures of their own: the chunks
    // whose bits may include the state's are found by the same scan.
    for (size_t c = part->chunks(); (c = lastIncluding(chunkLows, chunkHighs, c, s)) != size_t(-1);)
    {
        // A chunk is too short for the wide scan to pay.
        const size_t first = c * Part::chunkRows;
        for (size_t r = std::min(rows, first + Part::chunkRows); r-- > first;)
        {
            if (s.mayLieInside(ZoneSignature{lowWords[r], highWords[r]}) && state.cost >= part->cost(r) &&
                zones->inside(m, dim, handles[r]))
            {
                return true;
            }
        }
    }
    return false;
}

void PassedStateSet::sweep()
{
    for (Slot& slot : slots)
    {
        if (slot.part != nullptr)
        {
            freePart(slot.part);
            slot.part = nullptr;
        }
    }
    parts = 0;
    count = 0;
    if (sharedZones)
    {
        // The other set's storage, and the memory behind it, is not held
        // past the states that needed it.
        zones = nullptr;
        sharedZones = false;
    }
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
