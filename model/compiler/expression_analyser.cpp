/*
 * Works out, without running the model, which values an expression can take and which
 * variable-table positions it may read or is certain to write. Ranges are built bottom up from the
 * operands, and a name, member or element gets its range from the node found for it in the current
 * scope. Ranges and positions depend on each other: an array index is bounded by its range, and
 * the range of a constant comes from the entries its index can reach. Read positions lean towards
 * too many, written positions towards too few. Addresses, sizes, offsets and bounds in the symbol
 * tree must be set beforehand.
 */
#include "model/compiler/expression_analyser.h"

#include <algorithm>
#include <climits>

#include <boost/format.hpp>

#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/compiler/symbol.h"
#include "model/variable.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

const range_t fullRange(INT_MIN, INT_MAX);

// Bounds are computed exactly in 64 bits; a bound that leaves 32 bits means
// the interpreter may wrap, so any 32-bit value can come out.
range_t exact(int64_t lower, int64_t upper)
{
    // Clamping would be wrong here: INT_MAX plus 1 gives 2^31 for both bounds, yet the wrapped
    // result is INT_MIN, at the other end.
    if (lower < INT_MIN || lower > INT_MAX || upper < INT_MIN || upper > INT_MAX)
    {
        return fullRange;
    }
    return range_t(static_cast<int32_t>(lower), static_cast<int32_t>(upper));
}

// The smallest and the largest of four 64-bit values, as a range.
range_t corners(int64_t a, int64_t b, int64_t c, int64_t d)
{
    // Enough for operations that are monotone in each operand while the other is fixed, since
    // their extremes lie at the ends of the ranges. For [-2, 3] times [4, 5] the products are -8,
    // -10, 12 and 15, so the result is [-10, 15].
    return exact(std::min(std::min(a, b), std::min(c, d)), std::max(std::max(a, b), std::max(c, d)));
}

// True when the value is certain to be 0, as opposed to contains(0), which says that it may be.
bool isZero(const range_t& r)
{
    return r.lower == 0 && r.upper == 0;
}

// The least k such that the range lies in [-2^k, 2^k - 1].
int bitWidth(const range_t& r)
{
    // [0, 5] needs k = 3 and [-4, 3] needs k = 2. The search stops at 31, which covers all 32-bit
    // values.
    int k = 0;
    while (k < 31 && (r.lower < -(int64_t(1) << k) || r.upper > (int64_t(1) << k) - 1))
    {
        ++k;
    }
    return k;
}

// And, or and xor cannot set a bit beyond the wider operand, and without negative operands the
// sign bit stays clear. [0, 5] with [0, 9] gives k = 4 and so [0, 15]; [-1, 5] with [0, 5] gives k
// = 3 and so [-8, 7].
range_t bitRange(const range_t& l, const range_t& r)
{
    int k = std::max(bitWidth(l), bitWidth(r));
    int64_t top = (int64_t(1) << k) - 1;
    if (l.lower >= 0 && r.lower >= 0)
    {
        return exact(0, top);
    }
    return exact(-(int64_t(1) << k), top);
}

// Shift counts the interpreter accepts (a negative one fails), taken modulo
// 32: [R.lower, R.upper] while it stays within 0..31, else every count.
range_t shiftCounts(const range_t& r)
{
    // [-3, 4] becomes [0, 4], and [0, 40] becomes [0, 31]. If all counts are negative, as in [-5,
    // -1], the result is [0, -1], an empty range that the caller must test for.
    if (r.upper <= 31)
    {
        return range_t(std::max(0, r.lower), r.upper);
    }
    return range_t(0, 31);
}

int64_t shiftLeft(int64_t l, int32_t c)
{
    // A product, because shifting a negative value left is undefined before C++20. The magnitude
    // is at most 2^31 times 2^31, which fits in 64 bits.
    return l * (int64_t(1) << c);
}

