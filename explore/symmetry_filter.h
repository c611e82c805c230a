#ifndef EXPLORE_SYMMETRY_FILTER_H
#define EXPLORE_SYMMETRY_FILTER_H

#include "model/edge.h"
#include "model/location.h"
#include "model/scalarset.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <list>
#include <ostream>
#include <utility>
#include <vector>

/**
 * Renames the elements of every scalar set in a state so that they appear
 * sorted by what the state holds for them: the locations of their
 * processes, then their integer values, then their meta values, then the
 * order of their clocks in the zone. States that differ by a renaming then
 * mostly become equal and are stored once.
 *
 * The sort is a heuristic, not a canonical form: when two elements compare
 * equal without holding the same data (clocks the zone leaves unordered),
 * renamings of one state may stay apart. It is sound because the output is
 * always a renaming of the input, so only symmetric states ever meet.
 *
 * Configured by "verifier:SCALARSET_INFO" (a pointer to the compiler's list
 * of scalar-set records, as ScalarInfo::getScalarsets gives it) and
 * "verifier:SYSTEM".
 */
class SymmetryFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>,
      public SymmetryRecords
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Every permutation becomes the identity of its scalar set. */
    void prepare() override;
    /**
     * Bug "Location index mismatch in SymmetryFilter" when the system's
     * location table does not list the locations process by process in
     * local-index order.
     */
    void setProperty(const int* key, const void* value) override;
    /** Sorts the state's elements, set by set, then answers the sink's answer. */
    bool tryPut(Pair* pair) override;

    /** The sort tryPut applies, in place, without handing the state on. */
    void canonicalise(SymbolicState* state);

    /**
     * Two further sorts, called by nothing in the search: a bubble sort
     * exchanging elements of the state directly, passing from the end
     * towards the front until a pass exchanges nothing, and a sort that
     * moves the smallest and the largest remaining element into place.
     */
    void bubbleSort(SymbolicState* state);
    void minMaxSort(SymbolicState* state);

    /**
     * -1 when element a of the set sorts after element b in the state, +1
     * when before, 0 when no criterion tells them apart.
     */
    int compare(const SymbolicState* state, const scalarset_t& set, uint32_t a, uint32_t b) const;

    /** Exchanges the data of elements a and b of the set in the state. */
    void exchange(SymbolicState* state, const scalarset_t& set, uint32_t a, uint32_t b) const;

    /** Debug listing of the scalar-set records on the standard error stream. */
    void printScalarsets() const;
    void printScalarsets(std::ostream& out) const;

    const std::vector<scalarset_t>& getScalarsets() const { return scalarsets; }

private:
    std::vector<scalarset_t> scalarsets;
    /** Per process its locations by local index. */
    std::vector<std::vector<const Location*>> locationsByProcess;
    /** Per scalar set, the identity between calls. */
    std::vector<std::vector<uint32_t>> permutations;
};

#endif
