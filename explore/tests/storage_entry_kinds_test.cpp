// Entries of the storage sets come in three sizes: the short entry of a
// state at cost 0 without a trace identifier and with tag 0 or 1, the traced
// entry (also that of a shape with meta values), and the wide entry of a
// state whose vectors have no 32-bit name. Each must give back exactly
// the fields it was given, keep its kind through locking, forwarding and
// replacement, and be freed with its own size (a wrong size would hand the
// same words to two later entries, which the mixed churn below catches).
#include "explore/storage_state_set.h"
#include "pipeline/properties.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

namespace {

using fixture::TestState;
using Key = AbstractStateSet::Key;

struct Fields
{
    int32_t traceId;
    uint32_t tag;
};

// Short entries (-1 with tag 0 or 1) and traced ones (a trace identifier,
// or a tag above 1), including the edges of both.
const Fields fieldCases[] = {
    {-1, 0}, {-1, 1}, {-1, 2}, {0, 0}, {7, 1}, {-2, 0}, {2147483647, 4294967295u}, {-1, 4294967295u},
};

TestState stateOf(const StateShape& shape, uint32_t n, const Fields& f)
{
    TestState s(shape);
    // Distinct discrete parts keep every state apart from the others.
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        s.locations[p] = fixture::location(int32_t((n >> (3 * p)) & 7));
    }
    for (uint32_t k = 0; k < shape.integers; ++k)
    {
        s.integers[k] = int32_t(n) - 3;
    }
    for (uint32_t k = 0; k < shape.metas; ++k)
    {
        s.metas[k] = int32_t(n * 5 + k);
    }
    s.setMatrix(fixture::unconstrained(shape.dimension));
    s.traceId = f.traceId;
    s.tag = f.tag;
    s.cost = int32_t(n % 3);
    return s;
}

void expectRetrieved(StorageStateSet& set, Key key, const StateShape& shape, const TestState& expected,
                     const std::string& where)
{
    TestState got(shape);
    StateTarget t = got.target();
    t.traceId = 12345;
    t.tag = 999;
    set.retrieveState(key, t);
    got.take(t);
    EXPECT_EQ(expected.locations, got.locations) << where;
    EXPECT_EQ(expected.integers, got.integers) << where;
    EXPECT_EQ(expected.metas, got.metas) << where;
    EXPECT_EQ(expected.traceId, got.traceId) << where;
    EXPECT_EQ(expected.tag, got.tag) << where;
    EXPECT_EQ(DBM_EQUAL, dbm_relation(got.matrix(), expected.matrix(), shape.dimension)) << where;
}

TEST(StorageEntryKinds, EveryKindGivesBackItsFields)
{
    for (const StateShape shape : {StateShape{2, 1, 0, 2}, StateShape{2, 2, 1, 3}, StateShape{1, 0, 2, 2}})
    {
        StorageStateSet set(shape);
        set.setLocationTable(&fixture::locationTable());
        set.prepare();
        uint32_t n = 0;
        for (const Fields& f : fieldCases)
        {
            TestState s = stateOf(shape, n++, f);
            Key key = nullptr;
            StateParts parts = s.parts();
            ASSERT_EQ(3u, set.insertState(parts, true, key, false));
            const std::string where = "metas " + std::to_string(shape.metas) + ", trace " +
                                      std::to_string(f.traceId) + ", tag " + std::to_string(f.tag);
            expectRetrieved(set, key, shape, s, where);
            set.unlock(key);
        }
    }
}

