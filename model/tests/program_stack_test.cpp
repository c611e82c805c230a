// The interpreter's stack stays inside its array whatever the code holds.
// The code the compiler makes pushes no more than the program's stack need
// between two checks; malformed code (a jump into an operand word, a patched
// word, a forged return address) may decode into other instructions, which
// must end in a Bug or "Stack overflow" instead of writing past the array.
// Run under the sanitizer build, these tests also catch any stray access.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "byte_code_fixture.h"
#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/variable_table.h"
#include "model_test_state.h"

namespace
{
    using P = Program;

    Instruction op(int32_t opcode) { return {opcode}; }
    Instruction op(int32_t opcode, int32_t operand) { return {opcode, {operand}}; }
    Instruction op(int32_t opcode, int32_t first, int32_t second) { return {opcode, {first, second}}; }

    std::vector<Instruction> repeat(const Instruction& instruction, uint32_t times)
    {
        return std::vector<Instruction>(times, instruction);
    }

    std::vector<Instruction> join(std::vector<std::vector<Instruction>> parts)
    {
        std::vector<Instruction> code;
        for (const std::vector<Instruction>& part : parts)
        {
            code.insert(code.end(), part.begin(), part.end());
        }
        return code;
    }

    // Entries 0 to size - 2 are constants (each its own position), the last
    // one a static that counts.
    base::Pointer<VariableTable> makeTable(uint32_t constants)
    {
        resetRegistries(2);
        base::Pointer<VariableTable> table = new VariableTable();
        for (uint32_t k = 0; k < constants; ++k)
        {
            table->addConstant(static_cast<int32_t>(k));
        }
        table->addStatic("s", 0, 1000000);
        return table;
    }

    struct Outcome
    {
        std::string error;  // empty when the run ended at halt
        bool bug = false;
        uint32_t errorAt = 0;
    };

    Outcome run(Program& program, int32_t start)
    {
        Outcome outcome;
        TestState state;
        try
        {
            const int32_t top = program.execute(&state, start);
            EXPECT_GE(top, 0);
            EXPECT_LT(static_cast<uint64_t>(top), program.getStackWords());
        }
        catch (const CannotEvaluateExpression& error)
        {
            outcome.error = error.what();
            outcome.errorAt = error.getPosition().first;
        }
        catch (const Bug& bug)
        {
            outcome.error = bug.what();
            outcome.bug = true;
        }
        return outcome;
    }

    struct Shape
    {
        const char* name;
        std::vector<Instruction> code;
        int32_t start;
        uint32_t constants;  // entries of the table besides the static
        std::vector<std::pair<uint32_t, int32_t>> patches = {};  // address, word
    };
}

// Each shape pushed past the end of the stack array before: the pushes it
// makes between two checks are not those of the instructions emitted.
TEST(ProgramStack, MalformedCodeEndsInStackOverflow)
{
    const std::vector<Shape> shapes = {
        // Read from address 1, "loadN 0, loadN 0, ..." is "push 2, push 2, ...":
        // eight pushes a round where the stack need counts none.
        {"operand words read as pushes in a loop",
         join({repeat(op(P::LOADN, 0), 8), {op(P::NOP), op(P::JMP, 1)}}), 1, 4},
        // The same stretch entered through a forward jump into its first
        // operand word.
        {"a jump into an operand word",
         join({{op(P::JMP, 3)}, repeat(op(P::LOADN, 0), 8), {op(P::NOP), op(P::JMP, 3)}}), 0, 4},
        // "array 2 3000" read from its first operand is "loadN 3000", which
        // the stack need does not count: more words than the array holds.
        {"operand words read as a long loadN", {op(P::ARRAY, 2, 3000), op(P::HALT)}, 1, 3000},
        // Reserved nops patched into pushes the stack need never saw.
        {"patched pushes in a loop", join({repeat(op(P::NOP), 8), {op(P::JMP, 0)}}), 0, 4,
         {{0, P::PUSH}, {1, 1}, {2, P::PUSH}, {3, 1}, {4, P::PUSH}, {5, 1}, {6, P::PUSH}, {7, 1}}},
        {"a patched long loadN", {op(P::PUSH, 0), op(P::NOP), op(P::NOP), op(P::HALT)}, 0, 3000,
         {{2, P::LOADN}, {3, 3000}}},
    };
    for (const Shape& shape : shapes)
    {
        base::Pointer<Program> program = new Program(makeTable(shape.constants).getPointer(), false);
        emitAll(*program, shape.code);
        for (const std::pair<uint32_t, int32_t>& patch : shape.patches)
        {
            program->patch(patch.first, patch.second);
        }
        const Outcome outcome = run(*program, shape.start);
        EXPECT_EQ(outcome.error, "Stack overflow") << shape.name;
        EXPECT_FALSE(outcome.bug) << shape.name;
    }
}

