// Byte code of expressions: values, addresses, assignments, calls,
// quantifiers and clock tests; compile-time evaluation.
#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include <boost/format.hpp>

#include "foundation/exceptions.h"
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

// Negation in 32-bit two's complement without signed overflow.
int32_t negated(int32_t v)
{
    // Unsigned subtraction wraps by definition, so INT_MIN maps to itself. The array index code in
    // generateCode relies on this: it adds the negated lower bound, and that wrapping sum still
    // gives the right zero-based index.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

// Searches the whole tree below e, so a call buried in an index or a conditional counts too.
// generateCall uses the answer to choose between storing arguments one by one and evaluating them
// all first.
bool containsCall(const expression_t& e)
{
    if (e.empty())
    {
        return false;
    }
    if (e.getKind() == FUNCTION_CALL)
    {
        return true;
    }
    for (uint32_t i = 0; i < e.getSize(); ++i)
    {
        if (containsCall(e[i]))
        {
            return true;
        }
    }
    return false;
}

// Covers the kinds that generateCode passes on after pushing both operands. MINUS is absent
// because it is emitted as UMINUS followed by PLUS; -1 stands for a kind without a single opcode.
int32_t binaryOpcode(kind_t kind)
{
    switch (kind)
    {
    case PLUS: return Program::PLUS;
    case MULT: return Program::MULT;
    case DIV: return Program::DIV;
    case MOD: return Program::MOD;
    case BIT_AND: return Program::BAND;
    case BIT_OR: return Program::BOR;
    case BIT_XOR: return Program::BXOR;
    case LEFT_SHIFT: return Program::BLSH;
    case RIGHT_SHIFT: return Program::BRSH;
    case MIN: return Program::MIN;
    case MAX: return Program::MAX;
    default: return -1;
    }
}

// ASSIGN_PLUS and ASSIGN_MINUS have no entry, since generateAssignment returns through its
// INCREMENT path before it asks for an opcode here.
int32_t compoundOpcode(kind_t kind)
{
    switch (kind)
    {
    case ASSIGN_DIV: return Program::DIV;
    case ASSIGN_MOD: return Program::MOD;
    case ASSIGN_MULT: return Program::MULT;
    case ASSIGN_AND: return Program::BAND;
    case ASSIGN_OR: return Program::BOR;
    case ASSIGN_XOR: return Program::BXOR;
    case ASSIGN_LEFT_SHIFT: return Program::BLSH;
    case ASSIGN_RIGHT_SHIFT: return Program::BRSH;
    default: return -1;
    }
}

}  // namespace

// Bounds are expressions, so each is compiled and run through evaluate, which then drops the code
// and the statics it added. That makes the method usable in the middle of generating other code. A
// type that is not a RANGE gets all 32-bit values.
std::pair<int32_t, int32_t> Compiler::rangeBounds(const type_t& type)
{
    if (!type.is(RANGE))
    {
        return {INT_MIN, INT_MAX};
    }
    std::pair<expression_t, expression_t> bounds = type.getRange();
    return {evaluate(bounds.first), evaluate(bounds.second)};
}

// generateCode leaves either an address and returns its layout node, or leaves the value and
// returns null. This wrapper settles the difference: LOADN replaces an address by the words stored
// there, one for an integer and n->size of them for a record or array.
void Compiler::generateValue(const expression_t& e)
{
    Symbol* n = generateCode(e);
    if (n != nullptr)
    {
        program->emit(e.getPosition(), Program::LOADN, static_cast<int32_t>(n->size));
    }
}

// For places that need an address, such as an assignment target or an indexed array. An expression
// that yields a plain value here is an internal error, not a user error, hence Bug.
Symbol* Compiler::generateReference(const expression_t& e)
{
    Symbol* n = generateCode(e);
    if (n == nullptr)
    {
        throw Bug("Expression does not evaluate to a reference");
    }
    return n;
}

Symbol* Compiler::generateIdentifier(const expression_t& e)
{
    Symbol* n = currentScope->lookup(e.getSymbol());
    if (n == nullptr)
    {
        throw Bug("Identifier without a layout: " + e.toString());
    }
    const position_t& at = e.getPosition();
    program->emit(at, Program::PUSH, n->address());
    // A reference's own cell holds the address of what it refers to. LOAD fetches that address and
    // firstChild is the layout of the target, so callers treat references and ordinary variables
    // alike.
    if (n->reference)
    {
        program->emit(at, Program::LOAD);
        n = n->firstChild.getPointer();
    }
    return n;
}

