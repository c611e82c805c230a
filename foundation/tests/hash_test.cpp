/*
 * Checks the hash functions and word-array routines of foundation/hash.h. The Jenkins hashes are
 * compared with slow, plainly written reference versions on seeded random input, and with tables
 * of fixed results that hold even if reference and implementation change together. The references
 * share refMix and one start state: a constant in a, the same constant plus the length in b, and
 * the seed in c, which is also the register returned. The copy, fill and compare tests run over
 * many short lengths to reach the remainders, and the table test follows every node through
 * repeated doublings.
 */
#include "foundation/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace
{
    // Runs the nine subtract-and-xor steps as a loop, with the registers taking turns as the one
    // changed. Step 0 computes a = a - b - c, then a ^= c >> 13; step 1 computes b = b - c - a,
    // then b ^= a << 8. Unsigned arithmetic wraps modulo 2^32, so a negative difference is well
    // defined.
    void refMix(uint32_t& a, uint32_t& b, uint32_t& c)
    {
        // One distance per step, in the order a, b, c, repeated three times. Reordering them
        // changes every hash.
        const int shifts[9] = {13, 8, 13, 12, 16, 5, 3, 10, 15};
        uint32_t* regs[3] = {&a, &b, &c};
        for (int step = 0; step < 9; ++step)
        {
            uint32_t& x = *regs[step % 3];
            uint32_t& y = *regs[(step + 1) % 3];
            // z is the register changed in the previous step, so each step feeds its result into
            // the next.
            uint32_t& z = *regs[(step + 2) % 3];
            x = x - y - z;
            // Right shifts on a and c, left shifts on b.
            x ^= (step % 3 == 1) ? (z << shifts[step]) : (z >> shifts[step]);
        }
    }

    // Plain restatement: full blocks of nine words in groups of three, then
    // the tail groups from the highest present group down to group 0.
    uint32_t refWordHash(const std::vector<uint32_t>& w, uint32_t seed)
    {
        // The length goes into b before any data, so arrays that differ only by trailing zero
        // words start from different states.
        uint32_t r[3] = {0x9e3779b9, 0x9e3779b9 + uint32_t(w.size()), seed};
        // Integer division rounds down to whole blocks: 19 words give full = 18 and a tail of 1.
        size_t full = w.size() / 9 * 9;
        for (size_t i = 0; i < full; i += 3)
        {
            r[0] += w[i]; r[1] += w[i + 1]; r[2] += w[i + 2];
            refMix(r[0], r[1], r[2]);
        }
        size_t tail = w.size() - full;
        // Groups run backwards here, unlike in the full blocks. With a tail of 4, group 2 is
        // skipped, group 1 adds its one word to a and mixes, then group 0 adds three words and
        // mixes. An exact multiple of nine has tail 0, skips all groups and gets no extra mix.
        for (int g = 2; g >= 0; --g)
        {
            if (size_t(3 * g) >= tail)
            {
                continue;
            }
            for (int k = 2; k >= 0; --k)
            {
                // Absent words are left out, not read, so a partial group never touches memory
                // past the end of w.
                if (size_t(3 * g + k) < tail)
                {
                    r[k] += w[full + 3 * g + k];
                }
            }
            refMix(r[0], r[1], r[2]);
        }
        return r[2];
    }

    // The 16-bit form reads its tail as if padded with zeros to six units.
    uint32_t refUnitHash(const std::vector<uint16_t>& u, uint32_t seed)
    {
        uint32_t r[3] = {0x9e3779b9, 0x9e3779b9 + uint32_t(u.size()), seed};
        // An exact multiple of six units gets no extra round, and an empty input skips the loop
        // and returns the seed.
        for (size_t start = 0; start < u.size(); start += 6)
        {
            // Cleared on each pass, so a short last block cannot pick up units of the previous
            // one. With 7 units the second pass copies one unit and keeps five zeros.
            uint32_t block[6] = {0};
            std::copy(u.begin() + start, u.begin() + std::min(u.size(), start + 6), block);
            for (int k = 0; k < 3; ++k)
            {
                // The first unit of a pair is the low half: units 1 and 2 add 0x00020001.
                r[k] += block[2 * k] + (block[2 * k + 1] << 16);
            }
            refMix(r[0], r[1], r[2]);
        }
        return r[2];
    }

    // The byte form's tail, as a table: for r bytes left, the (register,
    // first byte, width) reads; an 11-byte tail first adds byte 10 to a and
    // mixes, then reads as for 10.
    struct Read { int reg; int first; int width; };
    // The row index is the number of bytes left. The reads are not the same as zero padding: with
    // 3 bytes left, byte 2 goes into the low bits of b, not into bits 16 to 23 of a. Row 0 is a
    // placeholder, since refByteHash returns before the lookup when nothing is left.
    const std::vector<Read> byteTail[11] = {
        {},
        {{0, 0, 1}},
        {{0, 0, 2}},
        {{0, 0, 2}, {1, 2, 1}},
        {{0, 0, 4}},
        {{0, 0, 4}, {1, 4, 1}},
        {{0, 0, 4}, {1, 4, 2}},
        {{0, 0, 4}, {1, 4, 2}, {2, 6, 1}},
        {{0, 0, 4}, {1, 4, 4}},
        {{0, 0, 4}, {1, 4, 4}, {2, 8, 1}},
        {{0, 0, 4}, {1, 4, 4}, {2, 8, 2}},
    };

    // Builds the value from the highest byte down, so the result depends neither on the host's
    // byte order nor on alignment: bytes 0x34, 0x12 with width 2 give 0x1234. The width must be 1
    // to 4 and the bytes must exist.
    uint32_t littleEndian(const uint8_t* p, int width)
    {
        uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
        return value;
    }

    uint32_t refByteHash(const std::vector<uint8_t>& k, uint32_t seed)
    {
        uint32_t r[3] = {0x9e3779b9, 0x9e3779b9 + uint32_t(k.size()), seed};
        size_t start = 0;
        // The subtraction cannot wrap, because start only advances when at least 12 bytes remain.
        for (; k.size() - start >= 12; start += 12)
        {
            for (int i = 0; i < 3; ++i) r[i] += littleEndian(&k[start + 4 * i], 4);
            refMix(r[0], r[1], r[2]);
        }
        size_t left = k.size() - start;
        // Without this return a multiple of 12 bytes would get one more mix, and empty input would
        // no longer give back the seed.
        if (left == 0)
        {
            return r[2];
        }
        // The only tail that mixes twice. Setting left to 10 afterwards also keeps the table index
        // in range.
        if (left == 11)
        {
            r[0] += k[start + 10];
            refMix(r[0], r[1], r[2]);
            left = 10;
        }
        for (const Read& read : byteTail[left])
        {
            r[read.reg] += littleEndian(&k[start + read.first], read.width);
        }
        refMix(r[0], r[1], r[2]);
        return r[2];
    }
}

