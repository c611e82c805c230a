// Counted matrix records, their per-dimension free lists and the
// process-wide hash-consing table.
//
// Every matrix held by a handle (dbm::dbmref_t) or a federation lives in a
// dbm::dbmrecord_t.  Records are recycled per dimension and never go back to
// the heap while the program runs.  Long-lived matrices are interned: equal
// matrices then share one record found through the table.
//
// Owners release a reference by decrementing refCount and calling
// dbm_deallocate when it reaches 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zones/constraints.h"

namespace dbm {

/// Bits of dbmrecord_t::info.
constexpr uint32_t DBM_INFO_DIM_MASK = 0x7fff;      // dimension n
constexpr uint32_t DBM_INFO_HASH_MASK = 0x7fff8000; // bits 15..30 of the hash
constexpr uint32_t DBM_INFO_INTERNED = 0x80000000;  // in the table

/// A counted record holding one n*n raw matrix right after its header.
/// `next` must stay the first field: a bucket slot and a record's `next`
/// are treated alike as "the location that points to the next record".
struct dbmrecord_t
{
    dbmrecord_t* next;       ///< hash chain or free-list successor
    dbmrecord_t** backLink;  ///< while interned: the pointer to this record
    uint32_t info;           ///< dimension, hash bits, in-table bit
    uint32_t refCount;       ///< number of owners

    uint32_t getDimension() const { return info & DBM_INFO_DIM_MASK; }
    bool isInterned() const { return (info & DBM_INFO_INTERNED) != 0; }

    /// The matrix follows the header in the same block.
    encbound_t* getMatrix() { return reinterpret_cast<encbound_t*>(this + 1); }
    const encbound_t* getMatrix() const
    {
        return reinterpret_cast<const encbound_t*>(this + 1);
    }
};

static_assert(sizeof(dbmrecord_t) % alignof(encbound_t) == 0,
              "the matrix must be aligned right after the header");

/// The process-wide interning table.
struct dbminterntable_t
{
    uint32_t count;         ///< records in the table
    uint32_t mask;          ///< buckets - 1 (a power of two minus one)
    bool canGrow;           ///< cleared once the table has 2^26 buckets
    dbmrecord_t** buckets;  ///< chain heads
};

} // namespace dbm

/// A record of dimension n: the head of free list n when there is one, else
/// a new block.  info, refCount and the matrix are not initialised.
dbm::dbmrecord_t* dbm_allocate(uint32_t n);

/// A record from dbm_allocate with info = n (not interned, hash bits 0) and
/// refCount = 1, ready to be filled by its single owner.
dbm::dbmrecord_t* dbm_allocate_owned(uint32_t n);

/// Pushes the record on the free list of its dimension.  It must not be in
/// the table.
void dbm_recycle(dbm::dbmrecord_t* record);

/// For a record whose refCount has just dropped to 0: unlinks it from the
/// table when it is interned, then recycles it.
void dbm_deallocate(dbm::dbmrecord_t* record);

/// Takes a record that its single owner is about to write out of the table
/// (nothing when it is not interned).
void dbm_unintern(dbm::dbmrecord_t* record);

/// Makes the handle word *word (which designates a record) designate the
/// table's record for its matrix: either the record itself, now interned, or
/// an equal interned record, in which case the handle's reference moves there.
void dbm_intern(uintptr_t* word);

/// Drops one reference to a record (dbm_deallocate at 0).
inline void dbm_release(dbm::dbmrecord_t* record)
{
    if (--record->refCount == 0)
        dbm_deallocate(record);
}

/// Releases every record on every free list and empties the lists.
void dbm_release_free_lists();

/// The shared unit matrix (dimension 1, holding DBM_LEQ_ZERO).  The library
/// keeps one reference for the whole run; callers that keep it add their own.
dbm::dbmrecord_t* dbm_unit_record();

/// The interning table, created on first use (for tests and statistics).
const dbm::dbminterntable_t& dbm_intern_table();

/// Length of the free-list array and the head of list n (null when n is out
/// of range or the list is empty); for tests and statistics.
uint32_t dbm_free_lists_length();
const dbm::dbmrecord_t* dbm_free_list_head(uint32_t n);

/// Number of records handed out by dbm_allocate since start-up, and the
/// number of those that came from the heap rather than from a free list.
uint64_t dbm_allocation_count();
uint64_t dbm_heap_allocation_count();

/// Copies n words with one bulk memory copy.
void dbm_copy_words_bulk(uint32_t* dst, const uint32_t* src, size_t n);

/// Doubles a chained table whose nodes begin with `next`, `backLink` and an
/// info word.  Every node moves from old bucket i to bucket i or i + m
/// (m the old bucket count), chosen by the bit of value m of its info word,
/// so that bit must be the bit of its hash that picked the bucket.
template <typename Node>
void dbm_grow_hash_table(Node*** buckets, uint32_t* mask)
{
    const uint32_t m = *mask + 1;
    Node** oldTable = *buckets;
    Node** newTable = new Node*[2 * size_t(m)]();
    for (uint32_t i = 0; i < m; ++i) {
        Node* node = oldTable[i];
        while (node != nullptr) {
            Node* following = node->next;
            Node** slot = &newTable[i + (node->info & m)];
            node->next = *slot;
            if (*slot != nullptr)
                (*slot)->backLink = &node->next;
            node->backLink = slot;
            *slot = node;
            node = following;
        }
    }
    delete[] oldTable;
    *buckets = newTable;
    *mask = 2 * m - 1;
}
