// The four extrapolations: table cases on two-clock zones, and for random
// closed matrices and constants a closed result that contains the input.
#include "zones/extrapolation.h"

#include "zones/dbm.h"
#include "zones/dbm_closure_step.h"

#include "dbm_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ref::matrix_t;

using ref::le;
using ref::lt;
constexpr encbound_t inf = DBM_LT_INFINITY;
constexpr int32_t never = DBM_MINUS_INF;

/** One routine with L and U as arrays; the maximal-constant routines read
 * only the upper array. */
struct Routine
{
    const char* name;
    std::function<void(encbound_t*, uint32_t, const int32_t*, const int32_t*)> run;
};

const Routine routines[] = {
    {"max", [](encbound_t* d, uint32_t n, const int32_t*, const int32_t* u) {
         dbm_extrapolate_max(d, n, u);
     }},
    {"max_plus", [](encbound_t* d, uint32_t n, const int32_t*, const int32_t* u) {
         dbm_extrapolate_max_plus(d, n, u);
     }},
    {"lu", dbm_extrapolate_lu},
    {"lu_plus", dbm_extrapolate_lu_plus},
};

const Routine& routine(const std::string& name)
{
    for (const Routine& r : routines) {
        if (name == r.name) {
            return r;
        }
    }
    throw std::invalid_argument(name);
}

struct Expected
{
    uint32_t index;
    encbound_t bound;
};

struct Case
{
    const char* name;
    std::vector<const char*> routines;  // empty: all four
    std::initializer_list<constraint_t> zone;
    std::vector<int32_t> lower;  // used by the lower/upper routines
    std::vector<int32_t> upper;  // also the maximal constants
    std::vector<Expected> expected;
};

// Two clocks: n = 3, entry [i][j] at 3i + j.
const Case cases[] = {
    {"lower bound above the constant becomes strict x > M",
     {},
     {{0, 1, le(-7)}, {1, 0, le(9)}, {2, 0, le(1)}},
     {0, 5, 5},
     {0, 5, 5},
     {{1, lt(-5)}}},
    {"negative constant: the lower bound becomes x >= 0",
     {},
     {{0, 1, le(-7)}, {1, 0, le(9)}, {2, 0, le(1)}},
     {0, -1, 5},
     {0, -1, 5},
     {{1, DBM_LEQ_ZERO}, {3, inf}}},
    {"never compared: the lower bound becomes x >= 0",
     {},
     {{0, 1, le(-7)}, {1, 0, le(9)}, {2, 0, le(1)}},
     {0, never, 5},
     {0, never, 5},
     {{1, DBM_LEQ_ZERO}, {3, inf}}},
    {"upper bound equal to the constant is kept",
     {},
     {{1, 0, le(5)}, {2, 0, lt(5)}},
     {0, 5, 5},
     {0, 5, 5},
     {{3, le(5)}, {6, lt(5)}}},
    {"upper bound above the constant goes, whatever its strictness",
     {},
     {{1, 0, lt(6)}, {2, 0, le(6)}},
     {0, 5, 5},
     {0, 5, 5},
     {{3, inf}, {6, inf}}},
    {"classic max cuts the differences of a clock above its constant at -M",
     {"max"},
     {{0, 1, le(-7)}, {1, 0, le(9)}, {2, 0, le(1)}, {1, 2, le(9)}, {2, 1, le(-6)}},
     {0, 5, 5},
     {0, 5, 5},
     {{1, lt(-5)}, {3, inf}, {5, inf}, {7, lt(-5)}}},
    {"diagonal-aware max drops them; closure brings back only what the bounds imply",
     {"max_plus"},
     {{0, 1, le(-7)}, {1, 0, le(9)}, {2, 0, le(1)}, {1, 2, le(9)}, {2, 1, le(-6)}},
     {0, 5, 5},
     {0, 5, 5},
     {{1, lt(-5)}, {3, inf}, {5, inf}, {7, lt(-4)}}},
    {"lower constant cuts upper bounds, upper constant lower bounds",
     {"lu_plus"},
     {{0, 1, le(-3)}, {1, 0, le(4)}, {0, 2, le(-8)}, {2, 0, le(9)}},
     {0, 2, 20},
     {0, 10, 6},
     {{3, inf}, {1, le(-3)}, {6, le(9)}, {2, lt(-6)}}},
    {"classic lower/upper: closure restores what x1 - x2 <= -4 implies",
     {"lu"},
     {{0, 1, le(-3)}, {1, 0, le(4)}, {0, 2, le(-8)}, {2, 0, le(9)}},
     {0, 2, 20},
     {0, 10, 6},
     {{3, le(5)}, {5, le(-4)}, {1, le(-3)}, {6, le(9)}, {2, le(-7)}}},
    {"diagonal-aware lower/upper: a clock above L loses its whole row",
     {"lu_plus"},
     {{0, 1, le(-3)}, {1, 0, le(4)}, {1, 2, le(2)}, {2, 0, le(8)}},
     {0, 2, 20},
     {0, 10, 20},
     {{3, inf}, {5, inf}, {1, le(-3)}}},
    {"classic lower/upper keeps a difference within L; closure bounds x1 through it",
     {"lu"},
     {{0, 1, le(-3)}, {1, 0, le(4)}, {1, 2, le(2)}, {2, 0, le(8)}},
     {0, 2, 20},
     {0, 10, 20},
     {{3, le(10)}, {5, le(2)}, {1, le(-3)}}},
};