// The lengths 1, 3, 9 and 10 cover a partial group, a whole group, a whole block, and a block
// followed by a tail.
TEST(JenkinsHash, KnownValues)
{
    struct Case { std::vector<uint32_t> words; uint32_t expected; };
    const Case cases[] = {
        {{1}, 0xaf93dea3},
        {{1, 2, 3}, 0x7c2ba399},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x3994fdf1},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x2bbf4906},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(jenkinsHash(c.words.data(), c.words.size(), 0), c.expected) << c.words.size() << " words";
    }
}

// A null pointer is allowed when the length is zero. When hashes are chained through the seed, an
// empty array therefore leaves the running value unchanged.
TEST(JenkinsHash, ZeroWordsReturnSeed)
{
    for (uint32_t seed : {0u, 1u, 0xdeadbeefu})
    {
        EXPECT_EQ(jenkinsHash(nullptr, 0, seed), seed);
        EXPECT_EQ(jenkinsHash16(nullptr, 0, seed), seed);
        EXPECT_EQ(jenkinsHash8(nullptr, 0, seed), seed);
    }
}

TEST(JenkinsHash, EveryLengthMatchesPlainConstruction)
{
    // The fixed seed gives the same inputs on each run, so a failing length can be reproduced.
    std::mt19937 random(7);
    // Up to 40 elements reach every tail length of all three forms after at least one full block:
    // 0 to 8 words, 0 to 5 units and 0 to 11 bytes.
    for (size_t n = 0; n <= 40; ++n)
    {
        for (int round = 0; round < 20; ++round)
        {
            // Exact-size heap arrays: a read past the end shows under ASan.
            std::vector<uint32_t> words(n);
            for (uint32_t& w : words) w = random();
            const uint32_t seed = random();
            ASSERT_EQ(jenkinsHash(words.data(), n, seed), refWordHash(words, seed)) << "n=" << n << " seed=" << seed;

            std::vector<uint16_t> units(n);
            for (uint16_t& u : units) u = uint16_t(random());
            ASSERT_EQ(jenkinsHash16(units.data(), n, seed), refUnitHash(units, seed)) << "n=" << n;

            std::vector<uint8_t> bytes(n);
            for (uint8_t& b : bytes) b = uint8_t(random());
            ASSERT_EQ(jenkinsHash8(bytes.data(), n, seed), refByteHash(bytes, seed)) << "n=" << n;
        }
    }
}

