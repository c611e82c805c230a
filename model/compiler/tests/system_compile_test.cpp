// Whole models compiled into a System: processes, locations, edges, select
// expansion, synchronisation values, clock parts, written sets, sizing and
// the errors of a compilation.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "language/library.h"
#include "model/clock_expression.h"
#include "model/compiler/compiler.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/system.h"
#include "model_text.h"

namespace {

void emptyRegistries()
{
    clearChannels();
    clearClocks();
    integerVariables().clear();
    metaVariables().clear();
}

/** A model compiled end to end. */
struct Compiled
{
    std::unique_ptr<VOSK::TimedAutomataSystem> model;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;

    explicit Compiled(const std::string& text)
    {
        model = loadModel(text);
        emptyRegistries();
        compiler = new Compiler(model.get());
        system = compiler->compile();
    }

    Process& process(size_t i) const { return *system->processes.at(i); }
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string names(const System& s)
{
    std::string out;
    for (const auto& p : s.processes)
    {
        out += (out.empty() ? "" : " ") + p->name;
    }
    return out;
}

}  // namespace

TEST(SystemCompile, FischerModelFromXml)
{
    std::string text = readFile("../../../../shared/models/fischer_10.xml");
    if (text.empty())
    {
        text = readFile("/work/shared/models/fischer_10.xml");
    }
    ASSERT_FALSE(text.empty());
    auto model = std::make_unique<VOSK::TimedAutomataSystem>();
    ASSERT_EQ(0, loadXmlFromBuffer(text.c_str(), model.get(), true));
    ASSERT_FALSE(model->hasErrors());
    emptyRegistries();
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    base::Pointer<System> system = compiler->compile();
    ASSERT_TRUE(system);
    ASSERT_EQ(10u, system->processes.size());
    size_t edges = 0;
    for (const auto& p : system->processes)
    {
        edges += p->getEdges().size();
        EXPECT_EQ("P", p->templateName);
        EXPECT_EQ(p->locations[0], p->initial);
    }
    EXPECT_EQ(40u, system->locationTable.size());
    EXPECT_EQ(50u, edges);
    EXPECT_EQ("P1", system->processes[0]->name);
    EXPECT_EQ(10u, clockRegistry().size() - 1);  // the reference clock and one per process
    EXPECT_FALSE(compiler->hasNonZeroClockAssignment());
    EXPECT_EQ(compiler->getRoot(), compiler->getScope());
}

TEST(SystemCompile, ProcessSetsAreNamedAfterTheirValues)
{
    Compiled c("process P(int[0,1] a, int[0,2] b) { state A, B; init A; trans A -> B {}; }\n"
               "process Q(int[-1,0] i) { state X; init X; }\n"
               "R = P(1, 2);\n"
               "system P, Q, R;\n");
    EXPECT_EQ("P(0,0) P(0,1) P(0,2) P(1,0) P(1,1) P(1,2) Q(-1) Q(0) R", names(*c.system));
    EXPECT_EQ(6u * 2 + 2 + 2, c.system->locationTable.capacity());
    EXPECT_EQ(c.system->locationTable.capacity(), c.system->locationTable.size());
    ASSERT_EQ(2u, c.process(5).parameters.size());
    EXPECT_EQ("a", c.process(5).parameters[0].first);
    EXPECT_EQ("1", c.process(5).parameters[0].second);
    EXPECT_EQ("2", c.process(5).parameters[1].second);
    EXPECT_EQ("P", c.process(8).templateName);
}
