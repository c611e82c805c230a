/*
 * Checks the combined list of passed and waiting states, which stores a new state, queues a key to
 * it and hands the state on to a sink. Apart from the factory test, each test runs over three
 * kinds of state set with a first-in, first-out order. States go in through put or lookup and come
 * out as references, which are copied into a pool state and then released. Most checks compare the
 * number of stored states with the number of queued keys, because the two part ways when entries
 * are covered, taken, removed or collected. The locked key and allocated entry counts show whether
 * a queued key still holds on to a dead entry.
 */
#include "explore/passed_waiting_list.h"
#include "explore/shared_state_set.h"
#include "explore/state_order.h"
#include "explore/storage_state_set.h"
#include "foundation/exceptions.h"
#include "list_fixture.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using fixture::from;
using fixture::matrix_t;
using fixture::RecordingSink;
using fixture::upTo;

namespace {

using Key = SimplePassedWaitingList::Key;

// Serves as the cost function for pruning: the integer value is the cost, so a test picks a
// state's cost through the value it passes to put or state.
int32_t costOfValue(const SymbolicState* state)
{
    return state->integers.values[0];
}

// Keeps statistic records in the order they arrive, so a test can look at them by index. Providers
// are told apart by address, and removing one drops all of its records, since a list registers
// more than one.
class CountingCollector : public StatisticsCollector
{
public:
    void addStatistic(const statistic_t& statistic) override { records.push_back(statistic); }
    void removeProvider(const StatisticsProvider* provider) override
    {
        std::vector<statistic_t> kept;
        for (const statistic_t& r : records)
        {
            if (r.provider != provider)
            {
                kept.push_back(r);
            }
        }
        records = kept;
    }
    std::vector<statistic_t> records;
};

// 0: shared set, 1: storage set with plain copies, 2: with compact storages.
class PassedWaitingListTest : public fixture::ListTest, public testing::WithParamInterface<int>
{
protected:
    // The base must run first, because system() reads the model it builds. The sink and the system
    // are set before prepare, so the list is complete when a test starts.
    void SetUp() override
    {
        ListTest::SetUp();
        if (GetParam() == 0)
        {
            set = new SharedStateSet();
        }
        else
        {
            set = new StorageStateSet();
            const bool reduce = GetParam() == 2;
            // The flag dies at the end of this block, so the set has to read it during the call.
            set->setProperty(verifier::REDUCE, &reduce);
        }
        // From here the list owns the set; the raw pointer stays usable only until the list is
        // reset.
        list.reset(new SimplePassedWaitingList(set, new QueueOrder<Key>()));
        list->setSink(&sink);
        list->setProperty(verifier::SYSTEM, system());
        list->prepare();
    }

    void TearDown() override
    {
        // The list must go before the base tears down: the base counts the states still out of the
        // pool and then destroys the model whose system the list was given.
        list.reset();
        ListTest::TearDown();
    }

    void setReuseKeys(bool on) { list->setProperty(verifier::REUSE_KEYS, &on); }

    /** Takes the next waiting state: its integer value, or -1 when none waits. */
    int32_t take(bool remove = false)
    {
        // The result -1 marks an empty queue, which works because these tests give states only
        // values from 0 up.
        SymbolicStateReference* reference = nullptr;
        if (!list->tryGet(&reference))
        {
            return -1;
        }
        // The state is copied out before the release, since a release with remove set deletes the
        // stored entry. The value returned is read from the copy.
        StateGuard s(system()->allocateState());
        reference->writeTo(s.get());
        reference->release(remove);
        return s->integers.values[0];
    }

