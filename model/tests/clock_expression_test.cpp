/*
 * Tests predicates over clocks: conjunctions of difference constraints, combined with trivial
 * expressions by and and or, which narrow a state's zone when evaluated and return 0 if nothing
 * remains. Random predicates and zones are compared point by point with an oracle that reads the
 * expression tree itself, for the predicate, its negation and its normal form. Directed tests then
 * fix the merging of conjunctions, the flags, the error paths and very deep trees. The registries
 * must be reset to the wanted dimension before clock expressions are made, and tightenCalls shows
 * how often a state's zone was asked to narrow.
 */
#include "model/clock_expression.h"

#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/variable.h"
#include "model/variable_table.h"
#include "model_test_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <typeinfo>

namespace
{
    /** The dynamic type of the expression a handle names (a named reference, so the
        handle's expression is evaluated once, outside typeid). */
    template <class Handle>
    const std::type_info& dynamicType(const Handle& handle)
    {
        const auto& object = *handle;
        return typeid(object);
    }

    ExpressionPtr constant(int32_t v) { return new Constant(v); }

    /** Integer variable k: a trivial part that is not a constant. */
    class ReadInteger : public TrivialExpression
    {
    public:
        // The value comes from the state at each evaluation, so a constraint holding this part
        // cannot be encoded when it is made.
        explicit ReadInteger(int32_t k) : k(k) {}
        void accept(ExpressionVisitor& visitor) override { (void)visitor; }
        int32_t evaluate(PublicState* state) override { return state->getIntegers()[k]; }
        int32_t k;
    };

    /** A part whose evaluation fails, as byte code does on a division by zero. */
    class Failing : public TrivialExpression
    {
    public:
        void accept(ExpressionVisitor& visitor) override { (void)visitor; }
        int32_t evaluate(PublicState* state) override
        {
            (void)state;
            // The positions 3 and 4 are only markers, which let a test see that the error arrives
            // with its own text and place.
            throw CannotEvaluateExpression("Division by zero", 3, 4);
        }
    };

    // Builds clock i minus clock j below the bound, with low and high as the declared range of the
    // bound. The index sets are a fixed {0, 1, 2} whatever i and j evaluate to.
    Constraint makeConstraint(const ExpressionPtr& i, const ExpressionPtr& j, const ExpressionPtr& bound, bool strict,
                              int32_t low, int32_t high)
    {
        return Constraint(i, j, bound, strict ? 1 : 0, {0, 1, 2}, {0, 1, 2}, low, high);
    }

    // For known numbers the index sets and the bound range are exact: i = 1, j = 0, bound = 5,
    // strict gives x1 - x0 < 5 with range 5 to 5.
    Constraint makeConstraint(int32_t i, int32_t j, int32_t bound, bool strict)
    {
        return Constraint(constant(i), constant(j), constant(bound), strict ? 1 : 0, {i}, {j}, bound, bound);
    }

    /** Byte code that pushes the value: the form the compiler gives a folded bound such as 2 * c. */
    ExpressionPtr byteCodeConstant(int32_t v)
    {
        // Evaluation starts at address 0, pushes v and halts, so the value does not depend on the
        // state.
        base::Pointer<Program> program = new Program(new VariableTable(), false);
        program->emit(VOSK::position_t(), Program::PUSH, v);
        program->emit(VOSK::position_t(), Program::HALT);
        return new ProgramExpression(program, 0);
    }

    // Joins the constraints with makeAnd, which merges them into a single ClockExpr in list order.
    // An empty list gives a null handle.
    ExpressionPtr clocks(std::initializer_list<Constraint> cs)
    {
        ExpressionPtr result;
        for (const Constraint& c : cs)
        {
            ExpressionPtr one = new ClockExpr(c);
            result = result ? makeAnd(result, one) : one;
        }
        return result;
    }

    // The result refers into the expression, so it may be used only while a handle keeps that
    // expression alive. Subclasses of ClockExpr pass the cast as well.
    const ClockExpr& asClock(const ExpressionPtr& e)
    {
        const ClockExpr* c = dynamic_cast<const ClockExpr*>(e.getPointer());
        EXPECT_NE(nullptr, c);
        return *c;
    }

    /** The value of a trivial expression (its evaluation never touches the zone). */
    int32_t valueOf(const ExpressionPtr& e)
    {
        // One state of dimension 1 serves all calls, which is enough for parts made of constants.
        // The random tests evaluate thousands of them.
        static FedState none(1);
        return e->evaluate(&none);
    }

    // --- the point oracle -------------------------------------------------------

    // Points have coordinates in quarters of a time unit (clock 0 is 0): with at
    // most three clocks every region of integer bounds holds such a point, so two
    // zones with integer bounds are equal exactly when they agree on the grid.
    const int32_t GRID_STEPS = 4;
    // With four steps per unit a clock takes 6 * 4 + 1 = 25 values, so there are 625 points in
    // dimension 3 and 15625 in dimension 4.
    const int32_t GRID_LIMIT = 6;  // coordinates 0 .. GRID_LIMIT time units

    typedef std::vector<int32_t> Point;

