// Federation clock operations, constraining, extrapolation and valuations.
#include <cassert>
#include <cfloat>
#include <stdexcept>

#include "foundation/bits.h"
#include "zones/dbm.h"
#include "zones/dbm_scratch.h"
#include "zones/extrapolation.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    using detail::raw;

    // The empty list returns before makeUnique, so a shared empty record is not copied for
    // nothing. The head is read only after makeUnique, which may have given this handle a new
    // record with the list reversed. Nodes are not removed here, so op must leave each matrix
    // non-empty; operations that can empty one go through tightenEach.
    template <typename Op>
    void fed_t::forEachMatrix(Op op)
    {
        if (rec->head == nullptr) {
            return;
        }
        makeUnique();
        for (fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            op(node->matrix);
        }
    }

    // Tighten returns whether its matrix is still non-empty, and a node whose test fails leaves
    // the list. The result is false both for a federation that was already empty and for one whose
    // last matrix is dropped here.
    template <typename Tighten>
    bool fed_t::tightenEach(Tighten tighten)
    {
        if (rec->head == nullptr) {
            return false;
        }
        makeUnique();
        // Walking by the address of the link lets the first node be dropped like the others, since
        // rec->head is itself a link.
        fdbm_t** link = &rec->head;
        while (*link != nullptr) {
            if (tighten((*link)->matrix)) {
                link = &(*link)->next;
            } else {
                // After the drop *link is already the successor, so link stays where it is;
                // advancing it would skip a matrix. The size is lowered here to keep it equal to
                // the number of nodes.
                detail::dropAt(link);
                --rec->size;
            }
        }
        return rec->head != nullptr;
    }

    // --- per-matrix clock operations ------------------------------------------------

    void fed_t::delayEach()
    {
        // A matrix held alone changes in place anyway: the raw routine does
        // it without the handle's test for a change.
        const uint32_t dim = rec->dim;
        forEachMatrix([=](dbmref_t& m) {
            if (m.isShared()) {
                m.delay();
            } else {
                // Having one owner is not enough for writing in place, as an interned matrix must
                // not change either (see soleWritable), so the pointer still comes from
                // makePrivate.
                dbm_delay(detail::makePrivate(m, dim), dim);
            }
        });
    }

    void fed_t::reverseDelay()
    {
        forEachMatrix([](dbmref_t& m) { m.reverseDelay(); });
    }

    void fed_t::resetClockEach(uint32_t c, int32_t v)
    {
        forEachMatrix([=](dbmref_t& m) { m.resetClock(c, v); });
    }

    void fed_t::freeClock(uint32_t c)
    {
        forEachMatrix([=](dbmref_t& m) { m.freeClock(c); });
    }

    void fed_t::swapClocks(uint32_t a, uint32_t b)
    {
        forEachMatrix([=](dbmref_t& m) { m.swapClocks(a, b); });
    }

    void fed_t::copyClock(uint32_t a, uint32_t b)
    {
        // Assigning a clock to itself changes nothing, and returning early also spares a shared
        // record its copy, which would reverse the list order.
        if (a == b) {
            return;
        }
        forEachMatrix([=](dbmref_t& m) { m.copyClock(a, b); });
    }

    void fed_t::shiftClock(uint32_t a, int32_t v)
    {
        if (v == 0) {
            return;
        }
        const uint32_t dim = rec->dim;
        // A record of its own does not give this handle matrices of its own: copyList shares each
        // matrix between the two lists. The raw routine must therefore write through makePrivate,
        // or other holders of the matrix would see their clock shifted too.
        forEachMatrix([=](dbmref_t& m) { dbm_shift_clock(detail::makePrivate(m, dim), dim, a, v); });
    }

    // Sends each form of the assignment to its simplest operation. For example, (2, 2, 0) reaches
    // copyClock and changes nothing, (2, 2, 3) becomes a shift by 3, and (2, 1, 3) goes to the
    // handle's updateClock, which is thus called only with different clocks and a non-zero v.
    void fed_t::updateClock(uint32_t a, uint32_t b, int32_t v)
    {
        if (v == 0) {
            copyClock(a, b);
        } else if (a == b) {
            shiftClock(a, v);
        } else {
            forEachMatrix([=](dbmref_t& m) { m.updateClock(a, b, v); });
        }
    }

    void fed_t::freeUpper(uint32_t c)
    {
        forEachMatrix([=](dbmref_t& m) { m.freeUpper(c); });
    }

    void fed_t::freeLower(uint32_t c)
    {
        forEachMatrix([=](dbmref_t& m) { m.freeLower(c); });
    }

    void fed_t::freeAllLower()
    {
        forEachMatrix([](dbmref_t& m) { m.freeAllLower(); });
    }

    void fed_t::keepLowerBounds()
    {
        forEachMatrix([](dbmref_t& m) { m.keepLowerBounds(); });
    }

    void fed_t::relaxAll()
    {
        forEachMatrix([](dbmref_t& m) { m.relaxAll(); });
    }

    void fed_t::relaxRow(uint32_t c)
    {
        forEachMatrix([=](dbmref_t& m) { m.relaxRow(c); });
    }

    void fed_t::relaxColumn(uint32_t c)
    {
        forEachMatrix([=](dbmref_t& m) { m.relaxColumn(c); });
    }

    // --- constraining ---------------------------------------------------------------

    bool fed_t::constrainOneEach(uint32_t i, uint32_t j, encbound_t bound)
    {
        const uint32_t dim = rec->dim;
        return tightenEach([=](dbmref_t& m) {
            // In a closed matrix the entry is the tightest bound that holds, so a bound at or
            // above it removes no point. The raw path tests this first and then keeps the matrix
            // without asking makePrivate for a writable one.
            if (m.isShared()) {
                return m.constrain(i, j, bound);
            }
            // Held alone: nothing to copy, the raw routine tightens in place.
            return bound >= m.getMatrix()[i * dim + j] ||
                   dbm_constrain(detail::makePrivate(m, dim), dim, i, j, bound);
        });
    }

    bool fed_t::constrain(const constraint_t* constraints, uint32_t n)
    {
        // A single constraint takes constrainOne, which can work directly on a sole private matrix
        // and needs no closure over a list of constraints.
        if (n == 1) {
            return constrainOne(constraints[0].i, constraints[0].j, constraints[0].bound);
        }
        return tightenEach([=](dbmref_t& m) { return m.constrainAll(constraints, n); });
    }

    bool fed_t::constrainToValue(uint32_t c, int32_t v)
    {
        return tightenEach([=](dbmref_t& m) { return m.constrainToValue(c, v); });
    }

    bool fed_t::constrainMapped(const uint32_t* table, const constraint_t* constraints, uint32_t n)
    {
        return tightenEach(
            [=](dbmref_t& m) { return m.constrainIndexed(table, constraints, n); });
    }

    bool fed_t::constrainMapped(const uint32_t* table, const std::vector<constraint_t>& constraints)
    {
        return constrainMapped(table, constraints.data(), uint32_t(constraints.size()));
    }

    bool fed_t::constrainMapped(const uint32_t* table,
                                const std::pair<const constraint_t*, uint32_t>& constraints)
    {
        return constrainMapped(table, constraints.first, constraints.second);
    }

    // --- extrapolation ----------------------------------------------------------------

    void fed_t::extrapolateEach(maxRoutine_t routine, const int32_t* max)
    {
        const uint32_t dim = rec->dim;
        // This path is reached when soleWritable gave null, so there may be several matrices, a
        // shared record, or a shared or interned matrix. The first two are handled by
        // forEachMatrix and the last by makePrivate.
        forEachMatrix([=](dbmref_t& m) { routine(detail::makePrivate(m, dim), dim, max); });
    }

    void fed_t::extrapolateEach(lowerUpperRoutine_t routine, const int32_t* lower,
                                const int32_t* upper)
    {
        const uint32_t dim = rec->dim;
        forEachMatrix(
            [=](dbmref_t& m) { routine(detail::makePrivate(m, dim), dim, lower, upper); });
    }

    // Works in stages: cut each matrix at the bounds it straddles, extrapolate each piece, tighten
    // the piece back to its sides, then merge. Without the cuts, the enlargement could carry a
    // zone across a difference constraint. A straddled constraint turns one matrix into two, so
    // the list can double with each constraint before the merge.
    void fed_t::extrapolateMaxBoundsWithDifferences(const constraint_t* first,
                                                    const constraint_t* last, const int32_t* max)
    {
        // The nodes are edited directly below and mergeReduce requires a record owned by this
        // handle alone, so this must come first.
        makeUnique();
        const uint32_t dim = rec->dim;
        // Split until every matrix lies wholly on one side of every
        // difference constraint.
        for (const constraint_t* c = first; c != last; ++c) {
            // b and nb describe the two sides of one cut: for x_i - x_j <= 5 the complement is x_j
            // - x_i < -5, so each point satisfies exactly one of them.
            const encbound_t b = c->bound, nb = dbm_bound_complement(b);
            for (fdbm_t* node = rec->head; node != nullptr; node = node->next) {
                const encbound_t* m = raw(node->matrix);
                const encbound_t mij = m[c->i * dim + c->j], mji = m[c->j * dim + c->i];
                // With x_i - x_j between 2 and 8, the bound <= 5 is below mij (<= 8) and its
                // complement < -5 is below mji (<= -2), so the matrix is split. The bound <= 8 is
                // not below mij, so all points are inside. For <= 1 the complement < -1 is no
                // tighter than mji, so all points are outside.
                if ((b < mij && nb >= mji) || (nb < mji && b >= mij)) {
                    continue;  // wholly outside or wholly inside
                }
                fdbm_t* inside = fdbm_t::allocateNode(node->next);
                // Both nodes first share one matrix, and each constrain call then narrows its own
                // handle. The old node keeps the outside part and the new node after it gets the
                // inside part; for a cut of 2 to 8 at <= 5 these are above 5 up to 8, and 2 to 5.
                inside->matrix = node->matrix;
                inside->matrix.constrain(c->i, c->j, b);
                node->matrix.constrain(c->j, c->i, nb);
                node->next = inside;
                ++rec->size;
                node = inside;  // the new piece is not split again by c
            }
        }
        // Extrapolate each piece, then put it back on its sides (extrapolation
        // only enlarges, so this never empties it).
        const size_t count = size_t(last - first);
        scratch_t<constraint_t, 16> sideBuffer(static_cast<uint32_t>(count));
        constraint_t* sides = sideBuffer.get();
        for (fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            // The sides have to be read before the extrapolation below, because the enlarged
            // matrix may straddle a constraint again and no longer tell which side the piece came
            // from.
            const encbound_t* m = raw(node->matrix);
            for (size_t k = 0; k < count; ++k) {
                const constraint_t& c = first[k];
                // The piece lies on one side by now, so having any point inside means being wholly
                // inside. A piece above 5 up to 8 fails both tests for <= 5: the bound is below
                // its upper entry, and the complement < -5 equals its opposite entry. It therefore
                // gets the complement as its side.
                const bool meets = c.bound >= m[c.i * dim + c.j] ||
                                   dbm_bound_complement(c.bound) < m[c.j * dim + c.i];
                // Sides are applied in reverse order of the constraints.
                sides[count - 1 - k] =
                    meets ? c : constraint_t{c.j, c.i, dbm_bound_complement(c.bound)};
            }
            dbm_extrapolate_max(detail::makePrivate(node->matrix, dim), dim, max);
            for (size_t k = 0; k < count && !node->matrix.isEmpty(); ++k) {
                node->matrix.constrain(sides[k].i, sides[k].j, sides[k].bound);
            }
        }
        removeEmpty();
        mergeReduce(rec, dim, 0);
    }

    // --- changing the clocks --------------------------------------------------------

    void fed_t::remapClocks(const int32_t* map, uint32_t newDim)
    {
        // There is no matrix to resize, but the dimension must still change so that later
        // operations see the new one.
        if (rec->head == nullptr) {
            setEmptyWithDimension(newDim);
            return;
        }
        // With only the reference clock left, a non-empty federation of any size has a single
        // possible value, so the list collapses to the one shared matrix of dimension 1.
        if (newDim < 2) {
            assignDbm(dbmref_t::share(dbm_unit_record()));
            return;
        }
        forEachMatrix([=](dbmref_t& m) { m.resize(map, newDim); });
        // Set only after forEachMatrix, which may have swapped in a record of this handle's own;
        // writing it earlier could change the dimension seen by other handles of a shared record.
        rec->dim = newDim;
    }

    void fed_t::changeActiveClocks(const uint32_t* oldClocks, const uint32_t* newClocks,
                                   uint32_t words, uint32_t* table)
    {
        uint32_t k = 0;
        while (k < words && oldClocks[k] == newClocks[k]) {
            ++k;
        }
        // The table is not written in this case, so a caller has to keep its old indices when the
        // sets are equal.
        if (k == words) {
            return;
        }
        // The new dimension is the number of set bits, with the reference clock counted through
        // its own bit: a single word 0x0b keeps clocks 0, 1 and 3 and gives dimension 3.
        uint32_t newDim = 0;
        for (k = 0; k < words; ++k) {
            newDim += uint32_t(__builtin_popcount(newClocks[k]));
        }
        if (rec->head == nullptr) {
            // The caller needs the new indices even when there is no matrix to resize, so the
            // table is filled here as well.
            indexSetBits(newClocks, words, table);
            setEmptyWithDimension(newDim);
            return;
        }
        if (newDim < 2) {
            assignDbm(dbmref_t::share(dbm_unit_record()));
            table[0] = 0;
            return;
        }
        // Sized for 32 clocks per word, which newDim, a count of bits in those words, cannot
        // exceed.
        scratch_t<int32_t, 64> mapBuffer(uint32_t(size_t(words) * 32));
        int32_t* map = mapBuffer.get();
        dbm_map_active_clocks(oldClocks, newClocks, words, table, map);
        forEachMatrix([=](dbmref_t& m) { m.resize(map, newDim); });
        rec->dim = newDim;
    }

    // --- valuations and delays ------------------------------------------------------

    valuation_t& fed_t::getValuation(valuation_t& v, bool* flags) const
    {
        if (rec->head == nullptr) {
            throw std::out_of_range("No clock valuation for empty federations");
        }
        return rec->head->matrix.getValuation(v, flags);
    }

    bool fed_t::minDelayToEnter(const double* point, uint32_t dim, double& delay) const
    {
        // Without a clock besides the reference one, any non-empty federation already contains the
        // point.
        if (dim == 1 && rec->head != nullptr) {
            delay = 0;
            return true;
        }
        // DBL_MAX stands for "cannot enter"; it is also what the caller finds in delay when the
        // result is false.
        delay = DBL_MAX;
        // delayToEnter moves the point while it tries candidates: work on a copy.
        scratch_t<double, 32> copy(static_cast<uint32_t>(dim));
        double* p = copy.get();
        for (uint32_t k = 0; k < dim; ++k) {
            p[k] = point[k];
        }
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            double d = DBL_MAX;
            if (!node->matrix.delayToEnter(p, dim, d)) {
                d = DBL_MAX;
            }
            delay = d < delay ? d : delay;
            // A delay this small counts as immediate and ends the search, so the result may be up
            // to 0.001 above the smallest one when a later matrix would be entered sooner.
            if (d < 0.001) {
                break;
            }
        }
        return delay < DBL_MAX;
    }

    namespace
    {
        // The delays s >= 0 for which the point moved back by s (every clock
        // but the reference one lowered by s) lies in a matrix: an interval
        // from lo to hi, each end open or closed.
        struct PastInterval
        {
            double lo, hi;
            bool loOpen, hiOpen, empty;
        };

        // Intersects the conditions that the entries put on s: upper bounds of clocks raise lo,
        // lower bounds reduce hi, and differences between clocks hold for all s or for none. For a
        // clock at 5 and a zone 2 <= x <= 4, the upper bound gives lo = 5 - 4 = 1 and the lower
        // bound gives hi = -2 + 5 = 3, so s runs from 1 to 3.
        PastInterval pastInterval(const encbound_t* m, uint32_t dim, const double* p)
        {
            // Starting lo at a closed 0 leaves upper bounds that already hold without effect: a
            // clock at 3 under x < 4 gives -1, which does not replace it. A clock at 4 under x < 4
            // gives a strict 0 and opens the end, as the point itself is outside.
            PastInterval iv{0, DBL_MAX, false, false, false};
            for (uint32_t i = 0; i < dim && !iv.empty; ++i) {
                for (uint32_t j = 0; j < dim; ++j) {
                    const encbound_t b = m[i * dim + j];
                    if (i == j || b >= DBM_LT_INFINITY) {
                        continue;
                    }
                    const double v = dbm_bound_value(b), d = p[i] - p[j];
                    const bool strict = dbm_bound_is_strict(b);
                    if (i != 0 && j != 0) {
                        // Differences of real clocks do not change with delay.
                        if (strict ? d >= v : d > v) {
                            iv.empty = true;
                            // This leaves only the inner loop; the outer one stops through its
                            // test of iv.empty.
                            break;
                        }
                    } else if (j == 0) {
                        // x_i - s <= v: s >= d - v.
                        const double lo = d - v;
                        // At equal values the strict bound is the tighter one, so it opens the
                        // end, and a later non-strict bound of the same value does not close it
                        // again.
                        if (lo > iv.lo || (lo == iv.lo && strict)) {
                            iv.lo = lo;
                            iv.loOpen = strict;
                        }
                    } else {
                        // -(x_j - s) <= v: s <= v + (p_j - p_0).
                        const double hi = v - d;
                        if (hi < iv.hi || (hi == iv.hi && strict)) {
                            iv.hi = hi;
                            iv.hiOpen = strict;
                        }
                    }
                }
            }
            if (iv.lo < 0) {
                iv.lo = 0;
                iv.loOpen = false;
            }
            // A single remaining delay counts only when both ends include it. A clock at 1 in a
            // zone x >= 2 gives hi = -1 below lo = 0: going back only moves it further away.
            if (iv.hi < iv.lo || (iv.hi == iv.lo && (iv.loOpen || iv.hiOpen))) {
                iv.empty = true;
            }
            return iv;
        }
    }  // namespace

    double fed_t::maxPastDelay(const double* point, uint32_t dim) const
    {
        if (dim <= 1) {
            return 0;
        }
        // The point goes back as long as the intervals of the matrices it
        // passes through overlap or touch without a gap: grow the reach from
        // 0 until no interval extends it.
        scratch_t<PastInterval, 16> buffer(uint32_t(rec->size));
        PastInterval* ivs = buffer.get();
        uint32_t n = 0;
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            PastInterval iv = pastInterval(raw(node->matrix), dim, point);
            if (!iv.empty) {
                ivs[n++] = iv;
            }
        }
        double reach = 0;
        bool reachOpen = false, started = false;  // reachOpen: reach itself is not included
        // The intervals come in list order, not sorted, so passes repeat until one changes
        // nothing. With [2,3], [0,1] and (1,2], the first pass starts at 1 and grows to 2, the
        // second reaches 3 and the third ends the loop. It terminates because each change moves
        // the reach up to another interval end or closes an open one.
        for (bool grown = true; grown;) {
            grown = false;
            for (uint32_t k = 0; k < n; ++k) {
                const PastInterval& iv = ivs[k];
                // The interval continues the reach when it starts before it,
                // or at it with one of the two ends closed.
                const bool continues =
                    !started ? (iv.lo == 0 && !iv.loOpen)
                             : (iv.lo < reach || (iv.lo == reach && !(iv.loOpen && reachOpen)));
                if (!continues) {
                    continue;
                }
                // Closing an open end counts as growth even though the value stays the same: only
                // then can an interval that starts open at this value join on.
                if (!started || iv.hi > reach || (iv.hi == reach && reachOpen && !iv.hiOpen)) {
                    reach = iv.hi;
                    reachOpen = iv.hiOpen;
                    started = true;
                    grown = true;
                }
            }
        }
        // Nothing is started when no interval includes delay 0, that is, when the point lies in no
        // matrix. An open reach is returned as its limit value, although the point at exactly that
        // delay is outside.
        return started ? reach : 0;
    }
}  // namespace dbm
