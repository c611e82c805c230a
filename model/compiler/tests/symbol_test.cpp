/*
 * Parses small model texts, builds the symbol tree of their global scope, and checks the tree's
 * shape, stored expressions, member indices, lookup, addresses and printed form. The tests that
 * parse a model go through loadModel and buildTree, then reach a node with child or lookup. The
 * tests of addresses and of releasing a wide tree grow one by hand with addChild and empty types.
 * A root pointer owns each tree, so the raw node pointers taken from it last only as long as the
 * root does. The model is kept beside the tree, because nodes point back to its declarations.
 */
#include "model/compiler/symbol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "language/statement.h"
#include "model_text.h"

using namespace VOSK;

namespace {

// The subtree below a node in one line: each node's name, "&" for a
// reference, "*" for a parameter, "=" when initialised, then its children
// in parentheses.
std::string shape(const Symbol* n)
{
    std::string s = n->name;
    if (n->reference) s += "&";
    if (n->parameter) s += "*";
    if (n->initialised) s += "=";
    // A leaf prints without parentheses, while one nameless child without flags still prints a
    // pair: "q()" is an array q with a single uninitialised element node.
    if (n->firstChild)
    {
        s += "(";
        for (const Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            s += shape(c);
            if (c->nextSibling) s += ",";
        }
        s += ")";
    }
    return s;
}

// Compares direct children only and returns the first match, or null when none has the name. Many
// callers dereference the result at once, so a misspelt name there crashes the test instead of
// failing it.
const Symbol* child(const Symbol* n, const std::string& name)
{
    for (const Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
    {
        if (c->name == name) return c;
    }
    return nullptr;
}

// The caller must keep the model alive while it uses the tree, since the nodes are made from the
// model's own global frame.
base::Pointer<Symbol> buildTree(TimedAutomataSystem& model)
{
    base::Pointer<Symbol> root = new Symbol();
    root->addScope(model.getGlobals().frame);
    return root;
}

// Closes a process body that a case has opened with a brace. Its location A becomes a symbol too,
// which is why the expected shapes of processes end in "A".
const char* const kTemplateTail = " state A; init A; }\n";

struct ShapeCase
{
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* what;
    std::string text;
    const char* node;  // a child of the root
    // The text shape() must give for the node, or null when the root must have no child of that
    // name.
    const char* expected;
};

TEST(LayoutTree, ShapesOfDeclarations)
{
    // An array has one nameless element node whatever its length: "int a[3]" gives "a=(=)", where
    // the inner "=" belongs to the element that stands for all three. A process set nests once per
    // free parameter, so P with k and b free is P, then P, then P, and only the innermost holds k,
    // b and A.
    const std::vector<ShapeCase> cases = {
        {"scalar", "int x = 4;\n", "x", "x="},
        {"clock is no integer data", "clock c;\n", "c", "c"},
        {"array of ints", "int a[3];\n", "a", "a=(=)"},
        {"two-dimensional array", "int m[2][3];\n", "m", "m=(=(=))"},
        {"array of records holding bool arrays",
         "typedef struct { int p; bool q[2]; } R;\nR r[2];\n", "r", "r=(=(p,q()))"},
        {"function: result, parameters, locals and loop variables in order",
         "int f(int v, int &w) { int loc = v; for (i : int[0,2]) { int in; } return loc; }\n", "f",
         "f(return value,v,w&(w),loc=,i,in=)"},
        {"void function", "void g() { }\n", "g", "g(return value)"},
        {"record result", "typedef struct { int p; } R;\nR h() { R r; return r; }\n", "h",
         "h(return value(p),r=(p))"},
        {"process with bound parameters",
         std::string("int x;\nprocess P(int &r, const int k) { int loc;") + kTemplateTail + "Q = P(x, 2);\nsystem Q;\n",
         "Q", "Q(r&*=(r),k*=,loc=,A)"},
        {"process set: one chain level per free parameter",
         std::string("process P(int[0,3] k, const int[1,2] b) {") + kTemplateTail + "system P;\n", "P",
         "P(P(P(k*=,b*=,A)))"},
        {"partial instance: the new free parameter first",
         std::string("process P(const int[0,3] k, const int j) {") + kTemplateTail +
             "Q(const int[0,1] u) = P(u, 2);\nsystem Q;\n",
         "Q", "Q(Q(u*=,k*=,j*=,A))"},
        {"type definitions and templates add nothing", "typedef int[0,2] T;\n", "T", nullptr},
    };
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        // Cases with only global declarations get a dummy process Z and a system line to make a
        // whole model. The search is for the bare word, so a case that mentions "system" must
        // already be complete.
        if (text.find("system") == std::string::npos)
        {
            text += std::string("process Z() {") + kTemplateTail + "system Z;\n";
        }
        auto model = loadModel(text);
        base::Pointer<Symbol> root = buildTree(*model);
        const Symbol* n = child(root.getPointer(), c.node);
        if (c.expected == nullptr)
        {
            EXPECT_EQ(nullptr, n);
            continue;
        }
        // Stops the whole test, not just this case, because shape() and the parent check below
        // dereference the node.
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.expected, shape(n));
        EXPECT_EQ(root.getPointer(), n->parent);
    }
}