    // Tells whether p[i] - p[j] keeps the encoded bound. A bound of 5 becomes 20 quarter steps: a
    // difference of 19 passes both forms, 20 passes only the non-strict one.
    bool satisfies(const Point& p, uint32_t i, uint32_t j, encbound_t b)
    {
        // Infinity has to be sorted out first, since it means no limit and must not be decoded as
        // a number.
        if (b >= DBM_LT_INFINITY)
        {
            return true;
        }
        // The scaled limit needs 64 bits: a bound near 2^30 times 4 no longer fits into 32.
        const int64_t diff = int64_t(p[i]) - p[j];
        const int64_t limit = int64_t(dbm_bound_value(b)) * GRID_STEPS;
        return dbm_bound_is_strict(b) ? diff < limit : diff <= limit;
    }

    // The matrix is stored by rows and entry i * dim + j limits clock i minus clock j. A point is
    // inside only if it keeps all entries, the diagonal included, where the difference is 0.
    bool inMatrix(const encbound_t* m, uint32_t dim, const Point& p)
    {
        for (uint32_t i = 0; i < dim; ++i)
        {
            for (uint32_t j = 0; j < dim; ++j)
            {
                if (!satisfies(p, i, j, m[i * dim + j]))
                {
                    return false;
                }
            }
        }
        return true;
    }

    // A zone is a union of matrices, so one matching matrix is enough. An empty zone has no node
    // and contains no point.
    bool inZone(const dbm::fed_t& zone, const Point& p)
    {
        for (const dbm::fdbm_t* node = zone.head(); node != nullptr; node = node->next)
        {
            if (inMatrix(node->matrix.getMatrix(), zone.getDimension(), p))
            {
                return true;
            }
        }
        return false;
    }

    /**
     * The predicate read off the tree once, without evaluating its clock
     * parts: which points satisfy it is then a plain walk.
     */
    struct Oracle
    {
        enum Kind
        {
            CLOCKS,
            AND,
            OR,
            VALUE
        } kind;
        // Filled for CLOCKS only, while AND and OR keep exactly two operands and VALUE uses the
        // plain boolean.
        std::vector<constraint_t> constraints;
        std::vector<Oracle> operands;
        bool value = false;

        // Clock parts are evaluated here to fixed numbers through valueOf, so the tree may hold
        // only parts whose value does not depend on a state.
        explicit Oracle(const ExpressionPtr& e)
        {
            if (const ClockExpr* c = dynamic_cast<const ClockExpr*>(e.getPointer()))
            {
                kind = CLOCKS;
                for (const Constraint& k : c->getConstraints())
                {
                    constraints.push_back(constraint_t{uint32_t(valueOf(k.i)), uint32_t(valueOf(k.j)),
                                                       dbm_bound(valueOf(k.bound), k.strict != 0)});
                }
            }
            else if (const AndExpr* a = dynamic_cast<const AndExpr*>(e.getPointer()))
            {
                kind = AND;
                operands = {Oracle(a->left), Oracle(a->right)};
            }
            else if (const OrExpr* o = dynamic_cast<const OrExpr*>(e.getPointer()))
            {
                kind = OR;
                operands = {Oracle(o->left), Oracle(o->right)};
            }
            else
            {
                // What is left must be trivial, such as a constant or a negation of trivial parts.
                // It has one truth value for all points.
                EXPECT_TRUE(e->trivial);
                kind = VALUE;
                value = valueOf(e) != 0;
            }
        }

        bool holds(const Point& p) const
        {
            switch (kind)
            {
            case CLOCKS:
                for (const constraint_t& c : constraints)
                {
                    if (!satisfies(p, c.i, c.j, c.bound))
                    {
                        return false;
                    }
                }
                return true;
            case AND: return operands[0].holds(p) && operands[1].holds(p);
            case OR: return operands[0].holds(p) || operands[1].holds(p);
            default: return value;
            }
        }
    };

    // Counts through the grid like an odometer with clock 1 as the fastest digit. Index 0 is the
    // reference clock and stays 0.
    void forEachPoint(uint32_t dim, const std::function<void(const Point&)>& f)
    {
        Point p(dim, 0);
        const int32_t top = GRID_LIMIT * GRID_STEPS;
        for (;;)
        {
            f(p);
            uint32_t c = 1;
            // Digits at the top return to 0 and carry: after (0, 24, 0) comes (0, 0, 1). When the
            // carry runs past the last clock, all points have been visited.
            while (c < dim && p[c] == top)
            {
                p[c++] = 0;
            }
            if (c == dim)
            {
                return;
            }
            ++p[c];
        }
    }

    // --- random predicates and zones ---------------------------------------------

    class Generator
    {
    public:
        Generator(uint32_t seed, uint32_t dim) : random(seed), dim(dim) {}