TEST(Extrapolation, TableCases)
{
    const uint32_t n = 3;
    for (const Case& c : cases) {
        const matrix_t input = ref::zone(n, c.zone);
        std::vector<const char*> names = c.routines;
        if (names.empty()) {
            names = {"max", "max_plus", "lu", "lu_plus"};
        }
        for (const char* name : names) {
            SCOPED_TRACE(std::string(c.name) + " / " + name);
            matrix_t m = input;
            routine(name).run(m.data(), n, c.lower.data(), c.upper.data());
            for (const Expected& e : c.expected) {
                EXPECT_EQ(m[e.index], e.bound) << "entry " << e.index << "\n"
                                               << ref::show(input, n) << ref::show(m, n);
            }
            EXPECT_TRUE(ref::is_closed(m, n)) << ref::show(m, n);
        }
    }
}

TEST(Extrapolation, WithinTheConstantsNothingChanges)
{
    const uint32_t n = 4;
    const matrix_t input = ref::zone(n, {{1, 0, le(3)}, {0, 2, lt(-1)}, {2, 3, le(2)},
                                         {3, 0, lt(4)}});
    const int32_t constants[] = {0, 10, 10, 10};
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        matrix_t m = input;
        r.run(m.data(), n, constants, constants);
        EXPECT_EQ(m, input);
    }
}

TEST(Extrapolation, AClockNeverComparedEndsFree)
{
    // x1 in [1, 2] and x2 = x1: with x2 never compared, every routine frees x2.
    const uint32_t n = 3;
    const matrix_t input = ref::zone(n, {{1, 0, le(2)}, {0, 1, le(-1)}, {1, 2, le(0)}, {2, 1, le(0)}});
    matrix_t want = input;
    dbm_free_clock(want.data(), n, 2);
    const int32_t constants[] = {0, 5, never};
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        matrix_t m = input;
        r.run(m.data(), n, constants, constants);
        EXPECT_EQ(m, want) << ref::show(m, n);
    }
}

TEST(Extrapolation, DimensionOneIsLeftAlone)
{
    const int32_t constants[] = {0};
    for (const Routine& r : routines) {
        encbound_t m[1] = {DBM_LEQ_ZERO};
        r.run(m, 1, constants, constants);
        EXPECT_EQ(m[0], DBM_LEQ_ZERO);
    }
}

/** A clock's constant: never compared one time in six, a small negative one in six, else 0 to 11. */
int32_t randomConstant(std::mt19937& rng)
{
    switch (rng() % 6) {
    case 0: return never;
    case 1: return -1 - static_cast<int32_t>(rng() % 3);
    default: return static_cast<int32_t>(rng() % 12);
    }
}

TEST(Extrapolation, RandomResultsAreClosedAndContainTheInput)
{
    for (uint32_t seed = 1; seed <= 800; ++seed) {
        std::mt19937 rng(seed);
        const uint32_t n = 1 + rng() % 8;
        SCOPED_TRACE("seed " + std::to_string(seed));
        const matrix_t input = ref::random_closed(rng, n);
        std::vector<int32_t> lower(n, 0);
        std::vector<int32_t> upper(n, 0);
        auto constant = [&rng] { return randomConstant(rng); };
        for (uint32_t k = 1; k < n; ++k) {
            upper[k] = constant();
            lower[k] = rng() % 4 == 0 ? never : constant();
        }
        std::vector<matrix_t> results;
        for (const Routine& r : routines) {
            SCOPED_TRACE(r.name);
            matrix_t m = input;
            r.run(m.data(), n, lower.data(), upper.data());
            ASSERT_TRUE(ref::is_closed(m, n)) << ref::show(input, n) << ref::show(m, n);
            ASSERT_TRUE(dbm_is_valid(m.data(), n));
            for (uint32_t k = 0; k < n * n; ++k) {
                ASSERT_GE(m[k], input[k]) << "entry " << k << "\n"
                                          << ref::show(input, n) << ref::show(m, n);
            }
            results.push_back(m);
        }
        // The diagonal-aware forms abstract at least as much as the classic.
        EXPECT_TRUE(dbm_is_subset(results[0].data(), results[1].data(), n));
        EXPECT_TRUE(dbm_is_subset(results[2].data(), results[3].data(), n));
    }
}

