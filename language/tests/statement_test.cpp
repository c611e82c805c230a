/*
 * Exercises statement trees: which ones are certain to return, who deletes their parts, and in
 * what order visitors reach their leaves and expressions. The first tests build trees by hand from
 * constant expressions and free-standing scopes, since they need no model. The fixture tests
 * instead declare real variables in a model, because the collecting visitors report symbols and
 * the recorded expressions are compared by their printed names. In both groups a tree takes over
 * the raw pointers handed to it, so a test holds just the root in a smart pointer.
 */
#include "language/statement.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VOSK;
using namespace VOSK::Constants;

namespace
{
    expression_t num(int v) { return expression_t::createConstant(v); }

    // Counts live statements so that ownership faults show as leaks or
    // double deletes.
    int liveStatements = 0;

    // Acts as an ordinary leaf, being an EmptyStatement, but ties the counter to its lifetime.
    // Deletion happens through Statement pointers held in the tree, so the count falls only if the
    // destructor is reached virtually.
    class CountedStatement : public EmptyStatement
    {
    public:
        CountedStatement() { ++liveStatements; }
        ~CountedStatement() override { --liveStatements; }
    };

    // Pushes the statements in list order into a block with a fresh scope that has no parent. The
    // caller owns the returned pointer, and the block owns the statements.
    BlockStatement* block(std::vector<Statement*> stats)
    {
        BlockStatement* b = new BlockStatement(frame_t::createFrame());
        for (Statement* s : stats) b->push(s);
        return b;
    }

    // Records the order in which leaves are reached.
    class LeafRecorder : public AbstractStatementVisitor
    {
    public:
        std::vector<Statement*> seen;
        // Returns the running count, so the value that comes out of accept shows which leaf's
        // result was passed up: after three leaves it is 3.
        int32_t visitStatement(Statement* s) override
        {
            seen.push_back(s);
            return static_cast<int32_t>(seen.size());
        }
    };
}

TEST(StatementTest, AlwaysReturns)
{
    expression_t c = num(1);
    // Each row owns its tree, which makes rows impossible to copy. A block is judged by its last
    // statement, so a leading return followed by an expression counts as not returning. A while or
    // for body may run zero times and gives false, whereas a do-while body runs at least once and
    // passes its own answer on.
    struct { std::unique_ptr<Statement> stat; bool returns; const char* what; } cases[] = {
        {std::unique_ptr<Statement>(block({new ExprStatement(c), new ReturnStatement(num(0))})), true,
         "block ending in return"},
        {std::unique_ptr<Statement>(block({new ReturnStatement(), new ExprStatement(c)})), false,
         "block with return first"},
        {std::unique_ptr<Statement>(new IfStatement(c, new ReturnStatement(num(1)), new ReturnStatement(num(2)))),
         true, "if-else both returning"},
        {std::unique_ptr<Statement>(new IfStatement(c, new ReturnStatement(num(1)))), false, "if without else"},
        {std::unique_ptr<Statement>(new IfStatement(c, new ReturnStatement(num(1)), new EmptyStatement())), false,
         "else not returning"},
        {std::unique_ptr<Statement>(new WhileStatement(c, new ReturnStatement(num(1)))), false, "while"},
        {std::unique_ptr<Statement>(new ForStatement(c, c, c, new ReturnStatement(num(1)))), false, "for"},
        {std::unique_ptr<Statement>(new DoWhileStatement(new ReturnStatement(num(1)), c)), true, "do-while"},
        {std::unique_ptr<Statement>(new DoWhileStatement(new EmptyStatement(), c)), false, "do-while empty"},
        {std::unique_ptr<Statement>(block({})), false, "empty block"},
        {std::unique_ptr<Statement>(block({block({new ReturnStatement()})})), true, "nested block"},
        {std::unique_ptr<Statement>(new ReturnStatement()), true, "bare return"},
        {std::unique_ptr<Statement>(new BreakStatement()), false, "break"},
        {std::unique_ptr<Statement>(new ContinueStatement()), false, "continue"},
        {std::unique_ptr<Statement>(new IterationStatement(symbol_t(), frame_t(), new ReturnStatement())), false,
         "iteration"},
    };
    for (const auto& t : cases)
    {
        EXPECT_EQ(t.returns, t.stat->alwaysReturns()) << t.what;
    }
}

