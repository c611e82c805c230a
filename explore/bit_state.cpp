/*
 * Remembers explored states as single bits, at an index hashed from the whole state. The passed
 * list tests the bit in tryPut and sets it only in insert. The passed/waiting list keeps waiting
 * states exactly in a state set, with an order of index and key pairs beside it; tryGet takes the
 * next entry whose bit is clear, and release sets that bit. Each taken state must be released
 * before the next tryGet, and prepare must have made the table before any bit is used.
 */
#include "explore/bit_state.h"

#include "explore/shared_state_set.h"
#include "explore/state_parts.h"
#include "foundation/exceptions.h"
#include "model/symbolic_state.h"
#include "pipeline/properties.h"

#include <cassert>
#include <cstdlib>
#include <memory>
#include <new>

void BitTable::allocate(uint32_t b)
{
    assert(b >= BIT_STATE_MIN_BITS && b <= BIT_STATE_MAX_BITS);
    // The old table goes first, so two never exist side by side. If the allocation below then
    // fails, no table is left.
    free();
    // calloc hands out zeroed pages without touching them, so a large table
    // costs resident memory only where bits are set.
    const size_t count = size_t(1) << (b - 5);
    // 2^b bits make 2^(b-5) words of 32 bits: for b = 27 that is 4194304 words, or 16 MiB.
    uint32_t* fresh = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (fresh == nullptr)
    {
        throw std::bad_alloc();
    }
    words = fresh;
    bits = b;
}

void BitTable::free()
{
    std::free(words);
    words = nullptr;
    bits = 0;
}

void BitTable::clear()
{
    if (words != nullptr)
    {
        const uint32_t b = bits;
        allocate(b);
    }
}

uint32_t bitStateHashBits(uint32_t n)
{
    // Clamps to the supported range: 3 becomes 5 and 40 becomes 32.
    return n < BIT_STATE_MIN_BITS ? BIT_STATE_MIN_BITS : n > BIT_STATE_MAX_BITS ? BIT_STATE_MAX_BITS : n;
}

uint32_t bitStateIndex(const SymbolicState* state, uint32_t bits, std::vector<uint32_t>& ids)
{
    // The scratch vector only grows, so repeated calls with the same process count do not allocate
    // for it again.
    if (ids.size() < state->processCount)
    {
        ids.resize(state->processCount);
    }
    const uint32_t discrete = hashDiscrete(state->locations, state->processCount, state->integers.values,
                                           uint32_t(state->integers.count), ids.data());
    const uint32_t h = state->zone.hash(discrete);
    // Keeps the top bits, so the index is below 2^bits and fits a table allocated with the same
    // number. With 27 bits the shift is 5, and a hash of 0x80000040 gives index 0x04000002.
    return bits >= 32 ? h : h >> (32 - bits);
}

namespace
{
    /** Applies a "verifier:PASSEDSIZE" value: a new size drops the table. */
    void setHashBits(const void* value, uint32_t& hashBits, BitTable& table)
    {
        if (value == nullptr)
        {
            return;
        }
        const uint32_t bits = bitStateHashBits(*static_cast<const uint32_t*>(value));
        // An unchanged size keeps the table with its bits. After a change there is no table until
        // the next prepare allocates one.
        if (bits != hashBits)
        {
            table.free();
            hashBits = bits;
        }
    }
}

// --- BitStatePassedList ------------------------------------------------------

void BitStatePassedList::prepare()
{
    // An existing table is kept with its bits, so explored states stay known across a second
    // prepare; clear is what forgets them.
    if (!table.exists())
    {
        table.allocate(hashBits);
    }
}

void BitStatePassedList::setProperty(const int* key, const void* value)
{
    if (key == verifier::PASSEDSIZE)
    {
        setHashBits(value, hashBits, table);
    }
}

bool BitStatePassedList::tryPut(Pair* pair)
{
    StateGuard guard(pair->first);
    // Only tests the bit. The same state passes again until insert has marked it.
    if (table.test(bitStateIndex(pair->first, hashBits, ids)))
    {
        return false;
    }
    // The sink takes the state over, so the guard must let go of it before the call. The sink's
    // answer is not used: true means only that the state was new here.
    guard.handOn();
    sink->tryPut(pair);
    return true;
}

void BitStatePassedList::insert(SymbolicState* state)
{
    table.set(bitStateIndex(state, hashBits, ids));
}

void BitStatePassedList::clear()
{
    table.clear();
}

BitStatePassedList* makeBitStatePassedList()
{
    return new BitStatePassedList();
}

// --- BitStateHashingPassedWaitingList ----------------------------------------

BitStateHashingPassedWaitingList::BitStateHashingPassedWaitingList(StateSet<Key>* set,
                                                                   StateOrder<indexed_key_t>* order)
    : hashBits(BIT_STATE_DEFAULT_BITS),
      set(set),
      order(order),
      current(0, nullptr),
      costBound(NO_COST_BOUND),
      pruning(nullptr),
      held(false)
{
    members.add(set);
    members.add(order);   // the last added receives broadcasts first
    const bool off = false;
    set->setProperty(verifier::REUSE_KEYS, &off);
}

BitStateHashingPassedWaitingList::~BitStateHashingPassedWaitingList()
{
    table.free();   // first, so that clear does not make a fresh one
    try
    {
        // With the table gone, clear only empties the waiting part. It releases a held state with
        // remove set, which touches no bit.
        clear();
    }
    catch (...)
    {
        // A destructor never throws; what clear could not give back goes
        // with the set's memory.
    }
    setCollector(nullptr);
}

