#ifndef EXPLORE_INT_STORAGE_H
#define EXPLORE_INT_STORAGE_H

#include "foundation/data_allocator.h"
#include "foundation/hash.h"
#include "foundation/object.h"

#include <cassert>
#include <cstdint>
#include <vector>

class Location;

/*
 * Hash-consed storage of the vectors of 32-bit values that make up the
 * discrete part of stored states: equal vectors stored under equal hashes
 * share one handle. Vectors live as long as the storage (or until clearAll);
 * they are never freed one by one.
 */
namespace storage
{
    /**
     * Names a stored vector: 0 for the empty vector, otherwise the address of
     * a record's header word or, for the compressed kind, a vector held in
     * the handle itself (its low 32 bits, the bits above 0). Equal vectors
     * give equal handles within one storage.
     */
    typedef uintptr_t int_handle_t;

    /** A record of a table of chains read by decodeLocations. */
    struct LocationLink
    {
        uint32_t position;
        const LocationLink* next;
    };

    /**
     * Interface of the vector storages. Relative vectors are vectors of
     * addresses of records of the location table, stored as their indices
     * from base, the table's start. Masked vectors keep only the positions
     * whose bit is set in the mask (bit j of word w selects position
     * 32 w + j).
     */
    class DiscreteStorage : public base::Object
    {
    public:
        explicit DiscreteStorage(base::DataAllocator* allocator);

        /**
         * For every stored index, writes each record of the chain that starts
         * at table[index] into out at the record's position.
         */
        virtual void decodeLocations(const LocationLink** out, const LocationLink* table,
                                     int_handle_t handle) const = 0;

        /** Writes base + index for every stored index; returns the count. */
        virtual uint32_t decodeRelative(const Location** out, int_handle_t handle,
                                        const Location* base) const = 0;

        /** Stores the indices of the n locations from base. */
        virtual int_handle_t storeRelative(const Location* const* locations, uint32_t n,
                                           const Location* base, uint32_t hash) = 0;

        /** Whether the handle holds the indices of the n locations from base. */
        virtual bool equalRelative(const Location* const* locations, uint32_t n,
                                   const Location* base, int_handle_t handle) const = 0;

        /** Writes the stored values; returns their count. */
        virtual uint32_t decodeInts(int32_t* out, int_handle_t handle) const = 0;

        /** The handle of the n values (0 for n = 0). */
        virtual int_handle_t storeInts(const int32_t* values, uint32_t n, uint32_t hash) = 0;

        /** Whether the handle holds exactly the n values. */
        virtual bool equalInts(const int32_t* values, uint32_t n, int_handle_t handle) const = 0;

        /**
         * Writes n values: each selected position takes the next stored
         * value, every other position 0; returns the stored count.
         */
        virtual uint32_t decodeMasked(int32_t* out, uint32_t n, int_handle_t handle,
                                      const uint32_t* mask) const = 0;

        /**
         * Stores the selected values of the n values, in order of position.
         * Only positions below n are selected, whatever the mask words say.
         */
        virtual int_handle_t storeMasked(const int32_t* values, uint32_t n, const uint32_t* mask,
                                         uint32_t maskWords, uint32_t hash) = 0;

        /** Whether the handle holds exactly the selected values. */
        virtual bool equalMasked(const int32_t* values, uint32_t n, int_handle_t handle,
                                 const uint32_t* mask, uint32_t maskWords) const = 0;

        /** Forgets every stored vector; every record handle becomes invalid. */
        virtual void clearAll() = 0;

        /** Nothing: stored vectors live as long as the storage. */
        virtual void releaseHandle(int_handle_t handle);

        /** The number of values of a stored vector. */
        virtual uint32_t countOf(int_handle_t handle) const = 0;

        /** Does nothing in every kind. */
        virtual void reserved();

        /**
         * A 32-bit name of a handle into name, or false when it has none. A
         * handle that holds its vector (0 and the compressed kind's forms,
         * whose low two bits are not both 0) is its own name; a record is
         * named by its header's allocator reference times four, so only the
         * records whose reference lies below 2^30 have one (those of the
         * allocator's first 8 GiB of pools). Equal handles have equal names.
         */
        bool nameOf(int_handle_t handle, uint32_t& name) const
        {
            if ((handle & 3) != 0 || handle == 0)
            {
                name = uint32_t(handle);
                return true;
            }
            const uint32_t reference = allocator->referenceOf(reinterpret_cast<const void*>(handle));
            if (reference >= namedReferences)
            {
                return false;
            }
            name = reference << 2;
            assert(handleNamed(name) == handle && "a record header lies on an allocator unit");
            return true;
        }