TEST(StatementTest, BlockPushBackPop)
{
    std::unique_ptr<BlockStatement> b(block({}));
    Statement* first = new EmptyStatement();
    Statement* second = new ReturnStatement();
    b->push(first);
    b->push(second);
    EXPECT_EQ(second, b->back());
    // Ownership moves to the caller with pop, so the statement needs an owner here; the block will
    // no longer delete it.
    std::unique_ptr<Statement> taken(b->pop());
    EXPECT_EQ(second, taken.get());
    EXPECT_EQ(first, b->back());
    EXPECT_EQ(1, std::distance(b->begin(), b->end()));
    // The scope reached through the declarations_t base must be the block's own, or declarations
    // and lookups would use different scopes.
    EXPECT_EQ(b->frame, b->declarations_t::frame);
}

TEST(StatementTest, AbstractVisitorReachesEveryLeafInOrder)
{
    expression_t c = num(1);
    // These raw pointers serve only for comparing identities later; the body built below owns the
    // statements.
    Statement* e1 = new EmptyStatement();
    Statement* x1 = new ExprStatement(c);
    Statement* b1 = new BreakStatement();
    Statement* k1 = new ContinueStatement();
    Statement* r1 = new ReturnStatement(c);
    Statement* r2 = new ReturnStatement();
    Statement* x2 = new ExprStatement(c);
    Statement* x3 = new ExprStatement(c);
    Statement* x4 = new ExprStatement(c);
    // Loops and branches pass the visitor on without being recorded themselves. The switch has no
    // cases, so it adds no leaf and must not disturb the result either.
    std::unique_ptr<BlockStatement> body(block({
        e1,
        new ForStatement(expression_t(), expression_t(), expression_t(), block({x1, b1})),
        new WhileStatement(c, new IfStatement(c, k1, r1)),
        new DoWhileStatement(block({x2}), c),
        new IterationStatement(symbol_t(), frame_t::createFrame(), x3),
        new IfStatement(c, x4),
        new SwitchStatement(frame_t::createFrame(), c),
        r2,
    }));
    LeafRecorder recorder;
    EXPECT_EQ(9, body->accept(&recorder));  // the last result
    std::vector<Statement*> expected = {e1, x1, b1, k1, r1, x2, x3, x4, r2};
    EXPECT_EQ(expected, recorder.seen);

    LeafRecorder empty;
    std::unique_ptr<BlockStatement> none(block({}));
    // With no leaf to visit, the recorder is never called and accept falls back to 0.
    EXPECT_EQ(0, none->accept(&empty));
    // A loop whose body the builder has not set yet.
    IterationStatement pending(symbol_t(), frame_t::createFrame(), nullptr);
    // A null body must be skipped rather than followed.
    EXPECT_EQ(0, pending.accept(&empty));
}

TEST(StatementTest, DestroyingABodyReleasesEverythingOnce)
{
    // The counter is shared by the whole program, so it is reset in case an earlier test left a
    // value behind.
    liveStatements = 0;
    expression_t shared = num(5);
    {
        std::unique_ptr<BlockStatement> body(block({
            new CountedStatement(),
            new IfStatement(shared, new CountedStatement(),
                            new IfStatement(shared, block({new CountedStatement()}), new CountedStatement())),
            new WhileStatement(shared, new ForStatement(shared, shared, shared, new CountedStatement())),
            new DoWhileStatement(block({new CountedStatement(), new CountedStatement()}), shared),
            new IterationStatement(symbol_t(), frame_t::createFrame(), new CountedStatement()),
            new ExprStatement(shared),
            new ReturnStatement(shared),
        }));
        // One direct leaf, three under the nested ifs, one under while and for, two in the
        // do-while block and one in the iteration make 8.
        EXPECT_EQ(8, liveStatements);
        // A statement taken out with pop is the caller's.
        std::unique_ptr<Statement> popped(body->pop());
        // The popped statement is the uncounted return at the end, so the count stays. It is
        // destroyed before the body, and a block that still held it would delete it a second time.
        EXPECT_EQ(8, liveStatements);
    }
    EXPECT_EQ(0, liveStatements);
}

