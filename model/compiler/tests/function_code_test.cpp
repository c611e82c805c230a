/*
 * Compiles short functions given as model text and checks what their code does when it runs: the
 * value a call yields, the integer variables it leaves behind, and the instructions emitted for a
 * few bodies. Most tests build a CompiledModel, compile one expression against it as an update and
 * evaluate that on a new TestState. Others provoke a range violation, an endless loop cut off by
 * the step limit, a nearly full stack and statements the visitor rejects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;

namespace {

// The globals text is compared literally, so it must keep the trailing space that globals() writes
// after each variable. It is empty when the declarations hold no integer variables.
struct CallCase
{
    const char* what;
    const char* declarations;
    const char* expression;
    int32_t value;
    const char* globals;  // "name=value " of the integer variables afterwards
};

// Names come from the integerVariables() registry and values from the state, joined by v.index.
// The state must therefore belong to the model whose variables the registry holds at the time of
// the call.
std::string globals(const TestState& state)
{
    std::string s;
    for (const auto& v : integerVariables().getVariables())
    {
        s += v.name + "=" + std::to_string(state.integers[static_cast<size_t>(v.index)]) + " ";
    }
    return s;
}

// Each function is called from an update run on a state that starts at the
// declared initial values.
TEST(FunctionCode, StatementsAndCalls)
{
    // The expected values are chosen so that a wrong order or a stale value shows up in the
    // digits. Over int[-3,-1] the body s * 10 - i gives 3, then 32, then 321. The range ending at
    // 2147483647 would never finish if the loop stepped past the last value before testing it. In
    // the default-value case k starts at its lower bound 2 and b at false, so each call returns 3
    // * 10 + 1 and both together 62; a local kept from the first call would change the sum.
    const std::vector<CallCase> cases = {
        {"an empty iteration range emits nothing",
         "int f() { int s = 7; for (i : int[3,1]) { s = 100; } return s; }", "f()", 7, ""},
        {"a one-value range runs once with that value",
         "int f() { int s = 0; for (i : int[2,2]) { s += i + 10; } return s; }", "f()", 12, ""},
        {"iteration up to the largest integer ends",
         "int f() { int s = 0; for (i : int[2147483645,2147483647]) { s++; } return s; }", "f()", 3, ""},
        {"iteration over negative values",
         "int f() { int s = 0; for (i : int[-3,-1]) { s = s * 10 - i; } return s; }", "f()", 321, ""},
        {"for with initialiser, condition and step",
         "int f() { int s = 0; int i; for (i = 0; i < 4; i++) s += i; return s; }", "f()", 6, ""},
        {"while tests first", "int f() { int s = 0; while (s > 0) { s = 50; } while (s < 5) { s += 2; } return s; }",
         "f()", 6, ""},
        {"do-while runs its body once", "int f() { int s = 0; do { s += 3; } while (s < 0); return s; }", "f()", 3,
         ""},
        {"if with and without else",
         "int f(int v) { int s = 0; if (v > 0) s = 1; else s = 2; if (v > 5) s += 10; return s; }", "f(1) * 100 + f(-1) * 10 + f(6)",
         100 + 20 + 11, ""},
        {"locals are set afresh on entry", "int n() { int k = 5; k++; return k; }", "n() + n()", 12, ""},
        {"locals without initialiser get the default",
         "int n() { int[2,9] k; bool b; k++; b = !b; return k * 10 + b; }", "n() + n()", 62, ""},
        {"nested blocks initialise their own locals",
         "int f() { int s = 0; for (i : int[0,2]) { int t = 1; t += i; s += t; } return s; }", "f()", 6, ""},
        {"a reference parameter writes through",
         "int x = 1;\nvoid inc(int &v) { v++; }\nint run() { inc(x); inc(x); return x; }", "run()", 3, "x=3 "},
        {"a reference to an array element",
         "int a[3] = {1, 2, 3};\nvoid inc(int &v) { v += 10; }\nint run(int i) { inc(a[i]); return a[1]; }",
         "run(1)", 12, "a[0]=1 a[1]=12 a[2]=3 "},
        {"a value passed to a reference parameter", "int twice(const int &v) { return v * 2; }", "twice(3) + twice(4)", 14,
         ""},
        {"a bool parameter given an int variable holds 1", "int x = 5;\nint id(bool v) { return v; }", "id(x)", 1,
         "x=5 "},
        {"a bool parameter given an int value holds 1", "int id(bool v) { return v; }", "id(7)", 1, ""},
        {"a bool result of an int expression is 1", "bool nz(int v) { return v; }", "nz(7) + nz(0)", 1, ""},
        {"a record parameter is copied",
         "typedef struct { int p; int q; } R; R r = {3, 4};\nint sum(R v) { v.p = 0; return v.q; }", "sum(r) + r.p",
         7, "r.p=3 r.q=4 "},
        {"a record result", "typedef struct { int p; int q; } R;\nR make(int v) { R r; r.p = v; r.q = v + 1; return r; }",
         "make(4).q", 5, ""},
        {"a void call has its effect", "int x;\nvoid set() { x = 9; }\nint run() { set(); return x; }", "run()", 9,
         "x=9 "},
        {"calls in arguments of the same function keep each call's values",
         "int sub(int a, int b) { return a - b; }", "sub(10, sub(4, 1))", 7, ""},
        {"a call in the first argument keeps the destination of the outer call",
         "int sub(int a, int b) { return a - b; }", "sub(sub(9, 1), 3) * 10 + sub(5, 2)", 53, ""},
        {"a nested call through another function",
         "int sub(int a, int b) { return a - b; }\nint neg(int v) { return sub(0, v); }", "sub(1, neg(5))", 6, ""},
        {"static parameters of calls in sequence", "int id(int v) { return v; }", "id(1) * 10 + id(2)", 12, ""},
        {"globals read and written by a function",
         "int x = 3; int[0,5] y;\nint bump() { y = x; x = x * 2; return x + y; }", "bump()", 9, "x=6 y=3 "},
    };
    for (const CallCase& c : cases)
    {
        // Both settings must give the same value and the same variables; only the code that gets
        // there may differ.
        for (bool optimise : {true, false})
        {
            SCOPED_TRACE(std::string(c.what) + (optimise ? " (optimised)" : " (as emitted)"));
            // The last argument false leaves compile() to the try block below, so that an
            // exception from it is reported against this case.
            CompiledModel m(c.declarations, optimise, false);
            try
            {
                m.compiler->compile();
            }
            catch (const std::exception& e)
            {
                // ADD_FAILURE records the error without leaving the test, and the continue goes on
                // to the next setting or case.
                ADD_FAILURE() << e.what();
                continue;
            }
            // An update leaves the address of a call's result; + 0 reads it.
            auto code = CompilerTestAccess::compileUpdate(*m.compiler,
                                                          m.expression("(" + std::string(c.expression) + ") + 0"));
            // A new state for each run keeps writes to globals, such as x = 9, from reaching the
            // next one.
            TestState state;
            // The evaluation has to come before the comparison of globals, which reads what the
            // call stored in the state.
            EXPECT_EQ(c.value, code->evaluate(&state));
            EXPECT_EQ(c.globals, globals(state));
        }
    }
}

// The parameter v is a plain int and accepts 4; it is the assignment to x inside the body that
// breaks the range 0 to 3.
TEST(FunctionCode, AssignmentOutOfRangeInAFunction)
{
    CompiledModel m("int[0,3] x;\nvoid put(int v) { x = v; }");
    auto code = CompilerTestAccess::compileUpdate(*m.compiler, m.expression("put(4)"));
    TestState state;
    try
    {
        code->evaluate(&state);
        ADD_FAILURE();
    }
    catch (const CannotEvaluateExpression& e)
    {
        EXPECT_STREQ("Assignment is out of range", e.what());
    }
    // x is the only integer variable, at index 0. It still has its initial value, so the check
    // must come before the store.
    EXPECT_EQ(0, state.integers[0]);
}

TEST(FunctionCode, VoidFunctionsEndInAReturnOthersDoNot)
{
    CompiledModel m("void g() { }\nint f() { return 1; }");
    // The first return is the whole body of g. In f the return statement stores its value and
    // emits the return itself, so no second one follows.
    EXPECT_EQ("return; lid 4; push 1; store; return", m.mnemonics(0));
}

TEST(FunctionCode, BodyListings)
{
    // if without else jumps to the end; with else the branch ends with a
    // jump over the other one.
    CompiledModel m("int x;\nvoid f() { if (x > 0) x = 1; }\nvoid g() { if (x > 0) x = 1; else x = 2; }");
    // Jump targets are code addresses, where an instruction with an operand takes two cells and
    // the others one. In f the jmpz occupies 6 and 7 and the assignment 8 to 13, so 14 is the
    // return. The code of g starts at 15: its jmpz goes to the else branch at 31, and the jmp that
    // closes the first branch goes to the return at 37. An assignment pushes the address, then the
    // value, so x = 2 reads push 1; push 2.
    EXPECT_EQ("lid 1; push 0; le; not; jmpz 14; push 1; push 1; store; pop; return; "
              "lid 1; push 0; le; not; jmpz 31; push 1; push 1; store; pop; jmp 37; push 1; push 2; store; pop; "
              "return",
              m.mnemonics(0));
}

TEST(FunctionCode, StepLimitInAnInitialiserIsACompileError)
{
    const char* text = "int spin() { while (true) { } return 0; }\nconst int k = spin();";
    // Compilation is held back because compile() itself runs spin() to get the value of k; the
    // limit has to be in place before that.
    CompiledModel m(text, true, false);
    CompilerTestAccess::setStepLimit(*m.compiler, 10000);
    try
    {
        m.compiler->compile();
        ADD_FAILURE();
    }
    catch (const CompileError& e)
    {
        EXPECT_STREQ("Step limit exceeded", e.what());
    }

    // At run time it stays an evaluation error.
    CompiledModel run("int spin() { while (true) { } return 0; }", true, false);
    CompilerTestAccess::setStepLimit(*run.compiler, 10000);
    run.compiler->compile();
    // Here nothing calls spin() during compilation, so compile() succeeds and the limit is only
    // reached in evaluate() below.
    auto code = CompilerTestAccess::compileUpdate(*run.compiler, run.expression("spin()"));
    TestState state;
    EXPECT_THROW(code->evaluate(&state), CannotEvaluateExpression);
}

TEST(FunctionCode, CallsRunWhateverTheStackNeedOfTheProgram)
{
    // The stack is sized by the pushes of all code ever emitted; a call must
    // not be refused as an overflow when that need comes close to the
    // stack's capacity.
    int nearTheEdge = 0;
    // Each gap leaves a different amount of room, from at most 8 free cells up to at most 70, so
    // that some rounds land close to the limit wherever it lies.
    for (uint32_t gap = 0; gap < 64; gap += 2)
    {
        SCOPED_TRACE(gap);
        CompiledModel m("int id(int v) { return v; }");
        Program& p = m.program();
        const uint32_t capacity = p.getStackCapacity();
        // The capacity is read once, before any filling, so that growth at a later point can be
        // detected by comparing against it.
        while (p.getStackNeed() + 8 + gap < capacity)
        {
            p.emit(VOSK::position_t(), Program::LID, 0);
        }
        auto code = CompilerTestAccess::compileUpdate(*m.compiler, m.expression("id(3) + id(4)"));
        // A grown stack has plenty of room again, so such a round says nothing about the edge and
        // is not counted.
        if (capacity != p.getStackCapacity())
        {
            continue;  // the call's own pushes grew the stack
        }
        ++nearTheEdge;
        TestState state;
        EXPECT_EQ(7, code->evaluate(&state));
    }
    // Without this the test would also pass if every round had been skipped; at least four must
    // have run near the edge.
    EXPECT_GT(nearTheEdge, 3);
}

TEST(FunctionCode, UnsupportedStatementsAreBugs)
{
    // The front end never produces these; reaching one is an internal error.
    CompiledModel m("int n;");
    VOSK::StatementVisitor* visitor = CompilerTestAccess::visitor(*m.compiler);
    VOSK::BreakStatement stop;
    VOSK::ContinueStatement next;
    // The try block sits inside the loop so that the Bug thrown for the first statement does not
    // keep the second from being visited.
    for (VOSK::Statement* s : std::vector<VOSK::Statement*>{&stop, &next})
    {
        try
        {
            s->accept(visitor);
            ADD_FAILURE();
        }
        catch (const Bug& e)
        {
            EXPECT_STREQ("Not implemented", e.what());
        }
    }
}

}  // namespace
