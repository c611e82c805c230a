// Whole models loaded through the library's entry points, the way the server
// loads them: correct models must load clean, faulty ones must carry the
// expected message at the expected XML path, line and column.
#include "language/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "language/system.h"
#include "language/type.h"

using namespace VOSK;

namespace {

// Escapes the three characters that XML reads as markup. It goes over the input once and appends
// to a new string, so the ampersands it writes are not escaped again. Quotes stay as they are,
// which suits element text but not attribute values.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

// "msg @path line:col-line:col" with 0-based columns, as the diagnostic
// printer counts them.
std::string describe(const VOSK::error_t& e)
{
    std::ostringstream out;
    // Offsets in e.position run over the whole input, and start.position is the offset at which
    // the line begins, so the difference is the column: offset 25 on a line beginning at 20 prints
    // as 5.
    out << e.msg << " @" << e.start.path << " " << e.start.line << ":" << (e.position.start - e.start.position)
        << "-" << e.end.line << ":" << (e.position.end - e.end.position);
    return out.str();
}

// Keeps the order of the list, so comparing the result with an expected vector also checks the
// number and the order of the diagnostics.
std::vector<std::string> describeAll(const std::vector<VOSK::error_t>& list)
{
    std::vector<std::string> out;
    for (const VOSK::error_t& e : list)
        out.push_back(describe(e));
    return out;
}

// One diagnostic per line, meant for failure messages; an empty list gives an empty string.
std::string joined(const std::vector<VOSK::error_t>& list)
{
    std::string out;
    for (const std::string& s : describeAll(list))
        out += s + "\n";
    return out;
}

// A small XML document built from parts; label texts are escaped here.
struct Location
{
    // An empty name or invariant makes xmlOf() leave that element out, while the id is written in
    // any case because init and edges refer to it.
    std::string id, name, invariant;
    bool urgent = false, committed = false;
};

struct Edge
{
    // Both are location ids, not location names.
    std::string source, target;
    // The order is kept in the document, so the first entry is label[1] in a diagnostic path, the
    // second label[2], and so on.
    std::vector<std::pair<std::string, std::string>> labels;  // kind, text
};

struct Template
{
    // Empty parameters, declarations or init leave out their element; the name element is written
    // even when empty.
    std::string name, parameters, declarations;
    std::vector<Location> locations;
    std::string init;
    std::vector<Edge> edges;
};

// Writes the parts in document order: globals, templates, optional instantiation, system. Texts of
// declarations, parameters and labels go through escape(), but names, ids, references and label
// kinds are inserted as they are, so callers must keep markup characters and quotes out of those.
std::string xmlOf(const std::string& globals, const std::vector<Template>& templates, const std::string& system,
                  const std::string& instantiation = "")
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n";
    out += "<declaration>" + escape(globals) + "</declaration>\n";
    for (const Template& t : templates) {
        out += "<template><name>" + t.name + "</name>";
        if (!t.parameters.empty())
            out += "<parameter>" + escape(t.parameters) + "</parameter>";
        if (!t.declarations.empty())
            out += "<declaration>" + escape(t.declarations) + "</declaration>";
        out += "\n";
        // Locations come before the init element and the edges, so the ids these refer to have
        // been given by then.
        for (const Location& l : t.locations) {
            out += "<location id=\"" + l.id + "\" x=\"0\" y=\"0\">";
            if (!l.name.empty())
                out += "<name x=\"1\">" + l.name + "</name>";
            if (!l.invariant.empty())
                out += "<label kind=\"invariant\">" + escape(l.invariant) + "</label>";
            if (l.urgent)
                out += "<urgent/>";
            if (l.committed)
                out += "<committed/>";
            out += "</location>\n";
        }
        if (!t.init.empty())
            out += "<init ref=\"" + t.init + "\"/>\n";
        for (const Edge& e : t.edges) {
            out += "<transition><source ref=\"" + e.source + "\"/><target ref=\"" + e.target + "\"/>";
            // Labels are written in the caller's order and repeated kinds are not merged; the test
            // of repeated labels depends on this.
            for (const auto& label : e.labels)
                out += "<label kind=\"" + label.first + "\">" + escape(label.second) + "</label>";
            out += "<nail x=\"3\" y=\"4\"/></transition>\n";
        }
        out += "</template>\n";
    }
    // Left out when empty, in contrast to the system element below, which is written even for an
    // empty text.
    if (!instantiation.empty())
        out += "<instantiation>" + escape(instantiation) + "</instantiation>\n";
    out += "<system>" + escape(system) + "</system>\n</nta>\n";
    return out;
}

// Shared by the XML and the text version of the good model, so a change here affects both. It
// declares each global name that goodTemplates() and kGoodSystem use. The initialiser of r names
// its fields in another order than the record does, b before a, and id_t covers 0 to 2, which fits
// both the indices of c and v and the range of level.
const char* const kGlobals =
    "const int N = 3;\n"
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
    "int count(int n) {\n"
    "  int k = 0;\n"
    "  while (k < n) { k = k + 1; }\n"
    "  do { k--; } while (k > 0);\n"
    "  for (k = 0; k < n; k++) { if (k == 2) return k; else m = k; }\n"
    "  return n;\n"
    "}\n"
    "chan priority c[0] < default < u;\n";

