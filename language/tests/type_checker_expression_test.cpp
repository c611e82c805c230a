// Typing of expression trees: the type lattice of clock expressions,
// assignments, subscripts, inline ifs, quantifiers, calls and arguments.
#include <functional>

#include "type_checker_fixture.h"

namespace checker_test
{
    namespace
    {
        // Declares the variables and functions that the case tables draw on. The symbols are
        // public because the lambdas in a test reach them through a reference to this class, which
        // a derived test class may not do with protected members.
        class ExpressionRules : public ModelFixture
        {
        public:
            symbol_t x, y, i, i2, j, b, c, n, a, xs, ch, uch, bch, s, t, arr, f, g, h, rec;

            ExpressionRules()
            {
                x = global("x", prim(CLOCK));
                y = global("y", prim(CLOCK));
                // i and i2 have equal ranges and j a narrower one, which is what the inline if
                // cases compare.
                i = global("i", range(0, 10));
                i2 = global("i2", range(0, 10));
                j = global("j", range(0, 5));
                b = global("b", prim(BOOL));
                c = global("c", prim(COST));
                n = global("N", prefixed(CONSTANT, prim(INT)), num(5));
                a = global("a", array(range(0, 10), 5));
                xs = global("xs", array(prim(CLOCK), 3));
                ch = global("ch", prim(CHANNEL));
                uch = global("uch", prefixed(URGENT, prim(CHANNEL)));
                bch = global("bch", prefixed(BROADCAST, prim(CHANNEL)));
                // Both sets have three values but different names, which makes them different
                // types: a value of one may not index an array over the other, nor be passed for
                // it.
                type_t setS = scalarSet(3, "#scalarset0");
                type_t setT = scalarSet(3, "#scalarset1");
                s = global("s", setS);
                t = global("t", setT);
                arr = global("arr", type_t::createArray(range(0, 10), setS, span()));
                rec = global("r", record({{"a", range(0, 3)}, {"b", prim(BOOL)}}));
                // f takes a value, a reference and a constant reference, so one call can cover
                // three ways of passing an argument.
                f = function("f", range(0, 10),
                             {{"v", prim(INT)}, {"ref", prefixed(REF, prim(INT))},
                              {"cref", prefixed(REF, prefixed(CONSTANT, prim(INT)))}})
                        .uid;
                // The reference has the range 0 to 5, so passing i with 0 to 10 is a mismatch.
                g = function("g", prim(VOID_TYPE), {{"r", prefixed(REF, range(0, 5))}}).uid;
                h = function("h", prim(VOID_TYPE), {{"c", prim(CHANNEL)}}).uid;
                make();
            }
        };

        /** What examining one expression must give: whether it passes, the
         * kind its type must be (through prefixes and ranges), and the
         * errors in order. */
        struct Expect
        {
            expression_t e;
            // Passing and reporting are separate: some expressions get an error and still pass
            // with a type.
            bool passes;
            // Compared only when the expression passes, so failing cases put UNKNOWN here.
            kind_t type;
            std::vector<Diagnostic> errors;
        };

        struct Case
        {
            const char* name;
            // A function rather than a ready expression, so that the nodes are built on the
            // running fixture when the case has its turn, after the errors have been cleared.
            std::function<Expect(ExpressionRules&)> make;
        };
    }

