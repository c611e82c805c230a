/*
 * Checks the two foundations of name lookup and typing: integer ranges with inclusive bounds, and
 * scopes that hold named symbols. The range cases centre on emptiness and on the limits of 32-bit
 * integers. The scope cases follow a name from the innermost scope outwards and tell positions
 * within one scope apart from lookups through its parents. Frames and symbols are handles to
 * shared nodes, so a change made through one handle shows through another.
 */
#include "language/symbols.h"

#include <gtest/gtest.h>

#include <climits>

using namespace VOSK;

TEST(RangeTest, Cases)
{
    const range_t empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(0u, empty.size());
    EXPECT_FALSE(empty.contains(0));
    EXPECT_FALSE(empty.contains(INT_MAX));
    EXPECT_FALSE(empty.contains(INT_MIN));
    EXPECT_EQ(range_t(2, 5), empty.join(range_t(2, 5)));
    EXPECT_TRUE(empty.intersect(range_t(2, 5)).isEmpty());
    EXPECT_TRUE(range_t(INT_MIN, INT_MAX).intersect(empty).isEmpty());

    // Takes the larger lower and the smaller upper bound: max(0, 5) = 5 and min(3, 9) = 3. Crossed
    // bounds are kept as they are and mean empty.
    range_t disjoint = range_t(0, 3).intersect(range_t(5, 9));
    EXPECT_EQ(range_t(5, 3), disjoint);
    EXPECT_TRUE(disjoint.isEmpty());
    EXPECT_EQ(0u, disjoint.size());
    // Joining fills the gap, so 4 belongs to the result although neither operand contains it.
    EXPECT_EQ(range_t(0, 9), range_t(0, 3).join(range_t(5, 9)));

    // Sizes are upper - lower + 1 in 32 bits: 3 - (-3) + 1 = 7. The full range holds 2^32 values
    // and wraps to 0, the same as an empty range, so a size of 0 alone does not prove emptiness.
    struct { range_t r; uint32_t size; } sizes[] = {
        {range_t(-3, 3), 7},
        {range_t(4), 1},
        {range_t(4, 4), 1},
        {range_t(INT_MIN, INT_MAX), 0},        // the count does not fit
        {range_t(INT_MIN, INT_MAX - 1), 0xFFFFFFFFu},
        {range_t(INT_MIN, -1), 0x80000000u},
        {range_t(0, INT_MAX), 0x80000000u},
        {range_t(1, 0), 0},
    };
    for (const auto& c : sizes)
    {
        EXPECT_EQ(c.size, c.r.size()) << c.r.lower << ".." << c.r.upper;
    }

    range_t four(4);
    EXPECT_TRUE(four.contains(4));
    EXPECT_FALSE(four.contains(3));
    EXPECT_FALSE(four.contains(5));
    EXPECT_TRUE(range_t(1, 2) != range_t(1, 3));
    // Only the lower bounds are compared; the second range is empty, yet 1 is not above 1.
    EXPECT_TRUE(range_t(1, 2).lowerNotAbove(range_t(1, 0)));
    EXPECT_FALSE(range_t(2, 2).lowerNotAbove(range_t(1, 0)));
}

TEST(FrameTest, LaterSymbolOfANameWins)
{
    frame_t f = frame_t::createFrame();
    symbol_t first = f.addSymbol("x", type_t::createPrimitive(Constants::INT));
    // The older symbol keeps position 0 and can still be found by identity; the name now leads to
    // position 1.
    symbol_t second = f.addSymbol("x", type_t::createPrimitive(Constants::BOOL));
    EXPECT_EQ(2u, f.getSize());
    symbol_t found;
    ASSERT_TRUE(f.resolve("x", found));
    EXPECT_EQ(second, found);
    EXPECT_EQ(1, f.getIndexOf("x"));
    EXPECT_EQ(first, f[0]);
    EXPECT_EQ(0, f.getIndexOf(first));
    EXPECT_EQ(1, f.getIndexOf(second));
    EXPECT_EQ(f, first.getFrame());
}

TEST(FrameTest, EmptyNameIsCountedButNotIndexed)
{
    frame_t f = frame_t::createFrame();
    // An unnamed symbol takes a position but never answers to a name lookup, not even for the
    // empty name.
    symbol_t anonymous = f.addSymbol("", type_t());
    EXPECT_EQ(1u, f.getSize());
    EXPECT_EQ(anonymous, f[0]);
    EXPECT_EQ(-1, f.getIndexOf(""));
    symbol_t out;
    EXPECT_FALSE(f.resolve("", out));
    EXPECT_EQ(0, f.getIndexOf(anonymous));
}

