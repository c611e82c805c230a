/*
 * Hands out reference-counted matrix records, recycles them through one free list per dimension
 * and hash-conses equal matrices in a chained table. A record is allocated, filled by its owner,
 * perhaps interned, and returns through dbm_deallocate, which unlinks it from the table before it
 * joins a free list. The next field serves both the hash chain and the free list, so a record can
 * be in only one of them at a time. This state sits in one RecordUnit reached through unit(), and
 * its counters, lists and chains are updated without a lock, so calls must not overlap.
 */
#include "zones/dbm_record.h"

#include <cstring>
#include <new>

#include "foundation/hash.h"

using dbm::dbmrecord_t;

namespace {

// With 0x8000 buckets the mask covers hash bits 0 to 14. The first doubling then chooses by bit
// 15, the lowest hash bit that the info word keeps.
constexpr uint32_t INITIAL_BUCKETS = 0x8000;
constexpr uint32_t INITIAL_FREE_LISTS = 16;
constexpr uint32_t LAST_GROWING_MASK = 0x3ffffff; // 2^26 buckets

// Everything the record unit keeps for the whole run.  It is made on first
// use and never destroyed: a handle with static storage may still release
// its record after main returns, and the fatal-error exit must not meet
// freed memory either.
struct RecordUnit
{
    dbm::dbminterntable_t table;
    dbmrecord_t** freeLists;
    uint32_t freeListsLength;
    dbmrecord_t* unitMatrix;
    uint64_t allocations;
    uint64_t heapAllocations;
};

RecordUnit* createUnit();

inline RecordUnit& unit()
{
    static RecordUnit* const theUnit = createUnit();
    return *theUnit;
}

size_t recordBytes(uint32_t n)
{
    return sizeof(dbmrecord_t) + size_t(n) * n * sizeof(dbm::encbound_t);
}

dbmrecord_t* allocateIn(RecordUnit& u, uint32_t n)
{
    ++u.allocations;
    if (n < u.freeListsLength && u.freeLists[n] != nullptr) {
        dbmrecord_t* record = u.freeLists[n];
        u.freeLists[n] = record->next;
        return record;
    }
    ++u.heapAllocations;
    return static_cast<dbmrecord_t*>(::operator new(recordBytes(n)));
}

// Files the record under the dimension in its info word, which must therefore be set even if the
// matrix was never filled.
void recycleIn(RecordUnit& u, dbmrecord_t* record)
{
    const uint32_t n = record->getDimension();
    if (n >= u.freeListsLength) {
        // A first record of dimension 20 makes 28 lists, so dimensions 21 to 27 need no further
        // growth. The value-initialised array leaves the slots beyond the copied ones null.
        const uint32_t length = n + 8;
        dbmrecord_t** lists = new dbmrecord_t*[length]();
        std::memcpy(lists, u.freeLists, u.freeListsLength * sizeof(dbmrecord_t*));
        delete[] u.freeLists;
        u.freeLists = lists;
        u.freeListsLength = length;
    }
    record->next = u.freeLists[n];
    u.freeLists[n] = record;
}

// Works through backLink alone, so it needs neither the hash nor a walk along the chain.
void unlink(RecordUnit& u, dbmrecord_t* record)
{
    *record->backLink = record->next;
    if (record->next != nullptr)
        record->next->backLink = record->backLink;
    --u.table.count;
}

void internIn(RecordUnit& u, uintptr_t* word)
{
    dbmrecord_t* record = reinterpret_cast<dbmrecord_t*>(*word);
    if (record->isInterned())
        return;

    const uint32_t n = record->getDimension();
    const size_t words = size_t(n) * n;
    const uint32_t* matrix = reinterpret_cast<const uint32_t*>(record->getMatrix());
    const uint32_t hash = jenkinsHash(matrix, words, 0);
    // The in-table bit is set before the search so that one comparison of info words covers
    // dimension, hash bits and flag. It is taken back when an equal record is found.
    record->info = (record->info & dbm::DBM_INFO_DIM_MASK) | dbm::DBM_INFO_INTERNED |
                   (hash & dbm::DBM_INFO_HASH_MASK);

    dbm::dbminterntable_t& table = u.table;
    dbmrecord_t** bucket = &table.buckets[hash & table.mask];
    for (dbmrecord_t* q = *bucket; q != nullptr; q = q->next) {
        // The info word (dimension, hash bits, in-table bit) filters the
        // chain before any matrix is compared.
        if (q->info != record->info ||
            !equalWords(reinterpret_cast<const uint32_t*>(q->getMatrix()), matrix, words))
            continue;
        ++q->refCount;
        *word = reinterpret_cast<uintptr_t>(q);
        record->info &= ~dbm::DBM_INFO_INTERNED;
        // Other owners may still hold this record; it then lives on outside the table.
        if (--record->refCount == 0)
            recycleIn(u, record);
        return;
    }

    record->next = *bucket;
    if (*bucket != nullptr)
        (*bucket)->backLink = &record->next;
    record->backLink = bucket;
    *bucket = record;
    // Growth comes after linking because it moves each node, this one included, and frees the
    // array that bucket points into. The first doubling happens at count 32768, one above the mask
    // 32767.
    if (++table.count > table.mask && table.canGrow) {
        dbm_grow_hash_table(&table.buckets, &table.mask);
        table.canGrow = table.mask < LAST_GROWING_MASK;
    }
}

RecordUnit* createUnit()
{
    RecordUnit* u = new RecordUnit();
    u->table.count = 0;
    u->table.mask = INITIAL_BUCKETS - 1;
    u->table.canGrow = true;
    u->table.buckets = new dbmrecord_t*[INITIAL_BUCKETS]();
    u->freeLists = new dbmrecord_t*[INITIAL_FREE_LISTS]();
    u->freeListsLength = INITIAL_FREE_LISTS;

    // Goes through allocateIn() and internIn() because unit() is still initialising its static
    // here and must not be entered again.
    dbmrecord_t* one = allocateIn(*u, 1);
    one->info = 1;
    one->refCount = 1;
    one->getMatrix()[0] = DBM_LEQ_ZERO;
    uintptr_t word = reinterpret_cast<uintptr_t>(one);
    internIn(*u, &word);
    u->unitMatrix = reinterpret_cast<dbmrecord_t*>(word);
    return u;
}

} // namespace

