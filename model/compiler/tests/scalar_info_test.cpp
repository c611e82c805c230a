#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_fixture.h"

using namespace VOSK;

namespace {

typedef std::vector<int32_t> Ints;

const char* const kModel =
    "typedef scalar[3] id;\n"
    "id s, t;\nmeta id m;\nclock c[id];\nint v[id][2];\n"
    "process P() { typedef scalar[2] id; id u; state A; init A; }\n"
    "process Q() { typedef scalar[3] id; id u; scalar[2] p; scalar[2] q; state A; init A; }\n";
// P and Q stay templates (the fixture adds a trivial system), so that only
// the globals record scalar sets when the model compiles.

type_t templateType(const CompiledModel& m, const std::string& templ, const std::string& name)
{
    for (template_t& t : m.model->getTemplates())
    {
        if (t.uid.getName() == templ)
        {
            return resolveName(t.declarations_t::frame, name).getType();
        }
    }
    return type_t();
}

TEST(ScalarInfo, ModelWithoutScalarSetsRecordsNone)
{
    CompiledModel m("int a[3]; clock c[2]; meta int k;");
    EXPECT_FALSE(m.compiler->hasScalarsets());
    EXPECT_TRUE(m.compiler->getScalarInfo()->isEmpty());
}

TEST(ScalarInfo, VariablesClocksAndElementsOfOneSet)
{
    CompiledModel m(kModel);
    ASSERT_TRUE(m.compiler->hasScalarsets());
    std::vector<ScalarInfo::scalarset_t> sets;
    m.compiler->getScalarInfo()->copyScalarsets(sets);
    ASSERT_EQ(1u, sets.size());
    const ScalarInfo::scalarset_t& set = sets[0];
    EXPECT_EQ(3u, set.size);
    // s and t are integer variables 0 and 1, m is meta variable 0.
    EXPECT_EQ((Ints{0, 1}), set.variables);
    EXPECT_EQ((Ints{0}), set.metaVariables);
    ASSERT_EQ(3u, set.elements.size());
    for (int32_t k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        const ScalarInfo::element_t& e = set.elements[static_cast<size_t>(k)];
        EXPECT_EQ(k, e.id);
        // Clock 0 is the reference clock; c[k] is clock k + 1.
        EXPECT_EQ((Ints{k + 1}), e.clocks);
        // v[k][0] and v[k][1] follow s and t.
        EXPECT_EQ((Ints{2 + 2 * k, 3 + 2 * k}), e.variables);
        EXPECT_TRUE(e.processes.empty());
        EXPECT_TRUE(e.metaVariables.empty());
    }
}

TEST(ScalarInfo, SetsOfTemplatesAreTheirOwn)
{
    CompiledModel m(kModel);
    ScalarInfo& info = CompilerTestAccess::scalarInfo(*m.compiler);
    // Declared the way the compiler declares a template's names: each type
    // opens a context.
    for (const char* name : {"u", "p", "q"})
    {
        info.pushContext(templateType(m, "Q", name));
        info.popContext();
    }
    info.pushContext(templateType(m, "P", "u"));
    info.popContext();
    // The same types again find their sets.
    info.pushContext(templateType(m, "Q", "u"));
    info.popContext();
    info.pushContext(templateType(m, "P", "u"));
    info.popContext();

    std::vector<uint32_t> sizes;
    for (const auto& set : info.getScalarsets())
    {
        sizes.push_back(set.size);
    }
    // The global id, Q's id, Q's two unnamed sets, P's id.
    EXPECT_EQ((std::vector<uint32_t>{3, 3, 2, 2, 2}), sizes);
}

TEST(ScalarInfo, ProcessesAndNestedContexts)
{
    CompiledModel m(kModel);
    ScalarInfo& info = CompilerTestAccess::scalarInfo(*m.compiler);
    type_t id = resolveName(m.model->getGlobals().frame, "s").getType();
    type_t integer = type_t::createPrimitive(Constants::INT);

    // A process parameter over id: one process per element.
    info.pushContext(id);
    for (int32_t k = 0; k < 3; ++k)
    {
        info.pushIndex(k);
        info.recordProcess(10 + k);
        // An array over id inside the process: recorded under the current
        // element of both contexts.
        info.pushContext(id);
        info.pushIndex(2 - k);
        info.recordVariable(integer, 20 + k);
        info.recordMetaVariable(integer, 30 + k);
        info.popIndex();
        info.popContext();
        info.popIndex();
    }
    info.popContext();

    const ScalarInfo::scalarset_t& set = info.getScalarsets().front();
    for (int32_t k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        const ScalarInfo::element_t& e = set.elements[static_cast<size_t>(k)];
        EXPECT_EQ((Ints{10 + k}), e.processes);
        // The inner context closed first and gave element 2 - k its entry;
        // the outer one then appended its own.
        Ints expected = {2 + 2 * k, 3 + 2 * k, 20 + (2 - k), 20 + k};
        EXPECT_EQ(expected, e.variables);
        EXPECT_EQ((Ints{30 + (2 - k), 30 + k}), e.metaVariables);
    }
}

TEST(ScalarInfo, SizesFromTheRange)
{
    CompiledModel m("int n;");
    ScalarInfo& info = CompilerTestAccess::scalarInfo(*m.compiler);
    auto scalar = [](int32_t lower, int32_t upper, const char* label) {
        return type_t::createLabel(type_t::createRange(type_t::createPrimitive(Constants::SCALAR),
                                                       expression_t::createConstant(lower),
                                                       expression_t::createConstant(upper)),
                                   label);
    };
    info.pushContext(scalar(0, 2, "three"));
    info.popContext();
    info.pushContext(scalar(0, -3, "negative"));
    info.popContext();
    ASSERT_EQ(2u, info.getScalarsets().size());
    EXPECT_EQ(3u, info.getScalarsets().front().size);
    EXPECT_EQ(3u, info.getScalarsets().front().elements.size());
    EXPECT_EQ(0u, info.getScalarsets().back().size);
    EXPECT_TRUE(info.getScalarsets().back().elements.empty());

    // An element index beyond the set is an internal error.
    info.pushContext(scalar(0, 2, "three"));
    info.pushIndex(3);
    info.recordClock(1);
    info.popIndex();
    EXPECT_THROW(info.popContext(), Bug);
}

TEST(ScalarInfo, LabelsAreComparedAtEveryLevel)
{
    auto label = [](type_t t, const char* name) { return type_t::createLabel(t, name); };
    type_t base = type_t::createPrimitive(Constants::SCALAR);
    type_t a = label(label(base, "#s1"), "P::");
    type_t b = label(label(base, "#s2"), "P::");
    EXPECT_TRUE(ScalarInfo::sameLabels(a, a));
    EXPECT_FALSE(ScalarInfo::sameLabels(a, b));
    EXPECT_TRUE(ScalarInfo::sameLabels(a.createPrefix(Constants::CONSTANT), a.createPrefix(Constants::REF)));
    EXPECT_TRUE(ScalarInfo::sameLabels(label(a, "id"), label(a, "id")));
    EXPECT_FALSE(ScalarInfo::sameLabels(label(a, "id"), a));
    // Unnamed types are never one set.
    EXPECT_FALSE(ScalarInfo::sameLabels(base, base));
}

}  // namespace