        int32_t pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); }

        Constraint constraint()
        {
            // Draws j from one value fewer and skips over i, so the two clocks differ and the
            // others are equally likely. In dimension 3 with i = 1, a drawn 0 stays 0 and a drawn
            // 1 becomes 2.
            const int32_t i = pick(0, int32_t(dim) - 1);
            int32_t j = pick(0, int32_t(dim) - 2);
            j = j >= i ? j + 1 : j;
            return makeConstraint(i, j, pick(-5, 5), pick(0, 1) == 1);
        }

        ExpressionPtr trivial(int depth)
        {
            switch (depth > 0 ? pick(0, 3) : 0)
            {
            // Zero comes up in 1/3 + 2/3 * 1/5 = 7/15 of the draws, so false and true operands are
            // both frequent. Depth 0 ends the recursion here.
            case 0: return constant(pick(0, 2) == 0 ? 0 : pick(-2, 2));
            case 1: return new NotExpression(trivial(depth - 1));
            case 2: return makeAnd(trivial(depth - 1), trivial(depth - 1));
            default: return new OrExpr(trivial(depth - 1), trivial(depth - 1));
            }
        }

        /** A predicate involving clocks. */
        ExpressionPtr predicate(int depth)
        {
            // Both disjunction cases keep one operand trivial. A disjunction of two clock parts
            // cannot be evaluated on a plain state, and the random test evaluates these predicates
            // without expecting an error.
            switch (depth > 0 ? pick(0, 4) : 0)
            {
            case 0:
            {
                ExpressionPtr e = new ClockExpr(constraint());
                // Up to two further constraints are merged in, so a leaf is one conjunction of one
                // to three constraints.
                for (int extra = pick(0, 2); extra > 0; --extra)
                {
                    e = makeAnd(e, new ClockExpr(constraint()));
                }
                return e;
            }
            case 1: return makeAnd(predicate(depth - 1), predicate(depth - 1));
            case 2: return makeAnd(trivial(1), predicate(depth - 1));
            case 3: return new OrExpr(trivial(1), predicate(depth - 1));
            default: return new OrExpr(predicate(depth - 1), trivial(1));
            }
        }

        dbm::fed_t zone()
        {
            dbm::fed_t result(dim);
            // One or two matrices (the second may be subsumed); never empty.
            for (int matrices = pick(1, 2); matrices > 0 || result.isEmpty(); --matrices)
            {
                dbm::fed_t one(dim);
                // A new federation is empty, so it has to be opened to all points before
                // constraints can cut it down.
                one.setUnconstrained();
                std::vector<constraint_t> cs;
                for (int k = pick(0, 3); k > 0; --k)
                {
                    const Constraint c = constraint();
                    // Zones stay inside the grid: every clock below its limit.
                    cs.push_back(constraint_t{uint32_t(valueOf(c.i)), uint32_t(valueOf(c.j)),
                                              dbm_bound(std::abs(valueOf(c.bound)), c.strict != 0)});
                }
                // The cap of 5 lies one unit below the grid's end, so grid points beyond the zone
                // exist and an evaluation that widened it would show.
                for (uint32_t c = 1; c < dim; ++c)
                {
                    cs.push_back(constraint_t{c, 0, dbm_bound(GRID_LIMIT - 1, false)});
                }
                // A strict bound of 0 in both directions can still empty the matrix. Such a matrix
                // is dropped, and the loop goes on past its count until the result holds
                // something.
                if (one.constrain(cs.data(), uint32_t(cs.size())))
                {
                    result.unionWith(one);
                }
            }
            return result;
        }

    private:
        std::mt19937 random;
        uint32_t dim;
    };

    /** The zone after evaluating e on a state over `start` is start narrowed to the points of e; 0 means none. */
    void expectNarrowsExactly(const ExpressionPtr& e, const dbm::fed_t& start, const std::string& what)
    {
        const uint32_t dim = start.getDimension();
        FedState state(dim);
        // The state works on its own copy, as start is needed unchanged for the comparison
        // afterwards.
        state.zone = start;
        const int32_t result = e->evaluate(&state);
        const Oracle oracle(e);
        int mismatches = 0;
        forEachPoint(dim, [&](const Point& p) {
            const bool expected = inZone(start, p) && oracle.holds(p);
            // After a result of 0 the state's zone is not looked at: the only demand is that no
            // point of start satisfied the predicate.
            if (result == 0)
            {
                mismatches += expected ? 1 : 0;
            }
            else
            {
                mismatches += expected != inZone(state.zone, p) ? 1 : 0;
            }
        });
        // Mismatches are counted and reported once, since a wrong bound could otherwise print
        // thousands of failures.
        EXPECT_EQ(0, mismatches) << what << " (result " << result << ")";
    }

#ifdef NDEBUG
    const int ROUNDS = 200;
#else
    // Builds with assertions run fewer rounds, 80 over both dimensions instead of 400, because
    // each round walks the whole grid several times.
    const int ROUNDS = 40;
#endif
}

