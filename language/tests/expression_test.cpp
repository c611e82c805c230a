/*
 * Checks expression trees built by the factory functions: their sizes, types and positions, how
 * handles share nodes, and which symbols a tree names, reads or writes. The cases build small
 * trees over symbols in a scope of their own and compare the answers of the queries, largely
 * through tables that pair an expression with the expected result. Two comparisons are in play, ==
 * for the same node and equal() for the same shape, and many expectations turn on which one is
 * used. Calls also need function records, so their case sets up a whole model.
 */
#include "language/expression.h"
#include "language/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace VOSK;
using namespace VOSK::Constants;

namespace
{
    // A scope with the names the cases below use.
    struct Names
    {
        // Belongs to one Names object, so a name such as "a" can be added again by the next test
        // without a clash.
        frame_t scope = frame_t::createFrame();
        type_t intType = type_t::createPrimitive(INT);

        symbol_t add(const std::string& name, type_t type = type_t())
        {
            // An empty type stands for int here. A test that wants an untyped symbol has to call
            // addSymbol on a frame itself, as the misuse case does.
            return scope.addSymbol(name, type.empty() ? intType : type);
        }
        expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    };

    // Passes no position, so the node gets the default one, whose end is 0xFFFFFFFF. Two calls
    // give two nodes: num(1) and num(1) are equal() but not ==.
    expression_t num(int v) { return expression_t::createConstant(v); }
    expression_t bin(kind_t k, expression_t a, expression_t b) { return expression_t::createBinary(k, a, b); }

    // Collects into a fresh set, so the result holds the symbols of this one expression and can be
    // compared as a whole.
    std::set<symbol_t> writes(const expression_t& e)
    {
        std::set<symbol_t> s;
        e.collectWrites(s);
        return s;
    }

    std::set<symbol_t> reads(const expression_t& e)
    {
        std::set<symbol_t> s;
        e.collectReads(s);
        return s;
    }
}

TEST(ExpressionTest, FactoriesAndSizes)
{
    Names n;
    symbol_t a = n.add("a");
    position_t p(4, 5);
    expression_t c = expression_t::createConstant(7, p);
    EXPECT_EQ(CONSTANT, c.getKind());
    EXPECT_EQ(7, c.getValue());
    EXPECT_EQ(INT, c.getType().getKind());
    EXPECT_EQ(4u, c.getPosition().start);
    EXPECT_EQ(5u, c.getPosition().end);
    // A constant made without a position reports the largest 32-bit value as its end.
    EXPECT_EQ(0xFFFFFFFFu, num(1).getPosition().end);

    expression_t ident = n.id(a);
    EXPECT_EQ(a, ident.getSymbol());
    EXPECT_EQ(a.getType(), ident.getType());
    // An identifier over the null symbol can be built. It has an empty type, and asking for that
    // type does not throw as it would on an empty expression.
    EXPECT_TRUE(expression_t::createIdentifier(symbol_t()).getType().empty());
    EXPECT_EQ(CONSTRAINT, expression_t::createDeadlock().getType().getKind());

    expression_t sync = expression_t::createSync(ident, 1);
    EXPECT_EQ(1, sync.getSync());
    EXPECT_TRUE(sync.getType().empty());
    expression_t dot = expression_t::createDot(ident, 3);
    EXPECT_EQ(3, dot.getIndex());

    // The size comes from the kind where the arity is fixed, and from the operand list for LIST
    // and FUNCTION_CALL. A call counts its callee, so {ident, c, c} is a function with two
    // arguments and has size 3.
    struct { expression_t e; uint32_t size; } sizes[] = {
        {expression_t(), 0},
        {c, 0},
        {ident, 0},
        {expression_t::createDeadlock(), 0},
        {sync, 1},
        {dot, 1},
        {expression_t::createUnary(NOT, ident), 1},
        {expression_t::createUnary(EF, ident), 1},
        {bin(PLUS, ident, c), 2},
        {bin(ASSIGN_RIGHT_SHIFT, ident, c), 2},
        {bin(UNTIL, ident, c), 2},
        {expression_t::createTernary(INLINE_IF, ident, c, c), 3},
        {expression_t::createNary(LIST, {c, c, c}), 3},
        {expression_t::createNary(LIST, {}), 0},
        {expression_t::createNary(FUNCTION_CALL, {ident, c, c}), 3},
        // A caller's kind of another arity keeps the kind's arity.
        {expression_t::createBinary(NOT, ident, c), 1},
        {expression_t::createUnary(PLUS, ident), 2},
    };
    for (const auto& s : sizes)
    {
        // The first row is the empty expression, on which getKind() throws, so the failure text
        // prints -1 in its place.
        EXPECT_EQ(s.size, s.e.getSize()) << (s.e.empty() ? -1 : s.e.getKind());
    }
    // A call keeps its operand count as its value: the callee and two arguments give 3.
    EXPECT_EQ(3, expression_t::createNary(FUNCTION_CALL, {ident, c, c}).getValue());
    // PLUS has arity 2 but got one operand. Slot 1 still exists and holds the empty expression, so
    // reading it does not throw.
    EXPECT_TRUE(expression_t::createUnary(PLUS, ident)[1].empty());
}

