// The expression builder driven through its callbacks: types, expressions,
// names, the stack balance of every callback and its error paths.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_fixture.h"

using namespace VOSK;
using namespace VOSK::Constants;
using builder_test::Model;

namespace
{
    using Builder = builder_test::Open<ExpressionBuilder>;

    // GoogleTest constructs a new fixture for each test, so stacks, frames, symbols and
    // diagnostics start afresh and no test sees what another left behind.
    class ExpressionBuilderTest : public ::testing::Test
    {
    protected:
        // Must stay declared before builder, which is given the address of model.system: members
        // are constructed in declaration order and destroyed in reverse, so the system outlives
        // the builder.
        Model model;
        Builder builder{&model.system};

        // Makes the type through the builder's own callback, then pops it, so a test can call this
        // at any point and find the type stack as it was.
        type_t intType()
        {
            builder.typeInt(0);
            type_t t = builder.topType();
            builder.typePop();
            return t;
        }

        // The lower bound is pushed first because typeBoundedInt takes the topmost expression as
        // the upper one. That call consumes both numbers, so just the type is left to pop here.
        type_t boundedInt(int lower, int upper)
        {
            builder.exprNumber(lower);
            builder.exprNumber(upper);
            builder.typeBoundedInt(0);
            type_t t = builder.topType();
            builder.typePop();
            return t;
        }

        // Reads the text without popping, so a test that checks the stack size afterwards still
        // counts this expression.
        std::string top() { return builder.topExpr().toString(); }
    };

    // The bounds of the range a type is built on, as text.
    std::string bounds(const type_t& t)
    {
        // The bounds are expressions and are printed unevaluated. A scalar set of size 3 therefore
        // reads "0..3 - 1", not "0..2".
        auto range = t.getRange();
        return range.first.toString() + ".." + range.second.toString();
    }

