// The minimal constraint graph and the compact encoding: writing, sizes,
// reading back, comparing and joining encoded matrices.
#include "zones/mingraph.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "zones/dbm.h"
#include "zones/dbm_closure_step.h"
#include "zones/mingraph_fatal.h"
#include "zones/tests/zone_samples.h"

namespace {

using samples::matrix_t;

constexpr encbound_t le(int v) { return dbm_bound(v, false); }
// Strict counterpart of le: lt(7) means "less than 7", le(7) "at most 7". The lowest bit of an
// encoded bound holds that difference, the bits above it the value.
constexpr encbound_t lt(int v) { return dbm_bound(v, true); }

// An allocation context that keeps every block and remembers its size.
struct Blocks
{
    // Owns the memory, so encoded blocks stay readable until this vector is cleared or the struct
    // ends.
    std::vector<std::unique_ptr<uint32_t[]>> blocks;
    std::vector<uint32_t> sizes;
    int releases = 0;

    // Static, so that it can serve as a plain function pointer. The Blocks object comes back
    // through context. The fill pattern makes a word the writer forgot to set stand out in
    // comparisons.
    static uint32_t* allocate(uint32_t words, void* context)
    {
        Blocks* self = static_cast<Blocks*>(context);
        self->blocks.emplace_back(new uint32_t[words]);
        self->sizes.push_back(words);
        std::fill(self->blocks.back().get(), self->blocks.back().get() + words, 0xdeadbeef);
        return self->blocks.back().get();
    }
    // Counts the call and frees nothing. Tests expect the count to stay 0, since writing a block
    // should not give memory back.
    static void release(void*, uint32_t, void* context) { ++static_cast<Blocks*>(context)->releases; }

