// Sample zones for the record, handle and encoding tests: a plain
// Floyd-Warshall closure on raw bounds, random closed zones, and a printer
// for failure messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zones/constraints.h"

namespace samples {

using matrix_t = std::vector<encbound_t>;

constexpr encbound_t INF = 0x7ffffffe;

inline encbound_t add(encbound_t a, encbound_t b)
{
    if (a == INF || b == INF)
        return INF;
    return a + b - ((a | b) & 1);
}

/// Textbook closure; false when some diagonal entry drops below <= 0.  It
/// stops at the first pivot that shows a negative cycle, so that the bounds
/// stay sums of simple paths and cannot overflow.
inline bool close(matrix_t& m, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j) {
                const encbound_t via = add(m[i * n + k], m[k * n + j]);
                if (via < m[i * n + j])
                    m[i * n + j] = via;
            }
        for (uint32_t i = 0; i < n; ++i)
            if (m[i * n + i] < 1)
                return false;
    }
    return true;
}

inline matrix_t unconstrained(uint32_t n)
{
    matrix_t m(size_t(n) * n, INF);
    for (uint32_t j = 0; j < n; ++j) {
        m[j] = 1;
        m[j * n + j] = 1;
    }
    return m;
}

/// A random closed, non-empty zone of dimension n: `constraints` random
/// bounds with values in [-range, range] (lower bounds made non-positive),
/// some of them equalities, dropping any constraint that would empty it.
inline matrix_t randomZone(std::mt19937& rng, uint32_t n, uint32_t constraints, int range = 20)
{
    matrix_t m = unconstrained(n);
    if (n < 2)
        return m;
    std::uniform_int_distribution<uint32_t> clock(0, n - 1);
    std::uniform_int_distribution<int> value(-range, range);
    std::uniform_int_distribution<int> coin(0, 5);
    for (uint32_t k = 0; k < constraints; ++k) {
        uint32_t i = clock(rng), j = clock(rng);
        if (i == j)
            continue;
        int v = value(rng);
        if (i == 0 && v > 0)
            v = -v; // lower bounds only: 0 - x_j <= v with v <= 0
        const bool strict = coin(rng) == 0;
        const bool equality = coin(rng) == 1;
        matrix_t next = m;
        next[i * n + j] = std::min(next[i * n + j], encbound_t(2 * v + (strict ? 0 : 1)));
        if (equality && !strict)
            next[j * n + i] = std::min(next[j * n + i], encbound_t(-2 * v + 1));
        if (close(next, n))
            m = next;
    }
    return m;
}

inline std::string print(const matrix_t& m, uint32_t n)
{
    std::ostringstream out;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t b = m[i * n + j];
            if (b == INF)
                out << "  inf";
            else
                out << ' ' << (b & 1 ? "<=" : "<") << (b >> 1);
        }
        out << '\n';
    }
    return out.str();
}

} // namespace samples
