// The system builder behind the parser: small model texts, the parsed
// model they give and the diagnostics with the text their spans cover.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/scanner.h"
#include "language/statement.h"
#include "builder_fixture.h"
#include "parse_helper.h"

using namespace VOSK;
using namespace VOSK::Constants;
using builder_test::Diagnostic;
using builder_test::Parsed;

namespace
{
    using Diagnostics = std::vector<Diagnostic>;

    // One source text with the diagnostics it must give. Each diagnostic pairs a message with the
    // piece of source its span covers, so a right message at a wrong place still fails. An empty
    // list means that none may appear.
    struct DiagnosticCase
    {
        const char* text;
        // Selects what the text is read as: S_DECLARATION for declarations alone, S_XTA for a
        // whole model with processes and a system line.
        FragmentKind kind;
        Diagnostics errors;
        Diagnostics warnings;
    };

    // Parses each text afresh, so names declared by one case cannot cause duplicates in the next.
    // Whole lists are compared, which makes an extra, missing or reordered message a failure.
    void checkDiagnostics(const std::vector<DiagnosticCase>& cases)
    {
        for (const DiagnosticCase& c : cases) {
            SCOPED_TRACE(c.text);
            Parsed parsed(c.text, c.kind);
            EXPECT_EQ(parsed.errors(), c.errors);
            EXPECT_EQ(parsed.warnings(), c.warnings);
        }
    }

