/*
 * Collects properties from parsed text: parse empties the list and lets the parser call back into
 * this builder, whose inherited expression stack carries each finished expression to property.
 * That step pops the expression, type-checks it, refuses deadlock and priority combinations by
 * exception, and records the rest with kind, line and index.
 */
#include "verifier/property_builder.h"

#include "foundation/exceptions.h"
#include "language/common.h"
#include "language/parser.h"
#include "language/position.h"

using VOSK::Constants::kind_t;

PropertyBuilder::PropertyBuilder(VOSK::TimedAutomataSystem* model)
    : VOSK::ExpressionBuilder(model), model(model), checker(model)
{
}

PropertyBuilder::~PropertyBuilder() = default;

int PropertyBuilder::parse(const char* text)
{
    properties.clear();
    return parsePropertyText(text, this);
}

int PropertyBuilder::parse(FILE* file)
{
    properties.clear();
    return parsePropertyFile(file, this);
}

void PropertyBuilder::typeCheck(VOSK::expression_t expression)
{
    checker.checkProperty(expression);
}

bool PropertyBuilder::containsDeadlock(const VOSK::expression_t& expression)
{
    if (expression.empty())
    {
        return false;
    }
    if (expression.getKind() == VOSK::Constants::DEADLOCK)
    {
        return true;
    }
    // An empty operand answers false in its own call, so the walk needs no test here; it ends at
    // the first match.
    for (uint32_t i = 0; i < expression.getSize(); ++i)
    {
        if (containsDeadlock(expression[i]))
        {
            return true;
        }
    }
    return false;
}

void PropertyBuilder::property()
{
    getExpressions().require(1);
    VOSK::expression_t expression = getExpressions().back();
    getExpressions().pop(1);
    if (expression.empty())
    {
        return;  // the parser reported what it could not read
    }
    checker.checkProperty(expression);
    // The test covers the model's whole error list, so an error that was already there also keeps
    // this property out.
    if (model->hasErrors())
    {
        return;
    }
    const kind_t top = expression.getKind();
    const bool deadlock = containsDeadlock(expression);
    // For example, E[] over a deadlock predicate is refused here even without priorities, while
    // E<> deadlock passes here and is refused below only when the model declares priorities.
    if (top == VOSK::Constants::EG || top == VOSK::Constants::AF || top == VOSK::Constants::LEADSTO)
    {
        if (deadlock)
        {
            throw VOSK::TypeException("$Cannot_handle_deadlock_predicate_in_E[],_A<>,_and_-->_formula");
        }
        if (model->hasPriorityDeclaration())
        {
            throw VOSK::TypeException("$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities");
        }
    }
    if (model->hasPriorityDeclaration() && deadlock)
    {
        throw VOSK::TypeException("$Cannot_handle_deadlock_predicate_for_models_with_priorities");
    }
    int32_t kind;
    switch (top)
    {
    case VOSK::Constants::EF: kind = 1; break;
    case VOSK::Constants::EG: kind = 2; break;
    case VOSK::Constants::AF: kind = 3; break;
    case VOSK::Constants::AG: kind = 0; break;
    case VOSK::Constants::LEADSTO: kind = 4; break;
    default: throw Bug("$Invalid_property_type");
    }
    PropInfo info;
    info.line = int32_t(model->findPosition(position.start).line);
    info.kind = kind;
    info.expression = expression;
    properties.push_back(info);
    // Taken after the push: the first property sees size 1 and gets index 0.
    properties.back().index = int32_t(properties.size()) - 1;
}
