#ifndef EXPLORE_EXTRAPOLATION_INFO_H
#define EXPLORE_EXTRAPOLATION_INFO_H

#include "model/clock_expression.h"
#include "model/expression.h"
#include "model/model_element.h"
#include "zones/fed.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

/** Minus infinity of the bound vectors: a clock compared with nothing. */
constexpr int32_t EXTRAPOLATION_MINUS_INF = -1073741823;

/**
 * The constants the clocks of a model (or of one location, edge or
 * property) are compared with: per clock the largest constant bounding it
 * from below (`lowerBounds`) and from above (`upperBounds`), and the set of
 * clock difference constraints that occur.
 *
 * The difference constraints form a set of constraint_t ordered by i, j and
 * encoded bound. A bound whose value ranges over an integer variable's
 * values stands for one constraint per value, so the set is kept as sorted
 * disjoint value intervals per ordered clock pair and strictness; every
 * operation behaves as on the enumerated set.
 */
class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor
{
public:
    /** Sized from the clock registry: every bound minus infinity but entry 0 (0); no differences. */
    ExtrapolationInfo();

    void visitSystem(System* system) override { (void)system; }
    /** Visits the location's invariant. */
    void visitLocation(Location* location) override;
    /** Visits the edge's clock guard, then its update. */
    void visitEdge(Edge* edge) override;
    /** Adds the bounds and difference constraints of every constraint of e. */
    void visitClockExpr(ClockExpr* e) override;

    /** Maxima over the common clocks (entry 0 untouched) and the union of the difference sets. */
    void merge(const ExtrapolationInfo& other);

    /** Equal vectors and equal difference sets. */
    bool operator==(const ExtrapolationInfo& other) const;
    bool operator!=(const ExtrapolationInfo& other) const { return !(*this == other); }

    /** Debug text: both bound vectors, then every difference constraint in set order. */
    void print(std::ostream& out) const;

    /**
     * Adds x_i - x_j < v (strict) or <= v for every v from low to high.
     * Indices must lie inside the vectors.
     */
    void addDifferences(uint32_t i, uint32_t j, int32_t low, int32_t high, bool strict);

    /** Some difference constraint is present. */
    bool hasDifferences() const { return !differences.empty(); }

    /** Number of constraints of the enumerated set. */
    uint64_t differenceCount() const;

    /** Calls f(constraint_t) for every difference constraint in set order. */
    template <typename F>
    void forEachDifference(F f) const;

    /**
     * Appends the difference constraints as ranges of encoded bounds, in
     * the order of their clock pairs, for the extrapolation of a zone.
     */
    void collectDifferenceRanges(std::vector<dbm::constraint_range_t>& out) const;

    /**
     * Sets bit k of `words` for every clock k below clockCount that this
     * info mentions: a bound that is not minus infinity, or a clock of a
     * difference constraint. Clock 0 is always among them. `words` has room
     * for clockCount bits.
     */
    void addClocksTo(uint32_t* words, uint32_t clockCount) const;

    /** Both bounds of clock k (0 <= k < size). */
    int32_t maxBound(uint32_t k) const { return std::max(lowerBounds[k], upperBounds[k]); }

    std::vector<int32_t> lowerBounds;
    std::vector<int32_t> upperBounds;

    /** Inclusive range of bound values. */
    struct interval_t
    {
        int32_t low;
        int32_t high;
        bool operator==(const interval_t& o) const { return low == o.low && high == o.high; }
    };
    /** The bound values of one ordered clock pair, sorted and disjoint, never touching. */
    struct pair_ranges_t
    {
        std::vector<interval_t> strict;
        std::vector<interval_t> nonStrict;
        bool operator==(const pair_ranges_t& o) const
        {
            return strict == o.strict && nonStrict == o.nonStrict;
        }
    };
    /** Keyed by (i, j); a present entry holds at least one interval. */
    std::map<std::pair<uint32_t, uint32_t>, pair_ranges_t> differences;

private:
    static void addInterval(std::vector<interval_t>& list, int32_t low, int32_t high);
};

template <typename F>
void ExtrapolationInfo::forEachDifference(F f) const
{
    for (const auto& entry : differences)
    {
        // Encoded bounds ascend: v strict (2v) comes before v non-strict
        // (2v + 1), so the two lists are merged value by value.
        const std::vector<interval_t>& s = entry.second.strict;
        const std::vector<interval_t>& n = entry.second.nonStrict;
        size_t a = 0, b = 0;
        int64_t va = s.empty() ? 0 : s[0].low, vb = n.empty() ? 0 : n[0].low;
        while (a < s.size() || b < n.size())
        {
            const int64_t ea = a < s.size() ? 2 * va : INT64_MAX;
            const int64_t eb = b < n.size() ? 2 * vb + 1 : INT64_MAX;
            if (ea < eb)
            {
                f(constraint_t{entry.first.first, entry.first.second, encbound_t(ea)});
                if (++va > s[a].high && ++a < s.size())
                {
                    va = s[a].low;
                }
            }
            else
            {
                f(constraint_t{entry.first.first, entry.first.second, encbound_t(eb)});
                if (++vb > n[b].high && ++b < n.size())
                {
                    vb = n[b].low;
                }
            }
        }
    }
}

#endif
