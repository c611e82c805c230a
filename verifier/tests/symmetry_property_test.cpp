// Properties over scalar sets: the symmetry reduction assumes every property
// is invariant under renaming the elements, so a property that names one
// element must be refused before a search could use the reduction.
#include "verifier/property_builder.h"

#include "language/library.h"
#include "language/system.h"

#include <gtest/gtest.h>

// Where the compiler sees the builder's type at its creation it resolves the
// counted release to the base object's delete and reports a false offset.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include <memory>
#include <string>
#include <vector>

namespace
{
    const char* const elements =
        "typedef scalar[3] id_t;\n"
        "int[0,3] count;\n"
        "process P(const id_t i) { state A, cs; init A; trans A -> cs { assign count = count + 1; }; }\n"
        "system P;\n";

    struct Outcome
    {
        size_t properties;
        std::vector<std::string> errors;
    };

    /** The number of properties the builder accepts from the text. */
    size_t parseProperties(VOSK::TimedAutomataSystem* model, const std::string& property)
    {
        base::Pointer<PropertyBuilder> builder(new PropertyBuilder(model));
        builder->parse(property.c_str());
        return builder->getProperties().size();
    }

    /** The properties accepted and the errors reported for the property text. */
    Outcome check(const std::string& property)
    {
        auto model = std::make_unique<VOSK::TimedAutomataSystem>();
        loadXtaFromText(elements, model.get(), true);
        EXPECT_FALSE(model->hasErrors());
        Outcome out;
        out.properties = parseProperties(model.get(), property);
        for (const VOSK::error_t& e : model->getErrors())
        {
            out.errors.push_back(e.msg);
        }
        return out;
    }
}

TEST(ScalarSetProperties, OneNamedElementIsRefusedAndQuantifiedOnesPass)
{
    struct
    {
        const char* property;
        bool accepted;
    } cases[] = {
        {"E<> P(0).cs", false},
        {"E<> exists (i : id_t) P(i).cs", true},
        {"A[] forall (i : id_t) P(i).A || count > 0", true},
        {"E<> count == 2", true},
    };
    for (const auto& c : cases)
    {
        const Outcome outcome = check(c.property);
        EXPECT_EQ(c.accepted ? 1u : 0u, outcome.properties) << c.property;
        EXPECT_EQ(c.accepted, outcome.errors.empty()) << c.property;
    }
}
