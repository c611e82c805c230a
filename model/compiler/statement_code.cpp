// Byte code of function bodies: one visit per statement class.
#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/program.h"

using namespace VOSK;
using namespace VOSK::Constants;

// The function being compiled is the last entry of functions. Reaching a return statement with an
// expression and no open function is a Bug.
Symbol* Compiler::currentFunction() const
{
    if (functions.empty())
    {
        throw Bug("Statement outside a function");
    }
    return functions.back();
}

void Compiler::visitOptional(Statement* stat)
{
    if (stat != nullptr)
    {
        stat->accept(this);
    }
}

int32_t Compiler::visitEmptyStatement(EmptyStatement*)
{
    return 0;
}

int32_t Compiler::visitExprStatement(ExprStatement* stat)
{
    // generateCode leaves one stack entry and the POP drops it, so the statement leaves the stack
    // as deep as it found it.
    generateCode(stat->expr);
    program->emit(stat->expr.getPosition(), Program::POP);
    return 0;
}

int32_t Compiler::visitForStatement(ForStatement* stat)
{
    generateCode(stat->init);
    program->emit(stat->init.getPosition(), Program::POP);
    int32_t start = program->getAddress();
    generateValue(stat->cond);
    int32_t exit = program->getAddress();
    program->emit(stat->cond.getPosition(), Program::JMPZ, 0);
    visitOptional(stat->stat);
    generateCode(stat->step);
    program->emit(stat->step.getPosition(), Program::POP);
    program->emit(stat->step.getPosition(), Program::JMP, start);
    // The exit address is known only here, behind the backward jump. The operand follows its
    // opcode, so a JMPZ at 10 has its target patched at 11.
    program->patch(static_cast<uint32_t>(exit + 1), program->getAddress());
    return 0;
}

int32_t Compiler::visitIterationStatement(IterationStatement* stat)
{
    const position_t none;
    std::pair<int32_t, int32_t> range = rangeBounds(stat->symbol.getType());
    int32_t lower = range.first;
    int32_t upper = range.second;
    // This test must come before any code is emitted: the loop below checks its bound only after
    // the body, so an empty range would still run once.
    if (upper < lower)
    {
        return 0;
    }
    Symbol* i = currentScope->lookup(stat->symbol);
    if (i == nullptr)
    {
        throw Bug("Loop variable without a layout");
    }
    int32_t a = i->address();
    program->emit(none, Program::PUSH, a);
    program->emit(none, Program::PUSH, lower);
    program->emit(none, Program::STORE);
    int32_t start = program->getAddress();
    // The body must leave the stack balanced, because the LOAD after it has no PUSH of its own: it
    // reads through the address left by STORE on the first round and by INCREMENT on later ones.
    visitOptional(stat->stat);
    // Leave when i = upper, so i never steps past the bound (which may be
    // the largest integer).
    program->emit(none, Program::LOAD);
    // Adding the negated bound gives zero exactly at the last value: for 0 to 2 the sums are -2,
    // -1 and 0, so the body runs three times. The negation is done unsigned because negating the
    // smallest integer would overflow as a signed value.
    program->emit(none, Program::PUSH, static_cast<int32_t>(0u - static_cast<uint32_t>(upper)));
    program->emit(none, Program::PLUS);
    int32_t exit = program->getAddress();
    program->emit(none, Program::JMPZ, 0);
    program->emit(none, Program::PUSH, a);
    program->emit(none, Program::PUSH, 1);
    program->emit(none, Program::INCREMENT);
    program->emit(none, Program::JMP, start);
    program->patch(static_cast<uint32_t>(exit + 1), program->getAddress());
    return 0;
}

int32_t Compiler::visitWhileStatement(WhileStatement* stat)
{
    const position_t& at = stat->cond.getPosition();
    int32_t start = program->getAddress();
    generateValue(stat->cond);
    int32_t exit = program->getAddress();
    program->emit(at, Program::JMPZ, 0);
    visitOptional(stat->stat);
    program->emit(at, Program::JMP, start);
    program->patch(static_cast<uint32_t>(exit + 1), program->getAddress());
    return 0;
}

