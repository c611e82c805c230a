// The compiler's size limits: declarations, scalar sets, clocks, edges, byte
// code and evaluation steps beyond them stop the compilation with a
// CompileError at the construct that crossed them, before the memory is
// taken; a model exactly at a limit still compiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler_fixture.h"
#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/system.h"
#include "model/variable_table.h"

namespace {

/** Sets the process-wide limits for one test and puts the defaults back. */
class LimitsGuard
{
public:
    LimitsGuard() : saved(Compiler::limits()) {}
    ~LimitsGuard() { Compiler::limits() = saved; }
    Compiler::Limits& operator*() { return Compiler::limits(); }
    Compiler::Limits* operator->() { return &Compiler::limits(); }

private:
    Compiler::Limits saved;
};

/** What one compilation of a model text gave. */
struct Outcome
{
    std::string message;  ///< "compiled" when it did
    std::string at;       ///< the text at the error's position, "" for none
    uint32_t entries = 0; ///< variable-table entries when it ended
    size_t clocks = 0;    ///< clock registry entries when it ended
    size_t edges = 0;     ///< edges of the compiled system
    uint32_t code = 0;    ///< words of byte code when it ended
};

Outcome compileText(const std::string& text)
{
    Outcome o;
    auto model = loadModel(text);
    clearRegistries();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    try
    {
        base::Pointer<System> system = compiler->compile();
        o.message = "compiled";
        for (const base::Pointer<Process>& p : system->processes)
        {
            o.edges += p->getEdges().size();
        }
    }
    catch (const CompileError& e)
    {
        o.message = e.what();
        const uint32_t start = e.getPosition().first;
        const uint32_t end = e.getPosition().second;
        if (end != 0xFFFFFFFFu)
        {
            const VOSK::Positions::line_t& line = model->findPosition(start);
            o.at = text.substr(start - line.position + line.offset, end - start);
        }
    }
    o.entries = compiler->getVariables() != nullptr ? compiler->getVariables()->size() : 0;
    o.clocks = clockRegistry().size();
    o.code = compiler->getProgram() != nullptr ? compiler->getProgram()->size() : 0;
    return o;
}

const char* const process = "\nprocess Z() { state A; init A; }\nsystem Z;\n";

/** "one() + one() + ..." with that many calls. */
std::string calls(int count)
{
    std::string text = "one()";
    for (int k = 1; k < count; ++k)
    {
        text += " + one()";
    }
    return text;
}

}  // namespace

