/*
 * Exercises the table entries one kind at a time and then the table that holds them. Each test
 * starts with registerNames, because entries look up names and bounds in registries shared across
 * tests. Entries are made through a table held in a base::Pointer, then read and written against a
 * TestState whose arrays stand for the model's current values. Expected results are compared as
 * printed lines, returned flags, values left in the state and Bug messages.
 */
#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_code_fixture.h"
#include "foundation/exceptions.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/registries.h"
#include "model/variable_table.h"
#include "model_test_state.h"

namespace
{
    // Streaming goes through operator<< to the virtual print, so the result is the line of the
    // entry's real kind even though the parameter is the base type.
    std::string lineOf(const Variable& variable)
    {
        std::ostringstream out;
        out << variable;
        return out.str();
    }

    // Gives the message of the Bug that the call raises, or an empty string when the call returns
    // normally, so a missing Bug shows up as a failed comparison. Other exception types pass
    // through to the test framework.
    std::string bugOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const Bug& bug)
        {
            return bug.what();
        }
        return "";
    }

    // Registries: clocks t(0), x1, x2; integer "i" in 0..3 starting at 1;
    // meta "m" in -2..2 starting at 0.
    void registerNames()
    {
        // The reset has to come first: it makes "i" and "m" the first entries of their registries,
        // so index 0 in addRegular(0) and addMeta(0) finds them.
        resetRegistries(3);
        integerVariables().addVariable("i", 0, 3, 1);
        metaVariables().addVariable("m", -2, 2, 0);
    }
}

TEST(Variable, KindsLinesAndRanges)
{
    registerNames();
    Location urgent(0, 0, 0, "L", false, true);
    Location committed(1, 0, 1, "C", true, false);
    // Has both flags set to pin the precedence in print: urgent is tested first, so the expected
    // line says "urgent" and does not mention committed.
    Location both(2, 0, 2, "B", true, true);
    Location plain(3, 0, 3, "L", false, false);

    struct Case
    {
        const char* name;
        std::function<Variable*(VariableTable&)> make;
        std::string line;
        std::string variableName;
        bool constantOrClock;
        // Values offered to setValue in order, and whether each is taken.
        std::vector<std::pair<int32_t, bool>> assignments;
    };
    // Assignments probe both ends of a range and the values just outside. For "i" in 0..3, 3 is
    // taken, 4 refused, 0 taken and -1 refused. The clock's upper limit 1073741822 is
    // ClockVariable::maxValue, so one more is refused. Constants and locations have empty lists
    // because their setValue raises Bug instead of answering false.
    const std::vector<Case> cases = {
        {"constant", [](VariableTable& t) { return t.addConstant(-5); }, "0:const:-5", "", true, {}},
        {"clock", [](VariableTable& t) { return t.addClock(2); }, "0:clock:2:x2", "x2", true,
         {{0, true}, {1073741822, true}, {1073741823, false}, {-1, false}, {INT_MIN, false}}},
        {"regular", [](VariableTable& t) { return t.addRegular(0); }, "0:var:0:3:1:0:i", "i", false,
         {{3, true}, {4, false}, {0, true}, {-1, false}}},
        {"meta", [](VariableTable& t) { return t.addMeta(0); }, "0:meta:-2:2:0:0:m", "m", false,
         {{-2, true}, {-3, false}, {2, true}, {3, false}}},
        {"urgent location", [&](VariableTable& t) { return t.addLocation(0, &urgent); }, "0:location:urgent:L",
         "L", false, {}},
        {"committed location", [&](VariableTable& t) { return t.addLocation(0, &committed); },
         "0:location:committed:C", "C", false, {}},
        {"urgent and committed location", [&](VariableTable& t) { return t.addLocation(0, &both); },
         "0:location:urgent:B", "B", false, {}},
        {"plain location", [&](VariableTable& t) { return t.addLocation(0, &plain); }, "0:location::L", "L", false,
         {}},
        {"static", [](VariableTable& t) { return t.addStatic("f.x", -1, 1); }, "0:static:-1:1:f.x", "f.x", false,
         {{1, true}, {2, false}, {-1, true}, {-2, false}}},
    };
    for (const Case& c : cases)
    {
        // A fresh table for each case gives its entry index 0, which is why the expected lines all
        // begin with "0:".
        base::Pointer<VariableTable> table = new VariableTable();
        Variable* variable = c.make(*table);
        EXPECT_EQ(lineOf(*variable), c.line) << c.name;
        EXPECT_EQ(variable->getName(), c.variableName) << c.name;
        EXPECT_EQ(variable->isConstantOrClock(), c.constantOrClock) << c.name;
        EXPECT_TRUE(variable->trivial && variable->convex) << c.name;

        TestState state(1, 1, 1);
        state.integers[0] = 1;
        for (const auto& assignment : c.assignments)
        {
            // Read before the attempt, so that a refused value can be shown to leave the entry as
            // it was.
            const int32_t before = variable->evaluate(&state);
            const size_t resets = state.resets.size();
            const bool taken = variable->setValue(&state, assignment.first);
            EXPECT_EQ(taken, assignment.second) << c.name << " " << assignment.first;
            // Building a std::string compares the characters; comparing two const char pointers
            // would compare addresses.
            if (c.name == std::string("clock"))
            {
                // A clock evaluates to its number; a refused value resets nothing.
                EXPECT_EQ(variable->evaluate(nullptr), 2);
                EXPECT_EQ(state.resets.size(), resets + (taken ? 1 : 0)) << assignment.first;
                continue;
            }
            // For "i", offering 4 after 3 was taken must still read 3.
            EXPECT_EQ(variable->evaluate(&state), taken ? assignment.first : before) << c.name;
        }
    }
}

