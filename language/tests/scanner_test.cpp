/*
 * Checks the scanner and the keyword table against expected results. Most scanner tests pass a
 * text and a syntax mask to scan, which returns the tokens with their values and spans, while a
 * RecordingBuilder collects the line starts and errors met on the way. The scanner keeps its state
 * outside these functions: scan sets input, syntax, start token and builder anew each time, but
 * the position runs on from one fragment to the next, so offsets are compared relative to a
 * fragment's start. The last part compares random texts with a small reference tokenizer that
 * shares nothing with the scanner but the token codes and masks.
 */
#include "language/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "language/keywords.h"
#include "language/parser_tokens.h"
#include "recording_builder.h"

namespace
{
    struct Token
    {
        int token;
        std::string value;  // identifier text or number; empty otherwise
        // Counted in the running position, not from the start of the text; subtract the start of
        // the fragment to get an offset. The end lies one past the last character.
        VOSK::position_t span;
    };

    // Reads text to its end with the given syntax mask, as one fragment.
    std::vector<Token> scan(const std::string& text, int mask, RecordingBuilder& builder)
    {
        // The input and the settings must be in place before the first vosk_lex call. Setting the
        // syntax here on every call keeps a mask from an earlier test from leaking into this one.
        scanner::InputBuffer input(text.c_str());
        scanner::setSyntax(mask);
        scanner::setStartToken(0);
        scanner::setBuilder(&builder);
        beginFragment(&builder, "");
        std::vector<Token> tokens;
        while (int token = vosk_lex()) {
            std::string value;
            // Both kinds of name leave their text in vosk_lval.string, and T_NAT leaves its value
            // in vosk_lval.number. Value and span are taken at once, since the next vosk_lex call
            // reports through the same variables.
            if (token == T_ID || token == T_TYPENAME) {
                value = vosk_lval.string;
            } else if (token == T_NAT) {
                value = std::to_string(vosk_lval.number);
            }
            tokens.push_back({token, value, vosk_lloc});
        }
        // Without this the scanner would go on holding a pointer to a builder that belongs to the
        // calling test and ends with it.
        scanner::setBuilder(nullptr);
        return tokens;
    }

    std::vector<int> tokensOf(const std::vector<Token>& tokens)
    {
        std::vector<int> result;
        for (const Token& t : tokens) {
            result.push_back(t.token);
        }
        return result;
    }

    // Tokens without a value are left out, so an index here is not a token index: "x<<=y>>z" has
    // five tokens but the three values x, y and z.
    std::vector<std::string> valuesOf(const std::vector<Token>& tokens)
    {
        std::vector<std::string> result;
        for (const Token& t : tokens) {
            if (!t.value.empty()) {
                result.push_back(t.value);
            }
        }
        return result;
    }

    struct LexCase
    {
        const char* text;
        int mask;
        std::vector<int> tokens;
        std::vector<std::string> values;
    };

