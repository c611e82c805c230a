// Value ranges, possible cells and read and write sets of the expression
// analyser: the examples as tables, and random expressions whose every
// computed value must lie in the range found for them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler_fixture.h"
#include "model/compiler/expression_analyser.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

/** An analyser over a compiled model, looking up names from the root. */
struct Analysed
{
    // Members are built in declaration order and destroyed in reverse, so the model exists before
    // the analyser that takes a pointer to its compiler, and outlives this handle. Keep m first.
    CompiledModel m;
    base::Pointer<ExpressionAnalyser> analyser;

    explicit Analysed(const std::string& declarations) : m(declarations)
    {
        analyser = new ExpressionAnalyser(m.compiler.getPointer());
        analyser->setScope(m.compiler->getRoot());
    }

    /** The comma expression of two checked expressions (the expression
     * reader takes no comma). */
    expression_t comma(const std::string& first, const std::string& second)
    {
        // The second operand is read first because its type becomes the type of the whole comma
        // expression, whose value is that of the second operand.
        expression_t b = m.expression(second);
        return expression_t::createBinary(COMMA, m.expression(first), b, position_t(), b.getType());
    }

    range_t range(const std::string& text) { return analyser->getRange(m.expression(text)); }

    // A cell is a pair; the position in its second half is kept, so cells that differ just in the
    // first half count once here.
    std::set<int32_t> cellPositions(const std::string& text)
    {
        std::set<ExpressionAnalyser::cell_t> cells;
        analyser->collectPossibleIndex(m.expression(text), cells);
        std::set<int32_t> positions;
        for (const auto& c : cells) positions.insert(c.second);
        return positions;
    }

    // Positions that are written however the expression runs. A write that depends on a condition
    // or on an uncertain index is left out, so an empty set does not mean that nothing is written.
    std::set<int32_t> writes(const std::string& text)
    {
        std::set<int32_t> positions;
        analyser->collectWritePositions(m.expression(text), positions);
        return positions;
    }

    // Positions the expression may read. Unlike the write set this errs on the large side: an
    // index with several possible values brings in each element it can reach.
    std::set<int32_t> reads(const std::string& text)
    {
        std::set<int32_t> positions;
        analyser->collectReadPositions(m.expression(text), positions);
        return positions;
    }
};

// Ranges are compared as this text, so a mismatch prints readable bounds and an empty range has to
// match in both of its inverted bounds.
std::string show(const range_t& r)
{
    return "[" + std::to_string(r.lower) + ", " + std::to_string(r.upper) + "]";
}

struct RangeCase
{
    const char* declarations;
    const char* expression;
    // A lower bound above the upper one stands for the empty range: x += 10 with x in [0,5] gives
    // 10 to 15, which cut to x's own range leaves [10, 5].
    int32_t lower;
    int32_t upper;
};

