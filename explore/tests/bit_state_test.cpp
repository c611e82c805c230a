/*
 * Checks the waiting and passed lists that remember explored states by one hashed bit instead of
 * storing them, so that two states with the same index count as one. The fixture drives a
 * queue-ordered list with 5-bit indices: put stores a state in an exact waiting set, take fetches
 * the next one whose bit is still clear, and the release flag decides whether that bit stays set.
 * Small tables make collisions easy to produce on purpose. The closing tests run whole searches on
 * compiled models and compare them with an exact search, with the table's capacity and with each
 * other.
 */
#include "explore/bit_state.h"
#include "explore/shared_state_set.h"
#include "foundation/exceptions.h"
#include "foundation/hash.h"
#include "list_fixture.h"
#include "pipeline/properties.h"

#include "compiled_model.h"
#include "search_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using fixture::RecordingSink;
using fixture::upTo;

namespace {

// Serves as the cost function for pruning, so a test picks a state's cost by picking its integer
// value. It needs a state with at least one integer.
int32_t costOfValue(const SymbolicState* state)
{
    return state->integers.values[0];
}

// Forgets all records when a provider withdraws, without looking at which one, so it suits tests
// with a single provider: an empty list then means that provider has gone.
class Records : public StatisticsCollector
{
public:
    void addStatistic(const statistic_t& statistic) override { records.push_back(statistic); }
    void removeProvider(const StatisticsProvider*) override { records.clear(); }
    std::vector<statistic_t> records;
};

// Gives each test a prepared list with 5-bit indices, which is 32 slots, so 33 different states
// are enough to force a collision.
class BitStateTest : public fixture::ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        list.reset(makeBitStateHashingPassedWaitingList(ORDER_QUEUE));
        setBits(5);
        list->setSink(&sink);
        list->setProperty(verifier::SYSTEM, system());
        list->prepare();
    }

    void TearDown() override
    {
        // The list goes first, while what the base fixture set up still exists.
        list.reset();
        ListTest::TearDown();
    }

    // The address is that of a parameter that ends with this call, so the list has to read the
    // number inside setProperty. The new size shows once prepare has run.
    void setBits(uint32_t bits) { list->setProperty(verifier::PASSEDSIZE, &bits); }

    // The cast is unchecked and relies on the list keeping its waiting states in an
    // AbstractStateSet.
    AbstractStateSet* waitingSet() const { return static_cast<AbstractStateSet*>(list->getStateSet()); }

    // The zone is part of the hash, so the result holds only for states that are put with the same
    // upTo(5) zone.
    uint32_t indexOf(uint32_t loc, int32_t value, uint32_t bits)
    {
        StateGuard s(state(loc, value, upTo(5)));
        std::vector<uint32_t> ids;
        return bitStateIndex(s.get(), bits, ids);
    }

    /** Takes the next waiting state: its integer value, or -1 when none waits. */
    int32_t take(bool remove = false)
    {
        SymbolicStateReference* reference = nullptr;
        if (!list->tryGet(&reference))
        {
            // Tests must use values of 0 or more, or a real state could be mistaken for an empty
            // list.
            return -1;
        }
        StateGuard s(system()->allocateState());
        // The content is copied out before release, because the reference may not be used
        // afterwards.
        reference->writeTo(s.get());
        reference->release(remove);
        return s->integers.values[0];
    }

    /** Two values whose states in location 0 share an index at the list's 5 bits. */
    std::pair<int32_t, int32_t> collidingValues()
    {
        // One entry per 5-bit index. The filler -1000 lies outside the tried values 0 to 40, so it
        // can mark a slot as unused.
        std::vector<int32_t> byIndex(32, -1000);
        // By the pigeonhole principle the loop returns at v = 32 at the latest, since 33 values
        // cannot occupy 32 slots separately. The smaller value comes first in the pair.
        for (int32_t v = 0; v <= 40; ++v)
        {
            const uint32_t index = indexOf(0, v, 5);
            if (byIndex[index] != -1000)
            {
                return {byIndex[index], v};
            }
            byIndex[index] = v;
        }
        ADD_FAILURE() << "33 values in 32 slots always collide";
        return {0, 0};
    }

    RecordingSink sink;
    std::unique_ptr<BitStateHashingPassedWaitingList> list;
};

