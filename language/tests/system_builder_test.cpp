// The system builder driven through its callbacks: stack balance, error
// paths and the callbacks that lose their partners after the parser's
// error recovery.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_fixture.h"
#include "language/statement.h"
#include "language/system_builder.h"

using namespace VOSK;
using namespace VOSK::Constants;
using builder_test::Model;

namespace
{
    using Builder = builder_test::Open<SystemBuilder>;

    // Googletest builds a new fixture object for each test, so a test starts with an empty system
    // and builder, and scopes or stack entries left open by one test cannot reach the next.
    class SystemBuilderTest : public ::testing::Test
    {
    protected:
        // Must stay declared before the builder, which is given the address of its system. Members
        // are built in this order and destroyed in reverse, so the system outlives the builder
        // that points into it.
        Model model;
        Builder builder{&model.system};

        // void name() { with the current pending parameters.
        void openFunction(const char* name, bool returnsInt = false)
        {
            // The return type has to be on the type stack before declFuncBegin runs. Parameters
            // are declared earlier still, by the calling test, and the function then picks up
            // whatever is pending.
            if (returnsInt) {
                builder.typeInt(0);
            } else {
                builder.typeVoid();
            }
            builder.declFuncBegin(name);
        }

        void declareInt(const char* name)
        {
            builder.typeInt(0);
            builder.declVar(name, false);
        }

        // The list must not be empty, because its first entry becomes the initial location and
        // front() of an empty vector is undefined. The false given to procState means that no
        // invariant expression was pushed beforehand. The template stays open, so the caller ends
        // it with procEnd.
        void openTemplate(const char* name, std::vector<const char*> locations)
        {
            builder.procBegin(name);
            for (const char* l : locations) {
                builder.procState(l, false);
            }
            builder.procStateInit(locations.front());
        }

        // Needs at least one function among the globals. It returns the newest one, which may
        // still be open, as the check on "h" relies on.
        function_t& lastFunction() { return model.system.getGlobals().functions.back(); }
    };

    TEST_F(SystemBuilderTest, FunctionScopesAndBody)
    {
        declareInt("g");
        builder.typeInt(0);
        builder.declParameter("a", false);
        openFunction("f", true);
        // One frame for the globals and one for the function. The same count after declFuncEnd has
        // to be back at one.
        EXPECT_EQ(builder.frames.size(), 2u);
        declareInt("s");
        builder.exprId("a");
        builder.exprId("g");
        builder.exprBinary(PLUS);
        builder.returnStatement(true);
        builder.declFuncEnd();

        EXPECT_TRUE(model.errors().empty());
        EXPECT_EQ(builder.frames.size(), 1u);
        function_t& f = lastFunction();
        // The parameter "a" is not counted among the function's variables, so only the local "s"
        // is expected here. The parameter is found through the body's frame instead.
        ASSERT_EQ(f.variables.size(), 1u);
        EXPECT_EQ(f.variables.front().uid.getName(), "s");
        ASSERT_EQ(f.body->stats.size(), 1u);
        EXPECT_TRUE(f.body->alwaysReturns());
        symbol_t a;
        EXPECT_TRUE(f.body->frame.resolve("a", a));
        // Label 1 is the first parameter, as entry 0 of a function type is the return type. That
        // is also why "h", which has no parameters, has a type of size 1 further down.
        EXPECT_EQ(f.uid.getType().getLabel(1), "a");
        // The pending parameters were taken.
        openFunction("h");
        EXPECT_EQ(lastFunction().uid.getType().size(), 1u);
        builder.declFuncEnd();
    }