TEST(StorageEntryKinds, EveryKindComparesByItsOwnCost)
{
    // The short entry stands for cost 0; any other cost makes a traced
    // entry. A state equal to the entry is covered at the entry's cost or
    // above and takes its place below it, whatever the entry's kind.
    const StateShape shape{2, 1, 0, 2};
    for (const int32_t cost : {0, 3, -5})
    {
        for (const Fields& f : fieldCases)
        {
            for (const int32_t offered : {cost - 1, cost, cost + 1})
            {
                StorageStateSet set(shape);
                set.setLocationTable(&fixture::locationTable());
                set.prepare();
                TestState s = stateOf(shape, 5, f);
                s.cost = cost;
                Key key = nullptr;
                StateParts parts = s.parts();
                ASSERT_EQ(1u, set.insertState(parts, false, key, false));
                TestState again = s;
                again.cost = offered;
                StateParts offer = again.parts();
                const std::string where = "cost " + std::to_string(cost) + ", offered " + std::to_string(offered) +
                                          ", trace " + std::to_string(f.traceId) + ", tag " + std::to_string(f.tag);
                EXPECT_EQ(offered < cost ? 1u : 0u, set.insertState(offer, false, key, false)) << where;
                // Only the replacing entry covers the state one below the first cost.
                TestState cheaper = s;
                cheaper.cost = cost - 1;
                StateParts probe = cheaper.parts();
                EXPECT_EQ(offered < cost, set.containsState(probe)) << where;
                EXPECT_EQ(1, set.getSize()) << where;
            }
        }
    }
}

TEST(StorageEntryKinds, ReplacementAndForwardingKeepTheNewEntrysFields)
{
    // A held key whose entry a larger zone replaces reaches the new entry
    // under key reuse; the old entry's kind and the new one's may differ.
    const StateShape shape{1, 1, 0, 2};
    for (const Fields& older : fieldCases)
    {
        for (const Fields& newer : fieldCases)
        {
            StorageStateSet set(shape);
            set.setLocationTable(&fixture::locationTable());
            const bool reuse = true;
            set.setProperty(verifier::REUSE_KEYS, &reuse);
            set.prepare();
            TestState small = stateOf(shape, 1, older);
            fixture::matrix_t bounded = fixture::unconstrained(2);
            bounded[2] = dbm_bound(1, false);   // x <= 1
            small.setMatrix(bounded);
            TestState large = stateOf(shape, 1, newer);
            large.cost = small.cost;
            Key key = nullptr;
            StateParts parts = small.parts();
            ASSERT_EQ(3u, set.insertState(parts, true, key, false));
            Key none = nullptr;
            StateParts larger = large.parts();
            EXPECT_EQ(1u, set.insertState(larger, true, none, false));
            EXPECT_EQ(1, set.getSize());
            EXPECT_TRUE(set.isPresent(key));
            expectRetrieved(set, key, shape, large, "forwarded");
            set.unlock(key);
        }
    }
}

TEST(StorageEntryKinds, MixedChurnFreesEachEntryWithItsOwnSize)
{
    // Entries of both sizes are removed and stored again many times; the
    // freed words go back to the lists of their sizes and are handed out
    // again, so an entry freed with the other kind's size would overlap a
    // later one and give back the wrong fields.
    const StateShape shape{3, 1, 0, 2};
    StorageStateSet set(shape);
    set.setLocationTable(&fixture::locationTable());
    set.prepare();
    std::mt19937 rng(41);
    std::map<uint32_t, std::pair<Key, TestState>> present;
    for (int step = 0; step < 6000; ++step)
    {
        const uint32_t n = rng() % 300;
        auto it = present.find(n);
        if (it != present.end())
        {
            expectRetrieved(set, it->second.first, shape, it->second.second, "step " + std::to_string(step));
            set.removeKey(it->second.first);
            set.unlock(it->second.first);
            present.erase(it);
            continue;
        }
        const Fields& f = fieldCases[rng() % (sizeof fieldCases / sizeof fieldCases[0])];
        TestState s = stateOf(shape, n, f);
        Key key = nullptr;
        StateParts parts = s.parts();
        ASSERT_EQ(3u, set.insertState(parts, true, key, false));
        present.emplace(n, std::make_pair(key, s));
    }
    for (auto& p : present)
    {
        expectRetrieved(set, p.second.first, shape, p.second.second, "at the end");
        set.unlock(p.second.first);
    }
    EXPECT_EQ(int(present.size()), set.getSize());
}