    // Each case runs with a fresh builder that has been given no type names, so names are expected
    // as T_ID and not T_TYPENAME. EXPECT rather than ASSERT lets the remaining cases run after a
    // mismatch.
    TEST(Scanner, turnsTextIntoTokensPerSyntax)
    {
        const int NEW = Syntax::NEW, OLD = Syntax::OLD, PROP = Syntax::PROPERTY;
        const std::vector<LexCase> cases = {
            {"int x;", NEW, {T_INT, T_ID, ';'}, {"x"}},
            {"const", NEW, {T_CONST}, {}},
            {"const", OLD, {T_OLDCONST}, {}},
            {"select", NEW, {T_SELECT}, {}},
            {"select", OLD, {T_ID}, {"select"}},
            {"struct meta", OLD, {T_ID, T_ID}, {"struct", "meta"}},
            {"system int", OLD, {T_SYSTEM, T_INT}, {}},
            {"deadlock", PROP, {T_DEADLOCK}, {}},
            {"deadlock", NEW, {T_ID}, {"deadlock"}},
            {"control", PROP, {T_ID}, {"control"}},
            {"control", NEW, {T_ID}, {"control"}},
            {"forall exists", OLD, {T_ID, T_ID}, {"forall", "exists"}},
            {"forall exists", PROP, {T_FORALL, T_EXISTS}, {}},
            {"break continue switch case", NEW, {T_ID, T_ID, T_ID, T_ID},
             {"break", "continue", "switch", "case"}},
            {"before_update after_update", NEW, {T_BEFORE, T_AFTER}, {}},
            {"Int INT", NEW, {T_ID, T_ID}, {"Int", "INT"}},
            {"E<> p", PROP, {T_EF, T_ID}, {"p"}},
            {"E <> p", PROP, {T_ID, T_LT, T_GT, T_ID}, {"E", "p"}},
            {"A[] A<> E[]", PROP, {T_AG, T_AF, T_EG}, {}},
            {"A[ ]", PROP, {'A', '[', ']'}, {}},
            {"A U W Ab", NEW, {'A', 'U', 'W', T_ID}, {"Ab"}},
            {"x-->y", PROP, {T_ID, T_LEADSTO, T_ID}, {"x", "y"}},
            {"a-u->b", NEW, {T_ID, T_UNCONTROL_ARROW, T_ID}, {"a", "b"}},
            {"a->b", NEW, {T_ID, T_ARROW, T_ID}, {"a", "b"}},
            {"a=<b", OLD, {T_ID, T_LEQ, T_ID}, {"a", "b"}},
            {"a=>b", OLD, {T_ID, T_GEQ, T_ID}, {"a", "b"}},
            {"a=<b", NEW, {T_ID, T_ERROR, T_ID}, {"a", "b"}},
            {"0x10", NEW, {T_NAT, T_ID}, {"0", "x10"}},
            {"12a", NEW, {T_NAT, T_ID}, {"12", "a"}},
            {"007", NEW, {T_NAT}, {"7"}},
            {"2147483647", NEW, {T_NAT}, {"2147483647"}},
            {"_a$b#c9", NEW, {T_ID}, {"_a$b#c9"}},
            {"= := += -= *= /= %= |= &= ^= <<= >>=", NEW,
             {T_ASSIGNMENT, T_ASSIGNMENT, T_ASSPLUS, T_ASSMINUS, T_ASSMULT, T_ASSDIV, T_ASSMOD,
              T_ASSOR, T_ASSAND, T_ASSXOR, T_ASSLSHIFT, T_ASSRSHIFT},
             {}},
            {"+ - * / % | & ^ << >> || &&", NEW,
             {T_PLUS, T_MINUS, T_MULT, T_DIV, T_MOD, T_OR, '&', T_XOR, T_LSHIFT, T_RSHIFT,
              T_BOOL_OR, T_BOOL_AND},
             {}},
            {"< <= == != >= > ++ -- <? >? !", NEW,
             {T_LT, T_LEQ, T_EQ, T_NEQ, T_GEQ, T_GT, T_INCREMENT, T_DECREMENT, T_MIN, T_MAX,
              T_EXCLAM},
             {}},
            {". , ; : { } [ ] ( ) ? '", NEW,
             {'.', ',', ';', ':', '{', '}', '[', ']', '(', ')', '?', '\''}, {}},
            {"p\nq", PROP, {T_ID, '\n', T_ID}, {"p", "q"}},
            {"p\nq", NEW, {T_ID, T_ID}, {"p", "q"}},
            {"p\r\n\r\nq", PROP, {T_ID, '\n', T_ID}, {"p", "q"}},
            {"/* x */ y", NEW, {T_ID}, {"y"}},
            {"a // b\nc", NEW, {T_ID, T_ID}, {"a", "c"}},
            {"a\\  \nb", PROP, {T_ID, T_ID}, {"a", "b"}},
            {"a\rb", NEW, {T_ID, T_ERROR, T_ID}, {"a", "b"}},
            // Comments in a property list: a line comment leaves its newline
            // a token, a block comment swallows the newlines inside it.
            {"p // c\nq", PROP, {T_ID, '\n', T_ID}, {"p", "q"}},
            {"p /* \n\n */ q", PROP, {T_ID, T_ID}, {"p", "q"}},
            {"p\n\r\nq", PROP, {T_ID, '\n', '\n', T_ID}, {"p", "q"}},
            {"/* /* */ x", NEW, {T_ID}, {"x"}},
            {"/* **/ x", NEW, {T_ID}, {"x"}},
            // Model-only words are names in a property, words of all three
            // syntaxes stay keywords.
            {"bool clock chan void system", PROP, {T_ID, T_ID, T_ID, T_ID, T_ID},
             {"bool", "clock", "chan", "void", "system"}},
            {"int scalar true false and or not imply", PROP,
             {T_INT, T_SCALAR, T_TRUE, T_FALSE, T_KW_AND, T_KW_OR, T_KW_NOT, T_KW_IMPLY}, {}},
            {"A<> E[] --> deadlock", OLD, {T_AF, T_EG, T_LEADSTO, T_ID}, {"deadlock"}},
            {"a--->b", NEW, {T_ID, T_DECREMENT, T_ARROW, T_ID}, {"a", "b"}},
            {"a-u-b", NEW, {T_ID, T_MINUS, T_ID, T_MINUS, T_ID}, {"a", "u", "b"}},
            {"x<<=y>>z", NEW, {T_ID, T_ASSLSHIFT, T_ID, T_RSHIFT, T_ID}, {"x", "y", "z"}},
            {"a\\b", NEW, {T_ID, T_ERROR, T_ID}, {"a", "b"}},
            {"a @ b", NEW, {T_ID, T_ERROR, T_ID}, {"a", "b"}},
        };
        for (const LexCase& c : cases) {
            RecordingBuilder builder;
            std::vector<Token> tokens = scan(c.text, c.mask, builder);
            EXPECT_EQ(tokensOf(tokens), c.tokens) << c.text << " mask " << c.mask;
            EXPECT_EQ(valuesOf(tokens), c.values) << c.text << " mask " << c.mask;
        }
    }

