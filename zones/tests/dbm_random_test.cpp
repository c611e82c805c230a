// Every raw-matrix routine against the plain Floyd-Warshall reference, on
// random matrices of dimensions 1 to 8, then fewer of dimensions 9 to 20:
// the kernels have a build per dimension up to 16 (straight runs of four,
// two and one entries, so every remainder of a row shows up) and a loop
// over the dimension above.  Each case draws from its own seed, printed
// with the matrices on failure.
#include "zones/dbm.h"
#include "zones/dbm_closure_step.h"

#include "dbm_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using ref::matrix_t;

constexpr uint32_t cases = 600;
#ifdef NDEBUG
constexpr uint32_t wide_cases = 240;
#else
constexpr uint32_t wide_cases = 60;
#endif

struct Random
{
    std::mt19937 rng;
    uint32_t n;

    /** Seeds up to `cases` draw dimensions 1 to 8, the later ones 9 to 20. */
    explicit Random(uint32_t seed) : rng(seed), n(seed <= cases ? 1 + rng() % 8 : 9 + rng() % 12)
    {
    }

    uint32_t index() { return rng() % n; }
    /** A clock other than the reference clock; needs n >= 2. */
    uint32_t clock() { return 1 + rng() % (n - 1); }
    int32_t value(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    matrix_t closed() { return ref::random_closed(rng, n); }
};

/** Runs `body` for every seed, with the seed in the failure trace. */
void forEachCase(const std::function<void(Random&)>& body, uint32_t minimum_n = 1)
{
    for (uint32_t seed = 1; seed <= cases + wide_cases; ++seed) {
        Random r(seed);
        if (r.n < minimum_n) {
            continue;
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        body(r);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

/** The library result equals the reference one and both are closed. */
void expectSameClosed(const matrix_t& got, const matrix_t& want, uint32_t n,
                      const matrix_t& input)
{
    ASSERT_EQ(got, want) << "input\n"
                         << ref::show(input, n) << "got\n"
                         << ref::show(got, n) << "want\n"
                         << ref::show(want, n);
    ASSERT_TRUE(dbm_is_closed(got.data(), n));
    ASSERT_TRUE(ref::is_closed(got, n));
}

/** The closures and the constraining routines run under each build of the
 * kernels per small dimension: the SSE2 one and, where the processor has
 * it, the AVX2 one (on other processors both runs take the SSE2 build). */
class DbmRandomRows : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { previous_ = dbm::set_wide_rows(GetParam()); }
    void TearDown() override { dbm::set_wide_rows(previous_); }

private:
    bool previous_ = false;
};

INSTANTIATE_TEST_SUITE_P(RowBuilds, DbmRandomRows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Avx2" : "Sse2");
                         });

TEST_P(DbmRandomRows, ClosureOfArbitraryMatrices)
{
    forEachCase([](Random& r) {
        const uint32_t n = r.n;
        matrix_t m(n * n);
        for (uint32_t k = 0; k < n * n; ++k) {
            m[k] = r.rng() % 5 == 0 ? DBM_LT_INFINITY : ref::random_bound(r.rng, -6, 10);
        }
        for (uint32_t i = 0; i < n; ++i) {
            m[i * n + i] = DBM_LEQ_ZERO;
        }
        matrix_t want = m;
        const bool nonempty = ref::close(want, n);
        matrix_t got = m;
        ASSERT_EQ(dbm_closure(got.data(), n), nonempty) << ref::show(m, n);
        ASSERT_EQ(dbm_is_closed(m.data(), n), m == want) << ref::show(m, n);
        if (nonempty) {
            expectSameClosed(got, want, n, m);
            // With every clock compared, the active closure is the full one.
            const std::vector<int32_t> compared(n, 0);
            matrix_t active = m;
            dbm_closure_active(active.data(), n, compared.data(), compared.data());
            EXPECT_EQ(active, want);
        } else {
            EXPECT_EQ(got[0], -1);
        }
    });
}

TEST_P(DbmRandomRows, ConstrainSingle)
{
    forEachCase([](Random& r) {
        const uint32_t n = r.n;
        const matrix_t m = r.closed();
        const uint32_t i = r.index();
        const uint32_t j = r.index();
        const encbound_t b = ref::random_bound(r.rng, -8, 8);
        matrix_t want = m;
        want[i * n + j] = std::min(want[i * n + j], b);
        const bool nonempty = ref::close(want, n);
        matrix_t got = m;
        ASSERT_EQ(dbm_constrain(got.data(), n, i, j, b), nonempty) << ref::show(m, n);
        if (nonempty) {
            expectSameClosed(got, want, n, m);
        } else {
            EXPECT_EQ(got[0], -1);
        }
    });
}

TEST_P(DbmRandomRows, ConstrainListAndIndexed)
{
    forEachCase([](Random& r) {
        const uint32_t n = r.n;
        const matrix_t m = r.closed();
        // Clock fields of the indexed form are positions in a reversed table.
        std::vector<uint32_t> table(n);
        for (uint32_t k = 0; k < n; ++k) {
            table[k] = n - 1 - k;
        }
        std::vector<constraint_t> list;
        std::vector<constraint_t> indexed;
        matrix_t want = m;
        const uint32_t count = r.rng() % 5;
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t i = r.index();
            const uint32_t j = r.index();
            const encbound_t b = ref::random_bound(r.rng, -6, 10);
            list.push_back({i, j, b});
            indexed.push_back({n - 1 - i, n - 1 - j, b});
            want[i * n + j] = std::min(want[i * n + j], b);
        }
        const bool nonempty = ref::close(want, n);
        matrix_t got = m;
        ASSERT_EQ(dbm_constrain_all(got.data(), n, list.data(), count), nonempty)
            << ref::show(m, n);
        if (nonempty) {
            expectSameClosed(got, want, n, m);
        }
        matrix_t got_indexed = m;
        ASSERT_EQ(dbm_constrain_indexed(got_indexed.data(), n, table.data(), indexed.data(),
                                        count),
                  nonempty);
        if (nonempty) {
            expectSameClosed(got_indexed, want, n, m);
        }
    });
}

TEST_P(DbmRandomRows, ConstrainThroughTouchedBitsAndToValue)
{
    forEachCase(
        [](Random& r) {
            const uint32_t n = r.n;
            const matrix_t m = r.closed();
            // Tightening without closing, then closing the touched clocks.
            matrix_t want = m;
            matrix_t got = m;
            uint32_t touched = 0;
            bool nonempty = true;
            for (uint32_t c = 0; c < 3 && nonempty; ++c) {
                const uint32_t i = r.index();
                const uint32_t j = r.index();
                const encbound_t b = ref::random_bound(r.rng, -6, 10);
                want[i * n + j] = std::min(want[i * n + j], b);
                nonempty = dbm_tighten_touched(got.data(), n, i, j, b, &touched);
            }
            const bool want_nonempty = ref::close(want, n);
            nonempty = nonempty && dbm_closure_touched(got.data(), n, &touched);
            ASSERT_EQ(nonempty, want_nonempty) << ref::show(m, n);
            if (nonempty) {
                expectSameClosed(got, want, n, m);
            }

            // x_a = v.
            const uint32_t a = r.clock();
            const int32_t v = r.value(0, 12);
            matrix_t point = m;
            point[a * n] = std::min(point[a * n], dbm_bound(v, false));
            point[a] = std::min(point[a], dbm_bound(-v, false));
            const bool point_nonempty = ref::close(point, n);
            matrix_t fixed = m;
            ASSERT_EQ(dbm_constrain_clock_to_value(fixed.data(), n, a, v), point_nonempty);
            if (point_nonempty) {
                expectSameClosed(fixed, point, n, m);
            } else {
                EXPECT_EQ(fixed[0], -1);
            }
        },
        2);
}

TEST_P(DbmRandomRows, LoosenedRowsClosureAgainstTheFullOne)
{
    // A closed matrix with some rows loosened and some freed (infinite off
    // the diagonal), as an extrapolation leaves it: tightening only the
    // loosened rows, and passing no freed clock, gives the full closure.
    // Dimensions 1 to 40 cover the builds per small dimension, the loop
    // over the dimension above them and the second word of the row sets;
    // from few rows loosened to nearly all.
    for (uint32_t seed = 1; seed <= cases + wide_cases; ++seed) {
        std::mt19937 rng(seed);
        const uint32_t n = 1 + rng() % 40;
        SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(n));
        matrix_t m = ref::random_closed(rng, n);
        const matrix_t input = m;
        uint32_t rows[2] = {0, 0};
        uint32_t freed[2] = {0, 0};
        // Each row: kept, loosened, freed, or loosened and freed; a share
        // of loosened rows that is sometimes most of them.
        const uint32_t share = 1 + rng() % 4;
        for (uint32_t i = 0; i < n; ++i) {
            const bool free = rng() % 4 == 0;
            const bool loosen = rng() % 4 < share;
            if (loosen) {
                rows[i >> 5] |= 1u << (i & 31);
                for (uint32_t j = 0; j < n; ++j) {
                    encbound_t& b = m[i * n + j];
                    if (i != j && b < DBM_LT_INFINITY && rng() % 2 == 0) {
                        b = rng() % 3 == 0 ? DBM_LT_INFINITY : b + 1 + 2 * (rng() % 6);
                    }
                }
            }
            if (free) {
                freed[i >> 5] |= 1u << (i & 31);
                for (uint32_t j = 0; j < n; ++j) {
                    m[i * n + j] = i == j ? m[i * n + j] : DBM_LT_INFINITY;
                }
            }
        }
        matrix_t want = m;
        ASSERT_TRUE(ref::close(want, n));
        matrix_t got = m;
        dbm::closure_active_rows(got.data(), n, rows, freed);
        ASSERT_EQ(got, want) << "closed\n"
                             << ref::show(input, n) << "loosened\n"
                             << ref::show(m, n) << "got\n"
                             << ref::show(got, n) << "want\n"
                             << ref::show(want, n);
    }
}

