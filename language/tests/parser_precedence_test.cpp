// Random expression trees against the precedence table: each tree is
// written with the parentheses that the table requires (and a few more),
// parsed, and the callback trace must be the tree's own postorder.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "parse_trace.h"

namespace
{
    // The shapes a tree node can take. "imply" is kept apart from binary because it has no
    // callback of its own: the parser turns it into a negation and a disjunction.
    enum class Form { atom, binary, prefix, postfix, ternary, imply };

    struct Operator
    {
        const char* text;
        int level;           // higher binds tighter
        // Read by render for binary operators only; it decides which of the two operands may have
        // the operator's own level without parentheses.
        bool rightAssoc;
        const char* callback;
    };

    // The table of the language, loosest first.
    const std::vector<Operator> binaries = {
        {"-->", 1, false, "exprBinary(LEADSTO)"},
        {"or", 3, false, "exprBinary(OR)"},
        {"and", 4, false, "exprBinary(AND)"},
        {"=", 6, true, "exprAssignment(ASSIGN)"},
        {":=", 6, true, "exprAssignment(ASSIGN)"},
        {"+=", 6, true, "exprAssignment(ASSIGN_PLUS)"},
        {"<<=", 6, true, "exprAssignment(ASSIGN_LEFT_SHIFT)"},
        {"||", 8, false, "exprBinary(OR)"},
        {"&&", 9, false, "exprBinary(AND)"},
        {"|", 10, false, "exprBinary(BIT_OR)"},
        {"^", 11, false, "exprBinary(BIT_XOR)"},
        {"&", 12, false, "exprBinary(BIT_AND)"},
        {"==", 13, false, "exprBinary(EQ)"},
        {"!=", 13, false, "exprBinary(NEQ)"},
        {"<", 14, false, "exprBinary(LT)"},
        {"<=", 14, false, "exprBinary(LE)"},
        {">=", 14, false, "exprBinary(GE)"},
        {">", 14, false, "exprBinary(GT)"},
        {"<?", 15, false, "exprBinary(MIN)"},
        {">?", 15, false, "exprBinary(MAX)"},
        {"<<", 16, false, "exprBinary(LEFT_SHIFT)"},
        {">>", 16, false, "exprBinary(RIGHT_SHIFT)"},
        {"+", 17, false, "exprBinary(PLUS)"},
        {"-", 17, false, "exprBinary(MINUS)"},
        {"*", 18, false, "exprBinary(MULT)"},
        {"/", 18, false, "exprBinary(DIV)"},
        {"%", 18, false, "exprBinary(MOD)"},
    };
    // Prefix operators sit at three heights: the path quantifiers at 2, "not" at 5 and the symbols
    // at 19. The sum in "- ( a + b )" therefore needs parentheses, 17 being below 19, while "not a
    // + b" negates the whole sum.
    const std::vector<Operator> prefixes = {
        {"E<>", 2, true, "exprUnary(EF)"},
        {"A[]", 2, true, "exprUnary(AG)"},
        {"A<>", 2, true, "exprUnary(AF)"},
        {"E[]", 2, true, "exprUnary(EG)"},
        {"not", 5, true, "exprUnary(NOT)"},
        {"-", 19, true, "exprUnary(MINUS)"},
        {"+", 19, true, "exprUnary(PLUS)"},
        {"!", 19, true, "exprUnary(NOT)"},
        {"++", 19, true, "exprPreIncrement()"},
        {"--", 19, true, "exprPreDecrement()"},
    };
    // The member name is part of the operator text, so ". m" takes a single operand like the
    // others and its callback is fixed.
    const std::vector<Operator> postfixes = {
        {"++", 20, false, "exprPostIncrement()"},
        {"--", 20, false, "exprPostDecrement()"},
        {"'", 20, false, "exprUnary(RATE)"},
        {". m", 20, false, "exprDot(\"m\")"},
    };
    // Higher than any level an operand can be asked for; the strictest demand is 20, from a
    // postfix operator. Atoms are thus never put in parentheses.
    constexpr int atomLevel = 21;
    // Fills the gap in the table between the assignments at 6 and "||" at 8.
    constexpr int ternaryLevel = 7;
    // The same level as "or", so the two group from the left when mixed without parentheses.
    constexpr int implyLevel = 3;

    struct Node
    {
        Form form;
        // Points into one of the tables above, which outlive the trees. It stays null for atoms,
        // ternaries and "imply", and level() must not reach it for those.
        const Operator* op = nullptr;
        std::string atom;
        std::vector<std::unique_ptr<Node>> children;

        int level() const
        {
            switch (form) {
            case Form::atom: return atomLevel;
            case Form::ternary: return ternaryLevel;
            case Form::imply: return implyLevel;
            default: return op->level;
            }
        }
    };

