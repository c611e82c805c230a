// Reductions of federations to fewer matrices, and convex hulls.
#include <cassert>
#include <cstdint>
#include <utility>

#include "zones/dbm.h"
#include "zones/dbm_scratch.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    using detail::dropAt;
    using detail::raw;

    namespace
    {
        // Opposite bounds p ([i][j] of one matrix) and q ([j][i] of the
        // other) keep the matrices apart when even their closures cannot
        // meet: the values sum below 0, or to 0 with both bounds strict.
        inline bool keepApart(encbound_t p, encbound_t q)
        {
            return dbm_bound_is_finite(p) && dbm_bound_is_finite(q) &&
                   int64_t(p) + q - (p & q & 1) <= 0;
        }

        // The same with strictness ignored: the values sum below 0.
        inline bool keepApartRelaxed(encbound_t p, encbound_t q)
        {
            return dbm_bound_is_finite(p) && dbm_bound_is_finite(q) &&
                   int64_t(dbm_bound_value(p)) + dbm_bound_value(q) < 0;
        }

        // One pass over the pairs of opposite bounds of two matrices, stopping
        // at the first pair that keeps them apart.
        struct PairScan
        {
            bool apart = false, aInB = true, bInA = true, entryEqual = false;
            uint32_t sharedRows = 0;  // rows i with some j < i equal both ways
        };

        template <bool (*Apart)(encbound_t, encbound_t)>
        PairScan scanPair(const encbound_t* a, const encbound_t* b, uint32_t dim)
        {
            PairScan r;
            for (uint32_t i = 1; i < dim; ++i) {
                bool rowShared = false;
                for (uint32_t j = 0; j < i; ++j) {
                    const encbound_t aij = a[i * dim + j], aji = a[j * dim + i];
                    const encbound_t bij = b[i * dim + j], bji = b[j * dim + i];
                    if (Apart(aij, bji) || Apart(aji, bij)) {
                        r.apart = true;
                        return r;
                    }
                    r.aInB = r.aInB && aij <= bij && aji <= bji;
                    r.bInA = r.bInA && bij <= aij && bji <= aji;
                    rowShared = rowShared || (aij == bij && aji == bji);
                    r.entryEqual = r.entryEqual || aij == bij || aji == bji;
                }
                r.sharedRows += rowShared;
            }
            return r;
        }

        // Whether the convex union of a and b adds no point to a and b; the
        // union is left in hull.
        bool unionIsExact(const dbmref_t& a, const dbmref_t& b, dbmref_t& hull)
        {
            hull = a;
            hull.convexUnion(raw(b));
            fed_t extra(a.getDimension());
            extra.assignDbm(hull);
            extra.subtractDbm(a);
            extra.subtractDbm(b);
            return extra.isEmpty();
        }

        // The convex union of every matrix of a non-empty list.
        dbmref_t hullOf(const fdbm_t* list)
        {
            dbmref_t hull = list->matrix;
            for (const fdbm_t* n = list->next; n != nullptr; n = n->next) {
                hull.convexUnion(raw(n->matrix));
            }
            return hull;
        }

        fdbm_t** tailLink(fdbm_t** link)
        {
            while (*link != nullptr) {
                link = &(*link)->next;
            }
            return link;
        }

        // Moves the node *from points to to the end of the list ending at
        // *tail; returns the new end link.
        fdbm_t** moveTo(fdbm_t** from, fdbm_t** tail)
        {
            fdbm_t* node = *from;
            *from = node->next;
            node->next = nullptr;
            *tail = node;
            return &node->next;
        }

        // The two records exchange their lists (and sizes).
        void swapLists(fedrecord_t* a, fedrecord_t* b)
        {
            std::swap(a->head, b->head);
            std::swap(a->size, b->size);
        }

        // Appends the whole list of `from` at the end of `to`.
        void appendAll(fedrecord_t* to, fedrecord_t* from)
        {
            *tailLink(&to->head) = from->head;
            to->size += from->size;
            from->head = nullptr;
            from->size = 0;
        }
    }  // namespace

    // --- merging ----------------------------------------------------------------

    void fed_t::mergeReduce(fedrecord_t* r, uint32_t dim, uint32_t skip)
    {
        if (r->size < 2) {
            return;
        }
        if (dim < 2) {
            // Every two matrices of dimension 1 are equal.
            while (r->size > 1) {
                dropAt(&r->head);
                --r->size;
            }
            return;
        }
        fdbm_t** aLink = &r->head;
        while (*aLink != nullptr) {
            fdbm_t* a = *aLink;
            bool aRemoved = false;
            fdbm_t** bLink = &a->next;
            while (*bLink != nullptr) {
                fdbm_t* b = *bLink;
                if (skip > 0) {
                    --skip;
                    bLink = &b->next;
                    continue;
                }
                if (b == a) {  // after a restart the walk passes a itself
                    bLink = &b->next;
                    continue;
                }
                const PairScan scan = scanPair<keepApart>(raw(a->matrix), raw(b->matrix), dim);
                const bool apart = scan.apart, aInB = scan.aInB, bInA = scan.bInA;
                const uint32_t shared = scan.sharedRows;
                if (apart) {
                    bLink = &b->next;
                    continue;
                }
                if (aInB) {
                    dropAt(aLink);  // the follower of a becomes the outer matrix
                    --r->size;
                    aRemoved = true;
                    break;
                }
                // The exactness test costs two subtractions: only pairs that
                // share opposite bounds in all but at most two rows try it.
                dbmref_t hull;
                if (!bInA && (shared + 2 < dim || !unionIsExact(a->matrix, b->matrix, hull))) {
                    bLink = &b->next;
                    continue;
                }
                if (!bInA) {
                    a->matrix = hull;
                }
                if (aLink == &b->next) {
                    aLink = bLink;  // b stood right before a
                }
                dropAt(bLink);
                --r->size;
                if (!bInA) {
                    bLink = &r->head;  // a grew: every other matrix is a candidate again
                }
            }
            if (!aRemoved) {
                aLink = &a->next;
            }
        }
    }

    void fed_t::removeIncluded(fedrecord_t* r, uint32_t dim)
    {
        if (r->size < 2) {
            return;
        }
        fdbm_t** aLink = &r->head;
        while (*aLink != nullptr) {
            fdbm_t* a = *aLink;
            bool aRemoved = false;
            fdbm_t** bLink = &a->next;
            while (*bLink != nullptr) {
                const relation_t rel = dbm_relation(raw(a->matrix), raw((*bLink)->matrix), dim);
                if (rel == DBM_DIFFERENT) {
                    bLink = &(*bLink)->next;
                } else if (rel == DBM_SUBSET) {
                    dropAt(aLink);
                    --r->size;
                    aRemoved = true;
                    break;
                } else {
                    dropAt(bLink);
                    --r->size;
                }
            }
            if (!aRemoved) {
                aLink = &a->next;
            }
        }
    }

    void fed_t::removeCovered(fedrecord_t* r)
    {
        if (r->size < 2) {
            return;
        }
        fdbm_t** link = &r->head;
        while (*link != nullptr) {
            fdbm_t* n = *link;
            *link = n->next;
            --r->size;
            ++r->refcount;
            const fed_t rest(r);  // the other matrices, read only
            if (rest.isIncludedInDbm(n->matrix)) {
                fdbm_t::releaseList(r->head);
                n->next = nullptr;
                r->head = n;
                r->size = 1;
                return;
            }
            if (isSubsetOfFederation(n->matrix, rest)) {
                fdbm_t::releaseNode(n);
                if (r->size < 2) {
                    return;
                }
                continue;
            }
            n->next = *link;
            *link = n;
            ++r->size;
            link = &n->next;
        }
    }

    void fed_t::reduceThroughHull()
    {
        if (rec->size < 2) {
            return;
        }
        // Made unique although the value does not change: a shared record is
        // never changed, so other handles keep their list as it is.
        makeUnique();
        const uint32_t dim = rec->dim;
        const dbmref_t hull = hullOf(rec->head);
        fed_t holes(dim);
        holes.assignDbm(hull);
        holes.subtract(*this);
        mergeReduce(holes.rec, dim, 0);
        fed_t alternative(dim);
        alternative.assignDbm(hull);
        alternative.subtract(holes);
        mergeReduce(alternative.rec, dim, 0);
        if (alternative.rec->size < rec->size) {
            swapLists(rec, alternative.rec);
        }
    }

    void fed_t::regroupReduce()
    {
        if (rec->size < 2) {
            return;
        }
        makeUnique();
        const uint32_t dim = rec->dim;
        fedrecord_t* r = rec;
        fed_t group(dim);
        fedrecord_t* g = group.rec;
        fdbm_t** cLink = &r->head;
        while (*cLink != nullptr) {
            fdbm_t* c = *cLink;
            fdbm_t** gTail = &g->head;
            dbmref_t hull = c->matrix;
            bool again = false, cRemoved = false;
            fdbm_t** sLink = &c->next;
            while (*sLink != nullptr) {
                fdbm_t* s = *sLink;
                const encbound_t* ms = raw(s->matrix);
                const PairScan scan = scanPair<keepApartRelaxed>(raw(c->matrix), ms, dim);
                const bool apart = scan.apart, sHasC = scan.aInB, cHasS = scan.bInA;
                const bool pairEqual = dim < 3 || scan.sharedRows > 0;
                const bool entryEqual = dim < 3 || scan.entryEqual;
                if (apart) {
                    sLink = &s->next;
                    continue;
                }
                if (sHasC) {
                    dropAt(cLink);
                    --r->size;
                    appendAll(r, g);
                    cRemoved = true;
                    break;
                }
                if (cHasS) {
                    dropAt(sLink);
                    --r->size;
                    continue;
                }
                if (pairEqual) {
                    dbmref_t joined;
                    if (unionIsExact(c->matrix, s->matrix, joined)) {
                        c->matrix = joined;
                        dropAt(sLink);
                        --r->size;
                        appendAll(r, g);
                        again = true;
                        break;
                    }
                } else if (!entryEqual) {
                    sLink = &s->next;
                    continue;
                }
                hull.convexUnion(ms);
                gTail = moveTo(sLink, gTail);
                --r->size;
                ++g->size;
            }
            if (cRemoved || again) {
                continue;  // the node now at *cLink is examined
            }
            if (g->head == nullptr) {
                cLink = &c->next;
                continue;
            }
            // The hull may cover more of the list: those matrices join the group.
            for (fdbm_t** link = &c->next; *link != nullptr;) {
                if (dbm_is_subset(raw((*link)->matrix), raw(hull), dim)) {
                    gTail = moveTo(link, gTail);
                    --r->size;
                    ++g->size;
                } else {
                    link = &(*link)->next;
                }
            }
            mergeReduce(g, dim, 0);
            fed_t rest(dim);
            rest.assignDbm(hull);
            rest.subtractDbm(c->matrix);
            rest.subtract(group);
            if (rest.isEmpty()) {
                // The hull is exactly c and its group.
                c->matrix = hull;
                group.setEmpty();
                if (r->size == 1) {
                    return;
                }
                continue;
            }
            mergeReduce(rest.rec, dim, 0);
            fed_t replacement(dim);
            replacement.assignDbm(hull);
            replacement.subtract(rest);
            mergeReduce(replacement.rec, dim, 0);
            if (g->size < replacement.rec->size) {
                fdbm_t* own = fdbm_t::allocateNode(g->head);
                own->matrix = c->matrix;
                g->head = own;
                ++g->size;
                removeCovered(g);
                if (detail::sameObject(g->head->matrix, c->matrix)) {
                    dropAt(&g->head);  // c is needed: it stays where it is
                    --g->size;
                    appendAll(r, g);
                    cLink = &c->next;
                } else {
                    dropAt(cLink);
                    --r->size;
                    appendAll(r, g);
                }
            } else {
                dropAt(cLink);
                --r->size;
                group.setEmpty();
                appendAll(r, replacement.rec);
            }
        }
    }

    void fed_t::partitionReduce()
    {
        if (rec->size < 2) {
            return;
        }
        if (rec->size == 2) {
            regroupReduce();
            return;
        }
        makeUnique();  // the value stays, but other handles keep their list
        const uint32_t dim = rec->dim;
        fed_t result(dim), group(dim);
        scratch_t<encbound_t, 256> scratch(uint32_t(dim * dim));
        while (rec->head != nullptr) {
            fdbm_t** gTail = moveTo(&rec->head, &group.rec->head);
            --rec->size;
            group.rec->size = 1;
            // Every matrix whose closure touches a member joins the group,
            // and is walked in its turn.
            for (const fdbm_t* member = group.rec->head; member != nullptr; member = member->next) {
                for (fdbm_t** link = &rec->head; *link != nullptr;) {
                    if (dbm_intersect_relaxed(scratch.get(), raw(member->matrix),
                                              raw((*link)->matrix), dim)) {
                        gTail = moveTo(link, gTail);
                        --rec->size;
                        ++group.rec->size;
                    } else {
                        link = &(*link)->next;
                    }
                }
            }
            group.regroupReduce();
            group.reduceThroughHull();
            result.appendFrom(group);
        }
        swapLists(rec, result.rec);
    }

    // --- convex hulls -------------------------------------------------------------

    void fed_t::convexHull()
    {
        if (rec->size < 2) {
            return;
        }
        makeUnique();
        fdbm_t* first = rec->head;
        while (first->next != nullptr) {
            first->matrix.convexUnion(raw(first->next->matrix));
            dropAt(&first->next);
        }
        rec->size = 1;
    }

    void fed_t::convexUnionWithMatrix(const encbound_t* m)
    {
        convexHull();
        if (rec->head == nullptr) {
            assignMatrix(m);
            return;
        }
        makeUnique();
        rec->head->matrix.convexUnion(m);
    }

    void fed_t::convexUnionWithDbm(const dbmref_t& m)
    {
        convexHull();
        if (m.isEmpty()) {
            return;
        }
        if (rec->head == nullptr) {
            assignDbm(m);
            return;
        }
        makeUnique();
        rec->head->matrix.convexUnion(raw(m));
    }

    void fed_t::convexUnionWith(const fed_t& other)
    {
        convexHull();
        if (other.rec->head == nullptr) {
            return;
        }
        const dbmref_t hull = hullOf(other.rec->head);
        if (rec->head == nullptr) {
            assignDbm(hull);
            return;
        }
        makeUnique();
        rec->head->matrix.convexUnion(raw(hull));
    }
}  // namespace dbm
