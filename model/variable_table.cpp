/*
 * Keeps the variable table as three parallel arrays indexed by position: the owning entries, the
 * integer-registry indices and the static entries. add fills all three from the entry's exact
 * type, and truncate and clear shrink them together, so a position means the same entry in each.
 * The set queries turn table positions into registry indices or clock numbers and skip positions
 * that do not fit.
 */
#include "model/variable_table.h"

#include <ostream>
#include <typeinfo>

#include "foundation/exceptions.h"

Variable* VariableTable::add(Variable* variable)
{
    // Must run before the append, while the size still equals the new entry's position. Adding one
    // variable twice would overwrite its first index.
    variable->index = static_cast<int32_t>(entries.size());
    entries.emplace_back(variable);
    // typeid compares the exact dynamic type, so a class derived from RegularVariable would get -1
    // and be read through its virtual evaluate.
    integerIndices.push_back(typeid(*variable) == typeid(RegularVariable)
                                 ? static_cast<RegularVariable*>(variable)->getIndex()
                                 : -1);
    // A plain pointer that owns nothing; it stays valid because entries holds the same variable at
    // this position.
    statics.push_back(typeid(*variable) == typeid(StaticVariable) ? static_cast<StaticVariable*>(variable)
                                                                  : nullptr);
    return variable;
}

ConstantVariable* VariableTable::addConstant(int32_t value)
{
    // add returns the pointer it was given, so casting back to the kind just created is sound here
    // and in the methods below.
    return static_cast<ConstantVariable*>(add(new ConstantVariable(value)));
}

ClockVariable* VariableTable::addClock(int32_t clock)
{
    return static_cast<ClockVariable*>(add(new ClockVariable(clock)));
}

RegularVariable* VariableTable::addRegular(int32_t registryIndex)
{
    return static_cast<RegularVariable*>(add(new RegularVariable(registryIndex)));
}

MetaVariable* VariableTable::addMeta(int32_t registryIndex)
{
    return static_cast<MetaVariable*>(add(new MetaVariable(registryIndex)));
}

LocationVariable* VariableTable::addLocation(int32_t process, const Location* location)
{
    return static_cast<LocationVariable*>(add(new LocationVariable(process, location)));
}

StaticVariable* VariableTable::addStatic(const std::string& name, int32_t lower, int32_t upper)
{
    return static_cast<StaticVariable*>(add(new StaticVariable(name, lower, upper)));
}

void VariableTable::truncate(int32_t n)
{
    // Checked before anything is resized, so a Bug leaves the table unchanged. n equal to the size
    // passes and drops nothing.
    if (n < 0 || static_cast<uint32_t>(n) > entries.size())
    {
        throw Bug("Variable table truncated outside its size");
    }
    // Dropped entries are released here, so plain pointers to them may dangle unless a
    // base::Pointer elsewhere still holds them.
    entries.resize(static_cast<size_t>(n));
    integerIndices.resize(static_cast<size_t>(n));
    statics.resize(static_cast<size_t>(n));
}

void VariableTable::clear()
{
    entries.clear();
    integerIndices.clear();
    statics.clear();
}

std::set<int32_t> VariableTable::getIntegerIndices(const std::set<int32_t>& positions) const
{
    std::set<int32_t> result;
    for (int32_t position : positions)
    {
        // The bounds are tested before the array is read, and -1 marks entries of other kinds. Two
        // positions naming the same variable give one result, since the set merges duplicates.
        if (position >= 0 && static_cast<uint32_t>(position) < size()
            && integerIndices[static_cast<size_t>(position)] >= 0)
        {
            result.insert(integerIndices[static_cast<size_t>(position)]);
        }
    }
    return result;
}

std::set<int32_t> VariableTable::getClockIndices(const std::set<int32_t>& positions) const
{
    std::set<int32_t> result;
    for (int32_t position : positions)
    {
        if (position < 0 || static_cast<uint32_t>(position) >= size())
        {
            continue;
        }
        Variable* variable = get(static_cast<uint32_t>(position));
        if (typeid(*variable) == typeid(ClockVariable))
        {
            // A clock evaluates to its own number without looking at the state, so null is enough.
            result.insert(variable->evaluate(nullptr));
        }
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, const VariableTable& table)
{
    for (uint32_t position = 0; position < table.size(); ++position)
    {
        table.get(position)->print(out);
        out << '\n';
    }
    return out;
}

void writeVariables(std::ostream& out, const std::set<Variable*>& variables)
{
    // The set is ordered by pointer, so names come out in address order, not table order.
    for (const Variable* variable : variables)
    {
        out << variable->getName() << ' ';
    }
}
