// Guards and updates in the shapes ProgramExpression evaluates without the
// interpreter, and near misses that must stay with it, run on random states
// both ways: the interpreter's value, error (kind, message, position) and the
// state afterwards (values, zone, recorded resets and constraints) are the
// reference.
#include <climits>
#include <random>
#include <sstream>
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
#include "model_fixture.h"
#include "model_test_state.h"

namespace
{
    using P = Program;

    // Table positions: four integers, two clocks, entries no direct routine
    // reads or writes, and a location test.
    enum Entry : int32_t
    {
        intA = 0,   // integer 0, range 0..7
        intB = 1,   // integer 1, range -10..10
        intC = 2,   // integer 2, the whole 32-bit range
        intD = 3,   // integer 3, range 3..4
        clockX = 4, // clock 1
        clockY = 5, // clock 2
        named = 6,  // a constant
        meta = 7,   // meta 0
        local = 8,  // a static, range 0..100
        atL1 = 9    // process 0 is in its location 1
    };
    constexpr int32_t integerCount = 4;
    // Paired with uppers by integer number. makeTable and randomiseState both read these arrays,
    // so the registered ranges and the drawn values start from the same limits.
    const int32_t lowers[integerCount] = {0, -10, INT_MIN, 3};
    const int32_t uppers[integerCount] = {7, 10, INT_MAX, 4};
    // The reference clock and the two clocks, so valid clock indices are 0 to 2.
    constexpr uint32_t dim = 3;

    base::Pointer<VariableTable> makeTable(const Location* l1)
    {
        resetRegistries(dim);
        for (int32_t k = 0; k < integerCount; ++k)
        {
            integerVariables().addVariable("v" + std::to_string(k), lowers[k], uppers[k], 0);
        }
        metaVariables().addVariable("m", 0, 10, 0);
        // The entries must be added in the order of Entry, since the generated code addresses them
        // by position; swapping two of the lines below would make those names refer to the wrong
        // entries.
        base::Pointer<VariableTable> table = new VariableTable();
        for (int32_t k = 0; k < integerCount; ++k)
        {
            table->addRegular(k);
        }
        table->addClock(1);
        table->addClock(2);
        table->addConstant(3);
        table->addMeta(0);
        table->addStatic("s", 0, 100);
        table->addLocation(0, l1);
        return table;
    }

    // Many are ends of the ranges above and their neighbours, such as 7 and 8 or 10 and 11, so
    // that stores fall just inside and just outside a target's range.
    const int32_t specialConstants[] = {0, 1, -1, 3, 4, 7, 8, 10, 11, -10, -11, 100, INT_MIN, INT_MAX};

    /**
     * Emits one random guard or update into a program, instruction k at
     * positionOf(k), and says whether a direct routine should take it.
     */
    class Generator
    {
    public:
        explicit Generator(uint32_t seed) : random(seed) {}

        uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

        // Half the draws come from the special list, the others lie between -12 and 12.
        int32_t constant()
        {
            if (pick(2) == 0)
            {
                return specialConstants[pick(sizeof(specialConstants) / sizeof(specialConstants[0]))];
            }
            return static_cast<int32_t>(pick(25)) - 12;
        }

        /** A conjunction of groups of tests joined by the short-circuit and. */
        void guard(Program& program, bool& direct)
        {
            // direct is only ever cleared, here and in the helpers: one part that no direct
            // routine covers leaves the whole program to the interpreter.
            group(program, direct);
            const uint32_t more = pick(3);
            for (uint32_t g = 0; g < more; ++g)
            {
                // COPY keeps one word as the result while the jump tests the other. If the code so
                // far gives 0, the jump goes past the AND with that 0 on the stack; otherwise the
                // next group runs and AND joins both words. Either way one word remains.
                emit(program, P::COPY);
                // Taken before the jump is emitted, so it is the address of the opcode; the
                // operand to patch is the word after it. The 0 is a placeholder, because the
                // target is known only once the group and its AND are out.
                const int32_t jump = program.getAddress();
                emit(program, P::JMPZ, 0);
                group(program, direct);
                emit(program, P::AND);
                int32_t target = program.getAddress();
                if (pick(12) == 0)
                {
                    // With -1 the jump lands on the AND itself instead of behind it.
                    target += pick(2) == 0 ? 1 : -1;  // a jump elsewhere is not a conjunction
                    direct = false;
                }
                program.patch(static_cast<uint32_t>(jump) + 1, target);
            }
            if (more > 0 && pick(10) == 0)
            {
                emit(program, P::NOT);  // a conjunction negated as a whole
                if (pick(4) == 0)
                {
                    emit(program, P::NOT);  // twice is not one
                    direct = false;
                }
            }
            emit(program, P::HALT);
        }

