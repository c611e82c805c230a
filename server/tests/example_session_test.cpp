// The replies of the README's example session, as far as the server's own
// parts make them: the model listing, the initial state and the transition
// entries of examples/first-steps.out, from the example model compiled here.
#include "server/model_loading.h"
#include "server/simulation.h"
#include "server/transition_listing.h"
#include "server_fixture.h"

#include "verifier/filter_configuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    TEST(ExampleSession, ServerPartsGiveTheRepliesOfTheExample)
    {
        const std::string expected = harness::readText("../../examples/first-steps.out");
        ASSERT_FALSE(expected.empty());
        harness::CompiledModel compiled(harness::readText("../../examples/first-steps.xml"));

        std::ostringstream listing;
        writeModelListing(listing, *compiled.system);
        std::ostringstream initial;
        writeInitialState(initial, *compiled.system, 0);
        std::istringstream in(initial.str());
        StateGuard state(readControlState(in, *compiled.system));
        std::ostringstream entries;
        FilterConfiguration registry;
        listTransitions(entries, *compiled.system, registry, *state, nullptr, 0);

        const std::string replies = "ok\n.\n"                         // greeting
                                    "ok\n.\n1\n" + listing.str() +    // newXMLSystem2
                                    "ok\n.\n"                         // setOptions
                                    "ok\n" + initial.str() +          // getInitialState
                                    "ok\n" + entries.str() + ".\n";   // getTransitions
        EXPECT_EQ(expected, replies);
    }
}
