// A plain reference for the raw-matrix tests: bounds decoded into
// (value, strictness) pairs with 64-bit values, a textbook Floyd-Warshall
// closure, random closed matrices and a printer for failure messages.
// Deliberately shares no code with the library.
#ifndef ZONES_TESTS_DBM_REFERENCE_H
#define ZONES_TESTS_DBM_REFERENCE_H

#include "zones/constraints.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ref
{
    using matrix_t = std::vector<encbound_t>;

    /** Encoded "<= v" and "< v", for readable fixtures. */
    constexpr encbound_t le(int32_t v) { return 2 * v + 1; }
    constexpr encbound_t lt(int32_t v) { return 2 * v; }

    struct bound_t
    {
        bool infinite;
        int64_t value;
        bool strict;
    };

    inline bound_t decode(encbound_t raw)
    {
        if (raw >= 0x7ffffffe) {
            return {true, 0, true};
        }
        // Floor division by two, written without a shift.
        const int64_t r = raw;
        const int64_t value = (r - ((r % 2 + 2) % 2)) / 2;
        return {false, value, (r % 2) == 0};
    }

    inline encbound_t encode(const bound_t& b)
    {
        if (b.infinite) {
            return 0x7ffffffe;
        }
        return static_cast<encbound_t>(b.value * 2 + (b.strict ? 0 : 1));
    }

    /** a is tighter than b. */
    inline bool tighter(const bound_t& a, const bound_t& b)
    {
        if (a.infinite || b.infinite) {
            return !a.infinite && b.infinite;
        }
        if (a.value != b.value) {
            return a.value < b.value;
        }
        return a.strict && !b.strict;
    }

    inline bound_t add(const bound_t& a, const bound_t& b)
    {
        if (a.infinite || b.infinite) {
            return {true, 0, true};
        }
        // The closure of an empty matrix drives its negative cycles down
        // threefold a pivot; held at a floor far below any real bound, the
        // sum never overflows, and a matrix that reaches it is empty anyway.
        const int64_t floor = -(int64_t{1} << 60);
        const int64_t sum = std::max(a.value, floor) + std::max(b.value, floor);
        return {false, std::max(sum, floor), a.strict || b.strict};
    }

    inline bound_t relax(bound_t b)
    {
        b.strict = b.infinite;
        return b;
    }

    /** Floyd-Warshall closure; false when a diagonal entry ends below <= 0
     * (the matrix is empty; its content is then left as computed). */
    inline bool close(matrix_t& m, uint32_t n)
    {
        std::vector<bound_t> d(m.size());
        for (size_t k = 0; k < m.size(); ++k) {
            d[k] = decode(m[k]);
        }
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = 0; j < n; ++j) {
                    const bound_t via = add(d[i * n + k], d[k * n + j]);
                    if (tighter(via, d[i * n + j])) {
                        d[i * n + j] = via;
                    }
                }
            }
        }
        const bound_t zero{false, 0, false};
        bool nonempty = true;
        for (uint32_t i = 0; i < n; ++i) {
            nonempty = nonempty && !tighter(d[i * n + i], zero);
        }
        for (size_t k = 0; k < m.size(); ++k) {
            m[k] = encode(d[k]);
        }
        return nonempty;
    }

    inline bool is_closed(const matrix_t& m, uint32_t n)
    {
        matrix_t copy = m;
        return close(copy, n) && copy == m;
    }

    /** All clocks >= 0, nothing else. */
    inline matrix_t unconstrained(uint32_t n)
    {
        matrix_t m(n * n, 0x7ffffffe);
        for (uint32_t j = 0; j < n; ++j) {
            m[j] = 1;
            m[j * n + j] = 1;
        }
        return m;
    }

    inline encbound_t random_bound(std::mt19937& rng, int lo, int hi)
    {
        const int v = std::uniform_int_distribution<int>(lo, hi)(rng);
        return static_cast<encbound_t>(2 * v + (rng() & 1));
    }

    /** A random closed non-empty matrix of dimension n: the unconstrained
     * matrix cut by a random number of random constraints. */
    inline matrix_t random_closed(std::mt19937& rng, uint32_t n)
    {
        for (;;) {
            matrix_t m = unconstrained(n);
            if (n < 2) {
                return m;
            }
            const uint32_t cuts = std::uniform_int_distribution<uint32_t>(0, 3 * n)(rng);
            for (uint32_t c = 0; c < cuts; ++c) {
                const uint32_t i = rng() % n;
                const uint32_t j = (i + 1 + rng() % (n - 1)) % n;
                const encbound_t b = random_bound(rng, i == 0 ? -10 : -4, 12);
                if (b < m[i * n + j]) {
                    m[i * n + j] = b;
                }
            }
            if (close(m, n)) {
                return m;
            }
        }
    }

    /** The closed zone of dimension n cut by the given constraints; empty
     * zones are not asked for. */
    inline matrix_t zone(uint32_t n, std::initializer_list<constraint_t> cuts)
    {
        matrix_t m = unconstrained(n);
        for (const constraint_t& c : cuts) {
            m[c.i * n + c.j] = std::min(m[c.i * n + c.j], c.bound);
        }
        close(m, n);
        return m;
    }

    inline std::string show(const matrix_t& m, uint32_t n)
    {
        std::ostringstream out;
        out << "n=" << n << "\n";
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                const bound_t b = decode(m[i * n + j]);
                if (b.infinite) {
                    out << "  <inf";
                } else {
                    out << (b.strict ? "  <" : "  <=") << b.value;
                }
            }
            out << "\n";
        }
        return out.str();
    }
}  // namespace ref

#endif