int64_t shiftRight(int64_t l, int32_t c)
{
    // Arithmetic shift of a value within 32 bits: floor division by 2^c.
    int64_t d = int64_t(1) << c;
    // Plain division rounds towards zero, so a negative value is rounded up in magnitude first: -5
    // shifted by 1 gives -((5 + 1) / 2) = -3, not -2.
    return l >= 0 ? l / d : -((-l + d - 1) / d);
}

int64_t magnitude(int32_t v)
{
    // Widened before the sign changes, as the negative of INT_MIN does not fit in 32 bits.
    return v < 0 ? -int64_t(v) : int64_t(v);
}

const char* const collectSignature =
    "void ExpressionAnalyser::collectPossibleIndex(const VOSK::expression_t&, "
    "std::set<ExpressionAnalyser::cell_t>&)";

[[noreturn]] void unsupported(kind_t kind)
{
    throw Bug(boost::format("Expression not supported (%1%)") % static_cast<int>(kind));
}

}  // namespace

// Turns a range of integers into one of truth values: [0, 0] gives [0, 0], [2, 5] gives [1, 1],
// and [0, 3] gives [0, 1].
range_t ExpressionAnalyser::truthRange(const range_t& r)
{
    return range_t(r.contains(0) ? 0 : 1, isZero(r) ? 0 : 1);
}

range_t ExpressionAnalyser::getRange(const type_t& type)
{
    switch (type.getKind())
    {
    case CONSTANT:
    case ARRAY:
    case LABEL:
    case REF:
    case URGENT:
    case COMMITTED:
    case META:
        // These kinds wrap another type, so the range is that of the type inside; for an array it
        // is the range of one element.
        return getRange(type[0]);
    case BOOL:
    case LOCATION:
        return range_t(0, 1);
    case RANGE:
    {
        std::pair<expression_t, expression_t> bounds = type.getRange();
        // The bounds are expressions themselves and are evaluated on each call, so they must be
        // computable at compile time.
        int32_t lower = compiler->evaluate(bounds.first);
        int32_t upper = compiler->evaluate(bounds.second);
        return range_t(lower, upper);
    }
    case INT:
        // An int without a declared range (a constant's type) holds any value.
        return fullRange;
    default:
        throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.toString());
    }
}