    // The result points at this object, which therefore has to outlive the allocator and stay
    // where it is.
    base::allocator_t allocator() { return {this, allocate, release}; }
    // Needs at least one earlier allocation. The size includes any words reserved in front of the
    // block.
    uint32_t lastSize() const { return sizes.back(); }
};

// Builds a closed zone from a few constraints on top of the unconstrained one. Taking the minimum
// keeps the tighter bound when a pair is named twice or is already bounded, as with the lower
// bounds at 0. The closure must succeed, so contradictory constraints fail the test.
matrix_t closed(uint32_t n, std::initializer_list<constraint_t> constraints)
{
    matrix_t m = samples::unconstrained(n);
    for (const constraint_t& c : constraints)
        m[c.i * n + c.j] = std::min(m[c.i * n + c.j], c.bound);
    EXPECT_TRUE(samples::close(m, n));
    return m;
}

matrix_t decode(const uint32_t* block, uint32_t n)
{
    // At least one entry, so that data() is a valid target even for dimension 0.
    matrix_t m(std::max<size_t>(1, size_t(n) * n));
    EXPECT_EQ(n, dbm_read_encoded(m.data(), block));
    return m;
}

// The kind sits in bits 16 to 18, above the 16 bits of the dimension: 0x10002 is kind 1 at
// dimension 2.
uint32_t kindOf(const uint32_t* block)
{
    return (block[0] >> 16) & 7;
}

TEST(MingraphTest, UnconstrainedBlockIsOneWord)
{
    Blocks blocks;
    const matrix_t m = samples::unconstrained(5);
    const uint32_t* block = dbm_write_encoded(m.data(), 5, true, true, blocks.allocator(), 0);
    // Dimension 5 in the low half and kind 6 above it, with a count of 0. No constraint has to be
    // stored, so the header is the whole block.
    EXPECT_EQ(0x60005u, block[0]);
    EXPECT_EQ(1u, dbm_encoded_size(block));
    EXPECT_EQ(1u, blocks.lastSize());
    EXPECT_EQ(m, decode(block, 5));
    EXPECT_TRUE(dbm_equals_encoded(m.data(), 5, block));
    EXPECT_EQ(5u, dbm_encoded_dimension(block));
    // The kind number is a numbering of its own and not the header bits: kind 6 reports 3.
    EXPECT_EQ(3u, dbm_encoded_kind_number(block));
}

TEST(MingraphTest, SmallDimensions)
{
    Blocks blocks;
    const matrix_t unit{DBM_LEQ_ZERO};
    const uint32_t* one = dbm_write_encoded(unit.data(), 1, true, false, blocks.allocator(), 0);
    EXPECT_EQ(1u, one[0]);
    EXPECT_EQ(0u, dbm_encoded_kind_number(one));
    EXPECT_EQ(unit, decode(one, 1));

    // Dimension 0: one header word, and reading it writes no entry.
    const uint32_t* zero = dbm_write_encoded(nullptr, 0, true, false, blocks.allocator(), 0);
    EXPECT_EQ(0u, zero[0]);
    EXPECT_EQ(1u, dbm_encoded_size(zero));
    // A marker value: it must survive the read, since a matrix of dimension 0 has no entries.
    encbound_t untouched = 77;
    EXPECT_EQ(0u, dbm_read_encoded(&untouched, zero));
    EXPECT_EQ(77, untouched);

    struct Case
    {
        const char* name;
        matrix_t m;
        std::vector<uint32_t> words;
    };
    // Dimension 2 stores the lower bound first and the upper bound second. As a 16-bit pair they
    // share one word, with the lower bound in the low half. The bound le(20000) encodes to 40001,
    // which is too large for 16 bits, so that case takes two full words after the header.
    const Case cases[] = {
        {"unconstrained", samples::unconstrained(2), {0x60002}},
        {"16-bit pair", closed(2, {{0, 1, le(-3)}, {1, 0, lt(7)}}),
         {0x10002, uint32_t(le(-3) & 0xffff) | (uint32_t(lt(7)) << 16)}},
        {"infinite upper bound as 32766", closed(2, {{0, 1, lt(-3)}}),
         {0x10002, uint32_t(lt(-3) & 0xffff) | (32766u << 16)}},
        {"32-bit pair", closed(2, {{1, 0, le(20000)}}), {2, 1, uint32_t(le(20000))}},
    };
    for (const Case& c : cases) {
        // The 16-bit wish is not consulted at dimension 2.
        for (bool want16 : {false, true}) {
            const uint32_t* block = dbm_write_encoded(c.m.data(), 2, true, want16, blocks.allocator(), 0);
            // Compares the whole allocation, so a surplus word fails as well as a wrong one.
            EXPECT_EQ(c.words, std::vector<uint32_t>(block, block + blocks.lastSize())) << c.name;
            EXPECT_EQ(blocks.lastSize(), dbm_encoded_size(block)) << c.name;
            EXPECT_EQ(c.m, decode(block, 2)) << c.name;
        }
    }

    // With a caller's graph, dimension 1 gives the unconstrained word too.
    uint32_t graph[1];
    uint32_t count = dbm_mark_minimal_graph(unit.data(), 1, graph);
    const uint32_t* withGraph =
        dbm_write_encoded_with_graph(unit.data(), 1, graph, &count, false, blocks.allocator(), 0);
    EXPECT_EQ(0x60001u, withGraph[0]);
    EXPECT_EQ(unit, decode(withGraph, 1));
    EXPECT_TRUE(dbm_equals_encoded(unit.data(), 1, withGraph));
    EXPECT_EQ(0, blocks.releases);
}

// The header has ten bits for the number of constraints, so 1023 is the last count that fits. From
// 1024 on the field stays 0, a flag is set and the count takes the word after the header.
TEST(MingraphTest, CountWordFrom1024Constraints)
{
    // x_i - x_j <= 1 for the first k ordered pairs of 33 clocks: no such
    // constraint follows from two others, so all k are minimal.
    for (uint32_t k : {1023u, 1024u}) {
        // 33 clocks give 33 * 32 = 1056 ordered pairs, enough for 1024 constraints.
        const uint32_t n = 34;
        matrix_t m = samples::unconstrained(n);
        uint32_t made = 0;
        for (uint32_t i = 1; i < n && made < k; ++i)
            for (uint32_t j = 1; j < n && made < k; ++j)
                if (i != j) {
                    m[i * n + j] = le(1);
                    ++made;
                }
        ASSERT_TRUE(samples::close(m, n));
        std::vector<uint32_t> graph(dbm_graph_words(n));
        uint32_t count = dbm_mark_minimal_graph(m.data(), n, graph.data());
        // The marking also counts the 33 lower bounds at 0. They are implied for every clock and
        // not stored, so dropping them leaves exactly k.
        count = dbm_drop_trivial_lower_bounds(m.data(), n, graph.data(), count);
        ASSERT_EQ(k, count);

        Blocks blocks;
        const uint32_t* block = dbm_write_encoded(m.data(), n, true, true, blocks.allocator(), 0);
        // At k = 1024 the full 16-bit form needs 1 + 561 = 562 words. The bit matrix needs 2 for
        // header and count, 512 for the bounds and 37 for the bits, 551 in all, so the minimal
        // form wins.
        EXPECT_NE(0u, block[0] & DBM_ENCODED_MINIMAL);
        if (k == 1024) {
            EXPECT_NE(0u, block[0] & DBM_ENCODED_COUNT_WORD);
            EXPECT_EQ(0u, block[0] >> 22);
            EXPECT_EQ(1024u, block[1]);
        } else {
            EXPECT_EQ(0u, block[0] & DBM_ENCODED_COUNT_WORD);
            EXPECT_EQ(1023u, block[0] >> 22);
        }
        EXPECT_EQ(blocks.lastSize(), dbm_encoded_size(block));
        EXPECT_EQ(m, decode(block, n));
        EXPECT_TRUE(dbm_equals_encoded(m.data(), n, block));
    }
}

// Indices in a couple take 4, 8 or 16 bits, recorded as width 0, 1 or 2. The largest index is n -
// 1, so 16 and 256 are the last dimensions that fit 4 and 8 bits.
TEST(MingraphTest, CoupleWidthFollowsDimension)
{
    struct Case
    {
        uint32_t n;
        uint32_t width;
    };
    for (const Case c : {Case{16, 0}, Case{17, 1}, Case{18, 1}, Case{256, 1}, Case{257, 2}}) {
        // Two constraints, x1 <= 3 and a lower bound of 2 on the last clock. So few make couples
        // the shortest form at each of these dimensions, and the last clock uses the largest
        // index.
        const matrix_t m = closed(c.n, {{1, 0, le(3)}, {0, c.n - 1, le(-2)}});
        Blocks blocks;
        // The offset of 2 reserves two words in front, so the header is at block[2] and the
        // allocation is two words longer than the encoded size.
        const uint32_t* block = dbm_write_encoded(m.data(), c.n, true, false, blocks.allocator(), 2);
        EXPECT_EQ(6u, kindOf(block + 2)) << c.n;
        EXPECT_EQ(c.width, (block[2] >> 19) & 3) << c.n;
        EXPECT_EQ(2u << 22, block[2] & (0x3ffu << 22)) << c.n;
        EXPECT_EQ(blocks.lastSize(), 2 + dbm_encoded_size(block + 2)) << c.n;
        EXPECT_EQ(m, decode(block + 2, c.n)) << c.n;
    }
}

TEST(MingraphTest, MinimalGraphShapes)
{
    // x - y == 2: a two-edge cycle between x and y, and x >= 2.
    const matrix_t fixed = closed(4, {{1, 2, le(2)}, {2, 1, le(-2)}});
    // One word is enough: dimension 4 has 16 entries, and entry (i, j) is bit i * n + j.
    uint32_t graph[1];
    uint32_t count = dbm_mark_minimal_graph(fixed.data(), 4, graph);
    // The marking also holds x3 >= 0. Dropping it leaves three edges: the cycle between x and y,
    // and x >= 2. The bound y >= 0 follows from x >= 2 through the cycle, so it is not marked.
    count = dbm_drop_trivial_lower_bounds(fixed.data(), 4, graph, count);
    EXPECT_TRUE(dbm_graph_bit(graph, 1 * 4 + 2));
    EXPECT_TRUE(dbm_graph_bit(graph, 2 * 4 + 1));
    EXPECT_TRUE(dbm_graph_bit(graph, 0 * 4 + 1));
    EXPECT_FALSE(dbm_graph_bit(graph, 0 * 4 + 2));
    EXPECT_FALSE(dbm_graph_bit(graph, 2 * 4 + 0));
    EXPECT_EQ(3u, count);

    uint32_t couples[3];
    // Each couple is i + 65536 * j, listed row by row in the order of the graph bits.
    dbm_graph_to_couples(graph, 3, couples, 4);
    EXPECT_EQ((std::vector<uint32_t>{0 + 65536 * 1, 1 + 65536 * 2, 2 + 65536 * 1}),
              std::vector<uint32_t>(couples, couples + 3));

    // Only trivial lower bounds and one upper bound: one constraint.
    const matrix_t upper = closed(5, {{3, 0, lt(4)}});
    Blocks blocks;
    const uint32_t* block = dbm_write_encoded(upper.data(), 5, true, true, blocks.allocator(), 0);
    EXPECT_NE(0u, block[0] & DBM_ENCODED_MINIMAL);
    // The stored count is 1 because the lower bounds at 0 are left out. The reader has to put them
    // back, which the next comparison checks.
    EXPECT_EQ(1u, block[0] >> 22);
    EXPECT_EQ(upper, decode(block, 5));

    // Dimension 2 marks the lower bound, and the upper bound when finite.
    const matrix_t two = closed(2, {{1, 0, le(3)}});
    EXPECT_EQ(2u, dbm_mark_minimal_graph(two.data(), 2, graph));
    // Bit 1 is entry (0, 1) and bit 2 is entry (1, 0), which gives 2 + 4 = 6. Without a finite
    // upper bound just bit 1 remains.
    EXPECT_EQ(6u, graph[0]);
    EXPECT_EQ(1u, dbm_mark_minimal_graph(samples::unconstrained(2).data(), 2, graph));
    EXPECT_EQ(2u, graph[0]);
}

// Infinity is stored as 32766 in 16 bits, so a finite bound of 32766 would be read back as
// infinity and must be refused. The limits are 32765 above and -32766 below, while infinity itself
// fits.
TEST(MingraphTest, SixteenBitMagnitude)
{
    struct Case
    {
        encbound_t b;
        bool fits;
    };
    for (const Case c : {Case{-32766, true}, Case{32766, false}, Case{32765, true},
                         Case{-32767, false}, Case{DBM_LT_INFINITY, true}}) {
        // The bound under test is the upper bound, entry (1, 0). The other entries are small and
        // cannot decide the answer.
        const matrix_t m = {DBM_LEQ_ZERO, DBM_LEQ_ZERO, c.b, DBM_LEQ_ZERO};
        EXPECT_EQ(c.fits, dbm_fits_16bit(m.data(), 2)) << c.b;
    }
}

// The minimal graph reproduces the matrix by closure, and no edge of it can
// be left out.
TEST(MingraphTest, RandomMinimalGraphsAreMinimalAndComplete)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const uint32_t n = 3 + round % 5;
        const matrix_t m = samples::randomZone(rng, n, 1 + rng() % 12, 6);
        std::vector<uint32_t> graph(dbm_graph_words(n));
        const uint32_t count = dbm_mark_minimal_graph(m.data(), n, graph.data());
        std::vector<uint32_t> edges;
        for (uint32_t p = 0; p < n * n; ++p)
            if (dbm_graph_bit(graph.data(), p))
                edges.push_back(p);
        ASSERT_EQ(count, edges.size());

