// The byte-code interpreter: Program::execute.
#include <cassert>
#include <string>

#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/public_state.h"
#include "model/symbolic_state.h"
#include "model/variable_table.h"

#if defined(__GNUC__)
#define TALVOR_COLD __attribute__((noinline, cold))
#else
#define TALVOR_COLD
#endif

namespace
{
    // Largest clock bound that encodes into a finite bound word.
    constexpr int32_t maxClockBound = 1073741822;

    // Error paths stay out of the interpreter's loop.
    [[noreturn]] TALVOR_COLD void bug(const char* message)
    {
        throw Bug(message);
    }

    [[noreturn]] TALVOR_COLD void fail(const char* message, const VOSK::position_t& position)
    {
        throw CannotEvaluateExpression(message, position.start, position.end);
    }

    int32_t* integersOf(PublicState* state)
    {
        int32_t* integers = state != nullptr ? state->getIntegers() : nullptr;
        if (integers == nullptr)
        {
            bug("Variable needs a state");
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
            bug("Clock index out of range");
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

    // The instruction at ip lies (partly) in the last two words: it must
    // start inside the code and end there. An unknown opcode is left for
    // the dispatch to refuse.
    inline void checkEnd(const int32_t* words, uint32_t codeSize, const int32_t* ip)
    {
        const uint64_t pc = static_cast<uint64_t>(ip - words);
        if (pc >= codeSize)
        {
            bug("Code address out of range");
        }
        const uint32_t opcode = static_cast<uint32_t>(words[pc]);
        if (opcode <= static_cast<uint32_t>(Program::lastOpcode) && pc + Program::operandCounts[opcode] >= codeSize)
        {
            bug("Code address out of range");
        }
    }
}

// The helpers of the loop below are inlined wherever they are used, so that
// none of the loop's locals (code and stack pointers above all) has its
// address taken and each stays in a register.
#if defined(__GNUC__)
#define TALVOR_INLINE __attribute__((always_inline))
#else
#define TALVOR_INLINE
#endif

// Reads of entries go through the table's cached integer index when the entry
// is a plain integer variable, and function-local values are read and written
// directly, so the common guard calls no virtual function of a variable.
//
// The stack never leaves its array, whatever the code. At every call and
// taken backward jump the top is tested against the bottom word and the words
// in use plus 2 plus stackNeed against the room; a return cuts the stack back
// to below what its call found. Between two such points the instructions run
// start at ever higher addresses. Decoded as emitted, they push at most
// stackNeed words, which the room holds: that is the code the compiler makes,
// and the only checks it meets. Malformed code may decode otherwise (a jump
// into an operand word reads it as an opcode), so no count of the emitted
// instructions bounds its pushes; instead each instruction moves the top by
// at most two words and reads at most one below it, and the array holds two
// words per code word beyond the room on either side. The two instructions
// that may move it further check their own counts: storeN that it finds its
// words, loadN of more than three words that they fit in the room. Halt tests
// the top against the bottom word again.
int32_t Program::execute(PublicState* state, int32_t start)
{
    const int32_t* const words = code.data();
    const uint32_t codeSize = size();
    // Sequential fetches stay on their fast path up to here: from it on the
    // whole instruction (at most two operands) is checked to be in the code.
    const int32_t* const nearEnd = words + (codeSize > 2 ? codeSize - 2 : 0);
    int32_t* const bottom = stack.get() + marginCapacity;
    const VariableTable& table = *variables;
    const uint32_t entryCount = table.size();
    const int32_t* const integerIndices = table.integerIndexData();
    StaticVariable* const* const statics = table.staticData();
    int32_t* integers = nullptr;
    uint64_t steps = 0;
    int32_t* frame = nullptr;
    int32_t* top = bottom;
    *top = 0;
    const int32_t* at = words;
    const int32_t* ip = words;
    int32_t opcode = 0;
    int32_t count = 0;

    auto positionOf = [&](const int32_t* instruction) TALVOR_INLINE -> const VOSK::position_t& {
        return positions[static_cast<size_t>(instruction - words)];
    };
    // Moves to an address; the target is checked before it is used.
    auto jumpTo = [&](int32_t target) TALVOR_INLINE {
        if (static_cast<uint32_t>(target) >= codeSize)
        {
            bug("Code address out of range");
        }
        ip = words + target;
    };
    auto entry = [&](int32_t p) TALVOR_INLINE -> Variable* {
        if (static_cast<uint32_t>(p) >= entryCount)
        {
            bug("Variable position out of range");
        }
        return table.get(static_cast<uint32_t>(p));
    };
    auto value = [&](int32_t p) TALVOR_INLINE -> int32_t {
        if (static_cast<uint32_t>(p) >= entryCount)
        {
            bug("Variable position out of range");
        }
        const int32_t integer = integerIndices[p];
        if (integer >= 0)
        {
            if (integers == nullptr)
            {
                integers = integersOf(state);
            }
            return integers[integer];
        }
        if (StaticVariable* local = statics[p])
        {
            return local->evaluate(state);
        }
        return table.get(static_cast<uint32_t>(p))->evaluate(state);
    };
    // Assigns v to entry p: false when the entry refuses it.
    auto setEntry = [&](int32_t p, int32_t v) TALVOR_INLINE -> bool {
        Variable* variable = entry(p);
        if (StaticVariable* local = statics[p])
        {
            return local->setValue(state, v);
        }
        return variable->setValue(state, v);
    };
    auto assign = [&](int32_t p, int32_t v) TALVOR_INLINE {
        if (!setEntry(p, v))
        {
            fail("Assignment is out of range", positionOf(at));
        }
    };
    auto checkpoint = [&]() TALVOR_INLINE {
        if (top < bottom)
        {
            bug("Stack underflow");
        }
        if (++steps > stepLimit)
        {
            fail("Step limit exceeded", positionOf(at));
        }
        if (uint64_t(top - bottom) + 1 + 2 + stackNeed > stackRoom(stackCapacity))
        {
            fail("Stack overflow", positionOf(at));
        }
    };
    auto push = [&](int32_t v) TALVOR_INLINE {
        assert(top + 1 < bottom + getStackWords());
        *++top = v;
    };
    auto wrap = [](uint32_t v) { return static_cast<int32_t>(v); };
    auto word = [](int32_t v) { return static_cast<uint32_t>(v); };

    if (static_cast<uint32_t>(start) >= codeSize)
    {
        bug("Code address out of range");
    }
    ip = words + start;

    // Every handler ends with its own fetch and dispatch (threaded code), so
    // each indirect jump is predicted from its own history.
#if defined(__GNUC__)
    static const void* const handlers[lastOpcode + 1] = {
        &&op_PUSH, &&op_LOAD, &&op_LOADN, &&op_LID, &&op_PLUS, &&op_MULT, &&op_DIV, &&op_MOD,
        &&op_BAND, &&op_BOR, &&op_BXOR, &&op_BLSH, &&op_BRSH, &&op_AND, &&op_LT, &&op_LE,
        &&op_EQ, &&op_MIN, &&op_MAX, &&op_STORE, &&op_STOREN, &&op_ASSIGNN, &&op_INCREMENT,
        &&op_COMPAREN, &&op_UMINUS, &&op_NOT, &&op_COPY, &&op_POP, &&op_SWAP, &&op_CEXPR,
        &&op_ARRAY, &&op_JMP, &&op_JMPZ, &&op_HALT, &&op_CALL, &&op_RETURN, &&op_NOP
    };
#define TALVOR_NEXT()                                                                    \
    do                                                                                   \
    {                                                                                    \
        at = ip;                                                                         \
        if (ip >= nearEnd)                                                               \
        {                                                                                \
            checkEnd(words, codeSize, ip);                                               \
        }                                                                                \
        opcode = *ip++;                                                                  \
        if (static_cast<uint32_t>(opcode) > static_cast<uint32_t>(lastOpcode))           \
        {                                                                                \
            bug("Unsupported operation");                                                \
        }                                                                                \
        goto* handlers[opcode];                                                          \
    } while (false)
#else
#define TALVOR_NEXT() goto dispatch
dispatch:
    at = ip;
    if (ip >= nearEnd)
    {
        checkEnd(words, codeSize, ip);
    }
    opcode = *ip++;
    switch (opcode)
    {
    case PUSH: goto op_PUSH; case LOAD: goto op_LOAD; case LOADN: goto op_LOADN;
    case LID: goto op_LID; case PLUS: goto op_PLUS; case MULT: goto op_MULT;
    case DIV: goto op_DIV; case MOD: goto op_MOD; case BAND: goto op_BAND;
    case BOR: goto op_BOR; case BXOR: goto op_BXOR; case BLSH: goto op_BLSH;
    case BRSH: goto op_BRSH; case AND: goto op_AND; case LT: goto op_LT;
    case LE: goto op_LE; case EQ: goto op_EQ; case MIN: goto op_MIN;
    case MAX: goto op_MAX; case STORE: goto op_STORE; case STOREN: goto op_STOREN;
    case ASSIGNN: goto op_ASSIGNN; case INCREMENT: goto op_INCREMENT; case COMPAREN: goto op_COMPAREN;
    case UMINUS: goto op_UMINUS; case NOT: goto op_NOT; case COPY: goto op_COPY;
    case POP: goto op_POP; case SWAP: goto op_SWAP; case CEXPR: goto op_CEXPR;
    case ARRAY: goto op_ARRAY; case JMP: goto op_JMP; case JMPZ: goto op_JMPZ;
    case HALT: goto op_HALT; case CALL: goto op_CALL; case RETURN: goto op_RETURN;
    case NOP: goto op_NOP;
    default:
        bug("Unsupported operation");
    }
#endif
#define TALVOR_OP(name) op_##name:

    TALVOR_NEXT();

    TALVOR_OP(PUSH)
        push(*ip++);
        TALVOR_NEXT();
    TALVOR_OP(LOAD)
        *top = value(*top);
        TALVOR_NEXT();
    TALVOR_OP(LOADN)
    {
        count = *ip++;
        // Up to three words it moves the top no further than any instruction
        // may; more are checked out of the way.
        if (count > 3)
        {
            goto longLoad;
        }
        const int32_t p = *top--;
        for (int32_t k = 0; k < count; ++k)
        {
            push(value(wrap(word(p) + word(k))));
        }
        TALVOR_NEXT();
    }
    TALVOR_OP(LID)
        push(value(*ip++));
        TALVOR_NEXT();
    TALVOR_OP(PLUS)
        --top;
        *top = wrap(word(top[0]) + word(top[1]));
        TALVOR_NEXT();
    TALVOR_OP(MULT)
        --top;
        *top = wrap(word(top[0]) * word(top[1]));
        TALVOR_NEXT();
    TALVOR_OP(DIV)
    TALVOR_OP(MOD)
    {
        const int32_t b = *top--;
        const int32_t a = *top;
        if (b == 0)
        {
            fail("Division by zero", positionOf(at));
        }
        if (b == -1)
        {
            // a / -1 is -a (the smallest integer stays itself), a % -1 is 0.
            *top = opcode == DIV ? wrap(0u - word(a)) : 0;
        }
        else
        {
            *top = opcode == DIV ? a / b : a % b;
        }
        TALVOR_NEXT();
    }
    TALVOR_OP(BAND)
        --top;
        top[0] &= top[1];
        TALVOR_NEXT();
    TALVOR_OP(BOR)
        --top;
        top[0] |= top[1];
        TALVOR_NEXT();
    TALVOR_OP(BXOR)
        --top;
        top[0] ^= top[1];
        TALVOR_NEXT();
    TALVOR_OP(BLSH)
    {
        const int32_t b = *top--;
        if (b < 0)
        {
            fail("Left shift count is negative", positionOf(at));
        }
        *top = wrap(word(*top) << (word(b) & 31u));
        TALVOR_NEXT();
    }
    TALVOR_OP(BRSH)
    {
        const int32_t b = *top--;
        if (b < 0)
        {
            fail("Right shift count is negative", positionOf(at));
        }
        *top = shiftRight(*top, word(b) & 31u);
        TALVOR_NEXT();
    }
    TALVOR_OP(AND)
        --top;
        top[0] = top[0] != 0 && top[1] != 0;
        TALVOR_NEXT();
    TALVOR_OP(LT)
        --top;
        top[0] = top[0] < top[1];
        TALVOR_NEXT();
    TALVOR_OP(LE)
        --top;
        top[0] = top[0] <= top[1];
        TALVOR_NEXT();
    TALVOR_OP(EQ)
        --top;
        top[0] = top[0] == top[1];
        TALVOR_NEXT();
    TALVOR_OP(MIN)
        --top;
        top[0] = top[1] < top[0] ? top[1] : top[0];
        TALVOR_NEXT();
    TALVOR_OP(MAX)
        --top;
        top[0] = top[1] > top[0] ? top[1] : top[0];
        TALVOR_NEXT();
    TALVOR_OP(STORE)
    {
        const int32_t v = *top--;
        assign(*top, v);
        TALVOR_NEXT();
    }
    TALVOR_OP(STOREN)
    {
        const int32_t n = *ip++;
        const uint32_t count = n > 0 ? word(n) : 0;
        // The one instruction that may take many words: it must find them.
        if (int64_t(count) > top - bottom)
        {
            bug("Stack underflow");
        }
        top -= count;
        const int32_t p = *top;
        for (uint32_t k = 0; k < count; ++k)
        {
            assign(wrap(word(p) + k), top[1 + k]);
        }
        TALVOR_NEXT();
    }
    TALVOR_OP(ASSIGNN)
    {
        const int32_t n = *ip++;
        const int32_t s = *top--;
        const int32_t p = *top;
        for (int32_t k = 0; k < n; ++k)
        {
            assign(wrap(word(p) + word(k)), value(wrap(word(s) + word(k))));
        }
        TALVOR_NEXT();
    }
    TALVOR_OP(INCREMENT)
    {
        const int32_t d = *top--;
        const int32_t p = *top;
        Variable* variable = entry(p);
        StaticVariable* local = statics[p];
        const bool taken = local != nullptr
            ? local->setValue(state, wrap(word(local->evaluate(state)) + word(d)))
            : variable->addValue(state, d);
        if (!taken)
        {
            fail("Assignment is out of range", positionOf(at));
        }
        TALVOR_NEXT();
    }
    TALVOR_OP(COMPAREN)
    {
        const int32_t n = *ip++;
        const int32_t q = *top--;
        const int32_t p = *top;
        int32_t equal = 1;
        for (int32_t k = 0; k < n && equal; ++k)
        {
            const int32_t right = value(wrap(word(q) + word(k)));
            const int32_t left = value(wrap(word(p) + word(k)));
            equal = right == left;
        }
        *top = equal;
        TALVOR_NEXT();
    }
    TALVOR_OP(UMINUS)
        *top = wrap(0u - word(*top));
        TALVOR_NEXT();
    TALVOR_OP(NOT)
        *top = *top == 0;
        TALVOR_NEXT();
    TALVOR_OP(COPY)
        push(*top);
        TALVOR_NEXT();
    TALVOR_OP(POP)
        --top;
        TALVOR_NEXT();
    TALVOR_OP(SWAP)
    {
        const int32_t upper = top[0];
        top[0] = top[-1];
        top[-1] = upper;
        TALVOR_NEXT();
    }
    TALVOR_OP(CEXPR)
    {
        const int32_t strict = *ip++;
        top -= 2;
        *top = clockTest(state, top[0], top[1], top[2], strict, positionOf(at));
        TALVOR_NEXT();
    }
    TALVOR_OP(ARRAY)
    {
        const int32_t n = ip[0];
        const int32_t elementSize = ip[1];
        ip += 2;
        const int32_t i = *top--;
        if (i < 0 || i >= n)
        {
            fail("Index out of range", positionOf(at));
        }
        *top = wrap(word(*top) + word(i) * word(elementSize));
        TALVOR_NEXT();
    }
    TALVOR_OP(JMP)
    {
        const int32_t target = *ip;
        if (word(target) <= static_cast<uint32_t>(at - words))
        {
            checkpoint();
        }
        jumpTo(target);
        TALVOR_NEXT();
    }
    TALVOR_OP(JMPZ)
    {
        if (*top-- != 0)
        {
            ++ip;
            TALVOR_NEXT();
        }
        const int32_t target = *ip;
        if (word(target) <= static_cast<uint32_t>(at - words))
        {
            checkpoint();
        }
        jumpTo(target);
        TALVOR_NEXT();
    }
    TALVOR_OP(HALT)
        if (top < bottom)
        {
            bug("Stack underflow");
        }
        lastSteps = steps;
        return static_cast<int32_t>(top - bottom);
    TALVOR_OP(CALL)
    {
        checkpoint();
        const int32_t target = value(*top);
        // The return address and the frame link are stack words: indices.
        *top = static_cast<int32_t>(ip - words);
        push(frame == nullptr ? -1 : static_cast<int32_t>(frame - bottom));
        frame = top;
        jumpTo(target);
        TALVOR_NEXT();
    }
    TALVOR_OP(RETURN)
    {
        if (frame == nullptr || frame < bottom + 2 || frame > top)
        {
            bug("Return without a frame link");
        }
        const int32_t link = frame[0];
        const int32_t back = frame[-1];
        top = frame - 2;
        frame = link < 0 || link >= top - bottom + 2 ? nullptr : bottom + link;
        jumpTo(back);
        TALVOR_NEXT();
    }
    TALVOR_OP(NOP)
        TALVOR_NEXT();

    // A loadN of more than three words: they must fit in the room, which the
    // code the compiler makes always finds (stackNeed counts them). The loop
    // is loadN's own again, kept apart so that the common loadN pays for no
    // more than the test of its count.
longLoad:
    if (top - bottom + int64_t(count) > int64_t(stackRoom(stackCapacity)))
    {
        fail("Stack overflow", positionOf(at));
    }
    {
        const int32_t p = *top--;
        for (int32_t k = 0; k < count; ++k)
        {
            push(value(wrap(word(p) + word(k))));
        }
        TALVOR_NEXT();
    }

#undef TALVOR_OP
#undef TALVOR_NEXT
}

#undef TALVOR_INLINE
#undef TALVOR_COLD
