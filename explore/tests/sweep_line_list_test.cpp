/*
 * Checks a passed-waiting list that sorts states into frontiers by progress measure, hands them
 * out by rising value and drops explored states once the search has moved past them. The fixture
 * builds a list, feeds it states with put or putWithMeta, and draws them back with take, which
 * reduces a state to its integer value and, on request, the upper bound of its zone. Results
 * depend on the order of calls, since taking a state moves the current frontier and so decides
 * whether a later put counts as a regression. The closing test runs whole searches on small timed
 * models and compares the discrete parts reached with those of a reference search.
 */
#include "explore/shared_state_set.h"
#include "explore/storage_state_set.h"
#include "explore/sweep_line_list.h"
#include "foundation/exceptions.h"
#include "list_fixture.h"
#include "pipeline/properties.h"

#include "compiled_model.h"
#include "search_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixture::RecordingSink;
using fixture::upTo;

namespace {

typedef SharedSweepLinePassedWaitingList::Key Key;

/** The fixture's integer value (slot 0) or meta value (slot 1); raises when asked. */
class ValueOf : public TrivialExpression
{
public:
    // With raises set, evaluate throws before it reads the state, so the slot is then irrelevant.
    ValueOf(int slot, bool raises = false) : slot(slot), raises(raises) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        if (raises)
        {
            throw CannotEvaluateExpression("Division by zero", 0, 1);
        }
        return slot == 0 ? state->getIntegers()[0] : state->getMetaVariables()[0];
    }
    const int slot;
    const bool raises;
};

// Serves as a pruning cost: a state with integer value 4 costs 4, which the test can place just
// below or exactly on the bound.
int32_t costOfValue(const SymbolicState* state)
{
    return state->integers.values[0];
}

// Fails while the list is working out whether to prune, that is, in the middle of a put.
int32_t raisingCost(const SymbolicState*)
{
    throw CannotEvaluateExpression("Division by zero", 0, 1);
}

// An empty guard pointer means the measure applies to each state, in contrast to the tests that
// pass a guard expression.
System::ProgressMeasure onInteger() { return {ExpressionPtr(), new ValueOf(0)}; }
System::ProgressMeasure onMeta() { return {ExpressionPtr(), new ValueOf(1)}; }

class SweepLineTest : public fixture::ListTest
{
protected:
    void TearDown() override
    {
        // The list is destroyed before the base fixture is torn down, so it never outlives what
        // the fixture set up for it.
        list.reset();
        ListTest::TearDown();
    }

    /** A list of the measures over a storage (0) or convex-hull (1) set. */
    void make(const std::vector<System::ProgressMeasure>& measures, int setKind = 0, order_t order = ORDER_QUEUE)
    {
        // A second call within one test destroys the previous list and starts afresh with an empty
        // one.
        list.reset(createSweepLinePassedWaitingList(order, setKind, measures));
        // A failed ASSERT leaves just this helper, not the calling test; here it keeps the lines
        // below from using a null list.
        ASSERT_NE(nullptr, list);
        list->setSink(&sink);
        list->setProperty(verifier::SYSTEM, system());
        list->prepare();
    }

    // The cast is unchecked and relies on the list's state set being an AbstractStateSet, which
    // the tests need for getSize, containsState and the key counters.
    AbstractStateSet* set() const { return static_cast<AbstractStateSet*>(list->getStateSet()); }

    bool putWithMeta(uint32_t loc, int32_t value, int32_t meta, const fixture::matrix_t& m)
    {
        std::pair<SymbolicState*, ConstEdgeArray> pair(state(loc, value, m), ConstEdgeArray());
        // The meta value must be written before tryPut, because the measure reads it while the
        // list chooses a frontier.
        pair.first->metas.values[0] = meta;
        return list->tryPut(&pair);
    }

    /** Takes the next waiting state: its integer value, or -1000 when none waits. */
    int32_t take(bool remove = false, int32_t* upper = nullptr)
    {
        SymbolicStateReference* reference = nullptr;
        if (!list->tryGet(&reference))
        {
            // No test stores the value -1000, so it cannot be mistaken for a state.
            return -1000;
        }
        // The state is copied out before the reference is released; the zone and value below are
        // read from the copy, which stays valid even if release removes the stored entry.
        StateGuard s(system()->allocateState());
        reference->writeTo(s.get());
        reference->release(remove);
        if (upper != nullptr)
        {
            // The largest c of the test zones x <= c that equals the state's zone.
            *upper = -1;
            // Tries the bounds 0 to 10: a zone x <= 6 gives 6, while a zone equal to none of them
            // leaves -1. The dimension 2 stands for the reference clock and one real clock.
            for (int32_t c = 0; c <= 10; ++c)
            {
                if (s->zone.exactRelationWithMatrix(upTo(c).data(), 2) == DBM_EQUAL)
                {
                    *upper = c;
                }
            }
        }
        return s->integers.values[0];
    }