        // Closes the graph's edges again, leaving out the one at index without. Passing
        // edges.size() leaves none out.
        auto rebuild = [&](size_t without) {
            matrix_t r = samples::unconstrained(n);
            // The unconstrained matrix already has each clock at 0 or above. If these bounds
            // stayed, leaving out an edge from the reference clock could go unnoticed.
            for (uint32_t j = 1; j < n; ++j)
                r[j] = DBM_LT_INFINITY; // no lower bound unless the graph says so
            for (size_t k = 0; k < edges.size(); ++k)
                if (k != without)
                    r[edges[k]] = m[edges[k]];
            // The result is not checked: the edges come from a zone that has points, and leaving
            // one out can only loosen it.
            samples::close(r, n);
            return r;
        };
        EXPECT_EQ(m, rebuild(edges.size())) << samples::print(m, n);
        for (size_t k = 0; k < edges.size(); ++k)
            EXPECT_NE(m, rebuild(k)) << "edge " << edges[k] << " is redundant in\n"
                                     << samples::print(m, n);
    }
}

// The minimal graph as mingraph.h describes it, computed plainly: clocks at
// a fixed difference form a class represented by its lowest clock; an edge
// between two representatives stays unless a third representative gives a
// path no longer than it; within a class the edges run from each member to
// the next one up and from the last back to the representative.
std::vector<bool> referenceGraph(const matrix_t& m, uint32_t n)
{
    // True when the two bounds add up to 0, as x - y <= 2 and y - x <= -2 do. Infinity is ruled
    // out first, because it is no value to add.
    auto fixedDifference = [&](uint32_t a, uint32_t b) {
        const encbound_t ab = m[a * n + b], ba = m[b * n + a];
        return ab != samples::INF && ba != samples::INF && (ab >> 1) + (ba >> 1) == 0;
    };
    // The search tries representatives from the lowest clock up and stops at the first match, so
    // the lowest clock stands for its class. Clocks fixed against the reference clock join class
    // 0.
    std::vector<uint32_t> rep(n);
    for (uint32_t k = 0; k < n; ++k) {
        rep[k] = k;
        for (uint32_t r = 0; r < k && rep[k] == k; ++r)
            if (rep[r] == r && fixedDifference(r, k))
                rep[k] = r;
    }
    std::vector<bool> graph(size_t(n) * n, false);
    for (uint32_t a = 0; a < n; ++a) {
        for (uint32_t b = 0; b < n; ++b) {
            if (a == b || rep[a] != a || rep[b] != b || m[a * n + b] == samples::INF)
                continue;
            // A path of equal length is enough to drop the edge. Only representatives count as the
            // middle clock, since members of one class would make edges imply each other in a
            // circle.
            bool given = false;
            for (uint32_t c = 0; c < n; ++c)
                given = given || (c != a && c != b && rep[c] == c &&
                                  m[a * n + c] != samples::INF && m[c * n + b] != samples::INF &&
                                  samples::add(m[a * n + c], m[c * n + b]) <= m[a * n + b]);
            graph[a * n + b] = !given;
        }
    }
    // A class of clocks 1, 3 and 4 gets the edges 1 to 3, 3 to 4 and 4 to 1. A clock alone in its
    // class gets none.
    for (uint32_t r = 0; r < n; ++r) {
        uint32_t last = r;
        for (uint32_t k = r + 1; k < n; ++k) {
            if (rep[k] == r && k != r) {
                graph[last * n + k] = true;
                last = k;
            }
        }
        if (last != r)
            graph[last * n + r] = true;
    }
    return graph;
}

