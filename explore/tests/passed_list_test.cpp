#include "explore/passed_list.h"
#include "explore/shared_state_set.h"
#include "list_fixture.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
