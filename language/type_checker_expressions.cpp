// Typing rules of expressions, storage locations and arguments.
#include <cassert>

#include "language/type_checker.h"

using namespace VOSK::Constants;

namespace VOSK
{
    namespace
    {
        using Typing = TypeChecker::Typing;

        Typing typed(kind_t kind)
        {
            return Typing{Typing::TYPED, type_t::createPrimitive(kind)};
        }

        Typing typed(const type_t& type)
        {
            return Typing{Typing::TYPED, type};
        }

        // No rule fits the operands and nothing has been reported yet, so checkExpression adds the
        // generic error.
        Typing noRow()
        {
            return Typing{Typing::NO_ROW, type_t()};
        }

        // The rule has already reported the fault itself, so checkExpression fails without a
        // second message.
        Typing refused()
        {
            return Typing{Typing::REFUSED, type_t()};
        }

        Typing kept()
        {
            return Typing{Typing::KEPT, type_t()};
        }

        bool isRateInvariant(const type_t& type)
        {
            return type.isInvariant() || type.is(RATE_INVARIANT);
        }

        // The operands fall into the classes a and b (tested with is).
        bool pair(const type_t& l, kind_t a, const type_t& r, kind_t b)
        {
            return l.is(a) && r.is(b);
        }

        bool isValueOrVoid(const type_t& type)
        {
            return isValueType(type) || type.is(VOID_TYPE);
        }
    }

    // Types a tree from the leaves up, since the rules behind applyRule read the operand types
    // with getType. Callers such as checkRange read the result off the expression afterwards, so a
    // TYPED outcome has to be stored before true is returned. An empty expression passes, and
    // callers that go on to use the type must test for it themselves.
    bool TypeChecker::checkExpression(expression_t expression)
    {
        if (expression.empty())
        {
            return true;
        }
        // Every part is examined, also after one failed, so that one
        // expression reports all its faults.
        bool partsPass = true;
        for (uint32_t i = 0; i < expression.getSize(); ++i)
        {
            if (!checkExpression(expression[i]))
            {
                partsPass = false;
            }
        }
        // The types of failed parts may not hold, so applying the rule here would only add errors
        // that follow from the first ones.
        if (!partsPass)
        {
            return false;
        }
        Typing typing = applyRule(expression);
        switch (typing.outcome)
        {
        case Typing::TYPED:
            expression.setType(typing.type);
            return true;
        case Typing::KEPT:
            return true;
        case Typing::NO_ROW:
            handleError(expression, "Type error");
            return false;
        case Typing::REFUSED:
            break;
        }
        return false;
    }

    // Picks the rule by the kind of the node; the operands must be typed already. The two range
    // tests depend on the order of the kind constants: a constant inserted between ASSIGN and
    // ASSIGN_RIGHT_SHIFT would be typed as an assignment, and one placed before MAX as arithmetic.
    TypeChecker::Typing TypeChecker::applyRule(expression_t expression)
    {
        kind_t kind = expression.getKind();
        if (kind >= ASSIGN && kind <= ASSIGN_RIGHT_SHIFT)
        {
            return typeAssignment(expression);
        }
        // The binary operators 0 to 13 other than the two connectives.
        if (kind <= MAX && kind != AND && kind != OR)
        {
            return typeArithmetic(expression);
        }
        switch (kind)
        {
        case AND:
        case OR:
        case NOT:
        case UNARY_MINUS:
        case RATE:
            return typeLogic(expression);
        case LT:
        case LE:
        case GE:
        case GT:
        case EQ:
        case NEQ:
            return typeComparison(expression);
        case FORALL:
        case EXISTS:
            return typeQuantifier(expression);
        case POST_INCREMENT:
        case PRE_INCREMENT:
        case POST_DECREMENT:
        case PRE_DECREMENT:
            return typeIncrement(expression);
        case EF:
        case EG:
        case AF:
        case AG:
        case CONTROL:
            return expression[0].getType().isFormula() ? typed(FORMULA) : noRow();
        case LEADSTO:
        case UNTIL:
        case WEAK_UNTIL:
            return expression[0].getType().isFormula() && expression[1].getType().isFormula() ? typed(FORMULA)
                                                                                                : noRow();
        case ARRAY:
            return typeSubscript(expression);
        case INLINE_IF:
            return typeInlineIf(expression);
        case COMMA:
            return typeComma(expression);
        case FUNCTION_CALL:
            return typeCall(expression);
        default:
            // Kinds without a rule, such as identifiers and field accesses, pass with the type
            // they already carry.
            return kept();
        }
    }

