/*
 * Files each stored state as an entry in a hash table under the hash of its locations and
 * integers, while the storages keep the vectors and zones behind handles. A canvas word tells
 * which group the entry belongs to, and the counts follow it through add, move and remove. The
 * word's top bit marks an entry whose address a caller still holds: remove then leaves the memory
 * to unmark, and otherwise frees it. Equality searches stay in one bucket chain, whereas
 * enumeration goes through the buckets in turn. The ids and scratch buffers are shared, so calls
 * that use them must not overlap.
 */
#include "explore/compact_store.h"

#include "explore/state_parts.h"
#include "foundation/exceptions.h"
#include "foundation/hash.h"
#include "model/symbolic_state.h"

#include <algorithm>
#include <cstdlib>

CanvasSet::CanvasSet(std::initializer_list<uint32_t> list)
{
    for (uint32_t c : list)
    {
        insert(c);
    }
}

void CanvasSet::insert(uint32_t canvas)
{
    auto at = std::lower_bound(canvases.begin(), canvases.end(), canvas);
    if (at == canvases.end() || *at != canvas)
    {
        canvases.insert(at, canvas);
    }
}

// The counts start with a slot for canvas 0, so that each number newCanvas gives out is also its
// index there.
CSS::CSS(bool reduce, const LocationTable& locations)
    : nextCanvas(1),
      integerCount(registryShape(0).integers),
      metaCount(registryShape(0).metas),
      dimension(registryShape(0).dimension),
      locationBase(locations.size() == 0 ? nullptr : &locations.at(0)),
      allocator(new base::DataAllocator()),
      counts(1, -1),
      scratch(size_t(dimension) * dimension)
{
    discrete = storage::createDiscreteStorage(allocator.getPointer(), 0, reduce ? 1 : 0);
    zones = storage::createZoneStorage(allocator.getPointer(), 0, reduce ? 4 : 2);
}

// An entry removed while queued is no longer in the table, so this loop does not reach it; its
// holder has to free it through unmark.
CSS::~CSS()
{
    for (uint32_t b = 0; b < table.bucketCount; ++b)
    {
        HashTable::Node* node = table.buckets[b];
        while (node != nullptr)
        {
            Entry* entry = static_cast<Entry*>(node);
            node = node->next;
            releaseHandles(entry);
            std::free(entry);
        }
    }
    table.clear();
}

uint32_t CSS::newCanvas()
{
    counts.push_back(0);
    return nextCanvas++;
}

// Meta values are left out of the hash, and equalDiscrete ignores them too, so states that differ
// only in metas share one discrete part.
uint32_t CSS::hashOf(const SymbolicState* state)
{
    if (ids.size() < state->processCount)
    {
        ids.resize(state->processCount);
    }
    return hashDiscrete(state->locations, state->processCount, state->integers.values, integerCount, ids.data());
}

// The result points into the state's own zone, so it holds only while that zone is unchanged.
const encbound_t* CSS::soleMatrix(const SymbolicState* state) const
{
    const dbm::fed_t& zone = state->zone;
    if (zone.size() != 1)
    {
        throw Bug("A stored state needs a zone of exactly one matrix");
    }
    if (zone.getDimension() != dimension)
    {
        throw Bug("The zone of a state does not match the dimension of its store");
    }
    return zone.head()->matrix.getMatrix();
}

void CSS::add(const HashedState& s, uint32_t canvas, Entry* entry, bool queued)
{
    SymbolicState* state = s.state;
    // The zone is checked before any handle is taken, so a Bug thrown here leaves only the entry's
    // memory for the caller to free.
    const encbound_t* m = soleMatrix(state);
    // Location vectors as indices into the table, as the state sets keep them.
    if (ids.size() < state->processCount)
    {
        ids.resize(state->processCount);
    }
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        ids[p] = uint32_t(state->locations[p]->id);
    }
    entry->locations = discrete->storeRelative(state->locations, state->processCount, locationBase,
                                               jenkinsHash(ids.data(), state->processCount, 0));
    entry->integers = discrete->storeInts(
        state->integers.values, integerCount,
        jenkinsHash(reinterpret_cast<const uint32_t*>(state->integers.values), integerCount, 0));
    entry->metas = discrete->storeInts(
        state->metas.values, metaCount,
        jenkinsHash(reinterpret_cast<const uint32_t*>(state->metas.values), metaCount, 0));
    entry->zone = zones->storeZone(m, dimension, state->zone.hash(0));
    entry->cost = state->getCost();
    entry->canvas = (canvas & CANVAS_BITS) | (queued ? QUEUED : 0u);
    entry->hash = s.hash;
    table.insert(entry);
    ++counts[canvas];
}