TEST(JenkinsHash, LengthAndEveryWordMatter)
{
    // 19 words make two full blocks and a tail of one, so the single-word changes below reach both
    // the block path and the tail path.
    std::vector<uint32_t> words(19, 0);
    std::set<uint32_t> byLength;
    for (size_t n = 0; n <= words.size(); ++n)
    {
        byLength.insert(jenkinsHash(words.data(), n, 0));
    }
    // Lengths 0 to 19 of all-zero data must give 20 distinct values; only the length tells these
    // inputs apart.
    EXPECT_EQ(byLength.size(), words.size() + 1) << "an extra zero word must change the hash";

    const uint32_t base = jenkinsHash(words.data(), words.size(), 0);
    for (size_t i = 0; i < words.size(); ++i)
    {
        words[i] = 1;
        EXPECT_NE(jenkinsHash(words.data(), words.size(), 0), base) << "word " << i;
        // Put back so that each pass differs from base in exactly one word.
        words[i] = 0;
    }
}

// The hash of one array serves as the seed of the next. The result must depend on the earlier
// array and on the order of the two.
TEST(JenkinsHash, SeedChainsArrays)
{
    const uint32_t first[] = {4, 5, 6};
    const uint32_t second[] = {7, 8};
    const uint32_t chained = jenkinsHash(second, 2, jenkinsHash(first, 3, 0));
    EXPECT_NE(chained, jenkinsHash(second, 2, 0));
    EXPECT_NE(chained, jenkinsHash(first, 3, jenkinsHash(second, 2, 0)));
}

namespace
{
    const uint32_t guard = 0xfeedf00d;
}

// Each destination has one guard word on either side, so a write just before or just after the
// range shows up even without a memory checker.
TEST(WordArrays, CopyAndFillEveryRemainderAndTheBlockCopySwitch)
{
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 17; ++n) sizes.push_back(n);
    // Lengths just below, at and just above 180, and one far beyond it.
    for (size_t n : {179, 180, 181, 1000}) sizes.push_back(n);

    for (size_t n : sizes)
    {
        std::vector<uint32_t> src(n + 2), dst(n + 2, guard);
        // The multiplier is odd, so the products stay distinct modulo 2^32 and a word copied to
        // the wrong place cannot match by chance.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint32_t(i * 2654435761u);

        copyWords(dst.data() + 1, src.data() + 1, n);
        EXPECT_EQ(dst.front(), guard) << n;
        EXPECT_EQ(dst.back(), guard) << n;
        EXPECT_TRUE(std::equal(src.begin() + 1, src.end() - 1, dst.begin() + 1)) << n;

        // Wipes the copied words, so the fill check depends on fillWords alone.
        std::fill(dst.begin(), dst.end(), guard);
        fillWords(dst.data() + 1, n, 42);
        EXPECT_EQ(dst.front(), guard) << n;
        EXPECT_EQ(dst.back(), guard) << n;
        // Counts over the guards too: exactly n words may hold 42.
        EXPECT_EQ(size_t(std::count(dst.begin(), dst.end(), 42u)), n) << n;
    }
}