TEST(ClockPredicateTest, RandomPredicatesAgreeWithThePointOracle)
{
    for (uint32_t dim = 3; dim <= 4; ++dim)
    {
        resetRegistries(dim);
        for (int round = 0; round < ROUNDS; ++round)
        {
            // Dimension 3 uses seeds from 300000 and dimension 4 from 400000, so the seed in a
            // failure message identifies the dimension and the round.
            const uint32_t seed = dim * 100000 + uint32_t(round);
            Generator g(seed, dim);
            // The predicate is drawn before the zone from the same generator; swapping the two
            // lines would change what a reported seed stands for.
            const ExpressionPtr e = g.predicate(3);
            const dbm::fed_t start = g.zone();
            const std::string what = "seed " + std::to_string(seed);

            expectNarrowsExactly(e, start, what);

            // The negation holds exactly where the predicate fails; where it can
            // be evaluated on a plain state it narrows exactly as well.
            const ExpressionPtr n = e->negate();
            const Oracle predicate(e);
            // Both trees are read into oracles, so the negation is checked at all grid points even
            // where it cannot be evaluated on this state.
            const Oracle negation(n);
            int negationMismatches = 0;
            forEachPoint(dim,
                         [&](const Point& p) { negationMismatches += negation.holds(p) == predicate.holds(p) ? 1 : 0; });
            EXPECT_EQ(0, negationMismatches) << what << " negation";
            // Negating a conjunction of clock constraints gives a disjunction over clocks, which a
            // plain state rejects. Only that message is accepted.
            try
            {
                expectNarrowsExactly(n, start, what + " negation");
            }
            catch (const Bug& bug)
            {
                EXPECT_STREQ("Disjunction over clocks needs a symbolic state", bug.what()) << what;
            }

            // The conjuncts of the normal form together equal the predicate.
            Expression::NormalForm form;
            e->normalise(form);
            // One inner list per conjunct, read once up front so that the walk over the points
            // does no casts or evaluations.
            std::vector<std::vector<Oracle>> factors;
            for (const Expression::Conjunct& conjunct : form)
            {
                factors.emplace_back(conjunct.begin(), conjunct.end());
            }
            int formMismatches = 0;
            forEachPoint(dim, [&](const Point& p) {
                // The form is a disjunction of conjunctions: a form without conjuncts would be
                // false and a conjunct without factors true.
                bool any = false;
                for (const std::vector<Oracle>& conjunct : factors)
                {
                    bool all = true;
                    for (const Oracle& factor : conjunct)
                    {
                        all = all && factor.holds(p);
                    }
                    any = any || all;
                }
                formMismatches += any != predicate.holds(p) ? 1 : 0;
            });
            EXPECT_EQ(0, formMismatches) << what << " normal form";
            for (const Expression::Conjunct& conjunct : form)
            {
                for (const ExpressionPtr& factor : conjunct)
                {
                    // Factors are never split further than a clock conjunction or a trivial expression.
                    EXPECT_TRUE(factor->trivial || dynamicType(factor) == typeid(ClockExpr)) << what;
                }
            }
        }
    }
}

TEST(ClockPredicateTest, FlagsOfConjunctionsAndDisjunctions)
{
    resetRegistries(3);
    const ExpressionPtr c = new ClockExpr(makeConstraint(1, 0, 5, true));
    const ExpressionPtr t = constant(1);
    struct Case
    {
        const char* what;
        ExpressionPtr e;
        bool trivial;
        bool convex;
    };
    // The convex flag of a disjunction depends on the side: with the trivial part on the left it
    // stays set, on the right it is cleared, although the meaning is the same. Code that reads the
    // flag must not assume symmetry.
    const Case cases[] = {
        {"clock conjunction", c, false, true},
        {"and of trivials", new AndExpr(t, t), true, true},
        {"and of clock and trivial", new AndExpr(c, t), false, true},
        {"and with a non-convex side", new AndExpr(c, new OrExpr(c, c)), false, false},
        {"or of trivials", new OrExpr(t, t), true, true},
        {"or, trivial left", new OrExpr(t, c), false, true},
        {"or, trivial right", new OrExpr(c, t), false, false},
        {"or of clocks", new OrExpr(c, c), false, false},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(k.trivial, k.e->trivial) << k.what;
        EXPECT_EQ(k.convex, k.e->convex) << k.what;
    }
}

TEST(ClockPredicateTest, MakeAndMergesExactlyTwoClockConjunctions)
{
    resetRegistries(3);
    const ExpressionPtr two = clocks({makeConstraint(1, 0, 5, true), makeConstraint(0, 1, -1, false)});
    const ExpressionPtr three =
        clocks({makeConstraint(2, 0, 7, false), makeConstraint(1, 2, 0, true), makeConstraint(0, 2, 0, false)});
    ASSERT_EQ(2u, asClock(two).getConstraints().size());
    ASSERT_EQ(3u, asClock(three).getConstraints().size());

    // The constraints of both operands are put into a new expression, first those of the left,
    // then those of the right.
    const ExpressionPtr five = makeAnd(two, three);
    ASSERT_EQ(typeid(ClockExpr), dynamicType(five));
    const std::vector<Constraint>& cs = asClock(five).getConstraints();
    ASSERT_EQ(5u, cs.size());
    for (size_t k = 0; k < 5; ++k)
    {
        const Constraint& from = k < 2 ? asClock(two).getConstraints()[k] : asClock(three).getConstraints()[k - 2];
        EXPECT_EQ(from.bound, cs[k].bound) << k;  // shared, in order
    }
    // The operands must keep their own constraints, since other expressions may share them.
    EXPECT_EQ(2u, asClock(two).getConstraints().size());
    EXPECT_EQ(3u, asClock(three).getConstraints().size());

    EXPECT_EQ(typeid(AndExpr), dynamicType(makeAnd(two, constant(1))));
    EXPECT_EQ(typeid(AndExpr), dynamicType(makeAnd(constant(1), two)));

    // Only the exact class merges: a subclass may evaluate differently.
    class Special : public ClockExpr
    {
    public:
        using ClockExpr::ClockExpr;
    };
    // Had the merge accepted any ClockExpr by cast, this object would be taken apart and its own
    // behaviour lost.
    const ExpressionPtr special = new Special(makeConstraint(1, 0, 2, false));
    EXPECT_EQ(typeid(AndExpr), dynamicType(makeAnd(two, special)));
}