    AbstractStateSet* set;   // owned by the list
    RecordingSink sink;
    std::unique_ptr<SimplePassedWaitingList> list;
};

// The upper end is excluded, so the parameters are 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Sets, PassedWaitingListTest, testing::Range(0, 3));

TEST_P(PassedWaitingListTest, NewStatesAreStoredQueuedAndPassedOnCoveredOnesDropped)
{
    EXPECT_TRUE(put(*list, 0, 1, upTo(5), 7));
    EXPECT_TRUE(put(*list, 0, 2, upTo(5), 8));
    EXPECT_FALSE(put(*list, 0, 1, upTo(3), 9));   // covered: back to the pool
    EXPECT_EQ((std::vector<int32_t>{1, 2}), sink.values);
    EXPECT_EQ((std::vector<int32_t>{7, 8}), sink.traceIds);
    // getSize counts queued keys and getNumberOfStates counts stored states. Both are 2 here, as x
    // <= 3 lies within x <= 5 at the same location and value.
    EXPECT_EQ(2, list->getSize());
    EXPECT_EQ(2, list->getNumberOfStates());

    // The sink's answer is not passed back.
    sink.answer = false;
    EXPECT_TRUE(put(*list, 1, 1, upTo(5)));
    EXPECT_EQ(3, list->getSize());

    EXPECT_EQ(1, take());
    EXPECT_EQ(2, take(true));   // removed: no longer among the passed states
    // This is the state at location 1, queued third; it shares the value 1 with the first one
    // taken. Three were stored and one was removed, which leaves 2.
    EXPECT_EQ(1, take());
    EXPECT_EQ(-1, take());
    EXPECT_EQ(2, list->getNumberOfStates());
    EXPECT_TRUE(put(*list, 0, 2, upTo(1)));   // its entry was removed
}

TEST_P(PassedWaitingListTest, ReplacementUnderReuseKeysIsNotQueuedTwice)
{
    setReuseKeys(true);
    EXPECT_TRUE(put(*list, 0, 1, upTo(2), 1));
    // Covers the queued entry: stored and emitted, reached through the old key.
    EXPECT_TRUE(put(*list, 0, 1, upTo(6), 2));
    EXPECT_EQ(1, list->getSize());
    EXPECT_EQ(1, list->getNumberOfStates());
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(list->tryGet(&reference));
    StateGuard s(system()->allocateState());
    reference->writeTo(s.get());
    reference->release(false);
    // Trace id 2 shows that the key queued for x <= 2 now leads to the state with x <= 6 that
    // replaced it.
    EXPECT_EQ(2, s->traceId);
    EXPECT_EQ(-1, take());
    EXPECT_EQ(0u, set->getLockedKeys());
}

TEST_P(PassedWaitingListTest, WithoutReuseKeysTheReplacementIsQueuedAndTheOldKeySkipped)
{
    EXPECT_TRUE(put(*list, 0, 1, upTo(2), 1));
    EXPECT_TRUE(put(*list, 0, 1, upTo(6), 2));
    // The old key still counts in the queue although its entry was replaced, so the size is 2 for
    // one stored state. The first take passes over that key and returns the replacement.
    EXPECT_EQ(2, list->getSize());
    EXPECT_EQ(1, take());
    EXPECT_EQ(-1, take());
    EXPECT_EQ(0u, set->getLockedKeys());
    // Skipping the old key also unlocks it, which lets the replaced entry be freed; only the
    // replacement stays allocated.
    EXPECT_EQ(1u, set->getAllocatedEntries());
}

TEST_P(PassedWaitingListTest, TakenStateMustBeReleasedBeforeStatesAreOffered)
{
    setReuseKeys(true);
    EXPECT_TRUE(put(*list, 0, 1, upTo(2)));
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(list->tryGet(&reference));
    // A covering state offered now would be forwarded to the held key and
    // dropped with it.
    EXPECT_THROW(put(*list, 0, 1, upTo(6)), Bug);
    StateGuard probe(state(0, 1, upTo(6)));
    EXPECT_THROW(list->lookup(probe.get()), Bug);
    // A new run releases the reference an aborted one left held.
    list->prepare();
    EXPECT_FALSE(list->holdsReference());
    EXPECT_EQ(0u, set->getLockedKeys());
    EXPECT_TRUE(put(*list, 0, 1, upTo(6)));
    EXPECT_EQ(1, take());
    EXPECT_EQ(-1, take());
}

TEST_P(PassedWaitingListTest, PruningByCostBound)
{
    // The function pointer travels as an untyped pointer, so costOfValue must keep exactly the
    // signature the list casts it back to.
    list->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&costOfValue));
    int32_t bound = 5;
    list->setProperty(verifier::MINCOST, &bound);
    // The bound itself is already too expensive: cost 5 is pruned at bound 5, while cost 4 passes.
    EXPECT_FALSE(put(*list, 0, 5, upTo(1)));
    EXPECT_TRUE(put(*list, 0, 4, upTo(1)));
    EXPECT_EQ(1, list->getNumberOfStates());
    // No active bound: nothing is pruned.
    int32_t none = NO_COST_BOUND;
    list->setProperty(verifier::MINCOST, &none);
    EXPECT_TRUE(put(*list, 0, 50, upTo(1)));
    EXPECT_EQ(2, list->getNumberOfStates());
}

