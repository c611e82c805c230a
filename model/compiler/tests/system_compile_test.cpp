// Whole models compiled into a System: processes, locations, edges, select
// expansion, synchronisation values, clock parts, written sets, sizing and
// the errors of a compilation.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "language/library.h"
#include "model/clock_expression.h"
#include "model/compiler/compiler.h"
#include "model/edge.h"
#include "model/program_expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/system.h"
#include "model_text.h"

namespace {

// The registries are global and outlive a test. Without this, channels, clocks and variables of an
// earlier model would shift the ids that the tests compare with fixed numbers.
void emptyRegistries()
{
    clearChannels();
    clearClocks();
    integerVariables().clear();
    metaVariables().clear();
}

/** A model compiled end to end. */
struct Compiled
{
    // Declared first and so destroyed last: the compiler is given a raw pointer to this model.
    std::unique_ptr<VOSK::TimedAutomataSystem> model;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;

    // The registries are emptied before the compiler fills them, so ids start afresh for each
    // model. An exception from compile() is not caught here and fails the test that asked for the
    // model.
    explicit Compiled(const std::string& text)
    {
        model = loadModel(text);
        emptyRegistries();
        compiler = new Compiler(model.get());
        system = compiler->compile();
    }

    // The index follows the expanded system line, where a process set takes one place for each of
    // its instances. An index past the end throws instead of reading beyond the vector.
    Process& process(size_t i) const { return *system->processes.at(i); }
};

// A file that cannot be opened gives an empty string and no error, so callers have to test for
// that.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Joins the process names with blanks in the system's order, so one comparison covers number,
// names and order.
std::string names(const System& s)
{
    std::string out;
    for (const auto& p : s.processes)
    {
        out += (out.empty() ? "" : " ") + p->name;
    }
    return out;
}

}  // namespace

TEST(SystemCompile, FischerModelFromXml)
{
    const std::string text = readFile(TALVOR_MODELS_DIR "/fischer_10.xml");
    ASSERT_FALSE(text.empty()) << "no benchmark model at " TALVOR_MODELS_DIR "/fischer_10.xml";
    auto model = std::make_unique<VOSK::TimedAutomataSystem>();
    // A zero result and an error-free model are separate conditions, and both must hold before the
    // model is compiled.
    ASSERT_EQ(0, loadXmlFromBuffer(text.c_str(), model.get(), true));
    ASSERT_FALSE(model->hasErrors());
    emptyRegistries();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    base::Pointer<System> system = compiler->compile();
    ASSERT_TRUE(system);
    ASSERT_EQ(10u, system->processes.size());
    size_t edges = 0;
    for (const auto& p : system->processes)
    {
        edges += p->getEdges().size();
        EXPECT_EQ("P", p->templateName);
        EXPECT_EQ(p->locations[0], p->initial);
    }
    // Ten processes with four locations each make 40, and with five edges each the total below is
    // 50.
    EXPECT_EQ(40u, system->locationTable.size());
    EXPECT_EQ(50u, edges);
    EXPECT_EQ("P1", system->processes[0]->name);
    EXPECT_EQ(10u, clockRegistry().size() - 1);  // the reference clock and one per process
    EXPECT_FALSE(compiler->hasNonZeroClockAssignment());
    // Compiling a process moves the current scope away from the root. It must be back there at the
    // end, or later lookups would start inside a template.
    EXPECT_EQ(compiler->getRoot(), compiler->getScope());
}