TEST_F(BitStateTest, IndexIsTheTopBitsOfTheContentHash)
{
    StateGuard s(state(2, 7, upTo(5)));
    // The hash from its definition: location ids, integer values, zone.
    const uint32_t ids[1] = {uint32_t(s->locations[0]->id)};
    // Each hash seeds the next: 0 goes into the location ids, h0 into the integers and h1 into the
    // zone. Changing this order changes every index.
    const uint32_t h0 = jenkinsHash(ids, 1, 0);
    const int32_t value = 7;
    const uint32_t h1 = jenkinsHash(reinterpret_cast<const uint32_t*>(&value), 1, h0);
    const uint32_t h = s->zone.hash(h1);
    std::vector<uint32_t> scratch;
    // An index of b bits is the hash shifted right by 32 - b: 5 bits shift by 27, 27 bits by 5,
    // and 32 bits keep the whole hash.
    EXPECT_EQ(h >> 27, bitStateIndex(s.get(), 5, scratch));
    EXPECT_EQ(h >> 5, bitStateIndex(s.get(), 27, scratch));
    EXPECT_EQ(h, bitStateIndex(s.get(), 32, scratch));

    // Meta values, trace id and keep flag take no part.
    s->metas.values[0] = 9;
    s->traceId = 44;
    s->tag = 0;
    EXPECT_EQ(h, bitStateIndex(s.get(), 32, scratch));
}

TEST_F(BitStateTest, PassedSizeSetsTheHashBitsAndTheTableSize)
{
    struct Case
    {
        uint32_t requested;
        uint32_t bits;
        uint64_t bytes;
    };
    // Requests are clamped to the range 5 to 32, and the table takes one bit per index, 2^bits / 8
    // bytes: 6 bits give 64 slots in 8 bytes, 27 bits give 16 MiB, 32 bits give 512 MiB.
    const Case cases[] = {
        {0, 5, 4}, {4, 5, 4}, {5, 5, 4}, {6, 6, 8}, {27, 27, uint64_t(16) << 20},
        {32, 32, uint64_t(512) << 20}, {33, 32, uint64_t(512) << 20}, {1000, 32, uint64_t(512) << 20},
    };
    for (const Case& c : cases)
    {
        // The passed list is new for each case, while the fixture's list below is resized from one
        // case to the next, so both a first sizing and a later change are covered.
        BitStatePassedList passed;
        EXPECT_EQ(BIT_STATE_DEFAULT_BITS, passed.getHashBits());
        passed.setProperty(verifier::PASSEDSIZE, &c.requested);
        passed.prepare();
        EXPECT_EQ(c.bits, passed.getHashBits()) << c.requested;
        EXPECT_EQ(c.bytes, passed.getTable().bytes()) << c.requested;

        setBits(c.requested);
        list->prepare();
        EXPECT_EQ(c.bits, list->getHashBits()) << c.requested;
        EXPECT_EQ(c.bytes, list->getTable().bytes()) << c.requested;
    }
}

TEST_F(BitStateTest, AnEqualSizeKeepsTheTableAndItsBits)
{
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    // Taking the state with the default release(false) is what leaves its bit set; the put alone
    // does not.
    EXPECT_EQ(1, take());
    setBits(5);
    setBits(0);   // also 5
    list->prepare();
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_EQ(-1, take());   // its bit survived
    // A new size drops the table: the state is explored again.
    setBits(6);
    list->prepare();
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_EQ(1, take());
}

TEST_F(BitStateTest, ReleasedStatesAreNotExploredAgainUnlessRemoved)
{
    // Offered again after release(false): stored and emitted, then skipped.
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_EQ(1, take(false));
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    // The sink sees the second offer too: the bit is consulted when a state is taken, not when it
    // is put.
    EXPECT_EQ((std::vector<int32_t>{1, 1}), sink.values);
    EXPECT_EQ(1, list->getSize());
    // The waiting copy meets its own set bit, so the list drops it and has nothing else to hand
    // out.
    EXPECT_EQ(-1, take());
    EXPECT_EQ(0, waitingSet()->getSize());
    EXPECT_EQ(0u, waitingSet()->getAllocatedEntries());

    // Released for removal: the bit stays clear.
    EXPECT_TRUE(put(*list, 1, 2, upTo(5)));
    // This relies on location 1 with value 2 having another index than the state explored above.
    // If they shared one, the set bit would hide this state and take would give -1.
    EXPECT_EQ(2, take(true));
    EXPECT_TRUE(put(*list, 1, 2, upTo(5)));
    EXPECT_EQ(2, take());
    EXPECT_EQ(-1, take());
}

