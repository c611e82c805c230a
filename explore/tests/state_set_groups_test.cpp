// The storage set reaches the entries of a hash with many through a group,
// an index of their signatures, instead of the table's chain. Two sets given
// the same random operations, one with groups and one without, must answer
// alike at every step, keys and waiting order included, hold the same
// chains, and compare the same entries in the same order: the grouped set
// exactly those of the chain that the signatures do not set apart. Enough
// entries to double the table (which reverses every chain) and few enough
// discrete parts that groups form.
#include "explore/storage_state_set.h"
#include "pipeline/properties.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using fixture::matrix_t;
using fixture::TestState;

namespace {

using Key = AbstractStateSet::Key;

/**
 * Records the trace ids of the entries it compares with a state, leaving
 * out those whose signature sets them apart from the state's (which a
 * comparison answers with "go on" and no effect), so that a scan of the
 * whole chain and a search of a group record the same.
 */
class RecordingSet : public StorageStateSet
{
public:
    RecordingSet(const StateShape& shape, bool grouped) : StorageStateSet(shape) { setGrouping(grouped); }

    std::vector<int32_t> compared;
    /** Entries the index gave that the signatures set apart. */
    int needless = 0;

protected:
    int compareForAdd(Entry* e, StateParts& state) override
    {
        record(e, state, true);
        return StorageStateSet::compareForAdd(e, state);
    }
    bool compareForLookup(Entry* e, StateParts& state) override
    {
        record(e, state, false);
        return StorageStateSet::compareForLookup(e, state);
    }

private:
    void record(const Entry* e, const StateParts& state, bool adding)
    {
        const ZoneSignature entry = entrySignature(e);
        const ZoneSignature s = ZoneSignature::of(soleMatrix(state), shape.dimension);
        const bool apart = adding ? !entry.mayLieInside(s) && !s.mayLieInside(entry) : !s.mayLieInside(entry);
        if (!apart)
        {
            // The states carry distinct trace identifiers, so their entries are traced ones.
            compared.push_back((e->flags & TRACED) ? static_cast<const TracedEntry*>(e)->traceId : -1);
        }
        else if (candidateSignature != nullptr)
        {
            ++needless;
        }
    }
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
matrix_t denseZone(std::mt19937& rng, uint32_t n, uint32_t broadEvery)
{
    matrix_t m = fixture::unconstrained(n);
    if (rng() % broadEvery != 0)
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

Reached compareGroupedWithChains(bool reuseKeys, uint32_t seed, int steps, uint32_t parts, uint32_t dim,
                                 uint32_t broadEvery = 16)
{
    Reached largest;
    const StateShape shape{1, 1, 0, dim};
    RecordingSet grouped(shape, true);
    RecordingSet plain(shape, false);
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
        s.setMatrix(denseZone(rng, shape.dimension, broadEvery));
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
        EXPECT_EQ(plain.compared, grouped.compared) << at;
        EXPECT_EQ(0, grouped.needless) << at;
        if (plain.getSize() != grouped.getSize() || plain.compared != grouped.compared)
        {
            return largest;
        }
        plain.compared.clear();
        grouped.compared.clear();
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

// Few discrete parts: long groups that lookups and removals go through,
// of zones of more clocks, whose indexes split into trees of several levels
// (and at dimension 9 share signature bits between entries).
TEST(StateSetGroups, LongGroupsOfFewParts)
{
    struct Case
    {
        uint32_t seed;
        bool reuseKeys;
        int steps;
        uint32_t parts;
        uint32_t dim;
        uint32_t grouped;
    };
    const Case cases[] = {{7, true, 4000, 2, 4, 50},
                           {8, false, 30000, 2, 6, 400},
                           {9, true, 30000, 2, 9, 400},
                           {10, true, 30000, 1, 7, 600}};
    for (const Case& c : cases)
    {
        const Reached r = compareGroupedWithChains(c.reuseKeys, c.seed, c.steps, c.parts, c.dim,
                                                   c.dim == 4 ? 16 : 400);
        EXPECT_GT(r.grouped, c.grouped) << "dimension " << c.dim;
        if (testing::Test::HasFailure())
        {
            return;
        }
    }
}

// The table the groups are found in, against a map: random makes, erases
// (of present and absent hashes, the probes past a freed slot placed again)
// and clears, over hashes few enough that probe runs are long, and some
// differing in their high bits only; after each step every hash is found
// exactly when the map has it, with its own record.
TEST(GroupTable, FindsWhatAMapFinds)
{
    struct Record
    {
        uint32_t hash = 0;
    };
    std::mt19937_64 rng(91);
    GroupTable<Record> table;
    std::map<uint32_t, Record*> plain;
    for (int step = 0; step < 20000; ++step)
    {
        const uint32_t hash = rng() % 2 == 0 ? uint32_t(rng() % 300) : uint32_t(rng() % 8) << 28;
        const uint32_t op = uint32_t(rng() % 100);
        if (op < 55)
        {
            if (plain.count(hash) == 0)
            {
                Record& made = table.make(hash);
                made.hash = hash;
                plain[hash] = &made;
            }
        }
        else if (op < 99)
        {
            table.erase(hash);
            plain.erase(hash);
        }
        else
        {
            table.clear();
            plain.clear();
        }
        ASSERT_EQ(plain.size(), table.size()) << step;
        for (uint32_t probe = 0; probe < 300; probe += 1 + uint32_t(rng() % 7))
        {
            const auto it = plain.find(probe);
            ASSERT_EQ(it == plain.end() ? nullptr : it->second, table.find(probe)) << step << " " << probe;
        }
        for (uint32_t high = 0; high < 8; ++high)
        {
            const uint32_t probe = high << 28;
            const auto it = plain.find(probe);
            ASSERT_EQ(it == plain.end() ? nullptr : it->second, table.find(probe)) << step << " " << probe;
        }
        size_t seen = 0;
        table.forEach([&](const Record& r) {
            ++seen;
            EXPECT_EQ(plain.at(r.hash), &r);
        });
        ASSERT_EQ(plain.size(), seen) << step;
    }
}

}  // namespace
