#include "model/program_expression.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/public_state.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "model/variable_table.h"

#if defined(__GNUC__)
#define TALVOR_COLD __attribute__((noinline, cold))
#else
#define TALVOR_COLD
#endif

#if defined(__GNUC__)
#define TALVOR_INLINE __attribute__((always_inline))
#else
#define TALVOR_INLINE
#endif

namespace
{
    [[noreturn]] TALVOR_COLD void bug(const char* message)
    {
        throw Bug(message);
    }

    [[noreturn]] TALVOR_COLD void refuseAssignment(const VOSK::position_t& position)
    {
        throw CannotEvaluateExpression("Assignment is out of range", position.start, position.end);
    }

    // The interpreter's first read of an integer variable: a state with values.
    int32_t* integersOf(PublicState* state)
    {
        int32_t* integers = state != nullptr ? state->getIntegers() : nullptr;
        if (integers == nullptr)
        {
            bug("Variable needs a state");
        }
        return integers;
    }
}

/**
 * Reads the code from the start address and fills the expression's form
 * when the code has one of the recognised shapes, word by word as the
 * interpreter would decode it, every word inside the code.
 */
class ProgramExpression::Recogniser
{
public:
    Recogniser(const Program& program, ProgramExpression& expression)
        : code(program.getCode()), table(*program.getVariables()), expression(expression)
    {
    }

    void recognise(uint32_t start)
    {
        if (constant(start))
        {
            expression.form = Form::constant;
            return;
        }
        if (conjunction(start))
        {
            expression.form = Form::tests;
            return;
        }
        expression.tests.clear();
        expression.negatedTests = false;
        if (assignmentList(start))
        {
            expression.form = Form::assignments;
            return;
        }
        expression.assignments.clear();
    }

private:
    /** The opcode at pc, -1 past the end. */
    int32_t opcode(uint32_t pc) const { return pc < code.size() ? code[pc] : -1; }

    /** The operand word after the opcode at pc, when both lie in the code. */
    bool operandWord(uint32_t pc, int32_t& word) const
    {
        if (uint64_t(pc) + 1 >= code.size())
        {
            return false;
        }
        word = code[pc + 1];
        return true;
    }

    /** halt, or push c; halt. */
    bool constant(uint32_t pc)
    {
        if (opcode(pc) == Program::HALT)
        {
            expression.constantValue = 0;
            return true;
        }
        int32_t c = 0;
        if (opcode(pc) != Program::PUSH || !operandWord(pc, c) || opcode(pc + 2) != Program::HALT)
        {
            return false;
        }
        expression.constantValue = c;
        return true;
    }

    /** push c, or lid of a plain integer variable or a location. */
    bool operand(uint32_t& pc, Operand& out) const
    {
        int32_t word = 0;
        const int32_t op = opcode(pc);
        if ((op != Program::PUSH && op != Program::LID) || !operandWord(pc, word))
        {
            return false;
        }
        out = Operand();
        if (op == Program::PUSH)
        {
            out.value = word;
        }
        else
        {
            if (word < 0 || uint32_t(word) >= table.size())
            {
                return false;
            }
            Variable* entry = table.get(uint32_t(word));
            if (table.integerIndexAt(uint32_t(word)) >= 0)
            {
                out.kind = Operand::integer;
                out.value = table.integerIndexAt(uint32_t(word));
            }
            else if (typeid(*entry) == typeid(LocationVariable))
            {
                out.kind = Operand::locationTest;
                out.location = static_cast<LocationVariable*>(entry);
            }
            else
            {
                return false;
            }
        }
        pc += 2;
        return true;
    }