// The returned node tells the caller what is on the stack: null means the value itself, otherwise
// the top word is an address and the node describes the cells there. A caller that ignores the
// difference would compute with an address as if it were a value, which is why operands go through
// generateValue.
Symbol* Compiler::generateCode(const expression_t& e)
{
    const position_t& at = e.getPosition();
    // Every expression node passes here, so code that grows without bound
    // (quantifiers nested over large ranges, large guards on many select
    // edges) stops within one node of the limit.
    if (program->size() > limits().codeWords)
    {
        throw CompileError(tooLarge(limits().codeWords, "words of byte code"), at.start, at.end);
    }
    kind_t kind = e.getKind();
    switch (kind)
    {
    // Short circuit: the left value is copied and JMPZ consumes the copy. If it is zero, the
    // original stays as the result and the right side is skipped; otherwise AND combines both. The
    // jump operand is the word after the opcode, hence the patch at j + 1.
    case AND:
    {
        generateValue(e[0]);
        program->emit(at, Program::COPY);
        int32_t j = program->getAddress();
        program->emit(at, Program::JMPZ, 0);
        generateValue(e[1]);
        program->emit(at, Program::AND);
        program->patch(static_cast<uint32_t>(j + 1), program->getAddress());
        return nullptr;
    }
    // Built as not (not a and not b), so that JMPZ can serve here too. With a = 1, NOT gives 0,
    // the jump skips b, and the final NOT turns 0 into 1. The patch must come before that last
    // NOT, because both paths need it.
    case OR:
    {
        generateValue(e[0]);
        program->emit(at, Program::NOT);
        program->emit(at, Program::COPY);
        int32_t j = program->getAddress();
        program->emit(at, Program::JMPZ, 0);
        generateValue(e[1]);
        program->emit(at, Program::NOT);
        program->emit(at, Program::AND);
        program->patch(static_cast<uint32_t>(j + 1), program->getAddress());
        program->emit(at, Program::NOT);
        return nullptr;
    }
    case FORALL:
    case EXISTS:
        generateQuantifier(e);
        return nullptr;
    default:
        break;
    }

    // Connectives and quantifiers were dealt with above because generateClockTest accepts
    // comparisons and nothing else. What remains with a guard type that is not integral compares
    // clocks and cannot use the integer opcodes below.
    type_t type = e.getType();
    if (type.isGuard() && !type.isIntegral())
    {
        generateClockTest(e);
        return nullptr;
    }

    switch (kind)
    {
    case CONSTANT:
        program->emit(at, Program::PUSH, e.getValue());
        return nullptr;
    case PLUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case LEFT_SHIFT:
    case RIGHT_SHIFT:
    case MIN:
    case MAX:
        generateValue(e[0]);
        generateValue(e[1]);
        program->emit(at, binaryOpcode(kind));
        return nullptr;
    // a - b is computed as a + (-b). The operands stay in source order, so side effects in a
    // happen before those in b.
    case MINUS:
        generateValue(e[0]);
        generateValue(e[1]);
        program->emit(at, Program::UMINUS);
        program->emit(at, Program::PLUS);
        return nullptr;
    case LT:
    case LE:
        generateValue(e[0]);
        generateValue(e[1]);
        program->emit(at, kind == LT ? Program::LT : Program::LE);
        return nullptr;
    // a >= b is emitted as not (a < b), and a > b as not (a <= b). Swapping the operands instead
    // would change the order in which their side effects run.
    case GE:
    case GT:
        generateValue(e[0]);
        generateValue(e[1]);
        program->emit(at, kind == GE ? Program::LT : Program::LE);
        program->emit(at, Program::NOT);
        return nullptr;
    case EQ:
    case NEQ:
    {
        // Integers and scalars are compared by value. Other types, such as records and arrays, are
        // compared in place: both addresses are pushed and COMPAREN gets the number of words,
        // taken from the left operand's layout.
        type_t left = e[0].getType();
        if (left.isIntegral() || left.is(SCALAR))
        {
            generateValue(e[0]);
            generateValue(e[1]);
            program->emit(at, Program::EQ);
        }
        else
        {
            Symbol* n = generateReference(e[0]);
            generateReference(e[1]);
            program->emit(at, Program::COMPAREN, static_cast<int32_t>(n->size));
        }
        if (kind == NEQ)
        {
            program->emit(at, Program::NOT);
        }
        return nullptr;
    }
    case NOT:
        generateValue(e[0]);
        program->emit(at, Program::NOT);
        return nullptr;
    case UNARY_MINUS:
        generateValue(e[0]);
        program->emit(at, Program::UMINUS);
        return nullptr;
    case SYNC:
        // A channel's value is its id: a send is the id, a receive its negation.
        generateValue(e[0]);
        if (e.getSync() == 0)
        {
            program->emit(at, Program::UMINUS);
        }
        return nullptr;
    case LIST:
        generateList(e);
        return nullptr;
    case IDENTIFIER:
        return generateIdentifier(e);
    // The lower bound is subtracted first, so ARRAY receives a zero-based index. For bounds 2 to 5
    // and index 4 the code pushes 4, adds -2, and hands 2 to ARRAY with count 4 and the element
    // size. The element's node is returned so that further indexing or member access can continue
    // from it.
    case ARRAY:
    {
        Symbol* n = generateReference(e[0]);
        generateValue(e[1]);
        program->emit(at, Program::PUSH, negated(n->lower));
        program->emit(at, Program::PLUS);
        // The layout refuses arrays whose count leaves 32 bits.
        int64_t count = static_cast<int64_t>(n->upper) - n->lower + 1;
        Symbol* element = n->firstChild.getPointer();
        program->emit(at, Program::ARRAY, static_cast<int32_t>(count), static_cast<int32_t>(element->size));
        return element;
    }
    case DOT:
    {
        Symbol* r = generateReference(e[0]);
        Symbol* m = r->findMember(static_cast<uint32_t>(e.getIndex()));
        if (m == nullptr)
        {
            throw Bug("Member without a layout: " + e.toString());
        }
        program->emit(at, Program::PUSH, m->offset);
        program->emit(at, Program::PLUS);
        // A member that is a reference stores an address, so one more LOAD is needed to reach the
        // cells it refers to, as in generateIdentifier.
        if (m->reference)
        {
            program->emit(at, Program::LOAD);
            m = m->firstChild.getPointer();
        }
        return m;
    }
    // The left side runs for its effects and its single word is popped. This depends on
    // expressions leaving a word even when they have no result, which is why generateCall pushes 0
    // for a void function.
    case COMMA:
        generateCode(e[0]);
        program->emit(at, Program::POP);
        return generateCode(e[1]);
    case INLINE_IF:
        return generateConditional(e);
    case ASSIGN:
    case ASSIGN_PLUS:
    case ASSIGN_MINUS:
    case ASSIGN_DIV:
    case ASSIGN_MOD:
    case ASSIGN_MULT:
    case ASSIGN_AND:
    case ASSIGN_OR:
    case ASSIGN_XOR:
    case ASSIGN_LEFT_SHIFT:
    case ASSIGN_RIGHT_SHIFT:
        return generateAssignment(e);
    case PRE_INCREMENT:
    case PRE_DECREMENT:
    {
        // STORE takes an address and a value and leaves the address behind. The copy made here is
        // used up by LOAD, the original by STORE, and what remains designates the updated
        // variable.
        Symbol* n = generateReference(e[0]);
        program->emit(at, Program::COPY);
        program->emit(at, Program::LOAD);
        program->emit(at, Program::PUSH, kind == PRE_INCREMENT ? 1 : -1);
        program->emit(at, Program::PLUS);
        program->emit(at, Program::STORE);
        return n;
    }
    case POST_INCREMENT:
    case POST_DECREMENT:
        // The old value must survive as the result. For a cell at address 7 holding 5 the stack
        // goes 7, then 7 5, then after SWAP 5 7, then 5 7 6 before STORE. STORE leaves 5 7 and POP
        // leaves 5, a value and not a place, so null is returned.
        generateReference(e[0]);
        program->emit(at, Program::COPY);
        program->emit(at, Program::LOAD);
        program->emit(at, Program::SWAP);
        program->emit(at, Program::COPY);
        program->emit(at, Program::LOAD);
        program->emit(at, Program::PUSH, kind == POST_INCREMENT ? 1 : -1);
        program->emit(at, Program::PLUS);
        program->emit(at, Program::STORE);
        program->emit(at, Program::POP);
        return nullptr;
    case FUNCTION_CALL:
        return generateCall(e);
    default:
        throw Bug("Cannot build expression");
    }
}

