// The replies of the README's example session, as the server's own parts
// make them: the model listing, the initial state, the transition entries
// and the checked property with its trace of examples/first-steps.out, from
// the example model compiled here.
#include "server/model_check.h"
#include "server/model_loading.h"
#include "server/server_state.h"
#include "server/simulation.h"
#include "server/transition_listing.h"
#include "server_fixture.h"

#include "language/library.h"
#include "verifier/filter_configuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    TEST(ExampleSession, ServerPartsGiveTheRepliesOfTheExample)
    {
        const std::string expected = harness::readText("../../examples/first-steps.out");
        ASSERT_FALSE(expected.empty());
        const std::string xml = harness::readText("../../examples/first-steps.xml");
        std::string replies;
        {
            harness::CompiledModel compiled(xml);
            std::ostringstream listing;
            writeModelListing(listing, *compiled.system);
            std::ostringstream initial;
            writeInitialState(initial, *compiled.system, 0);
            std::istringstream in(initial.str());
            StateGuard state(readControlState(in, *compiled.system));
            std::ostringstream entries;
            FilterConfiguration registry;
            listTransitions(entries, *compiled.system, registry, *state, nullptr, 0);
            replies = "ok\n.\n"                         // greeting
                      "ok\n.\n1\n" + listing.str() +    // newXMLSystem2
                      "ok\n.\n"                         // setOptions
                      "ok\n" + initial.str() +          // getInitialState
                      "ok\n" + entries.str() + ".\n";   // getTransitions
        }
        {
            // The property with its trace, from the command's handler.
            ServerState session;
            session.currentSystem.reset(new VOSK::TimedAutomataSystem());
            ASSERT_EQ(0, loadXmlFromBuffer(xml.c_str(), session.currentSystem.get(), true));
            session.searchOptions[OPTION_TRACE_KIND] = 1;
            std::istringstream property("E<> lamp.on && pressed == 2\n.\n");
            std::ostringstream check;
            modelCheck(property, check, session);
            replies += "ok\n.\n"         // setOptions
                       + check.str();    // modelCheck
        }
        EXPECT_EQ(expected, replies);
    }
}