    // A block, a loop and a quantifier that never end: the function's end
    // removes their scopes, gives the loop a body and frees the block.
    TEST_F(SystemBuilderTest, FunctionEndClosesWhatWasLeftOpen)
    {
        // Four scopes are opened in the function without being ended: its own, the loop's, the
        // block's and the quantifier's. With the global frame that makes the 5 frames checked
        // below, and a single declFuncEnd has to bring them down to 1.
        openFunction("f");
        builder.exprNumber(0);
        builder.exprNumber(3);
        builder.typeBoundedInt(0);
        builder.iterationBegin("i");
        builder.blockBegin();
        declareInt("inner");
        builder.exprNumber(0);
        builder.exprNumber(1);
        builder.typeBoundedInt(0);
        builder.exprForAllBegin("k");
        EXPECT_EQ(builder.frames.size(), 5u);
        builder.declFuncEnd();

        EXPECT_EQ(builder.frames.size(), 1u);
        function_t& f = lastFunction();
        ASSERT_EQ(f.body->stats.size(), 1u);
        auto* loop = dynamic_cast<IterationStatement*>(f.body->stats[0]);
        // An ASSERT leaves the test at once, which keeps the next line from dereferencing a null
        // pointer. The same pattern guards the casts in the other tests.
        ASSERT_NE(loop, nullptr);
        // The unfinished block is not taken as the loop's body; an empty statement stands in for
        // it.
        EXPECT_NE(dynamic_cast<EmptyStatement*>(loop->stat), nullptr);

        // Names of the closed scopes are gone.
        symbol_t out;
        EXPECT_FALSE(builder.resolve("i", out));
        EXPECT_FALSE(builder.resolve("inner", out));
        EXPECT_FALSE(builder.resolve("k", out));
    }

    TEST_F(SystemBuilderTest, ABlockEndRemovesScopesOpenedInsideIt)
    {
        openFunction("f");
        builder.blockBegin();
        builder.typeBool(0);
        builder.exprForAllBegin("k");  // its end was lost
        builder.blockEnd();
        // Just before blockEnd there were four frames: global, function, block and quantifier.
        // Removing a single frame would drop the quantifier's and leave three, so a result of 2
        // shows that the block's own frame went too.
        EXPECT_EQ(builder.frames.size(), 2u);
        builder.blockBegin();
        // The new block's scope is a child of the function's, not of the
        // forgotten quantifier's.
        symbol_t out;
        EXPECT_FALSE(builder.resolve("k", out));
        builder.blockEnd();
        builder.declFuncEnd();
        // Both blocks reach the function body, including the one that closed with a quantifier
        // still open inside it.
        EXPECT_EQ(lastFunction().body->stats.size(), 2u);
    }

    TEST_F(SystemBuilderTest, AFunctionBeginClosesAFunctionLeftOpen)
    {
        openFunction("f");
        builder.blockBegin();
        declareInt("stale");
        // The open block and the function "f" have to be closed before "g" gets its scope.
        // Otherwise "g" would be nested in them, "stale" would still resolve, and the frame count
        // would be 4 instead of 2.
        openFunction("g");
        symbol_t out;
        EXPECT_FALSE(builder.resolve("stale", out));
        EXPECT_EQ(builder.frames.size(), 2u);
        builder.declFuncEnd();
        auto& functions = model.system.getGlobals().functions;
        ASSERT_EQ(functions.size(), 2u);
        for (const function_t& f : functions) {
            // Checks the parent of both frames, since a right frame count alone would not show
            // that "g" hangs directly below the globals.
            EXPECT_EQ(f.body->frame.getParent(), model.system.getGlobals().frame);
        }
        // The lost end reports nothing of its own.
        EXPECT_TRUE(model.errors().empty());
        // A declaration made after the function's end must land among the globals and not in
        // either function.
        declareInt("after");
        EXPECT_EQ(model.system.getGlobals().variables.back().uid.getName(), "after");
    }

    TEST_F(SystemBuilderTest, StatementsWithoutTheirSubStatements)
    {
        // The function returns int and its body holds no return statement, which accounts for the
        // one error expected at the end. The missing sub-statements add no errors of their own.
        openFunction("f", true);
        builder.exprTrue();
        // With no statement to take, the loop gets an empty one as its body. The loop itself then
        // becomes the latest statement, available to whatever comes next.
        builder.whileEnd();  // the body was swallowed by a syntax error
        builder.exprTrue();
        builder.emptyStatement();
        // With an else announced, two statements are taken from the end: the empty one becomes the
        // else-part and the while loop before it the then-part. The for and do-while loops below
        // each take the statement before them in the same way, so the body ends up holding one
        // nested statement.
        builder.ifEnd(true);  // then-part missing
        builder.exprTrue();
        builder.exprTrue();
        builder.exprTrue();
        // Uses up the three expressions pushed above it. Together with those of the other
        // statements, six conditions are pushed in this test and none may remain.
        builder.forEnd();
        builder.exprTrue();
        builder.doWhileEnd();
        builder.declFuncEnd();

        EXPECT_TRUE(builder.exprs.empty());
        BlockStatement* body = lastFunction().body;
        ASSERT_EQ(body->stats.size(), 1u);
        // Every loop and conditional has its sub-statements.
        auto* doWhile = dynamic_cast<DoWhileStatement*>(body->stats[0]);
        ASSERT_NE(doWhile, nullptr);
        auto* loop = dynamic_cast<ForStatement*>(doWhile->stat);
        ASSERT_NE(loop, nullptr);
        auto* branch = dynamic_cast<IfStatement*>(loop->stat);
        ASSERT_NE(branch, nullptr);
        ASSERT_NE(branch->trueCase, nullptr);
        EXPECT_NE(dynamic_cast<EmptyStatement*>(branch->falseCase), nullptr);
        auto* whileLoop = dynamic_cast<WhileStatement*>(branch->trueCase);
        ASSERT_NE(whileLoop, nullptr);
        EXPECT_NE(dynamic_cast<EmptyStatement*>(whileLoop->stat), nullptr);
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$Return_statement_expected"});
    }