    TEST(Scanner, asksTheBuilderForTypeNames)
    {
        RecordingBuilder builder;
        // With "T" listed as a type the same kind of word comes back as T_TYPENAME, while x, which
        // is not listed, stays T_ID.
        builder.types = {"T"};
        std::vector<Token> tokens = scan("T x", Syntax::NEW, builder);
        EXPECT_EQ(tokensOf(tokens), (std::vector<int>{T_TYPENAME, T_ID}));
    }

    // In "ab  <= 12" the name covers 0 to 2, the two blanks 2 to 4, "<=" 4 to 6, one blank 6 to 7
    // and the number 7 to 9. The gaps between the spans show that skipped text is counted too.
    TEST(Scanner, spansCoverEachTextAndSkippedTextMovesThePosition)
    {
        RecordingBuilder builder;
        std::vector<Token> tokens = scan("ab  <= 12", Syntax::NEW, builder);
        // ASSERT stops the test here, because the lines below index all three tokens.
        ASSERT_EQ(tokens.size(), 3u);
        uint32_t base = tokens[0].span.start;
        EXPECT_EQ(tokens[0].span.end - base, 2u);
        EXPECT_EQ(tokens[1].span.start - base, 4u);
        EXPECT_EQ(tokens[1].span.end - base, 6u);
        EXPECT_EQ(tokens[2].span.start - base, 7u);
        EXPECT_EQ(tokens[2].span.end - base, 9u);
        // The builder saw the span of every matched text, the blank included.
        EXPECT_EQ(builder.position.start, tokens[2].span.start);
        EXPECT_EQ(builder.position.end, tokens[2].span.end);
        EXPECT_EQ(scanner::tokenSpan().end, tokens[2].span.end);
    }

    TEST(Scanner, reportsLineStartsOncePerRun)
    {
        struct Case
        {
            const char* text;
            int mask;
            std::vector<std::pair<uint32_t, uint32_t>> lines;  // offset, line after the first
        };
        const std::vector<Case> cases = {
            {"a\n\n\nb", Syntax::NEW, {{4, 4}}},
            {"p\nq", Syntax::PROPERTY, {{2, 2}}},
            {"p\nq", Syntax::NEW, {{2, 2}}},
            {"a\\   \nb", Syntax::NEW, {{6, 2}}},
            {"a\r\n\r\nb", Syntax::NEW, {{5, 3}}},
            {"/* a\nb\n*/ c\nd", Syntax::NEW, {{5, 2}, {7, 3}, {12, 4}}},
        };
        for (const Case& c : cases) {
            RecordingBuilder builder;
            scan(c.text, c.mask, builder);
            ASSERT_EQ(builder.lines.size(), c.lines.size() + 1) << c.text;
            const RecordingBuilder::Line& first = builder.lines[0];
            EXPECT_EQ(first.offset, 0u);
            EXPECT_EQ(first.line, 1u);
            for (size_t i = 0; i < c.lines.size(); ++i) {
                const RecordingBuilder::Line& line = builder.lines[i + 1];
                EXPECT_EQ(line.offset, c.lines[i].first) << c.text;
                EXPECT_EQ(line.line, c.lines[i].second) << c.text;
                // Ties the two ways of counting together: a record's position in the running count
                // is the fragment's start plus its offset in the text.
                EXPECT_EQ(line.position, first.position + line.offset) << c.text;
            }
        }
    }

