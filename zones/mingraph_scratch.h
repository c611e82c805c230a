// Scratch memory of the minimal-graph routines: on the stack for the usual
// small dimensions, on the heap for large ones (a graph of dimension n has
// n*n bits, which would not fit a thread's stack for the largest zones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

} // namespace dbm