// Runs each test once per row implementation. The choice is a global setting, so the earlier value
// is kept and put back, or later tests would run under the wrong one.
class MingraphRowBuilds : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { previous_ = dbm::set_wide_rows(GetParam()); }
    void TearDown() override { dbm::set_wide_rows(previous_); }

private:
    bool previous_ = false;
};

// The parameter is true for wide rows, and its name ends up in the test name.
INSTANTIATE_TEST_SUITE_P(RowBuilds, MingraphRowBuilds, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Avx2" : "Sse2");
                         });

TEST_P(MingraphRowBuilds, MinimalGraphsMatchThePlainMarking)
{
    // Dimensions 1 to 32 and some beyond (one word of a row mask), zones
    // with and without clocks at a fixed difference, under the SSE2 and the
    // AVX2 marking (the same on a processor without AVX2).  Each zone is
    // marked right after one with x1 = x2 or after one without classes:
    // the marking takes its first way by what the last zone had.
    matrix_t withClass = samples::unconstrained(5);
    // Bounds of at most 0 in both directions force x1 = x2, the class the marking is meant to have
    // seen last.
    withClass[1 * 5 + 2] = withClass[2 * 5 + 1] = DBM_LEQ_ZERO;
    samples::close(withClass, 5);
    const matrix_t withoutClass = samples::unconstrained(5);
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        std::mt19937 rng(seed);
        // Every 25th seed takes a dimension from 33 to 38, where a row no longer fits one 32-bit
        // word. The others stay between 1 and 32.
        const uint32_t n = seed % 25 == 0 ? 33 + rng() % 6 : 1 + rng() % 32;
        SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(n));
        const matrix_t m = samples::randomZone(rng, n, rng() % (3 * n + 2), 8);
        uint32_t primer[1];
        // Even seeds run after the zone with a class, odd seeds after the one without, so both
        // starting states meet many zones.
        dbm_mark_minimal_graph((seed % 2 == 0 ? withClass : withoutClass).data(), 5, primer);
        // The pattern shows words the marking fails to overwrite, and the extra word at the end
        // detects a write past the graph.
        std::vector<uint32_t> graph(dbm_graph_words(n) + 1, 0xdeadbeef);
        const uint32_t count = dbm_mark_minimal_graph(m.data(), n, graph.data());
        const std::vector<bool> want = referenceGraph(m, n);
        uint32_t wantCount = 0;
        for (uint32_t p = 0; p < n * n; ++p) {
            wantCount += want[p];
            ASSERT_EQ(dbm_graph_bit(graph.data(), p), want[p])
                << "entry " << p / n << "," << p % n << "\n"
                << samples::print(m, n);
        }
        ASSERT_EQ(count, wantCount) << samples::print(m, n);
        // Bits past the last entry stay clear; the word after the graph is
        // not written.
        for (uint32_t p = n * n; p < 32 * dbm_graph_words(n); ++p)
            ASSERT_FALSE(dbm_graph_bit(graph.data(), p));
        ASSERT_EQ(graph[dbm_graph_words(n)], 0xdeadbeefu);
    }
}

