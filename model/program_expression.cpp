#include "model/program_expression.h"

void ProgramExpression::accept(ExpressionVisitor&)
{
}

int32_t ProgramExpression::evaluate(PublicState* state)
{
    const int32_t top = program->execute(state, start);
    return top == 0 ? 0 : program->getStack()[top];
}
