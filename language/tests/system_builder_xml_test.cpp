// The system builder behind the XML reader, which opens templates,
// locations and edges itself and parses only their text fragments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_fixture.h"
#include "language/library.h"

using namespace VOSK;

namespace
{
    // The refused process Q sits between two declarations of P. It gives the one expected error
    // and adds nothing to P, and reading goes on after it: P ends up with the locations a and b
    // and the variables x and y, without q.
    TEST(SystemBuilderXml, ATemplateInsideATemplateIsRefused)
    {
        const char* xml =
            "<nta>"
            "<declaration>int g;</declaration>"
            "<template><name>P</name>"
            "<declaration>int x; process Q() { state q; init q; } int y;</declaration>"
            "<location id=\"l0\"><name>a</name></location>"
            "<location id=\"l1\"><name>b</name></location>"
            "<init ref=\"l0\"/>"
            "<transition><source ref=\"l0\"/><target ref=\"l1\"/>"
            "<label kind=\"guard\">x &gt; y</label></transition>"
            "</template>"
            "<system>system P;</system>"
            "</nta>";
        TimedAutomataSystem system;
        ASSERT_EQ(loadXmlFromBuffer(xml, &system, true), 0);
        EXPECT_EQ(builder_test::messages(system.getErrors()),
                  std::vector<std::string>{"$Templates_cannot_be_nested"});
        ASSERT_EQ(system.getTemplates().size(), 1u);
        template_t& p = system.getTemplates().front();
        ASSERT_EQ(p.states.size(), 2u);
        EXPECT_EQ(p.variables.size(), 2u);
        ASSERT_EQ(p.edges.size(), 1u);
        // The guard uses y, which is declared after Q, so P's scope must still be current once Q
        // has been passed.
        EXPECT_EQ(p.edges[0].guard.toString(), "x > y");
        EXPECT_EQ(system.getProcesses().size(), 1u);
        // The path names the XML element that the fragment came from; template[1] counts from one.
        EXPECT_EQ(system.getErrors()[0].start.path, "/nta/template[1]/declaration");
    }
}
