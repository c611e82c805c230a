/*
 * Reads, assigns and prints the kinds of table entry. Integer and meta variables keep their values
 * in arrays of the state, and one registry index selects both the array slot and the registry
 * entry with its bounds and name. Assigning a clock becomes a reset call on the state, while
 * constants and locations have no assignment and fall back to the raising base method. A refused
 * value is reported as false, whereas misuse, such as a missing state or an unregistered index,
 * raises Bug. The registries must therefore be filled before such entries are assigned, named or
 * printed.
 */
#include "model/variable.h"

#include <ostream>

#include "foundation/exceptions.h"
#include "model/location.h"
#include "model/registries.h"

namespace
{
#if defined(__GNUC__)
// Compilers that define __GNUC__ get the attributes; for others the macro expands to nothing and
// bug is an ordinary function.
#define TALVOR_COLD __attribute__((noinline, cold))
#else
#define TALVOR_COLD
#endif

    // The raising stays out of line, so that the checks below inline into
    // the reads and writes of every guard and update.
    [[noreturn]] TALVOR_COLD void bug(const char* message)
    {
        throw Bug(message);
    }

#undef TALVOR_COLD

    // Entries that live in a state cannot be read or written without one.
    PublicState& needState(PublicState* state)
    {
        if (state == nullptr)
        {
            // bug does not return, so the dereference below is reached only with a real state.
            bug("Variable needs a state");
        }
        return *state;
    }

    // Raises Bug unless the index lies in 0..size()-1. The sign is tested before the cast, so only
    // non-negative values are converted to unsigned.
    const VariableInfo::variable_t& entryOf(const VariableInfo& table, int32_t index)
    {
        if (index < 0 || static_cast<uint32_t>(index) >= table.size())
        {
            bug("Variable is not registered");
        }
        return table[static_cast<uint32_t>(index)];
    }

    // Checks only that the state supplied an array; the index is used as it is, so it must be a
    // valid slot of that array.
    int32_t* valueOf(int32_t* values, int32_t index)
    {
        if (values == nullptr)
        {
            bug("Variable needs a state");
        }
        return values + index;
    }

    // Writes the part that integer and meta lines share, in the order lower, upper, initial,
    // index, name: "i" in 0..3 starting at 1 with index 0 gives "0:3:1:0:i".
    void printRange(std::ostream& out, const VariableInfo::variable_t& entry)
    {
        out << entry.lower << ':' << entry.upper << ':' << entry.initial << ':' << entry.index
            << ':' << entry.name;
    }
}

void Variable::accept(ExpressionVisitor&)
{
}

int32_t Variable::evaluate(PublicState*)
{
    throw Bug("Variable::evaluate() should never be called.");
}

bool Variable::setValue(PublicState*, int32_t)
{
    // Constants and locations do not override setValue, so assigning to them, directly or through
    // addValue, ends here.
    throw Bug("Variable::setValue() should never be called.");
}

bool Variable::addValue(PublicState* state, int32_t d)
{
    // Adds as unsigned because signed overflow is undefined in C++. INT_MAX plus 1 becomes
    // INT_MIN, and setValue then judges that wrapped sum against the range.
    const uint32_t sum = static_cast<uint32_t>(evaluate(state)) + static_cast<uint32_t>(d);
    return setValue(state, static_cast<int32_t>(sum));
}

std::string Variable::getName() const
{
    return std::string();
}

void Variable::print(std::ostream& out) const
{
    out << static_cast<uint32_t>(index) << ":unknown";
}

bool Variable::isConstantOrClock() const
{
    return false;
}

std::ostream& operator<<(std::ostream& out, const Variable& variable)
{
    variable.print(out);
    return out;
}

int32_t ConstantVariable::evaluate(PublicState*)
{
    return value;
}

void ConstantVariable::print(std::ostream& out) const
{
    out << static_cast<uint32_t>(index) << ":const:" << value;
}

bool ConstantVariable::isConstantOrClock() const
{
    return true;
}

int32_t ClockVariable::evaluate(PublicState*)
{
    return clock;
}

