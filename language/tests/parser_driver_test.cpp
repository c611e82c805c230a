// The parse entry functions: results, syntax-error messages and recovery,
// stack exhaustion, failing callbacks, spans and line reports.
#include "language/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "language/scanner.h"
#include "parse_trace.h"

namespace
{
    // Follows one guard from its text to the callbacks: operands come before their operator, and
    // procGuard() closes the fragment once the expression is complete.
    TEST(ParserDriver, guardFragmentReportsItsPathAndBuildsTheGuard)
    {
        RecordingBuilder builder;
        const std::string path = "/nta/template[1]/transition[1]/label[1]";
        EXPECT_EQ(parseFragment("x > 2", &builder, true, S_GUARD, path), 0);
        // A text of one line makes one line entry, which carries the path given by the caller.
        ASSERT_EQ(builder.lines.size(), 1u);
        EXPECT_EQ(builder.lines[0].offset, 0u);
        EXPECT_EQ(builder.lines[0].line, 1u);
        EXPECT_EQ(builder.lines[0].path, path);
        EXPECT_EQ(builder.trace(), "exprId(\"x\"); exprNumber(2); exprBinary(GT); procGuard()");
        // Positions keep running from one parse to the next, so absolute values depend on what was
        // parsed before. Expected spans are therefore given relative to the first line entry.
        uint32_t p = builder.lines[0].position;
        EXPECT_EQ(builder.spanOf("procGuard").start, p);
        // "x > 2" has five characters, and the guard's span covers the whole text.
        EXPECT_EQ(builder.spanOf("procGuard").end, p + 5);
        // The scanner lets go of the builder when the parse ends, so no pointer to this local
        // object stays behind.
        EXPECT_EQ(scanner::builder(), nullptr);
    }