        /** The handle of a name from nameOf. */
        int_handle_t handleNamed(uint32_t name) const
        {
            if ((name & 3) != 0 || name == 0)
            {
                return name;
            }
            return reinterpret_cast<int_handle_t>(allocator->blockOf(name >> 2));
        }

        /** Only records whose reference lies below limit get a name (at most
            the default, 2^30); a small limit makes the unnamed ones appear. */
        void limitNames(uint32_t limit) { namedReferences = limit < maxNamed ? limit : maxNamed; }

    protected:
        static const uint32_t maxNamed = 1u << 30;

        base::Pointer<base::DataAllocator> allocator;
        /** References at or above this give no name. */
        uint32_t namedReferences = maxNamed;
    };

    /**
     * Kind 0: every vector as a plain copy in a record
     * {next, header, [long count], values}; the header holds the top 16 bits
     * of the hash above the count, or 0x8000 and the count in the next word
     * from 0x8000 values on. The bucket of a hash is hash & mask.
     */
    class CopyIntStorage : public DiscreteStorage
    {
    public:
        /** The table stops doubling once its mask reaches this. */
        static const uint32_t lastGrowingMask = 0x3ffffff;
        /** Words of the link in front of a record's header. */
        static const uint32_t linkWords = uint32_t(sizeof(void*) / sizeof(uint32_t));

        CopyIntStorage(base::DataAllocator* allocator, uint32_t shift);
        ~CopyIntStorage() override;

        CopyIntStorage(const CopyIntStorage&) = delete;
        CopyIntStorage& operator=(const CopyIntStorage&) = delete;

        void decodeLocations(const LocationLink** out, const LocationLink* table,
                             int_handle_t handle) const override;
        uint32_t decodeRelative(const Location** out, int_handle_t handle,
                                const Location* base) const override;
        int_handle_t storeRelative(const Location* const* locations, uint32_t n,
                                   const Location* base, uint32_t hash) override;
        bool equalRelative(const Location* const* locations, uint32_t n, const Location* base,
                           int_handle_t handle) const override;
        uint32_t decodeInts(int32_t* out, int_handle_t handle) const override;
        int_handle_t storeInts(const int32_t* values, uint32_t n, uint32_t hash) override;
        bool equalInts(const int32_t* values, uint32_t n, int_handle_t handle) const override;
        uint32_t decodeMasked(int32_t* out, uint32_t n, int_handle_t handle,
                              const uint32_t* mask) const override;
        int_handle_t storeMasked(const int32_t* values, uint32_t n, const uint32_t* mask,
                                 uint32_t maskWords, uint32_t hash) override;
        bool equalMasked(const int32_t* values, uint32_t n, int_handle_t handle,
                         const uint32_t* mask, uint32_t maskWords) const override;
        void clearAll() override;
        uint32_t countOf(int_handle_t handle) const override;

        /** Number of stored records. */
        uint32_t getCount() const { return count; }
        /** Number of buckets minus one. */
        uint32_t getMask() const { return mask; }

    protected:
        /** The record header of a handle. */
        static const uint32_t* headerOf(int_handle_t handle)
        {
            return reinterpret_cast<const uint32_t*>(handle);
        }

        /**
         * The record of the bucket of hash whose header is header, whose long
         * count (when it has one) is n and whose data words equal those that
         * same() accepts; null when there is none.
         */
        template <class Same>
        const uint32_t* find(uint32_t hash, uint32_t header, uint32_t n, bool longCount,
                             Same same) const;

        /**
         * A new record of dataWords data words at the head of the bucket of
         * hash; returns the address of its data words, the header at [-1] or
         * [-2] with the long count.
         */
        uint32_t* insert(uint32_t hash, uint32_t header, uint32_t n, bool longCount,
                         uint32_t dataWords);

        /** Indices from base; held in a scratch array of the storage. */
        const uint32_t* indicesOf(const Location* const* locations, uint32_t n,
                                  const Location* base) const;
        /** The selected values; held in a scratch array of the storage. */
        const int32_t* selected(const int32_t* values, uint32_t n, const uint32_t* mask,
                                uint32_t maskWords, uint32_t& s) const;
        /** Asserts in debug builds that a record handle is not one clearAll forgot. */
        void checkLive(int_handle_t handle) const;

