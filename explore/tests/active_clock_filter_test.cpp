// Active clocks against a path search on random process graphs, and the
// clocks the filter frees in states of them.
#include "explore/active_clock_filter.h"

#include "filter_fixture.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

using namespace ftest;

namespace
{
    // The fixture's Model has no field for written clocks; tests set them
    // after building, by label.
    struct WrittenModel : Model
    {
        std::map<std::string, std::set<uint32_t>> written;
    };

    /** Passes pairs on and counts them; the test gives the states back. */
    class Keeper : public pipeline::Sink<Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            states.push_back(pair->first);
            return answer;
        }
        std::vector<SymbolicState*> states;
        bool answer = true;
    };

    /** The clocks a location or edge reads, as the filter's own collection does. */
    std::set<uint32_t> readClocks(ModelElement& element)
    {
        ExtrapolationInfo info;
        element.accept(info);
        std::set<uint32_t> out;
        for (uint32_t k = 1; k < info.lowerBounds.size(); ++k)
        {
            if (info.maxBound(k) != EXTRAPOLATION_MINUS_INF)
            {
                out.insert(k);
            }
        }
        info.forEachDifference([&out](const constraint_t& c) {
            out.insert(c.i);
            out.insert(c.j);
        });
        return out;
    }

    /**
     * The plain reference: clock c is active at l when some path from l
     * whose edges leave c untouched by a sure reset ends in a location whose
     * invariant or some outgoing guard or update reads c.
     */
    bool activeByPaths(Process& process, Location* from, uint32_t c)
    {
        std::set<Location*> seen{from};
        std::vector<Location*> todo{from};
        while (!todo.empty())
        {
            Location* l = todo.back();
            todo.pop_back();
            if (readClocks(*l).count(c) != 0)
            {
                return true;
            }
            for (const EdgePtr& e : process.outgoing[size_t(l->localIndex)])
            {
                if (readClocks(*e).count(c) != 0)
                {
                    return true;
                }
                if (e->writtenClocks.count(c) == 0 && seen.insert(e->target).second)
                {
                    todo.push_back(e->target);
                }
            }
        }
        return false;
    }

    ExpressionPtr randomClockTest(std::mt19937& rng, int32_t clocks)
    {
        const int32_t x = 1 + int32_t(rng() % uint32_t(clocks));
        const int32_t bound = int32_t(rng() % 6);
        switch (rng() % 3)
        {
        case 0:
            return upper(x, bound);
        case 1:
            return lower(x, bound);
        default:
        {
            int32_t y = 1 + int32_t(rng() % uint32_t(clocks));
            y = y == x ? (x % clocks) + 1 : y;
            return clockBound(x, y, bound, false);
        }
        }
    }

    /**
     * A random network of `processes` processes over three clocks (plus the
     * hidden clock when asked). Edges carry a sure reset of one clock, or an
     * update that resets clocks the compiler cannot prove written on every
     * run (an indexed reset over two clocks, one branch of a conditional, a
     * reset inside a called function): those leave writtenClocks empty.
     */
    void buildRandom(WrittenModel& m, std::mt19937& rng, uint32_t processes, bool hidden)
    {
        for (int k = 1; k <= 3; ++k)
        {
            m.clock("x" + std::to_string(k));
        }
        if (hidden)
        {
            hiddenClock = m.clock("#tau");
        }
        std::vector<std::vector<std::set<uint32_t>>> written;
        for (uint32_t p = 0; p < processes; ++p)
        {
            const uint32_t proc = m.process("P" + std::to_string(p));
            const uint32_t count = 4 + rng() % 5;
            for (uint32_t l = 0; l < count; ++l)
            {
                m.location(proc, "L" + std::to_string(l), Kind::plain,
                           rng() % 3 == 0 ? randomClockTest(rng, 3) : nullptr);
            }
            const uint32_t edges = count + rng() % count;
            for (uint32_t e = 0; e < edges; ++e)
            {
                const std::string label = "e" + std::to_string(p) + "_" + std::to_string(e);
                Model::EdgeSpec& spec = m.edge(proc, rng() % count, rng() % count, label);
                if (rng() % 3 == 0)
                {
                    spec.clocks(randomClockTest(rng, 3));
                }
                const uint32_t c = 1 + rng() % 3;
                switch (rng() % 5)
                {
                case 0:  // x[c] = 0
                case 1:
                    spec.does(resetClock(c));
                    m.written[label] = {c};
                    break;
                case 2:  // x[i] = 0 with i over two values: no sure reset
                    spec.does(then(resetClock(c), resetClock(c % 3 + 1)));
                    break;
                case 3:  // c ? x[c] = 0 : 0, or f() resetting x[c]
                    spec.does(resetClock(c));
                    break;
                default:
                    break;
                }
            }
        }
        m.build();
        for (const auto& w : m.written)
        {
            m[w.first]->writtenClocks = w.second;
        }
    }
}