dbmrecord_t* dbm_allocate(uint32_t n)
{
    return allocateIn(unit(), n);
}

dbmrecord_t* dbm_allocate_owned(uint32_t n)
{
    dbmrecord_t* record = allocateIn(unit(), n);
    record->info = n;
    record->refCount = 1;
    return record;
}

void dbm_recycle(dbmrecord_t* record)
{
    recycleIn(unit(), record);
}

void dbm_deallocate(dbmrecord_t* record)
{
    RecordUnit& u = unit();
    // Unlinking must come first, as recycling overwrites the next pointer that it reads.
    if (record->isInterned())
        unlink(u, record);
    recycleIn(u, record);
}

void dbm_unintern(dbmrecord_t* record)
{
    if (!record->isInterned())
        return;
    unlink(unit(), record);
    // The old hash bits stay in info; internIn() masks them out and computes them afresh.
    record->info &= ~dbm::DBM_INFO_INTERNED;
}

void dbm_intern(uintptr_t* word)
{
    internIn(unit(), word);
}

// Interned records and those still owned are on no list and survive. The array keeps its length,
// so recycling can go on afterwards.
void dbm_release_free_lists()
{
    RecordUnit& u = unit();
    for (uint32_t n = 0; n < u.freeListsLength; ++n) {
        dbmrecord_t* record = u.freeLists[n];
        while (record != nullptr) {
            dbmrecord_t* following = record->next;
            ::operator delete(record);
            record = following;
        }
        u.freeLists[n] = nullptr;
    }
}

dbmrecord_t* dbm_unit_record()
{
    return unit().unitMatrix;
}

const dbm::dbminterntable_t& dbm_intern_table()
{
    return unit().table;
}

uint32_t dbm_free_lists_length()
{
    return unit().freeListsLength;
}

const dbmrecord_t* dbm_free_list_head(uint32_t n)
{
    const RecordUnit& u = unit();
    return n < u.freeListsLength ? u.freeLists[n] : nullptr;
}

uint64_t dbm_allocation_count()
{
    return unit().allocations;
}

uint64_t dbm_heap_allocation_count()
{
    return unit().heapAllocations;
}

// The two ranges must not overlap, as memcpy requires; n counts words, not bytes.
void dbm_copy_words_bulk(uint32_t* dst, const uint32_t* src, size_t n)
{
    std::memcpy(dst, src, n * sizeof(uint32_t));
}
