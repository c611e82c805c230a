/*
 * Gathers, by visiting locations, edges and clock expressions, the largest constants each clock is
 * compared with and the ranges of constants used in difference constraints. Visits and merge()
 * only raise bounds and add ranges, so one object can collect from a whole model or from a single
 * location. The ranges are kept per ordered clock pair and strictness as sorted intervals that
 * neither overlap nor touch. The collected data is then read as bounds, as encoded ranges for the
 * zone operations, or as a set of clock bits.
 */
#include "explore/extrapolation_info.h"

#include "model/edge.h"
#include "model/location.h"
#include "model/registries.h"
#include "zones/print.h"

#include <cassert>

// The vectors are sized by the registry at construction, so clocks must be registered before. The
// second initialiser reads lowerBounds, which therefore has to be declared ahead of upperBounds.
ExtrapolationInfo::ExtrapolationInfo()
    : lowerBounds(std::max<size_t>(1, clockRegistry().size()), EXTRAPOLATION_MINUS_INF),
      upperBounds(lowerBounds.size(), EXTRAPOLATION_MINUS_INF)
{
    lowerBounds[0] = 0;
    upperBounds[0] = 0;
}

// Takes in the invariant alone; the guards of outgoing edges have to be visited separately.
void ExtrapolationInfo::visitLocation(Location* location)
{
    if (location->invariant)
    {
        location->invariant->accept(*this);
    }
}

void ExtrapolationInfo::visitEdge(Edge* edge)
{
    if (edge->clockGuard)
    {
        edge->clockGuard->accept(*this);
    }
    if (edge->update)
    {
        edge->update->accept(*this);
    }
}

namespace
{
    // Bounds beyond the clock bound limit raise an evaluation error before
    // they reach a zone, so the range is cut to it; then -v and the encoded
    // bounds fit 32 bits.
    int32_t clampBound(int64_t v)
    {
        // Compared in 64 bits and narrowed last, so that a value too large for 32 bits is cut to
        // the limit and does not wrap.
        return int32_t(std::max<int64_t>(-CLOCK_BOUND_LIMIT, std::min<int64_t>(CLOCK_BOUND_LIMIT, v)));
    }

    bool inside(int32_t k, size_t size)
    {
        const bool ok = k >= 0 && size_t(k) < size;
        assert(ok && "clock index outside the bound vectors");
        return ok;
    }
}

// Each constraint compares x_i - x_j with a value between boundLow and boundHigh, where either
// clock may be one of several. One-sided constraints raise a single bound; real differences raise
// both bounds of a clock and are also recorded as ranges, as they stand and negated.
void ExtrapolationInfo::visitClockExpr(ClockExpr* e)
{
    const size_t size = lowerBounds.size();
    std::vector<int32_t> possibleI, possibleJ;
    for (const Constraint& c : e->getConstraints())
    {
        // The reference clock stands for "no clock" on its side: a set that
        // holds only clock 0 makes a bound on the other clock, not a
        // difference constraint.
        possibleI.assign(c.possibleI.begin(), c.possibleI.end());
        possibleJ.assign(c.possibleJ.begin(), c.possibleJ.end());
        possibleI.erase(std::remove(possibleI.begin(), possibleI.end(), 0), possibleI.end());
        possibleJ.erase(std::remove(possibleJ.begin(), possibleJ.end(), 0), possibleJ.end());
        const int32_t lo = clampBound(c.boundLow);
        const int32_t hi = clampBound(c.boundHigh);
        // Ordered here because the range may be given with its low end above its high end.
        const int32_t m = std::max(lo, hi);
        const int32_t n = std::min(lo, hi);
        if (possibleI.empty())
        {
            for (int32_t j : possibleJ)
            {
                if (inside(j, size))
                {
                    // With no clock on the left, -x_j against v is a lower bound of -v on x_j, so
                    // the smallest value counts: for v from -7 to -3 the bound becomes 7.
                    lowerBounds[size_t(j)] = std::max(lowerBounds[size_t(j)], -n);
                }
            }
            continue;
        }
        if (possibleJ.empty())
        {
            for (int32_t i : possibleI)
            {
                if (inside(i, size))
                {
                    upperBounds[size_t(i)] = std::max(upperBounds[size_t(i)], m);
                }
            }
            continue;
        }
        // For v from -2 to 5 both parts apply: x_i is raised to 5 and x_j to 2, the pair (i, j)
        // gets the range -2 to 5, and (j, i) gets -5 to 2.
        if (m >= 0)
        {
            for (int32_t i : possibleI)
            {
                if (inside(i, size))
                {
                    lowerBounds[size_t(i)] = std::max(lowerBounds[size_t(i)], m);
                    upperBounds[size_t(i)] = std::max(upperBounds[size_t(i)], m);
                }
            }
            for (int32_t i : possibleI)
            {
                for (int32_t j : possibleJ)
                {
                    if (inside(i, size) && inside(j, size))
                    {
                        addDifferences(uint32_t(i), uint32_t(j), lo, hi, c.strict != 0);
                    }
                }
            }
        }
        if (n <= 0)
        {
            for (int32_t j : possibleJ)
            {
                if (inside(j, size))
                {
                    lowerBounds[size_t(j)] = std::max(lowerBounds[size_t(j)], -n);
                    upperBounds[size_t(j)] = std::max(upperBounds[size_t(j)], -n);
                }
            }
            // The negation x_j - x_i against -v, with the other strictness.
            for (int32_t i : possibleI)
            {
                for (int32_t j : possibleJ)
                {
                    if (inside(i, size) && inside(j, size))
                    {
                        addDifferences(uint32_t(j), uint32_t(i), -hi, -lo, c.strict == 0);
                    }
                }
            }
        }
    }
}

