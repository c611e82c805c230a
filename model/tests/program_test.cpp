/*
 * Checks how Program builds and lists byte code, without executing any of it. The tests emit
 * instructions over a small table of four variables and compare the mnemonic listing with the
 * expected text, which shows what the rewrites at emission made of them. The rewrites look back
 * through a window of recent instruction addresses, so much here turns on what ends that window:
 * an address taken, a mark, a reserve, a halt or a return. Other tests follow the bookkeeping that
 * must stay in step with the code words, namely positions, stack need, marks and patches. The
 * optimiser is switched on or off explicitly except in the last test, which looks at the default.
 */
#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_code_fixture.h"
#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/registries.h"
#include "model/variable_table.h"

namespace
{
    using P = Program;

    // Table positions of the fixture: 0 the constant 7, 1 clock 2, 2 and 3
    // plain values (a static variable and an integer variable).
    constexpr int32_t constant7 = 0;
    constexpr int32_t clock2 = 1;
    constexpr int32_t value2 = 2;
    constexpr int32_t value3 = 3;

    // The order of the four additions gives the positions named above, so a new entry belongs at
    // the end. Reads of the first two can be turned into a push of their value, while those of the
    // last two must stay reads.
    base::Pointer<VariableTable> makeTable()
    {
        base::Pointer<VariableTable> table = new VariableTable();
        table->addConstant(7);
        table->addClock(2);
        table->addStatic("s", INT_MIN, INT_MAX);
        table->addRegular(0);
        return table;
    }

    // One emission step: an instruction, or an address taken (getAddress).
    struct Step
    {
        Instruction instruction;
        // When set, the instruction is ignored and nothing is emitted.
        bool takeAddress = false;
    };

    // Stands for a place that a jump may target. Taking the address ends the rewrite window, so
    // instructions on either side of it must not be merged: "push 2", address, "push 3", "plus"
    // keeps all three instructions.
    Step address()
    {
        Step step;
        step.takeAddress = true;
        return step;
    }

    Step op(int32_t opcode, std::vector<int32_t> operands = {})
    {
        Step step;
        step.instruction = Instruction{opcode, std::move(operands)};
        return step;
    }

    // The expected text is the complete listing of the program, with instructions separated by ";
    // ", so a leftover or missing instruction fails the case as well.
    struct OptimiserCase
    {
        const char* name;
        std::vector<Step> steps;
        const char* expected;
        bool optimise;
    };

    // Emits the steps into a fresh program and returns its listing. A fresh one for each case
    // keeps the window of one case from reaching into the next.
    std::string emitSteps(const std::vector<Step>& steps, bool optimise)
    {
        // The pointer returned by makeTable is a temporary that ends with this statement, while
        // the emits below still look up table entries, so they rely on the program to hold on to
        // the table.
        base::Pointer<Program> program = new Program(makeTable().getPointer(), optimise);
        uint32_t k = 0;
        for (const Step& step : steps)
        {
            if (step.takeAddress)
            {
                // The returned address is dropped on purpose: the call is made for its effect on
                // the window.
                program->getAddress();
                continue;
            }
            // The counter advances with instructions and not with address steps, so positions
            // number the instructions as emitted, before any rewrite.
            emitInstruction(*program, positionOf(k++), step.instruction);
        }
        // Rewrites remove and replace words, so this checks that the size reported still equals
        // the number of words held.
        EXPECT_EQ(program->getCode().size(), program->size());
        return mnemonicsOf(*program);
    }
}