TEST(ClockPredicateTest, NegatingOneConstraint)
{
    resetRegistries(2);
    // The constraint is x1 - x0 < 5. Its negation is x0 - x1 <= -5: clocks exchanged, bound
    // negated, strictness flipped.
    const Constraint c(constant(1), constant(0), constant(5), 1, {1}, {0}, 5, 5);
    const ExpressionPtr e = new ClockExpr(c);
    const ExpressionPtr n = e->negate();
    ASSERT_EQ(typeid(ClockExpr), dynamicType(n));
    ASSERT_EQ(1u, asClock(n).getConstraints().size());
    const Constraint& m = asClock(n).getConstraints()[0];
    EXPECT_EQ(c.j, m.i);  // the same expression objects, exchanged
    EXPECT_EQ(c.i, m.j);
    EXPECT_EQ(0, m.strict);
    EXPECT_EQ(std::set<int32_t>{0}, m.possibleI);
    EXPECT_EQ(std::set<int32_t>{1}, m.possibleJ);
    EXPECT_EQ(-5, m.boundLow);
    EXPECT_EQ(-5, m.boundHigh);
    // The bound is negated by wrapping the original expression as -1 times bound, so it also works
    // for bounds whose value is known only per state.
    const Product* p = dynamic_cast<const Product*>(m.bound.getPointer());
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(-1, valueOf(p->left));
    EXPECT_EQ(c.bound, p->right);
    EXPECT_EQ(-5, valueOf(m.bound));

    // Strictness flips back, and the bound range is negated without overflow.
    EXPECT_EQ(1, m.negate().strict);
    // The negated range would reach from -2147483647 to 2147483648. The upper end does not fit
    // into 32 bits and is cut to INT32_MAX.
    const Constraint wide(constant(1), constant(0), new ReadInteger(0), 0, {1}, {0}, INT32_MIN, INT32_MAX);
    const Constraint w = wide.negate();
    EXPECT_EQ(-INT32_MAX, w.boundLow);
    EXPECT_EQ(INT32_MAX, w.boundHigh);
}

TEST(ClockPredicateTest, NegatingConjunctionsAndDisjunctions)
{
    resetRegistries(3);
    const ExpressionPtr three =
        clocks({makeConstraint(1, 0, 5, true), makeConstraint(2, 0, 4, false), makeConstraint(0, 1, -1, true)});
    // Three constraints give two disjunctions nested to the left, (not 1 or not 2) or not 3, so
    // the parts come out in the original order.
    const ExpressionPtr n = three->negate();
    const OrExpr* outer = dynamic_cast<const OrExpr*>(n.getPointer());
    ASSERT_NE(nullptr, outer);
    const OrExpr* inner = dynamic_cast<const OrExpr*>(outer->left.getPointer());
    ASSERT_NE(nullptr, inner);
    const ExpressionPtr parts[] = {inner->left, inner->right, outer->right};
    for (size_t k = 0; k < 3; ++k)
    {
        ASSERT_EQ(typeid(ClockExpr), dynamicType(parts[k])) << k;
        const Constraint& m = asClock(parts[k]).getConstraints()[0];
        const Constraint& c = asClock(three).getConstraints()[k];
        EXPECT_EQ(c.j, m.i) << k;
        EXPECT_EQ(c.i, m.j) << k;
    }

    // With a constant as one side, double negation gives back a conjunction node, not a merged
    // clock conjunction.
    const ExpressionPtr mixed = new AndExpr(new ClockExpr(makeConstraint(1, 0, 5, true)), constant(1));
    EXPECT_EQ(typeid(OrExpr), dynamicType(mixed->negate()));
    EXPECT_EQ(typeid(AndExpr), dynamicType(mixed->negate()->negate()));
    // The AndExpr is built directly and so stays unmerged. Negating it twice passes through
    // makeAnd's merge, and the result is one ClockExpr with both constraints.
    const ExpressionPtr twoClocks =
        new AndExpr(new ClockExpr(makeConstraint(1, 0, 5, true)), new ClockExpr(makeConstraint(2, 0, 3, true)));
    const ExpressionPtr back = twoClocks->negate()->negate();
    ASSERT_EQ(typeid(ClockExpr), dynamicType(back));
    EXPECT_EQ(2u, asClock(back).getConstraints().size());
}

TEST(ClockPredicateTest, NormalFormOfAConjunctionOfDisjunctions)
{
    const ExpressionPtr a = constant(1), b = constant(2), c = constant(3), d = constant(4);
    const ExpressionPtr e = new AndExpr(new OrExpr(a, b), new OrExpr(c, d));
    Expression::NormalForm form;
    form.push_back({constant(9)});  // appended to, not replaced
    e->normalise(form);
    // The left operand varies slowest. The first entry is taken from the form itself because no
    // other handle to the constant 9 was kept.
    const Expression::NormalForm expected = {{form[0][0]}, {a, c}, {a, d}, {b, c}, {b, d}};
    EXPECT_EQ(expected, form);

    resetRegistries(2);
    const ExpressionPtr clock = new ClockExpr(makeConstraint(1, 0, 5, true));
    Expression::NormalForm one;
    clock->normalise(one);
    // A clock conjunction enters the form whole, as a single factor, and the same object is used.
    EXPECT_EQ((Expression::NormalForm{{clock}}), one);
}

