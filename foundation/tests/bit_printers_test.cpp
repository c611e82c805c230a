/*
 * Checks the exact text, colour escapes included, that the bit and number printers write. The
 * stream forms are captured into a string and compared with literals or with strings put together
 * from the colour constants. The FILE forms are captured through a temporary file and compared
 * mostly with the stream output, so the wording itself is pinned by the stream tests.
 */
#include "foundation/bits.h"
#include "foundation/print_size.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace
{
    // ANSI escapes for reset, blue and red. The reset doubles as the colour of the even groups of
    // four bits.
    const std::string R = "\33[0;0m";
    const std::string B = "\33[0;34m";
    const std::string D = "\33[0;31m";
    // The trailing blank is the separator before the number, so a differing number comes out as
    // escape, blank, number, reset.
    const std::string BR = "\33[1;31m ";

    std::string text(const std::function<void(std::ostream&)>& print)
    {
        std::ostringstream out;
        print(out);
        return out.str();
    }

    // The rewind is required between writing and reading the same C stream, and it makes the read
    // start at the first byte.
    std::string fileText(const std::function<void(FILE*)>& print)
    {
        FILE* file = std::tmpfile();
        print(file);
        std::rewind(file);
        std::string s;
        for (int c; (c = std::fgetc(file)) != EOF;) s += char(c);
        std::fclose(file);
        return s;
    }

    // The expected colouring of a word, group by group.
    std::string groups(const char* digits)
    {
        // Takes 32 digits with bit 0 first, so 0x80000003 (bits 0, 1 and 31) is spelled with two
        // ones, 29 zeros and a one.
        std::string s;
        for (int g = 0; g < 8; ++g) s += (g % 2 == 0 ? R : B) + std::string(digits + 4 * g, 4);
        return s + R;
    }
}

TEST(BitPrinters, BitsInColourGroups)
{
    EXPECT_EQ(text([](std::ostream& o) { printBits(o, 0x80000003u); }),
              groups("11000000000000000000000000000001"));
    EXPECT_EQ(text([](std::ostream& o) { const uint32_t w[] = {1, 2}; printWords(o, w, 2); }),
              groups("10000000000000000000000000000000") + " " + groups("01000000000000000000000000000000"));
    EXPECT_EQ(text([](std::ostream& o) { printWords(o, nullptr, 0); }), "");
}

TEST(BitPrinters, DiffMarksDifferingBitsRed)
{
    std::string expected;
    for (int bit = 0; bit < 32; ++bit)
    {
        // 3 has bits 0 and 1, the other word bits 0 and 5, so they differ at 1 and 5. The digits
        // shown are those of the first word, hence a red 0 at bit 5.
        const bool differs = bit == 1 || bit == 5;
        // Each bit carries its own escape here, unlike the plain form; bit & 4 picks the odd
        // groups of four, which are blue.
        expected += (differs ? D : (bit & 4) ? B : R) + std::string(1, bit == 1 || bit == 0 ? '1' : '0');
    }
    expected += R;
    EXPECT_EQ(text([](std::ostream& o) { printBitsDiff(o, 3u, 1u << 5 | 1u); }), expected);

    const uint32_t a[] = {3}, b[] = {1u << 5 | 1u};
    // The second line is the same comparison with the words swapped: the same bits are red, but
    // the digits are those of b.
    const std::string line1 = text([&](std::ostream& o) { printBitsDiff(o, a[0], b[0]); });
    const std::string line2 = text([&](std::ostream& o) { printBitsDiff(o, b[0], a[0]); });
    EXPECT_EQ(text([&](std::ostream& o) { printWordsDiff(o, a, b, 1); }), line1 + "\n" + line2 + "\n");
    EXPECT_EQ(text([&](std::ostream& o) { printWordsDiff(o, a, b, 0); }), "");
}

TEST(BitPrinters, PlainFormats)
{
    // Positions run on across words: bit 1 of the second word is printed as 32 + 1 = 33.
    const uint32_t bits[] = {1u | 1u << 5, 2u};
    const uint32_t none[] = {0, 0};
    const uint32_t matrix[] = {0x1u | 0x2u << 3 | 0x4u << 6};  // bits 0, 4, 8: the 3 x 3 diagonal
    const int32_t ints[] = {-1, 0, 7};
    const int32_t other[] = {-1, 5, 7};
    const double doubles[] = {0.5, -2, 1e20};

    struct Case { std::string printed; std::string expected; };
    const Case cases[] = {
        {text([&](std::ostream& o) { printSetBits(o, bits, 2); }), "(2){ 0 5 33 }"},
        {text([&](std::ostream& o) { printSetBits(o, none, 2); }), "(2){ }"},
        {text([&](std::ostream& o) { printBitMatrix(o, matrix, 3); }), "1 0 0 \n0 1 0 \n0 0 1 \n"},
        {text([&](std::ostream& o) { printInts(o, ints, 3); }), "(3)[ -1 0 7 ]"},
        {text([&](std::ostream& o) { printInts(o, ints, 0); }), "(0)[ ]"},
        {text([&](std::ostream& o) { printDoubles(o, doubles, 3); }), "(3)[ 0.5 -2 1e+20 ]"},
        {text([&](std::ostream& o) { printIntsDiff(o, ints, other, 3); }),
         "[ -1" + BR + "0" + R + " 7 ]\n[ -1" + BR + "5" + R + " 7 ]\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.printed, c.expected);
    }
}

TEST(BitPrinters, FileFormsWriteTheSameText)
{
    const uint32_t bits[] = {0x12345678u, 0x9abcdef0u};
    const int32_t ints[] = {3, -4};
    const double doubles[] = {1.25};
    EXPECT_EQ(fileText([&](FILE* f) { printBits(f, bits[0]); }),
              text([&](std::ostream& o) { printBits(o, bits[0]); }));
    EXPECT_EQ(fileText([&](FILE* f) { printBitsDiff(f, bits[0], bits[1]); }),
              text([&](std::ostream& o) { printBitsDiff(o, bits[0], bits[1]); }));
    EXPECT_EQ(fileText([&](FILE* f) { printWords(f, bits, 2); }),
              text([&](std::ostream& o) { printWords(o, bits, 2); }));
    EXPECT_EQ(fileText([&](FILE* f) { printWordsDiff(f, bits, bits + 1, 1); }),
              text([&](std::ostream& o) { printWordsDiff(o, bits, bits + 1, 1); }));
    EXPECT_EQ(fileText([&](FILE* f) { printSetBits(f, bits, 2); }),
              text([&](std::ostream& o) { printSetBits(o, bits, 2); }));
    EXPECT_EQ(fileText([&](FILE* f) { printBitMatrix(f, bits, 5); }),
              text([&](std::ostream& o) { printBitMatrix(o, bits, 5); }));
    EXPECT_EQ(fileText([&](FILE* f) { printInts(f, ints, 2); }), "(2)[ 3 -4 ]");
    EXPECT_EQ(fileText([&](FILE* f) { printDoubles(f, doubles, 1); }), "(1)[ 1.25 ]");
    // Equal arrays give two identical lines without any escape.
    EXPECT_EQ(fileText([&](FILE* f) { printIntsDiff(f, ints, ints, 2); }), "[ 3 -4 ]\n[ 3 -4 ]\n");
    // 1536 is 1 * 1024 + 512, and the rest rounds to (5120 + 512) / 1024 = 5 tenths.
    EXPECT_EQ(fileText([](FILE* f) { printSize(f, 1536); }), "1.5kB");
}