    TEST_F(SystemBuilderTest, StatementsOutsideFunctions)
    {
        builder.exprTrue();
        builder.exprStatement();
        builder.exprNumber(1);
        // Reports the error but still has to take its expression off the stack. The expression
        // statement, the block and the empty statement are dropped without a message.
        builder.returnStatement(true);
        builder.blockBegin();
        builder.blockEnd();
        builder.emptyStatement();
        EXPECT_TRUE(builder.exprs.empty());
        EXPECT_EQ(builder.frames.size(), 1u);
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$Cannot_return_outside_of_function_declaration"});
    }

    TEST_F(SystemBuilderTest, TemplateEndClosesEdgesAndFunctions)
    {
        openTemplate("P", {"a", "b"});
        builder.procEdgeBegin("a", "b", true);
        // Global, template and edge frames. The procEnd below has to remove two of them, although
        // it matches only the template.
        EXPECT_EQ(builder.frames.size(), 3u);
        builder.procEnd();  // the edge's end was lost
        EXPECT_EQ(builder.frames.size(), 1u);
        EXPECT_EQ(builder.currentTemplate, nullptr);
        builder.exprNumber(5);
        builder.procGuard();
        // The edge keeps "1", the guard it has when no label sets one. The 5 pushed after the
        // template's end must not reach the edge, even though that edge still exists in the
        // system.
        EXPECT_EQ(model.system.getTemplates().front().edges[0].guard.toString(), "1");

        openTemplate("Q", {"c"});
        openFunction("f");
        builder.blockBegin();
        // Closes four levels down to one: the block, the function and the template go, and the
        // global frame stays.
        builder.procEnd();
        EXPECT_EQ(builder.frames.size(), 1u);
        EXPECT_EQ(builder.currentTemplate, nullptr);
    }

    TEST_F(SystemBuilderTest, EdgeLabelsGoToTheOpenEdgeOnly)
    {
        openTemplate("P", {"a", "b"});
        builder.procEdgeBegin("a", "b", true);
        builder.exprNumber(7);
        builder.procGuard();
        builder.procEdgeEnd("a", "b");
        // Labels after the end, and labels of an edge that was not made,
        // change no edge.
        builder.exprNumber(8);
        builder.procGuard();
        // The destination is not among the template's locations, so an error is reported and no
        // edge is added. The labels that follow must still consume their operands, or later
        // callbacks would pick up stale entries from the stacks.
        builder.procEdgeBegin("a", "nowhere", true);
        builder.exprNumber(9);
        builder.procGuard();
        builder.exprNumber(1);
        builder.procSync(1);
        builder.exprNumber(2);
        builder.procUpdate();
        builder.exprNumber(0);
        builder.exprNumber(1);
        builder.typeBoundedInt(0);
        builder.procSelect("s");
        builder.procEdgeEnd("a", "nowhere");
        builder.procEnd();

        EXPECT_TRUE(builder.exprs.empty());
        EXPECT_TRUE(builder.typeStack.empty());
        EXPECT_EQ(builder.frames.size(), 1u);
        template_t& p = model.system.getTemplates().front();
        ASSERT_EQ(p.edges.size(), 1u);
        EXPECT_EQ(p.edges[0].guard.toString(), "7");
        // Had the update label with 2 fallen back to the last edge made, this would read "2" and
        // not the default "1".
        EXPECT_EQ(p.edges[0].assign.toString(), "1");
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$No_such_location_(destination)"});
    }