TEST(ClockPredicateTest, DisjunctionWithATrueTrivialSideLeavesTheZone)
{
    resetRegistries(2);
    const ExpressionPtr narrow = new ClockExpr(makeConstraint(1, 0, 3, false));
    // Both sides are tried: a trivial operand that is true must settle the result before the clock
    // part touches the zone, even when it stands on the right.
    for (bool trivialLeft : {true, false})
    {
        FedState state(2);
        const dbm::fed_t before = state.zone;
        const ExpressionPtr e = trivialLeft ? new OrExpr(constant(1), narrow) : new OrExpr(narrow, constant(1));
        EXPECT_EQ(1, e->evaluate(&state));
        EXPECT_EQ(DBM_EQUAL, state.zone.exactRelation(before));
        EXPECT_EQ(0, state.tightenCalls);
    }
}

TEST(ClockPredicateTest, DisjunctionOfClocksNeedsASymbolicState)
{
    resetRegistries(3);
    const ExpressionPtr e =
        new OrExpr(new ClockExpr(makeConstraint(1, 0, 3, false)), new ClockExpr(makeConstraint(2, 0, 3, false)));
    FedState state(3);
    const dbm::fed_t before = state.zone;
    try
    {
        e->evaluate(&state);
        FAIL() << "no error";
    }
    catch (const Bug& bug)
    {
        EXPECT_STREQ("Disjunction over clocks needs a symbolic state", bug.what());
    }
    // The error has to come before either operand narrows the zone, or the caller would be left
    // with half an evaluation.
    EXPECT_EQ(DBM_EQUAL, state.zone.exactRelation(before));
}

TEST(ClockPredicateTest, BadIndicesAndBoundsLeaveTheZoneUntouched)
{
    resetRegistries(3);
    struct Case
    {
        const char* what;
        int32_t i;
        int32_t j;
        int32_t bound;
        bool isBug;  // else an evaluation error
    };
    // Dimension 3 has the clocks 0 to 2, so 3 is the first bad index. Bad indices raise Bug, while
    // a bound outside -1073741822 to 1073741822 is an evaluation error.
    const Case cases[] = {
        {"first index past the clocks", 3, 0, 1, true},
        {"second index past the clocks", 1, 3, 1, true},
        {"negative index", -1, 0, 1, true},
        {"bound above the limit", 1, 0, 1073741823, false},
        {"bound below the limit", 0, 1, -1073741823, false},
        {"largest bound", 1, 0, INT32_MAX, false},
        {"smallest bound", 0, 1, INT32_MIN, false},
    };
    // Constants; clock numbers, declared constants and their products (known
    // when the constraint is made); integer variables (read per state); byte
    // code of constants (known when made).
    const char* const kinds[] = {", constants", ", state-free parts", ", variables", ", byte-code constants"};
    for (int kind = 0; kind < 4; ++kind)
    {
        for (const Case& c : cases)
        {
            const std::string what = std::string(c.what) + kinds[kind];
            FedState state(3);
            // The first three variables hold the indices and the bound, where the ReadInteger
            // parts of the third kind look for them.
            state.integers = {c.i, c.j, c.bound, 0};
            // Apart from the first kind the declared range is just 0 to 0, so the error must come
            // from the evaluated bound and not from the range.
            const Constraint k =
                kind == 0   ? makeConstraint(c.i, c.j, c.bound, false)
                : kind == 1 ? makeConstraint(new ClockVariable(c.i), new ClockVariable(c.j),
                                             new Product(new ConstantVariable(1), new ConstantVariable(c.bound)),
                                             false, 0, 0)
                : kind == 2 ? makeConstraint(new ReadInteger(0), new ReadInteger(1), new ReadInteger(2), false, 0, 0)
                            : makeConstraint(byteCodeConstant(c.i), byteCodeConstant(c.j), byteCodeConstant(c.bound),
                                             false, 0, 0);
            // A good constraint first: it must not reach the zone either.
            const ExpressionPtr e = makeAnd(new ClockExpr(makeConstraint(1, 0, 2, false)), new ClockExpr(k));
            const dbm::fed_t before = state.zone;
            try
            {
                e->evaluate(&state);
                // Records the failure and goes on with the remaining cases, where FAIL would leave
                // the test.
                ADD_FAILURE() << what << ": no error";
            }
            catch (const Bug& bug)
            {
                EXPECT_TRUE(c.isBug) << what << ": " << bug.what();
            }
            catch (const CannotEvaluateExpression& error)
            {
                EXPECT_FALSE(c.isBug) << what;
                EXPECT_STREQ("$Out_of_range_clock_constraint", error.what()) << what;
                // This error belongs to no particular piece of source, so its position spans the
                // whole range instead of one operand's place.
                EXPECT_EQ((std::pair<uint32_t, uint32_t>(0, 0xFFFFFFFF)), error.getPosition()) << what;
            }
            // All constraints must be checked before the first narrowing, since the good one in
            // front would otherwise already have changed the zone.
            EXPECT_EQ(0, state.tightenCalls) << what;
            EXPECT_EQ(DBM_EQUAL, state.zone.exactRelation(before)) << what;
        }
    }

    // The limits themselves are accepted.
    for (const Constraint& c : {makeConstraint(1, 0, 1073741822, false), makeConstraint(0, 1, -1073741822, true)})
    {
        FedState state(3);
        EXPECT_NO_THROW(ClockExpr(c).evaluate(&state));
    }

    // State-free parts narrow as the constants they stand for, in one call.
    FedState byConstants(3);
    // The product -1 * 4 gives the bound -4 of the constant form, so both states must end with x2
    // > 4.
    FedState byParts(3);
    ClockExpr(makeConstraint(0, 2, -4, true)).evaluate(&byConstants);
    ClockExpr(makeConstraint(new ConstantVariable(0), new ClockVariable(2),
                             new Product(new Constant(-1), new ConstantVariable(4)), true, 0, 0))
        .evaluate(&byParts);
    EXPECT_EQ(DBM_EQUAL, byParts.zone.exactRelation(byConstants.zone));
    EXPECT_EQ(1, byParts.tightenCalls);
}

