/*
 * Hashes arrays to 32 bits, copies, fills and compares word arrays, and doubles chained tables
 * using the hashes stored in their nodes. The three hash functions share one pattern: a and b
 * start from a constant, b also takes the length and c the seed; full groups are added and mixed,
 * a switch handles the remainder, and c is the result. The word loops deal with the n & 7 odd
 * words first and then run in blocks of eight. Nothing is kept between calls, and only
 * growHashTable allocates.
 */
#include "foundation/hash.h"

#include <cassert>
#include <cstring>

namespace
{
    // The lookup2 mixing step, in its fixed order.
    inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
    {
        // Each assignment changes one variable using only the other two, so it can be undone and
        // distinct triples stay distinct. Unsigned wraparound is part of the arithmetic.
        a -= b; a -= c; a ^= (c >> 13);
        b -= c; b -= a; b ^= (a << 8);
        c -= a; c -= b; c ^= (b >> 13);
        a -= b; a -= c; a ^= (c >> 12);
        b -= c; b -= a; b ^= (a << 16);
        c -= a; c -= b; c ^= (b >> 5);
        a -= b; a -= c; a ^= (c >> 3);
        b -= c; b -= a; b ^= (a << 10);
        c -= a; c -= b; c ^= (b >> 15);
    }

    const uint32_t golden = 0x9e3779b9;

    // Little-endian reads, independent of the host's byte order and alignment.
    inline uint32_t byteWord(const uint8_t* p)
    {
        // The casts precede the shifts because a byte promotes to int, where p[3] << 24 could
        // reach the sign bit. Bytes 1, 2, 3, 4 give 0x04030201.
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    inline uint32_t byteHalf(const uint8_t* p)
    {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    }

    // The first unit is the low half: units 1 and 2 give 0x00020001 on any host.
    inline uint32_t unitPair(const uint16_t* u)
    {
        return uint32_t(u[0]) + (uint32_t(u[1]) << 16);
    }
}

uint32_t jenkinsHash(const uint32_t* w, size_t n, uint32_t seed)
{
    uint32_t a = golden;
    // The length enters here, so an array and the same array with zero words appended start from
    // different states.
    uint32_t b = golden + uint32_t(n);
    uint32_t c = seed;

    for (; n >= 9; n -= 9, w += 9)
    {
        a += w[0]; b += w[1]; c += w[2];
        mix(a, b, c);
        a += w[3]; b += w[4]; c += w[5];
        mix(a, b, c);
        a += w[6]; b += w[7]; c += w[8];
        mix(a, b, c);
    }

    // The tail is consumed from the highest group of three downward, each
    // group mixed once after its lowest word.
    switch (n)
    {
    // With n = 4, w[3] is added to a and mixed, then w[2], w[1] and w[0] go to c, b and a before a
    // second mix. With n = 0 nothing is mixed, which is why an empty array returns its seed.
    case 8: b += w[7]; // fall through
    case 7: a += w[6]; mix(a, b, c); // fall through
    case 6: c += w[5]; // fall through
    case 5: b += w[4]; // fall through
    case 4: a += w[3]; mix(a, b, c); // fall through
    case 3: c += w[2]; // fall through
    case 2: b += w[1]; // fall through
    case 1: a += w[0]; mix(a, b, c); // fall through
    case 0: break;
    }
    return c;
}

// Here n counts units, not words, so the same memory passed to jenkinsHash starts from a different
// b. Unlike there, the remainder of one to five units is added in one go and mixed once.
uint32_t jenkinsHash16(const uint16_t* u, size_t n, uint32_t seed)
{
    uint32_t a = golden;
    uint32_t b = golden + uint32_t(n);
    uint32_t c = seed;

    for (; n >= 6; n -= 6, u += 6)
    {
        a += unitPair(u); b += unitPair(u + 2); c += unitPair(u + 4);
        mix(a, b, c);
    }

    switch (n)
    {
    case 5: c += u[4]; b += unitPair(u + 2); a += unitPair(u); break;
    case 4: b += unitPair(u + 2); a += unitPair(u); break;
    case 3: b += u[2]; a += unitPair(u); break;
    case 2: a += unitPair(u); break;
    case 1: a += u[0]; break;
    case 0: return c;
    }
    mix(a, b, c);
    return c;
}

// Groups are twelve bytes, read byte by byte, so k needs no alignment.
uint32_t jenkinsHash8(const uint8_t* k, size_t n, uint32_t seed)
{
    uint32_t a = golden;
    uint32_t b = golden + uint32_t(n);
    uint32_t c = seed;

    for (; n >= 12; n -= 12, k += 12)
    {
        a += byteWord(k); b += byteWord(k + 4); c += byteWord(k + 8);
        mix(a, b, c);
    }

    switch (n)
    {
    case 11:
        a += k[10];
        mix(a, b, c);
        a += byteWord(k); b += byteWord(k + 4); c += byteHalf(k + 8);
        break;
    case 10: a += byteWord(k); b += byteWord(k + 4); c += byteHalf(k + 8); break;
    case 9: a += byteWord(k); b += byteWord(k + 4); c += k[8]; break;
    case 8: a += byteWord(k); b += byteWord(k + 4); break;
    case 7: a += byteWord(k); b += byteHalf(k + 4); c += k[6]; break;
    case 6: a += byteWord(k); b += byteHalf(k + 4); break;
    case 5: a += byteWord(k); b += k[4]; break;
    case 4: a += byteWord(k); break;
    case 3: a += byteHalf(k); b += k[2]; break;
    case 2: a += byteHalf(k); break;
    case 1: a += k[0]; break;
    case 0: return c;
    }
    mix(a, b, c);
    return c;
}

void copyWords(uint32_t* dst, const uint32_t* src, size_t n)
{
    // The n == 0 test comes first so that empty copies pass whatever the pointers are.
    assert(n == 0 || dst + n <= src || src + n <= dst);
    // Large blocks go to the C library, whose copy wins from this size on.
    if (n >= 180)
    {
        std::memcpy(dst, src, n * sizeof(uint32_t));
        return;
    }
    // For n = 19 the switch copies 3 words, advancing both pointers, and the loop then makes 2
    // rounds of 8.
    switch (n & 7)
    {
    case 7: *dst++ = *src++; // fall through
    case 6: *dst++ = *src++; // fall through
    case 5: *dst++ = *src++; // fall through
    case 4: *dst++ = *src++; // fall through
    case 3: *dst++ = *src++; // fall through
    case 2: *dst++ = *src++; // fall through
    case 1: *dst++ = *src++; // fall through
    case 0: break;
    }
    for (n >>= 3; n != 0; --n, dst += 8, src += 8)
    {
        dst[0] = src[0]; dst[1] = src[1]; dst[2] = src[2]; dst[3] = src[3];
        dst[4] = src[4]; dst[5] = src[5]; dst[6] = src[6]; dst[7] = src[7];
    }
}

void fillWords(uint32_t* dst, size_t n, uint32_t value)
{
    switch (n & 7)
    {
    case 7: *dst++ = value; // fall through
    case 6: *dst++ = value; // fall through
    case 5: *dst++ = value; // fall through
    case 4: *dst++ = value; // fall through
    case 3: *dst++ = value; // fall through
    case 2: *dst++ = value; // fall through
    case 1: *dst++ = value; // fall through
    case 0: break;
    }
    for (n >>= 3; n != 0; --n, dst += 8)
    {
        dst[0] = value; dst[1] = value; dst[2] = value; dst[3] = value;
        dst[4] = value; dst[5] = value; dst[6] = value; dst[7] = value;
    }
}

bool equalWords(const uint32_t* a, const uint32_t* b, size_t n)
{
    if (a == b)
    {
        return true;
    }
    // Reached only when the pointers differ, so a single null gives false even for n = 0.
    if (a == nullptr || b == nullptr)
    {
        return false;
    }
    uint32_t diff = 0;
    switch (n & 7)
    {
    case 7: diff |= a[6] ^ b[6]; // fall through
    case 6: diff |= a[5] ^ b[5]; // fall through
    case 5: diff |= a[4] ^ b[4]; // fall through
    case 4: diff |= a[3] ^ b[3]; // fall through
    case 3: diff |= a[2] ^ b[2]; // fall through
    case 2: diff |= a[1] ^ b[1]; // fall through
    case 1: diff |= a[0] ^ b[0]; // fall through
    case 0: break;
    }
    if (diff != 0)
    {
        return false;
    }
    // The switch read by index without moving the pointers, so they skip the odd words here.
    a += n & 7;
    b += n & 7;
    for (n >>= 3; n != 0; --n, a += 8, b += 8)
    {
        if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]) |
             (a[4] ^ b[4]) | (a[5] ^ b[5]) | (a[6] ^ b[6]) | (a[7] ^ b[7])) != 0)
        {
            return false;
        }
    }
    return true;
}