/** The diagonal-aware lower/upper extrapolation as its rule reads, entry
 * by entry on the input (x lies above c when its lower bound exceeds c),
 * closed by the reference. */
matrix_t refLuPlus(const matrix_t& in, uint32_t n, const std::vector<int32_t>& lower,
                   const std::vector<int32_t>& upper)
{
    auto value = [](encbound_t b) { return ref::decode(b).value; };
    auto above = [&](uint32_t x, int32_t c) { return -value(in[x]) > c; };
    matrix_t out = in;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t b = in[i * n + j];
            if (i == j) {
                continue;
            }
            if (i == 0) {
                if (above(j, upper[j])) {
                    out[j] = upper[j] >= 0 ? lt(-upper[j]) : le(0);
                }
            } else if ((b < inf && value(b) > lower[i]) || above(i, lower[i]) ||
                       (j != 0 && above(j, upper[j]))) {
                out[i * n + j] = inf;
            }
        }
    }
    ref::close(out, n);
    return out;
}

/** The classic lower/upper extrapolation as its rule reads: a clock above
 * its upper constant keeps only that it lies above; in row i (i >= 1) an
 * entry to a clock never compared takes x_i's bound (column 0, itself
 * extrapolated first), an entry above x_i's lower constant goes, and one
 * below minus the column clock's upper constant becomes strictly that. */
matrix_t refLu(const matrix_t& in, uint32_t n, const std::vector<int32_t>& lower,
               const std::vector<int32_t>& upper)
{
    auto value = [](encbound_t b) { return ref::decode(b).value; };
    matrix_t out = in;
    for (uint32_t j = 1; j < n; ++j) {
        if (-value(in[j]) > upper[j]) {
            out[j] = upper[j] >= 0 ? lt(-upper[j]) : le(0);
        }
    }
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t b = in[i * n + j];
            if (i == j) {
                continue;
            }
            if (upper[j] == never) {
                out[i * n + j] = out[i * n];
            } else if (b < inf && value(b) > lower[i]) {
                out[i * n + j] = inf;
            } else if (b < inf && value(b) < -upper[j]) {
                out[i * n + j] = lt(-upper[j]);
            }
        }
    }
    ref::close(out, n);
    return out;
}

/** The diagonal-aware maximal-constant extrapolation as its rule reads: a
 * clock above its constant keeps only that it lies above (its row and its
 * column go but for [0][i]); elsewhere an entry of row i above x_i's
 * constant goes. */
matrix_t refMaxPlus(const matrix_t& in, uint32_t n, const std::vector<int32_t>&,
                    const std::vector<int32_t>& max)
{
    auto value = [](encbound_t b) { return ref::decode(b).value; };
    matrix_t out = in;
    for (uint32_t i = 1; i < n; ++i) {
        const bool above = -value(in[i]) > max[i];
        for (uint32_t j = 0; j < n; ++j) {
            const encbound_t b = in[i * n + j];
            if (i == j) {
                continue;
            }
            if (above || (b < inf && value(b) > max[i])) {
                out[i * n + j] = inf;
            }
            if (above && j != 0) {
                out[j * n + i] = inf;
            }
        }
        if (above) {
            out[i] = max[i] >= 0 ? lt(-max[i]) : le(0);
        }
    }
    ref::close(out, n);
    return out;
}

using Reference = matrix_t (*)(const matrix_t&, uint32_t, const std::vector<int32_t>&,
                               const std::vector<int32_t>&);

/** Each extrapolation routine with its reference; max and max_plus take one constant a clock. */
const struct
{
    const char* name;
    Reference reference;
    bool oneConstant;
} ROUTINES[] = {
    {"max", refLu, true},
    {"max_plus", refMaxPlus, true},
    {"lu", refLu, false},
    {"lu_plus", refLuPlus, false},
};

