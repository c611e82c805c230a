// A plain point-set reference for the zone tests, built from the meaning of
// an encoded bound alone: a matrix is the set of valuations that satisfy
// every entry, a federation the union of its matrices.
//
// Points are exact integers in units of 1/kUnit; sampled points use even
// units, so every place where a point on a line meets a bound is an even
// unit too and the middle of two such places is a whole unit.  The
// existential questions (is some delay, some past, some value of a clock
// inside?) are answered along the line by trying every place where some
// bound is met and one point between neighbours: membership cannot change
// between two of them.
#ifndef ZONES_TESTS_POINT_ORACLE_H
#define ZONES_TESTS_POINT_ORACLE_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zones/constraints.h"

namespace oracle
{
    constexpr int64_t kUnit = 24;

    using Matrix = std::vector<encbound_t>;
    using Point = std::vector<int64_t>;

    /// A union of matrices of one dimension (no matrix: the empty set).
    struct Shape
    {
        uint32_t dim = 1;
        std::vector<Matrix> ms;
    };

    inline bool infinite(encbound_t b) { return b >= 0x7ffffffe; }
    inline int64_t valueOf(encbound_t b) { return b >> 1; }
    inline bool strictOf(encbound_t b) { return (b & 1) == 0; }
    inline encbound_t le(int32_t v) { return 2 * v + 1; }
    inline encbound_t lt(int32_t v) { return 2 * v; }
    constexpr encbound_t kInf = 0x7ffffffe;

    /// x_i - x_j = diff (in 1/unit) satisfies the encoded bound.
    inline bool holds(int64_t diff, encbound_t b, int64_t unit)
    {
        if (infinite(b)) {
            return true;
        }
        const int64_t limit = valueOf(b) * unit;
        return strictOf(b) ? diff < limit : diff <= limit;
    }

