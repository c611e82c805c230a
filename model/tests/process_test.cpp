/*
 * Checks what a process makes of its edges: after finalise it has edge lists by location, urgent
 * lists, channel bits and loop-entry marks, and incomplete input has raised a Bug. Automaton
 * builds a process from small integer specs, and a test then calls finalise before it looks at the
 * results. Loop entries on random graphs are compared with referenceSearch, a recursive search
 * over the same outgoing lists. The registries are global, so the tests that build an Automaton
 * start with resetRegistries.
 */
#include "model/process.h"

#include "foundation/exceptions.h"
#include "model_test_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <sstream>

namespace
{
    /** One process over its own location table, edges given as (source, target, sync values). */
    struct Automaton
    {
        // An edge between two location numbers. In sync a positive value is a send on that channel
        // and its negation a receive; an empty set means no synchronisation.
        struct EdgeSpec
        {
            int source;
            int target;
            std::set<int32_t> sync;
        };

        Automaton(int locations, const std::vector<EdgeSpec>& specs, int initial = 0)
            : table(new LocationTable(locations)), process(new Process(uint32_t(locations), "P"))
        {
            for (int k = 0; k < locations; ++k)
            {
                process->setLocation(k, table->addLocation(0, k, "L" + std::to_string(k), false, false));
            }
            // The setLocation calls have to come first, as the slots hold null until then.
            process->initial = process->locations[size_t(initial)];
            std::vector<EdgePtr> edges;
            for (const EdgeSpec& s : specs)
            {
                EdgePtr e = new Edge();
                e->source = process->locations[size_t(s.source)];
                e->target = process->locations[size_t(s.target)];
                e->index = int32_t(edges.size());
                // The expression is a constant, the smallest value of the set, or 0 for an empty
                // one: {-1, 3} gives -1.
                e->setSync(new Constant(s.sync.empty() ? 0 : *s.sync.begin()), s.sync, "");
                edges.push_back(e);
            }
            process->setEdges(edges);
        }

        Location& at(int k) { return *process->locations[size_t(k)]; }
        Edge* edge(int k) { return process->edges[size_t(k)].getPointer(); }

        std::vector<bool> marks()
        {
            std::vector<bool> result;
            for (Location* l : process->locations)
            {
                result.push_back(l->loopEntry);
            }
            return result;
        }

        // Declared before process, so it is destroyed after it and the location pointers held by
        // the process stay valid until then.
        std::unique_ptr<LocationTable> table;
        ProcessPtr process;
    };

    /** The recursive search the explicit-stack one must follow. */
    void referenceSearch(Process& p, int k, std::vector<int>& colour, std::vector<bool>& marks)
    {
        // Colours: 0 not seen yet, 1 on the path being searched, 2 finished. What cannot be
        // reached from the first k keeps 0 and gets no mark.
        colour[size_t(k)] = 1;
        for (const EdgePtr& e : p.outgoing[size_t(k)])
        {
            const int t = e->target->localIndex;
            if (colour[size_t(t)] == 0)
            {
                referenceSearch(p, t, colour, marks);
            }
            else if (colour[size_t(t)] == 1)
            {
                // The edge leads back to a location still on the path, so it closes a loop. On 0
                // -> 1 -> 2 -> 0 the last edge finds 0 with colour 1 and marks it.
                marks[size_t(t)] = true;
            }
        }
        // Without this a second way into a finished location, such as 2 -> 3 in the diamond case
        // below, would pass for a loop.
        colour[size_t(k)] = 2;
    }

    std::vector<Edge*> raw(const std::vector<EdgePtr>& edges)
    {
        std::vector<Edge*> result;
        for (const EdgePtr& e : edges)
        {
            result.push_back(e.getPointer());
        }
        return result;
    }
}

TEST(ProcessTest, DefinedValuesAfterConstruction)
{
    Process p(3, "P");
    EXPECT_EQ(3u, p.locations.size());
    EXPECT_EQ(3u, p.outgoing.size());
    EXPECT_EQ(3u, p.incoming.size());
    EXPECT_EQ(nullptr, p.initial);
    EXPECT_EQ(nullptr, p.locations[2]);
    EXPECT_EQ(-1, p.id);
    EXPECT_TRUE(p.edges.empty() && p.templateName.empty() && p.parameters.empty());
    EXPECT_EQ("P", p.name);
}

