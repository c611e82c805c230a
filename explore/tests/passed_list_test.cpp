#include "explore/passed_list.h"
#include "explore/shared_state_set.h"
#include "foundation/exceptions.h"
#include "list_fixture.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using fixture::from;
using fixture::matrix_t;
using fixture::RecordingSink;
using fixture::upTo;

namespace {

class PassedListTest : public fixture::ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        list.reset(new SimplePassedList(new SharedStateSet()));
        list->setSink(&sink);
        list->setProperty(verifier::SYSTEM, system());
        list->prepare();
    }

    void TearDown() override
    {
        list.reset();
        ListTest::TearDown();
    }

    bool offer(SymbolicState* s)
    {
        std::pair<SymbolicState*, ConstEdgeArray> pair(s, ConstEdgeArray());
        return list->tryPut(&pair);
    }

    void record(uint32_t loc, int32_t value, const matrix_t& m)
    {
        StateGuard s(state(loc, value, m));
        list->insert(s.get());
    }

    /** A state whose zone is the union of the two matrices. */
    SymbolicState* twoMatrices(const matrix_t& a, const matrix_t& b)
    {
        SymbolicState* s = state(0, 1, a);
        s->zone.unionWithMatrix(b.data());
        EXPECT_EQ(2u, s->zone.size());
        return s;
    }

    RecordingSink sink;
    std::unique_ptr<SimplePassedList> list;
};

TEST_F(PassedListTest, PassingDoesNotRecord)
{
    EXPECT_TRUE(offer(state(0, 1, upTo(3))));
    EXPECT_TRUE(offer(state(0, 1, upTo(3))));
    EXPECT_EQ(2u, sink.values.size());
}

TEST_F(PassedListTest, RecordedStatesCoverEqualAndSmallerZones)
{
    record(0, 1, upTo(3));
    EXPECT_FALSE(offer(state(0, 1, upTo(3))));
    EXPECT_FALSE(offer(state(0, 1, upTo(2))));
    EXPECT_TRUE(offer(state(0, 1, upTo(4))));
    EXPECT_TRUE(offer(state(0, 2, upTo(2))));
    EXPECT_TRUE(offer(state(1, 1, upTo(2))));
    EXPECT_EQ(3u, sink.values.size());
    list->clear();
    EXPECT_TRUE(offer(state(0, 1, upTo(2))));
}

TEST_F(PassedListTest, UnionZoneIsDroppedOnlyWhenEveryMatrixIsCovered)
{
    record(0, 1, upTo(2));
    // x <= 1 is covered, x >= 5 is not: the state passes whole.
    EXPECT_TRUE(offer(twoMatrices(upTo(1), from(5))));
    record(0, 1, from(4));
    EXPECT_FALSE(offer(twoMatrices(upTo(1), from(5))));
    EXPECT_EQ(1u, sink.values.size());
}

TEST_F(PassedListTest, InsertRecordsEveryMatrixOfAUnion)
{
    StateGuard s(twoMatrices(upTo(1), from(5)));
    list->insert(s.get());
    EXPECT_EQ(2, list->getStateSet()->getSize());
    EXPECT_FALSE(offer(state(0, 1, upTo(1))));
    EXPECT_FALSE(offer(state(0, 1, from(6))));
    EXPECT_TRUE(offer(state(0, 1, upTo(3))));
}

// --- PassedStateSet ----------------------------------------------------------

/** A set of the shape the cross-checks use: two processes, two integers, one meta value. */
template <class Set>
std::unique_ptr<Set> configured(uint32_t dim, bool reduce)
{
    std::unique_ptr<Set> set(new Set());
    set->setShape(StateShape{2, 2, 1, dim});
    set->setProperty(verifier::REDUCE, &reduce);
    set->setLocationTable(&fixture::locationTable());
    set->prepare();
    return set;
}

/**
 * Each clock between a lower bound in [0, 3] and an upper one up to 3 above
 * it (or none), now and then with one difference bound: zones of one part
 * mostly include neither the other, so parts collect more rows than a
 * lookup reads without signatures.
 */
