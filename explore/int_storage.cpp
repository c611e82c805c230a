#include "explore/int_storage.h"

#include "model/edge.h"  // Location holds counted edges
#include "model/location.h"

#include <cassert>
#include <cstring>

namespace storage
{
    namespace
    {
        const uint32_t initialMask = 0xffff;
        const uint32_t tagMask = 0xffff0000u;
        // Copies of more than this many words run as a block copy.
        const uint32_t wordLoopLimit = 179;

        // Copy records: the count in the header, or this flag and a long count.
        const uint32_t copyLongCount = 0x8000;

        // Packed records: header bits.
        const uint32_t packedWidthMask = 7;
        const uint32_t packedLongBit = 1u << 3;
        const uint32_t packedDeltaBit = 1u << 4;
        const uint32_t packedCountShift = 5;
        const uint32_t packedCountMask = 0x7ff;
        const uint32_t packedLongCount = 2048;

        // Handle forms of the compressed kind, by their two low bits.
        const uint32_t formRecord = 0;
        const uint32_t formRun = 1;
        const uint32_t formPlain = 2;
        const uint32_t formDelta = 3;
        const uint32_t runLimit = 1u << 29;
        const uint32_t maxInHandle = 23;

        void copyBlock(uint32_t* dst, const uint32_t* src, uint32_t n)
        {
            if (n > wordLoopLimit)
            {
                std::memcpy(dst, src, size_t(n) * sizeof(uint32_t));
            }
            else
            {
                copyWords(dst, src, n);
            }
        }

        uint32_t low32(int_handle_t handle)
        {
            return uint32_t(handle & 0xffffffffu);
        }

        int32_t signExtend(uint32_t field, uint32_t width)
        {
            if (width >= 32)
            {
                return int32_t(field);
            }
            const uint32_t sign = 1u << (width - 1);
            return int32_t((field ^ sign) - sign);
        }

        uint32_t fieldMask(uint32_t width)
        {
            return width >= 32 ? 0xffffffffu : (1u << width) - 1;
        }

        /** Number of data words of n fields of 2^c bits, 32 / 2^c to a word. */
        uint64_t packedWords(uint32_t n, uint32_t c)
        {
            const uint32_t perWord = 32u >> c;
            return (uint64_t(n) + perWord - 1) / perWord;
        }

        /** A vector held in a handle of form 10 or 11: its width 2^k and count. */
        struct InHandle
        {
            uint32_t word;
            uint32_t k;
            uint32_t count;  // 0: one value in bits 6-31

            explicit InHandle(uint32_t h) : word(h), k((h >> 2) & 3)
            {
                const uint32_t countBits = 5 - k;
                count = (h >> 4) & ((1u << countBits) - 1);
            }

            uint32_t size() const { return count == 0 ? 1 : count; }

            uint32_t field(uint32_t i) const
            {
                const uint32_t width = 1u << k;
                return (word >> (9 - k + i * width)) & fieldMask(width);
            }

            int32_t value(uint32_t i) const
            {
                if (count == 0)
                {
                    return int32_t(word) >> 6;
                }
                return signExtend(field(i), 1u << k);
            }

            uint32_t index(uint32_t i) const
            {
                return count == 0 ? word >> 6 : field(i);
            }
        };

        /** The in-handle form of n fields of 2^k bits (tag 2 plain, 3 delta). */
        template <class Field>
        uint32_t inHandle(uint32_t n, uint32_t k, uint32_t tag, Field field)
        {
            const uint32_t width = 1u << k;
            uint32_t h = (n << 4) | (k << 2) | tag;
            for (uint32_t i = 0; i < n; ++i)
            {
                h |= (field(i) & fieldMask(width)) << (9 - k + i * width);
            }
            return h;
        }

