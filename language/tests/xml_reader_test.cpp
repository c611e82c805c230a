/*
 * Feeds small XML models to the reader and compares the builder callbacks it makes with an
 * expected sequence. The builder writes positions, diagnostics and callbacks into a single log, so
 * the order among them is checked too. Tests that care about element paths read the whole log,
 * while the others use the list without the path entries. Faults in the model come out in two
 * ways: as logged errors after which the parse still returns 0, or as a runtime_error that ends
 * it.
 */
#include "language/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "language/builder.h"
#include "temp_file.h"

using namespace VOSK;

namespace {

// Logs the structural callbacks the reader makes itself, the line entries
// of every fragment and the callbacks of the small label texts the cases
// use.  Everything else stays rejected by the base.
class LoggingBuilder : public AbstractBuilder {
public:
    using ParserBuilder::handleError;
    using ParserBuilder::handleWarning;

    // A single list for everything, so that a test can tell whether an error came before or after
    // a callback.
    std::vector<std::string> log;
    std::vector<uint32_t> linePositions;

    // The leading @ is what calls() uses to tell these entries from the rest, so no other entry
    // may begin with it. The two middle arguments are ignored.
    void addPosition(uint32_t position, uint32_t, uint32_t, const std::string& path) override
    {
        linePositions.push_back(position);
        log.push_back("@" + path);
    }
    // Overriding one overload would hide the others of the same name in the base; the using
    // declarations above keep them reachable.
    void handleError(const std::string& message) override { log.push_back("error " + message); }
    void handleWarning(const std::string& message) override { log.push_back("warning " + message); }

    void typeInt(int) override { log.push_back("typeInt"); }
    void typeClock() override { log.push_back("typeClock"); }
    // Accepted but not logged: the base would reject the call, and an entry would only clutter the
    // expected lists.
    void typeDuplicate() override {}
    void typePop() override {}
    void declVar(const char* name, bool) override { log.push_back(std::string("declVar ") + name); }
    void declParameter(const char* name, bool reference) override
    {
        log.push_back(std::string("declParameter ") + name + (reference ? " &" : ""));
    }
    void procBegin(const char* name) override { log.push_back(std::string("procBegin ") + name); }
    void procEnd() override { log.push_back("procEnd"); }
    void procState(const char* name, bool inv) override
    {
        log.push_back(std::string("procState ") + name + (inv ? " inv" : ""));
    }
    void procStateCommit(const char* name) override { log.push_back(std::string("commit ") + name); }
    void procStateUrgent(const char* name) override { log.push_back(std::string("urgent ") + name); }
    void procStateInit(const char* name) override { log.push_back(std::string("init ") + name); }
    // Only the uncontrollable case leaves a mark, so a plain edge entry means control was true.
    void procEdgeBegin(const char* from, const char* to, bool control) override
    {
        log.push_back(std::string("edge ") + from + "->" + to + (control ? "" : " uncontrollable"));
    }
    void procEdgeEnd(const char*, const char*) override { log.push_back("edgeEnd"); }
    void procSelect(const char* name) override { log.push_back(std::string("select ") + name); }
    void procGuard() override { log.push_back("guard"); }
    void procSync(int direction) override { log.push_back(direction ? "sync!" : "sync?"); }
    void procUpdate() override { log.push_back("update"); }
    void exprId(const char* name) override { log.push_back(std::string("id ") + name); }
    void exprNumber(int value) override { log.push_back("number " + std::to_string(value)); }
    // Operators are logged by their numeric value, so expectations have to build the text from the
    // same constant, as with std::to_string(Constants::LE).
    void exprBinary(Constants::kind_t op) override { log.push_back("binary " + std::to_string(op)); }
    void exprAssignment(Constants::kind_t) override { log.push_back("assign"); }
    void process(const char* name) override { log.push_back(std::string("process ") + name); }
    void done() override { log.push_back("done"); }

    // The callbacks other than line entries, in order.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> result;
        for (const std::string& entry : log) {
            // Reading the first character is fine because every logged entry starts with fixed
            // text and is never empty.
            if (entry[0] != '@')
                result.push_back(entry);
        }
        return result;
    }
};

