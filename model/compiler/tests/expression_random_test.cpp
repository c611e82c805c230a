// Random integer expressions over globals, compiled to byte code and run on
// a test state, against a plain evaluator of the checked expression tree:
// value, error (message and position) and the variables afterwards agree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

// The constructor of Reference repeats these names, ranges and initial values by hand, so a change
// here needs the same change there. LO is written as a difference because 2147483648 does not fit
// a 32-bit int. Wide spans all 32-bit values, so passing and returning numbers cannot itself leave
// a range. Each function is a single return statement, which is all that Reference::call
// evaluates.
const char* const kGlobals =
    "int[-5,5] x = 1; int[-5,5] y = -2; int z = 3; bool b = true; bool c;\n"
    "const int N = 3; const int K[3] = {4, -7, 9}; int[-10,10] a[3] = {1, 2, 3};\n"
    "typedef struct { int p; bool q; } R; R r = {5, false};\n"
    "const int LO = -2147483647 - 1; typedef int[LO, 2147483647] Wide;\n"
    "Wide add(Wide u, Wide v) { return u + v; }\n"
    "Wide dv(Wide u, Wide v) { return u / v; }\n"
    "Wide sel(bool c, Wide u, Wide v) { return c ? u : v; }\n"
    "Wide bump(Wide &w) { return w++; }\n";

// ---- the reference ------------------------------------------------------

struct Cell
{
    int32_t lower;
    int32_t upper;
    // With = and the compound operators other than += and -=, a value for such a cell becomes 0 or
    // 1 before the range check, so storing 5 gives 1 and not an error.
    bool isBool;
    int32_t value;
};

// An error the byte code is expected to report as well, with the same message and source position.
struct Failure
{
    std::string message;
    position_t position;
};

// Thrown where C++ leaves the result undefined; the test then makes no comparison for that
// expression.
struct Undefined
{
};

// Keeps the low 32 bits, as 32-bit arithmetic that wraps does: 2147483647 + 1 comes in as
// 2147483648 and goes out as -2147483648. The sum must be formed in 64 bits before the call, or it
// would overflow first.
int32_t wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Walks the checked tree and carries out its effects on named cells, with no byte code involved.
// An error leaves as an exception and keeps the writes done so far, which the test compares too.
// An object serves one evaluation, since the cells keep their changes.
class Reference
{
public:
    // Keys are spelled like "x", "a[1]" and "r.p". The test looks up the state's variables by name
    // here, so the spelling has to match theirs.
    std::map<std::string, Cell> cells;
    std::map<std::string, int32_t> constants;

    // Parameters of the function body being evaluated: a value parameter
    // holds its value, a reference parameter names the caller's cell.
    struct Binding
    {
        bool reference;
        int32_t value;
        std::string cell;
    };
    // Keyed by the identity of the symbol and not by its name, because the parameter c of sel has
    // the same name as the global c.
    std::map<uintptr_t, Binding> parameters;

    Reference()
    {
        auto add = [&](const std::string& name, int32_t lo, int32_t hi, bool isBool, int32_t v) {
            cells[name] = Cell{lo, hi, isBool, v};
        };
        add("x", -5, 5, false, 1);
        add("y", -5, 5, false, -2);
        add("z", -32767, 32767, false, 3);
        add("b", 0, 1, true, 1);
        add("c", 0, 1, true, 0);
        for (int i = 0; i < 3; ++i) add("a[" + std::to_string(i) + "]", -10, 10, false, i + 1);
        add("r.p", -32767, 32767, false, 5);
        add("r.q", 0, 1, true, 0);
        constants = {{"N", 3}, {"K[0]", 4}, {"K[1]", -7}, {"K[2]", 9}};
    }

    int32_t read(const std::string& name)
    {
        auto k = constants.find(name);
        // Constants come first; a name in neither map makes at() throw, which fails the test
        // instead of giving a default value.
        return k != constants.end() ? k->second : cells.at(name).value;
    }

    void write(const std::string& name, int64_t v, const expression_t& at)
    {
        Cell& cell = cells.at(name);
        // Wraps before the range check, so a sum that overflows is judged by its 32-bit result. A
        // value out of range leaves the cell as it was: ++x at x = 5 fails and x stays 5. The
        // argument at serves just for the error position.
        int32_t w = wrap(v);
        if (w < cell.lower || w > cell.upper)
        {
            throw Failure{"Assignment is out of range", at.getPosition()};
        }
        cell.value = w;
    }

