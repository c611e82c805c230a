/*
 * Evaluates, negates and walks the clock-free expression nodes. A parent hands the same state to
 * its operands in turn, so what one writes the next can read. Composite nodes refuse operands that
 * involve clocks when built, so evaluation can treat operand results as plain integers.
 */
#include "model/expression.h"

#include "foundation/exceptions.h"

ExpressionPtr TrivialExpression::negate()
{
    return ExpressionPtr(new NotExpression(this));
}

void TrivialExpression::normalise(NormalForm& out)
{
    // The 1 is the conjunct's length: this appends a vector holding one handle to this node.
    out.emplace_back(1, ExpressionPtr(this));
}

void Constant::accept(ExpressionVisitor& visitor)
{
    visitor.visitConstant(this);
}

int32_t Constant::evaluate(PublicState* state)
{
    (void)state;
    return value;
}

NotExpression::NotExpression(const ExpressionPtr& operand) : operand(operand)
{
    if (!operand->trivial)
    {
        // The member handle releases the operand as the exception leaves.
        throw Bug("NotExpression used with non-trivial expression.");
    }
}

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(this);
}

ExpressionPtr NotExpression::negate()
{
    // Keeps the truth, not the number: with operand 5 this node gives 0, and its negation gives 5,
    // not 1.
    return operand;
}

int32_t NotExpression::evaluate(PublicState* state)
{
    return operand->evaluate(state) == 0 ? 1 : 0;
}

BinaryExpression::BinaryExpression(const ExpressionPtr& left, const ExpressionPtr& right) : left(left), right(right)
{
    if (!left->trivial || !right->trivial)
    {
        throw Bug("BinaryExpression used with non-trivial expressions.");
    }
}

void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(this);
}

int32_t Product::evaluate(PublicState* state)
{
    // Separate statements fix the order; within one product C++ could evaluate either operand
    // first.
    const uint32_t a = uint32_t(left->evaluate(state));
    const uint32_t b = uint32_t(right->evaluate(state));
    return int32_t(a * b);  // wraps like the machine multiplication, without signed overflow
}

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitCommaExpression(this);
}

int32_t CommaExpression::evaluate(PublicState* state)
{
    left->evaluate(state);
    return right->evaluate(state);
}

void IncrementMeta::accept(ExpressionVisitor& visitor)
{
    (void)visitor;
}

int32_t IncrementMeta::evaluate(PublicState* state)
{
    int32_t& meta = state->getMetaVariables()[index];
    // Unsigned addition takes 2147483647 to -2147483648 without signed overflow.
    meta = int32_t(uint32_t(meta) + 1u);
    return 0;
}
