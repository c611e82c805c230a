// Federation union with subsumption and exact subtraction.
#include <cassert>
#include <cstdint>

#include "zones/dbm.h"
#include "zones/dbm_scratch.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"
#include "zones/mingraph.h"

namespace dbm
{
    namespace
    {
        using detail::raw;
        using detail::dropAt;
        using detail::joinShorterFirst;

        // Removes from list A every matrix contained in or equal to one of
        // list B, and from B every matrix strictly contained in one of A.
        // Of two equal matrices the one of B stays.
        void removeMutualInclusionsLists(fdbm_t** aHead, uint32_t* aSize, fdbm_t** bHead,
                                         uint32_t* bSize)
        {
            // Both walks go through links, so dropAt leaves the link on the follower and nothing
            // is skipped. The outer loop also ends when B runs empty, since nothing is then left
            // to compare with.
            fdbm_t** aLink = aHead;
            while (*aLink != nullptr && *bHead != nullptr) {
                fdbm_t* a = *aLink;
                bool aRemoved = false;
                fdbm_t** bLink = bHead;
                while (*bLink != nullptr) {
                    const relation_t r = a->matrix.relation((*bLink)->matrix);
                    if (r == DBM_DIFFERENT) {
                        bLink = &(*bLink)->next;
                    } else if (r == DBM_SUPERSET) {
                        dropAt(bLink);
                        --*bSize;
                    } else {
                        // Reached for a subset and for an equal pair alike, which is why the
                        // matrix of B survives a tie. The sizes have to be kept in step here
                        // because callers use them after the call.
                        dropAt(aLink);
                        --*aSize;
                        aRemoved = true;
                        break;
                    }
                }
                if (!aRemoved) {
                    aLink = &a->next;
                }
            }
        }

        // B's minimal graph without the trivial lower bounds, and its count.
        struct MinimalGraph
        {
            // One bit per matrix entry, rounded up to whole words: dimension 5 needs 25 bits and
            // gets one word, dimension 6 needs 36 bits and gets two.
            explicit MinimalGraph(uint32_t dim) : words((dim * dim + 31) / 32) {}
            uint32_t mark(const encbound_t* b, uint32_t dim)
            {
                // The second call takes the marks and count of the first and returns the count
                // that is kept. A result of 0 means b has no constraint left that could cut
                // anything, which callers handle before they call subtract.
                count = dbm_mark_minimal_graph(b, dim, words.get());
                count = dbm_drop_trivial_lower_bounds(b, dim, words.get(), count);
                return count;
            }
            scratch_t<uint32_t, 32> words;  // room for dimension 32 on the stack
            uint32_t count = 0;
        };

        // Copy on write of a piece's matrix before it is tightened in place.
        inline encbound_t* writable(fdbm_t* node, uint32_t dim)
        {
            return detail::makePrivate(node->matrix, dim);
        }

        // Scores a candidate split (i, j) of A along B: lower is better. A
        // split whose bound B[i][j] is implied through some third clock k
        // scores worst, since it would produce a piece that later splits cut
        // again.
        int64_t scoreSplit(const encbound_t* a, const encbound_t* b, uint32_t dim, uint32_t i,
                           uint32_t j)
        {
            const int64_t bb = dbm_bound_relax(b[i * dim + j]);
            for (uint32_t k = 0; k < dim; ++k) {
                // With k equal to i or j the path through k would use the entry (i, j) itself, so
                // it says nothing about a third clock.
                if (k == i || k == j) {
                    continue;
                }
                // The path from i over k to j takes one leg from A and one from B; both ways of
                // mixing them are tried. Infinite legs are skipped because they bound nothing and
                // must not enter the sum.
                const encbound_t bkj = b[k * dim + j], aik = a[i * dim + k];
                if (dbm_bound_is_finite(bkj) && dbm_bound_is_finite(aik) &&
                    bb - dbm_bound_relax(bkj) - dbm_bound_relax(aik) >= 0) {
                    // One below the 0x7fffffff with which subtract starts its search, so such a
                    // candidate can still be chosen when there is no better one.
                    return 0x7ffffffe;
                }
                const encbound_t bik = b[i * dim + k], akj = a[k * dim + j];
                if (dbm_bound_is_finite(bik) && dbm_bound_is_finite(akj) &&
                    bb - dbm_bound_relax(akj) - dbm_bound_relax(bik) >= 0) {
                    return 0x7ffffffe;
                }
            }
            // The further B's bound cuts below A's, the lower the score: with bb = 7, an entry of
            // 21 in A gives -14 and an entry of 9 gives only -2, so the first split is preferred.
            return bb - a[i * dim + j];
        }
    }  // namespace

