// The single-zone handle: one pointer-sized word that is either the empty
// zone of a dimension (odd word 2n + 1) or a counted reference to a matrix
// record (even word) holding a closed, non-empty matrix.
//
// Copying a handle adds a reference.  Every mutating operation copies a
// shared record only when it really changes the matrix: it first tests,
// without writing, whether anything would change, so that the common case
// (an operation that leaves a stored zone as it is) allocates nothing.
// Other owners of a shared record never see a change.
//
// The representation is part of the interface: code outside the library
// copies and releases handle words inline (refCount, dbm_deallocate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zones/constraints.h"
#include "zones/dbm_record.h"
#include "zones/valuation.h"

namespace dbm {

class fed_t;

/// Source of clock names for the textual form of zones.
class ClockNames
{
public:
    virtual ~ClockNames() = default;
    /// The name of clock `index` (1 <= index < dimension).
    virtual std::string getClockName(uint32_t index) const = 0;
};

class dbmref_t
{
public:
    /// The empty zone of dimension 1.
    dbmref_t() : word(3) {}
    /// The empty zone of dimension dim.
    explicit dbmref_t(uint32_t dim) : word(emptyWord(dim)) {}
    /// A private copy of the closed, non-empty matrix m of dimension dim.
    dbmref_t(const encbound_t* m, uint32_t dim);

    dbmref_t(const dbmref_t& other) : word(other.word) { addReference(); }
    /// The moved-from handle becomes the empty zone of the same dimension.
    dbmref_t(dbmref_t&& other) noexcept : word(other.word)
    {
        other.word = emptyWord(other.getDimension());
    }
    dbmref_t& operator=(const dbmref_t& other);
    dbmref_t& operator=(dbmref_t&& other) noexcept;
    ~dbmref_t() { dropReference(); }

    /// A handle sharing `record` (one reference more).
    static dbmref_t share(dbmrecord_t* record);
    /// A handle taking over one reference that the caller owned on `record`.
    static dbmref_t adopt(dbmrecord_t* record);

    // ---- representation --------------------------------------------------

    static uintptr_t emptyWord(uint32_t dim) { return (uintptr_t(dim) << 1) | 1; }

    bool isEmpty() const { return (word & 1) != 0; }
    uint32_t getDimension() const
    {
        return isEmpty() ? uint32_t(word >> 1) : getRecord()->getDimension();
    }
    uintptr_t getWord() const { return word; }
    /// The record of a non-empty handle.
    dbmrecord_t* getRecord() const { return reinterpret_cast<dbmrecord_t*>(word); }
    /// The closed matrix of a non-empty handle.
    const encbound_t* getMatrix() const { return getRecord()->getMatrix(); }
    /// Entry [i][j] of a non-empty handle.
    encbound_t operator()(uint32_t i, uint32_t j) const
    {
        return getMatrix()[i * getDimension() + j];
    }
    /// True when another owner shares the record.
    bool isShared() const { return !isEmpty() && getRecord()->refCount > 1; }

    /// Makes the matrix of a non-empty handle private (out of the table, or
    /// a copy of a shared record) and returns it for writing.  The caller
    /// keeps it closed, or calls setEmpty when it found it empty.
    encbound_t* makeWritable();

    /// Releases the reference; the handle becomes empty of its dimension.
    void setEmpty() { setEmpty(getDimension()); }
    /// Releases the reference; the handle becomes empty of dimension dim.
    void setEmpty(uint32_t dim);

    /// Replaces the record by the table's record for an equal matrix.
    void intern()
    {
        if (!isEmpty())
            dbm_intern(&word);
    }

    // ---- becoming a given zone (also on empty handles) -------------------

    /// All valuations with every clock >= 0.
    void setUnconstrained();
    /// Every clock equal to 0.
    void setZero();
    /// The zone becomes the closed, non-empty matrix m of dimension dim.
    void assign(const encbound_t* m, uint32_t dim);

    // ---- tightening (non-empty handle; false when the zone became empty) -