    /** push i; push j; push c; cexpr s with indices and bound the clock test accepts. */
    bool clockTest(uint32_t& pc, Test& out) const
    {
        int32_t i = 0;
        int32_t j = 0;
        int32_t c = 0;
        int32_t strict = 0;
        if (opcode(pc) != Program::PUSH || opcode(pc + 2) != Program::PUSH || opcode(pc + 4) != Program::PUSH
            || opcode(pc + 6) != Program::CEXPR || !operandWord(pc, i) || !operandWord(pc + 2, j)
            || !operandWord(pc + 4, c) || !operandWord(pc + 6, strict))
        {
            return false;
        }
        // What the interpreter refuses on every run stays with it.
        if (i < 0 || j < 0 || c < -CLOCK_BOUND_LIMIT || c > CLOCK_BOUND_LIMIT)
        {
            return false;
        }
        out.kind = Test::clock;
        out.i = uint32_t(i);
        out.j = uint32_t(j);
        out.bound = static_cast<int32_t>(static_cast<uint32_t>(c) << 1) | (strict == 0 ? 1 : 0);
        pc += 8;
        return true;
    }

    /** A clock test, an operand, or a comparison of two operands; then maybe not. */
    bool test(uint32_t& pc, Test& out) const
    {
        out = Test();
        if (!clockTest(pc, out))
        {
            if (!operand(pc, out.left))
            {
                return false;
            }
            uint32_t next = pc;
            Operand right;
            if (operand(next, right))
            {
                switch (opcode(next))
                {
                case Program::EQ: out.kind = Test::equal; break;
                case Program::LT: out.kind = Test::less; break;
                case Program::LE: out.kind = Test::lessEqual; break;
                default: break;
                }
                if (out.kind != Test::value)
                {
                    out.right = right;
                    pc = next + 1;
                }
            }
        }
        if (opcode(pc) == Program::NOT)
        {
            out.negated = true;
            ++pc;
        }
        return true;
    }

    /** Tests joined by plain ands: every one is evaluated. */
    bool group(uint32_t& pc)
    {
        Test t;
        if (!test(pc, t))
        {
            return false;
        }
        expression.tests.push_back(t);
        while (opcode(pc) == Program::PUSH || opcode(pc) == Program::LID)
        {
            if (!test(pc, t) || opcode(pc) != Program::AND)
            {
                return false;
            }
            expression.tests.push_back(t);
            ++pc;
        }
        expression.tests.back().endsGroup = true;
        return true;
    }

    /** Groups joined by the short-circuit and: copy; jmpz past the right side's and. */
    bool conjunction(uint32_t pc)
    {
        if (!group(pc))
        {
            return false;
        }
        while (opcode(pc) == Program::COPY)
        {
            int32_t target = 0;
            if (opcode(pc + 1) != Program::JMPZ || !operandWord(pc + 1, target))
            {
                return false;
            }
            pc += 3;
            if (!group(pc) || opcode(pc) != Program::AND || int64_t(target) != int64_t(pc) + 1)
            {
                return false;
            }
            ++pc;
        }
        // A not after two or more tests negates their truth value; one after
        // a lone test was taken as that test's own.
        if (opcode(pc) == Program::NOT && expression.tests.size() > 1)
        {
            expression.negatedTests = true;
            ++pc;
        }
        return opcode(pc) == Program::HALT;
    }

    /**
     * push p; then operand; store, or operand; operand; plus; store, or
     * operand; increment; joined by pop, to an integer variable or a clock.
     */
    bool assignmentList(uint32_t pc)
    {
        for (;;)
        {
            Assignment a;
            if (opcode(pc) != Program::PUSH || !operandWord(pc, a.entry))
            {
                return false;
            }
            pc += 2;
            if (!operand(pc, a.source))
            {
                return false;
            }
            if (opcode(pc) == Program::INCREMENT)
            {
                a.kind = Assignment::increment;
            }
            else if (opcode(pc) != Program::STORE)
            {
                if (!operand(pc, a.addend) || opcode(pc) != Program::PLUS || opcode(pc + 1) != Program::STORE)
                {
                    return false;
                }
                a.kind = Assignment::sum;
                ++pc;
            }
            a.address = pc++;
            if (a.entry < 0 || uint32_t(a.entry) >= table.size())
            {
                return false;
            }
            a.target = table.get(uint32_t(a.entry));
            if (table.integerIndexAt(uint32_t(a.entry)) < 0)
            {
                if (typeid(*a.target) != typeid(ClockVariable))
                {
                    return false;
                }
                a.clock = true;
            }
            expression.assignments.push_back(a);
            if (opcode(pc) == Program::POP)
            {
                ++pc;
                continue;
            }
            return opcode(pc) == Program::HALT;
        }
    }

