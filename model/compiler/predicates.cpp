// Predicates of guards, invariants, progress measures and properties:
// integer parts as constants, table entries or byte code, clock comparisons
// normalised into difference constraints x[i] - x[j] < c or <= c.
#include <set>
#include <string>

#include <boost/format.hpp>

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/compiler/compiler.h"
#include "model/compiler/expression_analyser.h"
#include "model/expression.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/variable.h"
#include "model/variable_table.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

/** Unrolled quantifiers nest their results this deep at most: the trees
 * are walked recursively later on. */
constexpr int64_t maxQuantifierLevels = 10000;

}  // namespace

base::Pointer<Expression> Compiler::compileExpression(expression_t e)
{
    // In this mode even a constant or a plain name is compiled to code, so the short forms further
    // down are never reached.
    if (compileOnlySwitch())
    {
        // Every expression gets code of its own, for the dump to point at.
        int32_t a = program->getAddress();
        generateValue(e);
        program->emit(e.getPosition(), Program::HALT);
        std::set<int32_t> reads;
        std::set<int32_t> writes;
        // Reads come from two sources: the positions read directly, and the cells an index may
        // reach, which are expanded into the same set.
        analyser->collectReadPositions(e, reads);
        std::set<ExpressionAnalyser::cell_t> cells;
        analyser->collectPossibleIndex(e, cells);
        ExpressionAnalyser::expandCells(cells, reads);
        analyser->collectWritePositions(e, writes);
        addExpressionLine(a, reads, writes, e);
        return new ProgramExpression(program, a);
    }
    // A constant or a plain name needs no code, since the constant or the variable table entry
    // itself serves as the expression. Whatever breaks out of this switch, including a name the
    // current scope does not find, becomes byte code ended by HALT.
    switch (e.getKind())
    {
    case CONSTANT:
        return makeConstant(e.getValue());
    case IDENTIFIER:
    {
        Symbol* n = currentScope->lookup(e.getSymbol());
        if (n == nullptr)
        {
            break;
        }
        Variable* v = getVariable(n->address());
        if (n->reference)
        {
            // A reference's entry holds the position it designates.
            v = getVariable(v->evaluate(nullptr));
        }
        return v;
    }
    case SYNC:
    {
        // Only a plain channel name with sync 0 or 1 is resolved here. Other forms, such as an
        // element of a channel array, leave the number to byte code.
        if (e[0].getKind() != IDENTIFIER || (e.getSync() != 0 && e.getSync() != 1))
        {
            break;
        }
        Symbol* n = currentScope->lookup(e[0].getSymbol());
        if (n == nullptr)
        {
            break;
        }
        Variable* v = getVariable(n->address());
        if (n->reference)
        {
            v = getVariable(v->evaluate(nullptr));
        }
        int32_t d = v->evaluate(nullptr);
        // The sign carries the direction: channel number 3 gives -3 for sync 0 and 3 for sync 1.
        // compileEdge builds its set of possible values by the same rule, so the two must change
        // together.
        return makeConstant(e.getSync() == 0 ? -d : d);
    }
    default:
        break;
    }
    int32_t a = program->getAddress();
    generateValue(e);
    program->emit(e.getPosition(), Program::HALT);
    return new ProgramExpression(program, a);
}

