// Whole searches of compiled models: the byte code of guards and updates
// must give the same state space as the hand-built network of the same
// model.
#include "compiled_model.h"
#include "search_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // Sets no order, so both sides of a comparison run with the harness's default one.
    harness::Options breadthFirst(bool compact)
    {
        harness::Options o;
        o.compact = compact;
        o.recordParts = true;
        return o;
    }

    TEST(CompiledSearch, FischerCompiledMatchesTheHandBuiltNetwork)
    {
        for (int32_t n = 2; n <= 4; ++n)
        {
            for (bool compact : {false, true})
            {
                harness::Options o = breadthFirst(compact);
                o.maxBounds = harness::fischerBounds(n);
                harness::Counts hand;
                {
                    // Clocks and variables are kept in global registries, which CompiledModel
                    // empties when it is built. The hand-built model therefore lives in its own
                    // block and is gone before the text is compiled, while its counts survive in
                    // hand.
                    ftest::Model model;
                    harness::buildFischer(model, n);
                    hand = harness::search(model.system.getPointer(), o);
                }
                harness::CompiledModel compiled(harness::fischerText(n));
                // A wrong number of processes would make the comparisons below meaningless, so the
                // test stops here.
                ASSERT_EQ(size_t(n), compiled.system->processes.size());
                const harness::Counts counts = harness::search(compiled.system.getPointer(), o);
                EXPECT_EQ(hand.offered, counts.offered) << n;
                EXPECT_EQ(hand.stored, counts.stored) << n;
                EXPECT_EQ(hand.explored, counts.explored) << n;
                EXPECT_EQ(hand.finalSize, counts.finalSize) << n;
                EXPECT_EQ(hand.parts, counts.parts) << n;
                EXPECT_EQ(0u, counts.lockedKeys);
                EXPECT_TRUE(compiled.allStatesBack());
            }
        }
    }

    TEST(CompiledSearch, FischerFromTheBenchmarkFile)
    {
        const std::string text = harness::readText(TALVOR_MODELS_DIR "/fischer_6.xml");
        // readText returns an empty string for a file it cannot open. Checking that first gives a
        // message with the path instead of a load error.
        ASSERT_FALSE(text.empty()) << "no benchmark model at " TALVOR_MODELS_DIR "/fischer_6.xml";
        harness::CompiledModel compiled(text);
        harness::Options o = breadthFirst(true);
        // Uses separate lower and upper bounds where the test above uses maximal bounds. The fixed
        // size of 2378 below holds for this choice of bounds and the XML model.
        o.lowerUpperOf = harness::fischerLowerUpper();
        const harness::Counts counts = harness::search(compiled.system.getPointer(), o);
        // One zone per discrete part with these bounds, as for the hand-built network.
        EXPECT_EQ(size_t(counts.finalSize), counts.parts.size());
        EXPECT_EQ(2378, counts.finalSize);
        EXPECT_EQ(0u, counts.lockedKeys);
        EXPECT_TRUE(compiled.allStatesBack());
    }
}