uint32_t wordsDiffer(const uint32_t* w, size_t n, uint32_t value)
{
    uint32_t diff = 0;
    switch (n & 7)
    {
    case 7: diff |= w[6] ^ value; // fall through
    case 6: diff |= w[5] ^ value; // fall through
    case 5: diff |= w[4] ^ value; // fall through
    case 4: diff |= w[3] ^ value; // fall through
    case 3: diff |= w[2] ^ value; // fall through
    case 2: diff |= w[1] ^ value; // fall through
    case 1: diff |= w[0] ^ value; // fall through
    case 0: break;
    }
    w += n & 7;
    // A difference among the odd words skips this loop, and one inside a block ends it, so the
    // non-zero result depends on where the scan stopped.
    for (n >>= 3; n != 0 && diff == 0; --n, w += 8)
    {
        diff = (w[0] ^ value) | (w[1] ^ value) | (w[2] ^ value) | (w[3] ^ value) |
               (w[4] ^ value) | (w[5] ^ value) | (w[6] ^ value) | (w[7] ^ value);
    }
    return diff;
}

void growHashTable(hashnode_t**& buckets, uint32_t& mask)
{
    const uint32_t size = mask + 1;
    // A mask of 0xffffffff would wrap size to 0. The upper limit keeps 2 * size within 32 bits.
    assert(size != 0 && (size & mask) == 0 && size <= (1u << 30));
    // Allocated before any node is relinked, so a throwing new leaves the table unchanged. The
    // parentheses null every head.
    hashnode_t** grown = new hashnode_t*[2 * size_t(size)]();
    for (uint32_t i = 0; i < size; ++i)
    {
        hashnode_t* node = buckets[i];
        while (node != nullptr)
        {
            // Read before the push below overwrites node->next.
            hashnode_t* next = node->next;
            // With size 4, hash 6 sits in bucket 2; its bit 4 is set, so it moves to bucket 6,
            // which is 6 & 7 under the new mask. Pushing at the head reverses the relative order
            // of nodes that stay together.
            hashnode_t** target = &grown[(node->hash & size) == 0 ? i : i + size];
            node->next = *target;
            *target = node;
            node = next;
        }
    }
    delete[] buckets;
    buckets = grown;
    mask = 2 * size - 1;
}
