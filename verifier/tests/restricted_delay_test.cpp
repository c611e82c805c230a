// The delay filters of the liveness search on one- and two-clock zones:
// hand-made cases as a table, and random start boxes and unions of clock
// intervals against a point check on a grid of step 1/4: a point survives
// when some start point reaches it by waiting with the predicate true all
// along.
#include "liveness_fixture.h"

#include "model/process.h"
#include "zones/constraints.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // The order A, U, C gives the locations the indices 0, 1, 2 that the cases use. In zones x is
    // clock 1 and y clock 2, as index 0 is the constant zero.
    const char* const model =
        "clock x, y;\n"
        "process P() { state A, U, C; urgent U; commit C; init A; } system P;\n";

    /** Keeps the zone of the state it receives and gives the state back. */
    class ZoneSink : public pipeline::Sink<StatePair>
    {
    public:
        bool tryPut(StatePair* pair) override
        {
            // The zone is copied before the state is released, because a state back in the pool
            // may be reused.
            zone = pair->first->zone;
            ++calls;
            pair->first->releaseState();
            return answer;
        }
        dbm::fed_t zone;
        int calls = 0;
        bool answer = true;
    };

    /** A box of closed bounds: x in [x0, x1], y in [y0, y1]. */
    struct Box
    {
        int x0, x1, y0, y1;
        bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    };

    // Builds a start state from a box and sends it through one filter. The model is shared between
    // runs, the filter and sink are not.
    class DelayFixture
    {
    public:
        DelayFixture() : live(model) {}

        /** A state in location k (0 A, 1 urgent, 2 committed) whose zone is the box. */
        SymbolicState* state(const Box& b, int location = 0)
        {
            SymbolicState* s = live.search.system->getInitialState();
            s->locations[0] = live.search.system->processes[0]->locations[size_t(location)];
            // constrainOne can only narrow a zone, so the initial one is widened first; otherwise
            // a box away from it would come out empty.
            s->zone.setUnconstrained();
            // Each call bounds a difference of two clocks, and false makes the bound non-strict.
            // For x in [1, 3] the two lines say x - 0 <= 3 and 0 - x <= -1, the second being x >=
            // 1.
            s->zone.constrainOne(1, 0, dbm_bound(b.x1, false));
            s->zone.constrainOne(0, 1, dbm_bound(-b.x0, false));
            s->zone.constrainOne(2, 0, dbm_bound(b.y1, false));
            s->zone.constrainOne(0, 2, dbm_bound(-b.y0, false));
            return s;
        }

        /** The zone the filter passes for the box, or false when it drops the state. */
        template <class Filter>
        bool run(const std::string& phi, const Box& b, int location, dbm::fed_t& out)
        {
            Filter filter;
            ZoneSink sink;
            filter.setSink(&sink);
            // The filter is given only a raw pointer, so e must stay in scope until tryPut has
            // returned.
            ExpressionPtr e = live.predicate("E[] " + phi);
            filter.setProperty(verifier::EXPRESSION, e.getPointer());
            // The state is handed over with the pair: the sink releases it if it is passed on, the
            // filter if it is dropped.
            StatePair pair(state(b, location), ConstEdgeArray());
            const bool passed = filter.tryPut(&pair);
            // The answer must agree with exactly one arrival, so a result split over several calls
            // fails here too.
            EXPECT_EQ(passed, sink.calls == 1) << phi;
            // For a dropped state this is just the sink's untouched zone, so callers look at the
            // returned flag first.
            out = sink.zone;
            return passed;
        }

        vtest::Live live;
    };

    bool contains(const dbm::fed_t& zone, double x, double y)
    {
        // The first coordinate belongs to the reference clock and has to be 0.
        const double point[3] = {0, x, y};
        return zone.containsPoint(point, 3);
    }

    /** A union of clock intervals: its text and its value. */
    struct Intervals
    {
        struct Term
        {
            int clock;  // 0 x, 1 y
            int low, high;
            bool lowStrict, highStrict;
        };
        std::vector<Term> terms;

        std::string text() const
        {
            std::ostringstream out;
            for (size_t k = 0; k < terms.size(); ++k)
            {
                const Term& t = terms[k];
                const char* c = t.clock == 0 ? "x" : "y";
                // Terms x in (1, 3] and y in [0, 2) give "(x > 1 && x <= 3) || (y >= 0 && y < 2)".
                // The text goes to the filter and holds to the point check, so both must treat
                // strict ends alike.
                out << (k ? " || " : "") << "(" << c << (t.lowStrict ? " > " : " >= ") << t.low << " && " << c
                    << (t.highStrict ? " < " : " <= ") << t.high << ")";
            }
            return out.str();
        }

        bool holds(double x, double y) const
        {
            for (const Term& t : terms)
            {
                const double v = t.clock == 0 ? x : y;
                if ((t.lowStrict ? v > t.low : v >= t.low) && (t.highStrict ? v < t.high : v <= t.high))
                {
                    return true;
                }
            }
            return false;
        }
    };

    /** Some point of the box reaches (x, y) by waiting with phi true all along. */
    bool reachedWithin(const Intervals& phi, const Box& b, double x, double y)
    {
        // Walks back in time from (x, y), both clocks falling at the same rate until one would be
        // negative. Half the grid step is needed: with x <= 1 || y >= 1 and x - y = 0.25, phi
        // fails only for x strictly between 1 and 1.25, which quarter steps would jump over.
        for (double s = 0; x - s >= -1e-9 && y - s >= -1e-9; s += 0.125)
        {
            // Phi is tested before the box, so the start point has to satisfy it as well. For x <=
            // 1 || x >= 3 the walk from (4, 4) ends at 2.875.
            if (!phi.holds(x - s, y - s))
            {
                return false;
            }
            // The first start point met is enough, since any earlier one would need phi over a
            // longer stretch.
            if (b.contains(x - s, y - s))
            {
                return true;
            }
        }
        return false;
    }

    // Points are pairs (x, y) that the resulting zone must hold or must not hold. Both lists stay
    // empty where the state is dropped.
    struct Case
    {
        const char* name;
        const char* phi;
        Box box;
        int location;
        bool passes;
        std::vector<std::pair<double, double>> inside;
        std::vector<std::pair<double, double>> outside;
    };

    TEST(DelayFilters, HandMadeCases)
    {
        const Box origin{0, 0, 0, 0};
        const Box column{0, 1, 0, 0};
        const Case cases[] = {
            {"phi everywhere: the whole delay", "x >= 0", origin, 0, true, {{5, 5}, {0, 0}}, {{1, 2}}},
            {"phi false at the start", "x > 1", origin, 0, false, {}, {}},
            {"delay stops where phi ends", "x <= 2", origin, 0, true, {{2, 2}, {1, 1}}, {{2.25, 2.25}}},
            {"phi holds, fails, holds again: only the first part", "x <= 1 || x >= 3", origin, 0, true,
             {{1, 1}, {0.5, 0.5}}, {{3, 3}, {4, 4}, {2, 2}}},
            {"a gap of one point cuts as well", "x < 1 || x > 1", origin, 0, true, {{0.5, 0.5}, {0.75, 0.75}},
             {{1, 1}, {2, 2}}},
            {"two clocks: y's bound ends the run", "x <= 3 && y <= 1", column, 0, true, {{1, 0}, {2, 1}},
             {{2.25, 1.25}, {3, 2}}},
            {"urgent: narrowed only", "x <= 3", column, 1, true, {{0, 0}, {1, 0}}, {{1.5, 0.5}}},
            {"committed: narrowed only", "x >= 1", column, 2, true, {{1, 0}}, {{0.5, 0}, {2, 1}}},
        };
        for (const Case& c : cases)
        {
            // A fixture per case lets the count of returned states name the case that lost one.
            DelayFixture f;
            for (int convex = 0; convex < 2; ++convex)
            {
                dbm::fed_t zone;
                // The convex filter runs even on predicates it doesn't serve; the skip below only
                // leaves the result unjudged. Its states still count in the check after the loop.
                const bool passed = convex ? f.run<ConvexDelayFilter>(c.phi, c.box, c.location, zone)
                                           : f.run<RestrictedDelayFilter>(c.phi, c.box, c.location, zone);
                const ExpressionPtr e = f.live.predicate(std::string("E[] ") + c.phi);
                if (convex && !e->convex)
                {
                    continue;  // the convex filter serves convex predicates only
                }
                EXPECT_EQ(c.passes, passed) << c.name << (convex ? " (convex)" : "");
                for (auto p : c.inside)
                {
                    EXPECT_TRUE(contains(zone, p.first, p.second)) << c.name << " " << p.first << "," << p.second;
                }
                for (auto p : c.outside)
                {
                    // A dropped state contains no point at all, whatever is left in zone.
                    EXPECT_FALSE(passed && contains(zone, p.first, p.second))
                        << c.name << " " << p.first << "," << p.second;
                }
            }
            EXPECT_TRUE(f.live.search.allStatesReturned()) << c.name;
        }
    }

    TEST(DelayFilters, RandomIntervalsAgainstPointCheck)
    {
#ifdef NDEBUG
        const uint32_t rounds = 300;
#else
        // Builds with assertions enabled take fewer seeds, as each round checks 41 * 41 = 1681
        // points.
        const uint32_t rounds = 60;
#endif
        DelayFixture f;
        for (uint32_t seed = 1; seed <= rounds; ++seed)
        {
            // The seed is the round number, so a reported failure can be repeated alone. The
            // values come from remainders of mt19937, whose sequence is fixed by the standard,
            // while library distributions may differ.
            std::mt19937 rng(seed);
            Box b;
            b.x0 = int(rng() % 4);
            // Widths run from 0 to 2, so a box may be a single point and no bound exceeds 5.
            b.x1 = b.x0 + int(rng() % 3);
            b.y0 = int(rng() % 4);
            b.y1 = b.y0 + int(rng() % 3);
            Intervals phi;
            const int terms = 1 + int(rng() % 3);
            for (int k = 0; k < terms; ++k)
            {
                Intervals::Term t;
                t.clock = int(rng() % 2);
                t.low = int(rng() % 5);
                // The upper end is at least one above the lower, so a term has solutions even when
                // both ends are strict.
                t.high = t.low + 1 + int(rng() % 4);
                t.lowStrict = rng() % 2 == 0;
                t.highStrict = rng() % 2 == 0;
                phi.terms.push_back(t);
            }
            // About one round in five uses the urgent or committed location, where no time may
            // pass.
            const int location = rng() % 5 == 0 ? 1 + int(rng() % 2) : 0;
            dbm::fed_t restricted;
            const bool passed = f.run<RestrictedDelayFilter>(phi.text(), b, location, restricted);
            dbm::fed_t convex;
            // One interval on one clock is convex, so the second filter joins in only then. With
            // more terms the short circuit leaves its zone untouched and unread.
            const bool convexPassed = terms == 1 && f.run<ConvexDelayFilter>(phi.text(), b, location, convex);
            bool any = false;
            for (int i = 0; i <= 40; ++i)
            {
                for (int j = 0; j <= 40; ++j)
                {
                    // Quarters are exact in a double, so comparisons with the integer bounds at
                    // strict and closed ends have no rounding error.
                    const double x = i * 0.25;
                    const double y = j * 0.25;
                    // Without waiting the result is just the part of the box where phi holds;
                    // otherwise the backward walk decides.
                    const bool expected = location == 0 ? reachedWithin(phi, b, x, y) : b.contains(x, y) && phi.holds(x, y);
                    any = any || expected;
                    ASSERT_EQ(expected, passed && contains(restricted, x, y))
                        << "seed " << seed << " phi " << phi.text() << " box " << b.x0 << ".." << b.x1 << " x "
                        << b.y0 << ".." << b.y1 << " location " << location << " point " << x << "," << y;
                    if (terms == 1)
                    {
                        ASSERT_EQ(expected, convexPassed && contains(convex, x, y)) << "convex, seed " << seed;
                    }
                }
            }
            // The grid up to 10 covers every box, and integer bounds leave a quarter point in any
            // non-empty overlap of box and phi. So a state may be dropped exactly when no grid
            // point was expected.
            EXPECT_EQ(any, passed) << "seed " << seed;
        }
        // One fixture serves all seeds, so this single count covers every passed and dropped state
        // of the test.
        EXPECT_TRUE(f.live.search.allStatesReturned());
    }
}
