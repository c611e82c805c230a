/*
 * Checks how the compiler places declarations in memory: the size, offset, bounds and reference
 * flag of each node in the symbol tree, and the address of its top node. A case compiles its
 * declarations, looks up one name from the global frame and compares the printed subtree with the
 * expected text. A separate test goes the other way, from a computed address back to the name of
 * the variable stored there.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;

namespace {

// printTree of a node with the type text cut from every line, and the
// node's address in front.
std::string layout(const CompiledModel& m, const std::string& name)
{
    Symbol* n = m.compiler->getRoot()->lookup(resolveName(m.model->getGlobals().frame, name));
    // An unknown name becomes ordinary text, so the case fails with a readable difference and the
    // others still run.
    if (n == nullptr)
    {
        return "none";
    }
    std::ostringstream out;
    n->printTree("", out);
    std::istringstream lines(out.str());
    std::string result = "@" + std::to_string(n->address()) + "\n";
    for (std::string line; std::getline(lines, line);)
    {
        // A line without a type part is kept whole, since find() then returns npos and substr()
        // takes everything.
        result += line.substr(0, line.find(", type: ")) + "\n";
    }
    return result;
}

// The expected text starts with the address line, followed by one line per node, indented by four
// spaces for each level.
struct LayoutCase
{
    const char* what;
    const char* declarations;
    const char* name;
    const char* expected;
};

TEST(Layout, SizesOffsetsAddressesAndBounds)
{
    // Below an array, the offset shown is that of the last element: (upper - lower) times the
    // element size. For m[2][3] the row has size 3 and offset 1 * 3 = 3, and for bounds 1 to 3 the
    // element offset is 2, not 3. In the function case two cells come before v at offset 2; the
    // reference w takes one cell, the record r two, and t ends the frame at 10. In the process
    // case the offsets are 3 * 9 = 27 and 2 * 3 = 6.
    const std::vector<LayoutCase> cases = {
        {"two dimensions: rows of three", "int n; int m[2][3];", "m",
         "@2\n"
         "name: 'm', array: 0 to 1, size: 6, offset: 2, ref: 0\n"
         "    name: '', array: 0 to 2, size: 3, offset: 3, ref: 0\n"
         "        name: '', array: 0 to 0, size: 1, offset: 2, ref: 0\n"},
        {"records holding bool arrays, in an array",
         "typedef struct { int p; bool q[2]; } R; R rs[2];", "rs",
         "@1\n"
         "name: 'rs', array: 0 to 1, size: 6, offset: 1, ref: 0\n"
         "    name: '', array: 0 to 0, size: 3, offset: 3, ref: 0\n"
         "        name: 'p', array: 0 to 0, size: 1, offset: 0, ref: 0\n"
         "        name: 'q', array: 0 to 1, size: 2, offset: 1, ref: 0\n"
         "            name: '', array: 0 to 0, size: 1, offset: 1, ref: 0\n"},
        {"an array over 1 to 3", "typedef int[1,3] I; int a[I];", "a",
         "@1\n"
         "name: 'a', array: 1 to 3, size: 3, offset: 1, ref: 0\n"
         "    name: '', array: 0 to 0, size: 1, offset: 2, ref: 0\n"},
        {"function: entry, return destination, parameters, locals, loop variables",
         "typedef struct { int p; bool q; } R;\n"
         "int f(int v, int &w, R r) { int loc = v; for (i : int[0,1]) { int t[2]; } return loc; }", "f",
         "@1\n"
         "name: 'f', array: 0 to 0, size: 10, offset: 1, ref: 0\n"
         "    name: 'return value', array: 0 to 0, size: 0, offset: 0, ref: 0\n"
         "    name: 'v', array: 0 to 0, size: 1, offset: 2, ref: 0\n"
         "    name: 'w', array: 0 to 0, size: 1, offset: 3, ref: 1\n"
         "        name: 'w', array: 0 to 0, size: 1, offset: 0, ref: 0\n"
         "    name: 'r', array: 0 to 0, size: 2, offset: 4, ref: 0\n"
         "        name: 'p', array: 0 to 0, size: 1, offset: 0, ref: 0\n"
         "        name: 'q', array: 0 to 0, size: 1, offset: 1, ref: 0\n"
         "    name: 'loc', array: 0 to 0, size: 1, offset: 6, ref: 0\n"
         "    name: 'i', array: 0 to 0, size: 1, offset: 7, ref: 0\n"
         "    name: 't', array: 0 to 1, size: 2, offset: 8, ref: 0\n"
         "        name: '', array: 0 to 0, size: 1, offset: 1, ref: 0\n"},
        {"process set: each chain level holds one free parameter's bounds",
         "process P(const int[0,3] k, const int[-1,1] j) { state A; init A; }\nsystem P;", "P",
         "@1\n"
         // Compiled: 12 instances of k, j and A; each level keeps the
         // address of its last instance.
         "name: 'P', array: 0 to 3, size: 36, offset: 1, ref: 0\n"
         "    name: 'P', array: -1 to 1, size: 9, offset: 27, ref: 0\n"
         "        name: 'P', array: 0 to 0, size: 3, offset: 6, ref: 0\n"
         "            name: 'k', array: 0 to 0, size: 1, offset: 0, ref: 0\n"
         "            name: 'j', array: 0 to 0, size: 1, offset: 1, ref: 0\n"
         "            name: 'A', array: 0 to 0, size: 1, offset: 2, ref: 0\n"},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CompiledModel m(c.declarations);
        EXPECT_EQ(c.expected, layout(m, c.name));
    }
}

TEST(Layout, RecordMembersAreAddressedThroughTheirOffsets)
{
    // One R takes three cells, p followed by q[0] and q[1], so rs[1] starts three cells after
    // rs[0].
    CompiledModel m("typedef struct { int p; bool q[2]; } R; R rs[2] = {{1, {0, 1}}, {2, {1, 1}}};");
    // rs[1].q[0] lies at rs + 3 + 1 + 0.
    Symbol* root = m.compiler->getRoot();
    Symbol* rs = root->lookup(resolveName(m.model->getGlobals().frame, "rs"));
    // An ASSERT rather than an EXPECT, because the next lines dereference rs.
    ASSERT_NE(nullptr, rs);
    EXPECT_EQ(1, rs->address());
    // With rs at 1 the address is 1 + 3 + 1 = 5. The variable found there must carry the full path
    // as its name.
    EXPECT_EQ("rs[1].q[0]", m.compiler->getVariable(rs->address() + 3 + 1)->getName());
}

}  // namespace