// A bound the compiler folded into byte code (push c; halt) is a constant
// like any other: the conjunction is encoded when made; byte code that
// computes its value is evaluated per state. Both narrow alike.
TEST(ClockPredicateTest, ByteCodeConstantsAreEncodedInAdvance)
{
    resetRegistries(3);
    // Pushes 3 and 4 and adds them. The sum is the 7 of the folded form, so the zones must agree
    // and only the way of evaluation differs.
    base::Pointer<Program> program = new Program(new VariableTable(), false);
    program->emit(VOSK::position_t(), Program::PUSH, 3);
    program->emit(VOSK::position_t(), Program::PUSH, 4);
    program->emit(VOSK::position_t(), Program::PLUS);
    program->emit(VOSK::position_t(), Program::HALT);
    const ExpressionPtr sum = new ProgramExpression(program, 0);

    const ExpressionPtr plain = clocks({makeConstraint(1, 0, 7, false), makeConstraint(0, 2, -2, true)});
    const ExpressionPtr folded = clocks({makeConstraint(constant(1), constant(0), byteCodeConstant(7), false, 7, 7),
                                         makeConstraint(constant(0), byteCodeConstant(2), byteCodeConstant(-2), true,
                                                        -2, -2)});
    const ExpressionPtr computed = clocks({makeConstraint(constant(1), constant(0), sum, false, 7, 7),
                                           makeConstraint(0, 2, -2, true)});
    EXPECT_EQ(Expression::Shortcut::encodedConstraints, folded->getShortcut());
    // One computed bound is enough to keep the whole conjunction from being encoded, although its
    // other parts are constants.
    EXPECT_EQ(Expression::Shortcut::none, computed->getShortcut());
    FedState expected(3);
    EXPECT_EQ(1, plain->evaluate(&expected));
    for (const ExpressionPtr& e : {folded, computed})
    {
        FedState state(3);
        EXPECT_EQ(1, e->evaluate(&state));
        EXPECT_EQ(1, state.tightenCalls);
        EXPECT_EQ(DBM_EQUAL, state.zone.exactRelation(expected.zone));
    }
}

TEST(ClockPredicateTest, AnEvaluationErrorPassesUnchangedBeforeTheZoneIsTouched)
{
    resetRegistries(3);
    // The failing bound sits in the second constraint, behind a valid one, so a narrowing done
    // constraint by constraint would show up in tightenCalls.
    const ExpressionPtr e = makeAnd(new ClockExpr(makeConstraint(1, 0, 2, false)),
                                    new ClockExpr(makeConstraint(constant(2), constant(0), new Failing, true, 0, 0)));
    FedState state(3);
    try
    {
        e->evaluate(&state);
        FAIL() << "no error";
    }
    catch (const CannotEvaluateExpression& error)
    {
        EXPECT_STREQ("Division by zero", error.what());
        EXPECT_EQ((std::pair<uint32_t, uint32_t>(3, 4)), error.getPosition());
    }
    EXPECT_EQ(0, state.tightenCalls);
}

TEST(ClockPredicateTest, LongConjunctionsNarrowInOneCall)
{
    resetRegistries(4);
    std::mt19937 random(7);
    for (bool constantParts : {true, false})
    {
        FedState state(4);
        // Variable 0 holds the 1 that the products below multiply by; any other value would change
        // the bounds.
        state.integers = {1, 0, 0, 0};
        std::vector<constraint_t> plain;
        ExpressionPtr e;
        for (int k = 0; k < 100; ++k)
        {
            const uint32_t i = random() % 4;
            // Adding 1 to 3 modulo 4 reaches the other three clocks and not i itself: i = 2 with a
            // draw of 1 gives j = 0.
            const uint32_t j = (i + 1 + random() % 3) % 4;
            // Rows of clock 0 get -20 to 19 and the others 20 to 59. Lower bounds therefore reach
            // 20 at most while upper bounds start at 20, which leaves the zone a fair chance to
            // stay nonempty.
            const int32_t b = int32_t(random() % 40) + (i == 0 ? -20 : 20);
            const bool strict = random() % 2 == 1;
            plain.push_back(constraint_t{i, j, dbm_bound(b, strict)});
            // The variable form reads a 1 and multiplies: the same bound, not a constant.
            const ExpressionPtr bound = constantParts ? constant(b) : new Product(new ReadInteger(0), constant(b));
            const ExpressionPtr one =
                new ClockExpr(makeConstraint(constant(int32_t(i)), constant(int32_t(j)), bound, strict, b, b));
            e = e ? makeAnd(e, one) : one;
        }
        ASSERT_EQ(100u, asClock(e).getConstraints().size());
        dbm::fed_t expected = state.zone;
        // The library narrows by the same list in one go and supplies both the expected zone and
        // the expected result.
        const bool nonEmpty = expected.constrain(plain.data(), uint32_t(plain.size()));
        EXPECT_EQ(nonEmpty ? 1 : 0, e->evaluate(&state));
        EXPECT_EQ(1, state.tightenCalls);
        EXPECT_EQ(DBM_EQUAL, state.zone.exactRelation(expected));
    }
}