// Leaves the elements' words on the stack in order, nested lists and records spread out by
// generateValue, ready for STOREN or for evaluateInto.
void Compiler::generateList(const expression_t& e)
{
    type_t type = e.getType();
    if (type.is(ARRAY))
    {
        std::pair<int32_t, int32_t> bounds = rangeBounds(type.getArraySize());
        // 64-bit arithmetic, because bounds spanning all 32-bit values give a count of 4294967296.
        // For bounds 0 to 3 the list must have exactly 4 elements.
        int64_t count = static_cast<int64_t>(bounds.second) - bounds.first + 1;
        if (count != static_cast<int64_t>(e.getSize()))
        {
            const position_t& at = e.getPosition();
            throw CompileError("$Wrong_number_of_elements_in_array_initialiser", at.start, at.end);
        }
    }
    for (uint32_t i = 0; i < e.getSize(); ++i)
    {
        generateValue(e[i]);
    }
}

// Both branches must leave the same kind of thing, an address or a value, but that is known only
// once both have been generated. Three words are therefore reserved after the first branch: room
// for a LOAD and a JMP with its operand, filled in at the end.
Symbol* Compiler::generateConditional(const expression_t& e)
{
    const position_t& at = e.getPosition();
    generateValue(e[0]);
    int32_t j = program->getAddress();
    program->emit(at, Program::JMPZ, 0);
    Symbol* ra = generateCode(e[1]);
    int32_t r = program->reserve(at, 3);
    // Must follow the reservation, so that a false condition lands behind the three reserved
    // words, at the start of the second branch.
    program->patch(static_cast<uint32_t>(j + 1), program->getAddress());
    Symbol* rb = generateCode(e[2]);
    uint32_t reserved = static_cast<uint32_t>(r);
    if (ra != nullptr && rb == nullptr)
    {
        // The first branch left an address, the second a value: load the
        // first one's value before jumping over the second.
        program->patch(reserved, Program::LOAD);
        program->patch(reserved + 1, Program::JMP);
        program->patch(reserved + 2, program->getAddress());
        return nullptr;
    }
    if (ra == nullptr && rb != nullptr)
    {
        // This LOAD belongs to the second branch alone. The jump target is taken after it is
        // emitted; taken earlier, it would make the first branch's value be loaded as if it were
        // an address.
        program->emit(at, Program::LOAD);
        program->patch(reserved, Program::JMP);
        program->patch(reserved + 1, program->getAddress());
        return nullptr;
    }
    // Both branches agree, so no LOAD is needed. The jump uses two of the reserved words and
    // execution never falls through to the third.
    program->patch(reserved, Program::JMP);
    program->patch(reserved + 1, program->getAddress());
    return ra;
}