    /** The frontiers' first components in sequence order (the head's is minus infinity). */
    std::vector<int32_t> frontierValues() const
    {
        std::vector<int32_t> values;
        for (const SharedSweepLinePassedWaitingList::Frontier& f : list->getFrontiers())
        {
            // Without measures a frontier's value has no components, so 0 is reported instead of
            // reading past the end.
            values.push_back(f.getValue().size() == 0 ? 0 : f.getValue()[0]);
        }
        return values;
    }

    // Declared before the list and therefore destroyed after it, as the list is handed the sink's
    // address.
    RecordingSink sink;
    std::unique_ptr<SharedSweepLinePassedWaitingList> list;
};

const int32_t NEG = PROGRESS_MINUS_INFINITY;

// The values arrive as 0, 2, 1, 2, so frontier 1 has to be inserted between two existing ones and
// the last state has to find frontier 2 again instead of making a second.
TEST_F(SweepLineTest, FrontiersAreMadeInOrderOfValue)
{
    make({onInteger()});
    EXPECT_EQ((std::vector<int32_t>{NEG}), frontierValues());
    EXPECT_TRUE(put(*list, 0, 0, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 2, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_TRUE(put(*list, 1, 2, upTo(5)));   // joins frontier 2
    EXPECT_EQ((std::vector<int32_t>{NEG, 0, 1, 2}), frontierValues());
    EXPECT_EQ(4, list->getSize());
    EXPECT_EQ(4, list->getStatistic(1));
    EXPECT_EQ(4, list->getStatistic(2));
    EXPECT_THROW(list->getStatistic(3), Bug);
    EXPECT_EQ(nullptr, list->enumerate());
    StateGuard probe(state(0, 0, upTo(5)));
    EXPECT_THROW(list->lookup(probe.get()), Bug);

    // Handed out by rising value; exhausted frontiers are swept.
    EXPECT_EQ(0, take());
    EXPECT_EQ(1, take());
    // Moving on to 1 swept frontier 0, but frontier 1 stays listed although it is exhausted: it
    // goes when the next take moves on to 2.
    EXPECT_EQ((std::vector<int32_t>{NEG, 1, 2}), frontierValues());
    EXPECT_EQ(2, take());
    EXPECT_EQ(2, take());
    // The failing take also sweeps the last frontier, which is why just the head is left and the
    // set is empty afterwards.
    EXPECT_EQ(-1000, take());
    EXPECT_EQ((std::vector<int32_t>{NEG}), frontierValues());
    EXPECT_EQ(0, set()->getSize());
    EXPECT_EQ(0u, set()->getLockedKeys());
}

// A regression is a state whose value lies behind the current frontier. It must stay stored for
// good, or a model that keeps falling back could explore it again and again.
TEST_F(SweepLineTest, ARegressionIsPersistentAndTakenAfterTheLaterFrontiers)
{
    make({onInteger()});
    EXPECT_TRUE(put(*list, 0, 1, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 2, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 3, upTo(5)));
    EXPECT_EQ(1, take());
    EXPECT_EQ(2, take());   // frontier 1 swept, 2 current
    EXPECT_EQ((std::vector<int32_t>{NEG, 2, 3}), frontierValues());
    EXPECT_TRUE(put(*list, 1, 1, upTo(5)));   // regression: a new frontier 1 before the current
    EXPECT_EQ((std::vector<int32_t>{NEG, 1, 2, 3}), frontierValues());
    EXPECT_EQ(3, take());
    EXPECT_EQ(1, take());   // after the frontiers from 2 on
    EXPECT_EQ(-1000, take());
    // The regression survives every sweep; the explored states of frontier 1 went.
    EXPECT_EQ(1, set()->getSize());
    StateGuard probe(state(1, 1, upTo(5)));
    EXPECT_TRUE(set()->containsState(probe.get()));
    // The zone x <= 3 lies within the stored x <= 5, so it is refused; x <= 9 below is larger and
    // is accepted in its place.
    EXPECT_FALSE(put(*list, 1, 1, upTo(3)));
    // Removing a persistent state only unlocks it.
    EXPECT_TRUE(put(*list, 1, 1, upTo(9)));
    EXPECT_EQ(1, take(true));
    EXPECT_EQ(1, set()->getSize());
}

// With no values to compare, the states come out in order of arrival, 5, 1, 3, and since no sweep
// happens a repeated state is still recognised at the end.
TEST_F(SweepLineTest, WithoutMeasuresEverythingStaysInTheHead)
{
    make({});
    for (int32_t v : {5, 1, 3})
    {
        EXPECT_TRUE(put(*list, 0, v, upTo(5)));
    }
    EXPECT_EQ(1u, list->getFrontiers().size());
    EXPECT_EQ(5, take());
    EXPECT_EQ(1, take());
    EXPECT_EQ(3, take());
    EXPECT_EQ(-1000, take());
    EXPECT_EQ(3, set()->getSize());   // nothing swept
    EXPECT_FALSE(put(*list, 0, 1, upTo(5)));
}

TEST_F(SweepLineTest, AFalseGuardJoinsTheHeadFrontier)
{
    // Guard and measure both the integer value: 0 makes the guard false.
    make({{new ValueOf(0), new ValueOf(0)}});
    EXPECT_TRUE(put(*list, 0, 0, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 4, upTo(5)));
    EXPECT_EQ((std::vector<int32_t>{NEG, 4}), frontierValues());
    EXPECT_EQ(1, list->getFrontiers().front().getSize());
    EXPECT_EQ(0, take());
    EXPECT_EQ(4, take());
    // An unsupported set kind yields null instead of a list, the case that make() asserts against.
    EXPECT_EQ(nullptr, createSweepLinePassedWaitingList(ORDER_QUEUE, 2, {onMeta()}));
}

TEST_F(SweepLineTest, ValuesBelowMinusInfinityJoinTheHead)
{
    // The meta value stands for a measure value below minus infinity; were
    // it a regression from the head, no frontier would be found before it.
    make({onMeta()});
    EXPECT_TRUE(putWithMeta(0, 1, -2147483647, upTo(5)));
    EXPECT_TRUE(putWithMeta(0, 2, -1073741824, upTo(5)));
    EXPECT_EQ(1u, list->getFrontiers().size());
    EXPECT_EQ(1, take());
    EXPECT_EQ(2, take());
    EXPECT_EQ(-1000, take());
}

// The hull of x <= 2 and x <= 6 is x <= 6. The stored entry grows although it was already
// explored, so it has to wait again or the part between 2 and 6 would be missed.
TEST_F(SweepLineTest, AReplacedExploredEntryOfTheSameFrontierIsQueuedAgain)
{
    make({onInteger()}, 1);   // convex hull: the entry absorbs the state
    EXPECT_TRUE(put(*list, 0, 1, upTo(2)));
    int32_t upper = 0;
    EXPECT_EQ(1, take(false, &upper));
    EXPECT_EQ(2, upper);
    EXPECT_TRUE(put(*list, 0, 1, upTo(6)));
    EXPECT_EQ(1, take(false, &upper));
    EXPECT_EQ(6, upper);
    EXPECT_EQ(-1000, take());
}

TEST_F(SweepLineTest, ALargerZoneAfterItsSmallerOneWasExploredIsExploredUnderReuseKeys)
{
    make({onInteger()});
    const bool on = true;
    list->setProperty(verifier::REUSE_KEYS, &on);
    // The list accepts the property but does not switch it on in its state set.
    EXPECT_FALSE(set()->getReuseKeys());
    EXPECT_TRUE(put(*list, 0, 1, upTo(2)));
    EXPECT_EQ(1, take());
    EXPECT_TRUE(put(*list, 0, 1, upTo(6)));
    int32_t upper = 0;
    EXPECT_EQ(1, take(false, &upper));
    EXPECT_EQ(6, upper);
    EXPECT_EQ(-1000, take());
    EXPECT_EQ(0u, set()->getLockedKeys());
}

// When the second state arrives, frontier 3 is current and the head's value lies behind it. The
// state is thus a regression, yet it merges with an entry that belongs to frontier 3.
TEST_F(SweepLineTest, AHeadValuedRegressionMergedByTheConvexHullIsExplored)
{
    // The measure reads the meta value, which the discrete part leaves out:
    // both states share one convex-hull entry under different values.
    make({{new ValueOf(1), new ValueOf(1)}}, 1);
    EXPECT_TRUE(putWithMeta(0, 1, 3, upTo(2)));   // value 3
    int32_t upper = 0;
    EXPECT_EQ(1, take(false, &upper));
    EXPECT_TRUE(putWithMeta(0, 1, 0, upTo(6)));   // guard false: the head's value
    EXPECT_EQ(2u, list->getFrontiers().size()) << "one frontier per value";
    EXPECT_EQ(1, take(false, &upper));
    EXPECT_EQ(6, upper) << "the merged entry is explored again";
    EXPECT_EQ(-1000, take());
}

// Once a search has run dry there is no current frontier, so 0 is not a regression although 2 was
// explored before. If it were one, it would come after 3 instead of first.
TEST_F(SweepLineTest, ASecondSearchOnTheReusedList)
{
    make({onInteger()});
    EXPECT_TRUE(put(*list, 0, 2, upTo(5)));
    EXPECT_EQ(2, take());
    EXPECT_EQ(-1000, take());
    EXPECT_EQ(nullptr, list->getCurrentFrontier());
    EXPECT_TRUE(put(*list, 1, 0, upTo(5)));
    EXPECT_TRUE(put(*list, 1, 3, upTo(5)));
    EXPECT_EQ(0, take());
    EXPECT_EQ(3, take());
    EXPECT_EQ(-1000, take());
    list->clear();
    EXPECT_EQ(0u, set()->getLockedKeys());
}

TEST_F(SweepLineTest, RaisingMeasuresAndPruningLeakNoState)
{
    make({{ExpressionPtr(), new ValueOf(0, true)}});
    EXPECT_THROW(put(*list, 0, 1, upTo(5)), CannotEvaluateExpression);
    // The measure failed before anything was stored, so the set must still be empty.
    EXPECT_EQ(0, set()->getSize());
    make({onInteger()});
    list->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&raisingCost));
    const int32_t bound = 5;
    list->setProperty(verifier::MINCOST, &bound);
    EXPECT_THROW(put(*list, 0, 1, upTo(5)), CannotEvaluateExpression);
    list->setProperty(verifier::PRUNING, reinterpret_cast<const void*>(&costOfValue));
    // A cost equal to the bound 5 is pruned; 4 is the largest integer cost that passes.
    EXPECT_FALSE(put(*list, 0, 5, upTo(5)));
    EXPECT_TRUE(put(*list, 0, 4, upTo(5)));
    EXPECT_EQ(4, take());
}