TEST(ExpressionAnalyser, Ranges)
{
    // A range has to hold each possible value but need not be tight. Operands count as
    // independent, so x - x over [0,5] is 0 - 5 to 5 - 0, and -5..-1 modulo 2..3 is given as -3
    // although no remainder goes below -2. A divisor of 0 is left out: 10..20 over 0..5 runs from
    // 10 / 5 = 2 to 20 / 1 = 20, and with no other divisor the result is [0, 0]. Indices 5 to 7
    // reach no element of a[3], which leaves the inverted pair INT_MAX, INT_MIN.
    const RangeCase cases[] = {
        {"int[0,5] x;", "x + 1", 1, 6},
        {"int[0,5] x;", "x - x", -5, 5},
        {"int[0,5] x;", "-x", -5, 0},
        {"int[0,5] x;", "x * x", 0, 25},
        {"int[1,3] x;", "!x", 0, 0},
        {"int[0,3] x;", "!x", 0, 1},
        {"int[0,0] x;", "!x", 1, 1},
        {"bool b;", "b ? 1 : 2", 1, 2},
        {"", "1 ? 1 : 2", 1, 1},
        {"", "0 ? 1 : 2", 2, 2},
        {"int[10,20] x; int[0,5] y;", "x / y", 2, 20},
        {"int[0,0] y;", "y / y", 0, 0},
        {"", "7 % 3", 1, 1},
        {"", "-7 % 3", -1, -1},
        {"int[-5,-1] x; int[2,3] y;", "x % y", -3, 0},
        {"int[0,5] x; int[3,9] y;", "x < y", 0, 1},
        {"int[0,2] x; int[3,9] y;", "x < y", 1, 1},
        {"int[4,4] x;", "x == x", 1, 1},
        {"int[0,5] x;", "x += 10", 10, 5},
        {"int[0,5] x;", "x = 3", 3, 3},
        {"int[0,5] x;", "++x", 1, 5},
        {"int[0,5] x;", "x--", 0, 5},
        {"bool b;", "b", 0, 1},
        {"int[0,5] x; int[2,9] y;", "x <? y", 0, 5},
        {"int[0,5] x; int[2,9] y;", "x >? y", 2, 9},
        {"const int a[3] = {5, 1, 9}; int[0,1] i;", "a[i]", 1, 5},
        {"const int a[3] = {5, 1, 9}; int[5,7] i;", "a[i]", INT_MAX, INT_MIN},
        {"const int N = 4;", "N * 2", 8, 8},
        {"int[0,3] f() { return 1; }", "f()", 0, 3},
        {"int[0,1] b[2];", "forall (i : int[0,1]) b[i]", 0, 1},
        {"int[0,1] b[2];", "exists (i : int[0,1]) b[i]", 0, 1},
        // Bounds leaving 32 bits widen to every value: the interpreter wraps.
        {"int[0,1073741824] x;", "x + x", INT_MIN, INT_MAX},
        {"int[0,1073741824] x;", "x * 2", INT_MIN, INT_MAX},
        {"int[0,100000] n;", "n * n", INT_MIN, INT_MAX},
        {"int[-2147483647,0] x;", "-x", 0, 2147483647},
        {"int[-2147483647,0] x;", "-(x - 1)", INT_MIN, INT_MAX},
        // The divisor's sign test is exact: -2 * 1073741825 is negative.
        {"int[-2,1073741825] d;", "100 / d", -100, 100},
        {"int[0,0] d;", "5 % d", 0, 0},
        {"const int m = -2147483647 - 1;", "m % -1", 0, 0},
        {"const int m = -2147483647 - 1;", "m / -1", INT_MIN, INT_MAX},
        // Shifts: every count of the count's range, corners taken.
        {"int[0,3] c;", "-8 >> c", -8, -1},
        {"int[0,3] c;", "3 << c", 3, 24},
        {"int[0,40] c;", "1 << c", INT_MIN, INT_MAX},
        {"int[0,40] c;", "-1 >> c", -1, -1},
        // Bit operators: the least power of two holding both operands.
        {"int[0,5] x; int[0,3] y;", "x & y", 0, 7},
        {"int[0,8] x; int[0,3] y;", "x | y", 0, 15},
        {"int[-4,3] x; int[0,3] y;", "x ^ y", -4, 3},
        {"int[-5,3] x; int[0,3] y;", "x & y", -8, 7},
        // A single common value is surely equal.
        {"int[3,3] x; int[3,3] y;", "x == y", 1, 1},
        {"int[3,3] x; int[4,4] y;", "x != y", 1, 1},
        {"int[0,5] x; int[0,5] y;", "x != y", 0, 1},
    };
    for (const RangeCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.declarations) + " " + c.expression);
        // Each row gets a model of its own, since the rows declare the same names with different
        // ranges.
        Analysed a(c.declarations);
        EXPECT_EQ(show(range_t(c.lower, c.upper)), show(a.range(c.expression)));
    }
}

