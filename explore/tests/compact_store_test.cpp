/*
 * Checks a store that packs symbolic states into compact entries, two passed and waiting lists
 * built on that store, and whole searches that run through those lists. The store tests build
 * states by hand, add them as malloc'd entries on numbered canvases, and then read them back,
 * move, remove or compare them. The list tests put states in, take them out through references and
 * follow the counts and trace ids. The searches compare their counts or discrete parts with a
 * reference search of the same compiled model. Lists get raw pointers to the store and the queue
 * order, so they are released before both.
 */
#include "explore/compact_list.h"
#include "explore/compact_store.h"
#include "foundation/exceptions.h"
#include "list_fixture.h"
#include "pipeline/properties.h"

#include "compiled_model.h"
#include "search_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using fixture::matrix_t;
using fixture::RecordingSink;
using fixture::upTo;

namespace {

// The cost is the value the test itself puts into the first integer, so the cost kept in an entry
// can be checked against a known number.
int32_t costOfInteger(const SymbolicState* state)
{
    return state->integers.values[0];
}

/** Meta values stay out of the discrete part, so states of one part may differ in this cost. */
int32_t costOfMeta(const SymbolicState* state)
{
    return state->metas.values[0];
}

/** Two processes (3 and 2 locations), three clocks, two integers, two metas. */
class StoreTest : public fixture::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Zones in this class have dimension 3. Index 0 is the reference clock of the difference
        // bound matrix, so x1 in below() and above() is index 1.
        fixture::addClocks(3);
        integerVariables().addVariable("i", -100, 100, 0);
        integerVariables().addVariable("j", -100, 100, 0);
        metaVariables().addVariable("m", -100, 100, 0);
        metaVariables().addVariable("n", -100, 100, 0);
        // The location counts {3, 2} are the limits for the loc0 and loc1 arguments of state(): 0
        // to 2 and 0 to 1.
        model.reset(new fixture::TinyModel({3, 2}));
        model->finish();
    }

    void TearDown() override
    {
        // The store was built from the model's location table, so it is let go while the model
        // still exists. After that, a state still in use shows up as a difference between the two
        // counts below.
        store = nullptr;
        EXPECT_EQ(system()->getStateCount(), system()->getFreeStateCount());
        model.reset();
        ModelTest::TearDown();
    }

    System* system() const { return model->system.getPointer(); }

    // Replaces any earlier store. The new one has no canvas yet, so a test calls newCanvas before
    // it adds entries, and numbering starts again at 1.
    void makeStore(bool reduce) { store = new CSS(reduce, system()->locationTable); }

    // The caller owns the returned state and wraps it in a StateGuard. Both integers, both metas,
    // the trace id and the tag are written here, so a test does not depend on what the allocated
    // state held before.
    SymbolicState* state(uint32_t loc0, uint32_t loc1, int32_t i, const matrix_t& m)
    {
        SymbolicState* s = system()->allocateState();
        s->locations[0] = model->location(0, loc0);
        s->locations[1] = model->location(1, loc1);
        s->integers.values[0] = i;
        s->integers.values[1] = 0;
        s->metas.values[0] = 0;
        s->metas.values[1] = 0;
        s->zone = dbm::fed_t(3);
        s->zone.assignMatrix(m.data());
        s->traceId = -1;
        s->tag = 1;
        return s;
    }

    /** x1 <= c. */
    static matrix_t below(int32_t c)
    {
        matrix_t m = fixture::unconstrained(3);
        dbm_constrain(m.data(), 3, 1, 0, dbm_bound(c, false));
        return m;
    }

    /** x1 >= c. */
    static matrix_t above(int32_t c)
    {
        matrix_t m = fixture::unconstrained(3);
        // A matrix cell holds an upper bound on a difference, so x1 >= c is written as 0 - x1 <=
        // -c. For above(5) the bound -5 goes to row 0, column 1.
        dbm_constrain(m.data(), 3, 0, 1, dbm_bound(-c, false));
        return m;
    }

    // Allocates a raw entry and hands it to the store, which owns it once add has succeeded. With
    // queued set, the entry counts as held by a queue: remove then leaves the memory in place
    // until unmark is called.
    CSS::Entry* add(SymbolicState* s, uint32_t canvas, bool queued = false)
    {
        CSS::Entry* e = static_cast<CSS::Entry*>(std::malloc(CSS::entryBytes(8)));
        // When adding throws, the entry has not passed to the store and would leak, so it is freed
        // before the exception goes on. The state with two zones in ConvexHullAndRelation takes
        // this path.
        try
        {
            store->add({store->hashOf(s), s}, canvas, e, queued);
        }
        catch (...)
        {
            std::free(e);
            throw;
        }
        return e;
    }

    // Looks for an equal state on the given canvases; an iterator that is done at once means there
    // is none. An empty set searches every canvas.
    bool findable(SymbolicState* s, const CanvasSet& canvases)
    {
        return !store->findEqual({store->hashOf(s), s}, canvases).done();
    }

    std::unique_ptr<fixture::TinyModel> model;
    base::Pointer<CSS> store;
};

