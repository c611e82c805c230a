/*
 * Numbers, checks, sorts, randomly fills and folds strings of 32-bit words. The functions share no
 * state of their own, though the random fills draw from std::rand and so depend on its seed. Loops
 * over set bits strip the lowest one at a time, which makes their cost follow the number of set
 * bits.
 */
#include "foundation/bits.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace
{
    inline uint32_t popCount(uint32_t w)
    {
        return uint32_t(__builtin_popcount(w));
    }

    inline uint32_t lowestBit(uint32_t w)
    {
        // __builtin_ctz is undefined for 0, so callers test the word first.
        assert(w != 0);
        return uint32_t(__builtin_ctz(w));
    }
}

uint32_t indexSetBits(const uint32_t* bits, size_t n, uint32_t* table)
{
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // w & (w - 1) clears the lowest set bit. For the single word 0b1010 this writes table[1] =
        // 0 and table[3] = 1, and returns 2.
        for (uint32_t w = bits[i]; w != 0; w &= w - 1)
        {
            table[32 * i + lowestBit(w)] = count++;
        }
    }
    return count;
}

bool checkSetBitIndices(const uint32_t* bits, size_t n, const uint32_t* table, uint32_t count)
{
    uint32_t seen = 0;
    for (size_t i = 0; i < n; ++i)
    {
        for (uint32_t w = bits[i]; w != 0; w &= w - 1)
        {
            if (table[32 * i + lowestBit(w)] != seen)
            {
                return false;
            }
            ++seen;
        }
    }
    return seen == count;
}

void sortWords(uint32_t* words, size_t n)
{
    if (n < 2)
    {
        return;
    }
    std::sort(words, words + n);
}

void randomWords(uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        words[i] = uint32_t(std::rand());
    }
}

void randomBits(uint32_t* bits, size_t n, uint32_t count, uint32_t mask)
{
    uint32_t wanted = count;
    for (size_t i = 0; i < n; ++i)
    {
        if (wanted == 0)
        {
            bits[i] = 0;
            continue;
        }
        // The mask raises the density of ones, but its bits have no priority: they can be dropped
        // below, and words after the count is used up stay 0.
        uint32_t w = mask | uint32_t(std::rand());
        if (popCount(w) > wanted)
        {
            // Drop the highest set bits until exactly the wanted number is left.
            for (uint32_t b = 31; popCount(w) > wanted; --b)
            {
                w &= ~(uint32_t(1) << b);
            }
            wanted = 0;
        }
        else
        {
            wanted -= popCount(w);
        }
        bits[i] = w;
    }
    // Too few random bits: fill clear bits from the bottom of the string.
    for (size_t i = 0; i < n && wanted > 0; ++i)
    {
        for (uint32_t b = 0; b < 32 && wanted > 0; ++b)
        {
            const uint32_t bit = uint32_t(1) << b;
            if ((bits[i] & bit) == 0)
            {
                bits[i] |= bit;
                --wanted;
            }
        }
    }
}

void foldBitsBelow(uint32_t* bits, size_t n, uint32_t position)
{
    // The product is taken in 64 bits so that it cannot wrap. An empty string also returns here,
    // before bits[first] is read.
    if (position >= 32 * uint64_t(n))
    {
        return;
    }
    const size_t first = position / 32;
    const uint32_t below = (uint32_t(1) << (position % 32)) - 1;

    uint32_t cleared = popCount(bits[first] & ~below);
    bits[first] &= below;
    for (size_t i = first + 1; i < n; ++i)
    {
        cleared += popCount(bits[i]);
        bits[i] = 0;
    }

    // Re-set as many bits below the position, highest clear ones first.
    for (uint32_t p = position; p > 0 && cleared > 0; --p)
    {
        const uint32_t bit = uint32_t(1) << ((p - 1) % 32);
        uint32_t& word = bits[(p - 1) / 32];
        if ((word & bit) == 0)
        {
            word |= bit;
            --cleared;
        }
    }
}