TEST(ActiveClocks, AgreeWithAPathSearchOnRandomGraphs)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 60; ++round)
    {
        WrittenModel m;
        const bool hidden = round % 4 == 3;
        buildRandom(m, rng, 1 + round % 2, hidden);
        // The property reads clock 3 in half the rounds.
        ExtrapolationInfo property;
        if (round % 2 == 0)
        {
            upper(3, 2)->accept(property);
        }
        ActiveClockReductionFilter filter;
        filter.setProperty(verifier::SYSTEM, m.system.getPointer());
        filter.setProperty(verifier::EXPRESSION_INFO, &property);
        filter.prepare();
        for (const base::Pointer<Process>& process : m.system->processes)
        {
            for (Location* l : process->locations)
            {
                for (uint32_t c = 1; c <= 3; ++c)
                {
                    const bool expected = (round % 2 == 0 && c == 3) || activeByPaths(*process, l, c);
                    ASSERT_EQ(expected, filter.isActive(l->id, c))
                        << "round " << round << ", " << l->name << " of " << process->name << ", clock " << c;
                }
            }
        }
        // Random states: exactly the clocks active in no current location are
        // freed; the hidden clock and the property's clock never are.
        Keeper keeper;
        filter.setSink(&keeper);
        for (int sample = 0; sample < 10; ++sample)
        {
            std::vector<uint32_t> where;
            for (const base::Pointer<Process>& process : m.system->processes)
            {
                where.push_back(rng() % uint32_t(process->locations.size()));
            }
            SymbolicState* s = m.state(where, {}, false);
            const uint32_t dim = s->zone.getDimension();
            for (uint32_t c = 1; c < dim; ++c)
            {
                s->zone.resetClock(c, int32_t(c));  // distinct values, all bounded
            }
            Pair pair(s, ConstEdgeArray());
            EXPECT_TRUE(filter.tryPut(&pair));
            for (uint32_t c = 1; c < dim; ++c)
            {
                bool kept = hidden && int32_t(c) == hiddenClock;
                for (uint32_t p = 0; p < s->processCount; ++p)
                {
                    kept = kept || filter.isActive(s->locations[p]->id, c);
                }
                const bool freed = s->zone.head()->matrix(c, 0) >= DBM_LT_INFINITY;
                EXPECT_EQ(!kept, freed) << "round " << round << ", clock " << c;
                if (round % 2 == 0 && c == 3)
                {
                    EXPECT_FALSE(freed);
                }
            }
        }
        for (SymbolicState* s : keeper.states)
        {
            s->releaseState();
        }
        EXPECT_TRUE(m.allStatesBack());
        m.system = nullptr;
    }
    clearRegistries();
}

TEST(ActiveClocks, ResetBeforeUseChainsAndNoClocks)
{
    // A -> B -> C -> D, x read only on C -> D; y reset on every edge leaving
    // A and read after it.
    WrittenModel m;
    const int32_t x = m.clock("x"), y = m.clock("y");
    const uint32_t p = m.process("P");
    m.locations(p, 4);
    m.edge(p, 0, 1, "ab").does(resetClock(uint32_t(y)));
    m.edge(p, 0, 2, "ac").does(resetClock(uint32_t(y)));
    m.edge(p, 1, 2, "bc").clocks(upper(y, 4));
    m.edge(p, 2, 3, "cd").clocks(lower(x, 2));
    m.build();
    m["ab"]->writtenClocks = {uint32_t(y)};
    m["ac"]->writtenClocks = {uint32_t(y)};
    ActiveClockReductionFilter filter;
    filter.setProperty(verifier::SYSTEM, m.system.getPointer());
    filter.prepare();
    std::ostringstream listing;
    filter.printActiveClocks(listing);
    EXPECT_EQ("L0:\tt(0)\tx\nL1:\tt(0)\tx\ty\nL2:\tt(0)\tx\nL3:\tt(0)\n", listing.str());
    Keeper keeper;
    keeper.answer = false;
    filter.setSink(&keeper);
    Pair pair(m.state({0}, {}, false), ConstEdgeArray());
    EXPECT_FALSE(filter.tryPut(&pair));  // the sink's answer
    EXPECT_GE(pair.first->zone.head()->matrix(uint32_t(y), 0), DBM_LT_INFINITY);
    EXPECT_EQ(DBM_LEQ_ZERO, pair.first->zone.head()->matrix(uint32_t(x), 0));
    pair.first->releaseState();
    m.system = nullptr;

    // Nothing but the reference clock: nothing to free.
    Model bare;
    const uint32_t q = bare.process("Q");
    bare.locations(q, 2);
    bare.edge(q, 0, 1, "go");
    bare.build();
    ActiveClockReductionFilter none;
    none.setProperty(verifier::SYSTEM, bare.system.getPointer());
    none.prepare();
    Keeper all;
    none.setSink(&all);
    Pair only(bare.state({1}), ConstEdgeArray());
    EXPECT_TRUE(none.tryPut(&only));
    EXPECT_EQ(1u, only.first->zone.getDimension());
    only.first->releaseState();
    bare.system = nullptr;
    clearRegistries();
}