    const std::vector<int32_t>& code;
    const VariableTable& table;
    ProgramExpression& expression;
};

ProgramExpression::ProgramExpression(const base::Pointer<Program>& program, int32_t start)
    : program(program), start(start)
{
    if (start >= 0 && program->getVariables() != nullptr)
    {
        Recogniser(*program, *this).recognise(uint32_t(start));
    }
    routine = chooseRoutine();
    bool clocks = false;
    bool values = false;
    bool locations = false;
    for (const Test& t : tests)
    {
        if (t.kind == Test::clock)
        {
            clocks = true;
            highestClock = std::max(highestClock, std::max(t.i, t.j));
            continue;
        }
        values = true;
        locations = locations || t.left.kind == Operand::locationTest ||
                    (t.kind != Test::value && t.right.kind == Operand::locationTest);
    }
    splitValues = form == Form::tests && !negatedTests && clocks && values && !locations;
}

void ProgramExpression::accept(ExpressionVisitor&)
{
}

int32_t ProgramExpression::evaluate(PublicState* state)
{
    if (routine != nullptr)
    {
        return routine(*this, state);
    }
    const int32_t top = program->execute(state, start);
    return top == 0 ? 0 : program->getStack()[top];
}

ProgramExpression::Routine ProgramExpression::chooseRoutine() const
{
    switch (form)
    {
    case Form::interpreted:
        return nullptr;
    case Form::constant:
        return &ProgramExpression::constant;
    case Form::tests:
        if (tests.size() > 1)
        {
            return negatedTests ? &ProgramExpression::negatedConjunction : &ProgramExpression::conjunction;
        }
        switch (tests.front().kind)
        {
        case Test::value: return &ProgramExpression::single<Test::value>;
        case Test::equal: return &ProgramExpression::single<Test::equal>;
        case Test::less: return &ProgramExpression::single<Test::less>;
        case Test::lessEqual: return &ProgramExpression::single<Test::lessEqual>;
        case Test::clock: return &ProgramExpression::single<Test::clock>;
        }
        return nullptr;
    case Form::assignments:
        return &ProgramExpression::assign;
    }
    return nullptr;
}

int32_t ProgramExpression::constant(const ProgramExpression& e, PublicState*)
{
    return e.constantValue;
}

// The values are read in code order, and the integers are asked of the state
// at the first read only, as the interpreter does, so that a state without
// values raises its error at the same point.
TALVOR_INLINE inline int32_t ProgramExpression::read(const Operand& o, PublicState* state, int32_t*& integers)
{
    if (o.kind == Operand::integer)
    {
        if (integers == nullptr)
        {
            integers = integersOf(state);
        }
        return integers[o.value];
    }
    if (o.kind == Operand::constant)
    {
        return o.value;
    }
    return o.location->LocationVariable::evaluate(state);
}

template <ProgramExpression::Test::Kind kind>
TALVOR_INLINE inline int32_t ProgramExpression::testValue(const Test& t, PublicState* state, int32_t*& integers)
{
    int32_t value = 0;
    if (kind == Test::clock)
    {
        // Without a symbolic state every clock test holds.
        SymbolicState* symbolic = state != nullptr ? state->getSymbolicState() : nullptr;
        if (symbolic == nullptr)
        {
            value = 1;
        }
        else
        {
            const uint32_t dim = symbolic->zone.getDimension();
            if (t.i >= dim || t.j >= dim)
            {
                bug("Clock index out of range");
            }
            value = symbolic->zone.satisfies(t.i, t.j, t.bound) ? 1 : 0;
        }
    }
    else
    {
        value = read(t.left, state, integers);
        if (kind != Test::value)
        {
            const int32_t b = read(t.right, state, integers);
            value = kind == Test::equal ? value == b : kind == Test::less ? value < b : value <= b;
        }
    }
    return t.negated ? value == 0 : value;
}