    TEST(SystemBuilderParse, DeclarationDiagnostics)
    {
        // Some rows hold accepted forms beside refused ones: an array over int passes, while bool
        // and const int are reported. A constant field in a struct gives two reports, one at the
        // field and one at the variable s for lacking an initialiser. The recursion span stops at
        // the opening parenthesis, so that call is refused before its arguments are read.
        checkDiagnostics({
            {"int x = y + 1;", S_DECLARATION, {{"$Unknown_identifier: y", "y"}}, {}},
            {"struct { int a; } s; int w = s.b;", S_DECLARATION, {{"s $has_no_member_named b", "s.b"}}, {}},
            {"int i; int w = i.b;", S_DECLARATION, {{"i $is_not_a_structure", "i.b"}}, {}},
            {"int a; bool a;", S_DECLARATION, {{"$Duplicate_definition_of a", "a"}}, {}},
            {"int a[5]; int b[int]; int c[bool]; int d[const int];", S_DECLARATION,
             {{"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set", "[bool]"},
              {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set", "[const int]"}},
             {}},
            {"const int c; clock x = 1;", S_DECLARATION,
             {{"$Constants_must_have_an_initialiser", "c"}, {"$Cannot_have_initialiser", "x = 1"}}, {}},
            {"const int k[2];", S_DECLARATION, {{"$Constants_must_have_an_initialiser", "k[2]"}}, {}},
            {"struct { const int a; clock c; } s;", S_DECLARATION,
             {{"$Constant_fields_not_allowed_in_struct", "a"},
              {"$Invalid_type_in_structure", "c"},
              {"$Constants_must_have_an_initialiser", "s"}},
             {}},
            {"int f() { }", S_DECLARATION, {{"$Return_statement_expected", "}"}}, {}},
            {"void f() { return 1; }", S_DECLARATION,
             {{"$return_with_a_value_in_function_returning_void", "return 1;"}}, {}},
            {"int f() { return; }", S_DECLARATION,
             {{"$return_with_no_value_in_function_returning_non-void", "return;"}}, {}},
            {"int f() { return f(); }", S_DECLARATION, {{"$Recursion_is_not_allowed", "f("}}, {}},
            {"void f() { clock c; }", S_DECLARATION, {{"$Type_is_not_allowed_in_functions", "c"}}, {}},
            {"void f() { } void f() { }", S_DECLARATION, {{"$Duplicate_definition_of f", "void f"}}, {}},
            {"int f(int a, int b) { return a; } int x = f(1);", S_DECLARATION,
             {{"$Wrong_number_of_arguments", "f(1)"}}, {}},
            {"int v; int x = v(1);", S_DECLARATION, {{"$Function_expected", "v(1)"}}, {}},
            {"bool b = forall (c : clock) true;", S_DECLARATION,
             {{"$Quantifier_must_range_over_integer_or_scalar_set", "forall (c : clock)"}}, {}},
        });
    }

    TEST(SystemBuilderParse, TemplateDiagnostics)
    {
        // Marks one location both committed and urgent; the later of the two clauses conflicts
        // with the earlier.
        const char* states = "process P() { state a, b; commit a; urgent a; init a; } system P;";
        // Two edges name unknown locations, one as source and one as destination. The third is
        // valid and must stay silent, which shows that the failures before it do not spread.
        const char* edges = "process P() { state a, b; init a; "
                            "trans x -> a { guard 1; }, a -> y { }, a -> b { }; } system P;";
        // Spans show how much had been read when the problem was noticed: a wrong argument count
        // covers the whole instantiation, an unknown template only the part up to its name. A name
        // that exists but is no location, such as the variable v, gets the same message as an
        // unknown one. Select variables that hide another name bring warnings, not errors, and a
        // select over plain int is allowed while clock and bool are not.
        checkDiagnostics({
            {states, S_XTA, {{"$States_cannot_be_committed_and_urgent_at_the_same_time", "a"}}, {}},
            {edges, S_XTA, {{"$No_such_location_(source)", "x -> a"}, {"$No_such_location_(destination)", "a -> y"}},
             {}},
            {"process P() { state a; init q; } system P;", S_XTA, {{"$Location_expected", "init q;"}}, {}},
            {"int v; process P() { state a; commit v; init a; } system P;", S_XTA, {{"$Location_expected", "v"}}, {}},
            {"process P() { state a, a; init a; } system P;", S_XTA, {{"$Duplicate_definition_of a", "a"}}, {}},
            {"process P() { state a; init a; } process P() { state b; init b; } system P;", S_XTA,
             {{"$Duplicate_definition_of P", "process P() {"}}, {}},
            {"process P(int n) { state a; init a; } Q = P(1, 2); R = P(); S = X(); system P;", S_XTA,
             {{"$Too_many_arguments", "Q = P(1, 2);"}, {"$Too_few_arguments", "R = P();"},
              {"$Not_a_template", "S = X"}},
             {}},
            {"process P() { state a; init a; } P = P(); system P;", S_XTA,
             {{"$Duplicate_definition_of P", "P = P"}}, {}},
            {"process P() { state a; init a; } system X;", S_XTA, {{"$No_such_process: X", "X"}}, {}},
            {"int v; process P() { state a; init a; } system v;", S_XTA, {{"$Not_a_template: v", "v"}}, {}},
            {"int i; process P() { state a; init a; trans a -> a { select i : int[0,3], j : int[0,1], i : int[0,1]; "
             "}; } system P;",
             S_XTA,
             {},
             {{"i $shadows_a_variable", "i : int[0,3]"}, {"i $shadows_a_variable", "i : int[0,1]"}}},
            {"process P() { state a; init a; trans a -> a { select c : clock, i : int, k : bool; }; } system P;",
             S_XTA, {{"$Scalar_set_or_integer_expected", "c : clock"}, {"$Scalar_set_or_integer_expected", "k : bool"}},
             {}},
        });
    }

    // The XML reader opens templates itself and hands their declarations
    // to the parser as declaration fragments, which admit templates and
    // global updates.
    TEST(SystemBuilderParse, DeclarationFragmentsInsideATemplate)
    {
        TimedAutomataSystem system;
        {
            // The builder lives in an inner block, so it is already destroyed when the results are
            // examined.
            SystemBuilder builder(&system);
            // The calls that follow come from the test and not from the parser, so it opens a
            // fragment and moves the position itself.
            beginFragment(&builder, "/nta/template[1]");
            advancePosition(&builder, 1);
            builder.procBegin("P");
            // Parsed while P is open, so x becomes P's variable. The nested process and both
            // global updates must be refused without closing P.
            parseFragment("int x; process Q() { state q; init q; } before_update { x = 1 } after_update { x = 2 }",
                          &builder, true, S_DECLARATION, "/nta/template[1]/declaration");
            beginFragment(&builder, "/nta/template[1]/location[1]");
            advancePosition(&builder, 1);
            // Comes after the refused process on purpose: the location has to land in P, which it
            // would not if the end of Q had closed P.
            builder.procState("l", false);
            builder.procStateInit("l");
            builder.procEnd();
            // P is closed by now, so this declaration is global and can no longer see x. That
            // accounts for the last message expected below.
            parseFragment("int y = x;", &builder, true, S_DECLARATION, "/nta/declaration");
        }
        EXPECT_EQ(builder_test::messages(system.getErrors()),
                  (std::vector<std::string>{"$Templates_cannot_be_nested",
                                            "'before_update' $not_allowed_in_templates",
                                            "'after_update' $not_allowed_in_templates",
                                            "$Unknown_identifier: x"}));
        ASSERT_EQ(system.getTemplates().size(), 1u);
        template_t& p = system.getTemplates().front();
        // P keeps its own location and variable; Q's body went nowhere.
        ASSERT_EQ(p.states.size(), 1u);
        EXPECT_EQ(p.states[0].uid.getName(), "l");
        EXPECT_EQ(p.init, p.states[0].uid);
        // Only x is left; y was declared after P ended.
        ASSERT_EQ(p.variables.size(), 1u);
        EXPECT_TRUE(system.getBeforeUpdate().empty());
        EXPECT_TRUE(system.getAfterUpdate().empty());
        symbol_t q;
        // A refused template must not leave its name behind among the globals.
        EXPECT_FALSE(system.getGlobals().frame.resolve("Q", q));
    }

    TEST(SystemBuilderParse, AWholeModel)
    {
        // Joins the main parts of a model in one text: parameters by reference and by value,
        // location flags, labelled and bare edges, an instance with arguments and the system line.
        Parsed parsed("int x; clock y; chan c;\n"
                      "process P(int &r, const int k) {\n"
                      "  int[0,3] l;\n"
                      "  state idle { y <= 5 }, busy;\n"
                      "  commit busy;\n"
                      "  init idle;\n"
                      "  trans idle -> busy { guard x > 2; sync c!; assign x = 0, l = k; },\n"
                      "        -> idle { }, busy -u-> idle { sync c?; };\n"
                      "}\n"
                      "A = P(x, 1);\n"
                      "system A;");
        EXPECT_EQ(parsed.result, 0);
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());

        template_t& p = parsed.templ("P");
        // Both parameters of the template are still open. The instance A supplies x and 1 for them
        // and so ends with none unbound.
        EXPECT_EQ(p.unbound, 2);
        EXPECT_EQ(p.parameters.getSize(), 2u);
        // The ampersand in the parameter list is what makes r a reference.
        EXPECT_TRUE(p.parameters[0].getType().is(REF));
        ASSERT_EQ(p.variables.size(), 1u);
        EXPECT_EQ(p.variables.front().uid.getName(), "l");
        ASSERT_EQ(p.states.size(), 2u);
        EXPECT_EQ(p.states[0].invariant.toString(), "y <= 5");
        EXPECT_TRUE(p.states[0].uid.getType().is(LOCATION));
        EXPECT_TRUE(p.states[1].uid.getType().is(COMMITTED));
        EXPECT_EQ(p.init, p.states[0].uid);

        ASSERT_EQ(p.edges.size(), 3u);
        const edge_t& first = p.edges[0];
        // Compares addresses: an edge points at the location stored in its template, not at a
        // copy.
        EXPECT_EQ(first.src, &p.states[0]);
        EXPECT_EQ(first.dst, &p.states[1]);
        // A plain arrow gives a controllable edge; the -u-> form of the third edge clears the
        // flag.
        EXPECT_TRUE(first.control);
        EXPECT_EQ(first.guard.toString(), "x > 2");
        EXPECT_EQ(first.sync.toString(), "c!");
        EXPECT_EQ(first.assign.toString(), "x = 0, l = k");
        // An edge without labels: guard and update are the constant 1.
        const edge_t& second = p.edges[1];
        // The source was left out in the text, so it is taken from the edge before: "-> idle"
        // after "idle -> busy" means idle -> idle.
        EXPECT_EQ(second.src, &p.states[0]);
        EXPECT_EQ(second.dst, &p.states[0]);
        EXPECT_EQ(second.guard.toString(), "1");
        EXPECT_EQ(second.assign.toString(), "1");
        // Unlike guard and update, a missing synchronisation has no default and stays an empty
        // expression.
        EXPECT_TRUE(second.sync.empty());
        EXPECT_FALSE(p.edges[2].control);
        EXPECT_EQ(p.edges[2].sync.toString(), "c?");

        ASSERT_EQ(parsed.system->instances.size(), 1u);
        const instance_t& a = parsed.system->instances.front();
        EXPECT_EQ(a.unbound, 0);
        // The instance refers to the template object itself, so both share one definition.
        EXPECT_EQ(a.templ, &p);
        ASSERT_EQ(parsed.system->getProcesses().size(), 1u);
        // With its arguments complete, A names a single process. An instance with open parameters
        // would be a process set.
        EXPECT_EQ(parsed.global("A").getType().getKind(), PROCESS);
        // The system line names one process without "<", and no channel priorities are declared.
        EXPECT_FALSE(parsed.system->hasPriorityDeclaration());
    }

    TEST(SystemBuilderParse, AModelInTheOldSyntax)
    {
        // The final argument of false selects the old syntax. There, parameter groups are
        // separated by semicolons, one type serves several names, and := assigns.
        Parsed parsed("const N 5;\n"
                      "int x;\n"
                      "process P(int a, b; const c) {\n"
                      "  state s0 { x < 5, x > 2 }, s1;\n"
                      "  init s0;\n"
                      "  trans s0 -> s1 { guard x > 1, a == c; assign x := N; }, -> s0 { };\n"
                      "}\n"
                      "Q := P(x, x, 1);\n"
                      "system Q;",
                      S_XTA, false);
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());
        template_t& p = parsed.templ("P");
        ASSERT_EQ(p.parameters.getSize(), 3u);
        // Old-style int parameters are references without an ampersand, and a type applies to its
        // whole group: a and b both become references, while the constant c does not.
        EXPECT_TRUE(p.parameters[0].getType().is(REF));
        EXPECT_TRUE(p.parameters[1].getType().is(REF));
        EXPECT_FALSE(p.parameters[2].getType().is(REF));
        EXPECT_TRUE(p.parameters[2].getType().is(CONSTANT));
        // A comma between old-style conditions means "and", so the parser joins the parts with &&.
        // The guard further down is treated alike.
        EXPECT_EQ(p.states[0].invariant.toString(), "x < 5 && x > 2");
        ASSERT_EQ(p.edges.size(), 2u);
        EXPECT_EQ(p.edges[0].guard.toString(), "x > 1 && a == c");
        // Passing true prints the assignment in the old notation, with := in place of =.
        EXPECT_EQ(p.edges[0].assign.toString(true), "x := N");
        EXPECT_EQ(p.edges[1].src, &p.states[0]);
        EXPECT_EQ(p.edges[1].dst, &p.states[0]);
        EXPECT_TRUE(parsed.global("N").getType().is(CONSTANT));
    }