// The target's address is pushed before the right side is evaluated and is left on the stack by
// the storing instruction. The node n returned with it lets an assignment be used as a place
// itself, for example as the target of another assignment.
Symbol* Compiler::generateAssignment(const expression_t& e)
{
    const position_t& at = e.getPosition();
    kind_t kind = e.getKind();
    expression_t left = e[0];
    expression_t right = e[1];
    type_t lt = left.getType();
    Symbol* n = generateReference(left);
    if (kind == ASSIGN)
    {
        if (lt.is(INT) || lt.is(SCALAR) || lt.is(CLOCK))
        {
            generateValue(right);
            program->emit(at, Program::STORE);
        }
        else if (lt.is(BOOL))
        {
            // Any non-zero value is stored as 1.
            generateValue(right);
            if (e.getType().is(BOOL) || !right.getType().is(BOOL))
            {
                program->emit(at, Program::NOT);
                program->emit(at, Program::NOT);
            }
            program->emit(at, Program::STORE);
        }
        else if (lt.is(RECORD) || lt.is(ARRAY))
        {
            // The right side may leave one address, as a variable does, or all its words, as a
            // list does. ASSIGNN copies the words from the address; STOREN takes them from the
            // stack, where they lie above the target's address.
            Symbol* r = generateCode(right);
            program->emit(at, r != nullptr ? Program::ASSIGNN : Program::STOREN, static_cast<int32_t>(n->size));
        }
        else
        {
            throw Bug("Not supported");
        }
        return n;
    }
    if (kind == ASSIGN_PLUS || kind == ASSIGN_MINUS)
    {
        // INCREMENT takes the address and the amount, so no separate load of the old value is
        // emitted; subtraction adds the negated amount.
        generateValue(right);
        if (kind == ASSIGN_MINUS)
        {
            program->emit(at, Program::UMINUS);
        }
        program->emit(at, Program::INCREMENT);
        return n;
    }
    // The address is copied because LOAD uses one up and STORE needs the other. For x = 6 and x *=
    // 7 the stack runs address, 6, then address, 6, 7, then address, 42.
    program->emit(at, Program::COPY);
    program->emit(at, Program::LOAD);
    generateValue(right);
    program->emit(at, compoundOpcode(kind));
    if (lt.is(BOOL))
    {
        program->emit(at, Program::NOT);
        program->emit(at, Program::NOT);
    }
    program->emit(at, Program::STORE);
    return n;
}

