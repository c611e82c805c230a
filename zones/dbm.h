// Free functions on raw difference-bound matrices (layout in
// zones/constraints.h): closure, constraining, comparison and the clock
// operations of timed automata.
//
// Every routine works in place on caller-owned memory, allocates nothing
// once warm and trusts its arguments: indices lie below the dimension, both
// matrices of a pair have the given dimension, inputs are closed unless
// stated, and finite bounds lie strictly between DBM_MINUS_INF and DBM_INF.
// Debug builds assert what is cheap to check.
//
// Emptiness is reported by the boolean result.  Where a routine says it
// "marks" an empty result it also writes raw -1 (<= -1) into [0][0]; the
// rest of a matrix found empty is unspecified and callers discard it.
#ifndef ZONES_DBM_H
#define ZONES_DBM_H

#include "zones/constraints.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Consistency checks (no caller in the system; the library's own checks)

/** True when some diagonal entry is <= 0 raw (the matrix is empty). */
bool dbm_has_negative_diagonal(const encbound_t* dbm, uint32_t n);

/** True when every diagonal entry is <= DBM_LEQ_ZERO; true for n = 0. */
bool dbm_diagonal_ok(const encbound_t* dbm, uint32_t n);

/** True when the matrix is closed, has no negative diagonal and no clock
 * can be negative (row 0 at most DBM_LEQ_ZERO); true for n = 0. */
bool dbm_is_valid(const encbound_t* dbm, uint32_t n);

// ---------------------------------------------------------------------------
// Closure (true for a non-empty result)

/** Full closure.  On a negative cycle marks the matrix empty and returns
 * false.  The input need not be closed. */
bool dbm_closure(encbound_t* dbm, uint32_t n);

/** Closure steps through the clocks set in `touched` (ceil(n/32) words, clock
 * k at bit k%32 of word k/32), in increasing clock order.  Closes a matrix
 * that was closed before only the touched clocks' entries were tightened.
 * On a negative cycle returns false without marking; the matrix is then
 * half-closed. */
bool dbm_closure_touched(encbound_t* dbm, uint32_t n, const uint32_t* touched);

/** One closure step through clock k.  On a negative cycle marks the matrix
 * empty and returns false. */
bool dbm_closure_pivot(encbound_t* dbm, uint32_t n, uint32_t k);

/** Restores closure after the single entry [i][j] of a closed matrix was
 * tightened, i != j.  The caller has checked that the new bound does not
 * empty the matrix ([j][i] above its complement); no emptiness test. */
void dbm_closure_after_tighten(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j);

/** Full closure without emptiness test, skipping the pivots k whose plain
 * constants lower[k] and upper[k] are both DBM_MINUS_INF. */
void dbm_closure_active(encbound_t* dbm, uint32_t n, const int32_t* lower,
                        const int32_t* upper);

/** True when no entry can be tightened through a third clock. */
bool dbm_is_closed(const encbound_t* dbm, uint32_t n);

// ---------------------------------------------------------------------------
// Constraining (closed input; true when the result is non-empty)

/** Adds x_i - x_j bounded by `bound` and closes; marks an empty result. */
bool dbm_constrain(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j,
                   encbound_t bound);

/** Adds every constraint of the list and closes once.  Returns false on an
 * empty result: marked when a single constraint contradicts the matrix,
 * unmarked when only their combination does. */
bool dbm_constrain_all(encbound_t* dbm, uint32_t n, const constraint_t* constraints,
                       uint32_t count);

/** As dbm_constrain_all, the constraint (i, j, b) acting on the entry
 * [table[i]][table[j]]. */
bool dbm_constrain_indexed(encbound_t* dbm, uint32_t n, const uint32_t* table,
                           const constraint_t* constraints, uint32_t count);

/** Adds x_a = v (1 <= a < n) and closes; on an empty result writes raw -1
 * into [0][0] and [a][a]. */
bool dbm_constrain_clock_to_value(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v);

/** Adds one constraint without closing and sets bits i and j of `touched`.
 * Returns false, without marking, when the constraint empties the matrix. */
bool dbm_tighten_touched(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j,
                         encbound_t bound, uint32_t* touched);

// ---------------------------------------------------------------------------
// Two matrices A and B of dimension n

/** Relation code of A to B (DBM_EQUAL, DBM_SUPERSET, DBM_SUBSET or
 * DBM_DIFFERENT), entry by entry; [0][0] and [n-1][n-1] are not read. */
dbm::relation_t dbm_relation(const encbound_t* a, const encbound_t* b, uint32_t n);

/** True when A is contained in B. */
bool dbm_is_subset(const encbound_t* a, const encbound_t* b, uint32_t n);

/** True when A and B share a point; exact for closed inputs.  A quick
 * pairwise test of opposite entries settles most disjoint pairs; a pair that
 * passes it is intersected in scratch memory. */
bool dbm_intersects(const encbound_t* a, const encbound_t* b, uint32_t n);

/** A becomes A intersected with B, closed; false when empty: marked when an
 * entry of B contradicts A by itself, unmarked when only the closure finds
 * the contradiction. */
bool dbm_intersect(encbound_t* a, const encbound_t* b, uint32_t n);

/** out becomes relax(A) intersected with relax(B), closed; false when
 * empty, marked or not as for dbm_intersect.  out must not overlap A or B. */
bool dbm_intersect_relaxed(encbound_t* out, const encbound_t* a, const encbound_t* b,
                           uint32_t n);

/** A becomes the smallest matrix containing A and B (entry-wise maximum);
 * closed when both are. */
