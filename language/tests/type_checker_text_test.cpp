// Whole model texts, read by the parser and the system builder and then
// checked: each case lists the diagnostics it must give, each with the
// text its span covers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "language/expression_builder.h"
#include "language/parser.h"
#include "language/system_builder.h"
#include "language/type_checker.h"
#include "language/tests/property_reader.h"

namespace
{
    using namespace VOSK;

    /** A diagnostic as the tests expect it: message and covered text. */
    struct Seen
    {
        std::string msg;
        std::string text;

        // Both members count, so the right message at the wrong place fails a test.
        bool operator==(const Seen& other) const { return msg == other.msg && text == other.text; }
    };

    // The test library uses this operator to print the lists when a comparison fails; the quotes
    // make blanks at either end of a text visible.
    std::ostream& operator<<(std::ostream& out, const Seen& s)
    {
        return out << '"' << s.msg << "\" on \"" << s.text << '"';
    }

    /** A model read from text, with a cost variable c declared before the
     * text (the language has no keyword for costs), and checked when
     * reading left no errors. */
    class TextModel
    {
    public:
        // The system and the text belong together: spans recorded in the system are turned back
        // into words by looking them up in the text.
        TimedAutomataSystem system;
        std::string text;
        // While this is false the checker has not run, and errors() lists what the reader found.
        bool readCleanly = false;

        explicit TextModel(const std::string& model, bool newSyntax = true) : text(model)
        {
            // The variable has to exist before parsing starts, or c' in an invariant would name
            // nothing. It also makes c the first global of the model.
            system.addVariable(&system.getGlobals(), type_t::createPrimitive(Constants::COST), "c",
                               expression_t());
            {
                // The builder lives in a block of its own, so it is gone before the errors are
                // counted and the checker starts.
                SystemBuilder builder(&system);
                parseModelText(text.c_str(), &builder, newSyntax);
            }
            readCleanly = !system.hasErrors();
            if (readCleanly)
            {
                // The checker is a local object; what the tests look at afterwards is stored in
                // the system.
                TypeChecker checker(&system);
                system.accept(checker);
            }
        }

        /** The model text a span covers. */
        std::string covered(const position_t& span) const
        {
            // Positions run on across the texts that were read, so a span is first placed relative
            // to its line record. With a record of position 100 and offset 40, the span from 103
            // to 106 starts at 43 and covers 3 characters.
            const Positions::line_t& line = system.findPosition(span.start);
            size_t begin = line.offset + (span.start - line.position);
            // A start beyond the text would make substr throw, and an end before the start gives
            // no usable length.
            if (begin > text.size() || span.end < span.start)
            {
                // The marker matches no expected text, so a stray span shows up as a readable test
                // failure.
                return "<outside>";
            }
            return text.substr(begin, span.end - span.start);
        }

        std::vector<Seen> seen(const std::vector<VOSK::error_t>& list) const
        {
            // The order of the diagnostics is kept, and the tests compare it as well.
            std::vector<Seen> result;
            for (const VOSK::error_t& e : list)
            {
                result.push_back({e.msg, covered(e.position)});
            }
            return result;
        }
        std::vector<Seen> errors() const { return seen(system.errors); }
        std::vector<Seen> warnings() const { return seen(system.warnings); }

        /** The template of that name. */
        template_t& templ(const std::string& name)
        {
            for (template_t& t : system.getTemplates())
            {
                if (t.uid.getName() == name)
                {
                    return t;
                }
            }
            // A misspelt name ends the test with this message instead of handing back a reference
            // to nothing.
            throw std::logic_error("no template " + name);
        }
    };

    struct Case
    {
        const char* name;
        std::string model;
        std::vector<Seen> errors;
        // The lists are compared in full, so an empty one says that nothing may be reported.
        std::vector<Seen> warnings;
    };

