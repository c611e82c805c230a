#ifndef MODEL_EXPRESSION_H
#define MODEL_EXPRESSION_H

#include "foundation/object.h"
#include "model/public_state.h"

#include <cstdint>
#include <vector>

class ExpressionVisitor;

/**
 * A counted predicate or value over a state. Evaluating an expression that
 * involves no clock (`trivial`) gives its value and may change the state's
 * integer and meta values (updates do); evaluating one that involves clocks
 * narrows the state's zone to the valuations that satisfy it and answers
 * whether any remain. Expressions are immutable once built and shared by
 * counted handles; operands are shared, never copied.
 */
class Expression : public base::Object
{
public:
    /** One conjunct of a disjunctive normal form: its factors. */
    typedef std::vector<base::Pointer<Expression>> Conjunct;
    /** A disjunctive normal form: its conjuncts in order. */
    typedef std::vector<Conjunct> NormalForm;

    /** The expression involves no clock; its evaluation never touches the zone. */
    const bool trivial;
    /** The valuations satisfying it form one conjunction of clock constraints. */
    const bool convex;

    /**
     * What evaluating the expression amounts to when that is known without
     * evaluating it: nothing known, a value that always holds (a non-zero
     * constant), or narrowing the zone by constraints encoded in advance
     * (a ClockExpr of constants). Lets the loops over the invariants of a
     * state's locations skip the virtual evaluation; the classes that set it
     * do not let subclasses change their evaluation (it is final).
     */
    enum class Shortcut : uint8_t
    {
        none,
        holds,
        encodedConstraints
    };
    Shortcut getShortcut() const { return shortcut; }

    /** Lets the operands accept the visitor, left before right, then visits this node. */
    virtual void accept(ExpressionVisitor& visitor) = 0;

    /** A new expression for the logical negation. */
    virtual base::Pointer<Expression> negate() = 0;

    /** The value, or for a clock predicate whether the narrowed zone is non-empty. */
    virtual int32_t evaluate(PublicState* state) = 0;

    /** Appends the disjunctive normal form of the expression to out. */
    virtual void normalise(NormalForm& out) = 0;

protected:
    Expression(bool trivial, bool convex) : trivial(trivial), convex(convex) {}

    /** Set by the constructors of the classes whose evaluation it describes. */
    Shortcut shortcut = Shortcut::none;
};

typedef base::Pointer<Expression> ExpressionPtr;

/**
 * An expression without clocks. It negates to a NotExpression of itself and
 * is one conjunct of its own normal form: trivial expressions are never split.
 */
class TrivialExpression : public Expression
{
public:
    ExpressionPtr negate() override;
    void normalise(NormalForm& out) override;

protected:
    TrivialExpression() : Expression(true, true) {}
};

/** A constant value. */
class Constant : public TrivialExpression
{
public:
    explicit Constant(int32_t value) : value(value)
    {
        shortcut = value != 0 ? Shortcut::holds : Shortcut::none;
    }

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) final;

    const int32_t value;
};

/** 1 when the trivial operand evaluates to 0, else 0. Negates back to its operand. */
class NotExpression : public TrivialExpression
{
public:
    /** Raises Bug when the operand involves clocks. */
    explicit NotExpression(const ExpressionPtr& operand);

    void accept(ExpressionVisitor& visitor) override;
    ExpressionPtr negate() override;
    int32_t evaluate(PublicState* state) override;

    const ExpressionPtr operand;
};

/** Two trivial operands; right is released before left (member order). */
class BinaryExpression : public TrivialExpression
{
public:
    const ExpressionPtr left;
    const ExpressionPtr right;

protected:
    /** Raises Bug when either operand involves clocks. */
    BinaryExpression(const ExpressionPtr& left, const ExpressionPtr& right);
};

/** Left times right in 32-bit wrap-around arithmetic, left evaluated first. */
class Product : public BinaryExpression
{
public:
    Product(const ExpressionPtr& left, const ExpressionPtr& right) : BinaryExpression(left, right) {}

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
};

/** Evaluates left, drops its value, then answers right's value. Joins two updates. */
class CommaExpression : public BinaryExpression
{
public:
    CommaExpression(const ExpressionPtr& left, const ExpressionPtr& right) : BinaryExpression(left, right) {}

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
};

/** Adds 1 (wrapping) to one meta value and answers 0; visits nothing. Counts trace depth. */
class IncrementMeta : public TrivialExpression
{
public:
    explicit IncrementMeta(int32_t index) : index(index) {}

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

    const int32_t index;
};

class AndExpr;
class ClockExpr;
class DeadlockExpr;
class NotDeadlockExpr;
class OrExpr;

/**
 * Walker of expression trees (post-order: operands are visited before the
 * node). Every visit does nothing by default. Variables, byte-code
 * expressions and IncrementMeta accept a visitor without visiting.
 */
class ExpressionVisitor
{
public:
    virtual ~ExpressionVisitor() = default;
    virtual void visitProduct(Product* e) { (void)e; }
    virtual void visitCommaExpression(CommaExpression* e) { (void)e; }
    virtual void visitConstant(Constant* e) { (void)e; }
    virtual void visitNotExpression(NotExpression* e) { (void)e; }
    virtual void visitDeadlockExpr(DeadlockExpr* e) { (void)e; }
    virtual void visitNotDeadlockExpr(NotDeadlockExpr* e) { (void)e; }
    virtual void visitClockExpr(ClockExpr* e) { (void)e; }
    virtual void visitAndExpr(AndExpr* e) { (void)e; }
    virtual void visitOrExpr(OrExpr* e) { (void)e; }
};

#endif