// Returns Worker first and Listener second; the tests take Worker with front(). The two fit
// together by channel: Worker sends on c[j] and b and receives on u, Listener does the reverse.
// The edge that receives on the urgent channel u has no guard, since a clock guard there would be
// an error.
std::vector<Template> goodTemplates()
{
    Template worker;
    worker.name = "Worker";
    worker.parameters = "const id_t id, int &counter";
    worker.declarations = "clock t; int[0, 3] local = 1;";
    // The values are id, name, invariant, urgent, committed. The last location has no name on
    // purpose, so that the loader has to make one from the id.
    worker.locations = {{"w0", "Idle", "t <= 5", false, false},
                        {"w1", "Busy", "", true, false},
                        {"w2", "Done", "", false, true},
                        {"w3", "", "x <= 4 && t <= 3", false, false}};
    worker.init = "w0";
    // The third edge has a label of kind "comments" whose text would not parse as an expression;
    // the model loads clean only if that kind is skipped.
    worker.edges = {
        {"w0", "w1", {{"select", "j : id_t, s : pid_t"}, {"guard", "t >= 2 && v[j] > 0"},
                      {"synchronisation", "c[j]!"}, {"assignment", "t = 0, counter++, owner = s"}}},
        {"w1", "w2", {{"synchronisation", "u?"}, {"assignment", "bump(counter), local = sum(v) % 3"}}},
        {"w2", "w3", {{"guard", "flag"}, {"synchronisation", "b!"}, {"comments", "not parsed <at> all"}}},
        {"w3", "w0", {{"guard", "x >= 1"}, {"assignment", "r.a = r.c[1], x = 0, level = id"}}},
    };
    Template listener;
    listener.name = "Listener";
    listener.locations = {{"l0", "L", "", false, false}};
    listener.init = "l0";
    // Three loops on the one location, the counterparts of Worker's synchronisations.
    listener.edges = {{"l0", "l0", {{"synchronisation", "b?"}, {"assignment", "flag = !flag"}}},
                      {"l0", "l0", {{"select", "k : id_t"}, {"synchronisation", "c[k]?"}}},
                      {"l0", "l0", {{"synchronisation", "u!"}}}};
    return {worker, listener};
}

// W0 and W1 get different ids but share the variable total through the reference parameter.
// Listener has no parameters and stands in the system line directly. The "<" there starts a new
// priority level, so W0 and W1 are on level 0 and Listener is on level 1. The second progress
// measure has a guard, flag.
const char* const kGoodSystem =
    "int total;\n"
    "W0 = Worker(0, total);\n"
    "W1 = Worker(1, total);\n"
    "system W0, W1 < Listener;\n"
    "progress { level; flag : total; }";

TEST(EndToEndXml, RealisticModelLoadsWithoutDiagnostics)
{
    TimedAutomataSystem system;
    std::string xml = xmlOf(kGlobals, goodTemplates(), kGoodSystem);
    // A result of 0 does not mean that the model is correct: faults in model texts are collected
    // in the system and have to be looked up there. The last argument selects the syntax, true for
    // the current and false for the old one.
    ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
    EXPECT_FALSE(system.hasErrors()) << joined(system.getErrors());
    EXPECT_FALSE(system.hasWarnings()) << joined(system.getWarnings());
    ASSERT_EQ(2u, system.getTemplates().size());
    const template_t& worker = system.getTemplates().front();
    ASSERT_EQ(4u, worker.states.size());
    // The location without a name is called after its id w3, with an underscore in front.
    EXPECT_EQ("_w3", worker.states[3].uid.getName());
    EXPECT_EQ(4u, worker.edges.size());
    // W0, W1 and Listener; the templates themselves are counted separately above.
    EXPECT_EQ(3u, system.getProcesses().size());
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_EQ(0, system.getProcPriority("W0"));
    EXPECT_EQ(1, system.getProcPriority("Listener"));
    EXPECT_EQ(2u, system.getGlobals().progress.size());
}

TEST(EndToEndXml, GivesEveryOperatorOfTheModelItsType)
{
    TimedAutomataSystem system;
    std::string xml = xmlOf(kGlobals, goodTemplates(), kGoodSystem);
    ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
    ASSERT_FALSE(system.hasErrors()) << joined(system.getErrors());
    const template_t& worker = system.getTemplates().front();
    // "t <= 5" bounds a clock from above, which gives the type INVARIANT.
    EXPECT_TRUE(worker.states[0].invariant.getType().is(Constants::INVARIANT));
    // A conjunction of two invariants is still an invariant.
    EXPECT_TRUE(worker.states[3].invariant.getType().is(Constants::INVARIANT));
    const edge_t& first = worker.edges.front();
    // "t >= 2" is a lower bound and so a guard; joining it with the integer test on v[j] keeps
    // that type.
    EXPECT_TRUE(first.guard.getType().is(Constants::GUARD)) << first.guard.getType().toString();
    EXPECT_FALSE(first.assign.getType().isUnknown());
    // The bindings j and s of the select label.
    EXPECT_EQ(2u, first.select.getSize());
}

TEST(EndToEndXta, SameModelAsTextLoadsWithoutDiagnostics)
{
    // The text form has no ids, so the location that is nameless in the XML model is called Away
    // here. Edges, labels and declarations otherwise match goodTemplates() and have to be changed
    // together with it.
    std::string text = std::string(kGlobals) +
                       "process Worker(const id_t id, int &counter) {\n"
                       "  clock t; int[0, 3] local = 1;\n"
                       "  state Idle { t <= 5 }, Busy, Done, Away { x <= 4 && t <= 3 };\n"
                       "  urgent Busy; commit Done;\n"
                       "  init Idle;\n"
                       "  trans Idle -> Busy { select j : id_t, s : pid_t; guard t >= 2 && v[j] > 0; sync c[j]!;"
                       " assign t = 0, counter++, owner = s; },\n"
                       "        Busy -> Done { sync u?; assign bump(counter), local = sum(v) % 3; },\n"
                       "        Done -> Away { guard flag; sync b!; },\n"
                       "        Away -> Idle { guard x >= 1; assign r.a = r.c[1], x = 0, level = id; };\n"
                       "}\n"
                       "process Listener() { state L; init L;\n"
                       "  trans L -> L { sync b?; assign flag = !flag; }, L -> L { select k : id_t; sync c[k]?; },"
                       " L -> L { sync u!; };\n"
                       "}\n" +
                       kGoodSystem;
    TimedAutomataSystem system;
    // This loader returns true on success, unlike the XML loader, which returns 0.
    EXPECT_TRUE(loadXtaFromText(text.c_str(), &system, true)) << joined(system.getErrors());
    EXPECT_FALSE(system.hasWarnings()) << joined(system.getWarnings());
    ASSERT_EQ(2u, system.getTemplates().size());
    EXPECT_EQ(3u, system.getProcesses().size());
}