    // Integers combine under every operator that arrives here; clocks and clock differences only
    // take part in sums and subtractions. For clocks x and y, x + 2 is a CLOCK, x - y is a DIFF
    // and x - y + 3 stays a DIFF, while x + y and 2 - x have no row.
    TypeChecker::Typing TypeChecker::typeArithmetic(expression_t expression)
    {
        type_t l = expression[0].getType();
        type_t r = expression[1].getType();
        if (l.isIntegral() && r.isIntegral())
        {
            return typed(INT);
        }
        switch (expression.getKind())
        {
        case PLUS:
            if (pair(l, INT, r, CLOCK) || pair(l, CLOCK, r, INT))
            {
                return typed(CLOCK);
            }
            if (pair(l, DIFF, r, INT) || pair(l, INT, r, DIFF))
            {
                return typed(DIFF);
            }
            return noRow();
        case MINUS:
            if (pair(l, CLOCK, r, INT))
            {
                return typed(CLOCK);
            }
            // A constant minus a difference is still a difference: 3 - (x - y) equals y - x + 3.
            if (pair(l, DIFF, r, INT) || pair(l, INT, r, DIFF) || pair(l, CLOCK, r, CLOCK))
            {
                return typed(DIFF);
            }
            return noRow();
        default:
            return noRow();
        }
    }

    // The operators with one operand must return inside the switch, because expression[1] is read
    // right after it and is there only for AND and OR.
    TypeChecker::Typing TypeChecker::typeLogic(expression_t expression)
    {
        type_t l = expression[0].getType();
        switch (expression.getKind())
        {
        case NOT:
            if (l.isIntegral())
            {
                return typed(BOOL);
            }
            // Negating a clock condition gives only a plain constraint, because it turns bounds
            // round, as not (x <= 5) is x > 5, and makes a disjunction out of a conjunction.
            return l.isConstraint() ? typed(CONSTRAINT) : noRow();
        case UNARY_MINUS:
            return l.isIntegral() ? typed(INT) : noRow();
        case RATE:
            return l.is(COST) ? typed(RATE) : noRow();
        default:
            break;
        }
        type_t r = expression[1].getType();
        if (l.isIntegral() && r.isIntegral())
        {
            return typed(BOOL);
        }
        if (expression.getKind() == AND)
        {
            // The first row that both sides meet wins, so changing the order of the rows can
            // change the result. In x <= 5 && x >= 2 the second side is only a guard, so the pair
            // cannot become an invariant.
            if (l.isInvariant() && r.isInvariant())
            {
                return typed(INVARIANT);
            }
            if (isRateInvariant(l) && isRateInvariant(r))
            {
                return typed(RATE_INVARIANT);
            }
            if (l.isGuard() && r.isGuard())
            {
                return typed(GUARD);
            }
            return l.isConstraint() && r.isConstraint() ? typed(CONSTRAINT) : noRow();
        }
        // A disjunction keeps an invariant or a guard only when one side
        // holds no clock at all.
        if ((l.isIntegral() && r.isInvariant()) || (l.isInvariant() && r.isIntegral()))
        {
            return typed(INVARIANT);
        }
        if ((l.isIntegral() && r.isGuard()) || (l.isGuard() && r.isIntegral()))
        {
            return typed(GUARD);
        }
        return l.isConstraint() && r.isConstraint() ? typed(CONSTRAINT) : noRow();
    }

