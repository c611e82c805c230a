/*
 * Checks progress values and the expressions that compute their components. Probes serve as guard
 * and measure and count how often they are evaluated or visited, which shows that a false or
 * raising guard leaves its measure unevaluated. The last test compiles a small model and runs its
 * measures on a state, first with the guard false and then with it true.
 */
#include "explore/progress.h"
#include "foundation/exceptions.h"

#include "compiled_model.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

/** Counts its evaluations; answers a fixed value or raises. */
class Probe : public TrivialExpression
{
public:
    explicit Probe(int32_t value, bool raises = false) : value(value), raises(raises) {}
    // Does not call the visitor back; the count alone shows whether a composed expression passes
    // accept on to its parts.
    void accept(ExpressionVisitor&) override { ++visits; }
    int32_t evaluate(PublicState*) override
    {
        ++evaluations;
        if (raises)
        {
            throw CannotEvaluateExpression("Division by zero", 3, 4);
        }
        return value;
    }
    int32_t value;
    bool raises;
    int evaluations = 0;
    int visits = 0;
};

// Adds nothing to its base: the probes do the counting, so an object to pass to accept is enough.
class Visits : public ExpressionVisitor
{
};

ProgressValue value(std::vector<int32_t> components)
{
    return ProgressValue(std::move(components));
}

TEST(ProgressValue, Comparisons)
{
    struct Case
    {
        std::vector<int32_t> a;
        std::vector<int32_t> b;
        bool dominates;
        bool strictly;
        bool differs;
    };
    // The strict relation asks for a greater value in every component: (3, 5) passes against (2,
    // 4), but against (3, 4) the equal 3 spoils it. With no components at all both relations hold,
    // although the two values do not differ.
    const Case cases[] = {
        {{3, 5}, {3, 4}, true, false, true},
        {{3, 5}, {3, 5}, true, false, false},
        {{3, 5}, {4, 0}, false, false, true},
        {{3, 5}, {2, 4}, true, true, true},
        {{2, 4}, {3, 5}, false, false, true},
        {{}, {}, true, true, false},
        {{PROGRESS_MINUS_INFINITY}, {PROGRESS_MINUS_INFINITY}, true, false, false},
        {{-1073741823, 0}, {-1073741823, -1}, true, false, true},
    };
    for (const Case& c : cases)
    {
        const ProgressValue a = value(c.a), b = value(c.b);
        EXPECT_EQ(c.dominates, a.dominates(b)) << a << " " << b;
        EXPECT_EQ(c.strictly, a.strictlyDominates(b)) << a << " " << b;
        EXPECT_EQ(c.differs, a.differsFrom(b)) << a << " " << b;
    }
}

TEST(ProgressValue, MinusInfinityIsDominatedByEveryValue)
{
    // Built from a size alone, the value has minus infinity in its components, which must not lie
    // above even the lowest numbers tried here.
    const ProgressValue bottom(3);
    EXPECT_EQ(3u, bottom.size());
    for (const std::vector<int32_t>& v :
         {std::vector<int32_t>{0, 0, 0}, {-1073741823, -1073741823, -1073741823}, {5, -7, 2147483647}})
    {
        EXPECT_TRUE(value(v).dominates(bottom)) << value(v);
    }
}

TEST(ProgressValue, TextAndIncrement)
{
    struct Case
    {
        std::vector<int32_t> components;
        const char* text;
    };
    const Case cases[] = {{{1, -2, 3}, "(1 -2 3)"}, {{}, "()"}, {{7}, "(7)"}};
    for (const Case& c : cases)
    {
        std::ostringstream out;
        out << value(c.components);
        EXPECT_EQ(c.text, out.str());
    }
    // The greatest int32_t wraps to the smallest when incremented, and the copy taken before keeps
    // its components.
    ProgressValue v = value({1, -2, 2147483647});
    const ProgressValue copy = v;
    v.increment();
    std::ostringstream out;
    out << v << copy;
    EXPECT_EQ("(2 -1 -2147483648)(1 -2 2147483647)", out.str());
}

