#ifndef MODEL_PROGRAM_EXPRESSION_H
#define MODEL_PROGRAM_EXPRESSION_H

#include <cstdint>
#include <vector>

#include "model/expression.h"
#include "model/program.h"

class LocationVariable;
class SymbolicState;
class Variable;

/** A compiled integer expression: the byte code of a Program from a start
 * address to its halt. Its value is the word left on top of the stack, 0
 * when the code leaves nothing above the bottom word.
 *
 * Code of the shapes most guards and updates take is recognised when the
 * expression is made and evaluated by a direct routine instead of the
 * interpreter, with the same value, errors (messages and positions, raised
 * at the same point) and effects on the state: a constant; a conjunction of
 * tests, each a plain integer variable, a location test or a constant, a
 * comparison (==, <, <=, maybe negated) of two such, or a clock test of
 * constants, the conjunction of two or more maybe negated as a whole; a
 * sequence of assignments, to an integer variable or a clock, of
 * such a value or the sum of two, or increments by such a value. The code
 * and the table entries it names must not change once the expression is
 * made (the compiler emits an expression's code up to its halt first). */
class ProgramExpression : public TrivialExpression
{
public:
    ProgramExpression(const base::Pointer<Program>& program, int32_t start);

    /** Visitors never look inside byte code. */
    void accept(ExpressionVisitor& visitor) override;
    /** Runs the code on the state; evaluation errors pass unchanged. */
    int32_t evaluate(PublicState* state) override;

    /** The code was recognised: evaluate does not run the interpreter. */
    bool isDirect() const { return form != Form::interpreted; }
    /** The code is a constant (push c; halt, or a lone halt): evaluate reads
     * and changes nothing, and answers the same value for any state. */
    bool isConstant() const { return form == Form::constant; }

    /** Evaluating on a state with values (and a zone where clocks are
     * reset) raises nothing: a constant, or assignments of constants that
     * their targets take (clocks 0..ClockVariable::maxValue, integers within
     * the range registered now). */
    bool storesConstantsOnly() const;

    /** The code is a conjunction of tests, some testing clocks and some
     * comparing only integer variables and constants: valueTestsHold may
     * then answer for the latter. */
    bool splitsValueTests() const { return splitValues; }
    /** For a splitting expression on a symbolic state (Bug otherwise): false
     * when a test that reads no clock fails, evaluate then giving 0 without
     * raising; true when all hold or the clock tests would raise. Reads
     * the integers alone and changes nothing. */
    bool valueTestsHold(SymbolicState* state) const;

    const base::Pointer<Program> program;
    const int32_t start;

private:
    enum class Form : uint8_t
    {
        interpreted,
        constant,
        tests,
        assignments
    };

    /** A constant, an integer variable (by registry index), or a location test. */
    struct Operand
    {
        enum Kind : uint8_t
        {
            constant,
            integer,
            locationTest
        };
        Kind kind = constant;
        int32_t value = 0;
        /** The table's entry (borrowed) of a location test. */
        LocationVariable* location = nullptr;
    };

    /**
     * One test of a conjunction. Tests of one group are all evaluated (the
     * code joins them by a plain and); a group that fails ends the
     * conjunction (the code jumps past the rest).
     */
    struct Test
    {
        enum Kind : uint8_t
        {
            value,
            equal,
            less,
            lessEqual,
            clock
        };
        Kind kind = value;
        bool negated = false;
        bool endsGroup = false;
        Operand left;
        Operand right;
        // Clock tests: the difference x[i] - x[j] against an encoded bound.
        uint32_t i = 0;
        uint32_t j = 0;
        int32_t bound = 0;
    };

    /**
     * One assignment: the target entry (borrowed from the program's table)
     * and its position, which the store leaves as its value; the value
     * stored (the source, the sum of source and addend wrapping in 32 bits,
     * or the target's value plus the source); the address of the store or
     * increment, whose position a refused value reports.
     */
    struct Assignment
    {
        enum Kind : uint8_t
        {
            store,
            sum,
            increment
        };
        Kind kind = store;
        Variable* target = nullptr;
        int32_t entry = 0;
        bool clock = false;
        Operand source;
        Operand addend;
        uint32_t address = 0;
    };

    class Recogniser;

    /** What evaluate runs instead of the interpreter for the recognised form. */
    typedef int32_t (*Routine)(const ProgramExpression& expression, PublicState* state);

    Routine chooseRoutine() const;
    static int32_t read(const Operand& o, PublicState* state, int32_t*& integers);
    template <Test::Kind kind>
    static int32_t testValue(const Test& t, PublicState* state, int32_t*& integers);
    static int32_t constant(const ProgramExpression& e, PublicState* state);
    template <Test::Kind kind>
    static int32_t single(const ProgramExpression& e, PublicState* state);
    static int32_t conjunction(const ProgramExpression& e, PublicState* state);
    static int32_t negatedConjunction(const ProgramExpression& e, PublicState* state);
    static int32_t assign(const ProgramExpression& e, PublicState* state);

    Form form = Form::interpreted;
    bool negatedTests = false;  // the tests' truth value is negated (two or more tests)
    bool splitValues = false;
    uint32_t highestClock = 0;  // the largest clock index a test reads
    Routine routine = nullptr;
    int32_t constantValue = 0;
    std::vector<Test> tests;
    std::vector<Assignment> assignments;
};

#endif
