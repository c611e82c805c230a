/*
 * Checks that the queue, stack and priority orders give items back in the right sequence, by
 * running them beside standard containers or against expected lists. No state exists behind the
 * pointers: stateOf packs a priority into an address and the priority functions unpack it, so such
 * a pointer must not be dereferenced. A priority order needs its function, installed as a property
 * through setFunction, before the first add. Random adds and removes cover the plain behaviour for
 * both item types; further tests cover random placement among equal priorities, cloning and an add
 * without a function.
 */
#include "explore/state_order.h"

#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <random>

namespace
{
    // The tests never look into a state: the state pointer carries the
    // priority, offset so that negative priorities occur too.
    SymbolicState* stateOf(int32_t priority)
    {
        // Priority -8 becomes address 992 and 5 becomes 1005. The offset keeps the small
        // priorities used here clear of the null pointer, which only -1000 would give.
        return reinterpret_cast<SymbolicState*>(intptr_t(priority) + 1000);
    }

    int32_t priorityOf(const SymbolicState* state)
    {
        return int32_t(reinterpret_cast<intptr_t>(state) - 1000);
    }

    // Reverses the sequence: states 2 and 9 get -2 and -9, and as the smallest number leaves
    // first, 9 comes out before 2.
    int32_t negated(const SymbolicState* state)
    {
        return -priorityOf(state);
    }

    template <class T>
    void setFunction(StateOrder<T>& order, priority_function_t f)
    {
        // The property value is the function's own address, not a pointer to a variable that holds
        // it.
        order.setProperty(verifier::PRIORITYFUNCTION, reinterpret_cast<const void*>(f));
    }

    const void* key(uintptr_t k)
    {
        return reinterpret_cast<const void*>(k);
    }

    // Distinct k give distinct items, so an equality check tells exactly which item came out.
    // Number 0 is kept for "no item".
    template <class T>
    T item(uint32_t k);

    template <>
    const void* item<const void*>(uint32_t k)
    {
        return key(k);
    }

    template <>
    indexed_key_t item<indexed_key_t>(uint32_t k)
    {
        // Both halves depend on k, item 3 being 21 with key 3, so a comparison also notices a half
        // that was lost or swapped.
        return indexed_key_t(k * 7u, key(k));
    }

    /** The orders of one item type against plain references. */
    template <class T>
    void checkAgainstReferences(uint32_t seed)
    {
        std::mt19937 rng(seed);
        QueueOrder<T> queue;
        StackOrder<T> stack;
        PriorityOrder<T> priority;
        setFunction(priority, &priorityOf);
        std::deque<T> fifo;
        // The back is the top of the stack.
        std::deque<T> lifo;
        // The map sorts its levels ascending, so begin() is the level to leave next. Within a
        // level the front of the list leaves first.
        std::map<int32_t, std::list<T>> byPriority;
        size_t queued = 0;
        // Starts at 1 because item 0 marks an output that was not written.
        uint32_t next = 1;
        for (int step = 0; step < 20000; ++step)
        {
            // Phases of growth and of draining, so that orders empty out and refill.
            const bool grow = (step / 500) % 2 == 0 ? rng() % 4 != 0 : rng() % 4 == 0;
            if (grow)
            {
                const T x = item<T>(next++);
                // Gives -8 to 7. The cast comes before the subtraction, which would wrap around in
                // unsigned arithmetic. With just 16 levels, equal priorities are frequent.
                const int32_t p = int32_t(rng() % 16) - 8;
                queue.add(stateOf(p), x);
                stack.add(stateOf(p), x);
                priority.add(stateOf(p), x);
                fifo.push_back(x);
                lifo.push_back(x);
                // Among equal priorities the newest item leaves first, hence the front.
                byPriority[p].push_front(x);
                ++queued;
            }
            else
            {
                const T none = item<T>(0);
                T a = none, b = none, c = none;
                const bool any = queued > 0;
                // The return value tells whether there was an item. A failed ASSERT leaves only
                // this function, so the caller still goes on with the next item type or seed.
                ASSERT_EQ(queue.remove(a), any) << "seed " << seed << " step " << step;
                ASSERT_EQ(stack.remove(b), any);
                ASSERT_EQ(priority.remove(c), any);
                if (!any)
                {
                    // On an empty order remove must leave its argument as it was.
                    EXPECT_EQ(a, none);
                    EXPECT_EQ(b, none);
                    EXPECT_EQ(c, none);
                    continue;
                }
                ASSERT_EQ(a, fifo.front()) << "seed " << seed << " step " << step;
                ASSERT_EQ(b, lifo.back()) << "seed " << seed << " step " << step;
                auto first = byPriority.begin();
                ASSERT_EQ(c, first->second.front()) << "seed " << seed << " step " << step;
                fifo.pop_front();
                lifo.pop_back();
                first->second.pop_front();
                if (first->second.empty())
                {
                    // An emptied level has to go, or begin() could name a level without items and
                    // front() would be undefined.
                    byPriority.erase(first);
                }
                --queued;
            }
            ASSERT_EQ(queue.getSize(), int(queued));
            ASSERT_EQ(stack.getSize(), int(queued));
            ASSERT_EQ(priority.getSize(), int(queued));
        }
    }

