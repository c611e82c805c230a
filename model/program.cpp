#include "model/program.h"

#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/exceptions.h"
#include "model/variable_table.h"

namespace
{

    const char* const mnemonics[Program::lastOpcode + 1] = {
        "push ", "load", "loadN ", "lid ", "plus", "mult", "div", "mod", "band", "bor",
        "bxor", "blsh", "brsh", "and", "lt", "le", "eq", "min", "max", "store",
        "storeN ", "assignN ", "increment", "compareN ", "uminus", "not", "copy", "pop", "swap",
        "cexpr ", "array ", "jmp ", "jmpz ", "halt", "call ", "return", "nop"
    };

    // No stack array beyond this many words: far past what any compiled model
    // needs, and small enough that 2 x need stays a 32-bit word count.
    constexpr uint64_t maxStackNeed = uint64_t(1) << 28;

    constexpr uint32_t initialMarginCapacity = 64;

    bool isOpcode(int32_t opcode) { return opcode >= 0 && opcode <= Program::lastOpcode; }

    int32_t wrap(uint32_t value) { return static_cast<int32_t>(value); }

    bool isFoldable(int32_t opcode)
    {
        switch (opcode)
        {
        case Program::PLUS: case Program::MULT: case Program::BAND: case Program::BOR:
        case Program::BXOR: case Program::AND: case Program::LT: case Program::LE:
        case Program::EQ: case Program::MIN: case Program::MAX:
            return true;
        default:
            return false;
        }
    }

    int32_t fold(int32_t opcode, int32_t s, int32_t t)
    {
        const uint32_t us = static_cast<uint32_t>(s);
        const uint32_t ut = static_cast<uint32_t>(t);
        switch (opcode)
        {
        case Program::PLUS: return wrap(us + ut);
        case Program::MULT: return wrap(us * ut);
        case Program::BAND: return s & t;
        case Program::BOR: return s | t;
        case Program::BXOR: return s ^ t;
        case Program::AND: return s != 0 && t != 0;
        case Program::LT: return s < t;
        case Program::LE: return s <= t;
        case Program::EQ: return s == t;
        case Program::MIN: return s < t ? s : t;
        default: return s > t ? s : t;  // MAX
        }
    }

    bool isTruthValue(int32_t opcode)
    {
        return opcode == Program::AND || opcode == Program::LT || opcode == Program::LE
            || opcode == Program::EQ || opcode == Program::NOT;
    }
}

const uint8_t Program::operandCounts[Program::lastOpcode + 1] = {
    1, 0, 1, 1, 0, 0, 0, 0, 0, 0,  // push load loadN lid plus mult div mod band bor
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // bxor blsh brsh and lt le eq min max store
    1, 1, 0, 1, 0, 0, 0, 0, 0, 1,  // storeN assignN increment compareN uminus not copy pop swap cexpr
    2, 1, 1, 0, 0, 0, 0            // array jmp jmpz halt call return nop
};

// The environment is read once, at start-up at the latest (or earlier, when
// another static initialiser asks first), so every Program agrees whatever
// the environment does later.
bool Program::optimiserDefault()
{
    static const bool enabled = std::getenv("TALVOR_DISABLE_OPTIMISER") == nullptr;
    return enabled;
}

namespace
{
    const bool optimiserReadAtStartUp = Program::optimiserDefault();
}

Program::Program(VariableTable* variables)
    : Program(variables, optimiserDefault())
{
}

Program::Program(VariableTable* variables, bool optimise)
    : variables(variables),
      stack(new int32_t[2 * uint64_t(initialMarginCapacity) + stackRoom(initialStackCapacity)]()),
      stackCapacity(initialStackCapacity),
      stackNeed(1),
      marginCapacity(initialMarginCapacity),
      marginNeed(1),
      optimise(optimise),
      stepLimit(defaultStepLimit)
{
}

Program::~Program() = default;

VariableTable* Program::getVariables() const
{
    return variables.getPointer();
}

uint32_t Program::operandCount(int32_t opcode)
{
    if (!isOpcode(opcode))
    {
        throw Bug("Unsupported operation");
    }
    return operandCounts[opcode];
}

void Program::emit(const VOSK::position_t& position, int32_t opcode)
{
    append(position, opcode, nullptr, 0);
}

void Program::emit(const VOSK::position_t& position, int32_t opcode, int32_t operand)
{
    append(position, opcode, &operand, 1);
}

void Program::emit(const VOSK::position_t& position, int32_t opcode, int32_t first, int32_t second)
{
    const int32_t operands[2] = {first, second};
    append(position, opcode, operands, 2);
}

