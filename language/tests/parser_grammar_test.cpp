// Callback sequences of declarations, types, functions, statements,
// expressions and properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_trace.h"

namespace
{
    // One row of a test table, filled by position: the source text, the grammar entry point to
    // parse it with, and the callbacks expected, in call order. Adding a member or changing the
    // order changes the meaning of each brace list below.
    struct TraceCase
    {
        const char* text;
        FragmentKind kind;
        // Callbacks are joined by "; " with no separator after the last one, and string arguments
        // keep their quotes. An empty string means that the text parses without a single callback,
        // as for an empty declaration list.
        std::string trace;
    };

    // Runs each row as a parse that must succeed: result 0, no error messages and exactly the
    // expected trace. The checks are EXPECT macros, so a failing row is reported with its text and
    // the remaining rows still run.
    void expectTraces(const std::vector<TraceCase>& cases, bool newSyntax = true)
    {
        for (const TraceCase& c : cases) {
            // T is given to the parser as a known type name for every row. Without it, a row such
            // as "T s = ..." could not start a declaration, since nothing in the row's own text
            // declares T.
            ParseResult r = parseText(c.text, c.kind, newSyntax, {"T"});
            EXPECT_EQ(r.result, 0) << c.text;
            // Only the first message is put in the failure text. The conditional keeps index 0
            // from being read when the list is empty.
            EXPECT_TRUE(r.errors.empty()) << c.text << ": " << (r.errors.empty() ? "" : r.errors[0]);
            // The whole string is compared, so an extra, missing or reordered callback fails the
            // row, as does a changed argument.
            EXPECT_EQ(r.trace, c.trace) << c.text;
        }
    }

