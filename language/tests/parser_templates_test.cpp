// Callback sequences and spans of templates, locations, edges,
// instantiations, the system line and priorities.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "parse_trace.h"

namespace
{
    using Span = std::pair<uint32_t, uint32_t>;

    // The calls of one parse with their spans, relative to the fragment.
    std::vector<std::pair<std::string, Span>> callsWithSpans(const RecordingBuilder& builder)
    {
        // Begin and end are kept as numbers here, so the expected lists below can be written as
        // pairs.
        std::vector<std::pair<std::string, Span>> result;
        // The position of the first line is the base of the fragment; at() throws if no line was
        // recorded, instead of reading past the end.
        uint32_t p = builder.lines.at(0).position;
        // Call i and span i were recorded together, so one index serves both lists.
        for (size_t i = 0; i < builder.calls.size(); ++i) {
            result.push_back({builder.calls[i], {builder.spans[i].start - p, builder.spans[i].end - p}});
        }
        return result;
    }

    // A template body around the given text.
    std::string templ(const std::string& body)
    {
        // The fixed part before the body is 34 characters long. Offsets expected for text in the
        // body depend on it: in "trans a -> b" the source name is at 34 + 6 = 40. Both locations
        // and the initial one are already declared, so the body holds the transitions.
        return "process P() { state a, b; init a; " + body + " }";
    }

    // The calls made for the fixed start of templ, up to the body. The two must be changed
    // together. It ends in a separator so that the body's calls can be appended directly, and
    // procEnd is left for each row to add.
    const std::string head = "procBegin(\"P\"); procState(\"a\", false); procState(\"b\", false); "
                             "procStateInit(\"a\"); ";

