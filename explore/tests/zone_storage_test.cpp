/*
 * Runs the zone storages through googletest, with a fresh Fixture per storage kind and sometimes
 * per matrix, so that no nodes, use counts or table sizes leak from one case into the next. Sample
 * matrices go in with a hash, come back as handles, and are then decoded, compared, merged or
 * released. Expected results come from the matrices themselves, from the dbm functions applied to
 * plain matrices, or from a reference table kept beside the storage. A handle belongs to the
 * Fixture that made it, and a zone stored twice has to be released twice before its node goes
 * away.
 */
#include "explore/zone_storage.h"

#include "foundation/hash.h"
#include "pipeline/properties.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"
#include "zones/tests/zone_samples.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
    using samples::matrix_t;
    using storage::AbstractZoneStorage;
    using storage::zone_handle_t;

    // These are the kinds the factory tells apart. Other numbers, such as 7 and -1, fall back to
    // kind 1 and would only repeat it. A new kind has to be added here to be run through the tests
    // that loop over this array.
    const int kinds[] = {0, 1, 2, 3, 4};

    // Depends on the cell values alone, so two equal matrices at different addresses get the same
    // hash and can meet in one node. The length passed is a count of cells, not of bytes.
    uint32_t hashOf(const matrix_t& m)
    {
        return jenkinsHash(reinterpret_cast<const uint32_t*>(m.data()), m.size(), 0);
    }

    // Finds the side by counting up to the smallest n with n * n >= size. For 9 cells it passes 1
    // (1 < 9) and 2 (4 < 9) and stops at 3. An empty matrix would give 1.
    uint32_t dimOf(const matrix_t& m)
    {
        uint32_t n = 1;
        while (n * n < m.size())
        {
            ++n;
        }
        return n;
    }

    // Owns an allocator and the storage that draws its nodes from it. Tests reach through to both
    // members, since some checks concern the words behind a handle and not just the zones.
    struct Fixture
    {
        explicit Fixture(int kind, int shift = 0)
            : allocator(new base::DataAllocator()),
              zones(static_cast<AbstractZoneStorage*>(
                  storage::createZoneStorage(allocator.getPointer(), shift, kind)))
        {
        }

        // Uses the hash of the contents. The overload below lets a test force collisions, or keep
        // one zone under several hashes.
        zone_handle_t store(const matrix_t& m) { return store(m, hashOf(m)); }
        zone_handle_t store(const matrix_t& m, uint32_t hash)
        {
            return zones->storeZone(m.data(), dimOf(m), hash);
        }

        matrix_t decode(zone_handle_t h)
        {
            const uint32_t n = zones->dimension(h);
            // Filled with -7 so that a cell decodeZone fails to write shows up in the comparison.
            // A diagonal cell is 1 in the zones used here, so a skipped diagonal is caught too.
            matrix_t out(size_t(n) * n, -7);
            zones->decodeZone(out.data(), h);
            return out;
        }

        // Hands over the address of a parameter that dies when this returns, so the storage has to
        // read the flag during the call.
        void setExact(bool exact) { zones->setProperty(base::EXACT_RELATION, &exact); }

        /** Words the allocator handed out while running f (it bumps through its pool). */
        template <class F>
        long wordsTakenBy(F f)
        {
            // Two small probes bracket the call, and the first one's own 2 words are subtracted.
            // With the first probe at word 100, an f that takes nothing puts the second at 102 and
            // gives 0; an f that takes 8 words puts it at 110 and gives 8. The subtraction makes
            // sense only while both probes come from the same stretch of the pool.
            const uint32_t* before = allocator->allocate(2);
            f();
            const uint32_t* after = allocator->allocate(2);
            return long(after - before) - 2;
        }

        /** Whether the node of a stored zone still holds its words. */
        bool holdsWords(zone_handle_t h, uint32_t words)
        {
            // A handle points past the node's header, so the start of the allocation lies
            // headerWords before it. The caller must have read the word count while the node was
            // still stored.
            return allocator->isAllocated(h - AbstractZoneStorage::headerWords, words);
        }

        // Must stay declared before zones: members are initialised in declaration order and the
        // storage is built from this pointer. Destruction runs the other way round, so the zones
        // member goes first.
        base::Pointer<base::DataAllocator> allocator;
        base::Pointer<AbstractZoneStorage> zones;
    };

    std::string describe(int kind, const matrix_t& m)
    {
        return "kind " + std::to_string(kind) + "\n" + samples::print(m, dimOf(m));
    }

    /** A zone of dimension n and its copy cut by one more random constraint. */
    matrix_t tightened(std::mt19937& rng, matrix_t m, uint32_t n)
    {
        // When n is 1 both draws are 0, every attempt is skipped and the zone comes back as it
        // was.
        std::uniform_int_distribution<uint32_t> clock(0, n - 1);
        // The number of attempts is bounded because a zone may have nothing left to cut. The
        // result can therefore equal the input, and callers must not rely on a strict subset.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const uint32_t i = clock(rng), j = clock(rng);
            if (i == j)
            {
                continue;
            }
            matrix_t next = m;
            const encbound_t b = m[i * n + j];
            // Bounds are encoded as 2 * c + 1 for "<= c" and 2 * c for "< c". This is the smallest
            // bound that still leaves room beside the opposite one. If the opposite cell is -5 (xj
            // - xi <= -3), lower is 7 (xi - xj <= 3), which leaves exactly the difference 3.
            const encbound_t lower = encbound_t(-m[j * n + i]) + 2;
            if (b == samples::INF)
            {
                // Infinity cannot be tightened by one step, so it becomes 31, which encodes "<=
                // 15". That may contradict a larger lower bound, in which case the closure below
                // rejects the attempt.
                next[i * n + j] = encbound_t(2 * 15 + 1);
            }
            else if (b > lower)
            {
                // One step down in the encoding is the next stricter bound: 7 (<= 3) becomes 6 (<
                // 3), and 6 becomes 5 (<= 2).
                next[i * n + j] = b - 1;
            }
            else
            {
                continue;
            }
            // The cut has to be propagated to the other cells before the matrix can be stored or
            // compared. A failed closure drops this copy, and the next attempt starts again from
            // the untouched m.
            if (samples::close(next, n))
            {
                return next;
            }
        }
        return m;
    }

    TEST(ZoneStorage, StoreIsHashConsedAndReleaseFreesTheLastUse)
    {
        std::mt19937 rng(11);
        for (int kind : kinds)
        {
            for (uint32_t n = 2; n <= 12; ++n)
            {
                Fixture f(kind);
                const matrix_t m = samples::randomZone(rng, n, 2 * n);
                // An equal matrix at another address, so the second store can match by contents
                // only.
                const matrix_t copy = m;
                const zone_handle_t h = f.store(m);
                ASSERT_NE(h, nullptr);
                // The store inside the lambda is the second use of the zone, which the count of 2
                // below and the two releases further down rely on. Finding an existing node must
                // not take any words from the allocator.
                EXPECT_EQ(f.wordsTakenBy([&] { EXPECT_EQ(f.store(copy), h); }), 0) << describe(kind, m);
                EXPECT_EQ(f.zones->useCount(h), 2u);
                EXPECT_EQ(f.zones->getCount(), 1u);
                // Read now because the size can no longer be asked for once the last release has
                // given the node back.
                const uint32_t words = f.zones->nodeWords(h);

                // The first release only lowers the use count. getCount counts different nodes and
                // not uses, so it stays at 1 and the zone can still be decoded.
                f.zones->releaseZone(h);
                EXPECT_EQ(f.zones->getCount(), 1u);
                EXPECT_EQ(f.decode(h), m) << describe(kind, m);
                EXPECT_TRUE(f.holdsWords(h, words));

                f.zones->releaseZone(h);
                EXPECT_EQ(f.zones->getCount(), 0u);
                EXPECT_FALSE(f.holdsWords(h, words)) << describe(kind, m);

                // The zone is gone: storing it again makes a new node of count 1.
                const zone_handle_t again = f.store(m);
                EXPECT_EQ(f.zones->useCount(again), 1u);
                EXPECT_EQ(f.zones->getCount(), 1u);
            }
        }
    }

    // The only closed matrix of dimension one is the single diagonal cell 1 (<= 0), so a null
    // handle stands for it. Each operation tried here has to accept that null: decoding writes 1,
    // the hull leaves 1, and a release does nothing to the count.
    TEST(ZoneStorage, DimensionOneIsNeverStored)
    {
        for (int kind : kinds)
        {
            for (bool exact : {true, false})
            {
                Fixture f(kind);
                f.setExact(exact);
                const matrix_t one{1};
                EXPECT_EQ(f.store(one), nullptr);
                EXPECT_EQ(f.zones->getCount(), 0u);
                EXPECT_EQ(f.zones->dimension(nullptr), 1u);
                encbound_t out = -5;
                f.zones->decodeZone(&out, nullptr);
                EXPECT_EQ(out, 1);
                // Two equal zones give 3, the subset and superset bits together. Without the exact
                // flag only the subset bit is reported, hence 2.
                EXPECT_EQ(f.zones->relation(one.data(), 1, nullptr), exact ? 3 : 2);
                EXPECT_EQ(f.zones->isExact(), exact);
                encbound_t hull = 1;
                f.zones->convexHull(&hull, 1, nullptr);
                EXPECT_EQ(hull, 1);
                f.zones->releaseZone(nullptr);
            }
        }
    }

    TEST(ZoneStorage, DecodeGivesBackEveryStoredMatrix)
    {
        std::mt19937 rng(5);
        for (int kind : kinds)
        {
            Fixture f(kind);
            std::vector<std::pair<matrix_t, zone_handle_t>> stored;
            for (uint32_t n = 2; n <= 12; ++n)
            {
                for (int k = 0; k < 12; ++k)
                {
                    // Half of the matrices are drawn with 20 and half with 40000. A bound of 40000
                    // encodes as 80001, past the 32767 of a signed 16-bit word, so the 16-bit
                    // kinds are made to meet values they cannot shorten.
                    const matrix_t m = samples::randomZone(rng, n, rng() % (3 * n), k < 6 ? 20 : 40000);
                    stored.emplace_back(m, f.store(m));
                }
            }
            // Decoding starts after all stores are done, so a later store that damaged an earlier
            // node would be noticed here.
            for (const auto& s : stored)
            {
                EXPECT_EQ(f.zones->dimension(s.second), dimOf(s.first));
                EXPECT_EQ(f.decode(s.second), s.first) << describe(kind, s.first);
            }
        }
    }

    TEST(ZoneStorage, SixteenBitKindsKeepABoundBeyondSixteenBits)
    {
        // x1 <= 40000 does not fit a 16-bit value: the zone library keeps 32 bits.
        for (int kind : {2, 4})
        {
            Fixture f(kind);
            matrix_t m = samples::unconstrained(3);
            // 80001 in encoded form.
            m[1 * 3 + 0] = 2 * 40000 + 1;
            m[2 * 3 + 0] = 2 * 5 + 1;
            m[1 * 3 + 2] = 2 * 40000 + 1;
            ASSERT_TRUE(samples::close(m, 3));
            const zone_handle_t h = f.store(m);
            // The first word at the handle describes the encoding, and its flag tells which width
            // was chosen for this one zone.
            EXPECT_EQ(h[0] & DBM_ENCODED_16BIT, 0u);
            EXPECT_EQ(f.decode(h), m) << describe(kind, m);

            matrix_t small = samples::unconstrained(3);
            // Encodes as 15. x2 keeps no upper bound, so this also checks that an infinite cell
            // does not by itself force the wide form.
            small[1 * 3 + 0] = 2 * 7 + 1;
            ASSERT_TRUE(samples::close(small, 3));
            const zone_handle_t s = f.store(small);
            EXPECT_NE(s[0] & DBM_ENCODED_16BIT, 0u);
            EXPECT_EQ(f.decode(s), small);
        }
    }

    TEST(ZoneStorage, CollidingHashesKeepBothZones)
    {
        std::mt19937 rng(3);
        for (int kind : kinds)
        {
            Fixture f(kind);
            const uint32_t hash = 0xabcd1234;
            std::vector<matrix_t> zones;
            std::vector<zone_handle_t> handles;
            // Draws again until four different zones are found. A duplicate would be merged into
            // an earlier node and break the count of 4 and the comparisons of handles.
            while (zones.size() < 4)
            {
                const matrix_t m = samples::randomZone(rng, 4, 6);
                bool fresh = true;
                for (const matrix_t& z : zones)
                {
                    fresh = fresh && z != m;
                }
                if (fresh)
                {
                    zones.push_back(m);
                    handles.push_back(f.store(m, hash));
                }
            }
            EXPECT_EQ(f.zones->getCount(), 4u);
            for (size_t k = 0; k < zones.size(); ++k)
            {
                // With one hash for all four, the contents alone can select the node. This store
                // also adds a second use to each zone.
                EXPECT_EQ(f.store(zones[k], hash), handles[k]);
                EXPECT_EQ(f.decode(handles[k]), zones[k]);
                for (size_t l = 0; l < k; ++l)
                {
                    EXPECT_NE(handles[k], handles[l]);
                }
            }
            // The same zone under another hash is another node.
            EXPECT_NE(f.store(zones[0], hash ^ 1), handles[0]);
            // Unlinking from the middle of the chain keeps the others findable.
            f.zones->releaseZone(handles[1]);
            f.zones->releaseZone(handles[1]);
            EXPECT_EQ(f.store(zones[0], hash), handles[0]);
            EXPECT_EQ(f.store(zones[2], hash), handles[2]);
            EXPECT_EQ(f.store(zones[3], hash), handles[3]);
        }
    }

    // Compares the storage with the dbm functions on the same pairs, with each zone of a pair
    // taking its turn as the stored one. The relation is read from the side of the given matrix,
    // so swapping the two also swaps subset and superset.
    TEST(ZoneStorage, RelationAndHullAgreeWithThePlainMatrices)
    {
        std::mt19937 rng(17);
        for (int kind : kinds)
        {
            Fixture f(kind);
            for (uint32_t n = 2; n <= 12; ++n)
            {
                for (int round = 0; round < 30; ++round)
                {
                    const matrix_t base = samples::randomZone(rng, n, rng() % (2 * n + 1), 12);
                    matrix_t other;
                    // Two independent random zones are seldom comparable. The first three cases
                    // therefore build equal or included pairs, and the last leaves the relation to
                    // chance.
                    switch (round % 4)
                    {
                    case 0: other = tightened(rng, base, n); break;
                    case 1: other = base; break;
                    case 2: other = tightened(rng, tightened(rng, base, n), n); break;
                    default: other = samples::randomZone(rng, n, rng() % (2 * n + 1), 12); break;
                    }
                    const matrix_t* pair[2] = {&base, &other};
                    for (int side = 0; side < 2; ++side)
                    {
                        const matrix_t& given = *pair[side];
                        const matrix_t& kept = *pair[1 - side];
                        const zone_handle_t h = f.store(kept);
                        const int expected = dbm_relation(given.data(), kept.data(), n);
                        f.setExact(true);
                        EXPECT_EQ(f.zones->relation(given.data(), n, h), expected)
                            << describe(kind, given) << "against\n" << samples::print(kept, n);
                        f.setExact(false);
                        // Inexact mode keeps the subset bit alone: equal (3) and subset (2) both
                        // give 2, while superset (1) and different (0) both give 0.
                        EXPECT_EQ(f.zones->relation(given.data(), n, h), expected & DBM_SUBSET)
                            << describe(kind, given) << "against\n" << samples::print(kept, n);

                        // The hull is written over its first argument, so the storage and the
                        // reference each need their own copy of given.
                        matrix_t hull = given;
                        matrix_t plain = given;
                        dbm_convex_union(plain.data(), kept.data(), n);
                        f.zones->convexHull(hull.data(), n, h);
                        EXPECT_EQ(hull, plain) << describe(kind, given);
                        // Brings the use count back to 0, so the next store builds its node
                        // afresh.
                        f.zones->releaseZone(h);
                    }
                }
            }
        }
    }

    TEST(ZoneStorage, RelationCasesOfThreeClocks)
    {
        // Stored: 1 <= x1 <= 5, x2 <= 4. Given zones around it.
        auto zone = [](int lo1, int hi1, int hi2) {
            matrix_t m = samples::unconstrained(3);
            // A lower bound sits in row 0 as x0 - x1 <= -lo1, so lo1 = 1 encodes as -1. On the
            // upper side, hi1 = 5 encodes as 11.
            m[0 * 3 + 1] = 2 * -lo1 + 1;
            m[1 * 3 + 0] = 2 * hi1 + 1;
            m[2 * 3 + 0] = 2 * hi2 + 1;
            samples::close(m, 3);
            return m;
        };
        struct Case
        {
            const char* name;
            matrix_t given;
            int exact;
            int inexact;
        };
        // "around" is x1 in 0..6, which includes the stored 1..5: superset when exact, nothing
        // when not. "overlapping" reaches x1 = 7, which the stored zone lacks, and lacks x1 = 1,
        // which the stored zone has, so neither includes the other.
        const Case cases[] = {
            {"equal", zone(1, 5, 4), 3, 2},
            {"inside", zone(2, 5, 3), 2, 2},
            {"around", zone(0, 6, 4), 1, 0},
            {"overlapping", zone(3, 7, 2), 0, 0},
        };
        for (int kind : kinds)
        {
            Fixture f(kind);
            const zone_handle_t h = f.store(zone(1, 5, 4));
            for (const Case& c : cases)
            {
                f.setExact(true);
                EXPECT_EQ(f.zones->relation(c.given.data(), 3, h), c.exact) << kind << " " << c.name;
                f.setExact(false);
                EXPECT_EQ(f.zones->relation(c.given.data(), 3, h), c.inexact) << kind << " " << c.name;
            }
            // A hull with a zone that already includes the stored one changes nothing.
            matrix_t around = zone(0, 6, 4);
            f.zones->convexHull(around.data(), 3, h);
            EXPECT_EQ(around, zone(0, 6, 4));
        }
    }

    // Exact is the initial state. A null value or another key has to leave the flag alone, so it
    // must still read true after both of those calls.
    TEST(ZoneStorage, ExactFlagTakesOnlyItsKeyWithAValue)
    {
        for (int kind : kinds)
        {
            Fixture f(kind);
            EXPECT_TRUE(f.zones->isExact());
            f.zones->setProperty(base::EXACT_RELATION, nullptr);
            EXPECT_TRUE(f.zones->isExact());
            const bool no = false;
            f.zones->setProperty(base::FLAG, &no);
            EXPECT_TRUE(f.zones->isExact());
            f.zones->setProperty(base::EXACT_RELATION, &no);
            EXPECT_FALSE(f.zones->isExact());
            // Any non-zero byte is true.
            const unsigned char two = 2;
            f.zones->setProperty(base::EXACT_RELATION, &two);
            EXPECT_TRUE(f.zones->isExact());
        }
    }

    // A dimension mismatch has to be answered as "different" before any cells are compared,
    // because the given matrix has 9 cells against the 16 of the stored zone.
    TEST(ZoneStorage, SimpleCopyOfAnotherDimensionIsDifferent)
    {
        Fixture f(0);
        const zone_handle_t h = f.store(samples::unconstrained(4));
        const matrix_t small = samples::unconstrained(3);
        EXPECT_EQ(f.zones->relation(small.data(), 3, h), 0);
        Fixture g(1);
        const zone_handle_t e = g.store(samples::unconstrained(4));
        EXPECT_EQ(g.zones->relation(small.data(), 3, e), 0);
    }

    TEST(ZoneStorage, UseCountSaturates)
    {
        for (int kind : kinds)
        {
            Fixture f(kind);
            std::mt19937 rng(kind);
            const matrix_t m = samples::randomZone(rng, 3, 4);
            const zone_handle_t h = f.store(m);
            // Starts at 1 because the store above is already one use: 65,534 more make 65,535, the
            // highest count kept.
            for (uint32_t k = 1; k < 0xffff; ++k)
            {
                f.store(m);
            }
            EXPECT_EQ(f.zones->useCount(h), 0xffffu);
            f.store(m);
            EXPECT_EQ(f.zones->useCount(h), 0xffffu);
            // 65,541 releases against 65,536 stores. Once the count has reached its limit the true
            // number of uses is lost, so releases no longer lower it and the node stays for good.
            for (uint32_t k = 0; k < 0x10005; ++k)
            {
                f.zones->releaseZone(h);
            }
            EXPECT_EQ(f.zones->useCount(h), 0xffffu);
            EXPECT_EQ(f.zones->getCount(), 1u);
            EXPECT_EQ(f.store(m), h);
        }
    }

    /** Distinct closed zones of three clocks, one per number. */
    matrix_t numbered(uint32_t k)
    {
        // The last three decimal digits of k bound x1 and the rest bounds x2, so different numbers
        // give different zones. For k = 12345, x1 <= 345 encodes as 691 and x2 <= 12 as 25.
        matrix_t m = samples::unconstrained(3);
        m[1 * 3 + 0] = encbound_t(2 * (k % 1000) + 1);
        m[2 * 3 + 0] = encbound_t(2 * (k / 1000) + 1);
        samples::close(m, 3);
        return m;
    }

    TEST(ZoneStorage, GrowthKeepsEveryZoneFindable)
    {
        const uint32_t total = 70000;
        for (int kind : {1, 4})
        {
            Fixture f(kind);
            std::vector<zone_handle_t> handles(total);
            std::mt19937 rng(kind);
            std::vector<uint32_t> hashes(total);
            for (uint32_t k = 0; k < total; ++k)
            {
                hashes[k] = rng();
                handles[k] = f.store(numbered(k), hashes[k]);
                // After this store the table holds k + 1 zones. The 65,536th store doubles it, so
                // the mask goes from 0xffff to 0x1ffff at k = 65535.
                EXPECT_EQ(f.zones->getMask(), k + 1 < 65536 ? 0xffffu : 0x1ffffu);
            }
            for (uint32_t k = 0; k < total; k += 7)
            {
                ASSERT_EQ(f.decode(handles[k]), numbered(k));
                // Adds a second use to every seventh zone, which is why the loop below releases
                // each of them twice.
                ASSERT_EQ(f.store(numbered(k), hashes[k]), handles[k]);
            }
            // Release after growth finds each node in its bucket of the grown table.
            for (uint32_t k = 0; k < total; k += 7)
            {
                f.zones->releaseZone(handles[k]);
                f.zones->releaseZone(handles[k]);
            }
            // Neighbours of the released zones, which must have survived the unlinking.
            for (uint32_t k = 1; k < total; k += 7)
            {
                ASSERT_EQ(f.store(numbered(k), hashes[k]), handles[k]);
            }
            // (total + 6) / 7 is the number of multiples of 7 below total, rounded up: 10,000 of
            // 70,000 are gone and 60,000 remain.
            EXPECT_EQ(f.zones->getCount(), total - (total + 6) / 7);
        }
    }

    TEST(ZoneStorage, ShiftMakesTheTableGrowEarlier)
    {
        Fixture f(2, 1);
        // Stores 32,769 zones, well below the 65,536 at which a table with shift 0 doubles.
        for (uint32_t k = 0; k < 0x8001; ++k)
        {
            // The multiplier is odd, so different k give different 32-bit hashes, and 65,536
            // consecutive k run through every value of the low sixteen bits once.
            f.store(numbered(k), k * 2654435761u);
        }
        EXPECT_EQ(f.zones->getMask(), 0x1ffffu);
    }

    TEST(ZoneStorage, ShiftSetsTheCountAtWhichTheTableDoubles)
    {
        // A positive shift doubles the table of 65,536 buckets early, a
        // negative one lets 2 or 4 zones share a bucket on average first.
        const struct
        {
            int shift;
            // The largest count that leaves the table alone. One more zone makes 65,536 >> shift,
            // or 65,536 << -shift for a negative shift: 32,768 for shift 1 and 262,144 for shift
            // -2.
            uint32_t limit;
        } cases[] = {{1, 0x7fff}, {0, 0xffff}, {-1, 0x1ffff}, {-2, 0x3ffff}};
        for (const auto& c : cases)
        {
            Fixture f(4, c.shift);
            std::vector<zone_handle_t> handles;
            for (uint32_t k = 0; k < c.limit; ++k)
            {
                handles.push_back(f.store(numbered(k), k * 2654435761u));
            }
            EXPECT_EQ(f.zones->getMask(), 0xffffu) << "shift " << c.shift;
            handles.push_back(f.store(numbered(c.limit), c.limit * 2654435761u));
            EXPECT_EQ(f.zones->getMask(), 0x1ffffu) << "shift " << c.shift;
            // Long chains, split or not, still find and free every zone.
            for (uint32_t k = 0; k <= c.limit; k += 5)
            {
                // This extra use is why two releases follow. With both of them done, the node is
                // gone.
                ASSERT_EQ(f.store(numbered(k), k * 2654435761u), handles[k]) << "shift " << c.shift;
                f.zones->releaseZone(handles[k]);
                f.zones->releaseZone(handles[k]);
            }
            for (uint32_t k = 1; k <= c.limit; k += 5)
            {
                ASSERT_EQ(f.decode(handles[k]), numbered(k)) << "shift " << c.shift;
                ASSERT_EQ(f.store(numbered(k), k * 2654435761u), handles[k]) << "shift " << c.shift;
            }
            // limit + 1 zones were stored and every fifth one, starting from 0, was freed. For
            // limit 32,767 that is 32,768 - 6,554 = 26,214.
            EXPECT_EQ(f.zones->getCount(), c.limit + 1 - (c.limit + 5) / 5) << "shift " << c.shift;
        }
    }

    TEST(ZoneStorage, ReadingInPlaceGivesTheDecodedMatrix)
    {
        // Many zones through few cache slots, read back in random order and
        // again after a release frees others' words: what readZone points at
        // is exactly what decodeZone writes.
        std::mt19937 rng(17);
        for (int kind : kinds)
        {
            for (uint32_t n : {1u, 2u, 5u, 9u})
            {
                Fixture f(kind);
                std::vector<std::pair<matrix_t, zone_handle_t>> stored;
                for (int k = 0; k < 600; ++k)
                {
                    const matrix_t m = samples::randomZone(rng, n, 2 * n);
                    stored.emplace_back(m, f.store(m));
                }
                for (int k = 0; k < 2000; ++k)
                {
                    const auto& s = stored[rng() % stored.size()];
                    matrix_t room(size_t(n) * n, -7);
                    // The result may point into room or at words the storage holds itself, so the
                    // test looks at the returned pointer and not at room. It is copied out at
                    // once, before the next store or release can disturb it.
                    const encbound_t* read = f.zones->readZone(room.data(), s.second);
                    ASSERT_EQ(matrix_t(read, read + size_t(n) * n), s.first) << describe(kind, s.first);
                    if (k % 97 == 0)
                    {
                        const matrix_t extra = samples::randomZone(rng, n, 2 * n);
                        // When extra is new, its node is built and freed at once. When it equals a
                        // stored zone, the pair merely raises and lowers that zone's use count.
                        f.zones->releaseZone(f.store(extra));
                    }
                }
            }
        }
    }

    TEST(ZoneStorage, ClearForgetsEveryZone)
    {
        for (int kind : kinds)
        {
            Fixture f(kind);
            const zone_handle_t h = f.store(numbered(5), 9);
            f.store(numbered(6), 9);
            f.zones->clearZones();
            EXPECT_EQ(f.zones->getCount(), 0u);
            const zone_handle_t again = f.store(numbered(5), 9);
            // Clearing does not by itself make the old words available again, so the new node has
            // to lie elsewhere and h stays recognisable as stale.
            EXPECT_NE(again, h);
            EXPECT_EQ(f.zones->useCount(again), 1u);
            // Expects an abort mentioning clearZones in debug builds. Where NDEBUG is defined,
            // googletest just executes the statement.
            EXPECT_DEBUG_DEATH(f.zones->releaseZone(h), "clearZones");
        }
    }

    TEST(ZoneStorage, FactoryKindsAndNames)
    {
        struct Case
        {
            int kind;
            const char* name;
            bool simple;
            bool minimal;
            bool sixteen;
        };
        // The rows for 7 and -1 pin the fallback for unknown kinds: the same name and class traits
        // as kind 1. Both minimal kinds must also be DBMStorage, since that cast is expected for
        // everything but the simple copy.
        const Case cases[] = {
            {0, "Simple DBM copy", true, false, false},
            {1, "DBM copy without diagonal", false, false, false},
            {2, "DBM copy on int16 without diagonal", false, false, true},
            {3, "DBM minimal graph reduction", false, true, false},
            {4, "DBM minimal graph reduction on int16", false, true, true},
            {7, "DBM copy without diagonal", false, false, false},
            {-1, "DBM copy without diagonal", false, false, false},
        };
        matrix_t m = samples::unconstrained(3);
        // The bound 3 fits easily in 16 bits, so the width flag below depends on the kind alone:
        // kinds 1 and 3 keep 32 bits even for small values.
        m[1 * 3 + 0] = 2 * 3 + 1;
        for (const Case& c : cases)
        {
            EXPECT_STREQ(storage::zoneStorageName(c.kind), c.name);
            Fixture f(c.kind);
            storage::ZoneStorage* z = f.zones.getPointer();
            EXPECT_EQ(dynamic_cast<storage::SimpleDBMStorage*>(z) != nullptr, c.simple);
            EXPECT_EQ(dynamic_cast<storage::MinDBMStorage*>(z) != nullptr, c.minimal);
            EXPECT_EQ(dynamic_cast<storage::DBMStorage*>(z) != nullptr, !c.simple);
            if (!c.simple)
            {
                const zone_handle_t h = f.store(m);
                EXPECT_EQ((h[0] & DBM_ENCODED_16BIT) != 0, c.sixteen) << c.kind;
                EXPECT_EQ((h[0] & DBM_ENCODED_MINIMAL) != 0, c.minimal) << c.kind;
            }
        }
    }
}