namespace
{
    // The model of { int i = a; for (i = 0; i < n; i++) x = y; }.
    struct ForFixture : public ::testing::Test
    {
        // Members are initialised in the order declared, and the symbols below need the model, the
        // type and the globals reference to exist first.
        TimedAutomataSystem model;
        type_t intType = type_t::createPrimitive(INT);
        declarations_t& globals = model.getGlobals();
        symbol_t a = global("a"), n = global("n"), x = global("x"), y = global("y");
        function_t* f = nullptr;
        symbol_t i;
        std::unique_ptr<BlockStatement> body;

        symbol_t global(const char* name) { return model.addVariable(&globals, intType, name, expression_t())->uid; }
        static expression_t id(symbol_t s) { return expression_t::createIdentifier(s); }

        void SetUp() override
        {
            // This call sets f, which the declaration of i needs further down, so the function has
            // to be added first.
            model.addFunction(&globals, type_t::createFunction(intType, {}, {}), "f", f);
            frame_t scope = frame_t::createFrame(globals.frame);
            body.reset(new BlockStatement(scope));
            // Declares i in the block's scope with a as its initialiser; nothing else in the body
            // mentions a.
            i = model.addVariable(f, scope, intType, "i", id(a))->uid;
            body->push(new ForStatement(
                expression_t::createBinary(ASSIGN, id(i), expression_t::createConstant(0)),
                expression_t::createBinary(LT, id(i), id(n)),
                expression_t::createUnary(POST_INCREMENT, id(i)),
                new ExprStatement(expression_t::createBinary(ASSIGN, id(x), id(y)))));
        }
    };

    class ExpressionRecorder : public ExpressionVisitor
    {
    public:
        std::vector<std::string> seen;
        // Absent expressions get a visible mark, so a visit with an empty expression can be told
        // from no visit.
        void visitExpression(expression_t e) override { seen.push_back(e.empty() ? "<empty>" : e.toString()); }
    };
}

TEST_F(ForFixture, CollectVisitors)
{
    std::set<symbol_t> changes, depends;
    CollectChangesVisitor changed(changes);
    CollectDependenciesVisitor read(depends);
    body->accept(&changed);
    body->accept(&read);
    // Both the assignment and the increment change i, while x is changed by the loop body.
    EXPECT_EQ((std::set<symbol_t>{i, x}), changes);
    // x is included although it is only assigned to, so a written variable counts as a dependency
    // too.
    EXPECT_EQ((std::set<symbol_t>{a, i, n, x, y}), depends);  // a through the block's scope
}

TEST_F(ForFixture, ExpressionVisitorOrder)
{
    frame_t scope = frame_t::createFrame();
    BlockStatement* inner = new BlockStatement(scope);
    inner->push(new ReturnStatement());
    inner->push(new IfStatement(id(a), new ExprStatement(id(x)), new ReturnStatement(id(y))));
    inner->push(new WhileStatement(id(n), new EmptyStatement()));
    inner->push(new DoWhileStatement(new ExprStatement(id(y)), id(x)));
    inner->push(new ForStatement(expression_t(), expression_t(), expression_t(), new BreakStatement()));
    CaseStatement* kase = new CaseStatement(frame_t::createFrame(), id(a));
    kase->push(new ExprStatement(id(n)));
    SwitchStatement* sw = new SwitchStatement(frame_t::createFrame(), id(x));
    sw->push(kase);
    DefaultStatement* def = new DefaultStatement(frame_t::createFrame());
    def->push(new ExprStatement(id(y)));
    sw->push(def);
    inner->push(sw);
    // Added after the fixture's loop, so its expressions follow those of the loop.
    body->push(inner);

    ExpressionRecorder recorder;
    EXPECT_EQ(0, body->accept(&recorder));
    // A for loop shows its step before its body, although the step runs later. Break and empty
    // statements contribute no entry.
    std::vector<std::string> expected = {
        "a",                                // initialiser of i
        "i = 0", "i < n", "i++", "x = y",   // the for loop
        "<empty>",                          // bare return
        "a", "x", "y",                      // if
        "n",                                // while
        "x", "y",                           // do-while: condition first
        "<empty>", "<empty>", "<empty>",    // for without parts
        "x", "a", "n", "y",                 // switch, case, default
    };
    EXPECT_EQ(expected, recorder.seen);
}
