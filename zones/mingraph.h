// The minimal constraint graph of a matrix and the compact encoding in which
// stored states keep their zones.
//
// A constraint graph of dimension n is a bit matrix of n*n bits in
// ceil(n*n/32) words: constraint [i][j] is bit (i*n + j) % 32 of word
// (i*n + j) / 32.  A trivial lower bound is an entry [0][j], j >= 1, whose raw
// value is above 0 (x_j >= 0); encodings never store one.
//
// An encoded block is a run of 32-bit words: a header word, then either all
// off-diagonal entries (full form) or only the minimal constraints (minimal
// form), as 32-bit or 16-bit values, the graph as a bit matrix or as index
// couples, whichever is smallest.  The header:
//   bits 0..15   dimension n
//   bit 16       values stored as signed 16-bit halves (else 32-bit words)
//   bit 17       graph stored as index couples (else a bit matrix)
//   bit 18       minimal form (else full form)
//   bits 19..20  couple index width selector s: 4 * 2^s bits per index
//   bit 21       the constraint count is in word 1 (else in bits 22..31)
//   bits 22..31  constraint count, when below 1024
// Bits 16..18 form the kind; kinds 2 and 3 are invalid and end the program
// when a reader meets them.  Blocks are trusted otherwise.
#pragma once

#include <cstdint>

#include "foundation/data_allocator.h"
#include "zones/constraints.h"

/// Header bits of an encoded block.
constexpr uint32_t DBM_ENCODED_DIM_MASK = 0xffff;
constexpr uint32_t DBM_ENCODED_16BIT = 1u << 16;
constexpr uint32_t DBM_ENCODED_COUPLES = 1u << 17;
constexpr uint32_t DBM_ENCODED_MINIMAL = 1u << 18;
constexpr uint32_t DBM_ENCODED_WIDTH_SHIFT = 19;
constexpr uint32_t DBM_ENCODED_COUNT_WORD = 1u << 21;
constexpr uint32_t DBM_ENCODED_COUNT_SHIFT = 22;
/// The raw 16-bit value that stands for DBM_LT_INFINITY in the full form.
constexpr int32_t DBM_ENCODED_16BIT_INFINITY = 32766;
/// The unconstrained matrix of dimension n >= 2 is the one word n + this.
constexpr uint32_t DBM_ENCODED_UNCONSTRAINED = 0x60000;

/// Number of words of a graph of dimension n.
inline uint32_t dbm_graph_words(uint32_t n)
{
    return (n * n + 31) / 32;
}

inline bool dbm_graph_bit(const uint32_t* graph, uint32_t index)
{
    return (graph[index >> 5] >> (index & 31)) & 1;
}

inline void dbm_graph_set(uint32_t* graph, uint32_t index)
{
    graph[index >> 5] |= 1u << (index & 31);
}

inline void dbm_graph_clear(uint32_t* graph, uint32_t index)
{
    graph[index >> 5] &= ~(1u << (index & 31));
}

// ---------------------------------------------------------------------------
// Minimal graph

/// Marks the minimal constraint graph of the closed, non-empty matrix into
/// graph (dbm_graph_words(n) words) and returns the number of constraints.
/// Clocks that differ by a constant form a cycle with one edge per member.
uint32_t dbm_mark_minimal_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph);

/// Clears the trivial lower bounds from the graph; returns the new count.
uint32_t dbm_drop_trivial_lower_bounds(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                       uint32_t count);

/// Writes the first c set bits of the graph as i + 65536*j into out.
void dbm_graph_to_couples(const uint32_t* graph, uint32_t c, uint32_t* out, uint32_t n);

/// True when every finite entry fits a signed 16-bit value other than 32766.
bool dbm_fits_16bit(const encbound_t* dbm, uint32_t n);

// ---------------------------------------------------------------------------
// Writing

