#ifndef FOUNDATION_HASH_H
#define FOUNDATION_HASH_H

#include <cstddef>
#include <cstdint>

/*
 * Hashing, copying, filling and comparing of arrays of 32-bit words: the
 * primitives every stored state goes through. The hash values decide bucket
 * placement and hence the order in which later searches find states, so the
 * construction is fixed bit for bit.
 */

/**
 * Hash of n 32-bit words, starting from seed. Zero words return the seed;
 * hashes of several arrays chain by passing one result as the next seed.
 */
uint32_t jenkinsHash(const uint32_t* words, size_t n, uint32_t seed);

/** The same construction over n 16-bit units. */
uint32_t jenkinsHash16(const uint16_t* units, size_t n, uint32_t seed);

/** The same construction over n bytes (read as little-endian words). */
uint32_t jenkinsHash8(const uint8_t* bytes, size_t n, uint32_t seed);

/** Copies n words from src to dst; the ranges must not overlap. */
void copyWords(uint32_t* dst, const uint32_t* src, size_t n);

/** Sets n words of dst to value. */
void fillWords(uint32_t* dst, size_t n, uint32_t value);

/**
 * True when a and b are the same pointer (also both null), false when only
 * one is null, otherwise whether the n words are pairwise equal.
 */
bool equalWords(const uint32_t* a, const uint32_t* b, size_t n);

/**
 * 0 when all n words equal value, otherwise some non-zero value. Callers only
 * test the result against zero.
 */
uint32_t wordsDiffer(const uint32_t* words, size_t n, uint32_t value);

/** Head of a node in a chained table grown by growHashTable; payload follows. */
struct hashnode_t
{
    hashnode_t* next;
    uint32_t hash;
    /** The owner's, untouched by the tables: it fills what would be the
        node's padding on 64-bit targets, so records need not add a word. */
    uint32_t flags;
};

/**
 * Doubles a chained table whose bucket of a node is hash & mask: a node of
 * old bucket b moves to b or to b + size by its hash bit `size`. The bucket
 * array must come from new hashnode_t*[mask + 1] and is replaced by one of
 * the same kind; mask + 1 is a power of two, at most 2^30.
 */
void growHashTable(hashnode_t**& buckets, uint32_t& mask);

#endif