namespace
{
    /**
     * Random stores and releases of a few zones under a few hashes, so that
     * chains hold several nodes with equal tags and nodes leave from every
     * place in a chain, against a plain table of (zone, hash) -> uses.
     */
    TEST(ZoneStorage, RandomStoresAndReleasesAgreeWithAPlainTable)
    {
        for (int kind : kinds)
        {
            std::mt19937 rng(100 + kind);
            Fixture f(kind);
            std::vector<matrix_t> zones;
            for (uint32_t k = 0; k < 12; ++k)
            {
                zones.push_back(numbered(k * 37));
            }
            // Hashes that share a bucket, a tag, or both, and bucket mates
            // whose top four bits (a bucket word's bit of its zones) differ.
            const uint32_t hashes[] = {0x00010005u, 0x00020005u, 0x00010006u, 0xa0010005u, 0x50020005u,
                                       0xa0030005u};
            const size_t hashCount = sizeof(hashes) / sizeof(hashes[0]);
            struct Entry
            {
                zone_handle_t handle;
                uint32_t uses;
            };
            // The hash is part of the key because one zone under two hashes is two nodes with
            // separate use counts.
            std::map<std::pair<size_t, uint32_t>, Entry> reference;
            for (int step = 0; step < 4000; ++step)
            {
                const size_t z = rng() % zones.size();
                const uint32_t hash = hashes[rng() % hashCount];
                const auto key = std::make_pair(z, hash);
                auto it = reference.find(key);
                // Three draws in five store. A pair that is not in the table is stored in any
                // case, since there would be nothing to release.
                if (rng() % 5 < 3 || it == reference.end())
                {
                    const zone_handle_t h = f.store(zones[z], hash);
                    if (it == reference.end())
                    {
                        // A new node must not share its address with any node still in use,
                        // whatever bucket that one is in.
                        for (const auto& e : reference)
                        {
                            ASSERT_NE(e.second.handle, h) << "kind " << kind << " step " << step;
                        }
                        reference[key] = {h, 1};
                    }
                    else
                    {
                        ASSERT_EQ(h, it->second.handle) << "kind " << kind << " step " << step;
                        ++it->second.uses;
                    }
                }
                else
                {
                    f.zones->releaseZone(it->second.handle);
                    if (--it->second.uses == 0)
                    {
                        reference.erase(it);
                    }
                }
                ASSERT_EQ(f.zones->getCount(), reference.size()) << "kind " << kind << " step " << step;
                if (step % 500 == 499)
                {
                    for (const auto& e : reference)
                    {
                        ASSERT_EQ(f.zones->useCount(e.second.handle), e.second.uses);
                        ASSERT_EQ(f.decode(e.second.handle), zones[e.first.first]);
                    }
                }
            }
        }
    }