// Round trip: states with random locations, values and zones are packed, and the originals are
// given back before the entries are unpacked and compared. This runs with and without reduction,
// as that setting must not change what comes back.
TEST_F(StoreTest, RandomStatesComeBackWhole)
{
    // Set before the first add, because the cost is read from the entry right after it is added.
    SymbolicState::setCostFunction(&costOfInteger);
    std::mt19937 rng(7);
    for (bool reduce : {false, true})
    {
        makeStore(reduce);
        const uint32_t canvas = store->newCanvas();
        // Expected values, kept apart from the state, which is released at the end of its loop
        // turn.
        struct Stored
        {
            CSS::Entry* entry;
            uint32_t loc0, loc1;
            int32_t values[4];
            matrix_t zone;
        };
        std::vector<Stored> stored;
        for (int k = 0; k < 60; ++k)
        {
            Stored s{nullptr, uint32_t(rng() % 3), uint32_t(rng() % 2), {}, fixture::randomZone(rng, 3)};
            for (int32_t& v : s.values)
            {
                // The remainder 0 to 200 is shifted to -100 to 100, the full range declared for
                // the variables, so both ends of the packed range can occur.
                v = int32_t(rng() % 201) - 100;
            }
            // The guard returns the state when this turn ends, so the later retrieve has to work
            // from the entry alone.
            StateGuard st(state(s.loc0, s.loc1, s.values[0], s.zone));
            st->integers.values[1] = s.values[1];
            st->metas.values[0] = s.values[2];
            st->metas.values[1] = s.values[3];
            s.entry = add(st.get(), canvas);
            EXPECT_EQ(s.values[0], s.entry->cost);
            stored.push_back(s);
        }
        for (const Stored& s : stored)
        {
            StateGuard out(system()->allocateState());
            store->retrieve(s.entry, out.get());
            EXPECT_EQ(model->location(0, s.loc0), out->locations[0]);
            EXPECT_EQ(model->location(1, s.loc1), out->locations[1]);
            EXPECT_EQ(s.values[0], out->integers.values[0]);
            EXPECT_EQ(s.values[1], out->integers.values[1]);
            EXPECT_EQ(s.values[2], out->metas.values[0]);
            EXPECT_EQ(s.values[3], out->metas.values[1]);
            // The comparison below is with one matrix, so the test stops here if the zone came
            // back as anything but a single one.
            ASSERT_EQ(1u, out->zone.size());
            EXPECT_EQ(DBM_EQUAL, out->zone.exactRelationWithMatrix(s.zone.data(), 3));
            // The hash is computed afresh from the unpacked state, so this also fails if unpacking
            // changed something that the hash or the comparison depends on.
            EXPECT_TRUE(store->contains({store->hashOf(out.get()), out.get()}, s.entry));
        }
        // Sixty adds give sixty entries: add does not merge or drop states, even where several
        // share a discrete part.
        EXPECT_EQ(60, store->count(canvas));
    }
}

