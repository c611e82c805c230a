// The names of array elements in the reply of newXMLSystem2: at most 254
// characters each, whatever the length of the array's name.
#include "server/command_loop.h"
#include "server/server_state.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
    std::string load(const std::string& declarations)
    {
        ServerState state;
        std::istringstream in("newXMLSystem2\n<nta><declaration>" + declarations +
                              "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
                              "<init ref=\"a\"/></template><system>system P;</system></nta>\n.\nquit\n");
        std::ostringstream out;
        EXPECT_EQ(0, commandLoop(in, out, state));
        return out.str();
    }

    TEST(ElementNames, TheModelListingCutsThemAfterThe254thCharacter)
    {
        // An array name of 260 characters: both elements are listed under
        // its first 254 characters (the index is cut away entirely).
        const std::string ints(260, 'q');
        // 251 characters and "[0]" make 254: kept whole.
        const std::string clocks(251, 'c');
        const std::string reply = load("int " + ints + "[2]; clock " + clocks + "[1];");
        EXPECT_NE(std::string::npos, reply.find("\n" + ints.substr(0, 254) + " " + ints.substr(0, 254) + " .\n"))
            << reply;
        EXPECT_NE(std::string::npos, reply.find("\nt(0) " + clocks + "[0] .\n")) << reply;
        EXPECT_EQ(std::string::npos, reply.find(ints.substr(0, 255))) << reply;
    }
}
