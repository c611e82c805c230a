#ifndef MODEL_REGISTRIES_H
#define MODEL_REGISTRIES_H

#include "zones/constraints.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

/*
 * The process-wide name tables of the compiled model: channels, clocks,
 * integer variables and meta variables, and the hidden clock index. The
 * compiler appends to them, the model checker empties them before every
 * compilation, and everything that sizes or names a part of a state reads
 * them. Each table is made on first use, so static initialisers may use it.
 */

/** One registered channel; ids count from 1 (0 is the default priority level). */
struct ChannelInfo
{
    int32_t id;
    bool urgent;
    bool broadcast;
    std::string name;
};

/** The channel registry: entry k has id k + 1. */
const std::vector<ChannelInfo>& channelRegistry();

/** Appends a channel and returns its id (entries before + 1); repeated names are accepted. */
int32_t addChannel(bool urgent, bool broadcast, const std::string& name);

/** Removes every channel; the urgent count becomes 0. */
void clearChannels();

/** Number of urgent channels registered; 0 lets states skip the urgent-synchronisation test. */
int32_t urgentChannelCount();

/** Debug listing of the channels. */
void printChannels(std::ostream& out);

/** One registered clock: its index in every zone matrix, and its name. */
struct ClockInfo
{
    int32_t index;
    std::string name;
};

namespace registry_detail
{
    /** The clock table itself, inline so that the per-evaluation index check needs no call. */
    inline std::vector<ClockInfo>& clockTable()
    {
        static std::vector<ClockInfo> table;
        return table;
    }
}

/** The clock registry; entry 0 is the reference clock, its size the dimension of every zone. */
inline const std::vector<ClockInfo>& clockRegistry()
{
    return registry_detail::clockTable();
}

/** Appends a clock and returns its index (entries before); repeated names are accepted. */
int32_t addClock(const std::string& name);

/** Index of the first clock of that name, -1 when none. */
int32_t findClock(const std::string& name);

/** Removes every clock. */
void clearClocks();

/** Debug listing of the clocks. */
void printClocks(std::ostream& out);

/**
 * Writes the finite entries of a raw matrix of dimension dim as constraints
 * over the registered clock names, separated by ", ". A lower bound 0 is
 * left out when non-strict and written as "x>0" when strict. Clocks past
 * the registry have empty names.
 */
void printZoneConstraints(std::ostream& out, const encbound_t* matrix, uint32_t dim);

/**
 * A table of integer state variables (or meta variables): ranges, initial
 * values and names, with a name index in which a repeated name points to
 * its latest entry.
 */
class VariableInfo
{
public:
    struct variable_t
    {
        int32_t lower;
        int32_t upper;
        int32_t initial;
        int32_t index;
        std::string name;
    };

    /** Appends a variable and returns its index (entries before); the name now finds it. */
    int32_t addVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initial);

    /** The index the name finds, -1 when absent. */
    int32_t findVariable(const std::string& name) const;

    /** Removes every entry and name. */
    void clear();

    /** Number of entries. */
    uint32_t size() const { return uint32_t(variables.size()); }

    const variable_t& operator[](uint32_t index) const { return variables[index]; }
    const std::vector<variable_t>& getVariables() const { return variables; }

    /** Debug listing: printVariable for every entry. */
    void print(std::ostream& out) const;
    static void printVariable(std::ostream& out, const variable_t& variable);

private:
    std::vector<variable_t> variables;
    std::map<std::string, int32_t> names;
};

/** The integer state variables of every state. */
VariableInfo& integerVariables();

/** The meta variables: part of every state, but never compared. */
VariableInfo& metaVariables();

/** Index of the clock the model checker adds for fastest traces ("#tau"); -1 when none. */
extern int32_t hiddenClock;

/** A fixed-length array of integer values (a state's integers or metas); not cleared at construction. */
class ValueVector
{
public:
    explicit ValueVector(int32_t count);
    ~ValueVector();

    ValueVector(const ValueVector&) = delete;
    ValueVector& operator=(const ValueVector&) = delete;

    /** Copies the values of other, which has the same count. */
    void assign(const ValueVector& other);

    /** Every value equal, compared in order. */
    bool equals(const ValueVector& other) const;

    /** values[index] = initial for every entry of the table. */
    void setInitialValues(const VariableInfo& table);

    /** "name=value " for every entry of the table. */
    void print(const VariableInfo& table, std::ostream& out) const;

    const int32_t count;
    int32_t* const values;
};

#endif
