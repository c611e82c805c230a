// The compiled model's table of every name byte code refers to.
#ifndef MODEL_VARIABLE_TABLE_H
#define MODEL_VARIABLE_TABLE_H

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "model/variable.h"

/** Variables by position; an entry's index is its position. Keeps its
 * entries alive. */
class VariableTable : public base::Object
{
public:
    /** Gives the variable the index size(), appends it and returns it. */
    Variable* add(Variable* variable);

    ConstantVariable* addConstant(int32_t value);
    ClockVariable* addClock(int32_t clock);
    RegularVariable* addRegular(int32_t registryIndex);
    MetaVariable* addMeta(int32_t registryIndex);
    LocationVariable* addLocation(int32_t process, const Location* location);
    StaticVariable* addStatic(const std::string& name, int32_t lower, int32_t upper);
    /** A cost declaration takes no entry: adds nothing, answers null. */
    Variable* addCost() { return nullptr; }

    uint32_t size() const { return static_cast<uint32_t>(entries.size()); }

    /** The entry at a position below size(). */
    Variable* get(uint32_t position) const { return entries[position].getPointer(); }

    /** The integer-registry index of the entry when it is exactly a
     * RegularVariable, else -1: lets the interpreter read such entries
     * without a virtual call. Position below size(). */
    int32_t integerIndexAt(uint32_t position) const { return integerIndices[position]; }
    /** integerIndexAt of every position, as one array of size() words. */
    const int32_t* integerIndexData() const { return integerIndices.data(); }
    /** Per position the entry when it is a StaticVariable, else null. */
    StaticVariable* const* staticData() const { return statics.data(); }

    /** Drops the entries from position n on; Bug when n is outside 0..size(). */
    void truncate(int32_t n);
    void clear();

    /** The integer-registry indices of the positions whose entry is exactly
     * a RegularVariable; other positions are skipped. */
    std::set<int32_t> getIntegerIndices(const std::set<int32_t>& positions) const;
    /** The clock numbers of the positions whose entry is exactly a
     * ClockVariable; other positions are skipped. */
    std::set<int32_t> getClockIndices(const std::set<int32_t>& positions) const;

private:
    std::vector<base::Pointer<Variable>> entries;
    std::vector<int32_t> integerIndices;
    std::vector<StaticVariable*> statics;
};

/** Every entry's line, each followed by a line end. */
std::ostream& operator<<(std::ostream& out, const VariableTable& table);

/** Writes each variable's name followed by one blank. */
void writeVariables(std::ostream& out, const std::set<Variable*>& variables);

#endif