// The stack holds the function's base address from the first step until CALL. Everything between
// must leave it there: each stored argument is popped again, and setReturnDestination works on a
// copy.
Symbol* Compiler::generateCall(const expression_t& e)
{
    const position_t& at = e.getPosition();
    Symbol* f = generateReference(e[0]);
    Symbol* r = f->firstChild.getPointer();
    if (r == nullptr)
    {
        throw Bug("Function without a result node");
    }
    bool hasResult = !r->type.is(VOID_TYPE);
    // The result cells are about to be appended, so their address is the table size before
    // declareStatic. Each call expression has its own result cells, so in f(1) + f(2) the second
    // call does not overwrite the first one's result.
    int32_t n = static_cast<int32_t>(variables->size());
    if (hasResult)
    {
        declareStatic("return ", r);
    }
    // Writes n, the address of this call's result cells, into the word at base + 1. Expects the
    // function's base address on top of the stack and leaves it there.
    auto setReturnDestination = [&]() {
        program->emit(at, Program::COPY);
        program->emit(at, Program::PUSH, 1);
        program->emit(at, Program::PLUS);
        program->emit(at, Program::PUSH, n);
        program->emit(at, Program::STORE);
        program->emit(at, Program::POP);
    };

    std::vector<Symbol*> parameters;
    // The parameters are the siblings after the result node. Collection stops at the number of
    // arguments, e[0] being the function itself, so siblings that follow are not mistaken for
    // parameters.
    for (Symbol* p = r->nextSibling.getPointer(); p != nullptr && parameters.size() + 1 < e.getSize();
         p = p->nextSibling.getPointer())
    {
        parameters.push_back(p);
    }
    if (parameters.size() + 1 != e.getSize())
    {
        throw Bug("Call with more arguments than parameters");
    }

    // Parameters, locals and the return destination are statics shared by
    // every call of the function. When an argument itself calls a function,
    // that call may reach this function and overwrite what was already
    // stored for this call; then every argument is evaluated first and
    // stored afterwards.
    bool nested = false;
    for (uint32_t i = 1; i < e.getSize(); ++i)
    {
        nested = nested || containsCall(e[i]);
    }

    if (!nested)
    {
        // Can be set first here, because no argument contains a call that might replace it.
        if (hasResult)
        {
            setReturnDestination();
        }
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            Symbol* p = parameters[i];
            expression_t argument = e[static_cast<uint32_t>(i + 1)];
            const position_t& pat = argument.getPosition();
            // The parameter's address is derived from the base on the stack. After the store that
            // address is left on top, and the POP at the end of the round brings the base back for
            // the next argument.
            program->emit(pat, Program::COPY);
            program->emit(pat, Program::PUSH, p->offset);
            program->emit(pat, Program::PLUS);
            if (!p->reference && p->type.is(BOOL) && !argument.getType().is(BOOL))
            {
                // A bool parameter holds 0 or 1, also when given a variable.
                generateValue(argument);
                program->emit(pat, Program::NOT);
                program->emit(pat, Program::NOT);
                program->emit(pat, Program::STORE);
            }
            else
            {
                Symbol* a = generateCode(argument);
                if (p->reference && a != nullptr)
                {
                    program->emit(pat, Program::STORE);
                }
                else if (p->reference)
                {
                    // A reference needs an address, but the argument left a value. The value is
                    // put in a fresh static at t: the first STORE writes it there and leaves t,
                    // the second writes t into the parameter.
                    int32_t t = static_cast<int32_t>(variables->size());
                    variables->addStatic("", INT_MIN, INT_MAX);
                    program->emit(pat, Program::PUSH, t);
                    program->emit(pat, Program::SWAP);
                    program->emit(pat, Program::STORE);
                    program->emit(pat, Program::STORE);
                }
                else if (a != nullptr)
                {
                    program->emit(pat, Program::ASSIGNN, static_cast<int32_t>(p->size));
                }
                else
                {
                    program->emit(pat, Program::STORE);
                }
            }
            program->emit(pat, Program::POP);
        }
    }
    else
    {
        // One word per argument: an address for a reference or a record
        // value, else the value itself.
        std::vector<bool> copyFrom(parameters.size(), false);
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            Symbol* p = parameters[i];
            expression_t argument = e[static_cast<uint32_t>(i + 1)];
            const position_t& pat = argument.getPosition();
            // Normalised to 0 or 1 before it waits on the stack, so the storing loop can treat it
            // like any other single word.
            if (!p->reference && p->type.is(BOOL) && !argument.getType().is(BOOL))
            {
                generateValue(argument);
                program->emit(pat, Program::NOT);
                program->emit(pat, Program::NOT);
                continue;
            }
            Symbol* a = generateCode(argument);
            if (p->reference && a == nullptr)
            {
                // Same temporary as in the direct case, but STORE leaves t on the stack, and that
                // address is the word kept for this argument.
                int32_t t = static_cast<int32_t>(variables->size());
                variables->addStatic("", INT_MIN, INT_MAX);
                program->emit(pat, Program::PUSH, t);
                program->emit(pat, Program::SWAP);
                program->emit(pat, Program::STORE);
            }
            else if (!p->reference && a != nullptr)
            {
                // A single word is loaded at once, so a later argument that changes the variable
                // does not alter it. A larger value is represented by its address, and copyFrom
                // makes the storing loop copy from there.
                if (p->size == 1)
                {
                    program->emit(pat, Program::LOAD);
                }
                else
                {
                    copyFrom[i] = true;
                }
            }
            else if (!p->reference && p->size != 1)
            {
                throw Bug("Call argument of several words");
            }
        }
        // The last argument is on top of the stack, so storing runs backwards. For two arguments
        // the stack is base, a1, a2: a2 is stored and popped, then a1, which leaves the base.
        for (size_t i = parameters.size(); i-- > 0;)
        {
            Symbol* p = parameters[i];
            const position_t& pat = e[static_cast<uint32_t>(i + 1)].getPosition();
            // The absolute address is used because the function's base lies beneath the arguments
            // still waiting. SWAP puts the address below the value, the order STORE and ASSIGNN
            // expect.
            program->emit(pat, Program::PUSH, p->address());
            program->emit(pat, Program::SWAP);
            if (copyFrom[i])
            {
                program->emit(pat, Program::ASSIGNN, static_cast<int32_t>(p->size));
            }
            else
            {
                program->emit(pat, Program::STORE);
            }
            program->emit(pat, Program::POP);
        }
        // Set after the arguments have run: one of them may have called this same function and
        // left its own destination there.
        if (hasResult)
        {
            setReturnDestination();
        }
    }

    program->emit(at, Program::CALL);
    if (!hasResult)
    {
        // A placeholder, so that a void call also leaves one word for COMMA or another consumer to
        // pop.
        program->emit(at, Program::PUSH, 0);
        return nullptr;
    }
    program->emit(at, Program::PUSH, n);
    return r;
}

