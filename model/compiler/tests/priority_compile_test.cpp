// Channel priorities compiled into the system's matrix, in the default mode
// and, in a child process started with the switch, in the full-order mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/system.h"
#include "model_text.h"

namespace {

// Member order matters: the compiler works on a raw pointer to the model, and members are
// destroyed in reverse, so the model outlives the compiler and the system.
struct Prioritised
{
    std::unique_ptr<VOSK::TimedAutomataSystem> model;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;

    // Whatever the compilation throws leaves this constructor, which is what failure() relies on.
    explicit Prioritised(const std::string& declarations, const std::string& systemLine = "system P;")
    {
        model = loadModel(declarations + "\nprocess P() { state A; init A; }\nprocess Q() { state A; init A; }\n" +
                          systemLine + "\n");
        // The registries outlive a single test. They are emptied before the compiler runs so that
        // channel ids start afresh and the expected pairs hold for each model.
        clearChannels();
        clearClocks();
        integerVariables().clear();
        metaVariables().clear();
        compiler = new Compiler(model.get());
        system = compiler->compile();
    }

    /** Every set bit of the matrix as "a>b", row by row. */
    std::string bits() const
    {
        // A dimension of 0 skips both loops and gives "".
        std::string out;
        uint32_t n = system->getPriorityDimension();
        for (uint32_t a = 0; a < n; ++a)
        {
            for (uint32_t b = 0; b < n; ++b)
            {
                if (system->hasPriorityOver(a, b))
                {
                    out += (out.empty() ? "" : " ") + std::to_string(a) + ">" + std::to_string(b);
                }
            }
        }
        return out;
    }
};

// Returns the error's message, or "compiled" when there was none. It also expects the error to
// have no place in the text, so it suits only errors about the priorities as a whole.
std::string failure(const std::string& declarations)
{
    try
    {
        Prioritised p(declarations);
    }
    catch (const CompileError& e)
    {
        EXPECT_EQ(0u, e.getPosition().first);
        EXPECT_EQ(0xFFFFFFFFu, e.getPosition().second);
        return e.what();
    }
    return "compiled";
}

}  // namespace

TEST(PriorityCompile, Declarations)
{
    // The same text gives another matrix in the full order: a < b is "2>1" here but "1>0 2>0 2>1"
    // there.
    if (Compiler::fullPriorityOrderSwitch())
    {
        GTEST_SKIP() << "the default mode only";
    }
    struct Case
    {
        const char* declarations;
        // Expected result of Prioritised::bits(). For "a, b < c" it is "3>1 3>2": a and b share a
        // level, so neither beats the other. For "default < a", the unnamed b and c rank with the
        // default, hence "1>2 1>3".
        const char* bits;
        bool total;
    };
    // Channel ids count from 1 in declaration order; 0 is the default level.
    const Case cases[] = {
        {"chan a, b; chan priority a < b;", "2>1", false},
        {"chan a, b, c; chan priority default < a;", "1>0 1>2 1>3", false},
        {"chan a, b, c; chan priority a, b < c;", "3>1 3>2", false},
        {"chan a, b, c, d; chan priority a < b, c < d;", "2>1 3>1 4>1 4>2 4>3", false},
        {"chan c[3]; chan d; chan priority c < d;", "4>1 4>2 4>3", false},
        {"chan c[2][2]; chan d; chan priority d < c[1];", "3>5 4>5", false},
        {"chan a, b; chan priority a < b; chan priority default < a;", "1>0 2>0 2>1", false},
        {"chan a, b; chan priority a < b < default;", "0>1 0>2 2>1", false},
        // An empty array names nothing: its level stays empty.
        {"chan a, b; chan e[0]; chan priority e < a < b;", "2>1", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declarations);
        Prioritised p(c.declarations);
        EXPECT_TRUE(p.system->hasPriorities);
        EXPECT_EQ(c.bits, p.bits());
    }
}

