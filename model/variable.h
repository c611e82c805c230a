// The entries of the variable table: what byte code and compiled expressions
// name by table position (constants, clocks, integer and meta variables,
// locations, and the values model functions keep).
#ifndef MODEL_VARIABLE_H
#define MODEL_VARIABLE_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "model/expression.h"

class Location;

/**
 * One entry of the variable table: an expression yielding the entry's value
 * in a state and, where the entry can be assigned, taking a new value after
 * checking it against the entry's range. The base kind is never made; its
 * evaluate and setValue raise Bug.
 */
class Variable : public TrivialExpression
{
public:
    /** Position in the table; 0 until the table adds the variable. */
    int32_t index = 0;

    /** Visitors never see variables. */
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
    /** False, changing nothing, when the value is out of range. */
    virtual bool setValue(PublicState* state, int32_t value);
    /** setValue of the current value plus d, the sum wrapping in 32 bits. */
    virtual bool addValue(PublicState* state, int32_t d);
    virtual std::string getName() const;
    /** Writes the entry's table line, without a line end. */
    virtual void print(std::ostream& out) const;
    /** evaluate needs no state, so a read can become a constant push. */
    virtual bool isConstantOrClock() const;

protected:
    Variable() = default;
};

std::ostream& operator<<(std::ostream& out, const Variable& variable);

/** A constant of the model: a declared constant's element, a reference, a
 * channel identifier or a function's entry address. */
class ConstantVariable : public Variable
{
public:
    explicit ConstantVariable(int32_t value) : value(value) {}
    int32_t evaluate(PublicState* state) override;
    void print(std::ostream& out) const override;
    bool isConstantOrClock() const override;

    const int32_t value;
};

/** A clock: evaluates to its clock number; assigning resets the clock. */
class ClockVariable : public Variable
{
public:
    explicit ClockVariable(int32_t clock) : clock(clock) {}
    int32_t evaluate(PublicState* state) override;
    /** Refuses values below 0 and above the largest finite clock bound. */
    bool setValue(PublicState* state, int32_t value) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;
    bool isConstantOrClock() const override;

    /** Largest value a clock may be reset to: the largest finite bound. */
    static constexpr int32_t maxValue = 1073741822;

    const int32_t clock;
};

/** An integer state variable: entry `registryIndex` of integerVariables(). */
class RegularVariable : public Variable
{
public:
    explicit RegularVariable(int32_t registryIndex) : registryIndex(registryIndex) {}
    int32_t evaluate(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;

    int32_t getIndex() const { return registryIndex; }
    /** The entry is registered and its range holds the value: setValue with a state takes it without raising. */
    bool accepts(int32_t value) const;

private:
    const int32_t registryIndex;
};

/** A meta variable: entry `registryIndex` of metaVariables(). */
class MetaVariable : public Variable
{
public:
    explicit MetaVariable(int32_t registryIndex) : registryIndex(registryIndex) {}
    int32_t evaluate(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;

    int32_t getIndex() const { return registryIndex; }

private:
    const int32_t registryIndex;
};

/** 1 when process `process` is in `location`, else 0. */
class LocationVariable : public Variable
{
public:
    LocationVariable(int32_t process, const Location* location) : process(process), location(location) {}
    int32_t evaluate(PublicState* state) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;

    const int32_t process;
    const Location* const location;
};

/**
 * A value kept in the variable itself: a function parameter, local or
 * result, shared by every call. Holds 0 until its first setValue. Final, so
 * that the interpreter reads and writes it without a virtual call.
 */
class StaticVariable final : public Variable
{
public:
    StaticVariable(const std::string& name, int32_t lower, int32_t upper)
        : name(name), lower(lower), upper(upper) {}
    /** Its own value; the state is not used. */
    int32_t evaluate(PublicState*) override { return value; }
    /** Takes values within the bounds; the state is not touched. */
    bool setValue(PublicState*, int32_t v) override
    {
        if (v < lower || v > upper)
        {
            return false;
        }
        value = v;
        return true;
    }
    std::string getName() const override;
    void print(std::ostream& out) const override;

    const std::string name;
    const int32_t lower;
    const int32_t upper;

private:
    int32_t value = 0;
};

#endif
