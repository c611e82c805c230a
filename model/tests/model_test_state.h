/*
 * Gives expressions a state made of two plain integer arrays and a clock zone, and brings the
 * global registries into a known order. With the same dim for both, clock c of the registry is
 * index c of the zone. Assignments then go through the arrays and reset, clock tests through
 * tighten, which counts its calls.
 */
#ifndef MODEL_TESTS_MODEL_TEST_STATE_H
#define MODEL_TESTS_MODEL_TEST_STATE_H

#include "model/public_state.h"
#include "model/registries.h"
#include "zones/fed.h"

#include <string>
#include <vector>

/** A plain PublicState over a federation: what the expressions see of a state, no more. */
class FedState : public PublicState
{
public:
    explicit FedState(uint32_t dim, uint32_t integers = 4, uint32_t metas = 4)
        : zone(dim), integers(integers, 0), metas(metas, 0)
    {
        zone.setUnconstrained();
    }

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetaVariables() override { return metas.data(); }
    bool tighten(const constraint_t* constraints, uint32_t count) override
    {
        /* Counted before constraining, so a call that empties the zone counts too. */
        ++tightenCalls;
        return zone.constrain(constraints, count);
    }
    void reset(uint32_t clock, int32_t value) override { zone.resetClock(clock, value); }
    const Location* getLocation(uint32_t process) const override
    {
        (void)process;
        return nullptr;
    }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getTraceId() const override { return -1; }

    dbm::fed_t zone;
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    int tightenCalls = 0;
};

/** Empties every registry and registers the reference clock and clocks x1 ... x(dim-1). */
inline void resetRegistries(uint32_t dim)
{
    hiddenClock = -1;
    clearChannels();
    clearClocks();
    integerVariables().clear();
    metaVariables().clear();
    for (uint32_t c = 0; c < dim; ++c)
    {
        /* Registered in the order of c: dim 3 gives t(0), x1 and x2, dim 0 leaves no clocks. */
        addClock(c == 0 ? std::string("t(0)") : "x" + std::to_string(c));
    }
}

#endif