    // Finds the name of the cell an lvalue denotes. Evaluating an index can assign or fail, so
    // callers do this once for each access and keep the name.
    std::string cell(const expression_t& e)
    {
        switch (e.getKind())
        {
        case IDENTIFIER:
        {
            auto bound = parameters.find(e.getSymbol().identity());
            if (bound != parameters.end())
            {
                // A reference parameter stands for the cell found at the call, so a write through
                // it is checked against the range of the caller's variable.
                return bound->second.cell;
            }
            return e.getSymbol().getName();
        }
        case ARRAY:
        {
            std::string base = e[0].getSymbol().getName();
            int32_t i = eval(e[1]);
            // Both arrays, a and K, have three elements, so one bound serves for both.
            if (i < 0 || i >= 3)
            {
                throw Failure{"Index out of range", e.getPosition()};
            }
            return base + "[" + std::to_string(i) + "]";
        }
        case DOT:
            return e[0].getSymbol().getName() + (e.getIndex() == 0 ? ".p" : ".q");
        default:
            throw std::logic_error("not an lvalue: " + e.toString());
        }
    }

    static int32_t arithmetic(kind_t kind, int32_t l, int32_t r, const expression_t& at)
    {
        switch (kind)
        {
        case PLUS: return wrap(int64_t(l) + r);
        case MINUS: return wrap(int64_t(l) - r);
        case MULT: return wrap(int64_t(l) * r);
        case DIV:
        case MOD:
            if (r == 0) throw Failure{"Division by zero", at.getPosition()};
            // The quotient 2147483648 does not fit 32 bits, and C++ leaves the division and the
            // remainder undefined, so there is no value to compare with.
            if (l == INT_MIN && r == -1) throw Undefined();
            return kind == DIV ? l / r : l % r;
        case BIT_AND: return l & r;
        case BIT_OR: return l | r;
        case BIT_XOR: return l ^ r;
        case LEFT_SHIFT:
            if (r < 0) throw Failure{"Left shift count is negative", at.getPosition()};
            // The count is taken modulo 32: 3 << 33 shifts by 33 & 31 = 1 and gives 6. Shifting as
            // unsigned keeps bits moved into or past the sign from being a signed overflow.
            return static_cast<int32_t>(static_cast<uint32_t>(l) << (r & 31));
        case RIGHT_SHIFT:
            if (r < 0) throw Failure{"Right shift count is negative", at.getPosition()};
            return l >> (r & 31);
        case MIN: return l < r ? l : r;
        case MAX: return l > r ? l : r;
        default: throw std::logic_error("not arithmetic");
        }
    }

    // += and -= are missing on purpose: eval treats them apart, because they read the cell after
    // the right side and these operators before it. With x = 1, x *= (x = 2) is 1 * 2 = 2, but x
    // += (x = 2) is 2 + 2 = 4.
    static kind_t compoundOperator(kind_t kind)
    {
        switch (kind)
        {
        case ASSIGN_DIV: return DIV;
        case ASSIGN_MOD: return MOD;
        case ASSIGN_MULT: return MULT;
        case ASSIGN_AND: return BIT_AND;
        case ASSIGN_OR: return BIT_OR;
        case ASSIGN_XOR: return BIT_XOR;
        case ASSIGN_LEFT_SHIFT: return LEFT_SHIFT;
        case ASSIGN_RIGHT_SHIFT: return RIGHT_SHIFT;
        default: throw std::logic_error("not compound");
        }
    }