    TEST(Scanner, diagnosesAtTheSpanOfTheOffendingText)
    {
        struct Case
        {
            const char* text;
            int mask;
            const char* message;
            uint32_t start, end;  // relative to the fragment's start
        };
        const std::vector<Case> cases = {
            {"a=<b", Syntax::NEW, "$Unknown_symbol", 1, 3},
            {"a=>b", Syntax::PROPERTY, "$Unknown_symbol", 1, 3},
            {"x \r", Syntax::NEW, "$Unknown_symbol", 2, 3},
            {"x `", Syntax::NEW, "$Unknown_symbol", 2, 3},
            {"/* // */ y", Syntax::NEW, "$Comment_not_closed", 3, 10},
            {"/* never closed", Syntax::NEW, "$Comment_not_closed", 14, 15},
            {"2147483648", Syntax::NEW, "$Number_is_too_large._Limit_is_2147483647.", 0, 10},
        };
        for (const Case& c : cases) {
            RecordingBuilder builder;
            scan(c.text, c.mask, builder);
            ASSERT_EQ(builder.errors.size(), 1u) << c.text;
            // The start comes from the first line record and not from a token, because the cases
            // with an unclosed comment produce no token at all.
            uint32_t base = builder.lines[0].position;
            EXPECT_EQ(builder.errors[0].message, c.message) << c.text;
            EXPECT_EQ(builder.errors[0].span.start - base, c.start) << c.text;
            EXPECT_EQ(builder.errors[0].span.end - base, c.end) << c.text;
        }
    }

    // If the scanner stayed in its comment mode after the first text, "c" would be swallowed as
    // comment text and the second scan would return nothing. Separate builders keep the expected
    // error of the first scan out of the second check.
    TEST(Scanner, anUnclosedCommentLeavesTheNextTextInNormalScanning)
    {
        RecordingBuilder first, second;
        scan("a /* b", Syntax::NEW, first);
        std::vector<Token> tokens = scan("c", Syntax::NEW, second);
        EXPECT_EQ(valuesOf(tokens), std::vector<std::string>{"c"});
        EXPECT_TRUE(second.errors.empty());
    }

    TEST(Scanner, numbersBeyondIntAreDiagnosedNotWrapped)
    {
        RecordingBuilder builder;
        // Twenty nines exceed even an unsigned 64-bit integer, so a wider accumulator without a
        // limit would wrap as well. The value is held at 2147483647, one error is reported however
        // many digits are too many, and scanning goes on to the 5.
        std::vector<Token> tokens = scan("99999999999999999999 5", Syntax::NEW, builder);
        EXPECT_EQ(valuesOf(tokens), (std::vector<std::string>{"2147483647", "5"}));
        EXPECT_EQ(builder.errors.size(), 1u);
    }

    TEST(Scanner, cutsIdentifiersAt4000Characters)
    {
        RecordingBuilder builder;
        std::string name(4001, 'a');
        // Index 3999 is the last character that is kept. Being the only 'b', it shows a cut made
        // one character too early.
        name[3999] = 'b';
        std::vector<Token> tokens = scan(name + " c", Syntax::NEW, builder);
        ASSERT_EQ(builder.errors.size(), 1u);
        EXPECT_EQ(builder.errors[0].message, "$Identifier_is_too_long._Limit_length_is_4000.");
        EXPECT_EQ(valuesOf(tokens), (std::vector<std::string>{name.substr(0, 4000), "c"}));
        // The value is cut but the span is not: it still covers all 4001 characters, so the
        // positions of later tokens stay right.
        EXPECT_EQ(tokens[0].span.end - tokens[0].span.start, 4001u);

        RecordingBuilder exact;
        // Exactly 4000 characters is still within the limit, so the error starts at 4001.
        scan(std::string(4000, 'x'), Syntax::NEW, exact);
        EXPECT_TRUE(exact.errors.empty());
    }

    TEST(Scanner, fragmentsAdvanceTheRunningPositionByOne)
    {
        RecordingBuilder first, second;
        std::vector<Token> a = scan("abc", Syntax::NEW, first);
        std::vector<Token> b = scan("d", Syntax::NEW, second);
        // If "abc" covers p to p + 3, d starts at p + 4. The extra one keeps the end of one
        // fragment distinct from the start of the next.
        EXPECT_EQ(b[0].span.start, a[0].span.end + 1);
        EXPECT_EQ(second.lines[0].position, b[0].span.start);
    }

