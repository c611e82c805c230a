/*
 * Checks that PriorityFilter hands on the transitions of a state that priority leaves enabled,
 * with the zone narrowed where needed. A small model supplies named edges; transitions go in one
 * by one as pairs of state and edge array, and an array that starts with null ends the state. A
 * sink behind the filter writes down what arrives and releases it, since a state belongs to the
 * sink once handed on. The tests compare those lines, or points of the zones, with the expected
 * ones, and ask the model whether its states have come back, also after exceptions.
 */
#include "explore/priority_filter.h"
#include "explore/transition_filter.h"

#include "filter_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
    using ftest::Model;
    using ftest::Pair;
    using ftest::constant;
    using ftest::lower;
    using ftest::upper;

    /** Records "edges: zone" of every state handed on, "(own)" for the fed state itself, and releases it. */
    struct Recorder : pipeline::Sink<Pair>
    {
        explicit Recorder(const Model& model) : model(model) {}

        // The state is released once its zone and address have been read, and before the throw
        // below. A failing call has therefore still taken its state over, and the filter must not
        // release that one again.
        bool tryPut(Pair* pair) override
        {
            std::string line = model.name(pair->second) + ":";
            const std::string zone = ftest::zoneText(pair->first->zone);
            line += zone.empty() ? "" : " " + zone;
            if (pair->first == own)
            {
                line += " (own)";
            }
            lines.push_back(line);
            pair->first->releaseState();
            // A line was added just above, so the size is at least 1 here and a throwAt of 0
            // cannot match.
            if (lines.size() == throwAt)
            {
                throw RuntimeError("sink failure");
            }
            return false;  // ignored by the filter
        }

        const Model& model;
        const SymbolicState* own = nullptr;
        std::vector<std::string> lines;
        size_t throwAt = 0;  // fail after that many items; 0 never
    };

    /** Feeds the transitions named (labels joined by "+") and then the end marker, with one state. */
    std::vector<std::string> feed(PriorityFilter& filter, Recorder& recorder, const Model& model,
                                  const std::vector<std::string>& transitions, SymbolicState* state)
    {
        recorder.lines.clear();
        recorder.own = state;
        for (const std::string& t : transitions)
        {
            // This array lives for one round of the loop, but a transition may be handed on as
            // late as the end marker, so the filter must not rely on the pointer after tryPut
            // returns.
            std::vector<Edge*> edges;
            size_t begin = 0;
            while (true)
            {
                // For "s2+r0" the first find returns 2 and substr takes "s2"; begin moves to 3,
                // the next find returns npos, and npos as a length takes the rest, "r0".
                const size_t end = t.find('+', begin);
                edges.push_back(model[t.substr(begin, end == std::string::npos ? end : end - begin)]);
                if (end == std::string::npos)
                {
                    break;
                }
                begin = end + 1;
            }
            edges.push_back(nullptr);
            Pair pair(state, ConstEdgeArray(edges.data()));
            EXPECT_TRUE(filter.tryPut(&pair));
        }
        // An array without edges is the end marker: only now are all transitions of the state
        // known, and from here on the fed state is no longer the caller's.
        Edge* none[] = {nullptr};
        Pair end(state, ConstEdgeArray(none));
        EXPECT_TRUE(filter.tryPut(&end));
        return recorder.lines;
    }

    // P0 has priority 2, P1 and P2 priority 1. Channel c1 is binary, c2 broadcast.
    void priorityModel(Model& m, bool clock)
    {
        if (clock)
        {
            m.clock("x");
        }
        m.channel("c1");
        m.channel("c2", true);
        m.locations(m.process("P0", 2), 1);
        m.locations(m.process("P1", 1), 1);
        m.locations(m.process("P2", 1), 1);
        m.edge(0, 0, 0, "a");
        m.edge(1, 0, 0, "b");
        m.edge(2, 0, 0, "c");
        // A positive number sends on that channel and a negative one receives, so r0 answers s2
        // and r2 answers s1. r0 belongs to the higher process, which lifts s2+r0 to priority 2
        // while s1+r2 stays at 1.
        m.edge(0, 0, 0, "r0").on(-2);
        m.edge(1, 0, 0, "s1").on(1);
        m.edge(2, 0, 0, "r2").on(-1);
        m.edge(2, 0, 0, "s2").on(2);
        if (clock)
        {
            m.edge(0, 0, 0, "a>5").clocks(lower(1, 5, true));
            m.edge(0, 0, 0, "a(2,5)").clocks(ftest::conj(lower(1, 2, true), upper(1, 5, true)));
            m.edge(1, 0, 0, "b>=3").clocks(lower(1, 3));
            m.edge(1, 0, 0, "s1>=2").on(1).clocks(lower(1, 2));
            m.edge(2, 0, 0, "s2>=5").on(2).clocks(lower(1, 5));
        }
    }

    struct Case
    {
        const char* name;
        bool clock;
        bool total;
        // Bit 0 stands for transitions without a channel, so {1, 0} puts c1 over internal edges
        // and {0, 1} puts it under them. With an empty list the matrix is not sized at all.
        std::vector<std::pair<int32_t, int32_t>> channelOver;  // bits (a, b): channel a over b
        std::vector<std::string> transitions;
        std::vector<std::string> expected;
    };

    // Without clocks the partial mode gives the fed state to the last transition handed on, while
    // the total mode hands on copies alone. With the clock a beaten transition keeps the part of
    // the zone where the better guard fails: a(2,5) leaves b the pieces x<=2 and x>=5, each in a
    // state of its own. In the case with three groups the cuts add up, x>=5 leaving x<5 and then
    // x>=2 leaving x<2. A transition's own guard is not applied, which is why b>=3 appears with
    // x<2.
    const Case cases[] = {
        // Without clocks.
        {"no transitions, partial", false, false, {}, {}, {}},
        {"no transitions, total", false, true, {}, {}, {}},
        {"a higher process priority suppresses, partial", false, false, {}, {"b", "a", "c"}, {"a: (own)"}},
        {"a higher process priority suppresses, total", false, true, {}, {"b", "a", "c"}, {"a:"}},
        {"equal priorities both go, the last with the state itself", false, false, {}, {"b", "c"},
         {"b:", "c: (own)"}},
        {"equal priorities both go on copies in total order", false, true, {}, {"b", "c"}, {"b:", "c:"}},
        {"a synchronisation ranks by the highest priority of its edges", false, false, {}, {"b", "s2+r0", "s1+r2"},
         {"s2+r0: (own)"}},
        {"a channel over the default level beats a higher process", false, false, {{1, 0}}, {"a", "s1+r2", "b"},
         {"s1+r2: (own)"}},
        {"a channel below the default level loses to internal edges", false, true, {{0, 1}}, {"s1+r2", "b"},
         {"b:"}},
        {"the sender's channel ranks a broadcast", false, false, {{2, 1}}, {"s1+r2", "s2+r0"}, {"s2+r0: (own)"}},
        // With a clock (zone x >= 0).
        {"the beaten transition goes where the better one is disabled", true, false, {}, {"a>5", "b"},
         {"a>5: x>=0", "b: x>=0 x<=5"}},
        {"an unbeaten transition keeps the zone, total", true, true, {}, {"b", "c"}, {"b: x>=0", "c: x>=0"}},
        {"a zone split by the negated guard goes on matrix by matrix", true, false, {}, {"b", "a(2,5)"},
         {"b: x>=0 x<=2", "b: x>=5", "a(2,5): x>=0"}},
        {"a better transition enabled everywhere leaves nothing", true, false, {}, {"a", "b", "c"}, {"a: x>=0"}},
        {"total order in groups narrowed by the groups above", true, true, {{2, 1}, {2, 0}, {1, 0}},
         {"b>=3", "s1>=2+r2", "s2>=5+r0"}, {"s2>=5+r0: x>=0", "s1>=2+r2: x>=0 x<5", "b>=3: x>=0 x<2"}},
        {"total order stops where a group leaves nothing", true, true, {{1, 0}}, {"b>=3", "s1+r2"},
         {"s1+r2: x>=0"}},
    };

    TEST(PriorityFilter, HandsOnWhatPriorityAllows)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Model model;
            priorityModel(model, c.clock);
            model.build();
            model.system->hasPriorities = true;
            model.system->priorityTotal = c.total;
            if (!c.channelOver.empty())
            {
                model.system->sizePriorities();
                for (const auto& bit : c.channelOver)
                {
                    model.system->setPriorityOver({bit.first}, {bit.second});
                }
            }
            {
                // The inner scope destroys the filter before the states are counted, so a state it
                // still held at its end would have to be given back by then.
                PriorityFilter filter;
                filter.setProperty(verifier::SYSTEM, model.system.getPointer());
                EXPECT_EQ(filter.isPartialOrder(), !c.total);
                Recorder recorder(model);
                filter.setSink(&recorder);
                filter.prepare();
                // Nothing here releases the fed state. In total mode, where copies alone go out,
                // the filter has to do it.
                EXPECT_EQ(feed(filter, recorder, model, c.transitions, model.state({0, 0, 0})), c.expected);
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    // The whole first half of a step on a model with priorities: the
    // transition filter's own array is interned, and a state without
    // transitions comes back.
    TEST(PriorityFilter, BehindTheTransitionFilter)
    {
        Model model;
        priorityModel(model, true);
        model.build();
        model.system->hasPriorities = true;
        TransitionFilter transitions;
        PriorityFilter filter;
        Recorder recorder(model);
        for (pipeline::Connectable* c : std::initializer_list<pipeline::Connectable*>{&transitions, &filter})
        {
            c->setProperty(verifier::SYSTEM, model.system.getPointer());
            c->prepare();
        }
        transitions.setSink(&filter);
        filter.setSink(&recorder);
        transitions.tryPut(model.state({0, 0, 0}));
        // Transitions with an edge of P0 rank at 2, the others at 1. Since a has no guard, it is
        // enabled in the whole zone and leaves nothing for b, c or s1+r2. The five that remain
        // share one rank and do not narrow one another. recorder.own stays null in this test, so
        // no line says "(own)".
        EXPECT_EQ(recorder.lines, (std::vector<std::string>{"a: x>=0", "a>5: x>=0", "a(2,5): x>=0", "s2+r0: x>=0",
                                                            "s2>=5+r0: x>=0"}));
        EXPECT_TRUE(model.allStatesBack());
    }

    TEST(PriorityFilter, FailuresReleaseEveryStateNotHandedOn)
    {
        struct FailCase
        {
            const char* name;
            bool clock;
            bool total;
            std::vector<std::string> transitions;
            size_t throwAt;
            size_t recorded;
        };
        // The last number tells how far the filter got. With {"bad", "b"} the line of bad is
        // written, as nothing ranks above it, and the failure comes when its guard is negated for
        // b. A failing channel is met while ranking, before a state goes out, hence 0 although b
        // was fed first. Where throwAt is set, the sink stops after that many lines; in the row
        // for the state itself, the second line is the fed state.
        const FailCase failCases[] = {
            {"a negated guard fails, partial", true, false, {"bad", "b"}, 0, 1},
            {"a negated guard fails, total", true, true, {"bad", "b"}, 0, 1},
            {"a synchronisation fails in the ranking", false, false, {"b", "bad sync"}, 0, 0},
            {"the sink fails on a copy, partial without clocks", false, false, {"b", "c"}, 1, 1},
            {"the sink fails on the state itself", false, false, {"b", "c"}, 2, 2},
            {"the sink fails, partial with clocks", true, false, {"b", "c", "s1+r2"}, 2, 2},
            {"the sink fails, total with clocks", true, true, {"b", "c", "s1+r2"}, 1, 1},
            {"the sink fails, total without clocks", false, true, {"b", "c"}, 1, 1},
        };
        for (const FailCase& c : failCases)
        {
            SCOPED_TRACE(c.name);
            Model model;
            priorityModel(model, c.clock);
            model.edge(0, 0, 0, "bad").clocks(ftest::failing());
            model.edge(1, 0, 0, "bad sync").onAny(ftest::failing(), {1});
            model.build();
            model.system->priorityTotal = c.total;
            {
                PriorityFilter filter;
                filter.setProperty(verifier::SYSTEM, model.system.getPointer());
                Recorder recorder(model);
                recorder.throwAt = c.throwAt;
                filter.setSink(&recorder);
                EXPECT_ANY_THROW(feed(filter, recorder, model, c.transitions, model.state({0, 0, 0})));
                EXPECT_EQ(recorder.lines.size(), c.recorded);
                // Nothing of the failed state is applied to the next one.
                recorder.throwAt = 0;
                // A lone end marker: a transition kept from the failed state would show up as a
                // line. This second state has no transitions, so the filter itself has to release
                // it.
                EXPECT_EQ(feed(filter, recorder, model, {}, model.state({0, 0, 0})), std::vector<std::string>{});
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    TEST(PriorityFilter, AChannelOutsideThePriorityMatrixIsABug)
    {
        Model model;
        priorityModel(model, false);
        // The matrix has places for level 0 and the channels 1 and 2, so 3 lies outside it. The
        // number comes from an expression and is known only once that is evaluated.
        model.edge(0, 0, 0, "far").onAny(constant(3), {1});
        model.build();
        model.system->sizePriorities();
        model.system->setPriorityOver({1}, {0});
        {
            PriorityFilter filter;
            filter.setProperty(verifier::SYSTEM, model.system.getPointer());
            Recorder recorder(model);
            filter.setSink(&recorder);
            EXPECT_THROW(feed(filter, recorder, model, {"b", "far"}, model.state({0, 0, 0})), Bug);
            EXPECT_TRUE(recorder.lines.empty());
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    TEST(PriorityFilter, PrepareAndUnprepareForgetAnAbandonedState)
    {
        Model model;
        priorityModel(model, false);
        model.build();
        PriorityFilter filter;
        filter.setProperty(verifier::SYSTEM, model.system.getPointer());
        Recorder recorder(model);
        filter.setSink(&recorder);
        for (int step = 0; step < 2; ++step)
        {
            SymbolicState* abandoned = model.state({0, 0, 0});
            Edge* edges[] = {model["b"], nullptr};
            Pair pair(abandoned, ConstEdgeArray(edges));
            // No end marker follows, so b stays collected in the filter.
            filter.tryPut(&pair);
            abandoned->releaseState();  // as the transition filter does when it fails
            // The abandoned state is already released, so the filter has to drop it together with
            // b and without another release. If b survived, the next feed would give a line for it
            // besides the one for c.
            step == 0 ? filter.unprepare() : filter.prepare();
            EXPECT_EQ(feed(filter, recorder, model, {"c"}, model.state({0, 0, 0})),
                      std::vector<std::string>{"c: (own)"});
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    // Random transitions over one clock against a point check: a grid point
    // of the zone goes on with a transition exactly when no transition that
    // beats it is enabled there, once, in a state of one matrix. Process
    // priorities alone are a total order, so both modes must agree.
    TEST(PriorityFilter, AgainstAPointCheck)
    {
        // A fixed seed makes each run draw the same models, so a round named in a failure can be
        // repeated.
        std::mt19937 random(31);
        for (int round = 0; round < 300; ++round)
        {
            const bool total = round % 2 == 1;
            SCOPED_TRACE("round " + std::to_string(round));
            Model model;
            model.clock("x");
            const uint32_t count = 2 + random() % 3;
            std::vector<int32_t> priority(count);
            std::vector<std::pair<int32_t, int32_t>> interval(count);  // guard lo <= x <= hi (hi -1: none)
            for (uint32_t p = 0; p < count; ++p)
            {
                priority[p] = int32_t(random() % 3);
                model.locations(model.process("P" + std::to_string(p), priority[p]), 1);
                // lo is 0 to 7 and hi at most 5 above it, so no guard is empty and no constant
                // exceeds 12. The grid up to 20 thus also covers the region past the last bound.
                const int32_t lo = int32_t(random() % 8);
                const int32_t hi = random() % 3 == 0 ? -1 : lo + int32_t(random() % 6);
                interval[p] = {lo, hi};
                ExpressionPtr guard = lower(1, lo);
                if (hi >= 0)
                {
                    guard = ftest::conj(guard, upper(1, hi));
                }
                model.edge(p, 0, 0, "e" + std::to_string(p)).clocks(guard);
            }
            model.build();
            model.system->hasPriorities = true;
            model.system->priorityTotal = total;
            std::vector<std::string> transitions;
            for (uint32_t p = 0; p < count; ++p)
            {
                transitions.push_back("e" + std::to_string(p));
            }

            // Each handed-on state, as a set of half-integer points in 0..20.
            struct Collect : pipeline::Sink<Pair>
            {
                bool tryPut(Pair* pair) override
                {
                    const uint32_t p = uint32_t(pair->second[0]->process->id);
                    // A zone that a negated guard splits must come as several states: cutting 3 <=
                    // x <= 5 out leaves x < 3 and x > 5, which arrive here one after the other.
                    EXPECT_EQ(pair->first->zone.size(), 1u);
                    // The half steps tell x <= 3 from x < 4, which agree on whole numbers.
                    for (int32_t h = 0; h <= 40; ++h)
                    {
                        const double point[] = {0.0, h / 2.0};
                        if (pair->first->zone.containsPoint(point, 2))
                        {
                            // A count rather than a flag, so pieces that overlap give 2 and fail
                            // the comparison with 1.
                            ++seen[p][size_t(h)];
                        }
                    }
                    pair->first->releaseState();
                    return true;
                }
                std::vector<std::vector<int>> seen;
            } collect;
            collect.seen.assign(count, std::vector<int>(41, 0));
            {
                PriorityFilter filter;
                filter.setProperty(verifier::SYSTEM, model.system.getPointer());
                filter.setSink(&collect);
                SymbolicState* s = model.state(std::vector<uint32_t>(count, 0));
                std::vector<std::vector<Edge*>> arrays;
                for (const std::string& t : transitions)
                {
                    arrays.push_back({model[t], nullptr});
                    Pair pair(s, ConstEdgeArray(arrays.back().data()));
                    filter.tryPut(&pair);
                }
                Edge* none[] = {nullptr};
                Pair end(s, ConstEdgeArray(none));
                filter.tryPut(&end);
            }
            EXPECT_TRUE(model.allStatesBack());
            for (uint32_t p = 0; p < count; ++p)
            {
                for (int32_t h = 0; h <= 40; ++h)
                {
                    const double x = h / 2.0;
                    // Only guards of higher priority count; the own guard of p plays no part,
                    // because the filter does not apply it. With P0 at priority 2 and 3 <= x <= 5,
                    // and P1 at 0, P1 is expected 0 times at 4.5 and once at 6, whether or not its
                    // own guard holds there.
                    bool beaten = false;
                    for (uint32_t q = 0; q < count; ++q)
                    {
                        const bool enabled =
                            x >= interval[q].first && (interval[q].second < 0 || x <= interval[q].second);
                        beaten = beaten || (priority[q] > priority[p] && enabled);
                    }
                    EXPECT_EQ(collect.seen[p][size_t(h)], beaten ? 0 : 1) << "P" << p << " at x = " << x;
                }
            }
        }
    }
}
