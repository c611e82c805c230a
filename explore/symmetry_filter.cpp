/*
 * Rearranges the interchangeable elements of each scalar set into sorted order, so that states
 * differing only in which element plays which role tend to become the same state before they reach
 * the sink. compare ranks two elements by locations, integers, meta values and clocks, and
 * exchange swaps all that belongs to them. tryPut uses canonicalise, which sorts a permutation
 * first and then applies it to the state; bubbleSort and minMaxSort exchange in the state as they
 * go. The scalar sets and the system must be set, and prepare called, before the first state
 * arrives.
 */
#include "explore/symmetry_filter.h"

#include "foundation/exceptions.h"
#include "model/system.h"
#include "pipeline/properties.h"

#include <iostream>

void SymmetryFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::SCALARSET_INFO)
    {
        const std::list<scalarset_t>* given = static_cast<const std::list<scalarset_t>*>(value);
        scalarsets.assign(given->begin(), given->end());
    }
    else if (key == verifier::SYSTEM)
    {
        const System* system = static_cast<const System*>(value);
        locationsByProcess.assign(system->processes.size(), std::vector<const Location*>());
        const LocationTable& table = system->locationTable;
        for (uint32_t id = 0; id < table.size(); ++id)
        {
            const Location& l = table.at(int32_t(id));
            // Each process's locations must come in the order of their local index, starting at 0,
            // so that the position in the vector is the local index. exchange relies on this when
            // it looks a location up. The pointers refer to the system's own table, so the system
            // must outlive their use.
            if (l.processIndex < 0 || size_t(l.processIndex) >= locationsByProcess.size() ||
                locationsByProcess[size_t(l.processIndex)].size() != size_t(l.localIndex))
            {
                throw Bug("Location index mismatch in SymmetryFilter");
            }
            locationsByProcess[size_t(l.processIndex)].push_back(&l);
        }
    }
}

void SymmetryFilter::prepare()
{
    // Sets each permutation to the identity, the state in which canonicalise expects to find it
    // and leaves it. It has to run again after new scalar sets are given, since the sizes may
    // differ.
    permutations.resize(scalarsets.size());
    for (size_t s = 0; s < scalarsets.size(); ++s)
    {
        permutations[s].resize(scalarsets[s].size);
        for (uint32_t k = 0; k < scalarsets[s].size; ++k)
        {
            permutations[s][k] = k;
        }
    }
}

namespace
{
    /**
     * The walk of the values of two elements a and b: `held` are the
     * variables holding element ids, `own` and `other` the variables of a
     * and of b, paired entry by entry.
     */
    int compareValues(const int32_t* values, const std::vector<int32_t>& held, const std::vector<int32_t>& own,
                      const std::vector<int32_t>& other, int32_t idA, int32_t idB)
    {
        // In all these comparisons 1 means that a is in place before b, -1 that they should change
        // places, and 0 that nothing is decided. The element whose id turns up first in a holding
        // variable goes first, and of two paired values the smaller goes first.
        auto holder = [&](int32_t v) { return v == idA ? 1 : v == idB ? -1 : 0; };
        auto pairwise = [](int32_t va, int32_t vb) { return va < vb ? 1 : va > vb ? -1 : 0; };
        size_t s = 0, a = 0;
        // Merges the two index lists so that variables are looked at in rising index order, which
        // needs both lists sorted. The first variable that tells a and b apart decides.
        while (s < held.size() && a < own.size())
        {
            int answer;
            if (held[s] < own[a])
            {
                answer = holder(values[held[s]]);
                ++s;
            }
            else if (own[a] < held[s])
            {
                answer = pairwise(values[own[a]], values[other[a]]);
                ++a;
            }
            else
            {
                // b's variable read with the two ids exchanged.
                int32_t vb = values[other[a]];
                // This variable belongs to a and also holds an id, so a plain comparison would see
                // a difference that is only one of naming. With ids 0 and 1, if a's variable holds
                // 0 and b's holds 1, each refers to itself: b's value is read as 0 and the pair
                // counts as equal.
                vb = vb == idA ? idB : vb == idB ? idA : vb;
                answer = pairwise(values[own[a]], vb);
                ++s;
                ++a;
            }
            if (answer != 0)
            {
                return answer;
            }
        }
        for (; s < held.size(); ++s)
        {
            if (const int answer = holder(values[held[s]]))
            {
                return answer;
            }
        }
        for (; a < own.size(); ++a)
        {
            if (const int answer = pairwise(values[own[a]], values[other[a]]))
            {
                return answer;
            }
        }
        return 0;
    }

    /** x_i sorts before x_j in the closed matrix: x_i - x_j <= 0 or tighter, and not x_i = x_j. */
    bool clockBefore(const encbound_t* d, uint32_t dim, uint32_t i, uint32_t j)
    {
        // Encoded bounds compare by tightness, so one entry answers most cases: x_i - x_j <= -3
        // puts x_i first. If both directions are exactly <= 0 the clocks are equal and neither is
        // first. With x_i in 0..5 and x_j in 3..4, and no other constraint, neither order holds.
        const encbound_t b = d[i * dim + j];
        return b <= DBM_LEQ_ZERO && !(b == DBM_LEQ_ZERO && d[j * dim + i] == DBM_LEQ_ZERO);
    }
}