// One template P with locations A (id a, the initial one) and B and one edge
// from A to B; each case changes one or two texts and names every diagnostic.
struct FaultCase
{
    // Printed when a case fails; it has no influence on the model.
    const char* title;
    // Appended to kBase, so it may use the names declared there.
    std::string globals;
    std::string parameters;
    // Invariant of location A; B has none.
    std::string invariant;
    std::vector<std::pair<std::string, std::string>> labels;
    // An empty text stands for "system P;".
    std::string system;
    // The complete expected list in order, in the format of describe(). An empty list demands that
    // nothing is reported.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

const char* const kBase = "clock x, y;\nint n;\nchan c;\nurgent chan u;\nbroadcast chan b;\nmeta int m;\n";
// Left open after the bracket; edge() adds the label number and closes it.
const char* const kEdge = "/nta/template[1]/transition[1]/label[";
const char* const kInv = "/nta/template[1]/location[1]/label[1]";

// Turns a case into a document. Its one edge runs from a to b and takes the labels in the order of
// the case, which fixes the numbers that edge() is given.
std::string caseXml(const FaultCase& c)
{
    Template t;
    t.name = "P";
    t.parameters = c.parameters;
    t.locations = {{"a", "A", c.invariant, false, false}, {"b", "B", "", false, false}};
    t.init = "a";
    t.edges = {{"a", "b", c.labels}};
    return xmlOf(kBase + c.globals, {t}, c.system.empty() ? "system P;" : c.system);
}

// Must match the output of describe() character by character. The end column lies one past the
// last character: "x != 3" has six characters and gives 1:0-1:6.
std::string at(const std::string& msg, const std::string& path, const std::string& span)
{
    return msg + " @" + path + " " + span;
}

// For example, edge(2) gives /nta/template[1]/transition[1]/label[2].
std::string edge(int label) { return std::string(kEdge) + std::to_string(label) + "]"; }

// Globals of a case start after the six lines of kBase; lines here count
// from the first line of the case's own globals.
std::string global(const std::string& msg, int line, int from, int endLine, int to)
{
    return msg + " @/nta/declaration " + std::to_string(line + 6) + ":" + std::to_string(from) + "-" +
           std::to_string(endLine + 6) + ":" + std::to_string(to);
}

TEST(EndToEndXml, FaultsAreReportedAtTheirPlace)
{
    // Clean rows stand next to faulty ones to mark the border: on an urgent channel the clock
    // guard fails and the integer guard passes, and on a broadcast channel a clock guard fails for
    // the receiver and passes for the sender. Those guard errors are placed at the
    // synchronisation, hence label 2. The guard over two lines ends at 2:8, because its second
    // line has two blanks and six characters.
    const std::vector<FaultCase> cases = {
        {"clean edge", "", "", "", {{"guard", "x > 2 && n < 3"}, {"assignment", "n = 1, x = 0"}}, "", {}, {}},
        {"disequality guard", "", "", "", {{"guard", "x != 3"}}, "",
         {at("$Expression_of_type (constraint) $cannot_be_used_as_a_guard", edge(1), "1:0-1:6")}, {}},
        {"lower bound invariant", "", "", "x > 3", {}, "",
         {at("$Expression_of_type (guard) $cannot_be_used_as_an_invariant", kInv, "1:0-1:5")}, {}},
        {"guard over two lines", "", "", "", {{"guard", "n > 0 &&\n  x != 3"}}, "",
         {at("$Expression_of_type (constraint) $cannot_be_used_as_a_guard", edge(1), "1:0-2:8")}, {}},
        {"clock guard on urgent channel", "", "", "", {{"guard", "x > 2"}, {"synchronisation", "u!"}}, "",
         {at("$Clock_guards_are_not_allowed_on_urgent_edges", edge(2), "1:0-1:2")}, {}},
        {"integer guard on urgent channel", "", "", "", {{"guard", "n > 2"}, {"synchronisation", "u!"}}, "", {}, {}},
        {"clock guard on broadcast receiver", "", "", "", {{"guard", "x > 2"}, {"synchronisation", "b?"}}, "",
         {at("$Clock_guards_are_not_allowed_on_broadcast_receivers", edge(2), "1:0-1:2")}, {}},
        {"clock guard on broadcast sender", "", "", "", {{"guard", "x > 2"}, {"synchronisation", "b!"}}, "", {}, {}},
        {"sync on an integer", "", "", "", {{"synchronisation", " n!"}}, "",
         {at("$Channel_expected", edge(1), "1:1-1:2")}, {}},
        {"update without effect", "", "", "", {{"assignment", "n + 1"}}, "", {},
         {at("$Expression_does_not_have_any_effect", edge(1), "1:0-1:5")}},
        {"sum of clocks", "", "", "", {{"assignment", "n = 1, x + y"}}, "",
         {at("Type error", edge(1), "1:7-1:12")}, {}},
        {"clock into integer", "", "", "", {{"assignment", "n = x"}}, "",
         {at("$Incompatible_types", edge(1), "1:0-1:5")}, {}},
        {"constant as target", "", "", "", {{"assignment", "3 = n"}}, "",
         {at("$Left_hand_side_value_expected", edge(1), "1:0-1:1")}, {}},
        {"increment of a clock", "", "", "", {{"assignment", "x += 2"}}, "",
         {at("$Increment_operator_can_only_be_used_for_integers_and_cost_variables", edge(1), "1:0-1:6")}, {}},
        {"unknown name in a guard", "", "", "", {{"guard", "n > 0 && zz > 1"}}, "",
         {at("$Unknown_identifier: zz", edge(1), "1:9-1:11")}, {}},
        {"syntax error in a guard", "", "", "", {{"guard", "x >"}}, "",
         {at("syntax error, unexpected $end", edge(1), "1:2-1:3")}, {}},
        {"global initialiser reads a variable", "int k = n;\n", "", "", {}, "",
         {global("$Must_be_computable_at_compile_time", 1, 8, 1, 9)}, {}},
        {"range bound reads a variable", "int[0, n] k;\n", "", "", {}, "",
         {global("$Must_be_computable_at_compile_time", 1, 7, 1, 8)}, {}},
        {"urgent integer", "urgent int k;\n", "", "", {}, "",
         {global("$Prefix_urgent_only_allowed_for_locations_and_channels", 1, 0, 1, 10)}, {}},
        {"record initialiser too short", "typedef struct { int f; int g; } R;\nR r = { 1 };\n", "", "", {}, "",
         {global("$Incomplete_initialiser", 2, 6, 2, 11)}, {}},
        {"record field given twice", "typedef struct { int f; int g; } R;\nR r = { f: 1, f: 2 };\n", "", "", {}, "",
         {global("$Multiple_initialisers_for_field", 2, 17, 2, 18),
          global("$Incomplete_initialiser", 2, 6, 2, 20)}, {}},
        {"integer initialised by a list", "int k = { 1 };\n", "", "", {}, "",
         {global("$Invalid_initialiser", 1, 8, 1, 13)}, {}},
        {"clock as loop condition", "void g() { while (x) { } }\n", "", "", {}, "",
         {global("$Boolean_expected", 1, 18, 1, 19)}, {}},
        {"priority of an integer", "chan priority c < n;\n", "", "", {}, "",
         {global("$Channel_expected", 1, 18, 1, 19)}, {}},
        {"priority index reads a variable", "chan d[2];\nchan priority d[n];\n", "", "", {}, "",
         {global("$Must_be_computable_at_compile_time", 2, 16, 2, 17)}, {}},
        {"unbounded free parameter", "", "const int p", "", {}, "",
         {at("$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar", "/nta/template[1]/parameter", "1:0-1:9")},
         {}},
        {"reference bound to a constant", "", "int &p", "", {}, "Q = P(3);\nsystem Q;",
         {at("$Incompatible_argument", "/nta/system", "1:6-1:7")}, {}},
        {"select over an unbounded integer", "", "", "", {{"select", "i : const int"}}, "",
         {at("$Range_expected", edge(1), "1:0-1:13")}, {}},
    };
    // A new system for each case, since diagnostics collect in the system and would otherwise run
    // into the next comparison.
    for (const FaultCase& c : cases) {
        TimedAutomataSystem system;
        std::string xml = caseXml(c);
        // Loading returns 0 for the faulty cases too, even for a syntax error in a label.
        ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true)) << c.title;
        // The whole list is compared, so an unexpected follow-up error fails the case as well as a
        // missing one.
        EXPECT_EQ(c.errors, describeAll(system.getErrors())) << c.title << "\n" << xml;
        EXPECT_EQ(c.warnings, describeAll(system.getWarnings())) << c.title;
    }
}


