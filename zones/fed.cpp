// Federation records and nodes, their pools, copy on write and assignment.
#include "zones/fed.h"

#include <cassert>
#include <cstdlib>

#include "zones/dbm.h"
#include "zones/fed_detail.h"
#include "zones/fed_pool.h"

namespace dbm
{
    namespace
    {
        // Declared ahead because the pool aliases take its address as a template argument, while
        // its body names those same pools.
        void registerPoolExitHandlers();

        using RecordPool = ObjectPool<fedrecord_t, 200, &registerPoolExitHandlers>;
        using NodePool = ObjectPool<fdbm_t, 600, &registerPoolExitHandlers>;

        // Both handlers are registered before the first block of either pool
        // exists, so they run after the destructors of every static handle
        // (which take a record while they are built). Handlers run in reverse
        // order: the node blocks go first, then the record blocks.
        void registerPoolExitHandlers()
        {
            // Both pools name this function, so a repeated call must register nothing more;
            // otherwise releaseAll would run twice per pool at exit.
            static bool registered = false;
            if (registered) {
                return;
            }
            registered = true;
            std::atexit([] { RecordPool::instance().releaseAll(); });
            std::atexit([] { NodePool::instance().releaseAll(); });
        }

        static_assert(sizeof(fdbm_t) == 2 * sizeof(void*), "a node is two words");
        // A free record keeps its link in the bytes of size, so size means nothing after take()
        // until allocateRecord writes it.
        static_assert(offsetof(fedrecord_t, size) == 0, "the free link overlays size");
    }  // namespace

    // The loops here test against nullptr directly, so this value cannot be changed on its own.
    fdbm_t* const fdbm_t::listEnd = nullptr;

    uint32_t fedRecordBlocks() { return static_cast<uint32_t>(RecordPool::instance().blockCount()); }
    uint32_t fedNodeBlocks() { return static_cast<uint32_t>(NodePool::instance().blockCount()); }

    // --- nodes -----------------------------------------------------------------

    fdbm_t* fdbm_t::allocateNode(fdbm_t* next)
    {
        // A pooled node carries no usable contents: the link is set here and the matrix starts as
        // the empty one of dimension 1, so callers can assign to it like any live handle.
        fdbm_t* node = NodePool::instance().take();
        node->next = next;
        detail::initEmpty(node->matrix, 1);
        return node;
    }

    void fdbm_t::releaseNode(fdbm_t* node)
    {
        // The matrix handle is given up while the node is still owned. After give() the node must
        // not be read, which is why releaseList fetches next beforehand.
        detail::releaseMatrix(node->matrix);
        NodePool::instance().give(node);
    }

    // Copies each node in front of tail, so the order is reversed: A, B, C with tail T gives C, B,
    // A, T. The nodes are new; the matrices are copied by handle assignment.
    fdbm_t* fdbm_t::copyList(const fdbm_t* list, fdbm_t* tail)
    {
        for (; list != nullptr; list = list->next) {
            tail = allocateNode(tail);
            tail->matrix = list->matrix;
        }
        return tail;
    }

    void fdbm_t::releaseList(fdbm_t* list)
    {
        while (list != nullptr) {
            fdbm_t* next = list->next;
            releaseNode(list);
            list = next;
        }
    }

    // Relinks without copying, so the result owns the nodes of both lists. Only first is walked,
    // so the cost is its length.
    fdbm_t* fdbm_t::appendList(fdbm_t* first, fdbm_t* second)
    {
        if (first == nullptr) {
            return second;
        }
        if (second != nullptr) {
            fdbm_t* last = first;
            while (last->next != nullptr) {
                last = last->next;
            }
            last->next = second;
        }
        return first;
    }

    // --- records ---------------------------------------------------------------

    fedrecord_t* fed_t::allocateRecord(uint32_t dim, uint32_t size, fdbm_t* head)
    {
        // The new record takes over head, and its one reference belongs to the caller. Nothing
        // checks that size equals the length of the list.
        fedrecord_t* r = RecordPool::instance().take();
        r->size = size;
        r->head = head;
        r->refcount = 1;
        r->dim = dim;
        return r;
    }