TEST_F(StoreTest, CanvasCountsMovesAndRemovals)
{
    makeStore(false);
    // Canvas numbers start at 1, which leaves 0 for entries that are on no canvas.
    EXPECT_EQ(1u, store->newCanvas());
    EXPECT_EQ(2u, store->newCanvas());
    EXPECT_EQ(0, store->count(1));
    EXPECT_EQ(0, store->count(2));

    StateGuard a(state(0, 0, 1, below(3)));
    StateGuard b(state(1, 0, 2, below(3)));
    StateGuard c(state(2, 1, 3, below(3)));
    // The entry goes to canvas 1 and is moved to canvas 2, so the counts change from 1 and 0 to 0
    // and 1, and a lookup limited to canvas 1 no longer finds it.
    CSS::Entry* ea = add(a.get(), 1);
    store->moveToCanvas(ea, 2);
    EXPECT_EQ(0, store->count(1));
    EXPECT_EQ(1, store->count(2));
    EXPECT_FALSE(findable(a.get(), {1}));
    EXPECT_TRUE(findable(a.get(), {2}));
    EXPECT_TRUE(findable(a.get(), {})) << "the empty set is every canvas";

    // A queued entry removed stays allocated with canvas 0.
    CSS::Entry* eb = add(b.get(), 1, true);
    store->remove(eb);
    EXPECT_EQ(0, store->count(1));
    // The canvas number is gone and the queued mark is what remains of the field, so lookups miss
    // the entry while the queue's pointer to it stays valid.
    EXPECT_EQ(CSS::QUEUED, eb->canvas);
    EXPECT_FALSE(findable(b.get(), {}));
    store->unmark(eb);   // frees it (the sanitizers see a leak otherwise)

    add(b.get(), 1);
    store->unmark(add(c.get(), 1, true));   // the holder dropped its key: a plain entry again
    // Target 0 deletes the entries of the listed canvases. The entries of b and c go and the one
    // of a on canvas 2 stays, which makes the size 1.
    store->clearCanvases({1}, 0);
    EXPECT_EQ(0, store->count(1));
    EXPECT_EQ(1, store->count(2));
    EXPECT_TRUE(findable(a.get(), {}));
    EXPECT_FALSE(findable(b.get(), {}));
    EXPECT_EQ(1u, store->getSize());
    // Moving a canvas as a whole.
    store->clearCanvases({2}, 1);
    EXPECT_EQ(1, store->count(1));
    EXPECT_EQ(0, store->count(2));
}

// Each row puts one entry on canvas 1 and offers one state of the same discrete part. An entry
// covers the state if it includes the zone at no higher cost; it is removed if the state includes
// it at no higher cost. Both also depend on the canvas sets.
TEST_F(StoreTest, CoversFollowsInclusionCostAndCanvases)
{
    // The cost must come from a meta value here. A cost taken from an integer would put states of
    // different cost into different discrete parts, and they would not be compared.
    SymbolicState::setCostFunction(&costOfMeta);
    struct Case
    {
        int32_t entryUpper;   // entry zone x1 <= entryUpper
        int32_t entryCost;
        int32_t stateUpper;
        int32_t stateCost;
        // Canvases whose entries may cover the state, followed by those whose entries may be
        // removed. The call to covers takes the two sets in the opposite order.
        CanvasSet covering;
        CanvasSet removable;
        bool covered;
        bool removed;
    };
    // In the first row the entry x1 <= 5 includes the state x1 <= 3 at equal cost 0, so the state
    // is covered and the entry stays. In the seventh the entry costs 2 against 1, so the same
    // inclusion does not cover.
    const Case cases[] = {
        {5, 0, 3, 0, {1}, {1}, true, false},    // inside
        {5, 0, 5, 0, {1}, {1}, true, false},    // equal
        {3, 0, 5, 0, {1}, {1}, false, true},    // includes the entry
        {3, 0, 5, 0, {2}, {2}, false, false},   // entry on a canvas not removable
        {5, 0, 3, 0, {2}, {1}, false, false},   // entry not covering
        {5, 0, 5, 0, {2}, {1}, false, true},    // equal, not covering, removable
        {5, 2, 3, 1, {1}, {1}, false, false},   // inside at a higher cost
        {5, 1, 3, 1, {1}, {1}, true, false},    // inside at the same cost
        {5, 2, 5, 1, {1}, {1}, false, true},    // equal at a higher cost: the state takes its place
        {3, 0, 5, 1, {1}, {1}, false, false},   // includes a cheaper entry
        {3, 1, 5, 1, {1}, {1}, false, true},    // includes an entry of the same cost
        {3, 5, 8, 1, {1}, {1}, false, true},    // includes a dearer entry
    };
    for (const Case& c : cases)
    {
        // A fresh store for each row, since covers may remove the entry and the size check expects
        // to start from one.
        makeStore(false);
        store->newCanvas();
        // Canvas 2 stays empty. It exists so that rows can name a canvas other than the entry's
        // own.
        store->newCanvas();
        StateGuard e(state(0, 0, 4, below(c.entryUpper)));
        e->metas.values[0] = c.entryCost;
        add(e.get(), 1);
        StateGuard s(state(0, 0, 4, below(c.stateUpper)));
        s->metas.values[0] = c.stateCost;
        const CSS::HashedState hs{store->hashOf(s.get()), s.get()};
        EXPECT_EQ(c.covered, store->covers(hs, c.removable, c.covering, {}, true))
            << c.entryUpper << "/" << c.entryCost << " " << c.stateUpper << "/" << c.stateCost;
        EXPECT_EQ(c.removed ? 0u : 1u, store->getSize())
            << c.entryUpper << "/" << c.entryCost << " " << c.stateUpper << "/" << c.stateCost;
    }
    // Another discrete part is never compared.
    makeStore(false);
    store->newCanvas();
    StateGuard e(state(0, 0, 4, below(9)));
    add(e.get(), 1);
    // The zone x1 <= 1 lies inside the entry's x1 <= 9, but the second process is in another
    // location, so the entry does not cover it.
    StateGuard other(state(0, 1, 4, below(1)));
    EXPECT_FALSE(store->covers({store->hashOf(other.get()), other.get()}, {1}, {1}, {}, true));
}

