// Federation records, pools, copy on write, assignment and list primitives.
#include <gtest/gtest.h>

#include "fed_fixture.h"
#include "zones/fed.h"

using namespace fedtest;
using dbm::dbmref_t;
using dbm::fdbm_t;
using dbm::fed_t;

namespace
{
    // Three disjoint one-clock zones: A = [0,1], B = [2,3], C = [4,5].
    struct ThreeZones : ::testing::Test
    {
        Matrix a = oneClock(0, 1), b = oneClock(2, 3), c = oneClock(4, 5);
    };
}  // namespace

TEST(FedRecord, AllocateRecordGivesTheEmptyFederation)
{
    // The arguments show up as dimension 3, size 0 and a null list head, and the handle takes the
    // record over without adding a second reference.
    fed_t f(dbm::fed_t::allocateRecord(3, 0, nullptr));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(0u, f.size());
    EXPECT_EQ(3u, f.getDimension());
    EXPECT_EQ(1, f.record()->refcount);
    EXPECT_EQ(nullptr, f.head());
}

TEST_F(ThreeZones, MakeUniqueReversesTheCopyAndLeavesTheOldRecord)
{
    fed_t f = federation(2, {a, b, c});
    fed_t g = f;
    EXPECT_EQ(2, f.record()->refcount);
    const dbm::fedrecord_t* old = f.record();
    g.makeUnique();
    EXPECT_NE(old, g.record());
    EXPECT_EQ(1, f.record()->refcount);
    // The copy comes out back to front, so a test that compares list order has to know whether a
    // shared record was copied on the way.
    EXPECT_EQ((std::vector<Matrix>{c, b, a}), matrices(g));
    EXPECT_EQ((std::vector<Matrix>{a, b, c}), matrices(f));
    // The copy shares the matrices: no matrix was copied.
    EXPECT_EQ(f.head()->matrix.getWord(), g.head()->next->next->matrix.getWord());
    EXPECT_EQ(2u, refs(f.head()->matrix));
}

TEST_F(ThreeZones, ChangingACopyLeavesTheOriginal)
{
    fed_t f = federation(2, {a, b});
    fed_t g = f;
    g.setEmpty();
    EXPECT_EQ(2u, f.size());
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(2u, g.getDimension());
}

TEST(FedRecord, SetEmptyOnAnEmptySharedRecordCopiesNothing)
{
    fed_t f(4);
    fed_t g = f;
    // There is nothing to drop, so both handles stay on the one record and its count remains 2.
    g.setEmpty();
    EXPECT_EQ(f.record(), g.record());
    EXPECT_EQ(2, f.record()->refcount);
}

TEST_F(ThreeZones, SetEmptyWithDimension)
{
    fed_t f = federation(2, {a});
    fed_t shared = f;
    f.setEmptyWithDimension(5);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(5u, f.getDimension());
    EXPECT_EQ(1u, shared.size());
    shared.setEmptyWithDimension(3);  // unique now: changed in place
    EXPECT_EQ(3u, shared.getDimension());
}

TEST_F(ThreeZones, AssignDbmSharesTheMatrixAndTakesItsDimension)
{
    fed_t f = federation(2, {a, b});
    dbmref_t m(c.data(), 2);
    f.assignDbm(m);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(m.getWord(), f.head()->matrix.getWord());
    EXPECT_EQ(2u, refs(m));

    Matrix three = unconstrained(3);
    fed_t shared = f;
    dbmref_t m3(three.data(), 3);
    // f shares its dimension 2 record here, so it has to move to another record: the other handle
    // must still read dimension 2 from the old one.
    f.assignDbm(m3);
    EXPECT_EQ(3u, f.getDimension());
    EXPECT_EQ(1u, f.size());
    EXPECT_EQ(2u, shared.getDimension());
}

TEST(FedRecord, AssignDbmOfAnEmptyHandleTakesItsDimension)
{
    fed_t f = federation(2, {oneClock(0, 1)});
    f.assignDbm(dbmref_t(4));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(4u, f.getDimension());
}

TEST_F(ThreeZones, AssignMatrixMakesOnePrivateCopy)
{
    // Shared record, unique record with one matrix, unique with several.
    fed_t one = federation(2, {a});
    fed_t several = federation(2, {a, b});
    fed_t shared = one;
    // The first pass finds a record shared with `one` and moves `shared` off it. After that `one`
    // is alone with a single matrix, and `several` is alone with two.
    for (fed_t* f : {&shared, &one, &several}) {
        f->assignMatrix(c.data());
        ASSERT_EQ(1u, f->size());
        EXPECT_EQ(c, matrices(*f)[0]);
        EXPECT_EQ(1u, refs(f->head()->matrix));
        EXPECT_EQ(2u, f->getDimension());
    }
    EXPECT_NE(shared.record(), one.record());
}