        void pack(uint32_t* data, const uint32_t* values, uint32_t n, uint32_t c, bool delta)
        {
            if (c == 5 && !delta)
            {
                copyBlock(data, values, n);
                return;
            }
            const uint64_t words = packedWords(n, c);
            fillWords(data, size_t(words), 0);
            const uint32_t width = 1u << c;
            const uint32_t perShift = 5 - c;
            uint32_t previous = 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                const uint32_t v = delta ? values[i] - previous : values[i];
                previous = values[i];
                if (c == 5)
                {
                    data[i] = v;
                    continue;
                }
                const uint32_t offset = (i & ((1u << perShift) - 1)) << c;
                data[i >> perShift] |= (v & fieldMask(width)) << offset;
            }
        }
    }

    // ----------------------------------------------------------------------
    // DiscreteStorage

    DiscreteStorage::DiscreteStorage(base::DataAllocator* allocator) : allocator(allocator)
    {
        assert(allocator != nullptr);
    }

    void DiscreteStorage::releaseHandle(int_handle_t handle)
    {
        (void)handle;
    }

    void DiscreteStorage::reserved()
    {
    }

    // ----------------------------------------------------------------------
    // CopyIntStorage: the table

    CopyIntStorage::CopyIntStorage(base::DataAllocator* allocator, uint32_t shift)
        : DiscreteStorage(allocator), deadBits(0xffff), count(0), mask(initialMask),
          shift(shift > 31 ? 31 : shift), growable(true),
          buckets(new hashnode_t*[size_t(initialMask) + 1]())
    {
    }

    CopyIntStorage::~CopyIntStorage()
    {
        // The records' words stay with the allocator, which goes with its last holder.
        delete[] buckets;
    }

    void CopyIntStorage::checkLive(int_handle_t handle) const
    {
        assert((*headerOf(handle) & deadBits) != deadBits && "vector handle used after clearAll");
        (void)handle;
    }

    template <class Same>
    const uint32_t* CopyIntStorage::find(uint32_t hash, uint32_t header, uint32_t n,
                                         bool longCount, Same same) const
    {
        for (const hashnode_t* node = buckets[hash & mask]; node != nullptr; node = node->next)
        {
            if (node->hash != header)
            {
                continue;
            }
            const uint32_t* h = &node->hash;
            if (longCount && h[1] != n)
            {
                continue;
            }
            if (same(h + (longCount ? 2 : 1)))
            {
                return h;
            }
        }
        return nullptr;
    }

    uint32_t* CopyIntStorage::insert(uint32_t hash, uint32_t header, uint32_t n, bool longCount,
                                     uint32_t dataWords)
    {
        const uint32_t words = linkWords + 1 + (longCount ? 1 : 0) + dataWords;
        hashnode_t* node = reinterpret_cast<hashnode_t*>(allocator->allocate(words));
        hashnode_t** bucket = &buckets[hash & mask];
        node->next = *bucket;
        node->hash = header;
        uint32_t* data = &node->hash + 1;
        if (longCount)
        {
            *data++ = n;
        }
        *bucket = node;
        ++count;
        if (count > (mask >> shift) && growable)
        {
            growHashTable(buckets, mask);
            growable = mask < lastGrowingMask;
        }
        return data;
    }

    void CopyIntStorage::clearAll()
    {
        // Marking the forgotten records dead lets debug builds catch stale handles.
        for (uint32_t b = 0; b <= mask; ++b)
        {
            for (hashnode_t* node = buckets[b]; node != nullptr; node = node->next)
            {
                node->hash |= deadBits;
            }
            buckets[b] = nullptr;
        }
        count = 0;
    }

    // ----------------------------------------------------------------------
    // CopyIntStorage: plain copies

    int_handle_t CopyIntStorage::storeCopy(const uint32_t* words, uint32_t n, uint32_t hash)
    {
        if (n == 0)
        {
            return 0;
        }
        const bool longCount = n >= copyLongCount;
        const uint32_t header = (hash & tagMask) | (longCount ? copyLongCount : n);
        const uint32_t* found = find(hash, header, n, longCount, [words, n](const uint32_t* data) {
            return equalWords(data, words, n);
        });
        if (found != nullptr)
        {
            return reinterpret_cast<int_handle_t>(found);
        }
        uint32_t* data = insert(hash, header, n, longCount, n);
        copyBlock(data, words, n);
        return reinterpret_cast<int_handle_t>(data - (longCount ? 2 : 1));
    }

    uint32_t CopyIntStorage::decodeCopy(uint32_t* out, int_handle_t handle) const
    {
        if (handle == 0)
        {
            return 0;
        }
        checkLive(handle);
        const uint32_t* h = headerOf(handle);
        const bool longCount = (*h & 0xffff) == copyLongCount;
        const uint32_t n = longCount ? h[1] : *h & 0xffff;
        copyBlock(out, h + (longCount ? 2 : 1), n);
        return n;
    }

    bool CopyIntStorage::equalCopy(const uint32_t* words, uint32_t n, int_handle_t handle) const
    {
        if (handle == 0)
        {
            return n == 0;
        }
        checkLive(handle);
        const uint32_t* h = headerOf(handle);
        const bool longCount = (*h & 0xffff) == copyLongCount;
        const uint32_t stored = longCount ? h[1] : *h & 0xffff;
        return stored == n && equalWords(h + (longCount ? 2 : 1), words, n);
    }

    uint32_t CopyIntStorage::countOf(int_handle_t handle) const
    {
        if (handle == 0)
        {
            return 0;
        }
        checkLive(handle);
        const uint32_t* h = headerOf(handle);
        return (*h & 0xffff) == copyLongCount ? h[1] : *h & 0xffff;
    }

    uint32_t CopyIntStorage::decodeInts(int32_t* out, int_handle_t handle) const
    {
        return decodeCopy(reinterpret_cast<uint32_t*>(out), handle);
    }

    int_handle_t CopyIntStorage::storeInts(const int32_t* values, uint32_t n, uint32_t hash)
    {
        return storeCopy(reinterpret_cast<const uint32_t*>(values), n, hash);
    }

    bool CopyIntStorage::equalInts(const int32_t* values, uint32_t n, int_handle_t handle) const
    {
        return equalCopy(reinterpret_cast<const uint32_t*>(values), n, handle);
    }

    uint32_t CopyIntStorage::decodeIndices(uint32_t* out, int_handle_t handle) const
    {
        return decodeCopy(out, handle);
    }

    int_handle_t CopyIntStorage::storeIndices(const uint32_t* indices, uint32_t n, uint32_t hash)
    {
        return storeCopy(indices, n, hash);
    }

    bool CopyIntStorage::equalIndices(const uint32_t* indices, uint32_t n,
                                      int_handle_t handle) const
    {
        return equalCopy(indices, n, handle);
    }

    // ----------------------------------------------------------------------
    // CopyIntStorage: relative and masked vectors through the plain ones

    const uint32_t* CopyIntStorage::indicesOf(const Location* const* locations, uint32_t n,
                                              const Location* base) const
    {
        if (scratch.size() < n)
        {
            scratch.resize(n);
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            scratch[i] = uint32_t(locations[i] - base);
        }
        return scratch.data();
    }

    const int32_t* CopyIntStorage::selected(const int32_t* values, uint32_t n,
                                            const uint32_t* mask, uint32_t maskWords,
                                            uint32_t& s) const
    {
        if (scratch.size() < n)
        {
            scratch.resize(n);
        }
        s = 0;
        for (uint32_t w = 0; w < maskWords; ++w)
        {
            for (uint32_t bits = mask[w]; bits != 0; bits &= bits - 1)
            {
                const uint32_t position = 32 * w + uint32_t(__builtin_ctz(bits));
                if (position >= n)
                {
                    break;
                }
                scratch[s++] = uint32_t(values[position]);
            }
        }
        return reinterpret_cast<const int32_t*>(scratch.data());
    }

    uint32_t CopyIntStorage::decodeRelative(const Location** out, int_handle_t handle,
                                            const Location* base) const
    {
        const uint32_t n = countOf(handle);
        std::vector<uint32_t>& indices = scratch;
        if (indices.size() < n)
        {
            indices.resize(n);
        }
        decodeIndices(indices.data(), handle);
        for (uint32_t i = 0; i < n; ++i)
        {
            out[i] = base + indices[i];
        }
        return n;
    }

    int_handle_t CopyIntStorage::storeRelative(const Location* const* locations, uint32_t n,
                                               const Location* base, uint32_t hash)
    {
        return storeIndices(indicesOf(locations, n, base), n, hash);
    }

    bool CopyIntStorage::equalRelative(const Location* const* locations, uint32_t n,
                                       const Location* base, int_handle_t handle) const
    {
        return equalIndices(indicesOf(locations, n, base), n, handle);
    }

    void CopyIntStorage::decodeLocations(const LocationLink** out, const LocationLink* table,
                                         int_handle_t handle) const
    {
        const uint32_t n = countOf(handle);
        if (scratch.size() < n)
        {
            scratch.resize(n);
        }
        decodeIndices(scratch.data(), handle);
        for (uint32_t i = 0; i < n; ++i)
        {
            for (const LocationLink* link = &table[scratch[i]]; link != nullptr; link = link->next)
            {
                out[link->position] = link;
            }
        }
    }

    uint32_t CopyIntStorage::decodeMasked(int32_t* out, uint32_t n, int_handle_t handle,
                                          const uint32_t* mask) const
    {
        const uint32_t stored = countOf(handle);
        if (scratch.size() < stored)
        {
            scratch.resize(stored);
        }
        decodeInts(reinterpret_cast<int32_t*>(scratch.data()), handle);
        uint32_t next = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const bool chosen = (mask[i >> 5] >> (i & 31)) & 1;
            out[i] = chosen && next < stored ? int32_t(scratch[next++]) : 0;
        }
        return stored;
    }

    int_handle_t CopyIntStorage::storeMasked(const int32_t* values, uint32_t n,
                                             const uint32_t* mask, uint32_t maskWords,
                                             uint32_t hash)
    {
        uint32_t s = 0;
        const int32_t* chosen = selected(values, n, mask, maskWords, s);
        return CopyIntStorage::storeInts(chosen, s, hash);
    }

    bool CopyIntStorage::equalMasked(const int32_t* values, uint32_t n, int_handle_t handle,
                                     const uint32_t* mask, uint32_t maskWords) const
    {
        uint32_t s = 0;
        const int32_t* chosen = selected(values, n, mask, maskWords, s);
        return CopyIntStorage::equalInts(chosen, s, handle);
    }

    // ----------------------------------------------------------------------
    // CompressIntStorage

    CompressIntStorage::CompressIntStorage(base::DataAllocator* allocator, uint32_t shift)
        : CopyIntStorage(allocator, shift)
    {
        deadBits = packedWidthMask;
    }

    CompressIntStorage::Spread CompressIntStorage::spreadOf(const int32_t* values, uint32_t n)
    {
        Spread s{0, 0xffffffffu, 0};
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t v = uint32_t(values[i]);
            s.orBits |= v;
            s.andBits &= v;
            s.magnitude |= v ^ uint32_t(values[i] >> 31);
        }
        return s;
    }

    int_handle_t CompressIntStorage::storeRecord(const uint32_t* values, uint32_t n, uint32_t c,
                                                 bool delta, uint32_t hash)
    {
        const bool longCount = n >= packedLongCount;
        const uint32_t header = (hash & tagMask) |
                                (longCount ? packedLongBit : n << packedCountShift) |
                                (delta ? packedDeltaBit : 0) | c;
        const uint64_t size = packedWords(n, c);
        // Beyond any pool: the allocator refuses the request.
        const uint32_t words = size > 0xffffffffu ? 0xffffffffu : uint32_t(size);
        // Packed once into the scratch record (unused bits clear), a candidate
        // compares as whole words.
        if (packed.size() < words)
        {
            packed.resize(words);
        }
        pack(packed.data(), values, n, c, delta);
        const uint32_t* record = packed.data();
        const uint32_t* found = find(hash, header, n, longCount, [record, words](const uint32_t* data) {
            return equalWords(data, record, words);
        });
        if (found != nullptr)
        {
            return reinterpret_cast<int_handle_t>(found);
        }
        uint32_t* data = insert(hash, header, n, longCount, words);
        copyBlock(data, record, words);
        return reinterpret_cast<int_handle_t>(data - (longCount ? 2 : 1));
    }

    int_handle_t CompressIntStorage::storeWithSpread(const int32_t* values, uint32_t n,
                                                     Spread spread, uint32_t hash)
    {
        if (n == 0)
        {
            return 0;
        }
        const uint32_t m = spread.magnitude;
        if (m == 0 && spread.orBits == spread.andBits && n < runLimit)
        {
            return (n << 2) | formRun | (spread.orBits & 0x80000000u);
        }
        auto value = [values](uint32_t i) { return uint32_t(values[i]); };
        if (n <= maxInHandle)
        {
            if (n == 1 && m <= 0x1ffffff)
            {
                return (uint32_t(values[0]) << 6) | 14;
            }
            if (m == 0)
            {
                return inHandle(n, 0, formPlain, value);
            }
            if (n <= 12 && m <= 1)
            {
                return inHandle(n, 1, formPlain, value);
            }
            if (n <= 6 && m <= 7)
            {
                return inHandle(n, 2, formPlain, value);
            }
            if (n <= 3 && m <= 127)
            {
                return inHandle(n, 3, formPlain, value);
            }
        }
        const uint32_t c = m <= 1 ? 1 : m <= 7 ? 2 : m <= 127 ? 3 : m <= 0x7fff ? 4 : 5;
        return storeRecord(reinterpret_cast<const uint32_t*>(values), n, c, false, hash);
    }

    int_handle_t CompressIntStorage::storeInts(const int32_t* values, uint32_t n, uint32_t hash)
    {
        return storeWithSpread(values, n, spreadOf(values, n), hash);
    }

    uint32_t CompressIntStorage::countOf(int_handle_t handle) const
    {
        if (handle == 0)
        {
            return 0;
        }
        const uint32_t h = low32(handle);
        switch (h & 3)
        {
        case formRun:
            return (h >> 2) & (runLimit - 1);
        case formPlain:
        case formDelta:
            return InHandle(h).size();
        case formRecord:
        default:
            break;
        }
        // A record: its count stands in its header.
        checkLive(handle);
        const uint32_t header = *headerOf(handle);
        return header & packedLongBit ? headerOf(handle)[1]
                                      : (header >> packedCountShift) & packedCountMask;
    }

    uint32_t CompressIntStorage::decodeInts(int32_t* out, int_handle_t handle) const
    {
        if (handle == 0)
        {
            return 0;
        }
        const uint32_t h = low32(handle);
        const uint32_t form = h & 3;
        if (form == formRun)
        {
            const uint32_t n = countOf(handle);
            fillWords(reinterpret_cast<uint32_t*>(out), n, h & 0x80000000u ? 0xffffffffu : 0);
            return n;
        }
        if (form == formPlain)
        {
            const InHandle in(h);
            for (uint32_t i = 0; i < in.size(); ++i)
            {
                out[i] = in.value(i);
            }
            return in.size();
        }
        if (form == formDelta)
        {
            return decodeIndices(reinterpret_cast<uint32_t*>(out), handle);
        }
        checkLive(handle);
        const uint32_t* header = headerOf(handle);
        if (*header & packedDeltaBit)
        {
            return decodeIndices(reinterpret_cast<uint32_t*>(out), handle);
        }
        const uint32_t n = countOf(handle);
        const uint32_t c = *header & packedWidthMask;
        const uint32_t* data = header + (*header & packedLongBit ? 2 : 1);
        if (c == 5)
        {
            copyBlock(reinterpret_cast<uint32_t*>(out), data, n);
            return n;
        }
        forEachPacked(data, n, c, [out](uint32_t i, int32_t v) {
            out[i] = v;
            return true;
        });
        return n;
    }

    bool CompressIntStorage::equalInts(const int32_t* values, uint32_t n,
                                       int_handle_t handle) const
    {
        if (handle == 0)
        {
            return n == 0;
        }
        if (countOf(handle) != n)
        {
            return false;
        }
        const uint32_t h = low32(handle);
        const uint32_t form = h & 3;
        if (form == formRun)
        {
            const int32_t v = h & 0x80000000u ? -1 : 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                if (values[i] != v)
                {
                    return false;
                }
            }
            return true;
        }
        if (form == formPlain)
        {
            const InHandle in(h);
            for (uint32_t i = 0; i < n; ++i)
            {
                if (values[i] != in.value(i))
                {
                    return false;
                }
            }
            return true;
        }
        const uint32_t* header = headerOf(handle);
        if (form == formDelta || (*header & packedDeltaBit))
        {
            return equalIndices(reinterpret_cast<const uint32_t*>(values), n, handle);
        }
        const uint32_t c = *header & packedWidthMask;
        const uint32_t* data = header + (*header & packedLongBit ? 2 : 1);
        if (c == 5)
        {
            return equalWords(data, reinterpret_cast<const uint32_t*>(values), n);
        }
        return forEachPacked(data, n, c, [values](uint32_t i, int32_t v) { return values[i] == v; });
    }

    template <class Visit>
    bool CompressIntStorage::forEachPacked(const uint32_t* data, uint32_t n, uint32_t c, Visit visit)
    {
        // Word by word: each field in turn reaches the top bits and is sign
        // extended by one arithmetic shift back down.
        const uint32_t width = 1u << c;
        const uint32_t down = 32 - width;
        const uint32_t perWord = 32u >> c;
        uint32_t i = 0;
        while (i < n)
        {
            uint32_t word = *data++;
            const uint32_t end = n - i < perWord ? n : i + perWord;
            for (; i < end; ++i)
            {
                if (!visit(i, int32_t(word << down) >> down))
                {
                    return false;
                }
                word >>= width;
            }
        }
        return true;
    }

    uint32_t CompressIntStorage::decodeIndices(uint32_t* out, int_handle_t handle) const
    {
        uint32_t n = 0;
        forEachIndex(handle, [out, &n](uint32_t i, uint32_t index) {
            out[i] = index;
            n = i + 1;
            return true;
        });
        return n;
    }

    bool CompressIntStorage::equalIndices(const uint32_t* indices, uint32_t n,
                                          int_handle_t handle) const
    {
        return sameIndices(n, handle, [indices](uint32_t i) { return indices[i]; });
    }

    bool CompressIntStorage::equalRelative(const Location* const* locations, uint32_t n,
                                           const Location* base, int_handle_t handle) const
    {
        // The indices are worked out as they are compared: no scratch copy.
        return sameIndices(n, handle, [locations, base](uint32_t i) { return uint32_t(locations[i] - base); });
    }

    uint32_t CompressIntStorage::decodeRelative(const Location** out, int_handle_t handle,
                                                const Location* base) const
    {
        uint32_t n = 0;
        forEachIndex(handle, [out, base, &n](uint32_t i, uint32_t index) {
            out[i] = base + index;
            n = i + 1;
            return true;
        });
        return n;
    }

    template <class Index>
    bool CompressIntStorage::sameIndices(uint32_t n, int_handle_t handle, Index index) const
    {
        if (handle == 0)
        {
            return n == 0;
        }
        if (countOf(handle) != n)
        {
            return false;
        }
        return forEachIndex(handle, [&index](uint32_t i, uint32_t stored) { return index(i) == stored; });
    }

    template <class Visit>
    bool CompressIntStorage::forEachIndex(int_handle_t handle, Visit visit) const
    {
        if (handle == 0)
        {
            return true;
        }
        const uint32_t h = low32(handle);
        const uint32_t form = h & 3;
        if (form == formRun)
        {
            const uint32_t n = (h >> 2) & (runLimit - 1);
            const uint32_t v = h & 0x80000000u ? 0xffffffffu : 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                if (!visit(i, v))
                {
                    return false;
                }
            }
            return true;
        }
        if (form == formPlain || form == formDelta)
        {
            const InHandle in(h);
            if (in.count == 0)
            {
                return visit(0, in.index(0));
            }
            // The fields from the lowest up, as InHandle::field places them.
            const uint32_t width = 1u << in.k;
            const uint32_t mask = fieldMask(width);
            uint32_t bits = h >> (9 - in.k);
            uint32_t sum = 0;
            for (uint32_t i = 0; i < in.count; ++i)
            {
                const uint32_t field = bits & mask;
                bits >>= width;
                sum = form == formDelta ? sum + field : field;
                if (!visit(i, sum))
                {
                    return false;
                }
            }
            return true;
        }
        checkLive(handle);
        const uint32_t* header = headerOf(handle);
        const uint32_t n = *header & packedLongBit ? header[1] : (*header >> packedCountShift) & packedCountMask;
        const uint32_t c = *header & packedWidthMask;
        const bool delta = (*header & packedDeltaBit) != 0;
        const uint32_t* data = header + (*header & packedLongBit ? 2 : 1);
        if (c == 5)
        {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                sum = delta ? sum + data[i] : data[i];
                if (!visit(i, sum))
                {
                    return false;
                }
            }
            return true;
        }
        // Word by word: the fields of a word are its low bits in turn.
        const uint32_t width = 1u << c;
        const uint32_t mask = fieldMask(width);
        const uint32_t perWord = 32u >> c;
        uint32_t sum = 0;
        uint32_t i = 0;
        while (i < n)
        {
            uint32_t word = *data++;
            const uint32_t end = n - i < perWord ? n : i + perWord;
            for (; i < end; ++i)
            {
                const uint32_t field = word & mask;
                word >>= width;
                sum = delta ? sum + field : field;
                if (!visit(i, sum))
                {
                    return false;
                }
            }
        }
        return true;
    }

    int_handle_t CompressIntStorage::storeIndices(const uint32_t* indices, uint32_t n,
                                                  uint32_t hash)
    {
        if (n == 0)
        {
            return 0;
        }
        uint32_t oi = 0;
        uint32_t od = 0;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            oi |= indices[i];
            od |= indices[i] - previous;
            previous = indices[i];
        }
        auto plain = [indices](uint32_t i) { return indices[i]; };
        auto delta = [indices](uint32_t i) { return i == 0 ? indices[0] : indices[i] - indices[i - 1]; };
        if (n <= maxInHandle && od >= oi)
        {
            if (n == 1 && oi <= 0x3fffff)
            {
                return (indices[0] << 6) | 14;
            }
            if (oi < 256)
            {
                if (oi < 2)
                {
                    return inHandle(n, 0, formPlain, plain);
                }
                if (n <= 12 && oi < 4)
                {
                    return inHandle(n, 1, formPlain, plain);
                }
                if (n <= 6 && oi < 16)
                {
                    return inHandle(n, 2, formPlain, plain);
                }
                if (n <= 3)
                {
                    return inHandle(n, 3, formPlain, plain);
                }
            }
        }
        if (n <= maxInHandle && od < oi && od < 256)
        {
            if (od < 2)
            {
                return inHandle(n, 0, formDelta, delta);
            }
            if (n <= 12 && od < 4)
            {
                return inHandle(n, 1, formDelta, delta);
            }
            if (n <= 6 && od < 16)
            {
                return inHandle(n, 2, formDelta, delta);
            }
            if (n <= 3)
            {
                return inHandle(n, 3, formDelta, delta);
            }
        }
        if (n == 1)
        {
            return storeRecord(indices, n, 5, false, hash);
        }
        const bool useDelta = od < oi;
        const uint32_t x = useDelta ? od : oi;
        const uint32_t c = x < 2 ? 0 : x < 4 ? 1 : x < 16 ? 2 : x < 256 ? 3 : x <= 0xffff ? 4 : 5;
        return storeRecord(indices, n, c, useDelta, hash);
    }

    uint32_t CompressIntStorage::decodeMasked(int32_t* out, uint32_t n, int_handle_t handle,
                                              const uint32_t* mask) const
    {
        return CopyIntStorage::decodeMasked(out, n, handle, mask);
    }

    int_handle_t CompressIntStorage::storeMasked(const int32_t* values, uint32_t n,
                                                 const uint32_t* mask, uint32_t maskWords,
                                                 uint32_t hash)
    {
        // The forms are chosen by the spread of the whole vector, which
        // callers keep 0 at every position the mask leaves out.
        const Spread spread = spreadOf(values, n);
        uint32_t s = 0;
        const int32_t* chosen = selected(values, n, mask, maskWords, s);
        return storeWithSpread(chosen, s, spread, hash);
    }

    bool CompressIntStorage::equalMasked(const int32_t* values, uint32_t n, int_handle_t handle,
                                         const uint32_t* mask, uint32_t maskWords) const
    {
        uint32_t s = 0;
        const int32_t* chosen = selected(values, n, mask, maskWords, s);
        return equalInts(chosen, s, handle);
    }

    // ----------------------------------------------------------------------
    // Factory

    DiscreteStorage* createDiscreteStorage(base::DataAllocator* allocator, int shift, int kind)
    {
        const uint32_t s = shift < 0 ? 0 : uint32_t(shift);
        if (kind == 1)
        {
            return new CompressIntStorage(allocator, s);
        }
        return new CopyIntStorage(allocator, s);
    }

    const char* discreteStorageName(int kind)
    {
        return kind == 1 ? "Compress integers" : "Copy integers";
    }
}