// Bounds the value of an expression from its parts. The tests on kind intervals rely on the order
// of the kinds in their enumeration, so a kind inserted between PLUS and MAX or between LT and GT
// would be taken for a binary operator.
range_t ExpressionAnalyser::getRange(const expression_t& e)
{
    kind_t kind = e.getKind();
    if ((kind >= PLUS && kind <= MAX) || (kind >= LT && kind <= GT))
    {
        return rangeOfBinary(e[0], kind, e[1]);
    }
    switch (kind)
    {
    case NOT:
    {
        range_t t = truthRange(getRange(e[0]));
        // The ends change places: an operand that may be 0 makes 1 possible, and one that is never
        // 0 gives [0, 0].
        return range_t(1 - t.upper, 1 - t.lower);
    }
    case FORALL:
    case EXISTS:
        return range_t(0, 1);
    case ASSIGN:
        return getDeclaredRange(e[0]).intersect(getRange(e[1]));
    // The result is cut to what the target can hold. For x declared as 0..10, x += 5 gives [5, 15]
    // for the sum and [5, 10] for the expression.
    case ASSIGN_PLUS: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], PLUS, e[1]));
    case ASSIGN_MINUS: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], MINUS, e[1]));
    case ASSIGN_DIV: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], DIV, e[1]));
    case ASSIGN_MOD: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], MOD, e[1]));
    case ASSIGN_MULT: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], MULT, e[1]));
    case ASSIGN_AND: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], BIT_AND, e[1]));
    case ASSIGN_OR: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], BIT_OR, e[1]));
    case ASSIGN_XOR: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], BIT_XOR, e[1]));
    case ASSIGN_LEFT_SHIFT: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], LEFT_SHIFT, e[1]));
    case ASSIGN_RIGHT_SHIFT: return getDeclaredRange(e[0]).intersect(rangeOfBinary(e[0], RIGHT_SHIFT, e[1]));
    case IDENTIFIER:
    case ARRAY:
    case DOT:
        return getDeclaredRange(e);
    case CONSTANT:
        return range_t(e.getValue());
    case POST_INCREMENT:
    case POST_DECREMENT:
        // The value of a postfix operator is the one before the change, so the operand's range
        // holds as it stands.
        return getRange(e[0]);
    case PRE_INCREMENT:
    {
        range_t d = getDeclaredRange(e[0]);
        // The old value is at least the lower bound and the new one must stay within the declared
        // range: 0..10 gives [1, 10]. A range of one value gives an empty result.
        return exact(int64_t(d.lower) + 1, d.upper);
    }
    case PRE_DECREMENT:
    {
        range_t d = getDeclaredRange(e[0]);
        return exact(d.lower, int64_t(d.upper) - 1);
    }
    case UNARY_MINUS:
    {
        range_t r = getRange(e[0]);
        // The bounds change places with the sign. If INT_MIN is possible its negative leaves 32
        // bits, and the result is the full range.
        return exact(-int64_t(r.upper), -int64_t(r.lower));
    }
    case INLINE_IF:
    {
        range_t t = truthRange(getRange(e[0]));
        // Both branches count when the condition is undecided. When it is decided, the other
        // branch is not looked at, so it cannot raise an exception for an undefined range.
        if (t.lower == 0 && t.upper == 1)
        {
            range_t no = getRange(e[2]);
            range_t yes = getRange(e[1]);
            return no.join(yes);
        }
        return t.upper == 0 ? getRange(e[2]) : getRange(e[1]);
    }
    case COMMA:
        return getRange(e[1]);
    case FUNCTION_CALL:
        // The body of the function is not examined; its declared return type is the bound.
        return getRange(e.getType());
    default:
        throw UndefinedRangeException("getRange: " + e.toString());
    }
}