/** The matrix each closure routine leaves under the build chosen by `wide`,
 * for a closed input m: full closure of m with entry [i][j] tightened to b,
 * the single-entry update, the touched closure and one pivot's step. */
std::vector<matrix_t> closuresUnder(bool wide, const matrix_t& m, uint32_t n, uint32_t i,
                                    uint32_t j, encbound_t b)
{
    const bool previous = dbm::set_wide_rows(wide);
    std::vector<matrix_t> out(4, m);
    out[0][i * n + j] = b;
    dbm_closure(out[0].data(), n);
    out[1][i * n + j] = b;
    dbm_closure_after_tighten(out[1].data(), n, i, j);
    uint32_t touched = 0;
    dbm_tighten_touched(out[2].data(), n, i, j, b, &touched);
    dbm_closure_touched(out[2].data(), n, &touched);
    out[3][i * n + j] = b;
    dbm_closure_pivot(out[3].data(), n, i);
    dbm::set_wide_rows(previous);
    return out;
}

TEST(DbmRandom, RowBuildsAgreeNearTheLargestBound)
{
    // Entries close to the largest finite bound, where the sums of two of
    // them lie beyond it and must tighten nothing: the reference does not
    // model that range, so the two builds are held to each other.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const uint32_t n = 2 + rng() % 15;
        SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(n));
        matrix_t m = ref::unconstrained(n);
        for (uint32_t i = 1; i < n; ++i) {
            m[i * n] = ref::random_bound(rng, DBM_INF - 2000, DBM_INF - 1);
            for (uint32_t j = 1; j < n; ++j) {
                if (i != j && rng() % 3 != 0) {
                    m[i * n + j] = ref::random_bound(rng, DBM_INF - 2000, DBM_INF - 1);
                }
            }
        }
        dbm_closure(m.data(), n);
        const uint32_t i = 1 + rng() % (n - 1);
        const uint32_t j = (i + 1 + rng() % (n - 1)) % n;
        const encbound_t b = m[i * n + j] < DBM_LT_INFINITY ? m[i * n + j] - 2
                                                             : ref::random_bound(rng, DBM_INF - 2000, DBM_INF - 1);
        if (m[j * n + i] <= dbm_bound_complement(b)) {
            continue;
        }
        const std::vector<matrix_t> narrow = closuresUnder(false, m, n, i, j, b);
        const std::vector<matrix_t> wide = closuresUnder(true, m, n, i, j, b);
        for (size_t k = 0; k < narrow.size(); ++k) {
            ASSERT_EQ(narrow[k], wide[k]) << "routine " << k << "\n" << ref::show(m, n);
        }
    }
}