TEST(ExpressionAnalyser, TypesWithoutRangeAreRefused)
{
    Analysed a("clock x; chan c; typedef struct { int p; } R; R r; const int k = 3;");
    // Written out instead of using EXPECT_THROW because the message is checked as well: find must
    // return 0, so the text has to begin with the name of the refusing function.
    try
    {
        a.analyser->getRange(a.m.expression("x"));
        FAIL() << "a clock has no range";
    }
    catch (const UndefinedRangeException& e)
    {
        EXPECT_EQ(0u, std::string(e.what()).find("ExpressionAnalyser::getRange(type_t): ")) << e.what();
    }
    EXPECT_THROW(a.range("r"), UndefinedRangeException);
    // A constant int without declared range is any value, its own is exact.
    EXPECT_EQ(show(range_t(INT_MIN, INT_MAX)), show(a.analyser->getRange(type_t::createPrimitive(INT))));
    EXPECT_EQ(show(range_t(3, 3)), show(a.range("k")));
}

TEST(ExpressionAnalyser, PossibleCells)
{
    Analysed a("int pad[9]; int a[4]; int[2,7] i; int[0,1] j; int[-3,-1] k; int x, y; bool c;"
               "typedef struct { int p; int q[2]; } R; R r[2];");
    // Positions start at 1, so the nine cells of pad put a at 10. An index range is cut to the
    // array: i in 2..7 leaves elements 2 and 3 of a[4], cells 12 and 13, and the negative k leaves
    // none. A record R takes three cells, p, q[0] and q[1], so r[j].q[0] is r + 1 or r + 3 + 1,
    // while r[j] itself is given by its first cell. A sum names no cell and yields the empty set.
    int32_t base = a.m.address("a");
    EXPECT_EQ(10, base);
    EXPECT_EQ((std::set<int32_t>{12, 13}), a.cellPositions("a[i]"));
    EXPECT_EQ((std::set<int32_t>{10, 11}), a.cellPositions("a[j]"));
    EXPECT_EQ(std::set<int32_t>{}, a.cellPositions("a[k]"));
    EXPECT_EQ((std::set<int32_t>{a.m.address("x"), a.m.address("y")}), a.cellPositions("c ? x : y"));
    // Called directly because cellPositions takes text. A comma expression stands for its second
    // operand, so x, though written, is not among the cells.
    std::set<ExpressionAnalyser::cell_t> cells;
    a.analyser->collectPossibleIndex(a.comma("x = 1", "y"), cells);
    ASSERT_EQ(1u, cells.size());
    EXPECT_EQ(a.m.address("y"), cells.begin()->second);
    int32_t r = a.m.address("r");
    EXPECT_EQ((std::set<int32_t>{r + 1, r + 4}), a.cellPositions("r[j].q[0]"));
    EXPECT_EQ((std::set<int32_t>{r, r + 3}), a.cellPositions("r[j]"));
    EXPECT_EQ(std::set<int32_t>{}, a.cellPositions("x + 1"));
}

