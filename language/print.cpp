// Printing of expressions and types as model text.
#include <ostream>
#include <stdexcept>

#include <boost/format.hpp>

#include "language/expression.h"
#include "language/symbols.h"
#include "language/type.h"

namespace VOSK
{
    using namespace Constants;

    namespace
    {
        // Precedence of an empty operand: never bracketed, printed as "".
        const int32_t kNoOperand = 110;

        // A CONTROL node only heads a property; it is never an operand, so
        // any value prints it right. It sits with the path quantifiers.
        const int32_t kControlPrecedence = 6;

        // The text between the two operands, spaces included, or null for a kind that toString has
        // to lay out in its own switch. COMMA and LEADSTO also have two operands but stay out of
        // this table, because theirs are printed without brackets.
        const char* binaryOperator(kind_t kind, bool old)
        {
            switch (kind)
            {
            case PLUS: return " + ";
            case MINUS: return " - ";
            case MULT: return " * ";
            case DIV: return " / ";
            case MOD: return " % ";
            case BIT_AND: return " & ";
            case BIT_OR: return " | ";
            case BIT_XOR: return " ^ ";
            case LEFT_SHIFT: return " << ";
            case RIGHT_SHIFT: return " >> ";
            case AND: return " && ";
            case OR: return " || ";
            case MIN: return " <? ";
            case MAX: return " >? ";
            case LT: return " < ";
            case LE: return " <= ";
            case EQ: return " == ";
            case NEQ: return " != ";
            case GE: return " >= ";
            case GT: return " > ";
            // The only place where the old syntax changes the printed text; elsewhere the flag is
            // just handed down.
            case ASSIGN: return old ? " := " : " = ";
            case ASSIGN_PLUS: return " += ";
            case ASSIGN_MINUS: return " -= ";
            case ASSIGN_DIV: return " /= ";
            case ASSIGN_MOD: return " %= ";
            case ASSIGN_MULT: return " *= ";
            case ASSIGN_AND: return " &= ";
            case ASSIGN_OR: return " |= ";
            case ASSIGN_XOR: return " ^= ";
            case ASSIGN_LEFT_SHIFT: return " <<= ";
            case ASSIGN_RIGHT_SHIFT: return " >>= ";
            default: return nullptr;
            }
        }

        // An empty handle is caught before its kind is asked for. Its value of 110 lies above the
        // 100 of the tightest operator, so none of the comparisons in toString brackets it.
        int32_t precedenceOf(const expression_t& e)
        {
            return e.empty() ? kNoOperand : e.getPrecedence();
        }
    }

    // A higher number binds tighter. The values are only compared with each other, so a new kind
    // can take any number in a gap, but moving an existing one changes which operands get
    // brackets.
    int32_t expression_t::getPrecedence(kind_t kind)
    {
        switch (kind)
        {
        case IDENTIFIER: case CONSTANT: case DEADLOCK: case FUNCTION_CALL:
            return 110;
        case RATE: case ARRAY: case POST_INCREMENT: case PRE_INCREMENT:
        case POST_DECREMENT: case PRE_DECREMENT: case DOT:
            return 100;
        case NOT: case UNARY_MINUS:
            return 90;
        case MULT: case DIV: case MOD:
            return 80;
        case PLUS: case MINUS:
            return 70;
        case LEFT_SHIFT: case RIGHT_SHIFT:
            return 60;
        case MIN: case MAX:
            return 55;
        case LT: case LE: case GE: case GT:
            return 50;
        case EQ: case NEQ:
            return 40;
        // The bit operators bind weaker than the comparisons, as in C: in (a & b) == c the left
        // operand has 37 against 40 and keeps its brackets.
        case BIT_AND:
            return 37;
        case BIT_XOR:
            return 35;
        case BIT_OR:
            return 30;
        case AND:
            return 25;
        case OR:
            return 20;
        case INLINE_IF:
            return 15;
        case ASSIGN: case ASSIGN_PLUS: case ASSIGN_MINUS: case ASSIGN_DIV: case ASSIGN_MOD:
        case ASSIGN_MULT: case ASSIGN_AND: case ASSIGN_OR: case ASSIGN_XOR:
        case ASSIGN_LEFT_SHIFT: case ASSIGN_RIGHT_SHIFT:
            return 10;
        case FORALL: case EXISTS:
            return 8;
        case UNTIL: case WEAK_UNTIL:
            return 7;
        case EF: case EG: case AF: case AG:
            return 6;
        case CONTROL:
            return kControlPrecedence;
        case LEADSTO:
            return 5;
        case COMMA:
            return 4;
        case SYNC:
            return 0;
        case LIST:
            return -1;
        default:
            // toString asks for the precedence of each node it prints, so a new kind needs a case
            // here before a tree holding it can be printed at all.
            throw std::runtime_error("Strange expression");
        }
    }

    int32_t expression_t::getPrecedence() const
    {
        return getPrecedence(getKind());
    }

