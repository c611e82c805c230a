// The type checker: the last stage of reading a model, and the check of
// each property the verifier reads.
#ifndef LANGUAGE_TYPE_CHECKER_H
#define LANGUAGE_TYPE_CHECKER_H

#include <cstdint>
#include <string>

#include "language/expression.h"
#include "language/statement.h"
#include "language/system.h"
#include "language/type.h"
#include "language/type_predicates.h"

namespace VOSK
{
    /** Whether two types stem from the same declaration: const, meta and
     * reference wrappers are looked through; type names must agree, and
     * ranges must have structurally equal bounds. */
    bool isSameBaseType(const type_t& p, const type_t& q);

    /** Whether both types are built on ranges whose lower bounds and whose
     * upper bounds are structurally equal expressions. */
    bool haveEqualBounds(const type_t& p, const type_t& q);

    /** Walks a parsed model (through TimedAutomataSystem::accept) and gives
     * every expression it examines its type, reporting each problem in the
     * model's error list (and updates without effect in its warning list)
     * without stopping at the first. It also completes the model for the
     * compiler: it splits location invariants into their clock part and a
     * cost rate, replaces variable initialisers by their examined form, and
     * fills every function's sets of changed and read outside symbols.
     * The checker must not outlive the model. */
    class TypeChecker : public SystemVisitor, public AbstractStatementVisitor
    {
    public:
        /** Runs the two symbol analyses over the model and examines its
         * before and after updates. */
        explicit TypeChecker(TimedAutomataSystem* system);
        ~TypeChecker() override;

        void visitSystemAfter(TimedAutomataSystem* system) override;
        void visitVariable(variable_t& variable) override;
        void visitState(state_t& state) override;
        void visitEdge(edge_t& edge) override;
        void visitInstance(instance_t& instance) override;
        void visitProcess(instance_t& process) override;
        void visitFunction(function_t& function) override;
        void visitProgressMeasure(progress_t& progress) override;

        /** Examines one property; its diagnostics go to the model's error
         * list, where callers look for them. */
        virtual void checkProperty(expression_t property);

        int32_t visitEmptyStatement(EmptyStatement* statement) override;
        int32_t visitExprStatement(ExprStatement* statement) override;
        int32_t visitForStatement(ForStatement* statement) override;
        int32_t visitIterationStatement(IterationStatement* statement) override;
        int32_t visitWhileStatement(WhileStatement* statement) override;
        int32_t visitDoWhileStatement(DoWhileStatement* statement) override;
        int32_t visitBlockStatement(BlockStatement* statement) override;
        int32_t visitIfStatement(IfStatement* statement) override;
        int32_t visitReturnStatement(ReturnStatement* statement) override;

        /** Types the expression and all its parts bottom-up. False when an
         * error was reported in it; an empty expression passes. */
        bool checkExpression(expression_t expression);

        /** Whether the argument may be passed to a parameter of the type;
         * reports the reason when not. A channel argument lacking the
         * parameter's capability is reported and still accepted. */
        bool checkArgument(type_t parameter, expression_t argument);

        /** Reports an expression used as a statement or update whose type
         * is neither a value type nor void. */
        void checkAssignmentExpression(expression_t expression);

        /** Reports a condition that is not integral. */
        void checkConditionExpression(expression_t expression);

        /** Whether the expression denotes a storage location that may be
         * written. */
        bool isModifiableLValue(expression_t expression) const;

        /** Whether a value of type source may be assigned to target. */
        bool isAssignable(type_t target, type_t source) const;
        /** Whether values of the two types may be compared for equality. */
        bool areValueCompatible(type_t p, type_t q) const;
        /** Whether two storage locations have the very same type shape. */
        bool areEquivalent(type_t p, type_t q) const;
        /** Whether the two types may be the branches of an inline if. */
        bool areBranchCompatible(type_t p, type_t q) const;

        /** Walks a declared type and reports prefixes, ranges, array sizes
         * and references that make no sense. Callers pass false. */
        void checkType(type_t type, bool inConstOrMeta);

        /** Matches an examined, side-effect free initialiser against the
         * declared type. Returns the initialiser to keep: the initialiser
         * itself, or a rebuilt list whose record elements are in field
         * order. */
        expression_t checkInitialiser(type_t type, expression_t initialiser);

        /** True when the expression writes no persistent symbol. */
        bool isSideEffectFree(expression_t expression) const;

        /** True when everything the expression reads (through called
         * functions too) is fixed before the model runs. */
        bool isCompileTimeComputable(expression_t expression) const;

        /** True when the expression names one storage location that cannot
         * move while the model runs. */
        bool isFixedLocation(expression_t expression) const;

        /** Adds an error (a warning) at the node's span to the model. */
        void handleError(expression_t expression, const std::string& message);
        void handleError(type_t type, const std::string& message);
        void handleWarning(expression_t expression, const std::string& message);

        /** What the rule of an expression's kind decided (internal to the
         * typing rules). */
        struct Typing
        {
            enum Outcome
            {
                KEPT,     ///< no rule for the kind: the builder's type stays
                TYPED,    ///< the node gets the type
                NO_ROW,   ///< no row of the rule fits: a generic type error
                REFUSED   ///< the rule reported its own error
            };
            Outcome outcome;
            type_t type;
        };

    private:
        TimedAutomataSystem* system;
        PersistentVariables persistentVariables;
        CompileTimeComputableValues compileTimeComputableValues;
        function_t* currentFunction;

        Typing applyRule(expression_t expression);
        Typing typeArithmetic(expression_t expression);
        Typing typeLogic(expression_t expression);
        Typing typeComparison(expression_t expression);
        Typing typeQuantifier(expression_t expression);
        Typing typeAssignment(expression_t expression);
        Typing typeIncrement(expression_t expression);
        Typing typeSubscript(expression_t expression);
        Typing typeInlineIf(expression_t expression);
        Typing typeComma(expression_t expression);
        Typing typeCall(expression_t expression);

        int32_t acceptBody(Statement* body);
        void checkRange(type_t range);
        expression_t checkArrayInitialiser(type_t type, expression_t list);
        expression_t checkRecordInitialiser(type_t type, expression_t list);
        void checkVariableInitialiser(variable_t& variable);
        void splitInvariant(state_t& state);
        void checkGuard(edge_t& edge);
        void checkSync(edge_t& edge);
        void checkUpdate(edge_t& edge);
        void checkPriorityChannel(expression_t channel);
        void checkProgressMeasures(declarations_t& declarations);
    };
}

#endif