    // The upper bound is inclusive, hence size() - 1, and items must not be empty. The result
    // refers into items: operators are kept by address, while an atom is copied before its local
    // list goes away.
    template <typename T>
    const T& pick(std::mt19937& random, const std::vector<T>& items)
    {
        return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)];
    }

    // The depth limits the recursion: at 0 the choice is forced to an atom without drawing a
    // number. Otherwise, of ten equally likely values, two give an atom, four a binary operator
    // and one each the remaining forms.
    std::unique_ptr<Node> randomTree(std::mt19937& random, int depth)
    {
        auto node = std::make_unique<Node>();
        int choice = depth == 0 ? 0 : std::uniform_int_distribution<int>(0, 9)(random);
        // Each operand is made in its own statement, so the draws happen from left to right and
        // the same seed gives the same tree.
        auto child = [&] { node->children.push_back(randomTree(random, depth - 1)); };
        if (choice <= 1) {
            node->form = Form::atom;
            const std::vector<std::string> atoms = {"a", "b", "c", "x1", "7", "0"};
            node->atom = pick(random, atoms);
        } else if (choice <= 5) {
            node->form = Form::binary;
            node->op = &pick(random, binaries);
            child();
            child();
        } else if (choice == 6) {
            node->form = Form::prefix;
            node->op = &pick(random, prefixes);
            child();
        } else if (choice == 7) {
            node->form = Form::postfix;
            node->op = &pick(random, postfixes);
            child();
        } else if (choice == 8) {
            node->form = Form::ternary;
            child();
            child();
            child();
        } else {
            node->form = Form::imply;
            child();
            child();
        }
        return node;
    }

    std::string render(const Node& node);

    // The child as an operand that needs at least the given level.
    std::string operand(const Node& child, int atLeast)
    {
        // The spaces around operators and parentheses also keep tokens apart: a double negation is
        // written "- - a", which must not be read as a decrement.
        std::string text = render(child);
        return child.level() >= atLeast ? text : "( " + text + " )";
    }

    std::string render(const Node& node)
    {
        const auto& c = node.children;
        switch (node.form) {
        case Form::atom:
            return node.atom;
        case Form::binary: {
            // The side that the operator groups toward may hold its own level, the other side
            // needs one more. For "-" at 17 this gives "a - b - c" for a left-leaning tree but "a
            // - ( b - c )" for a right-leaning one; for "=" it is the reverse, "a = b = c" and "(
            // a = b ) = c".
            int l = node.op->level;
            return operand(*c[0], node.op->rightAssoc ? l + 1 : l) + " " + node.op->text + " "
                   + operand(*c[1], node.op->rightAssoc ? l : l + 1);
        }
        case Form::imply:
            return operand(*c[0], implyLevel) + " imply " + operand(*c[1], implyLevel + 1);
        case Form::prefix:
            return std::string(node.op->text) + " " + operand(*c[0], node.op->level);
        case Form::postfix:
            return operand(*c[0], atomLevel - 1) + " " + node.op->text;
        case Form::ternary:
            // The condition needs level 8, so a ternary there is put in parentheses, while one in
            // the last place is not: "a ? b : c ? d : e". An assignment, at 6, is wrapped in all
            // three places.
            return operand(*c[0], ternaryLevel + 1) + " ? " + operand(*c[1], ternaryLevel) + " : "
                   + operand(*c[2], ternaryLevel);
        }
        return "";
    }

    void postorder(const Node& node, std::vector<std::string>& out)
    {
        const auto& c = node.children;
        switch (node.form) {
        case Form::atom:
            // The first character decides, so "x1" is a name and "7" a number. The cast is needed
            // because isdigit is undefined for negative char values.
            out.push_back(isdigit(static_cast<unsigned char>(node.atom[0]))
                              ? "exprNumber(" + node.atom + ")"
                              : "exprId(\"" + node.atom + "\")");
            return;
        case Form::imply:
            postorder(*c[0], out);
            // "a imply b" is built as "not a or b". The negation has to come before the second
            // operand is visited, while a is still on top of the expression stack.
            out.push_back("exprUnary(NOT)");
            postorder(*c[1], out);
            out.push_back("exprBinary(OR)");
            return;
        case Form::ternary:
            for (const auto& child : c) {
                postorder(*child, out);
            }
            out.push_back("exprInlineIf()");
            return;
        default:
            for (const auto& child : c) {
                postorder(*child, out);
            }
            out.push_back(node.op->callback);
            return;
        }
    }

    TEST(Precedence, randomTreesParseToTheirOwnPostorder)
    {
        // A fixed seed makes a failure repeatable with the same standard library; the
        // distributions may draw differently in another one.
        std::mt19937 random(20261219);
        // The depth runs through 1 to 5, which gives 600 trees of each limit.
        for (int i = 0; i < 3000; ++i) {
            std::unique_ptr<Node> tree = randomTree(random, 1 + i % 5);
            std::string text = render(*tree);
            std::vector<std::string> expected;
            postorder(*tree, expected);
            expected.push_back("property()");

            RecordingBuilder builder;
            // Assertions stop at the first bad tree and print its text. errors[0] is safe to read
            // in the next message, as it is evaluated only when the list is not empty.
            ASSERT_EQ(parsePropertyText(text.c_str(), &builder), 0) << text;
            ASSERT_TRUE(builder.errors.empty()) << text << ": " << builder.errors[0].message;
            // Parentheses make no call of their own, so extra ones cannot hide a wrong grouping:
            // the order of the calls alone reveals it.
            ASSERT_EQ(builder.calls, expected) << "case " << i << ": " << text;
        }
    }
}
