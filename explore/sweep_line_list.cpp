/*
 * Stores states by progress value and hands them out one at a time, forgetting explored ones once
 * their frontier is exhausted. tryPut measures a state, picks or makes the frontier of its value,
 * and stores it in the one set that the frontiers share. tryGet takes keys from the current
 * frontier and moves on along the list, sweeping what it leaves, and the caller must release a
 * taken state before asking again. An explored key stays locked in its frontier's released set
 * until the sweep. Regressions are placed between the head and the current frontier and are
 * reached when tryGet starts again from the head.
 */
#include "explore/sweep_line_list.h"

#include "explore/storage_state_set.h"
#include "foundation/exceptions.h"
#include "model/symbolic_state.h"
#include "pipeline/properties.h"

#include <cassert>
#include <memory>

// --- Frontier -----------------------------------------------------------------

SharedSweepLinePassedWaitingList::Frontier::Frontier(const ProgressValue& value, StateOrder<Key>* order,
                                                     StateSet<Key>* set)
    : value(value), order(order), set(set)
{
}

// A locked result means a new entry, which is queued here. Stored without locked means that an
// existing entry absorbed the state: it needs queueing again only if it was explored already,
// because otherwise its key still waits in an order or is the one now taken.
uint32_t SharedSweepLinePassedWaitingList::Frontier::add(SymbolicState* state, Key& key, bool persistent,
                                                         std::list<Frontier>& frontiers)
{
    const uint32_t flags = set->insertState(state, true, key, persistent);
    if (flags & STATE_LOCKED)
    {
        order->add(state, key);
    }
    else if (flags & STATE_STORED)
    {
        // Measures may read meta values, which the discrete part leaves out,
        // so the enlarged entry may have been explored under another value.
        for (Frontier& f : frontiers)
        {
            auto found = f.released.find(key);
            if (found != f.released.end())
            {
                // The key changes hands: it leaves the frontier that explored it and is now this
                // frontier's to explore and sweep. Its lock is kept, so no second one is taken.
                f.released.erase(found);
                order->add(state, key);
                break;
            }
        }
    }
    return flags;
}

bool SharedSweepLinePassedWaitingList::Frontier::get(Key& key)
{
    while (order->remove(key))
    {
        if (set->isPresent(key))
        {
            return true;
        }
        // The entry left the set while its key was queued. The lock held for the queue is given
        // back here, and the loop tries the next key.
        set->unlock(key);
    }
    return false;
}

void SharedSweepLinePassedWaitingList::Frontier::release(Key key, bool remove)
{
    // A persistent entry is not swept, so nothing needs its lock after exploration. Other entries
    // keep theirs in the released set, unless the caller wants the entry gone at once.
    if (set->isPersistent(key))
    {
        set->unlock(key);
    }
    else if (!remove)
    {
        released.insert(key);
    }
    else
    {
        set->removeKey(key);
        set->unlock(key);
    }
}

void SharedSweepLinePassedWaitingList::Frontier::drop(Key key)
{
    // Persistent entries lose only their lock and stay in the set, where they go on covering
    // states after the frontier is gone.
    if (set->isPresent(key) && !set->isPersistent(key))
    {
        set->removeKey(key);
    }
    set->unlock(key);
}

void SharedSweepLinePassedWaitingList::Frontier::erase()
{
    // A null order marks a frontier already swept, which makes a second call harmless. No add, get
    // or getSize may follow, as these use the order.
    if (order == nullptr)
    {
        return;
    }
    Key key;
    while (order->remove(key))
    {
        drop(key);
    }
    for (Key k : released)
    {
        drop(k);
    }
    released.clear();
    delete order;
    order = nullptr;
}

// --- the list -----------------------------------------------------------------

SharedSweepLinePassedWaitingList::SharedSweepLinePassedWaitingList(
    StateOrder<Key>* prototype, StateSet<Key>* set, const std::vector<System::ProgressMeasure>& records)
    : currentKey(nullptr),
      prototype(prototype),
      set(set),
      current(frontiers.end()),
      taken(frontiers.end()),
      costBound(NO_COST_BOUND),
      pruning(nullptr),
      held(false),
      prepared(false)
{
    const bool off = false;
    set->setProperty(verifier::REUSE_KEYS, &off);
    for (const System::ProgressMeasure& record : records)
    {
        measures.push_back(makeProgressExpression(record));
    }
    scratch = ProgressValue(measures.size());
    // Builds the head frontier. It also replaces the given set by an empty clone, so a caller must
    // use getStateSet and not the pointer it passed in.
    clear();
}

SharedSweepLinePassedWaitingList::~SharedSweepLinePassedWaitingList()
{
    try
    {
        eraseAll();
    }
    catch (...)
    {
        // A destructor never throws; what could not be given back goes with
        // the set's memory.
    }
    delete prototype;
    delete set;
    setCollector(nullptr);
}