    TEST(StateOrder, RandomSequencesAgreeWithReferences)
    {
        for (uint32_t seed : {1u, 2u, 3u})
        {
            checkAgainstReferences<const void*>(seed);
            checkAgainstReferences<indexed_key_t>(seed);
        }
    }

    TEST(StateOrder, KeysComeOutInTheOrderOfEachKind)
    {
        struct Case
        {
            const char* name;
            std::unique_ptr<StateOrder<const void*>> order;
            std::vector<uintptr_t> expected;
        };
        Case cases[3];
        cases[0] = {"queue", std::unique_ptr<StateOrder<const void*>>(new QueueOrder<const void*>()), {1, 2, 3, 4}};
        cases[1] = {"stack", std::unique_ptr<StateOrder<const void*>>(new StackOrder<const void*>()), {4, 3, 2, 1}};
        // Keys 2 and 4 have priority 3 and leave before keys 1 and 3 with 5; in each pair the
        // newer key goes first, which gives 4, 2, 3, 1.
        cases[2] = {"priority", std::unique_ptr<StateOrder<const void*>>(new PriorityOrder<const void*>()), {4, 2, 3, 1}};
        for (Case& c : cases)
        {
            // The queue and the stack get the function too; their expected sequences depend on
            // insertion alone.
            setFunction(*c.order, &priorityOf);
            // Priorities 5, 3, 5, 3 for keys 1 to 4.
            const int32_t priorities[] = {5, 3, 5, 3};
            for (uintptr_t k = 1; k <= 4; ++k)
            {
                c.order->add(stateOf(priorities[k - 1]), key(k));
            }
            EXPECT_EQ(c.order->getSize(), 4) << c.name;
            for (uintptr_t expected : c.expected)
            {
                const void* out = nullptr;
                ASSERT_TRUE(c.order->remove(out)) << c.name;
                EXPECT_EQ(out, key(expected)) << c.name;
            }
            // A value that was never added, so that a write by the failing remove would show.
            const void* untouched = key(99);
            EXPECT_FALSE(c.order->remove(untouched)) << c.name;
            EXPECT_EQ(untouched, key(99)) << c.name;
            EXPECT_EQ(c.order->getSize(), 0) << c.name;
        }
    }