// Rewrites happen at each emit, and the result of one may feed the next. In "load of a constant
// folds on", "push 0; load" becomes "lid 0", then "push 7", and the plus then folds 2 and 7 into
// "push 9". Cases with "stays" or "no fold" in their name matter as much: they hold code whose
// meaning or run-time check a rewrite would lose.
TEST(ProgramOptimiser, RewritesAsEmitted)
{
    // Some results worked out: "fold chain" is 3 * 4 = 12, then 2 + 12 = 14. "swap then fold"
    // compares 2 < 9, giving 1, where the unswapped order would give 0. "offset wraps" is 3 *
    // 1000000000 = 3000000000, less 2^32, which is -1294967296. "plus not not" stays because a sum
    // of 7 would become 1, whereas lt and eq already yield 0 or 1. An index of 5 against the bound
    // 5, or of -1, keeps its array instruction.
    const std::vector<OptimiserCase> cases = {
        // Rule 1 for every foldable operator, with wrap-around.
        {"fold plus", {op(P::PUSH, {2}), op(P::PUSH, {3}), op(P::PLUS)}, "push 5", true},
        {"fold chain", {op(P::PUSH, {2}), op(P::PUSH, {3}), op(P::PUSH, {4}), op(P::MULT), op(P::PLUS)}, "push 14", true},
        {"fold plus wraps", {op(P::PUSH, {INT_MAX}), op(P::PUSH, {1}), op(P::PLUS)}, "push -2147483648", true},
        {"fold mult wraps", {op(P::PUSH, {65536}), op(P::PUSH, {65536}), op(P::MULT)}, "push 0", true},
        {"fold band", {op(P::PUSH, {12}), op(P::PUSH, {10}), op(P::BAND)}, "push 8", true},
        {"fold bor", {op(P::PUSH, {12}), op(P::PUSH, {10}), op(P::BOR)}, "push 14", true},
        {"fold bxor", {op(P::PUSH, {12}), op(P::PUSH, {10}), op(P::BXOR)}, "push 6", true},
        {"fold and", {op(P::PUSH, {2}), op(P::PUSH, {-3}), op(P::AND)}, "push 1", true},
        {"fold and zero", {op(P::PUSH, {2}), op(P::PUSH, {0}), op(P::AND)}, "push 0", true},
        {"fold lt", {op(P::PUSH, {-1}), op(P::PUSH, {0}), op(P::LT)}, "push 1", true},
        {"fold le", {op(P::PUSH, {1}), op(P::PUSH, {0}), op(P::LE)}, "push 0", true},
        {"fold eq", {op(P::PUSH, {4}), op(P::PUSH, {4}), op(P::EQ)}, "push 1", true},
        {"fold min", {op(P::PUSH, {INT_MIN}), op(P::PUSH, {3}), op(P::MIN)}, "push -2147483648", true},
        {"fold max", {op(P::PUSH, {INT_MIN}), op(P::PUSH, {3}), op(P::MAX)}, "push 3", true},
        {"no fold div", {op(P::PUSH, {7}), op(P::PUSH, {0}), op(P::DIV)}, "push 7; push 0; div", true},
        {"no fold mod", {op(P::PUSH, {7}), op(P::PUSH, {2}), op(P::MOD)}, "push 7; push 2; mod", true},
        {"no fold shifts", {op(P::PUSH, {1}), op(P::PUSH, {2}), op(P::BLSH), op(P::PUSH, {1}), op(P::BRSH)},
         "push 1; push 2; blsh; push 1; brsh", true},
        {"fold needs two pushes", {op(P::LID, {value2}), op(P::PUSH, {3}), op(P::PLUS)}, "lid 2; push 3; plus", true},
        // Rule 2.
        {"swap pushes", {op(P::PUSH, {0}), op(P::PUSH, {5}), op(P::SWAP)}, "push 5; push 0", true},
        {"swap lid and push", {op(P::LID, {value2}), op(P::PUSH, {3}), op(P::SWAP)}, "push 3; lid 2", true},
        {"swap then fold", {op(P::PUSH, {9}), op(P::PUSH, {2}), op(P::SWAP), op(P::LT)}, "push 1", true},
        {"swap of a computed value stays", {op(P::LID, {value2}), op(P::UMINUS), op(P::PUSH, {1}), op(P::SWAP)},
         "lid 2; uminus; push 1; swap", true},
        // Rule 3 against rule 5.
        {"lt not not", {op(P::LID, {value2}), op(P::LID, {value3}), op(P::LT), op(P::NOT), op(P::NOT)},
         "lid 2; lid 3; lt", true},
        {"not not not", {op(P::LID, {value2}), op(P::NOT), op(P::NOT), op(P::NOT)}, "lid 2; not", true},
        {"eq not not", {op(P::LID, {value2}), op(P::LID, {value3}), op(P::EQ), op(P::NOT), op(P::NOT)},
         "lid 2; lid 3; eq", true},
        {"plus not not stays", {op(P::LID, {value2}), op(P::LID, {value3}), op(P::PLUS), op(P::NOT), op(P::NOT)},
         "lid 2; lid 3; plus; not; not", true},
        {"push not not", {op(P::PUSH, {5}), op(P::NOT), op(P::NOT)}, "push 1", true},
        {"push zero not not", {op(P::PUSH, {0}), op(P::NOT), op(P::NOT)}, "push 0", true},
        // Rule 4, then 12 on the new lid.
        {"push load", {op(P::PUSH, {value3}), op(P::LOAD)}, "lid 3", true},
        {"push load of a constant", {op(P::PUSH, {constant7}), op(P::LOAD)}, "push 7", true},
        {"push load of a clock", {op(P::PUSH, {clock2}), op(P::LOAD)}, "push 2", true},
        {"load of a constant folds on", {op(P::PUSH, {2}), op(P::PUSH, {constant7}), op(P::LOAD), op(P::PLUS)},
         "push 9", true},
        // Rule 5.
        {"uminus", {op(P::PUSH, {5}), op(P::UMINUS)}, "push -5", true},
        {"uminus of the smallest", {op(P::PUSH, {INT_MIN}), op(P::UMINUS)}, "push -2147483648", true},
        {"minus as plus of the negation", {op(P::PUSH, {2}), op(P::PUSH, {5}), op(P::UMINUS), op(P::PLUS)},
         "push -3", true},
        // Rules 6 and 7.
        {"plus 0", {op(P::LID, {value2}), op(P::PUSH, {0}), op(P::PLUS)}, "lid 2", true},
        {"mult 1", {op(P::LID, {value2}), op(P::PUSH, {1}), op(P::MULT)}, "lid 2", true},
        {"plus 2 stays", {op(P::LID, {value2}), op(P::PUSH, {2}), op(P::PLUS)}, "lid 2; push 2; plus", true},
        {"mult 0 stays", {op(P::LID, {value2}), op(P::PUSH, {0}), op(P::MULT)}, "lid 2; push 0; mult", true},
        // Rule 8.
        {"load store", {op(P::PUSH, {value3}), op(P::LID, {value2}), op(P::LOAD), op(P::STORE)},
         "push 3; lid 2; assignN 1", true},
        // Rule 9.
        {"constant index", {op(P::LID, {value2}), op(P::PUSH, {2}), op(P::ARRAY, {5, 4})}, "lid 2; push 8; plus", true},
        {"constant index and base", {op(P::PUSH, {10}), op(P::PUSH, {2}), op(P::ARRAY, {5, 4})}, "push 18", true},
        {"index 0", {op(P::LID, {value2}), op(P::PUSH, {0}), op(P::ARRAY, {5, 4})}, "lid 2", true},
        {"index at the bound", {op(P::PUSH, {5}), op(P::ARRAY, {5, 4})}, "push 5; array 5 4", true},
        {"index below 0", {op(P::PUSH, {10}), op(P::PUSH, {-1}), op(P::ARRAY, {5, 4})},
         "push 10; push -1; array 5 4", true},
        {"offset wraps", {op(P::LID, {value2}), op(P::PUSH, {3}), op(P::ARRAY, {5, 1000000000})},
         "lid 2; push -1294967296; plus", true},
        // Rule 10.
        {"copy of a push", {op(P::PUSH, {1}), op(P::PUSH, {4}), op(P::COPY)}, "push 1; push 4; push 4", true},
        {"copy of a lid stays", {op(P::LID, {value2}), op(P::COPY)}, "lid 2; copy", true},
        // Rule 11.
        {"loadN storeN", {op(P::PUSH, {value3}), op(P::LID, {value2}), op(P::LOADN, {3}), op(P::STOREN, {3})},
         "push 3; lid 2; assignN 3", true},
        {"loadN storeN of other sizes", {op(P::LID, {value2}), op(P::LOADN, {3}), op(P::STOREN, {2})},
         "lid 2; loadN 3; storeN 2", true},
        // Rules 12 to 14.
        {"lid of a constant", {op(P::LID, {constant7})}, "push 7", true},
        {"lid of a clock", {op(P::LID, {clock2})}, "push 2", true},
        {"lid of a value stays", {op(P::LID, {value3})}, "lid 3", true},
        {"lid beyond the table stays", {op(P::LID, {99})}, "lid 99", true},
        {"loadN 1", {op(P::LID, {value2}), op(P::LOADN, {1})}, "lid 2; load", true},
        {"push loadN 1", {op(P::PUSH, {value2}), op(P::LOADN, {1})}, "lid 2", true},
        {"storeN 1 then load store", {op(P::LID, {value3}), op(P::LOADN, {1}), op(P::STOREN, {1})},
         "lid 3; assignN 1", true},
        // Addresses and the instructions that close the window.
        {"address between pushes", {op(P::PUSH, {2}), address(), op(P::PUSH, {3}), op(P::PLUS)},
         "push 2; push 3; plus", true},
        {"address before a not", {op(P::PUSH, {2}), address(), op(P::NOT)}, "push 2; not", true},
        {"address after both", {op(P::PUSH, {2}), op(P::UMINUS), address()}, "push -2", true},
        {"halt closes", {op(P::PUSH, {2}), op(P::PUSH, {3}), op(P::HALT), op(P::PLUS)},
         "push 2; push 3; halt; plus", true},
        {"return closes", {op(P::PUSH, {2}), op(P::RETURN), op(P::UMINUS)}, "push 2; return; uminus", true},
        // The optimiser off leaves every instruction as emitted.
        {"off: fold", {op(P::PUSH, {2}), op(P::PUSH, {3}), op(P::PLUS)}, "push 2; push 3; plus", false},
        {"off: variable read", {op(P::PUSH, {value3}), op(P::LOADN, {1})}, "push 3; loadN 1", false},
        {"off: constant lid", {op(P::LID, {constant7})}, "lid 0", false},
    };
    for (const OptimiserCase& c : cases)
    {
        // The case name is printed on failure, since all cases share this one line.
        EXPECT_EQ(emitSteps(c.steps, c.optimise), c.expected) << c.name;
    }
}