    // Each edge is a procEdgeBegin and procEdgeEnd pair with the same two names, and its labels
    // fall in between. The third argument of procEdgeBegin is true for "->" and false for "-u->".
    // A label's expression is always complete before the call that consumes it, as in exprId("c")
    // and then procSync(1).
    TEST(TemplateGrammar, edgesLocationsAndTheirLabels)
    {
        // No flag follows these rows, which selects the current syntax; "-u->" would be an error
        // in the old one. In the second row the source d carries over to "-> f", and g then
        // carries over to both i and j, whichever arrow is used. In the third row each selected
        // name comes after its type, so i is known before "c[i]" is read. In the last row "&x"
        // makes declParameter pass true, while "T t" passes false.
        expectParses({
            {templ("trans a -> b { guard x > 0; sync c!; assign x = 0; }, -> c {}, d -u-> a {};"),
             S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); exprId(\"x\"); exprNumber(0); exprBinary(GT); "
                    "procGuard(); exprId(\"c\"); procSync(1); exprId(\"x\"); exprNumber(0); "
                    "exprAssignment(ASSIGN); procUpdate(); procEdgeEnd(\"a\", \"b\"); "
                    "procEdgeBegin(\"a\", \"c\", true); procEdgeEnd(\"a\", \"c\"); "
                    "procEdgeBegin(\"d\", \"a\", false); procEdgeEnd(\"d\", \"a\"); procEnd()",
             {}},
            // The short form starts at the source of the last complete edge.
            {templ("trans a -> b {}, -> c {}, d -> e {}, -> f {}, g -u-> h {}, -u-> i {}, -> j {};"),
             S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); procEdgeEnd(\"a\", \"b\"); "
                    "procEdgeBegin(\"a\", \"c\", true); procEdgeEnd(\"a\", \"c\"); "
                    "procEdgeBegin(\"d\", \"e\", true); procEdgeEnd(\"d\", \"e\"); "
                    "procEdgeBegin(\"d\", \"f\", true); procEdgeEnd(\"d\", \"f\"); "
                    "procEdgeBegin(\"g\", \"h\", false); procEdgeEnd(\"g\", \"h\"); "
                    "procEdgeBegin(\"g\", \"i\", false); procEdgeEnd(\"g\", \"i\"); "
                    "procEdgeBegin(\"g\", \"j\", true); procEdgeEnd(\"g\", \"j\"); procEnd()",
             {}},
            {templ("trans a -> b { select i : int[0,1], j : T; sync c[i]?; };"), S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); exprNumber(0); exprNumber(1); "
                    "typeBoundedInt(0); procSelect(\"i\"); typeName(0, \"T\"); procSelect(\"j\"); "
                    "exprId(\"c\"); exprId(\"i\"); exprArray(); procSync(0); "
                    "procEdgeEnd(\"a\", \"b\"); procEnd()",
             {}},
            {"process P() { state a { x <= 5 }, b; commit b; urgent a; init a; }", S_DECLARATION, 0,
             "procBegin(\"P\"); exprId(\"x\"); exprNumber(5); exprBinary(LE); procState(\"a\", true); "
             "procState(\"b\", false); procStateCommit(\"b\"); procStateUrgent(\"a\"); "
             "procStateInit(\"a\"); procEnd()",
             {}},
            {"process P() { state a, b, c; urgent a, b; commit c; commit a; init a; }", S_DECLARATION,
             0,
             "procBegin(\"P\"); procState(\"a\", false); procState(\"b\", false); procState(\"c\", false); "
             "procStateUrgent(\"a\"); procStateUrgent(\"b\"); procStateCommit(\"c\"); "
             "procStateCommit(\"a\"); procStateInit(\"a\"); procEnd()",
             {}},
            // Parameters come before procBegin; local declarations after it.
            {"process P(int &x, T t) { int y; void f() { } state a; init a; }", S_DECLARATION, 0,
             "typeInt(0); declParameter(\"x\", true); typeName(0, \"T\"); declParameter(\"t\", false); "
             "procBegin(\"P\"); typeInt(0); typeDuplicate(); declVar(\"y\", false); typePop(); "
             "typeVoid(); declFuncBegin(\"f\"); declFuncEnd(); procState(\"a\", false); "
             "procStateInit(\"a\"); procEnd()",
             {}},
        });
    }

    // An error inside a label is contained there: the parser skips to the end of the label and
    // goes on with the next one, so the edge still gets its procEdgeEnd and the template its
    // procEnd. All rows return 0 for this reason, and the damage shows only in the messages and in
    // the calls that are absent.
    TEST(TemplateGrammar, labelErrorsLeaveTheEdgeWithoutThatLabel)
    {
        // Whether a label call survives depends on what was read before the error. "guard x > ;"
        // has delivered x and still calls procGuard, without the comparison; "guard ;" has
        // delivered nothing and makes no call. In "sync c d!" the stray d is skipped and the "!"
        // still counts. That row reports two messages because enough tokens lie between its
        // errors, whereas "sync ; assign ;" reports one, its second error coming too soon after
        // the first.
        expectParses({
            // The expression read so far still becomes the guard.
            {templ("trans a -> b { guard x > ; sync c!; };"), S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); exprId(\"x\"); procGuard(); exprId(\"c\"); "
                    "procSync(1); procEdgeEnd(\"a\", \"b\"); procEnd()",
             {"syntax error, unexpected ';'"}},
            {templ("trans a -> b { guard ; assign y; };"), S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); exprId(\"y\"); procUpdate(); "
                    "procEdgeEnd(\"a\", \"b\"); procEnd()",
             {"syntax error, unexpected ';'"}},
            {templ("trans a -> b { sync c d!; }, -> a { sync c d?; };"), S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); exprId(\"c\"); procSync(1); "
                    "procEdgeEnd(\"a\", \"b\"); procEdgeBegin(\"a\", \"a\", true); exprId(\"c\"); "
                    "procSync(0); procEdgeEnd(\"a\", \"a\"); procEnd()",
             {"syntax error, unexpected T_ID", "syntax error, unexpected T_ID"}},
            {templ("trans a -> b { sync ; assign ; };"), S_DECLARATION, 0,
             head + "procEdgeBegin(\"a\", \"b\", true); procEdgeEnd(\"a\", \"b\"); procEnd()",
             {"syntax error, unexpected ';'"}},
            // An invariant in error: the location has none.
            {"process P() { state a { x < }, b; init a; }", S_DECLARATION, 0,
             "procBegin(\"P\"); exprId(\"x\"); procState(\"a\", false); procState(\"b\", false); "
             "procStateInit(\"a\"); procEnd()",
             {"syntax error, unexpected '}'"}},
            {"process P() { state a; commit ; init a; }", S_DECLARATION, 0,
             "procBegin(\"P\"); procState(\"a\", false); procStateInit(\"a\"); procEnd()",
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
            {"process P() { state a; init ; trans ; }", S_DECLARATION, 0,
             "procBegin(\"P\"); procState(\"a\", false); procEnd()",
             // The second error falls within the three tokens of recovery.
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
        });
    }

    // A builder sets up state in procBegin and needs procEnd to leave it again. The first three
    // rows return -1, and the "int y;" after the template makes no calls, yet procEnd is the last
    // call in each. In the second row this holds even though the edge was opened and never reached
    // procEdgeEnd.
    TEST(TemplateGrammar, everyOpenedTemplateIsClosed)
    {
        // Error recovery that leaves a template body still ends the
        // template, also when the parse cannot go on.
        expectParses({
            {"process Q() { state s init s; } int y;", S_DECLARATION, -1,
             "procBegin(\"Q\"); procState(\"s\", false); procEnd()",
             {"syntax error, unexpected T_INIT, expecting ';' or ','"}},
            {"process Q() { state s; init s; trans s -> s { guard (; }; } int y;", S_DECLARATION, -1,
             "procBegin(\"Q\"); procState(\"s\", false); procStateInit(\"s\"); "
             "procEdgeBegin(\"s\", \"s\", true); procEnd()",
             {"syntax error, unexpected ';'"}},
            {"process Q() { state s; init s; trans s -> s { guard x } ; } int y;", S_DECLARATION, -1,
             "procBegin(\"Q\"); procState(\"s\", false); procStateInit(\"s\"); "
             "procEdgeBegin(\"s\", \"s\", true); exprId(\"x\"); procGuard(); "
             "procEdgeEnd(\"s\", \"s\"); procEnd()",
             {"syntax error, unexpected '}'"}},
        });

        // A template declared inside a declarations fragment opens and closes
        // like any other, so a builder that refuses it sees where it ends.
        expectParses({
            {"int x; process Q(int i) { state s; init s; } int y;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop(); typeInt(0); "
             "declParameter(\"i\", false); procBegin(\"Q\"); procState(\"s\", false); "
             "procStateInit(\"s\"); procEnd(); typeInt(0); typeDuplicate(); declVar(\"y\", false); "
             "typePop()",
             {}},
        });
    }

    // In the current syntax an edge's span stops at its synchronisation, so an update after it
    // lies outside the span although its calls come before procEdgeEnd. This differs from the old
    // syntax, where the span includes the update.
    TEST(TemplateGrammar, edgeSpansEndWithTheSynchronisation)
    {
        RecordingBuilder builder;
        // The fragment is parsed for what the builder records; the result of parseWith is not
        // looked at, as the full list of calls below would differ if the parse had failed early.
        parseWith(builder, templ("trans a -> b { guard g; sync c!; assign x; }, -> a { assign y; };"),
                  S_DECLARATION);
        // The first edge starts at its source name, 40, and "sync c!;" ends at 66, so procEdgeEnd
        // has 40..66 while the update x is at 74..75. The second edge has no source name and
        // starts at its arrow, 80. Having no synchronisation it ends after its opening brace, 86.
        // The template's procEnd runs from the end of its header's brace, 13, to just after the
        // closing one, 101.
        std::vector<std::pair<std::string, Span>> expected = {
            {"procBegin(\"P\")", {0, 13}},
            {"procState(\"a\", false)", {20, 21}},
            {"procState(\"b\", false)", {23, 24}},
            {"procStateInit(\"a\")", {26, 33}},
            {"procEdgeBegin(\"a\", \"b\", true)", {40, 46}},
            {"exprId(\"g\")", {55, 56}},
            {"procGuard()", {55, 56}},
            {"exprId(\"c\")", {63, 64}},
            {"procSync(1)", {63, 65}},
            {"exprId(\"x\")", {74, 75}},
            {"procUpdate()", {74, 75}},
            {"procEdgeEnd(\"a\", \"b\")", {40, 66}},   // up to "sync c!;"
            {"procEdgeBegin(\"a\", \"a\", true)", {80, 84}},
            {"exprId(\"y\")", {94, 95}},
            {"procUpdate()", {94, 95}},
            {"procEdgeEnd(\"a\", \"a\")", {80, 86}},   // no sync: up to the "{"
            {"procEnd()", {13, 101}},
        };
        // Comparing the complete list also catches a call that is missing, added or out of order.
        EXPECT_EQ(callsWithSpans(builder), expected);
    }

    // These constructs pass counts and separators to the builder, which has to match them with
    // what is on its stacks. instantiationBegin receives the number of declared parameters and
    // instantiationEnd the number of arguments.
    TEST(TemplateGrammar, instantiationsSystemLineAndPriorities)
    {
        // "P(int i) = R(i, 2)" has one parameter and two arguments, hence the 1 and the final 2.
        // "A < B" calls incProcPriority between the two processes, while a comma calls nothing. In
        // a channel priority the first entry is followed by beginChanPriority and each later one
        // by addChanPriority with the separator that stood before it; "default" takes the place of
        // a channel expression. declProgress(true) means that two expressions are waiting, from "y
        // : z", and false that there is one.
        expectParses({
            {"P(int i) = R(i, 2); P = R();", S_INST, 0,
             "typeInt(0); declParameter(\"i\", false); instantiationBegin(\"P\", 1, \"R\"); "
             "exprId(\"i\"); exprNumber(2); instantiationEnd(\"P\", 1, \"R\", 2); "
             "instantiationBegin(\"P\", 0, \"R\"); instantiationEnd(\"P\", 0, \"R\", 0)",
             {}},
            {"Q() := R(1);", S_INST, 0,
             "instantiationBegin(\"Q\", 0, \"R\"); exprNumber(1); instantiationEnd(\"Q\", 0, \"R\", 1)",
             {}},
            {"system A < B, C;", S_SYSTEM, 0,
             "process(\"A\"); incProcPriority(); process(\"B\"); process(\"C\")", {}},
            {"P = R(); system P; progress { x; y : z; }", S_SYSTEM, 0,
             "instantiationBegin(\"P\", 0, \"R\"); instantiationEnd(\"P\", 0, \"R\", 0); "
             "process(\"P\"); exprId(\"x\"); declProgress(false); exprId(\"y\"); exprId(\"z\"); "
             "declProgress(true)",
             {}},
            {"system P; progress { }", S_SYSTEM, 0, "process(\"P\")", {}},
            {"chan priority a, b[1] < default;", S_DECLARATION, 0,
             "exprId(\"a\"); beginChanPriority(); exprId(\"b\"); exprNumber(1); exprArray(); "
             "addChanPriority(','); defaultChanPriority(); addChanPriority('<')",
             {}},
            {"chan priority default < c[1][2];", S_DECLARATION, 0,
             "defaultChanPriority(); beginChanPriority(); exprId(\"c\"); exprNumber(1); exprArray(); "
             "exprNumber(2); exprArray(); addChanPriority('<')",
             {}},
            {"chan priority ; int x;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop()",
             {"syntax error, unexpected ';'"}},
            {"system ; progress { x; }", S_SYSTEM, 0, "exprId(\"x\"); declProgress(false)",
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
            // Recovery goes back to the start of the declarations.
            {"P = R(; Q = R();", S_INST, 0,
             "instantiationBegin(\"P\", 0, \"R\"); instantiationBegin(\"Q\", 0, \"R\"); "
             "instantiationEnd(\"Q\", 0, \"R\", 0)",
             {"syntax error, unexpected ';', expecting ')' or ','"}},
        });
    }

    // Single labels and parameter lists contain no ";" at which parsing could resume, so an error
    // in them ends the parse with -1. "P = ;" has one and returns 0. Calls made before the error
    // are not taken back: "c!!" has already called procSync(1) when the second "!" is rejected.
    TEST(TemplateGrammar, syntaxErrorsAcrossFragmentKinds)
    {
        // The messages come from the generated parser, which lists the expected tokens only when
        // there are few of them; Bison leaves the list out beyond four. A grammar change that adds
        // or removes an alternative can therefore alter these texts, or make the "expecting" part
        // appear or vanish, without changing what is accepted.
        expectParses({
            {"i :", S_SELECT, -1, "", {"syntax error, unexpected $end"}},
            {"i : int, j", S_SELECT, -1, "typeInt(0); procSelect(\"i\")",
             {"syntax error, unexpected $end, expecting ':'"}},
            {"c", S_SYNC, -1, "exprId(\"c\")", {"syntax error, unexpected $end"}},
            {"c!!", S_SYNC, -1, "exprId(\"c\"); procSync(1)", {"syntax error, unexpected T_EXCLAM, expecting $end"}},
            {"x = 1,", S_ASSIGN, -1, "exprId(\"x\"); exprNumber(1); exprAssignment(ASSIGN)",
             {"syntax error, unexpected $end"}},
            {"int &", S_PARAMETERS, -1, "typeInt(0)",
             {"syntax error, unexpected $end, expecting T_ID or 'A' or 'U' or 'W'"}},
            {"P = ;", S_INST, 0, "", {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
        });
    }

    // Puts the current constructs into one complete model, so that the order of the sections is
    // checked too: global declarations, channel priorities, the template, the instantiations, the
    // system line and finally done().
    TEST(TemplateGrammar, wholeModelInTheCurrentSyntax)
    {
        // Each line ends in a newline, the last one included. The line counts checked at the end
        // depend on this, so adding or removing a line here means changing them as well.
        const char* model =
            "const int N = 2;\n"
            "chan c[N];\n"
            "clock x;\n"
            "chan priority c[0] < c[1];\n"
            "process P(int i) {\n"
            "  int n;\n"
            "  state idle, busy { x <= 3 };\n"
            "  urgent idle;\n"
            "  init idle;\n"
            "  trans idle -> busy { guard n < N; sync c[i]!; assign x = 0, n++; },\n"
            "        busy -u-> idle { guard x >= 1; };\n"
            "}\n"
            "A = P(0);\n"
            "B = P(1);\n"
            "system A < B;\n";
        RecordingBuilder builder;
        // As recovery can end in 0, the error list has to be checked for emptiness on its own.
        EXPECT_EQ(parseModelText(model, &builder, true), 0);
        EXPECT_TRUE(builder.errors.empty());
        // The update "x = 0, n++" is a single expression: exprComma joins its two parts, and
        // procUpdate is called once. The edge from busy gives false for "-u->", and having neither
        // synchronisation nor update it goes from procGuard straight to procEdgeEnd. The parameter
        // i is pushed without typeDuplicate or typePop, unlike the declared variable n, because a
        // parameter here has a type of its own.
        EXPECT_EQ(builder.trace(),
                  "typeInt(1); typeDuplicate(); exprNumber(2); declVar(\"N\", true); typePop(); "
                  "typeChannel(0); typeDuplicate(); exprId(\"N\"); typeArrayOfSize(0); declVar(\"c\", false); typePop(); "
                  "typeClock(); typeDuplicate(); declVar(\"x\", false); typePop(); "
                  "exprId(\"c\"); exprNumber(0); exprArray(); beginChanPriority(); exprId(\"c\"); "
                  "exprNumber(1); exprArray(); addChanPriority('<'); "
                  "typeInt(0); declParameter(\"i\", false); procBegin(\"P\"); "
                  "typeInt(0); typeDuplicate(); declVar(\"n\", false); typePop(); "
                  "procState(\"idle\", false); exprId(\"x\"); exprNumber(3); exprBinary(LE); "
                  "procState(\"busy\", true); procStateUrgent(\"idle\"); procStateInit(\"idle\"); "
                  "procEdgeBegin(\"idle\", \"busy\", true); exprId(\"n\"); exprId(\"N\"); exprBinary(LT); "
                  "procGuard(); exprId(\"c\"); exprId(\"i\"); exprArray(); procSync(1); exprId(\"x\"); "
                  "exprNumber(0); exprAssignment(ASSIGN); exprId(\"n\"); exprPostIncrement(); exprComma(); "
                  "procUpdate(); procEdgeEnd(\"idle\", \"busy\"); "
                  "procEdgeBegin(\"busy\", \"idle\", false); exprId(\"x\"); exprNumber(1); exprBinary(GE); "
                  "procGuard(); procEdgeEnd(\"busy\", \"idle\"); procEnd(); "
                  "instantiationBegin(\"A\", 0, \"P\"); exprNumber(0); instantiationEnd(\"A\", 0, \"P\", 1); "
                  "instantiationBegin(\"B\", 0, \"P\"); exprNumber(1); instantiationEnd(\"B\", 0, \"P\", 1); "
                  "process(\"A\"); incProcPriority(); process(\"B\"); done()");
        // One line start per line of the text.
        EXPECT_EQ(builder.lines.size(), 16u);
        // The text has 15 lines, and the newline after the last starts a sixteenth, empty one.
        // Lines are counted from 1, so the last entry's number equals the number of entries.
        EXPECT_EQ(builder.lines.back().line, 16u);
    }
}
