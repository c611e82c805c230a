#ifndef EXPLORE_STATE_ORDER_H
#define EXPLORE_STATE_ORDER_H

#include "foundation/exceptions.h"
#include "pipeline/connectable.h"
#include "pipeline/properties.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

/*
 * Waiting orders: in which order a passed/waiting list hands out the keys of
 * its waiting entries, and so whether the search runs breadth first, depth
 * first or by priority. An order holds keys that lock state-set entries; it
 * never unlocks or drops one itself, so its owner drains it (unlocking each
 * key) before destroying it.
 */

class SymbolicState;

/** A priority of a state; smaller priorities come out first. */
typedef int32_t (*priority_function_t)(const SymbolicState* state);

/** The item of the bit-state lists: a bit-table index and a state-set key. */
typedef std::pair<uint32_t, const void*> indexed_key_t;

/**
 * A double-ended queue in one growable ring of power-of-two capacity: every
 * operation is constant time and, once the ring is large enough, allocates
 * nothing.
 */
template <class T>
class RingSequence
{
public:
    bool empty() const { return count == 0; }
    size_t size() const { return count; }

    void pushBack(const T& item)
    {
        reserveOne();
        slots[(head + count) & (slots.size() - 1)] = item;
        ++count;
    }

    void pushFront(const T& item)
    {
        reserveOne();
        head = (head - 1) & (slots.size() - 1);
        slots[head] = item;
        ++count;
    }

    /** Precondition: not empty. */
    T popFront()
    {
        T item = slots[head];
        head = (head + 1) & (slots.size() - 1);
        --count;
        return item;
    }

    /** Precondition: not empty. */
    T popBack()
    {
        --count;
        return slots[(head + count) & (slots.size() - 1)];
    }

    void clear()
    {
        head = 0;
        count = 0;
    }

private:
    void reserveOne()
    {
        if (count < slots.size())
        {
            return;
        }
        std::vector<T> larger(slots.empty() ? 16 : 2 * slots.size());
        for (size_t k = 0; k < count; ++k)
        {
            larger[k] = slots[(head + k) & (slots.size() - 1)];
        }
        slots.swap(larger);
        head = 0;
    }

    std::vector<T> slots;
    size_t head = 0;
    size_t count = 0;
};

/** The interface of the waiting orders on items of type T. */
template <class T>
class StateOrder : public pipeline::Connectable
{
public:
    /** Queues an item; the state is the one it stands for. */
    virtual void add(SymbolicState* state, const T& item) = 0;

    /** Takes the next item out; false, with item unchanged, when empty. */
    virtual bool remove(T& item) = 0;

    /** Number of queued items. */
    virtual int getSize() const = 0;

    /** A new, empty order of the same kind and settings, owned by the caller. */
    virtual StateOrder<T>* clone() const = 0;
};

/** First in, first out: breadth first. */
template <class T>
class QueueOrder : public StateOrder<T>
{
public:
    void add(SymbolicState* state, const T& item) override
    {
        (void)state;
        ++count;
        items.pushBack(item);
    }

    bool remove(T& item) override
    {
        if (items.empty())
        {
            return false;
        }
        item = items.popFront();
        --count;
        return true;
    }

    int getSize() const override { return count; }
    StateOrder<T>* clone() const override { return new QueueOrder<T>(); }

private:
    RingSequence<T> items;
    int32_t count = 0;
};

/** Last in, first out: depth first. */
template <class T>
class StackOrder : public StateOrder<T>
{
public:
    void add(SymbolicState* state, const T& item) override
    {
        (void)state;
        ++count;
        items.push_back(item);
    }

    bool remove(T& item) override
    {
        if (items.empty())
        {
            return false;
        }
        item = items.back();
        items.pop_back();
        --count;
        return true;
    }

    int getSize() const override { return count; }
    StateOrder<T>* clone() const override { return new StackOrder<T>(); }

private:
    std::vector<T> items;
    int32_t count = 0;
};

/**
 * Smallest priority first, by a priority function on states; within one
 * priority newest first, or, when randomised, each item at the back or the
 * front by the parity of one lrand48 draw.
 *
 * The priorities present are kept sorted in descending order, so that the
 * smallest is the last one; a priority whose items are all taken leaves the
 * order, and its sequence is kept for the next new priority.
 */
template <class T>
class PriorityOrder : public StateOrder<T>
{
public:
    /**
     * "verifier:RANDOMISE": randomised when the value is not null.
     * "verifier:PRIORITYFUNCTION": the value is the priority function itself
     * (a priority_function_t converted to a data pointer). Other keys are
     * ignored.
     */
    void setProperty(const int* key, const void* value) override
    {
        if (key == verifier::RANDOMISE)
        {
            randomise = value != nullptr;
        }
        else if (key == verifier::PRIORITYFUNCTION)
        {
            function = reinterpret_cast<priority_function_t>(const_cast<void*>(value));
        }
    }

    /** Raises Bug when no priority function has been set. */
    void add(SymbolicState* state, const T& item) override
    {
        if (function == nullptr)
        {
            throw Bug("The priority order has no priority function");
        }
        const int32_t p = function(state);
        RingSequence<T>& items = sequenceOf(p);
        ++count;
        if (randomise && (lrand48() & 1) != 0)
        {
            items.pushBack(item);
        }
        else
        {
            items.pushFront(item);
        }
    }

    bool remove(T& item) override
    {
        if (count == 0)
        {
            return false;
        }
        --count;
        const uint32_t s = levels.back().sequence;
        item = sequences[s].popFront();
        if (sequences[s].empty())
        {
            spare.push_back(s);
            levels.pop_back();
        }
        return true;
    }

    int getSize() const override { return count; }

    StateOrder<T>* clone() const override
    {
        PriorityOrder<T>* order = new PriorityOrder<T>();
        order->randomise = randomise;
        order->function = function;
        return order;
    }

    bool isRandomised() const { return randomise; }
    priority_function_t getPriorityFunction() const { return function; }

private:
    struct Level
    {
        int32_t priority;
        uint32_t sequence;  // index into sequences
    };

    RingSequence<T>& sequenceOf(int32_t p)
    {
        // Binary search in descending order for the first level not above p.
        size_t lo = 0;
        size_t hi = levels.size();
        while (lo < hi)
        {
            const size_t mid = (lo + hi) / 2;
            if (levels[mid].priority > p)
            {
                lo = mid + 1;
            }
            else
            {
                hi = mid;
            }
        }
        if (lo < levels.size() && levels[lo].priority == p)
        {
            return sequences[levels[lo].sequence];
        }
        uint32_t s;
        if (spare.empty())
        {
            s = uint32_t(sequences.size());
            sequences.emplace_back();
        }
        else
        {
            s = spare.back();
            spare.pop_back();
        }
        levels.insert(levels.begin() + std::ptrdiff_t(lo), Level{p, s});
        return sequences[s];
    }

    int32_t count = 0;
    std::vector<Level> levels;              // descending priority, none empty
    std::vector<RingSequence<T>> sequences;  // by Level::sequence
    std::vector<uint32_t> spare;            // sequences of no level, all empty
    bool randomise = false;
    priority_function_t function = nullptr;
};

extern template class QueueOrder<const void*>;
extern template class StackOrder<const void*>;
extern template class PriorityOrder<const void*>;
extern template class QueueOrder<indexed_key_t>;
extern template class StackOrder<indexed_key_t>;
extern template class PriorityOrder<indexed_key_t>;

#endif
