// Byte code: guards evaluated through ProgramExpression on a symbolic state,
// a model function with a loop called from a guard, and emission through the
// peephole optimiser, with and without it.
#include <benchmark/benchmark.h>

#include <climits>
#include <string>

#include "language/position.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable_table.h"

namespace
{
    using P = Program;
    const VOSK::position_t here;

    // Registries for every benchmark: clocks t(0), x, y; integers id, v and
    // an array a[10].
    struct Model
    {
        Model()
        {
            // The registries are global and outlive a Model, so they are emptied first. Otherwise
            // a second benchmark would append its clocks and variables after the old ones, and the
            // fixed indices used below would point at the wrong entries.
            hiddenClock = -1;
            clearClocks();
            integerVariables().clear();
            metaVariables().clear();
            // The order fixes the indices: t(0) is 0, x is 1 and y is 2. Both addClock(1) on the
            // table and the constraint on the zone rely on x being 1.
            addClock("t(0)");
            addClock("x");
            addClock("y");
            integerVariables().addVariable("id", 0, 3, 0);
            integerVariables().addVariable("v", -100, 100, 4);
            for (int k = 0; k < 10; ++k)
            {
                // Registry indices 2 to 11, after id and v. Element k starts with the value k,
                // which is why the loop benchmark expects a sum of 45.
                integerVariables().addVariable("a[" + std::to_string(k) + "]", -100, 100, k);
            }
            table = new VariableTable();
            // The members keep positions in the table, which the byte code pushes, not the
            // registry indices passed in here.
            id = table->addRegular(0)->index;
            v = table->addRegular(1)->index;
            a = table->addRegular(2)->index;
            for (int k = 1; k < 10; ++k)
            {
                // The other nine elements follow a[0] at once, with nothing added in between,
                // because array code starts from the position of a[0] and adds the index.
                table->addRegular(2 + k);
            }
            // With v = 4 and x at most 3, the constant 5 makes both v <= k and x <= k hold.
            k = table->addConstant(5)->index;
            x = table->addClock(1)->index;
            system = new System(0);
            state = system->allocateState();
            state->integers.setInitialValues(integerVariables());
            state->zone.setUnconstrained();
            state->zone.constrainOne(1, 0, 2 * 3 + 1);  // x <= 3: one matrix of dimension 3
        }
        // The body runs before the members are destroyed, so the system that allocated the state
        // is still there when the state is released.
        ~Model() { state->releaseState(); }

        base::Pointer<VariableTable> table;
        int32_t id, v, a, k, x;
        base::Pointer<System> system;
        SymbolicState* state;
    };

    // value(e) of an identifier: push its position, loadN 1.
    void read(Program& program, int32_t position)
    {
        // Constants and clocks are read the same way as variables, since all of them have a
        // position in the table.
        program.emit(here, P::PUSH, position);
        program.emit(here, P::LOADN, 1);
    }

    // left && right in the compiler's shape, left already emitted.
    template <class Right>
    void andThen(Program& program, Right right)
    {
        // JMPZ uses up the copy, and the original stays as the result when the jump is taken. If
        // left is 0, the right side is skipped and 0 remains; if it is 1, AND joins both values.
        // Either way one value is left on the stack.
        program.emit(here, P::COPY);
        // Taken before the jump is emitted, so that jump + 1 is the word of its operand. The 0
        // written there only holds the place until patch fills in the address behind AND.
        const int32_t jump = program.getAddress();
        program.emit(here, P::JMPZ, 0);
        right();
        program.emit(here, P::AND);
        program.patch(static_cast<uint32_t>(jump) + 1, program.getAddress());
    }

    // id == 0 && v <= k, optionally && x <= k; answers its start address.
    int32_t emitGuard(Program& program, const Model& model, bool clock)
    {
        const int32_t start = program.getAddress();
        read(program, model.id);
        program.emit(here, P::PUSH, 0);
        program.emit(here, P::EQ);
        andThen(program, [&] {
            read(program, model.v);
            read(program, model.k);
            program.emit(here, P::LE);
        });
        if (clock)
        {
            // Wraps the whole integer part as its left side: when that is 0, the inner jump lands
            // on this COPY, and the second jump then skips the clock test. The clock comparison
            // takes three operands, x, 0 and k, and uses CEXPR where integers use LE.
            andThen(program, [&] {
                read(program, model.x);
                program.emit(here, P::PUSH, 0);
                read(program, model.k);
                program.emit(here, P::CEXPR, 0);
            });
        }
        // The jump of the last andThen lands here, so HALT has to follow directly.
        program.emit(here, P::HALT);
        return start;
    }

