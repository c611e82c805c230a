#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;

namespace {

// Compile-time evaluation leaves nothing behind: code length, the window
// (a following fold still reaches the instruction before), the table and
// the saved windows are as before, also after a call and after a failure.
TEST(Evaluation, LeavesNoTrace)
{
    struct Case
    {
        const char* expression;
        bool fails;
        int32_t value;
    };
    const std::vector<Case> cases = {
        {"k + 1", false, 5},
        {"f(3) + f(4)", false, 14},
        {"K[1] * 2", false, 10},
        {"1 / (k - 4)", true, 0},
        {"f(3) / 0", true, 0},
        {"K[k]", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expression);
        CompiledModel m("const int k = 4; const int K[2] = {1, 5};\nint f(int v) { return v * 2; }");
        Program& p = m.program();
        p.emit(position_t(), Program::PUSH, 2);
        const uint32_t size = p.size();
        const std::vector<uint32_t> window = p.getWindow();
        const uint32_t entries = m.table().size();
        expression_t e = m.expression(c.expression);
        if (c.fails)
        {
            EXPECT_THROW(m.compiler->evaluate(e), CannotEvaluateExpression);
        }
        else
        {
            EXPECT_EQ(c.value, m.compiler->evaluate(e));
        }
        EXPECT_EQ(size, p.size());
        EXPECT_EQ(window, p.getWindow());
        EXPECT_EQ(entries, m.table().size());
        // No saved window is left over: an outer mark and rollback pair
        // restores exactly the window before it.
        int32_t outer = p.mark();
        p.emit(position_t(), Program::PUSH, 9);
        p.rollback(static_cast<uint32_t>(outer));
        EXPECT_EQ(window, p.getWindow());
        // The push before the evaluation still folds with what follows.
        p.emit(position_t(), Program::PUSH, 3);
        p.emit(position_t(), Program::PLUS);
        EXPECT_EQ(size, p.size());
        EXPECT_EQ(5, p.at(size - 1));
    }
}

TEST(Evaluation, InitialiserListsGiveOneWordPerElement)
{
    CompiledModel m("const int k = 4; int a[3]; typedef struct { int p; bool q; } R; R r;");
    std::vector<int32_t> out = {99};
    EXPECT_FALSE(CompilerTestAccess::evaluateInto(*m.compiler, m.expression("k"), out, false));
    EXPECT_EQ((std::vector<int32_t>{4, 99}), out);

    // An aggregate that designates an object gives its address and keeps
    // the table; one that leaves values does not.
    std::vector<int32_t> address;
    uint32_t entries = m.table().size();
    EXPECT_TRUE(CompilerTestAccess::evaluateInto(*m.compiler, m.expression("a[1]"), address, true));
    EXPECT_EQ(std::vector<int32_t>{m.address("a") + 1}, address);
    EXPECT_EQ(entries, m.table().size());
    std::vector<int32_t> value;
    EXPECT_FALSE(CompilerTestAccess::evaluateInto(*m.compiler, m.expression("k * 2"), value, true));
    EXPECT_EQ(std::vector<int32_t>{8}, value);
}

TEST(Evaluation, ConstantsAreSharedAcrossCompilations)
{
    base::Pointer<Expression> first;
    {
        CompiledModel m("int n;");
        first = CompilerTestAccess::makeConstant(*m.compiler, 17);
        EXPECT_EQ(17, first->evaluate(nullptr));
        EXPECT_EQ(first, CompilerTestAccess::makeConstant(*m.compiler, 17));
        EXPECT_NE(first, CompilerTestAccess::makeConstant(*m.compiler, 18));
    }
    CompiledModel other("int n;");
    EXPECT_EQ(first, CompilerTestAccess::makeConstant(*other.compiler, 17));
}

TEST(Evaluation, SubstituteCopiesEveryNodeOnTheWay)
{
    CompiledModel m("int a[3]; int x;");
    expression_t body = m.expression("a[x] + x * 2 + 1");
    symbol_t x = resolveName(m.model->getGlobals().frame, "x");
    const std::string before = body.toString();
    expression_t result = CompilerTestAccess::substitute(*m.compiler, body, x, 2);
    EXPECT_EQ("a[2] + 2 * 2 + 1", result.toString());
    EXPECT_EQ(before, body.toString());
    // A constant made per identifier, at the identifier's place.
    expression_t index = result[0][0][1];
    EXPECT_EQ(Constants::CONSTANT, index.getKind());
    EXPECT_EQ(body[0][0][1].getPosition().start, index.getPosition().start);
    EXPECT_FALSE(index == result[0][1][0]);
    // A tree without the symbol is shared as it is.
    expression_t unrelated = m.expression("a[1]");
    EXPECT_EQ(unrelated[1], CompilerTestAccess::substitute(*m.compiler, unrelated, x, 2)[1]);
}

TEST(Evaluation, EvaluationErrorsInACompilationAreCompileErrors)
{
    CompiledModel m("int n; const int c = 7 % 0;", true, false);
    symbol_t c = resolveName(m.model->getGlobals().frame, "c");
    position_t at = static_cast<variable_t*>(c.getData())->expr.getPosition();
    try
    {
        m.compiler->compile();
        ADD_FAILURE();
    }
    catch (const CompileError& e)
    {
        EXPECT_STREQ("Division by zero", e.what());
        EXPECT_EQ(at.start, e.getPosition().first);
        EXPECT_EQ(at.end, e.getPosition().second);
    }
}

TEST(Evaluation, QuantifiersOverHugeRangesAreRefused)
{
    CompiledModel m("int a[2];");
    expression_t e = m.expression("forall (i : int[0,2147483646]) i >= 0");
    try
    {
        CompilerTestAccess::compileUpdate(*m.compiler, e);
        ADD_FAILURE();
    }
    catch (const CompileError& error)
    {
        EXPECT_STREQ("Quantifier expands to more than 1048576 instances", error.what());
        EXPECT_EQ(e.getPosition().start, error.getPosition().first);
    }
    // One instance past the limit is refused too.
    EXPECT_THROW(CompilerTestAccess::compileUpdate(*m.compiler, m.expression("exists (i : int[0,1048576]) i == 0")),
                 CompileError);
#ifdef NDEBUG
    // At the limit itself the unrolling is made (a million instances: too
    // slow for the sanitizer build).
    expression_t large = m.expression("exists (i : int[1,1048576]) i == 1048576");
    auto code = CompilerTestAccess::compileUpdate(*m.compiler, large);
    TestState state;
    EXPECT_EQ(1, code->evaluate(&state));
#endif
}

TEST(Evaluation, QuantifiersAtRunTime)
{
    CompiledModel m("int a[3] = {1, 2, 3};");
    struct Case
    {
        const char* text;
        int32_t value;
    };
    for (Case c : {Case{"forall (i : int[0,2]) a[i] > 0", 1}, Case{"forall (i : int[0,2]) a[i] > 1", 0},
                   Case{"exists (i : int[0,2]) a[i] == 3", 1}, Case{"exists (i : int[0,2]) a[i] == 4", 0},
                   Case{"forall (i : int[0,1]) exists (j : int[0,2]) a[j] == a[i] + 1", 1},
                   Case{"forall (i : int[0,2]) exists (j : int[0,2]) a[j] == a[i] + 1", 0}})
    {
        SCOPED_TRACE(c.text);
        auto code = CompilerTestAccess::compileUpdate(*m.compiler, m.expression(c.text));
        TestState state;
        EXPECT_EQ(c.value, code->evaluate(&state));
    }
}

}  // namespace
