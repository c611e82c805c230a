#include "explore/zone_signature.h"
#include "state_fixture.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using fixture::matrix_t;

namespace {

/** m further constrained by a few random bounds; m itself when they would empty it. */
matrix_t narrowed(std::mt19937& rng, matrix_t m, uint32_t n)
{
    for (int k = int(rng() % 4); k > 0; --k)
    {
        const uint32_t i = rng() % n, j = rng() % n;
        if (i == j)
        {
            continue;
        }
        matrix_t next = m;
        const int32_t value = int32_t(rng() % 9) - 3;
        if (dbm_constrain(next.data(), n, i, j, dbm_bound(value, rng() % 2 == 0)))
        {
            m = next;
        }
    }
    return m;
}

// Against the exact relation: a zone inside another (or equal to it) is
// never refuted, at dimensions whose entries have bits of their own and at
// larger ones whose entries share bits.
TEST(ZoneSignature, NeverRefutesAnInclusion)
{
    std::mt19937 rng(20261219);
    int refuted = 0;
    for (uint32_t n : {2u, 3u, 5u, 8u, 9u, 10u, 11u, 12u, 13u})
    {
        for (int round = 0; round < 400; ++round)
        {
            const matrix_t outer = fixture::randomZone(rng, n);
            // Half the pairs are inclusions by construction, half independent.
            const matrix_t inner = round % 2 == 0 ? narrowed(rng, outer, n) : fixture::randomZone(rng, n);
            const ZoneSignature a = ZoneSignature::of(inner.data(), n);
            const ZoneSignature b = ZoneSignature::of(outer.data(), n);
            const dbm::relation_t r = dbm_relation(inner.data(), outer.data(), n);
            if (r == DBM_SUBSET || r == DBM_EQUAL)
            {
                ASSERT_TRUE(a.mayLieInside(b)) << "dimension " << n << "\n"
                                               << fixture::describe(inner.data(), n) << " inside "
                                               << fixture::describe(outer.data(), n);
            }
            if (r == DBM_SUPERSET || r == DBM_EQUAL)
            {
                ASSERT_TRUE(b.mayLieInside(a)) << "dimension " << n;
            }
            refuted += !a.mayLieInside(b);
        }
    }
    // The filter is of use only if it refutes a fair share of the pairs.
    EXPECT_GT(refuted, 200);
}

// Zones of one discrete part that order two clocks differently, or bound a
// clock that the other leaves free.
TEST(ZoneSignature, RefutesOrderAndBoundDifferences)
{
    const uint32_t n = 3;
    matrix_t free = fixture::unconstrained(n);
    matrix_t xBeforeY = free, yBeforeX = free, xAtMost5 = free;
    ASSERT_TRUE(dbm_constrain(xBeforeY.data(), n, 1, 2, dbm_bound(0, false)));   // x - y <= 0
    ASSERT_TRUE(dbm_constrain(yBeforeX.data(), n, 2, 1, dbm_bound(0, true)));    // y - x < 0
    ASSERT_TRUE(dbm_constrain(xAtMost5.data(), n, 1, 0, dbm_bound(5, false)));   // x <= 5
    struct Case
    {
        const matrix_t* inner;
        const matrix_t* outer;
        bool may;
    };
    const Case cases[] = {
        {&xBeforeY, &yBeforeX, false}, {&yBeforeX, &xBeforeY, false},
        {&free, &xAtMost5, false},     {&xAtMost5, &free, true},
        {&xBeforeY, &free, true},      {&free, &xBeforeY, false},
        {&xBeforeY, &xBeforeY, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.may, ZoneSignature::of(c.inner->data(), n).mayLieInside(ZoneSignature::of(c.outer->data(), n)))
            << fixture::describe(c.inner->data(), n) << " inside " << fixture::describe(c.outer->data(), n);
    }
}

/**
 * The signature as its description reads, entry by entry: the kinds of
 * bits in turn, the pairs' x_i - x_j <= 0 wrapping past bit 127, then the
 * other kinds while they fit.
 */
ZoneSignature describedSignature(const encbound_t* m, uint32_t n)
{
    ZoneSignature s;
    uint32_t next = 0;
    auto put = [&](bool on) {
        const uint32_t bit = next++ % 128;
        if (on)
        {
            (bit < 64 ? s.lowWord : s.highWord) |= uint64_t(1) << (bit % 64);
        }
    };
    const uint32_t clocks = n == 0 ? 0 : n - 1;
    for (uint32_t i = 1; i < n; ++i)
    {
        for (uint32_t j = 1; j < n; ++j)
        {
            if (j != i)
            {
                put(m[i * n + j] <= DBM_LEQ_ZERO);
            }
        }
    }
    if (next + clocks > 128)
    {
        return s;
    }
    for (uint32_t j = 1; j < n; ++j)
    {
        put(m[j] < DBM_LEQ_ZERO);   // a lower bound above <= 0
    }
    bool allFinite = true;
    for (uint32_t i = 1; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            if (j != i)
            {
                if (next < 128)
                {
                    put(m[i * n + j] < DBM_LT_INFINITY);
                }
                else
                {
                    allFinite = false;
                }
            }
        }
    }
    if (allFinite && next + clocks <= 128)
    {
        for (uint32_t i = 1; i < n; ++i)
        {
            put(m[i * n] <= DBM_LEQ_ZERO);
        }
    }
    return s;
}

