/*
 * Exercises the reference-counted matrix records beneath the zone handles, with the intern table,
 * free lists and unit record they share. dbm_intern takes the address of a handle word and may
 * redirect it to an equal record already in the table, moving one reference, so each handle still
 * owes its own release afterwards. Table and lists outlive a single test, so counters are compared
 * with values read beforehand. The last test runs the bucket-growing routine on nodes of its own.
 */
#include "zones/dbm_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "zones/tests/zone_samples.h"

namespace {

using dbm::dbmrecord_t;

// A private record holding m (dimension n).
dbmrecord_t* makeRecord(const samples::matrix_t& m, uint32_t n)
{
    dbmrecord_t* r = dbm_allocate_owned(n);
    std::copy(m.begin(), m.end(), r->getMatrix());
    return r;
}

uintptr_t wordOf(dbmrecord_t* r)
{
    return reinterpret_cast<uintptr_t>(r);
}

dbmrecord_t* recordOf(uintptr_t w)
{
    return reinterpret_cast<dbmrecord_t*>(w);
}

// A matrix of dimension 3 that no other test interns: x1 <= k.
samples::matrix_t distinct(int k)
{
    samples::matrix_t m = samples::unconstrained(3);
    // Entry 3 is row 1, column 0 of the 3x3 matrix, and an encoded "<= k" is 2k + 1: k = 5 stores
    // 11. Different k thus give different matrices.
    m[3] = 2 * k + 1;
    samples::close(m, 3);
    return m;
}

TEST(DbmRecordTest, InterningEqualMatricesSharesOneRecord)
{
    const samples::matrix_t m = distinct(1000001);
    uintptr_t a = wordOf(makeRecord(m, 3));
    dbmrecord_t* second = makeRecord(m, 3);
    uintptr_t b = wordOf(second);
    const uint32_t before = dbm_intern_table().count;

    dbm_intern(&a);
    EXPECT_TRUE(recordOf(a)->isInterned());
    EXPECT_EQ(before + 1, dbm_intern_table().count);
    dbm_intern(&b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(2u, recordOf(a)->refCount);
    EXPECT_EQ(before + 1, dbm_intern_table().count);
    // The second record went back to its free list.
    EXPECT_EQ(second, dbm_free_list_head(3));

    // Interning again changes nothing.
    dbm_intern(&a);
    EXPECT_EQ(2u, recordOf(a)->refCount);

    // a and b are the same word now, but each stands for one of the two references; the second
    // release takes the record out of the table.
    dbm_release(recordOf(a));
    dbm_release(recordOf(b));
    EXPECT_EQ(before, dbm_intern_table().count);
}

TEST(DbmRecordTest, InterningASharedRecordMovesOnlyThatHandle)
{
    const samples::matrix_t m = distinct(1000002);
    uintptr_t stored = wordOf(makeRecord(m, 3));
    dbm_intern(&stored);

    dbmrecord_t* shared = makeRecord(m, 3);
    shared->refCount = 2; // a second owner holds it too
    uintptr_t moving = wordOf(shared);
    dbm_intern(&moving);

    EXPECT_EQ(stored, moving);
    EXPECT_EQ(2u, recordOf(stored)->refCount);
    // Only the moving handle's reference leaves, 2 - 1 = 1, so the record must survive for its
    // other owner.
    EXPECT_EQ(1u, shared->refCount);
    EXPECT_FALSE(shared->isInterned());
    EXPECT_EQ(3u, shared->getDimension());

    dbm_release(shared);
    dbm_release(recordOf(stored));
    dbm_release(recordOf(moving));
}

TEST(DbmRecordTest, InfoKeepsDimensionAndHashBits)
{
    const samples::matrix_t m = distinct(1000003);
    uintptr_t w = wordOf(makeRecord(m, 3));
    dbm_intern(&w);
    const uint32_t info = recordOf(w)->info;
    EXPECT_EQ(3u, info & dbm::DBM_INFO_DIM_MASK);
    EXPECT_NE(0u, info & dbm::DBM_INFO_INTERNED);

    dbm_unintern(recordOf(w));
    EXPECT_FALSE(recordOf(w)->isInterned());
    EXPECT_EQ(3u, recordOf(w)->getDimension());
    dbm_unintern(recordOf(w)); // not in the table: nothing
    dbm_release(recordOf(w));
}

TEST(DbmRecordTest, FreeListsRecycleByDimensionAndGrow)
{
    // A dimension never used before comes from the heap.
    const uint64_t heap = dbm_heap_allocation_count();
    dbmrecord_t* big = dbm_allocate_owned(40);
    EXPECT_EQ(heap + 1, dbm_heap_allocation_count());

    // Read before recycling, which extends the list array when index 40 lies outside it; the check
    // below applies only in that case.
    const uint32_t length = dbm_free_lists_length();
    dbm_recycle(big);
    if (length <= 40) {
        EXPECT_EQ(48u, dbm_free_lists_length());
    }
    EXPECT_EQ(big, dbm_free_list_head(40));

    // The next record of that dimension is the recycled one.
    EXPECT_EQ(big, dbm_allocate(40));
    EXPECT_EQ(heap + 1, dbm_heap_allocation_count());
    // dbm_recycle gets no dimension argument, so the record must carry it in info before it goes
    // back on a list.
    big->info = 40;
    dbm_recycle(big);

    dbm_release_free_lists();
    EXPECT_EQ(nullptr, dbm_free_list_head(40));
}

TEST(DbmRecordTest, UnitMatrixIsSharedAndInterned)
{
    dbmrecord_t* unit = dbm_unit_record();
    EXPECT_EQ(1u, unit->getDimension());
    EXPECT_TRUE(unit->isInterned());
    EXPECT_EQ(DBM_LEQ_ZERO, unit->getMatrix()[0]);

    // A fresh unit matrix interns onto the shared one.
    uintptr_t w = wordOf(makeRecord(samples::matrix_t{DBM_LEQ_ZERO}, 1));
    const uint32_t refs = unit->refCount;
    dbm_intern(&w);
    EXPECT_EQ(unit, recordOf(w));
    EXPECT_EQ(refs + 1, unit->refCount);
    dbm_release(unit);
}

TEST(DbmRecordTest, TableDoublesWhenCountExceedsMask)
{
    std::vector<uintptr_t> words;
    int k = 0;
    while (dbm_intern_table().count < 0x7fff) {
        words.push_back(wordOf(makeRecord(distinct(k++), 3)));
        // The address is taken afresh each pass, since push_back may move the elements; dbm_intern
        // writes the shared record back through it.
        dbm_intern(&words.back());
    }
    // The mask is the bucket count minus one: 0x7fff means 32768 buckets. One more record makes
    // the count 0x8000, above the mask, and the mask becomes 0xffff.
    ASSERT_EQ(0x7fffu, dbm_intern_table().mask);
    words.push_back(wordOf(makeRecord(distinct(k++), 3)));
    dbm_intern(&words.back());
    EXPECT_EQ(0x8000u, dbm_intern_table().count);
    EXPECT_EQ(0xffffu, dbm_intern_table().mask);
    EXPECT_TRUE(dbm_intern_table().canGrow);

    // Every record is still found after the move to the new buckets.
    for (int i = 0; i < k; i += 97) {
        uintptr_t again = wordOf(makeRecord(distinct(i), 3));
        dbm_intern(&again);
        EXPECT_EQ(words[size_t(i)], again) << "matrix " << i;
        dbm_release(recordOf(again));
    }
    for (uintptr_t w : words)
        dbm_release(recordOf(w));
}

// A table of another kind of node, grown by the shared routine.
struct Node
{
    Node* next;
    // Address of the pointer that leads here: the bucket slot or the preceding node's next.
    Node** backLink;
    uint32_t info;
};

TEST(DbmRecordTest, GrowHashTableKeepsEveryNodeInItsBucket)
{
    uint32_t mask = 3;
    Node** buckets = new Node*[4]();
    std::vector<Node> nodes(40);
    for (uint32_t k = 0; k < nodes.size(); ++k) {
        Node& node = nodes[k];
        // The multiplier is 1 modulo 8, so the low three bits of info equal those of k: node 5
        // sits in bucket 1 under mask 3 and belongs in bucket 5 under mask 7.
        node.info = k * 2654435761u;
        Node** slot = &buckets[node.info & mask];
        node.next = *slot;
        if (*slot)
            (*slot)->backLink = &node.next;
        node.backLink = slot;
        *slot = &node;
    }
    dbm_grow_hash_table(&buckets, &mask);
    ASSERT_EQ(7u, mask);
    size_t seen = 0;
    for (uint32_t b = 0; b <= mask; ++b) {
        Node** link = &buckets[b];
        for (Node* node = buckets[b]; node; node = node->next) {
            EXPECT_EQ(b, node->info & mask);
            EXPECT_EQ(link, node->backLink);
            link = &node->next;
            ++seen;
        }
    }
    EXPECT_EQ(nodes.size(), seen);
    delete[] buckets;
}

} // namespace
