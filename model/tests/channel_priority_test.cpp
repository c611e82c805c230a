/*
 * Checks a system's priority matrix between channels, where index 0 is the default level and index
 * k the k-th channel added. Pairs go in through setPriorityOver, checkPriorities then closes the
 * matrix transitively in place, reports the first contradiction and sets priorityTotal.
 * Hand-written cases fix the messages and the expansion of the default level, and random matrices
 * are compared with a plain boolean model of the same check. Channels must be added before the
 * system is made and sized, and the registries cleared before a second system is built in the same
 * test.
 */
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
    class ChannelPriorities : public fixture::ModelTest
    {
    protected:
        /** A system sized for n channels. */
        base::Pointer<System> withChannels(uint32_t n)
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                // Names count from 1 to match the matrix index, so "c1" is row 1 and row 0 stays
                // with the default level.
                addChannel(false, false, "c" + std::to_string(k + 1));
            }
            base::Pointer<System> system = new System(0);
            // The matrix gets n + 1 rows here, and this has to come before the first
            // setPriorityOver.
            system->sizePriorities();
            return system;
        }
    };

    struct Bit
    {
        int32_t a;
        int32_t b;
    };

    TEST_F(ChannelPriorities, CheckCasesOfTwoChannels)
    {
        // The bits are set one pair at a time; message must be empty when the result is
        // consistent, and total tells whether channels on different levels are all ordered.
        struct Case
        {
            const char* name;
            std::vector<Bit> bits;
            bool consistent;
            std::string message;
            bool total;
        };
        // In the second case only 2 over 1 is set. Levels 0 and 1 stay together, 2 gets a level of
        // its own, and 0 against 2 has no order, so the relation is consistent but not total.
        const Case cases[] = {
            {"both ways: the closure reports channel 1 over itself", {{1, 2}, {2, 1}}, false,
             "$Inconsistent_priorities_for_channels 1 $and 1", false},
            {"the default level unordered against channel 2", {{2, 1}}, true, "", false},
            {"three levels", {{1, 0}, {2, 1}, {2, 0}}, true, "", true},
            {"no bits: one level", {}, true, "", true},
            {"a chain closed by the check", {{2, 1}, {1, 0}}, true, "", true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Channels of the previous case must go first, or the matrix would have more than the
            // three levels the bits are written for.
            fixture::clearRegistries();
            base::Pointer<System> system = withChannels(2);
            for (const Bit& bit : c.bits)
            {
                system->setPriorityOver({bit.a}, {bit.b});
            }
            std::string message;
            EXPECT_EQ(system->checkPriorities(message), c.consistent);
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(system->priorityTotal, c.total);
        }
    }

    TEST_F(ChannelPriorities, SetPriorityOverSetsTheProductOfBothLists)
    {
        base::Pointer<System> system = withChannels(4);
        ASSERT_EQ(system->getPriorityDimension(), 5u);
        // Two sources times three targets set 6 of the 25 cells; the loops below also check that
        // the other 19 stay clear.
        system->setPriorityOver({1, 3}, {0, 2, 4});
        for (uint32_t a = 0; a < 5; ++a)
        {
            for (uint32_t b = 0; b < 5; ++b)
            {
                const bool expected = (a == 1 || a == 3) && (b == 0 || b == 2 || b == 4);
                EXPECT_EQ(system->hasPriorityOver(a, b), expected) << a << " " << b;
            }
        }
    }

    TEST_F(ChannelPriorities, UnnamedChannelsTakeTheDefaultLevelsRelation)
    {
        base::Pointer<System> system = withChannels(4);
        // Named: 1 above the default level, the default level above 2.
        system->setPriorityOver({1}, {0});
        system->setPriorityOver({0}, {2});
        // The list holds the named channels. Channels 3 and 4 copy row and column 0: 1 over 0
        // becomes 1 over 3 and 4, and 0 over 2 becomes 3 and 4 over 2.
        system->expandDefaultPriority({1, 2});
        for (uint32_t j : {3u, 4u})
        {
            EXPECT_TRUE(system->hasPriorityOver(1, j));
            EXPECT_FALSE(system->hasPriorityOver(j, 1));
            EXPECT_TRUE(system->hasPriorityOver(j, 2));
            EXPECT_FALSE(system->hasPriorityOver(2, j));
        }
        EXPECT_FALSE(system->hasPriorityOver(3, 4));
        EXPECT_FALSE(system->hasPriorityOver(4, 3));
        // Expansion does not close the relation: 1 over 0 and 0 over 2 do not yet give 1 over 2.
        EXPECT_FALSE(system->hasPriorityOver(1, 2));

        fixture::clearRegistries();
        base::Pointer<System> none = withChannels(0);
        none->expandDefaultPriority({});
        EXPECT_EQ(none->getPriorityDimension(), 1u);
    }

    /** The check by its definition, on a plain boolean matrix. */
    struct Reference
    {
        bool consistent = true;
        std::string message;
        bool total = false;
        std::vector<std::vector<bool>> closed;
    };

    Reference referenceCheck(std::vector<std::vector<bool>> m)
    {
        const uint32_t n = uint32_t(m.size());
        Reference r;
        // Transitive closure in one pass, which is complete only because the intermediate index k
        // is the outermost loop.
        for (uint32_t k = 0; k < n; ++k)
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t j = 0; j < n; ++j)
                    if (m[i][k] && m[k][j]) m[i][j] = true;
        r.closed = m;
        // After closure an index on a cycle is above itself, so the first hit in row order names
        // the lowest such index twice: 1 over 2 and 2 over 1 report "1 $and 1".
        for (uint32_t l = 0; l < n && r.consistent; ++l)
            for (uint32_t q = 0; q < n && r.consistent; ++q)
                if (m[l][q] && m[q][l])
                {
                    r.consistent = false;
                    r.message = "$Inconsistent_priorities_for_channels " + std::to_string(l) + " $and " +
                                std::to_string(q);
                }
        if (!r.consistent) return r;
        // All start on level 0. Each k moves the later indices that share its level but are
        // ordered against it to level k + 1, so unordered ones stay together.
        std::vector<uint32_t> level(n, 0);
        for (uint32_t k = 0; k + 1 < n; ++k)
            for (uint32_t i = k + 1; i < n; ++i)
                if (level[i] == level[k] && (m[k][i] || m[i][k])) level[i] = k + 1;
        r.total = true;
        for (uint32_t u = 0; u < n; ++u)
            for (uint32_t i = 0; i < n; ++i)
                if (level[u] != level[i] && !m[u][i] && !m[i][u]) r.total = false;
        return r;
    }

    TEST_F(ChannelPriorities, RandomMatricesAgreeWithTheTripleLoop)
    {
        std::mt19937 random(1606);
        for (int round = 0; round < 300; ++round)
        {
            fixture::clearRegistries();
            const uint32_t channels = random() % 41;
            const uint32_t n = channels + 1;
            base::Pointer<System> system = withChannels(channels);
            std::vector<std::vector<bool>> m(n, std::vector<bool>(n, false));
            // Mostly acyclic relations (from a random order), some with a back edge.
            std::vector<uint32_t> order(n);
            for (uint32_t k = 0; k < n; ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), random);
            // Up to 2n edges, from an empty relation to a fairly dense one; repeated edges are
            // harmless as both sides only set bits.
            const uint32_t edges = random() % (2 * n + 1);
            const bool cyclic = random() % 3 == 0;
            for (uint32_t e = 0; e < edges; ++e)
            {
                uint32_t x = random() % n, y = random() % n;
                if (x == y) continue;
                // Positions in the shuffled order are sorted, not channel numbers, so edges run
                // one way along a random order and cannot form a cycle.
                if (!cyclic && x > y) std::swap(x, y);
                m[order[x]][order[y]] = true;
                system->setPriorityOver({int32_t(order[x])}, {int32_t(order[y])});
            }
            const Reference expected = referenceCheck(m);
            std::string message;
            const bool consistent = system->checkPriorities(message);
            SCOPED_TRACE("round " + std::to_string(round) + ", channels " + std::to_string(channels));
            ASSERT_EQ(consistent, expected.consistent);
            EXPECT_EQ(message, expected.message);
            EXPECT_EQ(system->priorityTotal, expected.total);
            // The closure is compared for inconsistent rounds too, so checkPriorities has to
            // finish it before it reports an error.
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t j = 0; j < n; ++j)
                    ASSERT_EQ(system->hasPriorityOver(i, j), bool(expected.closed[i][j])) << i << " " << j;
        }
    }
}
