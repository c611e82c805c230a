// Extrapolation of raw matrices: forgets the bounds beyond the largest
// constant a clock is compared with, so that the search meets finitely many
// zones.  Two families, each in a classic and a diagonal-aware form: one
// maximal constant per clock (M), or separate lower and upper maximal
// constants (L, U).
//
// The constant arrays hold plain values (not encoded bounds), one per clock
// (length n, entry 0 for the reference clock); DBM_MINUS_INF marks a clock
// that is never compared.  Every routine does nothing for n <= 1, expects a
// closed non-empty matrix, and leaves a closed matrix that contains the
// input; it closes again only when a change can have broken closure.
#ifndef ZONES_EXTRAPOLATION_H
#define ZONES_EXTRAPOLATION_H

#include "zones/constraints.h"

#include <cstdint>

/** Classic maximal-constant extrapolation: dbm_extrapolate_lu with L = U = M. */
void dbm_extrapolate_max(encbound_t* dbm, uint32_t n, const int32_t* max);

/** Diagonal-aware maximal-constant extrapolation. */
void dbm_extrapolate_max_plus(encbound_t* dbm, uint32_t n, const int32_t* max);

/** Classic lower/upper extrapolation. */
void dbm_extrapolate_lu(encbound_t* dbm, uint32_t n, const int32_t* lower,
                        const int32_t* upper);

/** Diagonal-aware lower/upper extrapolation. */
void dbm_extrapolate_lu_plus(encbound_t* dbm, uint32_t n, const int32_t* lower,
                             const int32_t* upper);

#endif
