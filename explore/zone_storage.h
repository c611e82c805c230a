#ifndef EXPLORE_ZONE_STORAGE_H
#define EXPLORE_ZONE_STORAGE_H

#include "foundation/data_allocator.h"
#include "foundation/object.h"
#include "zones/constraints.h"

#include <cstdint>
#include <vector>

/*
 * Hash-consed storage of the zones of stored states. Every zone is a closed,
 * non-empty matrix of dim x dim raw bounds; equal zones stored under equal
 * hashes share one node with a use count, and the state sets keep only the
 * handle. Five kinds trade memory for time: a plain copy, the off-diagonal
 * entries in 32 or 16 bits, and the minimal constraint graph in 32 or 16
 * bits.
 */
namespace storage
{
    /**
     * Names a stored zone: the address of the first word of its encoding, or
     * null for the zone of dimension 1, which is never stored.
     */
    typedef const uint32_t* zone_handle_t;

    /**
     * Interface of the zone storages. Relation codes are those of the zone
     * library, read as "the given matrix against the stored zone": 1 the
     * given zone includes the stored one, 2 it lies inside it.
     */
    class ZoneStorage : public base::Object
    {
    public:
        /** Configuration by a pipeline property key; the base ignores all. */
        virtual void setProperty(const int* key, const void* value);

        /** Writes the stored matrix to out (dim x dim words); null gives the 1 x 1 zone. */
        virtual void decodeZone(encbound_t* out, zone_handle_t handle) const = 0;

        /**
         * The stored matrix, read in place where the storage keeps it
         * decoded, else written to room (dim x dim words) as decodeZone
         * does; valid until the storage's next call.
         */
        virtual const encbound_t* readZone(encbound_t* room, zone_handle_t handle) const
        {
            decodeZone(room, handle);
            return room;
        }

        /**
         * The handle of the closed, non-empty matrix: the handle of an equal
         * zone stored under the same hash (its use count goes up), or of a
         * new node. Dimension 1 gives null.
         */
        virtual zone_handle_t storeZone(const encbound_t* matrix, uint32_t dim, uint32_t hash) = 0;

        /** Drops one use of the zone; the last use frees its node. Null does nothing. */
        virtual void releaseZone(zone_handle_t handle) = 0;

        /** Forgets every zone at once; every handle becomes invalid. */
        virtual void clearZones() = 0;

        /** Relation code of the closed matrix against the stored zone. */
        virtual dbm::relation_t relation(const encbound_t* matrix, uint32_t dim,
                                         zone_handle_t handle) = 0;

        /** Whether relation decides every code (else only 2 or 0). */
        virtual bool isExact() const = 0;

        /** Whether the closed matrix lies inside the stored zone (relation 2 or 3). */
        virtual bool inside(const encbound_t* matrix, uint32_t dim, zone_handle_t handle)
        {
            const dbm::relation_t r = relation(matrix, dim, handle);
            return r == DBM_SUBSET || r == DBM_EQUAL;
        }

        /** The matrix becomes the smallest zone containing it and the stored zone. */
        virtual void convexHull(encbound_t* matrix, uint32_t dim, zone_handle_t handle) = 0;

        /** Dimension of the stored zone (1 for null). */
        virtual uint32_t dimension(zone_handle_t handle) const = 0;
    };

    /**
     * The hash-consing table shared by every kind. A node is
     * {next, hash, info, encoding...} in words from the allocator, the link
     * and the hash as wide as an address; info holds the top 16 bits of the
     * hash above a 16-bit use count, where 0xffff marks a zone that is never
     * freed. A release finds the node's bucket by its hash, so that neither
     * a store nor a release writes to a neighbouring node.
     * The bucket of a hash is hash & mask. The table doubles when its count
     * exceeds mask >> shift, or, for a negative shift, when it exceeds
     * 2^-shift zones a bucket (chains that long cost a few more steps of a
     * store and save most of the table).
     *
     * On 64-bit targets a bucket word holds, above the 48 bits of its chain's
     * head address, one bit for each value of the top four bits of a hash
     * (which no bucket index reaches) set for every zone of the chain, and
     * maybe for zones gone since: a store whose bit is clear adds its zone
     * without reading a node. Once an address needs those 16 bits, the words
     * hold addresses alone.
     */
    class AbstractZoneStorage : public ZoneStorage
    {
    public:
        /** The use count that never changes again. */
        static const uint32_t permanentUse = 0xffff;
        /** The table stops doubling once its mask reaches this. */
        static const uint32_t lastGrowingMask = 0x3ffffff;
        /** Words of a node in front of the encoding. */
        static const uint32_t headerWords =
            uint32_t(2 * sizeof(void*) / sizeof(uint32_t) + 1);