    /// Intersects with x_i - x_j bounded by b.
    bool constrain(uint32_t i, uint32_t j, encbound_t b);
    /// Intersects with x_a = v (1 <= a < dimension).
    bool constrainToValue(uint32_t a, int32_t v);
    /// Intersects with every constraint of the list.
    bool constrainAll(const constraint_t* constraints, uint32_t count);
    /// As constrainAll, constraint (i, j, b) acting on [table[i]][table[j]].
    bool constrainIndexed(const uint32_t* table, const constraint_t* constraints,
                          uint32_t count);

    /// Intersection with the closed matrix b of the same dimension, for the
    /// federations.  True (nothing written) when the record is shared and
    /// strictly contains b: the caller should then replace the zone by b.
    /// Otherwise the zone becomes the intersection (empty when they do not
    /// meet) and the result is false.
    bool intersect(const encbound_t* b);
    /// The zone becomes its intersection with b (an empty zone stays empty).
    void intersectWith(const encbound_t* b);
    /// The zone becomes its intersection with other's zone (sharing other's
    /// record when that is the intersection).
    void intersectWith(const dbmref_t& other);

    /// The zone (non-empty) becomes the entry-wise maximum of itself and b.
    void convexUnion(const encbound_t* b);
    /// As convexUnion; an empty zone becomes b.
    void convexUnionWith(const encbound_t* b);
    /// As convexUnion with other's zone; an empty other changes nothing, an
    /// empty own zone shares other's record.
    void convexUnionWith(const dbmref_t& other);
    /// Joins every matrix of the federation in turn (an empty own zone first
    /// shares the first one's record).
    void convexUnionWith(const fed_t& federation);

    // ---- clock operations (non-empty handle, clocks 1 <= a, b < n) --------

    /// Time successors: every upper bound becomes infinite.
    void delay();
    /// Time predecessors: every lower bound is relaxed down to what the
    /// other constraints allow.
    void reverseDelay();
    /// Removes every constraint on clock a except a >= 0.
    void freeClock(uint32_t a);
    /// Clock a may grow without bound.
    void freeUpper(uint32_t a);
    /// Clock a may shrink down to 0.
    void freeLower(uint32_t a);
    /// Every clock may shrink down to 0.
    void freeAllLower();
    /// Keeps only the lower bounds.
    void keepLowerBounds();
    /// x_a := v (v >= 0).
    void resetClock(uint32_t a, int32_t v);
    /// x_a := x_b + v, for a != b and v != 0.
    void updateClock(uint32_t a, uint32_t b, int32_t v);
    /// x_a := x_b, for a != b.
    void copyClock(uint32_t a, uint32_t b);
    /// x_a := x_b + v in any combination; nothing on an empty handle.
    void update(uint32_t a, uint32_t b, int32_t v);
    /// Exchanges the roles of clocks a and b (symmetry reduction).
    void swapClocks(uint32_t a, uint32_t b);
    /// Every strict finite bound becomes non-strict.
    void relaxAll();
    /// Relaxes the strict bounds of x_a - x_i that closure allows (a may be 0).
    void relaxRow(uint32_t a);
    /// Relaxes the strict bounds of x_i - x_a that closure allows (a may be 0).
    void relaxColumn(uint32_t a);

    /// The zone over m clocks: new clock k is old clock map[k], or a free
    /// clock (>= 0) where map[k] is -1.
    void resize(const int32_t* map, uint32_t m);
    /// Changes the set of active clocks (bit sets of `words` words); table
    /// receives each remaining clock's new index.  Nothing when the sets
    /// are equal.
    void changeClocks(const uint32_t* oldClocks, const uint32_t* newClocks, uint32_t words,
                      uint32_t* table);

    // ---- comparisons ------------------------------------------------------

