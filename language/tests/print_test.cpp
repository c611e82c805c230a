/*
 * Checks the text that expressions and types print, and that expression text carries no more
 * parentheses than needed. A fixture supplies int variables in one scope and short factories, from
 * which the table-driven tests build trees and compare toString with fixed strings. The last test
 * needs no fixed strings: it prints random trees, parses the text with a small independent reader
 * over the same scope, and demands an equal tree. It then drops each pair of parentheses in turn
 * and demands that the shorter text no longer reads as that tree.
 */
#include "language/expression.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

using namespace VOSK;
using namespace VOSK::Constants;

namespace
{
    // The test framework builds a new fixture for each test, so a symbol that one test adds to the
    // scope does not reach another.
    struct Printing : public ::testing::Test
    {
        // Members are initialised in the order they are declared, and var uses both scope and
        // intType. These two must therefore stay above the variables built with it.
        frame_t scope = frame_t::createFrame();
        type_t intType = type_t::createPrimitive(INT);
        expression_t a = var("a"), b = var("b"), c = var("c"), i = var("i"), x = var("x"), y = var("y");

        // Adds a new symbol to the scope on each call and wraps it in an identifier. An empty
        // type, the default, stands for int, so only the tests that care about types pass one.
        expression_t var(const std::string& name, type_t type = type_t())
        {
            return expression_t::createIdentifier(scope.addSymbol(name, type.empty() ? intType : type));
        }
        static expression_t bin(kind_t k, expression_t l, expression_t r) { return expression_t::createBinary(k, l, r); }
        static expression_t un(kind_t k, expression_t e) { return expression_t::createUnary(k, e); }
        static expression_t ite(expression_t p, expression_t q, expression_t r)
        {
            return expression_t::createTernary(INLINE_IF, p, q, r);
        }
        static expression_t num(int v) { return expression_t::createConstant(v); }
        // The first part is the function and the rest are its arguments, so a single part prints
        // as "f()".
        static expression_t call(std::vector<expression_t> parts)
        {
            return expression_t::createNary(FUNCTION_CALL, parts);
        }
        static expression_t list(std::vector<expression_t> parts) { return expression_t::createNary(LIST, parts); }
    };
}