    TEST(ParserDriver, syntaxErrorsAndRecovery)
    {
        // A result of 0 means that the parser got to the end of its input, possibly after
        // recovering from errors, and -1 that it gave up. The error list is filled in both cases,
        // so 0 alone does not mean a correct text. Callbacks made before an error are not taken
        // back: "E<> p q" has already delivered property() when q makes the parse fail.
        expectParses({
            // Default reductions run before the error is seen; recovery
            // skips to the ";" of the declaration.
            {"int x y; bool b;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typeBool(0); typeDuplicate(); "
             "declVar(\"b\", false); typePop()",
             {"syntax error, unexpected T_ID, expecting ';' or ','"}},
            {"x >", S_GUARD, -1, "exprId(\"x\")", {"syntax error, unexpected $end"}},
            {"int x", S_DECLARATION, -1, "typeInt(0); typeDuplicate(); declVar(\"x\", false)",
             {"syntax error, unexpected $end, expecting ';' or ','"}},
            {"int x';", S_DECLARATION, 0, "typeInt(0); typeDuplicate(); declVar(\"x\", false)",
             {"syntax error, unexpected ''', expecting ';' or ','"}},
            {"a @ b;", S_DECLARATION, 0, "",
             {"$Unknown_symbol", "syntax error, unexpected T_ERROR, expecting T_ASSIGNMENT"}},
            {"system ;", S_SYSTEM, 0, "",
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
            {"int x; system P", S_SYSTEM, -1,
             "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop(); process(\"P\")",
             {"syntax error, unexpected $end, expecting T_LT or ';' or ','"}},
            {"(p\n)", S_PROPERTY, 0, "exprId(\"p\"); exprFalse(); property()",
             {"syntax error, unexpected '\\n'"}},
            {"E<> p q", S_PROPERTY, -1, "exprId(\"p\"); exprUnary(EF); property()",
             {"syntax error, unexpected T_ID, expecting $end"}},
            {"f(1,)", S_EXPRESSION, -1, "exprId(\"f\"); exprCallBegin(); exprNumber(1)",
             {"syntax error, unexpected ')'"}},
            // Placeholders keep the builder's stacks balanced.
            {"(1 +)", S_EXPRESSION, 0, "exprNumber(1); exprFalse()",
             {"syntax error, unexpected ')'"}},
            // Recovery never reduces on the token error, so the error form
            // of a call is reached only by an error right after its "(".
            {"f(1 +)", S_EXPRESSION, -1, "exprId(\"f\"); exprCallBegin(); exprNumber(1)",
             {"syntax error, unexpected ')'"}},
            {"a[)]", S_EXPRESSION, 0, "exprId(\"a\"); exprFalse()",
             {"syntax error, unexpected ')'"}},
            {"struct { int a ; b } s;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); structField(\"a\"); typePop(); typeStruct(0, 0); "
             "typeDuplicate(); declVar(\"s\", false); typePop()",
             {"syntax error, unexpected T_ID"}},
            {"const struct { ; } s;", S_DECLARATION, 0,
             "typeStruct(0, 0); typeDuplicate(); declVar(\"s\", false); typePop()",
             {"syntax error, unexpected ';'"}},
            {"int f(int int) { return 1; }", S_DECLARATION, 0,
             "typeInt(0); typeInt(0); declFuncBegin(\"f\"); exprNumber(1); returnStatement(true); "
             "declFuncEnd()",
             {"syntax error, unexpected T_INT"}},
            {"void f() { x = ; y; }", S_DECLARATION, 0,
             "typeVoid(); declFuncBegin(\"f\"); exprId(\"x\"); exprId(\"y\"); exprStatement(); "
             "declFuncEnd()",
             {"syntax error, unexpected ';'"}},
            {"void f() { while (;) x; }", S_DECLARATION, 0,
             "typeVoid(); declFuncBegin(\"f\"); exprId(\"x\"); exprStatement(); declFuncEnd()",
             {"syntax error, unexpected ';'"}},
            {"typedef 3; int y;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"y\", false); typePop()",
             {"syntax error, unexpected T_NAT"}},
            {"int a[;]; int b;", S_DECLARATION, 0,
             "typeInt(0); typeDuplicate(); declVar(\"a\", false); typePop(); typeInt(0); "
             "typeDuplicate(); declVar(\"b\", false); typePop()",
             {"syntax error, unexpected ';'"}},
            {"void f() { for (;;) x; }", S_DECLARATION, 0,
             "typeVoid(); declFuncBegin(\"f\"); exprId(\"x\"); exprStatement(); declFuncEnd()",
             {"syntax error, unexpected ';'"}},
            // The parameter list is skipped up to its ")"; the type read for
            // it stays on the builder's stack.
            {"void f(int ;) { }", S_DECLARATION, 0,
             "typeVoid(); typeInt(0); declFuncBegin(\"f\"); declFuncEnd()",
             {"syntax error, unexpected ';'"}},
            {"chan priority a, ; int x;", S_DECLARATION, 0,
             "exprId(\"a\"); beginChanPriority(); typeInt(0); typeDuplicate(); "
             "declVar(\"x\", false); typePop()",
             {"syntax error, unexpected ';'"}},
            {"system ;", S_SYSTEM, 0, "",
             {"syntax error, unexpected ';', expecting T_ID or 'A' or 'U' or 'W'"}},
            // No production around an invariant or a parameter list absorbs an error.
            {"x <", S_INVARIANT, -1, "exprId(\"x\")", {"syntax error, unexpected $end"}},
            {"int", S_PARAMETERS, -1, "typeInt(0)", {"syntax error, unexpected $end"}},
        });
    }

    TEST(ParserDriver, errorsAreReportedAtTheLookaheadsSpan)
    {
        RecordingBuilder builder;
        parseWith(builder, "int x y;", S_DECLARATION);
        uint32_t p = builder.lines[0].position;
        ASSERT_EQ(builder.errors.size(), 1u);
        // In "int x y;" the unexpected name y stands at offset 6 and is one character long. The
        // error is placed there and not on x, the last token accepted.
        EXPECT_EQ(builder.errors[0].span.start, p + 6);
        EXPECT_EQ(builder.errors[0].span.end, p + 7);

        // The end of input has no span of its own: the last text read stands.
        RecordingBuilder guard;
        parseWith(guard, "x >", S_GUARD);
        p = guard.lines[0].position;
        ASSERT_EQ(guard.errors.size(), 1u);
        // The last text read is the ">" at offset 2, so the error at the end of input is shown
        // there.
        EXPECT_EQ(guard.errors[0].span.start, p + 2);
        EXPECT_EQ(guard.errors[0].span.end, p + 3);

        // An empty text has read nothing: its error stands at the empty
        // span at the start of its own fragment, not at the last token of
        // the previous parse.
        RecordingBuilder empty;
        parseWith(empty, "", S_GUARD);
        p = empty.lines[0].position;
        ASSERT_EQ(empty.errors.size(), 1u);
        // Start and end are both the fragment's first position. The two parses before it in this
        // test have moved the running position on, so a span left over from them would show up
        // here.
        EXPECT_EQ(empty.errors[0].span.start, p);
        EXPECT_EQ(empty.errors[0].span.end, p);
    }

    // The parser's stack has a fixed limit, and a text that nests too deeply ends with a
    // diagnostic and -1. What counts is how many symbols wait on the stack at once, not how long
    // the text is.
    TEST(ParserDriver, deepNestingExhaustsTheStackWithoutHarm)
    {
        ParseResult deep = parseText(std::string(300, '(') + "1" + std::string(300, ')'), S_EXPRESSION);
        EXPECT_EQ(deep.result, -1);
        EXPECT_EQ(deep.errors, std::vector<std::string>{"memory exhausted"});

        // n parentheses take n + 4 entries at the innermost ")": the bottom,
        // the start token, the "(", the expression and the ")". The 200th
        // entry ends the parse.
        ParseResult fits = parseText(std::string(195, '(') + "1" + std::string(195, ')'), S_EXPRESSION);
        // 195 parentheses need 195 + 4 = 199 entries, the most that fits.
        EXPECT_EQ(fits.result, 0);
        EXPECT_TRUE(fits.errors.empty());
        ParseResult full = parseText(std::string(196, '(') + "1" + std::string(196, ')'), S_EXPRESSION);
        // One more parenthesis needs the 200th entry, which is where the parse stops.
        EXPECT_EQ(full.result, -1);
        EXPECT_EQ(full.errors, std::vector<std::string>{"memory exhausted"});

        std::string chain = "1";
        // "1 + 1" is reduced to one expression before the next "+" is taken in, so 10000 additions
        // need no more room than a few.
        for (int i = 0; i < 10000; ++i) {
            chain += " + 1";
        }
        EXPECT_EQ(parseText(chain, S_EXPRESSION).result, 0);  // left recursion stays shallow

        std::string nested = "x";
        // A prefix operator has to wait on the stack until its operand is complete. 300 of them
        // pile up, unlike the additions above.
        for (int i = 0; i < 300; ++i) {
            nested = "!" + nested;
        }
        EXPECT_EQ(parseText(nested, S_EXPRESSION).errors, std::vector<std::string>{"memory exhausted"});
    }

    // An exception from a callback is turned into an error at the position of that callback, and
    // the parse carries on with the next one. The result stays 0, since the text itself was well
    // formed.
    TEST(ParserDriver, aFailingCallbackBecomesADiagnosticAndTheParseGoesOn)
    {
        RecordingBuilder builder;
        builder.failingCall = "exprNumber";
        // The percent signs must come out as they went in, which shows that the message is handled
        // as plain text and not as a format string.
        builder.failureMessage = "$Bad %s %d %n value";
        EXPECT_EQ(parseWith(builder, "x + 1 + 2", S_EXPRESSION).result, 0);
        // The failing exprNumber calls still appear in the trace, and the operators that depend on
        // them are delivered too. A builder has to cope with operators whose operands failed.
        EXPECT_EQ(builder.trace(),
                  "exprId(\"x\"); exprNumber(1); exprBinary(PLUS); exprNumber(2); exprBinary(PLUS)");
        // Both numbers fail, so there is one error for 1 and one for 2.
        ASSERT_EQ(builder.errors.size(), 2u);
        EXPECT_EQ(builder.errors[0].message, "$Bad %s %d %n value");
        uint32_t p = builder.lines[0].position;
        EXPECT_EQ(builder.errors[0].span.start, p + 4);  // the span announced for "1"
        EXPECT_EQ(builder.errors[0].span.end, p + 5);

        RecordingBuilder longMessage;
        longMessage.failingCall = "exprId";
        longMessage.failureMessage = std::string(300, 'm');
        parseWith(longMessage, "x", S_EXPRESSION);
        ASSERT_EQ(longMessage.errors.size(), 1u);
        // The message is cut to its first 255 characters: 300 go in and 255 come out.
        EXPECT_EQ(longMessage.errors[0].message, std::string(255, 'm'));
    }

    // A builder that refuses everything it does not know about.
    class RefusingBuilder : public VOSK::AbstractBuilder
    {
    public:
        using VOSK::AbstractBuilder::handleError;
        std::vector<std::string> errors;
        void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
        void handleError(const std::string& message) override { errors.push_back(message); }
        void handleWarning(const std::string&) override {}
        // Accepted so that the name f passes and the "(" after it brings the first refusal.
        // Callbacks that are not overridden keep the behaviour of AbstractBuilder, which for
        // exprCallBegin is to throw.
        void exprId(const char*) override {}
    };

    // NotSupportedException is not turned into a diagnostic. It passes through parseFragment to
    // the caller, who has to catch it, and the parser's shared state must be usable again
    // afterwards.
    TEST(ParserDriver, otherExceptionsLeaveTheEntryAndTheNextParseStartsClean)
    {
        RefusingBuilder refusing;
        try {
            parseFragment("f(x)", &refusing, true, S_EXPRESSION, "");
            FAIL() << "no exception";
        } catch (const VOSK::NotSupportedException& e) {
            EXPECT_STREQ(e.what(), "exprCallBegin is not supported");
        }
        // The builder is let go on the exceptional way out as well, not just after a normal
        // return.
        EXPECT_EQ(scanner::builder(), nullptr);

        // The parse before was broken off inside "f(x)". Any token or scanner state left from it
        // would disturb this trace or add an error.
        ParseResult next = parseText("int y;", S_DECLARATION);
        EXPECT_EQ(next.result, 0);
        EXPECT_EQ(next.trace, "typeInt(0); typeDuplicate(); declVar(\"y\", false); typePop()");
        EXPECT_TRUE(next.errors.empty());
    }

    // The scanner asks the builder whether a word names a type, so a failure can arise before the
    // parser has seen the token. It is reported like a failed callback, and the word is then
    // passed on as an ordinary name.
    TEST(ParserDriver, aTypeQueryThatFailsIsReportedAndTheWordStaysAName)
    {
        class FailingTypeQuery : public RecordingBuilder
        {
        public:
            // Throws for any word, whereas the recording builder it derives from answers from its
            // set of type names.
            bool isType(const char*) override { throw VOSK::TypeException("$lookup"); }
        } builder;
        EXPECT_EQ(parseWith(builder, "x", S_EXPRESSION).result, 0);
        EXPECT_EQ(builder.trace(), "exprId(\"x\")");
        ASSERT_EQ(builder.errors.size(), 1u);
        EXPECT_EQ(builder.errors[0].message, "$lookup");
    }

    TEST(ParserDriver, consecutiveParsesGetDisjointSpans)
    {
        RecordingBuilder first, second;
        parseWith(first, "abc", S_EXPRESSION);
        parseWith(second, "d", S_EXPRESSION);
        // One position is left free between two parses: if the first ends at e, the second starts
        // at e + 1. Even the end position of one text therefore cannot be mistaken for the start
        // of the next.
        EXPECT_EQ(second.spanOf("exprId").start, first.spanOf("exprId").end + 1);
        EXPECT_EQ(second.lines[0].position, second.spanOf("exprId").start);
    }

    // Spans are what diagnostics point at, so the test fixes which piece of text is announced
    // before a callback. Calls and spans are recorded side by side under the same index.
    TEST(ParserDriver, callbackSpansFollowTheirProductions)
    {
        RecordingBuilder builder;
        parseWith(builder, "void f() { if (c) x; if (c) y; else z; } int g;", S_DECLARATION);
        uint32_t p = builder.lines[0].position;
        // Gives the span of call i relative to the start of the text. It suits spans that lie in
        // this text, but not the default position, for which the subtraction would be meaningless.
        auto at = [&](size_t i) { return std::make_pair(builder.spans[i].start - p, builder.spans[i].end - p); };
        std::vector<std::string> expected = {
            "typeVoid()", "declFuncBegin(\"f\")", "ifBegin()", "exprId(\"c\")", "exprId(\"x\")",
            "exprStatement()", "ifEnd(false)", "ifBegin()", "exprId(\"c\")", "exprId(\"y\")",
            "exprStatement()", "ifElse()", "exprId(\"z\")", "exprStatement()", "ifEnd(true)",
            "declFuncEnd()", "typeInt(0)", "typeDuplicate()", "declVar(\"g\", false)", "typePop()"};
        // Has to be fatal, because the indexes used below make sense only if the calls are exactly
        // these.
        ASSERT_EQ(builder.calls, expected);
        EXPECT_EQ(at(1), std::make_pair(0u, 6u));    // return type and name
        EXPECT_EQ(at(2), std::make_pair(11u, 15u));  // "if ("
        EXPECT_EQ(at(5), std::make_pair(18u, 20u));  // "x;"
        // Read without the at() helper, since the default position runs from 0 to 0xFFFFFFFF and
        // is not relative to this text.
        EXPECT_EQ(builder.spans[6].start, 0u);       // no else: the default position
        EXPECT_EQ(builder.spans[6].end, 0xFFFFFFFFu);
        EXPECT_EQ(at(11), std::make_pair(31u, 35u)); // "else"
        EXPECT_EQ(at(14), std::make_pair(35u, 35u)); // the empty span after it
        EXPECT_EQ(at(15), std::make_pair(39u, 40u)); // the closing brace
        EXPECT_EQ(at(19), std::make_pair(41u, 47u)); // "int g;"

        RecordingBuilder imply;
        parseWith(imply, "a imply b", S_EXPRESSION);
        p = imply.lines[0].position;
        // "a imply b" reaches the builder through a unary call on the left side and a binary call.
        // The unary one covers a, offsets 0 to 1, while the binary one gets an empty span at 7,
        // where the word "imply" ends.
        EXPECT_EQ(imply.spanOf("exprUnary").start - p, 0u);
        EXPECT_EQ(imply.spanOf("exprUnary").end - p, 1u);
        EXPECT_EQ(imply.spanOf("exprBinary").start - p, 7u);  // the empty span after "imply"
        EXPECT_EQ(imply.spanOf("exprBinary").end - p, 7u);
    }

    // Line entries tie running positions to offsets and line numbers, which is how a span can
    // later be traced back to its text.
    TEST(ParserDriver, linesOfAModelAreReportedWithTheirOffsets)
    {
        RecordingBuilder builder;
        parseWith(builder, "int x;\n\n  int y;\n", S_DECLARATION);
        ASSERT_EQ(builder.lines.size(), 3u);
        EXPECT_EQ(builder.lines[1].offset, 8u);
        EXPECT_EQ(builder.lines[1].line, 3u);
        EXPECT_EQ(builder.lines[2].offset, 17u);
        EXPECT_EQ(builder.lines[2].line, 4u);
        // y is the 15th character of the text. Positions advance with the characters, newlines and
        // blanks included, so its distance from the first entry is its offset, 14.
        EXPECT_EQ(builder.spanOf("declVar(\"y\"").start - builder.lines[0].position, 14u);
    }

    TEST(ParserDriver, filesAreReadThroughTheirOwnBuffers)
    {
        std::FILE* properties = std::tmpfile();
        ASSERT_NE(properties, nullptr);
        std::fputs("E<> p\nA[] not q\n", properties);
        std::rewind(properties);
        RecordingBuilder builder;
        EXPECT_EQ(parsePropertyFile(properties, &builder), 0);
        // The newline ends a property, so the two lines give two property() calls within one
        // parse.
        EXPECT_EQ(builder.trace(),
                  "exprId(\"p\"); exprUnary(EF); property(); exprId(\"q\"); exprUnary(NOT); "
                  "exprUnary(AG); property()");
        // Closing the stream is left to the caller, as with the model file below.
        std::fclose(properties);

        // A file larger than one read block, with a token across blocks.
        std::FILE* model = std::tmpfile();
        ASSERT_NE(model, nullptr);
        std::string text;
        // Makes about 20,900 characters, so that the text has to be read in several pieces.
        for (int i = 0; i < 2000; ++i) {
            text += "int v" + std::to_string(i) + ";\n";
        }
        text += "system P;\n";
        std::fputs(text.c_str(), model);
        std::rewind(model);
        RecordingBuilder whole;
        EXPECT_EQ(parseModelFile(model, &whole, true), 0);
        EXPECT_TRUE(whole.errors.empty());
        // A declaration makes four calls: typeInt, typeDuplicate, declVar and typePop. With
        // process and done at the end this gives 2000 * 4 + 2 = 8002, so a declaration lost or
        // split between two reads would change the count.
        EXPECT_EQ(whole.calls.size(), 2000u * 4 + 2);
        EXPECT_EQ(whole.calls.back(), "done()");
        std::fclose(model);
    }

    // done() marks a complete model and comes after the system line. The fragment kinds traced
    // above end without it.
    TEST(ParserDriver, wholeModelTextEndsWithDone)
    {
        ParseResult r = parseText("", S_XTA);
        EXPECT_EQ(r.result, -1);  // a model needs its system line

        RecordingBuilder builder;
        EXPECT_EQ(parseModelText("int x; system P;", &builder, true), 0);
        EXPECT_EQ(builder.trace(),
                  "typeInt(0); typeDuplicate(); declVar(\"x\", false); typePop(); process(\"P\"); done()");
    }
}