TEST(LayoutTree, ExpressionsOfInitialisersAndArguments)
{
    // P has three parameters and Q fixes two of them: r becomes x, k becomes 2, and u stays free.
    auto model = loadModel(std::string("int x = 4;\nint a[2] = {1, 2};\nclock c;\n") +
                           "process P(int &r, const int k, const int[0,1] u) { int loc = k + 1;" + kTemplateTail +
                           "Q(const int[0,1] u) = P(x, 2, u);\nsystem Q;\n");
    base::Pointer<Symbol> root = buildTree(*model);
    EXPECT_EQ("4", child(root.getPointer(), "x")->expression.toString());
    EXPECT_EQ("{ 1, 2 }", child(root.getPointer(), "a")->expression.toString());
    EXPECT_TRUE(child(root.getPointer(), "c")->expression.empty());
    const Symbol* q = child(root.getPointer(), "Q");
    // The one free parameter u puts one chain level between Q and its contents, so r, k, u and loc
    // are children of that level and not of Q.
    const Symbol* level = q->firstChild.getPointer();
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(nullptr, level->nextSibling.getPointer());
    EXPECT_EQ("x", child(level, "r")->expression.toString());
    EXPECT_EQ("2", child(level, "k")->expression.toString());
    // The free parameter is bound to nothing until the compiler gives it a value.
    EXPECT_TRUE(child(level, "u")->expression.empty());
    EXPECT_TRUE(child(level, "u")->parameter);
    EXPECT_EQ("k + 1", child(level, "loc")->expression.toString());
    EXPECT_FALSE(child(level, "loc")->parameter);
}

TEST(LayoutTree, MemberIndicesAndFindMember)
{
    auto model = loadModel(std::string("typedef struct { int p; bool q; int s[2]; } R;\nR r;\n") +
                           "process P(int k) { int loc;" + kTemplateTail + "Q = P(1);\nsystem Q;\n");
    base::Pointer<Symbol> root = buildTree(*model);
    // lookup takes a symbol, not a name, so the name is first resolved in the global frame.
    const Symbol* r = root->lookup(resolveName(model->getGlobals().frame, "r"));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ("r", r->name);
    const char* members[] = {"p", "q", "s"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(nullptr, r->findMember(i));
        EXPECT_EQ(members[i], r->findMember(i)->name);
        EXPECT_EQ(i, r->findMember(i)->memberIndex);
        // Members are reached by index only, never by name lookup.
        EXPECT_TRUE(r->findMember(i)->symbol.empty());
    }
    // The record has members 0 to 2; an index past the last gives null, so callers can probe
    // without knowing the count.
    EXPECT_EQ(nullptr, r->findMember(3));
    // Inside a process, members are the positions in the template's scope.
    const Symbol* q = child(root.getPointer(), "Q");
    // Parameters come first, then local variables, then locations: k is 0, loc is 1 and A is 2.
    EXPECT_EQ(0u, child(q, "k")->memberIndex);
    EXPECT_EQ(1u, child(q, "loc")->memberIndex);
    EXPECT_EQ(2u, child(q, "A")->memberIndex);
}

TEST(LayoutTree, LookupPrefersTheInnermostDeclaration)
{
    auto model = loadModel(std::string("int x;\nint y;\nvoid g() { int x; x = y; }\n") + "process Z() {" +
                           kTemplateTail + "system Z;\n");
    base::Pointer<Symbol> root = buildTree(*model);
    const frame_t& globals = model->getGlobals().frame;
    symbol_t globalX = resolveName(globals, "x");
    symbol_t y = resolveName(globals, "y");
    const Symbol* g = root->lookup(resolveName(globals, "g"));
    ASSERT_NE(nullptr, g);
    // The declaration pointer is untyped, and the cast holds only because g was declared as a
    // function.
    auto* function = static_cast<function_t*>(g->declaration);
    symbol_t localX = resolveName(function->body->frame, "x");
    // Both variables are called x, but they must be different symbols, or the lookups below could
    // not tell the local from the global.
    ASSERT_FALSE(localX == globalX);

    const Symbol* local = g->lookup(localX);
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(g, local->parent);
    // Inside g the name x is hidden by the local, yet the global's symbol still leads to the
    // root's child: the search climbs through the parents and compares symbols, not names.
    EXPECT_EQ(child(root.getPointer(), "x"), g->lookup(globalX));
    EXPECT_EQ(child(root.getPointer(), "y"), g->lookup(y));
    // The root does not see the function's locals.
    EXPECT_EQ(nullptr, root->lookup(localX));
}