    // Collects the text in a local string, so when a strange kind deep in the tree throws, the
    // caller gets the exception and no partial text.
    std::string expression_t::toString(bool old) const
    {
        std::string out;
        toString(old, out);
        return out;
    }

    // The caller decides on the brackets, since only the parent node knows its own precedence and
    // on which side the operand stands.
    void expression_t::appendOperand(bool old, std::string& out, bool paren) const
    {
        if (paren) out += '(';
        toString(old, out);
        if (paren) out += ')';
    }

    // Appends the text to one string shared by the whole walk. It recurses once per level of the
    // tree, which is why ExpressionBuilder bounds the depth of what it builds.
    void expression_t::toString(bool old, std::string& out) const
    {
        if (empty()) return;
        const kind_t kind = getKind();
        const int32_t p = getPrecedence();  // first: a strange kind writes nothing
        const uint32_t n = getSize();
        auto sub = [this](uint32_t i) -> const expression_t& { return (*this)[i]; };

        // With a - (b - c) the right operand has 70 against 70 and is bracketed, while (a - b) - c
        // prints as "a - b - c". In (a + b) * c the left operand has 70 against 80 and is
        // bracketed.
        if (const char* op = binaryOperator(kind, old))
        {
            // Left operand bracketed when strictly weaker, right one also when
            // equal: chains of one operator read from the left.
            sub(0).appendOperand(old, out, precedenceOf(sub(0)) < p);
            out += op;
            sub(1).appendOperand(old, out, precedenceOf(sub(1)) <= p);
            return;
        }

        switch (kind)
        {
        case RATE:
            sub(0).toString(old, out);
            out += '\'';
            break;
        case UNARY_MINUS:
        {
            // An operand that itself starts with a minus (-a, --a, -3) is
            // bracketed too: "--a" would read as a decrement.
            std::string operand;
            // Printed into a separate string because the bracket decision needs the first
            // character of the finished text. The constant -3 has precedence 110 and would pass
            // the first test, but its text starts with a minus, so the result is "-(-3)".
            sub(0).toString(old, operand);
            bool paren = precedenceOf(sub(0)) < p || (!operand.empty() && operand[0] == '-');
            out += paren ? "-(" : "-";
            out += operand;
            if (paren) out += ')';
            break;
        }
        case NOT:
        case PRE_INCREMENT:
        case PRE_DECREMENT:
            out += kind == NOT ? "!" : kind == PRE_INCREMENT ? "++" : "--";
            // Equal precedence needs no brackets on a prefix operator: a double negation prints as
            // "!!a", while !(a && b) has 25 against 90 and keeps them.
            sub(0).appendOperand(old, out, precedenceOf(sub(0)) < p);
            break;
        case POST_INCREMENT:
        case POST_DECREMENT:
            sub(0).appendOperand(old, out, precedenceOf(sub(0)) < p);
            out += kind == POST_INCREMENT ? "++" : "--";
            break;
        case ARRAY:
            sub(0).appendOperand(old, out, precedenceOf(sub(0)) < p);
            out += '[';
            // The square brackets already delimit the index, so it needs no round ones whatever
            // its precedence.
            sub(1).toString(old, out);
            out += ']';
            break;
        case DOT:
        {
            // Only members of records and processes have names to print.
            if (sub(0).empty()) break;
            type_t type = sub(0).getType();
            if (type.is(PROCESS) || type.is(RECORD))
            {
                sub(0).appendOperand(old, out, precedenceOf(sub(0)) < p);
                out += '.';
                // The node stores the member's index, not its name, so the name has to come from
                // the type of the left operand.
                out += type.getRecordLabel(static_cast<uint32_t>(getIndex()));
            }
            break;
        }
        case INLINE_IF:
            for (uint32_t i = 0; i < 3; ++i)
            {
                // Brackets an operand of equal precedence in all three places, so a nested
                // conditional is printed as "a ? b : (c ? d : e)" and its grouping does not depend
                // on associativity.
                sub(i).appendOperand(old, out, !(precedenceOf(sub(i)) > p));
                if (i == 0) out += " ? ";
                if (i == 1) out += " : ";
            }
            break;
        case COMMA:
            sub(0).toString(old, out);
            out += ", ";
            sub(1).toString(old, out);
            break;
        case FORALL:
        case EXISTS:
        {
            out += kind == FORALL ? "forall (" : "exists (";
            // The first child carries the symbol of the bound variable and the second the body.
            // Without a symbol the parentheses stay empty.
            symbol_t bound = sub(0).getSymbol();
            if (!bound.empty())
            {
                out += bound.getName();
                out += ':';
                out += bound.getType().toString();
            }
            out += ") ";
            sub(1).toString(old, out);
            break;
        }
        case EF: out += "E<> "; sub(0).toString(old, out); break;
        case EG: out += "E[] "; sub(0).toString(old, out); break;
        case AF: out += "A<> "; sub(0).toString(old, out); break;
        case AG: out += "A[] "; sub(0).toString(old, out); break;
        case LEADSTO:
            sub(0).toString(old, out);
            out += " --> ";
            sub(1).toString(old, out);
            break;
        case UNTIL:
        case WEAK_UNTIL:
            // The square brackets and the letter between them separate the two operands, so
            // neither is bracketed by precedence.
            out += "A[";
            sub(0).toString(old, out);
            out += kind == UNTIL ? " U " : " W ";
            sub(1).toString(old, out);
            out += "] ";
            break;
        case CONTROL:
            out += "control (";
            sub(0).toString(old, out);
            out += ") ";
            break;
        case IDENTIFIER:
        {
            // An identifier without a symbol adds nothing to the text.
            symbol_t symbol = getSymbol();
            if (!symbol.empty()) out += symbol.getName();
            break;
        }
        case CONSTANT:
            out += std::to_string(getValue());
            break;
        case LIST:
            out += "{ ";
            // The separator is written before every element but the first, so a single element
            // prints as "{ a }".
            for (uint32_t i = 0; i < n; ++i)
            {
                if (i > 0) out += ", ";
                sub(i).toString(old, out);
            }
            out += " }";
            break;
        case SYNC:
            sub(0).toString(old, out);
            // 0 is the receiving mark and 1 the sending mark; with another value the channel is
            // printed without a mark.
            if (getSync() == 0) out += '?';
            if (getSync() == 1) out += '!';
            break;
        case DEADLOCK:
            out += "deadlock";
            break;
        case FUNCTION_CALL:
            // The first child is the called function and the arguments start at 1, hence the
            // separator only from 2 on: three children f, a and b give "f(a, b)".
            if (n > 0) sub(0).toString(old, out);
            out += '(';
            for (uint32_t i = 1; i < n; ++i)
            {
                if (i > 1) out += ", ";
                sub(i).toString(old, out);
            }
            out += ')';
            break;
        default:
            break;
        }
    }