    // Conditions are graded from BOOL over INVARIANT and GUARD to CONSTRAINT. In the cases below a
    // conjunction takes the higher grade of its two sides. A disjunction does the same when one
    // side involves no clock, but two clock guards joined by it rise to CONSTRAINT.
    TEST_F(ExpressionRules, TypesAndDiagnosticsOfEachKind)
    {
        // Shorthands over the fixture; each case builds its own nodes.
        using F = ExpressionRules;
        auto ok = [](expression_t e, kind_t k) { return Expect{e, true, k, {}}; };
        // Expects the error on the whole operation and not on one of its operands.
        auto typeError = [](expression_t e) { return Expect{e, false, UNKNOWN, {at("Type error", e)}}; };

        const Case cases[] = {
            {"bool plus int is int", [&](F& m) { return ok(m.bin(PLUS, m.truth(true), m.num(1)), INT); }},
            {"clock plus int is a clock value", [&](F& m) { return ok(m.bin(PLUS, m.id(m.x), m.num(1)), CLOCK); }},
            {"int minus clock has no row", [&](F& m) { return typeError(m.bin(MINUS, m.num(1), m.id(m.x))); }},
            {"clock minus clock is a difference", [&](F& m) { return ok(m.bin(MINUS, m.id(m.x), m.id(m.y)), DIFF); }},
            {"sum of clocks", [&](F& m) { return typeError(m.bin(PLUS, m.id(m.x), m.id(m.y))); }},
            {"product with a clock", [&](F& m) { return typeError(m.bin(MULT, m.id(m.x), m.num(2))); }},
            {"unary minus of a clock", [&](F& m) { return typeError(m.un(UNARY_MINUS, m.id(m.x))); }},
            {"upper bound is an invariant", [&](F& m) { return ok(m.bin(LT, m.id(m.x), m.num(5)), INVARIANT); }},
            {"mirrored upper bound", [&](F& m) { return ok(m.bin(GT, m.num(5), m.id(m.x)), INVARIANT); }},
            {"lower bound is a guard", [&](F& m) { return ok(m.bin(GT, m.id(m.x), m.num(5)), GUARD); }},
            {"mirrored lower bound", [&](F& m) { return ok(m.bin(LT, m.num(5), m.id(m.x)), GUARD); }},
            {"clock equality is a guard", [&](F& m) { return ok(m.bin(EQ, m.id(m.x), m.num(5)), GUARD); }},
            {"clock disequality is a constraint",
             [&](F& m) { return ok(m.bin(NEQ, m.id(m.x), m.num(5)), CONSTRAINT); }},
            {"diagonal bound", [&](F& m) {
                 // x - y has the type DIFF, and an upper limit on a difference is graded like one
                 // on a single clock.
                 return ok(m.bin(LE, m.bin(MINUS, m.id(m.x), m.id(m.y)), m.num(2)), INVARIANT);
             }},
            {"clock against bool", [&](F& m) { return typeError(m.bin(LT, m.id(m.x), m.truth(true))); }},
            {"int equality is bool", [&](F& m) { return ok(m.bin(EQ, m.id(m.i), m.truth(true)), BOOL); }},
            {"conjunction of upper bounds", [&](F& m) {
                 return ok(m.bin(AND, m.bin(LE, m.id(m.x), m.num(3)), m.bin(LT, m.id(m.y), m.num(4))), INVARIANT);
             }},
            {"upper bound and an int test", [&](F& m) {
                 return ok(m.bin(AND, m.bin(LE, m.id(m.x), m.num(3)), m.bin(EQ, m.id(m.i), m.num(2))), INVARIANT);
             }},
            {"interval is a guard", [&](F& m) {
                 // x >= 3 is a GUARD and x <= 5 an INVARIANT; the conjunction takes the looser
                 // type, GUARD.
                 return ok(m.bin(AND, m.bin(GE, m.id(m.x), m.num(3)), m.bin(LE, m.id(m.x), m.num(5))), GUARD);
             }},
            {"disjunction with a disequality", [&](F& m) {
                 return ok(m.bin(OR, m.bin(NEQ, m.id(m.x), m.num(3)), m.bin(GT, m.id(m.y), m.num(2))), CONSTRAINT);
             }},
            {"disjunction of clock guards", [&](F& m) {
                 // The union of two clock guards is in general not convex, so the disjunction can
                 // no longer be a GUARD.
                 return ok(m.bin(OR, m.bin(GT, m.id(m.x), m.num(3)), m.bin(GT, m.id(m.y), m.num(2))), CONSTRAINT);
             }},
            {"clock guard or an int test", [&](F& m) {
                 // i > 2 involves no clock and holds or fails as a whole, so the clock side alone
                 // decides the type.
                 return ok(m.bin(OR, m.bin(GT, m.id(m.x), m.num(3)), m.bin(GT, m.id(m.i), m.num(2))), GUARD);
             }},
            {"int test or an upper bound", [&](F& m) {
                 return ok(m.bin(OR, m.id(m.b), m.bin(LT, m.id(m.x), m.num(2))), INVARIANT);
             }},
            {"negated upper bound", [&](F& m) {
                 return ok(m.un(NOT, m.bin(LT, m.id(m.x), m.num(3))), CONSTRAINT);
             }},
            {"rate of a cost", [&](F& m) { return ok(m.un(RATE, m.id(m.c)), RATE); }},
            {"rate equation", [&](F& m) { return ok(m.bin(EQ, m.un(RATE, m.id(m.c)), m.num(2)), RATE_INVARIANT); }},
            {"rate of a clock", [&](F& m) { return typeError(m.un(RATE, m.id(m.x))); }},
            {"rate equation beside a bound", [&](F& m) {
                 // The rate equation sets the type: an INVARIANT joined with a RATE_INVARIANT is a
                 // RATE_INVARIANT.
                 return ok(m.bin(AND, m.bin(LE, m.id(m.x), m.num(5)), m.bin(EQ, m.un(RATE, m.id(m.c)), m.num(3))),
                           RATE_INVARIANT);
             }},
            {"error inside is reported once", [&](F& m) {
                 // Assigning a clock to an int is the single source of the error. The outer sum
                 // fails with it but stays silent, so one mistake gives one diagnostic.
                 expression_t assign = m.bin(ASSIGN, m.id(m.i), m.id(m.x));
                 return Expect{m.bin(PLUS, assign, m.num(1)), false, UNKNOWN, {at("$Incompatible_types", assign)}};
             }},
            {"both operands fail", [&](F& m) {
                 // Both operands are examined even when the left one fails, left before right, and
                 // the outer sum adds no error of its own.
                 expression_t l = m.bin(PLUS, m.id(m.x), m.id(m.y));
                 expression_t r = m.bin(MULT, m.id(m.x), m.num(2));
                 return Expect{m.bin(PLUS, l, r), false, UNKNOWN, {at("Type error", l), at("Type error", r)}};
             }},
            {"assignment to a constant", [&](F& m) {
                 expression_t target = m.id(m.n);
                 return Expect{m.bin(ASSIGN, target, m.num(1)), false, UNKNOWN,
                               {at("$Left_hand_side_value_expected", target)}};
             }},
            {"clock reset", [&](F& m) { return ok(m.bin(ASSIGN, m.id(m.x), m.num(0)), CLOCK); }},
            {"record assignment", [&](F& m) { return ok(m.bin(ASSIGN, m.id(m.rec), m.id(m.rec)), RECORD); }},
            {"increment of a cost", [&](F& m) { return ok(m.bin(ASSIGN_PLUS, m.id(m.c), m.num(2)), COST); }},
            {"increment of a clock is reported and typed", [&](F& m) {
                 // An error does not always mean failure: += on a clock is reported, yet the node
                 // passes and has the type of its target. The ASSIGN_MINUS case further down fails
                 // instead.
                 expression_t e = m.bin(ASSIGN_PLUS, m.id(m.x), m.num(1));
                 return Expect{
                     e, true, CLOCK,
                     {at("$Increment_operator_can_only_be_used_for_integers_and_cost_variables", e)}};
             }},
            {"increment of a constant is reported and typed", [&](F& m) {
                 // Unlike the plain assignment to N above, which fails, += on N passes as an int
                 // after the error on the target.
                 expression_t target = m.id(m.n);
                 return Expect{m.bin(ASSIGN_PLUS, target, m.num(1)), true, INT,
                               {at("$Left_hand_side_value_expected", target)}};
             }},
            {"compound assignment on a clock", [&](F& m) {
                 expression_t e = m.bin(ASSIGN_MINUS, m.id(m.x), m.num(1));
                 return Expect{e, false, UNKNOWN, {at("$Non-integer_types_must_use_regular_assignment_operator", e)}};
             }},
            {"compound assignment with a bool", [&](F& m) { return ok(m.bin(ASSIGN_MULT, m.id(m.i), m.id(m.b)), INT); }},
            {"post increment", [&](F& m) { return ok(m.un(POST_INCREMENT, m.id(m.i)), INT); }},
            {"increment of a bool", [&](F& m) {
                 expression_t e = m.un(PRE_INCREMENT, m.id(m.b));
                 return Expect{e, false, UNKNOWN, {at("$Integer_expected", e)}};
             }},
            {"increment of a value", [&](F& m) {
                 // Here the operand is at fault and carries the error, while the bool case above
                 // has it on the whole increment.
                 expression_t sum = m.bin(PLUS, m.id(m.i), m.num(1));
                 return Expect{m.un(POST_DECREMENT, sum), false, UNKNOWN, {at("$Left_hand_side_value_expected", sum)}};
             }},
            {"increment of an increment", [&](F& m) {
                 // A pre increment still denotes the variable i, so it can be decremented in turn;
                 // StorageLocations shows that a post increment does not.
                 return ok(m.un(PRE_DECREMENT, m.un(PRE_INCREMENT, m.id(m.i))), INT);
             }},
            {"subscript", [&](F& m) { return ok(m.bin(ARRAY, m.id(m.a), m.id(m.i)), INT); }},
            {"clock index is reported and the sum goes on", [&](F& m) {
                 // The element type does not depend on the index, so the subscript keeps it after
                 // the error, and the sum is an int without a second diagnostic.
                 expression_t index = m.id(m.x);
                 return Expect{m.bin(PLUS, m.bin(ARRAY, m.id(m.a), index), m.num(1)), true, INT,
                               {at("Incompatible type", index)}};
             }},
            {"subscript of a non-array", [&](F& m) {
                 // Without an array there is no element type to go on with, so this fails, with
                 // the error on the base.
                 expression_t base = m.id(m.i);
                 return Expect{m.bin(ARRAY, base, m.num(0)), false, UNKNOWN, {at("Array expected", base)}};
             }},
            {"scalar index of its own set", [&](F& m) { return ok(m.bin(ARRAY, m.id(m.arr), m.id(m.s)), INT); }},
            {"scalar index of another set", [&](F& m) {
                 expression_t index = m.id(m.t);
                 return Expect{m.bin(ARRAY, m.id(m.arr), index), false, UNKNOWN, {at("Incompatible type", index)}};
             }},
            {"integer index of a scalar array", [&](F& m) {
                 // An integer index into the scalar array is reported but the subscript passes,
                 // whereas a scalar of another set, in the case above, makes it fail.
                 expression_t index = m.num(1);
                 return Expect{m.bin(ARRAY, m.id(m.arr), index), true, INT, {at("Incompatible type", index)}};
             }},
            {"inline if over different ranges", [&](F& m) {
                 return ok(m.ite(m.id(m.b), m.id(m.i), m.id(m.j)), INT);
             }},
            {"inline if as a target needs equivalent branches", [&](F& m) {
                 // As a value this inline if is fine, as the case above shows. As a target it
                 // would stand for a variable of 0 to 10 or of 0 to 5 depending on b, so it is not
                 // a left value.
                 expression_t target = m.ite(m.id(m.b), m.id(m.i), m.id(m.j));
                 return Expect{m.bin(ASSIGN, target, m.num(1)), false, UNKNOWN,
                               {at("$Left_hand_side_value_expected", target)}};
             }},
            {"inline if over equal ranges as a target", [&](F& m) {
                 // i and i2 have the same range, so either branch can serve as the target.
                 return ok(m.bin(ASSIGN, m.ite(m.id(m.b), m.id(m.i), m.id(m.i2)), m.num(1)), INT);
             }},
            {"inline if on a clock condition", [&](F& m) {
                 expression_t e = m.ite(m.id(m.x), m.num(1), m.num(2));
                 return Expect{e, false, UNKNOWN, {at("$First_argument_of_inline_if_must_be_an_integer", e)}};
             }},
            {"inline if over an int and a clock", [&](F& m) {
                 expression_t e = m.ite(m.id(m.b), m.id(m.i), m.id(m.x));
                 return Expect{e, false, UNKNOWN, {at("$Incompatible_arguments_to_inline_if", e)}};
             }},
            {"inline if over channels of different urgency", [&](F& m) {
                 // The channels differ in the urgent prefix, which is enough to make the branches
                 // incompatible.
                 expression_t e = m.ite(m.id(m.b), m.id(m.ch), m.id(m.uch));
                 return Expect{e, false, UNKNOWN, {at("$Incompatible_arguments_to_inline_if", e)}};
             }},
            {"comma gives the second value", [&](F& m) {
                 // The first assignment has an integer type; the second resets a clock and has the
                 // type CLOCK, which the comma expression takes over.
                 return ok(m.bin(COMMA, m.bin(ASSIGN, m.id(m.i), m.num(1)), m.bin(ASSIGN, m.id(m.x), m.num(0))), CLOCK);
             }},
            {"comma over a constraint", [&](F& m) {
                 // The first value is discarded, but its type is checked all the same, and a clock
                 // condition is not accepted there.
                 expression_t first = m.bin(LT, m.id(m.x), m.num(3));
                 return Expect{m.bin(COMMA, first, m.id(m.i)), false, UNKNOWN,
                               {at("$Incompatible_type_for_comma_expression", first)}};
             }},
            {"forall over integers", [&](F& m) {
                 return ok(m.quantifier(FORALL, "k", m.prefixed(CONSTANT, m.range(0, 4)),
                                        [&](symbol_t k) {
                                            return m.bin(EQ, m.bin(ARRAY, m.id(m.a), m.id(k)), m.num(0));
                                        }),
                           BOOL);
             }},
            {"forall keeps an invariant", [&](F& m) {
                 // xs[k] <= 5 is an INVARIANT for each k. A universal quantifier acts as a
                 // conjunction over k = 0, 1, 2 and keeps that type.
                 return ok(m.quantifier(FORALL, "k", m.prefixed(CONSTANT, m.range(0, 2)),
                                        [&](symbol_t k) {
                                            return m.bin(LE, m.bin(ARRAY, m.id(m.xs), m.id(k)), m.num(5));
                                        }),
                           INVARIANT);
             }},
            {"exists weakens to a constraint", [&](F& m) {
                 // An existential quantifier acts as a disjunction over k, so the same body gives
                 // a CONSTRAINT.
                 return ok(m.quantifier(EXISTS, "k", m.prefixed(CONSTANT, m.range(0, 2)),
                                        [&](symbol_t k) {
                                            return m.bin(LE, m.bin(ARRAY, m.id(m.xs), m.id(k)), m.num(5));
                                        }),
                           CONSTRAINT);
             }},
            {"quantifier over an assignment", [&](F& m) {
                 // The lambda stores the body as it builds it, because the expected diagnostic
                 // must name the very node inside the quantifier. The assignment has an integer
                 // type, which is accepted as boolean, so the side effect alone is reported and
                 // the quantifier passes.
                 expression_t body;
                 expression_t e = m.quantifier(FORALL, "k", m.prefixed(CONSTANT, m.range(0, 2)), [&](symbol_t k) {
                     return body = m.bin(ASSIGN, m.id(m.i), m.id(k));
                 });
                 return Expect{e, true, BOOL, {at("Expression must be side effect free", body)}};
             }},
            {"quantifier over a clock value: one diagnostic", [&](F& m) {
                 // Reading a clock has no side effect, so just the type of the body is reported,
                 // and that makes the quantifier fail.
                 expression_t body;
                 expression_t e = m.quantifier(EXISTS, "k", m.prefixed(CONSTANT, m.range(0, 2)),
                                               [&](symbol_t) { return body = m.id(m.x); });
                 return Expect{e, false, UNKNOWN, {at("Boolean expected", body)}};
             }},
            {"quantifier over a clock increment: both diagnostics", [&](F& m) {
                 // Resetting a clock has the type CLOCK and changes the state, so both checks
                 // report on the body, the type first.
                 expression_t body;
                 expression_t e = m.quantifier(FORALL, "k", m.prefixed(CONSTANT, m.range(0, 2)), [&](symbol_t) {
                     return body = m.bin(ASSIGN, m.id(m.x), m.num(0));
                 });
                 return Expect{e, false, UNKNOWN,
                               {at("Boolean expected", body), at("Expression must be side effect free", body)}};
             }},
            {"quantifier bound type is checked", [&](F& m) {
                 // The error comes from the declared type of k and does not stop the quantifier
                 // from passing.
                 type_t clock = m.primAt(CLOCK);
                 return Expect{m.quantifier(FORALL, "k", m.prefixed(CONSTANT, clock), [&](symbol_t) { return m.truth(true); }),
                               true, BOOL, {at("$This_type_cannot_be_declared_const_or meta", clock)}};
             }},
            {"reachability", [&](F& m) { return ok(m.un(EF, m.bin(GT, m.id(m.x), m.num(3))), FORMULA); }},
            {"nested quantifiers type as formulas", [&](F& m) { return ok(m.un(EF, m.un(AG, m.id(m.b))), FORMULA); }},
            {"leads to", [&](F& m) { return ok(m.bin(LEADSTO, m.id(m.b), m.bin(LT, m.id(m.x), m.num(1))), FORMULA); }},
            {"quantified clock value", [&](F& m) { return typeError(m.un(AF, m.id(m.x))); }},
            {"deadlock keeps its type", [&](F& m) {
                 // b contributes no more than a BOOL, so the CONSTRAINT must come from the
                 // deadlock node, whose type survives the check.
                 return ok(m.bin(OR, expression_t::createDeadlock(m.span()), m.id(m.b)), CONSTRAINT);
             }},
            {"call with converted and referenced arguments", [&](F& m) {
                 // b is converted from bool to int, i is bound to the plain int reference despite
                 // its range, and the constant reference accepts the literal 3.
                 return ok(m.call(m.f, {m.id(m.b), m.id(m.i), m.num(3)}), INT);
             }},
            {"call passing a constant by reference", [&](F& m) {
                 // The second parameter is a reference that is not constant, so a literal is
                 // refused there, though the third parameter takes one.
                 expression_t arg = m.num(2);
                 return Expect{m.call(m.f, {m.num(1), arg, m.num(3)}), false, UNKNOWN,
                               {at("$Reference_parameter_requires_left_value_argument", arg)}};
             }},
            {"call with a range mismatch by reference", [&](F& m) {
                 expression_t arg = m.id(m.i);
                 return Expect{m.call(m.g, {arg}), false, UNKNOWN,
                               {at("$Range_of_argument_does_not_match_range_of_formal_parameter", arg)}};
             }},
            {"call with a weaker channel is reported and passes", [&](F& m) {
                 // An urgent channel given for a plain parameter is reported on the argument, but
                 // the call still passes with its type.
                 expression_t arg = m.id(m.uch);
                 return Expect{m.call(m.h, {arg}), true, VOID_TYPE, {at("$Incompatible_channel_type", arg)}};
             }},
            {"call with fewer arguments tests what is there", [&](F& m) {
                 // f has three parameters. The check compares the arguments that are present and
                 // does not count them.
                 return ok(m.call(m.f, {m.num(1)}), INT);
             }},
        };

        for (const Case& c : cases)
        {
            system.clearErrors();
            Expect expect = c.make(*this);
            bool passes = checker->checkExpression(expect.e);
            EXPECT_EQ(expect.passes, passes) << c.name;
            // The type is looked at only if the expression was meant to pass and did; a wrong
            // outcome is already reported by the check above.
            if (expect.passes && passes)
            {
                EXPECT_TRUE(expect.e.getType().is(expect.type))
                    << c.name << ": type " << expect.e.getType().toString();
            }
            EXPECT_EQ(expect.errors, errors()) << c.name;
        }
    }