// Keeps the list sorted with gaps between its intervals. Adding 4 to 5 to the list 1 to 3, 6 to 8
// absorbs both neighbours and leaves 1 to 8. The sums are made in 64 bits so that adding 1 cannot
// overflow.
void ExtrapolationInfo::addInterval(std::vector<interval_t>& list, int32_t low, int32_t high)
{
    // Find the first interval that ends at or after low - 1 (touching
    // intervals merge), absorb every one that starts by high + 1.
    auto it = std::lower_bound(list.begin(), list.end(), low,
                               [](const interval_t& a, int32_t v) { return int64_t(a.high) + 1 < v; });
    auto last = it;
    int32_t newLow = low, newHigh = high;
    while (last != list.end() && int64_t(last->low) <= int64_t(high) + 1)
    {
        newLow = std::min(newLow, last->low);
        newHigh = std::max(newHigh, last->high);
        ++last;
    }
    if (it == last)
    {
        list.insert(it, interval_t{newLow, newHigh});
        return;
    }
    *it = interval_t{newLow, newHigh};
    // The first absorbed interval's slot holds the result, so only the others are erased.
    list.erase(it + 1, last);
}

void ExtrapolationInfo::addDifferences(uint32_t i, uint32_t j, int32_t low, int32_t high, bool strict)
{
    assert(i < lowerBounds.size() && j < lowerBounds.size());
    // Must precede the map access, which would create an entry without intervals and make equal
    // infos compare as different.
    if (low > high)
    {
        return;
    }
    pair_ranges_t& ranges = differences[std::make_pair(i, j)];
    addInterval(strict ? ranges.strict : ranges.nonStrict, low, high);
}

void ExtrapolationInfo::merge(const ExtrapolationInfo& other)
{
    // The size of this object stays as it is: bounds of clocks it has no entry for are dropped,
    // and clock 0 keeps its own.
    const size_t common = std::min(lowerBounds.size(), other.lowerBounds.size());
    for (size_t k = 1; k < common; ++k)
    {
        lowerBounds[k] = std::max(lowerBounds[k], other.lowerBounds[k]);
        upperBounds[k] = std::max(upperBounds[k], other.upperBounds[k]);
    }
    for (const auto& entry : other.differences)
    {
        pair_ranges_t& ranges = differences[entry.first];
        for (const interval_t& v : entry.second.strict)
        {
            addInterval(ranges.strict, v.low, v.high);
        }
        for (const interval_t& v : entry.second.nonStrict)
        {
            addInterval(ranges.nonStrict, v.low, v.high);
        }
    }
}

bool ExtrapolationInfo::operator==(const ExtrapolationInfo& other) const
{
    // Intervals are kept maximal (touching ones merged), so equal
    // enumerated sets have equal interval lists.
    return lowerBounds == other.lowerBounds && upperBounds == other.upperBounds &&
           differences == other.differences;
}

uint64_t ExtrapolationInfo::differenceCount() const
{
    uint64_t count = 0;
    for (const auto& entry : differences)
    {
        for (const interval_t& v : entry.second.strict)
        {
            // Counts single integers, widened before subtracting: the range -2 to 5 stands for 8
            // constraints.
            count += uint64_t(int64_t(v.high) - v.low + 1);
        }
        for (const interval_t& v : entry.second.nonStrict)
        {
            count += uint64_t(int64_t(v.high) - v.low + 1);
        }
    }
    return count;
}

// Writes bounds in the zones' encoding, twice the value plus 1 when non-strict: below 5 is 10, at
// most 5 is 11. Entries are appended, so a caller wanting only these must clear the vector first.
void ExtrapolationInfo::collectDifferenceRanges(std::vector<dbm::constraint_range_t>& out) const
{
    for (const auto& entry : differences)
    {
        const uint32_t i = entry.first.first, j = entry.first.second;
        for (const interval_t& v : entry.second.strict)
        {
            out.push_back(dbm::constraint_range_t{i, j, 2 * v.low, 2 * v.high});
        }
        for (const interval_t& v : entry.second.nonStrict)
        {
            out.push_back(dbm::constraint_range_t{i, j, 2 * v.low + 1, 2 * v.high + 1});
        }
    }
}

// Only sets bits, so calls on several infos add up in the same words. Clock 35 is bit 3 of word 1.
void ExtrapolationInfo::addClocksTo(uint32_t* words, uint32_t clockCount) const
{
    auto set = [words, clockCount](uint32_t k) {
        if (k < clockCount)
        {
            words[k / 32] |= 1u << (k % 32);
        }
    };
    set(0);
    for (size_t k = 1; k < lowerBounds.size(); ++k)
    {
        if (maxBound(uint32_t(k)) != EXTRAPOLATION_MINUS_INF)
        {
            set(uint32_t(k));
        }
    }
    // The bounds alone could miss a clock: x_i - x_j against 3 to 5 raises only x_i, and x_j is
    // known just from the pair.
    for (const auto& entry : differences)
    {
        set(entry.first.first);
        set(entry.first.second);
    }
}

// Bounds appear in order of clock index, starting with the reference clock; minus infinity is
// printed as its plain number.
void ExtrapolationInfo::print(std::ostream& out) const
{
    out << "Maximum lower bounds: ";
    for (int32_t b : lowerBounds)
    {
        out << b << " ";
    }
    out << "\nMaximum upper bounds: ";
    for (int32_t b : upperBounds)
    {
        out << b << " ";
    }
    out << "\nDifference constraints: ";
    forEachDifference([&out](const constraint_t& c) {
        dbm::printConstraint(out, c);
        out << " ";
    });
    out << "\n";
}