TEST(Extrapolation, EachFollowsItsRuleAtEveryDimension)
{
    // Dimensions 1 to 32 cover the closure builds of every small dimension,
    // the loop over the dimension above them and the rows scanned four
    // entries at a time; some beyond 32 put the loosened rows in a second
    // word.  The closure afterwards tightens only the loosened rows, so an
    // exact reference catches a row it misses.
    for (const auto& c : ROUTINES) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 600; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = seed % 50 == 0 ? 33 + rng() % 6 : 1 + seed % 32;
            SCOPED_TRACE("seed " + std::to_string(seed));
            const matrix_t input = ref::random_closed(rng, n);
            std::vector<int32_t> lower(n, 0);
            std::vector<int32_t> upper(n, 0);
            auto constant = [&rng] { return randomConstant(rng); };
            for (uint32_t k = 1; k < n; ++k) {
                upper[k] = constant();
                lower[k] = c.oneConstant ? upper[k] : rng() % 4 == 0 ? never : constant();
            }
            matrix_t got = input;
            routine(c.name).run(got.data(), n, lower.data(), upper.data());
            const matrix_t want = c.reference(input, n, lower, upper);
            ASSERT_EQ(got, want) << ref::show(input, n) << ref::show(got, n)
                                 << ref::show(want, n);
        }
    }
}

TEST(Extrapolation, EachFollowsItsRuleWithAnyConstantNever)
{
    // Constants of every clock, the reference clock's included, drawn with
    // many DBM_MINUS_INF: the rows the routines free (and whose pivots the
    // closure then leaves out) are those of clocks never compared from
    // below, and of clocks above their lower constant in the diagonal-aware
    // forms; classic lower/upper keeps [i][0] when the reference clock's
    // upper constant is DBM_MINUS_INF, so those rows are not free.  Under
    // both builds of the closure per small dimension.
    const bool previous = dbm::wide_rows();
    for (const bool wide : {false, true}) {
        dbm::set_wide_rows(wide);
        SCOPED_TRACE(wide ? "avx2" : "sse2");
        for (const auto& c : ROUTINES) {
            SCOPED_TRACE(c.name);
            for (uint32_t seed = 1; seed <= 500; ++seed) {
                std::mt19937 rng(seed);
                const uint32_t n = seed % 25 == 0 ? 33 + rng() % 6 : 1 + seed % 24;
                SCOPED_TRACE("seed " + std::to_string(seed));
                const matrix_t input = ref::random_closed(rng, n);
                auto constant = [&rng]() -> int32_t {
                    switch (rng() % 5) {
                    case 0:
                    case 1: return never;
                    case 2: return -1 - static_cast<int32_t>(rng() % 3);
                    default: return static_cast<int32_t>(rng() % 12);
                    }
                };
                std::vector<int32_t> lower(n, 0);
                std::vector<int32_t> upper(n, 0);
                for (uint32_t k = 0; k < n; ++k) {
                    upper[k] = k == 0 && rng() % 2 == 0 ? 0 : constant();
                    lower[k] = c.oneConstant ? upper[k] : constant();
                }
                matrix_t got = input;
                routine(c.name).run(got.data(), n, lower.data(), upper.data());
                const matrix_t want = c.reference(input, n, lower, upper);
                ASSERT_EQ(got, want) << "L " << ::testing::PrintToString(lower) << " U "
                                     << ::testing::PrintToString(upper) << "\n"
                                     << ref::show(input, n) << ref::show(got, n)
                                     << ref::show(want, n);
            }
        }
    }
    dbm::set_wide_rows(previous);
}

TEST(Extrapolation, LuPlusFollowsItsRuleAtEveryDimension)
{
    // Dimensions 1 to 20 cover the closure builds of every small dimension
    // and the loop over the dimension above them.
    for (uint32_t seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const uint32_t n = 1 + seed % 20;
        SCOPED_TRACE("seed " + std::to_string(seed));
        const matrix_t input = ref::random_closed(rng, n);
        std::vector<int32_t> lower(n, 0);
        std::vector<int32_t> upper(n, 0);
        auto constant = [&rng] { return randomConstant(rng); };
        for (uint32_t k = 1; k < n; ++k) {
            upper[k] = constant();
            lower[k] = rng() % 4 == 0 ? never : constant();
        }
        matrix_t got = input;
        dbm_extrapolate_lu_plus(got.data(), n, lower.data(), upper.data());
        const matrix_t want = refLuPlus(input, n, lower, upper);
        ASSERT_EQ(got, want) << ref::show(input, n) << ref::show(got, n) << ref::show(want, n);
    }
}

}  // namespace
