/*
 * Keeps explored and pending states in one compact store, split over a passed and a waiting
 * canvas, while an order object decides which waiting state comes next. tryPut checks a new state
 * against both canvases, stores it as waiting, queues the address of its record and passes the
 * pair to the sink. tryGet pops such an address and hands out the list itself as the reference,
 * which must be released before the next tryGet. Because the order holds raw addresses, an entry
 * removed while queued keeps its memory until its address is popped.
 */
#include "explore/compact_list.h"

#include "foundation/exceptions.h"
#include "model/symbolic_state.h"
#include "pipeline/properties.h"

#include <cassert>
#include <cstdlib>
#include <new>

namespace
{
    // The memory comes from malloc because the store gives entries back with std::free; the header
    // fields stay unset until CSS::add fills them.
    CSS::Entry* newEntry()
    {
        void* memory = std::malloc(CSS::entryBytes(sizeof(CSSPassedWaitingList::key_t)));
        if (memory == nullptr)
        {
            throw std::bad_alloc();
        }
        return static_cast<CSS::Entry*>(memory);
    }

    CSSPassedWaitingList::key_t* recordOf(CSS::Entry* entry)
    {
        return static_cast<CSSPassedWaitingList::key_t*>(CSS::keyOf(entry));
    }
}

// --- Enum ----------------------------------------------------------------------

CSSPassedWaitingList::Enum::Enum(CSS* store, const CanvasSet& canvases)
    : store(store), canvases(canvases), started(false)
{
}

// The reference handed out is the enumerator itself, so it describes an entry only until the next
// call. The cursor rests on that entry meanwhile, so the entry must not be freed between calls.
bool CSSPassedWaitingList::Enum::tryGet(SymbolicStateReference** reference)
{
    if (!started)
    {
        cursor = store->firstEntry(canvases);
        started = true;
    }
    else if (!cursor.done())
    {
        store->nextEntry(cursor);
    }
    if (cursor.done())
    {
        return false;
    }
    *reference = this;
    return true;
}

void CSSPassedWaitingList::Enum::writeTo(SymbolicState* state) const
{
    store->retrieve(cursor.entry, state);
    const key_t* record = recordOf(cursor.entry);
    state->traceId = record->traceId;
    state->tag = uint32_t(record->tag);
}

void CSSPassedWaitingList::Enum::release(bool)
{
}

// --- CSSPassedWaitingList --------------------------------------------------------

CSSPassedWaitingList::CSSPassedWaitingList(CSS* store, StateOrder<Key>* order)
    : store(store), order(order), current(nullptr), held(false)
{
    // Canvas numbers start at 1, so neither can be 0, the number that stands for a removed entry.
    passedCanvas = store->newCanvas();
    waitingCanvas = store->newCanvas();
    searchCanvases.insert(passedCanvas);
    searchCanvases.insert(waitingCanvas);
}

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    try
    {
        clear();
    }
    catch (...)
    {
        // A destructor never throws.
    }
    setCollector(nullptr);
}

void CSSPassedWaitingList::setProperty(const int* key, const void* value)
{
    if (key == verifier::STATISTICS)
    {
        StatisticsCollector* collector = static_cast<StatisticsCollector*>(const_cast<void*>(value));
        setCollector(collector);
        if (collector != nullptr)
        {
            collector->addStatistic({1, this, "Passed/Waiting set", "Size", "states", false, true, 1});
            collector->addStatistic({2, this, "Passed/Waiting set", "Load", "states", false, true, 1});
        }
    }
}

void CSSPassedWaitingList::storeState(Pair* pair, StateGuard& guard, uint32_t hash)
{
    SymbolicState* state = pair->first;
    CSS::Entry* entry = newEntry();
    try
    {
        store->add({hash, state}, waitingCanvas, entry, true);
    }
    catch (...)
    {
        std::free(entry);
        throw;
    }
    key_t* record = recordOf(entry);
    record->traceId = state->traceId;
    record->tag = int32_t(state->tag);
    order->add(state, record);
    // The record and the order are filled first, since the state is the sink's from here on; the
    // sink's answer is ignored.
    guard.handOn();
    sink->tryPut(pair);
}

