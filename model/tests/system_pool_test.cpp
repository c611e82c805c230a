/*
 * Checks how a system hands out, copies and takes back its states. A released state goes to a free
 * list and is reused with its old contents, so whoever allocates one must set what it relies on.
 * Cloning takes its target from the same pool; clone() shares the zone, while cloneDiscrete()
 * leaves the target's zone as it was. The tests follow states through pointer identity, zone
 * records and the two counters of the system.
 */
#include "foundation/testing/heap_counter.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using fixture::TinyModel;

    class StatePool : public fixture::ModelTest
    {
    protected:
        void SetUp() override
        {
            // The base class is set up first, then the clocks and variables are registered. This
            // must precede the models, whose states get their dimension and number of values from
            // here.
            fixture::ModelTest::SetUp();
            fixture::addClocks(3);
            integerVariables().addVariable("a", -5, 5, 2);
            integerVariables().addVariable("b", 0, 9, 7);
            metaVariables().addVariable("m", 0, 3, 1);
        }
    };

    TEST_F(StatePool, NewStateIsSizedAndInitialised)
    {
        TinyModel model({2, 3});
        SymbolicState* s = model.system->allocateState();
        EXPECT_EQ(s->processCount, 2u);
        EXPECT_EQ(s->locations[0], nullptr);
        EXPECT_EQ(s->locations[1], nullptr);
        EXPECT_EQ(s->zone.getDimension(), 3u);
        EXPECT_TRUE(s->zone.isEmpty());
        ASSERT_EQ(s->integers.count, 2);
        // A new state holds zeros although the variables start at 2 and 7: initial values are the
        // business of getInitialState(), not of allocation.
        EXPECT_EQ(s->integers.values[0], 0);
        EXPECT_EQ(s->integers.values[1], 0);
        ASSERT_EQ(s->metas.count, 1);
        EXPECT_EQ(s->metas.values[0], 0);
        EXPECT_EQ(s->traceId, -1);
        EXPECT_EQ(s->tag, 0u);
        EXPECT_EQ(s->system, model.system.getPointer());
        EXPECT_EQ(s->getSymbolicState(), s);
        s->releaseState();
        // The state count covers the states created, whether in use or not, so releasing one
        // leaves it at 1 and raises only the free count.
        EXPECT_EQ(model.system->getStateCount(), 1u);
        EXPECT_EQ(model.system->getFreeStateCount(), 1u);
    }

    TEST_F(StatePool, LastReleasedComesBackFirstWithOldContents)
    {
        TinyModel model({1});
        SymbolicState* a = model.system->allocateState();
        SymbolicState* b = model.system->allocateState();
        a->integers.values[0] = 4;
        a->traceId = 17;
        a->tag = 1;
        a->zone.setZero();
        b->integers.values[0] = -3;
        a->releaseState();
        b->releaseState();

        SymbolicState* first = model.system->allocateState();
        SymbolicState* second = model.system->allocateState();
        // Last in, first out: a was released before b, so b comes back first. The following checks
        // find the old values of a, because neither release nor allocation clears them.
        EXPECT_EQ(first, b);
        EXPECT_EQ(second, a);
        EXPECT_EQ(second->integers.values[0], 4);
        EXPECT_EQ(second->traceId, 17);
        EXPECT_EQ(second->tag, 1u);
        EXPECT_FALSE(second->zone.isEmpty());
        EXPECT_EQ(model.system->getStateCount(), 2u);
        first->releaseState();
        second->releaseState();
    }

    TEST_F(StatePool, CloneSharesTheZoneAndConstrainingTheCloneLeavesTheOriginal)
    {
        TinyModel model({2});
        model.finish();
        SymbolicState* original = model.system->getInitialState();
        original->delay();
        original->integers.values[1] = 8;
        original->metas.values[0] = 3;
        original->traceId = 5;
        original->tag = 1;

        SymbolicState* copy = original->clone();
        EXPECT_NE(copy, original);
        // Equal record pointers mean that the matrices are shared and not copied.
        EXPECT_EQ(copy->zone.record(), original->zone.record());
        EXPECT_EQ(copy->locations[0], original->locations[0]);
        EXPECT_TRUE(copy->integers.equals(original->integers));
        EXPECT_EQ(copy->metas.values[0], 3);
        EXPECT_EQ(copy->traceId, 5);
        EXPECT_EQ(copy->tag, 1u);

        const constraint_t upper = {1, 0, dbm_bound(4, false)};
        ASSERT_TRUE(copy->tighten(&upper, 1));
        // Tightening gives the copy a record of its own before it changes anything; writing to the
        // shared one would narrow the original as well.
        EXPECT_NE(copy->zone.record(), original->zone.record());
        // The original still allows both x1 < 4 and x1 >= 5, so the bound x1 <= 4 has not reached
        // it. In the copy x1 >= 5 is impossible.
        EXPECT_TRUE(original->zone.satisfies(1, 0, dbm_bound(4, true)) &&
                    original->zone.satisfies(0, 1, dbm_bound(-5, false)));
        EXPECT_FALSE(copy->zone.satisfies(0, 1, dbm_bound(-5, false)));
        copy->releaseState();
        original->releaseState();
    }

    TEST_F(StatePool, CloneDiscreteKeepsThePooledZone)
    {
        TinyModel model({2});
        model.finish();
        SymbolicState* original = model.system->getInitialState();
        SymbolicState* pooled = model.system->allocateState();
        // Gives the pooled state a recognisable zone before release. It is then the only free
        // state, so the next clone must use it.
        pooled->zone.setUnconstrained();
        const dbm::fedrecord_t* pooledZone = pooled->zone.record();
        pooled->releaseState();

        original->integers.values[0] = -2;
        original->metas.values[0] = 2;
        original->traceId = 9;
        original->tag = 1;
        SymbolicState* copy = original->cloneDiscrete();
        EXPECT_EQ(copy, pooled);
        // The zone is still the one from the pool, unrelated to the original, so a caller has to
        // assign one before using it.
        EXPECT_EQ(copy->zone.record(), pooledZone);
        EXPECT_EQ(copy->locations[0], original->locations[0]);
        EXPECT_EQ(copy->integers.values[0], -2);
        EXPECT_EQ(copy->metas.values[0], 2);
        EXPECT_EQ(copy->traceId, 9);
        EXPECT_EQ(copy->tag, 1u);
        copy->releaseState();
        original->releaseState();
    }

    TEST_F(StatePool, SecondReleaseRaisesBugAndLeavesOneEntry)
    {
        TinyModel model({1});
        SymbolicState* s = model.system->allocateState();
        s->releaseState();
        try
        {
            s->releaseState();
            FAIL() << "no exception";
        }
        catch (const Bug& e)
        {
            EXPECT_STREQ(e.what(), "State released twice");
        }
        // A second entry for the same state would let two later allocations return the same
        // pointer to two owners.
        EXPECT_EQ(model.system->getFreeStateCount(), 1u);
        // Handed out once, the state may be released once again.
        EXPECT_EQ(model.system->allocateState(), s);
        s->releaseState();
    }

    TEST_F(StatePool, GuardReleasesUnlessHandedOn)
    {
        TinyModel model({1});
        SymbolicState* kept;
        {
            StateGuard guard(model.system->allocateState());
            // After handOn() the guard no longer releases the state at the end of its scope; that
            // duty passes to the holder of the pointer.
            kept = guard.handOn();
        }
        EXPECT_EQ(model.system->getFreeStateCount(), 0u);
        try
        {
            // The kept state is still in use and the pool is empty, so this creates a second one.
            // Unwinding destroys the guard, which puts that state into the pool.
            StateGuard guard(model.system->allocateState());
            throw std::runtime_error("unwinding");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(model.system->getFreeStateCount(), 1u);
        kept->releaseState();
    }

    TEST_F(StatePool, WarmCloneAndReleaseAllocateNothing)
    {
        TinyModel model({3, 3, 2});
        model.finish();
        SymbolicState* origin = model.system->getInitialState();
        origin->delay();
        std::vector<SymbolicState*> held(1000);
        auto round = [&] {
            for (SymbolicState*& s : held)
            {
                s = origin->clone();
            }
            // Replaces every second clone by a discrete copy with the zone assigned separately, so
            // both ways of cloning are measured. The new state is taken before the old one is
            // released, which needs one state more than are held.
            for (size_t k = 0; k < held.size(); k += 2)
            {
                SymbolicState* d = held[k]->cloneDiscrete();
                d->zone = held[k]->zone;
                held[k]->releaseState();
                held[k] = d;
            }
            for (SymbolicState* s : held)
            {
                s->releaseState();
            }
        };
        round();  // warm: the pool and its vector reach their size
        // Read after the warm-up, so that only the three later rounds are counted.
        const size_t before = heapAllocationCount();
        for (int r = 0; r < 3; ++r)
        {
            round();
        }
        EXPECT_EQ(heapAllocationCount() - before, 0u);
        // The peak is the origin, the 1000 held clones and the one extra state during a
        // replacement: 1 + 1000 + 1 = 1002. Later rounds reuse these.
        EXPECT_EQ(model.system->getStateCount(), 1002u);
        origin->releaseState();
    }
}