class Records : public StatisticsCollector
{
public:
    void addStatistic(const statistic_t& statistic) override { records.push_back(statistic); }
    // Clears the records whichever provider is named, which suffices as one list reports here.
    void removeProvider(const StatisticsProvider*) override { records.clear(); }
    std::vector<statistic_t> records;
};

int32_t negatedValue(const SymbolicState* state)
{
    return -state->integers.values[0];
}

TEST_F(SweepLineTest, StatisticsAndAPriorityFunctionReachEveryFrontier)
{
    // Built by hand because make() prepares at once, while here the priority function and the
    // collector are set before prepare().
    list.reset(createSweepLinePassedWaitingList(ORDER_PRIORITY, 0, {onMeta()}));
    list->setSink(&sink);
    list->setProperty(verifier::SYSTEM, system());
    list->setProperty(verifier::PRIORITYFUNCTION, reinterpret_cast<const void*>(&negatedValue));
    base::Pointer<Records> records(new Records());
    list->setProperty(verifier::STATISTICS, records.getPointer());
    list->prepare();
    ASSERT_EQ(2u, records->records.size());
    EXPECT_EQ("Size", records->records[0].name);
    EXPECT_EQ(1, records->records[0].id);
    EXPECT_EQ("Load", records->records[1].name);
    EXPECT_EQ(2, records->records[1].id);
    EXPECT_EQ("Passed/Waiting set", records->records[1].group);
    // Frontier 2 is made after the key was sent: it orders by the function too.
    EXPECT_TRUE(putWithMeta(0, 1, 2, upTo(5)));
    EXPECT_TRUE(putWithMeta(0, 3, 2, upTo(5)));
    EXPECT_TRUE(putWithMeta(0, 2, 2, upTo(5)));
    // Priorities are -1, -3 and -2 for the values 1, 3 and 2; the smallest comes first, giving 3,
    // 2, 1 within the one frontier of meta value 2.
    EXPECT_EQ(3, take());
    EXPECT_EQ(2, take());
    EXPECT_EQ(1, take());
    list.reset();
    EXPECT_TRUE(records->records.empty()) << "withdrawn at destruction";
}

