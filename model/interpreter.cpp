// The byte-code interpreter: Program::execute.
#include <cassert>
#include <string>

#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/public_state.h"
#include "model/symbolic_state.h"
#include "model/variable_table.h"

namespace
{
    // Largest clock bound that encodes into a finite bound word.
    constexpr int32_t maxClockBound = 1073741822;

    [[noreturn]] void fail(const char* message, const VOSK::position_t& position)
    {
        throw CannotEvaluateExpression(message, position.start, position.end);
    }

    int32_t* integersOf(PublicState* state)
    {
        int32_t* integers = state != nullptr ? state->getIntegers() : nullptr;
        if (integers == nullptr)
        {
            throw Bug("Variable needs a state");
        }
        return integers;
    }

    int32_t clockTest(PublicState* state, int32_t i, int32_t j, int32_t c, int32_t strict,
                      const VOSK::position_t& position)
    {
        if (c < -maxClockBound || c > maxClockBound)
        {
            fail("$Out_of_range_clock_constraint", position);
        }
        SymbolicState* symbolic = state != nullptr ? state->getSymbolicState() : nullptr;
        if (symbolic == nullptr)
        {
            return 1;
        }
        const uint32_t dim = symbolic->zone.getDimension();
        if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= dim || static_cast<uint32_t>(j) >= dim)
        {
            throw Bug("Clock index out of range");
        }
        const int32_t bound = static_cast<int32_t>(static_cast<uint32_t>(c) << 1) | (strict == 0 ? 1 : 0);
        return symbolic->zone.satisfies(static_cast<uint32_t>(i), static_cast<uint32_t>(j), bound) ? 1 : 0;
    }

    // Arithmetic right shift of a signed word, the sign copied in, without
    // relying on how the compiler shifts negative numbers.
    int32_t shiftRight(int32_t a, uint32_t count)
    {
        return a >= 0 ? a >> count : ~(~a >> count);
    }

    constexpr uint32_t noFrame = 0xFFFFFFFFu;
}