// A model with one template; `body` goes inside the template after its name.
std::string oneTemplate(const std::string& body, const std::string& system = "<system>system P;</system>")
{
    // The body is inserted as raw XML, so the caller has to escape characters such as the
    // less-than sign. The default system line instantiates P, the name given to the template here.
    return "<nta><template><name>P</name>" + body + "</template>" + system + "</nta>";
}

std::vector<std::string> callsOf(const std::string& xml)
{
    LoggingBuilder builder;
    // A nonzero result is recorded as a failure, but the calls are still returned so that the
    // comparison in the test shows how far the reader got. A runtime_error passes through to the
    // test.
    EXPECT_EQ(0, parseXMLBuffer(xml.c_str(), &builder, true));
    return builder.calls();
}

using Calls = std::vector<std::string>;

TEST(XmlTags, LookupFindsEveryNameAndNothingElse)
{
    // The position of each name equals the value of its tag, so the order must follow the
    // enumeration.
    const char* names[] = {"nta",      "imports",   "declaration", "template", "instantiation",
                           "system",   "name",      "parameter",   "location", "init",
                           "transition", "urgent",  "committed",   "source",   "target",
                           "label",    "nail"};
    // TAG_NONE serves as the number of real tags. A tag added before it needs its name in the list
    // above, or the loop runs past the array.
    for (int tag = 0; tag < TAG_NONE; ++tag)
        EXPECT_EQ(tag, Tags::lookup(names[tag])) << names[tag];
    // Near misses for the lookup: empty, cut short, one letter too long, wrong case, same length
    // with a different last letter, and longer than any real name.
    for (const char* other : {"", "nt", "ntaa", "Nta", "labels", "lab", "locations", "instantiations",
                              "transitio", "sourcf", "xxxxxxxxxxxxxxxxxxxxxxx", "branchpoint"})
        EXPECT_EQ(TAG_NONE, Tags::lookup(other)) << other;
}

TEST(XmlPath, NumbersRepeatedElementsPerParent)
{
    XPath path;
    path.push(TAG_NTA);
    path.push(TAG_DECLARATION);
    // nta and declaration are written without a number, while template, location and label carry
    // one even for the first occurrence, as label[1] shows below.
    EXPECT_EQ("/nta/declaration", path.getXPath());
    EXPECT_EQ(TAG_DECLARATION, path.pop());
    path.push(TAG_TEMPLATE);
    EXPECT_EQ(TAG_TEMPLATE, path.pop());
    // The count belongs to the parent and survives the pop, so the second template under nta
    // becomes template[2].
    path.push(TAG_TEMPLATE);
    EXPECT_EQ("/nta/template[2]", path.getXPath());
    // Three locations are opened and closed here and a fourth is opened below. The name element
    // between them does not disturb the count, giving location[4].
    for (int i = 0; i < 3; ++i) {
        path.push(TAG_LOCATION);
        path.pop();
    }
    path.push(TAG_NAME);
    path.pop();
    path.push(TAG_LOCATION);
    path.push(TAG_LABEL);
    EXPECT_EQ("/nta/template[2]/location[4]/label[1]", path.getXPath());
    // With a tag as argument the path is cut after that element, although deeper elements are
    // still open.
    EXPECT_EQ("/nta/template[2]/location[4]", path.getXPath(TAG_LOCATION));
    EXPECT_EQ("/nta/template[2]", path.getXPath(TAG_TEMPLATE));
    EXPECT_EQ("/nta", path.getXPath(TAG_NTA));
}

// An unmatched pop must give TAG_NONE and leave the path empty, so no real element can be mistaken
// for the result.
TEST(XmlPath, PopWithoutPushMatchesNoElement)
{
    XPath path;
    EXPECT_EQ(TAG_NONE, path.pop());
    EXPECT_EQ("", path.getXPath());
}

TEST(XmlReader, DeclarationAndSystemWithTheirPaths)
{
    LoggingBuilder builder;
    std::string xml = "<nta><declaration>int x;</declaration><system>system P;</system></nta>";
    ASSERT_EQ(0, parseXMLBuffer(xml.c_str(), &builder, true));
    // The path entry of a fragment comes before the callbacks of its text, so a diagnostic raised
    // while parsing can be tied to its element.
    Calls expected = {"@/nta/declaration", "typeInt", "declVar x", "@/nta/system", "process P", "done"};
    EXPECT_EQ(expected, builder.log);
}