template <ProgramExpression::Test::Kind kind>
int32_t ProgramExpression::single(const ProgramExpression& e, PublicState* state)
{
    // A lone test leaves its own value.
    int32_t* integers = nullptr;
    return testValue<kind>(e.tests.front(), state, integers);
}

int32_t ProgramExpression::conjunction(const ProgramExpression& e, PublicState* state)
{
    int32_t* integers = nullptr;
    bool holds = true;
    for (const Test& t : e.tests)
    {
        int32_t value = 0;
        switch (t.kind)
        {
        case Test::value: value = testValue<Test::value>(t, state, integers); break;
        case Test::equal: value = testValue<Test::equal>(t, state, integers); break;
        case Test::less: value = testValue<Test::less>(t, state, integers); break;
        case Test::lessEqual: value = testValue<Test::lessEqual>(t, state, integers); break;
        case Test::clock: value = testValue<Test::clock>(t, state, integers); break;
        }
        holds = holds && value != 0;
        if (t.endsGroup && !holds)
        {
            return 0;
        }
    }
    // More than one test: the ands leave a truth value.
    return 1;
}

int32_t ProgramExpression::negatedConjunction(const ProgramExpression& e, PublicState* state)
{
    return conjunction(e, state) == 0 ? 1 : 0;
}

bool ProgramExpression::valueTestsHold(SymbolicState* state) const
{
    // Every test of the conjunction is evaluated or skipped without effect,
    // and one that fails makes its group, and so the whole, fail. A clock
    // test past the zone raises where evaluate meets it: the caller must
    // then evaluate.
    if (!splitValues || state == nullptr)
    {
        bug("valueTestsHold needs a splitting expression and a symbolic state");
    }
    if (highestClock >= state->zone.getDimension())
    {
        return true;
    }
    int32_t* integers = nullptr;
    for (const Test& t : tests)
    {
        int32_t value = 1;
        switch (t.kind)
        {
        case Test::value: value = testValue<Test::value>(t, state, integers); break;
        case Test::equal: value = testValue<Test::equal>(t, state, integers); break;
        case Test::less: value = testValue<Test::less>(t, state, integers); break;
        case Test::lessEqual: value = testValue<Test::lessEqual>(t, state, integers); break;
        case Test::clock: break;
        }
        if (value == 0)
        {
            return false;
        }
    }
    return true;
}

bool ProgramExpression::storesConstantsOnly() const
{
    if (form == Form::constant)
    {
        return true;
    }
    if (form != Form::assignments)
    {
        return false;
    }
    for (const Assignment& a : assignments)
    {
        if (a.kind != Assignment::store || a.source.kind != Operand::constant)
        {
            return false;
        }
        const int32_t v = a.source.value;
        const bool taken = a.clock ? v >= 0 && v <= ClockVariable::maxValue
                                   : typeid(*a.target) == typeid(RegularVariable) &&
                                         static_cast<const RegularVariable*>(a.target)->accepts(v);
        if (!taken)
        {
            return false;
        }
    }
    return true;
}

// The stores call the entries' own setValue (and addValue, which neither
// kind overrides), whose checks (registry, range, state) and effects (a clock
// reset goes through the state) are the interpreter's, without its virtual
// dispatch.
int32_t ProgramExpression::assign(const ProgramExpression& e, PublicState* state)
{
    int32_t* integers = nullptr;
    for (const Assignment& a : e.assignments)
    {
        int32_t v = read(a.source, state, integers);
        bool taken = false;
        if (a.kind == Assignment::increment)
        {
            taken = a.target->Variable::addValue(state, v);
        }
        else
        {
            if (a.kind == Assignment::sum)
            {
                const int32_t w = read(a.addend, state, integers);
                v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(w));
            }
            taken = a.clock ? static_cast<ClockVariable*>(a.target)->ClockVariable::setValue(state, v)
                            : static_cast<RegularVariable*>(a.target)->RegularVariable::setValue(state, v);
        }
        if (!taken)
        {
            refuseAssignment(e.program->getPosition(a.address));
        }
    }
    return e.assignments.back().entry;
}

#undef TALVOR_INLINE
#undef TALVOR_COLD