TEST(DbmRandom, RelationSubsetIntersection)
{
    forEachCase([](Random& r) {
        const uint32_t n = r.n;
        const matrix_t a = r.closed();
        // Half of the cases compare a matrix with a tightening or a loosening
        // of itself, so that every relation code turns up.
        matrix_t b = r.closed();
        if (r.rng() % 2 == 0) {
            b = a;
            const uint32_t i = r.index();
            const uint32_t j = r.index();
            if (r.rng() % 2 == 0) {
                b[i * n + j] = std::min(b[i * n + j], ref::random_bound(r.rng, -4, 8));
                if (!ref::close(b, n)) {
                    b = a;
                }
            } else if (i != j) {
                b[i * n + j] = DBM_LT_INFINITY;
                // Keep clocks non-negative: row 0 stays bounded by <= 0.
                if (i == 0) {
                    b[j] = DBM_LEQ_ZERO;
                }
                ref::close(b, n);
            }
        }
        bool a_le_b = true;
        bool b_le_a = true;
        for (uint32_t k = 0; k < n * n; ++k) {
            a_le_b = a_le_b && a[k] <= b[k];
            b_le_a = b_le_a && b[k] <= a[k];
        }
        const dbm::relation_t want =
            (a_le_b ? DBM_SUBSET : 0) | (b_le_a ? DBM_SUPERSET : 0);
        ASSERT_EQ(dbm_relation(a.data(), b.data(), n), want) << ref::show(a, n) << ref::show(b, n);
        ASSERT_EQ(dbm_is_subset(a.data(), b.data(), n), a_le_b);

        matrix_t meet(n * n);
        for (uint32_t k = 0; k < n * n; ++k) {
            meet[k] = std::min(a[k], b[k]);
        }
        const bool nonempty = ref::close(meet, n);
        ASSERT_EQ(dbm_intersects(a.data(), b.data(), n), nonempty)
            << ref::show(a, n) << ref::show(b, n);
        matrix_t got = a;
        ASSERT_EQ(dbm_intersect(got.data(), b.data(), n), nonempty);
        if (nonempty) {
            expectSameClosed(got, meet, n, a);
        }

        matrix_t relaxed(n * n);
        for (uint32_t k = 0; k < n * n; ++k) {
            relaxed[k] = std::min(ref::encode(ref::relax(ref::decode(a[k]))),
                                  ref::encode(ref::relax(ref::decode(b[k]))));
        }
        const bool relaxed_nonempty = ref::close(relaxed, n);
        matrix_t out(n * n, 12345);
        ASSERT_EQ(dbm_intersect_relaxed(out.data(), a.data(), b.data(), n), relaxed_nonempty);
        if (relaxed_nonempty) {
            expectSameClosed(out, relaxed, n, a);
        }

        matrix_t hull = a;
        dbm_convex_union(hull.data(), b.data(), n);
        matrix_t want_hull(n * n);
        for (uint32_t k = 0; k < n * n; ++k) {
            want_hull[k] = std::max(a[k], b[k]);
        }
        expectSameClosed(hull, want_hull, n, a);
    });
}

