// Helpers of the minimal-graph routines, inside the zone library: scratch
// memory on the stack for the usual small dimensions and on the heap for
// large ones (a graph of dimension n has n*n bits, which would not fit a
// thread's stack for the largest zones), and the equality classes.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "zones/constraints.h"

namespace dbm {

/// An array of `size` elements of T, on the stack when size <= STACK.
template <typename T, size_t STACK>
class ScratchArray
{
public:
    explicit ScratchArray(size_t size)
        : heap(size > STACK ? new T[size] : nullptr), data_(heap ? heap.get() : local)
    {
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T* data() { return data_; }
    T& operator[](size_t k) { return data_[k]; }

private:
    T local[STACK];
    std::unique_ptr<T[]> heap;
    T* data_;
};

/// The graph words of a matrix of dimension n (up to 64 on the stack).
class MinGraphScratch
{
public:
    explicit MinGraphScratch(uint32_t n) : words((size_t(n) * n + 31) / 32) {}
    uint32_t* graph() { return words.data(); }

private:
    ScratchArray<uint32_t, 128> words;
};

/// The equality classes of a closed, non-empty matrix: clocks whose
/// difference is fixed (the values of [k][m] and [m][k] add up to 0).  Each
/// class is a chain from its representative, its lowest clock, through
/// next(); clock 0 represents its own class.
class EqualityClasses
{
public:
    /// n >= 1.
    EqualityClasses(const encbound_t* dbm, uint32_t n) : link(n), reps(n)
    {
        // 0: not in a class yet (no chain ever leads back to clock 0).
        std::fill(link.data(), link.data() + n, 0);
        for (uint32_t k = 0; k < n; ++k) {
            if (link[k] != 0)
                continue;
            reps[repCount++] = k;
            uint32_t last = k;
            for (uint32_t m = k + 1; m < n; ++m) {
                // In a closed matrix a clock never joins two chains.
                if (link[m] == 0 &&
                    dbm_bound_value(dbm[k * n + m]) + dbm_bound_value(dbm[m * n + k]) == 0) {
                    link[last] = int32_t(m);
                    last = m;
                }
            }
            link[last] = -1;
        }
    }

    uint32_t count() const { return repCount; }
    /// The representative of class c (in increasing clock order).
    uint32_t representative(uint32_t c) { return reps[c]; }
    /// The count() representatives in increasing clock order.
    const uint32_t* representatives() { return reps.data(); }
    /// The member after k in its class, or -1 after the last one.
    int32_t next(uint32_t k) { return link[k]; }

private:
    ScratchArray<int32_t, 64> link;
    ScratchArray<uint32_t, 64> reps;
    uint32_t repCount = 0;
};

} // namespace dbm
