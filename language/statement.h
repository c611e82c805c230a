// Statements of function bodies and the visitors that walk them.
#ifndef LANGUAGE_STATEMENT_H
#define LANGUAGE_STATEMENT_H

#include <cstdint>
#include <set>
#include <vector>

#include "language/expression.h"
#include "language/symbols.h"
#include "language/system.h"

namespace VOSK
{
    // Declared ahead because accept names the visitor, while the visitor's operations name the
    // statement classes.
    class StatementVisitor;

    /** A statement; owns its expressions and the statements it holds. */
    class Statement
    {
    public:
        // Owners delete their children through Statement pointers; the virtual destructor makes
        // that reach the class's own clean-up, such as a loop deleting its body.
        virtual ~Statement() = default;
        /** Calls the visitor operation of the statement's class. */
        virtual int32_t accept(StatementVisitor* visitor) = 0;
        /** True when every path through the statement ends in a return. */
        virtual bool alwaysReturns() = 0;

    protected:
        Statement() = default;
        // Owned statements are raw pointers, so a copied statement would delete the same children
        // a second time.
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
    };

    class EmptyStatement : public Statement
    {
    public:
        EmptyStatement() = default;
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    class ExprStatement : public Statement
    {
    public:
        expression_t expr;
        explicit ExprStatement(expression_t expr) : expr(expr) {}
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    class ForStatement : public Statement
    {
    public:
        expression_t init;  ///< each of the three may be empty
        expression_t cond;
        expression_t step;
        // Owned. Null is allowed: the destructor's delete ignores it and the visitors pass over
        // it.
        Statement* stat;
        ForStatement(expression_t init, expression_t cond, expression_t step, Statement* stat)
            : init(init), cond(cond), step(step), stat(stat) {}
        ~ForStatement() override { delete stat; }
        int32_t accept(StatementVisitor* visitor) override;
        // The body may run zero times, so a return inside proves nothing; a loop such as for (;;)
        // return; gives false as well, because cond is not looked at.
        bool alwaysReturns() override { return false; }
    };

    /** The bounded loop over the values of the type of symbol, bound in
     * its own scope; stat is set once the body is complete. */
    class IterationStatement : public Statement
    {
    public:
        symbol_t symbol;
        // A handle of its own keeps the loop's scope alive as long as the statement; the symbol
        // alone would not, since it does not count its creating scope.
        frame_t frame;
        Statement* stat;
        IterationStatement(symbol_t symbol, frame_t frame, Statement* stat)
            : symbol(symbol), frame(frame), stat(stat) {}
        ~IterationStatement() override { delete stat; }
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    class WhileStatement : public Statement
    {
    public:
        expression_t cond;
        Statement* stat;
        WhileStatement(expression_t cond, Statement* stat) : cond(cond), stat(stat) {}
        ~WhileStatement() override { delete stat; }
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    class DoWhileStatement : public Statement
    {
    public:
        Statement* stat;
        expression_t cond;
        // Takes the body first and the condition second, the reverse of WhileStatement.
        DoWhileStatement(Statement* stat, expression_t cond) : stat(stat), cond(cond) {}
        ~DoWhileStatement() override { delete stat; }
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return stat != nullptr && stat->alwaysReturns(); }
    };

    /** A block: its local declarations, its statements (owned, deleted
     * last first) and its scope. */
    class BlockStatement : public Statement, public declarations_t
    {
    public:
        typedef std::vector<Statement*>::const_iterator const_iterator;
        typedef std::vector<Statement*>::iterator iterator;

        // Entries must not be null and must have no other owner: alwaysReturns and the visitors
        // call through them untested, and the destructor deletes them.
        std::vector<Statement*> stats;
        // Hides the member of the same name in declarations_t. The constructor gives both the same
        // scope; a later assignment to one would leave the other behind.
        frame_t frame;

        /** The block's scope, also its declarations' scope. */
        explicit BlockStatement(frame_t frame) : frame(frame) { declarations_t::frame = frame; }
        ~BlockStatement() override;
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override;

        /** Appends a statement; the block owns it. */
        void push(Statement* stat) { stats.push_back(stat); }
        /** The last statement; the block must not be empty. */
        Statement* back() { return stats.back(); }
        /** Removes the last statement and hands it to the caller. */
        Statement* pop();
        // The iterators are those of stats, so they cover the direct statements in the order
        // pushed; push and pop can invalidate them during a loop.
        iterator begin() { return stats.begin(); }
        iterator end() { return stats.end(); }
        const_iterator begin() const { return stats.begin(); }
        const_iterator end() const { return stats.end(); }
    };

    class SwitchStatement : public BlockStatement
    {
    public:
        expression_t cond;
        SwitchStatement(frame_t frame, expression_t cond) : BlockStatement(frame), cond(cond) {}
        int32_t accept(StatementVisitor* visitor) override;
        // Replaces the block's rule, which would judge by the last statement alone: when the last
        // case returns, another case or none may still be the one that matches. The answer is
        // false even if every case returns.
        bool alwaysReturns() override { return false; }
    };

    class CaseStatement : public BlockStatement
    {
    public:
        expression_t cond;
        CaseStatement(frame_t frame, expression_t cond) : BlockStatement(frame), cond(cond) {}
        int32_t accept(StatementVisitor* visitor) override;
        // False even when the last statement is a return, where the inherited rule would give
        // true.
        bool alwaysReturns() override { return false; }
    };

    // Like a case but without a cond, so ExpressionVisitor has only its local initialisers and its
    // statements to go through.
    class DefaultStatement : public BlockStatement
    {
    public:
        explicit DefaultStatement(frame_t frame) : BlockStatement(frame) {}
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    class IfStatement : public Statement
    {
    public:
        expression_t cond;
        Statement* trueCase;
        Statement* falseCase;  ///< null without else
        // Takes over both branches. The short form leaves falseCase null, which alwaysReturns
        // answers with false.
        IfStatement(expression_t cond, Statement* trueCase, Statement* falseCase = nullptr)
            : cond(cond), trueCase(trueCase), falseCase(falseCase) {}
        ~IfStatement() override
        {
            delete trueCase;
            delete falseCase;
        }
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override;
    };

    // Does not end the function, so if (c) break; else return; does not count as always returning.
    class BreakStatement : public Statement
    {
    public:
        BreakStatement() = default;
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    // Holds no link to its loop; a visitor that needs the loop has to remember it while
    // descending.
    class ContinueStatement : public Statement
    {
    public:
        ContinueStatement() = default;
        int32_t accept(StatementVisitor* visitor) override;
        bool alwaysReturns() override { return false; }
    };

    class ReturnStatement : public Statement
    {
    public:
        expression_t expr;  ///< empty for a bare return
        ReturnStatement() = default;
        explicit ReturnStatement(expression_t expr) : expr(expr) {}
        int32_t accept(StatementVisitor* visitor) override;
        // The only statement that answers true by itself; blocks, ifs and do-while loops pass on
        // what their parts say, and the rest answer false.
        bool alwaysReturns() override { return true; }
    };

    /** One operation per statement class. */
    class StatementVisitor
    {
    public:
        virtual ~StatementVisitor() = default;
        // The operations are pure, so a new statement class needs one here and an implementation
        // in AbstractStatementVisitor before visitors built on it can be created. The meaning of
        // the int32_t result is left to the visitor.
        virtual int32_t visitEmptyStatement(EmptyStatement* stat) = 0;
        virtual int32_t visitExprStatement(ExprStatement* stat) = 0;
        virtual int32_t visitForStatement(ForStatement* stat) = 0;
        virtual int32_t visitIterationStatement(IterationStatement* stat) = 0;
        virtual int32_t visitWhileStatement(WhileStatement* stat) = 0;
        virtual int32_t visitDoWhileStatement(DoWhileStatement* stat) = 0;
        virtual int32_t visitBlockStatement(BlockStatement* stat) = 0;
        virtual int32_t visitSwitchStatement(SwitchStatement* stat) = 0;
        virtual int32_t visitCaseStatement(CaseStatement* stat) = 0;
        virtual int32_t visitDefaultStatement(DefaultStatement* stat) = 0;
        virtual int32_t visitIfStatement(IfStatement* stat) = 0;
        virtual int32_t visitBreakStatement(BreakStatement* stat) = 0;
        virtual int32_t visitContinueStatement(ContinueStatement* stat) = 0;
        virtual int32_t visitReturnStatement(ReturnStatement* stat) = 0;
    };

    /** Defaults that descend into sub-statements; the leaves reach
     * visitStatement, which answers 0. */
    class AbstractStatementVisitor : public StatementVisitor
    {
    public:
        int32_t visitEmptyStatement(EmptyStatement* stat) override;
        int32_t visitExprStatement(ExprStatement* stat) override;
        int32_t visitForStatement(ForStatement* stat) override;
        int32_t visitIterationStatement(IterationStatement* stat) override;
        int32_t visitWhileStatement(WhileStatement* stat) override;
        int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
        int32_t visitBlockStatement(BlockStatement* stat) override;
        int32_t visitSwitchStatement(SwitchStatement* stat) override;
        int32_t visitCaseStatement(CaseStatement* stat) override;
        int32_t visitDefaultStatement(DefaultStatement* stat) override;
        int32_t visitIfStatement(IfStatement* stat) override;
        int32_t visitBreakStatement(BreakStatement* stat) override;
        int32_t visitContinueStatement(ContinueStatement* stat) override;
        int32_t visitReturnStatement(ReturnStatement* stat) override;
        virtual int32_t visitStatement(Statement* stat);
    };

    /** Hands every expression of a body, also empty ones, to
     * visitExpression; block initialisers are reached through the
     * block's scope. */
    class ExpressionVisitor : public AbstractStatementVisitor
    {
    public:
        int32_t visitExprStatement(ExprStatement* stat) override;
        // visitIterationStatement is not replaced: that loop has no expression member, and the
        // inherited descent into its body is enough.
        int32_t visitForStatement(ForStatement* stat) override;
        int32_t visitWhileStatement(WhileStatement* stat) override;
        int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
        int32_t visitBlockStatement(BlockStatement* stat) override;
        int32_t visitSwitchStatement(SwitchStatement* stat) override;
        int32_t visitCaseStatement(CaseStatement* stat) override;
        int32_t visitDefaultStatement(DefaultStatement* stat) override;
        int32_t visitIfStatement(IfStatement* stat) override;
        int32_t visitReturnStatement(ReturnStatement* stat) override;
        // Must cope with an empty expression: for (;;) return; leads to four calls with one, for
        // init, cond, step and the bare return.
        virtual void visitExpression(expression_t expr) = 0;
    };

    /** Collects the symbols a body may write. */
    class CollectChangesVisitor : public ExpressionVisitor
    {
    public:
        // The set is kept by reference, so it has to outlive the visitor. The visitor does not
        // clear it, which lets one set gather the symbols of several bodies.
        explicit CollectChangesVisitor(std::set<symbol_t>& changes) : changes(changes) {}
        // Both branches of an if and the bodies of loops are walked whatever their conditions say,
        // so the result is what may be written, not what is.
        void visitExpression(expression_t expr) override { expr.collectWrites(changes); }

    private:
        std::set<symbol_t>& changes;
    };

    /** Collects the symbols a body may read. */
    class CollectDependenciesVisitor : public ExpressionVisitor
    {
    public:
        // Takes the caller's set in the same way as CollectChangesVisitor; to get both reads and
        // writes of a body, both visitors have to walk it.
        explicit CollectDependenciesVisitor(std::set<symbol_t>& dependencies) : dependencies(dependencies) {}
        void visitExpression(expression_t expr) override { expr.collectReads(dependencies); }

    private:
        std::set<symbol_t>& dependencies;
    };
}

#endif