void CSS::releaseHandles(Entry* entry)
{
    discrete->releaseHandle(entry->locations);
    discrete->releaseHandle(entry->integers);
    discrete->releaseHandle(entry->metas);
    zones->releaseZone(entry->zone);
}

// The count is lowered first because the canvas word, which names the canvas, may be overwritten
// below. For 0x80000002 the count of canvas 2 drops and the word becomes 0x80000000; for a plain 2
// the memory is freed and the pointer is dead afterwards.
void CSS::remove(Entry* entry)
{
    --counts[entry->canvas & CANVAS_BITS];
    table.remove(entry);
    releaseHandles(entry);
    if (entry->canvas & QUEUED)
    {
        entry->canvas = QUEUED;   // canvas 0: removed, its holder frees it
    }
    else
    {
        std::free(entry);
    }
}

void CSS::moveToCanvas(Entry* entry, uint32_t canvas)
{
    if (canvas == 0)
    {
        remove(entry);
        return;
    }
    // The entry stays in its bucket, which depends on the hash and not on the canvas. Moving
    // 0x80000002 to canvas 1 gives 0x80000001, so the queued mark survives.
    --counts[entry->canvas & CANVAS_BITS];
    entry->canvas = (entry->canvas & QUEUED) | (canvas & CANVAS_BITS);
    ++counts[canvas];
}

// To be called once for each queued entry, when its address leaves the queue; a second call on a
// removed entry would free it twice.
void CSS::unmark(Entry* entry)
{
    if ((entry->canvas & CANVAS_BITS) == 0)
    {
        std::free(entry);
    }
    else
    {
        entry->canvas &= CANVAS_BITS;
    }
}

void CSS::clearCanvases(const CanvasSet& canvases, uint32_t target)
{
    for (uint32_t b = 0; b < table.bucketCount; ++b)
    {
        HashTable::Node* node = table.buckets[b];
        while (node != nullptr)
        {
            Entry* entry = static_cast<Entry*>(node);
            // The link is read first, because a move to canvas 0 may free the entry.
            node = node->next;
            if (canvases.contains(entry->canvas & CANVAS_BITS))
            {
                moveToCanvas(entry, target);
            }
        }
    }
}

bool CSS::equalDiscrete(const Entry* entry, const SymbolicState* state) const
{
    return discrete->equalRelative(state->locations, state->processCount, locationBase, entry->locations) &&
           discrete->equalInts(state->integers.values, integerCount, entry->integers);
}

// The cursor keeps the address of the canvas set, so the set must outlive the walk.
CSS::Cursor CSS::findEqual(const HashedState& s, const CanvasSet& canvases)
{
    Cursor cursor;
    cursor.canvases = &canvases;
    cursor.hash = s.hash;
    for (HashTable::Node* node = table.buckets[table.index(s.hash)]; node != nullptr; node = node->next)
    {
        Entry* entry = static_cast<Entry*>(node);
        if (entry->hash == s.hash && canvases.contains(entry->canvas & CANVAS_BITS) &&
            equalDiscrete(entry, s.state))
        {
            cursor.entry = entry;
            cursor.locations = entry->locations;
            cursor.integers = entry->integers;
            return cursor;
        }
    }
    return cursor;
}

void CSS::nextEqual(Cursor& cursor)
{
    // Hash-consed handles are equal exactly when the vectors are.
    HashTable::Node* node = cursor.entry->next;
    cursor.entry = nullptr;
    for (; node != nullptr; node = node->next)
    {
        Entry* entry = static_cast<Entry*>(node);
        if (entry->hash == cursor.hash && cursor.canvases->contains(entry->canvas & CANVAS_BITS) &&
            entry->locations == cursor.locations && entry->integers == cursor.integers)
        {
            cursor.entry = entry;
            return;
        }
    }
}

