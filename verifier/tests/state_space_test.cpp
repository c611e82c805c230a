// Fischer's protocol with five processes under the deadlock and leads-to
// questions: the verdicts and the number of states the search reports. The
// local extrapolation these questions get leaves tens of zones per discrete
// part, so the passed list works through its grouped entries; a covered
// state wrongly kept, an included entry wrongly kept, or a queued key
// forwarded to the wrong entry changes the count.
#include "checker_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string fischer(int n)
    {
        std::string text =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>const int N = " +
            std::to_string(n) +
            "; const int k = 10; int[0,N] id = 0;</declaration>"
            "<template><name>P</name><parameter>const int[1,N] pid</parameter><declaration>clock x;</declaration>"
            "<location id=\"a\"><name>A</name></location>"
            "<location id=\"r\"><name>req</name><label kind=\"invariant\">x &lt;= k</label></location>"
            "<location id=\"w\"><name>wait</name></location>"
            "<location id=\"c\"><name>cs</name></location><init ref=\"a\"/>"
            "<transition><source ref=\"a\"/><target ref=\"r\"/><label kind=\"guard\">id == 0</label>"
            "<label kind=\"assignment\">x = 0</label></transition>"
            "<transition><source ref=\"r\"/><target ref=\"w\"/><label kind=\"guard\">x &lt;= k</label>"
            "<label kind=\"assignment\">x = 0, id = pid</label></transition>"
            "<transition><source ref=\"w\"/><target ref=\"r\"/><label kind=\"guard\">id == 0</label>"
            "<label kind=\"assignment\">x = 0</label></transition>"
            "<transition><source ref=\"w\"/><target ref=\"c\"/><label kind=\"guard\">x &gt; k &amp;&amp; id == pid</label>"
            "</transition>"
            "<transition><source ref=\"c\"/><target ref=\"a\"/><label kind=\"assignment\">id = 0</label></transition>"
            "</template><instantiation>";
        std::string system = "system ";
        for (int p = 1; p <= n; ++p)
        {
            text += "P" + std::to_string(p) + " = P(" + std::to_string(p) + ");";
            system += (p > 1 ? ", P" : "P") + std::to_string(p);
        }
        return text + "</instantiation><system>" + system + ";</system></nta>";
    }

    TEST(StateSpace, FischerUnderTheLocalExtrapolation)
    {
        struct Case
        {
            const char* property;
            int32_t representation;
            int32_t status;
            uint64_t explored;
        };
        const Case cases[] = {
            {"A[] not deadlock", 1, JOB_SATISFIED, 5931},
            {"A[] not deadlock", 0, JOB_SATISFIED, 5931},
            {"P1.req --> P1.wait", 1, JOB_SATISFIED, 5931},
        };
        const std::string text = fischer(5);
        for (const Case& c : cases)
        {
            ctest::Options options;
            options.representation = c.representation;
            options.statistics = true;
            ctest::Checker checker(text, options);
            auto job = checker.check(c.property);
            EXPECT_EQ(c.status, job->status()) << c.property;
            EXPECT_EQ(c.explored, job->explored) << c.property << ", representation " << c.representation;
            EXPECT_TRUE(checker.allStatesReturned()) << c.property;
        }
    }
}