/// Encodes the closed, non-empty matrix into a block of `offset` free words
/// followed by the encoded matrix, allocated through allocFunction(words,
/// allocData); the release callback is never called.  minimal asks for the
/// minimal form, want16 for 16-bit values where they fit.  Returns the block
/// (its word `offset` is the header).
uint32_t* dbm_write_encoded(const encbound_t* dbm, uint32_t n, bool minimal, bool want16,
                            void* allocData,
                            uint32_t* (*allocFunction)(uint32_t words, void* context),
                            void (*freeFunction)(void* block, uint32_t words, void* context),
                            uint32_t offset);

/// As dbm_write_encoded in minimal form, with the caller's minimal graph and
/// count (dbm_mark_minimal_graph).  The trivial lower bounds are dropped from
/// the graph and *count first, so both stay consistent for a later
/// dbm_equals_encoded_with_graph.
uint32_t* dbm_write_encoded_with_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                       uint32_t* count, bool want16, void* allocData,
                                       uint32_t* (*allocFunction)(uint32_t words,
                                                                  void* context),
                                       void (*freeFunction)(void* block, uint32_t words,
                                                            void* context),
                                       uint32_t offset);

/// The same two writers through an allocation context.
uint32_t* dbm_write_encoded(const encbound_t* dbm, uint32_t n, bool minimal, bool want16,
                            const base::allocator_t& allocator, uint32_t offset);
uint32_t* dbm_write_encoded_with_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                       uint32_t* count, bool want16,
                                       const base::allocator_t& allocator, uint32_t offset);

// ---------------------------------------------------------------------------
// Block information

/// Size of the block in words (without the caller's offset).
uint32_t dbm_encoded_size(const uint32_t* block);
/// Dimension of the block.
uint32_t dbm_encoded_dimension(const uint32_t* block);
/// 0 for header 1; else 1, 4, 7, 7, 2, 5, 3, 6 for the kinds 0 to 7.
uint32_t dbm_encoded_kind_number(const uint32_t* block);

// ---------------------------------------------------------------------------
// Reading, comparing and joining (dimension n >= 1 for the comparisons)

/// Decodes the block into dbm (room for n*n entries) and returns n.
uint32_t dbm_read_encoded(encbound_t* dbm, const uint32_t* block);

/// True when the closed matrix equals the encoded one.
bool dbm_equals_encoded(const encbound_t* dbm, uint32_t n, const uint32_t* block);

/// As dbm_equals_encoded with dbm's minimal graph and count already marked;
/// for a block in minimal form the trivial lower bounds are dropped from
/// graph and *count.
bool dbm_equals_encoded_with_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                   uint32_t* count, const uint32_t* block);

/// Relation code of dbm to the encoded matrix.  With a null scratch matrix
/// only inclusion is decided: DBM_SUBSET (equality included) or
/// DBM_DIFFERENT.  The scratch has room for n*n entries.
dbm::relation_t dbm_relation_with_encoded(const encbound_t* dbm, uint32_t n, const uint32_t* block,
                                     encbound_t* scratch);

/// The relation code of dbm_relation_with_encoded with a scratch matrix as
/// far as the stored constraints decide it, without decoding: *decided is
/// false when only the decoded matrix can tell (dbm_relation of dbm to it
/// then gives the code).
dbm::relation_t dbm_relation_with_encoded_constraints(const encbound_t* dbm, uint32_t n,
                                                      const uint32_t* block, bool* decided);

/// As dbm_relation_with_encoded, but answers DBM_SUBSET from the stored
/// constraints alone, without decoding.
dbm::relation_t dbm_relation_with_encoded_quick(const encbound_t* dbm, uint32_t n,
                                           const uint32_t* block, encbound_t* scratch);

/// dbm becomes the entry-wise maximum of itself and the encoded matrix.
void dbm_convex_union_encoded(encbound_t* dbm, uint32_t n, const uint32_t* block,
                              encbound_t* scratch);

/// The full minimal graph of the encoded matrix (as dbm_mark_minimal_graph
/// gives it) and its count.  dbm receives the decoded matrix unless
/// `decoded` says it already holds it.
uint32_t dbm_graph_from_encoded(uint32_t* graph, const uint32_t* block, bool decoded,
                                encbound_t* dbm);
