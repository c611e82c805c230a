// Callback sequences of the old model syntax.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_trace.h"

namespace
{
    // A declaration pushes its base type once, duplicates it for each declarator and pops it after
    // the last. "const N 5, M[2] {1, 2};" therefore gives two typeDuplicate calls and one typePop.
    // The old "const" carries no type name and stands for a constant integer, typeInt(1), where a
    // plain "int" gives typeInt(0). The flag of declVar tells whether an initialiser came before
    // it, so "clock c" ends in false.
    TEST(OldSyntax, constantsAndDeclarations)
    {
        // A row holds the text, the fragment kind, the parser's return value, the calls joined
        // with "; " and the error messages in order. The false after the rows selects the old
        // syntax. A return value of 0 does not mean a clean parse: "const ; int y;" reports an
        // error, recovers at the ";" and still returns 0 with y declared.
        expectParses({
            {"const N 5;", S_DECLARATION, 0,
             "typeInt(1); typeDuplicate(); exprNumber(5); declVar(\"N\", true); typePop()", {}},
            {"const N 5, M[2] {1, 2};", S_DECLARATION, 0,
             "typeInt(1); typeDuplicate(); exprNumber(5); declVar(\"N\", true); typeDuplicate(); "
             "exprNumber(2); typeArrayOfSize(0); exprNumber(1); declFieldInit(\"\"); exprNumber(2); "
             "declFieldInit(\"\"); declInitialieserList(2); declVar(\"M\", true); typePop()",
             {}},
            {"int x := 1; clock c; chan a;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); exprNumber(1); declVar(\"x\", true); typePop(); "
             "typeClock(); typeDuplicate(); declVar(\"c\", false); typePop(); "
             "typeChannel(0); typeDuplicate(); declVar(\"a\", false); typePop()",
             {}},
            // Words of the current syntax only are names here.
            {"int select, struct, meta;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"select\", false); typeDuplicate(); "
             "declVar(\"struct\", false); typeDuplicate(); declVar(\"meta\", false); typePop()",
             {}},
            {"int x; const K 3;", S_LOCAL_DECL, 0,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop(); typeInt(1); "
             "typeDuplicate(); exprNumber(3); declVar(\"K\", true); typePop()",
             {}},
            {"const ; int y;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"y\", false); typePop()",
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
        }, false);
        // In the current syntax "const" is a prefix that needs a base type.
        ParseResult current = parseText("const N 5;", S_DECLARATION, true);
        // N is read as a plain name where a type must follow, so the same text that declares N
        // above is an error here. Only the messages are compared, neither the calls nor the return
        // value.
        EXPECT_EQ(current.errors, std::vector<std::string>{"syntax error, unexpected T_ID"});
    }

    // Parameter groups are separated by ";" and the names within a group by ",". An "int a, b"
    // group shares one base type through typeDuplicate and typePop, while a "const c, d" group
    // pushes a fresh typeInt(1) for each name and needs no pop. The flag of declParameter marks a
    // reference: old parameters are references without any "&", and constants are passed by value.
    TEST(OldSyntax, parameterGroups)
    {
        // The array size in "chan c[2]" is evaluated on the duplicate, between typeDuplicate and
        // declParameter, so the base type under it stays as it was until the typePop.
        expectParses({
            {"int a, b; const c, d", S_PARAMETERS, 0,
             "typeInt(0); typeDuplicate(); declParameter(\"a\", true); typeDuplicate(); "
             "declParameter(\"b\", true); typePop(); typeInt(1); declParameter(\"c\", false); "
             "typeInt(1); declParameter(\"d\", false)",
             {}},
            {"chan c[2]; bool b", S_PARAMETERS, 0,
             "typeChannel(0); typeDuplicate(); exprNumber(2); typeArrayOfSize(0); "
             "declParameter(\"c\", true); typePop(); typeBool(0); typeDuplicate(); "
             "declParameter(\"b\", true); typePop()",
             {}},
        }, false);
    }

    // Parameters are declared before procBegin opens the template, and everything in the body
    // comes between procBegin and procEnd. A comma in an invariant or guard is a conjunction: two
    // conditions give their own operators and then one exprBinary(AND). The flag of procState
    // tells the builder whether an invariant expression is waiting for it.
    TEST(OldSyntax, templates)
    {
        // In the first row "-> s0" names no source and takes s0 from the edge before it, giving
        // procEdgeBegin("s0", "s0", true). In the last row "=<" is another spelling of LE, "c?"
        // becomes procSync(0), and the three labels reach the builder in the order guard, sync,
        // assign.
        expectParses({
            {"process P(int a, b; const c) { state s0 { x < 5, y > 2 }, s1; init s0; "
             "trans s0 -> s1 { guard x > 1, y == 0; }, -> s0 {}; }",
             S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declParameter(\"a\", true); typeDuplicate(); "
             "declParameter(\"b\", true); typePop(); typeInt(1); declParameter(\"c\", false); "
             "procBegin(\"P\"); exprId(\"x\"); exprNumber(5); exprBinary(LT); exprId(\"y\"); "
             "exprNumber(2); exprBinary(GT); exprBinary(AND); procState(\"s0\", true); "
             "procState(\"s1\", false); procStateInit(\"s0\"); procEdgeBegin(\"s0\", \"s1\", true); "
             "exprId(\"x\"); exprNumber(1); exprBinary(GT); exprId(\"y\"); exprNumber(0); "
             "exprBinary(EQ); exprBinary(AND); procGuard(); procEdgeEnd(\"s0\", \"s1\"); "
             "procEdgeBegin(\"s0\", \"s0\", true); procEdgeEnd(\"s0\", \"s0\"); procEnd()",
             {}},
            // Without an invariant nothing is left on the expression stack.
            {"process P { const L 2; int v; state s; commit s; urgent s; init s; }", S_DECLARATION, 0,
             "procBegin(\"P\"); typeInt(1); typeDuplicate(); exprNumber(2); declVar(\"L\", true); "
             "typePop(); typeInt(0); typeDuplicate(); declVar(\"v\", false); typePop(); "
             "procState(\"s\", false); procStateCommit(\"s\"); procStateUrgent(\"s\"); "
             "procStateInit(\"s\"); procEnd()",
             {}},
            {"process P() { state s; init s; trans s -> s { guard x =< 1; sync c?; assign x := 0; }; }",
             S_DECLARATION, 0,
             "procBegin(\"P\"); procState(\"s\", false); procStateInit(\"s\"); "
             "procEdgeBegin(\"s\", \"s\", true); exprId(\"x\"); exprNumber(1); exprBinary(LE); "
             "procGuard(); exprId(\"c\"); procSync(0); exprId(\"x\"); exprNumber(0); "
             "exprAssignment(ASSIGN); procUpdate(); procEdgeEnd(\"s\", \"s\"); procEnd()",
             {}},
        }, false);
    }

    // Each row has one syntax error and pins down where parsing resumes. The calls matter as much
    // as the message, because they show which part of the text was dropped and that a template
    // opened before or after the error is still closed by procEnd.
    TEST(OldSyntax, recoveryPoints)
    {
        // Shared by the rows whose template header is damaged. The body itself is correct, so what
        // varies between those rows is the header alone.
        const std::string body = "{ state s; init s; }";
        // The calls that body produces after procBegin. They must come out unchanged whatever was
        // wrong in the header, and they must be edited together with body.
        const std::string rest = "procState(\"s\", false); procStateInit(\"s\"); procEnd()";
        // A header with no usable name still opens a template, under the name "_", so that its
        // body has an owner. A bad parameter list such as "P(3)" is dropped without any
        // declParameter, whereas "P(int a) x" keeps the parameter it had already declared. An edge
        // that fails at its arrow, or an empty "trans ;", leaves no procEdgeBegin behind.
        expectParses({
            // The conditions read so far become the guard.
            {"process P() { state s; init s; trans s -> s { guard x > 1, y < ; sync c?; }; }",
             S_DECLARATION, 0,
             "procBegin(\"P\"); procState(\"s\", false); procStateInit(\"s\"); "
             "procEdgeBegin(\"s\", \"s\", true); exprId(\"x\"); exprNumber(1); exprBinary(GT); "
             "exprId(\"y\"); procGuard(); exprId(\"c\"); procSync(0); procEdgeEnd(\"s\", \"s\"); "
             "procEnd()",
             {"syntax error, unexpected ';'"}},
            // Every edge is controllable in the old syntax.
            {"process P() { state s; init s; trans s -u-> s {}; }", S_DECLARATION, 0,
             "procBegin(\"P\"); procState(\"s\", false); procStateInit(\"s\"); procEnd()",
             {"syntax error, unexpected T_UNCONTROL_ARROW, expecting T_ARROW"}},
            {"process P int " + body, S_DECLARATION, 0, "procBegin(\"P\"); " + rest,
             {"syntax error, unexpected T_INT, expecting '(' or '{'"}},
            {"process 3 " + body, S_DECLARATION, 0, "procBegin(\"_\"); " + rest,
             {"syntax error, unexpected T_NAT"}},
            {"process P(int a) x " + body, S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declParameter(\"a\", true); typePop(); procBegin(\"P\"); " + rest,
             {"syntax error, unexpected T_ID, expecting '{'"}},
            {"process P(3) " + body, S_DECLARATION, 0, "procBegin(\"P\"); " + rest,
             {"syntax error, unexpected T_NAT"}},
            {"process P() { state ; init s; }", S_DECLARATION, 0,
             "procBegin(\"P\"); procStateInit(\"s\"); procEnd()",
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
            {"process P() { state s; init s; trans ; }", S_DECLARATION, 0,
             "procBegin(\"P\"); " + rest,
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
            // An invariant element is skipped up to its ","; the list then
            // needs a "," of its own before the next condition.
            {"x < 1 y,, z", S_INVARIANT, 0,
             "exprId(\"x\"); exprNumber(1); exprBinary(LT); exprId(\"z\"); exprBinary(AND)",
             {"syntax error, unexpected T_ID"}},
            {"x < 1 y, z", S_INVARIANT, -1, "exprId(\"x\"); exprNumber(1); exprBinary(LT)",
             {"syntax error, unexpected T_ID"}},
        }, false);
    }

    // Here the labels are parsed on their own, without a template around them. The same conditions
    // are given as invariant and as guard to show the difference: the guard ends in procGuard,
    // while the invariant just leaves its expression on the stack.
    TEST(OldSyntax, fragments)
    {
        // Both ":=" and "=" are accepted for assignments and instantiations, and they give the
        // same calls. In "P := Q(1)" the last argument of instantiationEnd is the number of
        // arguments, 1. In the final row "progress" is an ordinary name to the old keywords, hence
        // the T_ID in the message; process("P") has been called by then, but the parse ends with
        // -1.
        expectParses({
            {"x < 1, y >= 2", S_INVARIANT, 0,
             "exprId(\"x\"); exprNumber(1); exprBinary(LT); exprId(\"y\"); exprNumber(2); "
             "exprBinary(GE); exprBinary(AND)",
             {}},
            {"x < 1, y >= 2", S_GUARD, 0,
             "exprId(\"x\"); exprNumber(1); exprBinary(LT); exprId(\"y\"); exprNumber(2); "
             "exprBinary(GE); exprBinary(AND); procGuard()",
             {}},
            {"x := 1, y = 2", S_ASSIGN, 0,
             "exprId(\"x\"); exprNumber(1); exprAssignment(ASSIGN); exprId(\"y\"); exprNumber(2); "
             "exprAssignment(ASSIGN); exprComma(); procUpdate()",
             {}},
            {"P := Q(1); R = S();", S_INST, 0,
             "instantiationBegin(\"P\", 0, \"Q\"); exprNumber(1); instantiationEnd(\"P\", 0, \"Q\", 1); "
             "instantiationBegin(\"R\", 0, \"S\"); instantiationEnd(\"R\", 0, \"S\", 0)",
             {}},
            // The select, synchronisation and system fragments keep the
            // current productions with the old keywords.
            {"select : int[0,1]", S_SELECT, 0,
             "exprNumber(0); exprNumber(1); typeBoundedInt(0); procSelect(\"select\")", {}},
            {"c!", S_SYNC, 0, "exprId(\"c\"); procSync(1)", {}},
            {"system P, Q;", S_SYSTEM, 0, "process(\"P\"); process(\"Q\")", {}},
            {"system P; progress { x; }", S_SYSTEM, -1, "process(\"P\")",
             {"syntax error, unexpected T_ID, expecting $end"}},
        }, false);
    }

    // Runs the old constructs together through parseModelText rather than as fragments, so the
    // trace also shows the order of the sections and the closing done() call.
    TEST(OldSyntax, wholeModel)
    {
        const char* model =
            "const N 2;\n"
            "int x;\n"
            "chan c;\n"
            "process P(int v; const k) {\n"
            "  state a { x < N }, b;\n"
            "  commit b;\n"
            "  init a;\n"
            "  trans a -> b { guard x >= k, v == 0; sync c!; assign v := 1; },\n"
            "        -> a { };\n"
            "}\n"
            "A := P(x, 1);\n"
            "system A;\n";
        RecordingBuilder builder;
        // The return value and the error list are checked separately, since a parse that recovers
        // from an error can also return 0.
        EXPECT_EQ(parseModelText(model, &builder, false), 0);
        EXPECT_TRUE(builder.errors.empty());
        // The invariant's calls come before procState("a", true), as the expression must be on the
        // stack when the location is made. The second edge has empty braces and no source, so it
        // runs from a to a and has no label calls.
        EXPECT_EQ(builder.trace(),
                  "typeInt(1); typeDuplicate(); exprNumber(2); declVar(\"N\", true); typePop(); "
                  "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop(); "
                  "typeChannel(0); typeDuplicate(); declVar(\"c\", false); typePop(); "
                  "typeInt(0); typeDuplicate(); declParameter(\"v\", true); typePop(); typeInt(1); "
                  "declParameter(\"k\", false); procBegin(\"P\"); exprId(\"x\"); exprId(\"N\"); "
                  "exprBinary(LT); procState(\"a\", true); procState(\"b\", false); "
                  "procStateCommit(\"b\"); procStateInit(\"a\"); procEdgeBegin(\"a\", \"b\", true); "
                  "exprId(\"x\"); exprId(\"k\"); exprBinary(GE); exprId(\"v\"); exprNumber(0); "
                  "exprBinary(EQ); exprBinary(AND); procGuard(); exprId(\"c\"); procSync(1); "
                  "exprId(\"v\"); exprNumber(1); exprAssignment(ASSIGN); procUpdate(); "
                  "procEdgeEnd(\"a\", \"b\"); procEdgeBegin(\"a\", \"a\", true); procEdgeEnd(\"a\", \"a\"); "
                  "procEnd(); instantiationBegin(\"A\", 0, \"P\"); exprId(\"x\"); exprNumber(1); "
                  "instantiationEnd(\"A\", 0, \"P\", 2); process(\"A\"); done()");

        // The edge's span ends with its update in the old syntax.
        uint32_t p = builder.lines[0].position;
        // Positions are counted from the start of the first line, so p is subtracted before they
        // are compared with offsets into the text. The edge begins at its source name, not at
        // "trans": offset 108. Its end is exclusive, and adding the 7 characters of "v := 1;" puts
        // it just after the semicolon, at 162.
        VOSK::position_t edge = builder.spanOf("procEdgeEnd(\"a\", \"b\")");
        std::string text(model);
        size_t from = text.find("a -> b");
        size_t to = text.find("v := 1;") + 7;
        EXPECT_EQ(edge.start - p, from);
        EXPECT_EQ(edge.end - p, to);
    }
}