// Error reports take their place in the source from these positions, so a rewrite must not shift
// them. Here "push 2; array 5 4" turns into "push 8; plus", since 2 * 4 = 8, and the new words
// take the position of the push, 2, not that of the array, 3.
TEST(ProgramOptimiser, RewritesKeepTheFirstInstructionsPosition)
{
    base::Pointer<Program> program = new Program(makeTable().getPointer(), true);
    program->emit(positionOf(1), P::LID, value2);
    program->emit(positionOf(2), P::PUSH, 2);
    program->emit(positionOf(3), P::ARRAY, 5, 4);
    ASSERT_EQ(mnemonicsOf(*program), "lid 2; push 8; plus");
    ASSERT_EQ(program->getPositions().size(), program->size());
    // The lid fills words 0 and 1, so the rewritten instructions begin at word 2: the push in
    // words 2 and 3, the plus in word 4. Operand words carry a position too.
    for (uint32_t address = 2; address < program->size(); ++address)
    {
        EXPECT_EQ(program->getPosition(address).start, 2u) << address;
    }
    // The lid came before the rewritten pair and keeps its own position.
    EXPECT_EQ(program->getPosition(0).start, 1u);
}

TEST(Program, OperandCounts)
{
    // Opcodes with one operand; array, with two, is handled in the loop, and the rest must report
    // none. A new opcode with an operand has to be added here.
    const std::vector<int32_t> withOne = {P::PUSH, P::LOADN, P::LID, P::STOREN, P::ASSIGNN, P::COMPAREN,
                                          P::CEXPR, P::JMP, P::JMPZ};
    for (int32_t opcode = 0; opcode <= P::lastOpcode; ++opcode)
    {
        uint32_t expected = 0;
        for (int32_t o : withOne)
        {
            expected = o == opcode ? 1 : expected;
        }
        expected = opcode == P::ARRAY ? 2 : expected;
        EXPECT_EQ(Program::operandCount(opcode), expected) << opcode;
    }
    // 37 is the first number past the last opcode and -1 the last one before the first, so both
    // edges of the range are tried along with the extremes of the type.
    for (int32_t opcode : {-1, 37, INT_MIN, INT_MAX})
    {
        try
        {
            Program::operandCount(opcode);
            // Reached only when the call above did not throw. The try block is used in place of
            // EXPECT_THROW so that the message can be compared too.
            ADD_FAILURE() << opcode;
        }
        catch (const Bug& bug)
        {
            EXPECT_STREQ(bug.what(), "Unsupported operation");
        }
    }
}