fixture::matrix_t randomBox(std::mt19937& rng, uint32_t dim)
{
    for (;;)
    {
        fixture::matrix_t m = fixture::unconstrained(dim);
        bool ok = true;
        for (uint32_t c = 1; c < dim && ok; ++c)
        {
            const int32_t low = int32_t(rng() % 4);
            ok = dbm_constrain(m.data(), dim, 0, c, dbm_bound(-low, rng() % 4 == 0));
            if (ok && rng() % 4 != 0)
            {
                ok = dbm_constrain(m.data(), dim, c, 0, dbm_bound(low + int32_t(rng() % 4), false));
            }
        }
        if (ok && dim > 2 && rng() % 3 == 0)
        {
            ok = dbm_constrain(m.data(), dim, 1, 2, dbm_bound(int32_t(rng() % 5) - 2, false));
        }
        if (ok)
        {
            return m;
        }
    }
}

/** Few discrete parts; (69, 4) and (70, 5) have equal hashes. */
void randomPassedState(std::mt19937& rng, fixture::TestState& s, uint32_t dim, bool costs)
{
    static const std::vector<std::vector<int32_t>> integerParts = {{0, 0}, {69, 4}, {70, 5}};
    s.locations = {fixture::location(int32_t(rng() % 2)), fixture::location(1)};
    s.integers = integerParts[rng() % integerParts.size()];
    s.metas = {int32_t(rng() % 3)};
    s.setMatrix(rng() % 2 == 0 ? fixture::randomZone(rng, dim) : randomBox(rng, dim));
    s.traceId = int32_t(rng() % 100);
    s.tag = rng() % 3;
    s.cost = costs ? int32_t(rng() % 3) : 0;
}

// The passed list's set against the storage set it replaces: every
// insertion and lookup answers the same and both hold as many states, so a
// search over either takes the same steps.
TEST(PassedStateSetTest, RandomOperationsAnswerAsTheStorageSet)
{
    for (const bool reduce : {true, false})
    {
        for (const bool costs : {false, true})
        {
            for (const uint32_t dim : {1u, 3u, 4u})
            {
                for (uint32_t seed = 1; seed <= 5; ++seed)
                {
                    auto mine = configured<PassedStateSet>(dim, reduce);
                    auto old = configured<StorageStateSet>(dim, reduce);
                    // With an odd seed the zones go to the storage of old,
                    // which holds the same zones: every use must come back.
                    const bool shared = seed % 2 == 1;
                    if (shared)
                    {
                        mine->shareZoneStorage(old->getZoneStorage());
                    }
                    base::Pointer<storage::ZoneStorage> oldZones(old->getZoneStorage());
                    std::mt19937 rng(seed);
                    fixture::TestState s(StateShape{2, 2, 1, dim});
                    const std::string where = std::string(reduce ? "reduce" : "plain") +
                                              (costs ? ", costs" : "") + (shared ? ", shared" : "") +
                                              ", dim " + std::to_string(dim) + ", seed " + std::to_string(seed);
                    for (int step = 0; step < 2000; ++step)
                    {
                        const std::string at = where + ", step " + std::to_string(step);
                        randomPassedState(rng, s, dim, costs);
                        StateParts a = s.parts();
                        StateParts b = s.parts();
                        const uint32_t op = rng() % 5;
                        if (op == 0 && step % 500 == 499)
                        {
                            mine->sweep();
                            old->sweep();
                        }
                        else if (op < 3)
                        {
                            AbstractStateSet::Key ka = nullptr, kb = nullptr;
                            ASSERT_EQ(old->insertState(b, false, kb, false),
                                      mine->insertState(a, false, ka, false)) << at;
                        }
                        else
                        {
                            ASSERT_EQ(old->containsState(b), mine->containsState(a)) << at;
                        }
                        ASSERT_EQ(old->getSize(), mine->getSize()) << at;
                    }
                    mine->sweep();
                    old->sweep();
                    EXPECT_NE(oldZones.getPointer(), mine->getZoneStorage()) << where << ": the shared storage is let go";
                    const auto* zones = dynamic_cast<const storage::AbstractZoneStorage*>(oldZones.getPointer());
                    ASSERT_NE(nullptr, zones);
                    EXPECT_EQ(0u, zones->getCount()) << where << ": zones still in use";
                }
            }
        }
    }
}