TEST_F(Printing, MinimalParentheses)
{
    expression_t f = var("f");
    // An operand is bracketed when it binds more loosely than its parent, or equally tightly on
    // the right-hand side. So MINUS(MINUS(a, b), c) prints "a - b - c" but MINUS(a, MINUS(b, c))
    // prints "a - (b - c)". The same rule brackets the right side of a chained assignment, and a
    // list is bracketed whenever it is an operand of a binary operator.
    struct { expression_t e; const char* text; } cases[] = {
        {un(UNARY_MINUS, bin(PLUS, a, b)), "-(a + b)"},
        {un(NOT, bin(AND, a, b)), "!(a && b)"},
        {bin(ARRAY, bin(PLUS, a, b), i), "(a + b)[i]"},
        {un(POST_INCREMENT, bin(PLUS, a, b)), "(a + b)++"},
        {un(PRE_DECREMENT, bin(PLUS, a, b)), "--(a + b)"},
        {un(UNARY_MINUS, bin(ARRAY, a, i)), "-a[i]"},
        {un(NOT, call({f, x})), "!f(x)"},
        {un(NOT, un(NOT, a)), "!!a"},
        // A leading minus under a unary minus is bracketed: "--a" is a decrement.
        {un(UNARY_MINUS, un(UNARY_MINUS, a)), "-(-a)"},
        {un(UNARY_MINUS, un(PRE_DECREMENT, a)), "-(--a)"},
        {un(UNARY_MINUS, num(-3)), "-(-3)"},
        {un(UNARY_MINUS, num(3)), "-3"},
        {un(UNARY_MINUS, un(NOT, a)), "-!a"},
        {un(PRE_DECREMENT, un(UNARY_MINUS, a)), "--(-a)"},
        {bin(MINUS, a, un(UNARY_MINUS, b)), "a - -b"},
        {bin(MULT, a, bin(PLUS, b, c)), "a * (b + c)"},
        {bin(PLUS, bin(MULT, a, b), c), "a * b + c"},
        {bin(AND, a, bin(OR, b, c)), "a && (b || c)"},
        {bin(AND, bin(OR, a, b), c), "(a || b) && c"},
        {bin(MINUS, bin(MINUS, a, b), c), "a - b - c"},
        {bin(MINUS, a, bin(MINUS, b, c)), "a - (b - c)"},
        {bin(ASSIGN, a, bin(ASSIGN, b, c)), "a = (b = c)"},
        {bin(ASSIGN, a, bin(PLUS, b, c)), "a = b + c"},
        {bin(PLUS, a, list({num(1)})), "a + ({ 1 })"},
        {bin(PLUS, list({num(1)}), a), "({ 1 }) + a"},
        {bin(LT, bin(LEFT_SHIFT, a, num(2)), bin(MIN, b, c)), "a << 2 < b <? c"},
        {bin(MIN, bin(LT, a, b), c), "(a < b) <? c"},
        {bin(BIT_OR, bin(BIT_XOR, a, b), bin(BIT_AND, b, c)), "a ^ b | b & c"},
        {bin(EQ, bin(LE, a, b), bin(NEQ, b, c)), "a <= b == (b != c)"},
        {bin(MOD, bin(DIV, a, b), num(-3)), "a / b % -3"},
        {bin(ARRAY, bin(ARRAY, a, i), bin(PLUS, i, num(1))), "a[i][i + 1]"},
    };
    for (const auto& t : cases)
    {
        // One side is a std::string, so the comparison is by content and not by pointer.
        EXPECT_EQ(t.text, t.e.toString()) << t.text;
    }
}

TEST_F(Printing, InlineIf)
{
    // A nested inline if is bracketed in all three places, although the last would read the same
    // without it. Assignments and commas in the branches are bracketed too, while a comparison as
    // the condition is not. As the right side of an assignment the whole inline if stays bare.
    struct { expression_t e; const char* text; } cases[] = {
        {ite(bin(LT, a, b), x, y), "a < b ? x : y"},
        {ite(ite(a, b, c), x, y), "(a ? b : c) ? x : y"},
        {ite(a, ite(b, x, y), c), "a ? (b ? x : y) : c"},
        {ite(a, b, ite(c, x, y)), "a ? b : (c ? x : y)"},
        {ite(a, bin(ASSIGN, x, b), bin(COMMA, x, y)), "a ? (x = b) : (x, y)"},
        {bin(PLUS, ite(a, b, c), num(1)), "(a ? b : c) + 1"},
        {bin(ASSIGN, x, ite(a, b, c)), "x = a ? b : c"},
    };
    for (const auto& t : cases)
    {
        EXPECT_EQ(t.text, t.e.toString()) << t.text;
    }
}