// Reads of entries go through the table's cached integer index when the entry
// is a plain integer variable, so the common guard reads no virtual function
// of the variable. The stack never overruns: at every call and taken backward
// jump the words in use plus 2 plus stackNeed are tested against the
// capacity, and between two such points every instruction runs at most once,
// so at most stackNeed words are pushed.
int32_t Program::execute(PublicState* state, int32_t start)
{
    const int32_t* const words = code.data();
    const uint32_t codeSize = size();
    int32_t* const st = stack.get();
    const VariableTable& table = *variables;
    const uint32_t entryCount = table.size();
    int32_t* integers = nullptr;
    uint64_t steps = 0;
    uint32_t frame = noFrame;
    uint32_t sp = 0;
    st[0] = 0;
    uint32_t pc = static_cast<uint32_t>(start);

    auto entry = [&](int32_t p) -> Variable* {
        if (static_cast<uint32_t>(p) >= entryCount)
        {
            throw Bug("Variable position out of range");
        }
        return table.get(static_cast<uint32_t>(p));
    };
    auto value = [&](int32_t p) -> int32_t {
        if (static_cast<uint32_t>(p) >= entryCount)
        {
            throw Bug("Variable position out of range");
        }
        const int32_t integer = table.integerIndexAt(static_cast<uint32_t>(p));
        if (integer >= 0)
        {
            if (integers == nullptr)
            {
                integers = integersOf(state);
            }
            return integers[integer];
        }
        return table.get(static_cast<uint32_t>(p))->evaluate(state);
    };
    auto assign = [&](int32_t p, int32_t v, uint32_t at) {
        if (!entry(p)->setValue(state, v))
        {
            fail("Assignment is out of range", positions[at]);
        }
    };
    auto checkpoint = [&](uint32_t at) {
        if (++steps > stepLimit)
        {
            fail("Step limit exceeded", positions[at]);
        }
        if (uint64_t(sp) + 1 + 2 + stackNeed > stackCapacity)
        {
            fail("Stack overflow", positions[at]);
        }
    };
    auto push = [&](int32_t v) {
        assert(sp + 1 < stackCapacity);
        st[++sp] = v;
    };
    // Debug check of well-formed code: n words (the bottom one included)
    // are on the stack.
    auto needWords = [&](uint32_t n) {
        (void)n;
        assert(uint64_t(sp) + 1 >= n);
    };

    for (;;)
    {
        const uint32_t at = pc;
        // An instruction has at most two operands; near the end of the code
        // check that the whole instruction is there.
        if (uint64_t(pc) + 2 >= codeSize)
        {
            if (pc >= codeSize)
            {
                throw Bug("Code address out of range");
            }
            if (uint64_t(pc) + operandCount(words[pc]) >= codeSize)
            {
                throw Bug("Code address out of range");
            }
        }
        const int32_t opcode = words[pc++];
        switch (opcode)
        {
        case PUSH:
            push(words[pc++]);
            break;
        case LOAD:
            needWords(1);
            st[sp] = value(st[sp]);
            break;
        case LOADN:
        {
            const int32_t n = words[pc++];
            needWords(1);
            const int32_t p = st[sp--];
            for (int32_t k = 0; k < n; ++k)
            {
                push(value(static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(k))));
            }
            break;
        }
        case LID:
            push(value(words[pc++]));
            break;
        case PLUS:
            needWords(2);
            --sp;
            st[sp] = static_cast<int32_t>(static_cast<uint32_t>(st[sp]) + static_cast<uint32_t>(st[sp + 1]));
            break;
        case MULT:
            needWords(2);
            --sp;
            st[sp] = static_cast<int32_t>(static_cast<uint32_t>(st[sp]) * static_cast<uint32_t>(st[sp + 1]));
            break;
        case DIV:
        case MOD:
        {
            needWords(2);
            const int32_t b = st[sp--];
            const int32_t a = st[sp];
            if (b == 0)
            {
                fail("Division by zero", positions[at]);
            }
            if (b == -1)
            {
                // a / -1 is -a (INT_MIN stays INT_MIN), a % -1 is 0.
                st[sp] = opcode == DIV ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : 0;
            }
            else
            {
                st[sp] = opcode == DIV ? a / b : a % b;
            }
            break;
        }
        case BAND:
            needWords(2);
            --sp;
            st[sp] &= st[sp + 1];
            break;
        case BOR:
            needWords(2);
            --sp;
            st[sp] |= st[sp + 1];
            break;
        case BXOR:
            needWords(2);
            --sp;
            st[sp] ^= st[sp + 1];
            break;
        case BLSH:
        {
            needWords(2);
            const int32_t b = st[sp--];
            if (b < 0)
            {
                fail("Left shift count is negative", positions[at]);
            }
            st[sp] = static_cast<int32_t>(static_cast<uint32_t>(st[sp]) << (static_cast<uint32_t>(b) & 31u));
            break;
        }
        case BRSH:
        {
            needWords(2);
            const int32_t b = st[sp--];
            if (b < 0)
            {
                fail("Right shift count is negative", positions[at]);
            }
            st[sp] = shiftRight(st[sp], static_cast<uint32_t>(b) & 31u);
            break;
        }
        case AND:
            needWords(2);
            --sp;
            st[sp] = st[sp] != 0 && st[sp + 1] != 0;
            break;
        case LT:
            needWords(2);
            --sp;
            st[sp] = st[sp] < st[sp + 1];
            break;
        case LE:
            needWords(2);
            --sp;
            st[sp] = st[sp] <= st[sp + 1];
            break;
        case EQ:
            needWords(2);
            --sp;
            st[sp] = st[sp] == st[sp + 1];
            break;
        case MIN:
            needWords(2);
            --sp;
            st[sp] = st[sp + 1] < st[sp] ? st[sp + 1] : st[sp];
            break;
        case MAX:
            needWords(2);
            --sp;
            st[sp] = st[sp + 1] > st[sp] ? st[sp + 1] : st[sp];
            break;
        case STORE:
        {
            needWords(2);
            const int32_t v = st[sp--];
            assign(st[sp], v, at);
            break;
        }
        case STOREN:
        {
            const int32_t n = words[pc++];
            const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
            needWords(count + 1);
            sp -= count;
            const int32_t p = st[sp];
            for (uint32_t k = 0; k < count; ++k)
            {
                assign(static_cast<int32_t>(static_cast<uint32_t>(p) + k), st[sp + 1 + k], at);
            }
            break;
        }
        case ASSIGNN:
        {
            const int32_t n = words[pc++];
            needWords(2);
            const int32_t s = st[sp--];
            const int32_t p = st[sp];
            for (int32_t k = 0; k < n; ++k)
            {
                const uint32_t offset = static_cast<uint32_t>(k);
                assign(static_cast<int32_t>(static_cast<uint32_t>(p) + offset),
                       value(static_cast<int32_t>(static_cast<uint32_t>(s) + offset)), at);
            }
            break;
        }
        case INCREMENT:
        {
            needWords(2);
            const int32_t d = st[sp--];
            if (!entry(st[sp])->addValue(state, d))
            {
                fail("Assignment is out of range", positions[at]);
            }
            break;
        }
        case COMPAREN:
        {
            const int32_t n = words[pc++];
            needWords(2);
            const int32_t q = st[sp--];
            const int32_t p = st[sp];
            int32_t equal = 1;
            for (int32_t k = 0; k < n && equal; ++k)
            {
                const uint32_t offset = static_cast<uint32_t>(k);
                equal = value(static_cast<int32_t>(static_cast<uint32_t>(q) + offset))
                     == value(static_cast<int32_t>(static_cast<uint32_t>(p) + offset));
            }
            st[sp] = equal;
            break;
        }
        case UMINUS:
            needWords(1);
            st[sp] = static_cast<int32_t>(0u - static_cast<uint32_t>(st[sp]));
            break;
        case NOT:
            needWords(1);
            st[sp] = st[sp] == 0;
            break;
        case COPY:
            needWords(1);
            push(st[sp]);
            break;
        case POP:
            needWords(1);
            --sp;
            break;
        case SWAP:
        {
            needWords(2);
            const int32_t top = st[sp];
            st[sp] = st[sp - 1];
            st[sp - 1] = top;
            break;
        }
        case CEXPR:
        {
            const int32_t strict = words[pc++];
            needWords(3);
            sp -= 2;
            st[sp] = clockTest(state, st[sp], st[sp + 1], st[sp + 2], strict, positions[at]);
            break;
        }
        case ARRAY:
        {
            const int32_t n = words[pc];
            const int32_t elementSize = words[pc + 1];
            pc += 2;
            needWords(2);
            const int32_t i = st[sp--];
            if (i < 0 || i >= n)
            {
                fail("Index out of range", positions[at]);
            }
            st[sp] = static_cast<int32_t>(static_cast<uint32_t>(st[sp])
                                          + static_cast<uint32_t>(i) * static_cast<uint32_t>(elementSize));
            break;
        }
        case JMP:
        {
            const uint32_t target = static_cast<uint32_t>(words[pc]);
            if (target <= at)
            {
                checkpoint(at);
            }
            pc = target;
            break;
        }
        case JMPZ:
        {
            needWords(1);
            if (st[sp--] != 0)
            {
                ++pc;
                break;
            }
            const uint32_t target = static_cast<uint32_t>(words[pc]);
            if (target <= at)
            {
                checkpoint(at);
            }
            pc = target;
            break;
        }
        case HALT:
            return static_cast<int32_t>(sp);
        case CALL:
        {
            needWords(1);
            checkpoint(at);
            const uint32_t target = static_cast<uint32_t>(value(st[sp]));
            st[sp] = static_cast<int32_t>(pc);
            push(static_cast<int32_t>(frame));
            frame = sp;
            pc = target;
            break;
        }
        case RETURN:
        {
            if (frame == noFrame || frame < 2 || frame > sp)
            {
                throw Bug("Return without a frame link");
            }
            const uint32_t link = static_cast<uint32_t>(st[frame]);
            pc = static_cast<uint32_t>(st[frame - 1]);
            sp = frame - 2;
            frame = link;
            break;
        }
        case NOP:
            break;
        default:
            throw Bug("Unsupported operation");
        }
    }
}