// Two kinds of refusal: a number that is no opcode, and an operand count that does not fit the
// opcode, too few for push and too many for plus.
TEST(Program, EmitRefusesBadInstructions)
{
    base::Pointer<Program> program = new Program(makeTable().getPointer(), true);
    EXPECT_THROW(program->emit(positionOf(0), 37), Bug);
    EXPECT_THROW(program->emit(positionOf(0), -1, 0), Bug);
    EXPECT_THROW(program->emit(positionOf(0), P::PUSH), Bug);
    EXPECT_THROW(program->emit(positionOf(0), P::PLUS, 1), Bug);
    // The refusals must come before any word is stored, or the program would be left with half an
    // instruction.
    EXPECT_EQ(program->size(), 0u);
}

TEST(Program, StackNeedCountsEveryPush)
{
    base::Pointer<Program> program = new Program(makeTable().getPointer(), true);
    // An empty program already needs one word, and its capacity starts at 1024.
    EXPECT_EQ(program->getStackNeed(), 1u);
    EXPECT_EQ(program->getStackCapacity(), 1024u);
    // push, push, plus folds to one push, but both pushes count.
    emitAll(*program, {{P::PUSH, {1}}, {P::PUSH, {2}}, {P::PLUS}, {P::LID, {value2}}, {P::COPY},
                       {P::LOADN, {5}}, {P::LOADN, {-4}}, {P::LOADN, {0}}, {P::CALL}, {P::PLUS}, {P::HALT}});
    // The terms in order are the initial word, the two pushes, lid, copy, loadN 5 and call, 11 in
    // all. The loadN with -4 or 0 must add nothing, least of all lower the need; plus and halt do
    // not count, although plus takes words off the stack.
    EXPECT_EQ(program->getStackNeed(), 1u + 2 + 1 + 1 + 5 + 1);

    // Outgrowing the capacity doubles the need.
    program->emit(positionOf(0), P::LOADN, 1100);
    EXPECT_EQ(program->getStackNeed(), 11u + 1100);
    // The need of 1111 exceeds 1024, so the capacity becomes twice the need, 2222, and not twice
    // the old capacity.
    EXPECT_EQ(program->getStackCapacity(), 2u * (11 + 1100));
}