    void runGuard(benchmark::State& state, bool clock)
    {
        // A fresh model for each run, so no benchmark sees table entries added by another.
        Model model;
        base::Pointer<Program> program = new Program(model.table.getPointer(), state.range(0) != 0);
        ProgramExpression guard(program, emitGuard(*program, model, clock));
        // Checked once before timing: 0 == 0, 4 <= 5 and, with the clock, x <= 3 within x <= 5. A
        // guard that failed would stop at its first jump and measure less code. The bound 5 is
        // looser than the zone's 3, so the guard cuts nothing off.
        if (guard.evaluate(model.state) != 1)
        {
            state.SkipWithError("the guard should hold");
            return;
        }
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(guard.evaluate(model.state));
        }
        // The length of the code, to set the run with the optimiser beside the one without.
        state.counters["code words"] = program->size();
    }

    void BM_IntegerGuard(benchmark::State& state) { runGuard(state, false); }
    void BM_ClockGuard(benchmark::State& state) { runGuard(state, true); }

    // int sum() { int s = 0; for (i = 0; i < 10; i++) s += a[i]; return s; }
    // called from the guard sum() > 0, in the compiler's code shapes.
    void BM_FunctionWithLoop(benchmark::State& state)
    {
        Model model;
        VariableTable& table = *model.table;
        const bool optimise = state.range(0) != 0;
        base::Pointer<Program> program = new Program(model.table.getPointer(), optimise);
        Program& code = *program;

        // The function node: its entry constant (the code starts at address
        // 0), its return-destination variable at the next position, then the
        // locals.
        const int32_t function = table.addConstant(0)->index;
        // Must be added right after the entry constant, since the caller finds it as function + 1.
        // It holds the position of the variable that is to receive the result, not the result
        // itself.
        const int32_t returnSlot = table.addStatic("sum.return", INT_MIN, INT_MAX)->index;
        const int32_t s = table.addStatic("s", INT_MIN, INT_MAX)->index;
        const int32_t i = table.addStatic("i", INT_MIN, INT_MAX)->index;

        // The entry constant above was given the value 0 before any code existed, so the call
        // would go astray if the code began elsewhere.
        if (code.getAddress() != 0)
        {
            state.SkipWithError("the function should start at address 0");
            return;
        }
        // int s = 0;
        code.emit(here, P::PUSH, s);
        code.emit(here, P::PUSH, 0);
        code.emit(here, P::STOREN, 1);
        code.emit(here, P::POP);
        // for (i = 0; i < 10; i++)
        code.emit(here, P::PUSH, i);
        code.emit(here, P::PUSH, 0);
        code.emit(here, P::STORE);
        code.emit(here, P::POP);
        // Lies after the start value of i, so the jump back repeats the test but not the
        // initialisation.
        const int32_t loop = code.getAddress();
        read(code, i);
        code.emit(here, P::PUSH, 10);
        code.emit(here, P::LT);
        const int32_t exit = code.getAddress();
        code.emit(here, P::JMPZ, 0);
        //     s += a[i];
        code.emit(here, P::PUSH, s);
        code.emit(here, P::PUSH, model.a);
        read(code, i);
        code.emit(here, P::PUSH, 0);
        code.emit(here, P::PLUS);
        code.emit(here, P::ARRAY, 10, 1);
        code.emit(here, P::LOADN, 1);
        code.emit(here, P::INCREMENT);
        code.emit(here, P::POP);
        //     i++ (as a statement: the old value is popped)
        code.emit(here, P::PUSH, i);
        code.emit(here, P::COPY);
        code.emit(here, P::LOAD);
        code.emit(here, P::SWAP);
        code.emit(here, P::COPY);
        code.emit(here, P::LOAD);
        code.emit(here, P::PUSH, 1);
        code.emit(here, P::PLUS);
        code.emit(here, P::STORE);
        code.emit(here, P::POP);
        code.emit(here, P::POP);
        code.emit(here, P::JMP, loop);
        // The exit lies behind the jump back, so its address is known only now. With i = 10 the
        // test gives 0 and control goes on to the return.
        code.patch(static_cast<uint32_t>(exit) + 1, code.getAddress());
        // return s;
        code.emit(here, P::LID, returnSlot);
        code.emit(here, P::PUSH, s);
        code.emit(here, P::ASSIGNN, 1);
        code.emit(here, P::RETURN);

        const int32_t result = table.addStatic("return ", INT_MIN, INT_MAX)->index;
        // The guard starts behind the function's code; starting at 0 would run the function
        // without a call.
        const int32_t start = code.getAddress();
        // sum() > 0
        code.emit(here, P::PUSH, function);
        code.emit(here, P::COPY);
        code.emit(here, P::PUSH, 1);
        code.emit(here, P::PLUS);
        code.emit(here, P::PUSH, result);
        code.emit(here, P::STORE);
        code.emit(here, P::POP);
        code.emit(here, P::CALL);
        code.emit(here, P::PUSH, result);
        code.emit(here, P::LOADN, 1);
        code.emit(here, P::PUSH, 0);
        // There is no direct test for greater here: sum() > 0 is written as the negation of sum()
        // <= 0, so 45 gives 0 and NOT turns it into 1.
        code.emit(here, P::LE);
        code.emit(here, P::NOT);
        code.emit(here, P::HALT);

        ProgramExpression guard(program, start);
        // The order of the two tests matters: the first runs the function, and only then does
        // result hold the sum. It is a static of the table and is read without a state.
        if (guard.evaluate(model.state) != 1 || table.get(static_cast<uint32_t>(result))->evaluate(nullptr) != 45)
        {
            state.SkipWithError("the function should sum 0 to 9");
            return;
        }
        // The function sets s and i to 0 on entry, so each iteration does the same ten rounds.
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(guard.evaluate(model.state));
        }
        state.counters["code words"] = code.size();
    }

    // A typical mix of guard code: reads, constants, array elements,
    // comparisons and conjunctions, emitted again and again.
    void BM_Emit(benchmark::State& state)
    {
        Model model;
        const bool optimise = state.range(0) != 0;
        int64_t emitted = 0;
        int64_t runs = 0;
        base::Pointer<Program> program;
        for (auto _ : state)
        {
            // A program lives for one compilation and its stack need only
            // grows: a fresh one now and then, its code emptied in between.
            if (runs++ % 256 == 0)
            {
                program = new Program(model.table.getPointer(), optimise);
            }
            Program& code = *program;
            // Without this each iteration would add its 16 guards to those before, and the code
            // would keep growing.
            code.discardFrom(0);
            code.getAddress();
            for (int round = 0; round < 16; ++round)
            {
                // id == 0 && a[2] <= v + k && a[v] < 7
                code.emit(here, P::PUSH, model.id);
                code.emit(here, P::LOADN, 1);
                code.emit(here, P::PUSH, 0);
                code.emit(here, P::EQ);
                code.emit(here, P::COPY);
                const int32_t first = code.getAddress();
                code.emit(here, P::JMPZ, 0);
                code.emit(here, P::PUSH, model.a);
                code.emit(here, P::PUSH, 2);
                code.emit(here, P::PUSH, 0);
                code.emit(here, P::PLUS);
                code.emit(here, P::ARRAY, 10, 1);
                code.emit(here, P::LOADN, 1);
                code.emit(here, P::PUSH, model.v);
                code.emit(here, P::LOADN, 1);
                code.emit(here, P::PUSH, model.k);
                code.emit(here, P::LOADN, 1);
                code.emit(here, P::PLUS);
                code.emit(here, P::LE);
                code.emit(here, P::AND);
                code.patch(static_cast<uint32_t>(first) + 1, code.getAddress());
                code.emit(here, P::COPY);
                // Each conjunction needs its own jump address, taken after the COPY and before the
                // JMPZ it belongs to.
                const int32_t second = code.getAddress();
                code.emit(here, P::JMPZ, 0);
                code.emit(here, P::PUSH, model.a);
                code.emit(here, P::PUSH, model.v);
                code.emit(here, P::LOADN, 1);
                code.emit(here, P::PUSH, 0);
                code.emit(here, P::PLUS);
                code.emit(here, P::ARRAY, 10, 1);
                code.emit(here, P::LOADN, 1);
                code.emit(here, P::PUSH, 7);
                code.emit(here, P::LT);
                code.emit(here, P::AND);
                code.patch(static_cast<uint32_t>(second) + 1, code.getAddress());
                code.emit(here, P::HALT);
                emitted += 34;
            }
        }
        state.SetItemsProcessed(emitted);
        // A rate turned upside down gives seconds per instruction: 5,000,000 counted in one second
        // show as 200 ns.
        state.counters["time per instruction"] = benchmark::Counter(
            static_cast<double>(emitted), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Argument 1 runs with the peephole optimiser and 0 without it, here and for the benchmarks below.
BENCHMARK(BM_IntegerGuard)->Arg(1)->Arg(0);
BENCHMARK(BM_ClockGuard)->Arg(1)->Arg(0);
BENCHMARK(BM_FunctionWithLoop)->Arg(1)->Arg(0);
BENCHMARK(BM_Emit)->Arg(1)->Arg(0);