    TEST(Keywords, lookupMatchesWholeWordsOnly)
    {
        // Every keyword with the token and the syntax mask it carries.
        const Keyword table[] = {
            {"and", T_KW_AND, 7}, {"or", T_KW_OR, 7}, {"not", T_KW_NOT, 7},
            {"imply", T_KW_IMPLY, 7}, {"forall", T_FORALL, 6}, {"exists", T_EXISTS, 6},
            {"deadlock", T_DEADLOCK, 4}, {"control", T_CONTROL, 20}, {"bool", T_BOOL, 3},
            {"chan", T_CHAN, 3}, {"clock", T_CLOCK, 3}, {"void", T_VOID, 3},
            {"const", T_CONST, 3}, {"urgent", T_URGENT, 3}, {"broadcast", T_BROADCAST, 3},
            {"commit", T_COMMIT, 3}, {"process", T_PROCESS, 3}, {"state", T_STATE, 3},
            {"init", T_INIT, 3}, {"trans", T_TRANS, 3}, {"guard", T_GUARD, 3},
            {"sync", T_SYNC, 3}, {"assign", T_ASSIGN, 3}, {"system", T_SYSTEM, 3},
            {"priority", T_PRIORITY, 3}, {"select", T_SELECT, 2}, {"typedef", T_TYPEDEF, 2},
            {"struct", T_STRUCT, 2}, {"meta", T_META, 2}, {"progress", T_PROGRESS, 2},
            {"before_update", T_BEFORE, 2}, {"after_update", T_AFTER, 2}, {"for", T_FOR, 2},
            {"while", T_WHILE, 2}, {"do", T_DO, 2}, {"if", T_IF, 2},
            {"else", T_ELSE, 2}, {"return", T_RETURN, 2}, {"default", T_DEFAULT, 2},
            {"int", T_INT, 7}, {"scalar", T_SCALAR, 7}, {"true", T_TRUE, 7},
            {"false", T_FALSE, 7},
        };
        for (const Keyword& expected : table) {
            // The entry holds what the table says, which is not always the token a scan returns:
            // "const" has T_CONST here, but scanning it under OLD is expected to give T_OLDCONST.
            const Keyword* entry = Keywords::lookup(expected.name, std::strlen(expected.name));
            ASSERT_NE(entry, nullptr) << expected.name;
            EXPECT_STREQ(entry->name, expected.name);
            EXPECT_EQ(entry->token, expected.token) << expected.name;
            EXPECT_EQ(entry->mask, expected.mask) << expected.name;
        }
        // Words that are statements elsewhere are names here.
        for (const char* word : {"break", "continue", "switch", "case", "E", "A", "U", "W"}) {
            EXPECT_EQ(Keywords::lookup(word, std::strlen(word)), nullptr) << word;
        }
        // "integer" begins with a keyword and "in" is the beginning of one; neither may match, so
        // both length and text have to agree.
        EXPECT_EQ(Keywords::lookup("integer", 7), nullptr);
        EXPECT_EQ(Keywords::lookup("in", 2), nullptr);
        EXPECT_EQ(Keywords::lookup("a", 1), nullptr);
        // The length argument decides where the word ends, not a terminating zero, so a word can
        // be looked up in place within a longer text.
        EXPECT_NE(Keywords::lookup("intx", 3), nullptr);  // the first three characters
    }

    TEST(Keywords, isKeywordLooksAtTheMaskOnly)
    {
        // The mask 20 of "control" is 16 + 4 and shares just the 4 with 5, so one common bit is
        // enough. "select" with 2 shares none. This differs from scanning, where "control" is
        // expected as T_ID even in a property.
        EXPECT_TRUE(isKeyword("control", 5));
        EXPECT_FALSE(isKeyword("select", 5));
        EXPECT_TRUE(isKeyword("int", 5));
        EXPECT_TRUE(isKeyword("deadlock", 5));
        EXPECT_FALSE(isKeyword("deadlock", 3));
        // A word without an entry is no keyword under any mask, even with all three low bits set.
        EXPECT_FALSE(isKeyword("x", 7));
    }

