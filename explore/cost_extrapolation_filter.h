#ifndef EXPLORE_COST_EXTRAPOLATION_FILTER_H
#define EXPLORE_COST_EXTRAPOLATION_FILTER_H

#include "explore/extrapolation_filter.h"

#include <cstdint>

/**
 * The maximal-bound extrapolation for searches that minimise the hidden
 * clock: each zone first loses every upper bound of that clock (x_h - x_j
 * and x_h itself), keeping its lower bounds, then goes through the
 * extrapolation as usual.
 *
 * The hidden clock is never reset and no guard, invariant or property reads
 * it, so a valuation with a larger hidden clock has the same runs as one
 * with a smaller value and otherwise equal clocks, each reaching every
 * state no sooner. The added valuations change neither the cost of a state
 * (the smallest value of the hidden clock, which the lower bounds fix) nor
 * the smallest cost of any state reached from it. Without this step a loop
 * taken while the clock's lower bound stays put raises only its upper bound
 * each round: no new zone is included in an old one and the search never
 * ends. With it the zones differ only in lower bounds of the hidden clock,
 * which are bounded, so inclusion covers every new round after finitely
 * many.
 *
 * The extrapolation keeps the freed bounds free: it never tightens a row of
 * the matrix whose entries are all unbounded. Without a hidden clock the
 * filter is the plain extrapolation.
 */
class CostExtrapolationFilter : public ExtrapolationFilter
{
public:
    void prepare() override;
    /** Always true, whatever the sink answers. */
    bool tryPut(Pair* pair) override;

private:
    /** The hidden clock's index at prepare, or 0 for none. */
    uint32_t clock = 0;
};

#endif
