// Reads the bytes as a sequence of byte-code emissions, addresses taken,
// marks and roll-backs, and checks the peephole optimiser and the roll-back
// against plain references:
//   - the code emitted with marks and roll-backs lists exactly as the code
//     emitted without the rolled-back stretches;
//   - the surviving code run as rewritten and as emitted leaves the same
//     words, the same error and the same state.
// Only well-formed code is built for these: no instruction takes more words
// than the stack holds above its bottom word. A difference aborts.
// An input whose first byte is 0xff is raw code instead: its words are
// emitted as they come (any opcode, operand, jump target and call) and run
// with a small step limit, which must end in a result, an evaluation error
// or a Bug, never outside the program's arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/registries.h"
#include "model/tests/byte_code_fixture.h"
#include "model/variable_table.h"

namespace
{
    using P = Program;

    enum Action
    {
        EMIT, ADDRESS, MARK, ROLLBACK
    };

    struct Step
    {
        Action action;
        Instruction instruction;
    };

    const int32_t constants[16] = {0, 1, 2, 3, 4, 5, 6, -1, 31, 32, 33, -32, INT32_MIN, INT32_MAX, 7, 8};

    base::Pointer<VariableTable> makeTable()
    {
        clearClocks();
        addClock("t(0)");
        addClock("x");
        integerVariables().clear();
        metaVariables().clear();
        integerVariables().addVariable("a", 0, 3, 0);
        integerVariables().addVariable("b", -5, 5, 0);
        base::Pointer<VariableTable> table = new VariableTable();
        table->addRegular(0);
        table->addRegular(1);
        table->addConstant(2);
        table->addClock(1);
        table->addStatic("s", 0, 9);
        return table;
    }

    // One instruction from two bytes, given the stack depth; none when the
    // depth does not allow the chosen kind.
    bool decode(uint8_t kind, uint8_t operand, int depth, Instruction& out, int& change)
    {
        static const int32_t binaries[] = {P::PLUS, P::MULT, P::DIV, P::MOD, P::BAND, P::BOR, P::BXOR, P::BLSH,
                                           P::BRSH, P::AND, P::LT, P::LE, P::EQ, P::MIN, P::MAX};
        const int32_t small = operand % 6;
        switch (kind % 14)
        {
        case 0: out = {P::PUSH, {constants[operand % 16]}}; change = 1; return true;
        case 1: out = {P::LID, {small}}; change = 1; return true;
        case 2: out = {P::PUSH, {small}}; change = 1; return true;
        case 3: out = {P::LOAD}; change = 0; return depth >= 1;
        case 4: out = {P::LOADN, {operand % 3}}; change = operand % 3 - 1; return depth >= 1;
        case 5: out = {operand % 2 == 0 ? P::NOT : P::UMINUS}; change = 0; return depth >= 1;
        case 6: out = {operand % 2 == 0 ? P::COPY : P::POP}; change = operand % 2 == 0 ? 1 : -1; return depth >= 1;
        case 7: out = {binaries[operand % 15]}; change = -1; return depth >= 2;
        case 8: out = {P::SWAP}; change = 0; return depth >= 2;
        case 9: out = {operand % 2 == 0 ? P::STORE : P::INCREMENT}; change = -1; return depth >= 2;
        case 10: out = {operand % 2 == 0 ? P::STOREN : P::ASSIGNN, {1}}; change = -1; return depth >= 2;
        case 11: out = {P::ARRAY, {operand % 4, operand / 4 % 3}}; change = -1; return depth >= 2;
        case 12: out = {P::COMPAREN, {operand % 3}}; change = -1; return depth >= 2;
        default: out = {P::NOP}; change = 0; return true;
        }
    }

    struct Outcome
    {
        std::vector<int32_t> stack;
        std::string error;
        uint32_t at = 0;
        std::vector<int32_t> integers;
        int32_t staticValue = 0;
        std::vector<std::pair<uint32_t, int32_t>> resets;
    };

    void emitSteps(Program& program, const std::vector<Step>& steps)
    {
        std::vector<int32_t> marks;
        for (uint32_t k = 0; k < steps.size(); ++k)
        {
            switch (steps[k].action)
            {
            case EMIT: emitInstruction(program, positionOf(k), steps[k].instruction); break;
            case ADDRESS: program.getAddress(); break;
            case MARK: marks.push_back(program.mark()); break;
            case ROLLBACK:
                program.rollback(static_cast<uint32_t>(marks.back()));
                marks.pop_back();
                break;
            }
        }
    }