bool ClockVariable::setValue(PublicState* state, int32_t value)
{
    // The range is tested before the state is needed, so a refused value answers false even when
    // the state is null.
    if (value < 0 || value > maxValue)
    {
        return false;
    }
    needState(state).reset(static_cast<uint32_t>(clock), value);
    return true;
}

std::string ClockVariable::getName() const
{
    const std::vector<ClockInfo>& clocks = clockRegistry();
    // evaluate returns the clock number without consulting the registry, but a name needs a
    // registered clock, so printing an unregistered one raises Bug.
    if (clock < 0 || static_cast<size_t>(clock) >= clocks.size())
    {
        throw Bug("Clock is not registered");
    }
    return clocks[static_cast<size_t>(clock)].name;
}

void ClockVariable::print(std::ostream& out) const
{
    out << static_cast<uint32_t>(index) << ":clock:" << clock << ':' << getName();
}

bool ClockVariable::isConstantOrClock() const
{
    return true;
}

int32_t RegularVariable::evaluate(PublicState* state)
{
    // Reads the slot directly without a registry lookup, so the bounds are enforced on writing
    // only.
    return *valueOf(needState(state).getIntegers(), registryIndex);
}

bool RegularVariable::setValue(PublicState* state, int32_t value)
{
    // The order of checks decides the outcome: an unregistered index raises Bug first, then an
    // out-of-range value answers false, and only an acceptable value requires a state.
    const VariableInfo::variable_t& entry = entryOf(integerVariables(), registryIndex);
    if (value < entry.lower || value > entry.upper)
    {
        return false;
    }
    *valueOf(needState(state).getIntegers(), registryIndex) = value;
    return true;
}

bool RegularVariable::accepts(int32_t value) const
{
    const VariableInfo& table = integerVariables();
    // Repeats the test of entryOf instead of calling it, because an unregistered index must answer
    // false here and entryOf would raise Bug.
    if (registryIndex < 0 || static_cast<uint32_t>(registryIndex) >= table.size())
    {
        return false;
    }
    const VariableInfo::variable_t& entry = table[static_cast<uint32_t>(registryIndex)];
    return value >= entry.lower && value <= entry.upper;
}

std::string RegularVariable::getName() const
{
    return entryOf(integerVariables(), registryIndex).name;
}

void RegularVariable::print(std::ostream& out) const
{
    out << static_cast<uint32_t>(index) << ":var:";
    printRange(out, entryOf(integerVariables(), registryIndex));
}

int32_t MetaVariable::evaluate(PublicState* state)
{
    return *valueOf(needState(state).getMetaVariables(), registryIndex);
}

bool MetaVariable::setValue(PublicState* state, int32_t value)
{
    // Same order of checks as for integer variables, but against the meta registry and the state's
    // meta array. Index 0 here and index 0 of a RegularVariable are different variables.
    const VariableInfo::variable_t& entry = entryOf(metaVariables(), registryIndex);
    if (value < entry.lower || value > entry.upper)
    {
        return false;
    }
    *valueOf(needState(state).getMetaVariables(), registryIndex) = value;
    return true;
}

std::string MetaVariable::getName() const
{
    return entryOf(metaVariables(), registryIndex).name;
}

void MetaVariable::print(std::ostream& out) const
{
    out << static_cast<uint32_t>(index) << ":meta:";
    printRange(out, entryOf(metaVariables(), registryIndex));
}

int32_t LocationVariable::evaluate(PublicState* state)
{
    // Compares pointers, so the process must be in this very Location object; another with the
    // same name yields 0.
    return needState(state).getLocation(static_cast<uint32_t>(process)) == location;
}

std::string LocationVariable::getName() const
{
    return location->name;
}

void LocationVariable::print(std::ostream& out) const
{
    // Urgent wins when both flags are set. With neither, the field stays empty but its colons
    // remain, as in "0:location::L".
    out << static_cast<uint32_t>(index) << ":location:"
        << (location->urgent ? "urgent" : location->committed ? "committed" : "") << ':'
        << location->name;
}

std::string StaticVariable::getName() const
{
    return name;
}

void StaticVariable::print(std::ostream& out) const
{
    // The current value is left out, so the line stays the same while the entry is assigned.
    out << static_cast<uint32_t>(index) << ":static:" << lower << ':' << upper << ':' << name;
}