TEST(SystemCompile, ProcessSetsAreNamedAfterTheirValues)
{
    Compiled c("process P(int[0,1] a, int[0,2] b) { state A, B; init A; trans A -> B {}; }\n"
               "process Q(int[-1,0] i) { state X; init X; }\n"
               "R = P(1, 2);\n"
               "system P, Q, R;\n");
    // The last parameter runs fastest, so P(0,2) is followed by P(1,0). R has all its parameters
    // bound and is a single process under its own name.
    EXPECT_EQ("P(0,0) P(0,1) P(0,2) P(1,0) P(1,1) P(1,2) Q(-1) Q(0) R", names(*c.system));
    // Six instances of P and the one of R have two locations each, and two of Q have one each: 12
    // + 2 + 2 = 16. Capacity equal to size shows that the table was reserved once at its exact
    // final size.
    EXPECT_EQ(6u * 2 + 2 + 2, c.system->locationTable.capacity());
    EXPECT_EQ(c.system->locationTable.capacity(), c.system->locationTable.size());
    // Process 5 is P(1,2), the last of the six instances of P.
    ASSERT_EQ(2u, c.process(5).parameters.size());
    EXPECT_EQ("a", c.process(5).parameters[0].first);
    EXPECT_EQ("1", c.process(5).parameters[0].second);
    EXPECT_EQ("2", c.process(5).parameters[1].second);
    // Process 8 is R, which keeps the name of the template it was made from.
    EXPECT_EQ("P", c.process(8).templateName);
}

namespace {

/** The guard, sync and update texts of a process's edges with their index. */
std::string edgeTexts(const Process& p)
{
    std::string out;
    // The index belongs to the edge as written in the template, so all edges expanded from one
    // select show the same number.
    for (const EdgePtr& e : p.getEdges())
    {
        out += std::to_string(e->index) + ":" + e->guardText + "/" + e->syncText + "/" + e->updateText + "\n";
    }
    return out;
}

/** The CompileError or RuntimeError a model raises, as "message@start". */
std::string compileFailure(const std::string& text, std::string* positioned = nullptr)
{
    auto model = loadModel(text);
    emptyRegistries();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    // Each way out has its own form: the bare message for a CompileError, a "runtime: " prefix for
    // a RuntimeError, and "compiled" when nothing is thrown. Only the first of these writes to
    // positioned, so the caller's string keeps its old value in the other two.
    try
    {
        compiler->compile();
    }
    catch (const CompileError& e)
    {
        if (positioned != nullptr)
        {
            uint32_t start = e.getPosition().first;
            uint32_t end = e.getPosition().second;
            // The largest 32-bit value as end marks an error without a position, which is reported
            // as an empty text.
            if (end == 0xFFFFFFFFu)
            {
                positioned->clear();
            }
            else
            {
                // Positions run on from earlier texts: the line table maps
                // them back into this one.
                const VOSK::Positions::line_t& line = model->findPosition(start);
                // The line gives its start both as a running position and as an offset in its
                // text. With a line at position 500 and offset 40, a start of 512 becomes 512 -
                // 500 + 40 = 52.
                uint32_t from = start - line.position + line.offset;
                *positioned = text.substr(from, end - start);
            }
        }
        return e.what();
    }
    catch (const RuntimeError& e)
    {
        return std::string("runtime: ") + e.what();
    }
    return "compiled";
}

}  // namespace

TEST(SystemCompile, SelectBindingsExpandInOrder)
{
    // The third edge has an empty range and the fourth one ends at the largest 32-bit integer,
    // where a loop that counts past its upper bound would overflow.
    Compiled c("int n; int a[2][3]; int big;\n"
               "process P() { state A; init A;\n"
               "  trans A -> A { select i : int[0,2]; guard n == i; },\n"
               "        A -> A { select i : int[0,1], j : int[0,1]; assign a[i][j] = 1; },\n"
               "        A -> A { select i : int[1,0]; guard n == i; },\n"
               "        A -> A { select i : int[2147483646,2147483647]; assign big = i; },\n"
               "        A -> A { guard n > 1; }; }\n"
               "system P;\n");
    // The first binding runs fastest, so a[1][0] comes before a[0][1], the reverse of the order
    // for process parameters. The empty select leaves no edge, but index 2 stays used up and the
    // next edges are 3 and 4. A missing guard or update reads "1", a missing synchronisation
    // "tau".
    EXPECT_EQ("0:n == 0/tau/1\n0:n == 1/tau/1\n0:n == 2/tau/1\n"
              "1:1/tau/a[0][0] := 1\n1:1/tau/a[1][0] := 1\n1:1/tau/a[0][1] := 1\n1:1/tau/a[1][1] := 1\n"
              "3:1/tau/big := 2147483646\n3:1/tau/big := 2147483647\n"
              "4:n > 1/tau/1\n",
              edgeTexts(c.process(0)));
}