TEST(ExpressionAnalyser, ReadAndWriteSets)
{
    Analysed a("int x, y, z[2]; int[0,1] i; int[1,1] one; bool b, c; int a[2];"
               "void reset() { x = 0; }");
    const int32_t x = a.m.address("x");
    const int32_t y = a.m.address("y");
    const int32_t z = a.m.address("z");
    const int32_t i = a.m.address("i");
    const int32_t arr = a.m.address("a");
    struct WriteCase
    {
        const char* expression;
        std::set<int32_t> written;
    };
    // A position is listed if no path avoids writing it. Both branches of the second row write x;
    // in the third they write different variables, so neither is certain. The right side of && may
    // be skipped, the left side of || is not. a[i] may be either of two cells and so gives none,
    // while one has the single value 1 and gives arr + 1. Likewise i = 1 has the range [1, 1],
    // which makes z + 1 certain. The write inside reset() is not reported.
    const WriteCase writes[] = {
        {"x = 0", {x}},
        {"c ? (x = 0) : (x = 1)", {x}},
        {"c ? (x = 0) : (y = 0)", {}},
        {"b && (x = 0)", {}},
        {"(x = 0) || b", {x}},
        {"reset()", {}},
        {"a[i] = 0", {}},
        {"a[one] = 0", {arr + 1}},
        {"++x", {x}},
        {"z[i = 1] = 2", {i, z + 1}},
    };
    for (const WriteCase& c : writes)
    {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(c.written, a.writes(c.expression));
    }
    // Both operands of a comma are evaluated, so their writes add up; the range is that of the
    // second operand alone.
    std::set<int32_t> written;
    a.analyser->collectWritePositions(a.comma("x = 0", "y++"), written);
    EXPECT_EQ((std::set<int32_t>{x, y}), written);
    EXPECT_EQ(show(range_t(7, 7)), show(a.analyser->getRange(a.comma("x = 1", "7"))));

    // The target x is absent because a plain assignment does not read it. The index i is read
    // itself, and its range 0..1 adds both elements of z.
    std::set<int32_t> expected{y, i, z, z + 1};
    EXPECT_EQ(expected, a.reads("x = y + z[i]"));
    std::set<int32_t> read;
    a.analyser->collectReadPositions(a.comma("b ? 1 : 2", "x = y + i"), read);
    EXPECT_EQ((std::set<int32_t>{a.m.address("b"), y, i}), read);
}

// ---- random expressions against the values they compute -------------------

const char* const kRandomGlobals = "int[-3,3] x; int[0,4] y; int[-2,2] z; int a[5];";

// Builds random texts without assignments, so their value depends just on x, y and z. Each
// compound is put in parentheses, which makes the tree the checker builds follow the generated
// nesting whatever the precedence of the operators.
class ExpressionGenerator
{
public:
    explicit ExpressionGenerator(uint32_t seed) : random(seed) {}

    std::string generate(int depth)
    {
        if (depth == 0 || pick(4) == 0)
        {
            return leaf();
        }
        // Cases 3 and 4 both land in the default, so two in five compounds are binary; the other
        // three forms get one in five each.
        switch (pick(5))
        {
        case 0:
            return "(-" + generate(depth - 1) + ")";
        case 1:
            return "(" + generate(depth - 1) + " ? " + generate(depth - 1) + " : " + generate(depth - 1) + ")";
        case 2:
            return "(!" + generate(depth - 1) + ")";
        default:
        {
            static const char* const operators[] = {"+",  "-",  "*",  "/",  "%",  "&",  "|",  "^",
                                                    "<<", ">>", "&&", "||", "<?", ">?", "<",  "<=",
                                                    "==", "!=", ">=", ">"};
            const char* op = operators[pick(sizeof(operators) / sizeof(operators[0]))];
            return "(" + generate(depth - 1) + " " + op + " " + generate(depth - 1) + ")";
        }
        }
    }

private:
    // n must not be 0, as it is the divisor of the remainder.
    uint32_t pick(size_t n) { return static_cast<uint32_t>(random() % n); }

    std::string leaf()
    {
        // Small values mix with ones near the limits: 31 and 33 lie on either side of the word
        // size as shift counts, and 1073741824 + 1073741824 is 2147483648, one more than a 32-bit
        // int holds.
        static const char* const leaves[] = {"x", "y", "z", "0", "1", "2", "3", "31", "33", "-1", "-7",
                                             "65536", "1073741824", "2147483647", "-2147483647", "2147483000"};
        return leaves[pick(sizeof(leaves) / sizeof(leaves[0]))];
    }

    std::mt19937 random;
};

