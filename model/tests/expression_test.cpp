/*
 * Checks evaluation, negation, normal forms, operand checks and visiting order on expression trees
 * built by hand. Two small classes read and write the integers of a FedState, which makes the
 * order of evaluation visible. Trees without clocks need only such a state; tests with a clock
 * constraint reset the registries first. Nodes are reference counted, and the count itself is
 * checked where a constructor throws.
 */
#include "model/expression.h"

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model_test_state.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
    ExpressionPtr constant(int32_t v) { return new Constant(v); }

    /** Reads integer variable k; stands in for a variable expression. */
    class ReadInteger : public TrivialExpression
    {
    public:
        explicit ReadInteger(int32_t k) : k(k) {}
        void accept(ExpressionVisitor& visitor) override { (void)visitor; }
        int32_t evaluate(PublicState* state) override { return state->getIntegers()[k]; }
        int32_t k;
    };

    /** Sets integer variable k to a value and answers it; stands in for an update. */
    class WriteInteger : public TrivialExpression
    {
    public:
        WriteInteger(int32_t k, int32_t v) : k(k), v(v) {}
        void accept(ExpressionVisitor& visitor) override { (void)visitor; }
        int32_t evaluate(PublicState* state) override { return state->getIntegers()[k] = v; }
        int32_t k;
        int32_t v;
    };

    ExpressionPtr clockConstraint(int32_t i, int32_t j, int32_t bound, bool strict)
    {
        // Indices and bound are given both as constant expressions and as plain values; 1 marks a
        // strict bound, 0 a weak one. The arguments (1, 0, 5, true) thus read x1 - x0 < 5.
        return new ClockExpr(Constraint(constant(i), constant(j), constant(bound), strict ? 1 : 0, {i}, {j}, bound,
                                        bound));
    }

    /** Records the post-order of the visits. */
    class OrderVisitor : public ExpressionVisitor
    {
    public:
        // No method here descends into operands, so the recorded order is the one in which
        // accept() walks the tree.
        void visitProduct(Product* e) override { seen.push_back("*"); (void)e; }
        void visitCommaExpression(CommaExpression* e) override { seen.push_back(","); (void)e; }
        void visitConstant(Constant* e) override { seen.push_back(std::to_string(e->value)); }
        void visitNotExpression(NotExpression* e) override { seen.push_back("!"); (void)e; }
        void visitClockExpr(ClockExpr* e) override { seen.push_back("c"); (void)e; }
        void visitAndExpr(AndExpr* e) override { seen.push_back("&"); (void)e; }
        void visitOrExpr(OrExpr* e) override { seen.push_back("|"); (void)e; }
        std::vector<std::string> seen;
    };
}

TEST(ExpressionTest, TrivialValues)
{
    FedState state(1);
    state.integers[0] = 9;
    struct Case
    {
        const char* what;
        ExpressionPtr e;
        int32_t value;
    };
    // Products wrap modulo 2^32: -1 * -2^31 is 2^31, which reads as -2^31, and (2^31 - 1)^2 is
    // 2^62 - 2^32 + 1, which leaves 1. The cases share one state, but the only one that writes
    // changes a meta variable that no other case reads.
    const Case cases[] = {
        {"constant", constant(7), 7},
        {"not of non-zero", new NotExpression(constant(7)), 0},
        {"not of zero", new NotExpression(constant(0)), 1},
        {"not of minus one", new NotExpression(constant(-1)), 0},
        {"negation of -1 * v", new Product(constant(-1), new ReadInteger(0)), -9},
        {"-1 * INT_MIN wraps", new Product(constant(-1), constant(INT32_MIN)), INT32_MIN},
        {"INT_MAX * INT_MAX wraps", new Product(constant(INT32_MAX), constant(INT32_MAX)), 1},
        {"65536 * 65536 wraps to 0", new Product(constant(65536), constant(65536)), 0},
        {"comma answers right", new CommaExpression(constant(3), constant(4)), 4},
        {"meta increment answers 0", new IncrementMeta(1), 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.e->trivial && c.e->convex) << c.what;
        EXPECT_EQ(c.value, c.e->evaluate(&state)) << c.what;
    }
}