    /// Relation code of this zone to other's.
    relation_t relation(const dbmref_t& other) const;
    /// Relation code of this zone to the matrix b of dimension m.
    relation_t relationRaw(const encbound_t* b, uint32_t m) const;
    /// The same handle word, or two non-empty zones of one dimension with
    /// equal matrices.
    bool equals(const dbmref_t& other) const;
    /// True when non-empty and equal word for word to b (this dimension).
    bool equalsRaw(const encbound_t* b) const;
    /// Inclusion of this zone in other's (false for different dimensions).
    bool isSubsetOf(const dbmref_t& other) const;
    /// Non-empty and strictly containing the matrix b (this dimension).
    bool isSupersetOfRaw(const encbound_t* b) const;
    /// Empty, or strictly contained in the matrix b (this dimension).
    bool isSubsetOfRaw(const encbound_t* b) const;
    /// Both non-empty and sharing a point.
    bool intersects(const dbmref_t& other) const;
    /// Non-empty and sharing a point with the matrix b of dimension n.
    bool intersectsRaw(const encbound_t* b, uint32_t n) const;

    // ---- other queries ----------------------------------------------------

    /// Non-empty and no clock has a lower bound above 0.
    bool hasZeroLowerBounds() const;
    /// The largest value([i][0]) - value([i][a]) over the clocks i >= 1 with
    /// a finite upper bound; DBM_INF when there is none or the dimension
    /// is 1, DBM_MINUS_INF for an empty zone.
    int32_t maxUpperMinusDifference(uint32_t a) const;
    /// Copies the n*n matrix out; an empty zone writes raw -1 into out[0].
    void copyTo(encbound_t* out, uint32_t n) const;

    /// Non-empty and holding the point p of n doubles (entry 0 the
    /// reference clock), within the tolerance of dbm_contains_point.
    bool containsPoint(const double* p, uint32_t n) const;
    bool containsValuation(const valuation_t& v) const;
    /// Non-empty and holding the integer point p of n values.
    bool containsIntPoint(const int32_t* p, uint32_t n) const;
    bool containsIntPoint(const std::vector<int32_t>& p) const;

    /// The smallest delay that brings the point p (n values) into the zone,
    /// in `delay`; true when there is one.  p is changed while the candidates
    /// are tried and restored on return.
    bool delayToEnter(double* p, uint32_t n, double& delay) const;

    /// Chooses a value for every clock whose flag is set (clearing the flag),
    /// keeping the others; null flags choose every clock.  v has the
    /// handle's dimension.  True when the completed valuation lies in the
    /// zone.
    bool computePoint(valuation_t& v, bool* flags) const;
    /// computePoint with the flags (every clock when null); throws
    /// std::out_of_range for an empty zone or a failed computation.
    valuation_t& getValuation(valuation_t& v, bool* flags = nullptr) const;

    /// The zone as a conjunction of its minimal constraints: "(x<=3 && 1<y)",
    /// "true" or "false".
    std::string toString(const ClockNames& names) const;

private:
    void addReference() const
    {
        if (!isEmpty())
            ++getRecord()->refCount;
    }
    void dropReference() const
    {
        if (!isEmpty())
            dbm_release(getRecord());
    }
    /// A fresh private record of dimension dim, replacing the reference.
    encbound_t* replaceWithNew(uint32_t dim);
    /// The matrix to fill with a whole new zone of this dimension, or null
    /// when there is nothing to fill: an empty handle of dimension 1 then
    /// shares the unit matrix, a shared record stays when it already holds
    /// the zone.
    encbound_t* prepareWhole(bool (*alreadyHolds)(const encbound_t*, uint32_t));
    /// Makes a shared record private by copying it (refCount > 1).
    encbound_t* copyShared();
    /// Gives up a record found empty and stores the empty word.
    void becomeEmpty(uint32_t dim);
    void shareRecord(dbmrecord_t* record);
    void relaxLine(bool row, uint32_t a);
    bool constrainList(const uint32_t* table, const constraint_t* constraints, uint32_t count);

    uintptr_t word;
};

} // namespace dbm

/// dbm_intern on a handle (which must not be empty).
inline void dbm_intern(dbm::dbmref_t* handle)
{
    handle->intern();
}