    std::ostream& operator<<(std::ostream& out, const expression_t& expression)
    {
        return out << expression.toString(false);
    }

    // ---- types ----

    namespace
    {
        // The word for a kind inside a printed type. Some words differ from the kind's name, such
        // as "struct" for RECORD and "def" for TYPEDEF. A null answer makes appendType write the
        // kind's number instead.
        const char* typeWord(kind_t kind)
        {
            switch (kind)
            {
            case RATE: return "rate";
            case CONSTANT: return "const";
            case ARRAY: return "array";
            case UNKNOWN: return "unknown";
            case VOID_TYPE: return "void";
            case CLOCK: return "clock";
            case INT: return "int";
            case BOOL: return "bool";
            case SCALAR: return "scalar";
            case LOCATION: return "location";
            case CHANNEL: return "channel";
            case COST: return "cost";
            case INVARIANT: return "invariant";
            case GUARD: return "guard";
            case DIFF: return "diff";
            case CONSTRAINT: return "constraint";
            case FORMULA: return "formula";
            case RANGE: return "range";
            case LABEL: return "label";
            case RECORD: return "struct";
            case REF: return "ref";
            case URGENT: return "urgent";
            case COMMITTED: return "committed";
            case BROADCAST: return "broadcast";
            case TYPEDEF: return "def";
            case PROCESS: return "process";
            case INSTANCE: return "instance";
            case FUNCTION: return "function";
            default: return nullptr;
            }
        }

        // Writes a type as a nested list: its word, then each child after a space, with its label
        // and a colon if it has one. A record with one int member x gives "(struct x:(int))". It
        // recurses once per level of nesting.
        void appendType(const type_t& type, std::string& out)
        {
            // An empty handle gives the bare word, while a non-empty type of kind UNKNOWN gives
            // "(unknown)".
            if (type.empty())
            {
                out += "unknown";
                return;
            }
            expression_t expr = type.getExpression();
            // A type that carries an expression is printed as that expression alone, in quotes;
            // its kind and children are left out. The constant 5 gives "5" with the quotes.
            if (!expr.empty())
            {
                out += '"';
                out += expr.toString(false);
                out += '"';
                return;
            }
            out += '(';
            if (const char* word = typeWord(type.getKind()))
            {
                out += word;
            }
            else
            {
                // A kind without a word still prints, as its number, so unlike
                // expression_t::toString this function does not throw for an unlisted kind.
                out += (boost::format("type(%1%)") % static_cast<int>(type.getKind())).str();
            }
            for (uint32_t i = 0; i < type.size(); ++i)
            {
                out += ' ';
                const std::string& label = type.getLabel(i);
                if (!label.empty())
                {
                    out += label;
                    out += ':';
                }
                appendType(type[i], out);
            }
            out += ')';
        }
    }

    std::string type_t::toString() const
    {
        std::string out;
        appendType(*this, out);
        return out;
    }

    std::ostream& operator<<(std::ostream& out, const type_t& type)
    {
        return out << type.toString();
    }
}