    // Derives from the operator and the side of the clock what a comparison may be used for. x <=
    // 5 and 5 >= x both set upper and give an INVARIANT; x >= 5 and 5 <= x set lower and give a
    // GUARD. Comparing two clocks, or a clock difference with an integer, gives an invariant in
    // either direction.
    TypeChecker::Typing TypeChecker::typeComparison(expression_t expression)
    {
        type_t l = expression[0].getType();
        type_t r = expression[1].getType();
        kind_t kind = expression.getKind();
        bool clockPairs = pair(l, DIFF, r, INT) || pair(l, INT, r, DIFF) || pair(l, CLOCK, r, CLOCK);
        switch (kind)
        {
        case LT:
        case LE:
        case GE:
        case GT:
        {
            if (l.isIntegral() && r.isIntegral())
            {
                return typed(BOOL);
            }
            // An upper bound on a clock is an invariant, a lower bound only
            // a guard; which side the clock is on decides.
            bool upper = (kind == LT || kind == LE) ? pair(l, CLOCK, r, INT) : pair(l, INT, r, CLOCK);
            bool lower = (kind == LT || kind == LE) ? pair(l, INT, r, CLOCK) : pair(l, CLOCK, r, INT);
            if (clockPairs || upper)
            {
                return typed(INVARIANT);
            }
            return lower ? typed(GUARD) : noRow();
        }
        default:
        {
            // Equality is also defined on whole arrays, records and scalars, where the ordering
            // operators ask for integers. Clocks are not compatible by value, so they go on to the
            // test below.
            if (areValueCompatible(l, r))
            {
                return typed(BOOL);
            }
            if (clockPairs || pair(l, CLOCK, r, INT) || pair(l, INT, r, CLOCK))
            {
                // x == 5 means x <= 5 and x >= 5, a conjunction that a guard can hold. x != 5
                // means x < 5 or x > 5, which is only a constraint.
                return typed(kind == EQ ? GUARD : CONSTRAINT);
            }
            if (kind == EQ && (pair(l, RATE, r, INT) || pair(l, INT, r, RATE)))
            {
                return typed(RATE_INVARIANT);
            }
            return noRow();
        }
        }
    }

    // Treats forall as a conjunction over the values of the bound symbol, so the class of the body
    // carries over, and exists as a disjunction, so a body with clocks gives only a constraint. A
    // bad bound type or a side effect is reported but leaves the typing as chosen.
    TypeChecker::Typing TypeChecker::typeQuantifier(expression_t expression)
    {
        symbol_t bound = expression[0].getSymbol();
        if (!bound.empty())
        {
            checkType(bound.getType(), false);
        }
        expression_t body = expression[1];
        type_t b = body.getType();
        bool forall = expression.getKind() == FORALL;
        Typing typing = refused();
        if (b.isIntegral())
        {
            typing = typed(BOOL);
        }
        else if (forall && b.isInvariant())
        {
            typing = typed(INVARIANT);
        }
        else if (forall && b.isGuard())
        {
            typing = typed(GUARD);
        }
        else if (b.isConstraint())
        {
            typing = typed(CONSTRAINT);
        }
        else
        {
            // The rule has reported why the body does not fit, so no
            // generic type error follows.
            handleError(body, "Boolean expected");
        }
        if (body.hasSideEffect())
        {
            handleError(body, "Expression must be side effect free");
        }
        return typing;
    }