/** Each clock in [l, l + w] for l in [0, 5], w 1 mostly, now and then 2 or 4: few include another. */
fixture::matrix_t narrowBox(std::mt19937& rng, uint32_t dim)
{
    const uint32_t spread = rng() % 8;
    const int32_t width = spread < 6 ? 1 : spread == 6 ? 2 : 4;
    fixture::matrix_t m = fixture::unconstrained(dim);
    for (uint32_t c = 1; c < dim; ++c)
    {
        const int32_t low = int32_t(rng() % 6);
        EXPECT_TRUE(dbm_constrain(m.data(), dim, 0, c, dbm_bound(-low, false)));
        EXPECT_TRUE(dbm_constrain(m.data(), dim, c, 0, dbm_bound(low + width, false)));
    }
    return m;
}

// One discrete part collects hundreds of rows, which insertions of wider
// zones remove again: the rows moved into the gaps must stay visible to
// lookups, which read only the chunks of rows that may include the zone.
TEST(PassedStateSetTest, RowsOfOnePartAnswerAsTheStorageSet)
{
    for (const uint32_t dim : {4u, 5u})
    {
        for (uint32_t seed = 1; seed <= 4; ++seed)
        {
            auto mine = configured<PassedStateSet>(dim, true);
            auto old = configured<StorageStateSet>(dim, true);
            std::mt19937 rng(seed);
            fixture::TestState s(StateShape{2, 2, 1, dim});
            s.locations = {fixture::location(0), fixture::location(1)};
            const std::string where = "dim " + std::to_string(dim) + ", seed " + std::to_string(seed);
            for (int step = 0; step < 6000; ++step)
            {
                s.setMatrix(narrowBox(rng, dim));
                StateParts a = s.parts();
                StateParts b = s.parts();
                if (rng() % 3 == 0)
                {
                    AbstractStateSet::Key ka = nullptr, kb = nullptr;
                    ASSERT_EQ(old->insertState(b, false, kb, false), mine->insertState(a, false, ka, false))
                        << where << ", step " << step;
                }
                else
                {
                    ASSERT_EQ(old->containsState(b), mine->containsState(a)) << where << ", step " << step;
                }
                ASSERT_EQ(old->getSize(), mine->getSize()) << where << ", step " << step;
            }
            EXPECT_GT(mine->getSize(), 100) << where;
        }
    }
}

// Rows a covering zone removes give their room back, and the rows moved
// into their places still answer: boxes x in [2k, 2k + 1] include none of
// the others until x in [0, 120] covers them all.
TEST(PassedStateSetTest, ACoveringZoneReplacesManyRows)
{
    for (const bool costs : {false, true})
    {
        auto set = configured<PassedStateSet>(2, true);
        fixture::TestState s(StateShape{2, 2, 1, 2});
        s.locations = {fixture::location(0), fixture::location(1)};
        auto box = [&](int32_t low, int32_t high) {
            fixture::matrix_t m = fixture::unconstrained(2);
            EXPECT_TRUE(dbm_constrain(m.data(), 2, 0, 1, dbm_bound(-low, false)));
            EXPECT_TRUE(dbm_constrain(m.data(), 2, 1, 0, dbm_bound(high, false)));
            s.setMatrix(m);
        };
        AbstractStateSet::Key key = nullptr;
        const int32_t boxes = 60;
        for (int32_t k = 0; k < boxes; ++k)
        {
            box(2 * k, 2 * k + 1);
            s.cost = costs ? k % 3 : 0;
            StateParts parts = s.parts();
            ASSERT_EQ(1u, set->insertState(parts, false, key, false)) << k;
        }
        EXPECT_EQ(boxes, set->getSize());
        for (int32_t k = 0; k < boxes; ++k)
        {
            box(2 * k, 2 * k + 1);
            s.cost = 2;
            StateParts parts = s.parts();
            EXPECT_TRUE(set->containsState(parts)) << k;
            box(2 * k, 2 * k + 2);
            parts = s.parts();
            EXPECT_FALSE(set->containsState(parts)) << k;
        }
        // At cost 1 the wide box leaves the rows at cost 0 (with costs).
        box(0, 2 * boxes);
        s.cost = costs ? 1 : 0;
        StateParts parts = s.parts();
        ASSERT_EQ(1u, set->insertState(parts, false, key, false));
        EXPECT_EQ(costs ? 1 + boxes / 3 : 1, set->getSize());
        box(7, 9);
        s.cost = 1;
        parts = s.parts();
        EXPECT_TRUE(set->containsState(parts));
        s.cost = 0;
        parts = s.parts();
        EXPECT_EQ(!costs, set->containsState(parts));
        box(2 * boxes - 1, 2 * boxes + 1);
        s.cost = 2;
        parts = s.parts();
        EXPECT_FALSE(set->containsState(parts));
    }
}

