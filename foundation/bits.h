#ifndef FOUNDATION_BITS_H
#define FOUNDATION_BITS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

/*
 * Bit strings: n 32-bit words, bit k of the string being bit k % 32 of word
 * k / 32. Sorting of words, random fills, a path shortener, debugging
 * printers and a terminal spinner.
 */

/**
 * For every set bit, in increasing position, writes its running number
 * 0, 1, 2, ... into table[position]; entries of clear bits are untouched.
 * The table has room for 32 n entries. Returns the number of set bits.
 */
uint32_t indexSetBits(const uint32_t* bits, size_t n, uint32_t* table);

/**
 * Whether table holds, for every set bit, its running number as written by
 * indexSetBits, and the string has exactly count set bits.
 */
bool checkSetBitIndices(const uint32_t* bits, size_t n, const uint32_t* table, uint32_t count);

/** Sorts n unsigned words ascending, in place. */
void sortWords(uint32_t* words, size_t n);

/** Each of the n words becomes a value of rand(). */
void randomWords(uint32_t* words, size_t n);

/**
 * Fills n words with random bits (each word ORed with mask) so that exactly
 * min(count, 32 n) bits are set; count 0 clears all words.
 */
void randomBits(uint32_t* bits, size_t n, uint32_t count, uint32_t mask);

/**
 * Clears every bit at or above position and sets as many previously clear
 * bits below it, highest first, as far as there is room. A position beyond
 * the string changes nothing.
 */
void foldBitsBelow(uint32_t* bits, size_t n, uint32_t position);

/**
 * The last two components of a path ("dir/file"), or the last three when the
 * second-last begins with prefix; a path without "/" is returned whole.
 * Returns a pointer into path.
 */
const char* pathTail(const char* path, const char* prefix);

/** Whether a TERM value names the dumb terminal (the whole value "dumb"). */
bool isDumbTerminal(const char* term);

/**
 * One step of a spinner ("|/-\" in turn, each followed by a backspace) on a
 * terminal file; nothing on a dumb terminal or a file that is not a terminal.
 */
void showProgress(FILE* file);

/** The 32 bits of a word, bit 0 first, in alternating colour groups of 4. */
std::ostream& printBits(std::ostream& out, uint32_t word);
/** The bits of word, those that differ from other in red. */
std::ostream& printBitsDiff(std::ostream& out, uint32_t word, uint32_t other);
/** printBits of each word, separated by spaces. */
std::ostream& printWords(std::ostream& out, const uint32_t* words, size_t n);
/** Two lines: a against b, then b against a, with differing bits in red. */
std::ostream& printWordsDiff(std::ostream& out, const uint32_t* a, const uint32_t* b, size_t n);
/** "(n){ p1 p2 ... }" with the positions of the set bits. */
std::ostream& printSetBits(std::ostream& out, const uint32_t* bits, size_t n);
/** n lines of n bits: the string read as an n x n matrix, row by row. */
std::ostream& printBitMatrix(std::ostream& out, const uint32_t* bits, size_t n);
/** "(n)[ v1 v2 ... ]" as signed integers. */
std::ostream& printInts(std::ostream& out, const int32_t* values, size_t n);
/** "(n)[ v1 v2 ... ]" as doubles. */
std::ostream& printDoubles(std::ostream& out, const double* values, size_t n);
/** Two lines of values, those that differ from the other array in bold red. */
std::ostream& printIntsDiff(std::ostream& out, const int32_t* a, const int32_t* b, size_t n);

/* The same printers writing to a C file, which is flushed afterwards. */
void printBits(FILE* file, uint32_t word);
void printBitsDiff(FILE* file, uint32_t word, uint32_t other);
void printWords(FILE* file, const uint32_t* words, size_t n);
void printWordsDiff(FILE* file, const uint32_t* a, const uint32_t* b, size_t n);
void printSetBits(FILE* file, const uint32_t* bits, size_t n);
void printBitMatrix(FILE* file, const uint32_t* bits, size_t n);
void printInts(FILE* file, const int32_t* values, size_t n);
void printDoubles(FILE* file, const double* values, size_t n);
void printIntsDiff(FILE* file, const int32_t* a, const int32_t* b, size_t n);

#endif