TEST_F(Printing, OtherForms)
{
    // The quantifiers print the type of their bound symbol along with its name, so this range and
    // its bounds 0 and 3 turn up in the expected texts of FORALL and EXISTS.
    symbol_t boundSymbol = scope.addSymbol(
        "k", type_t::createRange(intType, expression_t::createConstant(0), expression_t::createConstant(3)));
    expression_t k = expression_t::createIdentifier(boundSymbol);
    expression_t chan = var("ch", type_t::createPrimitive(CHANNEL));
    expression_t f = var("f");
    expression_t rate = un(RATE, x);
    // A sync prints "?" for 0, "!" for 1 and no mark for another value such as 5. UNTIL,
    // WEAK_UNTIL and CONTROL end in a blank, which is part of the expected text. The smallest int
    // is written as a subtraction because 2147483648 does not fit an int literal. An empty
    // expression prints as empty text.
    struct { expression_t e; const char* text; } cases[] = {
        {call({f}), "f()"},
        {call({f, a, bin(PLUS, b, c)}), "f(a, b + c)"},
        {rate, "x'"},
        {bin(EQ, rate, num(2)), "x' == 2"},
        {expression_t::createSync(chan, 0), "ch?"},
        {expression_t::createSync(chan, 1), "ch!"},
        {expression_t::createSync(chan, 5), "ch"},
        {expression_t::createDeadlock(), "deadlock"},
        {list({num(1), num(2), num(3)}), "{ 1, 2, 3 }"},
        {list({list({num(1)}), num(-2)}), "{ { 1 }, -2 }"},
        {bin(COMMA, bin(ASSIGN, a, num(1)), bin(ASSIGN_PLUS, b, num(2))), "a = 1, b += 2"},
        {un(EF, bin(GT, a, num(1))), "E<> a > 1"},
        {un(EG, a), "E[] a"},
        {un(AF, a), "A<> a"},
        {un(AG, un(NOT, expression_t::createDeadlock())), "A[] !deadlock"},
        {bin(LEADSTO, a, b), "a --> b"},
        {bin(UNTIL, a, b), "A[a U b] "},
        {bin(WEAK_UNTIL, a, b), "A[a W b] "},
        {un(CONTROL, un(AF, a)), "control (A<> a) "},
        {bin(FORALL, k, bin(GE, k, num(0))), "forall (k:(range (int) \"0\" \"3\")) k >= 0"},
        {bin(EXISTS, k, bin(EQ, a, k)), "exists (k:(range (int) \"0\" \"3\")) a == k"},
        {num(-2147483647 - 1), "-2147483648"},
        {expression_t(), ""},
    };
    for (const auto& t : cases)
    {
        EXPECT_EQ(t.text, t.e.toString()) << t.text;
    }
}

TEST_F(Printing, OperatorTexts)
{
    // Each text includes the blanks around the operator, so it can be put between "a" and "b" as
    // it is. ASSIGN is left out because its text changes with the flag and is checked below.
    struct { kind_t kind; const char* op; } ops[] = {
        {PLUS, " + "}, {MINUS, " - "}, {MULT, " * "}, {DIV, " / "}, {MOD, " % "},
        {BIT_AND, " & "}, {BIT_OR, " | "}, {BIT_XOR, " ^ "}, {LEFT_SHIFT, " << "}, {RIGHT_SHIFT, " >> "},
        {AND, " && "}, {OR, " || "}, {MIN, " <? "}, {MAX, " >? "},
        {LT, " < "}, {LE, " <= "}, {EQ, " == "}, {NEQ, " != "}, {GE, " >= "}, {GT, " > "},
        {ASSIGN_PLUS, " += "}, {ASSIGN_MINUS, " -= "}, {ASSIGN_DIV, " /= "}, {ASSIGN_MOD, " %= "},
        {ASSIGN_MULT, " *= "}, {ASSIGN_AND, " &= "}, {ASSIGN_OR, " |= "}, {ASSIGN_XOR, " ^= "},
        {ASSIGN_LEFT_SHIFT, " <<= "}, {ASSIGN_RIGHT_SHIFT, " >>= "},
    };
    for (const auto& o : ops)
    {
        expression_t e = bin(o.kind, a, b);
        EXPECT_EQ(std::string("a") + o.op + "b", e.toString(false));
        EXPECT_EQ(e.toString(false), e.toString(true));  // only ASSIGN depends on the syntax
    }
    expression_t assign = bin(ASSIGN, x, num(1));
    EXPECT_EQ("x = 1", assign.toString(false));
    EXPECT_EQ("x := 1", assign.toString(true));
    // The flag reaches nested assignments.
    expression_t nested = bin(COMMA, assign, call({var("f"), bin(ASSIGN, y, x)}));
    EXPECT_EQ("x := 1, f(y := x)", nested.toString(true));

    std::ostringstream out;
    // Streaming gives the same text as toString(false), with "=" for the assignment.
    out << assign;
    EXPECT_EQ("x = 1", out.str());
}