// The operands are bounded independently of each other, so the result can be wider than needed: x
// - x with x in 0..5 gives [-5, 5].
range_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, kind_t kind, const expression_t& right)
{
    range_t l = getRange(left);
    range_t r = getRange(right);
    switch (kind)
    {
    case PLUS:
        return exact(int64_t(l.lower) + r.lower, int64_t(l.upper) + r.upper);
    case MINUS:
        return exact(int64_t(l.lower) - r.upper, int64_t(l.upper) - r.lower);
    case MULT:
        return corners(int64_t(l.lower) * r.lower, int64_t(l.lower) * r.upper, int64_t(l.upper) * r.lower,
                       int64_t(l.upper) * r.upper);
    case DIV:
    {
        int64_t a = r.lower;
        int64_t b = r.upper;
        // The product is 0 or negative when the divisor may be 0. Zero itself is left out, and the
        // divisors nearest to it give the largest quotients: [0, 4] becomes 1 and 4, [-3, 0]
        // becomes -3 and -1, and [-3, 4] becomes -1 and 1. So [10, 20] divided by [-3, 4] gives
        // [-20, 20].
        if (a * b <= 0)
        {
            if (a == 0)
            {
                a = 1;
                if (b == 0)
                {
                    b = -1;
                }
            }
            else if (b == 0)
            {
                b = -1;
            }
            else
            {
                a = -1;
                b = 1;
            }
        }
        return corners(l.lower / a, l.lower / b, l.upper / a, l.upper / b);
    }
    case MOD:
    {
        if (r.lower == r.upper && l.lower == l.upper && r.lower != 0)
        {
            int64_t v = int64_t(l.lower) % r.lower;
            return exact(v, v);
        }
        // The remainder has the sign of the left operand and is smaller than the divisor in
        // magnitude. For [-5, 20] and [3, 7], m is 7 and the result is [-5, 7]. Zero is always
        // included, as the operands may divide evenly.
        int64_t m = std::max(magnitude(r.lower), magnitude(r.upper));
        return exact(std::min<int64_t>(0, std::max<int64_t>(l.lower, -m)),
                     std::max<int64_t>(0, std::min<int64_t>(l.upper, m)));
    }
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
        return bitRange(l, r);
    case LEFT_SHIFT:
    {
        range_t c = shiftCounts(r);
        if (c.isEmpty())
        {
            return l;  // every count fails: no value comes out
        }
        return corners(shiftLeft(l.lower, c.lower), shiftLeft(l.lower, c.upper), shiftLeft(l.upper, c.lower),
                       shiftLeft(l.upper, c.upper));
    }
    case RIGHT_SHIFT:
    {
        range_t c = shiftCounts(r);
        if (c.isEmpty())
        {
            return l;
        }
        // [-5, 12] shifted by [1, 2] has the corners -3, -2, 6 and 3, so the result is [-3, 6].
        return corners(shiftRight(l.lower, c.lower), shiftRight(l.lower, c.upper), shiftRight(l.upper, c.lower),
                       shiftRight(l.upper, c.upper));
    }
    case AND:
        // The lower bound is 1 when neither operand can be 0, and the upper bound is 0 when one of
        // them is certain to be 0.
        return range_t(!l.contains(0) && !r.contains(0) ? 1 : 0, !isZero(l) && !isZero(r) ? 1 : 0);
    case OR:
        return range_t(!l.contains(0) || !r.contains(0) ? 1 : 0, !isZero(l) || !isZero(r) ? 1 : 0);
    case MIN:
        return range_t(std::min(l.lower, r.lower), std::min(l.upper, r.upper));
    case MAX:
        return range_t(std::max(l.lower, r.lower), std::max(l.upper, r.upper));
    case LT:
        // The first value tells whether the comparison is certain to hold, the second whether it
        // can. For [1, 3] and [3, 5], 3 < 3 fails and 1 < 5 holds, which gives [0, 1].
        return range_t(l.upper < r.lower, l.lower < r.upper);
    case LE:
        return range_t(l.upper <= r.lower, l.lower <= r.upper);
    case GE:
        return range_t(l.lower >= r.upper, l.upper >= r.lower);
    case GT:
        return range_t(l.lower > r.upper, l.upper > r.lower);
    case EQ:
    {
        range_t j = l.join(r);
        // Equality is certain when both operands are the same single value, so that their join is
        // one point. It is impossible when the ranges do not meet.
        return range_t(j.lower == j.upper ? 1 : 0, l.intersect(r).isEmpty() ? 0 : 1);
    }
    case NEQ:
    {
        range_t j = l.join(r);
        return range_t(l.intersect(r).isEmpty() ? 1 : 0, j.lower != j.upper ? 1 : 0);
    }
    default:
        throw UndefinedRangeException("rangeOfBinary: " + left.toString() + " " + right.toString());
    }
}

// Finds the declaring node, not a position: all elements of an array lead to the same node,
// whatever the index. The result is null without a scope, for an unknown symbol, or for a member
// of a function's result; the caller then has to do with the type.
Symbol* ExpressionAnalyser::findNode(const expression_t& e)
{
    switch (e.getKind())
    {
    case ARRAY:
    {
        Symbol* n = findNode(e[0]);
        // A reference node has its target as first child, so references are passed through before
        // the element is taken.
        while (n != nullptr && n->reference)
        {
            n = n->firstChild.getPointer();
        }
        return n != nullptr ? n->firstChild.getPointer() : nullptr;
    }
    case DOT:
    {
        if (e[0].getKind() == FUNCTION_CALL)
        {
            return nullptr;
        }
        Symbol* n = findNode(e[0]);
        while (n != nullptr && n->reference)
        {
            n = n->firstChild.getPointer();
        }
        return n != nullptr ? n->findMember(static_cast<uint32_t>(e.getIndex())) : nullptr;
    }
    default:
    {
        symbol_t s = e.getSymbol();
        if (scope == nullptr || s.empty())
        {
            return nullptr;
        }
        return scope->lookup(s);
    }
    }
}

