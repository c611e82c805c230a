#ifndef EXPLORE_SORTING_FILTER_H
#define EXPLORE_SORTING_FILTER_H

#include "model/edge.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <utility>
#include <vector>

/*
 * Sorting filters stand between the successor filter and the rest of an
 * expansion chain and observe the head of that chain: while one state is
 * expanded they only collect its successor pairs; when the expansion is
 * over (notifyAfter) they hand the pairs on in an order of their own.
 *
 * A buffered pair's state belongs to the filter until it is offered to the
 * sink. Whatever is still buffered when a new expansion starts (an earlier
 * one was abandoned by an exception, so notifyAfter never came), at
 * prepare, unprepare and destruction goes back to its system's pool.
 */
class SortingFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>,
      public pipeline::ObservableFilter<SymbolicState>::Observer
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Releases the states of pairs left over from an abandoned expansion; answers true. */
    bool notifyBefore(SymbolicState* state) override;
    void prepare() override;
    void unprepare() override;

protected:
    /** Gives the states of every buffered pair back to their pools and empties the buffer. */
    virtual void releaseBuffered() = 0;
};

/** Hands the successors of one state on in a random order drawn from lrand48. */
class RandomSortingFilter : public SortingFilter
{
public:
    ~RandomSortingFilter() override;

    /** Collects the pair; true. */
    bool tryPut(Pair* pair) override;

    /**
     * Shuffles the collected pairs (for i = 1 .. n-1 swap i with lrand48 mod
     * (i + 1)) and offers each to the sink, whatever it answers; true.
     */
    bool notifyAfter(bool result) override;

protected:
    void releaseBuffered() override;

private:
    std::vector<Pair> buffer;
};

/** Hands the successors of one state on by decreasing cost (ties: higher random number first). */
class CostSortingFilter : public SortingFilter
{
public:
    typedef SymbolicState::CostFunction CostFunction;

    struct State
    {
        int32_t cost;
        uint32_t random;
        Pair pair;
    };

    ~CostSortingFilter() override;

    /** "verifier:PRUNING" sets the cost function (the value is the function, or null). */
    void setProperty(const int* key, const void* value) override;

    /**
     * Draws a random number, computes the state's cost and collects the pair;
     * true. Without a cost function the state is released and Bug raised.
     */
    bool tryPut(Pair* pair) override;

    /** Sorts by (cost, random) ascending and offers the pairs from the last to the first; answers result. */
    bool notifyAfter(bool result) override;

protected:
    void releaseBuffered() override;

private:
    CostFunction costFunction = nullptr;
    std::vector<State> buffer;
};

#endif
