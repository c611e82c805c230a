/*
 * Checks the text of byte counts, both the short rounded form and the labelled line that gives the
 * exact count first. Units step by 1024, but the switch to the next unit happens at 1000.
 */
#include "foundation/print_size.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    std::string sizeText(uint64_t bytes)
    {
        std::ostringstream out;
        printSize(out, bytes);
        return out.str();
    }
}

TEST(PrintSize, UnitsAndRounding)
{
    struct Case { uint64_t bytes; const char* text; };
    // The last kB case shows the order of the steps: 1048575 / 1024 is 1023.999, which is not
    // below 1000, so it prints as 1.0MB. The largest 64-bit count still has a unit, EB.
    const Case cases[] = {
        {0, "0B"},
        {999, "999B"},
        // Counts from 1000 to 1023 are shown in kB, rounded to a tenth.
        {1000, "1.0kB"},
        {1023, "1.0kB"},
        {1024, "1.0kB"},
        {1536, "1.5kB"},
        {2047, "2.0kB"},
        {1024 * 999, "999.0kB"},
        // Rounding up to 1000 moves on to the next unit.
        {1024 * 1024 - 1, "1.0MB"},
        {16777216, "16.0MB"},
        {uint64_t(3) << 30, "3.0GB"},
        {uint64_t(5) << 40, "5.0TB"},
        {uint64_t(1) << 50, "1.0PB"},
        {~uint64_t(0), "16.0EB"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
    }
}

TEST(PrintSize, SizeLineShowsUnitsOnlyAbove1024)
{
    struct Case { uint64_t bytes; const char* text; };
    // Unlike printSize, the line keeps 1000 as plain bytes. The second form starts at 1025, and 6
    // * 2^32 is 24 * 2^30, hence 24.0GB.
    const Case cases[] = {
        {0, "L: 0B\n"},
        {1000, "L: 1000B\n"},
        {1024, "L: 1024B\n"},
        {1025, "L: 1025B\t= 1.0kB\n"},
        {uint64_t(6) << 32, "L: 25769803776B\t= 24.0GB\n"},
    };
    for (const Case& c : cases)
    {
        std::ostringstream out;
        printSizeLine(out, "L", c.bytes);
        EXPECT_EQ(out.str(), c.text) << c.bytes;
    }
}