void Program::append(const VOSK::position_t& position, int32_t opcode, const int32_t* operands,
                     uint32_t count)
{
    if (operandCount(opcode) != count)
    {
        throw Bug("Wrong number of operands");
    }
    window.push_back(size());
    code.push_back(opcode);
    positions.push_back(position);
    for (uint32_t k = 0; k < count; ++k)
    {
        code.push_back(operands[k]);
        positions.push_back(position);
    }

    switch (opcode)
    {
    case PUSH: case LID: case COPY: case CALL:
        raiseStackNeed(1);
        break;
    case LOADN:
        raiseStackNeed(operands[0] > 0 ? static_cast<uint64_t>(operands[0]) : 0);
        break;
    default:
        break;
    }
    // However the code is decoded, no instruction but storeN and a long
    // loadN (which the interpreter checks itself) moves the top by more than
    // two words, and every instruction starts at a code word of its own.
    fitMargins();

    if (opcode == HALT || opcode == RETURN)
    {
        window.clear();
    }
    else if (optimise)
    {
        peephole();
    }
}

void Program::raiseStackNeed(uint64_t words)
{
    const uint64_t need = stackNeed + words;
    if (need > maxStackNeed)
    {
        throw std::bad_alloc();
    }
    stackNeed = static_cast<uint32_t>(need);
    fitStack();
}

void Program::fitMargins()
{
    const uint64_t need = 2 * uint64_t(code.size()) + 1;
    if (need > maxStackNeed)
    {
        throw std::bad_alloc();
    }
    marginNeed = static_cast<uint32_t>(need);
    fitStack();
}

void Program::fitStack()
{
    if (stackNeed <= stackCapacity && marginNeed <= marginCapacity)
    {
        return;
    }
    // The stack holds nothing between runs, so its contents are not kept.
    const uint32_t capacity = stackNeed > stackCapacity ? 2 * stackNeed : stackCapacity;
    const uint32_t margin = marginNeed > marginCapacity ? 2 * marginNeed : marginCapacity;
    stack.reset();
    stack.reset(new int32_t[2 * uint64_t(margin) + stackRoom(capacity)]());
    stackCapacity = capacity;
    marginCapacity = margin;
}

// Rules in their fixed order; the first that applies ends the run. A rule
// that says "again" looks at the rewritten window once more; the rules that
// emit do so through emit, which runs the optimiser on what they append.
void Program::peephole()
{
    const size_t n = window.size();
    if (n == 0)
    {
        return;
    }

    if (n >= 3)
    {
        const uint32_t a = window[n - 3];
        const uint32_t b = window[n - 2];
        const uint32_t c = window[n - 1];
        const int32_t opA = code[a];
        const int32_t opB = code[b];
        const int32_t opC = code[c];

        // 1: push s; push t; op folds into push (s op t).
        if (opA == PUSH && opB == PUSH && isFoldable(opC))
        {
            code[a + 1] = fold(opC, code[a + 1], code[b + 1]);
            discardFrom(b);
            peephole();
            return;
        }
        // 2: two immediates and a swap exchange places.
        if ((opA == PUSH || opA == LID) && (opB == PUSH || opB == LID) && opC == SWAP)
        {
            discardFrom(c);
            std::swap(code[a], code[b]);
            std::swap(code[a + 1], code[b + 1]);
            peephole();
            return;
        }
        // 3: a truth value negated twice is itself.
        if (isTruthValue(opA) && opB == NOT && opC == NOT)
        {
            discardFrom(b);
            return;
        }
    }

    if (n >= 2)
    {
        const uint32_t a = window[n - 2];
        const uint32_t b = window[n - 1];
        const int32_t opA = code[a];
        const int32_t opB = code[b];

        // 4: push c; load reads entry c directly.
        if (opA == PUSH && opB == LOAD)
        {
            code[a] = LID;
            discardFrom(b);
            peephole();
            return;
        }
        // 5: negations of a constant.
        if (opA == PUSH && (opB == UMINUS || opB == NOT))
        {
            const int32_t value = code[a + 1];
            code[a + 1] = opB == UMINUS ? wrap(0u - static_cast<uint32_t>(value)) : value == 0;
            discardFrom(b);
            peephole();
            return;
        }
        // 6 and 7: adding 0 and multiplying by 1 do nothing.
        if (opA == PUSH && ((opB == PLUS && code[a + 1] == 0) || (opB == MULT && code[a + 1] == 1)))
        {
            discardFrom(a);
            return;
        }
        // 8: load; store copies one entry to another.
        if (opA == LOAD && opB == STORE)
        {
            const VOSK::position_t position = positions[a];
            discardFrom(a);
            emit(position, ASSIGNN, 1);
            return;
        }
        // 9: a constant index inside the bounds becomes an address offset;
        // outside them the code stays for the interpreter to refuse.
        if (opA == PUSH && opB == ARRAY)
        {
            const int32_t index = code[a + 1];
            const int32_t bound = code[b + 1];
            const int32_t elementSize = code[b + 2];
            if (index >= 0 && index < bound)
            {
                const VOSK::position_t position = positions[a];
                discardFrom(a);
                emit(position, PUSH,
                     wrap(static_cast<uint32_t>(index) * static_cast<uint32_t>(elementSize)));
                emit(position, PLUS);
            }
            return;
        }
        // 10: a copied constant is pushed twice.
        if (opA == PUSH && opB == COPY)
        {
            const int32_t value = code[a + 1];
            const VOSK::position_t position = positions[a];
            discardFrom(b);
            emit(position, PUSH, value);
            return;
        }
        // 11: loading k entries and storing them elsewhere is one copy.
        if (opA == LOADN && opB == STOREN && code[a + 1] == code[b + 1])
        {
            code[a] = ASSIGNN;
            discardFrom(b);
            return;
        }
    }

    const uint32_t x = window[n - 1];
    const int32_t opX = code[x];

    // 12: a constant or a clock is known without a state.
    if (opX == LID)
    {
        const int32_t entry = code[x + 1];
        if (entry >= 0 && static_cast<uint32_t>(entry) < variables->size())
        {
            Variable* variable = variables->get(entry);
            if (variable->isConstantOrClock())
            {
                const int32_t value = variable->evaluate(nullptr);
                const VOSK::position_t position = positions[x];
                discardFrom(x);
                emit(position, PUSH, value);
                return;
            }
        }
    }
    // 13 and 14: single-entry forms of loadN and storeN.
    if ((opX == LOADN || opX == STOREN) && code[x + 1] == 1)
    {
        discardFrom(x + 1);
        code[x] = opX == LOADN ? LOAD : STORE;
        peephole();
        return;
    }
}