TEST_F(ThreeZones, AssignMatrixFromItsOwnMatrix)
{
    fed_t f = federation(2, {a});
    // The source lies inside the matrix being replaced, so its values must be read, or found to be
    // the same matrix, before that storage is overwritten or released.
    f.assignMatrix(f.head()->matrix.getMatrix());
    EXPECT_EQ((std::vector<Matrix>{a}), matrices(f));
}

TEST(FedRecord, SetZeroAndUnconstrainedKeepAnEqualValue)
{
    fed_t f(3);
    f.setZero();
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(Matrix(9, DBM_LEQ_ZERO), matrices(f)[0]);
    fed_t shared = f;
    const dbm::fedrecord_t* r = f.record();
    // The value is zero already, so the call must keep the shared record. A needless copy would
    // show as a new address and a count of 1 on r.
    f.setZero();
    EXPECT_EQ(r, f.record());
    EXPECT_EQ(2, r->refcount);

    // The value differs this time and `shared` still holds r, so f needs another record.
    f.setUnconstrained();
    EXPECT_NE(r, f.record());
    EXPECT_EQ(unconstrained(3), matrices(f)[0]);
    const dbm::fedrecord_t* u = f.record();
    fed_t shared2 = f;
    f.setUnconstrained();
    EXPECT_EQ(u, f.record());
}

TEST(FedRecord, SetZeroOfDimensionOne)
{
    fed_t f(1);
    // With the reference clock alone the matrix has one entry, 0 - 0 <= 0, and the federation
    // still counts as non-empty.
    f.setZero();
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(DBM_LEQ_ZERO, f.head()->matrix.getMatrix()[0]);
}

TEST_F(ThreeZones, AppendFromPutsTheShorterListFirst)
{
    fed_t three = federation(2, {a, b, c});
    fed_t one = federation(2, {c});
    three.appendFrom(one);
    // The argument has one node against three, so it goes in front. Nothing is merged on the way:
    // c now stands in the list twice. At equal length, as with x and y below, the receiver's own
    // list stays first.
    EXPECT_EQ((std::vector<Matrix>{c, a, b, c}), matrices(three));
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(2u, one.getDimension());

    fed_t x = federation(2, {a}), y = federation(2, {b});
    x.appendFrom(y);
    EXPECT_EQ((std::vector<Matrix>{a, b}), matrices(x));
    EXPECT_EQ(2u, x.size());

    fed_t empty(2);
    x.appendFrom(empty);
    EXPECT_EQ(2u, x.size());
}

TEST_F(ThreeZones, TakeNodesAndSetNodes)
{
    fed_t f = federation(2, {a, b, c});
    fed_t keep = f;
    fdbm_t* nodes[3];
    // `keep` shares the record, so f takes the nodes of a reversed copy and the array receives c,
    // b, a. It needs room for size() pointers.
    ASSERT_EQ(3u, f.takeNodes(nodes));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(3u, keep.size());  // the copy on write took nodes of a copy
    EXPECT_EQ(c, Matrix(nodes[0]->matrix.getMatrix(), nodes[0]->matrix.getMatrix() + 4));
    std::swap(nodes[0], nodes[2]);
    fed_t g = federation(2, {b});
    // The old list with b is replaced, and the nodes are linked in array order. They belong to g
    // from here on, so the test does not release them.
    g.setNodes(nodes, 3);
    EXPECT_EQ((std::vector<Matrix>{a, b, c}), matrices(g));
    EXPECT_EQ(3u, g.size());
    EXPECT_EQ(0u, fed_t(2).takeNodes(nodes));
}

TEST_F(ThreeZones, RemoveDbmWantsTheSameObject)
{
    dbmref_t mb(b.data(), 2);
    fed_t f = federation(2, {a});
    f.unionWithDbm(mb);
    // This has the values of mb but is another matrix object. holdsDbm and removeDbm go by
    // identity, so they find no node for it.
    dbmref_t equal(b.data(), 2);
    EXPECT_FALSE(f.holdsDbm(equal));
    EXPECT_FALSE(f.removeDbm(equal));
    EXPECT_TRUE(f.holdsDbm(mb));
    EXPECT_EQ(2u, refs(mb));
    EXPECT_TRUE(f.removeDbm(mb));
    EXPECT_EQ(1u, refs(mb));
    EXPECT_EQ((std::vector<Matrix>{a}), matrices(f));
}