    void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            // Each case gets a fresh model, so neither declarations nor diagnostics carry over to
            // the next one.
            TextModel m(c.model);
            // A failed assertion leaves run() at once: the cases after it are not tried, but the
            // message names the case and prints what the reader reported.
            ASSERT_TRUE(m.readCleanly) << c.name << ": " << ::testing::PrintToString(m.errors());
            EXPECT_EQ(c.errors, m.errors()) << c.name;
            EXPECT_EQ(c.warnings, m.warnings()) << c.name;
        }
    }

    // The declarations followed by a minimal template and system line.
    std::string withSystem(const std::string& declarations)
    {
        // The system part is put after the declarations because it has to follow them in the text.
        return declarations + "\nprocess Q() { state A; init A; }\nsystem Q;\n";
    }

    // A template P with locations A and B, with the declarations before it,
    // the invariant of A and the labels of one edge from A to B.
    std::string edgeModel(const std::string& declarations, const std::string& invariant,
                          const std::string& labels)
    {
        // The braces are left out with the invariant: "x <= 5" gives "state A { x <= 5 }, B;" and
        // an empty string gives "state A, B;". The edge keeps its braces even without labels.
        return declarations + "\nprocess P() {\n  state A" + (invariant.empty() ? "" : " { " + invariant + " }") +
               ", B;\n  init A;\n  trans A -> B { " + labels + " };\n}\nsystem P;\n";
    }
}

TEST(TextModels, InvariantsAndGuards)
{
    const char* clocks = "clock x, y; int i;";
    // The clock comparisons form a scale: x <= 5 may be an invariant, x > 3 just a guard, and x !=
    // 3 neither. In the rows with a side effect the comparison is on ints, so the write alone is
    // refused. For the sum of clocks the error covers x + y and not the comparison around it.
    run({
        {"upper bound", edgeModel(clocks, "x <= 5", ""), {}, {}},
        {"lower bound as invariant", edgeModel(clocks, "x > 3", "").c_str(),
         {{"$Expression_of_type (guard) $cannot_be_used_as_an_invariant", "x > 3"}}, {}},
        {"disequality as guard", edgeModel(clocks, "", "guard x != 3;").c_str(),
         {{"$Expression_of_type (constraint) $cannot_be_used_as_a_guard", "x != 3"}}, {}},
        {"interval guard", edgeModel(clocks, "", "guard x >= 1 && x < 2 && i == 0;"), {}, {}},
        {"invariant with a side effect", edgeModel(clocks, "(i = 1) == 1", "").c_str(),
         {{"$Invariant_must_be_side-effect_free", "(i = 1) == 1"}}, {}},
        {"guard with a side effect", edgeModel(clocks, "", "guard i++ > 1;").c_str(),
         {{"$Guard_must_be_side-effect_free", "i++ > 1"}}, {}},
        {"sum of clocks", edgeModel(clocks, "", "guard x + y > 1;"), {{"Type error", "x + y"}}, {}},
    });
}

TEST(TextModels, OldSyntaxIsCheckedAlike)
{
    // The old syntax has no parentheses after the process name and assigns with := here. The false
    // at the end selects it, and the checker must not notice the difference.
    TextModel m("clock x; int i;\n"
                "process P { state A { x > 3 }, B; init A; trans A -> B { guard x != 3; assign i := 1; }; }\n"
                "system P;\n",
                false);
    ASSERT_TRUE(m.readCleanly) << ::testing::PrintToString(m.errors());
    // The invariant is reported before the guard, since the locations of a template are checked
    // before its edges.
    EXPECT_EQ(std::vector<Seen>({{"$Expression_of_type (guard) $cannot_be_used_as_an_invariant", "x > 3"},
                                 {"$Expression_of_type (constraint) $cannot_be_used_as_a_guard", "x != 3"}}),
              m.errors());
}

TEST(TextModels, CostRateIsSplitFromTheInvariant)
{
    // The name c is the cost variable that TextModel declares itself, which is why the
    // declarations mention clocks only.
    TextModel m(edgeModel("clock x, y;", "x <= 5 && c' == 3 && y < 2", ""));
    ASSERT_TRUE(m.readCleanly);
    EXPECT_TRUE(m.errors().empty());
    // A is declared first, so it is the front of the list; B has no invariant.
    state_t& a = m.templ("P").states.front();
    // The rate stood between the two bounds, so the text shows that the bounds are joined again in
    // their old order.
    EXPECT_EQ("x <= 5 && y < 2", a.invariant.toString());
    EXPECT_EQ("3", a.costRate.toString());
}