// Against the description, on random matrices whose entries are often at
// the bounds the bits test (the signature does not need them closed), at
// every dimension the rows' words cover and beyond.
TEST(ZoneSignature, HasTheBitsItsDescriptionGives)
{
    std::mt19937 rng(5150);
    const encbound_t values[] = {dbm_bound(-1, false), dbm_bound(0, true), DBM_LEQ_ZERO,
                                 dbm_bound(1, true),   dbm_bound(30, false), DBM_LT_INFINITY};
    std::vector<uint32_t> dimensions;
    for (uint32_t n = 0; n <= 18; ++n)
    {
        dimensions.push_back(n);
    }
    for (uint32_t n : {63u, 64u, 65u, 70u})
    {
        dimensions.push_back(n);
    }
    for (uint32_t n : dimensions)
    {
        for (int round = 0; round < 20; ++round)
        {
            matrix_t m(size_t(n) * n);
            for (encbound_t& b : m)
            {
                b = values[rng() % 6];
            }
            const ZoneSignature want = describedSignature(m.data(), n);
            const ZoneSignature got = ZoneSignature::of(m.data(), n);
            ASSERT_EQ(want.lowWord, got.lowWord) << "dimension " << n << ", round " << round;
            ASSERT_EQ(want.highWord, got.highWord) << "dimension " << n << ", round " << round;
        }
    }
}

/** The zone in which the clocks come strictly one after another in the order given. */
matrix_t chain(const std::vector<uint32_t>& order, uint32_t n)
{
    matrix_t m = fixture::unconstrained(n);
    for (size_t k = 0; k + 1 < order.size(); ++k)
    {
        // x_order[k] - x_order[k + 1] < 0
        EXPECT_TRUE(dbm_constrain(m.data(), n, order[k], order[k + 1], dbm_bound(0, true)));
    }
    return m;
}

// Zones that order all clocks and differ only in where two of them stand
// are told apart both ways, for every two clocks, up to the largest
// dimension whose pairs have bits of their own: the zones of one discrete
// part differ mostly so, and bits shared between pairs blur it.
TEST(ZoneSignature, TellsEveryTwoClocksOrderApart)
{
    std::mt19937 rng(8128);
    for (uint32_t n : {3u, 8u, 9u, 10u, 11u, 12u})
    {
        std::vector<uint32_t> order;
        for (uint32_t c = 1; c < n; ++c)
        {
            order.push_back(c);
        }
        std::shuffle(order.begin(), order.end(), rng);
        const matrix_t base = chain(order, n);
        const ZoneSignature a = ZoneSignature::of(base.data(), n);
        for (size_t i = 0; i < order.size(); ++i)
        {
            for (size_t j = i + 1; j < order.size(); ++j)
            {
                std::vector<uint32_t> swapped = order;
                std::swap(swapped[i], swapped[j]);
                const matrix_t other = chain(swapped, n);
                const ZoneSignature b = ZoneSignature::of(other.data(), n);
                EXPECT_FALSE(a.mayLieInside(b)) << "dimension " << n << ", places " << i << " and " << j;
                EXPECT_FALSE(b.mayLieInside(a)) << "dimension " << n << ", places " << i << " and " << j;
            }
        }
    }
}

}  // namespace