    // The XML reader reports a new fragment before each label of an edge:
    // the edge stays open, but anything a failed fragment left open goes.
    TEST_F(SystemBuilderTest, FragmentStartsKeepTheEdgeOpen)
    {
        builder.addPosition(1, 0, 1, "/nta/template[1]");
        openTemplate("P", {"a"});
        builder.procEdgeBegin("a", "a", true);
        builder.addPosition(10, 0, 1, "/nta/template[1]/transition[1]/label[1]");
        builder.exprNumber(0);
        builder.exprNumber(1);
        builder.typeBoundedInt(0);
        builder.exprForAllBegin("q");  // the fragment failed here
        builder.addPosition(20, 0, 1, "/nta/template[1]/transition[1]/label[2]");
        // A further position under the same path belongs to the fragment already begun. Afterwards
        // global, template and edge remain; the quantifier had made it four.
        builder.addPosition(21, 3, 2, "/nta/template[1]/transition[1]/label[2]");
        EXPECT_EQ(builder.frames.size(), 3u);
        builder.exprNumber(3);
        builder.procGuard();
        builder.procEdgeEnd("a", "a");
        builder.procEnd();
        // The guard arrives only if the edge was still the current one after the fragment changes.
        EXPECT_EQ(model.system.getTemplates().front().edges[0].guard.toString(), "3");
    }

    TEST_F(SystemBuilderTest, StackBalanceOfRaisingCallbacks)
    {
        openTemplate("P", {"a"});
        builder.exprTrue();
        // The duplicate name raises, yet the invariant must be gone from the expression stack and
        // the second "a" is still added, as the count of 2 states shows.
        EXPECT_THROW(builder.procState("a", true), TypeException);
        builder.procEnd();
        EXPECT_EQ(model.system.getTemplates().front().states.size(), 2u);

        declareInt("x");
        builder.typeBool(0);
        builder.exprTrue();
        // Both the type and the initialiser pushed for the duplicate "x" have to be consumed even
        // though the call throws. The stacks are checked together further down.
        EXPECT_THROW(builder.declVar("x", true), TypeException);
        EXPECT_THROW(builder.process("nothing"), TypeException);
        // A name that exists but denotes a variable is refused just like an unknown one.
        EXPECT_THROW(builder.process("x"), TypeException);
        EXPECT_TRUE(builder.exprs.empty());
        EXPECT_TRUE(builder.typeStack.empty());

        EXPECT_THROW(builder.breakStatement(), NotSupportedException);
        EXPECT_THROW(builder.property(), NotSupportedException);
    }

    TEST_F(SystemBuilderTest, LocationsUrgentAndCommitted)
    {
        openTemplate("P", {"a", "b", "c"});
        builder.procStateUrgent("a");
        // The first marking wins: "a" stays urgent and the attempt is reported. For "b",
        // committing twice is accepted silently, and the later urgent marking is refused, which
        // gives the second of the three errors.
        builder.procStateCommit("a");
        builder.procStateCommit("b");
        builder.procStateCommit("b");
        builder.procStateUrgent("b");
        builder.procStateUrgent("nothing");
        EXPECT_TRUE(builder.isLocation("c"));
        EXPECT_FALSE(builder.isLocation("P"));
        builder.procEnd();

        template_t& p = model.system.getTemplates().front();
        EXPECT_EQ(p.states[0].uid.getType().getKind(), URGENT);
        EXPECT_FALSE(p.states[0].uid.getType().is(COMMITTED));
        EXPECT_EQ(p.states[1].uid.getType().getKind(), COMMITTED);
        EXPECT_EQ(p.states[2].uid.getType().getKind(), LOCATION);
        EXPECT_EQ(model.errors(), (std::vector<std::string>{"$States_cannot_be_committed_and_urgent_at_the_same_time",
                                                             "$States_cannot_be_committed_and_urgent_at_the_same_time",
                                                             "$Location_expected"}));
    }

    TEST_F(SystemBuilderTest, PriorityOfAnUnknownProcess)
    {
        builder.incProcPriority();
        builder.procPriority("ghost");
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$No_such_process: ghost"});
        // Neither raising the priority level nor naming an unknown process may count as a priority
        // declaration.
        EXPECT_FALSE(model.system.hasPriorityDeclaration());
    }