TEST(TextModels, ChannelsAndClockGuards)
{
    const char* channels = "clock x; int i; urgent chan u; broadcast chan b; chan plain; int notChan;";
    // Clock guards are refused on both ends of an urgent channel but just on the receiving end of
    // a broadcast one, and a plain channel takes them. Those errors cover the label with its ! or
    // ?, while the error about notChan covers the name alone.
    run({
        {"urgent with a clock guard", edgeModel(channels, "", "guard x > 2; sync u!;").c_str(),
         {{"$Clock_guards_are_not_allowed_on_urgent_edges", "u!"}}, {}},
        {"urgent with an int guard", edgeModel(channels, "", "guard i > 2; sync u?;"), {}, {}},
        {"broadcast sender with a clock guard", edgeModel(channels, "", "guard x > 2; sync b!;"), {}, {}},
        {"broadcast receiver with a clock guard", edgeModel(channels, "", "guard x > 2; sync b?;").c_str(),
         {{"$Clock_guards_are_not_allowed_on_broadcast_receivers", "b?"}}, {}},
        {"plain channel with a clock guard", edgeModel(channels, "", "guard x > 2; sync plain?;"), {}, {}},
        {"synchronisation on an int", edgeModel(channels, "", "sync notChan!;").c_str(),
         {{"$Channel_expected", "notChan"}}, {}},
    });
}

// A global needs a value known before the model runs: N + 1 will do, i + 1 will not. A local may
// read variables, as it is set when the function is called, but it may not write them.
TEST(TextModels, Initialisers)
{
    // A faulty element is reported at its value, a missing one at the whole list. Naming a twice
    // therefore gives two errors: the second 2 is surplus, and b is left without a value. With
    // three values for two fields nothing is missing, so the extra 3 is the one error.
    run({
        {"computable global", withSystem("const int N = 3; int i = N + 1;"), {}, {}},
        {"global reading a variable", withSystem("int i; int j = i + 1;"),
         {{"$Must_be_computable_at_compile_time", "i + 1"}}, {}},
        {"local reading a variable", withSystem("int i; void f() { int j = i + 1; i = j; }"), {}, {}},
        {"local with a side effect", withSystem("int i; void f() { int j = i++; i = j; }"),
         {{"$Initialiser_must_be_side-effect_free", "i++"}}, {}},
        {"record by name", withSystem("struct { int a; int b; } r = { b: 2, a: 1 };"), {}, {}},
        {"record field twice", withSystem("struct { int a; int b; } r = { a: 1, a: 2 };"),
         {{"$Multiple_initialisers_for_field", "2"}, {"$Incomplete_initialiser", "{ a: 1, a: 2 }"}}, {}},
        {"record too short", withSystem("struct { int a; int b; } r = { 1 };"), {{"$Incomplete_initialiser", "{ 1 }"}}, {}},
        {"record too long", withSystem("struct { int a; int b; } r = { 1, 2, 3 };"),
         {{"$Too_many_elements_in_initialiser", "3"}}, {}},
        {"record unknown field", withSystem("struct { int a; int b; } r = { a: 1, z: 2 };"),
         {{"$Unknown_field", "2"}, {"$Incomplete_initialiser", "{ a: 1, z: 2 }"}}, {}},
        {"array with a field name", withSystem("int a[2] = { x: 1, 2 };"), {{"$Field_name_not_allowed_in_array_initialiser", "1"}},
         {}},
        {"list for an int", withSystem("int i = { 1 };"), {{"$Invalid_initialiser", "{ 1 }"}}, {}},
        {"value for a record", withSystem("struct { int a; } r = 1;"), {{"$Invalid_initialiser", "1"}}, {}},
    });
}

TEST(TextModels, RecordInitialiserIsKeptInFieldOrder)
{
    TextModel m(withSystem("struct { int a; int b; } r = { b: 2, a: 1 };"));
    ASSERT_TRUE(m.readCleanly);
    EXPECT_TRUE(m.errors().empty());
    // The model declares r as its last global, after the c that TextModel added, so r is at the
    // back.
    variable_t& r = m.system.getGlobals().variables.back();
    // The names are gone and the values stand in field order: b: 2, a: 1 has become 1 for a and 2
    // for b.
    EXPECT_EQ("{ 1, 2 }", r.expr.toString());
}