TEST(PriorityCompile, InconsistentOrdersAreModelErrors)
{
    if (Compiler::fullPriorityOrderSwitch())
    {
        GTEST_SKIP() << "the default mode only";
    }
    // The first declaration gives 2>1 and the second 1>2. Chained, they put channel 1 above
    // itself, so the message names 1 twice.
    EXPECT_EQ("$Inconsistent_priorities_for_channels 1 $and 1",
              failure("chan a, b; chan priority a < b; chan priority b < a;"));
    EXPECT_EQ("$Inconsistent_priorities_for_channels 1 $and 1", failure("chan a, b; chan priority a < b < a;"));
    // Evaluation errors of entries are model errors at the entry.
    std::unique_ptr<VOSK::TimedAutomataSystem> model =
        loadModel("const int z = 0; chan a; chan e[2]; chan priority e[1 / z] < a;\n"
                  "process P() { state A; init A; }\nsystem P;\n");
    clearChannels();
    clearClocks();
    // Compiled directly because failure() expects an error without a position, and this one must
    // have one.
    base::Pointer<Compiler> compiler = new Compiler(model.get());
    try
    {
        compiler->compile();
        ADD_FAILURE() << "compiled";
    }
    catch (const CompileError& e)
    {
        EXPECT_STREQ("Division by zero", e.what());
        // A real end offset shows that the error points into the text.
        EXPECT_NE(0xFFFFFFFFu, e.getPosition().second);
    }
}

TEST(PriorityCompile, ProcessPrioritiesOnly)
{
    Prioritised p("chan a;", "system P < Q;");
    EXPECT_TRUE(p.system->hasPriorities);
    // Process priorities set the flag but add no channel pair.
    EXPECT_EQ("", p.bits());
    // Levels count up from the lowest, so P in "P < Q" gets 0 and Q gets 1.
    EXPECT_EQ(0, p.system->processes[0]->priority);
    EXPECT_EQ(1, p.system->processes[1]->priority);
    Prioritised none("chan a;", "system P, Q;");
    EXPECT_FALSE(none.system->hasPriorities);
    EXPECT_EQ(0u, none.system->getPriorityDimension());
}

// ---- the full priority order, in a child process ---------------------------

TEST(FullPriorityOrder, DefaultGoesBelowTheFirstLevel)
{
    // Inverse of the other guards: an ordinary run skips this test, and the child runs it.
    if (!Compiler::fullPriorityOrderSwitch())
    {
        GTEST_SKIP() << "run by FullPriorityOrderChild";
    }
    Prioritised p("chan a, b; chan priority a < b;");
    // The default level 0 ends up under both channels, though the declaration never mentions it.
    EXPECT_EQ("1>0 2>0 2>1", p.bits());
    EXPECT_TRUE(p.system->priorityTotal);
    // The two declarations do not contradict each other; having a second one is enough to be
    // refused.
    EXPECT_EQ("$Priority_declaration_must_be_on_single_line",
              failure("chan a, b; chan priority a; chan priority b;"));
    Prioritised processesOnly("chan a;", "system P < Q;");
    EXPECT_EQ("", processesOnly.bits());
}

TEST(PriorityCompile, FullPriorityOrderChild)
{
    // Keeps a run that already has the switch from starting another process.
    if (Compiler::fullPriorityOrderSwitch())
    {
        GTEST_SKIP() << "already the child";
    }
    char self[PATH_MAX];
    // The link is read here because inside the shell command it would name the shell. readlink
    // adds no terminator, so one byte is kept free for it.
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // Must come before the next line, since a failed readlink returns -1 and would index ahead of
    // the buffer.
    ASSERT_GT(length, 0);
    self[length] = '\0';
    // The assignment in front of the command sets the switch for the child alone. The filter
    // matches full test names, so this test is not selected again.
    std::string command = std::string("TALVOR_FORCE_FULL_PRIORITY_ORDER=1 '") + self +
                          "' --gtest_filter='FullPriorityOrder.*' > /dev/null 2>&1";
    // The child's output is discarded, so its exit status alone carries the result: a failed test
    // there makes it nonzero.
    EXPECT_EQ(0, std::system(command.c_str()));
}