// Reserves the final size first, as the inputs built with it reach several hundred thousand
// characters. A count of 0 gives an empty string.
std::string repeat(const std::string& piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// A model with one location and one loop on it. The guard is passed unescaped, because xmlOf()
// escapes it.
std::string xmlWithGuard(const std::string& globals, const std::string& guard)
{
    Template t;
    t.name = "P";
    t.locations = {{"a", "A", "", false, false}};
    t.init = "a";
    t.edges = {{"a", "a", {{"guard", guard}}}};
    return xmlOf(globals, {t}, "system P;");
}

TEST(EndToEndProbe, DeepInputIsRefusedWithADiagnostic)
{
    // The first four kinds of guard would be correct if they were short, so their size is what
    // gets them refused. In the last one v has a single dimension, so the first subscript already
    // uses it up.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"long chain of sums", repeat("n + ", 100000) + "n > 0"},
        {"long chain of conjunctions", repeat("n > 0 && ", 50000) + "n > 0"},
        {"deep parentheses", repeat("(", 5000) + "n" + repeat(")", 5000)},
        {"deep negation", repeat("!", 5000) + "n"},
        {"long subscript chain", "v" + repeat("[0]", 100000) + " > 0"},
    };
    for (const auto& c : cases) {
        TimedAutomataSystem system;
        std::string xml = xmlWithGuard("int n; int v[2];", c.second);
        ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true)) << c.first;
        // Which message is given is left open; the test asks for a report instead of a crash or
        // silent acceptance.
        EXPECT_TRUE(system.hasErrors()) << c.first;
    }
}

TEST(EndToEndProbe, DeepDeclarationsDoNotOverflow)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"many array dimensions", "int v" + repeat("[1]", 100000) + ";"},
        {"many nested blocks", "void f() " + repeat("{", 5000) + repeat("}", 5000)},
        {"long else-if chain", "int n; void f() { " + repeat("if (n) n = 1; else ", 20000) + "n = 2; }"},
    };
    for (const auto& c : cases) {
        TimedAutomataSystem system;
        std::string text = c.second + "\nprocess P() { state A; init A; }\nsystem P;";
        // The result is ignored on purpose. Both accepting and refusing the text are fine; the
        // test fails if the process dies, for example from stack overflow, before the call
        // returns.
        loadXtaFromText(text.c_str(), &system, true);
        SUCCEED() << c.first;
    }
}