// Splits both sides into the form x - y against c, then states it with upper bounds alone. A lower
// bound swaps the clocks and negates the bound: x >= 5 becomes 0 - x <= -5.
base::Pointer<Expression> Compiler::compileClockConstraint(expression_t e)
{
    ClockSplit split;
    splitClockTerms(split, e[0], true);
    splitClockTerms(split, e[1], false);

    // Clock indices and the clocks each may stand for.
    auto clockOf = [this](const expression_t& term, std::set<int32_t>& possible) -> base::Pointer<Expression> {
        // A missing clock term takes index 0, which fits a single clock into the two-clock form.
        // Its set of possible clocks stays empty.
        if (term.empty())
        {
            return makeConstant(0);
        }
        std::set<ExpressionAnalyser::cell_t> cells;
        analyser->collectPossibleIndex(term, cells);
        collectSyncValues(cells, possible);
        return compileExpression(term);
    };
    std::set<int32_t> possibleX;
    std::set<int32_t> possibleY;
    // x, y and then c may each emit code, so this order also fixes their addresses.
    base::Pointer<Expression> x = clockOf(split.x, possibleX);
    base::Pointer<Expression> y = clockOf(split.y, possibleY);

    base::Pointer<Expression> c;
    range_t range(0, 0);
    if (split.c.empty())
    {
        c = makeConstant(0);
    }
    else
    {
        c = compileExpression(split.c);
        range = analyser->getRange(split.c);
        if (range.isEmpty())
        {
            // Never evaluable (say a constant array indexed wholly outside):
            // any bound will do, and this one negates without overflow.
            range = range_t(0, 0);
        }
        else if (range.lower < -CLOCK_BOUND_LIMIT || range.upper > CLOCK_BOUND_LIMIT)
        {
            const position_t& at = e.getPosition();
            throw CompileError(OUT_OF_RANGE_CLOCK_CONSTRAINT, at.start, at.end);
        }
    }

    kind_t kind = e.getKind();
    // Counts on the six comparison kinds lying side by side in the enumeration: the default case
    // below takes whatever passes here as NEQ.
    if (kind < LT || kind > GT)
    {
        throw Bug("Cannot normalise constraint of this kind");
    }
    // Negated as an expression, because c may get its value only when evaluated.
    base::Pointer<Expression> negC = new Product(new Constant(-1), c);
    switch (kind)
    {
    case LT:
    case LE:
        return new ClockExpr(Constraint(x, y, c, kind == LT, possibleX, possibleY, range.lower, range.upper));
    case GE:
    case GT:
        return new ClockExpr(
            Constraint(y, x, negC, kind == GT, possibleY, possibleX, -range.upper, -range.lower));
    case EQ:
    {
        // x - y == 4 becomes x - y <= 4 and y - x <= -4, both not strict.
        base::Pointer<Expression> upper =
            new ClockExpr(Constraint(x, y, c, 0, possibleX, possibleY, range.lower, range.upper));
        base::Pointer<Expression> lower =
            new ClockExpr(Constraint(y, x, negC, 0, possibleY, possibleX, -range.upper, -range.lower));
        return makeAnd(upper, lower);
    }
    default:  // NEQ
    {
        // x - y != 4 becomes x - y < 4 or y - x < -4. Both are strict, which leaves out 4 itself.
        base::Pointer<Expression> below =
            new ClockExpr(Constraint(x, y, c, 1, possibleX, possibleY, range.lower, range.upper));
        base::Pointer<Expression> above =
            new ClockExpr(Constraint(y, x, negC, 1, possibleY, possibleX, -range.upper, -range.lower));
        return new OrExpr(below, above);
    }
    }
}

// An integral subtree goes to compileExpression whole; only trees of other types are taken apart
// here, their operators becoming expression nodes. The deadlock argument is passed down unchanged
// and returned wherever the predicate names deadlock.
base::Pointer<Expression> Compiler::compilePredicate(expression_t e, base::Pointer<Expression> deadlock)
{
    if (e.getType().isIntegral())
    {
        return compileExpression(e);
    }
    kind_t kind = e.getKind();
    switch (kind)
    {
    case AND:
    {
        // The right operand first: the order fixes the code addresses.
        base::Pointer<Expression> r = compilePredicate(e[1], deadlock);
        base::Pointer<Expression> l = compilePredicate(e[0], deadlock);
        return makeAnd(l, r);
    }
    case OR:
    {
        base::Pointer<Expression> l = compilePredicate(e[0], deadlock);
        base::Pointer<Expression> r = compilePredicate(e[1], deadlock);
        return new OrExpr(l, r);
    }
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT:
        return compileClockConstraint(e);
    case NOT:
        return compilePredicate(e[0], deadlock)->negate();
    case FORALL:
    case EXISTS:
    {
        bool forall = kind == FORALL;
        symbol_t bound = e[0].getSymbol();
        std::pair<int32_t, int32_t> range = rangeBounds(bound.getType());
        // Over an empty range forall holds and exists does not, and the body is never compiled.
        if (range.second < range.first)
        {
            return makeConstant(forall ? 1 : 0);
        }
        // Counted in 64 bits, as the width of a full int32_t range does not fit in 32. A range
        // 0..9999 passes, 0..10000 is refused.
        if (int64_t(range.second) - range.first + 1 > maxQuantifierLevels)
        {
            const position_t& at = e.getPosition();
            throw CompileError("Quantifier expands to more than 10000 levels", at.start, at.end);
        }
        base::Pointer<Expression> w = compilePredicate(substitute(e[1], bound, range.first), deadlock);
        // The 64-bit counter lets the loop end even when the upper bound is the largest int32_t.
        // The tree leans left, as in ((p0 and p1) and p2), so it deepens by one level per value.
        for (int64_t v = int64_t(range.first) + 1; v <= range.second; ++v)
        {
            base::Pointer<Expression> next =
                compilePredicate(substitute(e[1], bound, static_cast<int32_t>(v)), deadlock);
            w = forall ? makeAnd(w, next) : base::Pointer<Expression>(new OrExpr(w, next));
        }
        return w;
    }
    case DEADLOCK:
        return deadlock;
    default:
        throw Bug(boost::format("Operation %1% not supported.") % static_cast<int>(kind));
    }
}
