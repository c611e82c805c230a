// Entries of the storage sets come in three sizes: the short entry of a
// state at cost 0 without a trace identifier and with tag 0 or 1, the traced entry,
// and the entry of a shape with meta values. Each must give back exactly
// the fields it was given, keep its kind through locking, forwarding and
// replacement, and be freed with its own size (a wrong size would hand the
// same words to two later entries, which the mixed churn below catches).
#include "explore/storage_state_set.h"
#include "pipeline/properties.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <map>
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

}  // namespace