namespace {

// The vector scan against the word-at-a-time one, over every prefix of
// random signature arrays in which a few entries are comparable with the
// state's and the rest set apart.
TEST(ZoneSignature, FastScanFindsWhatThePlainScanFinds)
{
    std::mt19937_64 rng(77);
    for (int round = 0; round < 200; ++round)
    {
        const ZoneSignature s{rng(), rng()};
        const size_t n = size_t(rng() % 40);
        std::vector<uint64_t> f(n), z(n);
        for (size_t k = 0; k < n; ++k)
        {
            switch (rng() % 6)
            {
            case 0:  // inside the state's zone: at least the state's bits
                f[k] = s.lowWord | rng();
                z[k] = s.highWord | rng();
                break;
            case 1:  // around it: at most the state's bits
                f[k] = s.lowWord & rng();
                z[k] = s.highWord & rng();
                break;
            default:
                f[k] = rng();
                z[k] = rng();
            }
        }
        for (size_t k = 0; k <= n; ++k)
        {
            ASSERT_EQ(lastComparablePlain(f.data(), z.data(), k, s), lastComparable(f.data(), z.data(), k, s))
                << "round " << round << ", prefix " << k;
            // Only the items that may include the state's zone.
            size_t including = k;
            while (including-- > 0 && !s.mayLieInside(ZoneSignature{f[including], z[including]}))
            {
            }
            ASSERT_EQ(including, lastIncluding(f.data(), z.data(), k, s)) << "round " << round << ", prefix " << k;
        }
    }
}

}  // namespace

namespace {

/** A plain list of the index's items: what a search must find, by a scan of all. */
struct PlainIndex
{
    std::vector<SignatureIndex::Item> items;

    /** The items a scan finds, highest order first. */
    std::vector<SignatureIndex::Item> scan(const ZoneSignature& s, bool around) const
    {
        std::vector<SignatureIndex::Item> found;
        for (const SignatureIndex::Item& it : items)
        {
            const bool includes = s.mayLieInside(it.signature());   // the item may include s
            const bool inside = it.signature().mayLieInside(s);     // the item may lie inside s
            if (includes || (around && inside))
            {
                found.push_back(it);
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const SignatureIndex::Item& a, const SignatureIndex::Item& b) { return a.order > b.order; });
        return found;
    }
};

/**
 * Signatures shaped like those of zones of one discrete part: random
 * orders of a few clocks (for each pair one bit, or both when equal) over a
 * few fixed bits, some bits dropped (a zone that leaves a difference free),
 * and now and then one of all bits or none.
 */
ZoneSignature randomSignature(std::mt19937_64& rng, uint32_t clocks)
{
    switch (rng() % 32)
    {
    case 0:
        return ZoneSignature{~uint64_t(0), ~uint64_t(0)};
    case 1:
        return ZoneSignature{};
    default:
        break;
    }
    std::vector<uint32_t> value(clocks);
    for (uint32_t& v : value)
    {
        v = uint32_t(rng() % 4);
    }
    ZoneSignature s{0xf0, 0x0f};
    const uint64_t drop = rng() % 3 == 0 ? rng() & rng() & rng() : 0;
    for (uint32_t i = 0; i < clocks; ++i)
    {
        for (uint32_t j = 0; j < clocks; ++j)
        {
            if (i != j && value[i] <= value[j])
            {
                const uint32_t bit = (i * clocks + j + 8) % 128;
                (bit < 64 ? s.lowWord : s.highWord) |= uint64_t(1) << (bit % 64);
            }
        }
    }
    s.lowWord &= ~drop;
    s.highWord &= ~(drop >> 7);
    return s;
}

/**
 * Signatures as a search adds them: each like the one before, one clock
 * moved a step (so that neighbouring items share most bits and the runs of
 * a leaf are often set apart as a whole), now and then a random one.
 */
struct SignatureWalk
{
    std::vector<uint32_t> value;

    explicit SignatureWalk(uint32_t clocks) : value(clocks, 0) {}