// A function the compiler could make, recursing until the stack is full,
// that reads 1000 entries at every level: the long loadN finds its words
// every time, and the overflow is reported by the call, as without it.
TEST(ProgramStack, LongLoadCountedByTheNeedNeverOverflows)
{
    constexpr int32_t words = 1000;
    base::Pointer<VariableTable> table = makeTable(words);
    const int32_t s = words;
    const int32_t entry = static_cast<int32_t>(table->addConstant(0)->index);
    base::Pointer<Program> program = new Program(table.getPointer(), false);
    // Each instruction carries its address as its position.
    auto put = [&](int32_t opcode, std::vector<int32_t> operands = {}) {
        const uint32_t address = program->size();
        emitInstruction(*program, positionOf(address), {opcode, operands});
        return address;
    };
    // 0: s += 1; when s < limit: the sum of entries 0 to 999, dropped, and
    // the call of itself; then return. The entry of the function is 0.
    put(P::PUSH, {s});
    put(P::PUSH, {1});
    put(P::INCREMENT);
    put(P::POP);
    put(P::LID, {s});
    const uint32_t limit = put(P::PUSH, {0}) + 1;
    put(P::LT);
    const uint32_t exit = put(P::JMPZ, {0}) + 1;
    put(P::PUSH, {0});
    put(P::LOADN, {words});
    for (int32_t k = 1; k < words; ++k)
    {
        put(P::PLUS);
    }
    put(P::POP);
    put(P::PUSH, {entry});
    const uint32_t call = put(P::CALL);
    program->patch(exit, put(P::RETURN));
    const int32_t main = static_cast<int32_t>(put(P::PUSH, {entry}));
    put(P::CALL);
    put(P::HALT);
    Variable* counter = table->get(static_cast<uint32_t>(s));

    program->patch(limit, 1 << 30);
    Outcome outcome = run(*program, main);
    EXPECT_EQ(outcome.error, "Stack overflow");
    EXPECT_EQ(outcome.errorAt, call);
    const int32_t depth = counter->evaluate(nullptr);
    EXPECT_GT(depth, 100);

    // Short of that depth the recursion returns normally.
    counter->setValue(nullptr, 0);
    program->patch(limit, depth - 1);
    outcome = run(*program, main);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(counter->evaluate(nullptr), depth - 1);
}

// Random raw code, as it comes: any opcode, more often one that pushes or
// jumps; operands that are often opcode values themselves (so that a jump
// into an operand decodes into other instructions), code addresses, long
// counts or any word; patched words; calls of any entry. Every run from
// every start ends at halt with its result inside the array, in an
// evaluation error or in a Bug.
TEST(ProgramStack, RandomRawCodeStaysInsideTheStack)
{
    static const int32_t pushing[] = {P::PUSH, P::LID, P::COPY, P::LOADN, P::CALL};
    static const int32_t jumps[] = {P::JMP, P::JMPZ};
    static const int32_t quietOpcodes[] = {P::LOADN, P::LOADN, P::LOADN, P::LOADN, P::LOADN, P::LOADN,
                                           P::NOP, P::COPY, P::POP, P::PLUS, P::SWAP, P::JMP};
    std::mt19937 random(36125);
    uint32_t overflows = 0;
    for (int round = 0; round < 3000; ++round)
    {
        base::Pointer<VariableTable> table = makeTable(40);
        base::Pointer<Program> program = new Program(table.getPointer(), false);
        program->setStepLimit(2000);
        const uint32_t length = 4 + random() % 100;
        // Every other program keeps to instructions that seldom fail, so
        // that its loops run long enough to fill the stack.
        const bool quiet = round % 2 == 1;
        auto operand = [&]() -> int32_t {
            switch (random() % 10)
            {
            case 0: case 1: return static_cast<int32_t>(random() % (2 * length));
            case 2: return static_cast<int32_t>(random() % 3000);
            case 3: return static_cast<int32_t>(random());
            case 4: case 5: case 6: return pushing[random() % 5];
            default: return static_cast<int32_t>(random() % 42);
            }
        };
        for (uint32_t k = 0; k < length; ++k)
        {
            const uint32_t kind = random() % 8;
            const int32_t opcode = quiet ? quietOpcodes[random() % 12]
                : kind < 2 ? P::LOADN
                : kind == 2 ? pushing[random() % 5]
                : kind == 3 ? jumps[random() % 2]
                : static_cast<int32_t>(random() % (P::lastOpcode + 1));
            switch (P::operandCount(opcode))
            {
            case 0: program->emit(positionOf(k), opcode); break;
            case 1:
                // A stack need past what any array may hold is refused as
                // out of memory; a patched word has no such bound.
                program->emit(positionOf(k), opcode,
                              opcode != P::LOADN ? operand() : quiet ? 0 : static_cast<int32_t>(random() % 4));
                break;
            default: program->emit(positionOf(k), opcode, operand(), operand()); break;
            }
        }
        // Most code ends in a loop back to any word, aligned or not.
        if (random() % 4 != 0)
        {
            program->emit(positionOf(length), P::JMP, static_cast<int32_t>(random() % program->size()));
        }
        for (uint32_t k = random() % 4; k > 0; --k)
        {
            program->patch(random() % program->size(), operand());
        }
        for (int start = 0; start < 4; ++start)
        {
            const Outcome outcome = run(*program, static_cast<int32_t>(random() % program->size()));
            overflows += outcome.error == "Stack overflow";
        }
    }
    // The shapes that overflow are common enough to be tried many times.
    EXPECT_GT(overflows, 100u);
}