    // A declaration pushes its base type once. Each declarator then duplicates it, applies its own
    // array suffixes and ends in declVar, declTypeDef or structField, and one typePop drops the
    // base at the end. In "int x, y[3]" this gives one typeInt, two typeDuplicate calls and one
    // typePop, so making y an array leaves x a plain int. Parameters skip the duplicate and the
    // pop, because each one names its own type.
    TEST(Grammar, declarationsAndTypes)
    {
        // The first number of a type callback adds up prefixes: const is 1, urgent 2, broadcast 4
        // and meta 8, so "urgent broadcast chan" gives 6. Array suffixes are read left to right
        // but applied from the last to the first, with an argument counting the type indices not
        // yet applied: in "a[T][2]" the size 2 goes first with 1, for the waiting T, then T itself
        // with 1. The flag of declVar tells whether there is an initialiser, and that of
        // declParameter whether it is a reference. Initialiser lists report their own entry count,
        // inner lists first.
        expectTraces({
            {"int x, y[3] = {1, 2, 3};", S_DECLARATION,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typeDuplicate(); exprNumber(3); "
             "typeArrayOfSize(0); exprNumber(1); declFieldInit(\"\"); exprNumber(2); "
             "declFieldInit(\"\"); exprNumber(3); declFieldInit(\"\"); declInitialieserList(3); "
             "declVar(\"y\", true); typePop()"},
            {"typedef int[0,3] T[2];", S_DECLARATION,
             "exprNumber(0); exprNumber(3); typeBoundedInt(0); typeDuplicate(); exprNumber(2); "
             "typeArrayOfSize(0); declTypeDef(\"T\"); typePop()"},
            {"int a[T][2];", S_DECLARATION,
             "typeInt(0); typeDuplicate(); typeName(0, \"T\"); exprNumber(2); typeArrayOfSize(1); "
             "typeArrayOfType(1); declVar(\"a\", false); typePop()"},
            // The suffix list inside the index type counts on its own.
            {"int a[int][struct { int b[int]; }];", S_DECLARATION,
             "typeInt(0); typeDuplicate(); typeInt(0); typeInt(0); typeDuplicate(); typeInt(0); "
             "typeArrayOfType(1); structField(\"b\"); typePop(); typeStruct(0, 1); "
             "typeArrayOfType(2); typeArrayOfType(1); declVar(\"a\", false); typePop()"},
            {"const int N = 5;", S_DECLARATION,
             "typeInt(1); typeDuplicate(); exprNumber(5); declVar(\"N\", true); typePop()"},
            {"urgent broadcast chan c; broadcast chan d; urgent chan e; meta int m;", S_DECLARATION,
             "typeChannel(6); typeDuplicate(); declVar(\"c\", false); typePop(); "
             "typeChannel(4); typeDuplicate(); declVar(\"d\", false); typePop(); "
             "typeChannel(2); typeDuplicate(); declVar(\"e\", false); typePop(); "
             "typeInt(8); typeDuplicate(); declVar(\"m\", false); typePop()"},
            {"const T t; meta bool b; const int[0,1] r; const scalar[2] s;", S_DECLARATION,
             "typeName(1, \"T\"); typeDuplicate(); declVar(\"t\", false); typePop(); "
             "typeBool(8); typeDuplicate(); declVar(\"b\", false); typePop(); "
             "exprNumber(0); exprNumber(1); typeBoundedInt(1); typeDuplicate(); declVar(\"r\", false); typePop(); "
             "exprNumber(2); typeScalar(1); typeDuplicate(); declVar(\"s\", false); typePop()"},
            {"struct { int a; bool b, c; } s;", S_DECLARATION,
             "typeInt(0); typeDuplicate(); structField(\"a\"); typePop(); typeBool(0); "
             "typeDuplicate(); structField(\"b\"); typeDuplicate(); structField(\"c\"); typePop(); "
             "typeStruct(0, 3); typeDuplicate(); declVar(\"s\", false); typePop()"},
            {"clock c; void v; scalar[3] s;", S_DECLARATION,
             "typeClock(); typeDuplicate(); declVar(\"c\", false); typePop(); "
             "typeVoid(); typeDuplicate(); declVar(\"v\", false); typePop(); "
             "exprNumber(3); typeScalar(0); typeDuplicate(); declVar(\"s\", false); typePop()"},
            // Nested and named initialisers.
            {"T s = { a: 1, {2, 3} };", S_DECLARATION,
             "typeName(0, \"T\"); typeDuplicate(); exprNumber(1); declFieldInit(\"a\"); "
             "exprNumber(2); declFieldInit(\"\"); exprNumber(3); declFieldInit(\"\"); "
             "declInitialieserList(2); declFieldInit(\"\"); declInitialieserList(2); "
             "declVar(\"s\", true); typePop()"},
            // A type name may be declared again as a name.
            {"int T;", S_DECLARATION, "typeInt(0); typeDuplicate(); declVar(\"T\", false); typePop()"},
            {"int A, U, W;", S_DECLARATION,
             "typeInt(0); typeDuplicate(); declVar(\"A\", false); typeDuplicate(); "
             "declVar(\"U\", false); typeDuplicate(); declVar(\"W\", false); typePop()"},
            {"before_update { x = 1 } after_update { y, z }", S_DECLARATION,
             "exprId(\"x\"); exprNumber(1); exprAssignment(ASSIGN); beforeUpdate(); "
             "exprId(\"y\"); exprId(\"z\"); exprComma(); afterUpdate()"},
            {"int &r, bool b[2]", S_PARAMETERS,
             "typeInt(0); declParameter(\"r\", true); typeBool(0); exprNumber(2); "
             "typeArrayOfSize(0); declParameter(\"b\", false)"},
            {"int x; int f() { return x; }", S_LOCAL_DECL,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop(); typeInt(0); "
             "declFuncBegin(\"f\"); exprId(\"x\"); returnStatement(true); declFuncEnd()"},
            {"", S_DECLARATION, ""},
        });
    }