// An expression is a handle on a shared node. Copies compare equal and see each other's changes,
// while a second node with the same content is a different expression.
TEST(ExpressionTest, HandlesShareAndOrder)
{
    expression_t a = num(1);
    expression_t b = a;
    expression_t& alias = b;  // self-assignment through an alias
    b = alias;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    expression_t c = num(1);
    EXPECT_NE(a, c);
    // Exactly one of the two comparisons must hold for distinct nodes. Which one is left open, so
    // code must not rely on a particular order.
    EXPECT_NE(a < c, c < a);
    // Against the empty expression, < is false in both directions.
    EXPECT_FALSE(a < expression_t());
    EXPECT_FALSE(expression_t() < a);
    // The type is set through b and read back through a, which works because both handles point at
    // one node.
    b.setType(type_t::createPrimitive(BOOL));
    EXPECT_EQ(BOOL, a.getType().getKind());  // same node
}

// getSymbol() names the object an expression stands for, not the symbols it mentions. The tree is
// followed down to that object, and where there is none, as for a sum or a constant, the null
// symbol comes back.
TEST(ExpressionTest, GetSymbol)
{
    Names n;
    symbol_t a = n.add("a"), b = n.add("b"), f = n.add("f");
    expression_t ea = n.id(a), eb = n.id(b);
    // Prefix increments yield the variable itself and so give a, while postfix ones yield a plain
    // value and give nothing. For "a ? b : a" the answer is b, taken from the second operand and
    // not from the condition. A comma expression answers with its right side.
    struct { expression_t e; symbol_t expected; } cases[] = {
        {ea, a},
        {bin(ARRAY, ea, eb), a},
        {expression_t::createUnary(PRE_INCREMENT, ea), a},
        {expression_t::createUnary(PRE_DECREMENT, ea), a},
        {expression_t::createUnary(POST_INCREMENT, ea), symbol_t()},
        {expression_t::createUnary(POST_DECREMENT, ea), symbol_t()},
        {bin(ASSIGN, ea, eb), a},
        {bin(ASSIGN_XOR, ea, eb), a},
        {expression_t::createDot(ea, 0), a},
        {expression_t::createSync(bin(ARRAY, ea, eb), 0), a},
        {expression_t::createNary(FUNCTION_CALL, {n.id(f), ea}), f},
        {expression_t::createTernary(INLINE_IF, ea, eb, ea), b},
        {bin(COMMA, ea, eb), b},
        {bin(PLUS, ea, eb), symbol_t()},
        {num(3), symbol_t()},
        {expression_t(), symbol_t()},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, c.e.getSymbol()) << c.e.toString();
    }
}

