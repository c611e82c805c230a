/*
 * Compiles single expressions and compares the byte code, written as mnemonics, with expected
 * listings. Each row of one table is compiled twice in a model of its own, with and without the
 * optimiser, and just the code added for the expression is compared. The listings fix the order of
 * evaluation, the jumps and whether an address or a value is left on the stack, so a change in
 * code generation shows up here even if results stay the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;

namespace {

struct ListingCase
{
    // Names the row in the failure trace; it has no part in the comparison.
    const char* what;
    const char* declarations;
    const char* expression;
    const char* optimised;
    // Null means that just the optimised listing is compared.
    const char* asEmitted;
};

TEST(ExpressionCode, Listings)
{
    // Variables take positions from 1 up. A jump target counts words from the start of the
    // listing, an operand being a word of its own: in "forall unrolled" lid, push, eq and jmpz
    // fill words 0 to 6 and the second test with its jmp 7 to 13, so jmpz 14 lands on push 0. For
    // a[2] over 1 to 3 the emitted code adds 2 - 1 = 1 to the base 1, which the optimiser folds to
    // push 2. A lower clock bound is turned round: x - y >= 3 becomes y - x <= -3, and the operand
    // of cexpr is 1 for a strict bound.
    const std::vector<ListingCase> cases = {
        {"a variable read", "int a, b, c, d; int x;", "x + 1", "lid 5; push 1; plus; halt",
         "push 5; loadN 1; push 1; plus; halt"},
        {"an element of an array over 1 to 3", "typedef int[1,3] I; int a[I];", "a[2]", "push 2; halt",
         "push 1; push 2; push -1; plus; array 3 1; halt"},
        {"a clock below a bound", "int n; clock x; clock y;", "x < 5", "push 1; push 0; push 5; cexpr 1; halt",
         "push 2; loadN 1; push 0; push 5; cexpr 1; halt"},
        {"a clock difference at least a bound", "int n; clock x; clock y;", "x - y >= 3",
         "push 2; push 1; push -3; cexpr 0; halt",
         "push 3; loadN 1; push 2; loadN 1; push 3; uminus; cexpr 0; halt"},
        {"a clock equal to a bound: both directions", "int n; clock x;", "x == 4",
         "push 1; push 0; push 4; cexpr 0; push 0; push 1; push -4; cexpr 0; and; halt",
         "push 2; loadN 1; push 0; push 4; cexpr 0; push 0; push 2; loadN 1; push 4; uminus; cexpr 0; and; halt"},
        {"forall over an empty range", "int a[2];", "forall (i : int[2,1]) a[i] > 0", "push 1; halt",
         "push 1; halt"},
        {"exists over an empty range", "int a[2];", "exists (i : int[2,1]) a[i] > 0", "push 0; halt",
         "push 0; halt"},
        {"forall unrolled", "int a[2];", "forall (i : int[0,1]) a[i] == 1",
         "lid 1; push 1; eq; jmpz 14; lid 2; push 1; eq; jmp 16; push 0; halt", nullptr},
        {"exists unrolled", "int a[2];", "exists (i : int[0,1]) a[i] == 1",
         "lid 1; push 1; eq; not; jmpz 15; lid 2; push 1; eq; jmp 17; push 1; halt", nullptr},
        {"conditional: an address, then a value", "bool b; int x;", "(b ? x : 1) + 0",
         "lid 1; jmpz 9; push 2; load; jmp 11; push 1; halt",
         "push 1; loadN 1; jmpz 11; push 2; load; jmp 13; push 1; push 0; plus; halt"},
        {"conditional: a value, then an address", "bool b; int x;", "(b ? 1 : x) + 0",
         "lid 1; jmpz 9; push 1; jmp 11; nop; lid 2; halt",
         "push 1; loadN 1; jmpz 11; push 1; jmp 14; nop; push 2; load; push 0; plus; halt"},
        {"a bool stores 0 or 1", "bool b;", "b = 5", "push 1; push 1; store; halt",
         "push 1; push 5; not; not; store; halt"},
        {"post-increment leaves the old value", "bool b; int x;", "x++",
         "lid 2; push 2; lid 2; push 1; plus; store; pop; halt",
         "push 2; copy; load; swap; copy; load; push 1; plus; store; pop; halt"},
        {"pre-increment leaves the address", "bool b; int x;", "++x", "push 2; lid 2; push 1; plus; store; halt",
         "push 2; copy; load; push 1; plus; store; halt"},
        {"and skips its right operand", "bool b; int x;", "b && x", "lid 1; copy; jmpz 8; lid 2; and; halt",
         "push 1; loadN 1; copy; jmpz 12; push 2; loadN 1; and; halt"},
        {"or skips its right operand", "bool b; int x;", "b || x",
         "lid 1; not; copy; jmpz 10; lid 2; not; and; not; halt",
         "push 1; loadN 1; not; copy; jmpz 14; push 2; loadN 1; not; and; not; halt"},
        // The result goes to a new entry after the fixture process's location (4).
        {"a call: return destination, argument, call, result", "int f(int v) { return v + 1; }", "f(2)",
         "push 1; push 2; push 5; store; pop; copy; push 2; plus; push 2; store; pop; call; push 5; halt",
         "push 1; copy; push 1; plus; push 5; store; pop; copy; push 2; plus; push 2; store; pop; call; push 5; "
         "halt"},
        {"a void call yields 0", "void g() { }", "g()", "push 1; call; push 0; halt", "push 1; call; push 0; halt"},
        {"a send is the channel id, a receive its negation", "chan c; chan d[2];", "d[1]", "push 3; halt",
         "push 2; push 1; push 0; plus; array 2 1; halt"},
        {"record comparison", "typedef struct { int p; bool q; } R; R r, s;", "r == s",
         "push 1; push 3; compareN 2; halt", "push 1; push 3; compareN 2; halt"},
        {"compound assignment through a copy of the address", "int x; bool b;", "x *= 3",
         "push 1; lid 1; push 3; mult; store; halt", "push 1; copy; load; push 3; mult; store; halt"},
        {"subtraction adds the negation", "int x;", "x -= 2", "push 1; push -2; increment; halt",
         "push 1; push 2; uminus; increment; halt"},
    };
    for (const ListingCase& c : cases)
    {
        for (bool optimise : {true, false})
        {
            const char* expected = optimise ? c.optimised : c.asEmitted;
            if (expected == nullptr)
            {
                continue;
            }
            SCOPED_TRACE(std::string(c.what) + (optimise ? " (optimised)" : " (as emitted)"));
            // A new model for each listing keeps positions and program start independent of the
            // other rows and of the other mode.
            CompiledModel m(c.declarations, optimise);
            // Must be taken before the expression is compiled: the program already holds the code
            // of the declarations, and the listing starts where that ends.
            uint32_t from = m.program().size();
            CompilerTestAccess::compileUpdate(*m.compiler, m.expression(c.expression));
            EXPECT_EQ(expected, m.mnemonics(from));
        }
    }
}

}  // namespace
