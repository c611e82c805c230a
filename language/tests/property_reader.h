// A builder that reads a property list over a model's global names and
// keeps each property, as the verifier's property reader will.
#ifndef LANGUAGE_TESTS_PROPERTY_READER_H
#define LANGUAGE_TESTS_PROPERTY_READER_H

#include <vector>

#include "language/expression_builder.h"

class PropertyReader : public VOSK::ExpressionBuilder
{
public:
    using VOSK::ExpressionBuilder::ExpressionBuilder;
    std::vector<VOSK::expression_t> properties;

    void property() override
    {
        properties.push_back(getExpressions().back());
        getExpressions().pop(1);
    }
};

#endif
