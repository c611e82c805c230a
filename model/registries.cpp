/*
 * Keeps the tables that number the model's channels, clocks and variables, and the value arrays
 * that are laid out by those numbers. Adding an entry derives its number from the table's current
 * size, so numbers stay dense and start over after a clear. A ValueVector is tied to a
 * VariableInfo by index alone and holds no link to it. Its table-driven methods therefore compare
 * each index with their own count before touching a value.
 */
#include "model/registries.h"

#include <algorithm>
#include <cassert>

// Independent of the clock table: clearClocks leaves it unchanged, so it has to be set back to -1
// separately when the clock it names is gone.
int32_t hiddenClock = -1;

namespace
{
    struct Channels
    {
        std::vector<ChannelInfo> entries;
        // Number of entries with the urgent flag, kept in step by addChannel and clearChannels so
        // that asking for it needs no scan.
        int32_t urgent = 0;
    };

    Channels& channels()
    {
        static Channels table;
        return table;
    }

    std::vector<ClockInfo>& clocks()
    {
        return registry_detail::clockTable();
    }
}

// --- channels -----------------------------------------------------------------

const std::vector<ChannelInfo>& channelRegistry()
{
    return channels().entries;
}

int32_t addChannel(bool urgent, bool broadcast, const std::string& name)
{
    Channels& table = channels();
    // Taken before the append: with two channels present the new one gets id 3 and lands at
    // entries[2].
    const int32_t id = int32_t(table.entries.size()) + 1;
    table.entries.push_back(ChannelInfo{id, urgent, broadcast, name});
    if (urgent)
    {
        ++table.urgent;
    }
    return id;
}

void clearChannels()
{
    channels().entries.clear();
    channels().urgent = 0;
}

int32_t urgentChannelCount()
{
    return channels().urgent;
}

void printChannels(std::ostream& out)
{
    const std::vector<ChannelInfo>& entries = channelRegistry();
    out << "Number of channels: " << entries.size() << "\n";
    for (size_t k = 0; k < entries.size(); ++k)
    {
        // The number shown is the position k, one less than the channel's id, and the flag is
        // urgency; broadcast is not printed.
        out << "  " << entries[k].name << " (" << (entries[k].urgent ? "true" : "false") << ", " << k << ")\n";
    }
}

// --- clocks -------------------------------------------------------------------

int32_t addClock(const std::string& name)
{
    std::vector<ClockInfo>& table = clocks();
    const int32_t index = int32_t(table.size());
    table.push_back(ClockInfo{index, name});
    return index;
}

int32_t findClock(const std::string& name)
{
    const std::vector<ClockInfo>& table = clocks();
    for (size_t k = 0; k < table.size(); ++k)
    {
        // Scanning from the front makes the earliest of several equal names win, whereas
        // VariableInfo::findVariable answers the latest.
        if (table[k].name == name)
        {
            return int32_t(k);
        }
    }
    return -1;
}

void clearClocks()
{
    clocks().clear();
}

void printClocks(std::ostream& out)
{
    const std::vector<ClockInfo>& table = clocks();
    out << "ClockInfo:" << std::endl;
    for (size_t k = 0; k < table.size(); ++k)
    {
        out << "  Clock #" << k << "  " << table[k].name << " (" << table[k].index << ")" << std::endl;
    }
}

