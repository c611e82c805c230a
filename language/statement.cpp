/*
 * Carries out the walk over statement trees by double dispatch. accept calls the visitor operation
 * of the statement's own class, and that operation goes on to the sub-statements through their
 * accept, so a walk is a recursion between the two. AbstractStatementVisitor supplies the plain
 * descent, and ExpressionVisitor replaces parts of it to hand out conditions, initialisers and
 * other expressions on the way. Blocks own their statements, so deleting the outermost block frees
 * the tree below it.
 */
#include "language/statement.h"

namespace VOSK
{
    namespace
    {
        // A loop body is null while the builder is still reading it.
        int32_t acceptIfAny(Statement* stat, StatementVisitor* visitor)
        {
            return stat != nullptr ? stat->accept(visitor) : 0;
        }
    }

    int32_t EmptyStatement::accept(StatementVisitor* v) { return v->visitEmptyStatement(this); }
    int32_t ExprStatement::accept(StatementVisitor* v) { return v->visitExprStatement(this); }
    int32_t ForStatement::accept(StatementVisitor* v) { return v->visitForStatement(this); }
    int32_t IterationStatement::accept(StatementVisitor* v) { return v->visitIterationStatement(this); }
    int32_t WhileStatement::accept(StatementVisitor* v) { return v->visitWhileStatement(this); }
    int32_t DoWhileStatement::accept(StatementVisitor* v) { return v->visitDoWhileStatement(this); }
    int32_t BlockStatement::accept(StatementVisitor* v) { return v->visitBlockStatement(this); }
    // The three classes derived from BlockStatement need an accept of their own. With the
    // inherited one a switch would arrive at visitBlockStatement, and its cond would not be handed
    // out.
    int32_t SwitchStatement::accept(StatementVisitor* v) { return v->visitSwitchStatement(this); }
    int32_t CaseStatement::accept(StatementVisitor* v) { return v->visitCaseStatement(this); }
    int32_t DefaultStatement::accept(StatementVisitor* v) { return v->visitDefaultStatement(this); }
    int32_t IfStatement::accept(StatementVisitor* v) { return v->visitIfStatement(this); }
    int32_t BreakStatement::accept(StatementVisitor* v) { return v->visitBreakStatement(this); }
    int32_t ContinueStatement::accept(StatementVisitor* v) { return v->visitContinueStatement(this); }
    int32_t ReturnStatement::accept(StatementVisitor* v) { return v->visitReturnStatement(this); }

    BlockStatement::~BlockStatement()
    {
        while (!stats.empty())
        {
            delete stats.back();
            stats.pop_back();
        }
    }

    bool BlockStatement::alwaysReturns()
    {
        // Only the last statement is asked: { a; return; } gives true, { return; a; } and an empty
        // block give false.
        return !stats.empty() && stats.back()->alwaysReturns();
    }

    Statement* BlockStatement::pop()
    {
        // back() on an empty vector is undefined, so the caller makes sure that there is a
        // statement. After the pop the destructor no longer reaches it, and deleting it falls to
        // the caller.
        Statement* last = stats.back();
        stats.pop_back();
        return last;
    }

    bool IfStatement::alwaysReturns()
    {
        // Without an else the statement can be passed with nothing run, so if (c) return; gives
        // false, while if (c) return; else return; gives true.
        return falseCase != nullptr && trueCase->alwaysReturns() && falseCase->alwaysReturns();
    }

    // ---- AbstractStatementVisitor ----

    int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement* s) { return visitStatement(s); }
    int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement* s) { return visitStatement(s); }
    int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement* s) { return visitStatement(s); }
    int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement* s) { return visitStatement(s); }
    int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement* s) { return visitStatement(s); }

    int32_t AbstractStatementVisitor::visitForStatement(ForStatement* s) { return acceptIfAny(s->stat, this); }
    int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement* s)
    {
        return acceptIfAny(s->stat, this);
    }
    int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement* s) { return acceptIfAny(s->stat, this); }
    int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement* s)
    {
        return acceptIfAny(s->stat, this);
    }

    int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement* s)
    {
        int32_t result = 0;
        for (Statement* stat : s->stats)
        {
            // No answer stops the loop, and a later one replaces the earlier: answers 3, 0, 5 give
            // 5, and an empty block gives 0.
            result = stat->accept(this);
        }
        return result;
    }

    // The call is virtual: a visitor that overrides visitBlockStatement alone also receives
    // switches, cases and defaults there.
    int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement* s) { return visitBlockStatement(s); }
    int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement* s) { return visitBlockStatement(s); }
    int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement* s) { return visitBlockStatement(s); }

    int32_t AbstractStatementVisitor::visitIfStatement(IfStatement* s)
    {
        // The else branch has the last word: 1 from trueCase and 2 from falseCase give 2; without
        // an else the 1 stays.
        int32_t result = acceptIfAny(s->trueCase, this);
        if (s->falseCase != nullptr)
        {
            result = s->falseCase->accept(this);
        }
        return result;
    }

    // A visitor that overrides only this sees the five leaf kinds. Under ExpressionVisitor just
    // empty, break and continue statements still arrive here.
    int32_t AbstractStatementVisitor::visitStatement(Statement*) { return 0; }

    // ---- ExpressionVisitor ----

    int32_t ExpressionVisitor::visitExprStatement(ExprStatement* s)
    {
        visitExpression(s->expr);
        return 0;
    }

    int32_t ExpressionVisitor::visitForStatement(ForStatement* s)
    {
        visitExpression(s->init);
        visitExpression(s->cond);
        visitExpression(s->step);
        return acceptIfAny(s->stat, this);
    }

    int32_t ExpressionVisitor::visitWhileStatement(WhileStatement* s)
    {
        visitExpression(s->cond);
        return acceptIfAny(s->stat, this);
    }

    int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement* s)
    {
        // The condition is handed out before the body although the body runs first, so the order
        // of the calls is not the order of execution.
        visitExpression(s->cond);
        return acceptIfAny(s->stat, this);
    }

    int32_t ExpressionVisitor::visitBlockStatement(BlockStatement* s)
    {
        // Local initialisers live in the variable records of the block's
        // scope, not in statements.
        if (!s->frame.empty())
        {
            for (uint32_t i = 0; i < s->frame.getSize(); ++i)
            {
                symbol_t symbol = s->frame[static_cast<int32_t>(i)];
                // A symbol without a record has no initialiser. A record found here is taken to be
                // a variable_t, because the void pointer carries no type to test.
                if (symbol.getData() != nullptr)
                {
                    visitExpression(static_cast<variable_t*>(symbol.getData())->expr);
                }
            }
        }
        for (Statement* stat : s->stats)
        {
            // The answers of the statements are dropped, so a block yields 0 here whatever its
            // last statement says.
            stat->accept(this);
        }
        return 0;
    }

    int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement* s)
    {
        visitExpression(s->cond);
        return visitBlockStatement(s);
    }

    int32_t ExpressionVisitor::visitCaseStatement(CaseStatement* s)
    {
        visitExpression(s->cond);
        return visitBlockStatement(s);
    }

    int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement* s) { return visitBlockStatement(s); }

    int32_t ExpressionVisitor::visitIfStatement(IfStatement* s)
    {
        visitExpression(s->cond);
        acceptIfAny(s->trueCase, this);
        acceptIfAny(s->falseCase, this);
        return 0;
    }

    int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement* s)
    {
        visitExpression(s->expr);
        return 0;
    }
}
