// Federation intersection and the cheap removal of covered matrices.
#include <cassert>

#include "zones/dbm.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    using detail::raw;

    namespace
    {
        // Intersects every matrix of the record's list with d. `take` puts d
        // itself into a node whose shared matrix strictly contains d.
        template <typename Take>
        void intersectEach(fedrecord_t* record, const encbound_t* d, Take take)
        {
            bool taken = false;
            fdbm_t** link = &record->head;
            while (*link != nullptr) {
                fdbm_t* node = *link;
                if (node->matrix.intersect(d)) {
                    // The first such node takes d; d is then in the list, so
                    // every later matrix that contains it adds nothing.
                    if (taken) {
                        node->matrix.setEmpty();
                    } else {
                        take(node->matrix);
                        taken = true;
                    }
                }
                if (node->matrix.isEmpty()) {
                    detail::dropAt(link);
                    --record->size;
                } else {
                    link = &node->next;
                }
            }
        }
    }  // namespace

    void fed_t::intersectEachWithDbm(fedrecord_t* record, const dbmref_t& d, uint32_t)
    {
        intersectEach(record, raw(d), [&](dbmref_t& m) { m = d; });
    }

    void fed_t::intersectEachWithMatrix(fedrecord_t* record, const encbound_t* d, uint32_t dim)
    {
        intersectEach(record, d, [&](dbmref_t& m) { detail::assignCopy(m, d, dim); });
    }

    void fed_t::intersectionWithMatrix(const encbound_t* d)
    {
        if (rec->head == nullptr) {
            return;
        }
        makeUnique();
        intersectEachWithMatrix(rec, d, rec->dim);
    }

    void fed_t::intersectionWithDbm(const dbmref_t& d)
    {
        if (d.isEmpty()) {
            setEmpty();
            return;
        }
        if (rec->head == nullptr) {
            return;
        }
        makeUnique();
        intersectEachWithDbm(rec, d, rec->dim);
    }

    void fed_t::intersectionWith(const fed_t& other)
    {
        if (rec == other.rec) {
            return;
        }
        if (other.rec->head == nullptr) {
            setEmpty();
            return;
        }
        if (rec->head == nullptr) {
            return;
        }
        makeUnique();
        const uint32_t dim = rec->dim;
        // Every matrix of other but the first meets a reversed copy of this
        // list; the pieces gather in an accumulator merged as it grows.
        fed_t acc(dim);
        fedrecord_t* r = acc.rec;
        for (const fdbm_t* q = other.rec->head->next; q != nullptr; q = q->next) {
            fed_t part(allocateRecord(dim, rec->size, fdbm_t::copyList(rec->head, nullptr)));
            intersectEachWithDbm(part.rec, q->matrix, dim);
            const uint32_t before = r->size;
            r->head = detail::joinShorterFirst(r->head, r->size, part.rec->head, part.rec->size);
            r->size += part.rec->size;
            part.rec->head = nullptr;
            part.rec->size = 0;
            mergeReduce(r, dim, before);
        }
        intersectEachWithDbm(rec, other.rec->head->matrix, dim);
        rec->head = detail::joinShorterFirst(rec->head, rec->size, r->head, r->size);
        rec->size += r->size;
        r->head = nullptr;
        r->size = 0;
        mergeReduce(rec, dim, 0);
    }

    void fed_t::removeIncludedIn(const fed_t& other)
    {
        if (rec == other.rec) {
            setEmpty();
            return;
        }
        if (other.rec->head == nullptr) {
            return;
        }
        makeUnique();
        fdbm_t** link = &rec->head;
        while (*link != nullptr) {
            if (other.relationWithDbm((*link)->matrix) & DBM_SUPERSET) {
                detail::dropAt(link);
                --rec->size;
            } else {
                link = &(*link)->next;
            }
        }
    }
}  // namespace dbm