// Each type name wraps the type it names, so a chain of type names, each
// over the previous one, nests without the parser's stack noticing.
TEST(EndToEndProbe, LongChainsOfTypeNamesAreRefused)
{
    const size_t n = 3000;
    // Two chains of the same length: one renames the previous type, the other adds an array
    // dimension at each step.
    std::string plain = "typedef int[0,1] T0;\n", arrays = "typedef int[0,1] T0;\n";
    for (size_t i = 0; i < n; ++i) {
        // With i = 0 this writes "typedef T0 T1;", and the line below it "typedef T0 T1[1];", so
        // the last name made is T3000.
        plain += "typedef T" + std::to_string(i) + " T" + std::to_string(i + 1) + ";\n";
        arrays += "typedef T" + std::to_string(i) + " T" + std::to_string(i + 1) + "[1];\n";
    }
    // Declares a variable of the last type, at the far end of the chain.
    const std::string tail = "T" + std::to_string(n) + " v;\nprocess P() { state A; init A; }\nsystem P;";
    for (const std::string& text : {plain + tail, arrays + tail}) {
        TimedAutomataSystem system;
        EXPECT_FALSE(loadXtaFromText(text.c_str(), &system, true));
        ASSERT_FALSE(system.getErrors().empty());
        // The nesting error must come first; what follows it is not checked.
        EXPECT_EQ("$Type_nested_too_deeply", system.getErrors().front().msg);
    }
    // A process set is an array with one level per free parameter.
    std::string parameters;
    // The comma is put before each parameter but the first, so the list has none at its start or
    // end.
    for (size_t i = 0; i < n; ++i)
        parameters += std::string(i ? ", " : "") + "const int[0,1] a" + std::to_string(i);
    TimedAutomataSystem wide;
    std::string model = "process P(" + parameters + ") { state A; init A; }\nsystem P;";
    // 3000 free parameters are accepted in the declaration itself. The limit applies when an
    // expression uses the process set, as the next call does.
    ASSERT_TRUE(loadXtaFromText(model.c_str(), &wide, true)) << joined(wide.getErrors());
    // The returned expression is not needed; the diagnostics are added to the same system and read
    // below.
    checkExpressionText("P(0).A", &wide, true);
    std::vector<std::string> messages;
    for (const VOSK::error_t& e : wide.getErrors())
        messages.push_back(e.msg);
    // Searched in the whole list, because other messages may stand before it.
    EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), "$Type_nested_too_deeply"))
        << joined(wide.getErrors());

    // A chain below the bound is an ordinary type.
    std::string shortChain = "typedef int[0,1] T0;\n";
    // Creates T1 to T500, well under the length refused above.
    for (size_t i = 0; i < 500; ++i)
        shortChain += "typedef T" + std::to_string(i) + " T" + std::to_string(i + 1) + ";\n";
    TimedAutomataSystem system;
    // Assigning 1 to v shows that the type still behaves as an integer after 500 renamings.
    std::string text = shortChain + "T500 v;\nvoid f() { v = 1; }\nprocess P() { state A; init A; }\nsystem P;";
    EXPECT_TRUE(loadXtaFromText(text.c_str(), &system, true)) << joined(system.getErrors());
}


// A comment or processing instruction inside a text element splits its text
// into several nodes; every piece belongs to the model text.
TEST(EndToEndXml, CommentsInsideATextKeepTheWholeText)
{
    // The comments and the processing instruction stand at the start, in the middle and at the end
    // of texts. A reader that took just the first or last piece would lose a declaration, half of
    // the guard, one of the updates or the process name.
    const char* xml =
        "<nta><declaration>int n;<!-- first --> int m;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name>"
        "<label kind=\"invariant\"><!-- lead -->n &gt;= 0</label></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">n &gt; 0<?note x?> &amp;&amp; m &lt; 2<!-- tail --></label>"
        "<label kind=\"assignment\">n = 1,<!-- mid -->\nm = 2</label></transition></template>"
        "<system>system<!-- s --> P;</system></nta>";
    TimedAutomataSystem system;
    ASSERT_EQ(0, loadXmlFromBuffer(xml, &system, true));
    EXPECT_FALSE(system.hasErrors()) << joined(system.getErrors());
    ASSERT_EQ(1u, system.getTemplates().size());
    const template_t& p = system.getTemplates().front();
    // Here the comment comes before the text, so the first node inside the label is not a text
    // node.
    ASSERT_FALSE(p.states[0].invariant.empty());
    EXPECT_EQ("n >= 0", p.states[0].invariant.toString());
    ASSERT_EQ(1u, p.edges.size());
    EXPECT_EQ("n > 0 && m < 2", p.edges.front().guard.toString());
    // Printed from the parsed expression, so the line break after the comma is gone.
    EXPECT_EQ("n = 1, m = 2", p.edges.front().assign.toString());
    EXPECT_EQ(1u, system.getProcesses().size());
}

// The second line of a label after a comment is still the second line.
TEST(EndToEndXml, PositionsAfterACommentCountTheTextOnly)
{
    const char* xml =
        "<nta><declaration>int n;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">n &gt; 0 &amp;&amp;<!-- why -->\n  zz</label></transition></template>"
        "<system>system P;</system></nta>";
    TimedAutomataSystem system;
    ASSERT_EQ(0, loadXmlFromBuffer(xml, &system, true));
    EXPECT_EQ(std::vector<std::string>{"$Unknown_identifier: zz @/nta/template[1]/transition[1]/label[1] 2:2-2:4"},
              describeAll(system.getErrors()));
}


// An empty system element is parsed as the empty text; its syntax error
// names the system element, not the last label read before it.
TEST(EndToEndXml, EmptySystemIsReportedAtItsOwnPath)
{
    // The guard is correct and is the last text before the empty system element; an error placed
    // at its label would show that the path had not moved on.
    const char* xml =
        "<nta><declaration>int n;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">n &gt; 0</label></transition>"
        "</template><system/></nta>";
    TimedAutomataSystem system;
    ASSERT_EQ(0, loadXmlFromBuffer(xml, &system, true));
    EXPECT_EQ(std::vector<std::string>{"syntax error, unexpected $end @/nta/system 1:0-1:0"},
              describeAll(system.getErrors()));
}

TEST(EndToEndExpression, EmptyTextIsReportedAtItsStart)
{
    TimedAutomataSystem system;
    // An empty expression is the sign of failure to the caller; the reason is in the diagnostics.
    EXPECT_TRUE(checkExpressionText("", &system, true).empty());
    // There is no XML element here, so the path is empty and describe() prints nothing between the
    // @ and the blank.
    EXPECT_EQ(std::vector<std::string>{"syntax error, unexpected $end @ 1:0-1:0"}, describeAll(system.getErrors()));
}


// Randomized check of expression typing through the whole chain (parser,
// builder, checker) against a plain transcription of the typing tables.
// Trees are printed fully parenthesised, so precedence plays no part.
enum class Class { Int, Bool, Clock, Diff, Invariant, Guard, Constraint, Error };

// The table is indexed by the value of the enumerator, so its order has to follow the declaration
// of Class.
const char* className(Class c)
{
    static const char* const names[] = {"int", "bool", "clock", "diff", "invariant", "guard", "constraint", "error"};
    return names[static_cast<int>(c)];
}

// These four tests form a chain in which each accepts what the one before accepts plus one class
// more: an integer can serve as an invariant, an invariant as a guard, a guard as a constraint.
// Clock and Diff pass none of them.
bool integral(Class c) { return c == Class::Int || c == Class::Bool; }
bool invariant(Class c) { return integral(c) || c == Class::Invariant; }
bool guard(Class c) { return invariant(c) || c == Class::Guard; }
bool constraint(Class c) { return guard(c) || c == Class::Constraint; }

