/*
 * Checks the helpers that number, sort, randomly fill and fold words of bits, then the path
 * shortening and the terminal spinner. Bit p of a string is bit p % 32 of word p / 32; the local
 * helpers read bits one by one, which gives the tests an answer reached independently of the code
 * under test. Generators are seeded with constants, so a failing input comes back on the next run.
 */
#include "foundation/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    bool bitAt(const std::vector<uint32_t>& bits, size_t p)
    {
        return ((bits[p / 32] >> (p % 32)) & 1) != 0;
    }

    std::set<uint32_t> setPositions(const std::vector<uint32_t>& bits)
    {
        std::set<uint32_t> positions;
        for (size_t p = 0; p < 32 * bits.size(); ++p)
        {
            if (bitAt(bits, p)) positions.insert(uint32_t(p));
        }
        return positions;
    }

    size_t setCount(const std::vector<uint32_t>& bits)
    {
        return setPositions(bits).size();
    }
}

TEST(IndexSetBits, NumbersSetBitsInOrderAndLeavesTheRest)
{
    const uint32_t bits[] = {5, 1};
    // 99 marks entries that must stay untouched: bits 0, 2 and 32 are set, so 64 - 3 = 61 of them
    // remain.
    std::vector<uint32_t> table(64, 99);
    EXPECT_EQ(indexSetBits(bits, 2, table.data()), 3u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[32], 2u);
    EXPECT_EQ(std::count(table.begin(), table.end(), 99u), 61);
    EXPECT_TRUE(checkSetBitIndices(bits, 2, table.data(), 3));
    // The indices are right but the count is one short, which the check must also notice.
    EXPECT_FALSE(checkSetBitIndices(bits, 2, table.data(), 2));
    // Bits 0 and 2 now share index 0.
    table[2] = 0;
    EXPECT_FALSE(checkSetBitIndices(bits, 2, table.data(), 3));
}

TEST(IndexSetBits, RandomStringsAgainstBitByBitWalk)
{
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round)
    {
        // n may be 0: the string is then empty and the count must be 0.
        const size_t n = random() % 4;
        std::vector<uint32_t> bits(n);
        // The AND leaves about a quarter of the bits set; every seventh round fills the last word
        // completely, up to bit 31.
        for (uint32_t& w : bits) w = random() & random();
        if (round % 7 == 0 && n > 0) bits[n - 1] = 0xffffffff;
        std::vector<uint32_t> table(32 * n, 12345), expected(32 * n, 12345);
        uint32_t count = 0;
        for (size_t p = 0; p < 32 * n; ++p)
        {
            if (bitAt(bits, p)) expected[p] = count++;
        }
        ASSERT_EQ(indexSetBits(bits.data(), n, table.data()), count);
        ASSERT_EQ(table, expected);
        ASSERT_TRUE(checkSetBitIndices(bits.data(), n, table.data(), count));
    }
}

TEST(SortWords, AscendingAsUnsigned)
{
    uint32_t one = 7;
    sortWords(&one, 1);
    EXPECT_EQ(one, 7u);
    sortWords(nullptr, 0);

    std::mt19937 random(5);
    for (size_t n : {2, 3, 17, 200})
    {
        std::vector<uint32_t> words(n);
        // About half the words come from five values starting at 0x80000000. That yields
        // duplicates, and words that a signed comparison would put first.
        for (uint32_t& w : words) w = random() % 2 ? random() : 0x80000000u + random() % 5;
        std::vector<uint32_t> expected = words;
        std::sort(expected.begin(), expected.end());
        sortWords(words.data(), n);
        EXPECT_EQ(words, expected) << n;
    }
    uint32_t mixed[] = {0xffffffffu, 1, 0x80000000u, 0};
    sortWords(mixed, 4);
    EXPECT_EQ(mixed[0], 0u);
    EXPECT_EQ(mixed[3], 0xffffffffu);
}

TEST(RandomBits, ExactlyTheWantedNumberOfBits)
{
    std::srand(17);
    struct Case { size_t n; uint32_t count; uint32_t mask; };
    // Only the number of set bits is checked, not what the mask does. A count beyond the string is
    // capped: 40 bits wanted in one word give 32.
    const Case cases[] = {
        {1, 0, 0xffffffff}, {1, 1, 0}, {1, 31, 0}, {1, 32, 0}, {1, 40, 0},
        {3, 5, 0xff}, {3, 60, 0}, {3, 96, 0}, {3, 200, 0}, {4, 1, 0x80000000},
    };
    for (const Case& c : cases)
    {
        for (int round = 0; round < 20; ++round)
        {
            // The old contents must not leak into the result: with a count of 0 no bit may be
            // left.
            std::vector<uint32_t> bits(c.n, 0xdeadbeef);
            randomBits(bits.data(), c.n, c.count, c.mask);
            EXPECT_EQ(setCount(bits), std::min<size_t>(c.count, 32 * c.n)) << c.n << " " << c.count;
        }
    }
    std::vector<uint32_t> words(3, 0xffffffff);
    randomWords(words.data(), 3);
    // RAND_MAX fits an int, so a word still holding the initial 0xffffffff would fail.
    for (uint32_t w : words) EXPECT_LE(w, uint32_t(RAND_MAX));
}

