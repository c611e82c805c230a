// Federations: unions of difference-bound matrices of one dimension.
//
// A dbm::fed_t is a counted handle on a dbm::fedrecord_t, which holds a list
// of dbm::fdbm_t nodes, each owning one reference to a closed, non-empty
// matrix (a dbm::dbmref_t).  Records and nodes come from two process-wide
// pools.  A record shared by several handles is never changed: every
// mutating operation first makes its handle's record unique, and copying a
// record lists its matrices in reverse order (that order is visible: the
// first matrix gives the valuation, printing follows the list).
//
// The record layout and the list walk are part of the interface: code
// outside the zone library reads the fields and walks `head`/`next` directly.
#ifndef ZONES_FED_H
#define ZONES_FED_H

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zones/constraints.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"
#include "zones/extrapolation.h"
#include "zones/valuation.h"

namespace dbm
{
    class fed_t;

    /// The difference constraints x_i - x_j bounded by every encoded bound
    /// from low to high in steps of 2 (one strictness: all even or all odd).
    struct constraint_range_t
    {
        uint32_t i;
        uint32_t j;
        encbound_t low;
        encbound_t high;
    };

    /// One node of a federation's list.  A node owns one reference to its
    /// matrix; a node on the pool's free list holds the empty handle of
    /// dimension 1.
    struct fdbm_t
    {
        fdbm_t* next;     ///< following node; null at the end
        dbmref_t matrix;  ///< the node's matrix

        /// A node from the pool whose next field is `next`; its matrix field
        /// holds the empty handle of dimension 1 for the caller to fill.
        static fdbm_t* allocateNode(fdbm_t* next);

        /// A copy of the list put in front of `tail`, each node sharing its
        /// matrix; the copy lists the matrices in reverse order.  Returns the
        /// new first node (tail when the list is empty).
        static fdbm_t* copyList(const fdbm_t* list, fdbm_t* tail);

        /// Releases every node of the list and its matrix reference.
        static void releaseList(fdbm_t* list);

        /// Releases one node (not its successors).
        static void releaseNode(fdbm_t* node);

        /// first followed by second; either may be null.
        static fdbm_t* appendList(fdbm_t* first, fdbm_t* second);

        /// Exact subtraction A - B of one node's matrix A.  The node is
        /// consumed (reused as a piece or released).  `graph` is B's minimal
        /// graph without trivial lower bounds, holding `count` >= 1 bits.
        /// Returns the pieces, pairwise disjoint, and their number in *pieces.
        static fdbm_t* subtract(fdbm_t* node, const encbound_t* b, uint32_t dim,
                                const uint32_t* graph, uint32_t count, uint32_t* pieces);

        /// The end of a list as code outside the library tests it (null).
        static fdbm_t* const listEnd;
    };

    /// The record behind a fed_t; fields in this order.
    struct fedrecord_t
    {
        uint32_t size;      ///< number of nodes
        fdbm_t* head;       ///< first node, null for the empty federation
        int32_t refcount;   ///< number of owners
        uint32_t dim;       ///< dimension of every matrix of the list
    };

    /// Counted handle to a federation.  Never holds a null record.
    class fed_t
    {
    public:
        /// The empty federation of dimension dim.
        explicit fed_t(uint32_t dim = 1);
        /// Takes over one reference to the record.
        explicit fed_t(fedrecord_t* record) : rec(record) {}
        fed_t(const fed_t& other) : rec(other.rec) { ++rec->refcount; }
        fed_t& operator=(const fed_t& other);
        ~fed_t() { release(rec); }

        // --- records --------------------------------------------------------

        /// A record from the pool with these fields and reference count 1.
        static fedrecord_t* allocateRecord(uint32_t dim, uint32_t size, fdbm_t* head);
        /// Releases the list and puts the record back on the pool; the
        /// caller's decrement of the count has reached 0.
        static void freeRecord(fedrecord_t* record);
        /// Drops one reference to a record (freeRecord at 0).
        static void release(fedrecord_t* record)
        {
            if (--record->refcount == 0) {
                freeRecord(record);
            }
        }

        fedrecord_t* record() const { return rec; }
        uint32_t size() const { return rec->size; }
        uint32_t getDimension() const { return rec->dim; }
        bool isEmpty() const { return rec->head == nullptr; }
        const fdbm_t* head() const { return rec->head; }

        /// Gives this handle a record of its own (a reversed copy of the list)
        /// when the record is shared.
        void makeUnique()
        {
            if (rec->refcount != 1) {
                copyRecord();
            }
        }

