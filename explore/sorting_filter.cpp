/*
 * Buffers the successor pairs of one expanded state and offers them to the sink in random or cost
 * order once the expansion ends. The cycle is notifyBefore, a run of tryPut calls, then
 * notifyAfter; the paths that drop pairs release the states not yet offered.
 */
#include "explore/sorting_filter.h"

#include "foundation/exceptions.h"

#include <algorithm>
#include <cstdlib>

bool SortingFilter::notifyBefore(SymbolicState* state)
{
    (void)state;
    // After an exception the observable filter never called notifyAfter:
    // the successors of that abandoned expansion are still here.
    releaseBuffered();
    return true;
}

void SortingFilter::prepare()
{
    releaseBuffered();
}

void SortingFilter::unprepare()
{
    releaseBuffered();
}

RandomSortingFilter::~RandomSortingFilter()
{
    // Needed in each derived destructor: by the time the base destructor runs, the buffer is gone
    // and the override can no longer be reached.
    releaseBuffered();
}

bool RandomSortingFilter::tryPut(Pair* pair)
{
    buffer.push_back(*pair);
    return true;
}

bool RandomSortingFilter::notifyAfter(bool result)
{
    (void)result;
    const size_t n = buffer.size();
    // After step i the first i + 1 pairs are shuffled among themselves. For n = 3, step 1 picks j
    // from 0 to 1 and step 2 from 0 to 2.
    for (size_t i = 1; i < n; ++i)
    {
        const size_t j = static_cast<unsigned long>(lrand48()) % (i + 1);
        if (j != i)
        {
            std::swap(buffer[i], buffer[j]);
        }
    }
    size_t offered = 0;
    try
    {
        for (; offered < n; ++offered)
        {
            sink->tryPut(&buffer[offered]);
        }
    }
    catch (...)
    {
        // The pair being offered is the sink's; the rest are still ours.
        for (size_t k = offered + 1; k < n; ++k)
        {
            buffer[k].first->releaseState();
        }
        // Emptied before rethrowing, or the next notifyBefore would release the same states again.
        buffer.clear();
        throw;
    }
    buffer.clear();
    return true;
}

void RandomSortingFilter::releaseBuffered()
{
    for (Pair& pair : buffer)
    {
        pair.first->releaseState();
    }
    buffer.clear();
}

CostSortingFilter::~CostSortingFilter()
{
    releaseBuffered();
}

void CostSortingFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::PRUNING)
    {
        costFunction = reinterpret_cast<CostFunction>(const_cast<void*>(value));
    }
}

bool CostSortingFilter::tryPut(Pair* pair)
{
    if (costFunction == nullptr)
    {
        pair->first->releaseState();
        throw Bug("Cost-sorted search order without a cost function");
    }
    State entry;
    entry.random = static_cast<uint32_t>(lrand48());
    try
    {
        entry.cost = costFunction(pair->first);
    }
    catch (...)
    {
        // The pair is not in the buffer yet, so no later cleanup would find this state.
        pair->first->releaseState();
        throw;
    }
    entry.pair = *pair;
    buffer.push_back(entry);
    return true;
}

bool CostSortingFilter::notifyAfter(bool result)
{
    // Pairs given as (cost, random) of (5, 1), (2, 9), (5, 7) sort to (2, 9), (5, 1), (5, 7) and
    // are offered from the back, (5, 7) first.
    std::sort(buffer.begin(), buffer.end(), [](const State& a, const State& b) {
        if (a.cost != b.cost)
        {
            return a.cost < b.cost;
        }
        return a.random < b.random;
    });
    // Highest cost first, so that the cheapest successor ends on top of a
    // waiting stack.
    size_t remaining = buffer.size();
    try
    {
        while (remaining > 0)
        {
            // Lowered before the offer, so that if the sink throws, remaining counts just the
            // pairs still owned here: failing on the first of 3 leaves 2, and pairs 0 and 1 are
            // released.
            --remaining;
            sink->tryPut(&buffer[remaining].pair);
        }
    }
    catch (...)
    {
        for (size_t k = 0; k < remaining; ++k)
        {
            buffer[k].pair.first->releaseState();
        }
        buffer.clear();
        throw;
    }
    buffer.clear();
    return result;
}

void CostSortingFilter::releaseBuffered()
{
    for (State& entry : buffer)
    {
        entry.pair.first->releaseState();
    }
    buffer.clear();
}