TEST(XmlReader, ConsecutiveFragmentsGetIncreasingPositions)
{
    LoggingBuilder builder;
    std::string xml = "<nta><declaration>int x;</declaration><system>system P;</system></nta>";
    ASSERT_EQ(0, parseXMLBuffer(xml.c_str(), &builder, true));
    // The text int x; has 6 characters, so with the first fragment at position p the second is
    // expected at p + 7. The extra one keeps the end of one fragment from coinciding with the
    // start of the next.
    ASSERT_EQ(2u, builder.linePositions.size());
    // The second fragment starts one past the end of the first one's text.
    EXPECT_EQ(builder.linePositions[0] + std::string("int x;").size() + 1, builder.linePositions[1]);
}

TEST(XmlReader, WholeTemplateInDocumentOrder)
{
    // Covers the optional parts in one model: a name with blanks around it, a location without a
    // name, escaped operators, a comments label, a nail and an empty instantiation. The last three
    // must leave no callback.
    std::string xml =
        "<nta><declaration>clock x;</declaration>"
        "<template><name> P </name><parameter>int a</parameter>"
        "<declaration>int y;</declaration>"
        "<location id=\"id0\"><name>A</name><label kind=\"invariant\">x&lt;=5</label></location>"
        "<location id=\"id1\"><name>B</name><urgent/></location>"
        "<location id=\"id2\"><committed/></location>"
        "<init ref=\"id0\"/>"
        "<transition><source ref=\"id0\"/><target ref=\"id1\"/>"
        "<label kind=\"guard\">x&gt;2</label><label kind=\"synchronisation\">c!</label>"
        "<label kind=\"assignment\">y=1</label><label kind=\"comments\">ignored</label>"
        "<nail x=\"1\" y=\"2\"/></transition>"
        "<transition controllable=\"false\"><source ref=\"id1\"/><target ref=\"id2\"/></transition>"
        "</template>"
        "<instantiation></instantiation><system>system P;</system></nta>";
    // The order is what the builder depends on: parameters come before procBegin, an invariant's
    // expression before its procState, and urgent or commit after it. Edges refer to locations by
    // name and not by XML id, and the unnamed location appears as _id2, an underscore followed by
    // its id.
    Calls expected = {"typeClock", "declVar x", "typeInt", "declParameter a", "procBegin P", "typeInt",
                      "declVar y", "id x", "number 5", "binary " + std::to_string(Constants::LE),
                      "procState A inv", "procState B", "urgent B", "procState _id2", "commit _id2",
                      "init A", "edge A->B", "id x", "number 2", "binary " + std::to_string(Constants::GT),
                      "guard", "id c", "sync!", "id y", "number 1", "assign", "update", "edgeEnd",
                      "edge B->_id2 uncontrollable", "edgeEnd", "procEnd", "process P", "done"};
    EXPECT_EQ(expected, callsOf(xml));
}

TEST(XmlReader, LabelPathsCountLabelsOfEveryKind)
{
    LoggingBuilder builder;
    std::string transitions;
    // Four transitions are needed so that the last one is transition[4]. In each of them the guard
    // is the second label, after a comments label that is never parsed.
    for (int i = 0; i < 4; ++i) {
        transitions +=
            "<transition><source ref=\"a\"/><target ref=\"a\"/>"
            "<label kind=\"comments\">c</label><label kind=\"guard\">x&gt;" +
            std::to_string(i) + "</label></transition>";
    }
    std::string xml = oneTemplate("<location id=\"a\"><name>A</name></location><init ref=\"a\"/>" + transitions);
    ASSERT_EQ(0, parseXMLBuffer(xml.c_str(), &builder, true));
    size_t hits = 0;
    // Each match adds one. Had the skipped comments label not been counted, the guard would be at
    // label[1] and the total would be 0.
    for (const std::string& entry : builder.log)
        hits += entry == "@/nta/template[1]/transition[4]/label[2]";
    EXPECT_EQ(1u, hits);
}

// error is null when the name is accepted. state is the whole expected log entry, not just the
// name.
struct NameCase {
    const char* name;
    const char* state;
    const char* error;
};

