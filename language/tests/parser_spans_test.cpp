// The span each callback is given, for productions whose spans are easy to
// get wrong: empty middle actions, old-syntax templates, parameter groups
// and constants, statements and quantified properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_trace.h"

namespace
{
    // One text with the calls it must produce. Writing call and span into one string lets a single
    // vector comparison check names, order and positions.
    struct SpanCase
    {
        std::string text;
        FragmentKind kind;
        bool newSyntax;
        std::vector<std::string> calls;  // "call @start..end", relative to the fragment
    };

    // Parses one case and returns its calls in the notation of SpanCase. The checks inside use
    // EXPECT because gtest's ASSERT macros can only be used in functions returning void.
    std::vector<std::string> callsWithSpans(const SpanCase& c)
    {
        RecordingBuilder builder;
        // T has to be known as a type before parsing, or "i : T" in the quantified property would
        // not give typeName(0, "T").
        builder.types = {"T"};
        ParseResult r = parseWith(builder, c.text, c.kind, c.newSyntax);
        EXPECT_EQ(r.result, 0) << c.text;
        EXPECT_TRUE(r.errors.empty()) << c.text;
        uint32_t p = builder.lines.at(0).position;
        std::vector<std::string> result;
        for (size_t i = 0; i < builder.calls.size(); ++i) {
            // calls and spans run in parallel: the span at index i belongs to the call at index i.
            const VOSK::position_t& span = builder.spans[i];
            // A call made without a position has the full range from 0 to 0xFFFFFFFF. It is not
            // relative to the text, so it is written as "default" instead of having p subtracted;
            // ifEnd(false) is an example.
            std::string at = span.start == 0 && span.end == 0xFFFFFFFFu
                                 ? "default"
                                 : std::to_string(span.start - p) + ".." + std::to_string(span.end - p);
            result.push_back(builder.calls[i] + " @" + at);
        }
        return result;
    }

