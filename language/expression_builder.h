// The builder that turns the parser's type and expression callbacks into
// typed expression trees, resolving names in a stack of scopes.
#ifndef LANGUAGE_EXPRESSION_BUILDER_H
#define LANGUAGE_EXPRESSION_BUILDER_H

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "language/builder.h"
#include "language/expression.h"
#include "language/symbols.h"
#include "language/type.h"

namespace VOSK
{
    class TimedAutomataSystem;
    struct template_t;

    /** Builds types and expressions on two stacks, like the semantic side
     * of a stack machine: every callback takes its operands from the top
     * and leaves its result there. Names resolve through a stack of scopes
     * whose outermost is the model's global scope; diagnostics go to the
     * model at the current position. */
    class ExpressionBuilder : public AbstractBuilder
    {
    public:
        /** Expressions nested or chained deeper than this are refused with
         * "$Expression_nested_too_deeply": every later walk over a tree
         * (destruction, printing, checking, compiling) recurses once per
         * level, and this bound keeps those walks within the stack. */
        static constexpr uint32_t maxExpressionDepth = 1000;

        /** A type name whose type is nested deeper than this is refused with
         * "$Type_nested_too_deeply". One declaration adds only as many
         * levels as the parser's stack allows, so only chains of type names
         * (each typedef over the previous one) grow without bound; the walks
         * over types (checking, comparing, destruction) recurse per level. */
        static constexpr uint32_t maxTypeDepth = 1000;

        /** The expression stack, top at the back. Beside each expression it
         * keeps the height of its tree, so that building a node never has
         * to walk the operands. */
        class ExpressionStack
        {
        public:
            size_t size() const { return expressions.size(); }
            bool empty() const { return expressions.empty(); }

            /** The top expression; the stack must not be empty. */
            expression_t& back() { return expressions.back(); }
            const expression_t& back() const { return expressions.back(); }

            /** Element i counted from the bottom. */
            expression_t& operator[](size_t i) { return expressions[i]; }
            const expression_t& operator[](size_t i) const { return expressions[i]; }

            /** The i-th expression below the top (0 is the top). */
            const expression_t& fromTop(size_t i) const { return expressions[expressions.size() - 1 - i]; }

            std::vector<expression_t>::const_iterator begin() const { return expressions.begin(); }
            std::vector<expression_t>::const_iterator end() const { return expressions.end(); }

            /** Pushes an expression whose tree has the given height (0 for
             * an empty handle, 1 for a leaf). */
            void push(const expression_t& expression, uint32_t height);

            /** Removes the n top expressions; n must not exceed size(). */
            void pop(uint32_t n = 1);

            /** Height of the tree of the i-th expression below the top. */
            uint32_t heightFromTop(size_t i) const { return heights[heights.size() - 1 - i]; }

            /** Largest height among the n top expressions (0 when n is 0). */
            uint32_t maxHeight(uint32_t n) const;

            /** Makes sure n expressions are there: missing ones become empty
             * handles at the bottom. The parser always leaves the operands;
             * this keeps a confused caller from reading past the start. */
            void require(uint32_t n);

        private:
            std::vector<expression_t> expressions;
            std::vector<uint32_t> heights;
        };

        /** A builder over the model: the global scope is the only scope. */
        explicit ExpressionBuilder(TimedAutomataSystem* system);
        ~ExpressionBuilder() override;

        ExpressionBuilder(const ExpressionBuilder&) = delete;
        ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;

        ExpressionStack& getExpressions() { return exprs; }

        /** Appends a scope as the innermost one. */
        void pushFrame(frame_t frame);
        /** Removes the innermost scope. */
        void popFrame();

        /** Looks the name up from the innermost scope outwards; true and
         * the symbol in out when found. */
        bool resolve(const std::string& name, symbol_t& out) const;

        /** Wraps the type in the prefix nodes of a prefix word (1 const, 2
         * urgent, 4 broadcast, 6 broadcast urgent, 8 meta); other words
         * leave the type as it is. */
        type_t applyPrefix(int prefix, type_t type) const;

        /** Whether properties may name processes; false here. */
        virtual bool allowProcessReferences();

        using ParserBuilder::handleError;
        using ParserBuilder::handleWarning;

        void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override;
        void handleError(const std::string& message) override;
        void handleWarning(const std::string& message) override;

        bool isType(const char* name) override;
        bool isLocation(const char* name) override;

        void typeDuplicate() override;
        void typePop() override;
        void typeBool(int prefix) override;
        void typeInt(int prefix) override;
        void typeBoundedInt(int prefix) override;
        void typeChannel(int prefix) override;
        void typeClock() override;
        void typeVoid() override;
        void typeScalar(int prefix) override;
        void typeName(int prefix, const char* name) override;

        void exprFalse() override;
        void exprTrue() override;
        void exprId(const char* name) override;
        void exprNumber(int value) override;
        void exprDeadlock() override;
        void exprCallBegin() override;
        void exprCallEnd(uint32_t arguments) override;
        void exprArray() override;
        void exprPostIncrement() override;
        void exprPreIncrement() override;
        void exprPostDecrement() override;
        void exprPreDecrement() override;
        void exprAssignment(Constants::kind_t op) override;
        void exprUnary(Constants::kind_t op) override;
        void exprBinary(Constants::kind_t op) override;
        void exprInlineIf() override;
        void exprComma() override;
        void exprDot(const char* name) override;
        void exprForAllBegin(const char* name) override;
        void exprForAllEnd(const char* name) override;
        void exprExistsBegin(const char* name) override;
        void exprExistsEnd(const char* name) override;

        /** Adds to the set every symbol whose value the expression depends
         * on: the symbols it reads and, for variables among them, what
         * their initialisers read, transitively. */
        static void addDependencies(std::set<symbol_t>& symbols, const expression_t& expression);

    protected:
        ExpressionStack exprs;
        std::vector<type_t> typeStack;
        std::deque<frame_t> frames;
        TimedAutomataSystem* system;
        template_t* currentTemplate;
        int scalarCount;

        /** Pushes a node built from operands whose highest tree had the
         * given height. A node that would pass maxExpressionDepth is
         * reported once and replaced by the constant 0; nodes built on such
         * a replacement are replaced silently. */
        void pushNode(const expression_t& node, uint32_t operandHeight);

        /** Whether a node adding the given levels over operands of the
         * given height may be built; when not, the placeholder is pushed
         * (and reported when this node is the first to pass the bound). */
        bool admit(uint32_t operandHeight, uint32_t levels);

        /** Pops the n top expressions into operands, the lowest first, and
         * answers the largest height among them. */
        uint32_t take(uint32_t n, expression_t* operands);

        /** Makes sure n types are on the type stack (see
         * ExpressionStack::require). */
        void requireTypes(uint32_t n);

        /** Pops and returns the top type. */
        type_t popType();

        /** The type of an expression; unknown for an empty handle. */
        static type_t typeOf(const expression_t& expression);

        /** Number of scopes on the frame stack. */
        size_t frameDepth() const { return frames.size(); }

        /** Removes scopes from the innermost until depth are left; never
         * the global scope. Quantifier scopes removed this way are
         * forgotten. */
        void truncateFrames(size_t depth);

    private:
        // Frame-stack depth at each open quantifier, innermost last.
        std::vector<size_t> quantifiers;

        void unaryNode(Constants::kind_t kind, bool typed);
        void quantifierBegin(const char* name);
        void quantifierEnd(Constants::kind_t kind);
        void pushConstant(int32_t value, type_t type);
    };
}

#endif