TEST(SystemCompile, SelectExpansionIsBounded)
{
    std::string at;
    // The range 0 to 1048576 holds 1048577 values, one more than the limit.
    EXPECT_EQ("Select expands to more than 1048576 edges",
              compileFailure("process P() { state A; init A; trans A -> A { select i : int[0,1048576]; }; }\n"
                             "system P;\n",
                             &at));
    EXPECT_EQ("0,1048576", at);
    // Neither range is too large alone, but 1024 x 1025 = 1049600 is.
    EXPECT_EQ("Select expands to more than 1048576 edges",
              compileFailure("process P() { state A; init A;\n"
                             "  trans A -> A { select i : int[0,1023], j : int[0,1024]; }; }\n"
                             "system P;\n",
                             &at));
    // The error points at the binding that takes the product over the limit, here the second one,
    // and not at the whole select.
    EXPECT_EQ("0,1024", at);
    // An empty binding yields nothing, however large the others are.
    EXPECT_EQ("compiled", compileFailure("process P() { state A; init A;\n"
                                         "  trans A -> A { select i : int[0,2147483646], j : int[1,0]; }; }\n"
                                         "system P;\n"));
}

TEST(SystemCompile, SynchronisationsGuardsAndWrites)
{
    Compiled c("chan a, b, c[2]; clock x, y; int[0,5] n; int m[2]; int[0,1] i;\n"
               "process P() { state A, B; init A;\n"
               "  trans A -> B { guard x < 5 && n > 2; sync b!; assign x = 0, n = n + 1; },\n"
               "        B -> A { sync c[i]?; assign m[i] = 1; },\n"
               "        A -> A { guard n == 1; assign y = 0; }; }\n"
               "system P;\n");
    const std::vector<EdgePtr>& edges = c.process(0).getEdges();
    ASSERT_EQ(3u, edges.size());
    // Channel ids: a 1, b 2, c[0] 3, c[1] 4; clocks x 1, y 2; n is variable 0.
    EXPECT_EQ((std::set<int32_t>{2}), edges[0]->syncValues);
    // The channel is fixed, so its value needs no state and a null one will do. Sending gives the
    // positive id and receiving the negative one.
    EXPECT_EQ(2, edges[0]->sync->evaluate(nullptr));
    EXPECT_EQ("b!", edges[0]->syncText);
    EXPECT_EQ((std::set<uint32_t>{1}), edges[0]->writtenClocks);
    EXPECT_EQ((std::set<uint32_t>{0}), edges[0]->writtenIntegers);
    // The guard is split: x < 5 goes into the clock guard, while n > 2 is no clock constraint and
    // does not appear there. The guard text still shows both.
    auto* clockGuard = dynamic_cast<ClockExpr*>(edges[0]->clockGuard.getPointer());
    ASSERT_NE(nullptr, clockGuard);
    ASSERT_EQ(1u, clockGuard->getConstraints().size());
    // The constraint names its clock by id, 1 for x, and keeps the bound as a separate expression.
    EXPECT_EQ(1, clockGuard->getConstraints()[0].i->evaluate(nullptr));
    EXPECT_EQ(5, clockGuard->getConstraints()[0].bound->evaluate(nullptr));
    EXPECT_EQ("x < 5 && n > 2", edges[0]->guardText);

    // The index i may be 0 or 1, so the edge may receive on channel 3 or 4, and both are listed.
    EXPECT_EQ((std::set<int32_t>{-4, -3}), edges[1]->syncValues);
    // The element written by m[i] depends on the value of i, and no variable is recorded for it.
    // An empty set therefore does not mean that the edge writes no integers.
    EXPECT_TRUE(edges[1]->writtenIntegers.empty());
    EXPECT_TRUE(edges[1]->writtenClocks.empty());

    EXPECT_EQ("tau", edges[2]->syncText);
    EXPECT_TRUE(edges[2]->syncValues.empty());
    // Channel ids start at 1, which leaves 0 free for an edge without a synchronisation.
    EXPECT_EQ(0, edges[2]->sync->evaluate(nullptr));
    // A guard without clock constraints becomes the constant 1 and not null, so the clock guard
    // can be evaluated without a check.
    auto* trivial = dynamic_cast<Constant*>(edges[2]->clockGuard.getPointer());
    ASSERT_NE(nullptr, trivial);
    EXPECT_EQ(1, trivial->evaluate(nullptr));
    EXPECT_EQ((std::set<uint32_t>{2}), edges[2]->writtenClocks);
}

