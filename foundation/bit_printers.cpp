/*
 * Writes words, bit strings and number arrays as text, marking groups and differences with ANSI
 * colour escapes. The stream versions do the formatting: the word printers build on printBits and
 * printBitsDiff, and the bit-string printers on bitSet. The FILE versions hand the same work to
 * io::printToFile in a lambda. Colour is state of the terminal, so the coloured printers end with
 * reset to keep it from running into later output.
 */
#include "foundation/bits.h"

#include "foundation/file_stream_buffer.h"

namespace
{
    const char* const reset = "\33[0;0m";
    const char* const blue = "\33[0;34m";
    const char* const red = "\33[0;31m";
    // The trailing space is the separator in front of a differing value, standing in for the " "
    // that equal values get in printIntsAgainst.
    const char* const boldRed = "\33[1;31m ";

    // Bits come in groups of four, alternating plain and blue.
    inline const char* groupColour(uint32_t bit)
    {
        // Bit 2 of the position tells the groups apart: bits 0 to 3 are plain, 4 to 7 blue, 8 to
        // 11 plain again.
        return (bit & 4) == 0 ? reset : blue;
    }

    inline char digit(uint32_t word, uint32_t bit)
    {
        return ((word >> bit) & 1) != 0 ? '1' : '0';
    }

    inline bool bitSet(const uint32_t* bits, size_t position)
    {
        return ((bits[position / 32] >> (position % 32)) & 1) != 0;
    }

    // Marks only the values of a; b serves for comparison. Both arrays must hold n values.
    void printIntsAgainst(std::ostream& out, const int32_t* a, const int32_t* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (a[i] == b[i])
            {
                out << " " << a[i];
            }
            else
            {
                out << boldRed << a[i] << reset;
            }
        }
    }
}

std::ostream& printBits(std::ostream& out, uint32_t word)
{
    for (uint32_t bit = 0; bit < 32; ++bit)
    {
        // A colour stays in force until the next escape, so one at the start of a group covers its
        // four digits.
        if ((bit & 3) == 0)
        {
            out << groupColour(bit);
        }
        out << digit(word, bit);
    }
    return out << reset;
}

std::ostream& printBitsDiff(std::ostream& out, uint32_t word, uint32_t other)
{
    for (uint32_t bit = 0; bit < 32; ++bit)
    {
        const bool differs = (((word ^ other) >> bit) & 1) != 0;
        // The colour is written for every bit here, because a red digit inside a group would
        // otherwise colour the digits after it.
        out << (differs ? red : groupColour(bit)) << digit(word, bit);
    }
    return out << reset;
}

std::ostream& printWords(std::ostream& out, const uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            out << " ";
        }
        printBits(out, words[i]);
    }
    return out;
}

std::ostream& printWordsDiff(std::ostream& out, const uint32_t* a, const uint32_t* b, size_t n)
{
    // Without this, empty input would print two blank lines.
    if (n == 0)
    {
        return out;
    }
    for (int line = 0; line < 2; ++line)
    {
        // The second pass swaps the roles, so both lines mark the same positions but show their
        // own digits.
        const uint32_t* first = line == 0 ? a : b;
        const uint32_t* second = line == 0 ? b : a;
        for (size_t i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                out << " ";
            }
            printBitsDiff(out, first[i], second[i]);
        }
        out << "\n";
    }
    return out;
}

std::ostream& printSetBits(std::ostream& out, const uint32_t* bits, size_t n)
{
    // The number in parentheses counts words, not bits: the words {1, 2} print as "(2){ 0 33 }".
    out << "(" << n << "){";
    for (size_t position = 0; position < 32 * n; ++position)
    {
        if (bitSet(bits, position))
        {
            out << " " << position;
        }
    }
    return out << " }";
}

std::ostream& printBitMatrix(std::ostream& out, const uint32_t* bits, size_t n)
{
    for (size_t row = 0; row < n; ++row)
    {
        for (size_t column = 0; column < n; ++column)
        {
            // Rows follow one another without padding to a word: for n = 5, row 1 starts at bit 5
            // of word 0.
            out << (bitSet(bits, row * n + column) ? '1' : '0') << ' ';
        }
        out << std::endl;
    }
    return out;
}

std::ostream& printInts(std::ostream& out, const int32_t* values, size_t n)
{
    out << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i)
    {
        out << " " << values[i];
    }
    return out << " ]";
}

std::ostream& printDoubles(std::ostream& out, const double* values, size_t n)
{
    out << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i)
    {
        out << " " << values[i];
    }
    return out << " ]";
}

std::ostream& printIntsDiff(std::ostream& out, const int32_t* a, const int32_t* b, size_t n)
{
    out << "[";
    printIntsAgainst(out, a, b, n);
    // The closing bracket's line break also opens the second row, where b is printed against a.
    out << " ]\n[";
    printIntsAgainst(out, b, a, n);
    return out << " ]\n";
}

void printBits(FILE* file, uint32_t word)
{
    // The lambda passes a std::ostream, which selects the stream overload and not this function
    // again; the other FILE versions work the same way.
    io::printToFile(file, [&](std::ostream& out) { printBits(out, word); });
}

void printBitsDiff(FILE* file, uint32_t word, uint32_t other)
{
    io::printToFile(file, [&](std::ostream& out) { printBitsDiff(out, word, other); });
}

void printWords(FILE* file, const uint32_t* words, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printWords(out, words, n); });
}

void printWordsDiff(FILE* file, const uint32_t* a, const uint32_t* b, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printWordsDiff(out, a, b, n); });
}

void printSetBits(FILE* file, const uint32_t* bits, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printSetBits(out, bits, n); });
}

void printBitMatrix(FILE* file, const uint32_t* bits, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printBitMatrix(out, bits, n); });
}

void printInts(FILE* file, const int32_t* values, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printInts(out, values, n); });
}

void printDoubles(FILE* file, const double* values, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printDoubles(out, values, n); });
}

void printIntsDiff(FILE* file, const int32_t* a, const int32_t* b, size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { printIntsDiff(out, a, b, n); });
}