    // Tests the types before the target, and gives the node the type of its target. Together with
    // yieldsItsTarget this lets an assignment be the target of another one, as in (a = 1) += 2.
    TypeChecker::Typing TypeChecker::typeAssignment(expression_t expression)
    {
        expression_t target = expression[0];
        type_t l = target.getType();
        type_t r = expression[1].getType();
        switch (expression.getKind())
        {
        case ASSIGN:
            if (!isAssignable(l, r))
            {
                handleError(expression, "$Incompatible_types");
                return refused();
            }
            break;
        case ASSIGN_PLUS:
            if (!(l.is(INT) || l.is(COST)) || !r.isIntegral())
            {
                handleError(expression, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
            }
            else if (!isModifiableLValue(target))
            {
                handleError(target, "$Left_hand_side_value_expected");
            }
            // The node keeps the target's type even after an error.
            return l.isUnknown() ? refused() : typed(l);
        default:
            if (!l.isIntegral() || !r.isIntegral())
            {
                handleError(expression, "$Non-integer_types_must_use_regular_assignment_operator");
                return refused();
            }
            break;
        }
        if (!isModifiableLValue(target))
        {
            handleError(target, "$Left_hand_side_value_expected");
            return refused();
        }
        return typed(l);
    }

    // The range of the operand is not carried over: for a variable of type int[0,5] the result is
    // a plain INT.
    TypeChecker::Typing TypeChecker::typeIncrement(expression_t expression)
    {
        expression_t operand = expression[0];
        if (!isModifiableLValue(operand))
        {
            handleError(operand, "$Left_hand_side_value_expected");
            return refused();
        }
        if (!operand.getType().is(INT))
        {
            handleError(expression, "$Integer_expected");
            return refused();
        }
        return typed(INT);
    }

    // An integer size takes any integral index, while a scalar size takes only a value of the same
    // scalar set, as isSameBaseType decides.
    TypeChecker::Typing TypeChecker::typeSubscript(expression_t expression)
    {
        type_t array = expression[0].getType();
        if (!array.is(ARRAY))
        {
            handleError(expression[0], "Array expected");
            return refused();
        }
        type_t element = array.getArrayElement();
        type_t size = array.getArraySize();
        type_t index = expression[1].getType();
        if (size.is(INT) && index.isIntegral())
        {
            return typed(element);
        }
        if (size.is(SCALAR) && index.is(SCALAR))
        {
            if (isSameBaseType(size, index))
            {
                return typed(element);
            }
            handleError(expression[1], "Incompatible type");
            return refused();
        }
        // A misfit index is reported, yet the subscript keeps its element
        // type so that the enclosing expression can still be typed.
        handleError(expression[1], "Incompatible type");
        return typed(element);
    }

    // The node takes the type of its first branch. Whether an inline-if can also be written to is
    // a separate and stricter question, which isModifiableLValue answers.
    TypeChecker::Typing TypeChecker::typeInlineIf(expression_t expression)
    {
        if (!expression[0].getType().isIntegral())
        {
            handleError(expression, "$First_argument_of_inline_if_must_be_an_integer");
            return refused();
        }
        type_t a = expression[1].getType();
        if (areBranchCompatible(a, expression[2].getType()))
        {
            return typed(a);
        }
        handleError(expression, "$Incompatible_arguments_to_inline_if");
        return refused();
    }

    TypeChecker::Typing TypeChecker::typeComma(expression_t expression)
    {
        if (!isValueOrVoid(expression[0].getType()))
        {
            handleError(expression[0], "$Incompatible_type_for_comma_expression");
            return refused();
        }
        type_t b = expression[1].getType();
        if (isValueOrVoid(b))
        {
            return typed(b);
        }
        handleError(expression[1], "$Incompatible_type_for_comma_expression");
        return refused();
    }

    // Index 0 of the expression is the called function, so argument j stands at expression[j] and
    // is matched with function[j]. A function type of size 3 has arguments 1 and 2 tested; a type
    // that is not a function gives 0 and tests none.
    TypeChecker::Typing TypeChecker::typeCall(expression_t expression)
    {
        if (!checkExpression(expression[0]))
        {
            return refused();
        }
        type_t function = expression[0].getType();
        uint32_t parameters = function.getKind() == FUNCTION ? function.size() : 0;
        // The builder has reported a wrong number of arguments; only the
        // pairs of parameter and argument that exist are tested.
        bool argumentsPass = true;
        for (uint32_t j = 1; j < parameters && j < expression.getSize(); ++j)
        {
            if (!checkArgument(function[j], expression[j]))
            {
                argumentsPass = false;
            }
        }
        return argumentsPass ? kept() : refused();
    }

    void TypeChecker::checkAssignmentExpression(expression_t expression)
    {
        if (!isValueOrVoid(expression.getType()))
        {
            handleError(expression, "$Invalid_assignment_expression");
        }
    }

    // A condition on a clock does not pass: x < 5 is typed INVARIANT by typeComparison and is
    // refused here.
    void TypeChecker::checkConditionExpression(expression_t expression)
    {
        if (!expression.getType().isIntegral())
        {
            handleError(expression, "$Boolean_expected");
        }
    }

    // Follows the expression down to the identifiers that would be written and asks whether their
    // types are mutable. For (r.a = 1) the walk goes from the assignment to r.a and on to r. As
    // isMutable wants every field of a record to be mutable, one constant field in r makes all its
    // fields unmodifiable.
    bool TypeChecker::isModifiableLValue(expression_t expression) const
    {
        kind_t kind = expression.getKind();
        if (kind == ARRAY || kind == DOT || yieldsItsTarget(kind))
        {
            return isModifiableLValue(expression[0]);
        }
        switch (kind)
        {
        case IDENTIFIER:
            return isMutable(expression.getType());
        case INLINE_IF:
            // Which branch is written is known only once the condition has a value, so both must
            // be modifiable. areEquivalent also compares the bounds of integers, which the test in
            // typeInlineIf leaves open.
            return isModifiableLValue(expression[1]) && isModifiableLValue(expression[2]) &&
                   areEquivalent(expression[1].getType(), expression[2].getType());
        case COMMA:
            return isModifiableLValue(expression[1]);
        default:
            return false;
        }
    }

    // Works in stages: the left-value demand, the conversion of simple values, arrays one
    // dimension at a time, and last the type that remains. p and t are narrowed on the way, so
    // reference and constant are read first and go on describing the whole parameter.
    bool TypeChecker::checkArgument(type_t parameter, expression_t argument)
    {
        assert(!argument.empty());
        type_t p = parameter;
        bool reference = p.is(REF);
        bool constant = isConstant(p);
        bool lvalue = isModifiableLValue(argument);
        type_t t = argument.getType();

        auto reject = [&](const char* message) {
            handleError(argument, message);
            return false;
        };

        // A constant reference passes without a left value, as nothing can be written through it.
        if (reference && !constant && !lvalue)
        {
            return reject("$Reference_parameter_requires_left_value_argument");
        }
        // Value parameters convert between integers and booleans; the
        // converted value is no longer a storage location.
        if (!reference && p.is(INT) && t.is(BOOL))
        {
            t = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                    expression_t::createConstant(1));
            lvalue = false;
        }
        else if (!reference && p.is(BOOL) && t.is(INT))
        {
            t = type_t::createPrimitive(BOOL);
            lvalue = false;
        }

        // Strips one dimension from both sides per round and demands equal sizes each time. A 2 by
        // 3 array of int[0,5] takes two rounds and leaves int[0,5] for the tests below. If only
        // one side runs out of dimensions, the other is still an array and the last reject
        // answers.
        while (p.is(ARRAY) && t.is(ARRAY))
        {
            type_t ps = p.getArraySize();
            type_t ts = t.getArraySize();
            bool sizesFit = false;
            if (ps.is(INT) && ts.is(INT))
            {
                sizesFit = haveEqualBounds(ps, ts);
            }
            else if (ps.is(SCALAR) && ts.is(SCALAR))
            {
                sizesFit = isSameBaseType(ts, ps);
            }
            if (!sizesFit)
            {
                return reject("$Incompatible_type");
            }
            p = p.getArrayElement();
            t = t.getArrayElement();
        }

        if ((p.is(CLOCK) && t.is(CLOCK)) || (p.is(BOOL) && t.is(BOOL)))
        {
            return true;
        }
        if (p.is(INT) && t.is(INT))
        {
            // Writes through a reference reach the argument itself, so the ranges must agree: an
            // int[0,5] variable bound to an int[0,7] reference could be set to 7. Value parameters
            // skip this test.
            if (reference && lvalue && p.is(RANGE) && t.is(RANGE) && !haveEqualBounds(p, t))
            {
                return reject("$Range_of_argument_does_not_match_range_of_formal_parameter");
            }
            return true;
        }
        if (p.is(RECORD) && t.is(RECORD))
        {
            // A modifiable argument passed by reference is held to areBranchCompatible; in the
            // other cases it is enough that the argument can be assigned to the parameter.
            bool fits = reference && lvalue ? areBranchCompatible(t, p) : isAssignable(p, t);
            return fits || reject("$Incompatible_argument");
        }
        if (p.is(CHANNEL) && t.is(CHANNEL))
        {
            if (channelCapability(t) < channelCapability(p))
            {
                handleError(argument, "$Incompatible_channel_type");
            }
            return true;
        }
        if (p.is(SCALAR) && t.is(SCALAR))
        {
            return isSameBaseType(p, t) || reject("$Incompatible_argument");
        }
        return reject("$Incompatible_argument");
    }
}
