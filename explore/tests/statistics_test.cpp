/*
 * Tests how a DefaultStatisticsCollector keeps its records in step with the providers that offer
 * them. A provider holds a counted reference to its collector, and setting a collector, setting
 * null or destroying the provider withdraws the records it offered before. This matters because a
 * record refers to its provider by plain pointer. Records stay in the order they were added, which
 * also decides which one a lookup by name returns.
 */
#include "explore/statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    class Provider : public AbstractStatisticsProvider
    {
    public:
        // The value is derived from the id, so a test can tell which one was asked for: id 2 gives
        // 102.
        int getStatistic(int id) const override { return 100 + id; }

        /** What a list does on "verifier:STATISTICS": set the collector, offer its records. */
        void offer(StatisticsCollector* collector, std::initializer_list<int> ids)
        {
            // Must come before the additions: setting the collector withdraws this provider's
            // earlier records and would take the new ones too.
            setCollector(collector);
            for (int id : ids)
            {
                collector->addStatistic({id, this, "Passed/Waiting set", "Size", "states", false, true, 1});
            }
        }
    };

    // Reduces the records to provider and id, so that one comparison checks content and order
    // together.
    std::vector<std::pair<const StatisticsProvider*, int>> records(const DefaultStatisticsCollector& c)
    {
        std::vector<std::pair<const StatisticsProvider*, int>> out;
        for (const statistic_t& s : c.getStatistics())
        {
            out.emplace_back(s.provider, s.id);
        }
        return out;
    }

    TEST(Statistics, SettingTheSameCollectorAgainReplacesTheRecords)
    {
        base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
        Provider p;
        p.offer(collector.getPointer(), {1, 2});
        // One reference belongs to the local pointer and one to the provider; offering again must
        // not add a third.
        EXPECT_EQ(collector->getRefCount(), 2);
        p.offer(collector.getPointer(), {1, 2});
        EXPECT_EQ(collector->getRefCount(), 2);
        EXPECT_EQ(records(*collector), (std::vector<std::pair<const StatisticsProvider*, int>>{{&p, 1}, {&p, 2}}));
    }

    TEST(Statistics, TheProviderMayHoldTheOnlyReference)
    {
        // The collector already held must survive being set again.
        Provider p;
        DefaultStatisticsCollector* collector = new DefaultStatisticsCollector();
        p.offer(collector, {4});
        // The new reference has to be taken before the old one is released. The other way round,
        // the count would fall from 1 to 0 and free the very object being set.
        p.setCollector(collector);
        EXPECT_EQ(collector->getRefCount(), 1);
        EXPECT_TRUE(collector->getStatistics().empty());
        collector->addStatistic({4, &p, "g", "n", "u", false, true, 1});
        EXPECT_EQ(collector->getStatistics().size(), 1u);
    }

    TEST(Statistics, RemovingOneProviderKeepsTheOthersInOrder)
    {
        base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
        Provider a;
        Provider b;
        Provider unused;
        a.offer(collector.getPointer(), {1});
        b.offer(collector.getPointer(), {1, 2});
        // The records now run a1, b1, b2, a2, so removing a takes both ends and must leave b1 and
        // b2 in order.
        collector->addStatistic({2, &a, "g", "Load", "u", false, true, 1});
        // A provider without records changes nothing; all four stay.
        collector->removeProvider(&unused);
        EXPECT_EQ(records(*collector).size(), 4u);
        collector->removeProvider(&a);
        EXPECT_EQ(records(*collector), (std::vector<std::pair<const StatisticsProvider*, int>>{{&b, 1}, {&b, 2}}));
        EXPECT_EQ(collector->getStatistics()[0].provider->getStatistic(2), 102);
    }

    TEST(Statistics, DestroyingAProviderWithdrawsItsRecords)
    {
        base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
        Provider kept;
        kept.offer(collector.getPointer(), {7});
        {
            // The inner scope ends this provider's life while the collector lives on, dropping the
            // count from 3 to 2.
            Provider gone;
            gone.offer(collector.getPointer(), {1, 2});
            EXPECT_EQ(collector->getRefCount(), 3);
        }
        EXPECT_EQ(collector->getRefCount(), 2);
        EXPECT_EQ(records(*collector), (std::vector<std::pair<const StatisticsProvider*, int>>{{&kept, 7}}));
    }

    TEST(Statistics, NullCollectorOnlyWithdraws)
    {
        base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
        Provider p;
        p.offer(collector.getPointer(), {1});
        p.setCollector(nullptr);
        EXPECT_TRUE(collector->getStatistics().empty());
        EXPECT_EQ(p.getCollector(), nullptr);
        // The provider has given up its reference, and the local pointer's is the last.
        EXPECT_EQ(collector->getRefCount(), 1);
    }

    TEST(Statistics, LookupByName)
    {
        // Lives on the stack, so no counted pointer may take hold of it: the last release would
        // try to delete it. The records need no provider, since a lookup reads only names.
        DefaultStatisticsCollector collector;
        collector.addStatistic({1, nullptr, "g", "Size", "states", false, true, 1});
        collector.addStatistic({2, nullptr, "g", "Load", "states", false, true, 1});
        collector.addStatistic({3, nullptr, "g", "Load", "states", false, true, 1});
        ASSERT_NE(collector.findStatistic("Load"), nullptr);
        // Two records are called Load; the one added first wins.
        EXPECT_EQ(collector.findStatistic("Load")->id, 2);
        // A prefix is no match; names are compared whole.
        EXPECT_EQ(collector.findStatistic("Loa"), nullptr);
        // This name has five characters, the last a null, so the comparison must go by length and
        // not stop at the null, where it would match Size.
        EXPECT_EQ(collector.findStatistic(std::string("Size\0", 5)), nullptr);
    }
}