        // --- becoming a given value ---------------------------------------------

        /// The empty federation of the same dimension.
        void setEmpty();
        /// The empty federation of dimension dim.
        void setEmptyWithDimension(uint32_t dim);
        /// The federation of one node sharing m's matrix; the empty federation
        /// of m's dimension when m is empty.
        void assignDbm(const dbmref_t& m);
        /// The federation of one private copy of the raw matrix (of this
        /// federation's dimension).
        void assignMatrix(const encbound_t* m);
        /// The unconstrained matrix alone.
        void setUnconstrained();
        /// The zero matrix (every clock 0) alone.
        void setZero();

        // --- list primitives ----------------------------------------------------

        /// Puts the node in front of the list.
        void pushNode(fdbm_t* node);
        /// Joins other's list to this one, the shorter list first; other
        /// becomes empty.  No inclusion test.
        void appendFrom(fed_t& other);
        /// Moves the nodes, in list order, into out and empties the
        /// federation; returns their number.  out has room for size().
        uint32_t takeNodes(fdbm_t** out);
        /// The list becomes the n >= 1 nodes, in array order.
        void setNodes(fdbm_t* const* nodes, uint32_t n);
        /// Removes the first node holding the same matrix object as m.
        bool removeDbm(const dbmref_t& m);
        /// Removes every node holding an empty handle.
        void removeEmpty();
        /// Whether some node holds the same matrix object as m.
        bool holdsDbm(const dbmref_t& m) const;
        /// Whether some node holds an empty handle.
        bool hasEmptyDbm() const;
        /// Interns every matrix of the list (the value does not change).
        void internAll();
        /// Writes the raw matrix of each node, in list order.
        void collectMatrices(const encbound_t** out) const;

        // --- union --------------------------------------------------------------

        /// Removes every matrix that m (of dimension dim) contains or equals;
        /// false when some matrix strictly contains m (m need not be added).
        bool prepareAdd(const encbound_t* m, uint32_t dim);
        /// Adds a private copy of m unless a present matrix strictly contains it.
        void unionWithMatrix(const encbound_t* m);
        /// Adds m's matrix (shared) unless a present matrix strictly contains it.
        void unionWithDbm(const dbmref_t& m);
        /// Adds other's matrices, in other's order, as unionWithDbm does.
        void unionWith(const fed_t& other);
        /// Removes from a every matrix contained in or equal to one of b, and
        /// from b every matrix strictly contained in one of a.  Both records
        /// are owned by the caller alone.
        static void removeMutualInclusions(fedrecord_t* a, fedrecord_t* b);
        /// Joins other's list after mutual inclusion removal, the shorter list
        /// first; other becomes empty.
        void unionFrom(fed_t& other);

        // --- subtraction (exact) -------------------------------------------------

        /// The federation a - b (a shared where it survives whole).
        static fed_t dbmMinusMatrix(const dbmref_t& a, const encbound_t* b, uint32_t dim);
        /// The federation a - b (a copied, never shared).
        static fed_t matrixMinusMatrix(const encbound_t* a, const encbound_t* b, uint32_t dim);
        /// On a record this handle owns alone: the federation minus b.
        void subtractEach(const encbound_t* b, uint32_t dim);
        /// The federation minus the raw matrix b (of its dimension).
        void subtractMatrix(const encbound_t* b);
        /// The federation minus b's zone; an empty b changes nothing.
        void subtractDbm(const dbmref_t& b);
        /// Exact difference: the points of this federation in no matrix of other.
        void subtract(const fed_t& other);

        // --- comparisons ---------------------------------------------------------

        /// Exact inclusion of this federation's points in other's.
        bool isSubsetOf(const fed_t& other) const;
        /// Exact inclusion of the raw matrix m in this federation.
        bool containsMatrix(const encbound_t* m, uint32_t dim) const;
        /// Relation codes decided on the point sets; DBM_DIFFERENT for
        /// another dimension.
        relation_t exactRelation(const fed_t& other) const;
        relation_t exactRelationWithDbm(const dbmref_t& m) const;
        relation_t exactRelationWithMatrix(const encbound_t* m, uint32_t dim) const;

