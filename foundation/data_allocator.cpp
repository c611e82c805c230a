/*
 * Serves blocks of words from fixed-size pools: allocate reuses a freed block of the same size,
 * else advances the bump pointer in the newest pool, else opens another pool. Freed blocks are
 * chained through their own first words on lists indexed by the requested size, so deallocate must
 * be given the size that was allocated. Pools are linked newest first, numbered in poolStarts and
 * sorted in poolsByAddress for referenceOf; newPool and reset keep the three in step.
 */
#include "foundation/data_allocator.h"

#include "foundation/file_stream_buffer.h"

#include <cassert>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace base
{
    uint32_t* heapAllocate(uint32_t words, void*)
    {
        return new uint32_t[words];
    }

    void heapFree(void* block, uint32_t, void*)
    {
        delete[] static_cast<uint32_t*>(block);
    }

    // Has no state, so the context is null and both functions ignore it; the block size is not
    // needed by delete[] either.
    allocator_t heapAllocator = {nullptr, heapAllocate, heapFree};

    namespace
    {
        const size_t initialTableSize = 145;

        // Words a free block needs to hold its link, and the words of one
        // pointer-aligned unit: every block takes whole units, so blocks stay
        // aligned after neighbours of any size (the pool data area is).
        const uint32_t linkWords = (sizeof(void*) + sizeof(uint32_t) - 1) / sizeof(uint32_t);
        const uint32_t unitWords = DataAllocator::unitWords;
        static_assert(linkWords % unitWords == 0, "a link fills whole units");

        // Links go through memcpy: a block's words are not pointer objects.
        inline uint32_t* getLink(const uint32_t* block)
        {
            uint32_t* next;
            std::memcpy(&next, block, sizeof(next));
            return next;
        }

        inline void setLink(uint32_t* block, uint32_t* next)
        {
            std::memcpy(block, &next, sizeof(next));
        }
    }

    // The link sits in front of the data, so a block of one pool can never end where the data of
    // another begins. deallocate relies on this when it compares a block's end with bump.
    struct DataAllocator::Pool
    {
        Pool* previous;
        alignas(std::max_align_t) uint32_t data[poolWords];
    };

    DataAllocator::DataAllocator()
        : freeLists(new uint32_t*[initialTableSize]()),
          tableSize(initialTableSize),
          pools(nullptr),
          bump(nullptr),
          poolEnd(nullptr)
    {
        try
        {
            newPool();
        }
        catch (...)
        {
            // The destructor does not run when a constructor throws, so the table has to be freed
            // here.
            delete[] freeLists;
            throw;
        }
    }

    DataAllocator::~DataAllocator()
    {
        while (pools != nullptr)
        {
            Pool* previous = pools->previous;
            std::free(pools);
            pools = previous;
        }
        delete[] freeLists;
    }

    // With units and links of two words, 1 word takes 2 and 3 words take 4. The minimum leaves
    // room for the link once the block is freed.
    size_t DataAllocator::footprint(uint32_t n)
    {
        const size_t rounded = (size_t(n) + unitWords - 1) / unitWords * unitWords;
        return rounded < linkWords ? linkWords : rounded;
    }

    void DataAllocator::newPool()
    {
        Pool* pool = static_cast<Pool*>(std::malloc(sizeof(Pool)));
        if (pool == nullptr)
        {
            throw std::bad_alloc();
        }
        try
        {
            poolStarts.push_back(pool->data);
            // The pair orders by address first and carries the pool's number, its index in
            // poolStarts.
            const std::pair<uintptr_t, uint32_t> named(reinterpret_cast<uintptr_t>(pool->data),
                                                       uint32_t(poolStarts.size() - 1));
            // malloc returns pools in no particular address order, so the new one is inserted at
            // its sorted place.
            poolsByAddress.insert(std::upper_bound(poolsByAddress.begin(), poolsByAddress.end(), named), named);
        }
        catch (...)
        {
            // Unequal sizes mean that push_back succeeded and the insertion threw, so the entry is
            // taken back. The pool is not yet linked and can simply be freed.
            if (poolStarts.size() > poolsByAddress.size())
            {
                poolStarts.pop_back();
            }
            std::free(pool);
            throw;
        }
        pool->previous = pools;
        pools = pool;
        bump = pool->data;
        poolEnd = pool->data + poolWords;
    }

    void DataAllocator::growTable(size_t entries)
    {
        // Allocated before the old table is touched, so a throw leaves the lists intact. The added
        // entries start out null.
        uint32_t** grown = new uint32_t*[entries]();
        std::memcpy(grown, freeLists, tableSize * sizeof(uint32_t*));
        delete[] freeLists;
        freeLists = grown;
        tableSize = entries;
    }

    void DataAllocator::pushFree(uint32_t* block, uint32_t n)
    {
        if (n >= tableSize)
        {
            // The few extra entries spare a new table for slightly larger sizes: a block of 200
            // words gives 208 entries.
            growTable(size_t(n) + 8);
        }
        setLink(block, freeLists[n]);
        freeLists[n] = block;
    }

    uint32_t* DataAllocator::allocate(uint32_t n)
    {
        if (n == 0)
        {
            return nullptr;
        }
        // A block never spans pools, so this is the largest size that can be served.
        if (n > poolWords)
        {
            throw std::length_error("DataAllocator: block larger than a pool");
        }
        // The list is chosen by n itself, not by its footprint: a freed block of 3 words serves
        // requests for 3, not for 4. A size beyond the table has never been freed.
        if (n < tableSize && freeLists[n] != nullptr)
        {
            uint32_t* block = freeLists[n];
            freeLists[n] = getLink(block);
            return block;
        }
        const size_t words = footprint(n);
        if (size_t(poolEnd - bump) >= words)
        {
            uint32_t* block = bump;
            bump += words;
            return block;
        }
        // The rest of the pool, whole units like every block, is kept as a
        // free block of its size when it can hold a link.
        const uint32_t tail = uint32_t(poolEnd - bump);
        if (tail >= linkWords)
        {
            pushFree(bump, tail);
        }
        // The tail now belongs to a free list. If newPool throws, bump must not still point at it,
        // or a later call would hand out the same words twice.
        bump = poolEnd;
        newPool();
        uint32_t* block = bump;
        bump += words;
        return block;
    }

    void DataAllocator::deallocate(void* ptr, uint32_t n)
    {
        if (n == 0)
        {
            return;
        }
        assert(ptr != nullptr && n <= poolWords);
        uint32_t* block = static_cast<uint32_t*>(ptr);
        // Only the very last bumped block is taken back into the pool; free
        // blocks that come to border the bump pointer stay on their lists.
        if (block + footprint(n) == bump)
        {
            bump = block;
            return;
        }
        pushFree(block, n);
    }

    // Keeps the newest pool and frees the rest, which invalidates all blocks and references handed
    // out before. The constructor guarantees that there is a pool to keep.
    void DataAllocator::reset()
    {
        Pool* older = pools->previous;
        while (older != nullptr)
        {
            Pool* previous = older->previous;
            std::free(older);
            older = previous;
        }
        pools->previous = nullptr;
        // The remaining pool gets number 0, whatever its number was before.
        poolStarts.assign(1, pools->data);
        poolsByAddress.assign(1, std::make_pair(reinterpret_cast<uintptr_t>(pools->data), uint32_t(0)));
        bump = pools->data;
        poolEnd = pools->data + poolWords;
        // The links may lead into freed pools or into words that will be handed out again. The
        // table keeps its size.
        std::fill(freeLists, freeLists + tableSize, nullptr);
    }

    // Walks the pools and then the free list of n, so its cost grows with both. The size must be
    // the one allocated, since a freed block is looked for on that list alone.
    bool DataAllocator::isAllocated(const void* ptr, uint32_t n) const
    {
        const uint32_t* block = static_cast<const uint32_t*>(ptr);
        const size_t words = footprint(n);
        bool inPool = false;
        for (const Pool* pool = pools; pool != nullptr && !inPool; pool = pool->previous)
        {
            // Older pools count as used to their end; an unused tail there was put on a free list
            // when the pool was left.
            const uint32_t* usedEnd = pool == pools ? bump : pool->data + poolWords;
            // Compare addresses as integers: the block may belong to no pool.
            const uintptr_t start = reinterpret_cast<uintptr_t>(pool->data);
            const uintptr_t address = reinterpret_cast<uintptr_t>(block);
            inPool = address >= start &&
                     address + words * sizeof(uint32_t) <= reinterpret_cast<uintptr_t>(usedEnd);
        }
        if (!inPool)
        {
            return false;
        }
        if (n < tableSize)
        {
            for (const uint32_t* free = freeLists[n]; free != nullptr; free = getLink(free))
            {
                if (free == block)
                {
                    return false;
                }
            }
        }
        return true;
    }

    uint32_t DataAllocator::referenceOf(const void* ptr) const
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
        // Most blocks named are new ones, from the newest pool.
        const uintptr_t newest = reinterpret_cast<uintptr_t>(poolStarts.back());
        // An address below the pool wraps round to a huge unsigned difference, so one comparison
        // checks both ends of the range.
        if (address - newest < uintptr_t(poolWords) * sizeof(uint32_t) &&
            poolStarts.size() < (1u << (32 - offsetBits)))
        {
            // The pool number goes above offsetBits and the offset, counted in units, below. With
            // two-word units, a block 12 words into pool 3 gives 3 << offsetBits | 6.
            return uint32_t(poolStarts.size() - 1) << offsetBits |
                   uint32_t((address - newest) / sizeof(uint32_t) / unitWords);
        }
        // The last pool starting at or below the block holds it.
        auto it = std::upper_bound(poolsByAddress.begin(), poolsByAddress.end(),
                                   std::make_pair(address, uint32_t(0xffffffffu)));
        assert(it != poolsByAddress.begin() && "the block is not from this allocator");
        --it;
        const uintptr_t words = (address - it->first) / sizeof(uint32_t);
        assert(words < poolWords && "the block is not from this allocator");
        const uint32_t number = it->second;
        // The same limit as in the newest-pool test above, so both paths agree on which pools can
        // be named.
        if (number >= (1u << (32 - offsetBits)) - 1)
        {
            return noReference;
        }
        return number << offsetBits | uint32_t(words / unitWords);
    }

    std::ostream& DataAllocator::printStatistics(std::ostream& out) const
    {
        uint64_t poolCount = 0;
        for (const Pool* pool = pools; pool != nullptr; pool = pool->previous)
        {
            ++poolCount;
        }
        uint64_t freeWords = 0;
        for (size_t k = 0; k < tableSize; ++k)
        {
            for (const uint32_t* free = freeLists[k]; free != nullptr; free = getLink(free))
            {
                // The list index is the size of its blocks in words, so nothing about sizes needs
                // to be stored in them.
                freeWords += k;
            }
        }
        const uint64_t poolBytes = uint64_t(poolWords) * sizeof(uint32_t);
        const uint64_t available = uint64_t(poolEnd - bump) * sizeof(uint32_t);
        const uint64_t total = poolCount * poolBytes;

        out << "DataAllocator stats: " << poolCount << " pools allocated\n";
        printSizeLine(out, "Total memory             ", total);
        // What is neither ahead of the bump pointer nor on a free list counts as allocated; the
        // factor 4 turns words into bytes.
        printSizeLine(out, "Memory allocated         ", total - available - 4 * freeWords);
        printSizeLine(out, "Available in current pool", available);
        printSizeLine(out, "Deallocated available    ", 4 * freeWords);
        out << "Details of deallocated memory:";
        for (size_t k = 0; k < tableSize; ++k)
        {
            uint64_t words = 0;
            for (const uint32_t* free = freeLists[k]; free != nullptr; free = getLink(free))
            {
                words += k;
            }
            if (words > 0)
            {
                out << " [" << k << "]=";
                printSize(out, 4 * words);
            }
        }
        return out << "\n";
    }

    void DataAllocator::printStatistics(FILE* file) const
    {
        io::printToFile(file, [this](std::ostream& out) { printStatistics(out); });
    }

    // Has the same signature as heapAllocate, so it can serve in an allocator_t whose context is
    // the DataAllocator; freeFunction is its counterpart.
    uint32_t* DataAllocator::allocFunction(uint32_t words, void* context)
    {
        return static_cast<DataAllocator*>(context)->allocate(words);
    }

    void DataAllocator::freeFunction(void* block, uint32_t words, void* context)
    {
        static_cast<DataAllocator*>(context)->deallocate(block, words);
    }
}