TEST_F(ThreeZones, EmptyHandlesInTheList)
{
    fed_t f = federation(2, {a, b});
    fdbm_t* node = fdbm_t::allocateNode(nullptr);
    EXPECT_TRUE(node->matrix.isEmpty());
    EXPECT_EQ(3u, node->matrix.getWord());
    // An empty handle counts as a list entry, so size() becomes 3 with only two zones stored.
    // removeEmpty takes it out without reordering the others.
    f.pushNode(node);
    EXPECT_EQ(3u, f.size());
    EXPECT_TRUE(f.hasEmptyDbm());
    f.removeEmpty();
    EXPECT_FALSE(f.hasEmptyDbm());
    EXPECT_EQ((std::vector<Matrix>{a, b}), matrices(f));
}

TEST_F(ThreeZones, ListPrimitives)
{
    fed_t f = federation(2, {a, b});
    fdbm_t* copy = fdbm_t::copyList(f.head(), nullptr);
    EXPECT_EQ(f.head()->next->matrix.getWord(), copy->matrix.getWord());
    EXPECT_EQ(2u, refs(f.head()->matrix));
    fdbm_t* tail = fdbm_t::allocateNode(nullptr);
    tail->matrix = dbmref_t(c.data(), 2);
    fdbm_t* joined = fdbm_t::appendList(copy, tail);
    // No node is copied: the result is the head of the first list, and `tail` becomes its third
    // node.
    EXPECT_EQ(joined, copy);
    EXPECT_EQ(tail, copy->next->next);
    EXPECT_EQ(tail, fdbm_t::appendList(nullptr, tail));
    EXPECT_EQ(copy, fdbm_t::appendList(copy, nullptr));
    fdbm_t::releaseList(joined);
    EXPECT_EQ(1u, refs(f.head()->matrix));

    // One slot per node is needed. The pointers are filled in list order and refer to f's own
    // matrices, not to copies.
    const encbound_t* out[2];
    f.collectMatrices(out);
    EXPECT_EQ(f.head()->matrix.getMatrix(), out[0]);
    EXPECT_EQ(f.head()->next->matrix.getMatrix(), out[1]);
    EXPECT_EQ(nullptr, fdbm_t::listEnd);
}

TEST_F(ThreeZones, InternAllSharesEqualMatrices)
{
    fed_t f = federation(2, {a, a});
    EXPECT_NE(f.head()->matrix.getWord(), f.head()->next->matrix.getWord());
    // The two equal matrices end up with one common word, but the list keeps both nodes: interning
    // does not remove duplicates.
    f.internAll();
    EXPECT_EQ(f.head()->matrix.getWord(), f.head()->next->matrix.getWord());
    EXPECT_EQ(2u, f.size());
}

TEST(FedPool, BlocksHoldTwoHundredRecordsAndSixHundredNodes)
{
    // Take elements until a new block appears; the next block must appear
    // exactly one block's worth of elements later.
    std::vector<dbm::fedrecord_t*> records;
    const uint32_t recordBlocks = dbm::fedRecordBlocks();
    // The pass that ends this loop has taken the first record of a fresh block. The 199 records
    // taken next, for k = 1 to 199, fill it to 200 without opening another.
    while (dbm::fedRecordBlocks() == recordBlocks) {
        records.push_back(fed_t::allocateRecord(1, 0, nullptr));
    }
    for (int k = 1; k < 200; ++k) {
        records.push_back(fed_t::allocateRecord(1, 0, nullptr));
    }
    EXPECT_EQ(recordBlocks + 1, dbm::fedRecordBlocks());
    records.push_back(fed_t::allocateRecord(1, 0, nullptr));
    EXPECT_EQ(recordBlocks + 2, dbm::fedRecordBlocks());
    // Nothing is freed before the counts are checked, since a freed record would be handed out
    // again and put off the next block.
    for (dbm::fedrecord_t* r : records) {
        fed_t::freeRecord(r);
    }

    std::vector<fdbm_t*> nodes;
    const uint32_t nodeBlocks = dbm::fedNodeBlocks();
    while (dbm::fedNodeBlocks() == nodeBlocks) {
        nodes.push_back(fdbm_t::allocateNode(nullptr));
    }
    for (int k = 1; k < 600; ++k) {
        nodes.push_back(fdbm_t::allocateNode(nullptr));
    }
    EXPECT_EQ(nodeBlocks + 1, dbm::fedNodeBlocks());
    nodes.push_back(fdbm_t::allocateNode(nullptr));
    EXPECT_EQ(nodeBlocks + 2, dbm::fedNodeBlocks());
    for (fdbm_t* n : nodes) {
        fdbm_t::releaseNode(n);
    }
    // Released elements are reused before any new block.
    fed_t f(2);
    EXPECT_EQ(recordBlocks + 2, dbm::fedRecordBlocks());
}