TEST(Variable, WhatReachesTheBaseIsABug)
{
    registerNames();
    base::Pointer<VariableTable> table = new VariableTable();
    Location plain(0, 0, 0, "L", false, false);
    Variable* constant = table->addConstant(3);
    Variable* location = table->addLocation(0, &plain);
    Variable* regular = table->addRegular(0);
    TestState state(1, 1, 1);
    EXPECT_EQ(bugOf([&] { constant->setValue(&state, 3); }), "Variable::setValue() should never be called.");
    // addValue reads the current value first, which works for a constant, and only then reaches
    // the base setValue. The message therefore names setValue although addValue was called.
    EXPECT_EQ(bugOf([&] { constant->addValue(&state, 1); }), "Variable::setValue() should never be called.");
    EXPECT_EQ(bugOf([&] { location->addValue(&state, 1); }), "Variable::setValue() should never be called.");
    EXPECT_EQ(bugOf([&] { location->evaluate(nullptr); }), "Variable needs a state");
    EXPECT_EQ(bugOf([&] { regular->evaluate(nullptr); }), "Variable needs a state");
    // The value 1 lies within 0..3, so the call passes the range check and gets as far as needing
    // a state. An out-of-range value would be refused with false before the state is looked at.
    EXPECT_EQ(bugOf([&] { regular->setValue(nullptr, 1); }), "Variable needs a state");

    // A variable the table was never told about prints the plain line.
    struct Plain : Variable
    {
    };
    // Variable's constructor is protected, so a derived struct is needed to get an entry that
    // overrides nothing. Three entries were added before it, hence position 3 in the expected
    // line.
    Variable* unknown = table->add(new Plain());
    EXPECT_EQ(lineOf(*unknown), "3:unknown");
    EXPECT_EQ(unknown->getName(), "");
    EXPECT_EQ(bugOf([&] { unknown->evaluate(&state); }), "Variable::evaluate() should never be called.");
    EXPECT_EQ(bugOf([&] { unknown->setValue(&state, 0); }), "Variable::setValue() should never be called.");
}

// The entry compares the state's location pointer for process 1 with its own, so moving the
// process from one Location to another turns the value from 1 to 0 without touching the table.
TEST(Variable, LocationValueFollowsTheState)
{
    registerNames();
    Location here(0, 1, 0, "A", false, false);
    Location there(1, 1, 1, "B", false, false);
    base::Pointer<VariableTable> table = new VariableTable();
    Variable* atHere = table->addLocation(1, &here);
    TestState state(1, 1, 2);
    state.locations[1] = &here;
    EXPECT_EQ(atHere->evaluate(&state), 1);
    state.locations[1] = &there;
    EXPECT_EQ(atHere->evaluate(&state), 0);
}

TEST(Variable, AddValueWrapsBeforeTheRangeCheck)
{
    registerNames();
    base::Pointer<VariableTable> table = new VariableTable();
    Variable* wide = table->addStatic("w", 0, INT_MAX);
    ASSERT_TRUE(wide->setValue(nullptr, INT_MAX));
    // INT_MAX + 1 wraps to INT_MIN, which is below the lower bound 0, so the sum is refused and
    // the old value stays. A null state is fine here because static entries keep their value
    // themselves.
    EXPECT_FALSE(wide->addValue(nullptr, 1));
    EXPECT_EQ(wide->evaluate(nullptr), INT_MAX);
    EXPECT_TRUE(wide->addValue(nullptr, -INT_MAX));
    EXPECT_EQ(wide->evaluate(nullptr), 0);

    Variable* full = table->addStatic("f", INT_MIN, INT_MAX);
    EXPECT_EQ(full->evaluate(nullptr), 0);  // holds 0 before its first assignment
    ASSERT_TRUE(full->setValue(nullptr, INT_MIN));
    // INT_MIN - 1 wraps to INT_MAX, which this full range accepts: wrapping alone is no reason for
    // refusal.
    EXPECT_TRUE(full->addValue(nullptr, -1));
    EXPECT_EQ(full->evaluate(nullptr), INT_MAX);

    Variable* regular = table->addRegular(0);
    TestState state(1, 1, 1);
    state.integers[0] = 3;
    // 3 + 1 gives 4, above the upper bound 3, so the state keeps 3; adding -3 then lands exactly
    // on the lower bound 0.
    EXPECT_FALSE(regular->addValue(&state, 1));
    EXPECT_EQ(state.integers[0], 3);
    EXPECT_TRUE(regular->addValue(&state, -3));
    EXPECT_EQ(state.integers[0], 0);
}