TEST(ProcessTest, LoopEntryExamples)
{
    resetRegistries(1);
    struct Case
    {
        const char* what;
        int locations;
        std::vector<Automaton::EdgeSpec> edges;
        std::vector<bool> marks;
    };
    // marks[k] belongs to location k. In the last case the cycle 1 -> 2 -> 1 stays unmarked,
    // because the search starts at 0 and does not get there.
    const Case cases[] = {
        {"self-loop on the initial location", 1, {{0, 0, {}}}, {true}},
        {"chain without a way back", 3, {{0, 1, {}}, {1, 2, {}}}, {false, false, false}},
        {"cycle back to the start", 3, {{0, 1, {}}, {1, 2, {}}, {2, 0, {}}}, {true, false, false}},
        {"diamond: a finished location is no loop entry", 4, {{0, 1, {}}, {0, 2, {}}, {1, 3, {}}, {2, 3, {}}},
         {false, false, false, false}},
        {"cycle in an unreachable part", 3, {{0, 0, {}}, {1, 2, {}}, {2, 1, {}}}, {true, false, false}},
    };
    for (const Case& c : cases)
    {
        Automaton a(c.locations, c.edges);
        a.process->finalise();
        EXPECT_EQ(c.marks, a.marks()) << c.what;
    }
}

TEST(ProcessTest, LoopEntriesFollowTheRecursiveSearchOnRandomGraphs)
{
    resetRegistries(1);
    std::mt19937 random(106);
    for (int round = 0; round < 500; ++round)
    {
        const int n = 1 + int(random() % 12);
        // 0 to 2n edges, so that some graphs have unreachable parts and others several loops;
        // self-loops and parallel edges can occur.
        const int m = int(random() % (2 * n + 1));
        std::vector<Automaton::EdgeSpec> specs;
        for (int k = 0; k < m; ++k)
        {
            specs.push_back({int(random() % n), int(random() % n), {}});
        }
        const int initial = int(random() % n);
        Automaton a(n, specs, initial);
        a.process->finalise();
        std::vector<int> colour(size_t(n), 0);
        std::vector<bool> expected(size_t(n), false);
        // Starts at the same initial location, since the marks depend on where the search begins:
        // in a simple cycle it is the first location met that is marked.
        referenceSearch(*a.process, initial, colour, expected);
        ASSERT_EQ(expected, a.marks()) << "round " << round;
    }
}

TEST(ProcessTest, LongChainClosedByOneBackEdge)
{
    resetRegistries(1);
    // Long enough that a search with one nested call per location would go about 200000 calls
    // deep, so the recursive reference is not used here.
    const int n = 200000;
    std::vector<Automaton::EdgeSpec> specs;
    for (int k = 0; k + 1 < n; ++k)
    {
        specs.push_back({k, k + 1, {}});
    }
    // Back to 1 rather than 0, so a search that just marks its start is caught.
    specs.push_back({n - 1, 1, {}});
    Automaton a(n, specs);
    a.process->finalise();
    // Taken once: calling marks() in the loop would build 200000 elements for each of the 200000
    // checks.
    const std::vector<bool> marks = a.marks();
    for (int k = 0; k < n; ++k)
    {
        ASSERT_EQ(k == 1, marks[size_t(k)]) << k;
    }
}

TEST(ProcessTest, EdgeListsByLocationKeepTheEdgeOrder)
{
    resetRegistries(1);
    // Edges 0 and 3 are parallel and both must be kept. Edge 4 is a self-loop, so it belongs to
    // both lists of location 2.
    Automaton a(3, {{0, 1, {}}, {1, 0, {}}, {0, 2, {}}, {0, 1, {}}, {2, 2, {}}});
    a.process->finalise();
    EXPECT_EQ((std::vector<Edge*>{a.edge(0), a.edge(2), a.edge(3)}), raw(a.process->outgoing[0]));
    EXPECT_EQ((std::vector<Edge*>{a.edge(1)}), raw(a.process->outgoing[1]));
    EXPECT_EQ((std::vector<Edge*>{a.edge(4)}), raw(a.process->outgoing[2]));
    EXPECT_EQ((std::vector<Edge*>{a.edge(1)}), raw(a.process->incoming[0]));
    EXPECT_EQ((std::vector<Edge*>{a.edge(0), a.edge(3)}), raw(a.process->incoming[1]));
    EXPECT_EQ((std::vector<Edge*>{a.edge(2), a.edge(4)}), raw(a.process->incoming[2]));
    for (const EdgePtr& e : a.process->edges)
    {
        EXPECT_EQ(a.process.getPointer(), e->process);
    }
}

