/*
 * Evaluates boolean conditions over clocks by narrowing the clock zone of a state. A ClockExpr
 * holds a conjunction of difference constraints, while AndExpr and OrExpr combine conditions that
 * may also be free of clocks. When the operands need no state, the constructor encodes the
 * constraints once and evaluate reuses them; otherwise each evaluation computes and checks them
 * afresh. Evaluation has a side effect: a nonzero result leaves the zone narrowed, and a zero
 * result may leave it narrowed too, so a caller that wants to try something else must restore the
 * zone first.
 */
#include "model/clock_expression.h"

#include "foundation/exceptions.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/variable.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

const char* const OUT_OF_RANGE_CLOCK_CONSTRAINT = "$Out_of_range_clock_constraint";

namespace
{
    // The empty position: the span of what the compiled model made itself.
    const uint32_t NO_START = 0;
    const uint32_t NO_END = 0xFFFFFFFF;

    // Conjunctions up to this size are encoded on the stack.
    const size_t INLINE_CONSTRAINTS = 16;

    // Negates in 64 bits because -INT32_MIN does not fit in 32: -2147483648 gives 2147483647
    // rather than overflowing.
    int32_t saturatedNegation(int32_t v)
    {
        const int64_t n = -int64_t(v);
        return n > INT32_MAX ? INT32_MAX : int32_t(n);
    }

    /**
     * The expression's value needs no state: a constant, a declared
     * constant or a clock's number, byte code of a constant (a bound the
     * compiler folded, such as 2 * c), or a product of such (the compiler
     * writes a lower bound as -1 times the bound).
     */
    bool isStateFree(const Expression& e)
    {
        // The exact type is compared, so a class derived from Constant does not match here and has
        // to qualify through a later test.
        if (typeid(e) == typeid(Constant))
        {
            return true;
        }
        if (typeid(e) == typeid(ProgramExpression))
        {
            return static_cast<const ProgramExpression&>(e).isConstant();
        }
        if (typeid(e) == typeid(Product))
        {
            const Product& p = static_cast<const Product&>(e);
            return isStateFree(*p.left) && isStateFree(*p.right);
        }
        const Variable* v = dynamic_cast<const Variable*>(&e);
        return v != nullptr && v->isConstantOrClock();
    }

    /** The value of a state-free expression: it reads nothing, so no state is given. */
    int32_t stateFreeValue(const ExpressionPtr& e)
    {
        return e->evaluate(nullptr);
    }

    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is at
    // least the registry's size.
    uint32_t checkedClock(int32_t index)
    {
        if (uint32_t(index) >= clockRegistry().size())
        {
            throw Bug("Clock index out of range");
        }
        return uint32_t(index);
    }

    // Both limits are themselves allowed. The range is tested before dbm_bound packs the value and
    // its strictness into one number.
    encbound_t checkedBound(int32_t value, int32_t strict)
    {
        if (value < -CLOCK_BOUND_LIMIT || value > CLOCK_BOUND_LIMIT)
        {
            throw CannotEvaluateExpression(OUT_OF_RANGE_CLOCK_CONSTRAINT, NO_START, NO_END);
        }
        return dbm_bound(value, strict != 0);
    }

    /** Scratch room for one conjunction: on the stack when small, on the heap beyond. */
    class ConstraintBuffer
    {
    public:
        // With n = 16 the local array is used, with 17 the heap. The entries start uninitialised,
        // so encode must fill all n before they are read.
        explicit ConstraintBuffer(size_t n)
        {
            if (n > INLINE_CONSTRAINTS)
            {
                heap.reset(new constraint_t[n]);
            }
        }
        constraint_t* data() { return heap ? heap.get() : local; }

    private:
        constraint_t local[INLINE_CONSTRAINTS];
        std::unique_ptr<constraint_t[]> heap;
    };
}

Constraint::Constraint(const ExpressionPtr& i, const ExpressionPtr& j, const ExpressionPtr& bound, int32_t strict,
                       const std::set<int32_t>& possibleI, const std::set<int32_t>& possibleJ, int32_t boundLow,
                       int32_t boundHigh)
    : i(i), j(j), bound(bound), strict(strict), possibleI(possibleI), possibleJ(possibleJ), boundLow(boundLow),
      boundHigh(boundHigh)
{
}

