#ifndef EXPLORE_PROGRESS_H
#define EXPLORE_PROGRESS_H

#include "model/expression.h"
#include "model/system.h"

#include <cstdint>
#include <ostream>
#include <vector>

/*
 * Progress measures: integer expressions over the discrete state, each
 * optionally guarded, that never decrease along a run. A state's progress
 * value is the vector of its measures; the sweep-line list orders and
 * forgets its states by these values.
 */

/** The progress of a measure whose guard does not hold. */
const int32_t PROGRESS_MINUS_INFINITY = -1073741823;

/** A guard joined to its measure: minus infinity where the guard is false. */
class ProgressExpression : public TrivialExpression
{
public:
    ProgressExpression(const ExpressionPtr& guard, const ExpressionPtr& measure);

    /** The guard accepts the visitor, then the measure. */
    void accept(ExpressionVisitor& visitor) override;
    /** The measure's value when the guard holds (the measure is evaluated only then). */
    int32_t evaluate(PublicState* state) override;

    const ExpressionPtr guard;
    const ExpressionPtr measure;
};

/** The expression of a measure record: its measure, or a ProgressExpression when guarded. */
ExpressionPtr makeProgressExpression(const System::ProgressMeasure& record);

/** The measure values of one state, one per measure in the system's order. */
class ProgressValue
{
public:
    ProgressValue() = default;
    /** n components, all minus infinity. */
    explicit ProgressValue(size_t n) : values(n, PROGRESS_MINUS_INFINITY) {}
    /** Component i: expression i evaluated on the state. */
    ProgressValue(PublicState* state, const std::vector<ExpressionPtr>& measures) { assign(state, measures); }
    explicit ProgressValue(std::vector<int32_t> components) : values(std::move(components)) {}

    /**
     * Evaluates the measures on the state into this value, reusing its
     * storage; an evaluation error leaves the value unspecified.
     */
    void assign(PublicState* state, const std::vector<ExpressionPtr>& measures);

    /** Every component at least the other's (true without components). */
    bool dominates(const ProgressValue& other) const;
    /** Every component greater than the other's (true without components). */
    bool strictlyDominates(const ProgressValue& other) const;
    /** Some component differs from the other's. */
    bool differsFrom(const ProgressValue& other) const;
    /** Adds 1 to every component. */
    void increment();

    size_t size() const { return values.size(); }
    int32_t operator[](size_t i) const { return values[i]; }
    int32_t& operator[](size_t i) { return values[i]; }

private:
    std::vector<int32_t> values;
};

/** "(" components separated by " " ")". */
std::ostream& operator<<(std::ostream& out, const ProgressValue& value);

#endif
