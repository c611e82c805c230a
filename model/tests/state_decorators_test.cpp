/*
 * Checks what each PublicState decorator does with an operation: pass it to the wrapped state,
 * redirect it to a buffer or list, or drop it. A table row per decorator class states the expected
 * treatment, and a loop builds that decorator around an initial state and runs the same calls on
 * it, so that the wrapped state, the caller's arrays and the recorded lists can be compared. A
 * second test evaluates a guard through ConstraintRecorder and looks at the order of what it
 * collects.
 */
#include "model_fixture.h"

#include "model/state_decorators.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using fixture::TinyModel;

    class StateDecorators : public fixture::ModelTest
    {
    };

    enum class Values
    {
        Forward,  // the wrapped state's arrays
        Null,
        Copy,     // caller buffers holding copies
    };
    enum class Tighten
    {
        Forward,
        NoEffect,  // true, nothing recorded
        Record,    // true, appended to a list
    };
    enum class Reset
    {
        Forward,
        NoEffect,
        Indicate,  // noted in the reset array
        Record,
    };

    // The expected behaviour of one decorator. The name also picks the class to construct, so it
    // must match one of the comparisons in the loop exactly; otherwise decorator stays null and
    // the calls through d have no object.
    struct Row
    {
        const char* name;
        Values values;
        Tighten tighten;
        Reset reset;
        bool symbolic;  // getSymbolicState reaches the state
    };

    TEST_F(StateDecorators, EachClassForwardsRedirectsOrSwallowsEachOperation)
    {
        fixture::addClocks(3);
        integerVariables().addVariable("i", 0, 9, 3);
        integerVariables().addVariable("j", 0, 9, 4);
        metaVariables().addVariable("m", 0, 9, 5);
        TinyModel model({2, 1});
        model.finish();

        const Row rows[] = {
            {"StateDecorator", Values::Forward, Tighten::Forward, Reset::Forward, true},
            {"ConstStateDecorator", Values::Null, Tighten::NoEffect, Reset::NoEffect, false},
            {"SimulatingStateDecorator", Values::Copy, Tighten::NoEffect, Reset::NoEffect, false},
            {"ResetIndicator", Values::Copy, Tighten::NoEffect, Reset::Indicate, false},
            {"StepBackRecorder", Values::Copy, Tighten::Record, Reset::Record, false},
            {"ConstraintRecorder", Values::Forward, Tighten::Record, Reset::NoEffect, false},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            StateGuard s(model.system->getInitialState());
            // The delay lets x1 grow without limit, so the zone holds points below 5 as well as at
            // 5, which the reset check relies on.
            s->delay();
            s->traceId = 41;
            s->locations[0] = model.location(0, 1);
            const dbm::fedrecord_t* zone = s->zone.record();

            // The -1 fill differs from the initial values 3, 4 and 5 and from the reset values 0
            // and 5, so a slot that was never written stays visible.
            int32_t ints[2] = {-1, -1};
            int32_t metas[1] = {-1};
            double resetValues[3] = {-1, -1, -1};
            std::vector<constraint_t> recorded;
            std::unique_ptr<PublicState> decorator;
            StepBackRecorder* stepBack = nullptr;
            const std::string name = row.name;
            if (name == "StateDecorator") decorator.reset(new StateDecorator(s.get()));
            if (name == "ConstStateDecorator") decorator.reset(new ConstStateDecorator(s.get()));
            if (name == "SimulatingStateDecorator") decorator.reset(new SimulatingStateDecorator(s.get(), ints, metas));
            if (name == "ResetIndicator") decorator.reset(new ResetIndicator(s.get(), ints, metas, resetValues));
            if (name == "StepBackRecorder") decorator.reset(stepBack = new StepBackRecorder(s.get(), ints, metas));
            if (name == "ConstraintRecorder") decorator.reset(new ConstraintRecorder(s.get(), recorded));
            PublicState* d = decorator.get();

            // getIntegers and getMetaVariables
            switch (row.values)
            {
            case Values::Forward:
                EXPECT_EQ(d->getIntegers(), s->integers.values);
                EXPECT_EQ(d->getMetaVariables(), s->metas.values);
                break;
            case Values::Null:
                EXPECT_EQ(d->getIntegers(), nullptr);
                EXPECT_EQ(d->getMetaVariables(), nullptr);
                break;
            case Values::Copy:
                ASSERT_EQ(d->getIntegers(), ints);
                ASSERT_EQ(d->getMetaVariables(), metas);
                EXPECT_EQ(ints[0], 3);
                EXPECT_EQ(ints[1], 4);
                EXPECT_EQ(metas[0], 5);
                // An update on the decorator changes the copy only.
                d->getIntegers()[0] += 1;
                EXPECT_EQ(ints[0], 4);
                EXPECT_EQ(s->integers.values[0], 3);
                break;
            }

            // tighten, with constraints that empty the zone
            const constraint_t impossible[] = {{1, 0, dbm_bound(3, false)}, {0, 1, dbm_bound(-4, false)}};
            // The pair asks for x1 <= 3 and x1 >= 4 (0 - x1 <= -4), which no point meets. Only a
            // decorator that really applies them can answer false; the others answer true and
            // leave the zone record in place.
            const bool answer = d->tighten(impossible, 2);
            if (row.tighten == Tighten::Forward)
            {
                EXPECT_FALSE(answer);
                EXPECT_TRUE(s->zone.isEmpty());
                // The forwarded constraints emptied the zone; it gets points back here, because
                // the reset check below asks about points with x1 < 5.
                s->zone.setZero();
                s->delay();
            }
            else
            {
                EXPECT_TRUE(answer);
                EXPECT_EQ(s->zone.record(), zone);
            }
            const std::vector<constraint_t> both(impossible, impossible + 2);
            if (row.tighten == Tighten::Record)
            {
                EXPECT_EQ(stepBack != nullptr ? stepBack->getConstraints() : recorded, both);
            }
            else
            {
                EXPECT_TRUE(recorded.empty());
            }

            // reset: clock 1 to 0, then to 5
            d->reset(1, 0);
            d->reset(1, 5);
            // satisfies asks whether some point meets the bound. Untouched, the zone has points
            // with x1 < 5; after a forwarded reset to 5 it has none. A clock left at 0 by the
            // first reset would still meet it, so the second call must win.
            const bool wrappedReset = !s->zone.satisfies(1, 0, dbm_bound(5, true));
            EXPECT_EQ(wrappedReset, row.reset == Reset::Forward);
            EXPECT_EQ(resetValues[1], row.reset == Reset::Indicate ? 5.0 : -1.0);
            if (row.reset == Reset::Record)
            {
                // Both calls on the same clock are kept in call order, whereas the slot of
                // ResetIndicator holds just the last value, 5.
                ASSERT_EQ(stepBack->getResets().size(), 2u);
                EXPECT_EQ(stepBack->getResets()[0].clock, 1u);
                EXPECT_EQ(stepBack->getResets()[0].value, 0);
                EXPECT_EQ(stepBack->getResets()[1].value, 5);
            }

            // getLocation, getSymbolicState, getTraceId
            EXPECT_EQ(d->getLocation(0), model.location(0, 1));
            EXPECT_EQ(d->getLocation(1), model.location(1, 0));
            // Forwarding values is not enough to expose the state: ConstraintRecorder hands out
            // the wrapped arrays but returns null here.
            EXPECT_EQ(d->getSymbolicState(), row.symbolic ? s.get() : nullptr);
            EXPECT_EQ(d->getTraceId(), 41);
        }
    }

    TEST_F(StateDecorators, ConstraintRecorderKeepsTheGuardsOrder)
    {
        fixture::addClocks(3);
        TinyModel model({1});
        model.finish();
        StateGuard s(model.system->getInitialState());
        std::vector<constraint_t> out;
        ConstraintRecorder recorder(s.get(), out);
        ExpressionPtr guard = makeAnd(makeAnd(fixture::clockConstraint(2, 0, 4, true), fixture::clockConstraint(0, 1, -9, false)),
                                      fixture::clockConstraint(1, 2, 0, false));
        EXPECT_EQ(guard->evaluate(&recorder), 1);
        const std::vector<constraint_t> expected = {
            {2, 0, dbm_bound(4, true)}, {0, 1, dbm_bound(-9, false)}, {1, 2, dbm_bound(0, false)}};
        EXPECT_EQ(out, expected);
        // x1 >= 9, x1 <= x2 and x2 < 4 contradict each other, so applying them would have emptied
        // the zone. It keeps its points because the recorder notes constraints and answers true,
        // which is also why the evaluation above gives 1.
        EXPECT_FALSE(s->zone.isEmpty());
    }
}