// A mark opens a stretch of temporary code, and the matching rollback removes it and brings back
// the window as it was at the mark. Marks nest, and the inner one is rolled back first.
TEST(Program, MarkAndRollbackLeaveNoTrace)
{
    base::Pointer<Program> program = new Program(makeTable().getPointer(), true);
    program->emit(positionOf(0), P::PUSH, 2);
    // Kept for comparison after the outer rollback.
    const std::vector<uint32_t> window = program->getWindow();

    const int32_t outer = program->mark();
    // The mark is the address where the temporary code will begin: "push 2" fills words 0 and 1.
    EXPECT_EQ(outer, 2);
    EXPECT_TRUE(program->getWindow().empty());
    program->emit(positionOf(1), P::PUSH, 3);
    program->emit(positionOf(2), P::PLUS);  // not folded: the window ended at the mark
    EXPECT_EQ(mnemonicsOf(*program), "push 2; push 3; plus");

    const int32_t inner = program->mark();
    program->emit(positionOf(3), P::LOADN, 40);
    program->emit(positionOf(4), P::HALT);
    program->rollback(static_cast<uint32_t>(inner));
    EXPECT_EQ(mnemonicsOf(*program), "push 2; push 3; plus");
    // The window lists instruction addresses: "push 3" starts at word 2 and plus is word 4. The
    // halt had closed the window, so these entries can only come from what the inner mark saved.
    EXPECT_EQ(program->getWindow(), (std::vector<uint32_t>{2, 4}));

    program->rollback(static_cast<uint32_t>(outer));
    EXPECT_EQ(program->size(), 2u);
    EXPECT_EQ(program->getPositions().size(), 2u);
    EXPECT_EQ(program->getWindow(), window);
    // The one thing a rollback does not undo: the second push and the loadN 40 still count
    // although their code is gone, so the need is 43.
    EXPECT_EQ(program->getStackNeed(), 1u + 1 + 1 + 40);

    // The code goes on as if the temporary code had never been there.
    program->emit(positionOf(5), P::PUSH, 3);
    // This fold into 2 + 3 = 5 works only because the rollback restored the window holding "push
    // 2"; an empty window would leave three instructions.
    program->emit(positionOf(6), P::PLUS);
    EXPECT_EQ(mnemonicsOf(*program), "push 5");

    // Both marks have been used up by now, so there is nothing to roll back to.
    EXPECT_THROW(program->rollback(0), Bug);
}

