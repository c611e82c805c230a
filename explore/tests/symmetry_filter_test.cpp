// Symmetry reduction: renamed states sort alike, the sorting criteria one
// by one, and searches of identical processes that store one state per
// orbit.
#include "explore/symmetry_filter.h"

#include "filter_fixture.h"
#include "search_harness.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <numeric>
#include <random>
#include <sstream>

using namespace ftest;

namespace
{
    typedef SymmetryRecords::scalarset_t scalarset_t;
    typedef SymmetryRecords::element_t element_t;

    /**
     * n identical element processes with locations L0..L3; per element an
     * integer a, a meta value m and a clock x; one integer `owner` holding an
     * element id, or n for none. The scalar-set record lists them as the compiler would.
     */
    struct ElementModel
    {
        explicit ElementModel(uint32_t n) : n(n)
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                clocks.push_back(model.clock("x" + std::to_string(k)));
            }
            for (uint32_t k = 0; k < n; ++k)
            {
                clocks2.push_back(model.clock("y" + std::to_string(k)));
            }
            for (uint32_t k = 0; k < n; ++k)
            {
                ints.push_back(model.variable("a" + std::to_string(k), 0, 3, 0));
                metas.push_back(metaVariables().addVariable("m" + std::to_string(k), 0, 3, 0));
            }
            for (uint32_t k = 0; k < n; ++k)
            {
                buddies.push_back(model.variable("buddy" + std::to_string(k), 0, int32_t(n), int32_t(n)));
            }
            owner = model.variable("owner", 0, int32_t(n), 0);  // n: no element
            for (uint32_t k = 0; k < n; ++k)
            {
                const uint32_t p = model.process("E" + std::to_string(k));
                model.locations(p, 4);
            }
            model.build();
            scalarset_t set;
            set.size = n;
            set.variables = buddies;
            set.variables.push_back(owner);
            for (uint32_t k = 0; k < n; ++k)
            {
                element_t e;
                e.id = int32_t(k);
                e.processes = {int32_t(k)};
                e.variables = {ints[k], buddies[k]};
                e.metaVariables = {metas[k]};
                e.clocks = {clocks[k], clocks2[k]};
                set.elements.push_back(e);
            }
            records.push_back(set);
            filter.setProperty(verifier::SCALARSET_INFO, &records);
            filter.setProperty(verifier::SYSTEM, model.system.getPointer());
            filter.prepare();
        }

        ~ElementModel()
        {
            model.system = nullptr;
            clearRegistries();
        }

        /**
         * What a state holds per element, and the owner. Each element's
         * buddy holds an element id (n: none, also when left empty), its
         * second clock is 0 when left empty.
         */
        struct Data
        {
            std::vector<uint32_t> location;
            std::vector<int32_t> a, m, clock;
            int32_t owner;
            std::vector<int32_t> buddy = {}, clock2 = {};
        };

        /** The state of the data: every clock at its value (a single point). */
        SymbolicState* build(const Data& d) const
        {
            SymbolicState* s = model.state(d.location, {}, false);
            for (uint32_t k = 0; k < n; ++k)
            {
                s->integers.values[ints[k]] = d.a[k];
                s->metas.values[metas[k]] = d.m[k];
                s->zone.resetClock(uint32_t(clocks[k]), d.clock[k]);
                s->zone.resetClock(uint32_t(clocks2[k]), d.clock2.empty() ? 0 : d.clock2[k]);
                s->integers.values[buddies[k]] = d.buddy.empty() ? int32_t(n) : d.buddy[k];
            }
            s->integers.values[owner] = d.owner;
            return s;
        }

        /** Element pi[k] gets what element k had. */
        static Data rename(const Data& d, const std::vector<uint32_t>& pi)
        {
            Data r = d;
            for (size_t k = 0; k < pi.size(); ++k)
            {
                r.location[pi[k]] = d.location[k];
                r.a[pi[k]] = d.a[k];
                r.m[pi[k]] = d.m[k];
                r.clock[pi[k]] = d.clock[k];
                if (!d.clock2.empty())
                {
                    r.clock2[pi[k]] = d.clock2[k];
                }
                if (!d.buddy.empty())
                {
                    r.buddy[pi[k]] = d.buddy[k] < int32_t(pi.size()) ? int32_t(pi[size_t(d.buddy[k])]) : d.buddy[k];
                }
            }
            r.owner = int32_t(pi[size_t(d.owner)]);
            return r;
        }

        uint32_t n;
        Model model;
        std::vector<int32_t> clocks, clocks2, ints, metas, buddies;
        int32_t owner;
        std::list<scalarset_t> records;
        SymmetryFilter filter;
    };

    bool sameState(const SymbolicState* a, const SymbolicState* b)
    {
        return a->equalDiscrete(*b) && a->metas.equals(b->metas) && a->zone.exactRelation(b->zone) == DBM_EQUAL;
    }
}

