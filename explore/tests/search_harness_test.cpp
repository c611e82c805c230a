/*
 * Runs whole reachability searches over small hand-built models and compares their counts and the
 * discrete parts they store. A test builds a model, passes it to harness::search under entries of
 * the configs table, and checks the returned Counts against another run, a formula or known
 * numbers. Searches on one model follow one another, so states or keys left over from a run would
 * disturb later checks; allStatesBack and lockedKeys look for them.
 */
#include "search_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    using harness::Counts;
    using harness::Options;
    using ftest::Kind;
    using ftest::Model;

    struct Config
    {
        const char* name;
        order_t order;
        bool reuseKeys;
        bool compact;
    };

    // The tests rely on the order of the entries: each odd index is the compact twin of the plain
    // entry just before it, so run k is compared with run k - 1, and index 0 is the reference for
    // the discrete parts. Some tests also pick 0, 1 and 4 by number. New entries should come in
    // such pairs, at the end.
    const Config configs[] = {
        {"breadth first, reuse keys, plain", ORDER_QUEUE, true, false},
        {"breadth first, reuse keys, compact", ORDER_QUEUE, true, true},
        {"breadth first, plain", ORDER_QUEUE, false, false},
        {"breadth first, compact", ORDER_QUEUE, false, true},
        {"depth first, plain", ORDER_STACK, false, false},
        {"depth first, compact", ORDER_STACK, false, true},
    };

    // An empty bounds vector turns maximal-bound extrapolation off. Recording is off by default in
    // the harness; without switching it on here, counts.parts would stay empty and comparisons of
    // parts between runs would hold trivially.
    Options options(const Config& c, std::vector<int32_t> bounds, int32_t level = 0)
    {
        Options o;
        o.order = c.order;
        o.reuseKeys = c.reuseKeys;
        o.compact = c.compact;
        o.maxBounds = std::move(bounds);
        o.spaceReduction = level;
        o.recordParts = true;
        return o;
    }

    /** No two processes of a Fischer part (locations first) are in cs (local index 3). */
    bool mutualExclusion(const std::vector<int32_t>& part, int32_t n)
    {
        int inside = 0;
        for (int32_t p = 0; p < n; ++p)
        {
            // Only the first n entries are locations. The shared id follows them and must not be
            // counted, as it can be 3 as well: for n = 3, {3, 0, 0, 1} has one process inside, {0,
            // 0, 2, 3} none.
            inside += part[size_t(p)] == 3;
        }
        return inside <= 1;
    }

    TEST(SearchHarness, FischerCountsAgreeAcrossRepresentationsAndOrders)
    {
        for (int32_t n = 2; n <= 4; ++n)
        {
            Model model;
            harness::buildFischer(model, n);
            std::set<std::vector<int32_t>> reached;
            for (size_t c = 0; c < sizeof(configs) / sizeof(configs[0]); ++c)
            {
                const std::string where = "Fischer " + std::to_string(n) + ", " + configs[c].name;
                const Counts counts = harness::search(model.system.getPointer(), options(configs[c], harness::fischerBounds(n)));
                EXPECT_EQ(0u, counts.lockedKeys) << where;
                EXPECT_TRUE(model.allStatesBack()) << where;
                EXPECT_GT(counts.finalSize, 0) << where;
                // An offered state need not be stored, and a stored one need not still be an entry
                // at the end, so the counts can only fall in this order.
                EXPECT_LE(uint64_t(counts.finalSize), counts.stored) << where;
                EXPECT_LE(counts.stored, counts.offered) << where;
                if (c == 0)
                {
                    reached = counts.parts;
                }
                // Every order and representation reaches the same discrete parts.
                EXPECT_EQ(reached, counts.parts) << where;
                // The plain twin runs again on the same model. Comparing offered as well shows
                // that the representation changes neither which states are generated nor which are
                // kept.
                if (c % 2 == 1)
                {
                    // The compact representation changes no count.
                    const Counts plain =
                        harness::search(model.system.getPointer(), options(configs[c - 1], harness::fischerBounds(n)));
                    EXPECT_EQ(plain.offered, counts.offered) << where;
                    EXPECT_EQ(plain.stored, counts.stored) << where;
                    EXPECT_EQ(plain.finalSize, counts.finalSize) << where;
                }
            }
            for (const auto& part : reached)
            {
                EXPECT_TRUE(mutualExclusion(part, n)) << "Fischer " << n;
            }
            // All four locations of every process are reached.
            EXPECT_GE(reached.size(), size_t(4 * n)) << "Fischer " << n;
        }
    }

    // The bounds vector stays empty; OfferStep instead asks lowerUpperOf for each offered state
    // and extrapolates its zone with the answer. A process's clock gets a lower constant only in
    // wait and an upper one only in req.
    TEST(SearchHarness, FischerWithLowerUpperBoundsByLocation)
    {
        // Known counts of a breadth-first search: with these bounds every
        // discrete part keeps one zone; Fischer 8 explores 40536 states and
        // stores 25080.
#ifdef NDEBUG
        const int32_t largest = 8;
#else
        const int32_t largest = 6;   // sanitizer builds run slowly
#endif
        for (int32_t n = 4; n <= largest; ++n)
        {
            Model model;
            harness::buildFischer(model, n);
            for (const Config& c : {configs[0], configs[1], configs[4]})
            {
                Options o = options(c, {});
                o.lowerUpperOf = harness::fischerLowerUpper();
                const Counts counts = harness::search(model.system.getPointer(), o);
                EXPECT_EQ(size_t(counts.finalSize), counts.parts.size()) << n << ", " << c.name;
                // The number of explored states depends on the order in which they are taken, so
                // the fixed counts apply to the breadth-first entries only. They are reached only
                // when NDEBUG is defined, since n otherwise ends at 6.
                if (n == 8 && c.order == ORDER_QUEUE)
                {
                    EXPECT_EQ(40536u, counts.explored) << c.name;
                    EXPECT_EQ(25080, counts.finalSize) << c.name;
                }
                EXPECT_EQ(0u, counts.lockedKeys);
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    TEST(SearchHarness, EverySpaceReductionLevelReachesTheSameParts)
    {
        Model model;
        harness::buildFischer(model, 3);
        for (const Config& c : {configs[0], configs[4]})
        {
            const Counts full = harness::search(model.system.getPointer(), options(c, harness::fischerBounds(3), 0));
            for (int32_t level : {1, 2})
            {
                const Counts reduced =
                    harness::search(model.system.getPointer(), options(c, harness::fischerBounds(3), level));
                // The parts are gathered in StoredSink as states are emitted, not read from the
                // list at the end, so the sets can be equal although a reduced list finishes with
                // fewer entries.
                EXPECT_EQ(full.parts, reduced.parts) << c.name << ", level " << level;
                EXPECT_LE(reduced.finalSize, full.finalSize) << c.name << ", level " << level;
                EXPECT_EQ(0u, reduced.lockedKeys);
            }
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    TEST(SearchHarness, ConvexHullStoresOneEntryPerReachedPart)
    {
        Model model;
        harness::buildFischer(model, 3);
        for (const Config& c : {configs[0], configs[1], configs[4]})
        {
            Options o = options(c, harness::fischerBounds(3));
            o.setKind = 1;
            const Counts hull = harness::search(model.system.getPointer(), o);
            EXPECT_EQ(size_t(hull.finalSize), hull.parts.size()) << c.name;
            // The over-approximation reaches at least what the exact search reaches.
            o.setKind = 0;
            const Counts exact = harness::search(model.system.getPointer(), o);
            for (const auto& part : exact.parts)
            {
                // Only this direction is checked: a hull can contain clock values that no exact
                // zone has, and these may enable edges to further parts.
                EXPECT_EQ(1u, hull.parts.count(part)) << c.name;
            }
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    // Each process moves between two locations on its own, so n processes give 2^n combinations:
    // 2, 8 and 64 here. Without clocks no zones differ within a combination, so each is stored and
    // explored once, and a "down" step leads to one already stored.
    TEST(SearchHarness, IndependentProcessesWithoutClocksStoreEveryCombination)
    {
        for (int32_t n : {1, 3, 6})
        {
            Model model;
            for (int32_t p = 0; p < n; ++p)
            {
                const uint32_t proc = model.process("P" + std::to_string(p));
                model.locations(proc, 2);
                model.edge(proc, 0, 1, "up" + std::to_string(p));
                model.edge(proc, 1, 0, "down" + std::to_string(p));
            }
            model.build();
            for (const Config& c : configs)
            {
                const Counts counts = harness::search(model.system.getPointer(), options(c, {}));
                EXPECT_EQ(1 << n, counts.finalSize) << c.name << ", n " << n;
                EXPECT_EQ(uint64_t(1) << n, counts.stored) << c.name << ", n " << n;
                EXPECT_EQ(uint64_t(1) << n, counts.explored) << c.name << ", n " << n;
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    struct SmallModel
    {
        const char* name;
        std::function<void(Model&)> build;
        // One maximal constant per clock in order of creation, after a 0 for the reference clock.
        // None may be smaller than a constant the model compares that clock with, or extrapolation
        // could merge zones that the guards tell apart.
        std::vector<int32_t> bounds;
    };

    const SmallModel smallModels[] = {
        {"broadcast with guarded receivers",
         [](Model& m) {
             const int32_t x = m.clock("x");
             const int32_t y = m.clock("y");
             const int32_t c = m.channel("c", true);
             const uint32_t s = m.process("S");
             m.location(s, "S0", Kind::plain, ftest::upper(x, 3));
             m.location(s, "S1");
             m.edge(s, 0, 1, "c!").on(c).clocks(ftest::lower(x, 1)).does(ftest::resetClock(uint32_t(x)));
             m.edge(s, 1, 0, "back").clocks(ftest::lower(x, 2)).does(ftest::resetClock(uint32_t(x)));
             for (int r = 0; r < 2; ++r)
             {
                 const uint32_t p = m.process("R" + std::to_string(r));
                 m.locations(p, 2);
                 // The limits differ, so a broadcast can move both receivers, one or neither. From
                 // the start, where x = y, sending at 1.5 satisfies both guards, while at 2.5 only
                 // y <= 3 holds and R1 moves alone.
                 m.edge(p, 0, 1, "c?" + std::to_string(r)).on(-c).clocks(ftest::upper(y, 2 + r));
                 m.edge(p, 1, 0, "reset" + std::to_string(r)).does(ftest::resetClock(uint32_t(y)));
             }
             m.build();
         },
         {0, 3, 3}},
        {"committed location between two steps",
         [](Model& m) {
             const int32_t x = m.clock("x");
             const int32_t v = m.variable("v", 0, 3, 0);
             const uint32_t p = m.process("P");
             m.location(p, "A", Kind::plain, ftest::upper(x, 2));
             // No time passes in a committed location, so "on" must follow "go" without delay. v
             // stays 1 from "go" until "back", which keeps Q's edge "q" shut while P is in C or B.
             m.location(p, "C", Kind::committed);
             m.location(p, "B");
             m.edge(p, 0, 1, "go").clocks(ftest::lower(x, 1)).does(ftest::assign(v, 1));
             m.edge(p, 1, 2, "on").does(ftest::resetClock(uint32_t(x)));
             m.edge(p, 2, 0, "back").clocks(ftest::lower(x, 1)).does(ftest::assign(v, 0));
             const uint32_t q = m.process("Q");
             m.locations(q, 2);
             m.edge(q, 0, 1, "q").when(ftest::equals(v, 0));
             m.edge(q, 1, 0, "r");
             m.build();
         },
         {0, 2}},
        {"urgent channel",
         [](Model& m) {
             const int32_t x = m.clock("x");
             // An urgent handshake: while P and Q are both in their first location, no time may
             // pass before they synchronise. That resets x, after which P may return from 2 on and
             // Q must leave between 3 and 4.
             const int32_t u = m.channel("u", false, true);
             const uint32_t p = m.process("P");
             m.locations(p, 2);
             m.edge(p, 0, 1, "u!").on(u).does(ftest::resetClock(uint32_t(x)));
             m.edge(p, 1, 0, "p back").clocks(ftest::lower(x, 2));
             const uint32_t q = m.process("Q");
             m.location(q, "Q0");
             m.location(q, "Q1", Kind::plain, ftest::upper(x, 4));
             m.edge(q, 0, 1, "u?").on(-u);
             m.edge(q, 1, 0, "q back").clocks(ftest::lower(x, 3));
             m.build();
         },
         {0, 4}},
    };

    TEST(SearchHarness, SmallModelsAgreeAcrossRepresentationsAndOrders)
    {
        for (const SmallModel& sm : smallModels)
        {
            Model model;
            sm.build(model);
            std::vector<Counts> results;
            for (const Config& c : configs)
            {
                results.push_back(harness::search(model.system.getPointer(), options(c, sm.bounds)));
                EXPECT_EQ(0u, results.back().lockedKeys) << sm.name << ", " << c.name;
            }
            for (size_t k = 0; k < results.size(); ++k)
            {
                EXPECT_EQ(results[0].parts, results[k].parts) << sm.name << ", " << configs[k].name;
                if (k % 2 == 1)
                {
                    EXPECT_EQ(results[k - 1].stored, results[k].stored) << sm.name << ", " << configs[k].name;
                    EXPECT_EQ(results[k - 1].finalSize, results[k].finalSize) << sm.name << ", " << configs[k].name;
                }
            }
            // Runs that all stopped at the initial state would agree with each other too; this
            // rules that out.
            EXPECT_GE(results[0].parts.size(), 2u) << sm.name;
            EXPECT_TRUE(model.allStatesBack()) << sm.name;
        }
    }

    // Stopping after seven states leaves others waiting in the list. The harness reads lockedKeys
    // only after clear, so zero means that the keys of states never explored were let go as well.
    TEST(SearchHarness, EarlyStopLeavesNoStateOrKeyBehind)
    {
        Model model;
        harness::buildFischer(model, 3);
        for (const Config& c : configs)
        {
            for (int32_t level : {0, 2})
            {
                Options o = options(c, harness::fischerBounds(3), level);
                o.stopAfter = 7;
                const Counts counts = harness::search(model.system.getPointer(), o);
                EXPECT_EQ(7u, counts.explored) << c.name;
                EXPECT_EQ(0u, counts.lockedKeys) << c.name;
                EXPECT_TRUE(model.allStatesBack()) << c.name;
            }
        }
    }

    TEST(SearchHarness, EvaluationErrorAbortsWithoutLeaks)
    {
        Model model;
        const int32_t x = model.clock("x");
        const int32_t v = model.variable("v", 0, 10, 0);
        const uint32_t p = model.process("P");
        model.locations(p, 3);
        model.edge(p, 0, 1, "step").clocks(ftest::lower(x, 1)).does(ftest::assign(v, 1));
        // This edge opens only after "step" has set v to 1, so the initial state has been stored
        // before the error is raised and partial.stored cannot be 0.
        model.edge(p, 1, 2, "fail").when(ftest::equals(v, 1)).does(ftest::failing());
        const uint32_t q = model.process("Q");
        model.locations(q, 2);
        model.edge(q, 0, 1, "q");
        model.build();
        for (const Config& c : configs)
        {
            // The exception takes the place of the return value, so the counts come out through
            // this argument, filled after the list is cleared and before the exception is passed
            // on.
            Counts partial;
            EXPECT_THROW(harness::search(model.system.getPointer(), options(c, {0, 1}), &partial),
                         CannotEvaluateExpression)
                << c.name;
            EXPECT_EQ(0u, partial.lockedKeys) << c.name;
            EXPECT_GT(partial.stored, 0u) << c.name;
            EXPECT_TRUE(model.allStatesBack()) << c.name;
        }
    }
}