TEST(TextModels, UpdatesWithoutEffect)
{
    // The two functions differ in what they write: local() sets its own l, global() sets i. The
    // calls look alike, so the warning must come from what the bodies do.
    const char* declarations = "int i; clock x; void local() { int l; l = 1; } void global() { i = 1; }";
    // An edge without an update gives no warning. The comparison i == 1 has a plain value and is
    // just warned about, while x < 1 on a clock is an error on top of the warning.
    run({
        {"no update", edgeModel(declarations, "", ""), {}, {}},
        {"reset", edgeModel(declarations, "", "assign x = 0;"), {}, {}},
        {"call writing a global", edgeModel(declarations, "", "assign global();"), {}, {}},
        {"call writing a local", edgeModel(declarations, "", "assign local();"), {},
         {{"$Expression_does_not_have_any_effect", "local()"}}},
        {"comparison", edgeModel(declarations, "", "assign i == 1;"), {},
         {{"$Expression_does_not_have_any_effect", "i == 1"}}},
        {"clock comparison", edgeModel(declarations, "", "assign x < 1;").c_str(),
         {{"$Invalid_assignment_expression", "x < 1"}}, {{"$Expression_does_not_have_any_effect", "x < 1"}}},
    });
}

TEST(TextModels, ProcessesAndArguments)
{
    // Naming a template in the system line leaves its parameters free, so there must be finitely
    // many values to run through: int[0,3] has four, const int has no bounds. For the reference
    // the error covers int[0,3] without the &. In T(z) the variable fits int &v as a place, but
    // not int v, which needs a value known beforehand.
    run({
        {"bounded free parameter", "process P(int[0,3] k) { state A; init A; }\nsystem P;", {}, {}},
        {"constant free parameter", "process P(const int k) { state A; init A; }\nsystem P;",
         {{"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar", "const int"}}, {}},
        {"reference free parameter", "process P(int[0,3] &k) { state A; init A; }\nsystem P;",
         {{"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar", "int[0,3]"}}, {}},
        {"reference argument", "int z; process T(int &v) { state A; init A; }\nQ = T(z);\nsystem Q;", {}, {}},
        {"constant to a reference", "process T(int &v) { state A; init A; }\nQ = T(1);\nsystem Q;",
         {{"$Incompatible_argument", "1"}}, {}},
        {"variable to a value", "int z; process T(int v) { state A; init A; }\nQ = T(z);\nsystem Q;",
         {{"$Incompatible_argument", "z"}}, {}},
        {"argument with a side effect", "int z; process T(int v) { state A; init A; }\nQ = T(z++);\nsystem Q;",
         {{"$Argument_ must_be_side-effect_free", "z++"}}, {}},
    });
}

TEST(TextModels, TemplateArgumentsByReference)
{
    // A reference argument must stay one location while the model runs;
    // a constant reference takes a value known before it runs.
    const char* arrays = "int a[2]; int j; const int N = 1;\nprocess T(int &v) { state A; init A; }\n";
    const char* channels = "urgent chan uu; broadcast chan bb; chan pp;\n";
    // The same three channels, urgent, broadcast and plain, are passed to a parameter of the given
    // type, one instance each.
    auto instances = [](const std::string& declarations, const std::string& parameter) {
        return declarations + "process T(" + parameter + ") { state A; init A; }\nQ1 = T(uu);\nQ2 = T(bb);\n" +
               "Q3 = T(pp);\nsystem Q1, Q2, Q3;\n";
    };
    // The channel rows give a ranking: a plain parameter takes pp alone, a broadcast one takes bb
    // and pp, an urgent one takes all three. The constant reference accepts N + 1, which is no
    // place at all, because it needs a value and not a location.
    run({
        {"element at a fixed index", std::string(arrays) + "Q = T(a[N]);\nsystem Q;", {}, {}},
        {"element at a moving index", std::string(arrays) + "Q = T(a[j]);\nsystem Q;",
         {{"$Incompatible_argument", "a[j]"}}, {}},
        {"constant reference to a constant",
         "const int N = 2; process T(const int &v) { state A; init A; }\nQ = T(N + 1);\nsystem Q;", {}, {}},
        {"constant reference to a variable",
         "int z; process T(const int &v) { state A; init A; }\nQ = T(z);\nsystem Q;",
         {{"$Incompatible_argument", "z"}}, {}},
        {"plain channel parameter", instances(channels, "chan &ch"),
         {{"$Incompatible_channel_type", "uu"}, {"$Incompatible_channel_type", "bb"}}, {}},
        {"broadcast channel parameter", instances(channels, "broadcast chan &ch"),
         {{"$Incompatible_channel_type", "uu"}}, {}},
        {"urgent channel parameter", instances(channels, "urgent chan &ch"), {}, {}},
    });
}

