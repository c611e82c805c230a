#include "foundation/testing/heap_counter.h"

#include <cstdlib>
#include <new>
#include <type_traits>

#include <dlfcn.h>

// Every operator new of a test program linking this file is counted. Each replaced
// form hands the request on to the form it replaces (the sanitizer's, when
// there is one), so the matching operator delete, left alone, still
// receives it.
namespace
{
    size_t heapAllocations = 0;

    static_assert(std::is_same<size_t, unsigned long>::value, "the names below spell size_t as unsigned long");

    template <class F>
    F replaced(const char* name)
    {
        F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        if (f == nullptr) std::abort();
        return f;
    }

    typedef void* (*Plain)(size_t);
    typedef void* (*NoThrow)(size_t, const std::nothrow_t&);

    // A form that calls another (new[] calls new in some libraries) makes
    // one allocation, counted once at the outermost call.
    int depth = 0;

    struct Counted
    {
        Counted()
        {
            if (depth++ == 0) ++heapAllocations;
        }
        ~Counted() { --depth; }
    };
}

size_t heapAllocationCount()
{
    return heapAllocations;
}

void* operator new(size_t bytes)
{
    static const Plain next = replaced<Plain>("_Znwm");
    Counted counted;
    return next(bytes);
}

void* operator new[](size_t bytes)
{
    static const Plain next = replaced<Plain>("_Znam");
    Counted counted;
    return next(bytes);
}

void* operator new(size_t bytes, const std::nothrow_t& tag) noexcept
{
    static const NoThrow next = replaced<NoThrow>("_ZnwmRKSt9nothrow_t");
    Counted counted;
    return next(bytes, tag);
}

void* operator new[](size_t bytes, const std::nothrow_t& tag) noexcept
{
    static const NoThrow next = replaced<NoThrow>("_ZnamRKSt9nothrow_t");
    Counted counted;
    return next(bytes, tag);
}