// The range that the declaration allows, narrowed where the value is known at compile time.
// Parameters with an argument may use the argument's range, and constants their stored values.
range_t ExpressionAnalyser::getDeclaredRange(const expression_t& e)
{
    Symbol* n = findNode(e);
    if (n == nullptr)
    {
        return getRange(e.getType());
    }
    if (n->parameter)
    {
        if (n->expression.empty())
        {
            return getRange(n->type);
        }
        if (n->reference)
        {
            // Bound to a name: that name's declaration; bound to a value:
            // a constant holding it.
            Symbol* b = findNode(n->expression);
            return b != nullptr ? getRange(b->type) : getRange(n->expression);
        }
        // A constant parameter holds its argument; a value parameter is a
        // variable of the process that its edges may change, so only its
        // declared range bounds it.
        if (n->type.is(CONSTANT))
        {
            return getRange(n->expression);
        }
        return getRange(n->type);
    }
    if (n->type.is(CONSTANT))
    {
        std::set<cell_t> cells;
        // Takes the smallest and largest of the entries the expression can reach. For a constant
        // array holding 4, 9 and 2 from index 0, an index in 0..1 gives [4, 9]. If no entry is
        // reachable the starting values remain and form an empty range.
        collectPossibleIndex(e, cells);
        int32_t lower = INT_MAX;
        int32_t upper = INT_MIN;
        for (const cell_t& c : cells)
        {
            Variable* v = compiler->getVariable(c.second);
            if (!v->isConstantOrClock())
            {
                throw Bug("Problem in getDeclaredRange(). Please report this.");
            }
            int32_t value = v->evaluate(nullptr);
            lower = std::min(lower, value);
            upper = std::max(upper, value);
        }
        return range_t(lower, upper);
    }
    return getRange(n->type);
}

// Follows a reference parameter to the argument bound to it. A parameter without an argument has
// an empty expression and adds nothing.
void ExpressionAnalyser::addReferenceCells(Symbol* n, std::set<cell_t>& cells)
{
    if (!n->parameter)
    {
        throw Bug(boost::format("Not Implemented: %1%") % collectSignature);
    }
    collectPossibleIndex(n->expression, cells);
}

