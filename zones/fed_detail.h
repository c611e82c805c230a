// Helpers shared by the federation units: the matrix-handle steps that the
// list operations repeat, and a scratch array that lives on the stack when
// it is small.
#ifndef ZONES_FED_DETAIL_H
#define ZONES_FED_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/hash.h"
#include "zones/dbmref.h"
#include "zones/fed.h"

namespace dbm
{
    namespace detail
    {
        inline bool isEmpty(const dbmref_t& h) { return h.isEmpty(); }
        inline uint32_t dimOf(const dbmref_t& h) { return h.getDimension(); }
        inline const encbound_t* raw(const dbmref_t& h) { return h.getMatrix(); }

        /// The same matrix object (or the same empty word), not merely equal.
        inline bool sameObject(const dbmref_t& a, const dbmref_t& b)
        {
            return a.getWord() == b.getWord();
        }

        /// Constructs the empty handle of dimension dim over memory that holds
        /// no reference (a node fresh from the pool).
        inline void initEmpty(dbmref_t& h, uint32_t dim) { new (&h) dbmref_t(dim); }

        /// Drops the handle's reference and leaves the empty handle of
        /// dimension 1, as a free node holds.
        inline void releaseMatrix(dbmref_t& h) { h.setEmpty(1); }

        inline dbmref_t emptyHandle(uint32_t dim) { return dbmref_t(dim); }

        /// The handle takes a fresh private copy of m (which may be the
        /// handle's own matrix) and returns it for writing.
        inline encbound_t* assignCopy(dbmref_t& h, const encbound_t* m, uint32_t dim)
        {
            dbmref_t copy(m, dim);
            h = std::move(copy);
            return h.makeWritable();
        }

        /// The step before a raw routine changes a node's matrix in place:
        /// out of the interning table when held alone, else a private copy.
        /// The common case, a matrix held alone and not interned, stays inline.
        inline encbound_t* makePrivate(dbmref_t& h, uint32_t)
        {
            dbmrecord_t* r = h.getRecord();
            if (r->refCount > 1) {
                return h.makeWritable();
            }
            if (r->isInterned()) {
                dbm_unintern(r);
            }
            return r->getMatrix();
        }

        /// The matrix of a handle already made private in this operation.
        inline encbound_t* rawWritable(dbmref_t& h)
        {
            return const_cast<encbound_t*>(h.getMatrix());
        }

        inline void intern(dbmref_t& h) { h.intern(); }

        inline bool equalMatrix(const encbound_t* a, const encbound_t* b, uint32_t dim)
        {
            return equalWords(reinterpret_cast<const uint32_t*>(a),
                              reinterpret_cast<const uint32_t*>(b), size_t(dim) * dim);
        }

        /// Unlinks the node that *link points to, releases it and returns its
        /// successor (now *link).
        inline fdbm_t* dropAt(fdbm_t** link)
        {
            fdbm_t* node = *link;
            *link = node->next;
            fdbm_t::releaseNode(node);
            return *link;
        }

        /// Joins two lists, the one with fewer nodes in front (the second one
        /// only when it is strictly shorter).
        inline fdbm_t* joinShorterFirst(fdbm_t* first, uint32_t firstSize, fdbm_t* second,
                                        uint32_t secondSize)
        {
            return secondSize < firstSize ? fdbm_t::appendList(second, first)
                                          : fdbm_t::appendList(first, second);
        }

    }  // namespace detail
}  // namespace dbm

#endif