// Expected class of a binary expression. Neither operand may be Error; generate() filters that out
// before the call. Within an operator the rules go from the narrowest class to the widest and the
// first match wins, so their order matters.
Class binaryClass(const std::string& op, Class l, Class r)
{
    const bool ii = integral(l) && integral(r);
    const Class I = Class::Int, C = Class::Clock, D = Class::Diff;
    auto pair = [&](Class a, Class b) { return l == a && r == b; };
    if (op == "+") {
        if (ii) return I;
        if (pair(I, C) || pair(C, I)) return C;
        if (pair(D, I) || pair(I, D)) return D;
        return Class::Error;
    }
    // Not symmetric like the sum: clock minus integer is a clock, integer minus clock is an error,
    // and the difference of two clocks is a Diff.
    if (op == "-") {
        if (ii) return I;
        if (pair(C, I)) return C;
        if (pair(D, I) || pair(I, D) || pair(C, C)) return D;
        return Class::Error;
    }
    if (op == "*" || op == "/" || op == "%" || op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>")
        return ii ? I : Class::Error;
    // The result is the narrowest class that holds both sides: an invariant and a guard give a
    // guard.
    if (op == "&&") {
        if (ii) return Class::Bool;
        if (invariant(l) && invariant(r)) return Class::Invariant;
        if (guard(l) && guard(r)) return Class::Guard;
        if (constraint(l) && constraint(r)) return Class::Constraint;
        return Class::Error;
    }
    // Stricter than the conjunction: to stay an invariant or a guard, one side must be integral.
    // Two invariants joined by "||" therefore fall through to Constraint.
    if (op == "||") {
        if (ii) return Class::Bool;
        if ((integral(l) && invariant(r)) || (invariant(l) && integral(r))) return Class::Invariant;
        if ((integral(l) && guard(r)) || (guard(l) && integral(r))) return Class::Guard;
        if (constraint(l) && constraint(r)) return Class::Constraint;
        return Class::Error;
    }
    // Operand pairs for which the direction of an ordering makes no difference.
    const bool clockRows = pair(C, C) || pair(D, I) || pair(I, D);
    // "x < 3" is an upper bound and gives an invariant, while "3 < x" is a lower bound and gives a
    // guard.
    if (op == "<" || op == "<=") {
        if (ii) return Class::Bool;
        if (clockRows || pair(C, I)) return Class::Invariant;
        if (pair(I, C)) return Class::Guard;
        return Class::Error;
    }
    // The mirror image of the block above: the clock on the right is now the one bounded from
    // above.
    if (op == ">" || op == ">=") {
        if (ii) return Class::Bool;
        if (clockRows || pair(I, C)) return Class::Invariant;
        if (pair(C, I)) return Class::Guard;
        return Class::Error;
    }
    // Equality with clocks is a guard, but inequality is a mere constraint, which is why "x != 3"
    // is refused as a guard in the fault cases.
    if (op == "==" || op == "!=") {
        if (ii) return Class::Bool;
        if (clockRows || pair(C, I) || pair(I, C)) return op == "==" ? Class::Guard : Class::Constraint;
        return Class::Error;
    }
    // Fails the test when an operator is added to generate() without a rule here; returning Error
    // alone could go unnoticed.
    ADD_FAILURE() << "no rule for " << op;
    return Class::Error;
}

struct Generated
{
    std::string text;
    // Error as soon as one part of the expression is wrongly typed, since generate() passes it
    // upwards.
    Class type;
};

// Builds a random expression with the class it should get. At depth 0 it returns a leaf, which
// ends the recursion. Above that, 2 of 8 choices give a leaf, one a unary operator, one a
// conditional and four a binary operator, with operands one level less deep.
Generated generate(std::mt19937& random, int depth)
{
    static const std::vector<std::pair<const char*, Class>> leaves = {
        {"n", Class::Int}, {"b", Class::Bool}, {"x", Class::Clock}, {"y", Class::Clock}, {"2", Class::Int},
        {"(x - y)", Class::Diff}};
    static const std::vector<std::string> binary = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "&&",
                                                    "||", "<", "<=", ">", ">=", "==", "!="};
    int choice = depth == 0 ? 0 : static_cast<int>(random() % 8);
    if (choice <= 1) {
        const auto& leaf = leaves[random() % leaves.size()];
        return {leaf.first, leaf.second};
    }
    if (choice == 2) {
        Generated e = generate(random, depth - 1);
        bool negate = random() % 2 == 0;
        Class c = Class::Error;
        // Negation turns integers into Bool and leaves other conditions as Constraint; minus takes
        // integers only. Clocks and differences are errors for both.
        if (e.type != Class::Error) {
            if (negate)
                c = integral(e.type) ? Class::Bool : constraint(e.type) ? Class::Constraint : Class::Error;
            else
                c = integral(e.type) ? Class::Int : Class::Error;
        }
        return {std::string(negate ? "!" : "-") + "(" + e.text + ")", c};
    }
    if (choice == 3) {
        // Declarators are evaluated from left to right, so the random numbers are drawn in a fixed
        // order. As arguments of one call they could be drawn in another order by another
        // compiler.
        Generated c = generate(random, depth - 1), a = generate(random, depth - 1), b = generate(random, depth - 1);
        Class t = Class::Error;
        // The condition must be integral and the branches both integral or both clocks. The result
        // takes the class of the first branch, so "b ? n : b" is expected to be Int.
        if (c.type != Class::Error && a.type != Class::Error && b.type != Class::Error && integral(c.type) &&
            ((integral(a.type) && integral(b.type)) || (a.type == Class::Clock && b.type == Class::Clock)))
            t = a.type;
        return {"(" + c.text + " ? " + a.text + " : " + b.text + ")", t};
    }
    Generated l = generate(random, depth - 1), r = generate(random, depth - 1);
    // Half of the operators come from the ones that mix clocks, so that
    // guards, invariants and differences are common.
    static const std::vector<std::string> clockish = {"+", "-", "&&", "||", "<", "<=", ">", ">=", "==", "!="};
    // The ten clock-related operators are in both lists, so each comes up in 14 of 180 draws on
    // average, against 5 of 180 for each of the other eight.
    const std::vector<std::string>& ops = random() % 2 == 0 ? clockish : binary;
    const std::string& op = ops[random() % ops.size()];
    Class t = l.type == Class::Error || r.type == Class::Error ? Class::Error : binaryClass(op, l.type, r.type);
    return {"(" + l.text + " " + op + " " + r.text + ")", t};
}