// Unrolls the quantifier into one copy of the body per value, with the bound variable replaced by
// a constant, and stops at the first instance that decides the result. For forall over 0 to 2,
// instances 0 and 1 jump to the decided part when false; if neither does, the value of instance 2
// is the result.
void Compiler::generateQuantifier(const expression_t& e)
{
    const position_t& at = e.getPosition();
    bool forall = e.getKind() == FORALL;
    symbol_t bound = e[0].getSymbol();
    std::pair<int32_t, int32_t> range = rangeBounds(bound.getType());
    // 64 bits keep both the instance count and the loop variable from overflowing when the bounds
    // lie near the ends of the 32-bit range.
    int64_t lower = range.first;
    int64_t upper = range.second;
    if (upper < lower)
    {
        // Over an empty range forall is true and exists is false.
        program->emit(at, Program::PUSH, forall ? 1 : 0);
        return;
    }
    if (upper - lower + 1 > maxQuantifierInstances)
    {
        throw CompileError("Quantifier expands to more than 1048576 instances", at.start, at.end);
    }
    std::vector<int32_t> jumps;
    for (int64_t v = lower; v < upper; ++v)
    {
        generateValue(substitute(e[1], bound, static_cast<int32_t>(v)));
        if (!forall)
        {
            // exists is decided by a true instance, so the value is inverted to let the same JMPZ
            // catch it.
            program->emit(at, Program::NOT);
        }
        jumps.push_back(program->getAddress());
        program->emit(at, Program::JMPZ, 0);
    }
    generateValue(substitute(e[1], bound, static_cast<int32_t>(upper)));
    int32_t end = program->getAddress();
    // Skips the decided part, which would otherwise push a second word on top of the last
    // instance's value.
    program->emit(at, Program::JMP, 0);
    int32_t decided = program->getAddress();
    program->emit(at, Program::PUSH, forall ? 0 : 1);
    for (int32_t j : jumps)
    {
        program->patch(static_cast<uint32_t>(j + 1), decided);
    }
    program->patch(static_cast<uint32_t>(end + 1), program->getAddress());
}

