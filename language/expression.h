// Expressions of the model language: counted trees of expression nodes.
#ifndef LANGUAGE_EXPRESSION_H
#define LANGUAGE_EXPRESSION_H

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "language/common.h"
#include "language/position.h"
#include "language/type.h"

namespace VOSK
{
    class symbol_t;

    /** Counted handle to an expression node: kind, position, value word,
     * symbol (IDENTIFIER only), type and sub-expressions. An empty handle
     * stands for an absent expression. Nodes are treated as immutable
     * once built, apart from setType and the slots of fresh clones. */
    class expression_t
    {
    public:
        expression_t();
        expression_t(const expression_t& other);
        expression_t& operator=(const expression_t& other);
        ~expression_t();

        /** IDENTIFIER of the symbol, typed with the symbol's type. */
        static expression_t createIdentifier(symbol_t symbol, position_t position = position_t());
        /** CONSTANT of type INT. */
        static expression_t createConstant(int32_t value, position_t position = position_t());
        /** DEADLOCK of type CONSTRAINT. */
        static expression_t createDeadlock(position_t position = position_t());
        /** SYNC of the channel; direction 0 receives, 1 sends. */
        static expression_t createSync(expression_t channel, int32_t direction, position_t position = position_t());
        /** DOT selecting member index of the expression. */
        static expression_t createDot(expression_t expression, int32_t index, position_t position = position_t(),
                                      type_t type = type_t());
        /** Nodes of the caller's kind; its arity must match the kind. */
        static expression_t createUnary(Constants::kind_t kind, expression_t operand,
                                        position_t position = position_t(), type_t type = type_t());
        static expression_t createBinary(Constants::kind_t kind, expression_t left, expression_t right,
                                         position_t position = position_t(), type_t type = type_t());
        static expression_t createTernary(Constants::kind_t kind, expression_t a, expression_t b, expression_t c,
                                          position_t position = position_t(), type_t type = type_t());
        /** LIST or FUNCTION_CALL over the elements; value = their number. */
        static expression_t createNary(Constants::kind_t kind, const std::vector<expression_t>& elements,
                                       position_t position = position_t(), type_t type = type_t());

        /** True when the handle holds no node. */
        bool empty() const { return data == nullptr; }

        Constants::kind_t getKind() const;
        const position_t& getPosition() const;

        int32_t getValue() const;  ///< the value word
        int32_t getIndex() const;  ///< the value word as member index (DOT)
        int32_t getSync() const;   ///< the value word as direction (SYNC)

        /** Number of sub-expressions by kind; 0 for an empty handle. */
        uint32_t getSize() const;

        /** Writable slot i; throws std::logic_error unless i < getSize().
         * The accessors below other than empty and getSize throw it on an
         * empty handle. */
        expression_t& operator[](uint32_t i);
        const expression_t& operator[](uint32_t i) const;
        /** Copy of slot i. */
        expression_t get(uint32_t i) const;

        type_t getType() const;
        void setType(type_t type);

        /** The symbol the expression designates (the variable an update
         * assigns, the channel of a sync, the function of a call), or the
         * empty symbol. */
        symbol_t getSymbol() const;

        /** Node identity. */
        bool operator==(const expression_t& other) const { return data == other.data; }
        bool operator!=(const expression_t& other) const { return data != other.data; }
        /** Node order by address; false when either handle is empty. */
        bool operator<(const expression_t& other) const;

        /** Structural equality on kind, value, symbol and sub-expressions;
         * types and positions are not compared. */
        bool equal(const expression_t& other) const;

        /** A new node with the same fields and the same sub-expression
         * handles in a new array. */
        expression_t clone() const;

        /** The tree with every IDENTIFIER of the symbol replaced by the
         * value (shared); untouched leaves stay shared. */
        expression_t subst(symbol_t symbol, expression_t value) const;

        /** Adds the symbols the expression may assign, including those a
         * called function changes and those passed to its non-constant
         * reference parameters. */
        void collectWrites(std::set<symbol_t>& symbols) const;

        /** Adds every name occurring in the expression and the symbols the
         * called functions depend on. */
        void collectReads(std::set<symbol_t>& symbols) const;

        /** Adds the symbols an lvalue expression may denote. */
        void collectLvalueSymbols(std::set<symbol_t>& symbols) const;

        bool hasSideEffect() const;
        bool writesAny(const std::set<symbol_t>& symbols) const;
        bool readsAny(const std::set<symbol_t>& symbols) const;
        bool refersToAny(const std::set<symbol_t>& symbols) const;

        /** The text of the expression with the fewest parentheses that
         * keep its grouping; old writes ASSIGN as " := ". Empty for an
         * empty handle. Throws std::runtime_error "Strange expression" on
         * a kind without precedence. */
        std::string toString(bool old = false) const;

        /** Precedence of the node's kind (see getPrecedence(kind_t)). */
        int32_t getPrecedence() const;

        /** Precedence of a kind, higher binds tighter. Throws
         * std::runtime_error "Strange expression" for a kind without one. */
        static int32_t getPrecedence(Constants::kind_t kind);

    private:
        struct expression_data;
        expression_data* data;

        explicit expression_t(Constants::kind_t kind, position_t position);
        expression_data& node() const;
        void toString(bool old, std::string& out) const;
        void appendOperand(bool old, std::string& out, bool paren) const;
    };

    /** Writes toString(false). */
    std::ostream& operator<<(std::ostream& out, const expression_t& expression);
}

#endif
