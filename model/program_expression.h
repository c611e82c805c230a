#ifndef MODEL_PROGRAM_EXPRESSION_H
#define MODEL_PROGRAM_EXPRESSION_H

#include <cstdint>

#include "model/expression.h"
#include "model/program.h"

/** A compiled integer expression: the byte code of a Program from a start
 * address to its halt. Its value is the word left on top of the stack, 0
 * when the code leaves nothing above the bottom word. */
class ProgramExpression : public TrivialExpression
{
public:
    ProgramExpression(const base::Pointer<Program>& program, int32_t start)
        : program(program), start(start) {}

    /** Visitors never look inside byte code. */
    void accept(ExpressionVisitor& visitor) override;
    /** Runs the code on the state; evaluation errors pass unchanged. */
    int32_t evaluate(PublicState* state) override;

    const base::Pointer<Program> program;
    const int32_t start;
};

#endif