    // The return type and the parameters come before declFuncBegin, and no typePop follows for the
    // return type. A function body has no blockBegin or blockEnd of its own, while a nested block,
    // such as the do body here, has both. Every expression used as a statement ends in
    // exprStatement; conditions and for headers do not.
    TEST(Grammar, functionsAndStatements)
    {
        // ifBegin, whileBegin and doWhileBegin come before the condition, but forBegin comes after
        // all three header expressions. So in "for (i = 0; i < 3; i++) ;" the i++ callbacks appear
        // before the body, and a builder must keep them until forEnd. The flag of ifEnd tells
        // whether an else was seen: the nested case closes the inner if with true, then the outer
        // one with false. A ranged for sends its type before iterationBegin names the variable.
        expectTraces({
            {"int f(int &x, int y) { return x; }", S_DECLARATION,
             "typeInt(0); typeInt(0); declParameter(\"x\", true); typeInt(0); "
             "declParameter(\"y\", false); declFuncBegin(\"f\"); exprId(\"x\"); "
             "returnStatement(true); declFuncEnd()"},
            {"void f() { if (c) s1; else s2; if (c) s1; }", S_DECLARATION,
             "typeVoid(); declFuncBegin(\"f\"); ifBegin(); exprId(\"c\"); exprId(\"s1\"); "
             "exprStatement(); ifElse(); exprId(\"s2\"); exprStatement(); ifEnd(true); ifBegin(); "
             "exprId(\"c\"); exprId(\"s1\"); exprStatement(); ifEnd(false); declFuncEnd()"},
            // The else goes to the nearest open if.
            {"void f() { if (a) if (b) x; else y; }", S_DECLARATION,
             "typeVoid(); declFuncBegin(\"f\"); ifBegin(); exprId(\"a\"); ifBegin(); exprId(\"b\"); "
             "exprId(\"x\"); exprStatement(); ifElse(); exprId(\"y\"); exprStatement(); ifEnd(true); "
             "ifEnd(false); declFuncEnd()"},
            {"void f() { for (i : int[0,3]) s; }", S_DECLARATION,
             "typeVoid(); declFuncBegin(\"f\"); exprNumber(0); exprNumber(3); typeBoundedInt(0); "
             "iterationBegin(\"i\"); exprId(\"s\"); exprStatement(); iterationEnd(\"i\"); declFuncEnd()"},
            {"void f() { for (i = 0; i < 3; i++) ; }", S_DECLARATION,
             "typeVoid(); declFuncBegin(\"f\"); exprId(\"i\"); exprNumber(0); exprAssignment(ASSIGN); "
             "exprId(\"i\"); exprNumber(3); exprBinary(LT); exprId(\"i\"); exprPostIncrement(); "
             "forBegin(); emptyStatement(); forEnd(); declFuncEnd()"},
            {"void f() { while (x) x--; do { int y; typedef bool B; } while (x > 0); return; }",
             S_DECLARATION,
             "typeVoid(); declFuncBegin(\"f\"); whileBegin(); exprId(\"x\"); exprId(\"x\"); "
             "exprPostDecrement(); exprStatement(); whileEnd(); doWhileBegin(); blockBegin(); "
             "typeInt(0); typeDuplicate(); declVar(\"y\", false); typePop(); typeBool(0); "
             "typeDuplicate(); declTypeDef(\"B\"); typePop(); blockEnd(); exprId(\"x\"); "
             "exprNumber(0); exprBinary(GT); doWhileEnd(); returnStatement(false); declFuncEnd()"},
            // "break", "continue", "switch" and "case" are names.
            {"void f() { break; continue; }", S_DECLARATION,
             "typeVoid(); declFuncBegin(\"f\"); exprId(\"break\"); exprStatement(); "
             "exprId(\"continue\"); exprStatement(); declFuncEnd()"},
            {"T f() { T t = 1; return t; }", S_DECLARATION,
             "typeName(0, \"T\"); declFuncBegin(\"f\"); typeName(0, \"T\"); typeDuplicate(); "
             "exprNumber(1); declVar(\"t\", true); typePop(); exprId(\"t\"); returnStatement(true); "
             "declFuncEnd()"},
        });
    }