TEST(TextModels, FreeParametersInSizesAndSelections)
{
    // A free parameter may not decide the shape of a process. Without const, k is also not
    // computable, hence two errors; with const just the one about free parameters is left. In Q(j)
    // = T(j, 1) the size k + 1 depends on j, so j is restricted; in T(1, j) the size is fixed at 2
    // and j goes to m, which no size uses.
    run({
        {"array size", "process P(int[0,3] k) { int a[k + 1]; state A; init A; }\nsystem P;",
         {{"$Must_be_computable_at_compile_time", "[k + 1]"},
          {"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_"
           "expression",
           "int[0,3]"}},
         {}},
        {"select range",
         "process P(int[0,3] k) { state A, B; init A; trans A -> B { select q : int[0,k]; }; }\nsystem P;",
         {{"$Must_be_computable_at_compile_time", "k"},
          {"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_"
           "expression",
           "int[0,3]"}},
         {}},
        // A parameter of an instantiation that feeds a restricted one is
        // restricted too; one bound to a constant is not.
        {"fed through an instantiation",
         "process T(const int[0,3] k, const int[0,3] m) { int a[k + 1]; state A; init A; }\n"
         "Q(const int[0,3] j) = T(j, 1);\nsystem Q;",
         {{"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_"
           "expression",
           "const int[0,3]"}},
         {}},
        {"instantiation binding the restricted one",
         "process T(const int[0,3] k, const int[0,3] m) { int a[k + 1]; state A; init A; }\n"
         "Q(const int[0,3] j) = T(1, j);\nsystem Q;",
         {}, {}},
        {"used only in an update",
         "int g; process P(int[0,3] k) { state A, B; init A; trans A -> B { assign g = k; }; }\nsystem P;", {}, {}},
    });
}

TEST(TextModels, ChannelPrioritiesAndProgressMeasures)
{
    // The second string goes after the system line, where the progress block belongs; the channel
    // priorities stay with the declarations.
    auto model = [](const std::string& declarations, const std::string& after = "") {
        return declarations + "\nprocess Q() { state A; init A; }\nsystem Q;\n" + after;
    };
    // The call g() is accepted as an index since it reads nothing but the constant N. An array of
    // channels may also be listed as a whole, as in the last entry of the two-dimensional case. In
    // the progress block the int i may serve as a guard, and the clock x is refused as a measure
    // both with and without one.
    run({
        {"constant indices", model("chan ch[3]; chan d; const int N = 1; int g() { return N; }\n"
                                   "chan priority ch[N] < d, ch[g()] < default;"),
         {}, {}},
        {"variable index", model("chan ch[3]; int i; chan priority ch[i] < ch[0];"),
         {{"$Must_be_computable_at_compile_time", "i"}}, {}},
        {"index of an inner dimension", model("chan ch[2][2]; int i; chan priority ch[0][i] < ch;"),
         {{"$Must_be_computable_at_compile_time", "i"}}, {}},
        {"not a channel", model("int k; chan priority k < default;"), {{"$Channel_expected", "k"}}, {}},
        {"progress measures", model("clock x; int i;", "progress { i; i > 1 : x; i : i; x; }"),
         {{"$Progress_measure_must_evaluate_to_a_value", "x"}, {"$Progress_measure_must_evaluate_to_a_value", "x"}},
         {}},
    });
}