    TEST(ZoneStorage, ReleasedNodeServesANodeOfTheNeighbouringSize)
    {
        // Nodes take whole address-sized units: a node one word shorter than
        // a released one (or one word longer, when that fills the same
        // units) gets the released words back instead of new ones.
        const uint32_t unit = sizeof(void*) / sizeof(uint32_t);
        if (unit < 2)
        {
            GTEST_SKIP() << "every size is a whole unit";
        }
        std::mt19937 rng(5);
        for (int kind : {3, 4})
        {
            // Zones of one dimension by the words their node needs unrounded.
            std::map<uint32_t, matrix_t> bySize;
            for (int k = 0; k < 400; ++k)
            {
                const matrix_t m = samples::randomZone(rng, 5, 8);
                Fixture probe(kind);
                const zone_handle_t h = probe.store(m);
                // emplace keeps the first zone found for each size. The size is computed from the
                // encoding because nodeWords already gives the rounded figure.
                bySize.emplace(AbstractZoneStorage::headerWords + dbm_encoded_size(h), m);
            }
            int pairs = 0;
            for (const auto& odd : bySize)
            {
                const auto even = bySize.find(odd.first + 1);
                // The pair must be odd then even to round to the same size: 9 and 10 do, 10 and 11
                // do not.
                if (odd.first % 2 == 0 || even == bySize.end())
                {
                    continue;
                }
                for (const bool longerFirst : {false, true})
                {
                    Fixture f(kind);
                    const matrix_t& first = longerFirst ? even->second : odd.second;
                    const matrix_t& second = longerFirst ? odd.second : even->second;
                    const zone_handle_t released = f.store(first);
                    const uint32_t words = f.zones->nodeWords(released);
                    EXPECT_EQ(words % unit, 0u);
                    // Something after it, so the node goes to a free list
                    // rather than back to the pool's bump pointer.
                    f.allocator->allocate(2);
                    f.zones->releaseZone(released);
                    EXPECT_FALSE(f.holdsWords(released, words));
                    // Zero new words and the same handle together show that the released node was
                    // reused.
                    EXPECT_EQ(f.wordsTakenBy([&] { EXPECT_EQ(f.store(second), released); }), 0);
                    EXPECT_EQ(f.decode(released), second);
                }
                ++pairs;
            }
            // Without this check the test would pass without having tried anything if the samples
            // held no suitable pair.
            EXPECT_GT(pairs, 0) << "no zones of neighbouring node sizes among the samples";
        }
    }