        /// Relation matrix by matrix: a matrix counts as contained only when
        /// one single matrix of the other side contains it.  Never sets a bit
        /// that the exact relation lacks.
        relation_t relation(const fed_t& other) const;
        /// Superset bit: some matrix contains or equals m; subset bit: every
        /// matrix lies in m.  No dimension check.
        relation_t matrixWiseRelation(const encbound_t* m, uint32_t dim) const;
        /// matrixWiseRelation with the dimension and emptiness checked first.
        relation_t relationWithMatrix(const encbound_t* m, uint32_t dim) const;
        relation_t relationWithDbm(const dbmref_t& m) const;

        /// Every matrix lies in m (true for the empty federation).
        bool isIncludedInMatrix(const encbound_t* m, uint32_t dim) const;
        bool isIncludedInDbm(const dbmref_t& m) const;
        /// One single matrix contains m (true for an empty m).
        bool dbmIncludedInSome(const dbmref_t& m) const;
        bool matrixIncludedInSome(const encbound_t* m, uint32_t dim) const;
        /// Some matrix equals m entry by entry.
        bool holdsEqualMatrix(const encbound_t* m, uint32_t dim) const;
        bool holdsEqualDbm(const dbmref_t& m) const;

        /// Some matrix of this federation shares a point with one of other.
        bool intersects(const fed_t& other) const;
        bool intersectsMatrix(const encbound_t* m, uint32_t dim) const;
        bool intersectsDbm(const dbmref_t& m) const;

        /// Some matrix contains the valuation (dim values, entry 0 the reference clock).
        bool containsPoint(const double* point, uint32_t dim) const;
        bool containsIntegerPoint(const int32_t* point, uint32_t dim) const;
        /// Whether some matrix has a point with x_i - x_j within the encoded bound.
        bool satisfies(uint32_t i, uint32_t j, encbound_t bound) const;
        /// Whether some matrix lets every clock grow without bound.
        bool isUnbounded() const;
        /// Whether some matrix lets every clock be as small as 0.
        bool hasLowerBoundsAtZero() const;
        /// The largest per-matrix maxUpperMinusDifference(a) below DBM_INF,
        /// DBM_INF when none is, DBM_MINUS_INF for the empty federation.
        int32_t maxUpperValue(uint32_t a) const;

        /// Hash of the matrices that does not depend on their order.
        uint32_t hash(uint32_t seed = 0) const;

        // --- intersection ----------------------------------------------------------

        /// On a record owned by the caller: every matrix becomes its
        /// intersection with d; a matrix that strictly contains d and is
        /// shared takes d's matrix instead (once, later ones are dropped);
        /// empty results leave the list.
        static void intersectEachWithDbm(fedrecord_t* record, const dbmref_t& d, uint32_t dim);
        /// As intersectEachWithDbm, with a fresh copy of d where d is taken.
        static void intersectEachWithMatrix(fedrecord_t* record, const encbound_t* d,
                                            uint32_t dim);
        /// The federation intersected with one zone.
        void intersectionWithMatrix(const encbound_t* d);
        void intersectionWithDbm(const dbmref_t& d);
        /// Exact intersection, merged afterwards.
        void intersectionWith(const fed_t& other);
        /// Removes every matrix that one matrix of other contains or equals.
        void removeIncludedIn(const fed_t& other);

        // --- reductions and convex hulls ------------------------------------------

        /// On a record owned by the caller: drops matrices contained in
        /// another and merges pairs whose convex union is their union; the
        /// first `skip` candidates of the first matrix are passed over.
        static void mergeReduce(fedrecord_t* record, uint32_t dim, uint32_t skip = 0);
        /// On a record owned by the caller: drops every matrix contained in or
        /// equal to another single matrix, keeping the first of equal ones.
        static void removeIncluded(fedrecord_t* record, uint32_t dim);
        /// On a record owned by the caller: drops every matrix contained in
        /// the union of the others.
        static void removeCovered(fedrecord_t* record);
        /// Replaces the list by hull - (hull - federation) when that has fewer matrices.
        void reduceThroughHull();
        /// Merges neighbouring matrices through their joint hull.
        void regroupReduce();
        /// Reduces each group of touching matrices on its own.
        void partitionReduce();
        /// The smallest single matrix containing the federation.
        void convexHull();
        /// The smallest single matrix containing the federation and the argument.
        void convexUnionWithMatrix(const encbound_t* m);
        void convexUnionWithDbm(const dbmref_t& m);
        void convexUnionWith(const fed_t& other);

        // --- clock operations, every matrix in list order ------------------------