TEST(Program, ReservePatchAndDiscard)
{
    base::Pointer<Program> program = new Program(makeTable().getPointer(), true);
    program->emit(positionOf(0), P::PUSH, 4);
    // Reserving three words returns the address of the first, 2, and leaves nops in words 2 to 4
    // until they are patched. The jump below fills two of them, so one nop remains in the listing.
    const int32_t reserved = program->reserve(positionOf(1), 3);
    EXPECT_EQ(reserved, 2);
    // The reserve ended the window: this not does not fold the push.
    program->patch(2, P::JMP);
    program->patch(3, 6);
    EXPECT_EQ(program->at(3), 6);
    program->emit(positionOf(2), P::NOT);
    EXPECT_EQ(mnemonicsOf(*program), "push 4; jmp 6; nop; not");
    // Word 4 is the nop left over; reserved words carry the position given to reserve.
    EXPECT_EQ(program->getPosition(4).start, 1u);

    // Cuts the code at word 4, which drops the nop and the not after it and leaves words 0 to 3.
    program->discardFrom(4);
    EXPECT_EQ(mnemonicsOf(*program), "push 4; jmp 6");
    // With four words left, address 5 lies beyond the end, and 4, the next address to be written,
    // is not yet a word that can be patched.
    EXPECT_THROW(program->discardFrom(5), Bug);
    EXPECT_THROW(program->patch(4, 0), Bug);
    EXPECT_THROW(program->at(99), Bug);
    EXPECT_EQ(program->getAddress(), 4);

    // Reserved words patched before more code is emitted are never read as
    // instructions by a rewrite: here the jump target 0 looks like a push.
    const int32_t second = program->reserve(positionOf(3), 2);
    program->patch(static_cast<uint32_t>(second), P::JMP);
    program->patch(static_cast<uint32_t>(second) + 1, 0);
    program->emit(positionOf(4), P::PUSH, 5);
    program->emit(positionOf(5), P::PLUS);
    EXPECT_EQ(mnemonicsOf(*program), "push 4; jmp 6; jmp 0; push 5; plus");
}