    // Spans are half open. An action that stands for no text of its own gets an empty span at the
    // end of the symbol before it: ifEnd(true) is at 35..35, just behind "else", and iterationEnd
    // at 57..57, behind the closing parenthesis.
    TEST(ParserSpans, followTheSymbolsOfEachProduction)
    {
        // In the two-line property the newline is offset 26, so the second property starts at 27
        // and positions run on across lines. Its exprBinary(OR) lies at 52..52, the end of
        // "imply". In the old parameters, b is given 0..8, from the start of its group, but the
        // constant c only its name, 16..17. In the last case done() covers the whole text, 0..96,
        // while the template's procEnd starts at 41, where its header ended.
        const std::vector<SpanCase> cases = {
            {"void f() { if (c) x; if (d) y; else z; for (i : int[0,3]) ; while (e) {} "
             "do ; while (e); return; }",
             S_DECLARATION, true,
             {"typeVoid() @0..4", "declFuncBegin(\"f\") @0..6", "ifBegin() @11..15",
              "exprId(\"c\") @15..16", "exprId(\"x\") @18..19", "exprStatement() @18..20",
              "ifEnd(false) @default", "ifBegin() @21..25", "exprId(\"d\") @25..26",
              "exprId(\"y\") @28..29", "exprStatement() @28..30", "ifElse() @31..35",
              "exprId(\"z\") @36..37", "exprStatement() @36..38", "ifEnd(true) @35..35",
              "exprNumber(0) @52..53", "exprNumber(3) @54..55", "typeBoundedInt(0) @48..56",
              "iterationBegin(\"i\") @39..57", "emptyStatement() @58..59",
              "iterationEnd(\"i\") @57..57", "whileBegin() @60..67", "exprId(\"e\") @67..68",
              "blockBegin() @70..71", "blockEnd() @71..71", "whileEnd() @67..68",
              "doWhileBegin() @73..75", "emptyStatement() @76..77", "exprId(\"e\") @85..86",
              "doWhileEnd() @75..87", "returnStatement(false) @89..96", "declFuncEnd() @97..98"}},
            {"forall (i : int[0,2]) a[i]\nexists (i : T) b[i] imply c", S_PROPERTY, true,
             {"exprNumber(0) @16..17", "exprNumber(2) @18..19", "typeBoundedInt(0) @12..20",
              "exprForAllBegin(\"i\") @0..21", "exprId(\"a\") @22..23", "exprId(\"i\") @24..25",
              "exprArray() @22..26", "exprForAllEnd(\"i\") @0..26", "property() @0..26",
              "typeName(0, \"T\") @39..40", "exprExistsBegin(\"i\") @27..41",
              "exprId(\"b\") @42..43", "exprId(\"i\") @44..45", "exprArray() @42..46",
              "exprUnary(NOT) @42..46", "exprId(\"c\") @53..54", "exprBinary(OR) @52..52",
              "exprExistsEnd(\"i\") @27..54", "property() @27..54"}},
            {"A[ p U q ]", S_PROPERTY, true,
             {"exprId(\"p\") @3..4", "exprId(\"q\") @7..8", "exprBinary(UNTIL) @0..10",
              "property() @0..10"}},
            {"int a, b; const c", S_PARAMETERS, false,
             {"typeInt(0) @0..3", "typeDuplicate() @0..3", "declParameter(\"a\", true) @0..5",
              "typeDuplicate() @0..5", "declParameter(\"b\", true) @0..8", "typePop() @0..8",
              "typeInt(1) @10..15", "declParameter(\"c\", false) @16..17"}},
            // The old edge's span ends with its update; the short form reuses
            // the last source.
            {"process P { state a, b; init a; trans a -> b { guard x; sync c!; assign y := 1; }, "
             "-> a { }; }",
             S_DECLARATION, false,
             {"procBegin(\"P\") @0..11", "procState(\"a\", false) @18..19",
              "procState(\"b\", false) @21..22", "procStateInit(\"a\") @24..31",
              "procEdgeBegin(\"a\", \"b\", true) @38..44", "exprId(\"x\") @53..54",
              "procGuard() @53..54", "exprId(\"c\") @61..62", "procSync(1) @61..63",
              "exprId(\"y\") @72..73", "exprNumber(1) @77..78", "exprAssignment(ASSIGN) @72..78",
              "procUpdate() @72..78", "procEdgeEnd(\"a\", \"b\") @38..79",
              "procEdgeBegin(\"a\", \"a\", true) @83..87", "procEdgeEnd(\"a\", \"a\") @83..89",
              "procEnd() @11..92"}},
            {"const x 1; process P(const N; int a[N]) { state s { x < N }; init s; } "
             "P1 := P(1, y); system P1;",
             S_XTA, false,
             {"typeInt(1) @0..5", "typeDuplicate() @6..7", "exprNumber(1) @8..9",
              "declVar(\"x\", true) @6..9", "typePop() @0..9", "typeInt(1) @21..26",
              "declParameter(\"N\", false) @27..28", "typeInt(0) @30..33",
              "typeDuplicate() @30..33", "exprId(\"N\") @36..37", "typeArrayOfSize(0) @35..38",
              "declParameter(\"a\", true) @30..38", "typePop() @21..38", "procBegin(\"P\") @11..41",
              "exprId(\"x\") @52..53", "exprId(\"N\") @56..57", "exprBinary(LT) @52..57",
              "procState(\"s\", true) @48..59", "procStateInit(\"s\") @61..68",
              "procEnd() @41..68", "instantiationBegin(\"P1\", 0, \"P\") @71..78",
              "exprNumber(1) @79..80", "exprId(\"y\") @82..83",
              "instantiationEnd(\"P1\", 0, \"P\", 2) @71..85", "process(\"P1\") @93..95",
              "done() @0..96"}},
        };
        for (const SpanCase& c : cases) {
            // EXPECT lets the remaining cases run after a mismatch, and the text identifies the
            // one that failed.
            EXPECT_EQ(callsWithSpans(c), c.calls) << c.text;
        }
    }
}