        AbstractZoneStorage(base::DataAllocator* allocator, int32_t shift);
        ~AbstractZoneStorage() override;

        AbstractZoneStorage(const AbstractZoneStorage&) = delete;
        AbstractZoneStorage& operator=(const AbstractZoneStorage&) = delete;

        zone_handle_t storeZone(const encbound_t* matrix, uint32_t dim, uint32_t hash) override;
        void releaseZone(zone_handle_t handle) override;
        void clearZones() override;

        /** Number of distinct zones stored. */
        uint32_t getCount() const { return count; }
        /** Number of buckets minus one. */
        uint32_t getMask() const { return mask; }
        /** The use count of a stored zone. */
        uint32_t useCount(zone_handle_t handle) const;
        /** The words a stored zone takes from the allocator, node included: whole
            address-sized units, so nodes of neighbouring sizes share a free list. */
        uint32_t nodeWords(zone_handle_t handle) const;

    protected:
        struct Node
        {
            /** The next node's address, 0 at the end of the chain. */
            uintptr_t next;
            /** The hash the zone was stored under (in the low 32 bits). */
            uintptr_t hash;
            uint32_t info;
        };

        static Node* nodeOf(zone_handle_t handle)
        {
            return reinterpret_cast<Node*>(const_cast<uint32_t*>(handle) - headerWords);
        }

        static uint32_t* encodingOf(Node* node)
        {
            return reinterpret_cast<uint32_t*>(node) + headerWords;
        }

        /** Asserts in debug builds that the handle names a live node. */
        static void checkLive(zone_handle_t handle);

        /** Whether the node's encoding holds the matrix. */
        virtual bool matches(const encbound_t* matrix, uint32_t dim, const uint32_t* encoding) = 0;
        /** A new node holding the matrix, its links and info not yet set. */
        virtual Node* makeNode(const encbound_t* matrix, uint32_t dim) = 0;
        /** Words of the encoding of a stored zone. */
        virtual uint32_t encodingWords(const uint32_t* encoding) const = 0;

        base::Pointer<base::DataAllocator> allocator;

    private:
        /** The count above which the table of mask doubles. */
        uint64_t limitOf(uint32_t m) const
        {
            return shift >= 0 ? uint64_t(m >> shift) : ((uint64_t(m) + 1) << -shift) - 1;
        }

        static Node* nodeAt(uintptr_t address) { return reinterpret_cast<Node*>(address); }

        /** The bit of a hash or info word (their top 16 bits agree) among the 16 of a bucket. */
        static uint32_t zoneBit(uint32_t hashBits) { return 1u << (hashBits >> 28); }

        /** The bits of a bucket word for the 16 of a bucket; 0 once words hold addresses alone. */
        uintptr_t bucketBits(uint32_t bits) const { return uintptr_t(uint64_t(bits) << 48) & ~addressBits; }

        /** Clears the bits of every bucket word, for good: an address needs them. */
        void dropZoneBits();
        /** Doubles the buckets: bucket i's nodes go to i or i + mask + 1 by their hash. */
        void grow();

        uint32_t count;
        uint32_t mask;
        int32_t shift;
        bool growable;
        // The bits of a bucket word that hold its head's address.
        uintptr_t addressBits;
        uintptr_t* buckets;
    };

    /** Kind 0: all dim^2 words of the matrix, word 0 holding the dimension. */
    class SimpleDBMStorage : public AbstractZoneStorage
    {
    public:
        SimpleDBMStorage(base::DataAllocator* allocator, int32_t shift);

        void setProperty(const int* key, const void* value) override;
        void decodeZone(encbound_t* out, zone_handle_t handle) const override;
        dbm::relation_t relation(const encbound_t* matrix, uint32_t dim,
                                 zone_handle_t handle) override;
        bool isExact() const override { return exact; }
        void convexHull(encbound_t* matrix, uint32_t dim, zone_handle_t handle) override;
        uint32_t dimension(zone_handle_t handle) const override;