        /** Assignments of operands or sums, and increments, of integers or clocks, joined by pop. */
        void update(Program& program, bool& direct)
        {
            const uint32_t count = 1 + pick(3);
            for (uint32_t k = 0; k < count; ++k)
            {
                if (k > 0)
                {
                    // An assignment leaves one word. It is dropped before the next one starts, so
                    // that just the last assignment's word remains at the end.
                    emit(program, P::POP);
                }
                int32_t target = pick(3) == 0 ? clockX + static_cast<int32_t>(pick(2))
                                              : static_cast<int32_t>(pick(integerCount));
                if (pick(12) == 0)
                {
                    const int32_t others[] = {named, meta, local};
                    target = others[pick(3)];
                    direct = false;
                }
                // The target goes below the value: PUSH 1, PUSH 3, LID 0, PLUS, STORE puts 3 plus
                // integer 0 into integer 1.
                emit(program, P::PUSH, target);
                operand(program, direct);
                // One in four is an increment, one in four a sum or now and then a product, and
                // half store the operand as it is.
                switch (pick(4))
                {
                case 0:
                    emit(program, P::INCREMENT);
                    break;
                case 1:
                {
                    operand(program, direct);
                    const bool plus = pick(8) != 0;
                    direct = direct && plus;  // only sums are taken over
                    emit(program, plus ? P::PLUS : P::MULT);
                    emit(program, P::STORE);
                    break;
                }
                default:
                    emit(program, P::STORE);
                    break;
                }
            }
            emit(program, P::HALT);
        }

    private:
        // Positions count instructions while addresses count words, so an instruction with an
        // operand still takes one position. The position of an error thus names the instruction
        // that raised it.
        void emit(Program& program, int32_t opcode) { program.emit(positionOf(next++), opcode); }
        void emit(Program& program, int32_t opcode, int32_t operand)
        {
            program.emit(positionOf(next++), opcode, operand);
        }

        void operand(Program& program, bool& direct)
        {
            // Three in seven are constants, one is an entry that rules out the direct routine, and
            // three are integers or the location test.
            switch (pick(7))
            {
            case 0: case 1: case 2:
                emit(program, P::PUSH, constant());
                return;
            case 3:
            {
                // An entry that is no plain integer is read by the interpreter.
                const int32_t others[] = {named, meta, local, clockX};
                emit(program, P::LID, others[pick(4)]);
                direct = false;
                return;
            }
            default:
            {
                // 0 to 3 are the integers; 4 would be clockX and is turned into atL1 instead.
                const int32_t position = static_cast<int32_t>(pick(integerCount + 1));
                emit(program, P::LID, position < integerCount ? position : atL1);
                return;
            }
            }
        }