// At the default limits: declarations far beyond them are refused at their
// type before a single entry or element is made, however the size is built.
TEST(SizeLimits, HugeDeclarationsAreRefusedAtOnce)
{
    struct Case
    {
        const char* what;
        const char* declarations;
        const char* message;
        const char* at;
    };
    const Case cases[] = {
        {"an array of 10^9 integers", "int a[1000000000];", "Cannot handle systems with more than 1048576 variables",
         "[1000000000]"},
        {"thirty dimensions of two", "bool b[2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2][2]"
                                     "[2][2][2][2][2][2];",
         "Cannot handle systems with more than 1048576 variables", nullptr},
        // Three members of 2^31 - 1 entries each wrapped the record's 32-bit size.
        {"a record whose size wraps 32 bits",
         "struct { int a[2147483647]; int b[2147483647]; int c[2147483647]; } r;",
         "Cannot handle systems with more than 1048576 variables", nullptr},
        {"an array of records", "typedef struct { int x[1024]; bool y; } R; R r[1024];",
         "Cannot handle systems with more than 1048576 variables", nullptr},
        {"a huge clock array", "clock x[100000000];", "Cannot handle systems with more than 1048576 variables",
         nullptr},
        {"a scalar set of 10^8 elements", "typedef scalar[100000000] S; S s;",
         "Cannot handle systems with more than 1048576 scalar set elements", nullptr},
        {"a function local", "int f() { int a[2000000]; return 0; }",
         "Cannot handle systems with more than 1048576 variables", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Outcome o = compileText(std::string(c.declarations) + process);
        EXPECT_EQ(c.message, o.message);
        if (c.at != nullptr)
        {
            EXPECT_EQ(c.at, o.at);
        }
        EXPECT_LE(o.entries, 3u);  // the reference clock, a function's slots
        EXPECT_EQ(1u, o.clocks);
    }
}

// With small limits: the total of several declarations, process instances,
// function locals and call results counts, not one declaration alone.
TEST(SizeLimits, TotalsOverTheWholeModelCount)
{
    LimitsGuard limits;
    limits->tableEntries = 64;
    struct Case
    {
        const char* what;
        std::string text;
        const char* at;  // text at the error (nullptr: not checked)
    };
    const std::string tail = process;
    const Case cases[] = {
        {"two arrays", "int a[40]; bool b[40];" + tail, "bool"},
        {"arrays of constants and channels", "const int k[3] = {1, 2, 3}; chan c[30]; urgent chan d[40];" + tail,
         nullptr},
        {"a process set", "process P(int[0,99] i) { int v; state A; init A; } system P;", "int[0,99]"},
        {"locals of many instances", "process P(const int[0,9] i) { int v[8]; state A; init A; } system P;", nullptr},
        {"locations of a process set", "process P(int[0,9] i) { state A, B, C, D, E, F, G; init A; } system P;",
         nullptr},
        {"the results of calls",
         "int one() { return 1; } int n;\n"
         "process P() { state A; init A; trans A -> A { guard n < " + calls(70) + "; }; } system P;",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Outcome o = compileText(c.text);
        EXPECT_EQ("Cannot handle systems with more than 64 variables", o.message);
        if (c.at != nullptr)
        {
            EXPECT_EQ(c.at, o.at);
        }
        // The table stops one entry past the limit at most.
        EXPECT_LE(o.entries, 65u);
    }
}

// A process set whose instances cannot all fit is refused at its first
// free parameter before any instance is made; the bound counts the entries
// every instance takes whatever its parameters.
TEST(SizeLimits, ProcessSetsThatCannotFitMakeNoInstance)
{
    LimitsGuard limits;
    limits->tableEntries = 64;
    struct Case
    {
        const char* text;
        const char* at;
    };
    const Case cases[] = {
        {"process P(int[0,64] i) { state A; init A; } system P;", "int[0,64]"},
        {"process P(int[0,7] i, int[0,7] j) { state A; init A; } system P;", "int[0,7]"},
        {"clock x; process P(int[0,15] i) { clock y; chan c; bool b; state A, B; init A; } system P;", "int[0,15]"},
        {"int g; process P(int &r, const int[0,31] i) { state A; init A; } Q(const int[0,31] u) = P(g, u); system Q;",
         "const int[0,31]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Outcome o = compileText(c.text);
        EXPECT_EQ("Cannot handle systems with more than 64 variables", o.message);
        EXPECT_EQ(c.at, o.at);
        EXPECT_LE(o.entries, 3u);  // the globals only
    }
}

// Every location takes a table entry, and the location table is reserved
// whole when the System is made: locations past the table limit are
// refused before it (the location table's own limit still holds above).
TEST(SizeLimits, LocationsAreCountedBeforeTheirTableIsReserved)
{
    Outcome large = compileText("process P(int[0,6777215] i) { state A, B; init A; } system P;");
    EXPECT_EQ("Cannot handle systems with more than 1048576 variables", large.message);
    EXPECT_EQ("int[0,6777215]", large.at);

    auto model = loadModel("process P(int[0,16777216] i) { state A; init A; } system P;");
    clearRegistries();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    EXPECT_THROW(compiler->compile(), RuntimeError);

    LimitsGuard limits;
    limits->tableEntries = 64;
    std::string states = "A0";
    for (int k = 1; k < 70; ++k)
    {
        states += ", A" + std::to_string(k);
    }
    Outcome plain = compileText("process P() { state " + states + "; init A0; } system P;");
    EXPECT_EQ("Cannot handle systems with more than 64 variables", plain.message);
    EXPECT_EQ("", plain.at);
    EXPECT_LE(plain.entries, 1u);
}

// A reference takes one entry: the size of what it designates does not
// count again, though its layout is computed.
TEST(SizeLimits, ReferencesCountOnce)
{
    LimitsGuard limits;
    limits->tableEntries = 64;
    Outcome o = compileText("int a[50]; void f(int &b[50]) { b[0] = 1; }\n"
                            "process P(int &r[50]) { state A; init A; } Q = P(a); system Q;");
    EXPECT_EQ("compiled", o.message);
}

// Every limit at the exact size of a model lets it compile; one less stops it.
TEST(SizeLimits, ExactlyAtEachLimitCompiles)
{
    const std::vector<std::string> models = {
        "int a[5]; clock x[3]; chan c[2]; const int k[2] = {1, 2};" + std::string(process),
        "typedef scalar[3] S; S s; int own[S]; clock y[S];\n"
        "process P(S id) { int v[2]; state A, B; init A; trans A -> B { select j : S; guard own[j] == 0; }; }"
        " system P;",
        // A set sized by a bound parameter, with a reference bound to a
        // value: the early bound of a set must not refuse it.
        "int g; process P(const int n, int &r, const int &k, const int[0,3] f) { int a[n + 1]; int v; state A, B;"
        " init A; }\nQ(const int[0,3] u) = P(2, g, 5, u); system Q;",
        "int f(int n) { int t[4]; return n + t[0]; } int g = f(2);\n"
        "process P(int[0,3] i) { clock z; state A; init A; trans A -> A { select k : int[0,2]; guard k < i; }; }"
        " system P;",
    };
    for (const std::string& text : models)
    {
        SCOPED_TRACE(text);
        Outcome full;
        size_t scalarElements = 0;
        {
            full = compileText(text);
            ASSERT_EQ("compiled", full.message);
            auto model = loadModel(text);
            clearRegistries();
            base::Pointer<Compiler> compiler = new Compiler(model.get());
            compiler->compile();
            for (const auto& set : compiler->getScalarInfo()->getScalarsets())
            {
                scalarElements += set.size;
            }
        }
        struct Limit
        {
            const char* name;
            uint32_t Compiler::Limits::*field;
            uint64_t size;
            const char* unit;
        };
        const Limit limits[] = {
            {"table", &Compiler::Limits::tableEntries, full.entries, "variables"},
            {"clocks", &Compiler::Limits::clocks, full.clocks - 1, "clocks"},  // the reference clock is free
            {"edges", &Compiler::Limits::edges, full.edges, "edges"},
            {"scalars", &Compiler::Limits::scalarElements, scalarElements, "scalar set elements"},
        };
        for (const Limit& l : limits)
        {
            SCOPED_TRACE(l.name);
            if (l.size == 0)
            {
                continue;
            }
            LimitsGuard guard;
            (*guard).*l.field = static_cast<uint32_t>(l.size);
            EXPECT_EQ("compiled", compileText(text).message);
            (*guard).*l.field = static_cast<uint32_t>(l.size - 1);
            EXPECT_EQ(Compiler::tooLarge(l.size - 1, l.unit), compileText(text).message);
        }
    }
}

TEST(SizeLimits, ClocksAreCountedWithoutTheReferenceClock)
{
    LimitsGuard limits;
    limits->clocks = 4;
    EXPECT_EQ("compiled", compileText("clock x[4];" + std::string(process)).message);
    Outcome o = compileText("clock x[3]; process P() { clock y, z; state A; init A; } system P;");
    EXPECT_EQ("Cannot handle systems with more than 4 clocks", o.message);
    EXPECT_EQ("clock", o.at);
    EXPECT_EQ(5u, o.clocks);
    // At the default limit, a clock array too large for any zone matrix.
    Compiler::limits().clocks = Compiler::Limits().clocks;
    EXPECT_EQ("Cannot handle systems with more than 4096 clocks",
              compileText("clock x[5000];" + std::string(process)).message);
}

TEST(SizeLimits, ScalarSetElementsOfAllSets)
{
    LimitsGuard limits;
    limits->scalarElements = 16;
    struct Case
    {
        const char* declarations;
        const char* message;
    };
    const std::string refused = "Cannot handle systems with more than 16 scalar set elements";
    const Case cases[] = {
        {"typedef scalar[16] S; S s;", "compiled"},
        {"typedef scalar[17] S; S s;", refused.c_str()},
        // A set counts once, however many variables and arrays use it.
        {"typedef scalar[16] S; S s1; S s2[4]; int a[S]; clock x[S];", "compiled"},
        {"scalar[2] u[100];", "compiled"},
        // Sets of different types add up.
        {"typedef scalar[4] S; typedef scalar[4] T; S s; T t; scalar[8] u;", "compiled"},
        {"typedef scalar[4] S; typedef scalar[4] T; S s; T t; scalar[9] u;", refused.c_str()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declarations);
        EXPECT_EQ(c.message, compileText(std::string(c.declarations) + process).message);
    }
}

TEST(SizeLimits, EdgesOfAllProcessesTogether)
{
    LimitsGuard limits;
    limits->edges = 10;
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"process P() { state A; init A; trans A -> A { select i : int[0,9]; }; } system P;", "compiled"},
        {"process P() { state A; init A; trans A -> A { select i : int[0,10]; }; } system P;",
         "Cannot handle systems with more than 10 edges"},
        {"process P(int[0,4] k) { state A; init A; trans A -> A {}, A -> A {}; } system P;", "compiled"},
        {"process P(int[0,5] k) { state A; init A; trans A -> A {}, A -> A {}; } system P;",
         "Cannot handle systems with more than 10 edges"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.message, compileText(c.text).message);
    }
}

// Code grows without a bound of its own through nested quantifiers and
// through large guards on many select edges; each stops near the limit, at
// the expression that crossed it.
TEST(SizeLimits, ByteCodeOfTheWholeCompilation)
{
    LimitsGuard limits;
    limits->codeWords = 4000;
    struct Case
    {
        const char* what;
        const char* text;
        const char* at;
    };
    const Case cases[] = {
        {"nested quantifiers",
         "int v; process P() { state A; init A;\n"
         "  trans A -> A { guard forall (i : int[0,99]) forall (j : int[0,99]) i != v + j; }; } system P;",
         "i != v + j"},
        {"a guard on many select edges",
         "int v; process P() { state A; init A; trans A -> A { select i : int[0,999]; guard v != i && v < 5; }; }"
         " system P;",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Outcome o = compileText(c.text);
        EXPECT_EQ("Cannot handle systems with more than 4000 words of byte code", o.message);
        if (c.at != nullptr)
        {
            EXPECT_EQ(c.at, o.at);
        }
        EXPECT_LT(o.code, 4100u);
    }
    limits->codeWords = Compiler::Limits().codeWords;
    EXPECT_EQ("compiled", compileText(cases[0].text).message);
}

TEST(SizeLimits, StepsOfCompileTimeEvaluation)
{
    const std::string text = "int count(int n) { int s = 0; while (n > 0) { n--; s++; } return s; }"
                             "int k = count(1000);" + std::string(process);
    EXPECT_EQ("compiled", compileText(text).message);
    LimitsGuard limits;
    limits->steps = 1000;
    EXPECT_EQ("Step limit exceeded", compileText(text).message);
}

// Properties are compiled later by the same compiler, against the same code.
TEST(SizeLimits, PropertiesShareTheCodeLimit)
{
    LimitsGuard limits;
    limits->codeWords = 4000;
    CompiledModel m("int v;");
    VOSK::expression_t small = m.expression("forall (i : int[0,9]) i != v");
    EXPECT_NO_THROW(m.compiler->compilePredicate(small, nullptr));
    VOSK::expression_t large = m.expression("forall (i : int[0,99]) forall (j : int[0,99]) i != v + j");
    try
    {
        m.compiler->compilePredicate(large, nullptr);
        ADD_FAILURE() << "no error";
    }
    catch (const CompileError& e)
    {
        EXPECT_STREQ("Cannot handle systems with more than 4000 words of byte code", e.what());
    }
}

// The channel priority relation is a square matrix over all channels,
// closed in cubic time: models with priorities keep few channels.
TEST(SizeLimits, ChannelsOfAModelWithPriorities)
{
    LimitsGuard limits;
    limits->priorityChannels = 8;
    const std::string refused = "Cannot handle systems with more than 8 channels in channel priorities";
    struct Case
    {
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"chan c[8]; chan priority c[0] < c[1]; process P() { state A; init A; } system P;", "compiled"},
        {"chan c[9]; chan priority c[0] < c[1]; process P() { state A; init A; } system P;", refused},
        {"chan c[9]; process P() { state A; init A; } Q = P(); system P < Q;", refused},
        {"chan c[100]; process P() { state A; init A; } system P;", "compiled"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Outcome o = compileText(c.text);
        EXPECT_EQ(c.message, o.message);
        EXPECT_EQ("", o.at);
    }
}

// All compile-time evaluations of one compilation share a budget, so that
// many instances each running a long evaluation end soon; properties
// compiled afterwards are limited run by run.
TEST(SizeLimits, StepsOfAllCompileTimeEvaluationsTogether)
{
    const std::string text = "int count(int n) { int s = 0; while (n > 0) { n--; s++; } return s; }\n"
                             "process P(const int[0,9] i) { int k = count(100); state A; init A; } system P;";
    LimitsGuard limits;
    limits->steps = 1000;
    limits->compileSteps = 1500;
    EXPECT_EQ("compiled", compileText(text).message);  // ten runs of about 100 steps
    limits->compileSteps = 500;
    Outcome o = compileText(text);
    EXPECT_EQ("Step limit exceeded", o.message);
    EXPECT_EQ("n > 0", o.at);

    limits->compileSteps = 1500;
    CompiledModel m("int count(int n) { int s = 0; while (n > 0) { n--; s++; } return s; }");
    for (int k = 0; k < 30; ++k)
    {
        VOSK::expression_t e = m.expression("forall (i : int[0, count(100)]) i >= 0");
        EXPECT_NO_THROW(m.compiler->compilePredicate(e, nullptr)) << k;
    }
}