    // --- subtraction of one matrix -------------------------------------------------

    fdbm_t* fdbm_t::subtract(fdbm_t* node, const encbound_t* b, uint32_t dim,
                             const uint32_t* graph, uint32_t count, uint32_t* pieces)
    {
        // Takes over node, which is either released or returned as one of the pieces; *pieces
        // receives the length of the returned list. The pieces are disjoint, since each lies
        // outside one constraint of B while the part that is split further lies inside it. The
        // graph must have at least one marked bit.
        assert(count >= 1 && dim >= 2);
        // Candidates: the constraints of B's minimal graph that cut A, as
        // (i, j) packed into two 16-bit halves.
        scratch_t<uint32_t, 64> candidates(static_cast<uint32_t>(count));
        uint32_t* cand = candidates.get();
        uint32_t nc = 0;
        {
            const encbound_t* a = raw(node->matrix);
            // Counting the marked bits ends the scan at the last one, so no word behind it is
            // read.
            uint32_t seen = 0;
            for (uint32_t w = 0; seen < count; ++w) {
                for (uint32_t bits = graph[w]; bits != 0 && seen < count; bits &= bits - 1) {
                    // Bit k stands for entry k / dim, k % dim. In dimension 4, k = 6 is row 1 and
                    // column 2, packed as 1 in the low half and 2 in the high half.
                    const uint32_t k = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                    ++seen;
                    // Where B's bound is not below A's, all of A already satisfies the constraint,
                    // and tightening only shrinks A, so the constraint can be left out for good.
                    if (b[k] < a[k]) {
                        cand[nc++] = (k / dim) | ((k % dim) << 16);
                    }
                }
            }
        }
        fdbm_t* result = nullptr;
        uint32_t made = 0;
        if (nc == 0) {  // A lies inside B
            releaseNode(node);
            *pieces = 0;
            return nullptr;
        }
        // Becomes true once A has its own matrix, so later rounds write to it directly instead of
        // going through writable again.
        bool isPrivate = false;
        for (;;) {
            // Read again in every round, because tightening A may have moved it to a private
            // matrix.
            const encbound_t* a = raw(node->matrix);
            int64_t best = 0x7fffffff;
            uint32_t taken = 0;
            bool unboundedTaken = false;
            for (uint32_t idx = 0; idx < nc;) {
                const uint32_t i = cand[idx] & 0xffff, j = cand[idx] >> 16;
                const encbound_t bij = b[i * dim + j];
                // Example: if B demands x_i - x_j <= 5, its complement is x_j - x_i < -5. An A
                // with x_j - x_i < -6 violates B everywhere, so the other candidates no longer
                // matter.
                if (a[j * dim + i] <= dbm_bound_complement(bij)) {
                    // A, as tightened so far, lies outside B: it is a piece.
                    node->next = result;
                    *pieces = made + 1;
                    return node;
                }
                if (bij >= a[i * dim + j]) {
                    // Earlier tightenings already put A inside this constraint.
                    cand[idx] = cand[--nc];
                    // With no cutting constraint left, the rest of A lies inside B and is dropped;
                    // only the pieces split off so far remain.
                    if (nc == 0) {
                        releaseNode(node);
                        *pieces = made;
                        return result;
                    }
                    // The slot now holds another candidate, so idx must not advance. The index in
                    // taken is smaller than idx and still names the same candidate.
                    continue;
                }
                // Once a candidate is found on which A is unbounded, no others are scored. The
                // loop still runs on, because its two tests above must see every candidate.
                if (!unboundedTaken) {
                    int64_t score;
                    if (a[i * dim + j] == DBM_LT_INFINITY) {
                        score = -0x7ffffffe;
                        unboundedTaken = true;
                    } else {
                        score = scoreSplit(a, b, dim, i, j);
                    }
                    if (score < best) {
                        best = score;
                        taken = idx;
                    }
                }
                ++idx;
            }
            // The chosen constraint has passed both tests against the current A, so A has points
            // on either side of it and neither half can be empty. For A with x_i - x_j in [0, 10]
            // and a bound of <= 5, the piece gets (5, 10] and A keeps [0, 5].
            const uint32_t i = cand[taken] & 0xffff, j = cand[taken] >> 16;
            cand[taken] = cand[--nc];
            const encbound_t bij = b[i * dim + j];
            const encbound_t c = dbm_bound_complement(bij);
            // What lies inside the last constraint lies inside B, so no remainder is needed and
            // the node itself can become the piece.
            if (nc == 0) {
                // The last piece: A outside B's last cutting constraint.
                encbound_t* m = writable(node, dim);
                m[j * dim + i] = c;
                dbm_closure_after_tighten(m, dim, j, i);
                node->next = result;
                *pieces = made + 1;
                return node;
            }
            // A piece outside constraint (i, j); A keeps the part inside it.
            result = allocateNode(result);
            // The copy must be taken before A is tightened below; otherwise the piece would carry
            // both the bound and its complement and be empty.
            encbound_t* piece = detail::assignCopy(result->matrix, a, dim);
            piece[j * dim + i] = c;
            dbm_closure_after_tighten(piece, dim, j, i);
            ++made;
            encbound_t* m = isPrivate ? detail::rawWritable(node->matrix) : writable(node, dim);
            isPrivate = true;
            m[i * dim + j] = bij;
            // The next round compares single entries and relies on each being the tightest bound,
            // so the matrix must be closed again first.
            dbm_closure_after_tighten(m, dim, i, j);
        }
    }