TEST_F(StoreTest, CoversWithoutStopRemovesPastACover)
{
    makeStore(false);
    store->newCanvas();
    StateGuard small(state(0, 0, 1, below(2)));
    StateGuard large(state(0, 0, 1, below(8)));
    add(small.get(), 1);
    add(large.get(), 1);   // first in the chain
    StateGuard s(state(0, 0, 1, below(5)));
    const CSS::HashedState hs{store->hashOf(s.get()), s.get()};
    // The stop flag ends the walk at the first cover. The entry x1 <= 8 comes first and covers x1
    // <= 5, so x1 <= 2 is not reached and both entries remain.
    EXPECT_TRUE(store->covers(hs, {1}, {1}, {1}, true));
    EXPECT_EQ(2u, store->getSize());
    // Without the stop flag the walk goes on after the cover, finds x1 <= 2 inside the state and
    // removes it, while the result is still true.
    EXPECT_TRUE(store->covers(hs, {1}, {1}, {1}, false));
    EXPECT_EQ(1u, store->getSize());
}

TEST_F(StoreTest, ConvexHullAndRelation)
{
    makeStore(true);
    store->newCanvas();
    StateGuard e(state(0, 0, 1, below(2)));
    CSS::Entry* entry = add(e.get(), 1);
    StateGuard s(state(0, 0, 1, above(5)));
    // x1 >= 5 and x1 <= 2 do not include each other, which gives relation 0.
    EXPECT_EQ(0, store->relation(s.get(), entry));
    // The hull is written into the state. The smallest zone holding x1 <= 2 and x1 >= 5 has no
    // bound on x1 left, so the state then includes the entry and the relation becomes 1.
    store->convexHull(s.get(), entry);
    EXPECT_EQ(1, store->relation(s.get(), entry));
    EXPECT_EQ(DBM_EQUAL, s->zone.exactRelationWithMatrix(fixture::unconstrained(3).data(), 3));
    StateGuard two(state(0, 0, 1, below(2)));
    // The two zones are disjoint and stay separate matrices. An entry holds a single zone, so
    // adding this state throws Bug.
    two->zone.unionWithMatrix(above(5).data());
    EXPECT_THROW(add(two.get(), 1), Bug);
}

// --- the lists ------------------------------------------------------------------

class CompactListTest : public fixture::ListTest
{
protected:
    // Builds the list over a new store and a queue order, so waiting states come out in the order
    // they were put in. The fixture keeps ownership of the store, the order and the sink, which
    // the list reaches by pointer.
    void make(bool hull)
    {
        store = new CSS(false, system()->locationTable);
        order.reset(new QueueOrder<const void*>());
        if (hull)
        {
            list.reset(new CHPassedWaitingList(store.getPointer(), order.get()));
        }
        else
        {
            list.reset(new CSSPassedWaitingList(store.getPointer(), order.get()));
        }
        list->setSink(&sink);
    }

    void TearDown() override
    {
        // The list goes first because it still points to the store and the order.
        list.reset();
        store = nullptr;
        order.reset();
        ListTest::TearDown();
    }

    // Takes the next waiting state and returns its first integer, or -1000 when nothing waits, a
    // value the tests do not put in. With remove set, the entry also leaves the store.
    int32_t take(bool remove = false, int32_t* traceId = nullptr)
    {
        SymbolicStateReference* reference = nullptr;
        if (!list->tryGet(&reference))
        {
            return -1000;
        }
        StateGuard s(system()->allocateState());
        // The state is copied out before the release, since a release with remove set takes the
        // entry away.
        reference->writeTo(s.get());
        reference->release(remove);
        if (traceId != nullptr)
        {
            *traceId = s->traceId;
        }
        return s->integers.values[0];
    }

