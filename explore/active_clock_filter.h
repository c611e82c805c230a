#ifndef EXPLORE_ACTIVE_CLOCK_FILTER_H
#define EXPLORE_ACTIVE_CLOCK_FILTER_H

#include "explore/extrapolation_info.h"
#include "foundation/object.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

/**
 * Frees in every state the clocks whose values cannot matter any more: a
 * clock is active in a location when some invariant, guard or the property
 * reads it on a path from there before an edge surely resets it. A clock
 * active in none of the current locations is freed, so zones that differ
 * only in dead clocks become equal. The hidden clock is never freed.
 *
 * Configured by "verifier:SYSTEM" and "verifier:EXPRESSION_INFO" (the
 * property's bounds, whose clocks count as active everywhere); prepare
 * computes the active sets as one clock bit mask per location.
 */
class ActiveClockReductionFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    void prepare() override;
    void setProperty(const int* key, const void* value) override;
    /** Frees the inactive clocks of the pair's state, then answers the sink's answer. */
    bool tryPut(Pair* pair) override;

    /** Debug listing on the standard error stream: per location its active clocks by name. */
    void printActiveClocks() const;
    void printActiveClocks(std::ostream& out) const;

    /** Whether clock k is active in the location with this id (after prepare). */
    bool isActive(int32_t location, uint32_t k) const
    {
        return (activeClocks[size_t(location) * words + k / 32] >> (k % 32)) & 1u;
    }

protected:
    /** The freeing step alone, for the extrapolation filter that derives from it. */
    void freeInactiveClocks(SymbolicState* state);

    ExtrapolationInfo info;
    base::Pointer<System> system;
    uint32_t clockCount = 1;
    /** `words` words of clock bits per location, by location id. */
    std::vector<uint32_t> activeClocks;
    uint32_t words = 1;
    /** The location table's first record: a location's id is its distance from it. */
    const Location* firstLocation = nullptr;

private:
    std::vector<uint32_t> used;  // scratch of tryPut: the clocks kept
};

#endif