    Outcome run(const std::vector<Step>& steps, bool optimise)
    {
        base::Pointer<VariableTable> table = makeTable();
        base::Pointer<Program> program = new Program(table.getPointer(), optimise);
        emitSteps(*program, steps);
        Outcome outcome;
        TestState state(2, 0, 0);
        state.integers = {1, -2};
        try
        {
            const int32_t top = program->execute(&state, 0);
            outcome.stack.assign(program->getStack() + 1, program->getStack() + 1 + top);
        }
        catch (const CannotEvaluateExpression& error)
        {
            outcome.error = error.what();
            outcome.at = error.getPosition().first;
        }
        catch (const Bug& bug)
        {
            outcome.error = std::string("bug: ") + bug.what();
        }
        outcome.integers = state.integers;
        outcome.staticValue = table->get(4)->evaluate(nullptr);
        outcome.resets = state.resets;
        return outcome;
    }

    std::string listing(const std::vector<Step>& steps)
    {
        base::Pointer<VariableTable> table = makeTable();
        base::Pointer<Program> program = new Program(table.getPointer(), true);
        emitSteps(*program, steps);
        if (program->getPositions().size() != program->size())
        {
            std::abort();
        }
        return mnemonicsOf(*program);
    }
}

namespace
{
    void runRaw(const uint8_t* data, size_t size)
    {
        base::Pointer<VariableTable> table = makeTable();
        base::Pointer<Program> program = new Program(table.getPointer(), false);
        program->setStepLimit(200);
        for (size_t k = 0; k + 2 < size && k < 600; k += 3)
        {
            const int32_t opcode = data[k] % (P::lastOpcode + 1);
            const int32_t first = static_cast<int8_t>(data[k + 1]);
            const int32_t second = static_cast<int8_t>(data[k + 2]);
            switch (Program::operandCount(opcode))
            {
            case 0: program->emit(positionOf(0), opcode); break;
            case 1: program->emit(positionOf(0), opcode, opcode == P::LOADN || opcode == P::STOREN ? first % 8 : first); break;
            default: program->emit(positionOf(0), opcode, first, second); break;
            }
        }
        if (program->size() == 0)
        {
            return;
        }
        TestState state(2, 0, 0);
        for (int32_t start : {0, static_cast<int32_t>(program->size() / 2)})
        {
            try
            {
                const int32_t top = program->execute(&state, start);
                if (top < 0 || static_cast<uint64_t>(top) >= program->getStackWords())
                {
                    std::abort();
                }
            }
            catch (const CannotEvaluateExpression&)
            {
            }
            catch (const Bug&)
            {
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0xff)
    {
        runRaw(data + 1, size - 1);
        return 0;
    }
    std::vector<Step> withTemporaries;
    std::vector<Step> surviving;
    // Per open mark: the depth and the surviving length when it was made.
    std::vector<std::pair<int, size_t>> marks;
    int depth = 0;
    for (size_t k = 0; k + 1 < size && k < 256; k += 2)
    {
        const uint8_t kind = data[k];
        const uint8_t operand = data[k + 1];
        if (kind >= 0xf0)
        {
            // Steps that take addresses or bracket temporary code.
            const uint8_t which = kind & 3;
            if (which == 0 || which == 3)
            {
                withTemporaries.push_back({ADDRESS, {}});
                if (marks.empty())
                {
                    surviving.push_back({ADDRESS, {}});
                }
            }
            else if (which == 1 && marks.size() < 4)
            {
                withTemporaries.push_back({MARK, {}});
                marks.emplace_back(depth, surviving.size());
            }
            else if (which == 2 && !marks.empty())
            {
                withTemporaries.push_back({ROLLBACK, {}});
                depth = marks.back().first;
                marks.pop_back();
            }
            continue;
        }
        Instruction instruction;
        int change = 0;
        if (!decode(kind, operand, depth, instruction, change))
        {
            continue;
        }
        depth += change;
        withTemporaries.push_back({EMIT, instruction});
        if (marks.empty())
        {
            surviving.push_back({EMIT, instruction});
        }
    }
    while (!marks.empty())
    {
        withTemporaries.push_back({ROLLBACK, {}});
        marks.pop_back();
    }
    withTemporaries.push_back({EMIT, {P::HALT}});
    surviving.push_back({EMIT, {P::HALT}});

    // The temporary stretches leave no trace.
    if (listing(withTemporaries) != listing(surviving))
    {
        std::abort();
    }

    // Positions are those of the surviving list, so both runs report alike.
    const Outcome plain = run(surviving, false);
    const Outcome optimised = run(surviving, true);
    const bool sameAt = plain.at == optimised.at || plain.error == "Assignment is out of range";
    if (plain.stack != optimised.stack || plain.error != optimised.error || !sameAt
        || plain.integers != optimised.integers || plain.staticValue != optimised.staticValue
        || plain.resets != optimised.resets)
    {
        std::abort();
    }
    return 0;
}