TEST(PassedStateSetTest, ZonesOtherThanOneMatrixAreRefusedAsByTheStorageSet)
{
    auto set = configured<PassedStateSet>(2, true);
    fixture::TestState s(StateShape{2, 2, 1, 2});
    s.locations = {fixture::location(0), fixture::location(1)};
    s.setMatrix(upTo(1));
    AbstractStateSet::Key key = nullptr;
    StateParts parts = s.parts();
    EXPECT_EQ(1u, set->insertState(parts, false, key, false));

    // An empty zone is judged only against a part that has rows.
    fixture::TestState empty = s;
    empty.zone.setEmpty();
    StateParts e = empty.parts();
    EXPECT_THROW(set->containsState(e), Bug);
    EXPECT_THROW(set->insertState(e, false, key, false), Bug);
    empty.integers = {3, 0};
    e = empty.parts();
    EXPECT_FALSE(set->containsState(e));

    fixture::TestState two = s;
    two.zone.unionWithMatrix(from(3).data());
    StateParts t = two.parts();
    EXPECT_THROW(set->insertState(t, false, key, false), Bug);
    EXPECT_EQ(1, set->getSize());
}

TEST(PassedStateSetTest, ReduceWaitsForAnEmptySetAndCloneKeepsIt)
{
    auto set = configured<PassedStateSet>(2, true);
    storage::ZoneStorage* zones = set->getZoneStorage();
    fixture::TestState s(StateShape{2, 2, 1, 2});
    s.locations = {fixture::location(0), fixture::location(1)};
    s.setMatrix(upTo(2));
    AbstractStateSet::Key key = nullptr;
    StateParts parts = s.parts();
    set->insertState(parts, false, key, false);

    // The held zone keeps its storage until the set empties.
    const bool plain = false;
    set->setProperty(verifier::REDUCE, &plain);
    set->prepare();
    EXPECT_EQ(zones, set->getZoneStorage());
    s.setMatrix(upTo(1));
    parts = s.parts();
    EXPECT_TRUE(set->containsState(parts));
    EXPECT_FALSE(set->getReduce());

    std::unique_ptr<StateSet<AbstractStateSet::Key>> copy(set->cloneEmpty());
    auto* clone = dynamic_cast<PassedStateSet*>(copy.get());
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(0, clone->getSize());
    EXPECT_FALSE(clone->getReduce());
    EXPECT_EQ(2u, clone->getShape().dimension);

    set->sweep();
    EXPECT_EQ(0, set->getSize());
    EXPECT_FALSE(set->containsState(parts));
}

TEST(PassedStateSetTest, TheFactoryListIsOverAPassedStateSet)
{
    std::unique_ptr<PassedList> list(makeSimplePassedList());
    auto* simple = dynamic_cast<SimplePassedList*>(list.get());
    ASSERT_NE(nullptr, simple);
    EXPECT_NE(nullptr, dynamic_cast<PassedStateSet*>(simple->getStateSet()));
}

}  // namespace