int32_t Compiler::visitDoWhileStatement(DoWhileStatement* stat)
{
    const position_t& at = stat->cond.getPosition();
    int32_t start = program->getAddress();
    visitOptional(stat->stat);
    generateValue(stat->cond);
    // JMPZ jumps on zero, so NOT turns a true condition into the 0 that goes back to start, and a
    // false one falls through. The target is already known and needs no patch.
    program->emit(at, Program::NOT);
    program->emit(at, Program::JMPZ, start);
    return 0;
}

int32_t Compiler::visitBlockStatement(BlockStatement* stat)
{
    // Locals are set afresh every time the block is entered.
    for (uint32_t k = 0; k < stat->frame.getSize(); ++k)
    {
        // A symbol whose type has no layout was never bound, so lookup gives null. Initialisers
        // run in frame order, so a later one can read an earlier local.
        Symbol* n = currentScope->lookup(stat->frame[static_cast<int32_t>(k)]);
        if (n != nullptr && n->initialised)
        {
            initialiseLocal(n, n->expression.empty() ? defaultInitialiser(n) : n->expression);
        }
    }
    for (Statement* s : stat->stats)
    {
        s->accept(this);
    }
    return 0;
}

void Compiler::initialiseLocal(Symbol* n, expression_t e)
{
    const position_t& at = e.getPosition();
    program->emit(at, Program::PUSH, n->address());
    generateValue(e);
    if (n->type.is(BOOL) && !e.getType().is(BOOL))
    {
        // Two NOTs turn an integer into a truth value: 7 becomes 0 and then 1, while 0 becomes 1
        // and then 0.
        program->emit(at, Program::NOT);
        program->emit(at, Program::NOT);
    }
    program->emit(at, Program::STOREN, static_cast<int32_t>(n->size));
    program->emit(at, Program::POP);
}

int32_t Compiler::visitSwitchStatement(SwitchStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitCaseStatement(CaseStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitDefaultStatement(DefaultStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitIfStatement(IfStatement* stat)
{
    const position_t& at = stat->cond.getPosition();
    generateValue(stat->cond);
    int32_t j = program->getAddress();
    program->emit(at, Program::JMPZ, 0);
    visitOptional(stat->trueCase);
    if (stat->falseCase == nullptr)
    {
        program->patch(static_cast<uint32_t>(j + 1), program->getAddress());
        return 0;
    }
    int32_t k = program->getAddress();
    program->emit(at, Program::JMP, 0);
    // Patched after the JMP is emitted, so a false condition skips it: with the JMP at 20 and its
    // operand at 21, the else branch starts at 22.
    program->patch(static_cast<uint32_t>(j + 1), program->getAddress());
    visitOptional(stat->falseCase);
    program->patch(static_cast<uint32_t>(k + 1), program->getAddress());
    return 0;
}

int32_t Compiler::visitBreakStatement(BreakStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitContinueStatement(ContinueStatement*)
{
    throw Bug("Not implemented");
}

int32_t Compiler::visitReturnStatement(ReturnStatement* stat)
{
    if (!stat->expr.empty())
    {
        Symbol* f = currentFunction();
        const position_t& at = stat->expr.getPosition();
        // The destination goes on the stack first, since STORE and ASSIGNN expect it beneath the
        // value.
        program->emit(at, Program::LID, f->returnSlot);
        type_t result = f->type[0];
        if (result.is(BOOL) && !stat->expr.getType().is(BOOL))
        {
            // A bool result holds 0 or 1.
            generateValue(stat->expr);
            program->emit(at, Program::NOT);
            program->emit(at, Program::NOT);
            program->emit(at, Program::STORE);
        }
        else
        {
            // When generateCode returns a symbol, its size becomes the operand of ASSIGNN; null
            // means a single value, which STORE writes.
            Symbol* r = generateCode(stat->expr);
            if (r != nullptr)
            {
                program->emit(at, Program::ASSIGNN, static_cast<int32_t>(r->size));
            }
            else
            {
                program->emit(at, Program::STORE);
            }
        }
    }
    program->emit(position_t(), Program::RETURN);
    return 0;
}
