// Small fixtures for the federation tests: one-clock zones, random closed
// matrices and federations, and a plain point-membership reference that
// works on exact scaled integer points.
#ifndef ZONES_TESTS_FED_FIXTURE_H
#define ZONES_TESTS_FED_FIXTURE_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zones/dbm.h"
#include "zones/fed.h"

namespace fedtest
{
    using Matrix = std::vector<encbound_t>;

    inline encbound_t le(int32_t v) { return dbm_bound(v, false); }
    inline encbound_t lt(int32_t v) { return dbm_bound(v, true); }

    /// The unconstrained matrix of dimension dim.
    inline Matrix unconstrained(uint32_t dim)
    {
        Matrix m(dim * dim);
        dbm_set_unconstrained(m.data(), dim);
        return m;
    }

    /// The closed one-clock zone lo <= x <= hi, each bound strict on request.
    inline Matrix oneClock(int32_t lo, int32_t hi, bool loStrict = false, bool hiStrict = false)
    {
        return Matrix{DBM_LEQ_ZERO, dbm_bound(-lo, loStrict), dbm_bound(hi, hiStrict),
                      DBM_LEQ_ZERO};
    }

    /// A matrix closed from the constraints, which must leave it non-empty.
    inline Matrix zone(uint32_t dim, const std::vector<constraint_t>& cs)
    {
        Matrix m = unconstrained(dim);
        for (const constraint_t& c : cs) {
            if (!dbm_constrain(m.data(), dim, c.i, c.j, c.bound)) {
                return Matrix();
            }
        }
        return m;
    }