    ZoneSignature next(std::mt19937_64& rng)
    {
        if (rng() % 64 == 0)
        {
            return randomSignature(rng, uint32_t(value.size()));
        }
        uint32_t& v = value[rng() % value.size()];
        v = rng() % 2 == 0 ? (v + 1) % 4 : (v + 3) % 4;
        ZoneSignature s{0xf0, 0x0f};
        for (uint32_t i = 0; i < value.size(); ++i)
        {
            for (uint32_t j = 0; j < value.size(); ++j)
            {
                if (i != j && value[i] <= value[j])
                {
                    const uint32_t bit = (i * uint32_t(value.size()) + j + 8) % 128;
                    (bit < 64 ? s.lowWord : s.highWord) |= uint64_t(1) << (bit % 64);
                }
            }
        }
        return s;
    }
};

/** The cases of the index tests: the clocks of the signatures, and whether they come as a walk. */
struct IndexCase
{
    uint32_t clocks;
    bool walk;
};

// Random insertions, removals (found through the signature or through
// every leaf, and of answered items during a search), order reversals and
// renumberings, with searches of both kinds after each step: the index
// answers exactly the items a scan of all finds, highest order first.
// Signatures of a walk have leaves whose runs of items are set apart
// whole; random ones have few such runs.
TEST(SignatureIndex, FindsWhatAScanOfAllFinds)
{
    for (const IndexCase c : {IndexCase{3, false}, IndexCase{5, false}, IndexCase{8, false}, IndexCase{5, true},
                              IndexCase{8, true}})
    {
        const uint32_t clocks = c.clocks;
        SignatureWalk walk(clocks);
        auto made = [&](std::mt19937_64& rng) {
            return c.walk ? walk.next(rng) : randomSignature(rng, clocks);
        };
        std::mt19937_64 rng(4000 + clocks + (c.walk ? 100 : 0));
        SignatureIndex index;
        PlainIndex plain;
        SignatureIndex::Search search;
        uint32_t nextOrder = 0;
        size_t largest = 0;
        for (int step = 0; step < 6000; ++step)
        {
            const std::string at =
                "clocks " + std::to_string(clocks) + (c.walk ? " (walk)" : "") + ", step " + std::to_string(step);
            const uint32_t op = uint32_t(rng() % 16);
            if (op < 10 || plain.items.empty())
            {
                const ZoneSignature s = made(rng);
                index.insert(s, nextOrder);
                plain.items.push_back(SignatureIndex::Item{s.lowWord, s.highWord, nextOrder});
                ++nextOrder;
            }
            else if (op < 12)
            {
                const size_t k = size_t(rng() % plain.items.size());
                const SignatureIndex::Item it = plain.items[k];
                if (rng() % 2 == 0)
                {
                    ASSERT_TRUE(index.remove(it.signature(), it.order)) << at;
                }
                else
                {
                    ASSERT_TRUE(index.remove(it.order)) << at;
                }
                EXPECT_FALSE(index.remove(it.signature(), it.order)) << at;
                EXPECT_FALSE(index.remove(it.order)) << at;
                plain.items.erase(plain.items.begin() + long(k));
            }
            else if (op == 13)
            {
                // As a table's doubling reverses a chain.
                index.reverseOrders(nextOrder - 1);
                for (SignatureIndex::Item& it : plain.items)
                {
                    it.order = nextOrder - 1 - it.order;
                }
            }
            else if (op == 14 && rng() % 8 == 0)
            {
                // Squeezed to 0, 1, ... in their sequence, as a group squeezes
                // its empty slots out: every old order becomes the count of
                // items below it.
                std::vector<uint32_t> renumbered(nextOrder, 0);
                std::vector<bool> kept(nextOrder, false);
                for (const SignatureIndex::Item& it : plain.items)
                {
                    kept[it.order] = true;
                }
                uint32_t below = 0;
                for (uint32_t o = 0; o < nextOrder; ++o)
                {
                    renumbered[o] = below;
                    below += kept[o];
                }
                for (SignatureIndex::Item& it : plain.items)
                {
                    it.order = renumbered[it.order];
                }
                index.renumber(renumbered);
                nextOrder = uint32_t(plain.items.size());
            }
            ASSERT_EQ(plain.items.size(), index.size()) << at;
            largest = std::max(largest, plain.items.size());
            for (int q = 0; q < 3; ++q)
            {
                const ZoneSignature s = q == 0 && !plain.items.empty()
                                            ? plain.items[size_t(rng() % plain.items.size())].signature()
                                            : made(rng);
                for (bool around : {false, true})
                {
                    const std::vector<SignatureIndex::Item> expected = plain.scan(s, around);
                    search.start(index, s, around);
                    SignatureIndex::Item got;
                    bool removed = !(q == 1 && around && rng() % 4 == 0);
                    for (const SignatureIndex::Item& e : expected)
                    {
                        ASSERT_TRUE(search.next(got)) << at << ", around " << around;
                        ASSERT_EQ(e.order, got.order) << at;
                        ASSERT_EQ(e.lowWord, got.lowWord) << at;
                        ASSERT_EQ(e.highWord, got.highWord) << at;
                        if (!removed)
                        {
                            removed = true;
                            // As an insertion removes an entry its state includes.
                            ASSERT_TRUE(index.remove(got.signature(), got.order)) << at;
                            plain.items.erase(std::find_if(plain.items.begin(), plain.items.end(),
                                                           [&](const SignatureIndex::Item& it) {
                                                               return it.order == got.order;
                                                           }));
                        }
                    }
                    EXPECT_FALSE(search.next(got)) << at;
                }
            }
        }
        // Enough items that leaves split into a tree.
        EXPECT_GT(largest, size_t(1000)) << clocks;
        EXPECT_GT(index.bytes(), size_t(0));
    }
}

// Filled, then drained by removals, some of every item a search answers
// while it goes on (leaves give room back as they empty, under a search
// reading them): every search still finds what a scan of all finds, and
// the drained index holds far less memory than the full one.
TEST(SignatureIndex, DrainedIndexFindsWhatAScanFindsAndGivesRoomBack)
{
    struct Case
    {
        size_t items;   ///< one leaf, or enough for a tree
        uint32_t clocks;
        bool walk;      ///< the signatures of a walk, or random ones
    };
    for (const Case c : {Case{60, 3, false}, Case{200, 5, false}, Case{3000, 5, false}, Case{3000, 8, false},
                         Case{200, 5, true}, Case{3000, 8, true}})
    {
        const std::string at = std::to_string(c.items) + " items, " + std::to_string(c.clocks) + " clocks" +
                               (c.walk ? " (walk)" : "");
        std::mt19937_64 rng(7000 + c.items + c.clocks + (c.walk ? 100 : 0));
        SignatureWalk walk(c.clocks);
        auto made = [&](std::mt19937_64& rng) {
            return c.walk ? walk.next(rng) : randomSignature(rng, c.clocks);
        };
        SignatureIndex index;
        PlainIndex plain;
        for (uint32_t o = 0; o < c.items; ++o)
        {
            const ZoneSignature s = made(rng);
            index.insert(s, o);
            plain.items.push_back(SignatureIndex::Item{s.lowWord, s.highWord, o});
        }
        const size_t full = index.bytes();
        SignatureIndex::Search search;
        auto dropFromPlain = [&](uint32_t order) {
            plain.items.erase(std::find_if(plain.items.begin(), plain.items.end(),
                                           [&](const SignatureIndex::Item& it) { return it.order == order; }));
        };
        while (plain.items.size() > c.items / 20)
        {
            if (rng() % 2 == 0)
            {
                const SignatureIndex::Item it = plain.items[size_t(rng() % plain.items.size())];
                ASSERT_TRUE(rng() % 2 == 0 ? index.remove(it.signature(), it.order) : index.remove(it.order)) << at;
                dropFromPlain(it.order);
            }
            const ZoneSignature s = made(rng);
            for (bool around : {false, true})
            {
                // With around, every answered item leaves, as the entries a
                // new state includes do.
                const std::vector<SignatureIndex::Item> expected = plain.scan(s, around);
                search.start(index, s, around);
                SignatureIndex::Item got;
                for (const SignatureIndex::Item& e : expected)
                {
                    ASSERT_TRUE(search.next(got)) << at;
                    ASSERT_EQ(e.order, got.order) << at;
                    ASSERT_EQ(e.lowWord, got.lowWord) << at;
                    if (around)
                    {
                        ASSERT_TRUE(index.remove(got.signature(), got.order)) << at;
                        dropFromPlain(got.order);
                    }
                }
                ASSERT_FALSE(search.next(got)) << at;
                ASSERT_EQ(plain.items.size(), index.size()) << at;
            }
        }
        EXPECT_LT(index.bytes() * 4, full) << at;
    }
}

}  // namespace