TEST_P(PassedWaitingListTest, GarbageCollectionRunsAtThe1001stTakeAfterABound)
{
    list->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&costOfValue));
    for (int32_t value : {1, 5, 9})
    {
        // lookup stores these three without queueing them, so the state put next is the only one
        // waiting.
        StateGuard s(state(0, value, upTo(1)));
        EXPECT_TRUE(list->lookup(s.get()));
    }
    EXPECT_TRUE(put(*list, 1, 7, upTo(1)));   // queued
    int32_t bound = 5;
    list->setProperty(verifier::MINCOST, &bound);
    EXPECT_EQ(4, list->getNumberOfStates());
    // A later bound restarts the countdown (the first of these puts stores a state).
    for (int k = 0; k < 500; ++k)
    {
        take();
        put(*list, 2, 0, upTo(1));
    }
    // The 500 takes so far must no longer count. Without the restart the collection would come at
    // the 501st call of the next loop, and the assertion after that loop would find 2 states
    // instead of 5.
    list->setProperty(verifier::MINCOST, &bound);
    for (int k = 0; k < 1000; ++k)
    {
        SymbolicStateReference* reference = nullptr;
        ASSERT_FALSE(list->tryGet(&reference)) << k;
    }
    EXPECT_EQ(5, list->getNumberOfStates());
    // This is take 1001 since the restart. It runs the collection and still returns -1, as nothing
    // waits; the states with values 0 and 1 survive.
    EXPECT_EQ(-1, take());
    EXPECT_EQ(2, list->getNumberOfStates());  // 5, 7 and 9 are gone
    StateGuard cheap(state(0, 1, upTo(1)));
    EXPECT_FALSE(list->lookup(cheap.get()));
    // No second pass without a new bound.
    for (int k = 0; k < 2000; ++k)
    {
        take();
    }
    EXPECT_EQ(2, list->getNumberOfStates());
}

TEST_P(PassedWaitingListTest, CollectedEntryStillQueuedIsSkipped)
{
    list->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&costOfValue));
    EXPECT_TRUE(put(*list, 0, 8, upTo(1)));
    EXPECT_TRUE(put(*list, 0, 2, upTo(1)));
    int32_t bound = 5;
    list->setProperty(verifier::MINCOST, &bound);
    // gc returns the number of states it removed: 8 reaches the bound of 5, 2 does not.
    EXPECT_EQ(1, list->gc());
    EXPECT_EQ(1, list->getNumberOfStates());
    EXPECT_EQ(2, take());
    EXPECT_EQ(-1, take());
    EXPECT_EQ(0u, set->getLockedKeys());
    // The key of the collected state stayed locked in the queue until take passed over it; only
    // then could its entry be freed.
    EXPECT_EQ(1u, set->getAllocatedEntries());
}

TEST_P(PassedWaitingListTest, LookupStoresPassedStatesWithoutQueueing)
{
    StateGuard s(state(0, 3, upTo(4)));
    EXPECT_TRUE(list->lookup(s.get()));
    // The state is now covered by its own stored copy. lookup leaves the caller's state with its
    // guard, so it can be offered twice.
    EXPECT_FALSE(list->lookup(s.get()));
    EXPECT_EQ(0, list->getSize());
    EXPECT_EQ(1, list->getNumberOfStates());
    EXPECT_TRUE(sink.values.empty());
}

