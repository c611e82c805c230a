// A one-process model with three locations, one clock and one integer
// variable for the list tests: states are taken from its pool and built
// by hand; a sink records what reaches it and gives the states back.
#pragma once

#include "explore/passed_waiting_list.h"
#include "model/tests/model_fixture.h"
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace fixture {

/** x <= c on the one clock. */
inline matrix_t upTo(int32_t c)
{
    matrix_t m = unconstrained(2);
    dbm_constrain(m.data(), 2, 1, 0, dbm_bound(c, false));
    return m;
}

/** x >= c on the one clock. */
inline matrix_t from(int32_t c)
{
    matrix_t m = unconstrained(2);
    dbm_constrain(m.data(), 2, 0, 1, dbm_bound(-c, false));
    return m;
}

/** Records the integer value and trace id of every state it receives; gives them back. */
class RecordingSink : public pipeline::Sink<std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    bool tryPut(std::pair<SymbolicState*, ConstEdgeArray>* pair) override
    {
        values.push_back(pair->first->integers.values[0]);
        traceIds.push_back(pair->first->traceId);
        pair->first->releaseState();
        return answer;
    }
    std::vector<int32_t> values;
    std::vector<int32_t> traceIds;
    bool answer = true;
};

class ListTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        addClocks(2);
        integerVariables().addVariable("i", -100, 100, 0);
        metaVariables().addVariable("m", 0, 10, 0);
        model.reset(new TinyModel({3}));
        model->finish();
    }

    void TearDown() override
    {
        EXPECT_EQ(0u, statesOut()) << "a state was not given back to the pool";
        model.reset();
        ModelTest::TearDown();
    }

    System* system() const { return model->system.getPointer(); }

    uint32_t statesOut() const
    {
        return system()->getStateCount() - system()->getFreeStateCount();
    }

    /** A state from the pool: location loc, integer value, zone m, trace id. */
    SymbolicState* state(uint32_t loc, int32_t value, const matrix_t& m, int32_t traceId = -1)
    {
        SymbolicState* s = system()->allocateState();
        s->locations[0] = model->location(0, loc);
        s->integers.values[0] = value;
        s->metas.values[0] = 0;
        s->zone = dbm::fed_t(2);
        s->zone.assignMatrix(m.data());
        s->traceId = traceId;
        s->tag = 1;
        return s;
    }

    /** Offers a new state to the list through a pair. */
    bool put(PassedWaitingList& list, uint32_t loc, int32_t value, const matrix_t& m, int32_t traceId = -1)
    {
        std::pair<SymbolicState*, ConstEdgeArray> pair(state(loc, value, m, traceId), ConstEdgeArray());
        return list.tryPut(&pair);
    }

    std::unique_ptr<TinyModel> model;
};

}  // namespace fixture
