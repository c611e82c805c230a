// Reads property texts: builds each property's expression, type-checks it
// against the model, refuses what the verifier cannot check, and collects
// the accepted ones with their kind.
#ifndef VERIFIER_PROPERTY_BUILDER_H
#define VERIFIER_PROPERTY_BUILDER_H

#include "foundation/object.h"
#include "language/expression.h"
#include "language/expression_builder.h"
#include "language/system.h"
#include "language/type_checker.h"

#include <cstdint>
#include <cstdio>
#include <vector>

/** One accepted property. */
struct PropInfo
{
    int32_t line;   // line of the start of the parser's position when accepted
    int32_t index;  // 0-based position in the list
    int32_t kind;   // 0 A[], 1 E<>, 2 E[], 3 A<>, 4 leads-to
    VOSK::expression_t expression;
};

class PropertyBuilder : public VOSK::ExpressionBuilder, public base::Object
{
public:
    /** A builder over the model (not owned). */
    explicit PropertyBuilder(VOSK::TimedAutomataSystem* model);
    ~PropertyBuilder() override;

    /** Empties the list, then parses the property text; the parser's result. */
    int parse(const char* text);
    int parse(FILE* file);

    std::vector<PropInfo>& getProperties() { return properties; }

    /** Closes one property: checks, refuses or records it. */
    void property() override;
    /** Properties may name processes and their locations. */
    bool allowProcessReferences() override { return true; }

    /** Type-checks the expression as a property with the builder's checker. */
    void typeCheck(VOSK::expression_t expression);

    /** The expression or one of its sub-expressions is the deadlock predicate. */
    static bool containsDeadlock(const VOSK::expression_t& expression);

private:
    VOSK::TimedAutomataSystem* model;
    VOSK::TypeChecker checker;
    std::vector<PropInfo> properties;
};

#endif