TEST_F(BitStateTest, ACollidingStateIsSkippedAndLeavesTheWaitingSet)
{
    const std::pair<int32_t, int32_t> values = collidingValues();
    EXPECT_TRUE(put(*list, 0, values.first, upTo(5)));
    EXPECT_TRUE(put(*list, 0, values.second, upTo(5)));
    // Both wait side by side because the waiting set compares the states themselves, not their
    // indices.
    EXPECT_EQ(2, list->getSize());
    EXPECT_EQ(values.first, take(false));
    EXPECT_EQ(-1, take());   // the second shares the first's bit
    EXPECT_EQ(0, waitingSet()->getSize());
    // A skipped state must leave no locked key and no entry behind, or they would pile up over a
    // long search.
    EXPECT_EQ(0u, waitingSet()->getLockedKeys());
    EXPECT_EQ(0u, waitingSet()->getAllocatedEntries());

    // Had the first been released for removal, the second would be explored.
    list->clear();
    EXPECT_TRUE(put(*list, 0, values.first, upTo(5)));
    EXPECT_TRUE(put(*list, 0, values.second, upTo(5)));
    EXPECT_EQ(values.first, take(true));
    EXPECT_EQ(values.second, take(false));
    EXPECT_EQ(-1, take());
}

TEST_F(BitStateTest, ACoveredStateIsDroppedByTheWaitingSet)
{
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    // The zone up to 3 lies inside the waiting zone up to 5 with the same location and value, so
    // put refuses it. This inclusion check concerns waiting states; the bits know nothing of
    // inclusion.
    EXPECT_FALSE(put(*list, 0, 1, upTo(3)));
    EXPECT_EQ(1, list->getSize());
    EXPECT_EQ(1, take());
    EXPECT_EQ(-1, take());
}

TEST_F(BitStateTest, ReuseKeysStayOffInTheWaitingSet)
{
    const bool on = true;
    list->setProperty(verifier::REUSE_KEYS, &on);
    EXPECT_FALSE(waitingSet()->getReuseKeys());
    // A larger zone replaces a queued smaller one and is queued under its own index.
    EXPECT_TRUE(put(*list, 0, 1, upTo(2)));
    EXPECT_TRUE(put(*list, 0, 1, upTo(6)));
    // The size counts both puts, although the larger zone has taken the smaller one's place and
    // only one state comes out below.
    EXPECT_EQ(2, list->getSize());
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(list->tryGet(&reference));
    StateGuard s(system()->allocateState());
    reference->writeTo(s.get());
    reference->release(false);
    EXPECT_EQ(-1, take());
    StateGuard larger(state(0, 1, upTo(6)));
    // A false answer means the bit was already set. Since the zone enters the hash, this shows
    // that the larger zone was the one explored.
    EXPECT_FALSE(list->lookup(larger.get())) << "the explored state's bit is the larger zone's";
}

TEST_F(BitStateTest, PruningRefusesCostlyStatesButWaitingOnesAreStillTaken)
{
    // The function travels through the untyped property as a plain address, so its signature must
    // match what the list calls; the compiler cannot check it.
    list->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&costOfValue));
    EXPECT_TRUE(put(*list, 0, 9, upTo(5)));
    const int32_t bound = 5;
    list->setProperty(verifier::MINCOST, &bound);
    // A cost equal to the bound is refused as well: with bound 5, value 5 fails and value 4
    // passes.
    EXPECT_FALSE(put(*list, 0, 5, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 4, upTo(5)));
    // The bound is applied on put only, so the state with cost 9, stored before the bound was set,
    // still comes out.
    EXPECT_EQ(9, take());
    EXPECT_EQ(4, take());
    // clear makes the bound none again.
    list->clear();
    EXPECT_TRUE(put(*list, 0, 50, upTo(5)));
    EXPECT_EQ(50, take());
}