    void fed_t::freeRecord(fedrecord_t* record)
    {
        fdbm_t::releaseList(record->head);
        RecordPool::instance().give(record);
    }

    fed_t::fed_t(uint32_t dim) : rec(allocateRecord(dim, 0, nullptr)) {}

    fed_t& fed_t::operator=(const fed_t& other)
    {
        ++other.rec->refcount;  // first: other may share this record
        release(rec);
        rec = other.rec;
        return *this;
    }

    void fed_t::copyRecord()
    {
        // Must be called on a shared record only: with a count of 1 the plain decrement would
        // reach 0 and nobody would free the old record. Node pointers taken earlier still refer to
        // the old list.
        fedrecord_t* old = rec;
        rec = allocateRecord(old->dim, old->size, fdbm_t::copyList(old->head, nullptr));
        --old->refcount;  // above 1 before: never reaches 0 here
    }

    void fed_t::replaceRecord(uint32_t dim, uint32_t size, fdbm_t* head)
    {
        // The old record may be freed here along with its nodes, so head must not come from its
        // list.
        fedrecord_t* old = rec;
        rec = allocateRecord(dim, size, head);
        release(old);
    }

    void fed_t::installSingle(uint32_t dim, fdbm_t* node)
    {
        // Other holders of a shared record keep their list, and this handle moves to a new record.
        // A sole owner reuses its record and frees the old nodes.
        if (rec->refcount != 1) {
            replaceRecord(dim, 1, node);
            return;
        }
        fdbm_t::releaseList(rec->head);
        rec->head = node;
        rec->size = 1;
        rec->dim = dim;
    }

    // --- becoming a given value -------------------------------------------------

    void fed_t::setEmpty()
    {
        if (rec->head == nullptr) {
            return;  // nothing to change, even on a shared record
        }
        setEmptyWithDimension(rec->dim);
    }

    void fed_t::setEmptyWithDimension(uint32_t dim)
    {
        if (rec->refcount != 1) {
            replaceRecord(dim, 0, nullptr);
            return;
        }
        fdbm_t::releaseList(rec->head);
        rec->head = nullptr;
        rec->size = 0;
        rec->dim = dim;
    }

    void fed_t::assignDbm(const dbmref_t& m)
    {
        if (detail::isEmpty(m)) {
            setEmptyWithDimension(detail::dimOf(m));
            return;
        }
        // The new node takes the matrix before installSingle releases the old list, so m may refer
        // to a matrix of this very federation.
        fdbm_t* node = fdbm_t::allocateNode(nullptr);
        node->matrix = m;
        installSingle(detail::dimOf(m), node);
    }

    void fed_t::assignMatrix(const encbound_t* m)
    {
        const uint32_t dim = rec->dim;
        if (rec->refcount == 1 && rec->size == 1) {
            detail::assignCopy(rec->head->matrix, m, dim);
            return;
        }
        // Copied before the old list is released, so m may point into one of its matrices.
        fdbm_t* node = fdbm_t::allocateNode(nullptr);
        detail::assignCopy(node->matrix, m, dim);
        installSingle(dim, node);
    }

    void fed_t::setUnconstrained()
    {
        const uint32_t dim = rec->dim;
        // Returning early keeps a shared record shared. Only a single matrix is recognised; a
        // union of several that covers everything is still replaced.
        if (rec->size == 1 && dbm_is_unconstrained(detail::raw(rec->head->matrix), dim)) {
            return;
        }
        dbmref_t m = detail::emptyHandle(dim);
        m.setUnconstrained();
        assignDbm(m);
    }

    void fed_t::setZero()
    {
        const uint32_t dim = rec->dim;
        if (rec->size == 1) {
            const encbound_t* z = detail::raw(rec->head->matrix);
            uint32_t k = 0;
            while (k < dim * dim && z[k] == DBM_LEQ_ZERO) {
                ++k;
            }
            // With dimension 3, k reaches 9 only if all nine entries are <= 0; any other entry
            // stops the scan early and the zero matrix is built.
            if (k == dim * dim) {
                return;
            }
        }
        dbmref_t m = detail::emptyHandle(dim);
        m.setZero();
        assignDbm(m);
    }