// Collects the objects an expression may designate, each as its node and the table position where
// it starts. Expressions that yield a mere value add nothing. The size is not unfolded here;
// expandCells does that.
void ExpressionAnalyser::collectPossibleIndex(const expression_t& e, std::set<cell_t>& cells)
{
    if (e.empty())
    {
        return;
    }
    kind_t kind = e.getKind();
    switch (kind)
    {
    case IDENTIFIER:
    {
        Symbol* n = scope != nullptr ? scope->lookup(e.getSymbol()) : nullptr;
        if (n == nullptr)
        {
            return;
        }
        if (n->reference)
        {
            addReferenceCells(n, cells);
            return;
        }
        cells.insert(cell_t(n, n->address()));
        return;
    }
    case ARRAY:
    {
        range_t r = getRange(e[1]);
        std::set<cell_t> arrays;
        collectPossibleIndex(e[0], arrays);
        for (const cell_t& a : arrays)
        {
            Symbol* element = a.first->firstChild.getPointer();
            if (element == nullptr)
            {
                continue;
            }
            // The index range is cut to the bounds of the array, so an index outside them adds no
            // cell. For an array at position 10 with bounds 0..4 and elements of size 2, an index
            // in 1..2 gives the positions 12 and 14.
            int64_t from = std::max(r.lower, a.first->lower);
            int64_t to = std::min(r.upper, a.first->upper);
            for (int64_t i = from; i <= to; ++i)
            {
                int64_t p = a.second + (i - a.first->lower) * int64_t(element->size);
                cells.insert(cell_t(element, static_cast<int32_t>(p)));
            }
        }
        return;
    }
    case DOT:
    {
        std::set<cell_t> records;
        collectPossibleIndex(e[0], records);
        for (const cell_t& a : records)
        {
            Symbol* m = a.first->findMember(static_cast<uint32_t>(e.getIndex()));
            if (m == nullptr)
            {
                continue;
            }
            // A reference member lives where its argument does, so the offset within the record
            // does not apply to it.
            if (m->reference)
            {
                addReferenceCells(m, cells);
                continue;
            }
            cells.insert(cell_t(m, a.second + m->offset));
        }
        return;
    }
    case PRE_INCREMENT:
    case PRE_DECREMENT:
        collectPossibleIndex(e[0], cells);
        return;
    case INLINE_IF:
    {
        // Either branch may be the one designated, so the cells of both are added without looking
        // at the condition.
        std::set<cell_t> yes;
        std::set<cell_t> no;
        collectPossibleIndex(e[1], yes);
        collectPossibleIndex(e[2], no);
        cells.insert(yes.begin(), yes.end());
        cells.insert(no.begin(), no.end());
        return;
    }
    case COMMA:
        collectPossibleIndex(e[1], cells);
        return;
    case CONSTANT:
    case POST_INCREMENT:
    case POST_DECREMENT:
    case UNARY_MINUS:
    case LIST:
    case SYNC:
    case DEADLOCK:
    case FUNCTION_CALL:
    case RATE:
    case NOT:
    case FORALL:
    case EXISTS:
        return;
    default:
        // An assignment designates its target, whose cells are therefore those of the left side.
        if ((kind >= ASSIGN && kind <= ASSIGN_RIGHT_SHIFT))
        {
            collectPossibleIndex(e[0], cells);
            return;
        }
        if ((kind >= PLUS && kind <= MAX) || (kind >= LT && kind <= GT) || (kind >= EF && kind <= LEADSTO))
        {
            return;
        }
        unsupported(kind);
    }
}

void ExpressionAnalyser::expandCells(const std::set<cell_t>& cells, std::set<int32_t>& positions)
{
    for (const cell_t& c : cells)
    {
        // Adds all the entries an object covers: a record of size 3 at position 20 gives 20, 21
        // and 22.
        for (uint32_t k = 0; k < c.first->size; ++k)
        {
            positions.insert(c.second + static_cast<int32_t>(k));
        }
    }
}

// A name adds nothing by itself; the operator that uses its value adds its cells through cellsOf.
// The recursion finds the reads nested deeper, such as those in an index.
void ExpressionAnalyser::collectReadPositions(const expression_t& e, std::set<int32_t>& positions)
{
    if (e.empty())
    {
        return;
    }
    auto cellsOf = [&](const expression_t& x) {
        std::set<cell_t> cells;
        collectPossibleIndex(x, cells);
        expandCells(cells, positions);
    };
    kind_t kind = e.getKind();
    if ((kind >= PLUS && kind <= MAX) || (kind >= LT && kind <= GT))
    {
        collectReadPositions(e[0], positions);
        collectReadPositions(e[1], positions);
        cellsOf(e[0]);
        cellsOf(e[1]);
        return;
    }
    if (kind >= ASSIGN && kind <= ASSIGN_RIGHT_SHIFT)
    {
        // The cells of the target are not added, but the reads inside it are: a[i] = y gives the
        // positions of i and y.
        collectReadPositions(e[0], positions);
        collectReadPositions(e[1], positions);
        cellsOf(e[1]);
        return;
    }
    switch (kind)
    {
    case RATE:
    case NOT:
    case UNARY_MINUS:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        collectReadPositions(e[0], positions);
        cellsOf(e[0]);
        return;
    case FORALL:
    case EXISTS:
        collectReadPositions(e[0], positions);
        return;
    case ARRAY:
        collectReadPositions(e[0], positions);
        collectReadPositions(e[1], positions);
        // The index is read here. Which elements are read is left to the enclosing expression, as
        // it alone knows whether it uses their value.
        cellsOf(e[1]);
        return;
    case DOT:
    case SYNC:
        collectReadPositions(e[0], positions);
        return;
    case INLINE_IF:
        collectReadPositions(e[0], positions);
        collectReadPositions(e[1], positions);
        collectReadPositions(e[2], positions);
        cellsOf(e[0]);
        // The condition's value is used here, while the value of the chosen branch is counted by
        // the expression around it.
        return;
    case COMMA:
        collectReadPositions(e[0], positions);
        collectReadPositions(e[1], positions);
        return;
    case IDENTIFIER:
    case CONSTANT:
    case FUNCTION_CALL:
        return;
    default:
        unsupported(kind);
    }
}

