/*
 * Keeps the states a search has met in a set and the keys of those still to be explored in an
 * order. A state offered to tryPut is pruned by cost, inserted into the set, queued by key and
 * handed to the sink; tryGet pops keys and hands out the list itself as the reference to the
 * current one. One reference is held at a time, and release must come before the next tryGet,
 * tryPut or lookup. A queued key carries a lock, which is given back when the key is released,
 * skipped or cleared.
 */
#include "explore/passed_waiting_list.h"

#include "explore/storage_state_set.h"

#include "foundation/exceptions.h"
#include "model/system.h"
#include "pipeline/properties.h"

#include <cassert>
#include <memory>

SimplePassedWaitingList::Enum::Enum(StateSet<Key>* set)
    : set(set), keys(set->enumerateKeys()), current(nullptr)
{
}

bool SimplePassedWaitingList::Enum::tryGet(SymbolicStateReference** reference)
{
    // The enumerator is its own reference, so the next call changes what an earlier reference
    // reads.
    if (!keys->nextKey(current))
    {
        return false;
    }
    *reference = this;
    return true;
}

void SimplePassedWaitingList::Enum::writeTo(SymbolicState* state) const
{
    set->retrieveState(current, state);
}

void SimplePassedWaitingList::Enum::release(bool)
{
}

SimplePassedWaitingList::SimplePassedWaitingList(StateSet<Key>* set, StateOrder<Key>* order)
    : set(set),
      order(order),
      current(nullptr),
      system(nullptr),
      pruning(nullptr),
      countdown(-1),
      costBound(NO_COST_BOUND),
      period(1000),
      held(false)
{
    members.add(set);
    members.add(order);
}

SimplePassedWaitingList::~SimplePassedWaitingList()
{
    try
    {
        // The destructor body runs before the base class's members go, so the set and the order
        // can still be used here.
        clear();
    }
    catch (...)
    {
        // A destructor never throws; what clear could not give back goes
        // with the set's memory.
    }
}

void SimplePassedWaitingList::setProperty(const int* key, const void* value)
{
    if (key == verifier::MINCOST && value != nullptr)
    {
        costBound = *static_cast<const int32_t*>(value);
        // An active bound restarts the countdown to a collection. With period 1000 the next 1000
        // calls of tryGet count down to 0 and the one after them runs gc. A bound that is not
        // active leaves a running countdown alone, and gc then returns 0.
        if (costBound < NO_COST_BOUND)
        {
            countdown = period;
        }
    }
    else if (key == verifier::PRUNING)
    {
        pruning = reinterpret_cast<pruning_function_t>(const_cast<void*>(value));
    }
    else if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
    }
    else if (key == verifier::STATISTICS)
    {
        StatisticsCollector* collector =
            static_cast<StatisticsCollector*>(const_cast<void*>(value));
        setCollector(collector);
        if (collector != nullptr)
        {
            collector->addStatistic({1, this, "Passed/Waiting set", "Size", "states", false, true, 1});
            collector->addStatistic({2, this, "Passed/Waiting set", "Load", "states", false, true, 1});
        }
    }
    // The members get the properties handled above as well.
    CompoundPassedWaitingList::setProperty(key, value);
}

void SimplePassedWaitingList::prepare()
{
    if (held)
    {
        release(false);
    }
    CompoundPassedWaitingList::prepare();
}

void SimplePassedWaitingList::checkNotHeld() const
{
    // Under reuse keys a replacing state is reached through the replaced
    // entry's key; a key handed out and not yet released would carry it off
    // unexplored.
    if (held)
    {
        throw Bug("A state is offered to a passed/waiting list while a taken state is not released");
    }
}

bool SimplePassedWaitingList::tryPut(Pair* pair)
{
    // The guard owns the state from here on, so a pruned or covered state and an exception all
    // give it back.
    StateGuard guard(pair->first);
    checkNotHeld();
    SymbolicState* state = pair->first;
    if (pruned(state))
    {
        return false;
    }
    Key key = nullptr;
    const uint32_t flags = set->insertState(state, true, key, false);
    // Locked and stored are tested apart: the order must receive exactly the keys that were
    // locked, since popping a key is what leads to its unlock.
    if (flags & STATE_LOCKED)
    {
        order->add(state, key);
    }
    if (!(flags & STATE_STORED))
    {
        return false;
    }
    // From here the sink is responsible for the state. Its answer is ignored: the result only says
    // whether the state was stored.
    guard.handOn();
    sink->tryPut(pair);
    return true;
}