    // Expressions arrive in postfix order, operands first and then the operator, so a builder can
    // work with a stack. Calls and quantifiers also need an opening callback: exprCallBegin sits
    // between the callee and its arguments, and exprForAllBegin or exprExistsBegin between the
    // type and the body, where the bound name comes into use.
    TEST(Grammar, expressions)
    {
        // Some spellings leave no mark of their own. "a imply b" arrives as (not a) or b, ":="
        // gives the same kind as "=", and parentheses only steer the grouping, so "(((1)))" is a
        // single exprNumber. The number in exprCallEnd is the argument count, which is 0 for
        // "f()".
        expectTraces({
            {"f(1, x)", S_EXPRESSION,
             "exprId(\"f\"); exprCallBegin(); exprNumber(1); exprId(\"x\"); exprCallEnd(2)"},
            {"f()", S_EXPRESSION, "exprId(\"f\"); exprCallBegin(); exprCallEnd(0)"},
            {"a.b[2]", S_EXPRESSION, "exprId(\"a\"); exprDot(\"b\"); exprNumber(2); exprArray()"},
            {"x' == 1", S_EXPRESSION,
             "exprId(\"x\"); exprUnary(RATE); exprNumber(1); exprBinary(EQ)"},
            {"a imply b", S_EXPRESSION,
             "exprId(\"a\"); exprUnary(NOT); exprId(\"b\"); exprBinary(OR)"},
            {"forall (i : int[0,2]) a[i]", S_EXPRESSION,
             "exprNumber(0); exprNumber(2); typeBoundedInt(0); exprForAllBegin(\"i\"); "
             "exprId(\"a\"); exprId(\"i\"); exprArray(); exprForAllEnd(\"i\")"},
            {"exists (i : T) i > 0", S_EXPRESSION,
             "typeName(0, \"T\"); exprExistsBegin(\"i\"); exprId(\"i\"); exprNumber(0); "
             "exprBinary(GT); exprExistsEnd(\"i\")"},
            {"x += 2", S_EXPRESSION, "exprId(\"x\"); exprNumber(2); exprAssignment(ASSIGN_PLUS)"},
            {"x := 2", S_EXPRESSION, "exprId(\"x\"); exprNumber(2); exprAssignment(ASSIGN)"},
            {"x = 2", S_EXPRESSION, "exprId(\"x\"); exprNumber(2); exprAssignment(ASSIGN)"},
            {"true || false && !x", S_EXPRESSION,
             "exprTrue(); exprFalse(); exprId(\"x\"); exprUnary(NOT); exprBinary(AND); exprBinary(OR)"},
            {"++a - --b + -c", S_EXPRESSION,
             "exprId(\"a\"); exprPreIncrement(); exprId(\"b\"); exprPreDecrement(); exprBinary(MINUS); "
             "exprId(\"c\"); exprUnary(MINUS); exprBinary(PLUS)"},
            {"+a <? b >? c", S_EXPRESSION,
             "exprId(\"a\"); exprUnary(PLUS); exprId(\"b\"); exprBinary(MIN); exprId(\"c\"); exprBinary(MAX)"},
            {"c ? x : y", S_EXPRESSION, "exprId(\"c\"); exprId(\"x\"); exprId(\"y\"); exprInlineIf()"},
            {"A", S_EXPRESSION, "exprId(\"A\")"},
            {"U + W", S_EXPRESSION, "exprId(\"U\"); exprId(\"W\"); exprBinary(PLUS)"},
            {"(((1)))", S_EXPRESSION, "exprNumber(1)"},
        });
    }

    TEST(Grammar, assignmentOperatorsAndTheirKinds)
    {
        // Pairs of the operator as written in the source and the kind name as it appears in the
        // trace. The two spellings of plain assignment share one kind; each compound operator has
        // its own.
        const std::vector<std::pair<const char*, const char*>> operators = {
            {"=", "ASSIGN"}, {":=", "ASSIGN"}, {"+=", "ASSIGN_PLUS"}, {"-=", "ASSIGN_MINUS"},
            {"*=", "ASSIGN_MULT"}, {"/=", "ASSIGN_DIV"}, {"%=", "ASSIGN_MOD"}, {"|=", "ASSIGN_OR"},
            {"&=", "ASSIGN_AND"}, {"^=", "ASSIGN_XOR"}, {"<<=", "ASSIGN_LEFT_SHIFT"},
            {">>=", "ASSIGN_RIGHT_SHIFT"},
        };
        for (const auto& [op, kind] : operators) {
            // The left operand starts as a std::string because two character pointers cannot be
            // joined with +. No type names are passed, as a and b are ordinary identifiers.
            ParseResult r = parseText(std::string("a ") + op + " b", S_EXPRESSION);
            EXPECT_EQ(r.trace, std::string("exprId(\"a\"); exprId(\"b\"); exprAssignment(") + kind + ")")
                << op;
        }
    }