int SymmetryFilter::compare(const SymbolicState* state, const scalarset_t& set, uint32_t a, uint32_t b) const
{
    const element_t& ea = set.elements[a];
    const element_t& eb = set.elements[b];
    for (size_t k = 0; k < ea.processes.size(); ++k)
    {
        // Local indices are compared because the two processes have different location objects
        // even when they stand at the same place.
        const int32_t la = state->locations[ea.processes[k]]->localIndex;
        const int32_t lb = state->locations[eb.processes[k]]->localIndex;
        if (lb < la)
        {
            return -1;
        }
        if (lb > la)
        {
            return 1;
        }
    }
    SymbolicState* s = const_cast<SymbolicState*>(state);  // the value getters are not const
    if (const int answer = compareValues(s->getIntegers(), set.variables, ea.variables, eb.variables, ea.id, eb.id))
    {
        return answer;
    }
    if (const int answer =
            compareValues(s->getMetaVariables(), set.metaVariables, ea.metaVariables, eb.metaVariables, ea.id, eb.id))
    {
        return answer;
    }
    // Without clocks or without a matrix there is nothing left to tell the elements apart.
    if (ea.clocks.empty() || state->zone.isEmpty())
    {
        return 0;
    }
    // The first matrix of the zone alone decides the clock order, while exchange swaps the clocks
    // in the zone as a whole.
    const encbound_t* d = state->zone.head()->matrix.getMatrix();
    const uint32_t dim = state->zone.getDimension();
    for (size_t k = 0; k < ea.clocks.size(); ++k)
    {
        const uint32_t ca = uint32_t(ea.clocks[k]), cb = uint32_t(eb.clocks[k]);
        // Both directions are asked, since clocks whose order the zone leaves open must pass the
        // decision on to the next pair.
        if (clockBefore(d, dim, ca, cb))
        {
            return 1;
        }
        if (clockBefore(d, dim, cb, ca))
        {
            return -1;
        }
    }
    return 0;
}

void SymmetryFilter::exchange(SymbolicState* state, const scalarset_t& set, uint32_t a, uint32_t b) const
{
    const element_t& ea = set.elements[a];
    const element_t& eb = set.elements[b];
    auto rename = [&ea, &eb](int32_t* values, const std::vector<int32_t>& held) {
        for (int32_t v : held)
        {
            // One test or the other applies to a variable, so a value just renamed from a to b is
            // not turned back again.
            if (values[v] == ea.id)
            {
                values[v] = eb.id;
            }
            else if (values[v] == eb.id)
            {
                values[v] = ea.id;
            }
        }
    };
    int32_t* integers = state->getIntegers();
    int32_t* metas = state->getMetaVariables();
    rename(integers, set.variables);
    rename(metas, set.metaVariables);
    for (size_t k = 0; k < ea.processes.size(); ++k)
    {
        const size_t pa = size_t(ea.processes[k]), pb = size_t(eb.processes[k]);
        // Both indices are read before either location is written. If a's process is at local
        // index 2 and b's at 0, a's process gets its own location 0 and b's its own location 2; a
        // process must not be given a location object of the other.
        const int32_t la = state->locations[pa]->localIndex;
        const int32_t lb = state->locations[pb]->localIndex;
        state->locations[pa] = locationsByProcess[pa][size_t(lb)];
        state->locations[pb] = locationsByProcess[pb][size_t(la)];
    }
    for (size_t k = 0; k < ea.variables.size(); ++k)
    {
        std::swap(integers[ea.variables[k]], integers[eb.variables[k]]);
    }
    for (size_t k = 0; k < ea.metaVariables.size(); ++k)
    {
        std::swap(metas[ea.metaVariables[k]], metas[eb.metaVariables[k]]);
    }
    for (size_t k = 0; k < ea.clocks.size(); ++k)
    {
        state->zone.swapClocks(uint32_t(ea.clocks[k]), uint32_t(eb.clocks[k]));
    }
}