bool SimplePassedWaitingList::tryGet(SymbolicStateReference** reference)
{
    assert(!held && "tryGet before the last taken state was released");
    const int32_t remembered = countdown;
    if (countdown >= 0)
    {
        --countdown;   // stays at -1 once run down, so it never overflows
    }
    if (remembered == 0)
    {
        gc();
    }
    while (order->remove(current))
    {
        // An entry can leave the set while its key is queued, for instance through gc. Such a key
        // is skipped, but its lock must still be given back.
        if (set->isPresent(current))
        {
            held = true;
            *reference = this;
            return true;
        }
        set->unlock(current);
    }
    return false;
}

int SimplePassedWaitingList::gc()
{
    if (system == nullptr || pruning == nullptr || costBound >= NO_COST_BOUND)
    {
        return 0;
    }
    base::Pointer<Enumerator<Key>> keys(set->enumerateKeys());
    // One scratch state serves all keys; each retrieval overwrites it.
    StateGuard scratch(system->allocateState());
    int count = 0;
    Key key;
    while (keys->nextKey(key))
    {
        set->retrieveState(key, scratch.get());
        // The same test as in pruned: with a bound of 10, a cost of 10 goes and 9 stays.
        if (pruning(scratch.get()) >= costBound)
        {
            // Keys still queued are skipped by tryGet later.
            set->removeKey(key);
            ++count;
        }
    }
    return count;
}

void SimplePassedWaitingList::writeTo(SymbolicState* state) const
{
    set->retrieveState(current, state);
}

void SimplePassedWaitingList::release(bool remove)
{
    assert(held && "release of a reference that is not held");
    held = false;
    // The key is unlocked last, so removeKey still works on a locked key.
    if (remove)
    {
        set->removeKey(current);
    }
    set->unlock(current);
}

int SimplePassedWaitingList::getSize() const
{
    // Counts queued keys, including those whose entries are gone and which tryGet will skip.
    return order->getSize();
}

pipeline::Source<SymbolicStateReference*>* SimplePassedWaitingList::enumerate() const
{
    return new Enum(set);
}

bool SimplePassedWaitingList::lookup(SymbolicState* state)
{
    checkNotHeld();
    Key key = nullptr;
    // Inserted without a lock, so the state is neither queued nor handed to the sink.
    return (set->insertState(state, false, key, false) & STATE_STORED) != 0;
}

void SimplePassedWaitingList::clear()
{
    if (set == nullptr || order == nullptr)
    {
        return;
    }
    if (held)
    {
        release(false);
    }
    Key key;
    // Queued keys are locked, so the order is drained before the set is swept.
    while (order->remove(key))
    {
        set->unlock(key);
    }
    set->sweep();
    costBound = NO_COST_BOUND;
}

int SimplePassedWaitingList::getNumberOfStates() const
{
    return set->getSize();
}

int SimplePassedWaitingList::getStatistic(int id) const
{
    switch (id)
    {
    case 1:
        return set->getSize();
    case 2:
        return getSize();
    default:
        throw Bug("Unknown statistics ID");
    }
}

SimplePassedWaitingList* makeSimplePassedWaitingList(order_t order, int setKind)
{
    if (setKind != 0 && setKind != 1)
    {
        return nullptr;
    }
    StateOrder<SimplePassedWaitingList::Key>* waiting = nullptr;
    switch (order)
    {
    case ORDER_QUEUE:
        waiting = new QueueOrder<SimplePassedWaitingList::Key>();
        break;
    case ORDER_STACK:
        waiting = new StackOrder<SimplePassedWaitingList::Key>();
        break;
    case ORDER_PRIORITY:
        waiting = new PriorityOrder<SimplePassedWaitingList::Key>();
        break;
    default:
        throw Bug("Order not supported");
    }
    // Owns the order while the set is built, so an exception there frees it.
    std::unique_ptr<StateOrder<SimplePassedWaitingList::Key>> owned(waiting);
    StateSet<SimplePassedWaitingList::Key>* set =
        setKind == 0 ? new StorageStateSet() : new ConvexHullStateSet();
    return new SimplePassedWaitingList(set, owned.release());
}