TEST(XmlReader, LocationNames)
{
    // A missing or rejected name falls back to _id7, and only a rejected one is reported.
    // Surrounding blanks are trimmed, but a blank inside makes the name invalid. Keywords get a
    // message of their own, and select is accepted even though commit is not.
    const NameCase cases[] = {
        {"<name>a1</name>", "procState a1", nullptr},
        {"<name>  a1 \n</name>", "procState a1", nullptr},
        {"", "procState _id7", nullptr},
        // libxml2 reports blank text as white space, not as text: no name.
        {"<name>   </name>", "procState _id7", nullptr},
        {"<name>1a</name>", "procState _id7", "error Invalid identifier"},
        {"<name>a b</name>", "procState _id7", "error Invalid identifier"},
        {"<name>int</name>", "procState _id7", "error $Keywords_are_not_allowed_here"},
        {"<name>commit</name>", "procState _id7", "error $Keywords_are_not_allowed_here"},
        {"<name>select</name>", "procState select", nullptr},
        {"<name>_x$#9</name>", "procState _x$#9", nullptr},
    };
    for (const NameCase& c : cases) {
        std::string xml = oneTemplate(std::string("<location id=\"id7\">") + c.name + "</location><init ref=\"id7\"/>");
        Calls calls = callsOf(xml);
        Calls expected;
        expected.push_back("procBegin P");
        // The diagnostic is expected before the state, because the name is settled before
        // procState is called with it.
        if (c.error)
            expected.push_back(c.error);
        expected.push_back(c.state);
        // Cuts off the leading procState so that only the name is left: procState _id7 gives _id7.
        // The init callback must use the same name, including the fallback.
        std::string initName = std::string(c.state).substr(std::string("procState ").size());
        expected.push_back("init " + initName);
        expected.insert(expected.end(), {"procEnd", "process P", "done"});
        EXPECT_EQ(expected, calls) << c.name;
    }
}

TEST(XmlReader, NameDiagnosticsCarryTheNamePath)
{
    LoggingBuilder builder;
    std::string xml = "<nta><template><name>1P</name><init ref=\"a\"/></template><system>system P;</system></nta>";
    // The bad name is only logged and the walk goes on; what throws is the init element, whose
    // reference a matches no location in this template.
    EXPECT_THROW(parseXMLBuffer(xml.c_str(), &builder, true), std::runtime_error);
    ASSERT_GE(builder.log.size(), 2u);
    EXPECT_EQ("@/nta/template[1]/name", builder.log[0]);
    EXPECT_EQ("error Invalid identifier", builder.log[1]);
}

TEST(XmlReader, ControllableAttribute)
{
    // The edge is controllable when the attribute is absent or exactly true. Any other value
    // tried, including yes, makes it uncontrollable.
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {" controllable=\"true\"", true}, {" controllable=\"false\"", false}, {" controllable=\"yes\"", false}};
    for (const auto& c : cases) {
        std::string xml = oneTemplate(std::string("<location id=\"a\"><name>A</name></location><init ref=\"a\"/>") +
                                      "<transition" + c.first + "><source ref=\"a\"/><target ref=\"a\"/></transition>");
        Calls calls = callsOf(xml);
        std::string edge = c.second ? "edge A->A" : "edge A->A uncontrollable";
        // Looks for the edge entry alone, so the case does not depend on the callbacks around it.
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), edge)) << c.first;
    }
}

TEST(XmlReader, MissingPiecesAreDiagnostics)
{
    // No init element, then an nta holding only imports: both walks go on.
    Calls noInit = callsOf(oneTemplate("<location id=\"a\"><name>A</name></location>"));
    // The missing initial location is reported after the states and before procEnd, and the
    // template is still closed and instantiated.
    Calls expected = {"procBegin P", "procState A", "error $Missing_initial_location", "procEnd", "process P", "done"};
    EXPECT_EQ(expected, noInit);

    // An init element without a ref attribute is treated just like no init element.
    Calls initWithoutRef = callsOf(oneTemplate("<location id=\"a\"><name>A</name></location><init/>"));
    EXPECT_EQ(expected, initWithoutRef);
}