TEST(WordArrays, EqualWordsPointersAndEveryPosition)
{
    const uint32_t one[] = {1};
    // Two null pointers count as equal whatever the length, while a single null on either side
    // makes the arrays unequal.
    EXPECT_TRUE(equalWords(nullptr, nullptr, 5));
    EXPECT_FALSE(equalWords(one, nullptr, 1));
    EXPECT_FALSE(equalWords(nullptr, one, 1));
    // The same pointer is equal without reading: the length may be anything.
    EXPECT_TRUE(equalWords(one, one, 1000000));

    for (size_t n = 0; n <= 20; ++n)
    {
        std::vector<uint32_t> a(n, 9), b(n, 9);
        EXPECT_TRUE(equalWords(a.data(), b.data(), n)) << n;
        for (size_t i = 0; i < n; ++i)
        {
            b[i] = 10;
            EXPECT_FALSE(equalWords(a.data(), b.data(), n)) << n << " differ at " << i;
            // Restored so that the next pass again has a single difference, at its own position.
            b[i] = 9;
        }
    }
}

TEST(WordArrays, WordsDifferTestsEveryPosition)
{
    EXPECT_EQ(wordsDiffer(nullptr, 0, 3), 0u);
    for (size_t n = 1; n <= 20; ++n)
    {
        // The two values differ only in the lowest bit, so a test that loses that bit fails.
        // Callers may rely on zero or nonzero, not on a particular nonzero value.
        std::vector<uint32_t> w(n, 0x7ffffffe);
        EXPECT_EQ(wordsDiffer(w.data(), n, 0x7ffffffe), 0u) << n;
        for (size_t i = 0; i < n; ++i)
        {
            w[i] = 0x7fffffff;
            EXPECT_NE(wordsDiffer(w.data(), n, 0x7ffffffe), 0u) << n << " differ at " << i;
            w[i] = 0x7ffffffe;
        }
    }
}

TEST(GrowHashTable, EveryNodeLandsInItsBucketOnce)
{
    std::mt19937 random(11);
    for (uint32_t size : {1u, 2u, 16u})
    {
        std::vector<hashnode_t> nodes(300);
        // The parentheses set every bucket head to null, which the chain building below relies on.
        hashnode_t** buckets = new hashnode_t*[size]();
        // The size is a power of two, so hash & mask picks a bucket. Size 1 gives mask 0 and puts
        // all nodes in one chain.
        uint32_t mask = size - 1;
        for (hashnode_t& node : nodes)
        {
            node.hash = random();
            node.next = buckets[node.hash & mask];
            buckets[node.hash & mask] = &node;
        }
        for (int doubling = 0; doubling < 4; ++doubling)
        {
            growHashTable(buckets, mask);
            // The mask is updated by the call: starting at 16 buckets it becomes 31, 63, 127 and
            // 255. It is asserted before the walk because the walk uses it as its bound.
            ASSERT_EQ(mask, size * (2u << doubling) - 1);
            std::set<const hashnode_t*> seen;
            for (uint32_t b = 0; b <= mask; ++b)
            {
                for (const hashnode_t* node = buckets[b]; node != nullptr; node = node->next)
                {
                    EXPECT_EQ(node->hash & mask, b);
                    EXPECT_TRUE(seen.insert(node).second) << "node listed twice";
                }
            }
            // Together with the duplicate check, equal counts prove that no node was lost.
            EXPECT_EQ(seen.size(), nodes.size());
        }
        // Frees the array that buckets refers to after the last doubling; the nodes belong to the
        // vector.
        delete[] buckets;
    }
}

