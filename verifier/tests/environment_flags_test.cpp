// The environment flags are read once at start-up. CTest also runs these
// tests as an entry of their own with TALVOR_DISABLE_SYMMETRY (empty),
// TALVOR_DISABLE_SWEEPLINE and TALVOR_SHOW_GBC set, and with
// TALVOR_EXPECT_FLAGS telling the test so.
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    bool flagsExpected() { return std::getenv("TALVOR_EXPECT_FLAGS") != nullptr; }

    // Three interchangeable processes: 8 discrete states, 4 up to renaming.
    const char* const symmetric =
        "typedef scalar[3] id_t;\n"
        "process P(const id_t i) { state A, B; init A; trans A -> B {}; }\n"
        "system P;\n";
}

TEST(EnvironmentFlags, ReadAtStartUp)
{
    EXPECT_EQ(flagsExpected(), symmetryDisabled());
    EXPECT_EQ(flagsExpected(), sweepLineDisabled());
    EXPECT_EQ(flagsExpected(), showGbc());
}

TEST(EnvironmentFlags, SymmetryReductionFollowsTheFlag)
{
    vtest::Search s(symmetric);
    ASSERT_TRUE(s.compiler->hasScalarsets());
    EXPECT_FALSE(s.check("E<> false").found);
    EXPECT_EQ(flagsExpected() ? 8 : 4, s.storedStates());
    EXPECT_TRUE(s.allStatesReturned());

    // A trace asks for the states as they were: no symmetry filter.
    FactoryOptions o = vtest::defaultOptions();
    o.traceKind = 1;
    vtest::Search t(symmetric, o);
    EXPECT_FALSE(t.check("E<> false").found);
    EXPECT_EQ(8, t.storedStates());
}