        /** Writes the stored indices; returns their count. */
        virtual uint32_t decodeIndices(uint32_t* out, int_handle_t handle) const;
        /** Stores n indices. */
        virtual int_handle_t storeIndices(const uint32_t* indices, uint32_t n, uint32_t hash);
        /** Whether the handle holds the n indices. */
        virtual bool equalIndices(const uint32_t* indices, uint32_t n, int_handle_t handle) const;

        mutable std::vector<uint32_t> scratch;
        /** Header bits that clearAll sets in every record it forgets. */
        uint32_t deadBits;

    private:
        int_handle_t storeCopy(const uint32_t* words, uint32_t n, uint32_t hash);
        bool equalCopy(const uint32_t* words, uint32_t n, int_handle_t handle) const;
        uint32_t decodeCopy(uint32_t* out, int_handle_t handle) const;

        uint32_t count;
        uint32_t mask;
        uint32_t shift;
        bool growable;
        hashnode_t** buckets;
    };

    /**
     * Kind 1: every vector in as few bits as its values allow. Runs of 0 or
     * -1 below 2^29 values and short vectors of small values live in the
     * handle (low two bits 01 run, 10 plain values, 11 delta-coded indices);
     * others in a packed record {next, header, [long count], data}, whose
     * header holds the value width 2^c in bits 0-2, the long-count bit 3, the
     * delta bit 4, the count below 2048 in bits 5-15 and the top 16 bits of
     * the hash above.
     */
    class CompressIntStorage : public CopyIntStorage
    {
    public:
        CompressIntStorage(base::DataAllocator* allocator, uint32_t shift);

        uint32_t decodeInts(int32_t* out, int_handle_t handle) const override;
        int_handle_t storeInts(const int32_t* values, uint32_t n, uint32_t hash) override;
        bool equalInts(const int32_t* values, uint32_t n, int_handle_t handle) const override;
        uint32_t decodeMasked(int32_t* out, uint32_t n, int_handle_t handle,
                              const uint32_t* mask) const override;
        int_handle_t storeMasked(const int32_t* values, uint32_t n, const uint32_t* mask,
                                 uint32_t maskWords, uint32_t hash) override;
        bool equalMasked(const int32_t* values, uint32_t n, int_handle_t handle,
                         const uint32_t* mask, uint32_t maskWords) const override;
        uint32_t countOf(int_handle_t handle) const override;

        uint32_t decodeRelative(const Location** out, int_handle_t handle,
                                const Location* base) const override;
        bool equalRelative(const Location* const* locations, uint32_t n, const Location* base,
                           int_handle_t handle) const override;

    protected:
        uint32_t decodeIndices(uint32_t* out, int_handle_t handle) const override;
        int_handle_t storeIndices(const uint32_t* indices, uint32_t n, uint32_t hash) override;
        bool equalIndices(const uint32_t* indices, uint32_t n, int_handle_t handle) const override;

    private:
        /** Calls visit(i, index) on the stored indices in order while it answers
            true; false when it answered false. */
        template <class Visit>
        bool forEachIndex(int_handle_t handle, Visit visit) const;
        /** Calls visit(i, value) on the n fields of width 2^c packed from data,
            sign extended, while it answers true; false when it answered false. */
        template <class Visit>
        static bool forEachPacked(const uint32_t* data, uint32_t n, uint32_t c, Visit visit);
        /** Whether the handle holds the n indices index(0), index(1), ... */
        template <class Index>
        bool sameIndices(uint32_t n, int_handle_t handle, Index index) const;

        /** The bitwise or, and, and or of v ^ (v >> 31) over a vector. */
        struct Spread
        {
            uint32_t orBits;
            uint32_t andBits;
            uint32_t magnitude;
        };

        static Spread spreadOf(const int32_t* values, uint32_t n);
        int_handle_t storeWithSpread(const int32_t* values, uint32_t n, Spread spread,
                                     uint32_t hash);
        int_handle_t storeRecord(const uint32_t* values, uint32_t n, uint32_t c, bool delta,
                                 uint32_t hash);

        // The record being stored, packed; grows only.
        std::vector<uint32_t> packed;
    };

    /**
     * A new, empty storage: kind 1 compressed, 0 and every other kind plain
     * copies. The table doubles when its count exceeds mask >> shift.
     */
    DiscreteStorage* createDiscreteStorage(base::DataAllocator* allocator, int shift, int kind);

    /** The name of a kind. */
    const char* discreteStorageName(int kind);
}

#endif