    base::Pointer<CSS> store;
    std::unique_ptr<StateOrder<const void*>> order;
    std::unique_ptr<CSSPassedWaitingList> list;
    RecordingSink sink;
};

TEST_F(CompactListTest, CountsTakesAndLookups)
{
    make(false);
    EXPECT_EQ(0, list->getNumberOfStates());
    EXPECT_TRUE(put(*list, 0, 1, upTo(5), 11));
    EXPECT_TRUE(put(*list, 0, 2, upTo(5), 12));
    // The zone up to 3 lies inside the stored zone up to 5 of the same discrete part, so the list
    // refuses it and the counts do not change.
    EXPECT_FALSE(put(*list, 0, 1, upTo(3)));
    int32_t traceId = 0;
    EXPECT_EQ(1, take(false, &traceId));
    EXPECT_EQ(11, traceId);
    // Taking a state ends its waiting but keeps it as passed: two states are stored and one still
    // waits.
    EXPECT_EQ(2, list->getNumberOfStates());
    EXPECT_EQ(1, list->getSize());
    EXPECT_EQ(2, list->getStatistic(1));
    EXPECT_EQ(1, list->getStatistic(2));
    EXPECT_THROW(list->getStatistic(3), Bug);

    // A larger zone removes the waiting entry, whose key is then skipped.
    EXPECT_TRUE(put(*list, 0, 2, upTo(8), 13));
    EXPECT_EQ(2, take(false, &traceId));
    EXPECT_EQ(13, traceId);
    EXPECT_EQ(-1000, take());

    StateGuard probe(state(1, 7, upTo(5)));
    // A lookup that finds no cover adds the state, so the same probe gives true and then false,
    // and the number of states rises from 2 to 3.
    EXPECT_TRUE(list->lookup(probe.get()));
    EXPECT_FALSE(list->lookup(probe.get()));
    EXPECT_EQ(3, list->getNumberOfStates());
    // An entry added by lookup and removed later is freed (the sanitizers check).
    EXPECT_TRUE(put(*list, 1, 7, upTo(9)));
    EXPECT_EQ(3, list->getNumberOfStates());

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> all(list->enumerate());
    int n = 0;
    SymbolicStateReference* reference = nullptr;
    while (all->tryGet(&reference))
    {
        StateGuard s(system()->allocateState());
        reference->writeTo(s.get());
        // Releasing an enumerated reference with true does not remove its state: after the loop
        // the 7 can still be taken, and the count falls from 3 to 2 through that take alone.
        reference->release(true);
        ++n;
    }
    EXPECT_EQ(3, n);
    EXPECT_EQ(7, take(true));   // removed: gone from the store
    EXPECT_EQ(2, list->getNumberOfStates());
    EXPECT_TRUE(put(*list, 0, 5, upTo(1)));
    list->clear();
    EXPECT_EQ(0, list->getNumberOfStates());
    EXPECT_EQ(0u, store->getSize());
}

TEST_F(CompactListTest, HullListKeepsOneEntryPerDiscretePart)
{
    make(true);
    EXPECT_TRUE(put(*list, 0, 1, upTo(2)));
    EXPECT_FALSE(put(*list, 0, 1, upTo(1)));
    EXPECT_TRUE(put(*list, 0, 1, upTo(4)));   // replaces
    EXPECT_EQ(1, list->getNumberOfStates());
    EXPECT_EQ(1, take());
    // The entry up to 2 was replaced while it waited. Its key gives no second state.
    EXPECT_EQ(-1000, take());
    // The passed zone up to 4 and the new one from 7 become one zone, which is put up for
    // exploration again while the count stays at 1.
    EXPECT_TRUE(put(*list, 0, 1, fixture::from(7)));   // incomparable: the hull, x >= 0
    EXPECT_EQ(1, list->getNumberOfStates());
    SymbolicStateReference* reference = nullptr;
    ASSERT_TRUE(list->tryGet(&reference));
    StateGuard s(system()->allocateState());
    reference->writeTo(s.get());
    reference->release(false);
    EXPECT_EQ(DBM_EQUAL, s->zone.exactRelationWithMatrix(fixture::unconstrained(2).data(), 2));
}

// --- whole searches -------------------------------------------------------------

struct CompactSearch
{
    // The list made by makeList has raw pointers to both members, so this struct has to outlive
    // the search.
    base::Pointer<CSS> store;
    std::unique_ptr<StateOrder<const void*>> order;
};