TEST(ExpressionTest, EqualIsStructural)
{
    Names n;
    symbol_t a = n.add("a"), b = n.add("b");
    expression_t untyped = bin(PLUS, n.id(a), num(1));
    // Clears the type on the identifier node inside the tree. The first row then compares a typed
    // a with an untyped one and still expects them to be equal.
    untyped[0].setType(type_t());
    // Kind, operand order, symbol, constant value, sync value and operand count must all match.
    // Empty operands match each other, so two sums with a missing left side are equal.
    struct { expression_t x, y; bool equal; } cases[] = {
        {bin(PLUS, n.id(a), num(1)), untyped, true},  // types are not compared
        {bin(PLUS, n.id(a), num(1)), bin(PLUS, num(1), n.id(a)), false},
        {bin(PLUS, n.id(a), num(1)), bin(MINUS, n.id(a), num(1)), false},
        {bin(PLUS, n.id(a), num(1)), bin(PLUS, n.id(b), num(1)), false},
        {bin(PLUS, n.id(a), num(1)), bin(PLUS, n.id(a), num(2)), false},
        {expression_t::createConstant(1, position_t(1, 2)), num(1), true},  // nor positions
        {expression_t(), expression_t(), true},
        {expression_t(), num(0), false},
        {num(0), expression_t(), false},
        {expression_t::createNary(LIST, {num(1)}), expression_t::createNary(LIST, {num(1), num(1)}), false},
        {expression_t::createSync(n.id(a), 0), expression_t::createSync(n.id(a), 1), false},
        {bin(PLUS, expression_t(), num(1)), bin(PLUS, expression_t(), num(1)), true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.equal, c.x.equal(c.y)) << c.x.toString() << " vs " << c.y.toString();
        // Asks again with the sides swapped, since equal() has to be symmetric even where the
        // operand counts differ or one side is empty.
        EXPECT_EQ(c.equal, c.y.equal(c.x));
    }
}

TEST(ExpressionTest, CloneCopiesFieldsAndSharesChildren)
{
    Names n;
    symbol_t a = n.add("a");
    expression_t e = expression_t::createBinary(PLUS, n.id(a), num(1), position_t(2, 8),
                                                type_t::createPrimitive(INT));
    expression_t c = e.clone();
    EXPECT_NE(e, c);
    EXPECT_TRUE(c.equal(e));
    EXPECT_EQ(e.getType(), c.getType());
    EXPECT_EQ(8u, c.getPosition().end);
    // The copy is one level deep: the root is new, but its operand slots refer to the same child
    // nodes as the original's.
    EXPECT_EQ(e[0], c[0]);
    c[1] = num(2);  // a fresh clone's slots are writable
    // The clone has slots of its own, so putting num(2) into its slot 1 leaves the original's
    // operand at 1. Changing a shared child in place, for instance with setType, would show in
    // both.
    EXPECT_EQ(1, e[1].getValue());
}

// Substitution builds new nodes along the path to the replaced symbol and leaves the source tree
// as it was. For N - 1 with N replaced by 3, the MINUS node is new, while the 3 and the 1 are the
// very nodes passed in.
TEST(ExpressionTest, SubstRebuildsOnlyThePath)
{
    Names n;
    symbol_t N = n.add("N"), m = n.add("m");
    // Kept in a variable so that its node can be compared with r[1] later.
    expression_t one = num(1);
    expression_t e = bin(MINUS, n.id(N), one);
    expression_t three = num(3);
    expression_t r = e.subst(N, three);
    EXPECT_NE(e, r);
    EXPECT_EQ(MINUS, r.getKind());
    EXPECT_EQ(three, r[0]);   // the value itself
    EXPECT_EQ(one, r[1]);     // leaves stay shared
    EXPECT_EQ("N - 1", e.toString());
    EXPECT_EQ("3 - 1", r.toString());

    // Each occurrence is replaced, at any depth: m(N, N * N) becomes m(3, 3 * 3). The empty
    // expression stays empty and prints as "".
    struct { expression_t e; std::string result; } cases[] = {
        {n.id(N), "3"},
        {n.id(m), "m"},
        {expression_t::createNary(FUNCTION_CALL, {n.id(m), n.id(N), bin(MULT, n.id(N), n.id(N))}), "m(3, 3 * 3)"},
        {expression_t::createTernary(INLINE_IF, n.id(m), n.id(N), num(0)), "m ? 3 : 0"},
        {expression_t(), ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.result, c.e.subst(N, three).toString());
    }
    // A leaf without the symbol is shared, not copied.
    expression_t leaf = n.id(m);
    // Compares handles and not structure, so a copy of the leaf would fail here.
    EXPECT_EQ(leaf, leaf.subst(N, three));
}