TEST(SystemCompile, LocationsAndInvariants)
{
    Compiled c("clock x;\n"
               "process P() { state A { x <= 3 }, B, C; urgent B; commit C; init B;\n"
               "  trans A -> B {}, B -> C {}, C -> A {}; }\n"
               "system P;\n");
    const Process& p = c.process(0);
    ASSERT_EQ(3u, p.locations.size());
    // The initial location is B, the second one declared, so code that simply took the first would
    // fail here.
    EXPECT_EQ(p.locations[1], p.initial);
    EXPECT_EQ("x <= 3", p.locations[0]->invariantText);
    EXPECT_NE(nullptr, dynamic_cast<ClockExpr*>(p.locations[0]->invariant.getPointer()));
    EXPECT_EQ("", p.locations[1]->invariantText);
    // A location without an invariant has the constant 1 in its place, and its rate defaults to 0.
    // Both can be evaluated without a state.
    EXPECT_EQ(1, p.locations[1]->invariant->evaluate(nullptr));
    EXPECT_EQ(0, p.locations[1]->rate->evaluate(nullptr));
    EXPECT_TRUE(p.locations[1]->urgent);
    EXPECT_FALSE(p.locations[1]->committed);
    EXPECT_TRUE(p.locations[2]->committed);
    EXPECT_EQ("B", p.locations[1]->name);
    // The third edge is C -> A, whose ends lie in the opposite order to the declarations, so a
    // swapped source and target would show.
    EXPECT_EQ(p.locations[0], p.getEdges()[2]->target);
    EXPECT_EQ(p.locations[2], p.getEdges()[2]->source);
}