// ---------------------------------------------------------------------------
// Clock operations: each is compared with its definition applied to the
// matrix and closed by the reference.

/** The reference for freeing clock a: row and column a cut, x_a >= 0. */
matrix_t refFree(matrix_t m, uint32_t n, uint32_t a)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (i != a) {
            m[a * n + i] = DBM_LT_INFINITY;
            m[i * n + a] = DBM_LT_INFINITY;
        }
    }
    m[a] = DBM_LEQ_ZERO;
    ref::close(m, n);
    return m;
}

/** The reference result of the constraint x_a - x_b = v on m, closed. */
matrix_t refEqual(matrix_t m, uint32_t n, uint32_t a, uint32_t b, int32_t v)
{
    m[a * n + b] = std::min(m[a * n + b], dbm_bound(v, false));
    m[b * n + a] = std::min(m[b * n + a], dbm_bound(-v, false));
    EXPECT_TRUE(ref::close(m, n));
    return m;
}

struct ClockOp
{
    const char* name;
    // Applies the operation to the library matrix and returns the reference.
    std::function<matrix_t(Random&, matrix_t&)> run;
};

const ClockOp clockOps[] = {
    {"delay",
     [](Random& r, matrix_t& m) {
         matrix_t want = m;
         for (uint32_t i = 1; i < r.n; ++i) {
             want[i * r.n] = DBM_LT_INFINITY;
         }
         ref::close(want, r.n);
         dbm_delay(m.data(), r.n);
         return want;
     }},
    {"reverse_delay",
     [](Random& r, matrix_t& m) {
         matrix_t want = m;
         for (uint32_t j = 1; j < r.n; ++j) {
             want[j] = DBM_LEQ_ZERO;
         }
         ref::close(want, r.n);
         dbm_reverse_delay(m.data(), r.n, 1);
         return want;
     }},
    {"free_clock",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         dbm_free_clock(m.data(), r.n, a);
         return refFree(m, r.n, a);
     }},
    {"free_upper",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         matrix_t want = m;
         for (uint32_t i = 0; i < r.n; ++i) {
             if (i != a) {
                 want[a * r.n + i] = DBM_LT_INFINITY;
             }
         }
         ref::close(want, r.n);
         dbm_free_upper(m.data(), r.n, a);
         return want;
     }},
    {"free_lower",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         matrix_t want = m;
         for (uint32_t i = 0; i < r.n; ++i) {
             if (i != a) {
                 want[i * r.n + a] = DBM_LT_INFINITY;
             }
         }
         want[a] = DBM_LEQ_ZERO;
         ref::close(want, r.n);
         dbm_free_lower(m.data(), r.n, a);
         return want;
     }},
    {"free_all_lower",
     [](Random& r, matrix_t& m) {
         matrix_t want = m;
         for (uint32_t i = 0; i < r.n; ++i) {
             for (uint32_t j = 1; j < r.n; ++j) {
                 if (i != j) {
                     want[i * r.n + j] = i == 0 ? DBM_LEQ_ZERO : DBM_LT_INFINITY;
                 }
             }
         }
         ref::close(want, r.n);
         dbm_free_all_lower(m.data(), r.n);
         return want;
     }},
    {"keep_lower_bounds",
     [](Random& r, matrix_t& m) {
         matrix_t want = m;
         for (uint32_t i = 1; i < r.n; ++i) {
             for (uint32_t j = 0; j < r.n; ++j) {
                 if (i != j) {
                     want[i * r.n + j] = DBM_LT_INFINITY;
                 }
             }
         }
         ref::close(want, r.n);
         dbm_keep_lower_bounds(m.data(), r.n);
         return want;
     }},
    {"set_clock_value",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         const int32_t v = r.value(0, 9);
         matrix_t want = refFree(m, r.n, a);
         want = refEqual(want, r.n, a, 0, v);
         dbm_set_clock_value(m.data(), r.n, a, v);
         return want;
     }},
    {"set_clock_value to 0",
     // The common reset, x_a := 0, has a path of its own.
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         const matrix_t want = refEqual(refFree(m, r.n, a), r.n, a, 0, 0);
         dbm_set_clock_value(m.data(), r.n, a, 0);
         return want;
     }},
    {"copy_clock",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         const uint32_t b = r.clock();
         matrix_t want = a == b ? m : refEqual(refFree(m, r.n, a), r.n, a, b, 0);
         dbm_copy_clock(m.data(), r.n, a, b);
         return want;
     }},
    {"update_clock",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         uint32_t b = r.clock();
         if (a == b) {
             b = 1 + a % (r.n - 1);
         }
         const int32_t v = r.value(0, 6);
         // x_a := x_b + v with v >= 0 keeps x_a non-negative.
         matrix_t want = a == b ? m : refEqual(refFree(m, r.n, a), r.n, a, b, v);
         if (a == b) {
             // One clock only: shift by v.
             for (uint32_t i = 0; i < r.n; ++i) {
                 if (i != a) {
                     if (want[a * r.n + i] < DBM_LT_INFINITY) want[a * r.n + i] += 2 * v;
                     if (want[i * r.n + a] < DBM_LT_INFINITY) want[i * r.n + a] -= 2 * v;
                 }
             }
         }
         dbm_update_clock(m.data(), r.n, a, b, v);
         return want;
     }},
    {"shift_clock",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         // A negative shift no larger than the lower bound keeps x_a >= 0.
         const int32_t lowest = -ref::decode(m[a]).value;
         const int32_t v = r.value(-lowest, 6);
         matrix_t want = m;
         for (uint32_t i = 0; i < r.n; ++i) {
             if (i != a) {
                 const ref::bound_t ai = ref::decode(want[a * r.n + i]);
                 const ref::bound_t ia = ref::decode(want[i * r.n + a]);
                 want[a * r.n + i] = ref::encode({ai.infinite, ai.value + v, ai.strict});
                 want[i * r.n + a] = ref::encode({ia.infinite, ia.value - v, ia.strict});
             }
         }
         ref::close(want, r.n);
         dbm_shift_clock(m.data(), r.n, a, v);
         return want;
     }},
    {"swap_clocks",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.clock();
         const uint32_t b = r.clock();
         std::vector<uint32_t> p(r.n);
         for (uint32_t k = 0; k < r.n; ++k) {
             p[k] = k == a ? b : k == b ? a : k;
         }
         matrix_t want(m.size());
         for (uint32_t i = 0; i < r.n; ++i) {
             for (uint32_t j = 0; j < r.n; ++j) {
                 want[i * r.n + j] = m[p[i] * r.n + p[j]];
             }
         }
         dbm_swap_clocks(m.data(), r.n, a, b);
         return want;
     }},
    {"relax_all",
     [](Random& r, matrix_t& m) {
         matrix_t want = m;
         for (encbound_t& b : want) {
             b = ref::encode(ref::relax(ref::decode(b)));
         }
         ref::close(want, r.n);
         dbm_relax_all(m.data(), r.n);
         return want;
     }},
    {"relax_row",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.index();
         matrix_t want = m;
         for (uint32_t i = 0; i < r.n; ++i) {
             want[a * r.n + i] = ref::encode(ref::relax(ref::decode(want[a * r.n + i])));
         }
         ref::close(want, r.n);
         dbm_relax_row(m.data(), r.n, a);
         return want;
     }},
    {"relax_column",
     [](Random& r, matrix_t& m) {
         const uint32_t a = r.index();
         matrix_t want = m;
         for (uint32_t i = 0; i < r.n; ++i) {
             want[i * r.n + a] = ref::encode(ref::relax(ref::decode(want[i * r.n + a])));
         }
         ref::close(want, r.n);
         dbm_relax_column(m.data(), r.n, a);
         return want;
     }},
};