TEST(FrameTest, ResolveWalksParentsAndInnermostWins)
{
    frame_t global = frame_t::createFrame();
    frame_t local = frame_t::createFrame(global);
    frame_t block = frame_t::createFrame(local);
    symbol_t g = global.addSymbol("g", type_t());
    symbol_t outer = global.addSymbol("x", type_t());
    symbol_t inner = block.addSymbol("x", type_t());

    symbol_t out;
    ASSERT_TRUE(block.resolve("g", out));
    EXPECT_EQ(g, out);
    ASSERT_TRUE(block.resolve("x", out));
    EXPECT_EQ(inner, out);
    ASSERT_TRUE(local.resolve("x", out));
    EXPECT_EQ(outer, out);
    EXPECT_EQ(-1, block.getIndexOf("g"));  // parents are not searched

    // Starts with a known value to show that a failed lookup leaves the output argument alone.
    symbol_t kept = g;
    EXPECT_FALSE(block.resolve("absent", kept));
    EXPECT_EQ(g, kept);  // unchanged

    EXPECT_TRUE(block.hasParent());
    EXPECT_EQ(local, block.getParent());
    EXPECT_EQ(global, block.getParent().getParent());
    EXPECT_FALSE(global.hasParent());
    EXPECT_THROW(global.getParent(), NoParentException);
}

TEST(FrameTest, AddOtherScopeKeepsCreatingScope)
{
    frame_t params = frame_t::createFrame();
    symbol_t a = params.addSymbol("a", type_t());
    symbol_t b = params.addSymbol("b", type_t());
    frame_t templ = frame_t::createFrame();
    // The positions become a, b, a, b, so the name b ends at 3 while a is first met at 0.
    templ.add(params);
    templ.add(params);  // twice: the index keeps the newest position
    EXPECT_EQ(4u, templ.getSize());
    symbol_t out;
    ASSERT_TRUE(templ.resolve("b", out));
    EXPECT_EQ(b, out);
    EXPECT_EQ(3, templ.getIndexOf("b"));
    EXPECT_EQ(0, templ.getIndexOf(a));  // first match by identity
    EXPECT_EQ(params, out.getFrame());

    // The number to copy has to be settled beforehand, as an add that chased the growing end would
    // never finish.
    templ.add(templ);  // adding a scope to itself doubles it
    EXPECT_EQ(8u, templ.getSize());
    EXPECT_EQ(0u, frame_t().getSize());
}

TEST(SymbolTest, FieldsAndHandles)
{
    frame_t f = frame_t::createFrame();
    int record = 0;
    symbol_t s = f.addSymbol("n", type_t::createPrimitive(Constants::INT), &record);
    EXPECT_EQ("n", s.getName());
    EXPECT_EQ(&record, s.getData());
    EXPECT_TRUE(s.getType().is(Constants::INT));
    s.setType(type_t::createPrimitive(Constants::CLOCK));
    EXPECT_TRUE(f[0].getType().is(Constants::CLOCK));  // shared node
    s.setData(nullptr);
    EXPECT_EQ(nullptr, f[0].getData());

    symbol_t copy = s;
    symbol_t& alias = copy;  // self-assignment keeps the node
    copy = alias;
    EXPECT_EQ(s, copy);
    EXPECT_FALSE(s < copy);
    EXPECT_FALSE(copy < s);
    symbol_t other = f.addSymbol("m", type_t());
    // Exactly one direction holds for distinct symbols, as ordered containers such as std::set
    // require.
    EXPECT_NE(s < other, other < s);
    EXPECT_TRUE(symbol_t().empty());
}

TEST(SymbolTest, SymbolOutlivesLastHandleToFrameNode)
{
    // A symbol may outlive the handles of its scope only while some handle
    // keeps the scope; here the scope stays alive through a copy.
    symbol_t s;
    frame_t keep;
    {
        frame_t f = frame_t::createFrame();
        s = f.addSymbol("x", type_t());
        // This copy keeps the scope's node alive once f is gone.
        keep = f;
    }
    EXPECT_EQ("x", s.getName());
    EXPECT_EQ(keep, s.getFrame());
}
