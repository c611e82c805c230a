// The compile-only dump and the debug dump, checked on the output of the
// compile_models program run as a child process with the switches set (they
// are read at start-up, and the compile-only dump ends the process).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

/** One global bounded integer, one clock, one process with an edge from its
 * initial location A to B under x > 1 that resets y. */
const char* const exampleModel =
    "int[0,3] y;\n"
    "clock x;\n"
    "process P() { state A, B; init A; trans A -> B { guard x > 1; assign y = 0; }; }\n"
    "system P;\n";

/** The same model in XML. */
const char* const exampleXml =
    "<?xml version=\"1.0\"?>\n"
    "<nta><declaration>int[0,3] y; clock x;</declaration>\n"
    "<template><name>P</name>\n"
    "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>\n"
    "<init ref=\"a\"/>\n"
    "<transition><source ref=\"a\"/><target ref=\"b\"/>\n"
    "<label kind=\"guard\">x &gt; 1</label><label kind=\"assignment\">y = 0</label></transition>\n"
    "</template>\n"
    "<system>system P;</system></nta>\n";

/** Its second process fails on an edge whose clock bound is out of range,
 * after the first process and the second's locations left dump lines. */
const char* const failingModel =
    "int[0,3] z;\n"
    "clock u, v;\n"
    "process Q() { state C; init C; trans C -> C { guard u < 2; assign z = 1; }; }\n"
    "process R() { state D, E; init E; trans D -> E { guard v > 2000000000; }; }\n"
    "system Q, R;\n";

const char* const variableLines =
    "0:clock:0:t(0)\n"
    "1:var:0:3:0:0:y\n"
    "2:clock:1:x\n"
    "3:location::A\n"
    "4:location::B\n";

// Compile-only code: every location compiles its invariant (the constant 1),
// its rate (0, no line) and its invariant once more as an update; the edge
// its guard as a clock test (0 - 1 < -1, strict), the guard's clock term x
// (clock number 1), the reference clock 0 (no line) and the bound 1, its
// update and the constant 0 of "no synchronisation".
const char* const compileOnlyListing =
    "0: 0 1 \t\t\tpush 1\n"
    "2: 33 \t\t\thalt\n"
    "3: 0 0 \t\t\tpush 0\n"
    "5: 33 \t\t\thalt\n"
    "6: 0 1 \t\t\tpush 1\n"
    "8: 33 \t\t\thalt\n"
    "9: 0 1 \t\t\tpush 1\n"
    "11: 33 \t\t\thalt\n"
    "12: 0 0 \t\tpush 0\n"
    "14: 33 \t\t\thalt\n"
    "15: 0 1 \t\tpush 1\n"
    "17: 33 \t\t\thalt\n"
    "18: 0 0 \t\tpush 0\n"
    "20: 0 1 \t\tpush 1\n"
    "22: 0 -1 \t\tpush -1\n"
    "24: 29 1 \t\tcexpr 1\n"
    "26: 33 \t\t\thalt\n"
    "27: 0 1 \t\tpush 1\n"
    "29: 33 \t\t\thalt\n"
    "30: 0 0 \t\tpush 0\n"
    "32: 33 \t\t\thalt\n"
    "33: 0 1 \t\tpush 1\n"
    "35: 33 \t\t\thalt\n"
    "36: 0 1 \t\tpush 1\n"
    "38: 0 0 \t\tpush 0\n"
    "40: 19 \t\t\tstore\n"
    "41: 33 \t\t\thalt\n"
    "42: 0 0 \t\tpush 0\n"
    "44: 33 \t\t\thalt\n";

const std::string compileOnlyDump = std::string(
    "layout\n"
    "#index:const:value\n"
    "#index:clock:nr:name\n"
    "#index:var:min:max:init:nr:name\n"
    "#index:meta:min:max:init:nr:name\n"
    "#index:cost\n"
    "#index:location:flags:name\n"
    "#index:static:min:max:name\n") +
    variableLines + "\n" +
    "instructions\n"
    "#address: opcode\n" +
    compileOnlyListing + "\n" +
    "processes\n"
    "#index:initial:name\n"
    "0:3:P\n"
    "\n"
    "locations\n"
    "#index:process:invariant\n"
    "3:0:6\n"
    "4:0:15\n"
    "\n"
    "edges\n"
    "#process:source:target:guard:sync:update\n"
    "0:3:4:18:42:36\n"
    "\n"
    "expressions\n"
    "#address:reads:writes:text\n"
    "0:::1\n"
    "6:::1\n"
    "9:::1\n"
    "15:::1\n"
    "18:2::x > 1\n"
    "27:2::x\n"
    "33:::1\n"
    "36::1:y = 0\n"
    "42:::0\n";