TEST(ExpressionTest, CommaEvaluatesLeftFirstSoItsUpdateIsSeen)
{
    FedState state(1);
    ExpressionPtr e = new CommaExpression(new WriteInteger(2, 41), new ReadInteger(2));
    EXPECT_EQ(41, e->evaluate(&state));
    // And a product evaluates its left operand first as well.
    state.integers[2] = 0;
    // Reading first gives 0 * 5 = 0; writing first would give 5 * 5 = 25. The 5 left behind also
    // shows that a zero on the left does not skip the right operand.
    ExpressionPtr p = new Product(new ReadInteger(2), new WriteInteger(2, 5));
    EXPECT_EQ(0, p->evaluate(&state));
    EXPECT_EQ(5, state.integers[2]);
}

TEST(ExpressionTest, IncrementMetaRaisesByOneAndWraps)
{
    FedState state(1);
    IncrementMeta inc(2);
    for (int k = 1; k <= 3; ++k)
    {
        inc.evaluate(&state);
        EXPECT_EQ(k, state.metas[2]);
    }
    EXPECT_EQ(0, state.metas[1]);
    // The step past the largest value wraps to the smallest, and the answer stays 0 rather than
    // the new count.
    state.metas[2] = INT32_MAX;
    EXPECT_EQ(0, inc.evaluate(&state));
    EXPECT_EQ(INT32_MIN, state.metas[2]);
}

TEST(ExpressionTest, NegationBuildsOneNotAndDoubleNegationGivesTheOperandBack)
{
    FedState state(1);
    ExpressionPtr seven = constant(7);
    ExpressionPtr n = seven->negate();
    ASSERT_NE(nullptr, dynamic_cast<NotExpression*>(n.getPointer()));
    EXPECT_EQ(0, n->evaluate(&state));
    // The operand itself comes back rather than a second NotExpression, so the value is 7 again,
    // where applying not twice would give 1.
    EXPECT_EQ(seven, n->negate());
    ExpressionPtr p = new Product(constant(2), constant(3));
    EXPECT_EQ(p, p->negate()->negate());
}

TEST(ExpressionTest, TrivialExpressionsAreOneConjunctOfThemselves)
{
    ExpressionPtr seven = constant(7);
    ExpressionPtr n = new NotExpression(seven);
    Expression::NormalForm out;
    seven->normalise(out);
    // normalise() appends, so the second call leaves the first conjunct in place.
    n->normalise(out);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(Expression::Conjunct{seven}, out[0]);
    EXPECT_EQ(Expression::Conjunct{n}, out[1]);
}

TEST(ExpressionTest, ClockOperandsAreRefusedAndReleased)
{
    resetRegistries(2);
    ExpressionPtr clock = clockConstraint(1, 0, 5, true);
    // References taken by a constructor before it throws must be released on the way out; a higher
    // count afterwards would mean a leaked node.
    const int32_t before = clock->getRefCount();
    try
    {
        NotExpression bad(clock);
        FAIL() << "a clock operand was accepted";
    }
    catch (const Bug& e)
    {
        EXPECT_STREQ("NotExpression used with non-trivial expression.", e.what());
    }
    EXPECT_EQ(before, clock->getRefCount());

    struct Case
    {
        ExpressionPtr left;
        ExpressionPtr right;
    };
    {  // the cases hold references of their own until they go
        // The table holds four references to the clock node, and the inner scope drops them before
        // the count is compared; otherwise it would be 4 too high.
        const Case cases[] = {{clock, constant(1)}, {constant(1), clock}, {clock, clock}};
        for (const Case& c : cases)
        {
            try
            {
                ExpressionPtr product = new Product(c.left, c.right);
                FAIL() << "a clock operand was accepted by a product";
            }
            catch (const Bug& e)
            {
                EXPECT_STREQ("BinaryExpression used with non-trivial expressions.", e.what());
            }
            EXPECT_THROW(ExpressionPtr(new CommaExpression(c.left, c.right)), Bug);
        }
    }
    EXPECT_EQ(before, clock->getRefCount());
}

TEST(ExpressionTest, VisitorsSeeOperandsBeforeTheNode)
{
    resetRegistries(2);
    ExpressionPtr e = new OrExpr(
        new AndExpr(new NotExpression(new Product(constant(1), constant(2))), clockConstraint(1, 0, 3, false)),
        new CommaExpression(constant(4), new IncrementMeta(0)));
    OrderVisitor v;
    e->accept(v);
    // Left operands come before right ones. IncrementMeta reaches none of the recording methods,
    // so nothing stands between 4 and the comma.
    const std::vector<std::string> expected = {"1", "2", "*", "!", "c", "&", "4", ",", "|"};
    EXPECT_EQ(expected, v.seen);
}