TEST_P(PassedWaitingListTest, ClearEmptiesPassedAndWaitingParts)
{
    EXPECT_TRUE(put(*list, 0, 1, upTo(1)));
    EXPECT_TRUE(put(*list, 0, 2, upTo(1)));
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(list->tryGet(&reference));   // left held, as by an early stop
    list->clear();
    EXPECT_EQ(0, list->getNumberOfStates());
    EXPECT_EQ(0, list->getSize());
    // Clearing has to let go of the held reference as well as the key still queued, or one key
    // would stay locked and its entry allocated.
    EXPECT_EQ(0u, set->getLockedKeys());
    EXPECT_EQ(0u, set->getAllocatedEntries());
    EXPECT_EQ(-1, take());
}

TEST_P(PassedWaitingListTest, EnumerationYieldsPassedAndWaitingStates)
{
    StateGuard s(state(1, 4, upTo(4)));
    list->lookup(s.get());
    put(*list, 0, 5, upTo(1));
    put(*list, 0, 6, from(2));
    // The three states now differ in kind: 4 was never queued, 5 was taken but kept, and 6 still
    // waits. The enumeration must yield them all.
    EXPECT_EQ(5, take());
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> states(list->enumerate());
    std::vector<int32_t> values;
    SymbolicStateReference* reference = nullptr;
    while (states->tryGet(&reference))
    {
        StateGuard out(system()->allocateState());
        reference->writeTo(out.get());
        reference->release(true);   // does nothing for an enumerator
        values.push_back(out->integers.values[0]);
    }
    // Sorted because the test does not rely on the order in which the set is walked.
    std::sort(values.begin(), values.end());
    EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), values);
    EXPECT_EQ(3, list->getNumberOfStates());
}

TEST_P(PassedWaitingListTest, StatisticsRecordsAndUnknownId)
{
    base::Pointer<CountingCollector> collector(new CountingCollector());
    list->setProperty(verifier::STATISTICS, collector.getPointer());
    ASSERT_EQ(2u, collector->records.size());
    EXPECT_EQ(1, collector->records[0].id);
    EXPECT_EQ("Size", collector->records[0].name);
    EXPECT_EQ("Load", collector->records[1].name);
    EXPECT_EQ("Passed/Waiting set", collector->records[1].group);
    put(*list, 0, 1, upTo(1));
    put(*list, 0, 2, upTo(1));
    take();
    // Statistic 1 is the number of stored states, which a plain take leaves at 2. Statistic 2 is
    // the number still waiting, here 1.
    EXPECT_EQ(2, list->getStatistic(1));
    EXPECT_EQ(1, list->getStatistic(2));
    try
    {
        list->getStatistic(3);
        FAIL() << "no exception";
    }
    catch (const Bug& bug)
    {
        EXPECT_EQ(std::string("Unknown statistics ID"), bug.what());
    }
    // Reset by hand while the collector is still in scope, to see that a dying list withdraws both
    // of its records.
    list.reset();
    EXPECT_TRUE(collector->records.empty());
}

TEST(PassedWaitingListFactory, OrderAndSetKinds)
{
    struct Case
    {
        order_t order;
        int setKind;
        bool made;
        bool queue;
        bool stack;
        bool hull;
    };
    // Kind 0 gives a plain storage set and kind 1 a convex hull set, which is a storage set too.
    // Kinds 2 and -1 give no list, so the last three flags of those rows are not read. A priority
    // order is neither a queue nor a stack.
    const Case cases[] = {
        {ORDER_QUEUE, 0, true, true, false, false},
        {ORDER_STACK, 1, true, false, true, true},
        {ORDER_PRIORITY, 0, true, false, false, false},
        {ORDER_QUEUE, 2, false, false, false, false},
        {ORDER_STACK, -1, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<SimplePassedWaitingList> list(makeSimplePassedWaitingList(c.order, c.setKind));
        ASSERT_EQ(c.made, list != nullptr) << c.setKind;
        if (!list)
        {
            continue;
        }
        EXPECT_EQ(c.queue, dynamic_cast<QueueOrder<Key>*>(list->getOrder()) != nullptr);
        EXPECT_EQ(c.stack, dynamic_cast<StackOrder<Key>*>(list->getOrder()) != nullptr);
        EXPECT_NE(nullptr, dynamic_cast<StorageStateSet*>(list->getStateSet()));
        EXPECT_EQ(c.hull, dynamic_cast<ConvexHullStateSet*>(list->getStateSet()) != nullptr);
    }
}

}  // namespace
