#ifndef FOUNDATION_DATA_ALLOCATOR_H
#define FOUNDATION_DATA_ALLOCATOR_H

#include "foundation/object.h"
#include "foundation/print_size.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

namespace base
{
    /**
     * Allocation context handed to storage code: the callbacks receive
     * allocData unchanged. Released blocks carry no size: the releaser gives
     * the word count used at allocation.
     */
    struct allocator_t
    {
        void* allocData;
        uint32_t* (*allocFunction)(uint32_t words, void* context);
        void (*freeFunction)(void* block, uint32_t words, void* context);
    };

    /** A new array of words from the ordinary heap; the context is ignored. */
    uint32_t* heapAllocate(uint32_t words, void* context);

    /** Deletes an array from heapAllocate; size and context are ignored. */
    void heapFree(void* block, uint32_t words, void* context);

    /** The heap behind the allocator_t interface (no context). */
    extern allocator_t heapAllocator;

    /**
     * Pool allocator of 32-bit word blocks: bumps through large pools and
     * recycles released blocks through one LIFO free list per block size.
     * Memory returns to the system only in reset() and the destructor.
     *
     * Every block takes a whole number of pointer-sized units from its pool,
     * so each block is aligned for a pointer (storage records begin with a
     * chain link) and a free block can hold the link to the next free block.
     * The free lists are still kept per requested size: a released block of
     * n words serves only later requests of exactly n words.
     */
    class DataAllocator : public Object
    {
    public:
        /** Words in the data area of one pool; no request may exceed it. */
        static const uint32_t poolWords = 4194304;

        DataAllocator();
        ~DataAllocator() override;

        /**
         * A block of n words that stays untouched until released, reset or
         * destroyed; null for n = 0. Throws std::length_error when n exceeds
         * poolWords.
         */
        uint32_t* allocate(uint32_t n);

        /**
         * Gives back a block of n words from allocate; n = 0 does nothing. Only
         * the last block bumped returns to its pool; any other goes on list n.
         */
        void deallocate(void* block, uint32_t n);

        /** Frees all pools but the newest and forgets every block handed out. */
        void reset();

        /**
         * Whether the block lies in the used part of a pool and is not on the
         * free list of its size (a consistency check).
         */
        bool isAllocated(const void* block, uint32_t n) const;

        /** Writes the statistics report (pools, used and free memory). */
        std::ostream& printStatistics(std::ostream& out) const;

        /** printStatistics to a C file; the file is flushed. */
        void printStatistics(FILE* file) const;

        /** allocate(words) on the DataAllocator that context points to. */
        static uint32_t* allocFunction(uint32_t words, void* context);

        /** deallocate(block, words) on the DataAllocator that context points to. */
        static void freeFunction(void* block, uint32_t words, void* context);

        /** Number of entries of the free-list table (one per block size). */
        size_t getFreeListTableSize() const { return tableSize; }

        /** Words of the unit every block is a whole number of. */
        static constexpr uint32_t unitWords = alignof(void*) > sizeof(uint32_t) ? uint32_t(alignof(void*) / sizeof(uint32_t)) : 1;
        /** Bits of a reference that give the block's unit within its pool. */
        static constexpr uint32_t offsetBits = unitWords == 2 ? 21 : 22;
        /** The answer of referenceOf for a block it cannot name. */
        static constexpr uint32_t noReference = 0xffffffffu;

        /**
         * A 32-bit name of a block handed out and not yet reset: the number
         * of its pool and its unit there, or noReference in a pool past the
         * first 2^(32 - offsetBits) - 1 (tens of gigabytes).
         */
        uint32_t referenceOf(const void* block) const;

        /** The block a reference from referenceOf names. */
        uint32_t* blockOf(uint32_t reference) const
        {
            return poolStarts[reference >> offsetBits] + size_t(reference & ((1u << offsetBits) - 1)) * unitWords;
        }

    private:
        struct Pool;

        static size_t footprint(uint32_t n);
        void growTable(size_t entries);
        void pushFree(uint32_t* block, uint32_t n);
        void newPool();

        uint32_t** freeLists;   // head of the free list of blocks of k words
        size_t tableSize;
        Pool* pools;            // newest pool; each links to the previous one
        uint32_t* bump;         // first never-used word of the newest pool
        uint32_t* poolEnd;      // end of the newest pool's data area
        // The data areas of the pools by number, oldest first, and by address.
        std::vector<uint32_t*> poolStarts;
        std::vector<std::pair<uintptr_t, uint32_t>> poolsByAddress;
    };
}

#endif