TEST(XmlReader, OnlyImportsReportsMissingSystemAtNta)
{
    LoggingBuilder builder;
    // The empty declaration leaves no entry at all, and the missing system is an ordinary
    // diagnostic placed at /nta: the parse returns 0 and done is still called.
    ASSERT_EQ(0, parseXMLBuffer("<nta><imports/><declaration/></nta>", &builder, true));
    Calls expected = {"@/nta", "error $Missing_system_tag", "done"};
    EXPECT_EQ(expected, builder.log);
}

// An empty instantiation or system still reaches the parser and records its path, unlike an empty
// declaration. Only the first two entries are pinned down; what follows them is left open.
TEST(XmlReader, EmptyInstantiationAndSystemAreParsedAsEmptyText)
{
    LoggingBuilder builder;
    ASSERT_EQ(0, parseXMLBuffer("<nta><declaration/><instantiation/><system/></nta>", &builder, true));
    Calls expected = {"@/nta/instantiation", "@/nta/system"};
    ASSERT_GE(builder.log.size(), 2u);
    EXPECT_EQ(expected[0], builder.log[0]);
    EXPECT_EQ(expected[1], builder.log[1]);
}

TEST(XmlReader, CommittedBeforeUrgentStopsTheWalk)
{
    Calls calls = callsOf(oneTemplate("<location id=\"a\"><name>A</name><committed/><urgent/></location><init ref=\"a\"/>"));
    // Nothing after the urgent element is read, so the init and system elements are reported
    // missing although the model contains both. procEnd and done still come, which keeps the
    // builder's calls paired.
    Calls expected = {"procBegin P", "procState A", "commit A", "error $Missing_initial_location", "procEnd",
                      "error $Missing_system_tag", "done"};
    EXPECT_EQ(expected, calls);
}

TEST(XmlReader, SeveralInvariantsAreJoined)
{
    Calls calls = callsOf(oneTemplate(
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">x&lt;1</label>"
        "<label kind=\"invariant\">y&lt;2</label></location><init ref=\"a\"/>"));
    // The second condition is parsed after the first and then combined with it by one AND, so a
    // single expression is pending when procState is called with its invariant flag set.
    Calls expected = {"procBegin P", "id x", "number 1", "binary " + std::to_string(Constants::LT), "id y",
                      "number 2", "binary " + std::to_string(Constants::LT), "binary " + std::to_string(Constants::AND),
                      "procState A inv", "init A", "procEnd", "process P", "done"};
    EXPECT_EQ(expected, calls);
}

TEST(XmlReader, MalformedLabelsAndLocationsAreReported)
{
    // A label without kind, an invariant on an edge and a location without
    // identifier are each reported, and nothing is left on the stacks.
    Calls calls = callsOf(oneTemplate(
        "<location id=\"a\"><name>A</name><label>x&lt;1</label></location>"
        "<location><name>B</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"invariant\">x&lt;1</label>"
        "<label>y=1</label></transition>"));
    // The rejected labels are not parsed at all: no id or number entry appears for them, as an
    // expression without a consumer would stay on the builder's stack. The location without an id
    // still becomes a state.
    Calls expected = {"procBegin P", "error Label without kind", "procState A", "error Location without id",
                      "procState B", "init A", "edge A->A", "error Invariant on an edge",
                      "error Label without kind", "edgeEnd", "procEnd", "process P", "done"};
    EXPECT_EQ(expected, calls);
}

TEST(XmlReader, DuplicateLocationIsReportedAndTheWalkGoesOn)
{
    // Stands in for a builder that rejects a name it has already seen, so the test can show what
    // the reader does with an exception thrown from a callback.
    class Duplicates : public LoggingBuilder {
    public:
        std::vector<std::string> seen;
        void procState(const char* name, bool inv) override
        {
            // Logs before checking, which is why the second procState A appears in the expected
            // calls ahead of the error.
            LoggingBuilder::procState(name, inv);
            for (const std::string& s : seen) {
                if (s == name)
                    throw TypeException("$Duplicate_definition_of " + s);
            }
            seen.push_back(name);
        }
    } builder;
    // The ids differ and only the names clash, so the reader itself has no cause to object and the
    // error can come only from the builder.
    std::string xml = oneTemplate("<location id=\"a\"><name>A</name></location><location id=\"b\"><name>A</name></location>"
                                  "<init ref=\"a\"/>");
    ASSERT_EQ(0, parseXMLBuffer(xml.c_str(), &builder, true));
    // The exception becomes a logged error and the walk resumes with the init element, which still
    // resolves to the first location.
    Calls expected = {"procBegin P", "procState A", "procState A", "error $Duplicate_definition_of A", "init A",
                      "procEnd", "process P", "done"};
    EXPECT_EQ(expected, builder.calls());
}