    TEST(ZoneStorage, KeptDecodingsNeverOutliveTheirZone)
    {
        // The minimal-graph kinds keep recently decoded matrices by handle. A
        // freed node's words come back as another zone under the same handle,
        // and more zones than slots share slots: every decode, relation and
        // equality test must still see the zone stored now. Checked against
        // the plain matrices over stores, releases and clears.
        for (int kind : {3, 4})
        {
            std::mt19937 rng(77 + kind);
            Fixture f(kind);
            // dbm_relation tells all four outcomes apart, so the storage has to be in exact mode
            // for the results to match.
            f.setExact(true);
            const uint32_t n = 4;
            std::vector<matrix_t> pool;
            for (int k = 0; k < 600; ++k)
            {
                pool.push_back(samples::randomZone(rng, n, 6, 6));
            }
            std::map<zone_handle_t, std::pair<size_t, uint32_t>> live;   // zone index, uses
            for (int step = 0; step < 20000; ++step)
            {
                const uint32_t action = rng() % 10;
                // An empty map forces a store, which also keeps the modulo by live.size() below
                // from dividing by zero.
                if (action < 4 || live.empty())
                {
                    const size_t z = rng() % pool.size();
                    const zone_handle_t h = f.store(pool[z]);
                    auto it = live.find(h);
                    if (it == live.end())
                    {
                        live[h] = {z, 1};
                    }
                    else
                    {
                        // Compares contents and not indices, because the random pool may hold the
                        // same matrix at two places.
                        ASSERT_EQ(pool[it->second.first], pool[z]) << "kind " << kind << " step " << step;
                        ++it->second.second;
                    }
                    continue;
                }
                auto it = live.begin();
                std::advance(it, long(rng() % live.size()));
                // Refers to the pool and not to the map, so erasing the map entry does not affect
                // it.
                const matrix_t& stored = pool[it->second.first];
                if (action < 7)
                {
                    f.zones->releaseZone(it->first);
                    if (--it->second.second == 0)
                    {
                        live.erase(it);
                    }
                }
                else if (action < 9)
                {
                    const matrix_t& other = pool[rng() % pool.size()];
                    ASSERT_EQ(f.zones->relation(other.data(), n, it->first),
                              dbm_relation(other.data(), stored.data(), n))
                        << "kind " << kind << " step " << step;
                    ASSERT_EQ(f.decode(it->first), stored) << "kind " << kind << " step " << step;
                }
                else if (step % 7 == 0)
                {
                    // The allocator then hands the same words out again.
                    f.zones->clearZones();
                    // Comes after clearZones, so the storage has let go of its nodes before their
                    // words are handed out again. The handles in live are stale from here on,
                    // hence the clear below.
                    f.allocator->reset();
                    live.clear();
                }
            }
        }
    }
}
