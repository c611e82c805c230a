#ifndef EXPLORE_EXTRAPOLATION_FILTER_H
#define EXPLORE_EXTRAPOLATION_FILTER_H

#include "explore/active_clock_filter.h"
#include "explore/extrapolation_info.h"
#include "foundation/object.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <utility>
#include <vector>

/**
 * One maximal bound per clock for the whole model (and the property), kept
 * on its side of every difference constraint of the model, then the
 * inactive clocks freed. A zone the extrapolation leaves as several
 * matrices goes on as one state per matrix: clones with the second and
 * later matrices first, then the given state with the first.
 */
class ExtrapolationFilter : public ActiveClockReductionFilter
{
public:
    void prepare() override;
    /** Always true, whatever the sink answers. */
    bool tryPut(Pair* pair) override;

    const std::vector<int32_t>& getMaxBounds() const { return maxBounds; }
    const std::vector<dbm::constraint_range_t>& getDifferences() const { return differences; }

private:
    /** The model's and the property's difference constraints, by clock pair. */
    std::vector<dbm::constraint_range_t> differences;
    /** Per clock the larger of its lower and upper bound. */
    std::vector<int32_t> maxBounds;
};

/**
 * A maximal bound per clock and location: what the location's invariant,
 * its outgoing guards and the property compare the clock with, and what
 * locations reached without resetting it do. A state's bounds are the
 * maxima over its current locations.
 */
class LocalExtrapolationFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    void prepare() override;
    void setProperty(const int* key, const void* value) override;
    bool tryPut(Pair* pair) override;

    /** The bound of clock k in the location with this id (after prepare). */
    int32_t bound(int32_t location, uint32_t k) const { return locationBounds[size_t(location) * clockCount + k]; }

private:
    /** Brings scratch to the bounds of the state's locations, process by process as they changed. */
    void followLocations(const SymbolicState* state);

    base::Pointer<System> system;
    /** clockCount bounds per location, by location id. */
    std::vector<int32_t> locationBounds;
    /**
     * Per location (by id), from rowOffsets[id] on: every clock its process
     * bounds in some location, with this location's bound (minus infinity
     * where it has none). Made when the clocks are owned.
     */
    std::vector<uint32_t> rowClocks;
    std::vector<int32_t> rowBounds;
    std::vector<uint32_t> rowOffsets;
    ExtrapolationInfo info;
    uint32_t clockCount = 1;
    const Location* firstLocation = nullptr;  // a location's id is its distance from it
    std::vector<int32_t> scratch;             // the bounds of one state
    /**
     * Every clock is bounded in the locations of one process at most, so
     * that a state's bound of a clock is its one process's: scratch then
     * stays the bounds of `shown`, the locations of the last state, and
     * only the processes that moved since are looked at.
     */
    bool ownedClocks = false;
    std::vector<const Location*> shown;
};

/**
 * Separate lower and upper bounds per clock and location, propagated like
 * the local ones; with "verifier:EXTRAPOLATE_LU" false both become their
 * maximum, except for the hidden clock.
 */
class LULocalExtrapolationFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    struct triple_t
    {
        uint32_t clock;
        int32_t lower;
        int32_t upper;
    };

    void prepare() override;
    void setProperty(const int* key, const void* value) override;
    bool tryPut(Pair* pair) override;

    /** The triples of the location with this id, in order of first insertion (after prepare). */
    std::vector<triple_t> triples(int32_t location) const
    {
        return std::vector<triple_t>(luBounds.begin() + offsets[size_t(location)],
                                     luBounds.begin() + offsets[size_t(location) + 1]);
    }

private:
    /** Brings lower and upper to the bounds of the state's locations, process by process as they changed. */
    void followLocations(const SymbolicState* state);

    base::Pointer<System> system;
    /** The triples of every location, location by location (by id); offsets[id] is where its own begin. */
    std::vector<triple_t> luBounds;
    std::vector<uint32_t> offsets;
    ExtrapolationInfo info;
    uint32_t clockCount = 1;
    uint32_t processCount = 0;
    bool extrapolateLU = true;
    const Location* firstLocation = nullptr;  // a location's id is its distance from it
    std::vector<int32_t> lower, upper;        // the bounds of one state
    /** As in LocalExtrapolationFilter: no clock in the triples of two processes, none for the reference clock. */
    bool ownedClocks = false;
    /** Per location (by id), from rowOffsets[id] on: a triple for every clock its process bounds somewhere. */
    std::vector<triple_t> rows;
    std::vector<uint32_t> rowOffsets;
    std::vector<const Location*> shown;
};

#endif