    // --- subtraction on federations ------------------------------------------------

    fed_t fed_t::dbmMinusMatrix(const dbmref_t& a, const encbound_t* b, uint32_t dim)
    {
        fed_t result(dim);
        // In dimension 1 all matrices are equal, so subtracting one leaves nothing.
        if (detail::isEmpty(a) || dim < 2) {
            return result;
        }
        // Without a common point the difference is a itself, and the minimal graph need not be
        // computed.
        if (!dbm_intersects(raw(a), b, dim)) {
            result.assignDbm(a);
            return result;
        }
        MinimalGraph graph(dim);
        if (graph.mark(b, dim) == 0) {
            return result;
        }
        fdbm_t* node = fdbm_t::allocateNode(nullptr);
        // The node may share its matrix with a, since subtract makes it private before the first
        // write.
        node->matrix = a;
        uint32_t n = 0;
        fdbm_t* pieces = fdbm_t::subtract(node, b, dim, graph.words.get(), graph.count, &n);
        result.rec->head = pieces;
        result.rec->size = n;
        return result;
    }

    // Works like dbmMinusMatrix but on plain arrays, so a is copied into the node. There is no
    // test for an empty a: the caller must pass a non-empty matrix.
    fed_t fed_t::matrixMinusMatrix(const encbound_t* a, const encbound_t* b, uint32_t dim)
    {
        fed_t result(dim);
        if (dim < 2) {
            return result;
        }
        if (!dbm_intersects(a, b, dim)) {
            result.assignMatrix(a);
            return result;
        }
        MinimalGraph graph(dim);
        if (graph.mark(b, dim) == 0) {
            return result;
        }
        fdbm_t* node = fdbm_t::allocateNode(nullptr);
        detail::assignCopy(node->matrix, a, dim);
        uint32_t n = 0;
        fdbm_t* pieces = fdbm_t::subtract(node, b, dim, graph.words.get(), graph.count, &n);
        result.rec->head = pieces;
        result.rec->size = n;
        return result;
    }

    // Rebuilds the list from the nodes of the old one, cutting those that meet b. The record must
    // not be shared, because its nodes are changed, moved and released.
    void fed_t::subtractEach(const encbound_t* b, uint32_t dim)
    {
        assert(rec->refcount == 1);
        if (dim < 2) {
            fdbm_t::releaseList(rec->head);
            rec->head = nullptr;
            rec->size = 0;
            return;
        }
        // The graph is the same for every node, so it is marked once, and only when the first node
        // meets b.
        MinimalGraph graph(dim);
        bool graphMarked = false;
        fdbm_t* result = nullptr;
        uint32_t resultSize = 0;
        fdbm_t* node = rec->head;
        rec->head = nullptr;  // the nodes now belong to this loop
        rec->size = 0;
        while (node != nullptr) {
            // Saved first, because subtract may release the node or link it into the pieces.
            fdbm_t* next = node->next;
            if (!dbm_intersects(raw(node->matrix), b, dim)) {
                node->next = result;
                result = node;
                ++resultSize;
                node = next;
                continue;
            }
            if (!graphMarked) {
                graphMarked = true;
                if (graph.mark(b, dim) == 0) {
                    // B holds every matrix of its dimension.
                    fdbm_t::releaseList(result);
                    // Releases this node and all that follow it. The record was emptied before the
                    // loop, so returning here leaves an empty federation.
                    fdbm_t::releaseList(node);
                    return;
                }
            }
            uint32_t n = 0;
            fdbm_t* pieces = fdbm_t::subtract(node, b, dim, graph.words.get(), graph.count, &n);
            // Lowers resultSize and n for the matrices it drops, so the join and the new total
            // must come after it.
            removeMutualInclusionsLists(&result, &resultSize, &pieces, &n);
            result = joinShorterFirst(result, resultSize, pieces, n);
            resultSize += n;
            node = next;
        }
        rec->head = result;
        rec->size = resultSize;
    }