// The tabs line the mnemonics up at column 24 with tab stops every 8 characters: three tabs for a
// prefix below 8, two from 8 to 15, one from 16 on. A prefix of 24 or more still gets one tab, so
// the two parts stay separated. The cexpr case has a prefix of exactly 8.
TEST(ProgramListing, TabsDependOnThePrefixLength)
{
    struct Case
    {
        Instruction instruction;
        std::string line;
    };
    const std::vector<Case> cases = {
        // prefix "0: 0 5 " of 7 characters: three tabs.
        {{P::PUSH, {5}}, "0: 0 5 \t\t\tpush 5\n"},
        // 15 characters: two tabs.
        {{P::PUSH, {123456789}}, "0: 0 123456789 \t\tpush 123456789\n"},
        // 23 characters: one tab.
        {{P::ARRAY, {1234567890, 12345}}, "0: 30 1234567890 12345 \tarray 1234567890 12345\n"},
        // 24 characters and more: one tab.
        {{P::ARRAY, {1234567890, 123456}}, "0: 30 1234567890 123456 \tarray 1234567890 123456\n"},
        {{P::ARRAY, {-1234567890, -123456}}, "0: 30 -1234567890 -123456 \tarray -1234567890 -123456\n"},
        {{P::CALL, {}}, "0: 34 \t\t\tcall \n"},
        {{P::CEXPR, {1}}, "0: 29 1 \t\tcexpr 1\n"},
    };
    for (const Case& c : cases)
    {
        base::Pointer<Program> program = new Program(makeTable().getPointer(), false);
        emitInstruction(*program, positionOf(0), c.instruction);
        std::ostringstream out;
        program->printInstruction(out, 0);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(ProgramListing, EveryMnemonic)
{
    // The optimiser must be off, because neighbours in opcode order would otherwise be rewritten:
    // the first two, "push -1; load", would become a lid.
    base::Pointer<Program> program = new Program(makeTable().getPointer(), false);
    std::string expected;
    // Indexed by opcode, so the order is that of the opcode numbers, and a new opcode needs its
    // text here or the loop reads past the array. The space after "call" is part of its listing.
    const char* texts[] = {"push -1", "load", "loadN -1", "lid -1", "plus", "mult", "div", "mod", "band",
                           "bor", "bxor", "blsh", "brsh", "and", "lt", "le", "eq", "min", "max", "store",
                           "storeN -1", "assignN -1", "increment", "compareN -1", "uminus", "not", "copy",
                           "pop", "swap", "cexpr -1", "array -1 -2", "jmp -1", "jmpz -1", "halt", "call ",
                           "return", "nop"};
    for (int32_t opcode = 0; opcode <= P::lastOpcode; ++opcode)
    {
        const uint32_t count = Program::operandCount(opcode);
        emitInstruction(*program, positionOf(0),
                        {opcode, count == 0 ? std::vector<int32_t>{} : count == 1 ? std::vector<int32_t>{-1}
                                                                                  : std::vector<int32_t>{-1, -2}});
        expected += (opcode == 0 ? "" : "; ") + std::string(texts[opcode]);
    }
    EXPECT_EQ(mnemonicsOf(*program), expected);

    std::ostringstream out;
    out << *program;
    // The first two lines take 18 and 13 characters, 31 together. The second address is 2 because
    // the operand of push fills word 1.
    EXPECT_EQ(out.str().substr(0, 31), "0: 0 -1 \t\tpush -1\n2: 1 \t\t\tload\n");

    // A patched word that is no opcode stops the listing.
    program->patch(0, 37);
    std::ostringstream broken;
    EXPECT_THROW(broken << *program, Bug);
    // Makes word 0 an opcode again, so that the next check fails because of its address, one past
    // the last word, and not because of the bad word.
    program->patch(0, P::JMP);
    EXPECT_THROW(program->printInstruction(broken, program->size()), Bug);
}

// Only agreement between the one-argument constructor and the default is checked, so the test
// passes whether the default is on or off.
TEST(Program, OptimiserDefaultFollowsTheEnvironmentAtStartUp)
{
    base::Pointer<Program> program = new Program(makeTable().getPointer());
    EXPECT_EQ(program->isOptimising(), Program::optimiserDefault());
}
