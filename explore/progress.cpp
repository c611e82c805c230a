/*
 * Evaluates progress measures on a state and compares the resulting vectors component by
 * component. A guarded measure is wrapped in an expression that yields minus infinity where its
 * guard is false, so the vector code handles guarded and unguarded measures alike.
 */
#include "explore/progress.h"

ProgressExpression::ProgressExpression(const ExpressionPtr& guard, const ExpressionPtr& measure)
    : guard(guard), measure(measure)
{
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(PublicState* state)
{
    if (guard->evaluate(state) == 0)
    {
        return PROGRESS_MINUS_INFINITY;
    }
    return measure->evaluate(state);
}

ExpressionPtr makeProgressExpression(const System::ProgressMeasure& record)
{
    if (!record.guard)
    {
        return record.measure;
    }
    return ExpressionPtr(new ProgressExpression(record.guard, record.measure));
}

void ProgressValue::assign(PublicState* state, const std::vector<ExpressionPtr>& measures)
{
    values.resize(measures.size());
    for (size_t i = 0; i < measures.size(); ++i)
    {
        values[i] = measures[i]->evaluate(state);
    }
}

bool ProgressValue::dominates(const ProgressValue& other) const
{
    // The loop runs to this value's size alone, so other needs at least as many components. The
    // order is partial: of (1 5) and (2 3) neither dominates the other.
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (values[i] < other.values[i])
        {
            return false;
        }
    }
    return true;
}

// Demands more than dominates and differsFrom together: (3 2) against (2 2) passes both of those,
// yet fails here on the equal second component.
bool ProgressValue::strictlyDominates(const ProgressValue& other) const
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (values[i] <= other.values[i])
        {
            return false;
        }
    }
    return true;
}

bool ProgressValue::differsFrom(const ProgressValue& other) const
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (values[i] != other.values[i])
        {
            return true;
        }
    }
    return false;
}

void ProgressValue::increment()
{
    for (int32_t& v : values)
    {
        v = int32_t(uint32_t(v) + 1u);   // wraps at the top instead of overflowing
    }
}

std::ostream& operator<<(std::ostream& out, const ProgressValue& value)
{
    out << '(';
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (i > 0)
        {
            out << ' ';
        }
        out << value[i];
    }
    return out << ')';
}