// A zone compared with a stored one: the same, inside it, around it, or
// random, so that every relation occurs.
std::vector<matrix_t> probesFor(std::mt19937& rng, const matrix_t& e, uint32_t n)
{
    std::vector<matrix_t> probes = {e, samples::randomZone(rng, n, 1 + rng() % 8, 6)};
    // Dimension 1 has no clock to change, and the range 1 to n - 1 below would be empty.
    if (n < 2)
        return probes;
    std::uniform_int_distribution<uint32_t> clock(1, n - 1);
    // Clock a no more than one above its lower bound.
    matrix_t inside = e;
    const uint32_t a = clock(rng);
    // Entry inside[a] bounds the negated clock: a lower bound of 3 is held as -3, so 1 - (-3)
    // gives the new upper bound 4. The probe is used only if the constraint leaves a zone.
    if (dbm_constrain(inside.data(), n, a, 0, le(1 - dbm_bound_value(inside[a]))))
        probes.push_back(inside);
    matrix_t around = e;
    // Removing the constraints on one clock gives a zone that contains e. The delay further down
    // does so by lifting the upper bounds.
    dbm_free_clock(around.data(), n, clock(rng));
    probes.push_back(around);
    matrix_t looser = e;
    dbm_delay(looser.data(), n);
    probes.push_back(looser);
    return probes;
}

// The smallest of the full form, the bit matrix and the couples, ties going
// to the full form first and to the bit matrix over couples.
uint32_t expectedMinimalKind(const matrix_t& m, uint32_t n, bool want16)
{
    std::vector<uint32_t> graph(dbm_graph_words(n));
    uint32_t c = dbm_mark_minimal_graph(m.data(), n, graph.data());
    // Lower bounds at 0 are not stored in a block, so they must not count towards its size either.
    c = dbm_drop_trivial_lower_bounds(m.data(), n, graph.data(), c);
    const bool u = want16 && dbm_fits_16bit(m.data(), n);
    // No constraints left means the one-word block, which keeps kind 6 even when 16 bits were
    // asked for.
    if (c == 0)
        return 6;
    // The header, a count word from 1024 on, and the bounds, two to a word in 16 bits with an odd
    // one taking a word of its own.
    const uint32_t base = 1 + (c >= 1024) + (u ? (c + 1) / 2 : c);
    const uint32_t bits = base + (n * n + 31) / 32;
    // Bits for both indices of a couple together, so 8 here means two indices of 4 bits.
    const uint32_t indexBits = n <= 16 ? 8 : (n <= 256 ? 16 : 32);
    const uint32_t couples = base + (c * indexBits + 31) / 32;
    const uint32_t full = 1 + (u ? n * (n - 1) / 2 : n * (n - 1));
    // With n = 3, c = 3 and 32-bit bounds, the full form takes 7 words and the bit matrix and the
    // couples 5 each. The tie goes to the bit matrix, kind 4.
    if (full <= bits && full <= couples)
        return u ? 1 : 0;
    if (bits < full && bits <= couples)
        return u ? 5 : 4;
    return u ? 7 : 6;
}

