// Federation comparisons, intersection and point tests, and the hash.
#include <cassert>

#include "foundation/bits.h"
#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/dbm_scratch.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    using detail::raw;

    // --- exact inclusion ------------------------------------------------------------

    bool isSubsetOfFederation(const dbmref_t& m, const fed_t& federation)
    {
        // An empty m lies in any federation, even an empty one, so this test has to precede the
        // check for a missing head, which would answer false.
        if (detail::isEmpty(m)) {
            return true;
        }
        // Past this point m holds at least one point, so a federation with no matrix cannot
        // contain it.
        const fdbm_t* first = federation.head();
        if (first == nullptr) {
            return false;
        }
        const uint32_t dim = detail::dimOf(m);
        // The cheap test tries the first matrix only. Success settles the question; failure
        // settles it only if there is no second matrix, because several matrices may cover m
        // together while none does so alone.
        if (dbm_is_subset(raw(m), raw(first->matrix), dim)) {
            return true;
        }
        if (first->next == nullptr) {
            return false;
        }
        // The exact answer comes from subtraction: m is covered when nothing of it is left. With m
        // = [0,4] and the matrices [0,2] and [2,4], the test against the head fails, yet the
        // remainder is empty and the result is true.
        fed_t rest(dim);  // released on every path, also when subtract throws
        rest.assignDbm(m);
        rest.subtract(federation);
        return rest.isEmpty();
    }

    // The emptiness test comes first, so the raw matrix is taken only from a non-empty handle.
    bool intersectsAny(const dbmref_t& m, const fed_t& federation)
    {
        return !detail::isEmpty(m) && federation.intersectsMatrix(raw(m), detail::dimOf(m));
    }

    // Exact inclusion, with the cases ordered from cheap to costly; the copy and subtraction at
    // the end run only when both lists hold several matrices and the first matrix of other does
    // not cover this whole federation.
    bool fed_t::isSubsetOf(const fed_t& other) const
    {
        if (rec->head == nullptr || rec == other.rec) {
            return true;
        }
        if (other.rec->head == nullptr) {
            return false;
        }
        assert(rec->dim == other.rec->dim);
        if (rec->size == 1) {
            return isSubsetOfFederation(rec->head->matrix, other);
        }
        // If every matrix here fits in the first matrix of other, the union does too. A failure is
        // final only when other has no further matrix, which the next test checks.
        if (matrixWiseRelation(raw(other.rec->head->matrix), rec->dim) & DBM_SUBSET) {
            return true;
        }
        if (other.rec->size == 1) {
            return false;
        }
        fed_t rest(*this);  // copy on write keeps this federation as it is
        rest.subtract(other);
        return rest.isEmpty();
    }

    // Exact, unlike matrixIncludedInSome: m may be spread over several matrices. The caller must
    // pass a dim that matches this federation, as it is not compared with the record's own.
    bool fed_t::containsMatrix(const encbound_t* m, uint32_t dim) const
    {
        if (rec->head == nullptr) {
            return false;
        }
        // For dim <= 1 there is no clock besides the reference, so a federation with a matrix
        // contains m without any comparison.
        if (dim <= 1 || dbm_is_subset(m, raw(rec->head->matrix), dim)) {
            return true;
        }
        if (rec->size == 1) {
            return false;
        }
        fed_t rest(dim);
        rest.assignMatrix(m);
        rest.subtract(*this);
        return rest.isEmpty();
    }

    // Builds the relation from two exact inclusion tests, one bit each; both bits together mean
    // equal sets, even when the two lists cut the set differently. Each test may need a
    // subtraction, so this can cost far more than relation().
    relation_t fed_t::exactRelation(const fed_t& other) const
    {
        if (rec == other.rec) {
            return DBM_EQUAL;
        }
        // isSubsetOf merely asserts that the dimensions agree, and returns before that when a side
        // is empty, so a mismatch must be caught here.
        if (rec->dim != other.rec->dim) {
            return DBM_DIFFERENT;
        }
        return (isSubsetOf(other) ? DBM_SUBSET : 0) | (other.isSubsetOf(*this) ? DBM_SUPERSET : 0);
    }

    relation_t fed_t::exactRelationWithDbm(const dbmref_t& m) const
    {
        if (rec->dim != detail::dimOf(m)) {
            return DBM_DIFFERENT;
        }
        return (isIncludedInDbm(m) ? DBM_SUBSET : 0) |
               (isSubsetOfFederation(m, *this) ? DBM_SUPERSET : 0);
    }

    relation_t fed_t::exactRelationWithMatrix(const encbound_t* m, uint32_t dim) const
    {
        if (rec->dim != dim) {
            return DBM_DIFFERENT;
        }
        return (isIncludedInMatrix(m, dim) ? DBM_SUBSET : 0) |
               (containsMatrix(m, dim) ? DBM_SUPERSET : 0);
    }

    // --- relation matrix by matrix ----------------------------------------------------

    relation_t fed_t::matrixWiseRelation(const encbound_t* m, uint32_t dim) const
    {
        if (rec->size == 1) {
            return dbm_relation(raw(rec->head->matrix), m, dim);
        }
        // The superset bit needs one matrix that contains m, so it is gathered with OR; the subset
        // bit needs all matrices inside m, so it starts set and is narrowed with AND. For the list
        // [0,1], [5,6] and m = [0,1], the first gives both bits and the second neither, leaving
        // superset alone.
        relation_t someContains = 0, allContained = DBM_SUBSET;
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            const relation_t r = dbm_relation(raw(node->matrix), m, dim);
            someContains |= r & DBM_SUPERSET;
            allContained &= r;
        }
        return someContains | (allContained & DBM_SUBSET);
    }

    relation_t fed_t::relationWithMatrix(const encbound_t* m, uint32_t dim) const
    {
        if (rec->dim != dim) {
            return DBM_DIFFERENT;
        }
        // The raw matrix is taken as non-empty, so the answer here is a subset and not equality;
        // relationWithDbm can ask its handle and tells the two cases apart.
        if (rec->head == nullptr) {
            return DBM_SUBSET;
        }
        return matrixWiseRelation(m, dim);
    }

    relation_t fed_t::relationWithDbm(const dbmref_t& m) const
    {
        if (rec->dim != detail::dimOf(m)) {
            return DBM_DIFFERENT;
        }
        if (rec->head == nullptr) {
            return detail::isEmpty(m) ? DBM_EQUAL : DBM_SUBSET;
        }
        if (detail::isEmpty(m)) {
            return DBM_SUPERSET;
        }
        return matrixWiseRelation(raw(m), rec->dim);
    }

    // Compares matrix against matrix without subtraction. A set bit is proof of inclusion, but a
    // clear bit is not proof against it: for [0,4] against [0,2] and [2,4] the result is superset
    // only, where exactRelation finds equality.
    relation_t fed_t::relation(const fed_t& other) const
    {
        if (rec == other.rec) {
            return DBM_EQUAL;
        }
        if (rec->dim != other.rec->dim) {
            return DBM_DIFFERENT;
        }
        if (rec->head == nullptr) {
            return other.rec->head == nullptr ? DBM_EQUAL : DBM_SUBSET;
        }
        if (other.rec->head == nullptr) {
            return DBM_SUPERSET;
        }
        const uint32_t dim = rec->dim;
        if (other.rec->size == 1) {
            return matrixWiseRelation(raw(other.rec->head->matrix), dim);
        }
        // Word p: bit 1 when this federation's p-th matrix lies in some
        // matrix of other, bit 0 when other's p-th matrix lies in some matrix
        // of this federation.  One array serves both sides.
        const uint32_t words = rec->size > other.rec->size ? rec->size : other.rec->size;
        scratch_t<uint32_t, 64> flagBuffer(static_cast<uint32_t>(words));
        uint32_t* flags = flagBuffer.get();
        for (uint32_t k = 0; k < words; ++k) {
            flags[k] = 0;
        }
        uint32_t p = 0;
        for (const fdbm_t* a = rec->head; a != nullptr; a = a->next, ++p) {
            uint32_t q = 0;
            for (const fdbm_t* b = other.rec->head; b != nullptr; b = b->next, ++q) {
                // The indexes p and q may name the same word, which is harmless because each side
                // reads and writes its own bit.
                if ((flags[p] & DBM_SUBSET) && (flags[q] & DBM_SUPERSET)) {
                    continue;  // neither flag can change
                }
                const relation_t r = dbm_relation(raw(a->matrix), raw(b->matrix), dim);
                flags[p] |= r & DBM_SUBSET;
                flags[q] |= r & DBM_SUPERSET;
            }
        }
        // Starts from equality and strikes out a side at its first matrix without a flag. Each
        // loop must stop at its own list's size, since the words beyond the shorter list never
        // receive that side's bit.
        relation_t result = DBM_SUBSET | DBM_SUPERSET;
        for (uint32_t k = 0; k < rec->size; ++k) {
            if (!(flags[k] & DBM_SUBSET)) {
                result &= ~DBM_SUBSET;
                break;
            }
        }
        for (uint32_t k = 0; k < other.rec->size; ++k) {
            if (!(flags[k] & DBM_SUPERSET)) {
                result &= ~DBM_SUPERSET;
                break;
            }
        }
        return result;
    }

    // --- inclusion in single matrices -------------------------------------------------

    bool fed_t::isIncludedInMatrix(const encbound_t* m, uint32_t dim) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (!dbm_is_subset(raw(node->matrix), m, dim)) {
                return false;
            }
        }
        return true;
    }

    bool fed_t::isIncludedInDbm(const dbmref_t& m) const
    {
        if (rec->head == nullptr) {
            return true;
        }
        if (detail::isEmpty(m)) {
            return false;
        }
        return isIncludedInMatrix(raw(m), rec->dim);
    }

    // An empty m counts as included even when this list is empty.
    bool fed_t::dbmIncludedInSome(const dbmref_t& m) const
    {
        if (detail::isEmpty(m)) {
            return true;
        }
        return matrixIncludedInSome(raw(m), rec->dim);
    }

    // False means that no single matrix contains m; the union still may, which containsMatrix
    // decides.
    bool fed_t::matrixIncludedInSome(const encbound_t* m, uint32_t dim) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (dbm_is_subset(m, raw(node->matrix), dim)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::holdsEqualMatrix(const encbound_t* m, uint32_t dim) const
    {
        if (rec->dim != dim) {
            return false;
        }
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (detail::equalMatrix(raw(node->matrix), m, dim)) {
                return true;
            }
        }
        return false;
    }

    // An empty m counts as held whatever the list contains. Otherwise the identity test spares the
    // word-by-word comparison for shared matrices.
    bool fed_t::holdsEqualDbm(const dbmref_t& m) const
    {
        if (rec->dim != detail::dimOf(m)) {
            return false;
        }
        if (detail::isEmpty(m)) {
            return true;
        }
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (detail::sameObject(node->matrix, m) ||
                detail::equalMatrix(raw(node->matrix), raw(m), rec->dim)) {
                return true;
            }
        }
        return false;
    }

    // --- intersection tests -------------------------------------------------------------

    bool fed_t::intersects(const fed_t& other) const
    {
        if (rec == other.rec) {
            return rec->head != nullptr;
        }
        for (const fdbm_t* a = rec->head; a != nullptr; a = a->next) {
            if (other.intersectsMatrix(raw(a->matrix), rec->dim)) {
                return true;
            }
        }
        return false;
    }

    // Testing one matrix at a time is exact here, unlike for inclusion: m meets a union exactly
    // when it meets one of its members.
    bool fed_t::intersectsMatrix(const encbound_t* m, uint32_t dim) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (dbm_intersects(raw(node->matrix), m, dim)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::intersectsDbm(const dbmref_t& m) const
    {
        return !detail::isEmpty(m) && intersectsMatrix(raw(m), rec->dim);
    }

    // --- points, constraints and bounds -------------------------------------------------

    bool fed_t::containsPoint(const double* point, uint32_t dim) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (dbm_contains_point(point, raw(node->matrix), dim)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::containsIntegerPoint(const int32_t* point, uint32_t dim) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (dbm_contains_int_point(point, raw(node->matrix), dim)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::satisfies(uint32_t i, uint32_t j, encbound_t bound) const
    {
        const uint32_t dim = rec->dim;
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (detail::isEmpty(node->matrix)) {
                continue;
            }
            const encbound_t* m = raw(node->matrix);
            // Inside the constraint, or the constraint leaves part of m.
            if (bound >= m[i * dim + j] || dbm_bound_complement(bound) < m[j * dim + i]) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::isUnbounded() const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (dbm_is_unbounded(raw(node->matrix), rec->dim)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::hasLowerBoundsAtZero() const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (node->matrix.hasZeroLowerBounds()) {
                return true;
            }
        }
        return false;
    }

    int32_t fed_t::maxUpperValue(uint32_t a) const
    {
        if (rec->head == nullptr) {
            return DBM_MINUS_INF;
        }
        // DBM_INF doubles as "no finite value yet". Infinite values are skipped, so 4, DBM_INF and
        // 7 give 7, and DBM_INF comes back only if no matrix has a finite value.
        int32_t best = DBM_INF;
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            const int32_t v = node->matrix.maxUpperMinusDifference(a);
            if (v < DBM_INF && (best == DBM_INF || v > best)) {
                best = v;
            }
        }
        return best;
    }

    // --- hash ---------------------------------------------------------------------------

    uint32_t fed_t::hash(uint32_t seed) const
    {
        // The word count is both the length and the seed of each matrix hash.
        const uint32_t words = rec->dim * rec->dim;
        scratch_t<uint32_t, 64> hashBuffer(uint32_t(rec->size));
        uint32_t* hashes = hashBuffer.get();
        uint32_t n = 0;
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            hashes[n++] = jenkinsHash(reinterpret_cast<const uint32_t*>(raw(node->matrix)), words,
                                      words);
        }
        sortWords(hashes, n);  // the order of the list must not matter
        // The hash follows the matrices, not the set they cover, so equal sets that are cut
        // differently may hash differently.
        return jenkinsHash(hashes, n, seed);
    }
}  // namespace dbm