TEST_F(Printing, DotNamesMembersOfRecordsAndProcesses)
{
    type_t rec = type_t::createRecord({intType, type_t::createPrimitive(BOOL)}, {"lo", "hi"});
    // A dot stores an index, and the name is looked up in the type of its left operand. Here the
    // record sits under a label and a constant prefix, so the lookup has to see through both to
    // turn index 1 into "hi".
    expression_t r = var("r", type_t::createLabel(rec, "R").createPrefix(CONSTANT));
    // For a process the names come from the symbols of its frame, so index 0 is the first symbol
    // added, L0.
    frame_t procScope = frame_t::createFrame();
    procScope.addSymbol("L0", type_t::createPrimitive(LOCATION));
    expression_t p = var("P", type_t::createProcess(procScope));
    EXPECT_EQ("r.hi", expression_t::createDot(r, 1).toString());
    EXPECT_EQ("P.L0", expression_t::createDot(p, 0).toString());
    expression_t arr = var("rs", type_t::createArray(rec, intType));
    expression_t element = bin(ARRAY, arr, i);
    // The type is set by hand because bin passes none, and the dot needs a record type on its left
    // to find "lo".
    element.setType(rec);
    EXPECT_EQ("rs[i].lo", expression_t::createDot(element, 0).toString());
    // Not a record or process: nothing at all.
    EXPECT_EQ("", expression_t::createDot(a, 0).toString());
    EXPECT_EQ("1 + ", bin(PLUS, num(1), expression_t::createDot(a, 0)).toString());
}

TEST_F(Printing, StrangeKindFailsWithoutPartialText)
{
    expression_t strange = expression_t::createUnary(static_cast<kind_t>(600), a);
    // The unknown kind stands alone, as a right operand, as a call argument and under a path
    // quantifier. In each place the exception must leave toString, so the caller gets no
    // half-built string.
    struct { expression_t e; } cases[] = {
        {strange},
        {bin(PLUS, a, strange)},
        {call({var("f"), a, strange})},
        {un(AG, strange)},
    };
    for (const auto& t : cases)
    {
        try
        {
            t.e.toString();
            FAIL() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ("Strange expression", e.what());
        }
    }
    EXPECT_THROW(expression_t::getPrecedence(static_cast<kind_t>(524)), std::runtime_error);
    EXPECT_EQ(110, expression_t::getPrecedence(FUNCTION_CALL));
    // The precedence of a list lies below that of the other kinds checked here, which fits the
    // brackets that MinimalParentheses expects around a list operand.
    EXPECT_EQ(-1, expression_t::getPrecedence(LIST));
    EXPECT_EQ(0, expression_t::getPrecedence(SYNC));
}

TEST(TypePrinting, Forms)
{
    type_t intType = type_t::createPrimitive(INT);
    type_t range = type_t::createRange(intType, expression_t::createConstant(1), expression_t::createConstant(5));
    type_t rec = type_t::createRecord({intType, type_t::createPrimitive(BOOL)}, {"a", "b"});
    // An empty type prints as a bare "unknown", while the UNKNOWN primitive is bracketed like
    // other types. The prefix applied last is outermost: URGENT and then BROADCAST gives
    // "(broadcast (urgent (channel)))". Bounds that hold an expression are quoted and empty ones
    // print as "(unknown)". A kind the printer has no word for shows as "type" with its number.
    struct { type_t t; const char* text; } cases[] = {
        {type_t(), "unknown"},
        {type_t::createPrimitive(UNKNOWN), "(unknown)"},
        {range, "(range (int) \"1\" \"5\")"},
        {rec, "(struct a:(int) b:(bool))"},
        {type_t::createPrimitive(CHANNEL).createPrefix(URGENT).createPrefix(BROADCAST),
         "(broadcast (urgent (channel)))"},
        {type_t::createLabel(intType, "T"), "(label T:(int))"},
        {type_t::createTypeDef("T", intType), "(def T:(int))"},
        {type_t::createArray(intType, range), "(array (int) (range (int) \"1\" \"5\"))"},
        {type_t::createFunction(type_t::createPrimitive(VOID_TYPE), {intType.createPrefix(REF)}, {"x"}),
         "(function (void) x:(ref (int)))"},
        {type_t::createPrimitive(RATE_INVARIANT), "(type(610))"},
        {type_t::createProcessSet(type_t::createRecord({}, {})), "(type(660))"},
        {intType.createPrefix(META), "(type(662) (int))"},
        {type_t::createArray(type_t(), type_t()), "(array unknown unknown)"},
        {type_t::createRange(intType, expression_t(), expression_t()), "(range (int) (unknown) (unknown))"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text, c.t.toString());
    }
    std::ostringstream out;
    out << rec;
    EXPECT_EQ("(struct a:(int) b:(bool))", out.str());
}