    inline bool inMatrix(const encbound_t* m, uint32_t n, const Point& p, int64_t unit = kUnit)
    {
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                if (!holds(p[i] - p[j], m[i * n + j], unit)) {
                    return false;
                }
            }
        }
        return true;
    }

    inline bool inShape(const Shape& s, const Point& p, int64_t unit = kUnit)
    {
        for (const Matrix& m : s.ms) {
            if (inMatrix(m.data(), s.dim, p, unit)) {
                return true;
            }
        }
        return false;
    }

    // --- naive closure and random zones --------------------------------------

    /// Sum of two bounds by definition: values add, strict when either is.
    /// A sum beyond the largest finite value bounds nothing that a matrix
    /// can hold.
    inline encbound_t add(encbound_t a, encbound_t b)
    {
        if (infinite(a) || infinite(b)) {
            return kInf;
        }
        const int64_t v = valueOf(a) + valueOf(b);
        if (v >= DBM_INF) {
            return kInf;
        }
        return static_cast<encbound_t>(2 * std::max<int64_t>(v, DBM_MINUS_INF + 1) +
                                       ((strictOf(a) || strictOf(b)) ? 0 : 1));
    }

    /// Floyd-Warshall over the bounds; false when some diagonal is negative.
    inline bool close(Matrix& m, uint32_t n)
    {
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = 0; j < n; ++j) {
                    m[i * n + j] = std::min(m[i * n + j], add(m[i * n + k], m[k * n + j]));
                }
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (m[i * n + i] < le(0)) {
                return false;
            }
        }
        return true;
    }

    /// Closed, non-empty, diagonal <= 0 and no clock below 0.
    inline bool isValidClosed(const encbound_t* m, uint32_t n)
    {
        Matrix copy(m, m + size_t{n} * n);
        if (!close(copy, n) || !std::equal(copy.begin(), copy.end(), m)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (m[i * n + i] != le(0) || m[i] > le(0)) {
                return false;
            }
        }
        return true;
    }

    inline Matrix unconstrained(uint32_t n)
    {
        Matrix m(size_t{n} * n, kInf);
        for (uint32_t k = 0; k < n; ++k) {
            m[k] = le(0);
            m[k * n + k] = le(0);
        }
        return m;
    }

    inline Matrix entrywiseMax(const Shape& s)
    {
        Matrix h = s.ms.front();
        for (const Matrix& m : s.ms) {
            for (size_t k = 0; k < h.size(); ++k) {
                h[k] = std::max(h[k], m[k]);
            }
        }
        return h;
    }

    inline encbound_t randomBound(std::mt19937& rng, int32_t lo, int32_t hi)
    {
        const int32_t v = lo + static_cast<int32_t>(rng() % uint32_t(hi - lo + 1));
        return rng() % 2 ? le(v) : lt(v);
    }

    /// A random closed non-empty zone with constants in [0, maxc]: clock
    /// bounds, differences, and now and then an equality, so that strict and
    /// non-strict bounds often meet at one value.
    inline Matrix randomZone(std::mt19937& rng, uint32_t n, int32_t maxc)
    {
        for (;;) {
            Matrix m = unconstrained(n);
            if (n < 2) {
                return m;
            }
            const uint32_t count = rng() % (n + 2);
            for (uint32_t c = 0; c < count; ++c) {
                const uint32_t i = 1 + rng() % (n - 1);
                uint32_t j = rng() % n;
                if (j == i) {
                    j = 0;
                }
                const uint32_t kind = rng() % 8;
                const int32_t v = static_cast<int32_t>(rng() % uint32_t(maxc + 1));
                if (kind == 0) {  // x_i - x_j == v (or x_i == v)
                    m[i * n + j] = std::min(m[i * n + j], le(v));
                    m[j * n + i] = std::min(m[j * n + i], le(-v));
                } else if (j == 0) {
                    if (rng() % 2) {
                        m[i * n] = std::min(m[i * n], randomBound(rng, 0, maxc));
                    } else {
                        m[i] = std::min(m[i], randomBound(rng, -maxc, 0));
                    }
                } else {
                    m[i * n + j] = std::min(m[i * n + j], randomBound(rng, -maxc, maxc));
                }
            }
            if (close(m, n)) {
                return m;
            }
        }
    }

    /// A zone near m: m itself, m loosened or tightened in one entry, or m cut
    /// at one of its clocks with the opposite strictness, so that inclusion,
    /// equality and touching at a boundary all turn up.
    inline Matrix nearZone(std::mt19937& rng, const Matrix& m, uint32_t n, int32_t maxc)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            Matrix z = m;
            if (n < 2) {
                return z;
            }
            const uint32_t i = rng() % n;
            uint32_t j = rng() % n;
            if (i == j) {
                j = (j + 1) % n;
            }
            encbound_t& e = z[i * n + j];
            switch (rng() % 4) {
            case 0:
                break;
            case 1:  // one entry looser
                e = infinite(e) ? kInf : (rng() % 2 ? e + 1 : kInf);
                if (i == 0) {
                    e = std::min(e, le(0));
                }
                break;
            case 2:  // one entry tighter
                e = infinite(e) ? randomBound(rng, -maxc, maxc) : e - 1 - int32_t(rng() % 2);
                break;
            default:  // the other side of the bound [i][j]
                if (!infinite(e)) {
                    z[j * n + i] = std::min(z[j * n + i], 1 - e + int32_t(rng() % 2));
                    e = kInf;
                }
                break;
            }
            for (uint32_t k = 0; k < n; ++k) {
                z[k * n + k] = le(0);
                z[k] = std::min(z[k], le(0));  // no clock below 0
            }
            // Loosened entries must be closed again from the other entries.
            Matrix c = z;
            if (close(c, n)) {
                return c;
            }
        }
        return randomZone(rng, n, maxc);
    }

    inline Shape randomShape(std::mt19937& rng, uint32_t n, int32_t maxc, uint32_t maxSize)
    {
        Shape s;
        s.dim = n;
        const uint32_t size = rng() % (maxSize + 1);
        for (uint32_t k = 0; k < size; ++k) {
            if (k > 0 && rng() % 2) {
                s.ms.push_back(nearZone(rng, s.ms[rng() % k], n, maxc));
            } else {
                s.ms.push_back(randomZone(rng, n, maxc));
            }
        }
        return s;
    }

    // --- sample points ---------------------------------------------------------

    /// Points with every clock in [0, maxc + 2]: the whole half-integer grid
    /// for one and two clocks, and random points on the half-integer grid
    /// and on the 1/12 grid (so that the order of fractional parts varies),
    /// some with one clock a whole number away from another.
    inline std::vector<Point> samplePoints(std::mt19937& rng, uint32_t n, int32_t maxc,
                                           uint32_t count)
    {
        std::vector<Point> out;
        const int64_t top = (maxc + 2) * kUnit;
        if (n <= 3) {
            const int64_t step = kUnit / 2;
            const int64_t steps = top / step + 1;
            int64_t total = 1;
            for (uint32_t k = 1; k < n; ++k) {
                total *= steps;
            }
            for (int64_t code = 0; code < total; ++code) {
                Point p(n, 0);
                int64_t rest = code;
                for (uint32_t k = 1; k < n; ++k) {
                    p[k] = (rest % steps) * step;
                    rest /= steps;
                }
                out.push_back(p);
            }
        }
        for (uint32_t c = 0; c < count; ++c) {
            Point p(n, 0);
            const bool fine = rng() % 2;
            for (uint32_t k = 1; k < n; ++k) {
                const int64_t step = fine ? 2 : kUnit / 2;
                p[k] = int64_t(rng() % uint64_t(top / step + 1)) * step;
            }
            if (n > 2 && rng() % 3 == 0) {
                const uint32_t a = 1 + rng() % (n - 1);
                const uint32_t b = 1 + rng() % (n - 1);
                p[a] = std::min(top, p[b] + int64_t(rng() % 3) * kUnit);
            }
            out.push_back(p);
        }
        return out;
    }

    // --- lines -------------------------------------------------------------------

    /// Whether some t >= 0 puts base + t * dir into `accept` while no point of
    /// [0, t] is in `refuse` (dir holds -1, 0 or 1 per clock, 0 for the
    /// reference clock).  The places where a bound of any matrix of `shapes`
    /// is met, and the points between them, are tried in increasing order.
    inline bool walk(const Point& base, const std::vector<int>& dir,
                     const std::vector<const Shape*>& shapes,
                     const std::function<bool(const Point&, int64_t)>& accept,
                     const std::function<bool(const Point&, int64_t)>& refuse)
    {
        const uint32_t n = static_cast<uint32_t>(base.size());
        // Places in doubled units, so that midpoints are whole.
        std::vector<int64_t> places{0};
        for (const Shape* s : shapes) {
            for (const Matrix& m : s->ms) {
                for (uint32_t i = 0; i < n; ++i) {
                    for (uint32_t j = 0; j < n; ++j) {
                        const int k = dir[i] - dir[j];
                        const encbound_t b = m[i * n + j];
                        if (i == j || k == 0 || infinite(b)) {
                            continue;
                        }
                        // (p_i - p_j) + k t = value: t = (value - diff) / k.
                        const int64_t t = (valueOf(b) * kUnit - (base[i] - base[j])) / k;
                        if (t >= 0) {
                            places.push_back(2 * t);
                        }
                    }
                }
            }
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        std::vector<int64_t> tries;
        for (size_t k = 0; k < places.size(); ++k) {
            tries.push_back(places[k]);
            tries.push_back(k + 1 < places.size() ? (places[k] + places[k + 1]) / 2
                                                  : places[k] + 2);
        }
        Point q(n);
        for (int64_t t2 : tries) {
            for (uint32_t i = 0; i < n; ++i) {
                q[i] = 2 * base[i] + t2 * dir[i];
            }
            if (refuse(q, 2 * kUnit)) {
                return false;
            }
            if (accept(q, 2 * kUnit)) {
                return true;
            }
        }
        return false;
    }

    inline std::function<bool(const Point&, int64_t)> member(const Shape& s)
    {
        return [&s](const Point& q, int64_t unit) { return inShape(s, q, unit); };
    }

    inline bool never(const Point&, int64_t) { return false; }

    /// p is reached from s by some delay (the time successors of s).
    inline bool inUp(const Shape& s, const Point& p)
    {
        std::vector<int> dir(p.size(), -1);
        dir[0] = 0;
        return walk(p, dir, {&s}, member(s), never);
    }

    /// Some delay takes p into s (the time predecessors of s).
    inline bool inDown(const Shape& s, const Point& p)
    {
        std::vector<int> dir(p.size(), 1);
        dir[0] = 0;
        return walk(p, dir, {&s}, member(s), never);
    }

    /// Some value >= 0 of clock a takes p into s.
    inline bool inFree(const Shape& s, const Point& p, uint32_t a)
    {
        Point base = p;
        base[a] = 0;
        std::vector<int> dir(p.size(), 0);
        dir[a] = 1;
        return walk(base, dir, {&s}, member(s), never);
    }

    /// How far back in time p stays in s all the way (0 when p is not in s),
    /// in units of 1/kUnit.
    inline double pastReach(const Shape& s, const Point& p)
    {
        if (!inShape(s, p)) {
            return 0;
        }
        std::vector<int> dir(p.size(), -1);
        dir[0] = 0;
        std::vector<int64_t> places{0};
        const uint32_t n = static_cast<uint32_t>(p.size());
        for (const Matrix& m : s.ms) {
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = 0; j < n; ++j) {
                    const int k = dir[i] - dir[j];
                    if (i == j || k == 0 || infinite(m[i * n + j])) {
                        continue;
                    }
                    const int64_t t = (valueOf(m[i * n + j]) * kUnit - (p[i] - p[j])) / k;
                    if (t >= 0) {
                        places.push_back(t);
                    }
                }
            }
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        Point q(n);
        const auto at = [&](int64_t t2) {
            for (uint32_t i = 0; i < n; ++i) {
                q[i] = 2 * p[i] + t2 * dir[i];
            }
            return inShape(s, q, 2 * kUnit);
        };
        for (size_t k = 0; k + 1 < places.size(); ++k) {
            if (!at(places[k] + places[k + 1])) {  // the middle, doubled
                return double(places[k]);
            }
            if (!at(2 * places[k + 1])) {
                return double(places[k + 1]);
            }
        }
        return double(places.back());
    }

    /// Some delay takes p into good without passing through bad on the way.
    inline bool inPredt(const Shape& good, const Shape& bad, const Point& p)
    {
        std::vector<int> dir(p.size(), 1);
        dir[0] = 0;
        return walk(p, dir, {&good, &bad}, member(good), member(bad));
    }

    // --- the clock operations by their definitions -----------------------------

    /// p lies in s after x_a := v.
    inline bool inReset(const Shape& s, const Point& p, uint32_t a, int32_t v)
    {
        return p[a] == v * kUnit && inFree(s, p, a);
    }

    /// p lies in s after x_a := x_b + v (for a = b, x_a moves by v).
    inline bool inUpdate(const Shape& s, const Point& p, uint32_t a, uint32_t b, int32_t v)
    {
        if (a != b) {
            return p[a] == p[b] + v * kUnit && inFree(s, p, a);
        }
        Point q = p;
        q[a] -= v * kUnit;
        return inShape(s, q);
    }

    /// p lies in s after the roles of clocks a and b were exchanged.
    inline bool inSwapped(const Shape& s, const Point& p, uint32_t a, uint32_t b)
    {
        Point q = p;
        std::swap(q[a], q[b]);
        return inShape(s, q);
    }

    /// p satisfies every constraint of the list, constraint (i, j) bounding
    /// x_table[i] - x_table[j] (no table: x_i - x_j).
    inline bool satisfiesAll(const Point& p, const std::vector<constraint_t>& list,
                             const std::vector<uint32_t>& table = {})
    {
        for (const constraint_t& c : list) {
            const uint32_t i = table.empty() ? c.i : table[c.i];
            const uint32_t j = table.empty() ? c.j : table[c.j];
            if (!holds(p[i] - p[j], c.bound, kUnit)) {
                return false;
            }
        }
        return true;
    }

    /// A random constraint between two different clocks (one may be the
    /// reference clock).
    inline constraint_t randomConstraint(std::mt19937& rng, uint32_t n, int32_t maxc)
    {
        const uint32_t i = rng() % n;
        const uint32_t j = (i + 1 + rng() % (n - 1)) % n;
        return {i, j, randomBound(rng, -maxc, maxc)};
    }

    // --- text for failure messages -----------------------------------------------

    inline std::string text(const Matrix& m, uint32_t n)
    {
        std::ostringstream out;
        for (uint32_t i = 0; i < n; ++i) {
            out << (i == 0 ? "[" : " ");
            for (uint32_t j = 0; j < n; ++j) {
                const encbound_t b = m[i * n + j];
                out << ' ';
                if (infinite(b)) {
                    out << "inf";
                } else {
                    out << (strictOf(b) ? "<" : "<=") << valueOf(b);
                }
            }
            out << (i + 1 == n ? " ]" : " ;");
        }
        return out.str();
    }

    inline std::string text(const Shape& s)
    {
        std::string out = "{";
        for (const Matrix& m : s.ms) {
            out += " " + text(m, s.dim);
        }
        return out + " }";
    }

    inline std::string text(const Point& p)
    {
        std::ostringstream out;
        out << "(";
        for (size_t k = 1; k < p.size(); ++k) {
            out << (k > 1 ? ", " : "") << p[k] << "/" << kUnit;
        }
        out << ")";
        return out.str();
    }
}  // namespace oracle

#endif