    TEST(SystemBuilderParse, FunctionsAndStatements)
    {
        // Uses one function for the different loop forms and a branch, with declarations at
        // several depths, so that scopes and statement kinds are checked together.
        Parsed parsed("int g;\n"
                      "int f(int a, int &b) {\n"
                      "  int s = 0;\n"
                      "  for (i : int[0,3]) s += i;\n"
                      "  for (s = 0; s < a; s++) { b++; }\n"
                      "  while (s > 0) s--;\n"
                      "  do { s++; } while (s < 2);\n"
                      "  if (a > 0) return s; else { int t = a; return -t; }\n"
                      "}\n",
                      S_DECLARATION);
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());
        declarations_t& globals = parsed.system->getGlobals();
        ASSERT_EQ(globals.functions.size(), 1u);
        function_t& f = globals.functions.front();
        type_t type = f.uid.getType();
        ASSERT_EQ(type.getKind(), FUNCTION);
        // The return type comes first and the parameters follow, so a sits at index 1 and b at
        // index 2.
        ASSERT_EQ(type.size(), 3u);
        EXPECT_EQ(type.getLabel(1), "a");
        EXPECT_TRUE(type[2].is(REF));

        // s, the loop variable i and t are the function's locals.
        std::vector<std::string> locals;
        // Locals are gathered in the order declared, also from nested scopes: s from the body, i
        // from the iteration, t from the else block. Parameters are not among them.
        for (const variable_t& v : f.variables) {
            locals.push_back(v.uid.getName());
        }
        EXPECT_EQ(locals, (std::vector<std::string>{"s", "i", "t"}));