TEST(VariableTable, PositionsTruncateAndIndexSets)
{
    registerNames();
    // "j" gets registry index 1 after "i" at 0. Adding them to the table in the opposite order
    // keeps positions and registry indices apart, so mixing the two up would fail the checks
    // below.
    integerVariables().addVariable("j", 0, 9, 0);
    base::Pointer<VariableTable> table = new VariableTable();
    table->addConstant(4);   // 0
    table->addClock(2);      // 1
    table->addRegular(1);    // 2
    table->addMeta(0);       // 3
    table->addStatic("s", 0, 1);  // 4
    table->addRegular(0);    // 5
    table->addClock(1);      // 6
    // Null comes back and no position is used, so the size stays at the seven entries added above.
    EXPECT_EQ(table->addCost(), nullptr);
    ASSERT_EQ(table->size(), 7u);
    for (uint32_t position = 0; position < table->size(); ++position)
    {
        EXPECT_EQ(table->get(position)->index, static_cast<int32_t>(position));
    }
    EXPECT_EQ(table->integerIndexAt(2), 1);
    EXPECT_EQ(table->integerIndexAt(5), 0);
    EXPECT_EQ(table->integerIndexAt(3), -1);

    // 99 and -1 lie outside the table and must be skipped without an error, like positions holding
    // another kind of entry.
    const std::set<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 99, -1};
    EXPECT_EQ(table->getIntegerIndices(all), (std::set<int32_t>{0, 1}));
    EXPECT_EQ(table->getClockIndices(all), (std::set<int32_t>{1, 2}));
    EXPECT_EQ(table->getIntegerIndices({0, 1, 2}), (std::set<int32_t>{1}));
    EXPECT_EQ(table->getClockIndices({0, 1, 2}), (std::set<int32_t>{2}));

    std::ostringstream out;
    out << *table;
    EXPECT_EQ(out.str(), "0:const:4\n1:clock:2:x2\n2:var:0:9:0:1:j\n3:meta:-2:2:0:0:m\n4:static:0:1:s\n"
                         "5:var:0:3:1:0:i\n6:clock:1:x1\n");

    // The table keeps its entries alive; truncating releases them.
    base::Pointer<Variable> kept = table->get(4);
    // One reference belongs to the table and one to kept.
    EXPECT_EQ(kept->getRefCount(), 2);
    // Truncating to the current size is allowed and drops nothing.
    table->truncate(7);
    EXPECT_EQ(table->size(), 7u);
    // Drops positions 4 to 6, which leaves kept as the only holder of the static entry.
    table->truncate(4);
    EXPECT_EQ(table->size(), 4u);
    EXPECT_EQ(kept->getRefCount(), 1);
    // The size is now 4, so 5 would mean growing the table, which raises Bug just as a negative
    // size does.
    EXPECT_THROW(table->truncate(5), Bug);
    EXPECT_THROW(table->truncate(-1), Bug);
    // "i" sat at position 5 and is gone, so only the registry index of "j" remains.
    EXPECT_EQ(table->getIntegerIndices(all), (std::set<int32_t>{1}));
    table->truncate(0);
    EXPECT_EQ(table->size(), 0u);
    // Positions are handed out again from the current size, so the first entry after emptying the
    // table gets index 0.
    EXPECT_EQ(table->addConstant(1)->index, 0);
    table->clear();
    EXPECT_EQ(table->size(), 0u);
}

// Uses a single variable because the set is ordered by pointer, which would leave the order of
// several names unpredictable.
TEST(VariableTable, SetWriterWritesNames)
{
    registerNames();
    base::Pointer<VariableTable> table = new VariableTable();
    Variable* regular = table->addRegular(0);
    std::ostringstream out;
    writeVariables(out, {regular});
    EXPECT_EQ(out.str(), "i ");
}