// Writes random zones with varying options, then checks reading, equality, relation and join on
// the block against the same operations on plain matrices.
TEST(MingraphTest, RandomRoundTripsAndComparisons)
{
    std::mt19937 rng(2024);
    std::set<uint32_t> kinds;
    Blocks blocks;
    for (int round = 0; round < 1000; ++round) {
        const uint32_t n = 1 + round % 20;
        // Every seventh round draws from a much wider range, which can give bounds too large for
        // 16 bits. The writer then has to fall back to 32 bits although 16 were wanted.
        const int range = round % 7 == 0 ? 40000 : 12;
        const matrix_t m = samples::randomZone(rng, n, rng() % (4 * n + 2), range);
        const bool minimal = rng() % 4 != 0;
        const bool want16 = rng() % 2 == 0;
        const uint32_t offset = rng() % 3;
        const std::string where = "round " + std::to_string(round) + " minimal " +
                                  std::to_string(minimal) + " 16-bit " + std::to_string(want16) +
                                  "\n" + samples::print(m, n);

        uint32_t* start = dbm_write_encoded(m.data(), n, minimal, want16, blocks.allocator(), offset);
        // The writer returns the start of the allocation, so the caller adds the offset to reach
        // the header.
        const uint32_t* block = start + offset;
        ASSERT_EQ(blocks.lastSize(), offset + dbm_encoded_size(block)) << where;
        // A block of dimension 1 has clear kind bits too and would pass for the full 32-bit kind
        // in the coverage check at the end.
        if (n >= 2)
            kinds.insert(kindOf(block));

        ASSERT_EQ(m, decode(block, n)) << where;
        EXPECT_TRUE(dbm_equals_encoded(m.data(), n, block)) << where;
        // Dimensions 1 and 2 have forms of their own, so the size comparison applies from 3 on.
        if (minimal && n >= 3) {
            EXPECT_EQ(expectedMinimalKind(m, n, want16), kindOf(block)) << where;
        }

        if (minimal && n >= 3) {
            // The writer with the caller's graph gives the same block.
            std::vector<uint32_t> graph(dbm_graph_words(n));
            // The full marking goes in, with the lower bounds at 0 still in it. Graph and count
            // are handed over by pointer, so the call can update them.
            uint32_t count = dbm_mark_minimal_graph(m.data(), n, graph.data());
            const uint32_t* again = dbm_write_encoded_with_graph(m.data(), n, graph.data(), &count,
                                                                 want16, blocks.allocator(), 0);
            EXPECT_EQ(std::vector<uint32_t>(block, block + dbm_encoded_size(block)),
                      std::vector<uint32_t>(again, again + dbm_encoded_size(again)))
                << where;
            // And the graph and count stay usable for the equality test.
            EXPECT_TRUE(dbm_equals_encoded_with_graph(m.data(), n, graph.data(), &count, block))
                << where;
        }

        // The full minimal graph comes back from the block.
        if (n >= 1) {
            // Each graph gets a spare word that is cut off before the comparison, so its content
            // does not matter.
            std::vector<uint32_t> expected(dbm_graph_words(n) + 1), got(dbm_graph_words(n) + 1);
            const uint32_t count = dbm_mark_minimal_graph(m.data(), n, expected.data());
            matrix_t decoded(size_t(n) * n);
            EXPECT_EQ(count, dbm_graph_from_encoded(got.data(), block, false, decoded.data()))
                << where;
            expected.resize(dbm_graph_words(n));
            got.resize(dbm_graph_words(n));
            EXPECT_EQ(expected, got) << where;
            if (n >= 2) {
                EXPECT_EQ(m, decoded) << where;
            }
        }

        for (const matrix_t& d : probesFor(rng, m, n)) {
            matrix_t scratch(size_t(n) * n);
            const dbm::relation_t exact = dbm_relation(d.data(), m.data(), n);
            EXPECT_EQ(exact, dbm_relation_with_encoded(d.data(), n, block, scratch.data()))
                << where << "against\n" << samples::print(d, n);
            // Without scratch space the block cannot be decoded, so the answer is limited to
            // inclusion: equal and smaller zones both give SUBSET, all others DIFFERENT.
            const dbm::relation_t inclusion = (exact & DBM_SUBSET) ? DBM_SUBSET : DBM_DIFFERENT;
            EXPECT_EQ(inclusion, dbm_relation_with_encoded(d.data(), n, block, nullptr)) << where;
            // The quick version may say SUBSET for equal zones. Any other deviation from the exact
            // relation is an error.
            const dbm::relation_t quick =
                dbm_relation_with_encoded_quick(d.data(), n, block, scratch.data());
            EXPECT_TRUE(quick == exact || (quick == DBM_SUBSET && exact == DBM_EQUAL)) << where;
            EXPECT_EQ(d == m || n == 1, dbm_equals_encoded(d.data(), n, block)) << where;

            matrix_t joined = d, expectedJoin = d;
            dbm_convex_union(expectedJoin.data(), m.data(), n);
            dbm_convex_union_encoded(joined.data(), n, block, scratch.data());
            EXPECT_EQ(expectedJoin, joined) << where;
        }
        // Limits memory over the 1000 rounds. It has to come last in the round, because block and
        // again point into these allocations.
        if (blocks.blocks.size() > 64) {
            blocks.blocks.clear();
            blocks.sizes.clear();
        }
    }
    EXPECT_EQ(0, blocks.releases);
    // Guards against random zones that stop reaching some form. Kinds 2 and 3 are missing from the
    // list because they are invalid.
    for (uint32_t kind : {0u, 1u, 4u, 5u, 6u, 7u})
        EXPECT_EQ(1u, kinds.count(kind)) << "kind " << kind << " never written";
}