TEST(Symmetry, RenamedStatesSortAlike)
{
    // Element data drawn from few values, so that elements often tie; ties
    // only happen between elements with identical data, and renamings of
    // one state must then sort into the same state, with every sort.
    std::mt19937 rng(31);
    for (uint32_t n : {2u, 3u, 5u})
    {
        ElementModel em(n);
        for (int round = 0; round < 60; ++round)
        {
            ElementModel::Data d;
            for (uint32_t k = 0; k < n; ++k)
            {
                d.location.push_back(rng() % 2);
                d.a.push_back(int32_t(rng() % 2));
                d.m.push_back(int32_t(rng() % 2));
                d.clock.push_back(int32_t(rng() % 2));
                d.clock2.push_back(int32_t(rng() % 2));
                // None: an element's own variable naming an element makes the
                // comparison lopsided (its holder test sees the other's own
                // variable), so such data is neither ordered nor equal.
                d.buddy.push_back(int32_t(n));
            }
            d.owner = int32_t(rng() % n);
            std::vector<uint32_t> pi(n);
            std::iota(pi.begin(), pi.end(), 0u);
            std::shuffle(pi.begin(), pi.end(), rng);
            StateGuard first(em.build(d));
            StateGuard second(em.build(ElementModel::rename(d, pi)));
            StateGuard bubbled(em.build(ElementModel::rename(d, pi)));
            StateGuard picked(em.build(ElementModel::rename(d, pi)));
            em.filter.canonicalise(first.get());
            em.filter.canonicalise(second.get());
            em.filter.bubbleSort(bubbled.get());
            em.filter.minMaxSort(picked.get());
            EXPECT_TRUE(sameState(first.get(), second.get())) << "n " << n << ", round " << round;
            EXPECT_TRUE(sameState(first.get(), bubbled.get())) << "n " << n << ", round " << round;
            EXPECT_TRUE(sameState(first.get(), picked.get())) << "n " << n << ", round " << round;
            // Sorted: no element sorts after its successor.
            for (uint32_t k = 1; k < n; ++k)
            {
                EXPECT_NE(-1, em.filter.compare(first.get(), em.records.front(), k - 1, k));
            }
        }
    }
}

TEST(Symmetry, TheSortRenamesItsInput)
{
    // Unordered clocks make the comparison no total order; whatever the
    // sorts then do, the result is a renaming of the input.
    std::mt19937 rng(8);
    const uint32_t n = 3;
    ElementModel em(n);
    for (int round = 0; round < 40; ++round)
    {
        ElementModel::Data d{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, int32_t(rng() % n)};
        StateGuard input(em.build(d));
        input->zone.setZero();
        input->zone.delay();
        for (uint32_t k = 0; k < n; ++k)
        {
            input->zone.freeClock(uint32_t(em.clocks[k]));
            const int32_t lo = int32_t(rng() % 3), hi = lo + int32_t(rng() % 3);
            input->zone.constrainOne(uint32_t(em.clocks[k]), 0, dbm_bound(hi, false));
            input->zone.constrainOne(0, uint32_t(em.clocks[k]), dbm_bound(-lo, false));
        }
        for (int sort = 0; sort < 3; ++sort)
        {
            StateGuard output(input->clone());
            if (sort == 0)
            {
                em.filter.canonicalise(output.get());
            }
            else if (sort == 1)
            {
                em.filter.bubbleSort(output.get());
            }
            else
            {
                em.filter.minMaxSort(output.get());
            }
            bool renaming = false;
            std::vector<uint32_t> pi(n);
            std::iota(pi.begin(), pi.end(), 0u);
            do
            {
                StateGuard renamed(input->clone());
                std::vector<int32_t> map(renamed->zone.getDimension());
                std::iota(map.begin(), map.end(), 0);
                for (uint32_t k = 0; k < n; ++k)
                {
                    map[size_t(em.clocks[pi[k]])] = em.clocks[k];
                    map[size_t(em.clocks2[pi[k]])] = em.clocks2[k];
                }
                renamed->zone.remapClocks(map.data(), renamed->zone.getDimension());
                renamed->integers.values[em.owner] = int32_t(pi[size_t(d.owner)]);
                renaming = renaming || sameState(renamed.get(), output.get());
            } while (std::next_permutation(pi.begin(), pi.end()));
            EXPECT_TRUE(renaming) << "round " << round << ", sort " << sort;
        }
    }
}