    // Operands are evaluated left to right; an assignment finds its cell
    // before it evaluates the value; += reads the cell after the value.
    int32_t eval(const expression_t& e)
    {
        kind_t kind = e.getKind();
        switch (kind)
        {
        case CONSTANT:
            return e.getValue();
        case IDENTIFIER:
        {
            auto bound = parameters.find(e.getSymbol().identity());
            // A value parameter has no cell, so it must be answered here; a reference parameter
            // goes on to cell() like a global.
            if (bound != parameters.end() && !bound->second.reference)
            {
                return bound->second.value;
            }
            return read(cell(e));
        }
        case FUNCTION_CALL:
            return call(e);
        case ARRAY:
        case DOT:
            return read(cell(e));
        case PLUS:
        case MINUS:
        case MULT:
        case DIV:
        case MOD:
        case BIT_AND:
        case BIT_OR:
        case BIT_XOR:
        case LEFT_SHIFT:
        case RIGHT_SHIFT:
        case MIN:
        case MAX:
        {
            // Two statements, because C++ does not fix the order in which function arguments are
            // evaluated, and the operands may assign or fail.
            int32_t l = eval(e[0]);
            int32_t r = eval(e[1]);
            return arithmetic(kind, l, r, e);
        }
        // The left side is stored first for the same reason: the operands of a C++ comparison have
        // no fixed order.
        case LT: { int32_t l = eval(e[0]); return l < eval(e[1]); }
        case LE: { int32_t l = eval(e[0]); return l <= eval(e[1]); }
        case EQ: { int32_t l = eval(e[0]); return l == eval(e[1]); }
        case NEQ: { int32_t l = eval(e[0]); return l != eval(e[1]); }
        case GE: { int32_t l = eval(e[0]); return l >= eval(e[1]); }
        case GT: { int32_t l = eval(e[0]); return l > eval(e[1]); }
        // The right side is evaluated just when the left does not decide the result. Evaluating it
        // regardless would carry out assignments or raise errors that the byte code skips.
        case AND: { int32_t l = eval(e[0]); return l == 0 ? 0 : eval(e[1]) != 0; }
        case OR: { int32_t l = eval(e[0]); return l != 0 ? 1 : eval(e[1]) != 0; }
        case NOT: return eval(e[0]) == 0;
        case UNARY_MINUS: return wrap(-int64_t(eval(e[0])));
        case INLINE_IF: return eval(e[0]) != 0 ? eval(e[1]) : eval(e[2]);
        case COMMA: eval(e[0]); return eval(e[1]);
        case ASSIGN:
        {
            std::string name = cell(e[0]);
            int32_t v = eval(e[1]);
            write(name, cells.at(name).isBool ? v != 0 : v, e);
            // The result is read back from the cell, so b = 5 yields 1.
            return read(name);
        }
        case ASSIGN_PLUS:
        case ASSIGN_MINUS:
        {
            std::string name = cell(e[0]);
            int32_t d = eval(e[1]);
            // Subtraction is done as negate, then add, with a wrap after each step, like the byte
            // code for -=.
            if (kind == ASSIGN_MINUS) d = wrap(-int64_t(d));
            write(name, wrap(int64_t(read(name)) + d), e);
            return read(name);
        }
        case ASSIGN_DIV:
        case ASSIGN_MOD:
        case ASSIGN_MULT:
        case ASSIGN_AND:
        case ASSIGN_OR:
        case ASSIGN_XOR:
        case ASSIGN_LEFT_SHIFT:
        case ASSIGN_RIGHT_SHIFT:
        {
            std::string name = cell(e[0]);
            // Must be read before the right side is evaluated, as that may change the same cell.
            int32_t old = read(name);
            int32_t v = arithmetic(compoundOperator(kind), old, eval(e[1]), e);
            write(name, cells.at(name).isBool ? v != 0 : v, e);
            return read(name);
        }
        case PRE_INCREMENT:
        case PRE_DECREMENT:
        {
            std::string name = cell(e[0]);
            write(name, int64_t(read(name)) + (kind == PRE_INCREMENT ? 1 : -1), e);
            return read(name);
        }
        case POST_INCREMENT:
        case POST_DECREMENT:
        {
            std::string name = cell(e[0]);
            int32_t old = read(name);
            write(name, int64_t(old) + (kind == POST_INCREMENT ? 1 : -1), e);
            // The old value is returned once the write has passed its range check; if the check
            // fails there is no result.
            return old;
        }
        default:
            // A kind not handled here is no expected failure: the test does not catch this
            // exception, so it surfaces as an error of the test.
            throw std::logic_error("kind " + std::to_string(kind));
        }
    }

    // Arguments left to right, then the body's single return statement
    // with the parameters bound.
    int32_t call(const expression_t& e)
    {
        auto* function = static_cast<function_t*>(e[0].getSymbol().getData());
        const frame_t& scope = function->body->frame;
        std::map<uintptr_t, Binding> bound;
        for (uint32_t i = 1; i < e.getSize(); ++i)
        {
            // Element 0 of the call is the function, so argument i belongs to entry i - 1 of the
            // body's frame, where the parameters come first.
            symbol_t p = scope[static_cast<int32_t>(i - 1)];
            Binding b{p.getType().is(REF), 0, std::string()};
            if (b.reference)
            {
                // The cell is fixed at the call: an index in the argument is evaluated once, with
                // the caller's bindings still in force.
                b.cell = cell(e[i]);
            }
            else
            {
                int32_t v = eval(e[i]);
                // A bool parameter takes 0 or 1, so sel(3, u, v) binds c to 1.
                b.value = p.getType().is(BOOL) ? v != 0 : v;
            }
            bound[p.identity()] = b;
        }
        auto* ret = dynamic_cast<ReturnStatement*>(function->body->stats.front());
        // The new bindings take effect after the last argument is evaluated, so that arguments
        // containing calls, as in add(add(1, 2), 3), do not see half of them.
        std::map<uintptr_t, Binding> saved = parameters;
        parameters = bound;
        int32_t result = 0;
        try
        {
            result = eval(ret->expr);
        }
        catch (...)
        {
            // The caller's bindings are put back on an error too, before it travels on.
            parameters = saved;
            throw;
        }
        parameters = saved;
        return result;
    }
};

