/*
 * Checks edges and null-terminated edge arrays on objects built by hand. Guards and listings are
 * tried on single edges; arrays are then compared, and interned so that equal contents share one
 * address. The arrays hold plain pointers, so the tests keep their edges alive in smart pointers
 * meanwhile. The table of interned arrays may already hold entries when a test starts, which is
 * why growth is measured from a count taken first.
 */
#include "model/edge.h"

#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model_test_state.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

namespace
{
    /** Edges enough for the interning tests; they are never linked. */
    std::vector<EdgePtr> makeEdges(size_t n)
    {
        std::vector<EdgePtr> edges;
        for (size_t k = 0; k < n; ++k)
        {
            edges.push_back(new Edge());
        }
        return edges;
    }

    /** A separately built, terminated array of the given edges. */
    std::vector<Edge*> terminated(const std::vector<Edge*>& entries)
    {
        // The copy has its own buffer, so a match in the interning table must come from the
        // contents, not the address.
        std::vector<Edge*> array(entries);
        array.push_back(nullptr);
        return array;
    }
}

TEST(EdgeTest, DefinedValuesAfterConstruction)
{
    Edge e;
    EXPECT_EQ(-1, e.index);
    EXPECT_TRUE(e.controllable);
    EXPECT_EQ(nullptr, e.source);
    EXPECT_EQ(nullptr, e.target);
    EXPECT_EQ(nullptr, e.process);
    EXPECT_TRUE(e.sync.isNull() && e.guard.isNull() && e.clockGuard.isNull() && e.update.isNull());
    EXPECT_TRUE(e.guardText.empty() && e.syncText.empty() && e.updateText.empty());
    EXPECT_TRUE(e.syncValues.empty() && e.writtenClocks.empty() && e.writtenIntegers.empty());
}

TEST(EdgeTest, GuardsTestAndNarrow)
{
    resetRegistries(2);
    EdgePtr e = new Edge();
    const ExpressionPtr clock =
        new ClockExpr(Constraint(new Constant(1), new Constant(0), new Constant(3), 0, {1}, {0}, 3, 3));
    e->setGuard(new Constant(1), clock, "x <= 3");
    FedState state(2);
    // Only the integer guard is asked here, so the zone stays untouched; narrowing it is left to
    // applyClockGuard().
    EXPECT_TRUE(e->isEnabled(&state));
    EXPECT_EQ(0, state.tightenCalls);
    EXPECT_TRUE(e->applyClockGuard(&state));
    EXPECT_EQ(1, state.tightenCalls);
    EXPECT_EQ(dbm_bound(3, false), state.zone.head()->matrix(1, 0));
    e->setGuard(new Constant(0), clock, "false");
    EXPECT_FALSE(e->isEnabled(&state));
    EXPECT_EQ("false", e->guardText);
}

TEST(EdgeTest, IdentifierAndListings)
{
    LocationTable table(2);
    Location* a = table.addLocation(2, 0, "A", false, false);
    Location* b = table.addLocation(2, 1, "B", false, false);
    ProcessPtr p = new Process(2, "P");
    p->id = 2;
    EdgePtr e = new Edge();
    e->source = a;
    e->target = b;
    e->index = 4;
    e->setProcess(p.getPointer());
    e->setGuard(new Constant(1), new Constant(1), "g");
    e->setSync(new Constant(0), {}, "tau");
    e->setUpdate(nullptr, "u");

    std::ostringstream id;
    e->writeEdgeId(id);
    // The index is written one higher than it is stored: 4 becomes 5.
    EXPECT_EQ("2 5\n", id.str());

    std::ostringstream debug;
    e->printDebug(debug, 2);
    // The indent of 2 gives two tabs before the edge and again before its labels; no line end is
    // added, unlike in printEdgeArray().
    EXPECT_EQ("\t\tP.A->P.B { \t\tg, tau, u }", debug.str());

    Edge* entries[] = {e.getPointer(), e.getPointer(), nullptr};
    std::ostringstream array;
    printEdgeArray(array, ConstEdgeArray(entries));
    EXPECT_EQ("P.A->P.B { g, tau, u }\nP.A->P.B { g, tau, u }\n", array.str());

    try
    {
        e->print();
        FAIL() << "no error";
    }
    catch (const Bug& bug)
    {
        EXPECT_STREQ("Edge::print() should NOT be used !!", bug.what());
    }
}

