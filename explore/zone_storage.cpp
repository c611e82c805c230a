/*
 * Keeps one reference-counted copy of each distinct zone matrix in a chained hash table and hands
 * out a pointer to its encoding as the handle. The shared table code looks up, links, grows and
 * frees nodes, and calls on the concrete storage to compare, build and measure encodings: raw
 * copies, packed matrices, or minimal graphs backed by a small cache of decoded matrices. A null
 * handle stands for the zone of dimension 1, which never gets a node. Each store adds a use that a
 * release takes back, while clearing forgets all zones at once and leaves earlier handles stale.
 */
#include "explore/zone_storage.h"

#include "foundation/hash.h"
#include "pipeline/properties.h"
#include "zones/dbm.h"
#include "zones/dbm_record.h"
#include "zones/mingraph.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace storage
{
    namespace
    {
        // The table must start with at least 65536 buckets: grow picks the new bucket by a hash
        // bit read from the info word, which keeps only bits 16 and up of the hash.
        const uint32_t initialMask = 0xffff;
        // An info word holds the use count in its low half and the hash's high half, the tag,
        // above it.
        const uint32_t useMask = 0xffff;
        const uint32_t tagMask = 0xffff0000u;
        // A node whose use count is 0 has been forgotten by clearZones.
        [[maybe_unused]] const uint32_t deadUse = 0;  // read by debug checks only
        // Copies up to this many words run as a word loop.
        const uint32_t wordLoopLimit = 180;
        const uint32_t initialScratchCapacity = 13;

        // A 13 x 13 matrix has 169 words and takes the loop; a 14 x 14 one has 196 and goes to
        // memcpy. The two ranges must not overlap.
        void copyMatrix(uint32_t* dst, const uint32_t* src, uint32_t words)
        {
            if (words < wordLoopLimit)
            {
                copyWords(dst, src, words);
            }
            else
            {
                std::memcpy(dst, src, size_t(words) * sizeof(uint32_t));
            }
        }

        // Nodes ask the allocator for whole address-sized units: the words
        // it hands out anyway, so a node of 2k - 1 words and one of 2k words
        // share one free list and a released node serves either size.
        const uint32_t unitWords = sizeof(void*) > sizeof(uint32_t) ? uint32_t(sizeof(void*) / sizeof(uint32_t)) : 1;

        // With 8-byte pointers a unit is 2 words, so 5 words become (5 + 1) / 2 * 2 = 6, and 6
        // stay 6.
        uint32_t unitRounded(uint32_t words)
        {
            return (words + unitWords - 1) / unitWords * unitWords;
        }

        // Callback for the encoding writers, which get the allocator as an untyped context. It
        // must round as freeNode and releaseZone do, or a block would go back under another size
        // than it was taken with.
        uint32_t* allocateNode(uint32_t words, void* context)
        {
            return static_cast<base::DataAllocator*>(context)->allocate(unitRounded(words));
        }

        void freeNode(void* block, uint32_t words, void* context)
        {
            static_cast<base::DataAllocator*>(context)->deallocate(block, unitRounded(words));
        }

        // Keys are told apart by their address, not by the int they point to. Another key or a
        // null value leaves the current setting as it is.
        bool exactFlag(const int* key, const void* value, bool current)
        {
            if (key != base::EXACT_RELATION || value == nullptr)
            {
                return current;
            }
            // The byte the value points to; any non-zero byte is true.
            return *static_cast<const unsigned char*>(value) != 0;
        }
    }

    void ZoneStorage::setProperty(const int* key, const void* value)
    {
        (void)key;
        (void)value;
    }

    // ----------------------------------------------------------------------
    // AbstractZoneStorage

    AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator* allocator, int32_t shift)
        : allocator(allocator), count(0), mask(initialMask), shift(std::max(-4, std::min(31, shift))),
          growable(true), addressBits(sizeof(uintptr_t) >= 8 ? (uintptr_t(uint64_t(1) << 48) - 1) : ~uintptr_t(0)),
          buckets(new uintptr_t[size_t(initialMask) + 1]())
    {
        assert(allocator != nullptr);
    }

    AbstractZoneStorage::~AbstractZoneStorage()
    {
        // The nodes' words stay with the allocator, which goes with its last holder.
        delete[] buckets;
    }

    // The handle must not be null, since the node header is found from its address. A count of 0
    // comes only from clearZones: releaseZone frees a node at count 1 and never writes 0.
    void AbstractZoneStorage::checkLive(zone_handle_t handle)
    {
        assert((nodeOf(handle)->info & useMask) != deadUse && "zone handle used after clearZones");
        (void)handle;
    }

    // Returns the handle of an equal stored zone with one more use, or of a new node with one use.
    // Equal matrices must come with equal hashes, or they end up as separate nodes.
    zone_handle_t AbstractZoneStorage::storeZone(const encbound_t* matrix, uint32_t dim,
                                                 uint32_t hash)
    {
        if (dim <= 1)
        {
            return nullptr;
        }
        // The bucket index fixes at least the low 16 bits of the hash and the tag the high 16, so
        // nodes in one chain with equal tags have equal full hashes. Only those pay for a matrix
        // comparison.
        const uint32_t tag = hash & tagMask;
        // A bucket word packs the address of the first node under addressBits and, above it, a
        // summary of the zone bits in its chain. Mask the word before using it as an address.
        uintptr_t* bucket = &buckets[hash & mask];
        uintptr_t bits = *bucket & ~addressBits;
        // A summary without this hash's bit proves the zone absent, and the walk is skipped. A
        // summary of 0 proves nothing, as the bits may have been dropped, so the chain is walked.
        if (bits == 0 || (bits & bucketBits(zoneBit(hash))) != 0)
        {
            // The chain may hold the zone. Walked to its end, it gives its
            // bits afresh, without those of zones gone.
            uint32_t seen = 0;
            for (Node* node = nodeAt(*bucket & addressBits); node != nullptr; node = nodeAt(node->next))
            {
                // zoneBit is given a full hash in one place and an info word in another, so it may
                // depend only on the high 16 bits that both share.
                seen |= zoneBit(node->info);
                if ((node->info & tagMask) != tag || !matches(matrix, dim, encodingOf(node)))
                {
                    continue;
                }
                // Stopping at permanentUse keeps the count from carrying into the tag. Such a node
                // is no longer counted and stays until clearZones.
                if ((node->info & useMask) != permanentUse)
                {
                    ++node->info;
                }
                return encodingOf(node);
            }
            bits = bucketBits(seen);
        }

        // Building the node touches no bucket, so the bucket pointer is still good afterwards.
        Node* node = makeNode(matrix, dim);
        // An address that reaches into the summary's bits cannot be packed with them. The whole
        // table then gives up its summaries, and this must happen before the masking below, which
        // uses the widened addressBits.
        if ((uintptr_t(node) & ~addressBits) != 0)
        {
            dropZoneBits();
            bits = 0;
        }
        node->info = tag | 1;
        node->hash = hash;
        node->next = *bucket & addressBits;
        *bucket = uintptr_t(node) | bits | bucketBits(zoneBit(hash));
        ++count;
        // The check comes after linking, so that grow moves the new node too. Growing frees the
        // old array and leaves the bucket pointer dangling, but nodes keep their place and handles
        // stay valid. Once growable is false, chains just get longer.
        if (count > limitOf(mask) && growable)
        {
            grow();
            growable = mask < lastGrowingMask;
        }
        return encodingOf(node);
    }

    // Takes back one use; the last one unlinks the node and returns its words to the allocator,
    // after which the handle must not be used.
    void AbstractZoneStorage::releaseZone(zone_handle_t handle)
    {
        if (handle == nullptr)
        {
            return;
        }
        checkLive(handle);
        Node* node = nodeOf(handle);
        const uint32_t use = node->info & useMask;
        if (use == permanentUse)
        {
            return;
        }
        if (use > 1)
        {
            --node->info;
            return;
        }
        // The full hash is kept in the node because the info word lacks the low 16 bits needed to
        // find the bucket again.
        uintptr_t* bucket = &buckets[uint32_t(node->hash) & mask];
        const uintptr_t address = uintptr_t(node);
        if ((*bucket & addressBits) == address)
        {
            // A bucket keeps its bits, the node's included, until the chain empties.
            *bucket = node->next | (node->next != 0 ? *bucket & ~addressBits : 0);
        }
        else
        {
            Node* previous = nodeAt(*bucket & addressBits);
            while (previous != nullptr && previous->next != address)
            {
                previous = nodeAt(previous->next);
            }
            if (previous == nullptr)
            {
                // Only a node that clearZones forgot is in no chain; release
                // builds leave it alone.
                return;
            }
            previous->next = node->next;
        }
        --count;
        // The size is read from the encoding itself, so it has to be worked out while the node is
        // still allocated.
        allocator->deallocate(node, unitRounded(headerWords + encodingWords(handle)));
    }

    // Empties the chains but keeps the bucket array at its grown size. The nodes are not handed
    // back to the allocator one by one.
    void AbstractZoneStorage::clearZones()
    {
        // Marking the forgotten nodes dead lets debug builds catch stale handles.
        for (uint32_t b = 0; b <= mask; ++b)
        {
            for (Node* node = nodeAt(buckets[b] & addressBits); node != nullptr; node = nodeAt(node->next))
            {
                node->info &= ~useMask;
            }
            buckets[b] = 0;
        }
        count = 0;
    }

    // Strips the summaries with the old addressBits first and widens it last; in the other order
    // the leftover bits would be taken for part of an address.
    void AbstractZoneStorage::dropZoneBits()
    {
        for (uint32_t b = 0; b <= mask; ++b)
        {
            buckets[b] &= addressBits;
        }
        addressBits = ~uintptr_t(0);
    }

    // Doubles the table. A node of old bucket b goes to b or b + m, by bit m of its hash: with m =
    // 65536, a node in bucket 5 with hash bit 16 set moves to 65541. Lanes work on different old
    // buckets, so they never write to the same new one.
    void AbstractZoneStorage::grow()
    {
        const uint32_t m = mask + 1;
        uintptr_t* grown = new uintptr_t[2 * size_t(m)]();
        // The chains of eight old buckets are walked side by side, so that
        // the cache misses of their nodes overlap; each keeps its own order.
        const uint32_t lanes = 8;
        Node* at[lanes];
        uint32_t from[lanes];
        uint32_t next = 0;
        // A lane takes the next bucket that is not empty, or none is left.
        const auto take = [&](uint32_t lane) -> Node* {
            while (next < m)
            {
                from[lane] = next;
                if (Node* head = nodeAt(buckets[next++] & addressBits))
                {
                    return head;
                }
            }
            return nullptr;
        };
        uint32_t active = 0;
        while (active < lanes && (at[active] = take(active)) != nullptr)
        {
            ++active;
        }
        while (active > 0)
        {
            for (uint32_t k = 0; k < active;)
            {
                Node* node = at[k];
                // Read the old link now, since it is overwritten when the node goes to the head of
                // its new chain.
                Node* following = nodeAt(node->next);
                // Bit m of the info word is the hash's bit that picks the new bucket.
                uintptr_t* slot = &grown[from[k] + (node->info & m)];
                node->next = *slot & addressBits;
                *slot = uintptr_t(node) | (*slot & ~addressBits) | bucketBits(zoneBit(node->info));
                // A lane whose chain has ended goes on with the next filled bucket; only when none
                // is left does it close. Since take changes from[k], the slot had to be computed
                // before.
                if (following == nullptr && (following = take(k)) == nullptr)
                {
                    // The last lane takes this one's place and its turn.
                    --active;
                    at[k] = at[active];
                    from[k] = from[active];
                    continue;
                }
                at[k] = following;
                ++k;
            }
        }
        delete[] buckets;
        buckets = grown;
        // The new mask covers one more hash bit, for example 0xffff becomes 0x1ffff.
        mask = 2 * m - 1;
    }

    // Gives 0 for null and for a node forgotten by clearZones, and permanentUse for one that is no
    // longer counted.
    uint32_t AbstractZoneStorage::useCount(zone_handle_t handle) const
    {
        return handle == nullptr ? 0 : nodeOf(handle)->info & useMask;
    }

    // Counts the header and the rounding, the same size that releaseZone gives back.
    uint32_t AbstractZoneStorage::nodeWords(zone_handle_t handle) const
    {
        return handle == nullptr ? 0 : unitRounded(headerWords + encodingWords(handle));
    }

    // ----------------------------------------------------------------------
    // SimpleDBMStorage

    SimpleDBMStorage::SimpleDBMStorage(base::DataAllocator* allocator, int32_t shift)
        : AbstractZoneStorage(allocator, shift), exact(true)
    {
    }

    void SimpleDBMStorage::setProperty(const int* key, const void* value)
    {
        exact = exactFlag(key, value, exact);
    }

    // Entry 0 of the encoding is the dimension, tested first so that the comparison stays within
    // the stored copy. For dimension 3 the 7 entries 1 to 7 are compared. The count dim * dim - 2
    // needs dim of at least 2, which storeZone ensures.
    bool SimpleDBMStorage::matches(const encbound_t* matrix, uint32_t dim,
                                   const uint32_t* encoding)
    {
        // The two corners are the diagonal "<= 0" of every closed zone.
        return encoding[0] == dim &&
               equalWords(encoding + 1, reinterpret_cast<const uint32_t*>(matrix) + 1,
                          dim * dim - 2);
    }

    // Leaves the header words unset; storeZone fills them in.
    AbstractZoneStorage::Node* SimpleDBMStorage::makeNode(const encbound_t* matrix, uint32_t dim)
    {
        const uint32_t words = dim * dim;
        uint32_t* block = allocator->allocate(unitRounded(headerWords + words));
        uint32_t* encoding = block + headerWords;
        copyMatrix(encoding, reinterpret_cast<const uint32_t*>(matrix), words);
        // Must follow the copy, which would otherwise overwrite the dimension with the matrix's
        // first entry.
        encoding[0] = dim;
        return reinterpret_cast<Node*>(block);
    }

    uint32_t SimpleDBMStorage::encodingWords(const uint32_t* encoding) const
    {
        return encoding[0] * encoding[0];
    }

    uint32_t SimpleDBMStorage::dimension(zone_handle_t handle) const
    {
        if (handle == nullptr)
        {
            return 1;
        }
        checkLive(handle);
        return handle[0];
    }

    // The caller's buffer needs dim * dim entries, or one for a null handle.
    void SimpleDBMStorage::decodeZone(encbound_t* out, zone_handle_t handle) const
    {
        if (handle == nullptr)
        {
            out[0] = DBM_LEQ_ZERO;
            return;
        }
        checkLive(handle);
        copyMatrix(reinterpret_cast<uint32_t*>(out), handle, handle[0] * handle[0]);
        // Puts back the diagonal entry whose place the dimension takes in the stored copy.
        out[0] = DBM_LEQ_ZERO;
    }

    dbm::relation_t SimpleDBMStorage::relation(const encbound_t* matrix, uint32_t dim,
                                               zone_handle_t handle)
    {
        if (handle == nullptr)
        {
            // Both sides are then the one zone of dimension 1. Inexact mode reports equality as
            // DBM_SUBSET, here and below.
            return exact ? DBM_EQUAL : DBM_SUBSET;
        }
        checkLive(handle);
        // Zones of different dimensions have no relation; reading either with
        // the other's size would run past its end.
        if (handle[0] != dim)
        {
            return DBM_DIFFERENT;
        }
        const encbound_t* stored = reinterpret_cast<const encbound_t*>(handle);
        // Inexact mode only asks whether the matrix lies inside the stored zone, so a single
        // larger bound settles it and smaller ones need no notice.
        if (!exact)
        {
            const uint32_t last = dim * dim - 1;
            for (uint32_t k = 1; k < last; ++k)
            {
                if (matrix[k] > stored[k])
                {
                    return DBM_DIFFERENT;
                }
            }
            return DBM_SUBSET;
        }
        // Entry 0 of the stored copy holds the dimension in place of the
        // diagonal "<= 0", which a closed given matrix also holds: the
        // comparison starts at entry 1.
        dbm::relation_t result = DBM_EQUAL;
        const uint32_t words = dim * dim;
        for (uint32_t k = 1; k < words; ++k)
        {
            // DBM_EQUAL carries both the subset and the superset bit. A smaller bound clears the
            // superset bit and a larger one the subset bit; once both kinds have been seen, the
            // result is DBM_DIFFERENT and no later entry can change it.
            if (matrix[k] < stored[k])
            {
                result &= DBM_SUBSET;
            }
            else if (matrix[k] > stored[k])
            {
                result &= DBM_SUPERSET;
            }
            if (result == DBM_DIFFERENT)
            {
                break;
            }
        }
        return result;
    }

    // Takes the larger bound entry by entry. The maximum of two closed matrices is closed again,
    // so no closing step follows. With a different dimension, release builds leave the matrix
    // unchanged.
    void SimpleDBMStorage::convexHull(encbound_t* matrix, uint32_t dim, zone_handle_t handle)
    {
        if (handle == nullptr)
        {
            return;
        }
        checkLive(handle);
        assert(handle[0] == dim);
        if (handle[0] != dim)
        {
            return;
        }
        const encbound_t* stored = reinterpret_cast<const encbound_t*>(handle);
        // The diagonal stays; entry 0 of the stored copy is the dimension.
        const uint32_t words = dim * dim;
        for (uint32_t k = 1; k < words; ++k)
        {
            if (stored[k] > matrix[k])
            {
                matrix[k] = stored[k];
            }
        }
    }

    // ----------------------------------------------------------------------
    // DBMStorage

    DBMStorage::DBMStorage(base::DataAllocator* allocator, int32_t shift, bool sixteenBit)
        : AbstractZoneStorage(allocator, shift), sixteenBit(sixteenBit), exact(true),
          scratchCapacity(initialScratchCapacity),
          scratch(size_t(initialScratchCapacity) * initialScratchCapacity)
    {
    }

    void DBMStorage::setProperty(const int* key, const void* value)
    {
        exact = exactFlag(key, value, exact);
    }

    // Room for a dim x dim matrix, shared by all calls on this storage. The next user overwrites
    // it, and growing it invalidates earlier pointers.
    encbound_t* DBMStorage::scratchFor(uint32_t dim)
    {
        if (scratchCapacity < dim)
        {
            // The margin of 2 spares some later growth: dimension 14 makes room for 16 x 16, so 15
            // and 16 then fit as well.
            scratchCapacity = dim + 2;
            scratch.assign(size_t(scratchCapacity) * scratchCapacity, 0);
        }
        return scratch.data();
    }

    bool DBMStorage::matches(const encbound_t* matrix, uint32_t dim, const uint32_t* encoding)
    {
        return dbm_equals_encoded(matrix, dim, encoding);
    }

    AbstractZoneStorage::Node* DBMStorage::makeNode(const encbound_t* matrix, uint32_t dim)
    {
        // Passing headerWords makes the writer leave room for the node header in front of the
        // encoding, so the block it returns can be used as the node.
        uint32_t* block = dbm_write_encoded(matrix, dim, false, sixteenBit, allocator.getPointer(),
                                            &allocateNode, &freeNode, headerWords);
        return reinterpret_cast<Node*>(block);
    }

    uint32_t DBMStorage::encodingWords(const uint32_t* encoding) const
    {
        return dbm_encoded_size(encoding);
    }

    uint32_t DBMStorage::dimension(zone_handle_t handle) const
    {
        if (handle == nullptr)
        {
            return 1;
        }
        checkLive(handle);
        return dbm_encoded_dimension(handle);
    }

    void DBMStorage::decodeZone(encbound_t* out, zone_handle_t handle) const
    {
        if (handle == nullptr)
        {
            out[0] = DBM_LEQ_ZERO;
            return;
        }
        checkLive(handle);
        dbm_read_encoded(out, handle);
    }

    dbm::relation_t DBMStorage::relation(const encbound_t* matrix, uint32_t dim,
                                         zone_handle_t handle)
    {
        if (handle == nullptr)
        {
            return exact ? DBM_EQUAL : DBM_SUBSET;
        }
        checkLive(handle);
        // The exact flag only decides whether scratch room is passed along, and with it the kind
        // of answer.
        return dbm_relation_with_encoded(matrix, dim, handle, exact ? scratchFor(dim) : nullptr);
    }

    // Plain inclusion whatever the exact flag says; equal zones count as inside.
    bool DBMStorage::inside(const encbound_t* matrix, uint32_t dim, zone_handle_t handle)
    {
        if (handle == nullptr)
        {
            return true;
        }
        checkLive(handle);
        // Without scratch room the relation answers inclusion (2) or not (0).
        return dbm_relation_with_encoded(matrix, dim, handle, nullptr) == DBM_SUBSET;
    }

    void DBMStorage::convexHull(encbound_t* matrix, uint32_t dim, zone_handle_t handle)
    {
        if (handle == nullptr)
        {
            return;
        }
        checkLive(handle);
        assert(dbm_encoded_dimension(handle) == dim);
        if (dbm_encoded_dimension(handle) != dim)
        {
            return;
        }
        dbm_convex_union_encoded(matrix, dim, handle, scratchFor(dim));
    }

    // ----------------------------------------------------------------------
    // MinDBMStorage

    MinDBMStorage::MinDBMStorage(base::DataAllocator* allocator, int32_t shift, bool sixteenBit)
        : DBMStorage(allocator, shift, sixteenBit)
    {
    }

    bool MinDBMStorage::matches(const encbound_t* matrix, uint32_t dim, const uint32_t* encoding)
    {
        // Closed matrices are canonical, so the stored zone equals the matrix
        // exactly when its decoded matrix does. Decoding costs a fraction of
        // marking the matrix's minimal graph, which only a new node needs.
        if (dbm_encoded_dimension(encoding) != dim)
        {
            return false;
        }
        // An encoding's address is also its handle, so a matrix decoded for this comparison stays
        // in the cache for later reads of the same zone.
        return equalWords(reinterpret_cast<const uint32_t*>(decoded(encoding, dim)),
                          reinterpret_cast<const uint32_t*>(matrix), dim * dim);
    }

    // Picks the one cache slot a handle may use. The shift drops the two low bits, which are 0 in
    // word-aligned addresses.
    uint32_t MinDBMStorage::slotOf(zone_handle_t handle) const
    {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(handle)) >> 2;
        // The top 8 bits of the product give 0 to 255. The mask needs cacheSlots to be a power of
        // two, and slots beyond 256 would never be reached.
        return uint32_t((address * 0x9e3779b97f4a7c15ull) >> 56) & (cacheSlots - 1);
    }

    // Returns the full matrix of a zone from the cache, decoding it on a miss. The pointer holds
    // only until another zone takes the slot, the slots are resized or the scratch room is reused.
    // Though const, it writes shared members, so calls from several threads on one storage must
    // not overlap.
    const encbound_t* MinDBMStorage::decoded(zone_handle_t handle, uint32_t dim) const
    {
        // Large matrices bypass the cache and are decoded anew each time into the scratch room.
        if (dim > cachedDimension)
        {
            encbound_t* out = const_cast<MinDBMStorage*>(this)->scratchFor(dim);
            dbm_read_encoded(out, handle);
            return out;
        }
        // A stride of 100, set by dimension 10, also serves dimension 8, which uses 64 entries of
        // a slot. Dimension 12 raises it to 144; all slots move, so the handles have to be reset
        // along with the matrices.
        if (stride < dim * dim)
        {
            // The first zone, or a larger dimension: room for it in every slot.
            stride = dim * dim;
            matrices.assign(size_t(cacheSlots) * stride, 0);
            handles.assign(cacheSlots, nullptr);
        }
        const uint32_t k = slotOf(handle);
        encbound_t* slot = matrices.data() + size_t(k) * stride;
        if (handles[k] != handle)
        {
            dbm_read_encoded(slot, handle);
            handles[k] = handle;
        }
        return slot;
    }

    void MinDBMStorage::decodeZone(encbound_t* out, zone_handle_t handle) const
    {
        if (handle == nullptr)
        {
            out[0] = DBM_LEQ_ZERO;
            return;
        }
        checkLive(handle);
        const uint32_t dim = dbm_encoded_dimension(handle);
        copyMatrix(reinterpret_cast<uint32_t*>(out),
                   reinterpret_cast<const uint32_t*>(decoded(handle, dim)), dim * dim);
    }

    // Spares the copy that decodeZone makes: room is filled only for a null handle, and otherwise
    // the result points into the storage's own memory. Use it before the next call that may decode
    // a zone.
    const encbound_t* MinDBMStorage::readZone(encbound_t* room, zone_handle_t handle) const
    {
        if (handle == nullptr)
        {
            room[0] = DBM_LEQ_ZERO;
            return room;
        }
        checkLive(handle);
        return decoded(handle, dbm_encoded_dimension(handle));
    }

    dbm::relation_t MinDBMStorage::relation(const encbound_t* matrix, uint32_t dim,
                                            zone_handle_t handle)
    {
        // Null handles and plain inclusion need no decoded matrix here, so the base class answers
        // them.
        if (handle == nullptr || !isExact())
        {
            return DBMStorage::relation(matrix, dim, handle);
        }
        checkLive(handle);
        bool decided = false;
        // The stored constraints alone often need no full matrix; it is decoded only when they
        // leave the relation open.
        const dbm::relation_t r = dbm_relation_with_encoded_constraints(matrix, dim, handle, &decided);
        return decided ? r : dbm_relation(matrix, decoded(handle, dim), dim);
    }

    // Without this step a new zone stored at the same address would hit the old cache entry and be
    // read as the freed zone. The use count has to be checked before the base class frees the
    // node. The handle list is empty until the first cached decode, hence the test before indexing
    // it.
    void MinDBMStorage::releaseZone(zone_handle_t handle)
    {
        // The last use frees the node, whose words may come back as another zone.
        if (handle != nullptr && useCount(handle) == 1 && !handles.empty())
        {
            const uint32_t k = slotOf(handle);
            if (handles[k] == handle)
            {
                handles[k] = nullptr;
            }
        }
        DBMStorage::releaseZone(handle);
    }

    // Later zones may get the same addresses, so no cached handle may outlive the clearing. The
    // matrices' room is kept for reuse.
    void MinDBMStorage::clearZones()
    {
        std::fill(handles.begin(), handles.end(), nullptr);
        DBMStorage::clearZones();
    }

    AbstractZoneStorage::Node* MinDBMStorage::makeNode(const encbound_t* matrix, uint32_t dim)
    {
        const uint32_t words = dbm_graph_words(dim);
        // The buffer only grows and is kept between calls, so storing zones of the same dimension
        // does not resize it again.
        if (graph.size() < words)
        {
            graph.resize(words);
        }
        // The marks must belong to this very matrix, so they are made anew right before the writer
        // picks the constraints by them.
        uint32_t constraints = dbm_mark_minimal_graph(matrix, dim, graph.data());
        uint32_t* block = dbm_write_encoded_with_graph(
            matrix, dim, graph.data(), &constraints, sixteenBit, allocator.getPointer(),
            &allocateNode, &freeNode, headerWords);
        return reinterpret_cast<Node*>(block);
    }

    // ----------------------------------------------------------------------
    // Factory

    ZoneStorage* createZoneStorage(base::DataAllocator* allocator, int shift, int kind)
    {
        // Clamped while still an int, so that narrowing to int32_t cannot change the value: 40
        // becomes 31 and -9 becomes -4.
        const int32_t s = shift < -4 ? -4 : shift > 31 ? 31 : int32_t(shift);
        // The caller owns the new storage. Kinds 2 and 4 ask for 16-bit encodings, and a kind
        // without a case of its own, such as 1, gets the packed matrix without them.
        switch (kind)
        {
        case 0:
            return new SimpleDBMStorage(allocator, s);
        case 2:
            return new DBMStorage(allocator, s, true);
        case 3:
            return new MinDBMStorage(allocator, s, false);
        case 4:
            return new MinDBMStorage(allocator, s, true);
        default:
            return new DBMStorage(allocator, s, false);
        }
    }

    const char* zoneStorageName(int kind)
    {
        // The cases must stay in step with createZoneStorage, including the default. The names are
        // string literals, which the caller must not free.
        switch (kind)
        {
        case 0:
            return "Simple DBM copy";
        case 2:
            return "DBM copy on int16 without diagonal";
        case 3:
            return "DBM minimal graph reduction";
        case 4:
            return "DBM minimal graph reduction on int16";
        default:
            return "DBM copy without diagonal";
        }
    }
}
