// Clock predicates evaluated on symbolic states, against a point oracle:
// disjunctions with clocks on both sides leave the union of what each side
// leaves, conjunctions the intersection, negations the complement.

#include "model_fixture.h"

#include "model/state_decorators.h"
#include "zones/tests/point_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace
{
    using fixture::constant;
    using fixture::TinyModel;

    class SymbolicPredicates : public fixture::ModelTest
    {
    };

    /** Whether the point satisfies the predicate, by the meaning of each class. */
    bool satisfies(Expression* e, const oracle::Point& p)
    {
        // A ClockExpr is a conjunction, so the first constraint that fails decides. No state is
        // passed to evaluate, so the indices and bounds must not depend on one.
        if (auto* c = dynamic_cast<ClockExpr*>(e))
        {
            for (const Constraint& k : c->getConstraints())
            {
                const int32_t i = k.i->evaluate(nullptr);
                const int32_t j = k.j->evaluate(nullptr);
                const int32_t b = k.bound->evaluate(nullptr);
                if (!oracle::holds(p[i] - p[j], dbm_bound(b, k.strict != 0), oracle::kUnit))
                {
                    return false;
                }
            }
            return true;
        }
        if (auto* a = dynamic_cast<AndExpr*>(e))
        {
            return satisfies(a->left.getPointer(), p) && satisfies(a->right.getPointer(), p);
        }
        if (auto* o = dynamic_cast<OrExpr*>(e))
        {
            return satisfies(o->left.getPointer(), p) || satisfies(o->right.getPointer(), p);
        }
        // What is left is a constant of the tree, where nonzero means true. Negation needs no
        // branch: negate() returns another tree, which is judged here by its own classes.
        return e->evaluate(nullptr) != 0;
    }

    // Writes a predicate for the failure messages, with brackets that show the tree's shape: x1 <=
    // 2 || x1 >= 5 becomes ([ x1-x0<=2 ] || [ x0-x1<=-5 ]).
    std::string describe(Expression* e)
    {
        std::ostringstream out;
        if (auto* c = dynamic_cast<ClockExpr*>(e))
        {
            out << "[";
            for (const Constraint& k : c->getConstraints())
            {
                out << " x" << k.i->evaluate(nullptr) << "-x" << k.j->evaluate(nullptr) << (k.strict ? "<" : "<=")
                    << k.bound->evaluate(nullptr);
            }
            out << " ]";
        }
        else if (auto* a = dynamic_cast<AndExpr*>(e))
        {
            out << "(" << describe(a->left.getPointer()) << " && " << describe(a->right.getPointer()) << ")";
        }
        else if (auto* o = dynamic_cast<OrExpr*>(e))
        {
            out << "(" << describe(o->left.getPointer()) << " || " << describe(o->right.getPointer()) << ")";
        }
        else
        {
            out << e->evaluate(nullptr);
        }
        return out.str();
    }

    ExpressionPtr randomConstraint(std::mt19937& random, uint32_t n)
    {
        int32_t i = int32_t(random() % n), j = int32_t(random() % n);
        // A clock minus itself would not constrain any clock, so j moves to 0, or to 1 when i is
        // already 0. This needs n to be at least 2.
        if (i == j)
        {
            j = i == 0 ? 1 : 0;
        }
        // With clock 0 on the left the bound runs from -8 to 0, giving lower bounds: a draw of 3
        // for i = 0, j = 1 becomes 0 - x1 <= -5, that is x1 >= 5. Otherwise it runs from 0 to 8.
        const int32_t bound = int32_t(random() % 9) - (i == 0 ? 8 : 0);
        return fixture::clockConstraint(i, j, bound, random() % 2 == 0);
    }

    /** A conjunction of 1 to 3 constraints, merged into one ClockExpr. */
    ExpressionPtr randomConjunction(std::mt19937& random, uint32_t n)
    {
        ExpressionPtr e = randomConstraint(random, n);
        for (uint32_t k = random() % 3; k > 0; --k)
        {
            e = makeAnd(e, randomConstraint(random, n));
        }
        return e;
    }

    ExpressionPtr randomTree(std::mt19937& random, uint32_t n, int depth)
    {
        // At depth 0 the draw is limited to 0, 1 and 2, the leaf cases, which ends the recursion.
        // Above that, three draws in eight are leaves, two are disjunctions, one is a conjunction
        // and two are negations.
        const uint32_t pick = depth == 0 ? random() % 3 : random() % 8;
        switch (pick)
        {
        case 0:
        case 1:
            return randomConjunction(random, n);
        case 2:
            return random() % 4 == 0 ? constant(int32_t(random() % 2)) : randomConjunction(random, n);
        case 3:
        case 4:
            return ExpressionPtr(new OrExpr(randomTree(random, n, depth - 1), randomTree(random, n, depth - 1)));
        case 5:
            return makeAnd(randomTree(random, n, depth - 1), randomTree(random, n, depth - 1));
        case 6:
            // A negated conjunction of several constraints: a chain of disjunctions.
            return randomConjunction(random, n)->negate();
        default:
            return randomTree(random, n, depth - 1)->negate();
        }
    }

    // Evaluates random predicates and their negations on a random start zone. For each sample
    // point, membership in the narrowed zone must equal membership in the start zone combined with
    // the answer of satisfies. The registries are rebuilt each round because the dimension varies
    // between 2 and 3.
    TEST_F(SymbolicPredicates, RandomTreesNarrowToExactlyTheSatisfyingPoints)
    {
        std::mt19937 random(4102);
        const int rounds = 300;
        for (int round = 0; round < rounds; ++round)
        {
            const uint32_t n = 2 + random() % 2;
            fixture::clearRegistries();
            fixture::addClocks(n);
            TinyModel model({1});
            model.finish();
            const oracle::Matrix start = oracle::randomZone(random, n, 8);
            const std::vector<oracle::Point> points = oracle::samplePoints(random, n, 8, 30);

            for (int tree = 0; tree < 4; ++tree)
            {
                const ExpressionPtr e = randomTree(random, n, 3);
                for (bool negated : {false, true})
                {
                    const ExpressionPtr predicate = negated ? e->negate() : e;
                    // evaluate narrows the zone of the state it is given, so each predicate gets a
                    // new state that starts from the same matrix.
                    StateGuard s(model.system->allocateState());
                    s->locations[0] = model.location(0, 0);
                    s->zone.assignMatrix(start.data());
                    // Through a forwarding decorator now and then: it reaches the same state.
                    StateDecorator decorator(s.get());
                    PublicState* target = random() % 4 == 0 ? static_cast<PublicState*>(&decorator) : s.get();
                    const int32_t result = predicate->evaluate(target);

                    oracle::Shape shape;
                    shape.dim = n;
                    // A disjunction can leave several zones, linked through next, so all of them
                    // are copied; a point belongs to the result when it lies in one of them.
                    for (const dbm::fdbm_t* node = s->zone.head(); node != nullptr; node = node->next)
                    {
                        const encbound_t* m = node->matrix.getMatrix();
                        shape.ms.emplace_back(m, m + n * n);
                    }
                    for (const oracle::Point& p : points)
                    {
                        const bool inStart = oracle::inMatrix(start.data(), n, p);
                        const bool expected = inStart && satisfies(predicate.getPointer(), p);
                        // A 0 result claims that no point of the start zone satisfies the
                        // predicate; the zone left behind is not looked at then.
                        if (result == 0)
                        {
                            ASSERT_FALSE(expected) << "round " << round << ": " << describe(predicate.getPointer());
                        }
                        else
                        {
                            ASSERT_EQ(oracle::inShape(shape, p), expected)
                                << "round " << round << ": " << describe(predicate.getPointer());
                        }
                    }
                }
            }
        }
    }

    TEST_F(SymbolicPredicates, DisjunctionOfTwoClockSidesKeepsBothParts)
    {
        fixture::addClocks(2);
        TinyModel model({1});
        model.finish();
        StateGuard s(model.system->getInitialState());
        s->delay();
        // x1 <= 2 || x1 >= 5
        ExpressionPtr e = new OrExpr(fixture::clockConstraint(1, 0, 2, false), fixture::clockConstraint(0, 1, -5, false));
        ASSERT_EQ(e->evaluate(s.get()), 1);
        // One zone for x1 <= 2 and one for x1 >= 5; a single convex zone could not leave out the
        // gap between them.
        EXPECT_EQ(s->zone.size(), 2u);
        EXPECT_TRUE(s->zone.satisfies(1, 0, dbm_bound(1, false)));
        EXPECT_TRUE(s->zone.satisfies(0, 1, dbm_bound(-6, false)));
        const constraint_t middle[] = {{1, 0, dbm_bound(4, false)}, {0, 1, dbm_bound(-3, false)}};
        // 3 <= x1 <= 4 lies in the gap, so nothing is left. This has to come last for s, because a
        // tighten that fails empties the zone.
        EXPECT_FALSE(s->tighten(middle, 2));

        // Only the right side holds: its zone alone; neither: empty and 0.
        StateGuard t(model.system->getInitialState());
        t->delay();
        const constraint_t below = {1, 0, dbm_bound(3, false)};
        ASSERT_TRUE(t->tighten(&below, 1));
        // t holds 0 <= x1 <= 3. The left side, x1 >= 5, leaves nothing and the right side, x1 > 1,
        // leaves 1 < x1 <= 3, so points up to 2 exist but none up to 1.
        ExpressionPtr f = new OrExpr(fixture::clockConstraint(0, 1, -5, false), fixture::clockConstraint(0, 1, -1, true));
        ASSERT_EQ(f->evaluate(t.get()), 1);
        EXPECT_EQ(t->zone.size(), 1u);
        EXPECT_FALSE(t->zone.satisfies(1, 0, dbm_bound(1, false)));
        EXPECT_TRUE(t->zone.satisfies(1, 0, dbm_bound(2, false)));
        // t still has 1 < x1 <= 3 from f, and both x1 >= 5 and x1 >= 4 miss it.
        ExpressionPtr g = new OrExpr(fixture::clockConstraint(0, 1, -5, false), fixture::clockConstraint(0, 1, -4, false));
        EXPECT_EQ(g->evaluate(t.get()), 0);
        EXPECT_TRUE(t->zone.isEmpty());
    }

    TEST_F(SymbolicPredicates, ErrorInTheRightSideLeavesTheZoneNarrowedByItAlone)
    {
        fixture::addClocks(2);
        TinyModel model({1});
        model.finish();
        StateGuard s(model.system->getInitialState());
        s->delay();
        // Left holds (x1 <= 2); right narrows by x1 >= 5 and then fails.
        ExpressionPtr right = makeAnd(fixture::clockConstraint(0, 1, -5, false), new fixture::Failing());
        ExpressionPtr e = new OrExpr(fixture::clockConstraint(1, 0, 2, false), right);
        EXPECT_THROW(e->evaluate(s.get()), CannotEvaluateExpression);
        // There are points from 7 on but none up to 4: the right side worked on the zone as it was
        // before the left side narrowed it, and the left result x1 <= 2 was not joined in again.
        EXPECT_EQ(s->zone.size(), 1u);
        EXPECT_FALSE(s->zone.satisfies(1, 0, dbm_bound(4, false)));
        EXPECT_TRUE(s->zone.satisfies(0, 1, dbm_bound(-7, false)));

        // An error in the left side leaves the zone as the left side left it.
        StateGuard t(model.system->getInitialState());
        t->delay();
        ExpressionPtr left = makeAnd(fixture::clockConstraint(1, 0, 2, false), new fixture::Failing());
        ExpressionPtr h = new OrExpr(left, fixture::clockConstraint(0, 1, -5, false));
        EXPECT_THROW(h->evaluate(t.get()), CannotEvaluateExpression);
        EXPECT_FALSE(t->zone.satisfies(0, 1, dbm_bound(-3, false)));
    }

    TEST_F(SymbolicPredicates, ConstDecoratorsCannotEvaluateDisjunctionsOverClocks)
    {
        fixture::addClocks(2);
        TinyModel model({1});
        model.finish();
        StateGuard s(model.system->getInitialState());
        ExpressionPtr e = new OrExpr(fixture::clockConstraint(1, 0, 2, false), fixture::clockConstraint(0, 1, -5, false));
        // This decorator returns null from getSymbolicState, and a disjunction over clocks needs
        // the state's zone to form the union of both sides. A plain constraint would go through
        // tighten, which this decorator answers with true.
        ConstStateDecorator decorator(s.get());
        try
        {
            e->evaluate(&decorator);
            FAIL() << "no exception";
        }
        catch (const Bug& b)
        {
            EXPECT_STREQ(b.what(), "Disjunction over clocks needs a symbolic state");
        }
    }
}