    TEST(StateOrder, RandomisedPriorityOrderFollowsTheDraws)
    {
        PriorityOrder<const void*> order;
        setFunction(order, &priorityOf);
        // Any non-null value turns the setting on, here simply the order's own address; null turns
        // it off again below.
        order.setProperty(verifier::RANDOMISE, &order);
        EXPECT_TRUE(order.isRandomised());

        // The order draws from the global lrand48 sequence while adding, so nothing else may draw
        // from it between this call and the last add. The priorities come from a separate
        // generator for that reason.
        srand48(20261219);
        std::map<int32_t, std::deque<const void*>> reference;
        std::mt19937 rng(4);
        std::vector<int32_t> priorities;
        for (uintptr_t k = 1; k <= 200; ++k)
        {
            priorities.push_back(int32_t(rng() % 3));
        }
        for (uintptr_t k = 1; k <= 200; ++k)
        {
            order.add(stateOf(priorities[k - 1]), key(k));
        }
        // The same seed replays the draws, the k-th one belonging to key k. This holds only if the
        // order makes exactly one draw per add, even into an empty level.
        srand48(20261219);
        for (uintptr_t k = 1; k <= 200; ++k)
        {
            std::deque<const void*>& items = reference[priorities[k - 1]];
            // An odd draw puts the key at the back of its level, an even one at the front: even,
            // odd, even for keys 1, 2, 3 of one level leaves 3, 1, 2.
            if (lrand48() & 1)
            {
                items.push_back(key(k));
            }
            else
            {
                items.push_front(key(k));
            }
        }
        for (auto& level : reference)
        {
            for (const void* expected : level.second)
            {
                const void* out = nullptr;
                ASSERT_TRUE(order.remove(out));
                EXPECT_EQ(out, expected);
            }
        }
        EXPECT_EQ(order.getSize(), 0);

        order.setProperty(verifier::RANDOMISE, nullptr);
        EXPECT_FALSE(order.isRandomised());
    }

    TEST(StateOrder, CloneIsEmptyWithTheSameSettings)
    {
        PriorityOrder<indexed_key_t> order;
        setFunction(order, &negated);
        order.setProperty(verifier::RANDOMISE, &order);
        // Without an item in the original, the empty copy below would prove nothing.
        order.add(stateOf(1), indexed_key_t(1, key(1)));
        // The caller owns what clone returns.
        std::unique_ptr<StateOrder<indexed_key_t>> copy(order.clone());
        EXPECT_EQ(copy->getSize(), 0);
        auto* priorityCopy = dynamic_cast<PriorityOrder<indexed_key_t>*>(copy.get());
        ASSERT_NE(priorityCopy, nullptr);
        EXPECT_TRUE(priorityCopy->isRandomised());
        EXPECT_EQ(priorityCopy->getPriorityFunction(), &negated);
        // Ordered by the same function: the largest number first.
        copy->setProperty(verifier::RANDOMISE, nullptr);
        copy->add(stateOf(2), indexed_key_t(2, key(2)));
        copy->add(stateOf(9), indexed_key_t(9, key(9)));
        indexed_key_t out;
        ASSERT_TRUE(copy->remove(out));
        EXPECT_EQ(out.first, 9u);

        // The cloned order is a temporary that dies with this statement, so the clone must not
        // depend on it.
        std::unique_ptr<StateOrder<const void*>> queue(QueueOrder<const void*>().clone());
        std::unique_ptr<StateOrder<const void*>> stack(StackOrder<const void*>().clone());
        EXPECT_NE(dynamic_cast<QueueOrder<const void*>*>(queue.get()), nullptr);
        EXPECT_NE(dynamic_cast<StackOrder<const void*>*>(stack.get()), nullptr);
    }

    TEST(StateOrder, PriorityOrderWithoutFunctionRaisesBug)
    {
        PriorityOrder<const void*> order;
        EXPECT_THROW(order.add(stateOf(1), key(1)), Bug);
        // The failed add must leave nothing queued.
        EXPECT_EQ(order.getSize(), 0);
        // A different property with a non-null value must not be taken for the priority function.
        order.setProperty(verifier::SYSTEM, key(1));
        EXPECT_EQ(order.getPriorityFunction(), nullptr);
    }
}