// Brings a comparison into the form x - y ~ c. The right side is split with opposite sign: x + 2 <
// 5 gives c = -2 + 5, thus x < 3, and x <= y + 3 gives x - y <= 3.
void Compiler::generateClockTest(const expression_t& e)
{
    ClockSplit split;
    splitClockTerms(split, e[0], true);
    splitClockTerms(split, e[1], false);
    switch (e.getKind())
    {
    case LT:
    case LE:
        emitClockTest(split.x, split.y, false, split.c, e.getKind() == LT);
        break;
    case EQ:
        // Equality is two non-strict upper bounds, x - y <= c and y - x <= -c, joined by AND.
        // Clocks and bound are therefore generated twice.
        emitClockTest(split.x, split.y, false, split.c, false);
        emitClockTest(split.y, split.x, true, split.c, false);
        program->emit(position_t(), Program::AND);
        break;
    case GE:
    case GT:
        // A lower bound is turned round into an upper one: x >= 5 becomes 0 - x <= -5, with the
        // clocks swapped and the bound negated.
        emitClockTest(split.y, split.x, true, split.c, e.getKind() == GT);
        break;
    default:
        throw Bug(boost::format("Cannot normalise %1%") % e.toString());
    }
}

// Pushes x, y and the bound in that order for CEXPR, whose operand tells strict from non-strict. A
// missing clock or bound counts as 0, so the stack layout is the same for one clock as for two.
void Compiler::emitClockTest(expression_t x, expression_t y, bool negateBound, expression_t bound, bool strict)
{
    const position_t none;
    for (const expression_t& clock : {x, y})
    {
        if (clock.empty())
        {
            program->emit(none, Program::PUSH, 0);
        }
        else
        {
            generateValue(clock);
        }
    }
    if (bound.empty())
    {
        program->emit(none, Program::PUSH, 0);
    }
    else
    {
        generateValue(bound);
        if (negateBound)
        {
            program->emit(none, Program::UMINUS);
        }
    }
    program->emit(none, Program::CEXPR, strict ? 1 : 0);
}

// Walks sums and differences, flipping the sign for the right side of a MINUS. Clock terms go to x
// when positive and to y when negative; each slot holds one term, so the comparison may have at
// most one clock of each sign.
void Compiler::splitClockTerms(ClockSplit& split, expression_t e, bool positive)
{
    if (!e.getType().is(INT))
    {
        switch (e.getKind())
        {
        case PLUS:
            splitClockTerms(split, e[0], positive);
            splitClockTerms(split, e[1], positive);
            return;
        case MINUS:
            splitClockTerms(split, e[0], positive);
            splitClockTerms(split, e[1], !positive);
            return;
        default:
            (positive ? split.x : split.y) = e;
            return;
        }
    }
    // c collects the right-hand side of x - y ~ c.
    type_t integer = type_t::createPrimitive(INT);
    const position_t none;
    if (split.c.empty())
    {
        // An integer term moves to the other side and so changes sign: a positive one is
        // subtracted from c, a negative one added. The first term has no c to join and starts it.
        split.c = positive ? expression_t::createUnary(UNARY_MINUS, e, none, integer) : e;
    }
    else
    {
        split.c = expression_t::createBinary(positive ? MINUS : PLUS, split.c, e, none, integer);
    }
}

// Returns a tree with every use of s replaced by a constant that keeps the use's position for
// messages. Inner nodes are cloned before their children are replaced, since generateQuantifier
// substitutes into the same body again for the next value.
expression_t Compiler::substitute(expression_t e, const symbol_t& s, int32_t value)
{
    if (e.empty())
    {
        return e;
    }
    if (e.getKind() == IDENTIFIER && e.getSymbol() == s)
    {
        return expression_t::createConstant(value, e.getPosition());
    }
    if (e.getSize() == 0)
    {
        return e;
    }
    expression_t copy = e.clone();
    for (uint32_t i = 0; i < e.getSize(); ++i)
    {
        copy[i] = substitute(e[i], s, value);
    }
    return copy;
}

// The code stays in the program and the returned object starts it at address a; HALT ends the run.
// generateCode suffices here, as the update is run for its effects and an address left on the
// stack need not be loaded.
base::Pointer<ProgramExpression> Compiler::compileUpdate(const expression_t& e)
{
    int32_t a = program->getAddress();
    generateCode(e);
    program->emit(e.getPosition(), Program::HALT);
    if (compileOnlySwitch())
    {
        std::set<int32_t> reads;
        std::set<int32_t> writes;
        analyser->collectReadPositions(e, reads);
        analyser->collectWritePositions(e, writes);
        addExpressionLine(a, reads, writes, e);
    }
    return new ProgramExpression(program, a);
}