    void fed_t::subtractMatrix(const encbound_t* b)
    {
        if (rec->head == nullptr) {
            return;
        }
        if (rec->dim == 1) {
            setEmpty();
            return;
        }
        makeUnique();
        subtractEach(b, rec->dim);
    }

    void fed_t::subtractDbm(const dbmref_t& b)
    {
        if (rec->head == nullptr || detail::isEmpty(b)) {
            return;
        }
        if (rec->dim == 1) {
            setEmpty();
            return;
        }
        // Handles that share the record must keep their value, so the list is separated before
        // subtractEach takes it apart.
        makeUnique();
        subtractEach(raw(b), rec->dim);
    }

    void fed_t::subtract(const fed_t& other)
    {
        if (rec == other.rec) {
            setEmpty();
            return;
        }
        if (rec->head == nullptr || other.rec->head == nullptr) {
            return;
        }
        makeUnique();
        // Each round cuts what the earlier ones left, and the walk ends early once nothing
        // remains. The list of other stays intact, because this federation has its own record by
        // now.
        for (const fdbm_t* n = other.rec->head; n != nullptr && rec->head != nullptr; n = n->next) {
            subtractEach(raw(n->matrix), rec->dim);
        }
    }

    // --- union -------------------------------------------------------------------

    bool fed_t::prepareAdd(const encbound_t* m, uint32_t dim)
    {
        // Drops every matrix that m contains or equals and tells whether m must be added. On true
        // the caller has to insert m, or the points of the dropped matrices are lost.
        makeUnique();
        bool add = true;
        fdbm_t** link = &rec->head;
        while (*link != nullptr) {
            const relation_t r = dbm_relation(raw((*link)->matrix), m, dim);
            if (r == DBM_DIFFERENT) {
                link = &(*link)->next;
            } else if (r == DBM_SUPERSET) {
                // The walk goes on, since later matrices may still lie inside m. Dropping them
                // loses nothing: the matrix found here covers m and therefore them too.
                add = false;
                link = &(*link)->next;
            } else {
                dropAt(link);
                --rec->size;
            }
        }
        return add;
    }

    void fed_t::unionWithMatrix(const encbound_t* m)
    {
        if (rec->head == nullptr) {
            assignMatrix(m);
            return;
        }
        const uint32_t dim = rec->dim;
        if (prepareAdd(m, dim)) {
            rec->head = fdbm_t::allocateNode(rec->head);
            detail::assignCopy(rec->head->matrix, m, dim);
            ++rec->size;
        }
    }

    void fed_t::unionWithDbm(const dbmref_t& m)
    {
        if (rec->head == nullptr) {
            assignDbm(m);
            return;
        }
        // Must come before prepareAdd, which compares the raw entries of m.
        if (detail::isEmpty(m)) {
            return;
        }
        if (prepareAdd(raw(m), rec->dim)) {
            rec->head = fdbm_t::allocateNode(rec->head);
            rec->head->matrix = m;
            ++rec->size;
        }
    }

    void fed_t::unionWith(const fed_t& other)
    {
        if (rec == other.rec) {
            return;
        }
        if (rec->head == nullptr) {
            *this = other;
            return;
        }
        if (other.rec->head == nullptr) {
            return;
        }
        makeUnique();
        // Matrices added in earlier rounds are compared as well, so inclusions among the matrices
        // of other are also removed.
        for (const fdbm_t* n = other.rec->head; n != nullptr; n = n->next) {
            if (prepareAdd(raw(n->matrix), rec->dim)) {
                rec->head = fdbm_t::allocateNode(rec->head);
                rec->head->matrix = n->matrix;
                ++rec->size;
            }
        }
    }

    void fed_t::removeMutualInclusions(fedrecord_t* a, fedrecord_t* b)
    {
        assert(a->refcount == 1 && b->refcount == 1);
        removeMutualInclusionsLists(&a->head, &a->size, &b->head, &b->size);
    }

    // Moves the nodes of other into this federation instead of copying them, and leaves other
    // empty. Equal matrices survive once, as the node from other.
    void fed_t::unionFrom(fed_t& other)
    {
        if (other.rec->head == nullptr) {
            return;
        }
        makeUnique();
        other.makeUnique();
        removeMutualInclusions(rec, other.rec);
        rec->head = joinShorterFirst(rec->head, rec->size, other.rec->head, other.rec->size);
        rec->size += other.rec->size;
        // The nodes now belong to this record; other has to let go of them or they would have two
        // owners.
        other.rec->head = nullptr;
        other.rec->size = 0;
    }
}  // namespace dbm
