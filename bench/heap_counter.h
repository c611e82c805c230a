// Counts the heap allocations of one benchmark program, so that a benchmark
// can report allocations per operation. Include it in exactly one source
// file of a program: it replaces the global operator new and delete.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace heapcount
{
    inline size_t allocations = 0;

    // Out of line, so that the compiler does not pair a free it can see
    // with an operator new it can see.
    [[gnu::noinline]] inline void release(void* p) noexcept
    {
        std::free(p);
    }
}

void* operator new(std::size_t bytes)
{
    ++heapcount::allocations;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t bytes)
{
    return operator new(bytes);
}

void operator delete(void* p) noexcept
{
    heapcount::release(p);
}

void operator delete[](void* p) noexcept
{
    heapcount::release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    heapcount::release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    heapcount::release(p);
}
