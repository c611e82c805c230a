// Freeing a set of clocks at once, and maximal-bound extrapolation along
// difference constraints given as ranges
// of bounds.  A bound that ranges over an integer variable's values stands
// for one constraint per value; enumerating them would cut and re-tighten
// every matrix tens of thousands of times.  Along one clock pair the
// constraints only bound one difference d = x_i - x_j, so a matrix needs
// cutting only at the bounds inside its own range of d, and after the
// extrapolation only the nearest bound on each side of that range matters.
#include <cassert>
#include <algorithm>
#include <climits>

#include "zones/dbm.h"
#include "zones/dbm_scratch.h"
#include "zones/extrapolation.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    using detail::raw;

    namespace
    {
        constexpr int64_t NONE_BELOW = INT64_MIN;
        constexpr int64_t NONE_ABOVE = INT64_MAX;

        /// The largest bound of the ranges [first, last) that is at most x.
        int64_t largestAtMost(const constraint_range_t* first, const constraint_range_t* last, int64_t x)
        {
            int64_t best = NONE_BELOW;
            for (const constraint_range_t* r = first; r != last; ++r) {
                if (x < r->low) {
                    continue;
                }
                int64_t y = x < r->high ? x : r->high;
                y -= (y - r->low) & 1;  // same parity as the range
                if (y > best) {
                    best = y;
                }
            }
            return best;
        }

        /// The smallest bound of the ranges [first, last) that is at least x.
        int64_t smallestAtLeast(const constraint_range_t* first, const constraint_range_t* last, int64_t x)
        {
            int64_t best = NONE_ABOVE;
            for (const constraint_range_t* r = first; r != last; ++r) {
                if (x > r->high) {
                    continue;
                }
                int64_t y = x > r->low ? x : r->low;
                y += (y - r->low) & 1;
                if (y <= r->high && y < best) {
                    best = y;
                }
            }
            return best;
        }

        /// End of the group of ranges of first's clock pair.
        const constraint_range_t* pairEnd(const constraint_range_t* first, const constraint_range_t* last)
        {
            const constraint_range_t* q = first;
            while (q != last && q->i == first->i && q->j == first->j) {
                ++q;
            }
            return q;
        }
    }  // namespace

    void fed_t::freeClocks(const uint32_t* clocks, uint32_t words)
    {
        if (rec->head == nullptr) {
            return;
        }
        const uint32_t dim = rec->dim;
        const uint32_t usable = std::min(words, (dim + 31) / 32);
        // The bits of word w that name clocks 1 .. dim - 1.
        auto valid = [dim](uint32_t w) {
            uint32_t mask = w == 0 ? ~1u : ~0u;
            if (w == dim / 32) {
                mask &= (1u << (dim % 32)) - 1;
            }
            return mask;
        };
        bool any = false;
        for (uint32_t w = 0; w < usable; ++w) {
            any = any || (clocks[w] & valid(w)) != 0;
        }
        if (!any) {
            return;
        }
        makeUnique();
        for (fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            encbound_t* m = detail::makePrivate(node->matrix, dim);
            for (uint32_t w = 0; w < usable; ++w) {
                uint32_t bits = clocks[w] & valid(w);
                while (bits != 0) {
                    dbm_free_clock(m, dim, w * 32 + uint32_t(__builtin_ctz(bits)));
                    bits &= bits - 1;
                }
            }
        }
    }

    void fed_t::extrapolateMaxBoundsWithDifferenceRanges(const constraint_range_t* first,
                                                         const constraint_range_t* last,
                                                         const int32_t* max, bool keepUnchanged)
    {
        makeUnique();
        const uint32_t dim = rec->dim;
        uint32_t pairs = 0;
        for (const constraint_range_t* p = first; p != last; p = pairEnd(p, last)) {
            assert(p->i < dim && p->j < dim);
            ++pairs;
        }
        const bool shortcut = keepUnchanged && pairs > 0;
        scratch_t<encbound_t, 256> copyBuffer(shortcut ? dim * dim : 0);
        scratch_t<constraint_t, 32> sideBuffer(2 * pairs);
        constraint_t* sides = sideBuffer.get();

        fdbm_t* node = rec->head;
        while (node != nullptr) {
            fdbm_t* const after = node->next;
            if (shortcut) {
                encbound_t* copy = copyBuffer.get();
                const encbound_t* m = raw(node->matrix);
                std::copy(m, m + size_t(dim) * dim, copy);
                dbm_extrapolate_max(copy, dim, max);
                if (detail::equalMatrix(copy, m, dim)) {
                    node = after;  // every piece would grow back into it
                    continue;
                }
            }
            // Cut: pair by pair, each piece of the node at every bound it
            // straddles.  The pieces of one cut are listed from the largest
            // d down, as splitting at ascending bounds (outside piece
            // first) lists them.
            for (const constraint_range_t* p = first; p != last;) {
                const constraint_range_t* const q = pairEnd(p, last);
                const uint32_t i = p->i, j = p->j;
                if (i < dim && j < dim) {
                    for (fdbm_t* piece = node; piece != after;) {
                        fdbm_t* const next = piece->next;
                        const encbound_t* m = raw(piece->matrix);
                        // A bound b is straddled when loOpen < b < hiOpen.
                        const int64_t hiOpen = m[i * dim + j];
                        const int64_t loOpen = 1 - int64_t(m[j * dim + i]);
                        int64_t s = largestAtMost(p, q, hiOpen - 1);
                        if (s > loOpen) {
                            const dbmref_t whole = piece->matrix;
                            piece->matrix.constrain(j, i, encbound_t(1 - s));
                            fdbm_t* tail = piece;
                            for (;;) {
                                const int64_t below = largestAtMost(p, q, s - 1);
                                fdbm_t* cut = fdbm_t::allocateNode(next);
                                cut->matrix = whole;
                                cut->matrix.constrain(i, j, encbound_t(s));
                                if (below > loOpen) {
                                    cut->matrix.constrain(j, i, encbound_t(1 - below));
                                }
                                tail->next = cut;
                                tail = cut;
                                ++rec->size;
                                if (below <= loOpen) {
                                    break;
                                }
                                s = below;
                            }
                        }
                        piece = next;
                    }
                }
                p = q;
            }
            // Extrapolate each piece, then put it back between the nearest
            // bounds around it on every pair (extrapolation only enlarges,
            // so this never empties it).
            for (fdbm_t* piece = node; piece != after; piece = piece->next) {
                const encbound_t* m = raw(piece->matrix);
                uint32_t count = 0;
                for (const constraint_range_t* p = first; p != last;) {
                    const constraint_range_t* const q = pairEnd(p, last);
                    const uint32_t i = p->i, j = p->j;
                    if (i < dim && j < dim) {
                        const int64_t up = smallestAtLeast(p, q, m[i * dim + j]);
                        if (up != NONE_ABOVE) {
                            sides[count++] = constraint_t{i, j, encbound_t(up)};
                        }
                        const int64_t down = largestAtMost(p, q, 1 - int64_t(m[j * dim + i]));
                        if (down != NONE_BELOW) {
                            sides[count++] = constraint_t{j, i, encbound_t(1 - down)};
                        }
                    }
                    p = q;
                }
                dbm_extrapolate_max(detail::makePrivate(piece->matrix, dim), dim, max);
                for (uint32_t k = 0; k < count && !piece->matrix.isEmpty(); ++k) {
                    piece->matrix.constrain(sides[k].i, sides[k].j, sides[k].bound);
                }
            }
            node = after;
        }
        removeEmpty();
        mergeReduce(rec, dim, 0);
    }
}  // namespace dbm