TEST(ProgressExpression, AFalseGuardGivesMinusInfinityWithoutEvaluatingTheMeasure)
{
    struct Case
    {
        int32_t guard;
        int32_t expected;
        int measureEvaluations;
    };
    // A guard other than 0 counts as true, -3 included. Each row gets new probes, so the counts
    // start at 0.
    const Case cases[] = {{0, PROGRESS_MINUS_INFINITY, 0}, {1, 42, 1}, {-3, 42, 1}};
    for (const Case& c : cases)
    {
        base::Pointer<Probe> guard(new Probe(c.guard));
        base::Pointer<Probe> measure(new Probe(42));
        const ExpressionPtr e = makeProgressExpression({guard.getPointer(), measure.getPointer()});
        EXPECT_TRUE(e->trivial);
        EXPECT_TRUE(e->convex);
        // Null will do as the state, because the probes do not look at it.
        EXPECT_EQ(c.expected, e->evaluate(nullptr)) << c.guard;
        EXPECT_EQ(c.measureEvaluations, measure->evaluations) << c.guard;
        Visits visitor;
        e->accept(visitor);
        // Unlike evaluate, a visitor reaches both parts even when the guard is false.
        EXPECT_EQ(1, guard->visits);
        EXPECT_EQ(1, measure->visits);
    }
}

TEST(ProgressExpression, UnguardedMeasureIsTheRecordsOwnAndErrorsPass)
{
    base::Pointer<Probe> measure(new Probe(5));
    const ExpressionPtr plain = makeProgressExpression({ExpressionPtr(), measure.getPointer()});
    // Without a guard there is nothing to wrap, so the very same object comes back.
    EXPECT_EQ(measure.getPointer(), plain.getPointer());

    base::Pointer<Probe> raising(new Probe(0, true));
    const ExpressionPtr guarded = makeProgressExpression({new Probe(1), raising.getPointer()});
    try
    {
        guarded->evaluate(nullptr);
        ADD_FAILURE() << "no error";
    }
    catch (const CannotEvaluateExpression& e)
    {
        EXPECT_EQ(std::make_pair(3u, 4u), e.getPosition());
    }
    // The error of the guard ends the evaluation. The measure is shared with plain, which was
    // compared but not evaluated, so its count is still 0.
    const ExpressionPtr raisingGuard = makeProgressExpression({raising.getPointer(), measure.getPointer()});
    EXPECT_THROW(raisingGuard->evaluate(nullptr), CannotEvaluateExpression);
    EXPECT_EQ(0, measure->evaluations);
}

TEST(ProgressExpression, CompiledMeasuresOnStates)
{
    harness::CompiledModel compiled(
        "int n = 0;\nint r = 3;\n"
        "process P() { state A; init A; trans A -> A { guard n < 2; assign n = n + 1; }; }\n"
        "system P;\n"
        "progress { r; n > 0 : 10 / n; }\n");
    ASSERT_EQ(2u, compiled.system->progressMeasures.size());
    std::vector<ExpressionPtr> measures;
    for (const System::ProgressMeasure& m : compiled.system->progressMeasures)
    {
        measures.push_back(makeProgressExpression(m));
    }
    StateGuard s(compiled.system->getInitialState());
    // n = 0: the guard is false, so the division is never made.
    EXPECT_FALSE(ProgressValue(s.get(), measures).differsFrom(value({3, PROGRESS_MINUS_INFINITY})));
    // n is declared first and so has index 0. With n = 2 the guard holds and 10 / 2 gives 5,
    // beside the unchanged r of 3.
    s->integers.values[0] = 2;
    ProgressValue v;
    v.assign(s.get(), measures);
    EXPECT_FALSE(v.differsFrom(value({3, 5}))) << v;
}

}  // namespace