TEST(ProcessTest, UrgentListsAndChannelBits)
{
    resetRegistries(1);
    const int32_t plain = addChannel(false, false, "plain");
    const int32_t urgent = addChannel(true, false, "urgent");
    const int32_t urgentBroadcast = addChannel(true, true, "ub");
    const int32_t broadcast = addChannel(false, true, "b");
    struct Case
    {
        const char* what;
        std::set<int32_t> sync;
        bool inUrgentEdges;
        bool inBroadcastSends;
        std::vector<int32_t> channelBits;  // values whose bits are set in `channels`
        std::vector<int32_t> urgentBits;   // and in `urgentChannels`
    };
    // Broadcast channels set no bits in any of these cases. The mixed sets settle the choice of
    // list: {urgent, urgentBroadcast} goes to the broadcast sends alone, {-plain, urgentBroadcast}
    // to neither list, {plain, urgent} to the urgent edges.
    const Case cases[] = {
        {"no synchronisation", {}, false, false, {}, {}},
        {"plain send", {plain}, false, false, {plain}, {}},
        {"urgent send", {urgent}, true, false, {urgent}, {urgent}},
        {"urgent receive", {-urgent}, true, false, {-urgent}, {-urgent}},
        {"urgent broadcast send", {urgentBroadcast}, false, true, {}, {}},
        {"urgent broadcast receive", {-urgentBroadcast}, false, false, {}, {}},
        {"plain broadcast send", {broadcast}, false, false, {}, {}},
        {"send on either urgent channel", {urgent, urgentBroadcast}, false, true, {urgent}, {urgent}},
        {"send or receive, one urgent broadcast", {-plain, urgentBroadcast}, false, false, {-plain}, {}},
        {"plain or urgent", {plain, urgent}, true, false, {plain, urgent}, {urgent}},
    };
    for (const Case& c : cases)
    {
        Automaton a(2, {{0, 1, c.sync}});
        a.process->finalise();
        a.process->finalise();  // rebuilt from scratch: a second call changes nothing
        Location& source = a.at(0);
        EXPECT_EQ(c.inUrgentEdges ? 1u : 0u, source.urgentEdges.size()) << c.what;
        EXPECT_EQ(c.inBroadcastSends ? 1u : 0u, source.urgentBroadcastSends.size()) << c.what;
        ChannelBits expected;
        expected.reset(4);
        for (int32_t v : c.channelBits)
        {
            expected.set(v);
        }
        EXPECT_EQ(expected.send, source.channels.send) << c.what;
        EXPECT_EQ(expected.receive, source.channels.receive) << c.what;
        ChannelBits expectedUrgent;
        expectedUrgent.reset(4);
        for (int32_t v : c.urgentBits)
        {
            expectedUrgent.set(v);
        }
        EXPECT_EQ(expectedUrgent.send, source.urgentChannels.send) << c.what;
        EXPECT_EQ(expectedUrgent.receive, source.urgentChannels.receive) << c.what;
        // Location 1 has no outgoing edge; the edge that enters it must not leave bits there.
        EXPECT_FALSE(Location::anyChannel(a.at(1).channels)) << c.what;
        // Would be 2 if the second finalise appended to the list.
        EXPECT_EQ(1u, a.process->outgoing[0].size()) << c.what;
    }
}

TEST(ProcessTest, SynchronisingOnAnUnknownChannelIsABug)
{
    resetRegistries(1);
    addChannel(false, false, "c");
    // One channel is registered, so 2 and -2 name none. INT32_MIN has no positive counterpart in
    // 32 bits, so negating it to find the channel number would overflow.
    for (int32_t v : {2, -2, INT32_MIN})
    {
        Automaton a(1, {{0, 0, {v}}});
        EXPECT_THROW(a.process->finalise(), Bug) << v;
    }
}

TEST(ProcessTest, VisitingAndDebugListing)
{
    resetRegistries(1);
    Automaton a(2, {{0, 1, {}}, {1, 1, {}}});
    a.process->finalise();
    struct Order : ModelVisitor
    {
        void visitProcess(Process* p) override { seen += "P:" + p->name + " "; }
        void visitLocation(Location* l) override { seen += l->name + " "; }
        void visitEdge(Edge* e) override { seen += "e" + std::to_string(e->index) + " "; }
        std::string seen;
    } order;
    a.process->accept(order);
    EXPECT_EQ("L0 L1 e0 e1 P:P ", order.seen);

    a.at(0).setInvariant(new Constant(1), "x<=2");
    for (const EdgePtr& e : a.process->edges)
    {
        e->setGuard(new Constant(1), new Constant(1), "g");
        e->syncText = "tau";
        e->updateText = "1";
    }
    std::ostringstream out;
    a.process->printDebug(out);
    // L0 has no loop and is printed bare; L1 has the self-loop and is printed as +L1+. The texts
    // set above are shown, not the expressions they came with.
    EXPECT_EQ("Process: P\n  Process with 2 states.\nStates:\n"
              "  L0 { x<=2}\n\n"
              "  +L1+ { }\n\n"
              "Edges: \n"
              "  P.L0->P.L1 { g, tau, 1 }\n"
              "  P.L1->P.L1 { g, tau, 1 }\n"
              "\n",
              out.str());
}

TEST(ProcessTest, UnsetLocationsAndUnlinkedEdgesAreBugs)
{
    resetRegistries(1);
    Process missing(2, "P");
    LocationTable table(1);
    missing.setLocation(0, table.addLocation(0, 0, "L0", false, false));
    // Slot 1 was left null.
    EXPECT_THROW(missing.finalise(), Bug);

    Automaton a(1, {{0, 0, {}}});
    // Cut after setEdges has taken the edge, so finalise itself must notice.
    a.edge(0)->target = nullptr;
    EXPECT_THROW(a.process->finalise(), Bug);
}