TEST(MingraphTest, RelationWithStoredConstraints)
{
    // Stored: 1 <= x <= 5, y <= 4 over three clocks (minimal, couples).
    const matrix_t e = closed(3, {{0, 1, le(-1)}, {1, 0, le(5)}, {2, 0, le(4)}});
    Blocks blocks;
    const uint32_t* block = dbm_write_encoded(e.data(), 3, true, false, blocks.allocator(), 0);
    ASSERT_NE(0u, block[0] & DBM_ENCODED_MINIMAL);
    // A marker for the scratch matrix: where it is still in place, the relation was settled
    // without decoding the block.
    const encbound_t untouched = 0x5a5a5a5a;
    matrix_t scratch(9, untouched);

    // Equal: decoded to be sure, EQUAL; without scratch only inclusion.
    EXPECT_EQ(DBM_EQUAL, dbm_relation_with_encoded(e.data(), 3, block, scratch.data()));
    EXPECT_NE(untouched, scratch[1]);
    EXPECT_EQ(DBM_SUBSET, dbm_relation_with_encoded(e.data(), 3, block, nullptr));

    // Tighter on the first stored constraint, looser on a later one:
    // settled by the stored constraints alone.
    std::fill(scratch.begin(), scratch.end(), untouched);
    // Here x >= 2 is tighter than the stored x >= 1, but y has no upper bound. With one constraint
    // tighter and one looser, neither zone contains the other.
    const matrix_t mixed = closed(3, {{0, 1, le(-2)}, {1, 0, le(5)}});
    EXPECT_EQ(DBM_DIFFERENT, dbm_relation_with_encoded(mixed.data(), 3, block, scratch.data()));
    EXPECT_EQ(matrix_t(9, untouched), scratch);

    // Tighter somewhere and inside everywhere: SUBSET without decoding.
    const matrix_t inside = closed(3, {{0, 1, le(-2)}, {1, 0, le(5)}, {2, 0, le(4)}});
    EXPECT_EQ(DBM_SUBSET, dbm_relation_with_encoded(inside.data(), 3, block, scratch.data()));
    EXPECT_EQ(matrix_t(9, untouched), scratch);

    // Looser on the first stored constraint: decoded, and a superset.
    const matrix_t looser = closed(3, {{1, 0, le(5)}, {2, 0, le(4)}});
    // With x >= 0 instead of x >= 1 inclusion already fails. Whether the zone is a superset
    // depends on entries the block does not list, so decoding is needed.
    EXPECT_EQ(DBM_SUPERSET, dbm_relation_with_encoded(looser.data(), 3, block, scratch.data()));
    EXPECT_NE(matrix_t(9, untouched), scratch);
    EXPECT_EQ(DBM_DIFFERENT, dbm_relation_with_encoded(looser.data(), 3, block, nullptr));

    // Blocks of another dimension never match.
    const matrix_t four = samples::unconstrained(4);
    EXPECT_EQ(DBM_DIFFERENT, dbm_relation_with_encoded(four.data(), 4, block, nullptr));
    EXPECT_FALSE(dbm_equals_encoded(four.data(), 4, block));

    // The unit block only matches the unit matrix.
    const uint32_t unitBlock = 1;
    const matrix_t unit{DBM_LEQ_ZERO};
    EXPECT_EQ(DBM_EQUAL, dbm_relation_with_encoded(unit.data(), 1, &unitBlock, scratch.data()));
    EXPECT_EQ(DBM_SUBSET, dbm_relation_with_encoded(unit.data(), 1, &unitBlock, nullptr));
    EXPECT_EQ(DBM_DIFFERENT, dbm_relation_with_encoded(e.data(), 3, &unitBlock, nullptr));
}