void dbm_convex_union(encbound_t* a, const encbound_t* b, uint32_t n);

/** "Different", "Superset", "Subset" or "Equal" for the codes 0 to 3,
 * "Error" for any other. */
const char* dbm_relation_name(dbm::relation_t relation);

// ---------------------------------------------------------------------------
// Clock operations (closed input gives closed output; clocks 1 <= a, b < n)

/** Time successors: every upper bound [i][0], i >= 1, becomes infinite. */
void dbm_delay(encbound_t* dbm, uint32_t n);

/** Time predecessors for the clocks first..n-1: each lower bound [0][j]
 * that is not already x_j >= 0 becomes the tightest of <= 0 and column j. */
void dbm_reverse_delay(encbound_t* dbm, uint32_t n, uint32_t first);

/** Removes every constraint on clock a except a >= 0. */
void dbm_free_clock(encbound_t* dbm, uint32_t n, uint32_t a);

/** Clock a may grow without bound: row a becomes infinite but [a][a]. */
void dbm_free_upper(encbound_t* dbm, uint32_t n, uint32_t a);

/** Clock a may shrink down to 0: column a becomes a copy of column 0 but
 * [a][a]. */
void dbm_free_lower(encbound_t* dbm, uint32_t n, uint32_t a);

/** Every clock may shrink down to 0. */
void dbm_free_all_lower(encbound_t* dbm, uint32_t n);

/** The matrix becomes the unconstrained matrix (all clocks >= 0, nothing
 * else); the input need not be a matrix at all. */
void dbm_set_unconstrained(encbound_t* dbm, uint32_t n);

/** Keeps only the lower bounds: every row but row 0 becomes infinite, the
 * diagonal <= 0. */
void dbm_keep_lower_bounds(encbound_t* dbm, uint32_t n);

/** x_a := v, for v >= 0. */
void dbm_set_clock_value(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v);

/** x_a := x_b. */
void dbm_copy_clock(encbound_t* dbm, uint32_t n, uint32_t a, uint32_t b);

/** x_a := x_a + v; the caller keeps x_a non-negative. */
void dbm_shift_clock(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v);

/** x_a := x_b + v; the caller keeps x_a non-negative. */
void dbm_update_clock(encbound_t* dbm, uint32_t n, uint32_t a, uint32_t b, int32_t v);

/** Exchanges the roles of clocks a and b. */
void dbm_swap_clocks(encbound_t* dbm, uint32_t n, uint32_t a, uint32_t b);

/** Every strict finite bound becomes non-strict.  The result is closed. */
void dbm_relax_all(encbound_t* dbm, uint32_t n);

/** Relaxes the strict upper bounds of x_a - x_i where closure allows. */
void dbm_relax_row(encbound_t* dbm, uint32_t n, uint32_t a);

/** Relaxes the strict upper bounds of x_i - x_a where closure allows. */
void dbm_relax_column(encbound_t* dbm, uint32_t n, uint32_t a);

// ---------------------------------------------------------------------------
// Change of the set of active clocks.  A clock set is `words` 32-bit words,
// clock k at bit k%32 of word k/32; bit 0 (the reference clock) is set.

/** For each clock k of the new set writes table[k] = its index in the new
 * matrix and map[new index] = its index in the old matrix, or -1 when it is
 * not in the old set.  Returns the new dimension. */
uint32_t dbm_map_active_clocks(const uint32_t* old_set, const uint32_t* new_set,
                               uint32_t words, uint32_t* table, int32_t* map);

/** Fills dst (m by m) from src (dimension old_n) through map; clocks mapped
 * to -1 are free (>= 0, nothing else).  Closed src gives closed dst. */
void dbm_copy_mapped(encbound_t* dst, const encbound_t* src, uint32_t m, uint32_t old_n,
                     const int32_t* map);

/** dbm_map_active_clocks, then dbm_copy_mapped from src into dst; returns the
 * new dimension.  dst must not overlap src. */
uint32_t dbm_change_active_clocks(const encbound_t* src, encbound_t* dst, uint32_t old_n,
                                  const uint32_t* old_set, const uint32_t* new_set,
                                  uint32_t words, uint32_t* table);

// ---------------------------------------------------------------------------
// Tests and points (no change)

/** True when the matrix equals the unconstrained matrix. */
bool dbm_is_unconstrained(const encbound_t* dbm, uint32_t n);

/** True when [0][0] is <= 0 and every row from 1 on is infinite off the
 * diagonal and <= 0 on it; the rest of row 0 is not examined. */
bool dbm_is_lower_bounds_only(const encbound_t* dbm, uint32_t n);

/** 0 when dbm_free_all_lower would change nothing; else i + 65536*j for the
 * first entry [i][j], in row-major order, that it would change. */
uint32_t dbm_first_change_free_all_lower(const encbound_t* dbm, uint32_t n);

/** True when every upper bound [i][0], i >= 1, is infinite. */
bool dbm_is_unbounded(const encbound_t* dbm, uint32_t n);

/** True when the integer valuation `point` (n values, entry 0 the reference
 * clock's) satisfies every entry. */
bool dbm_contains_int_point(const int32_t* point, const encbound_t* dbm, uint32_t n);

/** True when the real valuation `point` (n values) satisfies every entry,
 * with a tolerance of 2.220446049250313e-15: on a non-strict bound it may lie
 * that far outside, a strict bound it must clear by that much. */
bool dbm_contains_point(const double* point, const encbound_t* dbm, uint32_t n);

#endif
