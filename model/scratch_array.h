#ifndef MODEL_SCRATCH_ARRAY_H
#define MODEL_SCRATCH_ARRAY_H

#include <cstddef>
#include <memory>

/**
 * Scratch memory of n elements for one call: an inline buffer of Inline
 * elements on the stack, the heap beyond it. Keeps the usual sizes free of
 * allocation without bounding the stack use by the model's size. Contents
 * are uninitialised.
 */
template <class T, size_t Inline>
class ScratchArray
{
public:
    explicit ScratchArray(size_t n) : data(n <= Inline ? buffer : new T[n]) {}
    ~ScratchArray()
    {
        if (data != buffer)
        {
            delete[] data;
        }
    }

    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T* get() { return data; }
    T& operator[](size_t i) { return data[i]; }

private:
    T buffer[Inline];
    T* const data;
};

#endif
