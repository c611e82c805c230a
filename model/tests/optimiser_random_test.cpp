// Random straight-line stack code, well formed but in no particular shape,
// run as emitted and as the peephole optimiser rewrites it: the words left
// on the stack, the error and the state afterwards must agree.
#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_code_fixture.h"
#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/registries.h"
#include "model/variable_table.h"
#include "model_test_state.h"

namespace
{
    using P = Program;

    // Positions 0 to 2: integers (0..3, -5..5, any); 3: the constant 2;
    // 4: clock 1; 5: a static 0..9; 6: the constant 1.
    base::Pointer<VariableTable> makeTable()
    {
        // The registries are global, so they are emptied first; otherwise each new table would add
        // a, b and c again behind those of the run before.
        resetRegistries(2);
        integerVariables().addVariable("a", 0, 3, 0);
        integerVariables().addVariable("b", -5, 5, 0);
        integerVariables().addVariable("c", INT_MIN, INT_MAX, 0);
        base::Pointer<VariableTable> table = new VariableTable();
        table->addRegular(0);
        table->addRegular(1);
        table->addRegular(2);
        table->addConstant(2);
        table->addClock(1);
        table->addStatic("s", 0, 9);
        table->addConstant(1);
        return table;
    }

    // One emitted instruction. run and listing replay a list of these, so that the same code can
    // be built with and without the optimiser.
    struct Step
    {
        Instruction instruction;
        bool address = false;  // take an address (getAddress) before it
    };

    // Code that never takes more words than the stack holds above its
    // bottom word, ending with halt.
    std::vector<Step> randomCode(std::mt19937& random)
    {
        auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };
        // The ends of the 32-bit range and the values around 32 bring overflow and shift edge
        // cases to the operators below.
        static const int32_t constants[] = {0, 1, 2, 3, 4, 5, 6, 7, -1, 31, 32, 33, -32, INT_MIN, INT_MAX};
        auto constant = [&] { return constants[pick(sizeof(constants) / sizeof(constants[0]))]; };
        static const int32_t binaries[] = {P::PLUS, P::MULT, P::DIV, P::MOD, P::BAND, P::BOR, P::BXOR, P::BLSH,
                                           P::BRSH, P::AND, P::LT, P::LE, P::EQ, P::MIN, P::MAX};