// --- whole searches against the simple list ---------------------------------

struct ProgressModel
{
    const char* name;
    std::string text;
};

std::string roundModel(const std::string& counters, const std::string& guard, const std::string& bump,
                       const std::string& progress)
{
    // Each process cycles between A and B, and the return edge carries the given guard and bump.
    // The guard keeps the search finite: with r < R the counter stops at 3 and the processes then
    // stay in B.
    return "const int R = 3;\n" + counters +
           "process P(const int[0,1] id) {\n"
           "  clock x;\n"
           "  state A { x <= 2 }, B;\n"
           "  init A;\n"
           "  trans A -> B { guard x >= 1; assign x = 0; },\n"
           "        B -> A { guard " + guard + "; assign x = 0, " + bump + "; };\n"
           "}\n"
           "P0 = P(0); P1 = P(1);\nsystem P0, P1;\n" + progress;
}

std::vector<ProgressModel> progressModels()
{
    // For r = 0, 1, 2, 3 the plain counter always rises, the guarded one leaves 0 and 1 to the
    // head, and r % 2 gives 0, 1, 0, 1 and so falls back at r = 2. The last model gives each
    // process its own counter, for values of two components.
    return {
        {"round counter", roundModel("int[0,R] r = 0;\n", "r < R", "r = r + 1", "progress { r; }\n")},
        {"guarded", roundModel("int[0,R] r = 0;\n", "r < R", "r = r + 1", "progress { r > 1 : r; }\n")},
        {"regression", roundModel("int[0,R] r = 0;\n", "r < R", "r = r + 1", "progress { r % 2; }\n")},
        {"two measures", roundModel("int[0,R] r[2];\n", "r[id] < R", "r[id] = r[id] + 1",
                                    "progress { r[0]; r[1]; }\n")},
    };
}

