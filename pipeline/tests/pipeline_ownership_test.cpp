/*
 * Checks when a generator deletes the component it holds and what a fan-out does once its sinks
 * are cleared. Parts write their name to a shared list as they die, so the list shows both the
 * moment and the order of deletion. Counters keep the value of each item they receive.
 */
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    std::vector<std::string> deleted;

    struct Part : pipeline::Connectable
    {
        explicit Part(std::string name) : name(std::move(name)) {}
        ~Part() override { deleted.push_back(name); }
        std::string name;
    };

    struct Counter : pipeline::Sink<int>
    {
        bool tryPut(int* item) override
        {
            seen.push_back(*item);
            return true;
        }
        std::vector<int> seen;
    };

    struct Passer : pipeline::AbstractFilter<int, int>
    {
        bool tryPut(int* item) override { return sink->tryPut(item); }
    };
}

TEST(GeneratorOwnershipTest, AParkedComponentGoesWhenReplacedAndWithItsOwner)
{
    // The list outlives a single test run, so it starts empty here.
    deleted.clear();
    {
        Passer owner;
        EXPECT_EQ(nullptr, owner.getOwnedComponent());
        Part* first = new Part("first");
        owner.setOwnedComponent(first);
        EXPECT_EQ(first, owner.getOwnedComponent());
        owner.setOwnedComponent(first);  // parking the same one again keeps it
        EXPECT_TRUE(deleted.empty());
        owner.setOwnedComponent(new Part("second"));
        EXPECT_EQ(std::vector<std::string>{"first"}, deleted);
        owner.setOwnedComponent(nullptr);
        EXPECT_EQ((std::vector<std::string>{"first", "second"}), deleted);
        // Left in place for the destructor of owner, which runs at the closing brace.
        owner.setOwnedComponent(new Part("third"));
    }
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), deleted);
}

TEST(WhileClearTest, AnEmptiedFanOutAnswersTrueAndReachesNoOldSink)
{
    pipeline::While<int> fanOut;
    Counter a;
    Counter b;
    fanOut.setSink(&a);
    fanOut.setSink(&b);
    int item = 1;
    EXPECT_TRUE(fanOut.tryPut(&item));
    fanOut.clearSinks();
    // A new value makes a delivery after the clear visible: a sink still attached would hold 1 and
    // 2.
    item = 2;
    EXPECT_TRUE(fanOut.tryPut(&item));
    EXPECT_EQ(std::vector<int>{1}, a.seen);
    EXPECT_EQ(std::vector<int>{1}, b.seen);
    // Sinks added after the clear are fed again, in their new order.
    fanOut.setSink(&b);
    item = 3;
    EXPECT_TRUE(fanOut.tryPut(&item));
    EXPECT_EQ((std::vector<int>{1, 3}), b.seen);
    EXPECT_EQ(std::vector<int>{1}, a.seen);
}