        void test(Program& program, bool& direct)
        {
            switch (pick(4))
            {
            case 0:
                operand(program, direct);
                break;
            case 1: case 2:
            {
                operand(program, direct);
                operand(program, direct);
                const int32_t relations[] = {P::EQ, P::LT, P::LE};
                emit(program, relations[pick(3)]);
                break;
            }
            default:
            {
                // Index 3 is past the zone (a Bug at run time); -1 and a bound
                // beyond the limit are refused on every run, so the
                // interpreter keeps them.
                int32_t i = static_cast<int32_t>(pick(dim));
                int32_t j = static_cast<int32_t>(pick(dim));
                int32_t c = static_cast<int32_t>(pick(25)) - 12;
                switch (pick(20))
                {
                case 0: i = 3; break;
                case 1: j = 3; break;
                case 2: i = -1; direct = false; break;
                // These two bounds are just past the limit; those of the next case, one closer to
                // 0, are still left to the direct routine.
                case 3: c = pick(2) == 0 ? 1073741823 : -1073741823; direct = false; break;
                case 4: c = pick(2) == 0 ? 1073741822 : -1073741822; break;
                default: break;
                }
                emit(program, P::PUSH, i);
                emit(program, P::PUSH, j);
                emit(program, P::PUSH, c);
                emit(program, P::CEXPR, static_cast<int32_t>(pick(2)));
                break;
            }
            }
            if (pick(3) == 0)
            {
                // Can follow any of the kinds above, so negated operands, relations and clock
                // constraints all occur.
                emit(program, P::NOT);
            }
        }

        /** One test, or tests joined by plain ands. */
        void group(Program& program, bool& direct)
        {
            test(program, direct);
            // Three groups in four are a single test, the others join two or three. There are no
            // jumps inside a group, so an error in its last test shows even after a first test
            // that failed.
            const uint32_t more = pick(4) == 0 ? 1 + pick(2) : 0;
            for (uint32_t k = 0; k < more; ++k)
            {
                test(program, direct);
                emit(program, P::AND);
            }
        }

        std::mt19937 random;
        // Starts at 1: position 0 goes to the NOP the test emits before it calls the generator.
        uint32_t next = 1;
    };

    /** What one evaluation gave, and the state it left. */
    struct Outcome
    {
        int32_t value = 0;
        std::string error;  // empty when the evaluation ended normally
        bool bug = false;
        std::pair<uint32_t, uint32_t> position{0, 0};
        std::vector<int32_t> integers;
        std::vector<std::pair<uint32_t, int32_t>> resets;
        std::vector<uint32_t> constraints;  // i, j, bound of each recorded constraint
    };

    template <typename Evaluation>
    void capture(Outcome& outcome, Evaluation evaluation)
    {
        // After an exception value keeps its 0. No position is taken from a Bug, so position stays
        // (0, 0) then.
        try
        {
            outcome.value = evaluation();
        }
        catch (const CannotEvaluateExpression& error)
        {
            outcome.error = error.what();
            outcome.position = error.getPosition();
        }
        catch (const Bug& bug)
        {
            outcome.error = bug.what();
            outcome.bug = true;
        }
    }

    // The kinds of state an evaluation can meet. STATE_KINDS is their number and has to stay last,
    // as it sizes stateNames and ends the loop in the test.
    enum StateKind
    {
        SYMBOLIC,
        CONST_DECORATOR,
        STEP_BACK_RECORDER,
        PLAIN,
        NO_STATE,
        STATE_KINDS
    };

    const char* const stateNames[STATE_KINDS] = {"symbolic", "const decorator", "step-back recorder", "plain",
                                                  "no state"};

