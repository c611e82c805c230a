// The extrapolation along ranges of difference bounds against the
// enumerating routine over the same constraints.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "fed_fixture.h"
#include "zone_samples.h"
#include "zones/fed.h"
#include "zones/print.h"

using namespace fedtest;
using dbm::constraint_range_t;
using dbm::fed_t;

namespace
{
    /// A family of difference constraints, kept as value sets per ordered
    /// pair and strictness; it yields both the enumerated array and the
    /// ranges of maximal runs of values.
    struct Family
    {
        std::map<std::tuple<uint32_t, uint32_t, bool>, std::set<int32_t>> values;

        void add(uint32_t i, uint32_t j, int32_t lo, int32_t hi, bool strict)
        {
            for (int32_t v = lo; v <= hi; ++v) {
                values[std::make_tuple(i, j, strict)].insert(v);
            }
        }

        std::vector<constraint_t> enumerated() const
        {
            std::set<constraint_t> all;
            for (const auto& e : values) {
                for (int32_t v : e.second) {
                    all.insert(constraint_t{std::get<0>(e.first), std::get<1>(e.first),
                                            dbm_bound(v, std::get<2>(e.first))});
                }
            }
            return std::vector<constraint_t>(all.begin(), all.end());
        }

        /// Grouped by pair in (i, j) order; within a pair the non-strict
        /// runs first when `nonStrictFirst`, so the routine sees both orders.
        std::vector<constraint_range_t> ranges(bool nonStrictFirst) const
        {
            std::vector<constraint_range_t> out;
            std::set<std::pair<uint32_t, uint32_t>> pairs;
            for (const auto& e : values) {
                pairs.insert(std::make_pair(std::get<0>(e.first), std::get<1>(e.first)));
            }
            for (const auto& p : pairs) {
                for (bool strict : {!nonStrictFirst, nonStrictFirst}) {
                    auto it = values.find(std::make_tuple(p.first, p.second, strict));
                    if (it == values.end()) {
                        continue;
                    }
                    const std::set<int32_t>& s = it->second;
                    for (auto v = s.begin(); v != s.end();) {
                        int32_t lo = *v, hi = *v;
                        ++v;
                        while (v != s.end() && *v == hi + 1) {
                            hi = *v++;
                        }
                        out.push_back(constraint_range_t{p.first, p.second, dbm_bound(lo, strict),
                                                         dbm_bound(hi, strict)});
                    }
                }
            }
            return out;
        }
    };

    std::string describe(const Family& family, const std::vector<Matrix>& input, uint32_t dim)
    {
        std::ostringstream out;
        for (const constraint_t& c : family.enumerated()) {
            dbm::printConstraint(out, c);
            out << ' ';
        }
        out << '\n';
        for (const Matrix& m : input) {
            out << samples::print(m, dim) << '\n';
        }
        return out.str();
    }
}  // namespace

TEST(FedRanges, AgreesWithTheEnumeratingRoutineOnRandomZones)
{
#ifdef NDEBUG
    const int rounds = 3000;
#else
    const int rounds = 600;
#endif
    std::mt19937 rng(20261219);
    for (int round = 0; round < rounds; ++round) {
        const uint32_t dim = 3 + rng() % 3;
        std::vector<Matrix> input;
        const uint32_t count = 1 + rng() % 3;
        for (uint32_t k = 0; k < count; ++k) {
            input.push_back(samples::randomZone(rng, dim, rng() % 6, 10));
        }
        Family family;
        const uint32_t families = rng() % 4;
        for (uint32_t f = 0; f < families; ++f) {
            const uint32_t i = 1 + rng() % (dim - 1);
            uint32_t j = 1 + rng() % (dim - 1);
            if (j == i) {
                j = i == 1 ? 2 : 1;
            }
            const int32_t lo = int32_t(rng() % 17) - 8;
            const int32_t hi = lo + int32_t(rng() % 8);
            const bool strict = rng() % 2 == 0;
            family.add(i, j, lo, hi, strict);
            if (rng() % 3 == 0) {  // the negation, as a constraint with a range yields it
                family.add(j, i, -hi, -lo, !strict);
            }
        }
        std::vector<int32_t> max(dim, 0);
        for (uint32_t k = 1; k < dim; ++k) {
            max[k] = rng() % 5 == 0 ? DBM_MINUS_INF : int32_t(rng() % 9);
        }
        const std::vector<constraint_t> all = family.enumerated();
        const std::vector<constraint_range_t> ranges = family.ranges(round % 2 == 0);

        fed_t expected = federation(dim, input);
        expected.extrapolateMaxBoundsWithDifferences(all.data(), all.data() + all.size(), max.data());
        fed_t exact = federation(dim, input);
        exact.extrapolateMaxBoundsWithDifferenceRanges(ranges.data(), ranges.data() + ranges.size(),
                                                       max.data(), false);
        ASSERT_EQ(matrices(expected), matrices(exact)) << "round " << round << "\n"
                                                       << describe(family, input, dim);
        fed_t quick = federation(dim, input);
        quick.extrapolateMaxBoundsWithDifferenceRanges(ranges.data(), ranges.data() + ranges.size(),
                                                       max.data(), true);
        ASSERT_EQ(DBM_EQUAL, quick.exactRelation(expected)) << "round " << round << "\n"
                                                            << describe(family, input, dim);
    }
}