int32_t Compiler::runCompileTime(int32_t start)
{
    // One run may take the step limit, all runs of the compilation the
    // compile-time budget: a set of many instances each evaluating a long
    // loop would otherwise take hours.
    // Properties compiled later have their runs limited one by one.
    const uint64_t budget = limits().compileSteps;
    // Written as a comparison first because the numbers are unsigned: with a budget of 1000 and
    // 1200 steps charged, a plain subtraction would wrap to a huge limit instead of giving 0.
    const uint64_t left = !compiling ? stepLimit : budget > compileSteps ? budget - compileSteps : 0;
    // A run that fails ends the compilation: only finished runs are charged.
    struct Restore
    {
        Compiler& c;
        // A destructor restores the normal limit when execute throws as well; otherwise later runs
        // would keep the reduced one.
        ~Restore() { c.program->setStepLimit(c.stepLimit); }
    } restore{*this};
    program->setStepLimit(std::min(stepLimit, left));
    int32_t result = program->execute(nullptr, start);
    compileSteps += program->getLastSteps();
    return result;
}

// Generates the expression at the end of the program, runs it, and takes everything back. Code
// emitted before the call is untouched, so this can be used while another expression is being
// generated.
int32_t Compiler::evaluate(const expression_t& e)
{
    if (!program)
    {
        throw Bug("Evaluation before compilation");
    }
    int32_t m = program->mark();
    // Calls in the expression can append result cells and temporaries to the table. Its size is
    // noted so that they are removed again, on failure too, and later declarations get the same
    // addresses as without this evaluation.
    uint32_t s = variables->size();
    int32_t value = 0;
    try
    {
        generateValue(e);
        program->emit(e.getPosition(), Program::HALT);
        int32_t r = runCompileTime(m);
        value = program->getStack()[r];
    }
    catch (...)
    {
        program->rollback(static_cast<uint32_t>(m));
        variables->truncate(static_cast<int32_t>(s));
        throw;
    }
    program->rollback(static_cast<uint32_t>(m));
    variables->truncate(static_cast<int32_t>(s));
    return value;
}

// Like evaluate, but for a result of several words. With aggregate set, a result that designates
// cells is delivered as its address, and the return value tells the caller so.
bool Compiler::evaluateInto(const expression_t& e, std::vector<int32_t>& out, bool aggregate)
{
    if (!program)
    {
        throw Bug("Evaluation before compilation");
    }
    int32_t m = program->mark();
    uint32_t s = variables->size();
    bool designates = false;
    std::vector<int32_t> words;
    try
    {
        if (aggregate)
        {
            designates = generateCode(e) != nullptr;
        }
        else
        {
            generateValue(e);
        }
        program->emit(e.getPosition(), Program::HALT);
        int32_t b = runCompileTime(m);
        const int32_t* stack = program->getStack();
        // The result words start at stack index 1 and b is the index of the last, so b words are
        // copied. This happens before the rollback, while the run's result is still at hand.
        words.assign(stack + 1, stack + 1 + b);
    }
    catch (...)
    {
        program->rollback(static_cast<uint32_t>(m));
        variables->truncate(static_cast<int32_t>(s));
        throw;
    }
    program->rollback(static_cast<uint32_t>(m));
    // The words an aggregate leaves are addresses of entries that stay.
    if (!designates)
    {
        variables->truncate(static_cast<int32_t>(s));
    }
    // The words go in front of what out already holds, in their own order: with out holding 7 and
    // words 1 2, the result is 1 2 7.
    out.insert(out.begin(), words.begin(), words.end());
    return designates;
}

// In compile-only mode a constant must exist as byte code, so a PUSH and a HALT are emitted per
// request. Otherwise equal values share one cached object.
base::Pointer<Expression> Compiler::makeConstant(int32_t value)
{
    if (compileOnlySwitch())
    {
        int32_t a = program->getAddress();
        program->emit(position_t(), Program::PUSH, value);
        program->emit(position_t(), Program::HALT);
        return new ProgramExpression(program, a);
    }
    // A reference into the cache, so the assignment below fills the entry for the next request
    // with this value.
    base::Pointer<Constant>& cached = constantCache()[value];
    if (!cached)
    {
        cached = new Constant(value);
    }
    return cached;
}
