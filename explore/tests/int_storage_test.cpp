/*
 * Checks that integer vectors put into a store come back unchanged and that equal vectors under
 * equal hashes share one handle. Apart from the factory test, the tests build a harness of kind 0
 * (copying) or 1 (compressing), store vectors, then decode, compare and store again through the
 * handle. A handle is 0 for the empty vector, a small vector packed into its own bits with a
 * nonzero tag in the lowest two, or the address of a record, whose lowest two bits are 0. Several
 * tests pin exact bit layouts, so a layout change must be matched in their constants.
 */
#include "explore/int_storage.h"

#include "foundation/hash.h"
#include "model/edge.h"  // Location holds counted edges
#include "model/location.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using storage::CompressIntStorage;
    using storage::CopyIntStorage;
    using storage::int_handle_t;
    using vector_t = std::vector<int32_t>;

    // The store takes the hash from its caller, so tests that go through here always give equal
    // vectors equal hashes, which sharing depends on.
    uint32_t hashOf(const vector_t& v)
    {
        return jenkinsHash(reinterpret_cast<const uint32_t*>(v.data()), v.size(), 0);
    }

    // Prints the full length but at most 40 values, which keeps failure messages for vectors of
    // thousands of entries readable.
    std::string show(const vector_t& v)
    {
        std::ostringstream out;
        out << "(" << v.size() << ")";
        for (size_t i = 0; i < v.size() && i < 40; ++i)
        {
            out << ' ' << v[i];
        }
        return out.str();
    }

    /** Gives the index coding of the compressed kind to the tests directly. */
    struct Compress : CompressIntStorage
    {
        using CompressIntStorage::CompressIntStorage;
        using CompressIntStorage::decodeIndices;
        using CompressIntStorage::equalIndices;
        using CompressIntStorage::storeIndices;
    };

    // Owns one allocator and one store built on it, so a fresh object starts with no records and
    // tests cannot affect each other.
    struct Fixture
    {
        // Kind 1 is built as the local subclass instead of through the factory, which is what
        // makes the later downcast to it in the index test valid. Other kinds come from the
        // factory and are cast down to the copying class, the common base of both kinds.
        explicit Fixture(int kind, int shift = 0)
            : allocator(new base::DataAllocator()),
              ints(kind == 1 ? static_cast<CopyIntStorage*>(new Compress(allocator.getPointer(), shift))
                             : static_cast<CopyIntStorage*>(
                                   storage::createDiscreteStorage(allocator.getPointer(), shift, kind)))
        {
        }

        int_handle_t store(const vector_t& v) { return ints->storeInts(v.data(), uint32_t(v.size()), hashOf(v)); }

        // Decodes into a buffer one entry longer than the stored count. The extra entry holds a
        // marker that must survive, which catches a decoder that writes whole words past the end
        // of a short vector.
        vector_t decode(int_handle_t h)
        {
            vector_t out(ints->countOf(h) + 1, 0x5a5a5a5a);
            EXPECT_EQ(ints->decodeInts(out.data(), h), out.size() - 1);
            EXPECT_EQ(out.back(), 0x5a5a5a5a) << "decode wrote past the vector";
            out.pop_back();
            return out;
        }

        bool equal(const vector_t& v, int_handle_t h) { return ints->equalInts(v.data(), uint32_t(v.size()), h); }

        /**
         * Words the allocator handed out while running f, from two probes
         * around it (the allocator bumps through its pool).
         */
        template <class F>
        long wordsTakenBy(F f)
        {
            // Each probe takes 2 words itself, so the distance between the two addresses is 2 plus
            // what f took. With f taking 4 words the second probe lies 6 words on, and 6 - 2 gives
            // 4. The subtraction only means something while both probes fall in the same block of
            // the allocator.
            const uint32_t* before = allocator->allocate(2);
            f();
            const uint32_t* after = allocator->allocate(2);
            return long(after - before) - 2;
        }

        // Must stay declared before the store: members are built in this order and destroyed in
        // reverse, so the allocator exists when the store is constructed on it and outlives it.
        base::Pointer<base::DataAllocator> allocator;
        base::Pointer<CopyIntStorage> ints;
    };

    /** A random vector of the given length whose values come from one width class. */
    vector_t randomVector(std::mt19937& rng, uint32_t n, int cls)
    {
        // Each limit is the largest value of a signed width: 1, 2, 4, 8, 16, 26 and 32 bits. The
        // 26-bit one is the widest single value that still fits in a handle.
        static const int32_t limits[] = {0, 1, 7, 127, 0x7fff, 0x1ffffff, 0x7fffffff};
        vector_t v(n);
        // Classes 7 and 8 give constant vectors of 0 or -1, the two values with a run form. They
        // must be handled before the table lookup, which has entries for classes 0 to 6 only.
        if (cls == 7 || cls == 8)
        {
            std::fill(v.begin(), v.end(), cls == 7 ? 0 : -1);
            return v;
        }
        const int32_t hi = limits[cls];
        // The range is lopsided as in two's complement: limit 7 gives -8 to 7, and limit 0 gives
        // -1 to 0, the two values one signed bit can hold.
        std::uniform_int_distribution<int64_t> value(-int64_t(hi) - 1, hi);
        for (int32_t& x : v)
        {
            x = int32_t(value(rng));
        }
        return v;
    }

    TEST(IntStorage, RandomVectorsRoundTrip)
    {
        std::mt19937 rng(21);
        // Many lengths sit on either side of a capacity. After tag and count, a 32-bit handle has
        // room for 23 one-bit, 12 two-bit, 6 four-bit or 3 eight-bit values, hence 23/24, 12/13,
        // 6/7 and 3/4. The pair 2047/2048 straddles the largest count that fits in the header of a
        // compressed record.
        const uint32_t lengths[] = {0, 1, 2, 3, 4, 6, 7, 12, 13, 23, 24, 100, 2047, 2048, 3000};
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            std::vector<std::pair<vector_t, int_handle_t>> stored;
            for (int round = 0; round < 3; ++round)
            {
                for (uint32_t n : lengths)
                {
                    for (int cls = 0; cls < 9; ++cls)
                    {
                        // The last round ignores the listed length and draws one from 0 to 3000,
                        // to reach sizes the list leaves out.
                        vector_t v = randomVector(rng, round == 2 ? rng() % 3001 : n, cls);
                        stored.emplace_back(v, f.store(v));
                    }
                }
            }
            // Checking starts only after everything has been stored, so a later store that damaged
            // an earlier record would show up here.
            for (const auto& s : stored)
            {
                const vector_t& v = s.first;
                const int_handle_t h = s.second;
                ASSERT_EQ(f.ints->countOf(h), v.size()) << "kind " << kind << " " << show(v);
                ASSERT_EQ(f.decode(h), v) << "kind " << kind << " " << show(v);
                ASSERT_TRUE(f.equal(v, h)) << "kind " << kind << " " << show(v);
                EXPECT_EQ(f.store(v), h) << "kind " << kind << " " << show(v);
                if (!v.empty())
                {
                    vector_t changed = v;
                    // Flipping a single bit guarantees a different vector, and the bit may lie
                    // outside the stored width, so a comparison that looks only at the packed bits
                    // of the value would fail.
                    changed[rng() % v.size()] ^= 1 << (rng() % 32);
                    EXPECT_FALSE(f.equal(changed, h)) << "kind " << kind << " " << show(v);
                    vector_t shorter(v.begin(), v.end() - 1);
                    EXPECT_FALSE(f.equal(shorter, h)) << "kind " << kind << " " << show(v);
                }
                vector_t longer = v;
                // Repeating the last value keeps a constant vector constant, so for runs the count
                // is the only thing that tells the two apart. The empty vector is compared with a
                // single 0 instead.
                longer.push_back(v.empty() ? 0 : v.back());
                EXPECT_FALSE(f.equal(longer, h)) << "kind " << kind << " " << show(v);
            }
        }
    }

    TEST(IntStorage, CompressedHandleForms)
    {
        struct Case
        {
            vector_t values;
            uint32_t handle;  // the in-handle form, or 0 for a record
            long words;       // allocator words taken
        };
        // Builds the packed part of an expected handle from (value, shift) pairs. Negative values
        // are given already cut to their width, such as 156 for -100 in 8 bits or 2 for -2 in 2
        // bits.
        auto bits = [](std::initializer_list<std::pair<uint32_t, uint32_t>> fields) {
            uint32_t h = 0;
            for (auto f : fields)
            {
                h |= f.first << f.second;
            }
            return h;
        };
        // Seven values up to 7 need 4 signed bits each, 28 in all, while the 4-bit form starts its
        // values at bit 7 and has 25 bits left. This is thus the shortest 4-bit vector that needs
        // a record.
        const vector_t seven{1, 2, 3, 4, 5, 6, 7};
        // Tags and counts sit in the low bits and values above them. Constant vectors of 0 or -1
        // use tag 1 with the count from bit 2 and the repeated value in the top bit, so 100 zeros
        // give 100 << 2 | 1. Packed forms keep the count from bit 4: {7, -8} is count 2, tag 10,
        // then 7 at bit 7 and 8 at bit 11. A single value takes bits 6 to 31 with count bits of 0,
        // so 0x1ffffff fits and 0x2000000 becomes a record.
        const Case cases[] = {
            {{}, 0, 0},
            {{5}, 5u << 6 | 14, 0},
            {{-3}, uint32_t(-3) << 6 | 14, 0},
            {{0x1ffffff}, 0x1ffffffu << 6 | 14, 0},
            {{-0x2000000}, uint32_t(-0x2000000) << 6 | 14, 0},
            {{-1}, 1u << 2 | 1 | 0x80000000u, 0},
            {{0}, 1u << 2 | 1, 0},
            {vector_t(100, 0), 100u << 2 | 1, 0},
            {vector_t(100, -1), 100u << 2 | 1 | 0x80000000u, 0},
            {{0, -1, 0, -1}, 4u << 4 | 2 | bits({{1, 10}, {1, 12}}), 0},
            {vector_t(23, -1), 23u << 2 | 1 | 0x80000000u, 0},
            {{1, -2, 0}, 3u << 4 | 6 | bits({{1, 8}, {2, 10}}), 0},
            {{7, -8}, 2u << 4 | 10 | bits({{7, 7}, {8, 11}}), 0},
            {{100, -100, 5}, 3u << 4 | 14 | bits({{100, 6}, {156, 14}, {5, 22}}), 0},
            // Records: link, header and data words (the allocator rounds to whole pointers).
            {seven, 0, sizeof(void*) == 8 ? 4 : 3},
            {{0x2000000}, 0, sizeof(void*) == 8 ? 4 : 3},
            {{100, -100, 5, 1}, 0, sizeof(void*) == 8 ? 4 : 3},
        };
        for (const Case& c : cases)
        {
            // A new store for each case makes the expected record count exactly 1 and prevents a
            // case from finding a vector stored by an earlier one.
            Fixture f(1);
            int_handle_t h = 1;
            EXPECT_EQ(f.wordsTakenBy([&] { h = f.store(c.values); }), c.words) << show(c.values);
            // An expected handle of 0 is ambiguous: it marks a record in the table above, but it
            // is also the real handle of the empty vector, so that case is picked out by its
            // values.
            if (c.handle != 0 || c.values.empty())
            {
                EXPECT_EQ(h, int_handle_t(c.handle)) << show(c.values);
            }
            else
            {
                // Zero in the lowest two bits is what separates a record address from the packed
                // forms, whose tags there are 1, 2 or 3. The address must also differ from 0,
                // which is taken by the empty vector.
                EXPECT_EQ(h & 3, 0u) << show(c.values);
                EXPECT_NE(h, 0u);
                EXPECT_EQ(f.ints->getCount(), 1u);
            }
            EXPECT_EQ(f.decode(h), c.values) << show(c.values);
            // Storing it again takes nothing.
            EXPECT_EQ(f.wordsTakenBy([&] { EXPECT_EQ(f.store(c.values), h); }), 0) << show(c.values);
        }
        Fixture f(1);
        const int_handle_t h = f.store(seven);
        // Reads the record through its handle. The low 16 bits of the header hold a width code in
        // bits 0 to 2, where 2 stands for 4-bit values, and the count from bit 5.
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(h) & 0xffff, 2u | 7u << 5) << "4-bit values, count 7";
    }

    TEST(IntStorage, CopiesTakeTheirValuesAndTheEmptyVectorNothing)
    {
        Fixture f(0);
        EXPECT_EQ(f.wordsTakenBy([&] { EXPECT_EQ(f.store({}), 0u); }), 0);
        EXPECT_TRUE(f.equal({}, 0));
        EXPECT_FALSE(f.equal({0}, 0));
        EXPECT_TRUE(f.decode(0).empty());
        // Number of 32-bit words in the pointer that links records. With 8-byte pointers it is 2,
        // so a copied {0} takes link 2, header 1 and value 1, which is 4 words. Seven values take
        // 2 + 1 + 7 = 10. The sums below add 1 and halve to round up to an even number of words.
        const long link = sizeof(void*) / 4;
        EXPECT_EQ(f.wordsTakenBy([&] { f.store({0}); }), (link + 2 + 1) / 2 * 2);
        EXPECT_EQ(f.wordsTakenBy([&] { f.store({1, 2, 3, 4, 5, 6, 7}); }), (link + 8 + 1) / 2 * 2);
    }

    // Pins the lengths at which a record moves its count out of the first header word and into a
    // second one, for both kinds of store.
    TEST(IntStorage, LongCountBoundaries)
    {
        struct Case
        {
            int kind;
            uint32_t n;
            bool longCount;
        };
        const Case cases[] = {{1, 2047, false}, {1, 2048, true}, {0, 32767, false}, {0, 32768, true}};
        for (const Case& c : cases)
        {
            Fixture f(c.kind);
            vector_t v(c.n);
            for (uint32_t i = 0; i < c.n; ++i)
            {
                v[i] = int32_t(i % 7);  // 4-bit values: a record in the compressed kind
            }
            const int_handle_t h = f.store(v);
            const uint32_t* header = reinterpret_cast<const uint32_t*>(h);
            if (c.kind == 1)
            {
                EXPECT_EQ((header[0] & 8) != 0, c.longCount) << c.n;
                // The short count has 11 bits, so 2047 is the largest it can hold. From 2048 on,
                // bit 3 of the header is set, this field is 0 and the real count follows in the
                // next word.
                EXPECT_EQ((header[0] >> 5) & 0x7ff, c.longCount ? 0 : c.n);
            }
            else
            {
                // A copied record uses 15 bits for the count and the sixteenth as the long mark,
                // so 32767 is stored directly while 32768 leaves just 0x8000 here.
                EXPECT_EQ(header[0] & 0xffff, c.longCount ? 0x8000 : c.n);
            }
            if (c.longCount)
            {
                EXPECT_EQ(header[1], c.n);
            }
            EXPECT_EQ(f.ints->countOf(h), c.n);
            EXPECT_EQ(f.decode(h), v);
            EXPECT_EQ(f.store(v), h);
            vector_t other = v;
            // Changing only the last value proves that the comparison runs to the end of the
            // vector, including the end of a long-count record.
            other.back() ^= 1;
            EXPECT_FALSE(f.equal(other, h));
        }
    }

    // Shows that the hash is part of a record's identity: the same vector stored under 77 and 78
    // yields two records and two handles. Callers that compare handles instead of contents must
    // therefore hash equal vectors in the same way.
    TEST(IntStorage, EqualHashesShareAndOtherHashesDoNot)
    {
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            // 300 does not fit in 8 signed bits and three wider values do not fit in a handle, so
            // this is a record in both kinds and the hash matters.
            const vector_t v{300, 2, 1};
            const int_handle_t a = f.ints->storeInts(v.data(), 3, 77);
            EXPECT_EQ(f.ints->storeInts(v.data(), 3, 77), a);
            EXPECT_EQ(f.ints->getCount(), 1u);
            const int_handle_t b = f.ints->storeInts(v.data(), 3, 78);
            EXPECT_NE(a, b);
            EXPECT_EQ(f.ints->getCount(), 2u);
            // Colliding hashes of different vectors keep both.
            const vector_t w{301, 2, 1};
            const int_handle_t c = f.ints->storeInts(w.data(), 3, 77);
            EXPECT_NE(c, a);
            EXPECT_EQ(f.decode(a), v);
            EXPECT_EQ(f.decode(c), w);
        }
    }

    /** The index coding against a plain reference, with indices of every width. */
    TEST(IntStorage, IndexVectorsRoundTripPlainAndDelta)
    {
        std::mt19937 rng(8);
        Fixture f(1);
        // Valid only because the harness constructs this very type for kind 1.
        Compress& c = static_cast<Compress&>(*f.ints);
        for (int round = 0; round < 3000; ++round)
        {
            // One round in five may be long, up to 2999 entries, so records with a long count
            // occur too. The rest stay under 30, around the sizes that fit in a handle.
            const uint32_t n = round % 5 == 0 ? rng() % 3000 : rng() % 30;
            const uint32_t widths[] = {1, 2, 4, 8, 16, 22, 32};
            const uint32_t width = widths[rng() % 7];
            const bool ascending = rng() % 2 == 0;
            std::vector<uint32_t> v(n);
            // Width 32 needs its own mask because shifting a 32-bit 1 by 32 is undefined.
            uint32_t at = rng() & (width == 32 ? 0xffffffffu : (1u << width) - 1);
            for (uint32_t i = 0; i < n; ++i)
            {
                if (ascending)
                {
                    // Steps of 0, 1 or 2 give deltas that fit in 2 bits however large the indices
                    // are, which favours delta coding. The sum may pass the chosen width, or wrap
                    // at 32 bits, and must still round-trip.
                    at += rng() % 3;
                }
                else
                {
                    at = rng() & (width == 32 ? 0xffffffffu : (1u << width) - 1);
                }
                v[i] = at;
            }
            const uint32_t hash = jenkinsHash(v.data(), n, 0);
            const int_handle_t h = c.storeIndices(v.data(), n, hash);
            std::vector<uint32_t> out(n + 1, 0xdeadbeef);
            ASSERT_EQ(c.decodeIndices(out.data(), h), n);
            ASSERT_EQ(out.back(), 0xdeadbeefu);
            out.pop_back();
            ASSERT_EQ(out, v) << "round " << round;
            ASSERT_TRUE(c.equalIndices(v.data(), n, h));
            ASSERT_EQ(c.countOf(h), n);
            ASSERT_EQ(c.storeIndices(v.data(), n, hash), h);
            if (n > 0)
            {
                std::vector<uint32_t> changed = v;
                changed[rng() % n] ^= 1u << (rng() % 32);
                ASSERT_FALSE(c.equalIndices(changed.data(), n, h)) << "round " << round;
            }
        }
    }

    // Vectors of pointers into a table are stored as their distances from its first element. The
    // same base must be passed when storing, decoding and comparing, since the handle holds
    // nothing but the distances.
    TEST(IntStorage, RelativeVectorsOfLocations)
    {
        LocationTable table(300);
        for (int32_t k = 0; k < 300; ++k)
        {
            table.addLocation(0, k, "l" + std::to_string(k), false, false);
        }
        const Location* base = table.first();
        auto locations = [&](std::initializer_list<int32_t> ids) {
            std::vector<const Location*> out;
            for (int32_t id : ids)
            {
                out.push_back(&table.at(id));
            }
            return out;
        };
        struct Case
        {
            std::vector<const Location*> vector;
            uint32_t handle;  // compressed; 0 for a record
        };
        // Indices are packed as unsigned numbers, so 1 fits in a single bit. The handle expected
        // for locations 0, 1, 0, 1 is therefore the same number as the one for the integers 0, -1,
        // 0, -1: a handle does not tell which coding made it, and it must be read with the
        // matching decode method.
        const Case cases[] = {
            // Deltas (3, 1, 1, 1, 1) or to 3, below the indices' 7: 2-bit deltas, tag 11.
            {locations({3, 4, 5, 6, 7}), 5u << 4 | 7 | 3u << 8 | 1u << 10 | 1u << 12 | 1u << 14 | 1u << 16},
            // A decreasing pair gives a huge delta: plain 4-bit indices.
            {locations({5, 3}), 2u << 4 | 10 | 5u << 7 | 3u << 11},
            {locations({299}), 299u << 6 | 14},
            {locations({0, 1, 0, 1}), 4u << 4 | 2 | 1u << 10 | 1u << 12},
            {locations({200, 201, 202, 203, 204, 205, 206}), 0},
            {locations({299, 1, 298, 2, 297, 3, 296}), 0},
            {{}, 0},
        };
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            for (const Case& c : cases)
            {
                const uint32_t n = uint32_t(c.vector.size());
                // The cases share one store and one hash on purpose, so those that become records
                // can be told apart only by their contents.
                const int_handle_t h = f.ints->storeRelative(c.vector.data(), n, base, 5);
                if (kind == 1 && c.handle != 0)
                {
                    EXPECT_EQ(h, int_handle_t(c.handle));
                }
                std::vector<const Location*> out(n + 1, nullptr);
                EXPECT_EQ(f.ints->decodeRelative(out.data(), h, base), n);
                EXPECT_EQ(out.back(), nullptr);
                out.pop_back();
                EXPECT_EQ(out, c.vector);
                EXPECT_TRUE(f.ints->equalRelative(c.vector.data(), n, base, h));
                EXPECT_EQ(f.ints->storeRelative(c.vector.data(), n, base, 5), h);
                if (n > 0)
                {
                    std::vector<const Location*> other = c.vector;
                    // Moves the first entry to a neighbouring location, stepping forward when it
                    // is already the first, so that the pointer never leaves the table.
                    other[0] = other[0] == base ? base + 1 : other[0] - 1;
                    EXPECT_FALSE(f.ints->equalRelative(other.data(), n, base, h));
                }
            }
        }
        // A delta-coded record: a long ascending run of wide indices.
        Fixture f(1);
        // The 290 consecutive indices give the deltas 0, 1, 1 and so on, one bit each, whereas the
        // plain indices reach 289 and need 9 bits. At 290 bits the vector still has to be a
        // record, and bit 4 of its header marks the values as deltas.
        std::vector<const Location*> run;
        for (int32_t k = 0; k < 290; k += 1)
        {
            run.push_back(&table.at(k));
        }
        const int_handle_t h = f.ints->storeRelative(run.data(), uint32_t(run.size()), base, 9);
        ASSERT_EQ(h & 3, 0u);
        EXPECT_NE(*reinterpret_cast<const uint32_t*>(h) & 16, 0u) << "delta bit";
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(h) & 7, 0u) << "1-bit deltas";
        std::vector<const Location*> out(run.size());
        f.ints->decodeRelative(out.data(), h, base);
        EXPECT_EQ(out, run);

        // Random vectors of every form against their own values: the
        // compressed kind compares and decodes relative vectors without
        // going through indices.
        std::mt19937 rng(17);
        for (int round = 0; round < 3000; ++round)
        {
            const uint32_t n = rng() % 30;
            const uint32_t spread = 1u + rng() % 300;
            std::vector<const Location*> v(n);
            uint32_t at = rng() % spread;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Mixes small steps forward with jumps inside the spread, so rising runs, repeats
                // and decreasing pairs all occur. Wrapping at 300 keeps the index inside the
                // table.
                at = rng() % 2 == 0 ? (at + rng() % 3) % 300 : rng() % spread;
                v[i] = base + at;
            }
            const int_handle_t stored = f.ints->storeRelative(v.data(), n, base, round);
            std::vector<const Location*> back(n + 1, nullptr);
            ASSERT_EQ(f.ints->decodeRelative(back.data(), stored, base), n) << "round " << round;
            ASSERT_EQ(back.back(), nullptr);
            back.pop_back();
            ASSERT_EQ(back, v) << "round " << round;
            ASSERT_TRUE(f.ints->equalRelative(v.data(), n, base, stored)) << "round " << round;
            if (n > 0)
            {
                std::vector<const Location*> changed = v;
                const uint32_t k = rng() % n;
                // Shifts the index by 1 to 298 places modulo 300. As the shift is never a multiple
                // of 300, the new location always differs from the old one and stays in the table:
                // index 299 with a shift of 1 becomes 0.
                changed[k] = base + (uint32_t(changed[k] - base) + 1 + rng() % 298) % 300;
                ASSERT_FALSE(f.ints->equalRelative(changed.data(), n, base, stored)) << "round " << round;
                ASSERT_FALSE(f.ints->equalRelative(v.data(), n - 1, base, stored)) << "round " << round;
            }
        }
    }

    TEST(IntStorage, NamesStandForTheirHandles)
    {
        // Every handle of either kind gets a 32-bit name that gives it back,
        // equal handles equal names; a limit below a record's reference
        // leaves the record without a name, and never an in-handle vector.
        std::mt19937 rng(23);
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            std::vector<std::pair<vector_t, int_handle_t>> stored;
            for (int k = 0; k < 400; ++k)
            {
                vector_t v(rng() % 6);
                for (int32_t& x : v)
                {
                    // About a third of the values span all 32 bits and the others lie between -2
                    // and 2. With at most 5 values, the compressing store then produces both
                    // packed handles and records.
                    x = rng() % 3 == 0 ? int32_t(rng()) : int32_t(rng() % 5) - 2;
                }
                stored.emplace_back(v, f.store(v));
            }
            for (const auto& s : stored)
            {
                uint32_t name = 0;
                ASSERT_TRUE(f.ints->nameOf(s.second, name)) << show(s.first);
                EXPECT_EQ(f.ints->handleNamed(name), s.second) << show(s.first);
                EXPECT_EQ(f.decode(f.ints->handleNamed(name)), s.first);
                uint32_t again = 0;
                ASSERT_TRUE(f.ints->nameOf(f.store(s.first), again));
                EXPECT_EQ(again, name) << show(s.first);
            }
            // The limit is set after the records exist, so it acts when a name is asked for and
            // not when a vector is stored.
            f.ints->limitNames(0);
            for (const auto& s : stored)
            {
                uint32_t name = 0;
                // In the copying store only the empty vector passes this test, because its other
                // handles are record addresses.
                const bool inHandle = (s.second & 3) != 0 || s.second == 0;
                EXPECT_EQ(f.ints->nameOf(s.second, name), inHandle) << show(s.first);
            }
        }
    }

    TEST(IntStorage, DecodeLocationsFollowsEveryChain)
    {
        // Table element k starts a chain of the records of one index; positions
        // say where each record goes.
        storage::LocationLink extra{4, nullptr};
        const storage::LocationLink table[] = {{0, nullptr}, {1, &extra}, {2, nullptr}, {3, nullptr}};
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            const vector_t indices{1, 3, 0};
            const int_handle_t h = f.store(indices);
            const storage::LocationLink* out[5] = {};
            f.ints->decodeLocations(out, table, h);
            EXPECT_EQ(out[0], &table[0]);
            EXPECT_EQ(out[1], &table[1]);
            // Index 2 is not in the stored vector, so its position stays null, while the order 1,
            // 3, 0 of the stored indices has no influence on where the links go.
            EXPECT_EQ(out[2], nullptr);
            EXPECT_EQ(out[3], &table[3]);
            EXPECT_EQ(out[4], &extra);
        }
    }

    TEST(IntStorage, MaskedVectors)
    {
        std::mt19937 rng(13);
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            for (int round = 0; round < 400; ++round)
            {
                const uint32_t n = rng() % 80;
                // The surplus word may have bits set for positions past the vector. They must not
                // count as chosen, which the comparison with the expected size below confirms. It
                // also gives an empty vector a mask of one word.
                const uint32_t words = (n + 31) / 32 + 1;  // one word beyond the vector
                std::vector<uint32_t> mask(words);
                for (uint32_t& w : mask)
                {
                    // Combining two random words leaves about a quarter of the bits set, so
                    // selections are sparse and sometimes empty.
                    w = rng() & rng();
                }
                vector_t v = randomVector(rng, n, int(rng() % 9));
                vector_t chosen;
                for (uint32_t i = 0; i < n; ++i)
                {
                    if ((mask[i / 32] >> (i % 32)) & 1)
                    {
                        chosen.push_back(v[i]);
                    }
                    else
                    {
                        // Decoding through a mask writes 0 at the positions left out, so clearing
                        // them here makes the input directly comparable with the decoded output.
                        v[i] = 0;
                    }
                }
                const int_handle_t h = f.ints->storeMasked(v.data(), n, mask.data(), words, 3);
                EXPECT_EQ(f.ints->countOf(h), chosen.size());
                EXPECT_EQ(f.decode(h), chosen);
                vector_t out(n + 1, 0x77);
                // The return value is the number of chosen entries, although n entries are
                // written.
                EXPECT_EQ(f.ints->decodeMasked(out.data(), n, h, mask.data()), chosen.size());
                EXPECT_EQ(out.back(), 0x77);
                out.pop_back();
                EXPECT_EQ(out, v) << "kind " << kind << " round " << round;
                EXPECT_TRUE(f.ints->equalMasked(v.data(), n, h, mask.data(), words));
                EXPECT_EQ(f.ints->storeMasked(v.data(), n, mask.data(), words, 3), h);
                if (!chosen.empty())
                {
                    vector_t changed = v;
                    for (uint32_t i = 0; i < n; ++i)
                    {
                        if ((mask[i / 32] >> (i % 32)) & 1)
                        {
                            // Alters the first chosen value only. A change at a position left out
                            // would say nothing, since the record holds no value for it.
                            changed[i] ^= 4;
                            break;
                        }
                    }
                    EXPECT_FALSE(f.ints->equalMasked(changed.data(), n, h, mask.data(), words));
                }
            }
        }
    }

    TEST(IntStorage, MaskedFormsFollowTheWholeVector)
    {
        // A value left out by the mask still widens the form: (9, 0) with only
        // position 1 chosen keeps the single value 0 in the handle, not a run.
        Fixture f(1);
        const vector_t v{9, 0};
        const uint32_t mask = 2;
        // The mask 2 has only bit 1 set, so the 9 is skipped. The result 14 is the single-value
        // form with value 0, whereas a plain store of {0} gives 5, the run of one zero. Equal
        // contents can thus have different handles when one of them came through a mask.
        EXPECT_EQ(f.ints->storeMasked(v.data(), 2, &mask, 1, 0), int_handle_t(14));
        const vector_t zeros{0, 0};
        EXPECT_EQ(f.ints->storeMasked(zeros.data(), 2, &mask, 1, 0), int_handle_t(1u << 2 | 1));
        // With a mask of zero words no position is chosen, and the result is the handle of the
        // empty vector.
        EXPECT_EQ(f.ints->storeMasked(zeros.data(), 2, &mask, 0, 0), int_handle_t(0));
    }

    TEST(IntStorage, GrowthKeepsEveryHandle)
    {
        const uint32_t total = 70000;
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            std::vector<int_handle_t> handles(total);
            for (uint32_t k = 0; k < total; ++k)
            {
                // The first value runs from 1000 to 70999, so the vectors are all distinct and too
                // wide for a handle, and each store adds exactly one record.
                const vector_t v{int32_t(k) + 1000, 5, -5};
                handles[k] = f.store(v);
                // The mask is one less than the number of table slots. It doubles with the store
                // that brings the count to 65536, that is at k = 65535, and 70000 vectors are
                // enough to cross that point once.
                EXPECT_EQ(f.ints->getMask(), k + 1 < 65536 ? 0xffffu : 0x1ffffu);
            }
            EXPECT_EQ(f.ints->getCount(), total);
            // Handles taken before the growth must still decode and still be found again, so
            // growing may relink records but must not move them. Every third one is checked.
            for (uint32_t k = 0; k < total; k += 3)
            {
                const vector_t v{int32_t(k) + 1000, 5, -5};
                ASSERT_EQ(f.decode(handles[k]), v);
                ASSERT_EQ(f.store(v), handles[k]);
            }
        }
    }

    TEST(IntStorage, ClearForgetsEveryRecord)
    {
        for (int kind : {0, 1})
        {
            Fixture f(kind);
            const vector_t record{1000, 2000, 3000};
            const vector_t small{1, 0};
            const int_handle_t r = f.store(record);
            const int_handle_t s = f.store(small);
            // Ends the life of all record handles. What was stored before has to be stored again,
            // and the old address may no longer be used, while packed handles stay valid as they
            // hold their own values.
            f.ints->clearAll();
            EXPECT_EQ(f.ints->getCount(), 0u);
            const int_handle_t again = f.store(record);
            EXPECT_NE(again, r);
            EXPECT_EQ(f.decode(again), record);
            if (kind == 1)
            {
                EXPECT_EQ(f.store(small), s) << "vectors in the handle do not depend on the table";
            }
            // In debug builds a stale handle must stop the program with a message naming clearAll.
            // GoogleTest runs the call in a child process there, so the store in this process goes
            // on unharmed. In builds with NDEBUG the statement is simply executed.
            EXPECT_DEBUG_DEATH(f.ints->countOf(r), "clearAll");
            // Releasing a handle does not free its record, which must still decode afterwards.
            f.ints->releaseHandle(again);
            EXPECT_EQ(f.decode(again), record);
        }
    }

    // Of the kinds tried, only 1 selects compression, and unknown numbers such as 2 and -1 fall
    // back to copying. Both products must also be the copying class, which the cast in the harness
    // relies on.
    TEST(IntStorage, FactoryKindsAndNames)
    {
        struct Case
        {
            int kind;
            const char* name;
            bool compressed;
        };
        const Case cases[] = {{0, "Copy integers", false},
                              {1, "Compress integers", true},
                              {2, "Copy integers", false},
                              {-1, "Copy integers", false}};
        base::Pointer<base::DataAllocator> allocator(new base::DataAllocator());
        for (const Case& c : cases)
        {
            EXPECT_STREQ(storage::discreteStorageName(c.kind), c.name);
            base::Pointer<storage::DiscreteStorage> s(storage::createDiscreteStorage(allocator.getPointer(), 0, c.kind));
            EXPECT_EQ(dynamic_cast<CompressIntStorage*>(s.getPointer()) != nullptr, c.compressed);
            EXPECT_NE(dynamic_cast<CopyIntStorage*>(s.getPointer()), nullptr);
        }
    }
}