    /** Runs the evaluation on the copy in the given wrapping; the zone stays in the copy. */
    template <typename Evaluation>
    Outcome runOn(StateKind kind, SymbolicState* copy, Evaluation evaluation)
    {
        Outcome outcome;
        switch (kind)
        {
        case SYMBOLIC:
            capture(outcome, [&] { return evaluation(copy); });
            break;
        case CONST_DECORATOR:
        {
            ConstStateDecorator decorator(copy);
            capture(outcome, [&] { return evaluation(&decorator); });
            break;
        }
        case STEP_BACK_RECORDER:
        {
            // The buffers must outlive the recorder, which gets pointers to them. The extra
            // element keeps data() pointing at real storage when a count is 0.
            std::vector<int32_t> integers(size_t(copy->integers.count) + 1);
            std::vector<int32_t> metas(size_t(copy->metas.count) + 1);
            StepBackRecorder recorder(copy, integers.data(), metas.data());
            capture(outcome, [&] { return evaluation(&recorder); });
            // The recorder's buffer comes first in integers and the state's own values are added
            // at the end, so a write that went to the wrong one of the two shows as a difference.
            outcome.integers.assign(integers.begin(), integers.begin() + copy->integers.count);
            for (const StepBackRecorder::reset_t& r : recorder.getResets())
            {
                outcome.resets.emplace_back(r.clock, r.value);
            }
            for (const constraint_t& c : recorder.getConstraints())
            {
                outcome.constraints.insert(outcome.constraints.end(), {c.i, c.j, uint32_t(c.bound)});
            }
            break;
        }
        case PLAIN:
        {
            TestState plain(integerCount, 1, 1);
            // Only plain is handed to the evaluation, so copy and its zone stay as they were; what
            // the run did is seen in plain's integers and resets.
            plain.integers.assign(copy->integers.values, copy->integers.values + integerCount);
            plain.locations[0] = copy->locations[0];
            capture(outcome, [&] { return evaluation(&plain); });
            outcome.resets = plain.resets;
            outcome.integers.insert(outcome.integers.end(), plain.integers.begin(), plain.integers.end());
            break;
        }
        // STATE_KINDS is listed to cover the enumeration; the loop in the test stops before it.
        case NO_STATE:
        case STATE_KINDS:
            capture(outcome, [&] { return evaluation(nullptr); });
            break;
        }
        outcome.integers.insert(outcome.integers.end(), copy->integers.values,
                                copy->integers.values + copy->integers.count);
        return outcome;
    }

    // Overwrites the location, the integers and the zone of a state; its metas are left as they
    // are.
    void randomiseState(Generator& generator, fixture::TinyModel& model, SymbolicState& state)
    {
        state.locations[0] = model.location(0, generator.pick(2));
        for (int32_t k = 0; k < integerCount; ++k)
        {
            // Up to 7 above the lower limit. For integer 3 with its range 3 to 4 that gives 3 to
            // 10, so 5 and up are replaced by a constant, which may itself lie outside the range.
            int32_t v = lowers[k] + static_cast<int32_t>(generator.pick(8));
            if (v > uppers[k] || generator.pick(10) == 0)
            {
                v = generator.constant();
            }
            state.integers.values[k] = v;
        }
        // After setZero and delay all clocks are equal; about half the zones are then widened so
        // that the clocks can differ.
        state.zone.setZero();
        state.zone.delay();
        if (generator.pick(2) == 0)
        {
            state.zone.setUnconstrained();
        }
        const uint32_t constraints = generator.pick(4);
        for (uint32_t k = 0; k < constraints; ++k)
        {
            // Index 0 is the reference clock, so this gives bounds on one clock as well as on the
            // difference of two. Equal indices are skipped.
            const uint32_t i = generator.pick(dim);
            const uint32_t j = generator.pick(dim);
            if (i != j)
            {
                // An empty zone now and then: every clock test on it fails.
                state.zone.constrainOne(i, j, dbm_bound(static_cast<int32_t>(generator.pick(13)) - 6,
                                                         generator.pick(2) == 0));
            }
        }
    }

    std::string listing(const Program& program)
    {
        std::ostringstream out;
        out << program;
        return out.str();
    }
}