void printZoneConstraints(std::ostream& out, const encbound_t* matrix, uint32_t dim)
{
    const std::vector<ClockInfo>& table = clocks();
    // A matrix wider than the registry (built before a clear) prints its
    // extra clocks without names rather than reading past the table.
    const std::string unnamed;
    // The explicit reference return type avoids copying a string per call; unnamed is declared
    // outside so that the reference stays valid.
    auto name = [&](uint32_t k) -> const std::string& { return k < table.size() ? table[k].name : unnamed; };
    bool first = true;
    // Called just before a constraint is written, because skipped entries make it impossible to
    // know in advance which one comes last.
    auto separate = [&]() {
        if (!first)
        {
            out << ", ";
        }
        first = false;
    };
    for (uint32_t i = 0; i < dim; ++i)
    {
        for (uint32_t j = 0; j < dim; ++j)
        {
            const encbound_t b = matrix[i * dim + j];
            if (i == j || b >= DBM_LT_INFINITY)
            {
                continue;
            }
            const int32_t value = dbm_bound_value(b);
            const bool strict = dbm_bound_is_strict(b);
            // Entry (i, j) bounds clock i minus clock j. Column 0 is the reference clock, so a
            // non-strict 5 prints as "x<=5" there and as "x-y<=5" in another column.
            if (i > 0)
            {
                separate();
                out << name(i);
                if (j > 0)
                {
                    out << "-" << name(j);
                }
                out << (strict ? "<" : "<=") << value;
            }
            else if (value != 0)
            {
                separate();
                // Row 0 bounds the negated clock, so sign and direction flip: a non-strict -3
                // becomes "x>=3". Widening to 64 bits first keeps the negation from overflowing at
                // the smallest 32-bit value.
                out << name(j) << (strict ? ">" : ">=") << -int64_t(value);
            }
            else if (strict)
            {
                separate();
                out << name(j) << ">" << 0;
            }
        }
    }
}

// --- variables ----------------------------------------------------------------

int32_t VariableInfo::addVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initial)
{
    const int32_t index = int32_t(variables.size());
    // A repeated name is redirected to the new index; the older variable stays in the table and is
    // still reachable by its own index.
    names[name] = index;
    variables.push_back(variable_t{lower, upper, initial, index, name});
    return index;
}

int32_t VariableInfo::findVariable(const std::string& name) const
{
    auto found = names.find(name);
    return found == names.end() ? -1 : found->second;
}

void VariableInfo::clear()
{
    // Both containers are emptied together, since a name left behind would lead to an index that
    // no longer exists.
    variables.clear();
    names.clear();
}

void VariableInfo::print(std::ostream& out) const
{
    for (const variable_t& v : variables)
    {
        printVariable(out, v);
    }
}

void VariableInfo::printVariable(std::ostream& out, const variable_t& v)
{
    out << "Variable " << v.name << " (" << v.index << ")\n"
        << "  Domain: [" << v.lower << ", " << v.upper << "] = " << v.initial << "\n";
}

VariableInfo& integerVariables()
{
    static VariableInfo table;
    return table;
}

VariableInfo& metaVariables()
{
    static VariableInfo table;
    return table;
}

// --- value vectors ------------------------------------------------------------

ValueVector::ValueVector(int32_t count) : count(count < 0 ? 0 : count), values(new int32_t[size_t(this->count)])
{
}

ValueVector::~ValueVector()
{
    delete[] values;
}

void ValueVector::assign(const ValueVector& other)
{
    // The copy length is this vector's count, so other must hold at least that many values; the
    // check disappears when NDEBUG is defined.
    assert(other.count == count);
    std::copy(other.values, other.values + count, values);
}

bool ValueVector::equals(const ValueVector& other) const
{
    // Only this vector's count bounds the loop, so both sides must have the same length; two empty
    // vectors are equal.
    for (int32_t k = 0; k < count; ++k)
    {
        if (values[k] != other.values[k])
        {
            return false;
        }
    }
    return true;
}

// Slots with no entry in the table are not written, so in a new vector they stay indeterminate.
void ValueVector::setInitialValues(const VariableInfo& table)
{
    // A vector made before the table grew keeps its size: entries beyond it are not its own.
    for (const VariableInfo::variable_t& v : table.getVariables())
    {
        if (v.index < count)
        {
            values[v.index] = v.initial;
        }
    }
}

void ValueVector::print(const VariableInfo& table, std::ostream& out) const
{
    for (const VariableInfo::variable_t& v : table.getVariables())
    {
        if (v.index < count)
        {
            out << v.name << "=" << values[v.index] << " ";
        }
    }
}
