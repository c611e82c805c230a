/*
 * Cuts a path to its last two components, or three when the directory holding the last one starts
 * with the prefix, returning a pointer into the caller's string.
 */
#include "foundation/bits.h"

#include <cstring>

namespace
{
    // Position of the last '/' in path[0, end), or -1.
    long lastSlashBefore(const char* path, long end)
    {
        for (long i = end - 1; i >= 0; --i)
        {
            if (path[i] == '/')
            {
                return i;
            }
        }
        return -1;
    }
}

const char* pathTail(const char* path, const char* prefix)
{
    const long last = lastSlashBefore(path, long(std::strlen(path)));
    if (last < 0)
    {
        return path;
    }
    const long second = lastSlashBefore(path, last);
    if (second < 0)
    {
        return path;
    }
    const char* component = path + second + 1;
    const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    // The component has last - second - 1 characters: in "a/sr/file.cpp" that is 4 - 1 - 1 = 2,
    // too few for "src".
    if (prefix != nullptr && size_t(last - second - 1) >= prefixLength &&
        std::strncmp(component, prefix, prefixLength) == 0)
    {
        const long third = lastSlashBefore(path, second);
        return third < 0 ? path : path + third + 1;
    }
    return component;
}
