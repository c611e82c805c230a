#include "verifier/leads_to.h"

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "pipeline/properties.h"

LeadsToChecker::LeadsToChecker(StateFilter* outer, const FilterConfiguration& registry) : outer(outer)
{
    inner = new LivenessChecker(registry);
    components.add(inner);
    gate = new pipeline::FunctionToSinkAdapter<Forward, SymbolicState>(Forward{this});
    components.add(gate);
}

LeadsToChecker::~LeadsToChecker() = default;

void LeadsToChecker::setProperty(const int* key, const void* value)
{
    if (key == verifier::EXPRESSION)
    {
        if (value == nullptr)
        {
            outer->setProperty(key, nullptr);
            inner->setProperty(key, nullptr);
            return;
        }
        const OrExpr* sides = dynamic_cast<const OrExpr*>(static_cast<const Expression*>(value));
        if (sides == nullptr)
        {
            throw Bug("A leads-to property needs both sides as one disjunction");
        }
        outer->setProperty(key, sides->left.getPointer());
        ExpressionPtr avoid = sides->right->negate();
        inner->setProperty(key, avoid.getPointer());
        return;
    }
    if (key == verifier::STOP)
    {
        stop = true;
    }
    outer->setProperty(key, value);
    components.setProperty(key, value);
}

void LeadsToChecker::prepare()
{
    outer->setSink(gate);
    inner->setSink(sink);
    outer->prepare();
    components.prepare();
}

void LeadsToChecker::unprepare()
{
    outer->unprepare();
    outer->setSink(nullptr);
    components.unprepare();
}

bool LeadsToChecker::forward(SymbolicState* state)
{
    if (stop)
    {
        return true;
    }
    return inner->tryPut(state);
}

bool LeadsToChecker::tryPut(SymbolicState* initial)
{
    stop = false;
    return outer->tryPut(initial);
}