void BitStateHashingPassedWaitingList::setProperty(const int* key, const void* value)
{
    if (key == verifier::REUSE_KEYS)
    {
        // A key carried over to a replacing state would carry the index of
        // the state it replaced.
        const bool off = false;
        // The members receive off whatever value was given.
        CompoundPassedWaitingList::setProperty(key, &off);
        return;
    }
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == verifier::PASSEDSIZE)
    {
        setHashBits(value, hashBits, table);
    }
    else if (key == verifier::STATISTICS)
    {
        StatisticsCollector* collector = static_cast<StatisticsCollector*>(const_cast<void*>(value));
        setCollector(collector);
        if (collector != nullptr)
        {
            // The id 1 registered here is the one getStatistic answers to.
            collector->addStatistic({1, this, "Passed/Waiting set", "Load", "states", false, true, 1});
        }
    }
    else if (key == verifier::MINCOST && value != nullptr)
    {
        costBound = *static_cast<const int32_t*>(value);
    }
    else if (key == verifier::PRUNING)
    {
        pruning = reinterpret_cast<pruning_function_t>(const_cast<void*>(value));
    }
}

void BitStateHashingPassedWaitingList::prepare()
{
    // A reference still held is given back as explored, so that the next tryGet finds none held.
    if (held)
    {
        release(false);
    }
    CompoundPassedWaitingList::prepare();
    if (!table.exists())
    {
        table.allocate(hashBits);
    }
}

bool BitStateHashingPassedWaitingList::tryPut(Pair* pair)
{
    StateGuard guard(pair->first);
    SymbolicState* state = pair->first;
    // Once a cost bound is set, a state whose pruning value reaches it is dropped: with a bound of
    // 10, the value 10 is dropped and 9 is kept.
    if (pruning != nullptr && costBound < NO_COST_BOUND && pruning(state) >= costBound)
    {
        return false;
    }
    Key key = nullptr;
    const uint32_t flags = set->insertState(state, true, key, false);
    // A locked key must get its entry in the order, since the unlocking is done through that
    // entry, in tryGet, release or clear. The bit index is computed once here and travels with the
    // key.
    if (flags & STATE_LOCKED)
    {
        order->add(state, indexed_key_t(bitStateIndex(state, hashBits, ids), key));
    }
    if (!(flags & STATE_STORED))
    {
        return false;
    }
    // The table is not consulted: a state whose bit is set is still stored
    // and emitted (so a query sees it) and skipped only when it is taken.
    guard.handOn();
    sink->tryPut(pair);
    return true;
}

bool BitStateHashingPassedWaitingList::tryGet(SymbolicStateReference** reference)
{
    assert(!held && "tryGet before the last taken state was released");
    while (order->remove(current))
    {
        // The key may have left the set while its entry waited, so presence is checked too. If two
        // entries share index 7, releasing the first as explored sets bit 7 and the second is
        // skipped here.
        if (set->isPresent(current.second) && !table.test(current.first))
        {
            held = true;
            *reference = this;
            return true;
        }
        // Explored already, or a state under the same bit was: the entry
        // leaves the waiting set, which so holds waiting states only.
        set->removeKey(current.second);
        set->unlock(current.second);
    }
    return false;
}

void BitStateHashingPassedWaitingList::writeTo(SymbolicState* state) const
{
    // Reads through the current key, which stays locked from tryGet until release.
    set->retrieveState(current.second, state);
}

void BitStateHashingPassedWaitingList::release(bool remove)
{
    assert(held && "release of a reference that is not held");
    held = false;
    // A state released for removal leaves its bit clear, so it can be explored if it is found
    // again.
    if (!remove)
    {
        table.set(current.first);
    }
    // The key is still needed for the removal, so the lock is given up last.
    set->removeKey(current.second);
    set->unlock(current.second);
}

int BitStateHashingPassedWaitingList::getSize() const
{
    // Counts the entries of the order, including those tryGet will skip.
    return order->getSize();
}

bool BitStateHashingPassedWaitingList::lookup(SymbolicState* state)
{
    return table.testAndSet(bitStateIndex(state, hashBits, ids));
}

void BitStateHashingPassedWaitingList::clear()
{
    if (set == nullptr || order == nullptr)
    {
        return;
    }
    if (held)
    {
        // Released for removal, as marking a bit would be pointless just before the table is
        // cleared.
        release(true);
    }
    indexed_key_t item;
    // Every entry still holds a lock on its key. All are given up before the sweep.
    while (order->remove(item))
    {
        set->unlock(item.second);
    }
    set->sweep();
    table.clear();
    // The cost bound is forgotten, while the pruning function stays set.
    costBound = NO_COST_BOUND;
}

int BitStateHashingPassedWaitingList::getStatistic(int id) const
{
    if (id != 1)
    {
        throw Bug("Unknown statistics ID");
    }
    return getSize();
}

BitStateHashingPassedWaitingList* makeBitStateHashingPassedWaitingList(order_t order)
{
    StateOrder<indexed_key_t>* waiting = nullptr;
    switch (order)
    {
    case ORDER_QUEUE:
        waiting = new QueueOrder<indexed_key_t>();
        break;
    case ORDER_STACK:
        waiting = new StackOrder<indexed_key_t>();
        break;
    case ORDER_PRIORITY:
        waiting = new PriorityOrder<indexed_key_t>();
        break;
    default:
        // Thrown before an order or a state set has been made, so there is nothing to give back.
        throw Bug("Order not supported");
    }
    std::unique_ptr<StateOrder<indexed_key_t>> owned(waiting);
    return new BitStateHashingPassedWaitingList(new SharedStateSet(), owned.release());
}