    TEST_F(SystemBuilderTest, InitialiserRules)
    {
        // One row of the table: push builds a type through callbacks and must leave it on top of
        // the type stack, where the loop reads it and pops it again before the next row.
        struct Case
        {
            const char* what;
            std::function<void(SystemBuilder&)> push;
            bool initialisable;
            bool hasConst;
        };
        // The two answers are independent: "const int" can be initialised and contains a const,
        // while a clock has neither property. Arrays and structs are judged by what they hold, and
        // an empty struct counts as initialisable.
        const std::vector<Case> cases = {
            {"int", [](SystemBuilder& b) { b.typeInt(0); }, true, false},
            {"const int", [](SystemBuilder& b) { b.typeInt(1); }, true, true},
            {"bool", [](SystemBuilder& b) { b.typeBool(0); }, true, false},
            {"clock", [](SystemBuilder& b) { b.typeClock(); }, false, false},
            {"chan", [](SystemBuilder& b) { b.typeChannel(0); }, false, false},
            {"scalar", [](SystemBuilder& b) { b.exprNumber(2); b.typeScalar(0); }, false, false},
            {"const int[2]",
             [](SystemBuilder& b) { b.typeInt(1); b.exprNumber(2); b.typeArrayOfSize(0); }, true, true},
            {"int[scalar]",
             [](SystemBuilder& b) { b.typeInt(0); b.exprNumber(2); b.typeScalar(0); b.typeArrayOfType(1); }, false,
             false},
            {"struct { int a; const bool b; }",
             [](SystemBuilder& b) {
                 // The const on "b" alone makes the whole struct contain a const. The second
                 // argument of typeStruct matches the two fields pushed here, and is 0 for the
                 // empty struct below.
                 b.typeInt(0);
                 b.structField("a");
                 b.typeBool(1);
                 b.structField("b");
                 b.typeStruct(0, 2);
             },
             true, true},
            {"struct { }", [](SystemBuilder& b) { b.typeStruct(0, 0); }, true, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.push(builder);
            type_t t = builder.topType();
            builder.typePop();
            EXPECT_EQ(SystemBuilder::isInitialisable(t), c.initialisable);
            EXPECT_EQ(SystemBuilder::containsConst(t), c.hasConst);
        }
    }

    TEST_F(SystemBuilderTest, ArrayDimensionsApplyRightToLeft)
    {
        // int a[2][3]: the parser applies the rightmost suffix first.
        builder.typeInt(0);
        // The copy is turned into the array while the plain int stays beneath it, ready for
        // another declarator. Hence the two types left on the stack at the end.
        builder.typeDuplicate();
        builder.exprNumber(3);
        builder.typeArrayOfSize(0);
        builder.exprNumber(2);
        builder.typeArrayOfSize(0);
        type_t t = builder.topType();
        ASSERT_EQ(t.getKind(), ARRAY);
        // Entry 1 of an array type is its index range and entry 0 its element type. The size
        // applied last is therefore the outer one: 2 is found at t[1] and 3 at t[0][1]. The upper
        // bound is kept as an unevaluated expression, so the text is "2 - 1" and not "1".
        EXPECT_EQ(t[1].getRange().second.toString(), "2 - 1");
        EXPECT_EQ(t[0][1].getRange().second.toString(), "3 - 1");
        EXPECT_EQ(builder.typeStack.size(), 2u);
        EXPECT_TRUE(builder.exprs.empty());
    }

    // A builder destroyed in the middle of a function frees the blocks
    // that belong to nobody yet (the sanitizer build checks for leaks).
    TEST_F(SystemBuilderTest, DestructionInTheMiddleOfAFunction)
    {
        // Declared outside the inner braces so that it is still there to inspect once the builder
        // has been destroyed.
        TimedAutomataSystem system;
        {
            SystemBuilder inner(&system);
            inner.typeVoid();
            inner.declFuncBegin("f");
            inner.blockBegin();
            inner.blockBegin();
            inner.emptyStatement();
            inner.typeInt(0);
            inner.iterationBegin("i");
        }
        ASSERT_EQ(system.getGlobals().functions.size(), 1u);
        // The function itself is already registered, but neither open block was ended, so nothing
        // was added to its body.
        EXPECT_TRUE(system.getGlobals().functions.front().body->stats.empty());
    }
}