    protected:
        bool matches(const encbound_t* matrix, uint32_t dim, const uint32_t* encoding) override;
        Node* makeNode(const encbound_t* matrix, uint32_t dim) override;
        uint32_t encodingWords(const uint32_t* encoding) const override;

    private:
        bool exact;
    };

    /** Kinds 1 and 2: the zone library's encoding of the off-diagonal entries. */
    class DBMStorage : public AbstractZoneStorage
    {
    public:
        DBMStorage(base::DataAllocator* allocator, int32_t shift, bool sixteenBit);

        void setProperty(const int* key, const void* value) override;
        void decodeZone(encbound_t* out, zone_handle_t handle) const override;
        dbm::relation_t relation(const encbound_t* matrix, uint32_t dim,
                                 zone_handle_t handle) override;
        bool isExact() const override { return exact; }
        /** From the stored constraints alone: a minimal graph is not decoded. */
        bool inside(const encbound_t* matrix, uint32_t dim, zone_handle_t handle) override;
        void convexHull(encbound_t* matrix, uint32_t dim, zone_handle_t handle) override;
        uint32_t dimension(zone_handle_t handle) const override;

    protected:
        bool matches(const encbound_t* matrix, uint32_t dim, const uint32_t* encoding) override;
        Node* makeNode(const encbound_t* matrix, uint32_t dim) override;
        uint32_t encodingWords(const uint32_t* encoding) const override;

        /** Scratch room for dim x dim words; grows only, two clocks ahead. */
        encbound_t* scratchFor(uint32_t dim);

        const bool sixteenBit;

    private:
        bool exact;
        uint32_t scratchCapacity;
        std::vector<encbound_t> scratch;
    };

    /**
     * Kinds 3 and 4: the minimal constraint graph of the matrix. Decoding
     * closes the graph, so the matrices of the zones decoded last are kept
     * (by handle, up to cachedDimension) and serve later decodes, relations
     * and equality tests of the same zone: the zones a search meets again
     * and again are few.
     */
    class MinDBMStorage : public DBMStorage
    {
    public:
        /** Decoded matrices kept, and the largest dimension kept. */
        static const uint32_t cacheSlots = 256;
        static const uint32_t cachedDimension = 24;

        MinDBMStorage(base::DataAllocator* allocator, int32_t shift, bool sixteenBit);

        void decodeZone(encbound_t* out, zone_handle_t handle) const override;
        /** The kept matrix itself, without a copy. */
        const encbound_t* readZone(encbound_t* room, zone_handle_t handle) const override;
        dbm::relation_t relation(const encbound_t* matrix, uint32_t dim,
                                 zone_handle_t handle) override;
        void releaseZone(zone_handle_t handle) override;
        void clearZones() override;

    protected:
        bool matches(const encbound_t* matrix, uint32_t dim, const uint32_t* encoding) override;
        Node* makeNode(const encbound_t* matrix, uint32_t dim) override;

    private:
        /** The stored zone of dimension dim as a closed matrix, kept or decoded now. */
        const encbound_t* decoded(zone_handle_t handle, uint32_t dim) const;
        uint32_t slotOf(zone_handle_t handle) const;

        // The minimal graph of the matrix of a new node; grows only.
        std::vector<uint32_t> graph;
        // Slot k holds the matrix of handles[k] (null: empty) in stride words.
        mutable std::vector<encbound_t> matrices;
        mutable std::vector<zone_handle_t> handles;
        mutable uint32_t stride = 0;
    };

    /**
     * A new, empty storage: kind 0 simple copy, 1 and 2 the copy without
     * diagonal in 32 and 16 bits, 3 and 4 the minimal graph in 32 and 16
     * bits; any other kind is 1. The table doubles when its count exceeds
     * mask >> shift, or 2^-shift zones a bucket for a negative shift (at
     * most 4).
     */
    ZoneStorage* createZoneStorage(base::DataAllocator* allocator, int shift, int kind);

    /** The name of a kind (any other kind is named as kind 1). */
    const char* zoneStorageName(int kind);
}

#endif