TEST(TextModels, ExpressionsInFunctionBodies)
{
    // The ranges are chosen to differ or agree: j is int[0,3], k and k2 are int[0,5] like the
    // parameter of g, and i is a plain int.
    const char* declarations = "clock x, y; int i; bool b; int[0,3] j; int[0,5] k; int[0,5] k2;\n"
                               "void g(int[0,5] &r) { r = 1; }\n";
    // The statements go into f, which is placed after the declarations so that it can call g.
    auto body = [&](const std::string& statements) {
        return withSystem(std::string(declarations) + "void f() { " + statements + " }");
    };
    // As a value, b ? j : k may mix ranges; as a target both branches must have the same one, so b
    // ? k : k2 can be assigned. A reference is as strict: g(k) passes, while g(i) fails on the
    // range and g(1) because 1 is no place.
    run({
        {"assignment in a sum", body("(i := x) + 1;"), {{"$Incompatible_types", "i := x"}}, {}},
        {"inline if over ranges", body("i = b ? j : k;"), {}, {}},
        {"inline if as a target", body("(b ? j : k) = 1;").c_str(),
         {{"$Left_hand_side_value_expected", "b ? j : k"}}, {}},
        {"inline if over equal ranges as a target", body("(b ? k : k2) = 1;"), {}, {}},
        {"reference of a wider range", body("g(i);").c_str(),
         {{"$Range_of_argument_does_not_match_range_of_formal_parameter", "i"}}, {}},
        {"reference to a constant", body("g(1);").c_str(),
         {{"$Reference_parameter_requires_left_value_argument", "1"}}, {}},
        {"reference of the same range", body("g(k);"), {}, {}},
        {"clock condition", body("while (x) { i++; }"), {{"$Boolean_expected", "x"}}, {}},
        {"statement without a value", body("x < 2;"), {{"$Invalid_assignment_expression", "x < 2"}}, {}},
        {"increment of a bool", body("b++;"), {{"$Integer_expected", "b++"}}, {}},
        {"forall", body("b = forall (q : int[0,3]) q > 1;"), {}, {}},
    });
}

TEST(TextModels, DeclaredTypes)
{
    // Errors about a prefix cover the whole type with the prefix in it, but a bad bound is
    // reported at the bound itself. The function with a clock result gives two errors, as the
    // returned 0 does not fit a clock either.
    run({
        {"urgent int", withSystem("urgent int u;"), {{"$Prefix_urgent_only_allowed_for_locations_and_channels", "urgent int"}},
         {}},
        {"broadcast int", withSystem("broadcast int u;"), {{"$Prefix_broadcast_only_allowed_for_channels", "broadcast int"}},
         {}},
        {"const channel parameter", withSystem("void f(const chan cc) { }"), {{"$This_type_cannot_be_declared_const_or meta", "const chan"}}, {}},
        {"range read from a variable", withSystem("int n; int[0,n] a;"), {{"$Must_be_computable_at_compile_time", "n"}}, {}},
        {"range over a constant", withSystem("const int N = 4; int[0,N] a; int b[N];"), {}, {}},
        {"clock result", withSystem("clock f() { return 0; }"), {{"$Invalid_return_type", "clock"}, {"$Incompatible_argument", "0"}}, {}},
    });
}


TEST(TextModels, Properties)
{
    // The function bump writes i and returns it, so a property that calls it would change the
    // model it asks about.
    TextModel m("clock x; int i; bool b; int bump() { i++; return i; }\n"
                "process P() { state A; init A; }\nsystem P;\n");
    ASSERT_TRUE(m.readCleanly);
    // The model has to be without errors of its own, since the errors compared below are meant to
    // come from the properties.
    ASSERT_TRUE(m.errors().empty());
    struct
    {
        const char* property;
        std::vector<Seen> errors;
    } cases[] = {
        {"E<> x > 3", {}},
        {"A[] not deadlock", {}},
        {"b --> x < 2", {}},
        {"E<> A[] b", {{"$Nesting_of_path_quantifiers_is_not_allowed", "A[] b"}}},
        {"E<> bump() == 1", {{"$Property_ must_be_side-effect_free", "E<> bump() == 1"}}},
        {"x > 3", {{"$Property_must_be_a_valid_formula", "x > 3"}}},
        {"E<> P.A", {}},
    };
    // The verifier keeps a checker of its own for the loaded model.
    TypeChecker checker(&m.system);
    // The checker made above does not walk the model. That bump() writes i is known from the walk
    // done when the model was read, whose results are stored with the functions.
    for (const auto& c : cases)
    {
        // The properties share one system, so the errors of the previous one have to go first.
        m.system.clearErrors();
        // The spans now refer to the property, so the text that covered() cuts from must be the
        // property too; with the model text left in place the words would be wrong.
        m.text = c.property;
        // A new reader for each property keeps its list at one entry, so index 0 is the property
        // just read.
        PropertyReader reader(&m.system);
        parsePropertyText(c.property, &reader);
        // This stops the test before index 0 is used on an empty list, and prints why the property
        // could not be read.
        ASSERT_EQ(1u, reader.properties.size()) << c.property << ": " << ::testing::PrintToString(m.errors());
        checker.checkProperty(reader.properties[0]);
        EXPECT_EQ(c.errors, m.errors()) << c.property;
    }
}