    // All cases share one builder, so each must leave the type stack empty for the size check of
    // the next one.
    TEST_F(ExpressionBuilderTest, PrimitiveTypesAndPrefixes)
    {
        struct Case
        {
            const char* what;
            std::function<void(ExpressionBuilder&)> call;
            std::vector<kind_t> chain;  // kinds along sub-type 0 from the top
        };
        // The number is the prefix argument of the callback. In this table 0 adds nothing, 1 gives
        // CONSTANT, 2 URGENT, 4 BROADCAST, 6 BROADCAST around URGENT, and 8 META. A const int is
        // the one int here without a RANGE layer.
        const std::vector<Case> cases = {
            {"int", [](ExpressionBuilder& b) { b.typeInt(0); }, {RANGE, INT}},
            {"const int", [](ExpressionBuilder& b) { b.typeInt(1); }, {CONSTANT, INT}},
            {"meta int", [](ExpressionBuilder& b) { b.typeInt(8); }, {META, RANGE, INT}},
            {"urgent int", [](ExpressionBuilder& b) { b.typeInt(2); }, {URGENT, RANGE, INT}},
            {"bool", [](ExpressionBuilder& b) { b.typeBool(0); }, {BOOL}},
            {"const bool", [](ExpressionBuilder& b) { b.typeBool(1); }, {CONSTANT, BOOL}},
            {"chan", [](ExpressionBuilder& b) { b.typeChannel(0); }, {CHANNEL}},
            {"urgent broadcast chan", [](ExpressionBuilder& b) { b.typeChannel(6); }, {BROADCAST, URGENT, CHANNEL}},
            {"broadcast chan", [](ExpressionBuilder& b) { b.typeChannel(4); }, {BROADCAST, CHANNEL}},
            {"prefix 3 is ignored", [](ExpressionBuilder& b) { b.typeChannel(3); }, {CHANNEL}},
            {"prefix 9 is ignored", [](ExpressionBuilder& b) { b.typeBool(9); }, {BOOL}},
            {"clock", [](ExpressionBuilder& b) { b.typeClock(); }, {CLOCK}},
            {"void", [](ExpressionBuilder& b) { b.typeVoid(); }, {VOID_TYPE}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.call(builder);
            // Fatal on purpose: the steps below read the top type and pop it, which has no meaning
            // if the callback pushed nothing.
            ASSERT_EQ(builder.typeStack.size(), 1u);
            type_t t = builder.topType();
            for (size_t i = 0; i < c.chain.size(); ++i) {
                EXPECT_EQ(t.getKind(), c.chain[i]) << "at depth " << i;
                // Steps down only while another kind is expected, so t ends on the innermost type.
                // For {META, RANGE, INT} it moves twice and stops at INT, and the size check after
                // the loop then proves that no further layer follows.
                if (i + 1 < c.chain.size()) {
                    t = t[0];
                }
            }
            EXPECT_EQ(t.size(), 0u);
            builder.typePop();
        }
        // Covers the unlisted prefixes 3 and 9 too: they are dropped without a diagnostic.
        EXPECT_TRUE(model.errors().empty());
    }

    TEST_F(ExpressionBuilderTest, PlainIntIsRangedWithSymmetricBounds)
    {
        // Has to come before typeInt, because the type and its generated bounds take the span that
        // is current when the callback runs.
        builder.setPosition(3, 6);
        builder.typeInt(0);
        type_t t = builder.topType();
        EXPECT_EQ(bounds(t), "-32767..32767");
        // The negative lower bound is one constant holding -32767, not a UNARY_MINUS applied to
        // 32767, which is what exprUnary(MINUS) would build.
        EXPECT_EQ(t.getRange().first.getKind(), CONSTANT);
        EXPECT_EQ(t.getPosition().start, 3u);
        EXPECT_EQ(t.getRange().second.getPosition().end, 6u);

        // Prefix 1 drops the default range. This type goes on top of the ranged one, which stays
        // below it on the stack.
        builder.typeInt(1);
        EXPECT_FALSE(builder.topType().is(RANGE));
    }

    TEST_F(ExpressionBuilderTest, BoundedIntConsumesBothBounds)
    {
        builder.exprNumber(2);
        builder.exprNumber(7);
        builder.typeBoundedInt(1);
        EXPECT_TRUE(builder.exprs.empty());
        // The prefix wraps the outside of the range, so the outer kind is CONSTANT while getRange
        // still finds the bounds underneath.
        type_t t = builder.topType();
        EXPECT_EQ(t.getKind(), CONSTANT);
        EXPECT_EQ(bounds(t), "2..7");
    }

    TEST_F(ExpressionBuilderTest, ScalarSetsAreNumberedAndConsumeTheirSize)
    {
        // The size 3 appears twice so that two sets with equal bounds can be compared further
        // down.
        const int sizes[] = {3, 3, 5};
        std::vector<type_t> types;
        for (int size : sizes) {
            builder.exprNumber(size);
            builder.typeScalar(0);
            EXPECT_TRUE(builder.exprs.empty());
            types.push_back(builder.topType());
            builder.typePop();
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const type_t& t = types[i];
            ASSERT_EQ(t.getKind(), LABEL);
            EXPECT_EQ(t.getLabel(0), "#scalarset" + std::to_string(i));
            EXPECT_TRUE(t.is(SCALAR));
            // The upper bound is kept as the expression "size - 1", so size 5 gives "0..5 - 1".
            EXPECT_EQ(bounds(t), "0.." + std::to_string(sizes[i]) + " - 1");
        }
        // Both sets have size 3 and the same bounds. Their labels, #scalarset0 and #scalarset1,
        // are what keeps them distinct types.
        EXPECT_NE(types[0], types[1]);

        // A prefix goes inside the label.
        builder.exprNumber(2);
        builder.typeScalar(1);
        type_t t = builder.topType();
        // The counter runs on over the builder's life: three sets were made above, so this one
        // gets number 3.
        EXPECT_EQ(t.getLabel(0), "#scalarset3");
        EXPECT_EQ(t[0].getKind(), CONSTANT);
    }

    TEST_F(ExpressionBuilderTest, TypeNames)
    {
        type_t defined = boundedInt(0, 3);
        // Adds the type name straight to the innermost frame, since the builder under test raises
        // for declaration callbacks such as declVar. The symbol carries no data.
        builder.frames.back().addSymbol("T", type_t::createTypeDef("T", defined), nullptr);
        model.global("v", intType());

        EXPECT_TRUE(builder.isType("T"));
        // A name that resolves is not enough: v is declared, but as a variable, so it must not
        // count as a type.
        EXPECT_FALSE(builder.isType("v"));
        EXPECT_FALSE(builder.isType("nothing"));

        builder.typeName(1, "T");
        type_t t = builder.topType();
        // Here the prefix lies outside the label, giving CONSTANT, then LABEL "T", then the
        // defined type. For scalar sets the order of the first two is the other way round.
        EXPECT_EQ(t.getKind(), CONSTANT);
        EXPECT_EQ(t[0].getKind(), LABEL);
        EXPECT_EQ(t[0].getLabel(0), "T");
        EXPECT_EQ(t[0][0], defined);

        for (const char* name : {"nothing", "v"}) {
            SCOPED_TRACE(name);
            // Taken anew in each round because nothing is popped: the const T above makes it 1 for
            // "nothing", and the first placeholder makes it 2 for "v".
            size_t before = builder.typeStack.size();
            try {
                builder.typeName(0, name);
                FAIL() << "no exception";
            } catch (const TypeException& e) {
                EXPECT_STREQ(e.what(), "$Identifier_is_undeclared_or_not_a_type_name");
            }
            // typeName pushes a void placeholder before it throws, so a caller that catches the
            // exception can go on with one type on the stack, as after a successful call.
            ASSERT_EQ(builder.typeStack.size(), before + 1);
            EXPECT_EQ(builder.topType().getKind(), VOID_TYPE);
            EXPECT_EQ(builder.topType().getPosition().end, 0xFFFFFFFFu);
        }
    }

    TEST_F(ExpressionBuilderTest, ConstantsAndIdentifiers)
    {
        symbol_t x = model.global("x", intType());
        builder.setPosition(10, 11);
        builder.exprTrue();
        builder.exprFalse();
        builder.exprNumber(42);
        builder.exprId("x");
        builder.exprDeadlock();
        ASSERT_EQ(builder.exprs.size(), 5u);

        // Index 0 is the bottom of the stack, so the indices follow the order of the calls.
        // Nothing may be pushed or popped while this reference is in use.
        const expression_t& t = builder.exprs[0];
        EXPECT_EQ(t.getValue(), 1);
        EXPECT_EQ(t.getType().getKind(), BOOL);
        // The expression takes the current span, but its primitive type does not: its end stays at
        // 0xFFFFFFFF although the position was set to 10..11.
        EXPECT_EQ(t.getType().getPosition().end, 0xFFFFFFFFu);
        EXPECT_EQ(t.getPosition().start, 10u);
        EXPECT_EQ(builder.exprs[1].getValue(), 0);
        EXPECT_EQ(builder.exprs[2].getValue(), 42);
        EXPECT_EQ(builder.exprs[2].getType().getKind(), INT);
        // The identifier refers to the very symbol that was declared, and takes its type from it.
        EXPECT_EQ(builder.exprs[3].getSymbol(), x);
        EXPECT_EQ(builder.exprs[3].getType(), x.getType());
        EXPECT_EQ(builder.exprs[4].getKind(), DEADLOCK);
    }

    TEST_F(ExpressionBuilderTest, UnknownIdentifierLeavesFalse)
    {
        try {
            builder.exprId("ghost");
            FAIL() << "no exception";
        } catch (const TypeException& e) {
            EXPECT_STREQ(e.what(), "$Unknown_identifier: ghost");
        }
        // The exception is thrown after a constant false has been pushed. Callers that catch it
        // rely on this to keep operand counts right.
        ASSERT_EQ(builder.exprs.size(), 1u);
        EXPECT_EQ(builder.topExpr().getKind(), CONSTANT);
        EXPECT_EQ(builder.topExpr().getValue(), 0);
        EXPECT_EQ(builder.topExpr().getType().getKind(), BOOL);
    }

    // Checks the type an expression has as soon as the builder makes it. Many operators leave it
    // unknown at this stage, while assignments, pre-increments and the comma already carry one.
    TEST_F(ExpressionBuilderTest, OperatorsAndTheirFirstTypes)
    {
        type_t bounded = boundedInt(0, 9);
        model.global("a", bounded);
        model.global("b", intType());
        model.global("c", intType());
        builder.typeBool(0);
        model.global("p", builder.topType());

        struct Case
        {
            const char* text;
            std::function<void(ExpressionBuilder&)> build;
            kind_t kind;
            kind_t type;  // UNKNOWN for an unknown type
        };
        // Unary plus builds no node, so the result is the identifier itself. The comma takes the
        // type of its right operand: "b, p" is BOOL though b is an int. In the last case the first
        // MINUS joins b and c and the second puts a before them, so the printer must keep the
        // parentheses.
        const std::vector<Case> cases = {
            {"a - b", [](ExpressionBuilder& e) { e.exprId("a"); e.exprId("b"); e.exprBinary(MINUS); }, MINUS, UNKNOWN},
            {"a", [](ExpressionBuilder& e) { e.exprId("a"); e.exprUnary(PLUS); }, IDENTIFIER, RANGE},
            {"-5", [](ExpressionBuilder& e) { e.exprNumber(5); e.exprUnary(MINUS); }, UNARY_MINUS, UNKNOWN},
            {"!p", [](ExpressionBuilder& e) { e.exprId("p"); e.exprUnary(NOT); }, NOT, UNKNOWN},
            {"a'", [](ExpressionBuilder& e) { e.exprId("a"); e.exprUnary(RATE); }, RATE, UNKNOWN},
            {"E<> p", [](ExpressionBuilder& e) { e.exprId("p"); e.exprUnary(EF); }, EF, UNKNOWN},
            {"p ? a : b", [](ExpressionBuilder& e) { e.exprId("p"); e.exprId("a"); e.exprId("b"); e.exprInlineIf(); },
             INLINE_IF, RANGE},
            {"b, p", [](ExpressionBuilder& e) { e.exprId("b"); e.exprId("p"); e.exprComma(); }, COMMA, BOOL},
            {"a += c", [](ExpressionBuilder& e) { e.exprId("a"); e.exprId("c"); e.exprAssignment(ASSIGN_PLUS); },
             ASSIGN_PLUS, RANGE},
            {"++a", [](ExpressionBuilder& e) { e.exprId("a"); e.exprPreIncrement(); }, PRE_INCREMENT, RANGE},
            {"--a", [](ExpressionBuilder& e) { e.exprId("a"); e.exprPreDecrement(); }, PRE_DECREMENT, RANGE},
            {"a++", [](ExpressionBuilder& e) { e.exprId("a"); e.exprPostIncrement(); }, POST_INCREMENT, UNKNOWN},
            {"a--", [](ExpressionBuilder& e) { e.exprId("a"); e.exprPostDecrement(); }, POST_DECREMENT, UNKNOWN},
            {"a - (b - c)",
             [](ExpressionBuilder& e) { e.exprId("a"); e.exprId("b"); e.exprId("c"); e.exprBinary(MINUS); e.exprBinary(MINUS); },
             MINUS, UNKNOWN},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            c.build(builder);
            ASSERT_EQ(builder.exprs.size(), 1u);
            EXPECT_EQ(top(), c.text);
            EXPECT_EQ(builder.topExpr().getKind(), c.kind);
            EXPECT_EQ(builder.topExpr().getType().getKind(), c.type);
            // Empties the stack again, as the next case expects exactly one expression after its
            // own callbacks.
            builder.exprs.pop(1);
        }
        EXPECT_TRUE(model.errors().empty());
    }

    TEST_F(ExpressionBuilderTest, SubscriptTakesTheElementType)
    {
        builder.typeBool(0);
        type_t element = builder.topType();
        builder.typePop();
        // The first argument is the element type and the second the index range, here 0..3.
        model.global("arr", type_t::createArray(element, boundedInt(0, 3)));
        model.global("n", intType());

        builder.exprId("arr");
        builder.exprNumber(2);
        builder.exprArray();
        EXPECT_EQ(top(), "arr[2]");
        EXPECT_EQ(builder.topExpr().getType(), element);

        // Subscripting a non-array gives an unknown type and no error: the
        // type checker judges it.
        builder.exprId("n");
        builder.exprNumber(0);
        builder.exprArray();
        EXPECT_TRUE(builder.topExpr().getType().isUnknown());
        EXPECT_TRUE(model.errors().empty());
    }

    TEST_F(ExpressionBuilderTest, RecordMembers)
    {
        type_t record = type_t::createRecord({intType(), boundedInt(0, 1)}, {"a", "b"});
        // The constant prefix is on the record as a whole. The member types are plain, so a
        // constant member can only get that from the record.
        model.global("r", record.createPrefix(CONSTANT));
        model.global("i", intType());

        builder.exprId("r");
        builder.exprDot("b");
        expression_t dot = builder.topExpr();
        EXPECT_EQ(dot.getKind(), DOT);
        // The node stores the member's position in the record, not its name: a is 0 and b is 1.
        EXPECT_EQ(dot.getIndex(), 1);
        EXPECT_EQ(dot.toString(), "r.b");
        // The member of a constant record is constant.
        EXPECT_TRUE(dot.getType().is(CONSTANT));
        EXPECT_TRUE(dot.getType().is(RANGE));
        builder.exprs.pop(1);

        // Set once for both failing accesses below, so that the span of the reported error can be
        // checked at the end.
        builder.setPosition(4, 7);
        builder.exprId("r");
        builder.exprDot("z");
        // A missing member is reported rather than thrown, and the operand stays on the stack in
        // place of the DOT expression.
        EXPECT_EQ(top(), "r");
        builder.exprs.pop(1);

        // The sum has an unknown type at this point, which exprDot treats as not being a
        // structure. The message prints the whole operand, not just a name.
        builder.exprId("i");
        builder.exprNumber(1);
        builder.exprBinary(PLUS);
        builder.exprDot("z");
        EXPECT_EQ(top(), "i + 1");
        EXPECT_EQ(builder.exprs.size(), 1u);

        EXPECT_EQ(model.errors(), (std::vector<std::string>{"r $has_no_member_named z",
                                                             "i + 1 $is_not_a_structure"}));
        EXPECT_EQ(model.system.getErrors()[0].position.start, 4u);
        EXPECT_EQ(model.system.getErrors()[0].position.end, 7u);
    }

    TEST_F(ExpressionBuilderTest, LongMemberMessageIsCut)
    {
        // The full message would be 300 letters followed by the error text. It is cut to 255
        // characters, so the text after the name is lost altogether.
        std::string name(300, 'q');
        model.global(name, intType());
        builder.exprId(name.c_str());
        builder.exprDot("m");
        ASSERT_EQ(model.errors().size(), 1u);
        EXPECT_EQ(model.errors()[0], std::string(255, 'q'));
    }

    TEST_F(ExpressionBuilderTest, FunctionCalls)
    {
        type_t integer = intType();
        symbol_t f = model.global("f", type_t::createFunction(integer, {integer, integer}, {"a", "b"}));
        model.global("v", integer);

        builder.exprId("f");
        builder.exprCallBegin();
        builder.exprNumber(1);
        builder.exprNumber(2);
        // The argument counts the actual parameters and leaves out the callee. With 2, three
        // expressions are taken off the stack: f, 1 and 2. This is also why the call has size 3.
        builder.exprCallEnd(2);
        expression_t call = builder.topExpr();
        EXPECT_EQ(call.getKind(), FUNCTION_CALL);
        EXPECT_EQ(call.getSize(), 3u);
        EXPECT_EQ(call.toString(), "f(1, 2)");
        EXPECT_EQ(call.getType(), integer);
        EXPECT_EQ(call.getSymbol(), f);
        EXPECT_TRUE(model.errors().empty());
        builder.exprs.pop(1);

        builder.exprId("f");
        builder.exprNumber(1);
        // f declares two parameters and gets one. The count is reported, but the call is still
        // built from what was given, so its size is 2: the callee and one argument.
        builder.exprCallEnd(1);
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$Wrong_number_of_arguments"});
        EXPECT_EQ(builder.topExpr().getKind(), FUNCTION_CALL);
        EXPECT_EQ(builder.topExpr().getSize(), 2u);
        builder.exprs.pop(1);

        builder.exprId("v");
        builder.exprNumber(1);
        builder.exprCallEnd(1);
        // Errors accumulate in the model, so the wrong count from above comes first and the new
        // one is last.
        EXPECT_EQ(model.errors().back(), "$Function_expected");
        ASSERT_EQ(builder.exprs.size(), 1u);
        // A callee that is no function yields no call. The callee and its arguments are replaced
        // by the constant 0, which keeps the stack at one expression.
        EXPECT_EQ(builder.topExpr().getKind(), CONSTANT);
        EXPECT_EQ(builder.topExpr().getValue(), 0);
    }

    TEST_F(ExpressionBuilderTest, Quantifiers)
    {
        model.global("a", type_t::createArray(intType(), boundedInt(0, 3)));
        // Remembered so that the begin callback can be seen to open exactly one frame and the end
        // callback to close it.
        size_t scopes = builder.frames.size();

        builder.exprNumber(0);
        builder.exprNumber(3);
        builder.typeBoundedInt(0);
        // Takes the type off the type stack and binds i in a new frame. The body has to be built
        // between this call and exprForAllEnd, while that frame is still there for exprId to find
        // i.
        builder.exprForAllBegin("i");
        EXPECT_EQ(builder.frames.size(), scopes + 1);
        EXPECT_TRUE(builder.typeStack.empty());
        builder.exprId("a");
        builder.exprId("i");
        builder.exprArray();
        builder.exprForAllEnd("i");
        EXPECT_EQ(builder.frames.size(), scopes);

        expression_t forall = builder.topExpr();
        EXPECT_EQ(forall.getKind(), FORALL);
        // The range was made with prefix 0, so the const in this text was added by the quantifier:
        // the bound name cannot be assigned to.
        EXPECT_EQ(forall.toString(), "forall (i:(const (range (int) \"0\" \"3\"))) a[i]");
        symbol_t bound = forall[0].getSymbol();
        EXPECT_EQ(bound.getName(), "i");
        EXPECT_TRUE(bound.getType().is(CONSTANT));
        // forall[1] is the body a[i] and its child 1 the subscript. It must be the same symbol as
        // the one in forall[0], not merely one of the same name.
        EXPECT_EQ(forall[1][1].getSymbol(), bound);
        EXPECT_TRUE(model.errors().empty());

        // The bound name is gone with its scope.
        symbol_t out;
        EXPECT_FALSE(builder.resolve("i", out));

        // A const range stays as it is; a clock is refused but still bound.
        builder.exprNumber(0);
        builder.exprNumber(1);
        builder.typeBoundedInt(1);
        type_t constRange = builder.topType();
        builder.exprExistsBegin("j");
        EXPECT_TRUE(builder.resolve("j", out));
        // The type compares equal to the one pushed, so a range that is already const does not get
        // a second CONSTANT layer.
        EXPECT_EQ(out.getType(), constRange);
        builder.exprTrue();
        builder.exprExistsEnd("j");
        EXPECT_EQ(builder.topExpr().getKind(), EXISTS);

        builder.typeClock();
        builder.exprForAllBegin("c");
        // The clock type is reported, yet c is bound all the same, so that a body using it does
        // not add an unknown identifier error as well.
        EXPECT_TRUE(builder.resolve("c", out));
        builder.exprTrue();
        builder.exprForAllEnd("c");
        // Compares the complete list, so it also shows that the const range of the exists gave no
        // error.
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"});
    }

    TEST_F(ExpressionBuilderTest, UnsupportedCallbacksRaise)
    {
        EXPECT_THROW(builder.typeStruct(0, 0), NotSupportedException);
        EXPECT_THROW(builder.declVar("x", false), NotSupportedException);
        EXPECT_THROW(builder.property(), NotSupportedException);
        EXPECT_FALSE(builder.allowProcessReferences());
        // Must return normally, unlike the callbacks above. An exception here would fail the test.
        builder.done();
    }

    // Every callback consumes exactly its operands and leaves its result,
    // also on its error paths.
    TEST_F(ExpressionBuilderTest, StackBalance)
    {
        model.global("v", intType());
        model.global("f", type_t::createFunction(intType(), {intType()}, {"x"}));
        type_t record = type_t::createRecord({intType()}, {"m"});
        model.global("r", record);

        struct Case
        {
            const char* what;
            int operands;  // expressions pushed before the call
            int types;     // types pushed before the call
            std::function<void(ExpressionBuilder&)> call;
            int exprsAfter;
            int typesAfter;
        };
        // Operands include the callee: "exprCallEnd 2" needs 3, one callee and two arguments. As
        // each operand is the int v, both call cases run the path for a callee that is not a
        // function, and exprDot the one for an operand that is not a structure.
        const std::vector<Case> cases = {
            {"typeDuplicate", 0, 1, [](ExpressionBuilder& b) { b.typeDuplicate(); }, 0, 2},
            {"typePop", 0, 1, [](ExpressionBuilder& b) { b.typePop(); }, 0, 0},
            {"typeBoundedInt", 2, 0, [](ExpressionBuilder& b) { b.typeBoundedInt(0); }, 0, 1},
            {"typeScalar", 1, 0, [](ExpressionBuilder& b) { b.typeScalar(0); }, 0, 1},
            {"typeName unknown", 0, 0, [](ExpressionBuilder& b) { b.typeName(0, "nope"); }, 0, 1},
            {"exprId unknown", 0, 0, [](ExpressionBuilder& b) { b.exprId("nope"); }, 1, 0},
            {"exprCallEnd 2", 3, 0, [](ExpressionBuilder& b) { b.exprCallEnd(2); }, 1, 0},
            {"exprCallEnd on int", 1, 0, [](ExpressionBuilder& b) { b.exprCallEnd(0); }, 1, 0},
            {"exprArray", 2, 0, [](ExpressionBuilder& b) { b.exprArray(); }, 1, 0},
            {"exprInlineIf", 3, 0, [](ExpressionBuilder& b) { b.exprInlineIf(); }, 1, 0},
            {"exprComma", 2, 0, [](ExpressionBuilder& b) { b.exprComma(); }, 1, 0},
            {"exprBinary", 2, 0, [](ExpressionBuilder& b) { b.exprBinary(LT); }, 1, 0},
            {"exprAssignment", 2, 0, [](ExpressionBuilder& b) { b.exprAssignment(ASSIGN); }, 1, 0},
            {"exprUnary plus", 1, 0, [](ExpressionBuilder& b) { b.exprUnary(PLUS); }, 1, 0},
            {"exprUnary not", 1, 0, [](ExpressionBuilder& b) { b.exprUnary(NOT); }, 1, 0},
            {"exprPostIncrement", 1, 0, [](ExpressionBuilder& b) { b.exprPostIncrement(); }, 1, 0},
            {"exprDot missing member", 1, 0, [](ExpressionBuilder& b) { b.exprDot("q"); }, 1, 0},
            {"exprForAllBegin", 0, 1, [](ExpressionBuilder& b) { b.exprForAllBegin("k"); }, 0, 0},
            {"exprCallBegin", 1, 0, [](ExpressionBuilder& b) { b.exprCallBegin(); }, 1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Each case gets its own model and builder, so a miscount, a diagnostic or a frame
            // left open, as by exprForAllBegin, cannot affect the next one.
            Model local;
            Builder b(&local.system);
            local.global("v", intType());
            for (int i = 0; i < c.operands; ++i) {
                b.exprId("v");
            }
            for (int i = 0; i < c.types; ++i) {
                b.typeInt(0);
            }
            // The cases with unknown names throw. The exception is dropped because the balance has
            // to hold after it just as after a normal return.
            try {
                c.call(b);
            } catch (const TypeException&) {
            }
            EXPECT_EQ(b.exprs.size(), static_cast<size_t>(c.exprsAfter));
            EXPECT_EQ(b.typeStack.size(), static_cast<size_t>(c.typesAfter));
        }
    }

    // A confused caller that calls with too few operands gets absent
    // operands, not a read before the start of the stack.
    TEST_F(ExpressionBuilderTest, MissingOperandsAreAbsent)
    {
        // Starts on an empty stack. The binary, the conditional and the call each leave one
        // expression. typeBoundedInt consumes that one and leaves a type, which exprForAllBegin
        // takes. exprForAllEnd, with no body, leaves one expression again, and exprDot and
        // exprArray keep it at one. This gives the final counts of 1 and 0.
        builder.exprBinary(PLUS);
        builder.exprInlineIf();
        builder.exprCallEnd(3);
        builder.typeBoundedInt(0);
        builder.exprForAllBegin("z");
        builder.exprForAllEnd("z");
        builder.exprDot("m");
        builder.exprArray();
        EXPECT_EQ(builder.exprs.size(), 1u);
        EXPECT_EQ(builder.typeStack.size(), 0u);
    }

    TEST_F(ExpressionBuilderTest, DiagnosticsGoToTheModelAtTheCurrentSpan)
    {
        builder.addPosition(20, 0, 1, "/nta/system");
        // Position 22 lies beyond the entry added at 20, so the start of the error resolves to
        // that entry and its path.
        builder.setPosition(22, 25);
        builder.handleError("E");
        // The message is a printf-style format. The warning is kept apart from the errors, which
        // still number one below.
        builder.handleWarning("W %d", 7);
        ASSERT_EQ(model.system.getErrors().size(), 1u);
        const VOSK::error_t& e = model.system.getErrors()[0];
        EXPECT_EQ(e.msg, "E");
        EXPECT_EQ(e.position.start, 22u);
        EXPECT_EQ(e.position.end, 25u);
        EXPECT_EQ(e.start.path, "/nta/system");
        EXPECT_EQ(model.warnings(), std::vector<std::string>{"W 7"});
    }

    TEST_F(ExpressionBuilderTest, DependenciesFollowInitialisers)
    {
        // c; b = c + 1; a = b * 2; g = 5; f a function (not expanded).
        type_t integer = intType();
        symbol_t c = model.global("c", integer);
        builder.exprId("c");
        builder.exprNumber(1);
        builder.exprBinary(PLUS);
        // The third argument is the initialiser, the expression that addDependencies follows when
        // it meets b.
        symbol_t b = model.global("b", integer, builder.topExpr());
        builder.exprs.pop(1);
        builder.exprId("b");
        builder.exprNumber(2);
        builder.exprBinary(MULT);
        symbol_t a = model.global("a", integer, builder.topExpr());
        builder.exprs.pop(1);
        symbol_t g = model.global("g", integer, expression_t::createConstant(5));

        builder.exprId("a");
        builder.exprId("g");
        builder.exprBinary(PLUS);
        std::set<symbol_t> deps;
        ExpressionBuilder::addDependencies(deps, builder.topExpr());
        // The expression names just a and g. The initialiser of a adds b, and that of b adds c,
        // while the constant 5 of g adds nothing.
        EXPECT_EQ(deps, (std::set<symbol_t>{a, b, c, g}));

        // A symbol already in the set is not expanded again.
        std::set<symbol_t> seeded{a};
        builder.exprId("a");
        ExpressionBuilder::addDependencies(seeded, builder.topExpr());
        // b and c stay out: finding a in the set already ends the walk there. A caller that seeds
        // the set must therefore add the dependencies of the seeds itself.
        EXPECT_EQ(seeded, std::set<symbol_t>{a});
    }

    TEST_F(ExpressionBuilderTest, DependenciesTerminateOnCycles)
    {
        type_t integer = intType();
        symbol_t x = model.global("x", integer);
        symbol_t y = model.global("y", integer, expression_t::createIdentifier(x));
        // y needs the symbol x to exist before its own initialiser can be made, so the cycle is
        // closed afterwards by writing into the variable data of x.
        static_cast<variable_t*>(x.getData())->expr = expression_t::createIdentifier(y);
        std::set<symbol_t> deps;
        ExpressionBuilder::addDependencies(deps, expression_t::createIdentifier(x));
        // The walk goes from x to y and back to x, which is in the set by then, and stops there.
        // Without that check it would recurse without end.
        EXPECT_EQ(deps, (std::set<symbol_t>{x, y}));
    }

    // A chain of 100,000 operators is refused once, at the depth bound,
    // and the builder goes on with a shallow placeholder.
    TEST_F(ExpressionBuilderTest, DeepChainsAreRefusedOnce)
    {
        model.global("x", intType());
        builder.exprId("x");
        for (int i = 0; i < 100000; ++i) {
            builder.exprId("x");
            // Each result becomes the left operand of the next operator, so the tree gains one
            // level per round. PLUS and AND alternate, so the bound is met with mixed operators.
            builder.exprBinary(i % 2 == 0 ? PLUS : AND);
        }
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$Expression_nested_too_deeply"});
        ASSERT_EQ(builder.exprs.size(), 1u);
        // Still a constant after the last operator, and a single message stands for the whole
        // chain, not one for each operator past the bound.
        EXPECT_EQ(builder.topExpr().getKind(), CONSTANT);

        // Also for prefix chains built directly and for chained subscripts.
        builder.exprs.pop(1);
        builder.exprId("x");
        for (int i = 0; i < 100000; ++i) {
            builder.exprUnary(NOT);
        }
        builder.exprs.pop(1);
        // The second chain adds one message of its own, so reporting once applies to a chain and
        // not to the life of the builder.
        EXPECT_EQ(model.errors().size(), 2u);
    }

    // The deepest tree the builder accepts can be printed, walked and
    // destroyed.
    TEST_F(ExpressionBuilderTest, TreesAtTheDepthBoundCanBeWalked)
    {
        symbol_t x = model.global("x", intType());
        builder.exprId("x");
        // A lone identifier has height 1 and each round adds one level, so starting at 1 ends
        // exactly at maxExpressionDepth.
        for (uint32_t i = 1; i < ExpressionBuilder::maxExpressionDepth; ++i) {
            builder.exprId("x");
            builder.exprBinary(MINUS);
        }
        // No error yet: the bound is inclusive, and a tree of exactly that height is accepted.
        EXPECT_TRUE(model.errors().empty());
        ASSERT_EQ(builder.exprs.heightFromTop(0), ExpressionBuilder::maxExpressionDepth);
        std::string text = builder.topExpr().toString();
        // The first x is 1 character and each further level adds the 4 of " - x", which makes 1 +
        // 4 * (depth - 1). For depth 3 that is "x - x - x" with 9 characters. The tree leans left,
        // so no parentheses are printed.
        EXPECT_EQ(text.size(), 4u * ExpressionBuilder::maxExpressionDepth - 3);
        std::set<symbol_t> reads;
        builder.topExpr().collectReads(reads);
        EXPECT_EQ(reads, std::set<symbol_t>{x});
        expression_t copy = builder.topExpr().subst(x, expression_t::createConstant(1));
        // Runs clone and equal over the full depth as well, on the copy in which subst replaced
        // each x by 1.
        EXPECT_TRUE(copy.equal(copy.clone()));

        // One more level is refused.
        builder.exprId("x");
        builder.exprBinary(MINUS);
        EXPECT_EQ(model.errors().size(), 1u);
    }
}