TEST(ExpressionTest, ReadsAndWrites)
{
    Names n;
    symbol_t a = n.add("a"), i = n.add("i"), b = n.add("b"), c = n.add("c"), x = n.add("x"), y = n.add("y");
    auto id = [&](symbol_t s) { return n.id(s); };
    // An assignment target counts as read as well as written, even for a plain ASSIGN: a[i] = b
    // writes {a} and reads {a, i, b}. With a conditional target both branches may be written, so
    // (c ? x : y) += 1 writes {x, y} and merely reads c. A comma target writes its right side
    // alone.
    struct
    {
        expression_t e;
        std::set<symbol_t> writes;
        std::set<symbol_t> reads;
    } cases[] = {
        {bin(ASSIGN, bin(ARRAY, id(a), id(i)), id(b)), {a}, {a, i, b}},
        {bin(ASSIGN_PLUS, expression_t::createTernary(INLINE_IF, id(c), id(x), id(y)), num(1)), {x, y}, {c, x, y}},
        {expression_t::createUnary(POST_INCREMENT, id(x)), {x}, {x}},
        {expression_t::createUnary(PRE_DECREMENT, bin(ARRAY, id(a), id(i))), {a}, {a, i}},
        {bin(COMMA, bin(ASSIGN, id(x), num(0)), bin(ASSIGN, id(y), id(x))), {x, y}, {x, y}},
        {bin(ASSIGN, bin(COMMA, id(x), id(y)), num(0)), {y}, {x, y}},
        {bin(ASSIGN, id(x), bin(ASSIGN, id(y), id(b))), {x, y}, {x, y, b}},  // chained
        {bin(PLUS, id(a), id(b)), {}, {a, b}},
        {expression_t::createDot(id(a), 0), {}, {a}},
        {expression_t(), {}, {}},
    };
    for (const auto& t : cases)
    {
        EXPECT_EQ(t.writes, writes(t.e)) << t.e.toString();
        EXPECT_EQ(t.reads, reads(t.e)) << t.e.toString();
        // A side effect means exactly that the write set is not empty, so the flag is derived from
        // the expected set and not listed per row.
        EXPECT_EQ(!t.writes.empty(), t.e.hasSideEffect()) << t.e.toString();
    }

    expression_t update = bin(ASSIGN, bin(ARRAY, id(a), id(i)), id(b));
    EXPECT_TRUE(update.writesAny({a, c}));
    // The index i and the right side b are read by a[i] = b but not written.
    EXPECT_FALSE(update.writesAny({i, b}));
    EXPECT_TRUE(update.readsAny({i}));
    EXPECT_FALSE(update.readsAny({c}));
    EXPECT_TRUE(update.refersToAny({a}));
    // b is read by the update, yet refersToAny() denies it, so this query is narrower than
    // readsAny() and cannot replace it.
    EXPECT_FALSE(update.refersToAny({b}));
    EXPECT_FALSE(update.writesAny({}));

    std::set<symbol_t> lvalues;
    // The condition c and the index i help to pick the target but are not targets, so they stay
    // out of the set.
    expression_t::createTernary(INLINE_IF, id(c), bin(ARRAY, id(x), id(i)), id(y)).collectLvalueSymbols(lvalues);
    EXPECT_EQ((std::set<symbol_t>{x, y}), lvalues);
}