TEST(Symmetry, CriteriaInOrder)
{
    // Two elements; each case gives their data and what element 0 holds
    // afterwards.
    struct Case
    {
        const char* name;
        ElementModel::Data data;
        uint32_t location0;
        int32_t a0, m0, owner;
        bool clock0First;  // x0 < x1 afterwards (with clock data 1 vs 0, or equal)
        int32_t y0 = 0;    // the second clock of element 0 afterwards
    };
    const Case cases[] = {
        {"locations 3 and 1 are exchanged", {{3, 1}, {0, 0}, {0, 0}, {0, 0}, 0}, 1, 0, 0, 1, false},
        {"same locations: integers decide", {{2, 2}, {3, 1}, {0, 0}, {0, 0}, 0}, 2, 1, 0, 1, false},
        {"then the element the owner names", {{2, 2}, {1, 1}, {0, 0}, {0, 0}, 1}, 2, 1, 0, 0, false},
        {"then meta values", {{2, 2}, {1, 1}, {2, 0}, {0, 0}, 2}, 2, 1, 0, 2, false},
        {"then the clock order", {{2, 2}, {1, 1}, {1, 1}, {1, 0}, 2}, 2, 1, 1, 2, true},
        {"sorted data stays", {{0, 2}, {3, 0}, {0, 3}, {0, 0}, 1}, 0, 3, 0, 1, false},
        {"equal first clocks: the second decides", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, 2, {}, {1, 0}}, 0, 0, 0, 2,
         false, 0},
    };
    for (const Case& c : cases)
    {
        ElementModel em(2);
        Pair pair(em.build(c.data), ConstEdgeArray());
        struct Take : pipeline::Sink<Pair>
        {
            bool tryPut(Pair* p) override
            {
                p->first->releaseState();
                return false;
            }
        } take;
        SymbolicState* s = pair.first;
        // Look before the sink gives it back: canonicalise, then check.
        em.filter.canonicalise(s);
        EXPECT_EQ(int32_t(c.location0), s->locations[0]->localIndex) << c.name;
        EXPECT_EQ(c.a0, s->integers.values[em.ints[0]]) << c.name;
        EXPECT_EQ(c.m0, s->metas.values[em.metas[0]]) << c.name;
        EXPECT_EQ(c.owner, s->integers.values[em.owner]) << c.name;
        const encbound_t x0MinusX1 = s->zone.head()->matrix(uint32_t(em.clocks[0]), uint32_t(em.clocks[1]));
        EXPECT_EQ(c.clock0First, x0MinusX1 < DBM_LEQ_ZERO) << c.name;
        EXPECT_EQ(dbm_bound(c.y0, false), s->zone.head()->matrix(uint32_t(em.clocks2[0]), 0)) << c.name;
        em.filter.setSink(&take);
        EXPECT_FALSE(em.filter.tryPut(&pair)) << c.name << ": the sink's answer";
    }
    // An element's own variable of the set's type is compared with the
    // other's read with the two ids exchanged: element 0 names 1, element 2
    // names 0, read as 2, so element 0 sorts first.
    {
        ElementModel em(3);
        StateGuard s(em.build({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 3, {1, 3, 0}}));
        EXPECT_EQ(1, em.filter.compare(s.get(), em.records.front(), 0, 2));
    }
    // A scalar set of one element is never reordered.
    ElementModel one(1);
    StateGuard s(one.build({{3}, {2}, {1}, {0}, 0}));
    one.filter.canonicalise(s.get());
    EXPECT_EQ(3, s->locations[0]->localIndex);
}

TEST(Symmetry, LocationTableOutOfOrderAndTheListing)
{
    clearRegistries();
    addClock("t(0)");
    {
        base::Pointer<System> system = new System(2);
        system->addProcess(new Process(2, "P"));
        system->locationTable.addLocation(0, 1, "B", false, false);
        system->locationTable.addLocation(0, 0, "A", false, false);
        SymmetryFilter filter;
        try
        {
            filter.setProperty(verifier::SYSTEM, system.getPointer());
            FAIL() << "no Bug";
        }
        catch (const Bug& e)
        {
            EXPECT_STREQ("Location index mismatch in SymmetryFilter", e.what());
        }
    }
    ElementModel em(2);
    std::ostringstream out;
    em.filter.printScalarsets(out);
    EXPECT_EQ("*** Compiled Scalarset Info ***\n"
              "Number of scalarsets = 1\n"
              "0:\tsize =     2\n"
              "  \ttype =     unknown\n"
              "  \tdata =     {2,3,4}\n"
              "  \tmetadata = {}\n"
              "  \telement data:\n"
              "  \t\t0:  \tlocations: {0}\n"
              "  \t\t\tvariables: {0,2}\n"
              "  \t\t\tmeta vars: {0}\n"
              "  \t\t\tclocks:    {1,3}\n"
              "  \t\t1:  \tlocations: {1}\n"
              "  \t\t\tvariables: {1,3}\n"
              "  \t\t\tmeta vars: {1}\n"
              "  \t\t\tclocks:    {2,4}\n",
              out.str());
}