        /// Time successors: no upper bound on any clock.
        void delay()
        {
            if (encbound_t* m = soleWritable()) {
                dbm_delay(m, rec->dim);
                return;
            }
            delayEach();
        }
        /// Time predecessors: the lower bounds are relaxed.
        void reverseDelay();
        /// x_c := v.
        void resetClock(uint32_t c, int32_t v)
        {
            if (encbound_t* m = soleWritable()) {
                dbm_set_clock_value(m, rec->dim, c, v);
                return;
            }
            resetClockEach(c, v);
        }
        /// Every constraint on x_c but x_c >= 0 goes.
        void freeClock(uint32_t c);
        /// freeClock of every clock c whose bit c is set in the `words` words
        /// of `clocks` (clock 0 and clocks past the dimension never), each
        /// matrix made private once for all of them.
        void freeClocks(const uint32_t* clocks, uint32_t words);
        void swapClocks(uint32_t a, uint32_t b);
        /// x_a := x_b.
        void copyClock(uint32_t a, uint32_t b);
        /// x_a := x_a + v.
        void shiftClock(uint32_t a, int32_t v);
        /// x_a := x_b + v.
        void updateClock(uint32_t a, uint32_t b, int32_t v);
        void freeUpper(uint32_t c);
        void freeLower(uint32_t c);
        void freeAllLower();
        void keepLowerBounds();
        void relaxAll();
        void relaxRow(uint32_t c);
        void relaxColumn(uint32_t c);

        // --- constraining (empty matrices leave; true when still non-empty) ------

        /// x_i - x_j within the encoded bound.
        bool constrainOne(uint32_t i, uint32_t j, encbound_t bound)
        {
            encbound_t* m = soleWritable();
            if (m == nullptr) {
                return constrainOneEach(i, j, bound);
            }
            if (bound >= m[i * rec->dim + j] || dbm_constrain(m, rec->dim, i, j, bound)) {
                return true;
            }
            setEmpty();  // the only matrix became empty and leaves the list
            return false;
        }
        /// Every constraint of the list, closing each matrix once.
        bool constrain(const constraint_t* constraints, uint32_t n);
        /// x_c = v.
        bool constrainToValue(uint32_t c, int32_t v);
        /// Constraint (i, j, b) acts on the entry [table[i]][table[j]].
        bool constrainMapped(const uint32_t* table, const constraint_t* constraints, uint32_t n);
        bool constrainMapped(const uint32_t* table, const std::vector<constraint_t>& constraints);
        bool constrainMapped(const uint32_t* table,
                             const std::pair<const constraint_t*, uint32_t>& constraints);

        // --- extrapolation (bound arrays of plain values, one per clock) ---------

        /// The raw extrapolations applied to every matrix: the diagonal-aware
        /// and the classic rule, with maximal or with lower and upper constants.
        void extrapolateMaxBounds(const int32_t* max)
        {
            extrapolateWith(dbm_extrapolate_max_plus, max);
        }
        void extrapolateMaxBoundsClassic(const int32_t* max)
        {
            extrapolateWith(dbm_extrapolate_max, max);
        }
        void extrapolateLowerUpperBounds(const int32_t* lower, const int32_t* upper)
        {
            extrapolateWith(dbm_extrapolate_lu_plus, lower, upper);
        }
        void extrapolateLowerUpperBoundsClassic(const int32_t* lower, const int32_t* upper)
        {
            extrapolateWith(dbm_extrapolate_lu, lower, upper);
        }
        /// Classic maximal-bound extrapolation that keeps every matrix on its
        /// side of each difference constraint of [first, last); merges after.
        void extrapolateMaxBoundsWithDifferences(const constraint_t* first, const constraint_t* last,
                                                 const int32_t* max);
        /// extrapolateMaxBoundsWithDifferences over the constraints that the
        /// ranges of [first, last) enumerate, sorted by (i, j, bound), without
        /// enumerating them: a matrix is cut only at the bounds it straddles.
        /// The ranges come grouped by clock pair, the pairs in (i, j) order;
        /// ranges of one pair and strictness are disjoint.  The result is the
        /// same federation, matrix for matrix and in order, when
        /// `keepUnchanged` is false; when true, a matrix that the classic
        /// extrapolation leaves unchanged is kept whole (the same valuations,
        /// never more matrices).
        void extrapolateMaxBoundsWithDifferenceRanges(const constraint_range_t* first,
                                                      const constraint_range_t* last,
                                                      const int32_t* max, bool keepUnchanged = true);

        // --- changing the clocks -------------------------------------------------