TEST(SweepLineSearch, ReachesWhatTheSimpleListReaches)
{
    // Representations: 0 matrices, 1 compact zones, 3 convex hull.
    struct Representation
    {
        int setKind;
        bool compact;
    };
    const Representation representations[] = {{0, false}, {0, true}, {1, false}};
    for (const ProgressModel& model : progressModels())
    {
        harness::CompiledModel compiled(model.text);
        // Without measures the list would keep everything in the head and the comparison would say
        // nothing about sweeping.
        ASSERT_FALSE(compiled.system->progressMeasures.empty()) << model.name;
        const std::vector<System::ProgressMeasure> measures = compiled.system->progressMeasures;
        harness::Options exact;
        exact.recordParts = true;
        // One bound per clock: 0 for the reference clock, then 2 for the clock of each process,
        // the largest constant that x is compared with.
        exact.maxBounds = {0, 2, 2};
        const harness::Counts reference = harness::search(compiled.system.getPointer(), exact);
        for (const Representation& r : representations)
        {
            for (order_t order : {ORDER_QUEUE, ORDER_STACK})
            {
                harness::Options o = exact;
                o.order = order;
                o.setKind = r.setKind;
                o.compact = r.compact;
                // Key reuse is tied to the queue order, so both settings are covered without
                // another loop.
                o.reuseKeys = order == ORDER_QUEUE;
                // Captures the loop variables by reference, so it may be called only during this
                // iteration, as the search below does.
                o.makeList = [&]() { return createSweepLinePassedWaitingList(order, r.setKind, measures); };
                // These casts are unchecked and hold because makeList above creates exactly this
                // list type; the two must change together.
                o.lockedKeysOf = [](PassedWaitingList* list) {
                    return static_cast<AbstractStateSet*>(
                               static_cast<SharedSweepLinePassedWaitingList*>(list)->getStateSet())
                        ->getLockedKeys();
                };
                const harness::Counts counts = harness::search(compiled.system.getPointer(), o);
                const std::string what = std::string(model.name) + " set " + std::to_string(r.setKind) +
                                         " compact " + std::to_string(r.compact) + " order " +
                                         std::to_string(order);
                if (r.setKind == 0)
                {
                    // Set kind 0 keeps zones exact, so sweeping may neither lose nor add a
                    // discrete part.
                    EXPECT_EQ(reference.parts, counts.parts) << what;
                }
                else
                {
                    // Over-approximation: at least every exactly reachable part.
                    for (const std::vector<int32_t>& part : reference.parts)
                    {
                        EXPECT_EQ(1u, counts.parts.count(part)) << what;
                    }
                }
                EXPECT_EQ(0u, counts.lockedKeys) << what;
                // Checked after each search, so that a state not given back is reported with the
                // model, set kind and order that caused it.
                EXPECT_TRUE(compiled.allStatesBack()) << what;
            }
        }
    }
}

}  // namespace
