// The storage set scans the entries of a hash with many through a group of
// signatures instead of the table's chain. Two sets given the same random
// operations, one with groups and one without, must answer alike at every
// step, keys and waiting order included, and hold the same chains: enough
// entries to double the table (which reverses every chain) and few enough
// discrete parts that groups form.
#include "explore/storage_state_set.h"
#include "pipeline/properties.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using fixture::matrix_t;
using fixture::TestState;

namespace {

using Key = AbstractStateSet::Key;

class UngroupedSet : public StorageStateSet
{
public:
    explicit UngroupedSet(const StateShape& shape) : StorageStateSet(shape) { setGrouping(false); }
};

void configure(AbstractStateSet& set, bool reuseKeys)
{
    const bool reduce = true;
    set.setProperty(verifier::REDUCE, &reduce);
    set.setProperty(verifier::REUSE_KEYS, &reuseKeys);
    set.setLocationTable(&fixture::locationTable());
    set.prepare();
}

/**
 * Mostly single valuations of small integers, which include no other and
 * pile up in one discrete part; now and then a zone of a few constraints,
 * which may include many of them and push them out.
 */
matrix_t denseZone(std::mt19937& rng, uint32_t n)
{
    matrix_t m = fixture::unconstrained(n);
    if (rng() % 16 != 0)
    {
        for (uint32_t i = 1; i < n; ++i)
        {
            const int32_t c = int32_t(rng() % 4);
            dbm_constrain(m.data(), n, i, 0, dbm_bound(c, false));
            dbm_constrain(m.data(), n, 0, i, dbm_bound(-c, false));
        }
        return m;
    }
    for (int k = int(rng() % 6); k > 0; --k)
    {
        const uint32_t i = rng() % n, j = rng() % n;
        if (i == j)
        {
            continue;
        }
        matrix_t next = m;
        if (dbm_constrain(next.data(), n, i, j, dbm_bound(int32_t(rng() % 7) - 2, rng() % 2 == 0)))
        {
            m = next;
        }
    }
    return m;
}

std::string describeAll(AbstractStateSet& set, const StateShape& shape)
{
    std::ostringstream out;
    TestState s(shape);
    base::Pointer<Enumerator<Key>> keys(set.enumerateKeys());
    Key key;
    while (keys->nextKey(key))
    {
        StateTarget t = s.target();
        set.retrieveState(key, t);
        s.take(t);
        out << s.locations[0]->id << ' ' << s.integers[0] << ' ' << s.traceId << ' '
            << fixture::describe(s.matrix(), shape.dimension) << ' ' << set.isPersistent(key) << '\n';
    }
    return out.str();
}

struct Reached
{
    int present = 0;   ///< the most present entries at once
    uint32_t grouped = 0;   ///< the most entries in groups at once
};

Reached compareGroupedWithChains(bool reuseKeys, uint32_t seed, int steps, uint32_t parts, uint32_t dim)
{
    Reached largest;
    const StateShape shape{1, 1, 0, dim};
    StorageStateSet grouped(shape);
    UngroupedSet plain(shape);
    configure(grouped, reuseKeys);
    configure(plain, reuseKeys);
    std::mt19937 rng(seed);
    std::vector<std::pair<Key, Key>> held;
    TestState s(shape);
    TestState a(shape), b(shape);
    for (int step = 0; step < steps; ++step)
    {
        const std::string at = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
        s.locations[0] = fixture::location(int32_t(rng() % 2));
        s.integers[0] = int32_t(rng() % parts);
        s.setMatrix(denseZone(rng, shape.dimension));
        s.traceId = step;
        s.cost = int32_t(rng() % 2);
        const uint32_t op = rng() % 20;
        if (op < 15)
        {
            const bool lock = rng() % 2 == 0;
            const bool persist = rng() % 16 == 0;
            Key ka = nullptr, kb = nullptr;
            StateParts pa = s.parts();
            const uint32_t fa = grouped.insertState(pa, lock, ka, persist);
            StateParts pb = s.parts();
            const uint32_t fb = plain.insertState(pb, lock, kb, persist);
            EXPECT_EQ(fb, fa) << at;
            EXPECT_EQ(kb == nullptr, ka == nullptr) << at;
            if (fa & STATE_LOCKED)
            {
                held.emplace_back(ka, kb);
            }
        }
        else if (op < 17)
        {
            StateParts pa = s.parts();
            StateParts pb = s.parts();
            EXPECT_EQ(plain.containsState(pb), grouped.containsState(pa)) << at;
        }
        else if (op < 19 && !held.empty() && rng() % 2 == 0)
        {
            // A held key reads back the same state in both, then goes.
            const size_t k = rng() % held.size();
            StateTarget ta = a.target(), tb = b.target();
            grouped.retrieveState(held[k].first, ta);
            plain.retrieveState(held[k].second, tb);
            a.take(ta);
            b.take(tb);
            EXPECT_EQ(b.traceId, a.traceId) << at;
            EXPECT_EQ(plain.isPresent(held[k].second), grouped.isPresent(held[k].first)) << at;
            if (rng() % 2 == 0)
            {
                grouped.removeKey(held[k].first);
                plain.removeKey(held[k].second);
            }
            else
            {
                grouped.unlock(held[k].first);
                plain.unlock(held[k].second);
            }
            held.erase(held.begin() + long(k));
        }
        else if (op == 19 && rng() % 64 == 0)
        {
            grouped.sweep();
            plain.sweep();
        }
        EXPECT_EQ(plain.getSize(), grouped.getSize()) << at;
        if (plain.getSize() != grouped.getSize())
        {
            return largest;
        }
        largest.present = std::max(largest.present, grouped.getSize());
        largest.grouped = std::max(largest.grouped, grouped.getGroupedEntries());
        EXPECT_EQ(plain.getAllocatedEntries(), grouped.getAllocatedEntries()) << at;
        if (step % 8000 == 0 || step + 1 == steps)
        {
            EXPECT_EQ(describeAll(plain, shape), describeAll(grouped, shape)) << at;
        }
    }
    for (const auto& h : held)
    {
        grouped.unlock(h.first);
        plain.unlock(h.second);
    }
    return largest;
}

TEST(StateSetGroups, AnswerAsTheChainsDo)
{
    const int steps = 40000;
    for (bool reuseKeys : {false, true})
    {
        for (uint32_t seed : {1u})
        {
            // The table starts with 4,096 buckets and doubles past 8,192 entries.
            const Reached r = compareGroupedWithChains(reuseKeys, seed, steps, 1000, 4);
            EXPECT_GT(r.present, 8192);
            EXPECT_GT(r.grouped, 1000u);
            if (testing::Test::HasFailure())
            {
                return;
            }
        }
    }
}

// Few discrete parts: long groups that lookups and removals go through.
TEST(StateSetGroups, LongGroupsOfFewParts)
{
    const Reached r = compareGroupedWithChains(true, 7, 4000, 2, 4);
    EXPECT_GT(r.grouped, 50u);
}

}  // namespace