// The effects of a call come from three places: the changes and depends sets of the function's
// record, the parameter types, which tell whether an argument may be written, and the argument
// expressions themselves.
TEST(ExpressionTest, CallsGoThroughTheFunctionRecord)
{
    // f(int& r, const int& c, int v) changes g and depends on h.
    TimedAutomataSystem model;
    declarations_t& globals = model.getGlobals();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t g = model.addVariable(&globals, intType, "g", expression_t())->uid;
    symbol_t h = model.addVariable(&globals, intType, "h", expression_t())->uid;
    symbol_t u = model.addVariable(&globals, intType, "u", expression_t())->uid;
    symbol_t w = model.addVariable(&globals, intType, "w", expression_t())->uid;
    symbol_t z = model.addVariable(&globals, intType, "z", expression_t())->uid;
    // REF is the outer prefix of the second parameter and CONSTANT the inner one, which makes it a
    // reference to a constant int.
    type_t fnType = type_t::createFunction(
        type_t::createPrimitive(VOID_TYPE),
        {intType.createPrefix(REF), intType.createPrefix(CONSTANT).createPrefix(REF), intType},
        {"r", "c", "v"});
    function_t* f = nullptr;
    ASSERT_TRUE(model.addFunction(&globals, fnType, "f", f));
    // No function body is parsed here, so the record's effects are entered by hand.
    f->changes.insert(g);
    f->depends.insert(h);

    auto id = [](symbol_t s) { return expression_t::createIdentifier(s); };
    expression_t call = expression_t::createNary(FUNCTION_CALL, {id(f->uid), id(u), id(w), id(z)});
    // g comes from the record's changes, and u is bound to the non-constant reference r. w is
    // bound to a constant reference and z is passed by value, so neither is written.
    EXPECT_EQ((std::set<symbol_t>{g, u}), writes(call));
    // The callee's own symbol counts as read, along with h from the record and the three
    // arguments. g is changed but not read.
    EXPECT_EQ((std::set<symbol_t>{f->uid, h, u, w, z}), reads(call));
    EXPECT_TRUE(call.hasSideEffect());

    // Fewer arguments than parameters: only those present are looked at.
    expression_t shortCall = expression_t::createNary(FUNCTION_CALL, {id(f->uid), id(u)});
    EXPECT_EQ((std::set<symbol_t>{g, u}), writes(shortCall));

    // A constant record passed by reference is not written; one with a
    // non-constant field is.
    type_t constRecord = type_t::createRecord({intType.createPrefix(CONSTANT)}, {"a"});
    type_t mixedRecord = type_t::createRecord({intType.createPrefix(CONSTANT), intType}, {"a", "b"});
    type_t recFn = type_t::createFunction(intType, {constRecord.createPrefix(REF), mixedRecord.createPrefix(REF)},
                                          {"p", "q"});
    function_t* fr = nullptr;
    ASSERT_TRUE(model.addFunction(&globals, recFn, "fr", fr));
    // u goes to p, whose record type is constant throughout, and w goes to q, whose field b can be
    // changed. Nothing was entered in the record of fr, so w is the whole answer.
    EXPECT_EQ((std::set<symbol_t>{w}), writes(expression_t::createNary(FUNCTION_CALL, {id(fr->uid), id(u), id(w)})));

    // A function symbol without a record: only the arguments' own effects.
    frame_t scope = frame_t::createFrame();
    // Added to a loose frame and not through addFunction, so the symbol has a function type but no
    // function record behind it.
    symbol_t bare = scope.addSymbol("bare", fnType);
    expression_t bareCall = expression_t::createNary(
        FUNCTION_CALL, {id(bare), expression_t::createUnary(POST_INCREMENT, id(z)), id(u)});
    // z is written by its own increment, not because it is bound to the reference r.
    EXPECT_EQ((std::set<symbol_t>{z}), writes(bareCall));
    EXPECT_EQ((std::set<symbol_t>{bare, z, u}), reads(bareCall));

    EXPECT_FALSE(model.addFunction(&globals, fnType, "f", f));  // duplicate name
}

TEST(ExpressionTest, MisuseIsAnInternalErrorNotARead)
{
    expression_t none;
    expression_t one = num(1);
    expression_t pair = bin(PLUS, one, one);
    EXPECT_THROW(none.getKind(), std::logic_error);
    EXPECT_THROW(none.getValue(), std::logic_error);
    EXPECT_THROW(none.getType(), std::logic_error);
    EXPECT_THROW(one[0], std::logic_error);
    // A binary expression has operands 0 and 1, so 2 is the first index past the end.
    EXPECT_THROW(pair.get(2), std::logic_error);
    // Not every query rejects the empty expression: getSymbol() and toString() answer with their
    // empty values, which the tables above rely on for their empty rows and failure texts.
    EXPECT_TRUE(none.getSymbol().empty());
    EXPECT_EQ("", none.toString());

    frame_t scope = frame_t::createFrame();
    scope.addSymbol("a", type_t());
    EXPECT_THROW(scope[1], std::logic_error);
    // The frame holds one symbol, so 0 is the sole valid index. Both ends of the range are
    // checked.
    EXPECT_THROW(scope[-1], std::logic_error);
    EXPECT_THROW(symbol_t().getName(), std::logic_error);
    EXPECT_THROW(frame_t().addSymbol("x", type_t()), std::logic_error);
}