        BlockStatement* body = f.body;
        ASSERT_NE(body, nullptr);
        // The declaration of s is not a statement, which leaves the iteration, for, while,
        // do-while and if, in that order.
        ASSERT_EQ(body->stats.size(), 5u);
        EXPECT_NE(dynamic_cast<IterationStatement*>(body->stats[0]), nullptr);
        // Without braces the loop body is the bare expression statement; the for loop below has
        // braces and so holds a block.
        EXPECT_NE(dynamic_cast<ExprStatement*>(static_cast<IterationStatement*>(body->stats[0])->stat), nullptr);
        auto* loop = dynamic_cast<ForStatement*>(body->stats[1]);
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->cond.toString(), "s < a");
        EXPECT_NE(dynamic_cast<BlockStatement*>(loop->stat), nullptr);
        EXPECT_NE(dynamic_cast<WhileStatement*>(body->stats[2]), nullptr);
        EXPECT_NE(dynamic_cast<DoWhileStatement*>(body->stats[3]), nullptr);
        auto* branch = dynamic_cast<IfStatement*>(body->stats[4]);
        ASSERT_NE(branch, nullptr);
        EXPECT_NE(branch->falseCase, nullptr);
        // The body ends in an if whose branches both return, the else branch through a block. This
        // is also why no missing return was reported.
        EXPECT_TRUE(body->alwaysReturns());

        // The body's scope holds the parameters; its parent is global.
        symbol_t out;
        EXPECT_TRUE(body->frame.resolve("a", out));
        EXPECT_TRUE(body->frame.resolve("g", out));
        EXPECT_FALSE(body->frame.resolve("s", out) && out.getName() != "s");
    }

    TEST(SystemBuilderParse, TypedefsRecordsAndInitialisers)
    {
        // The record initialiser mixes a positional item with a named one, to show how each is
        // labelled.
        Parsed parsed("typedef int[0,3] T;\n"
                      "typedef struct { T a; bool b; } R;\n"
                      "R r = { 1, b: true };\n"
                      "T arr[2] = { 0, 3 };\n",
                      S_DECLARATION);
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());
        symbol_t r = parsed.global("r");
        // Asking with is() looks through the typedef's label to the record, while getKind reports
        // the label itself. Code that compares kinds has to strip labels first.
        EXPECT_TRUE(r.getType().is(RECORD));
        EXPECT_EQ(r.getType().getKind(), LABEL);
        EXPECT_EQ(r.getType().getLabel(0), "R");
        // The symbol's data pointer leads to the variable's record. The cast is valid because r
        // was declared as a variable.
        expression_t init = static_cast<variable_t*>(r.getData())->expr;
        ASSERT_EQ(init.getKind(), LIST);
        ASSERT_EQ(init.getSize(), 2u);
        type_t list = init.getType();
        ASSERT_EQ(list.getKind(), RECORD);
        // A positional item has an empty label; only b was named in the text.
        EXPECT_EQ(list.getLabel(0), "");
        EXPECT_EQ(list.getLabel(1), "b");
        // The items carry their own types again, not the labels.
        EXPECT_EQ(init[0].getType().getKind(), INT);
        EXPECT_EQ(init[1].getType().getKind(), BOOL);

        type_t arr = parsed.global("arr").getType();
        ASSERT_EQ(arr.getKind(), ARRAY);
        // An array type holds its element type at 0 and its index range at 1. The upper bound for
        // size 2 stays the expression "2 - 1" and is not folded to 1.
        EXPECT_EQ(arr[1].toString(), "(range (int) \"0\" \"2 - 1\")");
        EXPECT_EQ(arr[0].getLabel(0), "T");
    }

    TEST(SystemBuilderParse, ScalarSetsAndRestrictedParameters)
    {
        // Here w takes its value from n, so the array size depends on n only indirectly. The
        // scalar set reads m directly, and the select range reads k.
        Parsed parsed("const int N = 3;\n"
                      "typedef scalar[N] S;\n"
                      "process P(const int n, const int m, int k) {\n"
                      "  const int w = n;\n"
                      "  int a[w];\n"
                      "  scalar[m] s;\n"
                      "  state l; init l;\n"
                      "  trans l -> l { select e : int[0, k]; };\n"
                      "}\n"
                      "Q(const int x, const int y) = P(x, y, 1);\n"
                      "system Q;");
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());
        template_t& p = parsed.templ("P");
        symbol_t n = p.parameters[0], m = p.parameters[1], k = p.parameters[2];
        // Sizes, scalar sets and select ranges restrict what they read,
        // through initialisers.
        EXPECT_EQ(p.restricted.count(n), 1u);
        EXPECT_EQ(p.restricted.count(m), 1u);
        EXPECT_EQ(p.restricted.count(k), 1u);

        // The global scalar set has one label; the template's two.
        type_t global = parsed.global("S").getType()[0];
        ASSERT_EQ(global.getKind(), LABEL);
        EXPECT_EQ(global.getLabel(0), "#scalarset0");
        symbol_t s;
        ASSERT_TRUE(p.frame.resolve("s", s));
        ASSERT_EQ(s.getType().getKind(), LABEL);
        // The outer label names the template and the inner one the set. Numbering continues from
        // the global set, so this one is 1 and the two cannot be confused.
        EXPECT_EQ(s.getType().getLabel(0), "P::");
        EXPECT_EQ(s.getType()[0].getLabel(0), "#scalarset1");

        // The instance's parameters that feed restricted ones join its set.
        const instance_t& q = parsed.system->instances.front();
        // Both of Q's own parameters are open. They are passed to n and m, which are restricted,
        // so x and y become restricted in turn; k receives the constant 1 and adds no parameter.
        ASSERT_EQ(q.unbound, 2);
        EXPECT_EQ(q.restricted.count(q.parameters[0]), 1u);
        EXPECT_EQ(q.restricted.count(q.parameters[1]), 1u);
        // Parameters remain open, so the name stands for a set of processes.
        EXPECT_EQ(parsed.global("Q").getType().getKind(), PROCESS_SET);
    }

    TEST(SystemBuilderParse, ProcessPriorities)
    {
        // Combines the two kinds of priority: a chain over channels, and an order among processes
        // in the system line.
        Parsed parsed("chan a, b[2];\n"
                      "chan priority a, b[1] < default;\n"
                      "process T() { state l; init l; }\n"
                      "A = T(); B = T(); C = T();\n"
                      "system A, B < C;");
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());
        TimedAutomataSystem& s = *parsed.system;
        // A comma keeps the current level and "<" starts the next one, so A and B share 0 and C
        // gets 1.
        EXPECT_EQ(s.getProcPriority("A"), 0);
        EXPECT_EQ(s.getProcPriority("B"), 0);
        EXPECT_EQ(s.getProcPriority("C"), 1);
        EXPECT_TRUE(s.hasPriorityDeclaration());
        ASSERT_EQ(s.getChanPriorities().size(), 1u);
        const chan_priority_t& chain = s.getChanPriorities().front();
        EXPECT_EQ(chain.head.toString(), "a");
        // The chain is stored as a head followed by pairs of separator and channel. For "a, b[1] <
        // default" the head is a and the pairs are (',', b[1]) and ('<', default).
        ASSERT_EQ(chain.tail.size(), 2u);
        EXPECT_EQ(chain.tail.front().first, ',');
        EXPECT_EQ(chain.tail.front().second.toString(), "b[1]");
        EXPECT_EQ(chain.tail.back().first, '<');
        // The default entry has no channel expression, so an empty one stands for it.
        EXPECT_TRUE(chain.tail.back().second.empty());
    }

    TEST(SystemBuilderParse, ProgressAndGlobalUpdates)
    {
        // The progress section comes after the system line and holds one measure without a guard
        // and one with.
        Parsed parsed("int x, y;\n"
                      "before_update { x = 1 }\n"
                      "after_update { y = 2 }\n"
                      "process T() { state l; init l; }\n"
                      "system T;\n"
                      "progress { x; y > 0 : y; }");
        EXPECT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());
        EXPECT_EQ(parsed.system->getBeforeUpdate().toString(), "x = 1");
        EXPECT_EQ(parsed.system->getAfterUpdate().toString(), "y = 2");
        const auto& progress = parsed.system->getGlobals().progress;
        ASSERT_EQ(progress.size(), 2u);
        // No guard was written for x, and it is kept empty rather than filled with the constant 1
        // as an edge's guard would be.
        EXPECT_TRUE(progress.front().guard.empty());
        EXPECT_EQ(progress.front().measure.toString(), "x");
        EXPECT_EQ(progress.back().guard.toString(), "y > 0");
    }

    // Members of processes and calls on process sets, read through a
    // single-expression parse over a parsed model.
    TEST(SystemBuilderParse, ProcessMembersAndProcessSets)
    {
        // The range of v depends on the parameter i, which makes argument substitution visible. A
        // binds i to 1, while T is listed with i open and so serves as a process set.
        Parsed parsed("process T(const int[0,2] i) { int[0, i] v; state idle; init idle; }\n"
                      "A = T(1);\n"
                      "system A, T;");
        ASSERT_TRUE(parsed.errors().empty()) << ::testing::PrintToString(parsed.errors());

        struct Case
        {
            const char* text;
            kind_t kind;
            // A null pointer skips this check, for results whose type the case does not pin down.
            const char* type;  // printed type of the result
            std::vector<std::string> errors;
        };
        // A call on a process set becomes an array access, one subscript for each parameter. With
        // a wrong argument count the access remains but its type is unknown; with an unknown
        // member the expression stays the plain identifier A.
        const std::vector<Case> cases = {
            {"A.idle", DOT, "(bool)", {}},
            // The member's bound takes the process's argument.
            {"A.v", DOT, "(range (int) \"0\" \"1\")", {}},
            {"T(2)", ARRAY, nullptr, {}},
            {"T(2).idle", DOT, "(bool)", {}},
            {"T(1, 2)", ARRAY, "unknown", {"$Wrong_number_of_arguments"}},
            {"A.nothing", IDENTIFIER, nullptr, {"A $has_no_member_named nothing"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // The cases share one parsed system, so errors from the previous case must be removed
            // or they would be counted again.
            parsed.system->clearErrors();
            ExpressionBuilder builder(parsed.system.get());
            parseFragment(c.text, &builder, true, S_EXPRESSION, "");
            // Exactly one expression has to remain even after an error, as later steps take a
            // result for granted.
            ASSERT_EQ(builder.getExpressions().size(), 1u);
            expression_t e = builder.getExpressions().back();
            EXPECT_EQ(e.getKind(), c.kind);
            if (c.type != nullptr) {
                EXPECT_EQ(e.getType().toString(), c.type);
            }
            EXPECT_EQ(parsed.errorMessages(), c.errors);
        }

        // A long argument list is refused before its subscript chain is
        // built.
        {
            parsed.system->clearErrors();
            // Builds a call with 5001 arguments for a set that has one parameter.
            std::string call = "T(1";
            for (int i = 0; i < 5000; ++i) {
                call += ", 1";
            }
            call += ")";
            ExpressionBuilder builder(parsed.system.get());
            parseFragment(call.c_str(), &builder, true, S_EXPRESSION, "");
            EXPECT_EQ(parsed.errorMessages(), (std::vector<std::string>{"$Wrong_number_of_arguments",
                                                                         "$Expression_nested_too_deeply"}));
            ASSERT_EQ(builder.getExpressions().size(), 1u);
            // The refused call is replaced by a constant, so the expression stack still holds one
            // usable entry.
            EXPECT_EQ(builder.getExpressions().back().getKind(), CONSTANT);
        }

        // The process set's identifier node becomes an array of processes.
        ExpressionBuilder builder(parsed.system.get());
        parseFragment("T(2)", &builder, true, S_EXPRESSION, "");
        expression_t access = builder.getExpressions().back();
        // Written as a call but printed with brackets, which shows that the stored form is a
        // subscript.
        EXPECT_EQ(access.toString(), "T[2]");
        // Child 0 is the set's identifier, typed as an array; the subscript yields one process
        // from it.
        EXPECT_TRUE(access[0].getType().is(ARRAY));
        EXPECT_TRUE(access.getType().is(PROCESS));
    }

    // Statements after recovery from syntax errors: the builders never
    // crash, scopes of constructs that ended are gone, and declarations
    // after the error land where they belong.
    TEST(SystemBuilderParse, RecoveryLeavesNoStaleScopes)
    {
        // Each text breaks off inside a different construct, such as a nested block, an iteration,
        // a branch, a quantifier or a call, and goes on with a valid declaration. Most of them
        // introduce i or q just before or around the error.
        const char* texts[] = {
            "void f() { { int q = ; } } int after;",
            "void f() { { { int q = ; } } } int after;",
            "void f() { for (i : int[0,3]) { int q = ; } } int after;",
            "void f() { if (true) { int q = ; } else ; } int after;",
            "void f() { while (forall (i : int[0,1]) i + ) ; } int after;",
            "int f() { return g( ; } int after;",
            "int x = forall (i : int[0,3]) i + ; int after;",
            "void f() { int q; q = 1 } int after;",
        };
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            TimedAutomataSystem system;
            {
                // One builder for both fragments, as the XML reader uses it.
                SystemBuilder builder(&system);
                parseFragment(text, &builder, true, S_DECLARATION, "");
                // Guards the test itself: a text that parsed without errors would prove nothing
                // about recovery.
                ASSERT_TRUE(system.hasErrors());
                // Leaves only the second fragment's messages for the comparison below.
                system.clearErrors();
                // Reads i and q from global level, where neither may be visible. A scope left open
                // by the first fragment would let one of them resolve, and its message would be
                // missing.
                parseFragment("int later = i + q;", &builder, true, S_DECLARATION, "");
            }
            std::vector<std::string> messages = builder_test::messages(system.getErrors());
            EXPECT_EQ(messages, (std::vector<std::string>{"$Unknown_identifier: i", "$Unknown_identifier: q"}));
            symbol_t later;
            ASSERT_TRUE(system.getGlobals().frame.resolve("later", later));
            // Being last among the global variables shows that the declaration did not end up in a
            // function still thought to be open. It is added although its initialiser failed.
            EXPECT_EQ(static_cast<variable_t*>(later.getData()), &system.getGlobals().variables.back());
            // Functions that were recorded despite the error need a body directly below the global
            // scope. The text with only a quantifier declares no function, so the loop may run
            // zero times.
            for (const function_t& f : system.getGlobals().functions) {
                ASSERT_NE(f.body, nullptr);
                EXPECT_EQ(f.body->frame.getParent(), system.getGlobals().frame);
            }
        }
    }

    TEST(SystemBuilderParse, LabelsOfAFailedEdgeChangeNoOtherEdge)
    {
        // The second edge has an unknown source but a full set of labels, which are still parsed.
        // They must be dropped, not applied to the valid edge before it.
        Parsed parsed("int x; chan c;\n"
                      "process P() { state a, b; init a;\n"
                      "  trans a -> b { guard x > 1; }, nowhere -> b { select i : int[0,2]; guard i > 0; "
                      "sync c!; assign x = i; }; }\n"
                      "system P;");
        // The labels themselves cause no further messages; even i from the dropped select is known
        // to the guard and the update.
        EXPECT_EQ(parsed.errorMessages(), std::vector<std::string>{"$No_such_location_(source)"});
        template_t& p = parsed.templ("P");
        ASSERT_EQ(p.edges.size(), 1u);
        // Had the failed edge's labels been applied to the last edge stored, this guard would read
        // i > 0.
        EXPECT_EQ(p.edges[0].guard.toString(), "x > 1");
        EXPECT_TRUE(p.edges[0].sync.empty());
        EXPECT_EQ(p.edges[0].assign.toString(), "1");
        EXPECT_EQ(p.edges[0].select.getSize(), 0u);
    }

    TEST(SystemBuilderParse, DeepChainsAreRefusedThroughTheParser)
    {
        // Operators of three different precedences alternate over 100000 steps, so the chain grows
        // through more than one kind of expression.
        std::string text = "int x; int y = x";
        for (int i = 0; i < 100000; ++i) {
            text += i % 3 == 0 ? " + x" : (i % 3 == 1 ? " * x" : " && x");
        }
        text += ";";
        Parsed parsed(text, S_DECLARATION);
        // The depth limit has to stop the chain before recursion exhausts the stack, and it
        // reports once rather than for each further operator.
        EXPECT_EQ(parsed.errorMessages(), std::vector<std::string>{"$Expression_nested_too_deeply"});
        symbol_t y = parsed.global("y");
        // The variable is still declared, with a constant in place of the refused initialiser.
        EXPECT_EQ(static_cast<variable_t*>(y.getData())->expr.getKind(), CONSTANT);
    }
}