void SharedSweepLinePassedWaitingList::eraseAll()
{
    // The taken key first joins its frontier's released set, so that the sweep below drops it with
    // the others. This has to happen while the frontier still exists.
    if (held)
    {
        held = false;
        taken->release(currentKey, false);
    }
    for (Frontier& f : frontiers)
    {
        f.erase();
    }
    frontiers.clear();
    current = frontiers.end();
    taken = frontiers.end();
}

void SharedSweepLinePassedWaitingList::setProperty(const int* key, const void* value)
{
    if (key == verifier::REUSE_KEYS)
    {
        // Whatever value was given, false is passed on. The pointer is to a local, valid for the
        // length of these calls.
        const bool off = false;
        value = &off;
        prototype->setProperty(key, value);
        set->setProperty(key, value);
        for (Frontier& f : frontiers)
        {
            f.setProperty(key, value);
        }
        return;
    }
    prototype->setProperty(key, value);
    set->setProperty(key, value);
    for (Frontier& f : frontiers)
    {
        f.setProperty(key, value);
    }
    if (key == verifier::STATISTICS)
    {
        StatisticsCollector* collector = static_cast<StatisticsCollector*>(const_cast<void*>(value));
        setCollector(collector);
        if (collector != nullptr)
        {
            // The first number of each record is the id that getStatistic later receives.
            collector->addStatistic({1, this, "Passed/Waiting set", "Size", "states", false, true, 1});
            collector->addStatistic({2, this, "Passed/Waiting set", "Load", "states", false, true, 1});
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

void SharedSweepLinePassedWaitingList::prepare()
{
    if (held)
    {
        // A search that stopped with a state taken: it counts as explored.
        held = false;
        taken->release(currentKey, false);
    }
    set->prepare();
    for (Frontier& f : frontiers)
    {
        f.prepare();
    }
    prepared = true;
}

void SharedSweepLinePassedWaitingList::unprepare()
{
    set->unprepare();
    for (Frontier& f : frontiers)
    {
        f.unprepare();
    }
    prepared = false;
}

std::list<SharedSweepLinePassedWaitingList::Frontier>::iterator
SharedSweepLinePassedWaitingList::frontierFor(bool& forward)
{
    // Compares with the current frontier even when an existing one is returned, because tryPut
    // stores the state persistently whenever this is false.
    forward = scratch.dominates(current->value);
    // One frontier per value: a value met anywhere in the sequence, the head
    // included, joins that frontier.
    for (auto f = frontiers.begin(); f != frontiers.end(); ++f)
    {
        if (!f->value.differsFrom(scratch))
        {
            return f;
        }
    }
    // The sequence keeps rising values on both sides of the current frontier. With one measure and
    // the frontiers head, 5 (current) and 9, a value of 7 goes between 5 and 9, and a value of 3
    // between the head and 5, where it waits for the next pass from the head.
    std::list<Frontier>::iterator first, end;
    if (forward)
    {
        first = current;
        end = frontiers.end();
    }
    else
    {
        first = std::next(frontiers.begin());
        end = current;
    }
    std::list<Frontier>::iterator place = first;
    while (place != end && !place->value.dominates(scratch))
    {
        ++place;
    }
    std::unique_ptr<StateOrder<Key>> order(prototype->clone());
    auto made = frontiers.insert(place, Frontier(scratch, order.get(), set));
    // Given up only after the insertion, so an insertion that throws still frees the order.
    // Frontier has no destructor of its own, so the temporary copied into the list does not delete
    // it.
    order.release();
    if (prepared)
    {
        made->prepare();
    }
    return made;
}

bool SharedSweepLinePassedWaitingList::tryPut(Pair* pair)
{
    // Gives the state back to its pool on each return or error before handOn.
    StateGuard guard(pair->first);
    SymbolicState* state = pair->first;
    if (pruning != nullptr && costBound < NO_COST_BOUND && pruning(state) >= costBound)
    {
        return false;
    }
    // Measured before anything is stored, so an evaluation error leaves frontiers and set as they
    // were.
    scratch.assign(state, measures);
    for (size_t i = 0; i < scratch.size(); ++i)
    {
        // Nothing lies below the head frontier's value.
        if (scratch[i] < PROGRESS_MINUS_INFINITY)
        {
            // Keeps the value level with the head at least, so that while the head is current the
            // state counts as forward and frontierFor need not search for a place before it.
            scratch[i] = PROGRESS_MINUS_INFINITY;
        }
    }
    if (current == frontiers.end())
    {
        // A new search on a reused list: start again from the head.
        current = frontiers.begin();
    }
    bool forward = true;
    const std::list<Frontier>::iterator frontier = frontierFor(forward);
    Key key = nullptr;
    const uint32_t flags = frontier->add(state, key, !forward, frontiers);
    if (!(flags & STATE_STORED))
    {
        return false;
    }
    guard.handOn();
    // The sink's answer is not used: true here means that the list stored the state.
    sink->tryPut(pair);
    return true;
}

bool SharedSweepLinePassedWaitingList::get(SymbolicStateReference** reference)
{
    while (current != frontiers.end())
    {
        if (current->get(currentKey))
        {
            held = true;
            // List iterators survive insertions, so this one stays valid while successors of the
            // taken state open new frontiers.
            taken = current;
            *reference = this;
            return true;
        }
        if (current == frontiers.begin())
        {
            ++current;   // the head frontier is never swept
        }
        else
        {
            // Nothing waits here any more, so its explored entries leave the set before the next
            // frontier becomes current.
            current->erase();
            current = frontiers.erase(current);
        }
    }
    return false;
}

bool SharedSweepLinePassedWaitingList::tryGet(SymbolicStateReference** reference)
{
    assert(!held && "tryGet before the last taken state was released");
    if (get(reference))
    {
        return true;
    }
    // The first pass ran from the current frontier to the end. The second starts at the head and
    // finds the regressions queued behind it. When this fails too, current stays at the end and
    // nothing is waiting.
    current = frontiers.begin();
    return get(reference);
}

void SharedSweepLinePassedWaitingList::writeTo(SymbolicState* state) const
{
    set->retrieveState(currentKey, state);
}

void SharedSweepLinePassedWaitingList::release(bool remove)
{
    assert(held && "release of a reference that is not held");
    held = false;
    taken->release(currentKey, remove);
}

int SharedSweepLinePassedWaitingList::getSize() const
{
    int size = 0;
    for (const Frontier& f : frontiers)
    {
        size += f.getSize();
    }
    return size;
}

bool SharedSweepLinePassedWaitingList::lookup(SymbolicState*)
{
    throw Bug("Not implemented");
}

void SharedSweepLinePassedWaitingList::clear()
{
    // The frontiers hold locks in the old set, so they are swept before it is deleted.
    eraseAll();
    // Persistent entries go as well: a search after the clear must explore
    // every state again, and an entry kept here would cover its states
    // without their being explored or reported.
    std::unique_ptr<StateSet<Key>> fresh(set->cloneEmpty());
    if (prepared)
    {
        fresh->prepare();
        set->unprepare();
    }
    delete set;
    set = fresh.release();
    std::unique_ptr<StateOrder<Key>> order(prototype->clone());
    // Made after the exchange of sets, because a frontier keeps the set pointer it is given.
    frontiers.push_back(Frontier(ProgressValue(measures.size()), order.get(), set));
    order.release();
    current = frontiers.begin();
    if (prepared)
    {
        current->prepare();
    }
    // The bound of the last search must not prune the next one. The pruning function itself stays.
    costBound = NO_COST_BOUND;
}

int SharedSweepLinePassedWaitingList::getStatistic(int id) const
{
    switch (id)
    {
    case 1:
        // Counts the entries of the set, explored ones included, while id 2 counts the keys still
        // waiting in the orders.
        return set->getSize();
    case 2:
        return getSize();
    default:
        throw Bug("Unknown statistics ID");
    }
}

SharedSweepLinePassedWaitingList* makeSweepLinePassedWaitingList(
    order_t order, StateSet<SharedSweepLinePassedWaitingList::Key>* set,
    const std::vector<System::ProgressMeasure>& measures)
{
    typedef SharedSweepLinePassedWaitingList::Key Key;
    // Owned from the first line, so an unsupported order frees the set as well.
    std::unique_ptr<StateSet<Key>> ownedSet(set);
    std::unique_ptr<StateOrder<Key>> prototype;
    switch (order)
    {
    case ORDER_QUEUE:
        prototype.reset(new QueueOrder<Key>());
        break;
    case ORDER_STACK:
        prototype.reset(new StackOrder<Key>());
        break;
    case ORDER_PRIORITY:
        prototype.reset(new PriorityOrder<Key>());
        break;
    default:
        throw Bug("Order not supported");
    }
    SharedSweepLinePassedWaitingList* list =
        new SharedSweepLinePassedWaitingList(prototype.get(), ownedSet.get(), measures);
    prototype.release();
    ownedSet.release();
    return list;
}

SharedSweepLinePassedWaitingList* createSweepLinePassedWaitingList(
    order_t order, int setKind, const std::vector<System::ProgressMeasure>& measures)
{
    if (setKind == 0)
    {
        return makeSweepLinePassedWaitingList(order, new StorageStateSet(), measures);
    }
    if (setKind == 1)
    {
        return makeSweepLinePassedWaitingList(order, new ConvexHullStateSet(), measures);
    }
    return nullptr;
}