TEST(ProgramExpressionRandom, DirectRoutinesAgreeWithTheInterpreter)
{
#ifdef NDEBUG
    const int rounds = 6000;
#else
    const int rounds = 1500;
#endif
    fixture::TinyModel model({2});
    // Location 1 of process 0 becomes the atL1 test. The table serves all programs and is filled
    // before the state is allocated, so the registries already hold the four integers by then.
    base::Pointer<VariableTable> table = makeTable(model.location(0, 1));
    StateGuard source(model.system->allocateState());
    int directCount = 0;
    int errors = 0;
    int refused = 0;
    int splitting = 0;
    int settled = 0;
    int quiet = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const uint32_t seed = 6151u * static_cast<uint32_t>(round) + 3;
        Generator generator(seed);
        base::Pointer<Program> program = new Program(table.getPointer(), false);
        program->emit(positionOf(0), P::NOP);  // the code starts away from address 0
        const int32_t start = program->getAddress();
        bool direct = true;
        const bool isUpdate = generator.pick(3) == 0;
        if (isUpdate)
        {
            generator.update(*program, direct);
        }
        else
        {
            generator.guard(*program, direct);
        }
        ProgramExpression expression(program, start);
        const std::string context = "seed " + std::to_string(seed) + "\n" + listing(*program);
        // Holds the expression to the generator's prediction: a shape that silently fell back to
        // the interpreter would still pass the comparisons below.
        EXPECT_EQ(expression.isDirect(), direct) << context;
        directCount += expression.isDirect();

        for (int k = 0; k < STATE_KINDS; ++k)
        {
            const StateKind kind = static_cast<StateKind>(k);
            // A new state for each kind. The runs work on two clones, so neither sees the other's
            // writes and source keeps the values from before.
            randomiseState(generator, model, *source);
            StateGuard interpreted(source->clone());
            StateGuard evaluated(source->clone());
            // The static keeps its value between runs: both start from the same.
            Variable* shared = table->get(local);
            const Outcome expected = runOn(kind, interpreted.get(), [&](PublicState* state) {
                shared->setValue(nullptr, 5);
                const int32_t top = program->execute(state, start);
                // top = 0 means that the code left no word above the bottom one; the value then
                // counts as 0.
                return top == 0 ? 0 : program->getStack()[top];
            });
            const Outcome actual = runOn(kind, evaluated.get(), [&](PublicState* state) {
                shared->setValue(nullptr, 5);
                return expression.evaluate(state);
            });
            const std::string where = context + "on a " + stateNames[kind] + " state\n";
            EXPECT_EQ(actual.error, expected.error) << where;
            EXPECT_EQ(actual.bug, expected.bug) << where;
            EXPECT_EQ(actual.position, expected.position) << where;
            EXPECT_EQ(actual.value, expected.value) << where;
            EXPECT_EQ(actual.integers, expected.integers) << where;
            EXPECT_EQ(actual.resets, expected.resets) << where;
            EXPECT_EQ(actual.constraints, expected.constraints) << where;
            // The zone is not part of Outcome, so the two clones are compared here: clock tests
            // must have narrowed both alike.
            EXPECT_EQ(evaluated->zone.relation(interpreted->zone), DBM_EQUAL) << where;
            // Counted for each state kind, so one round can add up to 5.
            errors += !expected.error.empty();
            refused += expected.error == "Assignment is out of range";
            // Stores of constants their targets take raise nothing on a state with values.
            if ((kind == SYMBOLIC || kind == STEP_BACK_RECORDER) && expression.storesConstantsOnly())
            {
                ++quiet;
                EXPECT_EQ(expected.error, "") << where;
            }
            // A failing value test settles the guard: 0, and nothing raised.
            if (kind == SYMBOLIC && expression.splitsValueTests())
            {
                ++splitting;
                // source still holds the state from before the run, which is the one the value
                // tests have to be judged on.
                if (!expression.valueTestsHold(source.get()))
                {
                    ++settled;
                    EXPECT_EQ(expected.value, 0) << where;
                    EXPECT_EQ(expected.error, "") << where;
                }
            }
        }
    }
    // These limits keep the test from passing on programs that miss the special cases: with 1500
    // rounds at least 31 evaluations must have split value tests, and at least 16 of them must be
    // settled by a failing one.
    EXPECT_GT(splitting, rounds / 50);
    EXPECT_GT(quiet, rounds / 100);
    EXPECT_GT(settled, rounds / 100);
    // The programs exercise both routines and the interpreter, and errors.
    EXPECT_GT(directCount, rounds / 2);
    // Some programs must stay with the interpreter: of 1500 fewer than 1425 may be direct.
    EXPECT_LT(directCount, rounds - rounds / 20);
    EXPECT_GT(errors, rounds / 5);
    EXPECT_GT(refused, rounds / 20);
}