        std::vector<Step> code;
        // Words above the bottom word. It decides which cases the switch can draw: at 0 just the
        // two pushes, at 1 cases 0 to 8, which need one operand at most, from 2 on all 19 numbers.
        int depth = 0;
        const uint32_t length = 2 + pick(24);
        while (code.size() < length)
        {
            Step step;
            step.address = pick(8) == 0;
            Instruction& i = step.instruction;
            // Negations come often, so that runs of them meet every rule.
            switch (pick(depth >= 2 ? 19 : depth == 1 ? 9 : 2))
            {
            case 0: i = {P::PUSH, {constant()}}; ++depth; break;
            case 1: i = {P::LID, {static_cast<int32_t>(pick(7))}}; ++depth; break;
            case 2: i = {P::LOAD}; break;
            case 3:
            {
                const int32_t n = static_cast<int32_t>(pick(3));
                i = {P::LOADN, {n}};
                // The address word is replaced by n words: n = 0 lowers the depth by one, n = 1
                // keeps it, n = 2 raises it by one.
                depth += n - 1;
                break;
            }
            case 4: i = {P::UMINUS}; break;
            case 5: case 16: case 17: i = {P::NOT}; break;
            case 6: i = {P::COPY}; ++depth; break;
            case 7: i = {P::POP}; --depth; break;
            // 0 to 6 are the table's positions, so a later load or store often finds an entry to
            // work on.
            case 8: i = {P::PUSH, {static_cast<int32_t>(pick(7))}}; ++depth; break;
            case 9: case 10: case 11:
                i = {binaries[pick(sizeof(binaries) / sizeof(binaries[0]))]};
                --depth;
                break;
            case 12: i = {P::SWAP}; break;
            // Takes an address and a value and leaves one word, hence one less.
            case 13: i = {pick(2) == 0 ? P::STORE : P::INCREMENT}; --depth; break;
            case 14: i = {pick(2) == 0 ? P::STOREN : P::ASSIGNN, {1}}; --depth; break;
            case 18: i = {P::ARRAY, {static_cast<int32_t>(pick(4)), static_cast<int32_t>(pick(3))}}; --depth; break;
            default: i = {P::NOP}; break;
            }
            code.push_back(step);
        }
        code.push_back(Step{{P::HALT}, false});
        return code;
    }

    // What can be observed of one run. After an error the stack stays empty and at holds the
    // position; after a Bug at stays 0.
    struct Outcome
    {
        std::vector<int32_t> stack;
        std::string error;
        bool bug = false;
        uint32_t at = 0;
        std::vector<int32_t> integers;
        int32_t staticValue = 0;
        std::vector<std::pair<uint32_t, int32_t>> resets;
    };

    Outcome run(const std::vector<Step>& code, bool optimise, const std::vector<int32_t>& integers)
    {
        // A fresh table for each run, so that a value the first run left in the static does not
        // reach the second.
        base::Pointer<VariableTable> table = makeTable();
        base::Pointer<Program> program = new Program(table.getPointer(), optimise);
        for (uint32_t k = 0; k < code.size(); ++k)
        {
            if (code[k].address)
            {
                // The result is dropped: taking an address between two emissions is itself the
                // case under test.
                program->getAddress();
            }
            // Each instruction carries its index as position, so errors can be compared across
            // both programs even where the optimiser has moved code.
            emitInstruction(*program, positionOf(k), code[k].instruction);
        }
        Outcome outcome;
        TestState state(3, 0, 0);
        state.integers = integers;
        try
        {
            const int32_t top = program->execute(&state, 0);
            // top is the index of the last word in use. Word 0 is the bottom word and is left out:
            // top = 2 copies words 1 and 2, top = 0 gives an empty list.
            outcome.stack.assign(program->getStack() + 1, program->getStack() + 1 + top);
        }
        catch (const CannotEvaluateExpression& error)
        {
            outcome.error = error.what();
            outcome.at = error.getPosition().first;
        }
        catch (const Bug& bug)
        {
            outcome.error = bug.what();
            outcome.bug = true;
        }
        outcome.integers = state.integers;
        outcome.staticValue = table->get(5)->evaluate(nullptr);
        outcome.resets = state.resets;
        return outcome;
    }

    std::string listing(const std::vector<Step>& code, bool optimise)
    {
        // Builds the program just as run does, getAddress calls included, so that the listing
        // shows the code that was executed.
        base::Pointer<VariableTable> table = makeTable();
        base::Pointer<Program> program = new Program(table.getPointer(), optimise);
        for (uint32_t k = 0; k < code.size(); ++k)
        {
            if (code[k].address)
            {
                program->getAddress();
            }
            emitInstruction(*program, positionOf(k), code[k].instruction);
        }
        return mnemonicsOf(*program);
    }
}

TEST(OptimiserRandom, RewrittenCodeComputesWhatTheEmittedCodeComputes)
{
#ifdef NDEBUG
    const int rounds = 8000;
#else
    const int rounds = 1500;
#endif
    int shorter = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // Derived from the round alone, so the seed printed with a failure rebuilds its code and
        // integers: round 2 gives 209475.
        const uint32_t seed = 104729u * static_cast<uint32_t>(round) + 17;
        std::mt19937 random(seed);
        const std::vector<Step> code = randomCode(random);
        // Drawn after the code from the same generator. The first two stay within the ranges of a
        // and b, the third is any 32-bit value.
        const std::vector<int32_t> integers = {static_cast<int32_t>(random() % 4),
                                               static_cast<int32_t>(random() % 11) - 5,
                                               static_cast<int32_t>(random())};
        const Outcome plain = run(code, false, integers);
        const Outcome optimised = run(code, true, integers);
        const std::string context = "seed " + std::to_string(seed) + "\nas emitted: " + listing(code, false)
                                  + "\noptimised:  " + listing(code, true);
        shorter += listing(code, true).size() < listing(code, false).size();

        EXPECT_EQ(optimised.error, plain.error) << context;
        EXPECT_EQ(optimised.bug, plain.bug) << context;
        EXPECT_EQ(optimised.stack, plain.stack) << context;
        EXPECT_EQ(optimised.integers, plain.integers) << context;
        EXPECT_EQ(optimised.staticValue, plain.staticValue) << context;
        EXPECT_EQ(optimised.resets, plain.resets) << context;
        // load; store becomes one assignN at the load's position: only a
        // refused assignment may be reported at another instruction.
        if (!plain.bug && plain.error != "Assignment is out of range")
        {
            EXPECT_EQ(optimised.at, plain.at) << context;
        }
    }
    // Without this the test would also pass if the optimiser rewrote nothing: of 1500 rounds more
    // than 750 must give a shorter listing.
    EXPECT_GT(shorter, rounds / 2);
}