TEST(SystemCompile, NonZeroClockAssignments)
{
    struct Case
    {
        const char* what;
        const char* model;
        // Whether the compiler must report that some clock may be set to a value above 0.
        bool positive;
    };
    // The answer comes from the values an expression may take, not from those it does take. In
    // "through two calls" the argument is 0, but v is an int, so x = v counts as possibly
    // positive. Calls are followed from edges and from the before-update alike.
    const Case cases[] = {
        {"a positive reset", "clock x; process P() { state A; init A; trans A -> A { assign x = 5; }; } system P;",
         true},
        {"a reset to 0", "clock x; process P() { state A; init A; trans A -> A { assign x = 0; }; } system P;",
         false},
        {"no clock assignment", "int n; process P() { state A; init A; trans A -> A { assign n = 3; }; } system P;",
         false},
        {"a value that may be positive",
         "clock x; int[0,2] n; process P() { state A; init A; trans A -> A { assign x = n; }; } system P;", true},
        {"a template constant 0", "clock x; process P() { const int c = 0; state A; init A;"
                                  " trans A -> A { assign x = c; }; } system P;",
         false},
        // In a process set the template's names are not looked up: the
        // constant's type, any int, stands for it.
        {"a template constant of a process set",
         "clock x; process P(const int[0,1] k) { const int c = 0; state A; init A;"
         " trans A -> A { assign x = c; }; } system P;",
         true},
        {"a process set's parameter",
         "clock x; process P(const int[0,2] k) { state A; init A; trans A -> A { assign x = k; }; } system P;", true},
        {"a reset in a called function",
         "clock x; void f() { x = 2; } process P() { state A; init A; trans A -> A { assign f(); }; } system P;",
         true},
        {"through two calls",
         "clock x; void g(int v) { x = v; } void f() { g(0); }"
         "process P() { state A; init A; trans A -> A { assign f(); }; } system P;",
         true},
        {"a function resetting to 0",
         "clock x; void f() { x = 0; } process P() { state A; init A; trans A -> A { assign f(); }; } system P;",
         false},
        {"a before-update calling a function",
         "clock x; void f() { if (true) { x = 1; } } before_update { f() }\n"
         "process P() { state A; init A; } system P;",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Compiles each case afresh with emptied registries, so no case sees the clocks of the one
        // before.
        Compiled m(c.model);
        EXPECT_EQ(c.positive, m.compiler->hasNonZeroClockAssignment());
        // Working out the answer must not leave the compiler inside a template or function either.
        EXPECT_EQ(m.compiler->getRoot(), m.compiler->getScope());
    }
}

TEST(SystemCompile, ProgressMeasuresAndUpdates)
{
    Compiled c("int a, b; bool f;\n"
               "before_update { a = 1 } after_update { b = 2 }\n"
               "process P() { state A; init A; } system P;\n"
               "progress { a; f : b + 1; }\n");
    ASSERT_EQ(2u, c.system->progressMeasures.size());
    // The first measure is only a value and has no guard; the second has f in front of the colon
    // as its guard.
    EXPECT_FALSE(c.system->progressMeasures[0].guard);
    EXPECT_TRUE(c.system->progressMeasures[1].guard);
    EXPECT_TRUE(c.system->getBeforeUpdate());
    EXPECT_TRUE(c.system->getAfterUpdate());
    EXPECT_FALSE(c.system->hasPriorities);
}

TEST(SystemCompile, ErrorsOfACompilation)
{
    struct Case
    {
        const char* what;
        const char* model;
        const char* message;
        // Empty for errors that carry no position, which includes those raised as RuntimeError.
        const char* at;  // the text at the error's position
    };
    // Clock bounds are judged by their range: n starts at 0, but n * n can reach 100000 x 100000 =
    // 10000000000, which does not fit in 32 bits. The first location case has 4194304 x 5 =
    // 20971520 locations. In the second, three ranges of 2147483647 values multiply to more than
    // 64 bits hold, so the limit has to take effect before the product wraps to a small number.
    const Case cases[] = {
        {"division by zero in an initialiser",
         "const int z = 0; int n = 1 / z; process P() { state A; init A; } system P;", "Division by zero",
         "1 / z"},
        {"division by zero in a select bound",
         "const int z = 0; process P() { state A; init A; trans A -> A { select i : int[0, 1 / z]; }; } system P;",
         "Division by zero", "1 / z"},
        {"a clock bound out of range",
         "clock x; process P() { state A; init A; trans A -> A { guard x < 1073741823; }; } system P;",
         "$Out_of_range_clock_constraint", "x < 1073741823"},
        {"a clock bound squared out of range",
         "clock x; int[0,100000] n; process P() { state A { x < n * n }; init A; } system P;",
         "$Out_of_range_clock_constraint", "x < n * n"},
        {"too many locations",
         "process P(int[0,4194303] k) { state A, B, C, D, E; init A; } system P;",
         "runtime: Cannot handle systems with more than 16777216 locations", ""},
        {"location totals that would wrap",
         "process P(int[0,2147483646] k, int[0,2147483646] j, int[0,2147483646] l) { state A; init A; }"
         " system P;",
         "runtime: Cannot handle systems with more than 16777216 locations", ""},
        {"inconsistent priorities",
         "chan a, b; chan priority a < b; chan priority b < a; process P() { state A; init A; } system P;",
         "$Inconsistent_priorities_for_channels 1 $and 1", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts empty for each case, because compileFailure leaves it alone when a RuntimeError
        // is thrown.
        std::string at;
        EXPECT_EQ(c.message, compileFailure(c.model, &at));
        EXPECT_EQ(c.at, at);
    }
}

TEST(SystemCompile, LocationTotalIsCountedBeforeProcesses)
{
    Compiled c("process P(int[0,3] k) { state A, B, C; init A; }\nQ = P(1);\nsystem Q, P;\n");
    // Q brings 3 locations and the four instances of P bring 12. The total has to cover single
    // processes and sets together.
    EXPECT_EQ(15u, c.system->locationTable.capacity());
    EXPECT_EQ(15u, c.system->locationTable.size());
    EXPECT_EQ("Q P(0) P(1) P(2) P(3)", names(*c.system));
}

TEST(SystemCompile, RealisticModel)
{
    Compiled c("const int N = 3;\n"
               "typedef int[0, N - 1] id_t;\n"
               "typedef scalar[2] pid_t;\n"
               "typedef struct { int a; bool b; int[0, 5] c[2]; } rec_t;\n"
               "clock x, y;\n"
               "chan c[N];\n"
               "urgent chan u;\n"
               "broadcast chan b;\n"
               "int v[N] = { 1, 2, 3 };\n"
               "rec_t r = { b: true, a: 2, c: { 1, 2 } };\n"
               "meta int m;\n"
               "bool flag;\n"
               "int[0, 10] level = 0;\n"
               "pid_t owner;\n"
               "int sum(const int a[N]) { int s = 0; for (i : id_t) { s += a[i]; } return s; }\n"
               "void bump(int &z) { z++; }\n"
               "chan priority c[0] < default < u;\n"
               "process Worker(const id_t id, int &counter) {\n"
               "  clock t; int[0, 3] local = 1;\n"
               "  state Idle { t <= 5 }, Busy, Done, W3 { x <= 4 && t <= 3 };\n"
               "  urgent Busy; commit Done; init Idle;\n"
               "  trans Idle -> Busy { select j : id_t, s : pid_t; guard t >= 2 && v[j] > 0; sync c[j]!;"
               " assign t = 0, counter++, owner = s; },\n"
               "    Busy -> Done { sync u?; assign bump(counter), local = sum(v) % 3; },\n"
               "    Done -> W3 { guard flag; sync b!; },\n"
               "    W3 -> Idle { guard x >= 1; assign r.a = r.c[1], x = 0, level = id; };\n"
               "}\n"
               "process Listener() { state L; init L;\n"
               "  trans L -> L { sync b?; assign flag = !flag; },\n"
               "    L -> L { select k : id_t; sync c[k]?; },\n"
               "    L -> L { sync u!; };\n"
               "}\n"
               "int total;\n"
               "W0 = Worker(0, total);\n"
               "W1 = Worker(1, total);\n"
               "system W0, W1 < Listener;\n"
               "progress { level; flag : total; }\n");
    ASSERT_EQ(3u, c.system->processes.size());
    EXPECT_EQ("W0 W1 Listener", names(*c.system));
    // Listener stands to the right of "<" in the system line and so ranks one step above the two
    // workers.
    EXPECT_EQ(1, c.process(2).priority);
    // Worker's first edge: 3 x 2 select values; Listener's second: 3.
    EXPECT_EQ(6u + 3, c.process(0).getEdges().size());
    // Listener has one edge, then three from its select over k, then one more.
    EXPECT_EQ(5u, c.process(2).getEdges().size());
    // Channels: c[0..2] 1-3, u 4, b 5.
    EXPECT_EQ((std::set<int32_t>{1}), c.process(0).getEdges()[0]->syncValues);
    // The binding j runs fastest, so edge 5 is the last of the six, with j = 2 and channel c[2].
    EXPECT_EQ((std::set<int32_t>{3}), c.process(0).getEdges()[5]->syncValues);
    // Edge 0 receives on b, and the select follows with k = 0, 1, 2. Edge 2 is therefore k = 1,
    // receiving on c[1], whose id is 2.
    EXPECT_EQ((std::set<int32_t>{-2}), c.process(2).getEdges()[2]->syncValues);
    // t of W0 is clock 3; the counter reference writes total.
    EXPECT_EQ((std::set<uint32_t>{3}), c.process(0).getEdges()[0]->writtenClocks);
    EXPECT_EQ(2u, c.process(0).getEdges()[0]->writtenIntegers.size());  // total and owner
    EXPECT_TRUE(c.system->hasPriorities);
    // Id 0 stands for an edge without a channel, which ranks with the default: above c[0], which
    // is id 1, and below u, which is id 4. The last of these checks compares u with c[1], which is
    // not named in the priority line and so has the default rank too.
    EXPECT_TRUE(c.system->hasPriorityOver(0, 1));
    EXPECT_TRUE(c.system->hasPriorityOver(4, 0));
    EXPECT_TRUE(c.system->hasPriorityOver(4, 2));
    EXPECT_EQ(2u, c.system->progressMeasures.size());
    EXPECT_TRUE(c.compiler->hasScalarsets());
    // Both clocks that are assigned, t and x, are set to 0.
    EXPECT_FALSE(c.compiler->hasNonZeroClockAssignment());
    // No expectation follows, so this only requires that a model with all these features can be
    // finalised without an exception.
    c.system->finalise();
}

TEST(SystemCompile, EdgeCodeIsEmittedGuardClockGuardUpdateSync)
{
    // The guard, bound, update and channel index use variables or write one, so each part needs
    // code of its own. A part folded to a constant would have no start to compare.
    Compiled c("clock x; int[0,4] n; chan d[2]; int[0,1] i;\n"
               "process P() { state A; init A; trans A -> A { guard x < n + 1 && n > 0; sync d[i]!;"
               " assign n = 1; }; }\n"
               "system P;\n");
    const Edge& e = *c.process(0).getEdges().at(0);
    auto start = [](const ExpressionPtr& p) {
        auto* code = dynamic_cast<ProgramExpression*>(p.getPointer());
        // An ASSERT would not compile in a lambda that returns a value. The expectation records
        // the failure, and -1 is returned in place of a null dereference.
        EXPECT_NE(nullptr, code);
        return code != nullptr ? code->start : -1;
    };
    auto* clockGuard = dynamic_cast<ClockExpr*>(e.clockGuard.getPointer());
    ASSERT_NE(nullptr, clockGuard);
    int32_t guard = start(e.guard);
    int32_t bound = start(clockGuard->getConstraints().at(0).bound);
    int32_t update = start(e.update);
    int32_t sync = start(e.sync);
    // A smaller start means emitted earlier. The three comparisons together fix the whole order,
    // so a change to how edges are emitted shows up here.
    EXPECT_LT(guard, bound);
    EXPECT_LT(bound, update);
    EXPECT_LT(update, sync);
    EXPECT_EQ((std::set<int32_t>{1, 2}), e.syncValues);
}

TEST(SystemCompile, ValueParametersRangeOverTheirTypes)
{
    // A constant parameter is its argument; a value parameter is a variable
    // the process changes, so every value of its type may index the array.
    Compiled c("chan c[4]; int[0,3] g;\n"
               "process P(int[0,3] v, const int[0,3] k, int[0,3] &r) { state A; init A;\n"
               "  trans A -> A { sync c[v]!; assign v = (v + 1) % 4; },\n"
               "        A -> A { sync c[k]?; },\n"
               "        A -> A { sync c[r]!; }; }\n"
               "Q = P(0, 2, g);\n"
               "system Q;\n");
    const std::vector<EdgePtr>& edges = c.process(0).getEdges();
    ASSERT_EQ(3u, edges.size());
    // The argument for v is 0, which alone would give only channel 1. The edge itself changes v,
    // so all four ids have to be listed.
    EXPECT_EQ((std::set<int32_t>{1, 2, 3, 4}), edges[0]->syncValues);
    // k is fixed at 2, which selects c[2] with id 3, and receiving makes it -3.
    EXPECT_EQ((std::set<int32_t>{-3}), edges[1]->syncValues);
    // r refers to g, which can hold 0 to 3 while the system runs, so a reference is treated like
    // the value parameter.
    EXPECT_EQ((std::set<int32_t>{1, 2, 3, 4}), edges[2]->syncValues);
}
