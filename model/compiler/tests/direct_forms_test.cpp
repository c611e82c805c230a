// The guards and updates the compiler emits for common labels are evaluated
// without the interpreter, with the interpreter's values; other labels stay
// with it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "language/library.h"
#include "model/compiler/compiler.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model_text.h"

namespace {

// The registries outlive a single model, and these tests create the Compiler directly, so they
// have to be emptied before each one; otherwise names and numbers of the previous model would
// still be there.
void emptyRegistries()
{
    clearChannels();
    clearClocks();
    integerVariables().clear();
    metaVariables().clear();
}

/** The value through the interpreter. */
int32_t interpret(ProgramExpression& e, SymbolicState* state)
{
    // execute returns the index of the top of the stack. Index 0 is taken as "no value" and gives
    // 0 without reading the stack.
    const int32_t top = e.program->execute(state, e.start);
    return top == 0 ? 0 : e.program->getStack()[top];
}

// A file that cannot be opened gives an empty string, which the caller has to test for.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(DirectForms, CommonLabelsSkipTheInterpreter)
{
    struct Case
    {
        const char* guard;
        const char* update;
        bool guardDirect;
        bool updateDirect;
    };
    // The two flags are independent, and near-identical forms can differ: ++n and n += 1 are
    // direct while n++ is not, and n <= 4 is direct while n + 1 == 3 is not. Extending the set of
    // direct forms means changing flags here.
    const std::vector<Case> cases = {
        {"n == 1", "x = 0", true, true},
        {"n != pid", "x = 0, n = pid", true, true},
        {"n >= 2 && x < K", "n = n", true, true},
        {"x == 5", "y = n, x = 0, n = 4", true, true},
        {"b && n < 5", "b = true", true, true},
        {"!b && n <= 4 && pid < n", "b = false, n = 0", true, true},
        {"x > K && n == pid", "y = 2", true, true},
        {"n < 2 || n > 4", "n++", true, false},
        {"m[i] == 1", "m[i] = 1", false, false},
        {"n + 1 == 3", "n += 1", false, true},
        {"n <= 4", "n = n + 1, ++n, n = n - 2, n += 3, n -= 1", true, true},
        {"!(n == 1 && b)", "b = n", true, false},
    };
    for (const Case& k : cases)
    {
        const std::string label = std::string(k.guard) + " / " + k.update;
        // Q = P(2) fixes pid at 2. In the second case n starts at 0, so "n != pid" holds at first
        // and no longer holds once "n = pid" has run.
        const std::string text = std::string("clock x, y; int[0,5] n; int m[2]; int[0,1] i; bool b; const int K = 3;\n"
                                             "process P(const int[1,3] pid) { state A, B; init A;\n"
                                             "  trans A -> B { guard ") + k.guard + "; assign " + k.update + "; }; }\n"
                                             "Q = P(2);\nsystem Q;\n";
        std::unique_ptr<VOSK::TimedAutomataSystem> model = loadModel(text);
        emptyRegistries();
        base::Pointer<Compiler> compiler = new Compiler(model.get());
        base::Pointer<System> system = compiler->compile();
        ASSERT_TRUE(system) << label;
        const Edge& edge = *system->processes.at(0)->getEdges().at(0);
        // The cast gives null when the compiler chose another kind of expression, so the ASSERTs
        // below have to precede any use.
        auto* guard = dynamic_cast<ProgramExpression*>(edge.guard.getPointer());
        auto* update = dynamic_cast<ProgramExpression*>(edge.update.getPointer());
        ASSERT_NE(nullptr, guard) << label;
        ASSERT_NE(nullptr, update) << label;
        EXPECT_EQ(k.guardDirect, guard->isDirect()) << label;
        EXPECT_EQ(k.updateDirect, update->isDirect()) << label;

        // Both ways on the initial state and on the state the update makes.
        StateGuard state(system->getInitialState());
        // Clocks start at 0. Letting time pass opens the zone, so that guards such as x == 5 or x
        // > K have clock values that can satisfy them.
        state->zone.delay();
        EXPECT_EQ(interpret(*guard, state.get()), guard->evaluate(state.get())) << label;
        // An update writes to the state it is given, so the interpreter gets its own copy taken
        // beforehand. Afterwards both the integers and the zones of the two states have to agree,
        // not just the returned values.
        StateGuard interpreted(state->clone());
        EXPECT_EQ(interpret(*update, interpreted.get()), update->evaluate(state.get())) << label;
        EXPECT_TRUE(state->integers.equals(interpreted->integers)) << label;
        EXPECT_EQ(DBM_EQUAL, state->zone.relation(interpreted->zone)) << label;
        EXPECT_EQ(interpret(*guard, state.get()), guard->evaluate(state.get())) << label;
    }
}

TEST(DirectForms, BenchmarkModelsRunNoGuardOrUpdateInTheInterpreter)
{
    for (const char* name : {"fischer_6.xml", "csmacd_6.xml"})
    {
        const std::string text = readFile(std::string(TALVOR_MODELS_DIR "/") + name);
        ASSERT_FALSE(text.empty()) << name;
        auto model = std::make_unique<VOSK::TimedAutomataSystem>();
        ASSERT_EQ(0, loadXmlFromBuffer(text.c_str(), model.get(), true)) << name;
        emptyRegistries();
        base::Pointer<Compiler> compiler = new Compiler(model.get());
        base::Pointer<System> system = compiler->compile();
        ASSERT_TRUE(system) << name;
        // Counts the expressions really examined; without it the test would pass for a model in
        // which none was a ProgramExpression.
        size_t checked = 0;
        for (const auto& p : system->processes)
        {
            for (const EdgePtr& e : p->getEdges())
            {
                for (Expression* x : {e->guard.getPointer(), e->update.getPointer()})
                {
                    // Guards and updates of another expression class are passed over and not
                    // counted.
                    if (auto* code = dynamic_cast<ProgramExpression*>(x))
                    {
                        EXPECT_TRUE(code->isDirect()) << name << " " << p->name << ": " << e->guardText << " / "
                                                      << e->updateText;
                        ++checked;
                    }
                }
            }
        }
        EXPECT_GT(checked, 0u) << name;
    }
}