TEST(StorageEntryKinds, EntriesWithoutNamesAnswerAsNamedOnes)
{
    // Past some gigabytes of storage a vector record has no 32-bit name and
    // its entry keeps the handles themselves. A set whose names run out at
    // once, or part way, must answer every operation as a set with names:
    // the same results, sizes and retrieved states. Eight processes and
    // large integers and meta values make records (small vectors live in
    // their handles, which always have names); few discrete parts and
    // zones of small constants make entries meet, cover and replace one
    // another.
    for (const uint32_t metas : {0u, 2u})
    {
        for (const uint32_t limit : {0u, 1500u})
        {
            const StateShape shape{8, 2, metas, 3};
            std::unique_ptr<StorageStateSet> sets[2];
            for (auto& set : sets)
            {
                set.reset(new StorageStateSet(shape));
                set->setLocationTable(&fixture::locationTable());
                const bool reuse = true;
                set->setProperty(verifier::REUSE_KEYS, &reuse);
                set->prepare();
            }
            sets[1]->getDiscreteStorage()->limitNames(limit);
            std::mt19937 rng(limit + metas);
            std::vector<Key> held[2];
            for (int step = 0; step < 4000; ++step)
            {
                const std::string where = "metas " + std::to_string(metas) + ", limit " + std::to_string(limit) +
                                          ", step " + std::to_string(step);
                const uint32_t choice = rng() % 8;
                if (choice == 0 && !held[0].empty())
                {
                    const size_t k = rng() % held[0].size();
                    const bool remove = rng() % 2 == 0;
                    TestState got[2] = {TestState(shape), TestState(shape)};
                    EXPECT_EQ(sets[0]->isPresent(held[0][k]), sets[1]->isPresent(held[1][k])) << where;
                    for (int i = 0; i < 2; ++i)
                    {
                        StateTarget t = got[i].target();
                        sets[i]->retrieveState(held[i][k], t);
                        got[i].take(t);
                        if (remove)
                        {
                            sets[i]->removeKey(held[i][k]);
                        }
                        sets[i]->unlock(held[i][k]);
                        held[i].erase(held[i].begin() + std::ptrdiff_t(k));
                    }
                    EXPECT_EQ(got[0].locations, got[1].locations) << where;
                    EXPECT_EQ(got[0].integers, got[1].integers) << where;
                    EXPECT_EQ(got[0].metas, got[1].metas) << where;
                    EXPECT_EQ(got[0].traceId, got[1].traceId) << where;
                    EXPECT_EQ(got[0].tag, got[1].tag) << where;
                    EXPECT_EQ(DBM_EQUAL, dbm_relation(got[0].matrix(), got[1].matrix(), 3)) << where;
                    continue;
                }
                TestState s(shape);
                // Parts that share their locations or their integers only.
                const uint32_t places = rng() % 4;
                const uint32_t values = rng() % 4;
                for (uint32_t p = 0; p < shape.processes; ++p)
                {
                    s.locations[p] = fixture::location(int32_t((places * 7 + p * 3) % 8));
                }
                s.integers = {int32_t(values * 1000), -int32_t(values)};
                for (uint32_t k = 0; k < metas; ++k)
                {
                    s.metas[k] = int32_t(rng() % 3) * 100000 + int32_t(k);
                }
                s.setMatrix(fixture::randomZone(rng, 3));
                s.traceId = rng() % 4 == 0 ? int32_t(rng() % 50) : -1;
                s.tag = rng() % 3;
                s.cost = rng() % 5 == 0 ? int32_t(rng() % 3) : 0;
                StateParts parts = s.parts();
                if (choice == 1)
                {
                    EXPECT_EQ(sets[0]->containsState(parts), sets[1]->containsState(parts)) << where;
                    continue;
                }
                const bool lock = choice < 5;
                uint32_t answers[2];
                for (int i = 0; i < 2; ++i)
                {
                    Key key = nullptr;
                    answers[i] = sets[i]->insertState(parts, lock, key, false);
                    if (answers[i] & STATE_LOCKED)
                    {
                        held[i].push_back(key);
                    }
                }
                EXPECT_EQ(answers[0], answers[1]) << where;
                EXPECT_EQ(sets[0]->getSize(), sets[1]->getSize()) << where;
                ASSERT_EQ(held[0].size(), held[1].size()) << where;
            }
            for (int i = 0; i < 2; ++i)
            {
                for (Key key : held[i])
                {
                    sets[i]->unlock(key);
                }
            }
        }
    }
}

}  // namespace
