// Adding constraints to closed raw matrices while keeping them closed.
#include "zones/dbm.h"
#include "zones/dbm_tightening.h"

#include <cassert>

namespace
{
    /** Writes the mark of an empty matrix. */
    inline bool mark_empty(encbound_t* dbm)
    {
        // A negative diagonal entry asks x_0 - x_0 to lie below zero, which no point meets. The
        // other entries keep whatever state the caller left them in, so nothing else may be read
        // from a marked matrix.
        dbm[0] = -1;
        return false;
    }

    /** A bound the closures can add without overflow. */
    [[maybe_unused]] inline bool in_range(encbound_t b)
    {
        return b >= DBM_LT_INFINITY || dbm_bound_value(b) > DBM_MINUS_INF;
    }

    /** Maps a constraint's clock field to its matrix index. */
    struct direct_index_t
    {
        uint32_t operator()(uint32_t k) const { return k; }
    };

    // The table is borrowed and read without a bounds check, so it must cover every index the
    // constraints use.
    struct table_index_t
    {
        const uint32_t* table;
        uint32_t operator()(uint32_t k) const { return table[k]; }
    };

    /** Tightens by every constraint and closes once. */
    template <typename index_t>
    bool constrain_list(encbound_t* dbm, uint32_t n, index_t index,
                        const constraint_t* constraints, uint32_t count)
    {
        if (count == 0) {
            return true;
        }
        dbm::tightening_t changes(n);
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t i = index(constraints[c].i);
            const uint32_t j = index(constraints[c].j);
            const encbound_t bound = constraints[c].bound;
            assert(i < n && j < n && in_range(bound));
            // After the first write the matrix is no longer closed, so the comparison with the
            // opposite entry catches only direct contradictions, such as x_i - x_j <= 2 meeting
            // x_j - x_i <= -3. Longer cycles surface in changes.close().
            switch (dbm::tighten_entry(dbm, n, i, j, bound)) {
            case dbm::tighten_t::unchanged: break;
            case dbm::tighten_t::tightened: changes.record(i, j); break;
            case dbm::tighten_t::emptied: return mark_empty(dbm);
            }
        }
        return changes.close(dbm, n);
    }
}  // namespace

// On a closed matrix [j][i] is already the tightest path back from j to i, so one comparison
// settles emptiness and the closure that follows has no failure to report.
bool dbm_constrain(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j, encbound_t bound)
{
    assert(i < n && j < n && in_range(bound));
    switch (dbm::tighten_entry(dbm, n, i, j, bound)) {
    case dbm::tighten_t::unchanged: return true;
    case dbm::tighten_t::emptied: return mark_empty(dbm);
    case dbm::tighten_t::tightened: break;
    }
    dbm_closure_after_tighten(dbm, n, i, j);
    return true;
}

// Leaves the matrix unclosed: after a batch of calls the caller must close it over the collected
// clocks. When the zone is emptied, the new bound stays written, but neither the touched bits nor
// the empty mark are set.
bool dbm_tighten_touched(encbound_t* dbm, uint32_t n, uint32_t i, uint32_t j,
                         encbound_t bound, uint32_t* touched)
{
    assert(i < n && j < n && in_range(bound));
    switch (dbm::tighten_entry(dbm, n, i, j, bound)) {
    case dbm::tighten_t::unchanged: return true;
    case dbm::tighten_t::emptied: return false;
    case dbm::tighten_t::tightened: break;
    }
    dbm::touch_clock(touched, i);
    dbm::touch_clock(touched, j);
    return true;
}

bool dbm_constrain_all(encbound_t* dbm, uint32_t n, const constraint_t* constraints,
                       uint32_t count)
{
    return constrain_list(dbm, n, direct_index_t{}, constraints, count);
}

bool dbm_constrain_indexed(encbound_t* dbm, uint32_t n, const uint32_t* table,
                           const constraint_t* constraints, uint32_t count)
{
    return constrain_list(dbm, n, table_index_t{table}, constraints, count);
}

bool dbm_constrain_clock_to_value(encbound_t* dbm, uint32_t n, uint32_t a, int32_t v)
{
    assert(a > 0 && a < n);
    assert(v > DBM_MINUS_INF && v < DBM_INF);
    // x_a <= v into [a][0], then -x_a <= -v into [0][a]; each is checked
    // against the other entry as it stands.
    encbound_t* const entries[2] = {dbm + a * n, dbm + a};
    const encbound_t bounds[2] = {dbm_bound(v, false), dbm_bound(-v, false)};
    bool changed = false;
    for (int side = 0; side < 2; ++side) {
        if (bounds[side] >= *entries[side]) {
            continue;
        }
        *entries[side] = bounds[side];
        if (*entries[1 - side] <= dbm_bound_complement(bounds[side])) {
            dbm[a * n + a] = -1;
            return mark_empty(dbm);
        }
        changed = true;
    }
    // Only [a][0] and [0][a] were written, so a path that became shorter runs through clock 0 or
    // a. Pivoting on these two restores closure without a pass over all clocks.
    return !changed || (dbm_closure_pivot(dbm, n, 0) && dbm_closure_pivot(dbm, n, a));
}