        /// New clock k is old clock map[k], or a free clock where map[k] is -1.
        void remapClocks(const int32_t* map, uint32_t newDim);
        /// Keeps the clocks of the new set (bit sets of `words` words); table
        /// receives each remaining clock's new index.  Nothing when the sets
        /// are equal.
        void changeActiveClocks(const uint32_t* oldClocks, const uint32_t* newClocks, uint32_t words,
                                uint32_t* table);

        // --- valuations and delays -----------------------------------------------

        /// A valuation in the first matrix; std::out_of_range when empty.
        valuation_t& getValuation(valuation_t& v, bool* flags = nullptr) const;
        /// The smallest delay that brings the point (dim values) into the
        /// federation, in delay; true when there is one.
        bool minDelayToEnter(const double* point, uint32_t dim, double& delay) const;
        /// How far the point (dim values) can go back in time without leaving
        /// the federation; 0 when it lies in no matrix.
        double maxPastDelay(const double* point, uint32_t dim) const;

        // --- time predecessors avoiding a bad set --------------------------------

        /// The points from which some delay leads into this federation while
        /// no point passed on the way lies in b.
        void predtDbm(const dbmref_t& b);
        void predtMatrix(const encbound_t* b, uint32_t dim);
        void predt(const fed_t& bad);
        /// Whether this federation lies in predt of good avoiding bad.
        bool isIncludedInPredt(const fed_t& good, const fed_t& bad) const;

        /// "false", or the matrices' texts joined by " || ".
        std::string toString(const ClockNames& names) const;

    private:
        using maxRoutine_t = void (*)(encbound_t*, uint32_t, const int32_t*);
        using lowerUpperRoutine_t = void (*)(encbound_t*, uint32_t, const int32_t*,
                                             const int32_t*);

        /// The matrix of the only node, ready to be changed in place, when
        /// this handle alone holds the record and the node alone holds the
        /// matrix, which is not interned (the usual successor state); null
        /// otherwise.  The operations below then call the raw routine
        /// directly and take the general path in every other case.
        encbound_t* soleWritable() const
        {
            if (rec->size != 1 || rec->refcount != 1) {
                return nullptr;
            }
            assert(!rec->head->matrix.isEmpty());
            dbmrecord_t* m = rec->head->matrix.getRecord();
            return m->refCount == 1 && !m->isInterned() ? m->getMatrix() : nullptr;
        }
        /// The general paths of delay, resetClock and constrainOne: every
        /// matrix in list order.
        void delayEach();
        void resetClockEach(uint32_t c, int32_t v);
        bool constrainOneEach(uint32_t i, uint32_t j, encbound_t bound);
        /// The raw extrapolation applied to every matrix in list order, each
        /// made private first (extrapolateEach: the general path).
        void extrapolateWith(maxRoutine_t routine, const int32_t* max)
        {
            if (encbound_t* m = soleWritable()) {
                routine(m, rec->dim, max);
                return;
            }
            extrapolateEach(routine, max);
        }
        void extrapolateWith(lowerUpperRoutine_t routine, const int32_t* lower,
                             const int32_t* upper)
        {
            if (encbound_t* m = soleWritable()) {
                routine(m, rec->dim, lower, upper);
                return;
            }
            extrapolateEach(routine, lower, upper);
        }
        void extrapolateEach(maxRoutine_t routine, const int32_t* max);
        void extrapolateEach(lowerUpperRoutine_t routine, const int32_t* lower,
                             const int32_t* upper);
        /// Makes the record unique and applies op to every matrix handle.
        template <typename Op>
        void forEachMatrix(Op op);
        /// Makes the record unique, applies the tightening test to every
        /// matrix handle and drops those that became empty.
        template <typename Tighten>
        bool tightenEach(Tighten tighten);
        void copyRecord();
        /// Replaces the record by a fresh one (dim, size, head) after
        /// dropping this handle's reference.
        void replaceRecord(uint32_t dim, uint32_t size, fdbm_t* head);
        /// Installs one node holding m on a record owned alone.
        void installSingle(uint32_t dim, fdbm_t* node);

        fedrecord_t* rec;
    };

    /// Exact inclusion of the handle's zone in the federation's points.
    bool isSubsetOfFederation(const dbmref_t& m, const fed_t& federation);
    /// The handle is non-empty and some matrix of the federation intersects it.
    bool intersectsAny(const dbmref_t& m, const fed_t& federation);

    /// Number of blocks the record pool and the node pool have allocated.
    uint32_t fedRecordBlocks();
    uint32_t fedNodeBlocks();
}  // namespace dbm

#endif