    // --- list primitives --------------------------------------------------------

    void fed_t::pushNode(fdbm_t* node)
    {
        // Must precede the read of rec->head, since unsharing can replace both record and list.
        // The node's old link is overwritten, so it must not belong to another list.
        makeUnique();
        node->next = rec->head;
        rec->head = node;
        ++rec->size;
    }

    void fed_t::appendFrom(fed_t& other)
    {
        if (other.rec->head == nullptr) {
            return;
        }
        makeUnique();
        // The nodes of other are moved, not copied, so any further holders of its record must be
        // split off first.
        other.makeUnique();
        // Walks the shorter list: with 5 nodes here and 2 in other, only 2 are passed, and those
        // of other come first.
        if (other.rec->size < rec->size) {
            rec->head = fdbm_t::appendList(other.rec->head, rec->head);
        } else {
            rec->head = fdbm_t::appendList(rec->head, other.rec->head);
        }
        rec->size += other.rec->size;
        // Detached without a release, because the nodes now belong to this federation.
        other.rec->head = nullptr;
        other.rec->size = 0;
    }

    // Hands the nodes to the caller, who must provide room for size pointers and then owns them.
    // Their next links are left as they were.
    uint32_t fed_t::takeNodes(fdbm_t** out)
    {
        if (rec->head == nullptr) {
            return 0;
        }
        makeUnique();
        uint32_t n = 0;
        for (fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            out[n++] = node;
        }
        rec->head = nullptr;
        rec->size = 0;
        return n;
    }

    void fed_t::setNodes(fdbm_t* const* nodes, uint32_t n)
    {
        assert(n >= 1);
        // Frees the present nodes, so the given ones must already be detached, as takeNodes leaves
        // them. An empty shared record passes through setEmpty unchanged, hence the makeUnique
        // that follows.
        setEmpty();
        makeUnique();
        for (uint32_t k = 0; k + 1 < n; ++k) {
            nodes[k]->next = nodes[k + 1];
        }
        nodes[n - 1]->next = nullptr;
        rec->head = nodes[0];
        rec->size = n;
    }

    bool fed_t::removeDbm(const dbmref_t& m)
    {
        // Comes before the search because link points into this record's own list. A shared record
        // is therefore split even when nothing matches.
        makeUnique();
        for (fdbm_t** link = &rec->head; *link != nullptr; link = &(*link)->next) {
            fdbm_t* node = *link;
            if (detail::sameObject(node->matrix, m)) {
                *link = node->next;
                fdbm_t::releaseNode(node);
                --rec->size;
                return true;
            }
        }
        return false;
    }

    void fed_t::removeEmpty()
    {
        makeUnique();
        fdbm_t** link = &rec->head;
        while (*link != nullptr) {
            fdbm_t* node = *link;
            // After a removal link stays where it is, since *link is already the next node; so two
            // empty matrices in a row both go.
            if (detail::isEmpty(node->matrix)) {
                *link = node->next;
                fdbm_t::releaseNode(node);
                --rec->size;
            } else {
                link = &node->next;
            }
        }
    }

    bool fed_t::holdsDbm(const dbmref_t& m) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (detail::sameObject(node->matrix, m)) {
                return true;
            }
        }
        return false;
    }

    bool fed_t::hasEmptyDbm() const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (detail::isEmpty(node->matrix)) {
                return true;
            }
        }
        return false;
    }

    void fed_t::internAll()
    {
        // Not made unique: interning never changes the value.
        for (fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (!detail::isEmpty(node->matrix)) {
                detail::intern(node->matrix);
            }
        }
    }

    // Writes size pointers in list order with no terminator. They point into matrices the nodes
    // hold, so they are borrowed and must not outlive a change to the list.
    void fed_t::collectMatrices(const encbound_t** out) const
    {
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            *out++ = detail::raw(node->matrix);
        }
    }
}  // namespace dbm