const char* const layoutTree =
    "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
    "    name: 't(0)', array: 0 to 0, size: 1, offset: 0, ref: 0, type: (clock)\n"
    "    name: 'y', array: 0 to 0, size: 1, offset: 1, ref: 0, type: (range (int) \"0\" \"3\")\n"
    "    name: 'x', array: 0 to 0, size: 1, offset: 2, ref: 0, type: (clock)\n"
    "    name: 'P', array: 0 to 0, size: 2, offset: 3, ref: 0, type: (process A:(location) B:(location))\n"
    "        name: 'A', array: 0 to 0, size: 1, offset: 0, ref: 0, type: (location)\n"
    "        name: 'B', array: 0 to 0, size: 1, offset: 1, ref: 0, type: (location)\n";

// Ordinary code: constants and variables need none, so only the guard's
// integer form and the update are byte code.
const char* const ordinaryListing =
    "0: 0 0 \t\t\tpush 0\n"
    "2: 0 1 \t\t\tpush 1\n"
    "4: 0 -1 \t\tpush -1\n"
    "6: 29 1 \t\tcexpr 1\n"
    "8: 33 \t\t\thalt\n"
    "9: 0 1 \t\t\tpush 1\n"
    "11: 0 0 \t\tpush 0\n"
    "13: 19 \t\t\tstore\n"
    "14: 33 \t\t\thalt\n";

struct ChildRun
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Dumps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/compiler_dump_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }

    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    /** Writes the texts as model files and compiles them in one child
     * process with the environment assignments given. */
    ChildRun compile(const std::string& environment, const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string command = environment + " '" COMPILE_MODELS_PROGRAM "'";
        for (const auto& f : files)
        {
            std::string path = dir + "/" + f.first;
            std::ofstream(path, std::ios::binary) << f.second;
            command += " '" + path + "'";
        }
        command += " > '" + dir + "/out' 2> '" + dir + "/err'";
        ChildRun run;
        int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = readFile(dir + "/out");
        run.err = readFile(dir + "/err");
        return run;
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

TEST_F(Dumps, CompileOnlyDumpOfTheExampleEndsTheProcess)
{
    // The second file is never reached: the dump of the first ends the run.
    ChildRun run = compile("TALVOR_COMPILE_ONLY=1", {{"p.xta", exampleModel}, {"q.xta", exampleModel}});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(compileOnlyDump, run.out);
    EXPECT_EQ("", run.err);
}

TEST_F(Dumps, CompileOnlyDumpOfTheXmlFormIsTheSame)
{
    ChildRun run = compile("TALVOR_COMPILE_ONLY=", {{"p.xml", exampleXml}});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(compileOnlyDump, run.out);
}

TEST_F(Dumps, FailedCompilationLeavesNoLinesInTheNextDump)
{
    ChildRun run = compile("TALVOR_COMPILE_ONLY=1", {{"bad.xta", failingModel}, {"p.xta", exampleModel}});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("failed " + path("bad.xta") + ": $Out_of_range_clock_constraint\n", run.err);
    EXPECT_EQ(compileOnlyDump, run.out);
}

TEST_F(Dumps, DebugDumpLetsTheCompilationGoOn)
{
    // Each compilation writes its own dump and returns.
    ChildRun run = compile("TALVOR_DEBUG_VM=1", {{"p.xta", exampleModel}, {"q.xta", exampleModel}});
    EXPECT_EQ(0, run.status);
    std::string dump = std::string(layoutTree) + variableLines + "\n" + ordinaryListing + "\n";
    EXPECT_EQ(dump + dump, run.out);
    EXPECT_EQ("compiled " + path("p.xta") + "\ncompiled " + path("q.xta") + "\n", run.err);
}

TEST_F(Dumps, BothSwitchesWriteOnlyTheDebugDumpOfTheCompileOnlyCode)
{
    // Failed first, so that stale lines would show if any part of the
    // compile-only dump were written; then twice the example.
    ChildRun run = compile("TALVOR_DEBUG_VM= TALVOR_COMPILE_ONLY=1",
                      {{"bad.xta", failingModel}, {"p.xta", exampleModel}, {"q.xta", exampleModel}});
    EXPECT_EQ(0, run.status);
    std::string dump = std::string(layoutTree) + variableLines + "\n" + compileOnlyListing + "\n";
    EXPECT_EQ(dump + dump, run.out);
    EXPECT_EQ("failed " + path("bad.xta") + ": $Out_of_range_clock_constraint\ncompiled " + path("p.xta") +
                  "\ncompiled " + path("q.xta") + "\n",
              run.err);
}

TEST_F(Dumps, NoSwitchWritesNothing)
{
    ChildRun run = compile("env -u TALVOR_DEBUG_VM -u TALVOR_COMPILE_ONLY", {{"p.xta", exampleModel}});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("compiled " + path("p.xta") + "\n", run.err);
}

}  // namespace