// Checks that the analysis is sound, not that it is tight: a range that is too wide passes, one
// that misses a computed value fails.
TEST(ExpressionAnalyser, RandomExpressionsStayInTheirRanges)
{
#ifdef NDEBUG
    const int expressions = 400;
#else
    const int expressions = 80;
#endif
    Analysed a(kRandomGlobals);
    symbol_t xs = resolveName(a.m.model->getGlobals().frame, "x");
    symbol_t ys = resolveName(a.m.model->getGlobals().frame, "y");
    symbol_t zs = resolveName(a.m.model->getGlobals().frame, "z");
    const int32_t arrayBase = a.m.address("a");
    int checked = 0;
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(expressions); ++seed)
    {
        ExpressionGenerator generator(seed);
        std::string text = generator.generate(3);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text);
        expression_t e = checkExpressionText(text.c_str(), a.m.model.get(), true);
        if (e.empty() || a.m.model->hasErrors())
        {
            // Errors collect in the model, so they are cleared here; otherwise hasErrors() would
            // also reject the texts that follow.
            a.m.model->clearErrors();
            continue;
        }
        range_t r = a.analyser->getRange(e);
        ++checked;
        // The same text as an index into a, so that the cells found can be held against the values
        // computed below.
        expression_t indexed = checkExpressionText(("a[" + text + "]").c_str(), a.m.model.get(), true);
        ASSERT_FALSE(indexed.empty());
        std::set<int32_t> cells;
        {
            std::set<ExpressionAnalyser::cell_t> found;
            a.analyser->collectPossibleIndex(indexed, found);
            for (const auto& c : found) cells.insert(c.second);
        }
        // Runs through 7 * 3 * 3 = 63 combinations, all within the declared ranges. Values outside
        // them would prove nothing, as the analyser relies on the declarations.
        for (int32_t x = -3; x <= 3; ++x)
        {
            for (int32_t y = 0; y <= 4; y += 2)
            {
                for (int32_t z = -2; z <= 2; z += 2)
                {
                    // Each step replaces one variable by a number and feeds the next step. After
                    // the third no variable is left, so the compiler can evaluate the tree as a
                    // constant.
                    expression_t v = CompilerTestAccess::substitute(*a.m.compiler, e, xs, x);
                    v = CompilerTestAccess::substitute(*a.m.compiler, v, ys, y);
                    v = CompilerTestAccess::substitute(*a.m.compiler, v, zs, z);
                    int32_t value;
                    try
                    {
                        value = a.m.compiler->evaluate(v);
                    }
                    catch (const CannotEvaluateExpression&)
                    {
                        continue;  // division by zero, negative shift counts
                    }
                    ASSERT_TRUE(r.contains(value)) << "x=" << x << " y=" << y << " z=" << z << ": " << value
                                                   << " not in " << show(r);
                    // a has the elements 0 to 4, so just these values need a cell: a value of 3
                    // requires arrayBase + 3 in the set. Other values reach no element.
                    if (value >= 0 && value < 5)
                    {
                        ASSERT_EQ(1u, cells.count(arrayBase + value)) << "index " << value;
                    }
                }
            }
        }
    }
    // Most random texts pass the type checker; the test is void otherwise.
    EXPECT_GT(checked, expressions / 2);
}

// ---- random updates: the write set holds what every run writes -------------

const char* const kUpdateGlobals =
    "int[0,100] x = 99, y = 99, z = 99; int[0,100] a[3] = {99, 99, 99}; int[0,2] i; bool c, b;";

// Builds random updates from assignments and conditions. The conditions read c, b and i, which no
// assignment targets, so a run keeps the path chosen by the values it starts with.
class UpdateGenerator
{
public:
    explicit UpdateGenerator(uint32_t seed) : random(seed) {}