TEST(FedRanges, OneRangeCutsAZoneOncePerValueItSpans)
{
    // 2 <= x <= 9, y = 0 with x - y <= v for v in 0..65534: the zone is cut at
    // v = 2..8 only (x - y <= 9 holds everywhere), the pieces are widened and
    // put back between their cut values, and the merge joins them again.
    const uint32_t dim = 3;
    const Matrix m = zone(dim, {{1, 0, le(9)}, {0, 1, le(-2)}, {2, 0, le(0)}});
    const int32_t max[] = {0, DBM_MINUS_INF, DBM_MINUS_INF};
    const constraint_range_t range[] = {{1, 2, le(0), le(65534)}};
    std::vector<constraint_t> all;
    for (int32_t v = 0; v <= 65534; ++v) {
        all.push_back(constraint_t{1, 2, le(v)});
    }
    fed_t expected = federation(dim, {m});
    expected.extrapolateMaxBoundsWithDifferences(all.data(), all.data() + all.size(), max);
    for (bool keepUnchanged : {false, true}) {
        fed_t f = federation(dim, {m});
        f.extrapolateMaxBoundsWithDifferenceRanges(range, range + 1, max, keepUnchanged);
        EXPECT_EQ(matrices(expected), matrices(f)) << keepUnchanged;
    }
    const fed_t input = federation(dim, {m});
    EXPECT_TRUE(expected.exactRelation(input) & DBM_SUPERSET);
}

TEST(FedRanges, AMatrixTheExtrapolationKeepsIsNotCut)
{
    // x, y <= 3 with bound 5: nothing to widen, so the shortcut keeps the
    // single matrix that the cut at x - y <= 0 would split in two.
    const uint32_t dim = 3;
    const Matrix m = zone(dim, {{1, 0, le(3)}, {2, 0, le(3)}});
    const int32_t max[] = {0, 5, 5};
    const constraint_range_t range[] = {{1, 2, le(0), le(0)}};
    fed_t kept = federation(dim, {m});
    kept.extrapolateMaxBoundsWithDifferenceRanges(range, range + 1, max, true);
    EXPECT_EQ((std::vector<Matrix>{m}), matrices(kept));
    fed_t cut = federation(dim, {m});
    cut.extrapolateMaxBoundsWithDifferenceRanges(range, range + 1, max, false);
    EXPECT_EQ(2u, cut.size());
    EXPECT_EQ(DBM_EQUAL, cut.exactRelation(kept));
}

TEST(FedFreeClocks, AgreesWithFreeingOneClockAfterTheOther)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const uint32_t dim = 1 + rng() % 6;
        std::vector<Matrix> input;
        for (uint32_t k = 0, n = 1 + rng() % 3; k < n; ++k) {
            input.push_back(samples::randomZone(rng, dim, rng() % 6, 10));
        }
        const uint32_t bits[2] = {uint32_t(rng()), uint32_t(rng())};  // clock 0 and clocks past dim set too
        // Both shared, so that both copy (and so reverse) the list once.
        fed_t expected = federation(dim, input);
        const fed_t expectedShared = expected;
        for (uint32_t c = 1; c < dim; ++c) {
            if ((bits[0] >> c) & 1) {
                expected.freeClock(c);
            }
        }
        fed_t f = federation(dim, input);
        const fed_t shared = f;  // the original record stays as it was
        f.freeClocks(bits, 2);
        EXPECT_EQ(matrices(expected), matrices(f)) << "round " << round;
        EXPECT_EQ(input, matrices(shared)) << "round " << round;
    }
    fed_t empty(3);
    const uint32_t all = ~0u;
    empty.freeClocks(&all, 1);
    EXPECT_TRUE(empty.isEmpty());
}