ExpressionAnalyser::cell_t ExpressionAnalyser::uniqueCell(const expression_t& e)
{
    std::set<cell_t> cells;
    collectPossibleIndex(e, cells);
    // Several candidates, or none, give a null node, which the caller must test before using the
    // cell.
    if (cells.size() != 1)
    {
        return cell_t(nullptr, 0);
    }
    return *cells.begin();
}

// Collects the positions that are written on every way through the expression. A target that could
// be one of several cells adds nothing: with i in 0..1, a[i] = 0 is left out, while a[1] = 0 is
// counted.
void ExpressionAnalyser::collectWritePositions(const expression_t& e, std::set<int32_t>& positions)
{
    if (e.empty())
    {
        return;
    }
    auto writeUnique = [&](const expression_t& target) {
        cell_t c = uniqueCell(target);
        if (c.first != nullptr && c.first->size > 0)
        {
            for (uint32_t k = 0; k < c.first->size; ++k)
            {
                positions.insert(c.second + static_cast<int32_t>(k));
            }
        }
    };
    kind_t kind = e.getKind();
    // Both operands of these kinds are evaluated, so the writes of both count. AND and OR lie
    // between RIGHT_SHIFT and MAX in kind tests elsewhere, which is why MIN and MAX are named
    // singly here.
    if ((kind >= PLUS && kind <= RIGHT_SHIFT) || kind == MIN || kind == MAX || (kind >= LT && kind <= GT) ||
        kind == ARRAY || kind == COMMA)
    {
        collectWritePositions(e[0], positions);
        collectWritePositions(e[1], positions);
        return;
    }
    if (kind >= ASSIGN && kind <= ASSIGN_RIGHT_SHIFT)
    {
        collectWritePositions(e[0], positions);
        collectWritePositions(e[1], positions);
        writeUnique(e[0]);
        return;
    }
    switch (kind)
    {
    case IDENTIFIER:
    case CONSTANT:
    case FUNCTION_CALL:
        return;
    case AND:
    case OR:
        // The right operand does not run on every way through.
        collectWritePositions(e[0], positions);
        return;
    case RATE:
    case NOT:
    case UNARY_MINUS:
    case DOT:
    case SYNC:
        collectWritePositions(e[0], positions);
        return;
    case FORALL:
    case EXISTS:
        collectWritePositions(e[1], positions);
        return;
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        collectWritePositions(e[0], positions);
        writeUnique(e[0]);
        return;
    case INLINE_IF:
    {
        collectWritePositions(e[0], positions);
        std::set<int32_t> yes;
        std::set<int32_t> no;
        collectWritePositions(e[1], yes);
        collectWritePositions(e[2], no);
        // Just one branch runs, so a write is certain when both branches make it: if one writes x
        // and y and the other x, x alone is added. The sets are sorted, as set_intersection
        // requires.
        std::set_intersection(yes.begin(), yes.end(), no.begin(), no.end(),
                              std::inserter(positions, positions.end()));
        return;
    }
    default:
        unsupported(kind);
    }
}