namespace
{
    // Reads back the printer's text of binary operators, unary minus, not,
    // names and parentheses, with the precedences of the language and
    // left-associative chains.
    class ReferenceReader
    {
    public:
        // The text is kept by reference, so the string must outlive the reader. The caller below
        // reads at once from a local string that stays in scope.
        ReferenceReader(const std::string& text, const frame_t& scope) : text(text), scope(scope) {}

        // Succeeds only if the whole text is used up. Leftover characters give an empty
        // expression, the same result as a syntax error, so callers have one failure to test for.
        expression_t read()
        {
            expression_t e = readBinary(0);
            return pos == text.size() ? e : expression_t();
        }

    private:
        const std::string& text;
        frame_t scope;
        size_t pos = 0;

        struct op_t { const char* text; kind_t kind; };

        void skip() { while (pos < text.size() && text[pos] == ' ') ++pos; }

        // Finds the operator at the current place and skips only the blanks before it. The
        // operator itself stays unread, so a caller that finds its precedence too low can leave it
        // for an outer level.
        bool binary(op_t& out)
        {
            // The first match wins, so the two-character operators must come before their
            // one-character beginnings. With "<" ahead of "<<", the text "a << b" would be read as
            // a comparison with a broken right side.
            static const op_t ops[] = {
                {"<<", LEFT_SHIFT}, {">>", RIGHT_SHIFT}, {"<?", MIN}, {">?", MAX}, {"<=", LE}, {">=", GE},
                {"==", EQ}, {"!=", NEQ}, {"&&", AND}, {"||", OR}, {"+", PLUS}, {"-", MINUS}, {"*", MULT},
                {"/", DIV}, {"%", MOD}, {"&", BIT_AND}, {"|", BIT_OR}, {"^", BIT_XOR}, {"<", LT}, {">", GT},
            };
            skip();
            for (const op_t& o : ops)
            {
                if (text.compare(pos, std::strlen(o.text), o.text) == 0)
                {
                    out = o;
                    return true;
                }
            }
            return false;
        }

        // Reads a chain of operators whose precedence is at least minimum. The right operand is
        // read with a minimum one higher, which makes equal operators group to the left: in "a - b
        // - c" the inner call returns b at the second minus, the loop builds (a - b), and c is
        // then subtracted from that.
        expression_t readBinary(int minimum)
        {
            expression_t left = readUnary();
            op_t op;
            // The order of the tests matters: op is filled only when binary returns true, and its
            // precedence is read after that.
            while (!left.empty() && binary(op) && expression_t::getPrecedence(op.kind) >= minimum)
            {
                pos += std::strlen(op.text);
                expression_t right = readBinary(expression_t::getPrecedence(op.kind) + 1);
                if (right.empty()) return right;
                left = expression_t::createBinary(op.kind, left, right);
            }
            return left;
        }

