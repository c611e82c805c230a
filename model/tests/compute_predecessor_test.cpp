// The predecessor zone of a transition against a point oracle: a point lies
// in the result exactly when it satisfies the source invariants and the
// guards and its image under the resets, applied in order, lies in the
// target zone.

#include "model_fixture.h"

#include "zones/tests/point_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
    using fixture::constant;
    using fixture::EdgeList;
    using fixture::TinyModel;

    class Predecessors : public fixture::ModelTest
    {
    };

    // The constraint p[i] - p[j] < value if strict, else <= value. One list feeds both the model's
    // expression and the direct test on points.
    struct Bound
    {
        uint32_t i, j;
        int32_t value;
        bool strict;
    };

    /** A random conjunction of 0 to 2 constraints (0: none). */
    std::vector<Bound> randomBounds(std::mt19937& random, uint32_t n)
    {
        std::vector<Bound> bounds;
        for (uint32_t k = random() % 3; k > 0; --k)
        {
            uint32_t i = random() % n, j = random() % n;
            // A clock is not compared with itself: indices 0 and 0 become 0 and 1, and k and k
            // become k and 0. This needs n >= 2, or index 1 would not exist.
            if (i == j) j = i == 0 ? 1 : 0;
            // With i == 0 the bound limits -x_j, so the value is moved from 0..6 to -6..0: a draw
            // of 4 gives -2, which asks for x_j >= 2 or, if strict, x_j > 2.
            bounds.push_back({i, j, int32_t(random() % 7) - (i == 0 ? 6 : 0), random() % 2 == 0});
        }
        return bounds;
    }

    ExpressionPtr asExpression(const std::vector<Bound>& bounds)
    {
        if (bounds.empty()) return constant(1);
        ExpressionPtr e;
        for (const Bound& b : bounds)
        {
            ExpressionPtr c = fixture::clockConstraint(int32_t(b.i), int32_t(b.j), b.value, b.strict);
            e = e ? makeAnd(e, c) : c;
        }
        return e;
    }

    // Tests the bounds directly on a point, whose coordinates count kUnit steps to the integer. An
    // empty list holds everywhere, in agreement with the constant 1 of asExpression().
    bool holdAll(const std::vector<Bound>& bounds, const oracle::Point& p)
    {
        for (const Bound& b : bounds)
        {
            if (!oracle::holds(p[b.i] - p[b.j], dbm_bound(b.value, b.strict), oracle::kUnit)) return false;
        }
        return true;
    }

    struct Reset
    {
        uint32_t clock;
        int32_t value;
    };

    TEST_F(Predecessors, RandomTransitionsAgainstThePointOracle)
    {
        std::mt19937 random(4107);
        for (int round = 0; round < 400; ++round)
        {
            // The dimension counts the reference clock at index 0, so a round has one or two real
            // clocks.
            const uint32_t n = 2 + random() % 2;
            fixture::clearRegistries();
            fixture::addClocks(n);
            integerVariables().addVariable("i", 0, 100, 5);
            // Two processes; the transition moves one or both.
            TinyModel model({2, 2});
            // The guards of a process that stays put remain empty and so hold at every point in
            // the final check.
            std::vector<std::vector<Bound>> invariants(2), guards(2);
            std::vector<Reset> resets;
            std::vector<Edge*> taken;
            const bool both = random() % 2 == 0;
            for (uint32_t p = 0; p < 2; ++p)
            {
                invariants[p] = randomBounds(random, n);
                model.location(p, 0)->setInvariant(asExpression(invariants[p]), "");
                // Process 1 may stay where it is, yet its invariant was set just above and still
                // bounds the predecessor.
                if (p == 1 && !both) continue;
                Edge* e = model.addEdge(p, 0, 1);
                guards[p] = randomBounds(random, n);
                e->setGuard(constant(1), asExpression(guards[p]), "");
                // Resets, now and then one clock twice, and an integer update
                // that must act on a copy only.
                ExpressionPtr update = new fixture::SetValue(0, 99);
                for (uint32_t k = random() % 3; k > 0; --k)
                {
                    const Reset r = {1 + uint32_t(random() % (n - 1)), int32_t(random() % 4)};
                    resets.push_back(r);
                    // The new reset becomes the right operand, which is evaluated last, so the
                    // expression applies the resets in the order of the list.
                    update = new CommaExpression(update, new fixture::ResetClock(r.clock, r.value));
                }
                // The repeated clock comes from the front of the list shared by both edges, so on
                // the second edge it may be one that the first edge reset. The later value must
                // win.
                if (!resets.empty() && random() % 3 == 0)
                {
                    const Reset r = {resets.front().clock, int32_t(random() % 4)};
                    resets.push_back(r);
                    update = new CommaExpression(update, new fixture::ResetClock(r.clock, r.value));
                }
                e->setUpdate(update, "");
                taken.push_back(e);
            }
            model.finish();

            // The source zone plays no part: the result is not intersected with it.
            StateGuard source(model.system->allocateState());
            source->locations[0] = model.location(0, 0);
            source->locations[1] = model.location(1, 0);
            source->zone.setZero();
            source->integers.values[0] = 5;
            const dbm::fedrecord_t* sourceZone = source->zone.record();
            const oracle::Matrix target = oracle::randomZone(random, n, 6);
            dbm::fed_t zone(n);
            zone.assignMatrix(target.data());
            const EdgeList edges(taken);
            // The zone goes in as the target and comes back as the predecessor.
            ASSERT_TRUE(model.system->computePredecessor(source.get(), edges.array(), zone));
            EXPECT_EQ(source->zone.record(), sourceZone);
            EXPECT_EQ(source->integers.values[0], 5);

            oracle::Shape result;
            result.dim = n;
            // A predecessor may be a union of several zones; an empty one leaves the shape without
            // matrices.
            for (const dbm::fdbm_t* node = zone.head(); node != nullptr; node = node->next)
            {
                const encbound_t* m = node->matrix.getMatrix();
                result.ms.emplace_back(m, m + n * n);
            }
            for (const oracle::Point& p : oracle::samplePoints(random, n, 6, 30))
            {
                bool expected = holdAll(invariants[0], p) && holdAll(invariants[1], p) && holdAll(guards[0], p) &&
                                holdAll(guards[1], p);
                // Source conditions are tested on p itself, the target on its image. Assigning in
                // list order lets the last reset of a clock win: x1 = 2 and then x1 = 0 give 0,
                // whatever p had.
                oracle::Point image = p;
                for (const Reset& r : resets) image[r.clock] = int64_t(r.value) * oracle::kUnit;
                expected = expected && oracle::inMatrix(target.data(), n, image);
                ASSERT_EQ(oracle::inShape(result, p), expected) << "round " << round;
            }
        }
    }

    TEST_F(Predecessors, ResetClockIsFreeExceptForSourceConstraints)
    {
        fixture::addClocks(3);
        TinyModel model({2});
        model.location(0, 0)->setInvariant(fixture::clockConstraint(1, 0, 8, false), "x1<=8");
        Edge* e = model.addEdge(0, 0, 1);
        e->setGuard(constant(1), fixture::clockConstraint(0, 1, -2, false), "x1>=2");
        e->setUpdate(new fixture::ResetClock(1, 0), "x1=0");
        model.finish();
        StateGuard source(model.system->getInitialState());
        // Target: x1 = 0 and x2 <= 4.
        dbm::fed_t zone(3);
        zone.setUnconstrained();
        const constraint_t target[] = {{1, 0, dbm_bound(0, false)}, {2, 0, dbm_bound(4, false)}};
        ASSERT_TRUE(zone.constrain(target, 2));
        // The reset makes x1 zero from any value, so the target's x1 = 0 drops out and leaves x1
        // free; x2 is not reset and keeps its bound of 4. Guard and invariant then limit x1 to
        // 2..8.
        model.system->computePredecessor(source.get(), EdgeList({e}).array(), zone);
        // 2 <= x1 <= 8, x2 <= 4, no relation between them.
        dbm::fed_t expected(3);
        expected.setUnconstrained();
        const constraint_t bounds[] = {{0, 1, dbm_bound(-2, false)}, {1, 0, dbm_bound(8, false)}, {2, 0, dbm_bound(4, false)}};
        ASSERT_TRUE(expected.constrain(bounds, 3));
        EXPECT_EQ(zone.exactRelation(expected), DBM_EQUAL);
    }
}