void SymmetryFilter::canonicalise(SymbolicState* state)
{
    for (size_t s = 0; s < scalarsets.size(); ++s)
    {
        const scalarset_t& set = scalarsets[s];
        std::vector<uint32_t>& p = permutations[s];
        const int32_t size = int32_t(set.size);
        // Cocktail-shaker sort of the permutation; the state is read, not
        // changed, until the permutation is applied.
        int32_t n = size, lo = 1;
        // The range shrinks from both ends on each round, so the loop ends even if compare gives
        // no consistent order. With 4 elements the first round compares positions 0-1, 1-2, 2-3
        // and back 1-2, 0-1; the second compares 1-2 and is the last.
        while (n > 1)
        {
            bool swapped = false;
            for (int32_t m = lo; m < n; ++m)
            {
                if (compare(state, set, p[size_t(m - 1)], p[size_t(m)]) == -1)
                {
                    std::swap(p[size_t(m - 1)], p[size_t(m)]);
                    swapped = true;
                }
            }
            if (!swapped)
            {
                break;
            }
            // Starts below the pair the forward pass has just settled and carries the
            // first-ranking element down to lo - 1. The indices are signed because n - 3 is -1
            // when two elements are left.
            for (int32_t j = n - 3; j >= lo - 1; --j)
            {
                if (compare(state, set, p[size_t(j)], p[size_t(j + 1)]) == -1)
                {
                    std::swap(p[size_t(j)], p[size_t(j + 1)]);
                }
            }
            ++lo;
            --n;
            if (lo >= n)
            {
                break;
            }
        }
        // Apply: element p[k] takes the place of k; the one displaced is
        // now found where p[k] was.
        for (uint32_t k = 0; k < uint32_t(size); ++k)
        {
            if (p[k] == k)
            {
                continue;
            }
            // Places below k are already settled, so the entry equal to k lies above it. Example:
            // for p = {2,0,1}, k = 0 exchanges 2 and 0 and leaves {0,2,1}; k = 1 exchanges 2 and 1
            // and leaves the identity, ready for the next state.
            uint32_t j = k + 1;
            while (p[j] != k)
            {
                ++j;
            }
            exchange(state, set, p[k], k);
            p[j] = p[k];
            p[k] = k;
        }
    }
}

bool SymmetryFilter::tryPut(Pair* pair)
{
    try
    {
        canonicalise(pair->first);
    }
    catch (...)
    {
        // The sink has not seen the state yet, so it is given back here. Once the sink is called
        // the state is no longer this filter's.
        pair->first->releaseState();
        throw;
    }
    return sink->tryPut(pair);
}

void SymmetryFilter::bubbleSort(SymbolicState* state)
{
    for (const scalarset_t& set : scalarsets)
    {
        // Without a total order a pass may undo an earlier one; a total
        // order needs at most size passes, so that many are made at most.
        for (uint32_t pass = 0; pass < set.size; ++pass)
        {
            bool swapped = false;
            // Runs from the last pair down to the pair 0-1, so one pass can carry an element all
            // the way to the front. Later comparisons in the pass read the state as already
            // exchanged.
            for (uint32_t m = set.size; m-- > 1;)
            {
                if (compare(state, set, m - 1, m) == -1)
                {
                    exchange(state, set, m - 1, m);
                    swapped = true;
                }
            }
            if (!swapped)
            {
                break;
            }
        }
    }
}

void SymmetryFilter::minMaxSort(SymbolicState* state)
{
    for (const scalarset_t& set : scalarsets)
    {
        // Also keeps size - 1 from wrapping round when the set is empty.
        if (set.size < 2)
        {
            continue;
        }
        uint32_t lo = 0, hi = set.size - 1;
        while (lo < hi)
        {
            // One scan finds both ends of the open range, which then shrinks by one on each side.
            // Equal elements leave the earlier choice standing, which avoids needless exchanges.
            uint32_t smallest = lo, largest = lo;
            for (uint32_t m = lo + 1; m <= hi; ++m)
            {
                if (compare(state, set, m, smallest) == 1)
                {
                    smallest = m;
                }
                if (compare(state, set, m, largest) == -1)
                {
                    largest = m;
                }
            }
            if (smallest != lo)
            {
                exchange(state, set, smallest, lo);
                if (largest == lo)
                {
                    // Example with ranks 9,4,1: smallest is 2 and largest is 0. The first exchange
                    // gives 1,4,9, so the largest is now at 2, its final place; without this line
                    // the 1 would be moved to the end.
                    largest = smallest;  // it moved where the smallest was
                }
            }
            if (largest != hi)
            {
                exchange(state, set, largest, hi);
            }
            ++lo;
            --hi;
        }
    }
}

namespace
{
    void printList(std::ostream& out, const std::vector<int32_t>& list)
    {
        out << "{";
        for (size_t k = 0; k < list.size(); ++k)
        {
            out << (k == 0 ? "" : ",") << list[k];
        }
        out << "}";
    }
}

void SymmetryFilter::printScalarsets() const
{
    printScalarsets(std::cerr);
}

void SymmetryFilter::printScalarsets(std::ostream& out) const
{
    out << "*** Compiled Scalarset Info ***\n"
        << "Number of scalarsets = " << scalarsets.size() << "\n";
    for (size_t i = 0; i < scalarsets.size(); ++i)
    {
        const scalarset_t& set = scalarsets[i];
        out << i << ":\tsize =     " << set.size << "\n"
            << "  \ttype =     " << set.type.toString() << "\n"
            << "  \tdata =     ";
        printList(out, set.variables);
        out << "\n  \tmetadata = ";
        printList(out, set.metaVariables);
        out << "\n  \telement data:\n";
        for (const element_t& e : set.elements)
        {
            // The numbers under this label are process indices into the state's location vector,
            // not location indices.
            out << "  \t\t" << e.id << ":" << "  \tlocations: ";
            printList(out, e.processes);
            out << "\n  \t\t\tvariables: ";
            printList(out, e.variables);
            out << "\n  \t\t\tmeta vars: ";
            printList(out, e.metaVariables);
            out << "\n  \t\t\tclocks:    ";
            printList(out, e.clocks);
            out << "\n";
        }
    }
}