// ---- the generator --------------------------------------------------------

class Generator
{
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    std::string integer(int depth)
    {
        // At depth 0 the choice is cut to the first three cases, a constant or a read, which ends
        // the recursion. The other cases pass on a smaller depth.
        int choice = pick(depth <= 0 ? 3 : 10);
        switch (choice)
        {
        case 0: return constant();
        case 1:
        case 2: return readInt();
        case 3: return "(" + integer(depth - 1) + " " + binary() + " " + integer(depth - 1) + ")";
        case 4: return "-(" + integer(depth - 1) + ")";
        case 5: return "(" + boolean(depth - 1) + " ? " + integer(depth - 1) + " : " + integer(depth - 1) + ")";
        case 6: return "(" + lvalue(depth - 1) + " " + assignment() + " " + integer(depth - 1) + ")";
        case 7: return increment(depth - 1);
        case 8: return call(depth - 1);
        default: return "(" + integer(depth - 1) + " " + binary() + " " + readInt() + ")";
        }
    }

    std::string boolean(int depth)
    {
        const char* names[] = {"b", "c", "r.q"};
        int choice = pick(depth <= 0 ? 2 : 7);
        switch (choice)
        {
        case 0: return names[pick(3)];
        case 1: return "(" + readInt() + " " + comparison() + " " + constant() + ")";
        case 2: return "(" + integer(depth - 1) + " " + comparison() + " " + integer(depth - 1) + ")";
        case 3: return "!(" + boolean(depth - 1) + ")";
        case 4: return "(" + boolean(depth - 1) + (pick(2) ? " && " : " || ") + boolean(depth - 1) + ")";
        // Assigns an integer to a bool, so that the change to 0 or 1 is tried with values other
        // than these two.
        case 5: return "(" + std::string(names[pick(3)]) + " = " + integer(depth - 1) + ")";
        default: return "(" + std::string(names[pick(3)]) + " = " + boolean(depth - 1) + ")";
        }
    }

private:
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }

    std::string constant()
    {
        static const int32_t special[] = {2147483647, 100000, -100000, 31, 32, 33};
        // One constant in ten is large or close to 32, to bring about overflows and shift counts
        // around the word size. The rest lie in -6 to 6, which includes zero divisors and negative
        // counts.
        if (pick(10) == 0) return std::to_string(special[pick(6)]);
        return std::to_string(pick(13) - 6);
    }

    std::string index(int depth)
    {
        // Four in six indices are 0 to 2 and so within the arrays. The others may fall outside,
        // which produces index errors without letting them outweigh the successful cases.
        switch (pick(6))
        {
        case 0: return integer(depth);
        case 1: return "x";
        default: return std::to_string(pick(3));
        }
    }

    std::string readInt()
    {
        switch (pick(8))
        {
        case 0: return "x";
        case 1: return "y";
        case 2: return "z";
        case 3: return "N";
        // index(0) may come back to readInt, with no depth counting down. The chain ends by
        // chance: an array is read in 2 of 8 cases, and its index is a free integer in 1 of 6.
        case 4: return "K[" + index(0) + "]";
        case 5: return "a[" + index(0) + "]";
        case 6: return "r.p";
        default: return "x";
        }
    }

    std::string lvalue(int depth)
    {
        switch (pick(5))
        {
        case 0: return "x";
        case 1: return "y";
        case 2: return "z";
        case 3: return "a[" + index(depth) + "]";
        default: return "r.p";
        }
    }

    std::string binary()
    {
        static const char* ops[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "<?", ">?"};
        // The number given to pick has to equal the number of entries; the same holds for the two
        // tables that follow.
        return ops[pick(12)];
    }

    std::string comparison()
    {
        static const char* ops[] = {"<", "<=", "==", "!=", ">=", ">"};
        return ops[pick(6)];
    }

    std::string assignment()
    {
        static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        return ops[pick(11)];
    }

    std::string call(int depth)
    {
        switch (pick(4))
        {
        case 0: return "add(" + integer(depth) + ", " + integer(depth) + ")";
        case 1: return "dv(" + integer(depth) + ", " + integer(depth) + ")";
        // The first argument is an integer half of the time, to try its conversion to the bool
        // parameter.
        case 2: return "sel(" + (pick(2) ? boolean(depth) : integer(depth)) + ", " + integer(depth) + ", " +
                       integer(depth) + ")";
        // The parameter of bump is a reference, so the argument has to be an lvalue and not any
        // integer expression.
        default: return "bump(" + lvalue(depth) + ")";
        }
    }

    std::string increment(int depth)
    {
        std::string l = lvalue(depth);
        switch (pick(4))
        {
        case 0: return l + "++";
        case 1: return l + "--";
        case 2: return "++" + l;
        default: return "--" + l;
        }
    }

    std::mt19937 random;
};

