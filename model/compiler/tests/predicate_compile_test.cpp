// Predicates over clocks compiled into normalised difference constraints:
// the shapes of the results, the bound limit, and random comparisons
// checked point by point against the comparison itself.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compiler_fixture.h"
#include "model/clock_expression.h"

using namespace VOSK;

namespace {

// Compiling may add code to the program of m, so the order of these calls decides the code
// addresses in the results.
ExpressionPtr predicate(CompiledModel& m, const std::string& text)
{
    return m.compiler->compilePredicate(m.expression(text), ExpressionPtr());
}

// Writes i - j, the relation, the bound and the bound's range. Everything is evaluated without a
// state, so this suits only constraints whose clocks and bound are constants.
std::string describe(const Constraint& c)
{
    return std::to_string(c.i->evaluate(nullptr)) + "-" + std::to_string(c.j->evaluate(nullptr)) +
           (c.strict ? "<" : "<=") + std::to_string(c.bound->evaluate(nullptr)) + " [" +
           std::to_string(c.boundLow) + "," + std::to_string(c.boundHigh) + "]";
}

/** The constraints of a ClockExpr, or of an OrExpr of two, as text. */
std::string describe(const ExpressionPtr& e)
{
    if (auto* c = dynamic_cast<ClockExpr*>(e.getPointer()))
    {
        std::string out;
        for (const Constraint& k : c->getConstraints())
        {
            out += (out.empty() ? "" : " & ") + describe(k);
        }
        return out;
    }
    // Each side is described by a recursive call, so alternatives nested inside one another come
    // out with nested parentheses.
    if (auto* o = dynamic_cast<OrExpr*>(e.getPointer()))
    {
        return "(" + describe(o->left) + ") | (" + describe(o->right) + ")";
    }
    if (auto* k = dynamic_cast<Constant*>(e.getPointer()))
    {
        return "const " + std::to_string(k->evaluate(nullptr));
    }
    // A result of another kind gives a text that no case expects, so it shows up as a mismatch.
    return "other";
}

TEST(PredicateCompile, Shapes)
{
    // N is the largest bound accepted; one more is refused in BoundsBeyondTheLimitAreRefused.
    CompiledModel m("clock x, y; clock z[3]; const int N = 1073741822; int[0,4] n;");
    struct Case
    {
        const char* predicate;
        // Everything is brought to the form i - j below a bound, with clock 0 standing for zero.
        // Lower bounds swap the clocks and change the sign: x >= 3 becomes 0 - x <= -3. Equality
        // needs two constraints that both hold, inequality two strict ones of which either is
        // enough. A negation is pushed into the relation, so !(x < 5) is x >= 5. Over an empty
        // range exists is 0 and forall is 1.
        const char* constraints;
    };
    // Clocks: x 1, y 2, z[k] 3 + k.
    const Case cases[] = {
        {"x < 5", "1-0<5 [5,5]"},
        {"x >= 3", "0-1<=-3 [-3,-3]"},
        {"x > y + 2", "2-1<-2 [-2,-2]"},
        {"x == 4", "1-0<=4 [4,4] & 0-1<=-4 [-4,-4]"},
        {"x != 4", "(1-0<4 [4,4]) | (0-1<-4 [-4,-4])"},
        {"x < 5 && y > 2", "1-0<5 [5,5] & 0-2<-2 [-2,-2]"},
        {"forall (i : int[0,2]) z[i] < 3", "3-0<3 [3,3] & 4-0<3 [3,3] & 5-0<3 [3,3]"},
        {"exists (i : int[1,0]) z[i] < 3", "const 0"},
        {"forall (i : int[1,0]) z[i] < 3", "const 1"},
        {"!(x < 5)", "0-1<=-5 [-5,-5]"},
        {"x < N", "1-0<1073741822 [1073741822,1073741822]"},
        {"x - y <= -N", "1-2<=-1073741822 [-1073741822,-1073741822]"},
        {"2 < x", "0-1<-2 [-2,-2]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.predicate);
        EXPECT_EQ(c.constraints, describe(predicate(m, c.predicate)));
    }
}

TEST(PredicateCompile, BoundRangesAndPossibleClocks)
{
    CompiledModel m("clock x; clock z[3]; int[0,4] n; int[1,2] i;");
    // The clocks are x at 1 and z[k] at 2 + k. With i from 1 to 2 the left clock can be 3 or 4,
    // and with n from 0 to 4 the bound n + 1 lies between 1 and 5.
    ExpressionPtr e = predicate(m, "z[i] - x < n + 1");
    auto* c = dynamic_cast<ClockExpr*>(e.getPointer());
    ASSERT_NE(nullptr, c);
    const Constraint& k = c->getConstraints().at(0);
    EXPECT_EQ((std::set<int32_t>{3, 4}), k.possibleI);
    EXPECT_EQ((std::set<int32_t>{1}), k.possibleJ);
    EXPECT_EQ(1, k.boundLow);
    EXPECT_EQ(5, k.boundHigh);
    ExpressionPtr g = predicate(m, "x >= n");
    const Constraint& l = dynamic_cast<ClockExpr*>(g.getPointer())->getConstraints().at(0);
    // The left side is the constant zero clock here, which is not listed as a possible clock. The
    // bound is -n, so its range 0 to 4 turns into -4 to 0.
    EXPECT_TRUE(l.possibleI.empty());
    EXPECT_EQ(-4, l.boundLow);
    EXPECT_EQ(0, l.boundHigh);
}

TEST(PredicateCompile, BoundsBeyondTheLimitAreRefused)
{
    CompiledModel m("clock x; const int M = 1073741823; int[0,100000] n; int[-1073741823,0] low;");
    // The range a bound could take decides, not its value at run time. n * n can reach
    // 10000000000, which does not even fit 32 bits. x >= low has the bound -low, which can be
    // 1073741823 although low may also be 0. In the last text the constant moves to the other side
    // and is then just as large.
    for (const char* text : {"x < M", "x < n * n", "x >= low", "x - 1073741823 > 0"})
    {
        SCOPED_TRACE(text);
        expression_t e = m.expression(text);
        try
        {
            m.compiler->compilePredicate(e, ExpressionPtr());
            ADD_FAILURE() << "accepted";
        }
        catch (const CompileError& error)
        {
            EXPECT_STREQ("$Out_of_range_clock_constraint", error.what());
            // The reported position spans the whole comparison, not only the operand that is too
            // large.
            EXPECT_EQ(e.getPosition().start, error.getPosition().first);
            EXPECT_EQ(e.getPosition().end, error.getPosition().second);
        }
    }
}

TEST(PredicateCompile, QuantifierUnrollingIsBounded)
{
    CompiledModel m("clock x;");
    // The range 0 to 10000 has 10001 values, one more than the limit.
    expression_t e = m.expression("exists (i : int[0,10000]) x < i");
    try
    {
        m.compiler->compilePredicate(e, ExpressionPtr());
        FAIL() << "accepted";
    }
    catch (const CompileError& error)
    {
        EXPECT_STREQ("Quantifier expands to more than 10000 levels", error.what());
        EXPECT_EQ(e.getPosition().start, error.getPosition().first);
    }
    // Starting at 1 leaves exactly 10000 values, which is still accepted.
    EXPECT_NO_THROW(m.compiler->compilePredicate(m.expression("exists (i : int[1,10000]) x < i"), ExpressionPtr()));
}

TEST(PredicateCompile, IntegerPartsNeedNoCode)
{
    CompiledModel m("int[0,4] n; const int k = 7;");
    uint32_t size = m.program().size();
    ExpressionPtr v = predicate(m, "n");
    // A bare variable compiles to the variable's own expression object, hence the comparison of
    // pointers.
    EXPECT_EQ(m.compiler->getVariable(m.address("n")), v.getPointer());
    ExpressionPtr seven = predicate(m, "7");
    // Compiling the same literal twice must yield one shared object.
    EXPECT_EQ(seven.getPointer(), predicate(m, "7").getPointer());
    // This has to stand before n + 1 is compiled, because that sum does need code of its own.
    EXPECT_EQ(size, m.program().size());
    EXPECT_NE(nullptr, dynamic_cast<ProgramExpression*>(predicate(m, "n + 1").getPointer()));
}

// ---- random comparisons against a point oracle ------------------------------

/** A state with clock values in halves and the integer variables. */
struct Point
{
    std::vector<int32_t> doubled;  // clock k has the value doubled[k] / 2
};

// Evaluates a compiled predicate at one point, following its structure. The state supplies n, the
// point supplies the clocks.
bool holds(const ExpressionPtr& e, TestState& state, const Point& p)
{
    Expression* x = e.getPointer();
    if (auto* c = dynamic_cast<ClockExpr*>(x))
    {
        for (const Constraint& k : c->getConstraints())
        {
            int32_t i = k.i->evaluate(&state);
            int32_t j = k.j->evaluate(&state);
            int64_t bound = k.bound->evaluate(&state);
            // The range stored with a constraint must enclose every value its bound takes, so it
            // is checked on each evaluation as well.
            EXPECT_LE(k.boundLow, bound);
            EXPECT_GE(k.boundHigh, bound);
            // Clock values are stored doubled, so the bound is doubled too instead of halving the
            // difference. 64 bits are needed because twice a bound near 1073741822 leaves hardly
            // any room in 32.
            int64_t d = int64_t(p.doubled.at(size_t(i))) - p.doubled.at(size_t(j));
            if (k.strict ? !(d < 2 * bound) : !(d <= 2 * bound))
            {
                return false;
            }
        }
        return true;
    }
    if (auto* o = dynamic_cast<OrExpr*>(x))
    {
        return holds(o->left, state, p) || holds(o->right, state, p);
    }
    if (auto* a = dynamic_cast<AndExpr*>(x))
    {
        return holds(a->left, state, p) && holds(a->right, state, p);
    }
    // What remains has no clocks, such as a constant, and counts as true when it is not zero.
    return x->evaluate(&state) != 0;
}

TEST(PredicateCompile, RandomComparisonsAgreeWithTheirMeaning)
{
    // Clocks x (1) and y (2); n is integer variable 0.
    CompiledModel m("clock x, y; int[-3,3] n;");
    // The fixed seed gives the same predicates in every run. pick() takes a remainder instead of
    // using a standard distribution, whose results may differ between libraries.
    std::mt19937 random(7);
    auto pick = [&](int k) { return static_cast<int>(random() % static_cast<uint32_t>(k)); };
    const char* const operators[] = {"<", "<=", "==", "!=", ">=", ">"};
#ifdef NDEBUG
    const int comparisons = 300;
#else
    const int comparisons = 60;
#endif
    for (int round = 0; round < comparisons; ++round)
    {
        // An integer term: a constant, n, or n plus a constant.
        auto term = [&](std::string& text, int32_t& constant, bool& usesN) {
            int kind = pick(3);
            // The constant lies between -4 and 4 and is drawn for each kind, even where the text
            // does not use it.
            constant = pick(9) - 4;
            usesN = kind != 0;
            text = kind == 0 ? std::to_string(constant)
                             : kind == 1 ? "n" : "(n + " + std::to_string(constant) + ")";
            // The text is just n in this case, so the constant drawn above must not enter the
            // expected value.
            if (kind == 1) constant = 0;
        };
        std::string k;
        std::string c;
        int32_t kc, cc;
        bool kn, cn;
        term(k, kc, kn);
        term(c, cc, cn);
        int form = pick(4);
        int op = pick(6);
        bool negated = pick(3) == 0;
        std::string text;
        // The term k appears only in the last form. The switch over form further down has to
        // compute the same two sides.
        switch (form)
        {
        case 0: text = "x " + std::string(operators[op]) + " " + c; break;
        case 1: text = c + " " + operators[op] + " x"; break;
        case 2: text = "x - y " + std::string(operators[op]) + " " + c; break;
        default: text = "x + " + k + " " + operators[op] + " y + " + c; break;
        }
        if (negated)
        {
            text = "!(" + text + ")";
        }
        SCOPED_TRACE(text);
        ExpressionPtr e = m.compiler->compilePredicate(m.expression(text), ExpressionPtr());
        TestState state;
        Point p;
        // One compiled predicate serves all values of n, so a bound wrongly fixed at compile time
        // would be noticed.
        for (int32_t n = -3; n <= 3; ++n)
        {
            state.integers[0] = n;
            int64_t kv = kc + (kn ? n : 0);
            int64_t cv = cc + (cn ? n : 0);
            // x runs from 0 to 7 in steps of one half. A single term lies between -7 and 7, so the
            // points reach its largest value, and the halves tell x < 3 from x <= 2.
            for (int32_t dx = 0; dx <= 14; ++dx)
            {
                // The first two forms do not mention y, so its two extreme values are enough
                // there.
                for (int32_t dy = 0; dy <= 14; dy += (form >= 2 ? 1 : 14))
                {
                    p.doubled = {0, dx, dy};
                    // Both sides doubled, so half values compare exactly.
                    int64_t left, right;
                    switch (form)
                    {
                    case 0: left = dx; right = 2 * cv; break;
                    case 1: left = 2 * cv; right = dx; break;
                    case 2: left = int64_t(dx) - dy; right = 2 * cv; break;
                    // For x + 1 < y + n with n = 3, x = 2 and y = 0.5, the sides are 4 + 2 = 6 and
                    // 1 + 6 = 7, which stands for 3 < 3.5.
                    default: left = dx + 2 * kv; right = dy + 2 * cv; break;
                    }
                    bool expected;
                    // The cases follow the order of the operators array above; changing one means
                    // changing the other.
                    switch (op)
                    {
                    case 0: expected = left < right; break;
                    case 1: expected = left <= right; break;
                    case 2: expected = left == right; break;
                    case 3: expected = left != right; break;
                    case 4: expected = left >= right; break;
                    default: expected = left > right; break;
                    }
                    if (negated) expected = !expected;
                    // ASSERT stops at the first wrong point; the trace names the predicate.
                    ASSERT_EQ(expected, holds(e, state, p)) << "n=" << n << " x=" << dx / 2.0 << " y=" << dy / 2.0;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The address of the first instruction of compiled code. Anything else records a failure and gives
// -1 instead of dereferencing null.
int32_t start(const ExpressionPtr& e)
{
    auto* p = dynamic_cast<ProgramExpression*>(e.getPointer());
    EXPECT_NE(nullptr, p);
    return p != nullptr ? p->start : -1;
}

}  // namespace

TEST(PredicateCompile, RightOperandOfAndIsCompiledFirst)
{
    // The order fixes the code addresses that later listings show.
    CompiledModel m("clock x, y; int[0,4] n;");
    // Both bounds contain n so that they need code, and with it a start address that can be
    // compared.
    ExpressionPtr e = predicate(m, "x < n + 1 && y < n + 2");
    auto* c = dynamic_cast<ClockExpr*>(e.getPointer());
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(2u, c->getConstraints().size());
    // The constraints keep the order of the source, x first, although the code for the bound of y
    // comes earlier.
    EXPECT_EQ(1, c->getConstraints()[0].i->evaluate(nullptr));
    EXPECT_LT(start(c->getConstraints()[1].bound), start(c->getConstraints()[0].bound));
    ExpressionPtr o = predicate(m, "x < n + 1 || y < n + 2");
    auto* d = dynamic_cast<OrExpr*>(o.getPointer());
    ASSERT_NE(nullptr, d);
    // For || it is the other way round: the left operand is compiled first and has the lower
    // address.
    EXPECT_LT(start(dynamic_cast<ClockExpr*>(d->left.getPointer())->getConstraints()[0].bound),
              start(dynamic_cast<ClockExpr*>(d->right.getPointer())->getConstraints()[0].bound));
}