    // Each case is the trace of the grouping the precedence table gives.
    TEST(Grammar, precedenceAndAssociativity)
    {
        // To read a trace, take the last operator callback as the outermost one. For "a + b * c"
        // it is PLUS, with MULT before it, so the grouping is a + (b * c). For "a - b - c" the
        // first MINUS comes before c is pushed, so it is (a - b) - c.
        struct Case
        {
            const char* text;
            FragmentKind kind;
            const char* trace;
        };
        // The word operators bind more loosely than the symbols. "not a && b" is not (a && b), yet
        // "not a and b" is (not a) and b. Assignment lies between them: "a and b = c" is a and (b
        // = c), while "b ? c : d = e" assigns to the whole conditional. Assignment and the
        // conditional group to the right, and "-->" to the left. A quantifier body takes in a
        // following "and" but stops before "-->", and so does the operand of "A<>".
        const std::vector<Case> cases = {
            {"a == b & c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprBinary(EQ); exprId(\"c\"); exprBinary(BIT_AND)"},
            {"a = b ? c : d", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprId(\"d\"); exprInlineIf(); "
             "exprAssignment(ASSIGN)"},
            {"b ? c : d = e", S_EXPRESSION,
             "exprId(\"b\"); exprId(\"c\"); exprId(\"d\"); exprInlineIf(); exprId(\"e\"); "
             "exprAssignment(ASSIGN)"},
            {"not a && b", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprBinary(AND); exprUnary(NOT)"},
            {"not a and b", S_EXPRESSION,
             "exprId(\"a\"); exprUnary(NOT); exprId(\"b\"); exprBinary(AND)"},
            {"a and b = c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprAssignment(ASSIGN); exprBinary(AND)"},
            {"a = b and c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprAssignment(ASSIGN); exprId(\"c\"); exprBinary(AND)"},
            {"a = b = c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprAssignment(ASSIGN); exprAssignment(ASSIGN)"},
            {"a ? b : c ? d : e", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprId(\"d\"); exprId(\"e\"); "
             "exprInlineIf(); exprInlineIf()"},
            {"a - b - c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprBinary(MINUS); exprId(\"c\"); exprBinary(MINUS)"},
            {"a + b * c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprBinary(MULT); exprBinary(PLUS)"},
            {"a << b + c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprBinary(PLUS); exprBinary(LEFT_SHIFT)"},
            {"a < b <? c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprBinary(MIN); exprBinary(LT)"},
            {"a != b < c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprBinary(LT); exprBinary(NEQ)"},
            {"a | b ^ c & d", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprId(\"d\"); exprBinary(BIT_AND); "
             "exprBinary(BIT_XOR); exprBinary(BIT_OR)"},
            {"a || b && c | d", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprId(\"d\"); exprBinary(BIT_OR); "
             "exprBinary(AND); exprBinary(OR)"},
            {"a or b and c", S_EXPRESSION,
             "exprId(\"a\"); exprId(\"b\"); exprId(\"c\"); exprBinary(AND); exprBinary(OR)"},
            {"a imply b or c", S_EXPRESSION,
             "exprId(\"a\"); exprUnary(NOT); exprId(\"b\"); exprBinary(OR); exprId(\"c\"); exprBinary(OR)"},
            {"-a++", S_EXPRESSION, "exprId(\"a\"); exprPostIncrement(); exprUnary(MINUS)"},
            {"!a.b", S_EXPRESSION, "exprId(\"a\"); exprDot(\"b\"); exprUnary(NOT)"},
            {"-f(x)", S_EXPRESSION,
             "exprId(\"f\"); exprCallBegin(); exprId(\"x\"); exprCallEnd(1); exprUnary(MINUS)"},
            {"-a * b", S_EXPRESSION, "exprId(\"a\"); exprUnary(MINUS); exprId(\"b\"); exprBinary(MULT)"},
            {"A[] p or q", S_PROPERTY,
             "exprId(\"p\"); exprId(\"q\"); exprBinary(OR); exprUnary(AG); property()"},
            {"A<> p --> q", S_PROPERTY,
             "exprId(\"p\"); exprUnary(AF); exprId(\"q\"); exprBinary(LEADSTO); property()"},
            {"p --> q --> r", S_PROPERTY,
             "exprId(\"p\"); exprId(\"q\"); exprBinary(LEADSTO); exprId(\"r\"); exprBinary(LEADSTO); property()"},
            {"E<> forall (i : T) a[i] and b", S_PROPERTY,
             "typeName(0, \"T\"); exprForAllBegin(\"i\"); exprId(\"a\"); exprId(\"i\"); exprArray(); "
             "exprId(\"b\"); exprBinary(AND); exprForAllEnd(\"i\"); exprUnary(EF); property()"},
            {"forall (i : T) p --> q", S_PROPERTY,
             "typeName(0, \"T\"); exprForAllBegin(\"i\"); exprId(\"p\"); exprForAllEnd(\"i\"); "
             "exprId(\"q\"); exprBinary(LEADSTO); property()"},
        };
        for (const Case& c : cases) {
            // The syntax flag is written out only because the type names come after it in the
            // argument list. The quantifier rows need T to be a type.
            ParseResult r = parseText(c.text, c.kind, true, {"T"});
            EXPECT_EQ(r.trace, c.trace) << c.text;
            EXPECT_TRUE(r.errors.empty()) << c.text;
        }
    }

    // An until form yields one binary callback for both operands, with no separate callback for
    // the leading A. The letter stays usable as a plain name where no bracket follows, as "A + 1"
    // shows.
    TEST(Grammar, untilFormsAndTheNameA)
    {
        expectTraces({
            {"A[ p U q ]", S_PROPERTY, "exprId(\"p\"); exprId(\"q\"); exprBinary(UNTIL); property()"},
            {"A[ p W q ]", S_PROPERTY,
             "exprId(\"p\"); exprId(\"q\"); exprBinary(WEAK_UNTIL); property()"},
            {"A[]p", S_PROPERTY, "exprId(\"p\"); exprUnary(AG); property()"},
            {"E[] deadlock", S_PROPERTY, "exprDeadlock(); exprUnary(EG); property()"},
            {"A + 1", S_EXPRESSION, "exprId(\"A\"); exprNumber(1); exprBinary(PLUS)"},
        });
        // An array named A cannot be subscripted: A[ begins an until form.
        ParseResult r = parseText("A[1]", S_EXPRESSION);
        // The 1 is read as the left operand of an until form, so the closing bracket arrives where
        // U or W would have to come. Comparing whole vectors also requires that this is the only
        // message.
        EXPECT_EQ(r.errors, std::vector<std::string>{"syntax error, unexpected ']'"});
    }

    // property() is sent once for each line that holds a property. Blank lines send nothing,
    // "\r\n" counts as a line end, and the last property needs no newline after it. A backslash
    // just before the newline joins two lines, so the split "&&" expression stays one property.
    TEST(Grammar, propertyListsHoldOnePropertyPerLine)
    {
        expectTraces({
            {"E<> p\n\nA[] q\n", S_PROPERTY,
             "exprId(\"p\"); exprUnary(EF); property(); exprId(\"q\"); exprUnary(AG); property()"},
            {"", S_PROPERTY, ""},
            {"\n\n", S_PROPERTY, ""},
            {"p\r\nq", S_PROPERTY, "exprId(\"p\"); property(); exprId(\"q\"); property()"},
            {"E<> (a &&\\\n b)", S_PROPERTY,
             "exprId(\"a\"); exprId(\"b\"); exprBinary(AND); exprUnary(EF); property()"},
        });
        // A property list has no error recovery; through a model fragment
        // the newlines are not tokens.
        EXPECT_EQ(parseText("E<> p\nq q", S_PROPERTY).result, -1);
        // The builder is created here because this case calls parseFragment directly, and the
        // trace has to be read after the parse has failed.
        RecordingBuilder builder;
        EXPECT_EQ(parseFragment("p\nq", &builder, true, S_PROPERTY, ""), -1);
        // Callbacks are sent while parsing and are not taken back on failure. The first property
        // is already complete when q turns up with no separator before it, so its property() stays
        // in the trace although the result is -1.
        EXPECT_EQ(builder.trace(), "exprId(\"p\"); property()");
    }

    // Most labels end in a callback that hands over the finished expression, but an invariant has
    // none, so its trace stops at the expression itself. A builder has to pick up the invariant
    // from what the expression callbacks left behind.
    TEST(Grammar, labelFragments)
    {
        // procSync gets 1 for "!" and 0 for "?", after the channel expression with any index. An
        // update list is folded by exprComma into one expression and closed by a single
        // procUpdate, whereas a select list sends one procSelect per binding, each right after its
        // type.
        expectTraces({
            {"x > 2", S_GUARD, "exprId(\"x\"); exprNumber(2); exprBinary(GT); procGuard()"},
            {"x <= 5", S_INVARIANT, "exprId(\"x\"); exprNumber(5); exprBinary(LE)"},
            {"c[1]!", S_SYNC, "exprId(\"c\"); exprNumber(1); exprArray(); procSync(1)"},
            {"c?", S_SYNC, "exprId(\"c\"); procSync(0)"},
            {"x = 1, y++", S_ASSIGN,
             "exprId(\"x\"); exprNumber(1); exprAssignment(ASSIGN); exprId(\"y\"); "
             "exprPostIncrement(); exprComma(); procUpdate()"},
            {"i : int[0,2], j : T", S_SELECT,
             "exprNumber(0); exprNumber(2); typeBoundedInt(0); procSelect(\"i\"); "
             "typeName(0, \"T\"); procSelect(\"j\")"},
        });
    }
}