// Fixed values for every tail length and a few full blocks, computed from
// the construction independently of the code under test: bucket placement
// and the order in which later searches find states follow them.
TEST(JenkinsHash, FixedValuesForEveryTailLength)
{
    // Holds the length and the results for seeds 0 and 0x12345678. The row for length 0 is just
    // the two seeds.
    struct Case { size_t n; uint32_t seed0; uint32_t seeded; };
    const Case cases[] = {
        {0, 0x00000000, 0x12345678}, {1, 0xaf93dea3, 0x3df645a9}, {2, 0x980e05a5, 0x595eb9a9},
        {3, 0x7c2ba399, 0x63329ecd}, {4, 0x79ae3e94, 0x007d890b}, {5, 0x006cf368, 0x088c297d},
        {6, 0xf2ec52c5, 0xc776e24b}, {7, 0x7214292a, 0x9e7cde0c}, {8, 0x28f4831a, 0x1fbb3adf},
        {9, 0x3994fdf1, 0xe2d26671}, {10, 0x2bbf4906, 0x1e68ef1f}, {11, 0x4846e8dc, 0x0e612e02},
        {12, 0xe54dd946, 0x93007457}, {13, 0x78212f71, 0xec4738b9}, {14, 0x2b0e7fbd, 0x272f24af},
        {15, 0x12b1f7f5, 0xad1dbee8}, {16, 0xcd9a937e, 0xef6c0539}, {17, 0xbcfa71ea, 0x7e88ecd2},
        {18, 0x2e5c494b, 0x15f24323},
    };
    for (const Case& c : cases)
    {
        // The words 1, 2, ..., n.
        std::vector<uint32_t> words(c.n);
        for (size_t i = 0; i < c.n; ++i) words[i] = uint32_t(i + 1);
        EXPECT_EQ(jenkinsHash(words.data(), c.n, 0), c.seed0) << c.n << " words";
        EXPECT_EQ(jenkinsHash(words.data(), c.n, 0x12345678), c.seeded) << c.n << " words";
    }
}

TEST(JenkinsHash, FixedValuesOfTheUnitAndByteForms)
{
    // Units 0x8001 * (i + 1) and bytes 0x81 + 37 i (both truncated), seed 0x12345678.
    const uint32_t units[] = {
        0x12345678, 0x0ba91f4e, 0x5db1f663, 0x79637ef7, 0x1686b894, 0xb57b5765, 0x2e3bb631,
        0xe059d74b, 0xa0c1a66f, 0xe05921f3, 0x2249ff4f, 0x27308758, 0x633ce2f6, 0x9d544b94,
    };
    const uint32_t bytes[] = {
        0x12345678, 0xa39d2f15, 0x9b92370e, 0xdfea91b5, 0x73bab56a, 0xa2d8b8ea, 0x14ed3227,
        0xdacc0a5f, 0xb98aa5fd, 0x7a813929, 0x90539acb, 0xfa0af969, 0xc9e06b90, 0xf6a6322d,
        0x03dd25c7, 0x678743fa, 0x3b654e18, 0x51c217c5, 0x11267787, 0x53411206, 0xc7462a97,
        0xc7c1dd0d, 0x6d2ef0f5, 0x35d5ebde, 0xca40b32b, 0x550128ce,
    };
    // The table index is the length, so entry 0 is the seed itself. The 14 entries reach two full
    // blocks of six plus one unit.
    for (size_t n = 0; n < sizeof(units) / sizeof(units[0]); ++n)
    {
        std::vector<uint16_t> u(n);
        // Gives 0x8001, 0x0002, 0x8003 and so on. Units with the top bit set would expose a
        // sign-extending read.
        for (size_t i = 0; i < n; ++i) u[i] = uint16_t(0x8001 * (i + 1));
        EXPECT_EQ(jenkinsHash16(u.data(), n, 0x12345678), units[n]) << n << " units";
    }
    for (size_t n = 0; n < sizeof(bytes) / sizeof(bytes[0]); ++n)
    {
        std::vector<uint8_t> k(n);
        // Gives 0x81, 0xa6, 0xcb, 0xf0, 0x15 and so on, again mixing values with and without the
        // top bit.
        for (size_t i = 0; i < n; ++i) k[i] = uint8_t(0x81 + 37 * i);
        EXPECT_EQ(jenkinsHash8(k.data(), n, 0x12345678), bytes[n]) << n << " bytes";
    }
}