int32_t& Program::at(uint32_t address)
{
    if (address >= code.size())
    {
        throw Bug("Code address out of range");
    }
    return code[address];
}

int32_t Program::at(uint32_t address) const
{
    if (address >= code.size())
    {
        throw Bug("Code address out of range");
    }
    return code[address];
}

void Program::patch(uint32_t address, int32_t value)
{
    at(address) = value;
}

int32_t Program::getAddress()
{
    window.clear();
    return static_cast<int32_t>(size());
}

int32_t Program::reserve(const VOSK::position_t& position, uint32_t n)
{
    window.clear();
    for (uint32_t k = 0; k < n; ++k)
    {
        emit(position, NOP);
    }
    window.clear();
    return static_cast<int32_t>(size() - n);
}

void Program::discardFrom(uint32_t address)
{
    if (address > code.size())
    {
        throw Bug("Code address out of range");
    }
    code.resize(address);
    positions.resize(address);
    // Window entries are increasing addresses, so the dropped ones are last.
    while (!window.empty() && window.back() >= address)
    {
        window.pop_back();
    }
}

int32_t Program::mark()
{
    savedWindows.push_back(window);
    window.clear();
    return static_cast<int32_t>(size());
}

void Program::rollback(uint32_t address)
{
    if (savedWindows.empty())
    {
        throw Bug("Rollback without a mark");
    }
    discardFrom(address);
    window = std::move(savedWindows.back());
    savedWindows.pop_back();
}

void Program::printInstruction(std::ostream& out, uint32_t address) const
{
    if (address >= code.size())
    {
        throw Bug("Code address out of range");
    }
    const int32_t opcode = code[address];
    const uint32_t count = operandCount(opcode);
    if (address + count >= code.size())
    {
        throw Bug("Code address out of range");
    }

    std::ostringstream prefix;
    prefix << address << ": ";
    for (uint32_t k = 0; k <= count; ++k)
    {
        prefix << code[address + k] << ' ';
    }
    const std::string text = prefix.str();
    const size_t length = text.size();
    const size_t tabs = length <= 23 ? (23 - length) / 8 + 1 : 1;

    out << text << std::string(tabs, '\t') << mnemonics[opcode];
    if (count >= 1)
    {
        out << code[address + 1];
    }
    if (count == 2)
    {
        out << ' ' << code[address + 2];
    }
    out << '\n';
}

std::ostream& operator<<(std::ostream& out, const Program& program)
{
    for (uint32_t address = 0; address < program.size();
         address += 1 + Program::operandCount(program.getCode()[address]))
    {
        program.printInstruction(out, address);
    }
    return out;
}