    /** An update without commas (the expression reader takes none). */
    std::string statement(int depth)
    {
        if (depth == 0 || pick(3) == 0)
        {
            return assignment();
        }
        // Each case tries one rule of the write set: both branches of a conditional must agree,
        // the right side of && may not run, the left side of || does run, and both operands of +
        // run.
        switch (pick(4))
        {
        case 0:
            return "(" + condition() + " ? (" + statement(depth - 1) + ") : (" + statement(depth - 1) + "))";
        case 1:
            return "(" + condition() + " && (" + statement(depth - 1) + "))";
        case 2:
            return "((" + statement(depth - 1) + ") || " + condition() + ")";
        default:
            return "(" + statement(depth - 1) + ") + (" + statement(depth - 1) + ")";
        }
    }

    // Public because the test also draws the number of further statements from the same random
    // sequence.
    uint32_t pick(size_t n) { return static_cast<uint32_t>(random() % n); }

private:
    std::string assignment()
    {
        static const char* const targets[] = {"x", "y", "z", "a[i]", "a[0]", "a[2]"};
        // Every write leaves something other than 99, the initial value.
        std::string target = targets[pick(6)];
        // Starting from 99, -= takes off 1 to 9 and = stores 0 to 9, so no sequence of these gets
        // back to 99. A -= after a small value may fall below 0, which ends the run with an error.
        return pick(3) == 0 ? target + " -= " + std::to_string(1 + pick(9)) : target + " = " + std::to_string(pick(10));
    }

    std::string condition()
    {
        static const char* const conditions[] = {"c", "b", "!c", "i == 1", "i > 0"};
        return conditions[pick(5)];
    }

    std::mt19937 random;
};

TEST(ExpressionAnalyser, RandomUpdatesWriteTheirWriteSetOnEveryRun)
{
    Analysed a(kUpdateGlobals);
    const std::vector<std::string> written{"x", "y", "z", "a"};
    for (uint32_t seed = 1; seed <= 150; ++seed)
    {
        UpdateGenerator generator(seed);
        // Up to three statements joined by commas.
        std::string text = generator.statement(3);
        expression_t e = a.m.expression(text);
        // Adds none, one or two statements. The number is drawn once, before the loop starts.
        for (uint32_t k = generator.pick(3); k > 0; --k)
        {
            std::string next = generator.statement(2);
            text += ", " + next;
            expression_t n = a.m.expression(next);
            // The tree grows to the left: three statements become ((s1, s2), s3), which still run
            // in the order of the text.
            e = expression_t::createBinary(COMMA, e, n, position_t(), n.getType());
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text);
        if (a.m.model->hasErrors())
        {
            a.m.model->clearErrors();
            continue;
        }
        std::set<int32_t> must;
        a.analyser->collectWritePositions(e, must);
        base::Pointer<ProgramExpression> code = CompilerTestAccess::compileUpdate(*a.m.compiler, e);
        // The twelve runs take each combination of i (3 values), c (2) and b (2) once. Run 7, for
        // example, has i = 7 % 3 = 1, c = (7 / 3) % 2 = 0 and b = (7 / 6) % 2 = 1.
        for (int32_t run = 0; run < 12; ++run)
        {
            // A new state for each run: values left by an earlier run would hide a write that is
            // missing in this one.
            TestState state;
            // x y z a[0..2] are variables 0 to 5, i is 6, c 7, b 8.
            state.integers[6] = run % 3;
            state.integers[7] = (run / 3) % 2;
            state.integers[8] = (run / 6) % 2;
            try
            {
                code->evaluate(&state);
            }
            catch (const CannotEvaluateExpression&)
            {
                // The run stopped partway, so writes that come after the error did not happen and
                // say nothing about the set.
                continue;  // a value out of its range
            }
            for (int32_t p : must)
            {
                // The write set holds positions while the state is indexed by integer variable, so
                // the position is translated first. A negative result would mean that the position
                // belongs to no integer variable.
                int32_t k = a.m.table().integerIndexAt(static_cast<uint32_t>(p));
                ASSERT_GE(k, 0) << "position " << p;
                ASSERT_NE(99, state.integers[static_cast<size_t>(k)])
                    << "position " << p << " in the write set, not written; run " << run;
            }
        }
    }
}

}  // namespace