TEST_F(BitStateTest, StatisticsEnumerationAndLookup)
{
    base::Pointer<Records> records(new Records());
    list->setProperty(verifier::STATISTICS, records.getPointer());
    // The record arrives as soon as the property is set. The assertion stops the test here if
    // there is none, because the next line reads the first element.
    ASSERT_EQ(1u, records->records.size());
    const statistic_t& r = records->records[0];
    EXPECT_EQ(1, r.id);
    EXPECT_EQ("Passed/Waiting set", r.group);
    EXPECT_EQ("Load", r.name);
    EXPECT_EQ("states", r.unit);
    EXPECT_FALSE(r.flag1);
    EXPECT_TRUE(r.flag2);
    EXPECT_EQ(1, r.value);

    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 2, upTo(5)));
    EXPECT_EQ(2, list->getStatistic(1));
    EXPECT_THROW(list->getStatistic(2), Bug);
    EXPECT_EQ(nullptr, list->enumerate());
    EXPECT_EQ(0, list->getNumberOfStates());

    // lookup marks the bit once and leaves the waiting set alone.
    StateGuard probe(state(2, 3, upTo(5)));
    // Nothing has been taken yet, so all bits are clear and the first lookup cannot fail through a
    // collision.
    EXPECT_TRUE(list->lookup(probe.get()));
    EXPECT_FALSE(list->lookup(probe.get()));
    EXPECT_EQ(2, waitingSet()->getSize());
    // The collector is held by the test's own pointer, so it outlives the list and can still be
    // inspected after the withdrawal.
    list.reset();
    EXPECT_TRUE(records->records.empty()) << "withdrawn at destruction";
}

TEST_F(BitStateTest, ClearDropsWaitingStatesAndBits)
{
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_EQ(1, take());
    EXPECT_TRUE(put(*list, 0, 2, upTo(5)));
    list->clear();
    EXPECT_EQ(0, list->getSize());
    EXPECT_EQ(0u, waitingSet()->getAllocatedEntries());
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_EQ(1, take());
}

TEST_F(BitStateTest, PassedListPassesUntilInsertedAndDropsAfterwards)
{
    BitStatePassedList passed;
    passed.setSink(&sink);
    const uint32_t bits = 5;
    passed.setProperty(verifier::PASSEDSIZE, &bits);
    passed.prepare();
    auto offer = [&](int32_t value) {
        std::pair<SymbolicState*, ConstEdgeArray> pair(state(0, value, upTo(5)), ConstEdgeArray());
        return passed.tryPut(&pair);
    };
    sink.answer = false;   // not passed back
    // The result tells whether the state was passed on, not what the sink answered, which is false
    // here.
    EXPECT_TRUE(offer(1));
    EXPECT_TRUE(offer(1));   // tryPut sets no bit
    StateGuard s(state(0, 1, upTo(5)));
    passed.insert(s.get());
    EXPECT_FALSE(offer(1));
    const std::pair<int32_t, int32_t> values = collidingValues();
    StateGuard first(state(0, values.first, upTo(5)));
    passed.insert(first.get());
    // This value was never inserted; sharing the inserted state's index is enough for it to be
    // dropped.
    EXPECT_FALSE(offer(values.second));
    passed.clear();
    EXPECT_TRUE(offer(1));
    // Two offers before the first insert and one after clear reached the sink; the two dropped
    // ones did not.
    EXPECT_EQ(3u, sink.values.size());
}

// --- whole searches ---------------------------------------------------------