// An entry that already matches is kept, which is why nextEntry steps on before calling this.
// After the last bucket the entry is null, and done reports the end.
void CSS::skipToCanvas(Cursor& cursor)
{
    while (true)
    {
        for (; cursor.entry != nullptr; cursor.entry = static_cast<Entry*>(cursor.entry->next))
        {
            if (cursor.canvases->contains(cursor.entry->canvas & CANVAS_BITS))
            {
                return;
            }
        }
        if (++cursor.bucket >= table.bucketCount)
        {
            return;
        }
        cursor.entry = static_cast<Entry*>(table.buckets[cursor.bucket]);
    }
}

CSS::Cursor CSS::firstEntry(const CanvasSet& canvases)
{
    Cursor cursor;
    cursor.canvases = &canvases;
    cursor.bucket = 0;
    cursor.entry = static_cast<Entry*>(table.buckets[0]);
    skipToCanvas(cursor);
    return cursor;
}

void CSS::nextEntry(Cursor& cursor)
{
    cursor.entry = static_cast<Entry*>(cursor.entry->next);
    skipToCanvas(cursor);
}

// Relation 2 means that the entry's zone is larger, 3 that both are equal and 1 that the state's
// is larger. Take a state of cost 5 and entries that are both covering and removable: an equal
// zone stored at cost 5 covers the state, but one stored at 7 is removed. A smaller zone stored at
// 7 is removed as well, while one stored at 3 stays because it is cheaper.
bool CSS::covers(const HashedState& s, const CanvasSet& removable, const CanvasSet& covering,
                 const CanvasSet& searched, bool stop)
{
    Cursor cursor = findEqual(s, searched);
    bool result = false;
    const int32_t cost = s.state->getCost();
    while (!cursor.done())
    {
        Entry* e = cursor.entry;
        nextEqual(cursor);   // before e may be removed
        const int rel = relation(s.state, e);
        const uint32_t canvas = e->canvas & CANVAS_BITS;
        const bool inC = covering.contains(canvas);
        const bool inR = removable.contains(canvas);
        bool covered = false;
        switch (rel)
        {
        case 2:
            covered = inC && e->cost <= cost;
            break;
        case 3:
            if (inC && e->cost <= cost)
            {
                covered = true;
            }
            else if (inR)
            {
                remove(e);
            }
            break;
        case 1:
            if (inR && e->cost >= cost)
            {
                remove(e);
            }
            break;
        default:
            break;
        }
        if (covered)
        {
            if (stop)
            {
                return true;
            }
            result = true;
        }
    }
    return result;
}

int CSS::relation(SymbolicState* state, const Entry* entry)
{
    return zones->relation(soleMatrix(state), dimension, entry->zone);
}

// The hull is built in scratch and then assigned, so the state's matrix is not overwritten while
// it is being computed; the entry keeps its own zone.
void CSS::convexHull(SymbolicState* state, const Entry* entry)
{
    std::copy(soleMatrix(state), soleMatrix(state) + scratch.size(), scratch.begin());
    zones->convexHull(scratch.data(), dimension, entry->zone);
    state->zone.assignMatrix(scratch.data());
}

// The cost is not written to the state, and the trace id and tag are left to the caller, whose
// record holds them.
void CSS::retrieve(const Entry* entry, SymbolicState* state)
{
    discrete->decodeRelative(state->locations, entry->locations, locationBase);
    discrete->decodeInts(state->integers.values, entry->integers);
    discrete->decodeInts(state->metas.values, entry->metas);
    zones->decodeZone(scratch.data(), entry->zone);
    if (state->zone.getDimension() != dimension)
    {
        state->zone.setEmptyWithDimension(dimension);
    }
    state->zone.assignMatrix(scratch.data());
}

// Only addresses are compared and the given entry is not dereferenced, so it may already have been
// freed. The empty set matches every canvas.
bool CSS::contains(const HashedState& s, const Entry* entry)
{
    CanvasSet every;
    for (Cursor c = findEqual(s, every); !c.done(); nextEqual(c))
    {
        if (c.entry == entry)
        {
            return true;
        }
    }
    return false;
}