namespace
{
    /**
     * n identical processes without clocks: L0 -> L1 while fewer than two
     * are in L1 or L2 (`busy` counts them, `last` names who entered last),
     * L1 -> L2, L2 -> L0. `last` holds element ids.
     */
    struct Ring
    {
        explicit Ring(uint32_t n) : n(n)
        {
            busy = model.variable("busy", 0, int32_t(n), 0);
            last = model.variable("last", 0, int32_t(n) - 1, 0);
            for (uint32_t k = 0; k < n; ++k)
            {
                const uint32_t p = model.process("R" + std::to_string(k));
                model.locations(p, 3);
                const int32_t b = busy, l = last, id = int32_t(k);
                const std::string tag = std::to_string(k);
                model.edge(p, 0, 1, "in" + tag)
                    .when(lambda([b](PublicState* s) { return int32_t(s->getIntegers()[b] < 2); }))
                    .does(lambda([b, l, id](PublicState* s) {
                        s->getIntegers()[b] += 1;
                        s->getIntegers()[l] = id;
                        return 0;
                    }));
                model.edge(p, 1, 2, "work" + tag);
                model.edge(p, 2, 0, "out" + tag).does(lambda([b](PublicState* s) {
                    s->getIntegers()[b] -= 1;
                    return 0;
                }));
            }
            model.build();
            scalarset_t set;
            set.size = n;
            set.variables = {last};
            for (uint32_t k = 0; k < n; ++k)
            {
                element_t e;
                e.id = int32_t(k);
                e.processes = {int32_t(k)};
                set.elements.push_back(e);
            }
            records.push_back(set);
        }

        ~Ring()
        {
            model.system = nullptr;
            clearRegistries();
        }

        /** Number of classes of the parts under all n! renamings: the least renamed part stands for each. */
        size_t orbits(const std::set<std::vector<int32_t>>& parts) const
        {
            std::set<std::vector<int32_t>> representatives;
            for (const std::vector<int32_t>& part : parts)
            {
                std::vector<uint32_t> pi(n);
                std::iota(pi.begin(), pi.end(), 0u);
                std::vector<int32_t> best;
                do
                {
                    std::vector<int32_t> renamed = part;  // n locations, then busy and last
                    for (uint32_t k = 0; k < n; ++k)
                    {
                        renamed[pi[k]] = part[k];
                    }
                    renamed[n + uint32_t(last)] = int32_t(pi[size_t(part[n + uint32_t(last)])]);
                    if (best.empty() || renamed < best)
                    {
                        best = renamed;
                    }
                } while (std::next_permutation(pi.begin(), pi.end()));
                representatives.insert(best);
            }
            return representatives.size();
        }

        uint32_t n;
        Model model;
        int32_t busy, last;
        std::list<scalarset_t> records;
    };
}

TEST(Symmetry, IdenticalProcessesStoreOneStatePerOrbit)
{
    for (uint32_t n = 2; n <= 5; ++n)
    {
        Ring ring(n);
        harness::Options plain;
        plain.recordParts = true;
        const harness::Counts all = harness::search(ring.model.system.getPointer(), plain);

        SymmetryFilter filter;
        filter.setProperty(verifier::SCALARSET_INFO, &ring.records);
        filter.setProperty(verifier::SYSTEM, ring.model.system.getPointer());
        filter.prepare();
        harness::Options reduced = plain;
        reduced.filters = {&filter};
        const harness::Counts few = harness::search(ring.model.system.getPointer(), reduced);

        EXPECT_EQ(all.stored, all.parts.size()) << n;
        EXPECT_EQ(ring.orbits(all.parts), few.stored) << n;
        EXPECT_LT(few.stored, all.stored) << n;
        // The same answers: every reduced part is reached unreduced, and
        // "two processes in L2" is reached in both or in neither.
        auto twoInL2 = [n](const std::set<std::vector<int32_t>>& parts) {
            for (const auto& part : parts)
            {
                if (std::count(part.begin(), part.begin() + n, 2) >= 2)
                {
                    return true;
                }
            }
            return false;
        };
        for (const auto& part : few.parts)
        {
            EXPECT_EQ(1u, all.parts.count(part)) << n;
        }
        EXPECT_EQ(twoInL2(all.parts), twoInL2(few.parts)) << n;
        EXPECT_TRUE(ring.model.allStatesBack());
    }
}
