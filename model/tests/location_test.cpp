/*
 * Checks the location records of a compiled network: storage in a table of fixed room, shared
 * ownership of invariant expressions, and the packing of signed channel numbers into 32-bit words.
 * Each test builds its own table or locations. The channel tests first reset the registries and
 * add forty channels, enough to spill into a second word, so that the word boundary is exercised
 * as well as the single bits.
 */
#include "model/location.h"

#include "foundation/exceptions.h"
#include "model_test_state.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(LocationTableTest, RoomIsFixedAndLocationsNeverMove)
{
    LocationTable table(3);
    std::vector<Location*> added;
    for (int k = 0; k < 3; ++k)
    {
        Location* l = table.addLocation(1, k, "L" + std::to_string(k), k == 1, k == 2);
        ASSERT_NE(nullptr, l);
        EXPECT_EQ(k, l->id);
        EXPECT_EQ(k, l->localIndex);
        EXPECT_EQ(1, l->processIndex);
        added.push_back(l);
    }
    // The table has room for three records, so the fourth is refused with null. Growing instead
    // could move records that callers already point to.
    EXPECT_EQ(nullptr, table.addLocation(1, 3, "L3", false, false));
    EXPECT_EQ(3u, table.size());
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(added[size_t(k)], &table.at(k));
        EXPECT_EQ(table.first() + k, added[size_t(k)]);  // the id is the distance from the first record
    }
    EXPECT_TRUE(table.at(1).committed && !table.at(1).urgent);
    EXPECT_TRUE(table.at(2).urgent && !table.at(2).committed);
    // Room for zero locations is a valid table; it is the adding that yields null.
    EXPECT_EQ(nullptr, LocationTable(0).addLocation(0, 0, "none", false, false));
}

TEST(LocationTableTest, CountLimits)
{
    // The check comes before any room is reserved, so none of these builds the locations.
    for (int64_t count : {int64_t(16777217), int64_t(-1), int64_t(INT32_MIN), int64_t(1) << 40})
    {
        try
        {
            // 16777217 is one past the limit, and negative counts get the same message. The low 32
            // bits of 1 << 40 are all zero, so that count would look like 0 if it were narrowed
            // before the check.
            LocationTable table(count);
            ADD_FAILURE() << count << " accepted";
        }
        catch (const RuntimeError& e)
        {
            EXPECT_STREQ("Cannot handle systems with more than 16777216 locations", e.what()) << count;
        }
    }
    EXPECT_EQ(16777216, MAX_LOCATIONS);
}

TEST(LocationTest, DefinedValuesAndInvariant)
{
    Location l(4, 2, 1, "idle", false, true);
    EXPECT_FALSE(l.loopEntry);
    EXPECT_TRUE(l.channels.receive.empty() && l.channels.send.empty());
    EXPECT_TRUE(l.urgentEdges.empty() && l.urgentBroadcastSends.empty());
    EXPECT_TRUE(l.rate.isNull() && l.invariant.isNull());
    ExpressionPtr one = new Constant(1);
    l.setInvariant(one, "x <= 4");
    l.setRate(new Constant(0));
    EXPECT_EQ(one, l.invariant);
    // One reference is held by the local pointer and one by the location. Replacing the invariant
    // below must drop the second, leaving 1.
    EXPECT_EQ(2, one->getRefCount());
    l.setInvariant(new Constant(2), "y");
    EXPECT_EQ(1, one->getRefCount());
    std::ostringstream out;
    l.printInvariant(out);
    // The printed text is the string given with the invariant, not a rendering of the expression,
    // which here is the constant 2.
    EXPECT_EQ("{ y}\n", out.str());
    // Copies share the expressions.
    Location copy(l);
    EXPECT_EQ(l.invariant, copy.invariant);
}

TEST(LocationTest, ChannelBitsAtFortyChannels)
{
    resetRegistries(1);
    for (int k = 1; k <= 40; ++k)
    {
        addChannel(false, false, "c" + std::to_string(k));
    }
    Location l(0, 0, 0, "L", false, false);
    l.resetChannelBits();
    ASSERT_EQ(2u, l.channels.send.size());
    ASSERT_EQ(2u, l.channels.receive.size());
    EXPECT_FALSE(Location::anyChannel(l.channels));
    // The sign selects the direction and the magnitude n the bit: word (n - 1) / 32, bit (n - 1) %
    // 32.
    l.channels.set(33);  // send on channel 33: bit 0 of the second word
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), l.channels.send);
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), l.channels.receive);
    l.channels.set(-32);  // receive on channel 32: bit 31 of the first word
    EXPECT_EQ((std::vector<uint32_t>{0x80000000u, 0}), l.channels.receive);
    l.channels.set(-40);
    // Channel 40 gives 39 = 32 + 7, so bit 7 of the second word, 0x80.
    EXPECT_EQ((std::vector<uint32_t>{0x80000000u, 0x80u}), l.channels.receive);
    EXPECT_TRUE(Location::anyChannel(l.channels));
    // Unlike set, the clear calls name the direction themselves and take a positive channel number
    // for receives too.
    l.channels.clearSend(33);
    l.channels.clearReceive(32);
    l.channels.clearReceive(40);
    EXPECT_FALSE(Location::anyChannel(l.channels));
    // Values past the words of the bits change nothing.
    l.channels.set(65);
    l.channels.set(0);
    // INT32_MIN has no positive counterpart in int32_t, so it cannot simply be negated to find its
    // channel.
    l.channels.set(INT32_MIN);
    EXPECT_FALSE(Location::anyChannel(l.channels));
    // A reset clears all bits.
    l.channels.set(1);
    l.resetChannelBits();
    EXPECT_FALSE(Location::anyChannel(l.channels));
}

TEST(LocationTest, ComplementaryChannels)
{
    resetRegistries(1);
    for (int k = 1; k <= 40; ++k)
    {
        addChannel(false, false, "c" + std::to_string(k));
    }
    auto bits = [](std::initializer_list<int32_t> values) {
        ChannelBits b;
        b.reset(40);
        for (int32_t v : values)
        {
            b.set(v);
        }
        return b;
    };
    struct Case
    {
        const char* what;
        ChannelBits a;
        ChannelBits b;
        bool expected;
    };
    // A match needs one side to send on a channel the other receives on, in either order. In the
    // "different channels" row, a sends 3 and receives 4 while b both receives and sends 5; b's
    // own pair must not count as a match.
    const Case cases[] = {
        {"send 3 against receive 3", bits({3}), bits({-3}), true},
        {"receive 3 against send 3", bits({-3}), bits({3}), true},
        {"both send 3", bits({3}), bits({3}), false},
        {"both receive 3", bits({-3}), bits({-3}), false},
        {"different channels", bits({3, -4}), bits({-3 - 2, 4 + 1}), false},
        {"second word", bits({35}), bits({-35}), true},
        {"nothing", bits({}), bits({}), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Location::complementary(c.a, c.b)) << c.what;
    }
}