TEST(DbmRandom, ClockOperations)
{
    for (const ClockOp& op : clockOps) {
        SCOPED_TRACE(op.name);
        forEachCase(
            [&op](Random& r) {
                const matrix_t input = r.closed();
                matrix_t got = input;
                const matrix_t want = op.run(r, got);
                expectSameClosed(got, want, r.n, input);
            },
            2);
    }
}

TEST(DbmRandom, ChangeOfActiveClocks)
{
    forEachCase([](Random& r) {
        const uint32_t n = r.n;
        const matrix_t m = r.closed();
        // The old set: n clocks spread over two words; the new set keeps a
        // random subset and adds a few clocks of its own.
        std::vector<uint32_t> old_clocks = {0};
        for (uint32_t c = 1; old_clocks.size() < n; ++c) {
            if (r.rng() % 3 == 0 || c >= 60 - n) {
                old_clocks.push_back(c);
            }
        }
        uint32_t old_set[2] = {0, 0};
        uint32_t new_set[2] = {1, 0};
        for (uint32_t c : old_clocks) {
            old_set[c / 32] |= 1u << (c % 32);
        }
        for (uint32_t c = 1; c < 64; ++c) {
            const bool in_old = (old_set[c / 32] >> (c % 32)) & 1;
            if ((in_old && r.rng() % 3 != 0) || (!in_old && r.rng() % 16 == 0)) {
                new_set[c / 32] |= 1u << (c % 32);
            }
        }
        // The reference: for each new clock its old index or none.
        std::vector<int32_t> want_map;
        std::vector<uint32_t> want_table(64, 99);
        for (uint32_t c = 0; c < 64; ++c) {
            if ((new_set[c / 32] >> (c % 32)) & 1) {
                const auto at = std::find(old_clocks.begin(), old_clocks.end(), c);
                want_table[c] = static_cast<uint32_t>(want_map.size());
                want_map.push_back(at == old_clocks.end()
                                       ? -1
                                       : static_cast<int32_t>(at - old_clocks.begin()));
            }
        }
        const uint32_t m_dim = static_cast<uint32_t>(want_map.size());
        matrix_t want = ref::unconstrained(m_dim);
        for (uint32_t i = 0; i < m_dim; ++i) {
            for (uint32_t j = 0; j < m_dim; ++j) {
                if (want_map[i] >= 0 && want_map[j] >= 0) {
                    want[i * m_dim + j] = m[want_map[i] * n + want_map[j]];
                }
            }
        }
        ref::close(want, m_dim);

        std::vector<uint32_t> table(64, 99);
        matrix_t got(m_dim * m_dim, 12345);
        ASSERT_EQ(dbm_change_active_clocks(m.data(), got.data(), n, old_set, new_set, 2,
                                           table.data()),
                  m_dim);
        EXPECT_EQ(table, want_table);
        expectSameClosed(got, want, m_dim, m);
    });
}

TEST(DbmRandom, PointsOfAZoneAreContained)
{
    forEachCase([](Random& r) {
        const uint32_t n = r.n;
        const matrix_t m = r.closed();
        // Integer points on a small grid: membership by the definition.
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<int32_t> p(n, 0);
            std::vector<double> q(n, 0.0);
            for (uint32_t k = 1; k < n; ++k) {
                p[k] = r.value(0, 12);
                q[k] = p[k];
            }
            bool inside = true;
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = 0; j < n; ++j) {
                    const ref::bound_t b = ref::decode(m[i * n + j]);
                    const int64_t d = int64_t{p[i]} - p[j];
                    inside = inside && (b.infinite || d < b.value || (d == b.value && !b.strict));
                }
            }
            ASSERT_EQ(dbm_contains_int_point(p.data(), m.data(), n), inside);
            ASSERT_EQ(dbm_contains_point(q.data(), m.data(), n), inside);
        }
    });
}

}  // namespace