TEST(EdgeArrayTest, LengthEqualityAndControllability)
{
    const std::vector<EdgePtr> edges = makeEdges(3);
    Edge* e0 = edges[0].getPointer();
    Edge* e1 = edges[1].getPointer();
    const ConstEdgeArray empty;
    // The terminator counts, so an empty array has length 1 and a pair has 3.
    EXPECT_EQ(1u, empty.length());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.allControllable());

    Edge* pair[] = {e0, e1, nullptr};
    Edge* samePair[] = {e0, e1, nullptr};
    Edge* reversed[] = {e1, e0, nullptr};
    Edge* prefix[] = {e0, nullptr, e1, nullptr};
    const ConstEdgeArray a(pair);
    EXPECT_EQ(3u, a.length());
    EXPECT_TRUE(a == ConstEdgeArray(samePair));
    EXPECT_FALSE(a == ConstEdgeArray(reversed));
    EXPECT_FALSE(a == ConstEdgeArray(prefix));
    EXPECT_TRUE(ConstEdgeArray(prefix) == ConstEdgeArray(prefix + 0));
    Edge* onlyE0[] = {e0, nullptr};
    EXPECT_TRUE(ConstEdgeArray(prefix) == ConstEdgeArray(onlyE0));  // entries after the terminator do not count
    EXPECT_FALSE(empty == a);

    // An array compared with itself is not read: this one has no terminator.
    Edge* unterminated[] = {e0, e1};
    EXPECT_TRUE(ConstEdgeArray(unterminated) == ConstEdgeArray(unterminated));

    EXPECT_TRUE(a.allControllable());
    // The array refers to the edges rather than copying them, so a change made after it was built
    // shows; one uncontrollable edge is enough.
    edges[1]->controllable = false;
    EXPECT_FALSE(a.allControllable());
}

TEST(EdgeArrayTest, RandomArraysInternToOneCopyExactlyWhenEqual)
{
    const std::vector<EdgePtr> edges = makeEdges(6);
    std::mt19937 random(15);
    std::map<std::vector<Edge*>, Edge* const*> seen;
    for (int round = 0; round < 3000; ++round)
    {
        // One to four entries from 6 edges, repeats included, allow 6 + 36 + 216 + 1296 = 1554
        // arrays, so 3000 rounds must meet some of them again.
        std::vector<Edge*> entries(1 + random() % 4);
        for (Edge*& e : entries)
        {
            e = edges[random() % 6].getPointer();
        }
        const std::vector<Edge*> input = terminated(entries);
        const ConstEdgeArray interned = internEdgeArray(ConstEdgeArray(input.data()));
        // The input buffer dies with the round, so the table must keep a copy of its own.
        ASSERT_NE(input.data(), interned.getEdges());
        ASSERT_EQ(input.size(), interned.length()) << round;
        ASSERT_TRUE(interned == ConstEdgeArray(input.data())) << round;
        // emplace() keeps the address from the first round with these entries and ignores a later
        // one, so the check below compares with that first address.
        auto found = seen.emplace(entries, interned.getEdges());
        // The same address exactly for equal entries: a new one for every new array.
        ASSERT_EQ(found.first->second, interned.getEdges()) << round;
    }
    // The loop showed one address per content; finding as many addresses as contents shows that no
    // two contents share one.
    std::set<Edge* const*> addresses;
    for (const auto& entry : seen)
    {
        addresses.insert(entry.second);
    }
    EXPECT_EQ(seen.size(), addresses.size());
    // Interning an interned array gives it back.
    const ConstEdgeArray some(seen.begin()->second);
    EXPECT_EQ(some.getEdges(), internEdgeArray(some).getEdges());
}

TEST(EdgeArrayTest, InternedArraysSurviveTheTableDoubling)
{
    const std::vector<EdgePtr> edges = makeEdges(100);
    std::vector<std::pair<std::vector<Edge*>, Edge* const*>> kept;
    const uint32_t before = internedEdgeArrayCount();
    for (size_t a = 0; a < 100; ++a)
    {
        for (size_t b = 0; b < 100; ++b)
        {
            std::vector<Edge*> input = terminated({edges[a].getPointer(), edges[b].getPointer()});
            kept.emplace_back(input, internEdgeArray(ConstEdgeArray(input.data())).getEdges());
        }
    }
    // An upper limit, since a pair that the table already held adds nothing.
    EXPECT_LE(internedEdgeArrayCount() - before, 10000u);
    EXPECT_GT(internedEdgeArrayCount(), 8192u);  // past the first doubling of 4096 buckets
    for (const auto& k : kept)
    {
        // Growth may rearrange the table but not move the arrays: addresses handed out before it
        // must stay readable, and a new lookup must find them again.
        ASSERT_TRUE(ConstEdgeArray(k.second) == ConstEdgeArray(k.first.data()));
        ASSERT_EQ(k.second, internEdgeArray(ConstEdgeArray(k.first.data())).getEdges());
    }
}