// The callbacks capture c by reference and the other settings by value, so the options must not be
// used after c is gone.
harness::Options compactOptions(CompactSearch& c, System* system, order_t kind, bool hull, bool reduce)
{
    harness::Options o;
    o.order = kind;
    o.recordParts = true;
    o.makeList = [&c, system, kind, hull, reduce]() -> PassedWaitingList* {
        c.store = new CSS(reduce, system->locationTable);
        if (kind == ORDER_STACK)
        {
            c.order.reset(new StackOrder<const void*>());
        }
        else
        {
            c.order.reset(new QueueOrder<const void*>());
        }
        if (hull)
        {
            return new CHPassedWaitingList(c.store.getPointer(), c.order.get());
        }
        return new CSSPassedWaitingList(c.store.getPointer(), c.order.get());
    };
    // A search that runs to its end has used up its queue. Tests that stop early or need another
    // final step replace this callback.
    o.atEnd = [&c]() { EXPECT_EQ(0, c.order->getSize()); };
    return o;
}

TEST(CompactSearch, ExploresAsTheStorageSetList)
{
    for (int32_t n = 2; n <= 4; ++n)
    {
        harness::CompiledModel compiled(harness::fischerText(n));
        System* system = compiled.system.getPointer();
        for (order_t kind : {ORDER_QUEUE, ORDER_STACK})
        {
            for (bool reduce : {false, true})
            {
                harness::Options plain;
                plain.order = kind;
                plain.recordParts = true;
                plain.reuseKeys = false;
                plain.compact = reduce;
                plain.maxBounds = harness::fischerBounds(n);
                const harness::Counts reference = harness::search(system, plain);
                CompactSearch c;
                harness::Options o = compactOptions(c, system, kind, false, reduce);
                // Both searches need the same bounds, as other bounds would widen zones
                // differently and change the counts.
                o.maxBounds = plain.maxBounds;
                const harness::Counts counts = harness::search(system, o);
                EXPECT_EQ(reference.stored, counts.stored) << n << " " << kind;
                EXPECT_EQ(reference.explored, counts.explored) << n << " " << kind;
                EXPECT_EQ(reference.finalSize, counts.finalSize) << n << " " << kind;
                EXPECT_EQ(reference.parts, counts.parts) << n << " " << kind;
                EXPECT_EQ(0u, c.store->getSize());
                EXPECT_TRUE(compiled.allStatesBack());
            }
        }
    }
}

TEST(CompactSearch, HullListReachesTheConvexHullSetsParts)
{
    for (int32_t n = 2; n <= 4; ++n)
    {
        harness::CompiledModel compiled(harness::fischerText(n));
        System* system = compiled.system.getPointer();
        harness::Options plain;
        plain.setKind = 1;
        plain.recordParts = true;
        plain.maxBounds = harness::fischerBounds(n);
        const harness::Counts reference = harness::search(system, plain);
        CompactSearch c;
        harness::Options o = compactOptions(c, system, ORDER_QUEUE, true, false);
        o.maxBounds = plain.maxBounds;
        size_t entries = 0;
        // The size is read at the end of the search, while the entries are still there; the
        // sibling tests find the store empty once the search has returned.
        o.atEnd = [&]() { entries = size_t(c.store->getSize()); };
        const harness::Counts counts = harness::search(system, o);
        // The discrete parts are compared here, and the stored and explored counts are left out.
        EXPECT_EQ(reference.parts, counts.parts) << n;
        EXPECT_EQ(counts.parts.size(), entries) << "one entry per discrete part";
        EXPECT_TRUE(compiled.allStatesBack());
    }
}

TEST(CompactSearch, AnEarlyStopLeavesNothingBehind)
{
    harness::CompiledModel compiled(harness::fischerText(3));
    for (bool hull : {false, true})
    {
        CompactSearch c;
        harness::Options o = compactOptions(c, compiled.system.getPointer(), ORDER_QUEUE, hull, true);
        o.maxBounds = harness::fischerBounds(3);
        o.stopAfter = 7;
        // After seven explored states the order may still hold keys, so the check for an empty
        // order is switched off.
        o.atEnd = nullptr;
        const harness::Counts counts = harness::search(compiled.system.getPointer(), o);
        EXPECT_EQ(7u, counts.explored);
        EXPECT_EQ(0u, c.store->getSize());
        EXPECT_TRUE(compiled.allStatesBack());
    }
}

}  // namespace