// Maps a type of the library back to a Class, taking the first test that matches. A type outside
// the seven counts as Error.
Class classOf(const type_t& t)
{
    if (t.is(Constants::BOOL)) return Class::Bool;
    if (t.is(Constants::INT)) return Class::Int;
    if (t.is(Constants::CLOCK)) return Class::Clock;
    if (t.is(Constants::DIFF)) return Class::Diff;
    if (t.is(Constants::INVARIANT)) return Class::Invariant;
    if (t.is(Constants::GUARD)) return Class::Guard;
    if (t.is(Constants::CONSTRAINT)) return Class::Constraint;
    return Class::Error;
}

TEST(EndToEndExpression, RandomTreesAreTypedAsTheTablesSay)
{
    // The fixed seed and the plain use of % give the same trees on each platform, since the
    // sequence of mt19937 is set by the standard; a failing case number can be run again.
    std::mt19937 random(20261219);
    for (int i = 0; i < 2000; ++i) {
        // Depth goes 1, 2, 3, 4 and starts over.
        Generated g = generate(random, 1 + i % 4);
        // Built anew for each tree, so that hasErrors() below speaks about this expression alone.
        TimedAutomataSystem system;
        ASSERT_TRUE(loadXtaFromText("int n; bool b; clock x, y;\nprocess P() { state A; init A; }\nsystem P;",
                                    &system, true));
        expression_t e = checkExpressionText(g.text.c_str(), &system, true);
        // Even a wrongly typed tree must come back as an expression, because its syntax is
        // correct.
        ASSERT_FALSE(e.empty()) << g.text;
        // A reported error takes precedence over whatever type the expression has.
        Class actual = system.hasErrors() ? Class::Error : classOf(e.getType());
        // One side is a std::string so that the texts are compared; two character pointers would
        // be compared by address.
        ASSERT_EQ(className(g.type), std::string(className(actual)))
            << "case " << i << ": " << g.text << "\n" << joined(system.getErrors());
    }
}


// An edge holds one guard, one synchronisation and one update: a second
// label of one of these kinds would silently replace the first, so it is
// reported and the first stays. Select labels add bindings and may repeat.
TEST(EndToEndXml, RepeatedEdgeLabelsAreReportedNotReplaced)
{
    // The first guard is blank and must not count as one. "n > 0" in label 2 is therefore the
    // guard that stays, and label 3 is the one reported.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"guard", " "}, {"guard", "n > 0"},      {"guard", "n < 3"},  {"synchronisation", "c!"}, {"synchronisation", "d?"},
        {"assignment", "n = 1"}, {"assignment", "n = 2"}, {"select", "i : int[0,1]"}, {"select", "j : int[0,1]"}};
    Template t;
    t.name = "P";
    t.locations = {{"a", "A", "", false, false}};
    t.init = "a";
    t.edges = {{"a", "a", labels}};
    std::string xml = xmlOf("int n; chan c, d;", {t}, "system P;");
    TimedAutomataSystem system;
    ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{
                  at("Second guard on an edge", edge(3), "1:0-1:5"),
                  at("Second synchronisation on an edge", edge(5), "1:0-1:2"),
                  at("Second update on an edge", edge(7), "1:0-1:5"),
              }),
              describeAll(system.getErrors()));
    // The first guard and the first update survive, and both select labels add their binding.
    const edge_t& e = system.getTemplates().front().edges.front();
    EXPECT_EQ("n > 0", e.guard.toString());
    EXPECT_EQ("n = 1", e.assign.toString());
    EXPECT_EQ(2u, e.select.getSize());
}


// Entities are not substituted: a reference to one is reported, and the
// text around it is still read.
TEST(EndToEndXml, EntityReferencesAreReported)
{
    // The guard uses m, which is declared after the reference. If reading stopped at the
    // reference, a second error about m would appear.
    const char* xml =
        "<!DOCTYPE nta [<!ENTITY f \"n &gt; 5\">]>"
        "<nta><declaration>int n; &f; int m;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">m &gt; 0</label></transition>"
        "</template><system>system P;</system></nta>";
    TimedAutomataSystem system;
    ASSERT_EQ(0, loadXmlFromBuffer(xml, &system, true));
    // The text without the reference has 7 + 7 = 14 characters, and the error covers all of it.
    EXPECT_EQ(std::vector<std::string>{"Entity references are not supported @/nta/declaration 1:0-1:14"},
              describeAll(system.getErrors()));
}