TEST(ClockPredicateTest, ConstraintsOnAGivenZoneTreatLowerBoundsAsNonStrict)
{
    resetRegistries(3);
    ClockExpr e(makeConstraint(0, 1, -2, true));  // x1 > 2
    FedState state(3);
    dbm::fed_t zone(3);
    zone.setUnconstrained();
    // The zone passed in is narrowed in place, and the state serves only to evaluate the parts, so
    // its own zone gets no call.
    EXPECT_TRUE(e.evaluateOn(&state, zone));
    EXPECT_EQ(0, state.tightenCalls);
    EXPECT_EQ(dbm_bound(-2, false), zone.head()->matrix(0, 1));  // x1 >= 2

    ClockExpr upper(makeConstraint(1, 0, 1, true));  // stays strict
    EXPECT_FALSE(upper.evaluateOn(&state, zone));
    EXPECT_TRUE(zone.isEmpty());
}

TEST(ClockPredicateTest, TenThousandLevelsAreEvaluatedNegatedAndDestroyed)
{
    resetRegistries(2);
    ExpressionPtr chain = new ClockExpr(makeConstraint(1, 0, 3, false));
    for (int k = 0; k < 10000; ++k)
    {
        // A false trivial side leaves the decision to the right operand, so evaluation has to go
        // down through all 10000 levels to reach x1 <= 3.
        chain = new OrExpr(constant(0), chain);
    }
    FedState state(2);
    EXPECT_EQ(1, chain->evaluate(&state));
    EXPECT_EQ(dbm_bound(3, false), state.zone.head()->matrix(1, 0));

    ExpressionPtr negation = chain->negate();
    FedState other(2);
    EXPECT_EQ(1, negation->evaluate(&other));
    // The levels become conjunctions with a true side and the innermost constraint becomes x0 - x1
    // < -3, that is x1 > 3.
    EXPECT_EQ(dbm_bound(-3, true), other.zone.head()->matrix(0, 1));

    Expression::NormalForm form;
    chain->normalise(form);
    // The 10000 constants and the one clock constraint are each a conjunct of their own.
    EXPECT_EQ(10001u, form.size());
    // The form still holds handles to the leaves; dropping them lets the destruction below take
    // the leaves as well.
    form.clear();

    // Counts nodes while accept walks the tree, which shows that visiting copes with the depth
    // too.
    struct Count : ExpressionVisitor
    {
        void visitOrExpr(OrExpr* e) override { (void)e; ++disjunctions; }
        void visitAndExpr(AndExpr* e) override { (void)e; ++conjunctions; }
        int disjunctions = 0;
        int conjunctions = 0;
    };
    Count count;
    chain->accept(count);
    negation->accept(count);
    EXPECT_EQ(10000, count.disjunctions);
    EXPECT_EQ(10000, count.conjunctions);
    negation = nullptr;
    chain = nullptr;  // destruction walks all levels

    // Negating a long clock conjunction gives a left-nested chain as deep;
    // negating that merges it back into one conjunction (at a cost that grows
    // with the square of the length, so the merge is checked on a shorter one).
    std::function<ExpressionPtr(int, int)> merged = [&](int from, int to) -> ExpressionPtr {
        if (to - from == 1)
        {
            // Bounds cycle through 3 to 7 and odd numbers are strict. Number 0 gives x1 <= 3,
            // number 5 gives x1 < 3, the tightest of all.
            return new ClockExpr(makeConstraint(1, 0, 3 + from % 5, from % 2 == 1));
        }
        const int middle = (from + to) / 2;  // halves: merging one at a time copies the list each time
        return makeAnd(merged(from, middle), merged(middle, to));
    };
    // 10001 constraints need 10000 disjunctions to join their negations.
    ExpressionPtr disjunction = merged(0, 10001)->negate();
    Count deep;
    disjunction->accept(deep);
    EXPECT_EQ(10000, deep.disjunctions);
    disjunction = nullptr;

    const ExpressionPtr back = merged(0, 300)->negate()->negate();
    ASSERT_EQ(typeid(ClockExpr), dynamicType(back));
    EXPECT_EQ(300u, asClock(back).getConstraints().size());
    FedState narrowed(2);
    EXPECT_EQ(1, back->evaluate(&narrowed));
    // The constraint from number 5 decides, so the bound must have come through two negations with
    // its strictness intact.
    EXPECT_EQ(dbm_bound(3, true), narrowed.zone.head()->matrix(1, 0));
}