#ifdef NDEBUG
const int kCases = 4000;
#else
const int kCases = 600;
#endif

TEST(ExpressionCode, RandomExpressionsAgreeWithAPlainEvaluator)
{
    const uint32_t seed = 20261219;
    // One generator serves all cases, so a case depends on those before it and cannot be repeated
    // from the seed alone; the trace therefore holds the full text.
    Generator generate(seed);
    CompiledModel optimised(kGlobals, true);
    CompiledModel asEmitted(kGlobals, false);
    int accepted = 0;
    int failures = 0;
    for (int k = 0; k < kCases; ++k)
    {
        // The added 0 forces a value: an expression such as ++x leaves the address of x on the
        // stack, which would otherwise be compared with a number.
        std::string text = (k % 3 == 0 ? generate.boolean(4) : generate.integer(4)) + " + 0";
        for (CompiledModel* m : {&optimised, &asEmitted})
        {
            // Checked anew for each model, because the tree refers to the symbols of the model it
            // was checked in.
            expression_t e = checkExpressionText(text.c_str(), m->model.get(), true);
            if (e.empty() || m->model->hasErrors())
            {
                m->model->clearErrors();
                // A text refused by the first model is not tried in the second.
                break;
            }
            if (m == &optimised)
            {
                ++accepted;
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(k) + ": " + text +
                         (m == &optimised ? " (optimised)" : " (as emitted)"));

            // A new reference, like the new state below, so that both start from the initial
            // values of the globals.
            Reference reference;
            bool expectFailure = false;
            Failure expected;
            int32_t expectedValue = 0;
            try
            {
                expectedValue = reference.eval(e);
            }
            catch (const Failure& f)
            {
                expectFailure = true;
                expected = f;
            }
            catch (const Undefined&)
            {
                continue;
            }

            base::Pointer<ProgramExpression> code = CompilerTestAccess::compileUpdate(*m->compiler, e);
            TestState state;
            try
            {
                int32_t value = code->evaluate(&state);
                EXPECT_FALSE(expectFailure) << "expected " << expected.message;
                EXPECT_EQ(expectedValue, value);
            }
            catch (const CannotEvaluateExpression& error)
            {
                // Counts both models, so one failing text can add two.
                ++failures;
                ASSERT_TRUE(expectFailure) << "unexpected " << error.what();
                EXPECT_EQ(expected.message, error.what());
                if (m == &asEmitted)
                {
                    EXPECT_EQ(expected.position.start, error.getPosition().first);
                    EXPECT_EQ(expected.position.end, error.getPosition().second);
                }
                else
                {
                    // The optimiser gives a store of a loaded value the load's
                    // position: the position of the assigned subexpression,
                    // inside the failing one.
                    EXPECT_LE(expected.position.start, error.getPosition().first);
                    EXPECT_GE(expected.position.end, error.getPosition().second);
                }
            }
            // Compared after errors as well: what was stored before the error has to remain, and
            // nothing after it may have been stored.
            for (const auto& v : integerVariables().getVariables())
            {
                EXPECT_EQ(reference.cells.at(v.name).value, state.integers[static_cast<size_t>(v.index)])
                    << v.name;
            }
            // Stops at the first case that disagrees, so its trace is not buried under later ones.
            if (HasFailure())
            {
                return;
            }
        }
    }
    // The generator must mostly produce expressions the checker accepts,
    // and some of them must fail at run time.
    EXPECT_GT(accepted, kCases / 2);
    // Without enough failing expressions the comparison of messages and positions would hardly be
    // tried. With 600 cases more than 12 errors are needed, with 4000 more than 80.
    EXPECT_GT(failures, kCases / 50);
}

}  // namespace
