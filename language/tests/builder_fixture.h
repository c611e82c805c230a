// Shared set-up of the builder tests: a model with one line entry, so that
// diagnostics can be recorded, and access to the builders' stacks.
#ifndef LANGUAGE_TESTS_BUILDER_FIXTURE_H
#define LANGUAGE_TESTS_BUILDER_FIXTURE_H

#include <string>
#include <vector>

#include "language/expression_builder.h"
#include "language/system.h"

namespace builder_test
{
    /** Opens the protected stacks of a builder to the tests. */
    template <class Builder>
    class Open : public Builder
    {
    public:
        using Builder::Builder;
        using Builder::exprs;
        using Builder::frames;
        using Builder::typeStack;
        using Builder::currentTemplate;

        VOSK::type_t topType() const { return typeStack.back(); }
        VOSK::expression_t topExpr() const { return exprs.back(); }
    };

    /** The messages of a list of diagnostics, in order. */
    inline std::vector<std::string> messages(const std::vector<VOSK::error_t>& list)
    {
        std::vector<std::string> result;
        for (const VOSK::error_t& e : list) {
            result.push_back(e.msg);
        }
        return result;
    }

    /** A model that can take diagnostics. */
    struct Model
    {
        VOSK::TimedAutomataSystem system;
        Model() { system.addPosition(0, 0, 1, ""); }

        std::vector<std::string> errors() { return messages(system.getErrors()); }
        std::vector<std::string> warnings() { return messages(system.getWarnings()); }

        /** A global variable of the type, with an optional initialiser. */
        VOSK::symbol_t global(const std::string& name, VOSK::type_t type,
                              VOSK::expression_t init = VOSK::expression_t())
        {
            return system.addVariable(&system.getGlobals(), type, name, init)->uid;
        }
    };
}

#endif
