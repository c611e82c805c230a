#ifndef FOUNDATION_PRINT_SIZE_H
#define FOUNDATION_PRINT_SIZE_H

#include <cstdint>
#include <cstdio>
#include <ostream>

/**
 * Writes a byte count with a unit: below 1000 as "999B", otherwise as the
 * count in the largest power of 1024 that keeps the integer part at most 999,
 * rounded to one decimal ("1.5kB", "16.0MB"). Returns the stream.
 */
std::ostream& printSize(std::ostream& out, uint64_t bytes);

/** printSize to a C file; the file is flushed. */
void printSize(FILE* file, uint64_t bytes);

/**
 * Writes label, ": ", the count followed by "B", and, for counts above 1024,
 * a tab, "= " and the printSize form; then a newline.
 */
std::ostream& printSizeLine(std::ostream& out, const char* label, uint64_t bytes);

#endif
