/*
 * Checks the functions that load a model from XML or textual form, from memory or from a file, and
 * the one that parses a single expression against a loaded model. They put their findings into the
 * system passed in, and the tests read them back from there. The return values differ: the XML
 * loaders give 0 once the document could be read, even if errors were recorded, while the textual
 * ones say whether the system is free of errors.
 */
#include "language/library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "language/system.h"
#include "language/type.h"
#include "temp_file.h"

using namespace VOSK;

namespace {

// One template with one location and one edge; `guard` and `invariant`
// are the label texts (XML-escaped by the caller).
std::string model(const std::string& declarations, const std::string& invariant, const std::string& guard)
{
    // An empty text leaves the label element out altogether. Whichever label is present is the
    // first of its location or edge, so its path ends in label[1].
    std::string inv = invariant.empty() ? "" : "<label kind=\"invariant\">" + invariant + "</label>";
    std::string grd = guard.empty() ? "" : "<label kind=\"guard\">" + guard + "</label>";
    return "<nta><declaration>" + declarations +
           "</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name>" + inv + "</location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"a\"/>" + grd + "</transition>"
           "</template><system>system P;</system></nta>";
}

// Joins the recorded errors with the paths they start at, to explain a failed expectation.
std::string messages(TimedAutomataSystem& system)
{
    std::string result;
    for (const VOSK::error_t& e : system.getErrors())
        result += e.msg + " @" + e.start.path + "\n";
    return result;
}

TEST(LoadXml, CleanModelIsReadAndChecked)
{
    TimedAutomataSystem system;
    std::string xml = model("clock x; int n;", "x &lt;= 5", "x &gt; 2 &amp;&amp; n &lt; 3");
    // The 0 says that the document was read. The checker's verdict has to be asked for separately
    // with hasErrors().
    EXPECT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
    EXPECT_FALSE(system.hasErrors()) << messages(system);
    ASSERT_EQ(1u, system.getTemplates().size());
}

TEST(LoadXml, SyntaxErrorInAGuardCarriesItsPathAndStopsTheCheck)
{
    TimedAutomataSystem system;
    // The invariant would be a type error, but the checker does not run on
    // a model that reading left with errors.
    std::string xml = model("clock x;", "x &gt; 3", "x &gt;");
    EXPECT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
    // Had the checker run, the invariant x > 3 would have added a second error, as the next test
    // shows with a valid guard.
    ASSERT_EQ(1u, system.getErrors().size()) << messages(system);
    const VOSK::error_t& error = system.getErrors()[0];
    // A find() result of 0 means that the message begins with this text.
    EXPECT_EQ(0u, error.msg.find("syntax error")) << error.msg;
    EXPECT_EQ("/nta/template[1]/transition[1]/label[1]", error.start.path);
}

TEST(LoadXml, TypeErrorsAreFoundByTheChecker)
{
    TimedAutomataSystem system;
    std::string xml = model("clock x;", "x &gt; 3", "");
    EXPECT_EQ(0, loadXmlFromBuffer(xml.c_str(), &system, true));
    ASSERT_TRUE(system.hasErrors());
    EXPECT_EQ("/nta/template[1]/location[1]/label[1]", system.getErrors()[0].start.path) << messages(system);
}

// A root element other than the expected nta ends the load with an exception instead of a recorded
// error, so callers need to handle both.
TEST(LoadXml, StructuralErrorsPropagate)
{
    TimedAutomataSystem system;
    EXPECT_THROW(loadXmlFromBuffer("<template/>", &system, true), std::runtime_error);
    EXPECT_FALSE(system.hasErrors());
}

TEST(LoadXml, FileThatCannotBeOpenedLeavesTheModelAlone)
{
    TimedAutomataSystem system;
    // -1 is how an unreadable file is told apart from a faulty model. No error is recorded in the
    // system for it.
    EXPECT_EQ(-1, loadXmlFromFile("/nonexistent/dir/model.xml", &system, true));
    EXPECT_FALSE(system.hasErrors());
    EXPECT_TRUE(system.getTemplates().empty());
}

TEST(LoadXml, FromAFile)
{
    TempFile file("library_test_model.xml", model("clock x;", "x &lt;= 5", "x &gt; 2"));
    TimedAutomataSystem system;
    int result = loadXmlFromFile(file.path.c_str(), &system, true);
    EXPECT_EQ(0, result);
    EXPECT_FALSE(system.hasErrors()) << messages(system);
}

TEST(LoadXta, ResultTellsWhetherTheModelIsClean)
{
    const char* good =
        "clock x;\n"
        "process P() { state A { x <= 5 }; init A; trans A -> A { guard x > 2; assign x = 0; }; }\n"
        "system P;\n";
    TimedAutomataSystem clean;
    EXPECT_TRUE(loadXtaFromText(good, &clean, true)) << messages(clean);

    const char* bad =
        "clock x;\n"
        "process P() { state A { x > 5 }; init A; }\n"
        "system P;\n";
    TimedAutomataSystem faulty;
    // The invariant gives the clock a lower bound where the good model has an upper one, and that
    // is enough to turn the result to false.
    EXPECT_FALSE(loadXtaFromText(bad, &faulty, true));
    EXPECT_TRUE(faulty.hasErrors());
}

TEST(LoadXta, ErrorsHeldBeforeTheCallCount)
{
    TimedAutomataSystem system;
    // Gives the system a line entry starting at position 0, so that the error added next, from 0
    // to 1, lies on a known line.
    system.addPosition(0, 0, 1, "");
    system.addError(0, 1, "earlier");
    EXPECT_FALSE(loadXtaFromText("int x;\nprocess P() { state A; init A; }\nsystem P;\n", &system, true));
    // The model adds no error of its own. The false result is due to the earlier one alone, so a
    // system should be fresh if the result is to speak for one text.
    EXPECT_EQ(1u, system.getErrors().size());
}

TEST(LoadXta, FromAFile)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::fputs("int x;\nprocess P() { state A; init A; }\nsystem P;\n", file);
    // The stream stands behind the text just written, and reading from there would find nothing.
    std::rewind(file);
    TimedAutomataSystem system;
    EXPECT_TRUE(loadXtaFromFile(file, &system, true)) << messages(system);
    // The stream is still the caller's to close after the load.
    std::fclose(file);
}

TEST(CheckExpressionText, TypesAnExpressionOverGlobalNames)
{
    TimedAutomataSystem system;
    // The expression's names are looked up among the globals, so n has to be declared by a loaded
    // model first.
    ASSERT_TRUE(loadXtaFromText("int n;\nclock x;\nprocess P() { state A; init A; }\nsystem P;\n", &system, true));
    expression_t e = checkExpressionText("n + 1 < 3", &system, true);
    ASSERT_FALSE(e.empty());
    EXPECT_FALSE(e.getType().isUnknown());
    EXPECT_FALSE(system.hasErrors()) << messages(system);
}

TEST(CheckExpressionText, TextWithoutExpressionGivesTheEmptyOne)
{
    TimedAutomataSystem system;
    // A lone ")" leaves no expression to return. The caller gets the empty one and finds the
    // reason among the system's errors.
    expression_t e = checkExpressionText(")", &system, true);
    EXPECT_TRUE(e.empty());
    EXPECT_TRUE(system.hasErrors());
}

}  // namespace