bool CSSPassedWaitingList::tryPut(Pair* pair)
{
    StateGuard guard(pair->first);
    const uint32_t hash = store->hashOf(pair->first);
    // A waiting entry that the new state covers leaves the store here, yet its address stays in
    // the order until tryGet or clear pops it.
    if (store->covers({hash, pair->first}, searchCanvases, searchCanvases, searchCanvases, true))
    {
        return false;
    }
    storeState(pair, guard, hash);
    return true;
}

bool CSSPassedWaitingList::tryGet(SymbolicStateReference** reference)
{
    assert(!held && "tryGet before the last taken state was released");
    Key key;
    while (order->remove(key))
    {
        key_t* record = static_cast<key_t*>(const_cast<void*>(key));
        CSS::Entry* entry = CSS::entryOf(record);
        if ((entry->canvas & CSS::CANVAS_BITS) == waitingCanvas)
        {
            current = record;
            held = true;
            *reference = this;
            return true;
        }
        store->unmark(entry);   // frees an entry removed while it waited
    }
    return false;
}

void CSSPassedWaitingList::writeTo(SymbolicState* state) const
{
    store->retrieve(CSS::entryOf(current), state);
    state->traceId = current->traceId;
    state->tag = uint32_t(current->tag);
}

void CSSPassedWaitingList::release(bool remove)
{
    assert(held && "release of a reference that is not held");
    held = false;
    CSS::Entry* entry = CSS::entryOf(current);
    if (remove)
    {
        store->remove(entry);   // kept for the mark ...
    }
    else
    {
        // A kept entry only loses its mark in unmark, so a later removal from the passed canvas
        // frees it at once.
        store->moveToCanvas(entry, passedCanvas);
    }
    store->unmark(entry);       // ... and freed here
}

// A state taken by tryGet still counts as waiting until release moves or removes it.
int CSSPassedWaitingList::getSize() const
{
    return store->count(waitingCanvas);
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate() const
{
    return new Enum(store.getPointer(), searchCanvases);
}

bool CSSPassedWaitingList::lookup(SymbolicState* state)
{
    const uint32_t hash = store->hashOf(state);
    if (store->covers({hash, state}, searchCanvases, searchCanvases, searchCanvases, false))
    {
        return false;
    }
    CSS::Entry* entry = newEntry();
    try
    {
        // Never queued, so no mark: a later removal frees it.
        store->add({hash, state}, passedCanvas, entry, false);
    }
    catch (...)
    {
        std::free(entry);
        throw;
    }
    key_t* record = recordOf(entry);
    record->traceId = state->traceId;
    record->tag = int32_t(state->tag);
    return true;
}

void CSSPassedWaitingList::clear()
{
    if (held)
    {
        release(false);
    }
    Key key;
    // Popping the addresses clears the marks of live entries and frees those already removed, so
    // clearCanvases can free the rest directly.
    while (order->remove(key))
    {
        store->unmark(CSS::entryOf(key));
    }
    store->clearCanvases(searchCanvases, 0);
}

int CSSPassedWaitingList::getNumberOfStates() const
{
    return store->count(passedCanvas) + store->count(waitingCanvas);
}

int CSSPassedWaitingList::getStatistic(int id) const
{
    switch (id)
    {
    case 1:
        return getNumberOfStates();
    case 2:
        return getSize();
    default:
        throw Bug("Unknown statistics ID");
    }
}

// --- CHPassedWaitingList -----------------------------------------------------------

bool CHPassedWaitingList::tryPut(Pair* pair)
{
    StateGuard guard(pair->first);
    SymbolicState* state = pair->first;
    const uint32_t hash = store->hashOf(state);
    CSS::Cursor found = store->findEqual({hash, state}, searchCanvases);
    if (!found.done())
    {
        const int rel = store->relation(state, found.entry);
        if (rel == 2 || rel == 3)
        {
            return false;   // the stored zone includes the state's
        }
        // The hull reads the entry's zone, so it has to come before remove. With x in 0..2 stored
        // and x in 4..6 arriving, the state is widened to 0..6 and replaces the entry. Relation 1
        // needs no hull, as the state's zone already includes the stored one. The hash stays
        // valid, because it covers only locations and integers.
        if (rel == 0)
        {
            store->convexHull(state, found.entry);
        }
        store->remove(found.entry);
    }
    storeState(pair, guard, hash);
    return true;
}