    TEST_F(ExpressionRules, FailedNodeKeepsItsTypeAndPassingNodeIsRetyped)
    {
        expression_t sum = bin(PLUS, id(x), id(y));
        type_t before = prim(INT);
        // A type set by hand makes it visible that a failed check leaves the node's type alone.
        sum.setType(before);
        EXPECT_FALSE(checker->checkExpression(sum));
        EXPECT_TRUE(sum.getType() == before);

        expression_t bound = bin(LT, id(x), num(2));
        EXPECT_TRUE(checker->checkExpression(bound));
        EXPECT_EQ(INVARIANT, bound.getType().getKind());
        // An empty expression counts as correct, so a caller need not test for one first.
        EXPECT_TRUE(checker->checkExpression(expression_t()));
    }

    TEST_F(ExpressionRules, ArgumentsAgainstParameterTypes)
    {
        // Built apart from the type of r but with the same fields in the same order, so its
        // acceptance shows that records are matched by structure. other has the fields swapped and
        // is refused.
        type_t rec2 = record({{"a", range(0, 3)}, {"b", prim(BOOL)}});
        symbol_t other = global("other", record({{"b", prim(BOOL)}, {"a", range(0, 3)}}));
        symbol_t a6 = global("a6", array(range(0, 10), 6));
        symbol_t same = global("same", array(range(0, 10), 5));
        make();
        // A value parameter converts between int and bool, while a bool reference refuses an int.
        // A constant reference is as lenient as a value, which is why 7 is accepted for the range
        // 0 to 5.
        struct
        {
            const char* name;
            type_t parameter;
            expression_t argument;
            const char* error;  // null: accepted silently
            // Kept apart from error because the broadcast channel case is reported and accepted at
            // the same time.
            bool accepted;
        } cases[] = {
            {"int value takes a bool", prim(INT), truth(true), nullptr, true},
            {"bool value takes an int", prim(BOOL), bin(PLUS, id(i), num(1)), nullptr, true},
            {"bool reference refuses an int", prefixed(REF, prim(BOOL)), id(i), "$Incompatible_argument", false},
            {"int reference takes an equal range", prefixed(REF, range(0, 10)), id(i2), nullptr, true},
            {"constant reference takes a value", prefixed(REF, prefixed(CONSTANT, range(0, 5))), num(7), nullptr,
             true},
            {"clock reference", prefixed(REF, prim(CLOCK)), id(x), nullptr, true},
            {"clock value refuses an int", prim(CLOCK), num(1), "$Incompatible_argument", false},
            {"array of the same size", array(range(0, 10), 5), id(same), nullptr, true},
            {"array of another size", array(range(0, 10), 5), id(a6), "$Incompatible_type", false},
            {"array refuses a scalar", array(range(0, 10), 5), id(i), "$Incompatible_argument", false},
            {"record by value", rec2, id(rec), nullptr, true},
            {"record with other field order", rec2, id(other), "$Incompatible_argument", false},
            {"urgent parameter takes a plain channel", prefixed(URGENT, prim(CHANNEL)), id(ch), nullptr, true},
            {"broadcast parameter takes a plain channel", prefixed(BROADCAST, prim(CHANNEL)), id(ch), nullptr,
             true},
            {"plain parameter and a broadcast channel", prim(CHANNEL), id(bch), "$Incompatible_channel_type", true},
            {"scalar of its own set", scalarSet(3, "#scalarset0"), id(s), nullptr, true},
            {"scalar of another set", scalarSet(3, "#scalarset0"), id(t), "$Incompatible_argument", false},
        };
        for (const auto& c : cases)
        {
            system.clearErrors();
            // The argument is typed first, as checkArgument compares its type with that of the
            // parameter.
            ASSERT_TRUE(checker->checkExpression(c.argument)) << c.name;
            EXPECT_EQ(c.accepted, checker->checkArgument(c.parameter, c.argument)) << c.name;
            std::vector<Diagnostic> expected;
            if (c.error != nullptr)
            {
                expected.push_back(at(c.error, c.argument));
            }
            EXPECT_EQ(expected, errors()) << c.name;
        }
    }