harness::Options bitStateOptions(order_t order, uint32_t bits, AbstractStateSet** waiting)
{
    // The waiting pointer is filled in when the search calls makeList and read again in atEnd. The
    // lambdas keep only its address, so the caller's variable must live until the search is over.
    harness::Options o;
    o.order = order;
    o.recordParts = true;
    o.makeList = [order, bits, waiting]() {
        BitStateHashingPassedWaitingList* list = makeBitStateHashingPassedWaitingList(order);
        list->setProperty(verifier::PASSEDSIZE, &bits);
        *waiting = static_cast<AbstractStateSet*>(list->getStateSet());
        return list;
    };
    o.lockedKeysOf = [](PassedWaitingList* list) {
        return static_cast<AbstractStateSet*>(static_cast<BitStateHashingPassedWaitingList*>(list)->getStateSet())
            ->getLockedKeys();
    };
    o.atEnd = [waiting]() {
        EXPECT_EQ(0, (*waiting)->getSize()) << "a skipped entry stayed in the waiting set";
        EXPECT_EQ(0u, (*waiting)->getAllocatedEntries());
    };
    return o;
}

TEST(BitStateSearch, FullHashReachesTheDiscretePartsOfAnExactSearch)
{
    for (int32_t n = 2; n <= 4; ++n)
    {
        harness::CompiledModel compiled(harness::fischerText(n));
        harness::Options exact;
        exact.recordParts = true;
        exact.maxBounds = harness::fischerBounds(n);
        const harness::Counts reference = harness::search(compiled.system.getPointer(), exact);
        for (order_t order : {ORDER_QUEUE, ORDER_STACK})
        {
            AbstractStateSet* waiting = nullptr;
            harness::Options o = bitStateOptions(order, 32, &waiting);
            o.maxBounds = exact.maxBounds;
            const harness::Counts counts = harness::search(compiled.system.getPointer(), o);
            // Equal parts need a hash without harmful collisions, hence all 32 bits: a collision
            // could hide a state and everything reachable through it.
            EXPECT_EQ(reference.parts, counts.parts) << n << " " << order;
            // Bits recognise equal hashes only, so a smaller zone is explored even after a larger
            // one covering it, which an exact search would skip.
            EXPECT_GE(counts.explored, reference.explored) << "no inclusion between explored states";
            EXPECT_EQ(0u, counts.lockedKeys);
            EXPECT_TRUE(compiled.allStatesBack());
        }
    }
}

TEST(BitStateSearch, FiveBitsExploreAtMostThirtyTwoStates)
{
    harness::CompiledModel compiled(harness::fischerText(4));
    AbstractStateSet* waiting = nullptr;
    harness::Options o = bitStateOptions(ORDER_QUEUE, 5, &waiting);
    o.maxBounds = harness::fischerBounds(4);
    const harness::Counts counts = harness::search(compiled.system.getPointer(), o);
    // Each explored state sets a bit that was clear before, and 5 bits offer 2^5 = 32 of them.
    EXPECT_LE(counts.explored, 32u);
    // Without this lower limit, a search that stopped at the initial state would pass.
    EXPECT_GT(counts.explored, 1u);
    EXPECT_TRUE(compiled.allStatesBack());
}

TEST(BitStateSearch, TwoCompilationsGiveTheSameIndicesAndCounts)
{
    harness::CompiledModel first(harness::fischerText(3));
    harness::CompiledModel second(harness::fischerText(3));   // other addresses
    std::vector<uint32_t> ids;
    StateGuard a(first.system->getInitialState());
    StateGuard b(second.system->getInitialState());
    // Makes sure the two models really have different location addresses; otherwise equal indices
    // would not show that the hash is free of them.
    ASSERT_NE(a->locations[0], b->locations[0]);
    EXPECT_EQ(bitStateIndex(a.get(), 32, ids), bitStateIndex(b.get(), 32, ids));

    harness::Counts counts[2];
    harness::CompiledModel* models[2] = {&first, &second};
    for (int k = 0; k < 2; ++k)
    {
        AbstractStateSet* waiting = nullptr;
        // With 10 bits there are 1024 slots, so collisions may decide which states are skipped,
        // and equal counts then depend on equal indices.
        harness::Options o = bitStateOptions(ORDER_QUEUE, 10, &waiting);
        o.maxBounds = harness::fischerBounds(3);
        counts[k] = harness::search(models[k]->system.getPointer(), o);
    }
    EXPECT_EQ(counts[0].stored, counts[1].stored);
    EXPECT_EQ(counts[0].explored, counts[1].explored);
    EXPECT_EQ(counts[0].parts, counts[1].parts);
}

}  // namespace
