/*
 * Checks the AbstractStateSet implementations, first against a plain model and then on small fixed
 * cases. crossCheck applies the same random insertions, lookups, unlocks, removals and sweeps to a
 * set and to a ReferenceSet, then compares answers, counts and the entries behind held keys. The
 * set hands out opaque keys while the model uses integer ids, so the two are kept in pairs. The
 * StateSetCases tests run over the kinds in setKinds with a single clock; the convex-hull sets
 * merge zones of one discrete part and therefore have fixed tests of their own. A key obtained
 * with a lock is given back by unlock, and an entry can be absent from the set yet still allocated
 * until then.
 */
#include "explore/shared_state_set.h"
#include "explore/simple_state_set.h"
#include "explore/state_set.h"
#include "explore/storage_state_set.h"
#include "foundation/exceptions.h"
#include "pipeline/properties.h"
#include "state_fixture.h"
#include "state_set_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using fixture::matrix_t;
using fixture::ReferenceSet;
using fixture::TestState;

namespace {

using Key = AbstractStateSet::Key;

// One configuration under test. make returns a raw pointer that the caller has to own; the flags
// tell configure and the reference model what behaviour to expect.
struct SetKind
{
    const char* name;
    std::function<AbstractStateSet*(const StateShape&)> make;
    // Becomes the REDUCE property, so one class can appear twice in a table, once in its compact
    // and once in its plain form.
    bool reduce;
    // Makes the model merge zones into hulls, and makes the random test leave out costs.
    bool convexHull;
};

// Returns the pointer it was given so that the call can sit inside a unique_ptr constructor;
// ownership stays with the caller. The properties are passed as addresses of parameters that are
// gone after the return, so a set must read the values during the call.
AbstractStateSet* configure(AbstractStateSet* set, bool reduce, bool reuseKeys)
{
    // Properties come before prepare because StorageStateSet chooses its storages there from the
    // reduce setting.
    set->setProperty(verifier::REDUCE, &reduce);
    set->setProperty(verifier::REUSE_KEYS, &reuseKeys);
    set->setLocationTable(&fixture::locationTable());
    set->prepare();
    return set;
}

// The order matters: StateSetCases picks a kind by its position, and positions 4 and up are taken
// to be the storage sets. A change here must be matched in the instantiated range and in the
// empty-zone test.
std::vector<SetKind> setKinds()
{
    return {
        {"shared, minimal graph", [](const StateShape& s) { return new SharedStateSet(s); }, true, false},
        {"shared, full matrix", [](const StateShape& s) { return new SharedStateSet(s); }, false, false},
        {"simple, minimal graph", [](const StateShape& s) { return new SimpleStateSet(s); }, true, false},
        {"simple, full matrix", [](const StateShape& s) { return new SimpleStateSet(s); }, false, false},
        {"storage, plain", [](const StateShape& s) { return new StorageStateSet(s); }, false, false},
        {"storage, compact", [](const StateShape& s) { return new StorageStateSet(s); }, true, false},
    };
}

// Kept apart from setKinds because the shared cases expect disjoint zones to stay separate. For
// example, x <= 2 and x >= 4 are two entries there but a single hull here.
std::vector<SetKind> hullKinds()
{
    return {
        {"convex hull, plain", [](const StateShape& s) { return new ConvexHullStateSet(s); }, false, true},
        {"convex hull, compact", [](const StateShape& s) { return new ConvexHullStateSet(s); }, true, true},
    };
}

// Discrete parts of two processes and two integers: (69, 4) and (70, 5)
// have equal hashes, (0, 0) and (1, 1) share a bucket.
const std::vector<std::vector<int32_t>> integerParts = {{0, 0}, {1, 1}, {69, 4}, {70, 5}, {2, -1}};

// Draws from small ranges so that states meet often: 2 locations times 5 integer parts give 10
// discrete parts. About 200 of the 400 steps insert, so a part sees roughly 20 insertions, enough
// for coverage, replacement and hash collisions to occur.
void randomState(std::mt19937& rng, TestState& s, uint32_t dim, bool costs)
{
    s.locations = {fixture::location(int32_t(rng() % 2)), fixture::location(1)};
    s.integers = integerParts[rng() % integerParts.size()];
    s.metas = {int32_t(rng() % 3)};
    s.setMatrix(fixture::randomZone(rng, dim));
    // The trace id and tag play no part in choosing the zone or the discrete part; varied values
    // reveal an entry that reads back another one's data.
    s.traceId = int32_t(rng() % 100);
    s.tag = rng() % 2;
    // Without costs no number is drawn here, so one seed gives different state sequences with and
    // without costs.
    s.cost = costs ? int32_t(rng() % 3) : 0;
}

// Compares an entry of the model with a state read back from the set. Zones are compared as sets
// of clock values: dbm_relation answers 3 when each zone includes the other, that is, when they
// are equal.
void expectEntry(const fixture::RefEntry& e, const TestState& got, uint32_t dim, const std::string& where)
{
    EXPECT_EQ(e.locations, got.locations) << where;
    EXPECT_EQ(e.integers, got.integers) << where;
    EXPECT_EQ(e.metas, got.metas) << where;
    EXPECT_EQ(e.traceId, got.traceId) << where;
    EXPECT_EQ(e.tag, got.tag) << where;
    // Fatal because the next check reads the matrix, which needs a zone of exactly one. It leaves
    // this helper alone; the caller continues its step.
    ASSERT_EQ(1u, got.zone.size()) << where;
    EXPECT_EQ(3, dbm_relation(got.matrix(), e.zone.data(), dim))
        << where << ": " << fixture::describe(got.matrix(), dim) << " against "
        << fixture::describe(e.zone.data(), dim);
}

// Runs random operations on a set and on the reference and compares them
// after every step.
void crossCheck(const SetKind& kind, bool reuseKeys, bool costs, uint32_t dim, uint32_t seed)
{
    // The sizes must match what randomState fills in: two locations, two integers, one meta value.
    const StateShape shape{2, 2, 1, dim};
    std::unique_ptr<AbstractStateSet> set(configure(kind.make(shape), kind.reduce, reuseKeys));
    ReferenceSet ref(shape, reuseKeys, kind.convexHull);
    std::mt19937 rng(seed);
    // One outstanding lock, as the set's key and the model's id for the same entry. Both may later
    // lead to a newer entry, once a replacement forwards.
    struct Held
    {
        Key key;
        int id;
    };
    std::vector<Held> held;
    TestState s(shape);
    TestState out(shape);
    const std::string where = std::string(kind.name) + (reuseKeys ? ", reuse keys" : "") +
                              (costs ? ", costs" : "") + ", dim " + std::to_string(dim) +
                              ", seed " + std::to_string(seed);

    for (int step = 0; step < 400; ++step)
    {
        const std::string at = where + ", step " + std::to_string(step);
        // Out of 16 values, 8 insert, 2 look up, 2 unlock, 1 removes a held key and 1 an
        // enumerated one. Value 14 sweeps one time in four, about 6 times in 400 steps, so that
        // the set can fill up; otherwise it joins 15 in the full enumeration. With no key held,
        // values 10 to 12 fall through to the enumerated removal.
        const uint32_t op = rng() % 16;
        if (op < 8)
        {
            randomState(rng, s, dim, costs);
            const bool lock = rng() % 3 != 0;
            const bool persist = rng() % 10 == 0;
            int id = -1;
            // The model is asked first because a convex-hull set may widen the zone of the state
            // it is handed, and the model has to see the original zone.
            const uint32_t expected = ref.insert(s, lock, persist, &id);
            Key key = &ref;  // a value no answer writes
            StateParts parts = s.parts();
            const uint32_t flags = set->insertState(parts, lock, key, persist);
            ASSERT_EQ(expected, flags) << at;
            // A granted lock must come with a key. From here on the test owes the set one unlock
            // for it, paid in the unlock branch or after the loop.
            if (flags & STATE_LOCKED)
            {
                ASSERT_NE(nullptr, key) << at;
                held.push_back({key, id});
            }
            else if (flags == STATE_STORED && id < 0)
            {
                // Stored without a lock, and the model names no entry: the set may leave the key
                // alone or clear it, but must not hand out an entry.
                EXPECT_TRUE(key == &ref || key == nullptr) << at;
            }
        }
        else if (op < 10)
        {
            randomState(rng, s, dim, costs);
            StateParts parts = s.parts();
            ASSERT_EQ(ref.contains(s), set->containsState(parts)) << at;
        }
        else if (op < 12 && !held.empty())
        {
            // The pair is dropped together with the lock, since the key may not be used once its
            // entry can be freed.
            const size_t k = rng() % held.size();
            set->unlock(held[k].key);
            ref.unlock(held[k].id);
            held.erase(held.begin() + long(k));
        }
        else if (op < 13 && !held.empty())
        {
            const Held& h = held[rng() % held.size()];
            // The pair stays in held: the lock keeps the absent entry allocated, so the key can
            // still be read, and may even be removed a second time.
            set->removeKey(h.key);
            ref.removeKey(h.id);
        }
        else if (op < 14)
        {
            // Removal of an enumerated key, as a garbage collection does it.
            base::Pointer<Enumerator<Key>> keys(set->enumerateKeys());
            Key key;
            // Picks one of the first eight keys. If the set has fewer than skip + 1 entries, say 3
            // with skip = 5, the loop ends and nothing is removed.
            const int skip = int(rng() % 8);
            for (int k = 0; keys->nextKey(key); ++k)
            {
                if (k < skip)
                {
                    continue;
                }
                StateTarget t = out.target();
                set->retrieveState(key, t);
                out.take(t);
                // An enumerated key has no id beside it, so the entry is read back and found in
                // the model by its contents.
                const int id = ref.find(out);
                ASSERT_GE(id, 0) << at;
                set->removeKey(key);
                ref.removeKey(id);
                // Stops at once, so the enumerator is not advanced from an entry that was just
                // removed.
                break;
            }
        }
        else if (op < 15 && rng() % 4 == 0)
        {
            set->sweep();
            ref.sweep();
        }
        else
        {
            // Every present entry is enumerated once and reads back as stored.
            base::Pointer<Enumerator<Key>> keys(set->enumerateKeys());
            Key key;
            std::set<int> seen;
            while (keys->nextKey(key))
            {
                StateTarget t = out.target();
                set->retrieveState(key, t);
                out.take(t);
                const int id = ref.find(out);
                ASSERT_GE(id, 0) << at;
                expectEntry(ref.entries[id], out, dim, at);
                EXPECT_TRUE(seen.insert(id).second) << at;
                EXPECT_EQ(ref.entries[id].persistent, set->isPersistent(key)) << at;
            }
            // No id was seen twice, so an equal count means that no present entry was left out.
            EXPECT_EQ(size_t(ref.present()), seen.size()) << at;
        }

        // The size counts the entries present, the allocation count also those kept for a key
        // holder. After two forwarded replacements, for instance, the size is 1 and the allocation
        // 3.
        ASSERT_EQ(ref.present(), set->getSize()) << at;
        ASSERT_EQ(ref.allocated(), set->getAllocatedEntries()) << at;
        ASSERT_EQ(ref.locked(), set->getLockedKeys()) << at;
        for (const Held& h : held)
        {
            // Follows the forwards from the entry first locked to the one that now stands for it;
            // without a replacement this is the same entry.
            const int last = ref.resolve(h.id);
            ASSERT_EQ(ref.entries[last].present, set->isPresent(h.key)) << at;
            EXPECT_EQ(ref.entries[last].persistent, set->isPersistent(h.key)) << at;
            StateTarget t = out.target();
            // Read even when the entry is absent, because a lock has to keep the contents readable
            // until it is given back.
            set->retrieveState(h.key, t);
            out.take(t);
            expectEntry(ref.entries[last], out, dim, at + ", held key");
        }
    }

    for (const Held& h : held)
    {
        set->unlock(h.key);
        ref.unlock(h.id);
    }
    set->sweep();
    ref.sweep();
    EXPECT_EQ(0u, set->getLockedKeys()) << where;
    // Compared with the model and not with zero, since persistent entries outlive the sweep.
    EXPECT_EQ(ref.allocated(), set->getAllocatedEntries()) << where;
    EXPECT_EQ(ref.present(), set->getSize()) << where;
}

#ifdef NDEBUG
// One seed means 8 kinds, 2 key modes, 2 cost modes and 4 dimensions, so 128 runs of 400 steps;
// three seeds make 384 runs.
const uint32_t crossCheckSeeds = 3;
#else
const uint32_t crossCheckSeeds = 1;   // sanitizer builds run slowly
#endif

TEST(StateSetCrossCheck, RandomOperationsAgreeWithPlainModel)
{
    std::vector<SetKind> kinds = setKinds();
    for (const SetKind& kind : hullKinds())
    {
        kinds.push_back(kind);
    }
    for (const SetKind& kind : kinds)
    {
        for (bool reuseKeys : {false, true})
        {
            for (bool costs : {false, true})
            {
                for (uint32_t dim : {2u, 3u, 4u, 9u})
                {
                    // The seed passed on differs for each dimension and round, for example 7921
                    // for round 1 with dimension 2. It does not depend on the kind, so a failure
                    // can be compared between kinds.
                    for (uint32_t seed = 1; seed <= crossCheckSeeds; ++seed)
                    {
                        // The convex-hull set compares no costs.
                        crossCheck(kind, reuseKeys, costs && !kind.convexHull, dim, seed * 7919 + dim);
                        // A fatal assertion returns from crossCheck alone. Without this test the
                        // remaining runs would go on and bury the first failure.
                        if (testing::Test::HasFatalFailure())
                        {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed cases on one clock x: zones x <= c, x >= c and costs.

const StateShape oneClock{1, 1, 1, 2};

// Builds x <= c as a bound on x minus the reference clock 0, which is always zero. The false makes
// the bound non-strict.
matrix_t upTo(int32_t c)
{
    matrix_t m = fixture::unconstrained(2);
    dbm_constrain(m.data(), 2, 1, 0, dbm_bound(c, false));
    return m;
}

// Builds x >= c as the difference 0 - x <= -c; from(3) bounds it by -3.
matrix_t from(int32_t c)
{
    matrix_t m = fixture::unconstrained(2);
    dbm_constrain(m.data(), 2, 0, 1, dbm_bound(-c, false));
    return m;
}

// The location is fixed, so value alone decides the discrete part. Two states with equal value
// compete by zone and cost, whatever their meta values.
TestState makeState(const matrix_t& zone, int32_t cost = 0, int32_t value = 0, int32_t meta = 0)
{
    TestState s(oneClock);
    s.locations = {fixture::location(0)};
    s.integers = {value};
    s.metas = {meta};
    s.setMatrix(zone);
    s.cost = cost;
    return s;
}

// Works on its own copy of the state, which must outlive the call because parts refers to it. A
// hull written back by a convex-hull set is lost with the copy, so tests that look at it call
// insertState themselves.
uint32_t insert(AbstractStateSet& set, TestState s, bool lock, Key& key, bool persist = false)
{
    StateParts parts = s.parts();
    return set.insertState(parts, lock, key, persist);
}

bool contains(AbstractStateSet& set, TestState s)
{
    StateParts parts = s.parts();
    return set.containsState(parts);
}

// The parameter is a position in setKinds, so each case runs once per kind.
class StateSetCases : public testing::TestWithParam<int>
{
protected:
    // The sets made here have the one-clock shape, matching the states from makeState.
    std::unique_ptr<AbstractStateSet> make(bool reuseKeys)
    {
        const SetKind kind = setKinds()[size_t(GetParam())];
        return std::unique_ptr<AbstractStateSet>(configure(kind.make(oneClock), kind.reduce, reuseKeys));
    }
};

// The upper end is exclusive: positions 0 to 5, one for each entry of setKinds.
INSTANTIATE_TEST_SUITE_P(Kinds, StateSetCases, testing::Range(0, 6));

// An entry covers a state of its part if it includes the zone and costs no more. With x <= 5 at
// cost 5 stored, x <= 3 at cost 5 and x <= 5 at cost 6 are both covered. Answers are 0 for
// covered, 1 for stored and 3 for stored with a lock.
TEST_P(StateSetCases, CoverageByZoneAndCost)
{
    auto set = make(false);
    Key key = nullptr;
    EXPECT_EQ(3u, insert(*set, makeState(upTo(5), 5), true, key));
    Key other = nullptr;
    EXPECT_EQ(0u, insert(*set, makeState(upTo(3), 5), true, other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(0u, insert(*set, makeState(upTo(5), 6), true, other));
    // Cheaper inside: stored beside the first.
    EXPECT_EQ(1u, insert(*set, makeState(upTo(3), 4), false, other));
    EXPECT_EQ(2, set->getSize());
    // A meta value alone does not make another discrete part.
    EXPECT_TRUE(contains(*set, makeState(upTo(4), 5, 0, 2)));
    EXPECT_FALSE(contains(*set, makeState(upTo(4), 5, 1, 0)));
    // Cost 3 is below both stored costs, 5 and 4, so neither entry covers it.
    EXPECT_FALSE(contains(*set, makeState(upTo(4), 3)));
    // The first entry is too dear at 5; the second, x <= 3 at cost 4, covers it.
    EXPECT_TRUE(contains(*set, makeState(upTo(2), 4)));
    set->unlock(key);
}

// One way of replacing a smaller entry with a larger one, and what the holders of the old and new
// keys should then observe.
struct ReplaceCase
{
    const char* name;
    bool reuseKeys;
    bool lockOld;
    bool lockNew;
    uint32_t flags;          // answer of the replacing insertion
    // False where the old key forwards: its holder's lock passes to the new entry, so no second
    // key is handed out even if a lock was asked.
    bool newKeyWritten;
    bool oldPresent;         // the old key reports its entry present afterwards
};

// Replaces x <= 3 by x <= 7 at the same cost, so the size stays 1 throughout. What varies is the
// old entry's fate: a locked one forwards when keys are reused and waits absent when they are not,
// while an unlocked one has no holder to serve and goes immediately.
TEST_P(StateSetCases, ReplacementLocksAndForwards)
{
    const ReplaceCase cases[] = {
        {"reuse keys, locked old entry forwards", true, true, true, 1, false, true},
        {"reuse keys, locked old, no lock asked", true, true, false, 1, false, true},
        {"no reuse, locked old entry waits absent", false, true, true, 3, true, false},
        {"no reuse, no lock asked", false, true, false, 1, false, false},
        {"unlocked old entry is freed at once", true, false, true, 3, true, false},
    };
    for (const ReplaceCase& c : cases)
    {
        auto set = make(c.reuseKeys);
        Key oldKey = nullptr;
        ASSERT_EQ(c.lockOld ? 3u : 1u, insert(*set, makeState(upTo(3), 5), c.lockOld, oldKey)) << c.name;
        Key newKey = nullptr;
        TestState bigger = makeState(upTo(7), 5);
        // Marks the new entry, so that a read through the old key shows which of the two it
        // reached.
        bigger.traceId = 42;
        EXPECT_EQ(c.flags, insert(*set, bigger, c.lockNew, newKey)) << c.name;
        EXPECT_EQ(c.newKeyWritten, newKey != nullptr) << c.name;
        EXPECT_EQ(1, set->getSize()) << c.name;
        if (c.lockOld)
        {
            EXPECT_EQ(c.oldPresent, set->isPresent(oldKey)) << c.name;
            if (c.oldPresent)
            {
                TestState out(oneClock);
                StateTarget t = out.target();
                set->retrieveState(oldKey, t);
                // Read from the target because take was not called; the zone, in contrast, has
                // been written straight into out.
                EXPECT_EQ(42, t.traceId) << c.name;
                EXPECT_EQ(3, dbm_relation(out.matrix(), upTo(7).data(), 2)) << c.name;
            }
            set->unlock(oldKey);
        }
        if (newKey != nullptr && (c.flags & STATE_LOCKED))
        {
            set->unlock(newKey);
        }
        EXPECT_EQ(0u, set->getLockedKeys()) << c.name;
        // Only the replacement is left: the old entry was freed by its unlock, or already at the
        // replacement if nobody held it.
        EXPECT_EQ(1u, set->getAllocatedEntries()) << c.name;
        // The new entry is unlocked now: a sweep takes it.
        set->sweep();
        EXPECT_EQ(0, set->getSize()) << c.name;
        EXPECT_EQ(0u, set->getAllocatedEntries()) << c.name;
    }
}

// The zones x <= 2 and x >= 4 are disjoint and both lie in the unconstrained one, so a single
// insertion replaces two locked entries. The new entry takes over one lock, so just one old key
// can lead to it.
TEST_P(StateSetCases, OneStateReplacesTwoLockedEntriesForwardingOnlyFirst)
{
    auto set = make(true);
    Key a = nullptr;
    Key b = nullptr;
    ASSERT_EQ(3u, insert(*set, makeState(upTo(2), 5), true, a));
    ASSERT_EQ(3u, insert(*set, makeState(from(4), 5), true, b));
    Key c = nullptr;
    EXPECT_EQ(1u, insert(*set, makeState(fixture::unconstrained(2), 5), true, c));
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(1, set->getSize());
    // Newest first: b forwards, a waits absent.
    EXPECT_TRUE(set->isPresent(b));
    EXPECT_FALSE(set->isPresent(a));
    // Three entries are allocated here. Giving back a frees the absent one, and giving back b
    // frees its forward, leaving the new entry unlocked.
    set->unlock(a);
    EXPECT_EQ(2u, set->getAllocatedEntries());  // b's forward and the new entry
    set->unlock(b);
    EXPECT_EQ(1u, set->getAllocatedEntries());
    EXPECT_EQ(0u, set->getLockedKeys());
}

// Grows x <= 1 to x <= 2 and then to x <= 3. The middle entry was never given a key, but it
// carries the lock passed on from a, so it forwards in turn and a reaches the newest entry over
// two steps.
TEST_P(StateSetCases, ForwardChainsAcrossTwoReplacements)
{
    auto set = make(true);
    Key a = nullptr;
    ASSERT_EQ(3u, insert(*set, makeState(upTo(1), 5), true, a));
    Key none = nullptr;
    EXPECT_EQ(1u, insert(*set, makeState(upTo(2), 5), true, none));
    EXPECT_EQ(1u, insert(*set, makeState(upTo(3), 5), true, none));
    EXPECT_EQ(nullptr, none);
    EXPECT_TRUE(set->isPresent(a));
    EXPECT_EQ(3u, set->getAllocatedEntries());
    // Removing through the old key reaches the newest entry, which stays
    // allocated until the key is given back.
    set->removeKey(a);
    EXPECT_EQ(0, set->getSize());
    EXPECT_FALSE(set->isPresent(a));
    set->removeKey(a);  // an absent entry is not unlinked again
    EXPECT_EQ(0, set->getSize());
    // One unlock releases the whole chain, two forwards and the removed newest entry, taking the
    // allocation from 3 to 0.
    set->unlock(a);
    EXPECT_EQ(0u, set->getAllocatedEntries());
}

// Persistence belongs to the entry and can be added later: a covered insertion stores nothing but
// marks the entry covering it. The sweep then takes the entry with value 1 and leaves the marked
// one.
TEST_P(StateSetCases, PersistenceSurvivesSweepAndPassesToReplacements)
{
    auto set = make(false);
    Key key = nullptr;
    EXPECT_EQ(1u, insert(*set, makeState(upTo(3)), false, key));
    EXPECT_EQ(0u, insert(*set, makeState(upTo(2)), false, key, true));  // covered, marks it
    EXPECT_EQ(1u, insert(*set, makeState(upTo(2), 0, 1), false, key));  // another part
    set->sweep();
    EXPECT_EQ(1, set->getSize());
    EXPECT_TRUE(contains(*set, makeState(upTo(3))));
    // A replacement inherits persistence.
    Key locked = nullptr;
    // Inserted without asking for persistence, so the mark can come only from the entry x <= 3
    // that it replaces.
    EXPECT_EQ(3u, insert(*set, makeState(upTo(9)), true, locked));
    EXPECT_TRUE(set->isPersistent(locked));
    // The lock goes first, so that persistence alone must carry the entry through the sweep.
    set->unlock(locked);
    set->sweep();
    EXPECT_EQ(1, set->getSize());
}

// An empty zone is included in any zone, so one entry of the same part is enough to cover it; a
// part without entries covers nothing.
TEST_P(StateSetCases, EmptyZoneLiesInsideEveryEntryOfItsPart)
{
    auto set = make(false);
    Key key = nullptr;
    EXPECT_EQ(1u, insert(*set, makeState(upTo(1)), false, key));
    TestState empty = makeState(upTo(1));
    empty.zone.setEmpty();
    if (GetParam() >= 4)
    {
        // The storage sets judge only zones of exactly one matrix.
        EXPECT_THROW(contains(*set, empty), Bug);
        EXPECT_THROW(insert(*set, empty, false, key), Bug);
        EXPECT_EQ(1, set->getSize());
        return;
    }
    EXPECT_TRUE(contains(*set, empty));
    EXPECT_EQ(0u, insert(*set, empty, false, key));
    // Value 3 names a part with no entries, so the same empty zone is no longer covered.
    empty.integers = {3};
    EXPECT_FALSE(contains(*set, empty));
    // Nothing covers it, and an empty zone is never stored.
    EXPECT_THROW(insert(*set, empty, false, key), Bug);
    EXPECT_EQ(1, set->getSize());
}

TEST_P(StateSetCases, ZoneOfSeveralMatricesIsRefused)
{
    auto set = make(false);
    TestState two = makeState(upTo(1));
    // Neither x <= 1 nor x >= 3 includes the other, so the union has to keep both matrices.
    two.zone.unionWithMatrix(from(3).data());
    ASSERT_EQ(2u, two.zone.size());
    Key key = nullptr;
    EXPECT_THROW(insert(*set, two, false, key), Bug);
    EXPECT_EQ(0, set->getSize());
    // The refusal must leave no trace, neither a linked entry nor an allocated one.
    EXPECT_EQ(0u, set->getAllocatedEntries());
}

// Expects buckets in rising order and, inside a bucket, the entry inserted last first. The order
// of the two buckets is computed from the hash, so the test does not rely on particular hash
// values.
TEST_P(StateSetCases, EnumerationRunsBucketByBucketNewestFirst)
{
    // With locations {0, 1} the integer parts (0, 0) and (1, 1) share a
    // bucket (the top 12 bits of their hashes agree); (2, -1) lies elsewhere.
    const StateShape shape{2, 2, 1, 2};
    const SetKind kind = setKinds()[size_t(GetParam())];
    std::unique_ptr<AbstractStateSet> s(configure(kind.make(shape), kind.reduce, false));
    std::vector<std::vector<int32_t>> parts = {{0, 0}, {1, 1}, {2, -1}};
    std::vector<uint32_t> buckets;
    Key key = nullptr;
    for (const auto& p : parts)
    {
        TestState t(shape);
        t.locations = {fixture::location(0), fixture::location(1)};
        t.integers = p;
        t.setMatrix(fixture::unconstrained(2));
        StateParts sp = t.parts();
        ASSERT_EQ(1u, s->insertState(sp, false, key, false));
        // Must repeat the identifiers of the locations set above, or the bucket computed here
        // would not be the set's. The shift by 20 keeps the top 12 of 32 bits, giving buckets 0 to
        // 4095.
        const uint32_t ids[2] = {0, 1};
        buckets.push_back(hashDiscrete(ids, 2, t.integers.data(), 2) >> 20);
    }
    // Guards the choice of integers. If the hash function changes and these fail, other integer
    // parts have to be picked for the order to be tested.
    ASSERT_EQ(buckets[0], buckets[1]);
    ASSERT_NE(buckets[0], buckets[2]);
    std::vector<std::vector<int32_t>> expected;
    // In either case (1, 1) comes before (0, 0), the reverse of their insertion; only the place of
    // (2, -1) depends on the buckets.
    if (buckets[2] < buckets[0])
    {
        expected = {parts[2], parts[1], parts[0]};
    }
    else
    {
        expected = {parts[1], parts[0], parts[2]};
    }
    base::Pointer<Enumerator<Key>> keys(s->enumerateKeys());
    std::vector<std::vector<int32_t>> got;
    TestState out(shape);
    while (keys->nextKey(key))
    {
        StateTarget t = out.target();
        s->retrieveState(key, t);
        got.push_back(out.integers);
    }
    EXPECT_EQ(expected, got);
}

TEST_P(StateSetCases, FreshSetIsEmptyAndSweepEmptiesUnlocked)
{
    auto set = make(false);
    EXPECT_EQ(0, set->getSize());
    Key key = nullptr;
    // Five integer values make five discrete parts, so no state covers another despite equal
    // zones.
    for (int32_t v = 0; v < 5; ++v)
    {
        insert(*set, makeState(upTo(2), 0, v), false, key);
    }
    EXPECT_EQ(5, set->getSize());
    set->sweep();
    EXPECT_EQ(0, set->getSize());
    EXPECT_EQ(0u, set->getAllocatedEntries());
}

// Sixteen bits hold the identifiers 0 to 65535, so a table of 65536 locations just fits and one
// more is too many.
TEST(SimpleStateSetTest, MoreLocationsThan16BitIdentifiersAreRefused)
{
    LocationTable fits(65536);
    LocationTable tooMany(65537);
    for (int32_t k = 0; k < 65537; ++k)
    {
        if (k < 65536)
        {
            fits.addLocation(0, k, "", false, false);
        }
        tooMany.addLocation(0, k, "", false, false);
    }
    SimpleStateSet set;
    EXPECT_NO_THROW(set.setLocationTable(&fits));
    EXPECT_THROW(set.setLocationTable(&tooMany), RuntimeError);
    // The highest identifier round-trips through its 16 bits.
    const StateShape shape{3, 1, 1, 2};
    set.setShape(shape);
    set.setLocationTable(&fits);
    TestState s(shape);
    // 65535 sets all 16 bits, and 40000 lies above 32767, so a signed 16-bit value would not bring
    // it back; 7 is an ordinary small identifier.
    s.locations = {&fits.at(65535), &fits.at(7), &fits.at(40000)};
    s.integers = {-5};
    s.metas = {9};
    s.setMatrix(upTo(3));
    Key key = nullptr;
    StateParts parts = s.parts();
    ASSERT_EQ(3u, set.insertState(parts, true, key, false));
    TestState out(shape);
    StateTarget t = out.target();
    set.retrieveState(key, t);
    EXPECT_EQ(s.locations, out.locations);
    EXPECT_EQ(s.integers, out.integers);
    EXPECT_EQ(s.metas, out.metas);
    set.unlock(key);
}

}  // namespace

namespace {

TEST(ConvexHullStateSetTest, DisjointZonesOfOnePartMergeIntoTheirHull)
{
    ConvexHullStateSet set(oneClock);
    set.setLocationTable(&fixture::locationTable());
    set.prepare();
    Key first = nullptr;
    EXPECT_EQ(1u, insert(set, makeState(upTo(1)), false, first));
    Key key = nullptr;
    // The state is kept in a variable, not passed through the insert helper, because the hull
    // written into it is examined afterwards.
    TestState s = makeState(from(3));
    StateParts parts = s.parts();
    EXPECT_EQ(3u, set.insertState(parts, true, key, false));   // locks the unlocked entry
    EXPECT_NE(nullptr, key);
    EXPECT_EQ(1, set.getSize());
    // The state itself now holds the hull, x >= 0.
    EXPECT_EQ(3, dbm_relation(s.matrix(), fixture::unconstrained(2).data(), 2));
    TestState out(oneClock);
    StateTarget t = out.target();
    set.retrieveState(key, t);
    EXPECT_EQ(3, dbm_relation(out.matrix(), fixture::unconstrained(2).data(), 2));
    set.unlock(key);

    // The lock asked of an entry locked already: merged, no new lock.
    ConvexHullStateSet other(oneClock);
    other.setLocationTable(&fixture::locationTable());
    other.prepare();
    Key locked = nullptr;
    EXPECT_EQ(3u, insert(other, makeState(upTo(1)), true, locked));
    // Merging x >= 3 into the locked x <= 1 returns the existing key but grants no lock, hence the
    // answer 1 and a single unlock at the end.
    Key again = nullptr;
    EXPECT_EQ(1u, insert(other, makeState(from(3)), true, again));
    EXPECT_EQ(locked, again);
    other.unlock(locked);
}

// The hull of x <= 1 and x >= 3 is all of x >= 0. The lookup answers false yet leaves that hull in
// the state passed to it, while the stored entry stays x <= 1.
TEST(ConvexHullStateSetTest, LookupOfADisjointZoneWidensTheState)
{
    ConvexHullStateSet set(oneClock);
    set.setLocationTable(&fixture::locationTable());
    set.prepare();
    Key key = nullptr;
    insert(set, makeState(upTo(1)), false, key);
    TestState s = makeState(from(3));
    // Copies of a fed_t share their matrices by reference count, so the widening has to work on a
    // matrix of its own.
    const dbm::fed_t shared = s.zone;   // the widening must not reach other holders
    StateParts parts = s.parts();
    EXPECT_FALSE(set.containsState(parts));
    EXPECT_EQ(3, dbm_relation(s.matrix(), fixture::unconstrained(2).data(), 2));
    EXPECT_EQ(3, dbm_relation(shared.head()->matrix.getMatrix(), from(3).data(), 2));
    EXPECT_TRUE(contains(set, makeState(upTo(1))));
    // Also shows that the earlier lookup left the entry alone: had it grown to the hull, x <= 2
    // would be covered.
    EXPECT_FALSE(contains(set, makeState(upTo(2))));   // includes the entry
}

// Changing reduce does not convert anything at once. An empty set drops its storages and builds
// the new kind in prepare; a set with entries keeps the storages it has.
TEST(StorageStateSetTest, ReduceSelectsTheStorageKindsAtTheNextPrepare)
{
    StorageStateSet set(oneClock);
    set.setLocationTable(&fixture::locationTable());
    set.prepare();   // reduce starts on
    EXPECT_NE(nullptr, dynamic_cast<storage::CompressIntStorage*>(set.getDiscreteStorage()));
    bool plain = false;
    set.setProperty(verifier::REDUCE, &plain);
    // Between the change and the next prepare there is no zone storage, so prepare has to come
    // before any insertion.
    EXPECT_EQ(nullptr, set.getZoneStorage());
    set.prepare();
    EXPECT_EQ(nullptr, dynamic_cast<storage::CompressIntStorage*>(set.getDiscreteStorage()));
    EXPECT_EQ(nullptr, dynamic_cast<storage::MinDBMStorage*>(set.getZoneStorage()));
    bool compact = true;
    set.setProperty(verifier::REDUCE, &compact);
    set.prepare();
    EXPECT_NE(nullptr, dynamic_cast<storage::CompressIntStorage*>(set.getDiscreteStorage()));
    EXPECT_NE(nullptr, dynamic_cast<storage::MinDBMStorage*>(set.getZoneStorage()));
    // With entries stored, the storages holding them stay.
    Key key = nullptr;
    insert(set, makeState(upTo(1)), false, key);
    set.setProperty(verifier::REDUCE, &plain);
    set.prepare();
    EXPECT_NE(nullptr, dynamic_cast<storage::MinDBMStorage*>(set.getZoneStorage()));
    // The entry can still be read after the ignored change, because the storage that encoded it
    // was kept.
    EXPECT_TRUE(contains(set, makeState(upTo(1))));
}

}  // namespace

namespace {

// Brings about each way an entry can outlive its place in the set: a waits absent, b forwards, and
// the newest entry is removed through b. That makes three allocated entries, none present, with
// two locks outstanding.
TEST_P(StateSetCases, DestructionFreesAbsentAndForwardedEntriesAndCountsHeldKeys)
{
    auto set = make(true);
    Key a = nullptr;
    Key b = nullptr;
    ASSERT_EQ(3u, insert(*set, makeState(upTo(1)), true, a));
    ASSERT_EQ(3u, insert(*set, makeState(from(4)), true, b));
    Key none = nullptr;
    insert(*set, makeState(fixture::unconstrained(2)), true, none);   // b forwards, a waits absent
    set->removeKey(b);
    EXPECT_EQ(0, set->getSize());
    EXPECT_EQ(3u, set->getAllocatedEntries());
    EXPECT_EQ(2u, set->getLockedKeys());
    // Keys never given back: the set goes with them (the leak checker sees
    // no entry left behind), and debug builds name the count.
    testing::internal::CaptureStderr();
    set.reset();
    const std::string warning = testing::internal::GetCapturedStderr();
#ifndef NDEBUG
    EXPECT_EQ("Warning: 2 locked keys have been leaked.\n", warning);
#else
    EXPECT_EQ("", warning);
#endif
}

// The clone takes over the settings and points to the same location table, but none of the
// entries: a state covered in the original is stored as new in the copy.
TEST_P(StateSetCases, CloneIsEmptyWithTheSameConfiguration)
{
    auto set = make(false);
    Key key = nullptr;
    insert(*set, makeState(upTo(1)), false, key);
    std::unique_ptr<AbstractStateSet> copy(static_cast<AbstractStateSet*>(set->cloneEmpty()));
    // The clone is prepared separately before its first insertion, as configure does for a new
    // set.
    copy->prepare();
    EXPECT_EQ(0, copy->getSize());
    EXPECT_EQ(set->getLocationTable(), copy->getLocationTable());
    EXPECT_FALSE(contains(*copy, makeState(upTo(1))));
    EXPECT_EQ(1u, insert(*copy, makeState(upTo(1)), false, key));
    EXPECT_TRUE(contains(*copy, makeState(upTo(1))));
}

}  // namespace