    TEST_F(ExpressionRules, StorageLocations)
    {
        // One constant field is enough to make the record as a whole unmodifiable.
        symbol_t constRecord =
            global("cr", record({{"a", prefixed(CONSTANT, prim(INT))}, {"b", prim(INT)}}));
        // An assignment or a pre increment still denotes its target and can be written to, while a
        // post increment yields the old value. The comma takes the answer from its second operand,
        // so the pair N, i is modifiable although N is constant.
        struct
        {
            const char* name;
            expression_t e;
            bool modifiable;
        } cases[] = {
            {"variable", id(i), true},
            {"constant", id(n), false},
            {"element", bin(ARRAY, id(a), num(1)), true},
            {"record with a constant field", id(constRecord), false},
            {"assignment", bin(ASSIGN, id(i), num(1)), true},
            {"pre increment", un(PRE_INCREMENT, id(i)), true},
            {"post increment", un(POST_INCREMENT, id(i)), false},
            {"comma", bin(COMMA, id(n), id(i)), true},
            {"constant", num(1), false},
        };
        for (const auto& c : cases)
        {
            ASSERT_TRUE(checker->checkExpression(c.e)) << c.name;
            EXPECT_EQ(c.modifiable, checker->isModifiableLValue(c.e)) << c.name;
        }
    }
}
