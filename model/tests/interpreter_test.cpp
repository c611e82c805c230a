/*
 * Runs short hand-written byte code programs and checks the value left on the stack, the error
 * with the index of the failing instruction, and the state afterwards. The helpers build a fixed
 * variable table, assemble a list of instructions without the optimiser and turn a run, including
 * its exceptions, into an Outcome. Large groups of cases are tables checked in a loop, while
 * calls, limits and clock tests have tests of their own. Jump targets and start addresses count
 * code words, whereas the expected error places count instructions, so the two differ as soon as
 * an instruction has an operand.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_code_fixture.h"
#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable_table.h"
#include "foundation/testing/heap_counter.h"
#include "model_test_state.h"

namespace
{
    using P = Program;

    // Table positions of the fixture.
    enum Entry : int32_t
    {
        // These numbers are the positions at which makeTable() adds its entries, so both have to
        // be changed together. The code pushes them as operands for loads, stores and calls.
        constant7 = 0,
        clock1 = 1,
        a = 2,       // integer 0, range 0..3
        b = 3,       // integer 1, range -5..5
        c = 4,       // integer 2, the whole 32-bit range
        meta = 5,    // meta 0, range 0..10
        s = 6,       // static, range 0..100
        entry0 = 7,  // constant 0: the entry of a function at address 0
    };

    base::Pointer<VariableTable> makeTable()
    {
        // The registries are shared by the whole test program, so they are emptied before the
        // variables are registered again. The indices passed to addRegular() below follow the
        // order of registration: a is 0, b is 1, c is 2.
        resetRegistries(3);
        integerVariables().addVariable("a", 0, 3, 0);
        integerVariables().addVariable("b", -5, 5, 0);
        integerVariables().addVariable("c", INT_MIN, INT_MAX, 0);
        metaVariables().addVariable("m", 0, 10, 0);
        base::Pointer<VariableTable> table = new VariableTable();
        table->addConstant(7);
        table->addClock(1);
        table->addRegular(0);
        table->addRegular(1);
        table->addRegular(2);
        table->addMeta(0);
        table->addStatic("s", 0, 100);
        // CALL takes a table position and jumps to the value stored there, not to the number
        // pushed. This entry gives functions placed at address 0 something to be called through.
        table->addConstant(0);
        return table;
    }

    struct Outcome
    {
        int32_t value = 0;
        std::string error;       // empty when the run ended at halt
        uint32_t errorAt = 0;    // index of the failing instruction
        bool bug = false;        // the error is a Bug, not an evaluation error
    };

    // Executes from start and folds the ways a run can end into one Outcome, so that the tests
    // need no exception handling of their own.
    Outcome run(Program& program, PublicState* state, int32_t start = 0)
    {
        Outcome outcome;
        try
        {
            const int32_t top = program.execute(state, start);
            // The index returned is that of the top word, counted from 1. Zero means an empty
            // stack, for which the value is reported as 0.
            outcome.value = top == 0 ? 0 : program.getStack()[top];
        }
        catch (const CannotEvaluateExpression& error)
        {
            outcome.error = error.what();
            outcome.errorAt = error.getPosition().first;
            // Positions are pairs of an instruction index and that index plus 1000, such as (2,
            // 1002). This checks that the second half is carried along and not just the first.
            EXPECT_EQ(error.getPosition().second, outcome.errorAt + 1000);
        }
        catch (const Bug& bug)
        {
            outcome.error = bug.what();
            // No position is read from a Bug, so errorAt keeps its 0.
            outcome.bug = true;
        }
        return outcome;
    }

    // Hand-written code without the optimiser, so that it runs as written.
    base::Pointer<Program> assemble(const std::vector<Instruction>& code)
    {
        // makeTable() resets the registries, so a program assembled here starts with fresh
        // variables. Static variables live in its table and can be inspected later through
        // getVariables().
        base::Pointer<Program> program = new Program(makeTable().getPointer(), false);
        emitAll(*program, code);
        return program;
    }

    // One row of a table of cases. A null error means that the run must succeed with value;
    // otherwise error is the exact message and errorAt the index of the instruction blamed.
    struct Case
    {
        const char* name;
        std::vector<Instruction> code;
        int32_t value;
        const char* error;
        uint32_t errorAt;
    };

    Case value(const char* name, std::vector<Instruction> code, int32_t result)
    {
        return Case{name, std::move(code), result, nullptr, 0};
    }

    // Builds a failing case. For internal errors the last argument is given as 0, since check()
    // does not compare it.
    Case error(const char* name, std::vector<Instruction> code, const char* message, uint32_t at)
    {
        return Case{name, std::move(code), 0, message, at};
    }

    void check(const Case& c, Outcome outcome)
    {
        // A successful case must also have an empty error, otherwise a failed run would pass
        // whenever 0 is the expected value.
        if (c.error == nullptr)
        {
            EXPECT_EQ(outcome.error, "") << c.name;
            EXPECT_EQ(outcome.value, c.value) << c.name;
            return;
        }
        EXPECT_EQ(outcome.error, c.error) << c.name;
        // A Bug carries no place here, so for it the message alone is compared.
        if (!outcome.bug)
        {
            EXPECT_EQ(outcome.errorAt, c.errorAt) << c.name;
        }
    }

    Instruction push(int32_t k) { return {P::PUSH, {k}}; }
    Instruction op(int32_t opcode) { return {opcode, {}}; }
    Instruction op(int32_t opcode, int32_t operand) { return {opcode, {operand}}; }
    Instruction halt() { return {P::HALT, {}}; }

    // x is pushed first and is the left operand: binary(7, 2, P::MOD) is 7 % 2. The operator is
    // the third instruction, which is why the division and shift errors are expected at index 2.
    std::vector<Instruction> binary(int32_t x, int32_t y, int32_t opcode)
    {
        return {push(x), push(y), op(opcode), halt()};
    }
}

TEST(Interpreter, ResultIndex)
{
    // PUSH takes two words and HALT one, so the runs start at 0, at the lone halt at 3, and at 4,
    // after which three pushes leave three words.
    base::Pointer<Program> program = assemble({push(5), halt(), halt(), push(1), push(2), push(3), halt()});
    EXPECT_EQ(program->execute(nullptr, 0), 1);
    EXPECT_EQ(program->getStack()[1], 5);
    EXPECT_EQ(program->execute(nullptr, 3), 0);
    // Words are numbered from the bottom: index 1 holds the first one pushed and index 3 the last.
    EXPECT_EQ(program->execute(nullptr, 4), 3);
    EXPECT_EQ(program->getStack()[1], 1);
    EXPECT_EQ(program->getStack()[3], 3);

    ProgramExpression five(program, 0);
    ProgramExpression nothing(program, 3);
    EXPECT_EQ(five.evaluate(nullptr), 5);
    // An expression whose code leaves an empty stack evaluates to 0.
    EXPECT_EQ(nothing.evaluate(nullptr), 0);
}

TEST(Interpreter, StatelessInstructions)
{
    // Some values worked out: 65536 * 65537 is 2^32 + 65536, which wraps to 65536. INT_MIN shifted
    // right by 33 is shifted by 1, giving -1073741824. Element 2 of size 4 from base 10 is 10 + 2
    // * 4 = 18. With 1 and 2 swapped, LT compares 2 < 1 and gives 0.
    const std::vector<Case> cases = {
        value("mod", binary(7, 2, P::MOD), 1),
        value("mod keeps the sign of a", binary(-7, 2, P::MOD), -1),
        value("mod by a negative", binary(7, -2, P::MOD), 1),
        value("div truncates", binary(-7, 2, P::DIV), -3),
        value("div by a negative", binary(7, -2, P::DIV), -3),
        value("smallest div -1", binary(INT_MIN, -1, P::DIV), INT_MIN),
        value("smallest mod -1", binary(INT_MIN, -1, P::MOD), 0),
        value("div -1", binary(5, -1, P::DIV), -5),
        error("div by 0", binary(5, 0, P::DIV), "Division by zero", 2),
        error("mod by 0", binary(5, 0, P::MOD), "Division by zero", 2),
        value("blsh counts modulo 32", binary(1, 33, P::BLSH), 2),
        value("blsh into the sign", binary(1, 31, P::BLSH), INT_MIN),
        value("blsh of a negative", binary(-1, 4, P::BLSH), -16),
        error("blsh negative", binary(1, -1, P::BLSH), "Left shift count is negative", 2),
        value("brsh copies the sign", binary(-8, 1, P::BRSH), -4),
        value("brsh all the way", binary(-1, 31, P::BRSH), -1),
        value("brsh of the smallest by 33", binary(INT_MIN, 33, P::BRSH), -1073741824),
        value("brsh by 32 is by 0", binary(INT_MAX, 32, P::BRSH), INT_MAX),
        error("brsh negative", binary(7, -2, P::BRSH), "Right shift count is negative", 2),
        value("plus wraps", binary(INT_MAX, 1, P::PLUS), INT_MIN),
        value("mult wraps", binary(65536, 65537, P::MULT), 65536),
        value("mult of negatives", binary(-3, -4, P::MULT), 12),
        value("uminus of the smallest", {push(INT_MIN), op(P::UMINUS), halt()}, INT_MIN),
        value("uminus", {push(5), op(P::UMINUS), halt()}, -5),
        value("band", binary(12, 10, P::BAND), 8),
        value("bor", binary(12, 10, P::BOR), 14),
        value("bxor", binary(12, 10, P::BXOR), 6),
        value("and", binary(2, -3, P::AND), 1),
        value("and with 0", binary(0, 5, P::AND), 0),
        value("lt signed", binary(INT_MIN, 1, P::LT), 1),
        value("lt equal", binary(4, 4, P::LT), 0),
        value("le equal", binary(4, 4, P::LE), 1),
        value("le greater", binary(5, 4, P::LE), 0),
        value("eq", binary(-1, -1, P::EQ), 1),
        value("eq different", binary(-1, 1, P::EQ), 0),
        value("min", binary(INT_MIN, INT_MAX, P::MIN), INT_MIN),
        value("max", binary(INT_MIN, INT_MAX, P::MAX), INT_MAX),
        value("not 0", {push(0), op(P::NOT), halt()}, 1),
        value("not 5", {push(5), op(P::NOT), halt()}, 0),
        value("copy", {push(3), op(P::COPY), op(P::PLUS), halt()}, 6),
        value("pop", {push(1), push(2), op(P::POP), halt()}, 1),
        value("swap", {push(1), push(2), op(P::SWAP), op(P::LT), halt()}, 0),
        value("array inside", {push(10), push(2), {P::ARRAY, {3, 1}}, halt()}, 12),
        value("array element size", {push(10), push(2), {P::ARRAY, {3, 4}}, halt()}, 18),
        value("array address wraps", {push(INT_MAX), push(1), {P::ARRAY, {2, 1}}, halt()}, INT_MIN),
        error("array at the bound", {push(10), push(3), {P::ARRAY, {3, 1}}, halt()}, "Index out of range", 2),
        error("array below 0", {push(10), push(-1), {P::ARRAY, {3, 1}}, halt()}, "Index out of range", 2),
        value("compareN 0", {push(0), push(0), op(P::COMPAREN, 0), halt()}, 1),
        value("compareN negative", {push(0), push(0), op(P::COMPAREN, -3), halt()}, 1),
        value("loadN 0 drops the position", {push(9), push(2), op(P::LOADN, 0), halt()}, 9),
        value("loadN negative drops the position", {push(9), push(2), op(P::LOADN, -1), halt()}, 9),
        value("cexpr without a state", {push(1), push(0), push(-5), op(P::CEXPR, 1), halt()}, 1),
        error("cexpr bound above", {push(1), push(0), push(1073741823), op(P::CEXPR, 0), halt()},
              "$Out_of_range_clock_constraint", 3),
        error("cexpr bound below", {push(1), push(0), push(-1073741823), op(P::CEXPR, 0), halt()},
              "$Out_of_range_clock_constraint", 3),
        // 0: push 1, 2: jmp 6, 4: push 2, 6: halt
        value("jmp", {push(1), op(P::JMP, 6), push(2), halt()}, 1),
        // 0: push c, 2: jmpz 7, 4: push 9, 6: halt, 7: push 3, 9: halt
        value("jmpz not taken", {push(1), op(P::JMPZ, 7), push(9), halt(), push(3), halt()}, 9),
        value("jmpz taken", {push(0), op(P::JMPZ, 7), push(9), halt(), push(3), halt()}, 3),
        value("nop", {push(4), op(P::NOP), halt()}, 4),
        // Malformed code: internal errors, never a crash.
        error("runs off the end", {push(1)}, "Code address out of range", 0),
        error("jumps outside", {op(P::JMP, 1000)}, "Code address out of range", 0),
        error("jumps before 0", {op(P::JMP, -1)}, "Code address out of range", 0),
        error("return outside a call", {push(1), op(P::RETURN)}, "Return without a frame link", 0),
        error("no such entry", {op(P::LID, 99), halt()}, "Variable position out of range", 0),
        error("negative entry", {push(-1), op(P::LOAD), halt()}, "Variable position out of range", 0),
        error("constant assigned", {push(constant7), push(1), op(P::STORE), halt()},
              "Variable::setValue() should never be called.", 0),
        error("state read without a state", {op(P::LID, a), halt()}, "Variable needs a state", 0),
        // Code that takes more words than the stack holds stays inside the
        // stack array and is refused at the next halt, call or backward jump.
        error("pops below the bottom", {op(P::POP), op(P::POP), halt()}, "Stack underflow", 0),
        error("operator on an empty stack", {op(P::PLUS), op(P::MULT), op(P::SWAP), halt()}, "Stack underflow", 0),
        error("clock test on an empty stack", {op(P::CEXPR, 0), op(P::CEXPR, 0), halt()}, "Stack underflow", 0),
        // 0: pop, 1: jmp 0
        error("popping loop", {op(P::POP), op(P::JMP, 0)}, "Stack underflow", 0),
        error("call below the bottom", {op(P::POP), op(P::POP), op(P::CALL), halt()}, "Stack underflow", 0),
    };
    for (const Case& c : cases)
    {
        // A new program for each case, so that one which ends in an error cannot influence the
        // next. The state is null: these cases must work without one, or fail for lack of it.
        base::Pointer<Program> program = assemble(c.code);
        check(c, run(*program, nullptr));
    }
}

TEST(Interpreter, DeepStoreBelowTheBottomIsABug)
{
    // storeN takes its position from below the bottom word: whatever entry
    // that names, the run ends in a Bug, never outside the stack array.
    base::Pointer<Program> program = assemble({push(1), op(P::STOREN, 40), op(P::POP), op(P::POP), halt()});
    TestState state;
    // The message is left open because it depends on the word found below the bottom; that the run
    // ends in a Bug is what is fixed.
    EXPECT_TRUE(run(*program, &state).bug);
}

TEST(Interpreter, UnknownOpcodesAreBugs)
{
    for (int32_t opcode : {37, -1, INT_MIN})
    {
        base::Pointer<Program> program = assemble({push(1), op(P::NOP), halt()});
        // PUSH fills words 0 and 1, so word 2 is the NOP. Overwriting it after assembly puts the
        // opcode into the code without passing it through emitAll().
        program->patch(2, opcode);
        const Outcome outcome = run(*program, nullptr);
        EXPECT_TRUE(outcome.bug) << opcode;
        EXPECT_EQ(outcome.error, "Unsupported operation") << opcode;
    }
}

TEST(Interpreter, StateInstructions)
{
    // A case together with the integers a, b and c before and after the run. The values afterwards
    // are checked for failing cases too, since assignments made before the error must stay.
    struct StateCase
    {
        Case run;
        std::vector<int32_t> integersBefore;
        std::vector<int32_t> integersAfter;
    };
    // loadN on a with count 3 pushes 1, -4, 7; PLUS gives 1 3, and after SWAP and POP 3 is left.
    // In the refused assignN, a takes b's 2, then b would take 9 from c, beyond its limit of 5, so
    // b and c keep their values. storeN likewise writes 1 to a, fails on 6 for b and does not
    // reach c.
    const std::vector<StateCase> cases = {
        {value("load", {push(b), op(P::LOAD), halt()}, -4), {1, -4, 7}, {1, -4, 7}},
        {value("lid", {op(P::LID, c), halt()}, 7), {1, -4, 7}, {1, -4, 7}},
        {value("loadN in order", {push(a), op(P::LOADN, 3), op(P::PLUS), op(P::SWAP), op(P::POP), halt()}, 3),
         {1, -4, 7}, {1, -4, 7}},
        {value("store keeps the position", {push(a), push(3), op(P::STORE), halt()}, a), {1, 0, 0}, {3, 0, 0}},
        {error("store out of range", {push(a), push(4), op(P::STORE), halt()}, "Assignment is out of range", 2),
         {1, 0, 0}, {1, 0, 0}},
        {error("earlier assignments stay",
               {push(a), push(2), op(P::STORE), op(P::POP), push(b), push(9), op(P::STORE), halt()},
               "Assignment is out of range", 6),
         {0, 0, 0}, {2, 0, 0}},
        {value("storeN in order", {push(a), push(3), push(-5), push(INT_MIN), op(P::STOREN, 3), halt()}, a),
         {0, 0, 0}, {3, -5, INT_MIN}},
        {error("storeN stops at a refusal", {push(a), push(1), push(6), push(1), op(P::STOREN, 3), halt()},
               "Assignment is out of range", 4),
         {0, 0, 0}, {1, 0, 0}},
        // Entry b takes a's value before c takes b's.
        {value("assignN", {push(b), push(a), op(P::ASSIGNN, 2), halt()}, b), {2, 0, 9}, {2, 2, 2}},
        {error("assignN stops at a refusal", {push(a), push(b), op(P::ASSIGNN, 2), halt()},
               "Assignment is out of range", 2),
         {0, 2, 9}, {2, 2, 9}},
        {value("increment", {push(b), push(-3), op(P::INCREMENT), op(P::LOAD), halt()}, -2), {0, 1, 0}, {0, -2, 0}},
        {error("increment out of range", {push(a), push(1), op(P::INCREMENT), halt()},
               "Assignment is out of range", 2),
         {3, 0, 0}, {3, 0, 0}},
        {value("increment wraps", {push(c), push(1), op(P::INCREMENT), op(P::LOAD), halt()}, INT_MIN),
         {0, 0, INT_MAX}, {0, 0, INT_MIN}},
        {value("compareN equal", {push(a), push(b), op(P::COMPAREN, 1), halt()}, 1), {2, 2, 3}, {2, 2, 3}},
        {value("compareN different", {push(a), push(b), op(P::COMPAREN, 2), halt()}, 0), {2, 2, 3}, {2, 2, 3}},
        {value("meta", {push(meta), push(10), op(P::STORE), op(P::LOAD), halt()}, 10), {0, 0, 0}, {0, 0, 0}},
        {error("meta out of range", {push(meta), push(11), op(P::STORE), halt()}, "Assignment is out of range", 2),
         {0, 0, 0}, {0, 0, 0}},
        {value("static", {push(s), push(100), op(P::STORE), op(P::LOAD), halt()}, 100), {0, 0, 0}, {0, 0, 0}},
        {error("static out of range", {push(s), push(-1), op(P::STORE), halt()}, "Assignment is out of range", 2),
         {0, 0, 0}, {0, 0, 0}},
        {value("constant and clock values", {op(P::LID, constant7), op(P::LID, clock1), op(P::PLUS), halt()}, 8),
         {0, 0, 0}, {0, 0, 0}},
    };
    for (const StateCase& c : cases)
    {
        base::Pointer<Program> program = assemble(c.run.code);
        // Built with three integers and one meta variable, matching the table; the static variable
        // lives in the table instead.
        TestState state(3, 1);
        state.integers = c.integersBefore;
        check(c.run, run(*program, &state));
        // Rows on meta and static variables expect unchanged integers, which shows that those
        // writes do not land in the integer part.
        EXPECT_EQ(state.integers, c.integersAfter) << c.run.name;
    }
}

TEST(Interpreter, ClockAssignmentsReset)
{
    base::Pointer<Program> program = assemble({push(clock1), push(5), op(P::STORE), op(P::POP), push(clock1),
                                               push(1073741822), op(P::STORE), op(P::POP), push(clock1), push(-1),
                                               op(P::STORE), halt()});
    TestState state;
    const Outcome outcome = run(*program, &state);
    // Storing to a clock is recorded as a reset. 5 and 1073741822 are accepted and -1 is refused.
    EXPECT_EQ(outcome.error, "Assignment is out of range");
    // The first two assignments take four instructions each, 0 to 7, so the third one pushes at 8
    // and 9 and stores at 10.
    EXPECT_EQ(outcome.errorAt, 10u);
    // Two pairs of clock and value, in order of execution. The refused assignment must not leave a
    // third.
    const std::vector<std::pair<uint32_t, int32_t>> resets = {{1, 5}, {1, 1073741822}};
    EXPECT_EQ(state.resets, resets);
}

TEST(Interpreter, CallsKeepTheOperandsBelow)
{
    // 0: function f: s = 41; return.  7: main: 1 + f() + s.
    base::Pointer<Program> program = assemble({push(s), push(41), op(P::STORE), op(P::POP), op(P::RETURN),
                                               push(1), push(entry0), op(P::CALL), op(P::LID, s), op(P::PLUS),
                                               halt()});
    // Two pushes make four words, STORE, POP and RETURN three more, so main starts at 7. The check
    // catches a change in the code layout before the run starts in the middle of an instruction.
    EXPECT_EQ(program->at(7), P::PUSH);
    TestState state;
    const Outcome outcome = run(*program, &state, 7);
    EXPECT_EQ(outcome.error, "");
    // The 1 pushed before the call lies under the callee's words and must survive it. f pops what
    // it pushes, s becomes 41, and 1 + 41 is 42.
    EXPECT_EQ(outcome.value, 42);
    ProgramExpression call(program, 7);
    // The same code through the expression interface. f assigns s instead of adding to it, so a
    // second run gives the same value.
    EXPECT_EQ(call.evaluate(&state), 42);
}

TEST(Interpreter, NestedCallsReturnToTheirCallers)
{
    // 0: g: s += 10; return.  7: f: g(); g(); s += 1; return.  20: main: s = 0; 5, f(), then s.
    base::Pointer<VariableTable> table = makeTable();
    // f starts at address 7, so the constant is 7 and the call pushes its position, 8. Position 0
    // holds 7 as well, but a separate entry keeps the two roles apart.
    table->addConstant(7);  // position 8: f's entry
    base::Pointer<Program> program = new Program(table.getPointer(), false);
    emitAll(*program, {push(s), push(10), op(P::INCREMENT), op(P::POP), op(P::RETURN),
                       push(entry0), op(P::CALL), push(entry0), op(P::CALL), push(s), push(1), op(P::INCREMENT),
                       op(P::POP), op(P::RETURN),
                       push(s), push(0), op(P::STORE), op(P::POP), push(5), push(8), op(P::CALL), op(P::LID, s),
                       halt()});
    ASSERT_EQ(program->at(7), P::PUSH);
    // f takes 13 words, two calls with their pushes for 6 and the increment with its pop and
    // return for 7, which puts main at 20.
    ASSERT_EQ(program->at(20), P::PUSH);
    // No state is needed: the code touches just the static variable and constants, which the table
    // holds.
    const int32_t top = program->execute(nullptr, 20);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(program->getStack()[1], 5);
    // s starts at 0, gains 10 from each of the two calls of g and 1 from f itself, giving 21. The
    // 5 beneath shows that both levels of return restored the stack.
    EXPECT_EQ(program->getStack()[2], 21);
}

TEST(Interpreter, StackOverflowIsAnEvaluationError)
{
    // A function that calls itself: 0: push entry0, 2: call, 3: return; main at 4.
    base::Pointer<Program> recursive =
        assemble({push(entry0), op(P::CALL), op(P::RETURN), push(entry0), op(P::CALL), halt()});
    Outcome outcome = run(*recursive, nullptr, 4);
    EXPECT_EQ(outcome.error, "Stack overflow");
    // Index 1 is the call inside the function. The call in main is index 4, so the error is blamed
    // on the recursion, not on its start.
    EXPECT_EQ(outcome.errorAt, 1u);

    // A loop that pushes every round: 0: push 1, 2: jmp 0.
    base::Pointer<Program> pushing = assemble({push(1), op(P::JMP, 0)});
    outcome = run(*pushing, nullptr);
    EXPECT_EQ(outcome.error, "Stack overflow");
    // Overflow is noticed at the backward jump, not at the push that went too far.
    EXPECT_EQ(outcome.errorAt, 1u);

    // The same with a stack need large enough to grow the array: still caught.
    base::Pointer<Program> large = assemble({push(1), op(P::JMP, 0), op(P::LOADN, 5000)});
    // LOADN 5000 is not reached by the loop, yet its stack need counts for the capacity, which is
    // fixed from the code as a whole and not from the path taken.
    EXPECT_EQ(large->getStackCapacity(), 2u * 5002);
    outcome = run(*large, nullptr);
    EXPECT_EQ(outcome.error, "Stack overflow");
    EXPECT_EQ(outcome.errorAt, 1u);

    // Every run starts afresh: the same error again, at the same place.
    outcome = run(*recursive, nullptr, 4);
    EXPECT_EQ(outcome.error, "Stack overflow");
    EXPECT_EQ(outcome.errorAt, 1u);
}

TEST(Interpreter, StepLimit)
{
    // 0: jmp 0 forever.
    base::Pointer<Program> endless = assemble({op(P::JMP, 0)});
    // The limit is needed for a loop with an even stack: it does not grow, so the overflow check
    // would not end it.
    endless->setStepLimit(1000);
    Outcome outcome = run(*endless, nullptr);
    EXPECT_EQ(outcome.error, "Step limit exceeded");
    EXPECT_EQ(outcome.errorAt, 0u);

    // 0: s += 1 (pop), 5: push 0, 7: jmpz 0. The body runs limit + 1 times.
    base::Pointer<Program> counting =
        assemble({push(s), push(1), op(P::INCREMENT), op(P::POP), push(0), op(P::JMPZ, 0)});
    counting->setStepLimit(50);
    outcome = run(*counting, nullptr);
    EXPECT_EQ(outcome.error, "Step limit exceeded");
    EXPECT_EQ(outcome.errorAt, 5u);
    // Fifty backward jumps are allowed and the next one is refused, but the body before it has
    // already run, so s is 51. It is read from the table, hence the null state.
    EXPECT_EQ(counting->getVariables()->get(s)->evaluate(nullptr), 51);

    // Calls count as steps; a forward jump does not.
    base::Pointer<Program> calls = assemble({op(P::RETURN), push(entry0), op(P::CALL), push(entry0), op(P::CALL),
                                             op(P::JMP, 11), push(0), halt()});
    calls->setStepLimit(2);
    // The code starts at 1, after the one-word function at 0. Two calls use up the limit of 2, so
    // the run succeeds only because neither the forward jump nor the returns are counted.
    EXPECT_EQ(run(*calls, nullptr, 1).error, "");
    calls->setStepLimit(1);
    outcome = run(*calls, nullptr, 1);
    EXPECT_EQ(outcome.error, "Step limit exceeded");
    // With a limit of 1 the first call, index 2, still passes and the second, index 4, is refused.
    EXPECT_EQ(outcome.errorAt, 4u);
}

TEST(Interpreter, ErrorsPassThroughProgramExpressions)
{
    base::Pointer<Program> program = assemble({push(1), push(0), op(P::DIV), halt()});
    ProgramExpression expression(program, 0);
    try
    {
        expression.evaluate(nullptr);
        // Reached only if no exception was thrown; without it the test would pass silently.
        FAIL();
    }
    catch (const CannotEvaluateExpression& error)
    {
        EXPECT_STREQ(error.what(), "Division by zero");
        EXPECT_EQ(error.getPosition(), std::make_pair(2u, 1002u));
    }
}

// The clock test on a real symbolic state: a three-clock zone with x1 >= 5
// and x2 <= 3.
TEST(Interpreter, ClockTestOnASymbolicState)
{
    base::Pointer<VariableTable> table = makeTable();
    base::Pointer<System> system = new System(0);
    // Made after makeTable(), which sets up the registries for three clocks; the assertion below
    // confirms that the zone has that dimension. The state must be given back with releaseState()
    // at the end.
    SymbolicState* state = system->allocateState();
    ASSERT_EQ(state->zone.getDimension(), 3u);
    state->zone.setUnconstrained();
    // The zone takes encoded bounds: twice the limit, plus 1 if equality is allowed. <= -5 is 2 *
    // -5 + 1 = -9, and <= 3 is 7.
    ASSERT_TRUE(state->zone.constrainOne(0, 1, -9));   // 0 - x1 <= -5
    ASSERT_TRUE(state->zone.constrainOne(2, 0, 7));    // x2 - 0 <= 3

    struct ClockCase
    {
        // A row asks whether the zone has a point with xi - xj < c, or <= c if strict is 0. Clock
        // 0 stands for zero, so x1 >= 5 is written as 0 - x1 <= -5.
        int32_t i, j, c, strict, expected;
    };
    // The zone implies x1 - x2 >= 5 - 3 = 2. That is why x1 - x2 < 2 fails while <= 2 can still be
    // met with equality, and why x2 - x1 < -2 holds for some points.
    const std::vector<ClockCase> cases = {
        {1, 0, 5, 1, 0},             // x1 < 5
        {1, 0, 5, 0, 1},             // x1 <= 5
        {0, 1, -5, 0, 1},            // x1 >= 5
        {0, 1, -5, 1, 1},            // x1 > 5
        {0, 2, -3, 1, 0},            // x2 > 3
        {0, 2, -3, 0, 1},            // x2 >= 3
        {2, 1, -2, 0, 1},            // x2 - x1 <= -2
        {2, 1, -2, 1, 1},            // x2 - x1 < -2
        {1, 2, 2, 1, 0},             // x1 - x2 < 2
        {1, 2, 2, 0, 1},             // x1 - x2 <= 2
        {1, 0, 1073741822, 0, 1},    // the largest bound
        {0, 1, -1073741822, 0, 1},   // the smallest bound
        {2, 0, -1073741822, 0, 0},
    };
    for (const ClockCase& k : cases)
    {
        base::Pointer<Program> program = new Program(table.getPointer(), false);
        emitAll(*program, {push(k.i), push(k.j), push(k.c), op(P::CEXPR, k.strict), halt()});
        ProgramExpression test(program, 0);
        EXPECT_EQ(test.evaluate(state), k.expected) << k.i << " " << k.j << " " << k.c << " " << k.strict;
        // The test does not change the zone; a decorator without a symbolic
        // state lets every test hold.
        ConstStateDecorator decorator(state);
        EXPECT_EQ(test.evaluate(&decorator), 1);
    }
    // Had a test such as x1 > 5 been added to the zone, x1 <= 5 could no longer be met. Here 11
    // encodes <= 5, and 10 below encodes < 5, which must still fail.
    EXPECT_TRUE(state->zone.satisfies(1, 0, 2 * 5 + 1));
    EXPECT_FALSE(state->zone.satisfies(1, 0, 2 * 5));

    // The first two lie one step beyond the largest and smallest bounds accepted above. They are
    // refused as evaluation errors at the clock test, the fourth instruction.
    for (const Instruction& bound : {push(1073741823), push(-1073741823), push(INT_MIN)})
    {
        base::Pointer<Program> program = new Program(table.getPointer(), false);
        emitAll(*program, {push(1), push(0), bound, op(P::CEXPR, 0), halt()});
        const Outcome outcome = run(*program, state);
        EXPECT_EQ(outcome.error, "$Out_of_range_clock_constraint");
        EXPECT_EQ(outcome.errorAt, 3u);
    }
    // Valid indices are 0 to 2, so 3 is the first beyond the zone and -1 the first before it.
    // Unlike a bad bound, a bad index is an internal error.
    for (int32_t index : {3, -1})
    {
        base::Pointer<Program> program = new Program(table.getPointer(), false);
        emitAll(*program, {push(index), push(0), push(1), op(P::CEXPR, 0), halt()});
        const Outcome outcome = run(*program, state);
        EXPECT_TRUE(outcome.bug);
        EXPECT_EQ(outcome.error, "Clock index out of range");
    }
    state->releaseState();
}

// Guards, updates and calls evaluated again and again on a state take
// nothing from the heap once warm.
TEST(Interpreter, WarmRunsAllocateNothing)
{
    // The zone is left unconstrained so that x1 <= 5 can be met, and the optimiser is on, unlike
    // in the tests with hand-counted addresses.
    base::Pointer<VariableTable> table = makeTable();
    base::Pointer<System> system = new System(0);
    SymbolicState* state = system->allocateState();
    state->zone.setUnconstrained();
    base::Pointer<Program> program = new Program(table.getPointer(), true);
    // 0: f: s = a + 1; return.  Then a <= 3 && x1 <= 5 && (f(), s == 1), and b = 1.
    emitAll(*program, {push(s), op(P::LID, a), push(1), op(P::PLUS), op(P::STORE), op(P::POP), op(P::RETURN)});
    // Asked from the program instead of counted by hand, since the optimiser may change the number
    // of words. The function is emitted first so that it stays at address 0, where entry0 points.
    const int32_t start = program->getAddress();
    emitAll(*program, {op(P::LID, a), push(3), op(P::LE), push(1), push(0), push(5), op(P::CEXPR, 0), op(P::AND),
                       push(entry0), op(P::CALL), op(P::LID, s), push(1), op(P::EQ), op(P::AND), push(b), push(1),
                       op(P::STORE), op(P::POP), halt()});
    ProgramExpression guard(program, start);
    // This first run is the warm-up and stays outside the count, so anything set up on first use
    // is not charged to the loop.
    ASSERT_EQ(guard.evaluate(state), 1);
    const size_t before = heapAllocationCount();
    int32_t sum = 0;
    for (int k = 0; k < 1000; ++k)
    {
        sum += guard.evaluate(state);
    }
    // The count is compared before the other results, so that what those checks do cannot affect
    // it.
    EXPECT_EQ(heapAllocationCount(), before);
    EXPECT_EQ(sum, 1000);
    // Index 1 is b. It shows that the assignment after the guard ran, while the sum above shows
    // that the guard's 1 stayed on the stack beneath it.
    EXPECT_EQ(state->integers.values[1], 1);
    state->releaseState();
}