TEST(LayoutTree, AddressesAddUpOffsets)
{
    base::Pointer<Symbol> root = new Symbol();
    Symbol* a = root->addChild("a", type_t());
    Symbol* e = a->addChild("", type_t());
    Symbol* m = e->addChild("m", type_t());
    // Addresses are set from the root down, because setAddress stores the distance to the parent's
    // address at that moment: 10 - 0 = 10, 13 - 10 = 3 and 15 - 13 = 2. address() adds the offsets
    // up again.
    root->setAddress(0);
    a->setAddress(10);
    e->setAddress(13);
    m->setAddress(15);
    EXPECT_EQ(10, a->offset);
    EXPECT_EQ(3, e->offset);
    EXPECT_EQ(2, m->offset);
    EXPECT_EQ(15, m->address());
    // Moving a parent moves the subtree with it.
    a->setAddress(20);
    EXPECT_EQ(25, m->address());
    // Offsets may be negative relative to a parent set later.
    e->setAddress(4);
    // The parent is now at 20, so 4 - 20 = -16, and m follows at 20 - 16 + 2 = 6.
    EXPECT_EQ(-16, e->offset);
    EXPECT_EQ(6, m->address());
}

TEST(LayoutTree, PrintTreeNestsFourBlanksPerLevel)
{
    auto model = loadModel(std::string("int a[2];\n") + "process Z() {" + kTemplateTail + "system Z;\n");
    base::Pointer<Symbol> root = buildTree(*model);
    // child() returns a const pointer, but the node itself is not const, so it may be changed
    // through the cast.
    Symbol* a = const_cast<Symbol*>(child(root.getPointer(), "a"));
    a->lower = -1;
    a->upper = 0;
    a->size = 2;
    // The offset is printed as an unsigned 32-bit number: -3 appears as 4294967296 - 3 =
    // 4294967293. The element node keeps its zeros, which shows that each line prints its own
    // node's fields.
    a->offset = -3;
    std::ostringstream out;
    a->printTree("  ", out);
    EXPECT_EQ("  name: 'a', array: -1 to 0, size: 2, offset: 4294967293, ref: 0, type: " + a->type.toString() +
                  "\n      name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: " +
                  a->firstChild->type.toString() + "\n",
              out.str());
}

TEST(LayoutTree, ReleasingAWideTreeDoesNotNestDestructors)
{
    // A chain of siblings released through nested destructors overflows
    // the stack long before this width.
    base::Pointer<Symbol> root = new Symbol();
    for (int i = 0; i < 300000; ++i)
    {
        root->addChild("c", type_t());
    }
    // Drops the last reference here, inside the test body, so the whole tree is released before
    // the next line.
    root = nullptr;
    // Getting this far is the result, since a stack overflow would end the test program instead of
    // failing an expectation.
    SUCCEED();
}

TEST(LayoutTree, TypeHelpers)
{
    type_t i = type_t::createPrimitive(Constants::INT);
    type_t ref = i.createPrefix(Constants::REF);
    type_t constRef = ref.createPrefix(Constants::CONSTANT);
    EXPECT_EQ(Constants::INT, Symbol::stripReferences(ref).getKind());
    // The reference lies under the constant prefix and must go without taking the prefix along:
    // constant, reference, int becomes constant, int.
    type_t stripped = Symbol::stripReferences(constRef);
    EXPECT_EQ(Constants::CONSTANT, stripped.getKind());
    EXPECT_EQ(Constants::INT, stripped[0].getKind());
    EXPECT_FALSE(Symbol::stripReferences(type_t::createLabel(ref, "T")).is(Constants::REF));

    type_t clock = type_t::createPrimitive(Constants::CLOCK);
    type_t b = type_t::createPrimitive(Constants::BOOL);
    EXPECT_TRUE(Symbol::holdsIntegers(b));
    EXPECT_FALSE(Symbol::holdsIntegers(clock));
    EXPECT_FALSE(Symbol::holdsIntegers(type_t()));
    // One integer field is enough for a record, and an array is judged by its element type, seen
    // through a reference. A function holds none, even when it returns an int.
    EXPECT_TRUE(Symbol::holdsIntegers(type_t::createRecord({clock, i}, {"c", "n"})));
    EXPECT_FALSE(Symbol::holdsIntegers(type_t::createRecord({clock}, {"c"})));
    EXPECT_TRUE(Symbol::holdsIntegers(type_t::createArray(ref, type_t())));
    EXPECT_FALSE(Symbol::holdsIntegers(type_t::createFunction(i, {}, {})));
}

}  // namespace