TEST(FoldBitsBelow, MovesClearedBitsUnderThePosition)
{
    // Bits at or above the position are cleared, and each sets the highest clear bit below it
    // while there is room. In the second case 6 and 7 are cleared, and 2 and 0 are set beside 1
    // and 3.
    struct Case { size_t n; std::vector<uint32_t> before; uint32_t position; std::set<uint32_t> after; };
    const Case cases[] = {
        {1, {1u << 1 | 1u << 6}, 4, {1, 3}},
        {1, {1u << 1 | 1u << 3 | 1u << 6 | 1u << 7}, 4, {0, 1, 2, 3}},
        // More bits cleared than there is room for: only the room is used.
        {1, {0xfffffff0}, 3, {0, 1, 2}},
        // Across words: bit 40 folds below 34 into the highest clear bit, 32.
        {2, {0, 1u << 1 | 1u << 8}, 34, {32, 33}},
        {2, {0, 1u << 0 | 1u << 1 | 1u << 8}, 34, {31, 32, 33}},
        {2, {0xffffffff, 1u << 5}, 33, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
        {1, {1u << 31}, 0, {}},
        // A position at or beyond the string changes nothing.
        {1, {0x80000001}, 32, {0, 31}},
        {1, {0x80000001}, 99, {0, 31}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> bits = c.before;
        foldBitsBelow(bits.data(), c.n, c.position);
        EXPECT_EQ(setPositions(bits), c.after) << "position " << c.position;
    }
    foldBitsBelow(nullptr, 0, 0);
}

TEST(PathTail, LastTwoOrThreeComponents)
{
    struct Case { const char* path; const char* prefix; const char* tail; };
    // Paths with fewer than two slashes come back whole. The prefix adds the component before the
    // matching directory, when there is one.
    const Case cases[] = {
        {"", "src", ""},
        {"file.cpp", "src", "file.cpp"},
        {"dir/file.cpp", "src", "dir/file.cpp"},
        {"/file.cpp", "src", "/file.cpp"},
        {"/a/b/dir/file.cpp", "src", "dir/file.cpp"},
        {"/a/b/srcdir/file.cpp", "src", "b/srcdir/file.cpp"},
        {"srcdir/file.cpp", "src", "srcdir/file.cpp"},
        {"a/sr/file.cpp", "src", "sr/file.cpp"},
        {"a/b/c/d", nullptr, "c/d"},
    };
    for (const Case& c : cases)
    {
        const char* tail = pathTail(c.path, c.prefix);
        EXPECT_STREQ(tail, c.tail) << c.path;
        // The result points into the given path.
        EXPECT_TRUE(tail >= c.path && tail <= c.path + std::strlen(c.path));
    }
}

TEST(Terminal, DumbMeansExactlyDumb)
{
    // getenv returns null when TERM is unset, which must not count as dumb.
    EXPECT_FALSE(isDumbTerminal(nullptr));
    EXPECT_TRUE(isDumbTerminal("dumb"));
    EXPECT_FALSE(isDumbTerminal("dumber"));
    EXPECT_FALSE(isDumbTerminal("xterm"));
    EXPECT_FALSE(isDumbTerminal(""));
}

TEST(Terminal, SpinnerWritesNothingToAPlainFile)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    showProgress(file);
    showProgress(file);
    EXPECT_EQ(std::ftell(file), 0L);
    std::fclose(file);
}

TEST(Terminal, SpinnerStepsOnATerminalUnlessDumb)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    {
        GTEST_SKIP() << "no pseudo terminal available";
    }
    termios raw;
    // Raw mode turns off output processing, so the master side reads the very bytes the spinner
    // wrote.
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    FILE* terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    // The spinner has four signs, so the fifth step repeats the first; at two bytes a step this
    // makes 10 bytes.
    for (int step = 0; step < 5; ++step) showProgress(terminal);

    std::string written;
    pollfd ready = {master, POLLIN, 0};
    // The bytes may arrive in several reads. The 100 ms timeout ends the loop when nothing comes,
    // as on a dumb terminal.
    while (written.size() < 10 && poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0)
    {
        char buffer[64];
        const ssize_t got = read(master, buffer, sizeof(buffer));
        if (got <= 0) break;
        written.append(buffer, size_t(got));
    }
    // fclose also closes the slave descriptor, which fdopen handed to the stream; the master is
    // closed on its own.
    std::fclose(terminal);
    close(master);

    // The flag was fixed from TERM before main; the spinner's position
    // depends on earlier steps in this process, so compare a rotation.
    if (isDumbTerminal(std::getenv("TERM")))
    {
        EXPECT_EQ(written, "");
        return;
    }
    ASSERT_EQ(written.size(), 10u) << written;
    // Ten steps cover all four starting signs: the latest start, the backslash at step 3, needs
    // steps 3 to 7.
    const std::string cycle = "|\b/\b-\b\\\b|\b/\b-\b\\\b|\b/\b";
    EXPECT_NE(cycle.find(written), std::string::npos) << written;
}