    /// A federation holding each matrix (shared nowhere), in the given order.
    inline dbm::fed_t federation(uint32_t dim, const std::vector<Matrix>& ms)
    {
        dbm::fed_t f(dim);
        for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
            dbm::fdbm_t* node = dbm::fdbm_t::allocateNode(nullptr);
            node->matrix = dbm::dbmref_t(it->data(), dim);
            f.pushNode(node);
        }
        return f;
    }

    /// The matrices of a federation, in list order.
    inline std::vector<Matrix> matrices(const dbm::fed_t& f)
    {
        std::vector<Matrix> out;
        const uint32_t n = f.getDimension() * f.getDimension();
        for (const dbm::fdbm_t* node = f.head(); node != nullptr; node = node->next) {
            const encbound_t* m = node->matrix.getMatrix();
            out.emplace_back(m, m + n);
        }
        return out;
    }

    /// Random closed non-empty matrices with constants in [0, maxc] and
    /// random points on a grid of step 1/scale.
    class Random
    {
    public:
        explicit Random(uint32_t seed) : gen(seed) {}

        int32_t uniform(int32_t lo, int32_t hi)
        {
            return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
        }

        Matrix matrix(uint32_t dim, int32_t maxc)
        {
            for (;;) {
                Matrix m = unconstrained(dim);
                const int32_t k = uniform(1, int32_t(dim) + 1);
                bool ok = true;
                for (int32_t c = 0; c < k && ok; ++c) {
                    const uint32_t i = uint32_t(uniform(0, int32_t(dim) - 1));
                    uint32_t j = uint32_t(uniform(0, int32_t(dim) - 2));
                    j += (j >= i);
                    // Upper bounds and differences up to maxc, lower bounds down to -maxc.
                    const int32_t v = i == 0 ? -uniform(0, maxc) : uniform(j == 0 ? 0 : -maxc, maxc);
                    ok = dbm_constrain(m.data(), dim, i, j, dbm_bound(v, uniform(0, 1) == 0));
                }
                if (ok) {
                    return m;
                }
            }
        }

        dbm::fed_t fed(uint32_t dim, uint32_t minSize, uint32_t maxSize, int32_t maxc)
        {
            std::vector<Matrix> ms(static_cast<size_t>(uniform(int32_t(minSize), int32_t(maxSize))));
            for (Matrix& m : ms) {
                m = matrix(dim, maxc);
            }
            return federation(dim, ms);
        }

        std::mt19937 gen;
    };

    /// A point as integers: coordinate k is point[k] / scale, point[0] = 0.
    using Point = std::vector<int32_t>;

    /// Plain membership of a scaled point in a matrix, bound by bound.
    inline bool inMatrix(const encbound_t* m, uint32_t dim, const Point& p, int32_t scale)
    {
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                const encbound_t b = m[i * dim + j];
                if (i == j || b >= DBM_LT_INFINITY) {
                    continue;
                }
                const int64_t d = int64_t(p[i]) - p[j], v = int64_t(dbm_bound_value(b)) * scale;
                if (dbm_bound_is_strict(b) ? d >= v : d > v) {
                    return false;
                }
            }
        }
        return true;
    }

    inline bool inMatrices(const std::vector<Matrix>& ms, uint32_t dim, const Point& p,
                           int32_t scale)
    {
        for (const Matrix& m : ms) {
            if (inMatrix(m.data(), dim, p, scale)) {
                return true;
            }
        }
        return false;
    }

    /// A point of the matrix on the grid, chosen clock by clock (a closed
    /// matrix lets every partial choice extend); false when the grid misses
    /// a thin interval.
    inline bool pointInside(Random& rnd, const encbound_t* m, uint32_t dim, int32_t scale,
                            int32_t range, Point& p)
    {
        p.assign(dim, 0);
        for (uint32_t i = 1; i < dim; ++i) {
            int64_t lo = 0, hi = int64_t(range) * scale;
            for (uint32_t j = 0; j < i; ++j) {
                const encbound_t up = m[i * dim + j], down = m[j * dim + i];
                if (up < DBM_LT_INFINITY) {
                    const int64_t v = p[j] + int64_t(dbm_bound_value(up)) * scale -
                                      (dbm_bound_is_strict(up) ? 1 : 0);
                    hi = v < hi ? v : hi;
                }
                if (down < DBM_LT_INFINITY) {
                    const int64_t v = p[j] - int64_t(dbm_bound_value(down)) * scale +
                                      (dbm_bound_is_strict(down) ? 1 : 0);
                    lo = v > lo ? v : lo;
                }
            }
            if (lo > hi) {
                return false;
            }
            p[i] = int32_t(lo + std::uniform_int_distribution<int64_t>(0, hi - lo)(rnd.gen));
        }
        return inMatrix(m, dim, p, scale);
    }

    /// Sample points for comparing point sets: the whole grid of half
    /// integers in [0, range] when it is small, else random grid points,
    /// plus points chosen inside each given matrix on the finer grid of
    /// step 1/scale, which also reaches thin zones (x == y, x - y < 1).
    inline std::vector<Point> samplePoints(Random& rnd, uint32_t dim, int32_t scale,
                                           int32_t range,
                                           const std::vector<std::vector<Matrix>>& sets)
    {
        std::vector<Point> points;
        const int32_t half = scale / 2, steps = 2 * range + 1;
        int64_t total = 1;
        for (uint32_t k = 1; k < dim; ++k) {
            total *= steps;
        }
        if (total <= 1500) {
            for (int64_t c = 0; c < total; ++c) {
                Point p(dim, 0);
                int64_t rest = c;
                for (uint32_t k = 1; k < dim; ++k) {
                    p[k] = int32_t(rest % steps) * half;
                    rest /= steps;
                }
                points.push_back(p);
            }
        } else {
            for (int k = 0; k < 1500; ++k) {
                Point p(dim, 0);
                for (uint32_t c = 1; c < dim; ++c) {
                    p[c] = rnd.uniform(0, steps - 1) * half;
                }
                points.push_back(p);
            }
        }
        for (const auto& set : sets) {
            for (const Matrix& m : set) {
                for (int k = 0; k < 8; ++k) {
                    Point p;
                    if (pointInside(rnd, m.data(), dim, scale, range + 1, p)) {
                        points.push_back(p);
                    }
                }
            }
        }
        return points;
    }

    /// Number of owners of a non-empty handle's matrix.
    inline uint32_t refs(const dbm::dbmref_t& m) { return m.getRecord()->refCount; }

    /// What is wrong with the list ("" when nothing): every matrix must be
    /// closed, non-empty and of the federation's dimension, and the size
    /// must count the list.
    inline std::string malformation(const dbm::fed_t& f)
    {
        const uint32_t dim = f.getDimension();
        uint32_t n = 0;
        for (const dbm::fdbm_t* node = f.head(); node != nullptr; node = node->next, ++n) {
            if (node->matrix.isEmpty() || node->matrix.getDimension() != dim ||
                !dbm_is_closed(node->matrix.getMatrix(), dim) ||
                dbm_has_negative_diagonal(node->matrix.getMatrix(), dim)) {
                return "bad matrix " + std::to_string(n);
            }
        }
        if (n != f.size()) {
            return "size " + std::to_string(f.size()) + " for " + std::to_string(n) + " nodes";
        }
        return "";
    }

    /// Text of a federation for failure messages.
    inline std::string show(const dbm::fed_t& f)
    {
        std::string s = std::to_string(f.size()) + " matrices:";
        const uint32_t dim = f.getDimension();
        for (const Matrix& m : matrices(f)) {
            s += "\n ";
            for (uint32_t k = 0; k < dim * dim; ++k) {
                s += " " + std::to_string(m[k]);
            }
        }
        return s;
    }
}  // namespace fedtest

#endif