// Turns i - j <= b into j - i < -b: the clocks swap, the bound changes sign and strictness flips.
// So x - y <= 5 becomes y - x < -5. The sets of possible clocks swap along with the clocks, and a
// bound range of 2 to 7 becomes -7 to -2, which is why high and low trade places.
Constraint Constraint::negate() const
{
    return Constraint(j, i, new Product(new Constant(-1), bound), strict ? 0 : 1, possibleJ, possibleI,
                      saturatedNegation(boundHigh), saturatedNegation(boundLow));
}

// --- ClockExpr ----------------------------------------------------------------

ClockExpr::ClockExpr(const Constraint& constraint) : Expression(false, true), constraints(1, constraint)
{
    precompute();
}

ClockExpr::ClockExpr(const ClockExpr& left, const ClockExpr& right)
    : Expression(left.trivial, left.convex), constraints(left.constraints)
{
    constraints.insert(constraints.end(), right.constraints.begin(), right.constraints.end());
    precompute();
}

// All or nothing: one operand that needs a state, or one value out of range, leaves encoded empty,
// and evaluate then takes the slow path for the whole conjunction.
void ClockExpr::precompute()
{
    std::vector<constraint_t> all;
    all.reserve(constraints.size());
    uint32_t highest = 0;
    for (const Constraint& c : constraints)
    {
        if (!isStateFree(*c.i) || !isStateFree(*c.j) || !isStateFree(*c.bound))
        {
            return;
        }
        const int32_t i = stateFreeValue(c.i);
        const int32_t j = stateFreeValue(c.j);
        const int32_t b = stateFreeValue(c.bound);
        if (i < 0 || j < 0 || b < -CLOCK_BOUND_LIMIT || b > CLOCK_BOUND_LIMIT)
        {
            return;  // evaluate raises the error each time
        }
        all.push_back(constraint_t{uint32_t(i), uint32_t(j), dbm_bound(b, c.strict != 0)});
        // Only the largest index is kept, so evaluate can check the whole conjunction against the
        // registry with one comparison.
        highest = std::max(highest, uint32_t(std::max(i, j)));
    }
    encoded.swap(all);
    highestIndex = highest;
    shortcut = Shortcut::encodedConstraints;
}

void ClockExpr::throwIndexOutOfRange()
{
    throw Bug("Clock index out of range");
}

// The caller provides room for constraints.size() entries at out. With relaxLowerBounds, a
// constraint whose first clock is 0, the reference clock, loses its strictness: 0 - x < -3, that
// is x > 3, is encoded as x >= 3.
void ClockExpr::encode(PublicState* state, constraint_t* out, bool relaxLowerBounds) const
{
    for (const Constraint& c : constraints)
    {
        const int32_t i = c.i->evaluate(state);
        const int32_t j = c.j->evaluate(state);
        const int32_t b = c.bound->evaluate(state);
        out->i = checkedClock(i);
        out->j = checkedClock(j);
        out->bound = checkedBound(b, relaxLowerBounds && i == 0 ? 0 : c.strict);
        ++out;
    }
}

void ClockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockExpr(this);
}

// By De Morgan the negation is a disjunction with one single-constraint ClockExpr per constraint;
// three constraints give ((not a or not b) or not c). Starting from element 0 is sound because
// both constructors leave at least one constraint.
ExpressionPtr ClockExpr::negate()
{
    ExpressionPtr result = new ClockExpr(constraints[0].negate());
    for (size_t k = 1; k < constraints.size(); ++k)
    {
        result = new OrExpr(result, new ClockExpr(constraints[k].negate()));
    }
    return result;
}

int32_t ClockExpr::evaluate(PublicState* state)
{
    const uint32_t n = uint32_t(constraints.size());
    // Since constraints is never empty, an empty encoded can only mean that precompute gave up.
    if (!encoded.empty())
    {
        if (highestIndex >= clockRegistry().size())
        {
            throwIndexOutOfRange();
        }
        return state->tighten(encoded.data(), n) ? 1 : 0;
    }
    ConstraintBuffer buffer(n);
    encode(state, buffer.data(), false);
    return state->tighten(buffer.data(), n) ? 1 : 0;
}

// Narrows the zone passed in, using the state to evaluate the operands. It encodes afresh even
// when encoded is filled, because those entries keep their strict lower bounds.
bool ClockExpr::evaluateOn(PublicState* state, dbm::fed_t& zone)
{
    const uint32_t n = uint32_t(constraints.size());
    ConstraintBuffer buffer(n);
    encode(state, buffer.data(), true);
    return zone.constrain(buffer.data(), n);
}

