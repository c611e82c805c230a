// Time predecessors of a federation that avoid a bad set.
//
// With down(X) the time predecessors of X, the predecessors of G that avoid
// one bad matrix b are (down(G) - down(b)) | down((G & down(b)) - b): points
// below G that never pass through down(b), and points that reach the part of
// G below b only after leaving b behind.  For several bad matrices the
// results for each are intersected.
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    namespace
    {
        // (down - down(b)) | down((good & down(b)) - b), with down = down(good).
        // Subtract is the operation that removes b itself from the part of
        // good below b.
        template <typename SubtractBad>
        fed_t avoiding(const fed_t& good, const fed_t& down, const dbmref_t& b,
                       SubtractBad subtractBad)
        {
            dbmref_t e = b;
            e.reverseDelay();
            fed_t below = good;
            below.intersectionWithDbm(e);
            fed_t result = down;
            result.subtractDbm(e);
            if (!below.isEmpty()) {
                subtractBad(below);
                below.reverseDelay();
                result.unionFrom(below);
            }
            return result;
        }

        fed_t avoiding(const fed_t& good, const fed_t& down, const dbmref_t& b)
        {
            return avoiding(good, down, b, [&](fed_t& f) { f.subtractDbm(b); });
        }
    }  // namespace

    void fed_t::predtDbm(const dbmref_t& b)
    {
        if (rec->head == nullptr) {
            return;
        }
        if (b.isEmpty()) {
            reverseDelay();
            return;
        }
        fed_t down = *this;
        down.reverseDelay();
        *this = avoiding(*this, down, b);
    }

    void fed_t::predtMatrix(const encbound_t* b, uint32_t dim)
    {
        if (rec->head == nullptr) {
            return;
        }
        const dbmref_t copy(b, dim);
        fed_t down = *this;
        down.reverseDelay();
        *this = avoiding(*this, down, copy, [&](fed_t& f) { f.subtractMatrix(b); });
    }

    void fed_t::predt(const fed_t& bad)
    {
        if (rec == bad.rec) {
            setEmpty();
            return;
        }
        if (bad.rec->size == 1) {
            predtDbm(bad.rec->head->matrix);
            return;
        }
        if (bad.rec->head == nullptr) {
            reverseDelay();
            return;
        }
        if (rec->head == nullptr) {
            return;
        }
        const fed_t good = *this;
        reverseDelay();
        const fed_t down = *this;
        const fdbm_t* b = bad.rec->head;
        *this = avoiding(good, down, b->matrix);
        makeUnique();
        mergeReduce(rec, rec->dim, 0);
        for (b = b->next; b != nullptr && rec->head != nullptr; b = b->next) {
            intersectionWith(avoiding(good, down, b->matrix));
        }
    }

    bool fed_t::isIncludedInPredt(const fed_t& good, const fed_t& bad) const
    {
        if (rec->head == nullptr) {
            return true;
        }
        if (good.rec->head == nullptr || good.rec == bad.rec) {
            return false;
        }
        // The early answers use the exact inclusion: the matrix-by-matrix
        // relation misses a federation covered only by a union of matrices,
        // and a missing subset bit would turn into a wrong "no".
        fed_t down = good;
        down.reverseDelay();
        const bool belowGood = isSubsetOf(down);
        if (bad.rec->head == nullptr || !belowGood) {
            return belowGood;
        }
        const fdbm_t* b = bad.rec->head;
        fed_t target = avoiding(good, down, b->matrix);
        if (!isSubsetOf(target)) {
            return false;
        }
        if (b->next == nullptr) {
            return true;
        }
        for (b = b->next; b != nullptr; b = b->next) {
            const fed_t part = avoiding(good, down, b->matrix);
            if (!isSubsetOf(part)) {
                return false;
            }
            target.intersectionWith(part);
            if (target.isEmpty()) {
                return false;
            }
        }
        return isSubsetOf(target);
    }
}  // namespace dbm