    // Random texts scanned by the scanner and by a plain longest-match
    // reference written from the rule table: the first longest rule wins,
    // comments and blanks are skipped, newlines are tokens only in property
    // lists.
    struct Lexeme
    {
        int token;
        std::string value;
        bool operator==(const Lexeme& o) const { return token == o.token && value == o.value; }
    };

    std::ostream& operator<<(std::ostream& out, const Lexeme& l)
    {
        return out << l.token << (l.value.empty() ? "" : ":" + l.value);
    }

    // The fixed texts of the rule table in row order, with their tokens.
    // T_ERROR stands for the rows that depend on the syntax ("=<", "=>").
    struct Fixed
    {
        const char* text;
        int token;
    };
    // Length goes before order: in "x-->y" the last row "-->" with 3 characters beats "--" with 2,
    // although it is listed later. Order counts between rules that match equally much, as with "A"
    // and the identifier rule.
    const std::vector<Fixed> fixedTexts = {
        {".", '.'}, {",", ','}, {";", ';'}, {":", ':'}, {"{", '{'}, {"}", '}'}, {"[", '['},
        {"]", ']'}, {"(", '('}, {")", ')'}, {"?", '?'}, {"'", '\''}, {"!", T_EXCLAM},
        {"->", T_ARROW}, {"-u->", T_UNCONTROL_ARROW}, {"=", T_ASSIGNMENT}, {":=", T_ASSIGNMENT},
        {"+=", T_ASSPLUS}, {"-=", T_ASSMINUS}, {"*=", T_ASSMULT}, {"/=", T_ASSDIV},
        {"%=", T_ASSMOD}, {"|=", T_ASSOR}, {"&=", T_ASSAND}, {"^=", T_ASSXOR},
        {"<<=", T_ASSLSHIFT}, {">>=", T_ASSRSHIFT}, {"<?", T_MIN}, {">?", T_MAX},
        {"+", T_PLUS}, {"-", T_MINUS}, {"*", T_MULT}, {"/", T_DIV}, {"%", T_MOD}, {"|", T_OR},
        {"&", '&'}, {"^", T_XOR}, {"<<", T_LSHIFT}, {">>", T_RSHIFT}, {"||", T_BOOL_OR},
        {"&&", T_BOOL_AND}, {"<=", T_LEQ}, {">=", T_GEQ}, {"=<", T_LEQ}, {"=>", T_GEQ},
        {"<", T_LT}, {">", T_GT}, {"==", T_EQ}, {"!=", T_NEQ}, {"++", T_INCREMENT},
        {"--", T_DECREMENT}, {"A", 'A'}, {"U", 'U'}, {"W", 'W'}, {"A<>", T_AF}, {"A[]", T_AG},
        {"E<>", T_EF}, {"E[]", T_EG}, {"-->", T_LEADSTO},
    };

    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold.
    bool idStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    bool idChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
    }

    std::vector<Lexeme> reference(const std::string& s, int mask)
    {
        std::vector<Lexeme> out;
        size_t i = 0;
        const size_t n = s.size();
        auto newlines = [&]() {
            if ((mask & Syntax::PROPERTY) != 0) {
                out.push_back({'\n', ""});
            }
        };
        while (i < n) {
            if (s.compare(i, 2, "/*") == 0) {
                // Rows before it cannot match "/*" any longer: only "/" and
                // "/=" start with '/', and "//" needs a second '/'.
                i += 2;
                while (i < n && s.compare(i, 2, "*/") != 0) {
                    if (s.compare(i, 2, "//") == 0) {
                        while (i < n && s[i] != '\n') {
                            ++i;
                        }
                    } else {
                        ++i;
                    }
                }
                if (i >= n) {
                    return out;  // not closed: the text ends
                }
                i += 2;
                continue;
            }
            size_t best = 0;
            Lexeme lexeme{0, ""};
            bool skip = false, lineRun = false;
            auto offer = [&](size_t length, Lexeme l, bool skipped, bool lines = false) {
                if (length > best) {
                    best = length;
                    lexeme = l;
                    skip = skipped;
                    lineRun = lines;
                }
            };
            if (s[i] == '\\') {
                size_t j = i + 1;
                while (j < n && (s[j] == ' ' || s[j] == '\t')) {
                    ++j;
                }
                if (j < n && s[j] == '\n') {
                    offer(j + 1 - i, {}, true);
                }
            }
            if (s.compare(i, 2, "//") == 0) {
                size_t j = i;
                while (j < n && s[j] != '\n') {
                    ++j;
                }
                offer(j - i, {}, true);
            }
            {
                size_t j = i;
                while (j < n && (s[j] == ' ' || s[j] == '\t')) {
                    ++j;
                }
                offer(j - i, {}, true);
                j = i;
                while (j < n && s[j] == '\n') {
                    ++j;
                }
                // The lines flag marks a run that counts as one newline token whatever its length,
                // so "\n\n\n" and "\n" look alike in a property list.
                offer(j - i, {}, true, true);
                j = i;
                while (j + 1 < n && s[j] == '\r' && s[j + 1] == '\n') {
                    j += 2;
                }
                offer(j - i, {}, true, true);
            }
            // In "a--->b" the text after a starts with "--" but not with "-->", since its third
            // character is '-'. So T_DECREMENT is taken first and "->" remains for T_ARROW.
            for (const Fixed& f : fixedTexts) {
                size_t length = std::char_traits<char>::length(f.text);
                if (s.compare(i, length, f.text) == 0) {
                    int token = f.token;
                    if (f.text[0] == '=' && (f.text[1] == '<' || f.text[1] == '>')
                        && (mask & Syntax::OLD) == 0) {
                        token = T_ERROR;
                    }
                    offer(length, {token, ""}, false);
                }
            }
            if (idStart(s[i])) {
                size_t j = i + 1;
                while (j < n && idChar(s[j])) {
                    ++j;
                }
                offer(j - i, {T_ID, s.substr(i, j - i)}, false);
            }
            // Digits end at the first other character, so "0x10" is the number 0 followed by the
            // identifier x10. Going through a number also drops leading zeros: "007" has the value
            // "7".
            if (std::isdigit(static_cast<unsigned char>(s[i]))) {
                size_t j = i;
                long long value = 0;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    // For "2147483648" the last step computes 214748364 * 10 + 8 and cuts it to
                    // 2147483647, the same value the scanner is expected to return along with its
                    // error.
                    value = std::min<long long>(value * 10 + (s[j] - '0'), INT_MAX);
                    ++j;
                }
                offer(j - i, {T_NAT, std::to_string(value)}, false);
            }
            if (s[i] != '\n') {
                offer(1, {T_ERROR, ""}, false);
            }
            i += best;
            // A line run also has skip set, so it must be tested first; otherwise no newline token
            // would ever be added.
            if (lineRun) {
                newlines();
            } else if (!skip) {
                out.push_back(lexeme);
            }
        }
        return out;
    }

    std::vector<Lexeme> scanned(const std::string& text, int mask)
    {
        RecordingBuilder builder;
        std::vector<Lexeme> out;
        // Goes through scan, so the random texts get the same setup and teardown as the fixed
        // cases.
        for (const Token& t : scan(text, mask, builder)) {
            out.push_back({t.token, t.value});
        }
        return out;
    }

    TEST(Scanner, agreesWithALongestMatchReferenceOnRandomTexts)
    {
        // Pieces that meet in many ways: operator prefixes, the path-formula
        // letters, comment and line-joining marks, and whole
        // operators so that their neighbours are tried. The letters form no keyword.
        const std::vector<std::string> pieces = {
            "A", "E", "U", "W", "u", "x", "b9", "_#", "$", "0", "12", "<", ">", "[", "]", "-",
            "=", ":", "!", "+", "*", "/", "%", "|", "&", "^", "?", "'", ".", ",", ";", "{",
            "}", "(", ")", " ", "\t", "\n", "\r", "\\", "@", "-u->", "-->", "<<=", ">>=", "A<>",
            "A[]", "E[]", "E<>", "/*", "*/", "//", "\r\n", "=<", "=>", "&&", "||", "\\ \n"};
        std::mt19937 random(20261219);
        const int masks[] = {Syntax::OLD, Syntax::NEW, Syntax::PROPERTY};
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const int length = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < length; ++k) {
                // Pieces are joined without a separator, so neighbours can merge into something
                // new: "A", "<" and ">" become "A<>", "/" and "*" open a comment, and "x" and "12"
                // form one name.
                text += pieces[random() % pieces.size()];
            }
            const int mask = masks[round % 3];
            // ASSERT stops at the first difference and prints the mask and the text, which are all
            // that is needed to turn the failure into a fixed case.
            ASSERT_EQ(scanned(text, mask), reference(text, mask)) << "mask " << mask << " text [" << text << "]";
        }
    }
}