void ClockExpr::normalise(NormalForm& out)
{
    out.emplace_back(1, ExpressionPtr(this));
}

// Two clock conjunctions merge into one flat ClockExpr, so their constraints are applied in a
// single tighten call. Any other pair becomes an AndExpr.
ExpressionPtr makeAnd(const ExpressionPtr& left, const ExpressionPtr& right)
{
    const Expression& l = *left;
    const Expression& r = *right;
    if (typeid(l) == typeid(ClockExpr) && typeid(r) == typeid(ClockExpr))
    {
        return new ClockExpr(static_cast<const ClockExpr&>(*left), static_cast<const ClockExpr&>(*right));
    }
    return new AndExpr(left, right);
}

// --- AndExpr ------------------------------------------------------------------

AndExpr::AndExpr(const ExpressionPtr& left, const ExpressionPtr& right)
    : Expression(left->trivial && right->trivial, left->convex && right->convex), left(left), right(right)
{
}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(this);
}

ExpressionPtr AndExpr::negate()
{
    return new OrExpr(left->negate(), right->negate());
}

// The right side runs on the zone the left side has already narrowed, which is what makes the
// result an intersection.
int32_t AndExpr::evaluate(PublicState* state)
{
    if (left->evaluate(state) == 0)
    {
        return 0;
    }
    return right->evaluate(state) != 0 ? 1 : 0;
}

// Distributes the conjunction over the disjunctions below it: 2 conjuncts on the left and 3 on the
// right append 6 to out. Nested conditions can therefore grow quickly.
void AndExpr::normalise(NormalForm& out)
{
    NormalForm l;
    NormalForm r;
    left->normalise(l);
    right->normalise(r);
    for (const Conjunct& a : l)
    {
        for (const Conjunct& b : r)
        {
            Conjunct both(a);
            both.insert(both.end(), b.begin(), b.end());
            out.push_back(std::move(both));
        }
    }
}

// --- OrExpr -------------------------------------------------------------------

OrExpr::OrExpr(const ExpressionPtr& left, const ExpressionPtr& right)
    : Expression(left->trivial && right->trivial, left->trivial && right->convex), left(left), right(right)
{
}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(this);
}

// Going through makeAnd lets two negated sides that are both plain clock constraints merge into
// one ClockExpr.
ExpressionPtr OrExpr::negate()
{
    return makeAnd(left->negate(), right->negate());
}

int32_t OrExpr::evaluate(PublicState* state)
{
    if (left->trivial)
    {
        if (left->evaluate(state) != 0)
        {
            return 1;
        }
        return right->evaluate(state) != 0 ? 1 : 0;
    }
    // The trivial side is tried first even though it stands on the right: if it holds, the clock
    // side is not evaluated and the zone stays as wide as it was.
    if (right->trivial)
    {
        if (right->evaluate(state) != 0)
        {
            return 1;
        }
        return left->evaluate(state) != 0 ? 1 : 0;
    }
    return evaluateBothClocks(state);
}

int32_t OrExpr::evaluateBothClocks(PublicState* state)
{
    SymbolicState* s = state->getSymbolicState();
    if (s == nullptr)
    {
        throw Bug("Disjunction over clocks needs a symbolic state");
    }
    // Both sides narrow the same starting zone; the result is the union of
    // what each left. An error in right after left held leaves the zone as
    // right left it (the remembered zones go with their handles).
    const dbm::fed_t start = s->zone;
    if (left->evaluate(s) != 0)
    {
        const dbm::fed_t narrowed = s->zone;
        s->zone = start;
        if (right->evaluate(s) != 0)
        {
            s->zone.unionWith(narrowed);
        }
        else
        {
            // The failed right side may have narrowed the zone, so the left side's result is put
            // back.
            s->zone = narrowed;
        }
        return 1;
    }
    // The failed left side may have narrowed the zone, so the right side must begin again from the
    // starting one.
    s->zone = start;
    return right->evaluate(s) != 0 ? 1 : 0;
}

// The alternatives are simply listed one after the other: 2 conjuncts on the left and 3 on the
// right append 5.
void OrExpr::normalise(NormalForm& out)
{
    left->normalise(out);
    right->normalise(out);
}