TEST(MingraphTest, UnconstrainedBlockReadsAndJoins)
{
    // A header written by hand: dimension 4, kind 6, count 0.
    const uint32_t block = 0x60004;
    const matrix_t free = samples::unconstrained(4);
    EXPECT_EQ(free, decode(&block, 4));
    EXPECT_TRUE(dbm_equals_encoded(free.data(), 4, &block));
    matrix_t z = closed(4, {{1, 0, le(3)}});
    EXPECT_FALSE(dbm_equals_encoded(z.data(), 4, &block));
    EXPECT_EQ(DBM_SUBSET, dbm_relation_with_encoded(z.data(), 4, &block, nullptr));
    // The join with the unconstrained zone needs no decoding, so it works without scratch space.
    dbm_convex_union_encoded(z.data(), 4, &block, nullptr);
    EXPECT_EQ(free, z);

    uint32_t graph[1];
    // The block stores no constraint, yet the three lower bounds at 0 belong to the full minimal
    // graph and come back as bits 1 to 3 of row 0. After the join, z already equals the decoded
    // matrix.
    EXPECT_EQ(3u, dbm_graph_from_encoded(graph, &block, true, z.data()));
    EXPECT_EQ(2u | 4u | 8u, graph[0]);
}

TEST(MingraphTest, BlockSizesAndKindNumbers)
{
    struct Case
    {
        uint32_t header;
        uint32_t countWord;
        uint32_t size;
        uint32_t number;
    };
    // Sizes are written as header, count word if any, bounds, then positions. Three couples of 8
    // bits fit one word. Five couples of 16 bits need 80 bits, so three words, as do their five
    // 16-bit bounds. At dimension 40 the bit matrix takes 1600 / 32 = 50 words.
    const Case cases[] = {
        {0, 0, 1, 1},
        {1, 0, 1, 0},
        {5, 0, 1 + 20, 1},
        {5 | DBM_ENCODED_16BIT, 0, 1 + 10, 4},
        {5 | 0x40000 | (3u << 22), 0, 1 + 3 + 1, 2},         // bits, 32-bit
        {5 | 0x50000 | (3u << 22), 0, 1 + 2 + 1, 5},         // bits, 16-bit
        {5 | 0x60000 | (3u << 22), 0, 1 + 3 + 1, 3},         // couples of 4-bit indices
        {40 | 0x70000 | (1u << 19) | (5u << 22), 0, 1 + 3 + 3, 6}, // 8-bit indices
        {40 | 0x40000 | DBM_ENCODED_COUNT_WORD, 2000, 1 + 1 + 2000 + 50, 2},
    };
    for (const Case& c : cases) {
        // Two words are enough for any case, as size and number must follow from the header and
        // the count word without touching the bounds.
        const uint32_t block[2] = {c.header, c.countWord};
        EXPECT_EQ(c.size, dbm_encoded_size(block)) << std::hex << c.header;
        EXPECT_EQ(c.number, dbm_encoded_kind_number(block)) << std::hex << c.header;
    }
}

// Kinds 2 and 3 have bit 17 set without the minimal bit 18, which no valid block has. Each
// operation must stop with exit code 2 and a message naming what it was doing.
TEST(MingraphDeathTest, InvalidKindsEndTheProgram)
{
    const uint32_t kind2[4] = {3 | 0x20000, 0, 0, 0};
    const uint32_t kind3[4] = {3 | 0x30000, 0, 0, 0};
    const matrix_t m = samples::unconstrained(3);
    matrix_t out(9);
    EXPECT_EXIT(dbm_read_encoded(out.data(), kind2), testing::ExitedWithCode(2),
                "\033\\[1;31mTALVOR .* fatal error: invalid encoded DBM to read\033\\[0;0m");
    EXPECT_EXIT(dbm_equals_encoded(m.data(), 3, kind3), testing::ExitedWithCode(2),
                "fatal error: invalid encoded DBM to compare with");
    EXPECT_EXIT(dbm_relation_with_encoded(m.data(), 3, kind2, nullptr), testing::ExitedWithCode(2),
                "fatal error: invalid encoded DBM to compute relation with");
    // The join decodes the block first, so the message is the one for reading.
    EXPECT_EXIT(dbm_convex_union_encoded(out.data(), 3, kind3, out.data()),
                testing::ExitedWithCode(2), "invalid encoded DBM to read");
    // The statement runs in a child process, so the version text set there does not reach other
    // tests.
    EXPECT_EXIT(
        {
            dbm_set_version_text("4.2-test");
            dbm_read_encoded(out.data(), kind3);
        },
        testing::ExitedWithCode(2), "TALVOR 4.2-test fatal error: invalid encoded DBM to read");
}

} // namespace