// The message is compared in full with what() of the exception, so a change of wording in the
// reader has to be made here as well.
struct StructuralCase {
    const char* xml;
    const char* message;
};

// Unlike the diagnostics tested above, these faults end the parse with an exception. Text that is
// cut short, closed by the wrong tag or empty gives the same message as a document lacking its
// required elements. A reference is missing if the attribute is absent or if it names no location
// of the same template.
TEST(XmlReader, StructuralErrorsAreRuntimeErrors)
{
    const StructuralCase cases[] = {
        {"<template/>", "Missing nta element"},
        {"<nta><foo/></nta>", "Unknown tag in XML file"},
        {"<nta></nta>", "Unexpected end of XML document"},
        {"<nta/>", "Unexpected end of XML document"},
        {"<nta><declaration>int x;</declaration>", "Unexpected end of XML document"},
        {"<nta><declaration>int x;</nta>", "Unexpected end of XML document"},
        {"<nta><template><name>P</name></template></nta>", "Unexpected end of XML document"},
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"b\"/></template></nta>", "Missing reference"},
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><target ref=\"a\"/></transition></template></nta>",
         "Missing source element"},
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><label kind=\"guard\">x</label></transition></template></nta>",
         "Missing target element"},
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
         "<transition><source/><target ref=\"a\"/></transition></template></nta>",
         "Missing reference"},
        // Identifiers belong to their template: the second template cannot
        // reach the first one's location.
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
         "<template><name>Q</name><location id=\"b\"/><init ref=\"b\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/></transition></template></nta>",
         "Missing reference"},
        {"", "Unexpected end of XML document"},
    };
    for (const StructuralCase& c : cases) {
        // A new builder for each case, so nothing left over from an aborted parse reaches the next
        // one.
        LoggingBuilder builder;
        try {
            parseXMLBuffer(c.xml, &builder, true);
            // Reached only when the parse did not throw. An exception of a type not derived from
            // runtime_error is not caught here and fails the test as well.
            ADD_FAILURE() << "no error for " << c.xml;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(c.message, e.what()) << c.xml;
        }
    }
}

TEST(XmlReader, ExternalEntitiesAreNeverExpanded)
{
    // The file really exists and holds a valid declaration, so an expanded entity would show up as
    // a declVar entry for leaked. The object has to live until the parse is over.
    TempFile secret("xml_reader_test_secret.txt", "int leaked;");
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE nta [<!ENTITY e SYSTEM \"" + secret.path +
                      "\">]><nta><declaration>&e;</declaration><system>system P;</system></nta>";
    LoggingBuilder builder;
    // Whether the reader rejects the document or carries on without the entity is left open; only
    // the content of the log is judged.
    try {
        parseXMLBuffer(xml.c_str(), &builder, true);
    } catch (const std::runtime_error&) {
    }
    for (const std::string& entry : builder.log)
        EXPECT_EQ(std::string::npos, entry.find("leaked")) << entry;
}

TEST(XmlReader, FileThatCannotBeOpened)
{
    LoggingBuilder builder;
    // A file that cannot be opened is reported by the return value and not by an exception, and no
    // callback is made, not even done.
    EXPECT_EQ(-1, parseXMLFile("/nonexistent/model.xml", &builder, true));
    EXPECT_TRUE(builder.log.empty());
}

TEST(XmlReader, ReadsFromAFile)
{
    // Unlike most models here, this one has line breaks and indentation between the elements,
    // which must not produce callbacks of their own.
    TempFile file("xml_reader_test_model.xml",
                  "<nta>\n  <declaration>int x;</declaration>\n  <system>system P;</system>\n</nta>\n");
    LoggingBuilder builder;
    int result = parseXMLFile(file.path.c_str(), &builder, true);
    EXPECT_EQ(0, result);
    Calls expected = {"typeInt", "declVar x", "process P", "done"};
    EXPECT_EQ(expected, builder.calls());
}

}  // namespace
