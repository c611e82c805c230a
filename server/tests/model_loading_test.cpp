// Diagnostic records, the listing of a loaded model, and newXMLSystem2's
// failure replies and their effect on the current model and the scanner.
#include "server/model_loading.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server_fixture.h"

#include "language/scanner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    // Compares the text that writeErrors, writeModelListing and newXMLSystem2 put into string
    // streams with exact expected replies. The helper here builds positioned records for
    // writeErrors, whereas the listing tests compile small models and the XML tests feed whole
    // command blocks to a fresh ServerState. Two values outlive a single call and matter to the
    // outcome: the scanner's running position, which the command must put back, and hiddenClock,
    // which the fixture resets.
    VOSK::error_t diagnostic(uint32_t startLine, uint32_t startLineAt, const std::string& path, uint32_t endLine,
                             uint32_t endLineAt, uint32_t from, uint32_t to, const std::string& message)
    {
        VOSK::Positions::line_t start;
        start.position = startLineAt;
        start.line = startLine;
        start.path = path;
        // The end starts as a copy so that both places carry the same path; its position and line
        // are then overwritten.
        VOSK::Positions::line_t end = start;
        end.position = endLineAt;
        end.line = endLine;
        return VOSK::error_t(start, end, VOSK::position_t(from, to), message);
    }

    TEST(WriteErrors, ColumnsCountFromOneAndTheEmptyPositionHasNoPlace)
    {
        std::ostringstream out;
        // Columns are offsets from the line's start plus one: 14 - 10 + 1 = 5 and 22 - 20 + 1 = 3,
        // hence "2 5 3 3". The range 0 to 0xFFFFFFFF gives four zeros and the bare path /nta. A
        // dot ending a message is doubled before the closing dot, which makes three.
        writeErrors(out, "error",
                    {diagnostic(2, 10, "/nta/declaration", 3, 20, 14, 22, "syntax error, unexpected ."),
                     diagnostic(1, 0, "/nta/system", 1, 0, 0, 0xFFFFFFFFu, "$No_processes")});
        // An empty list must write nothing, not even the word "warning".
        writeErrors(out, "warning", {});
        EXPECT_EQ("error\n/nta/declaration.\n2 5 3 3\nsyntax error, unexpected ...\n"
                  "error\n/nta.\n0 0 0 0\n$No_processes.\n",
                  out.str());
    }

    class Listing : public ::testing::Test
    {
    protected:
        // Runs after a failed test too, so an index into one test's clocks can't hide a clock in
        // the next.
        ~Listing() override { hiddenClock = -1; }
    };

    TEST_F(Listing, NamesVariablesClocksAndProcessesLeavingTheCheckersOwnOut)
    {
        harness::CompiledModel compiled("const int a[2] = {1, 2};\n"
                                        "int[0,3] n;\n"
                                        "meta int m;\n"
                                        "process P(const int k) { clock x; state A; init A; }\n"
                                        "process Q() { state S; init S; }\n"
                                        "P1 = P(a[1]);\n"
                                        "system P1, Q;\n");
        // From here the model gains a depth counter, a hidden clock and a meta variable, none of
        // which may show up in the listing.
        compiled.system->addDepthCounter();
        hiddenClock = addClock("#tau");
        metaVariables().addVariable("#passed mode", 0, 1, 0);
        std::ostringstream out;
        writeModelListing(out, *compiled.system);
        // Constants such as a are absent. P1 is followed by its template P, then the parameter k
        // with its argument as written, a[1], not its value 2.
        EXPECT_EQ("n m .\n"
                  "t(0) P1.x .\n"
                  "P1\nP\nk\na[1].\n.\n"
                  "Q\nQ\n.\n"
                  ".\n",
                  out.str());
    }

    TEST_F(Listing, AModelWithoutVariablesListsTheReferenceClock)
    {
        harness::CompiledModel compiled("process P() { state A; init A; }\nsystem P;\n");
        std::ostringstream out;
        writeModelListing(out, *compiled.system);
        EXPECT_EQ(".\nt(0) .\nP\nP\n.\n.\n", out.str());
    }

    const char* const badDeclaration =
        "<nta><declaration>int x = ;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>"
        "<system>system P;</system></nta>\n.\n";

    TEST(NewXmlSystem, ParseErrorsAreRepliedAndTheScannerPositionComesBack)
    {
        ServerState state;
        scanner::setRunningPosition(1234);
        std::istringstream in(badDeclaration);
        std::ostringstream out;
        newXMLSystem2(in, out, state);
        EXPECT_EQ(1234u, scanner::getRunningPosition());
        EXPECT_EQ(nullptr, state.currentSystem);
        const std::string reply = out.str();
        // Columns 9 to 10 enclose the stray semicolon, the ninth character of the declaration.
        // Only the start is compared, leaving the rest of the parser's message free.
        EXPECT_EQ(0u, reply.find("ok\nerror\n/nta/declaration.\n1 9 1 10\nsyntax error")) << reply;
        EXPECT_EQ(".\n0\n", reply.substr(reply.size() - 4)) << reply;
    }

    TEST(NewXmlSystem, UnreceivedBlocksAreProtocolViolationsAndDropTheChecker)
    {
        // The first input has no dot line; the second has one, but a zero byte inside the block.
        // The explicit length keeps the text after that byte, where a plain conversion would stop.
        const std::string inputs[] = {"<nta/>\n", std::string("<nta>\0</nta>\n.\nquit\n", 19)};
        for (const std::string& input : inputs)
        {
            ServerState state;
            std::istringstream in(input);
            std::ostringstream out;
            try
            {
                newXMLSystem2(in, out, state);
                ADD_FAILURE();
            }
            catch (const ProtocolError& e)
            {
                EXPECT_STREQ("Protocol violation when receiving system", e.what());
            }
            // The drop happens although no model was received, and the reply stays empty, without
            // even "ok".
            EXPECT_EQ(1u, state.drops);
            EXPECT_EQ("", out.str());
        }
    }

    TEST(NewXmlSystem, AStructuralErrorLeavesTheCommandAndTheScannerPositionComesBack)
    {
        ServerState state;
        scanner::setRunningPosition(77);
        std::istringstream in("<template/>\n.\n");
        std::ostringstream out;
        // Unlike the syntax error above, this one is thrown out of the command instead of being
        // written as a reply, so the position has to be restored during unwinding.
        EXPECT_THROW(newXMLSystem2(in, out, state), std::runtime_error);
        EXPECT_EQ(77u, scanner::getRunningPosition());
        EXPECT_EQ("", out.str());
    }
}