// Randomly misplaced, repeated or missing elements of a small document.
// Whatever the reader makes of them, it must not crash, and when it reports
// neither an error nor a structural failure the model must hold everything
// the document gave: every template with its initial location, every edge
// with the guard written for it.
TEST(EndToEndXml, MisplacedElementsNeverLoadAsACleanButIncompleteModel)
{
    // A fixed seed, so a failing document turns up again in the next run.
    std::mt19937 random(1219);
    const std::vector<std::string> elementNames = {"name", "init", "location", "transition", "declaration",
                                                   "parameter", "label", "nail", "source", "target"};
    // Counts the rounds that reach the checks of the model.
    int clean = 0;
    for (int round = 0; round < 400; ++round) {
        // Pieces of one template in document order; a mutation swaps,
        // repeats or drops one of them.
        std::vector<std::string> pieces = {
            "<name>P</name>",
            "<parameter>const int[0,1] id</parameter>",
            "<declaration>int k;</declaration>",
            "<location id=\"a\"><name>A</name><label kind=\"invariant\">k &gt;= 0</label></location>",
            "<location id=\"b\"><name>B</name><urgent/></location>",
            "<init ref=\"a\"/>",
            "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">k &lt; 2</label>"
            "<nail x=\"1\" y=\"1\"/></transition>",
            "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"guard\">k &gt; 0</label>"
            "<label kind=\"assignment\">k = 0</label></transition>",
        };
        int mutations = 1 + static_cast<int>(random() % 2);
        for (int m = 0; m < mutations; ++m) {
            // Taken modulo the current size, which stays above zero: there are eight pieces and at
            // most two can be dropped. Both may be the same piece, in which case a swap changes
            // nothing.
            size_t i = random() % pieces.size(), j = random() % pieces.size();
            switch (random() % 4) {
            case 0: std::swap(pieces[i], pieces[j]); break;
            // The copy goes in front of piece j, which may be far from its original.
            case 1: pieces.insert(pieces.begin() + static_cast<long>(j), pieces[i]); break;
            case 2: pieces.erase(pieces.begin() + static_cast<long>(i)); break;
            default: {
                // Cut an element out of a piece's inside.
                const std::string& name = elementNames[random() % elementNames.size()];
                std::string& piece = pieces[i];
                // The search starts at 1 to skip the piece's own opening tag, so this cuts nested
                // elements only; whole pieces are dropped by the case above.
                size_t at = piece.find("<" + name, 1);
                // Leaves the switch, not the loop: this mutation then has no effect and the
                // document may stay as it was.
                if (at == std::string::npos)
                    break;
                // The element closes itself if "/>" comes before the next "<"; otherwise it
                // reaches to its closing tag. That tag is three characters longer than the name,
                // which the second erase adds to remove it as well.
                size_t end = piece.find("/>", at);
                size_t close = piece.find("</" + name + ">", at);
                size_t next = piece.find('<', at + 1);
                if (end != std::string::npos && end < next)
                    piece.erase(at, end + 2 - at);
                else if (close != std::string::npos)
                    piece.erase(at, close + name.size() + 3 - at);
            }
            }
        }
        std::string body;
        for (const std::string& piece : pieces)
            body += piece;
        std::string xml = "<nta><declaration>int g;</declaration><template>" + body +
                          "</template><system>system P;</system></nta>";
        TimedAutomataSystem system;
        // A runtime_error is how the loader reports a structural failure. It is an allowed outcome
        // and ends the round; an exception of another type fails the test.
        try {
            ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
        } catch (const std::runtime_error&) {
            continue;
        }
        // A reported error is enough; what the model holds then is not examined.
        if (system.hasErrors())
            continue;
        ++clean;
        // Reported clean: the template, its locations and edges are all there.
        ASSERT_EQ(1u, system.getTemplates().size()) << xml;
        const template_t& t = system.getTemplates().front();
        // Worked out from the mutated text, not from the original pieces, because transitions may
        // have been moved, repeated, dropped or cut.
        std::vector<bool> guarded;  // per transition written, in order
        for (size_t pos = body.find("<transition>"); pos != std::string::npos;
             pos = body.find("<transition>", pos + 1)) {
            // The search may run on into a later transition, so a hit counts only if it lies
            // before the closing tag of this one.
            size_t guardAt = body.find("kind=\"guard\"", pos);
            guarded.push_back(guardAt != std::string::npos && guardAt < body.find("</transition>", pos));
        }
        EXPECT_FALSE(t.init.empty()) << xml;
        // Must hold before the loop below, which uses one counter for both sequences.
        ASSERT_EQ(guarded.size(), t.edges.size()) << xml;
        // An edge without a guard is expected to print as "1"; neither guard in the pieces prints
        // like that, so any other text means the guard was kept.
        size_t i = 0;
        for (const edge_t& e : t.edges)
            EXPECT_EQ(guarded[i++], e.guard.toString() != "1") << xml;
    }
    // If all rounds ended in errors, the checks above would never have run and the test would
    // prove nothing.
    EXPECT_GT(clean, 0);
}

// The old syntax through XML: comma-joined invariants and guards, ":="
// updates, untyped constants and parameters.
TEST(EndToEndXml, OldSyntaxModelLoadsClean)
{
    const char* xml =
        "<nta><declaration>const N 3;\nclock x; int n; chan c;</declaration>"
        "<template><name>P</name><parameter>const id</parameter>"
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 3, n &lt; N</label></location>"
        "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1, n == 0</label>"
        "<label kind=\"synchronisation\">c!</label><label kind=\"assignment\">x := 0, n := n + id</label></transition>"
        "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"synchronisation\">c?</label></transition>"
        "</template><instantiation>Q := P(1);</instantiation><system>system Q;</system></nta>";
    TimedAutomataSystem system;
    // With false the loader reads the old syntax, for the globals and the instantiation as well as
    // for the labels.
    ASSERT_EQ(0, loadXmlFromBuffer(xml, &system, false));
    EXPECT_FALSE(system.hasErrors()) << joined(system.getErrors());
    EXPECT_FALSE(system.hasWarnings()) << joined(system.getWarnings());
    const template_t& p = system.getTemplates().front();
    // The comma works like a conjunction: a clock bound and an integer test together give an
    // invariant.
    EXPECT_TRUE(p.states[0].invariant.getType().is(Constants::INVARIANT));
    // "x >= 1" is a lower bound, so the joined expression is a guard.
    EXPECT_TRUE(p.edges.front().guard.getType().is(Constants::GUARD));
    // Just Q, which binds id to 1; the template P does not count as a process of its own.
    EXPECT_EQ(1u, system.getProcesses().size());
}

// The blank text before a leading comment is a node of its own; the text
// after it is still the element's text, on the lines the document gives.
TEST(EndToEndXml, TextAfterALeadingCommentIsRead)
{
    const char* xml =
        "<nta><declaration>\n<!-- two\nlines -->\nint n;\nint m = zz;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">  <!-- c --> yy &gt; 1</label></transition></template>"
        "<system>system P;</system></nta>";
    TimedAutomataSystem system;
    ASSERT_EQ(0, loadXmlFromBuffer(xml, &system, true));
    EXPECT_EQ((std::vector<std::string>{"$Unknown_identifier: zz @/nta/declaration 5:8-5:10",
                                        "$Unknown_identifier: yy @/nta/template[1]/transition[1]/label[1] 1:13-1:15"}),
              describeAll(system.getErrors()));
}

}  // namespace