        // Reads one operand: a name, a bracketed expression, or a minus or not applied to another
        // operand. The sign takes just the next operand, so "-a * b" reads as (-a) * b.
        expression_t readUnary()
        {
            skip();
            if (pos >= text.size()) return expression_t();
            char ch = text[pos++];
            // The first minus is already consumed, so this sees "--a" but not "a - -b", where a
            // blank separates the two. Refusing it is what makes the brackets of "-(-a)" count as
            // needed.
            if (ch == '-' && pos < text.size() && text[pos] == '-') return expression_t();  // a decrement
            if (ch == '-' || ch == '!')
            {
                expression_t operand = readUnary();
                return operand.empty() ? operand : expression_t::createUnary(ch == '-' ? UNARY_MINUS : NOT, operand);
            }
            if (ch == '(')
            {
                // Inside brackets the minimum starts again at 0, so even the loosest operator is
                // accepted up to the closing bracket.
                expression_t inner = readBinary(0);
                skip();
                if (pos >= text.size() || text[pos] != ')') return expression_t();
                ++pos;
                return inner;
            }
            symbol_t s;
            // Names are a single character, as the fixture's variables are. Resolving them in the
            // scope of the printed tree gives the same symbols, so the two trees can compare
            // equal.
            if (!scope.resolve(std::string(1, ch), s)) return expression_t();
            return expression_t::createIdentifier(s);
        }
    };

    // The texts with one pair of matching parentheses left out.
    std::vector<std::string> withoutOnePair(const std::string& text)
    {
        std::vector<std::string> result;
        // A stack of the open brackets not yet closed: each ")" belongs to the topmost one. The
        // text must be balanced, since back() on an empty vector is undefined. "((a))" yields two
        // texts, the inner pair being dropped first.
        std::vector<size_t> open;
        for (size_t k = 0; k < text.size(); ++k)
        {
            if (text[k] == '(') open.push_back(k);
            if (text[k] != ')') continue;
            size_t o = open.back();
            open.pop_back();
            std::string shorter = text;
            // The closing bracket goes first. It lies behind the opening one, so index o is still
            // right for the second erase.
            shorter.erase(k, 1);
            shorter.erase(o, 1);
            result.push_back(shorter);
        }
        return result;
    }
}

TEST_F(Printing, RandomTreesReadBackToTheSameTree)
{
    // These are the operators the reader knows. An entry added here needs one in its table as
    // well, and the count of 20 in the random pick has to follow.
    const kind_t binaries[] = {PLUS, MINUS, MULT, DIV, MOD, BIT_AND, BIT_OR, BIT_XOR, LEFT_SHIFT, RIGHT_SHIFT,
                               AND, OR, MIN, MAX, LT, LE, EQ, NEQ, GE, GT};
    const expression_t leaves[] = {a, b, c, i, x, y};
    std::srand(7);
    // A std::function because the lambda calls itself by name. Depth falls by one on each level
    // and a leaf is forced at 0, so the recursion ends. Above that, picks 0 and 1 give a leaf, 2 a
    // minus, 3 a not, and the other six a binary operator.
    std::function<expression_t(int)> build = [&](int depth) -> expression_t {
        int pick = std::rand() % 10;
        if (depth == 0 || pick < 2) return leaves[std::rand() % 6];
        if (pick < 4) return un(pick == 2 ? UNARY_MINUS : NOT, build(depth - 1));
        return bin(binaries[std::rand() % 20], build(depth - 1), build(depth - 1));
    };
    for (int round = 0; round < 2000; ++round)
    {
        expression_t tree = build(5);
        std::string text = tree.toString();
        expression_t back = ReferenceReader(text, scope).read();
        ASSERT_FALSE(back.empty()) << "seed 7 round " << round << ": " << text;
        ASSERT_TRUE(tree.equal(back)) << "seed 7 round " << round << ": " << text << " reads as " << back.toString();
        // Every pair of parentheses is needed: without it the text reads
        // as another tree.
        for (const std::string& shorter : withoutOnePair(text))
        {
            // The shorter text may fail to parse. That gives an empty expression, which has to
            // compare unequal to the tree for the check to pass.
            expression_t other = ReferenceReader(shorter, scope).read();
            ASSERT_FALSE(tree.equal(other)) << "seed 7 round " << round << ": " << text << " needs no pair in "
                                            << shorter;
        }
    }
}
