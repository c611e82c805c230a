// The three extrapolation filters: their bound tables, how the maximal-bound
// filter hands on split zones, containment of every output, and whole
// searches that must reach what they reach without extrapolation.
#include "explore/extrapolation_filter.h"

#include "filter_fixture.h"
#include "search_harness.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace ftest;

namespace
{
    // Marks a clock that has no bound in a table.
    constexpr int32_t NINF = EXTRAPOLATION_MINUS_INF;

    /** Records the pairs; the test gives the states back. */
    class Keeper : public pipeline::Sink<Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            // The number of states kept so far is the index of the arriving one: throwAt 0 fails
            // on the first pair and 1 on the second. The default is too large to be reached.
            if (throwAt == states.size())
            {
                // The sink owns a state once it is handed over, so it gives the state back before
                // it throws.
                pair->first->releaseState();
                throw RuntimeError("sink failure");
            }
            states.push_back(pair->first);
            return answer;
        }
        // Returns the kept states and empties the list, so that the indices used by the tests and
        // by throwAt start at 0 again.
        void release()
        {
            for (SymbolicState* s : states)
            {
                s->releaseState();
            }
            states.clear();
        }
        std::vector<SymbolicState*> states;
        // What tryPut reports to the filter. A test sets it to false to show that the filter's own
        // result does not follow it.
        bool answer = true;
        size_t throwAt = size_t(-1);
    };

    // The properties must be set before prepare, which builds the tables from them. Some tests
    // pass a temporary info that ends with the call, so a filter may not need it after prepare
    // returns.
    template <typename F>
    void configure(F& filter, System* system, const ExtrapolationInfo& info)
    {
        filter.setProperty(verifier::SYSTEM, system);
        filter.setProperty(verifier::EXPRESSION_INFO, &info);
        filter.prepare();
    }

    // Writes each triple as clock:lower/upper with a dash for a missing bound, so clock 2 with
    // lower bound 4 and no upper bound becomes 2:4/-. The order of the table is kept, so the
    // expected strings depend on it too.
    std::string triplesText(const std::vector<LULocalExtrapolationFilter::triple_t>& triples)
    {
        std::string out;
        for (const auto& t : triples)
        {
            auto num = [](int32_t v) { return v == NINF ? std::string("-") : std::to_string(v); };
            out += (out.empty() ? "" : " ") + std::to_string(t.clock) + ":" + num(t.lower) + "/" + num(t.upper);
        }
        return out;
    }
}

// Each case builds the same three locations and compares the tables of the local, lower/upper and
// global filters. The clocks x and y get indices 1 and 2, which are the numbers seen in the
// expected triples.
TEST(ExtrapolationFilters, BoundTablesPerLocation)
{
    // A (x <= 10) -> B (x <= 3) -> C, and B -> A with or without a reset of
    // x; the guard of A -> B reads y >= 1, the property y >= 4; in some cases
    // the hidden clock z has the unbounded upper bound the checker gives it.
    struct Case
    {
        const char* name;
        bool resetBA;
        bool lu;
        bool hidden;
        int32_t localXatB;       // local filter, x in B
        std::string triplesB;    // LU filter, B
        std::string triplesC;    // LU filter, C
        std::vector<int32_t> maxBounds;
    };
    // In the first case B has x <= 3 itself but receives the 10 of A over the edge back, so its
    // bound is max(3, 10) = 10. In the second the known reset of x cuts that path and 3 remains.
    const Case cases[] = {
        {"10 carried back", false, true, false, 10, "2:4/- 1:-/10", "2:4/-", {0, 10, 4}},
        {"3 kept after a reset", true, true, false, 3, "2:4/- 1:-/3", "2:4/-", {0, 10, 4}},
        {"one bound for both", false, false, false, 10, "2:4/4 1:10/10", "2:4/4", {0, 10, 4}},
        {"hidden clock keeps its own", true, false, true, 3, "2:4/4 3:-/1073741823 1:3/3", "2:4/4 3:-/1073741823",
         {0, 10, 4, 1073741823}},
    };
    for (const Case& c : cases)
    {
        Model m;
        const int32_t x = m.clock("x"), y = m.clock("y");
        if (c.hidden)
        {
            hiddenClock = m.clock("#tau");
        }
        const uint32_t p = m.process("P");
        m.location(p, "A", Kind::plain, upper(x, 10));
        m.location(p, "B", Kind::plain, upper(x, 3));
        m.location(p, "C");
        m.edge(p, 0, 1, "ab").clocks(lower(y, 1));
        m.edge(p, 1, 0, "ba").does(resetClock(uint32_t(x)));
        m.edge(p, 1, 2, "bc");
        m.build();
        if (c.resetBA)
        {
            // The edge resets x in all cases, but the filters learn of it through writtenClocks.
            // Without this line the bound 10 of A is carried back to B as if x kept its value.
            m["ba"]->writtenClocks = {uint32_t(x)};
        }
        ExtrapolationInfo property;
        lower(y, 4)->accept(property);
        if (c.hidden)
        {
            // Entered directly into the property's upper bounds, without a lower one. The expected
            // triple 3:-/1073741823 shows that it stays that way even when the other clocks get
            // one common bound.
            property.upperBounds[size_t(hiddenClock)] = 1073741823;
        }
        const int32_t idA = m.system->processes[0]->locations[0]->id;
        // The tables are indexed by location id, which need not be the index within the process,
        // so the ids are read from the built system.
        const int32_t idB = m.system->processes[0]->locations[1]->id;
        const int32_t idC = m.system->processes[0]->locations[2]->id;

        LocalExtrapolationFilter local;
        configure(local, m.system.getPointer(), property);
        EXPECT_EQ(10, local.bound(idA, uint32_t(x))) << c.name;
        EXPECT_EQ(c.localXatB, local.bound(idB, uint32_t(x))) << c.name;
        // C has no invariant and no outgoing edge, so nothing in the model bounds x there. The
        // bound of y is still 4, since it comes from the property.
        EXPECT_EQ(NINF, local.bound(idC, uint32_t(x))) << c.name;
        EXPECT_EQ(4, local.bound(idC, uint32_t(y))) << c.name << ": the property counts everywhere";

        LULocalExtrapolationFilter lu;
        // Has to be set before configure, which calls prepare. The filter gets a pointer to the
        // flag, not the flag itself.
        lu.setProperty(verifier::EXTRAPOLATE_LU, &c.lu);
        configure(lu, m.system.getPointer(), property);
        EXPECT_EQ(c.triplesB, triplesText(lu.triples(idB))) << c.name;
        EXPECT_EQ(c.triplesC, triplesText(lu.triples(idC))) << c.name;

        ExtrapolationFilter global;
        configure(global, m.system.getPointer(), property);
        // The global filter has one row for the whole system: 0 for the reference clock, 10 for x
        // from the invariant of A, and 4 for y, the larger of the guard's 1 and the property's 4.
        EXPECT_EQ(c.maxBounds, global.getMaxBounds()) << c.name;
        EXPECT_TRUE(global.getDifferences().empty()) << c.name;
        m.system = nullptr;
    }
    clearRegistries();
}

// Checks which state carries which piece when one zone becomes two, and who gives the states back
// when the sink throws.
TEST(ExtrapolationFilters, ASplitZoneGoesOnAsOneStatePerMatrix)
{
    // 3 <= x <= 4 and 0 <= y <= 10 with the guard x - y <= 0 somewhere and a
    // bound of 2 on x: the zone is cut along x - y <= 0 and the two widened
    // pieces do not form a convex union.
    Model m;
    const int32_t x = m.clock("x"), y = m.clock("y");
    const uint32_t p = m.process("P");
    m.location(p, "A", Kind::plain, upper(y, 10));
    m.location(p, "B");
    m.edge(p, 0, 1, "go").clocks(conj(clockBound(x, y, 0, false), upper(x, 2)));
    m.build();
    ExtrapolationFilter filter;
    configure(filter, m.system.getPointer(), ExtrapolationInfo());
    ASSERT_EQ(2u, filter.getDifferences().size());  // x - y <= 0 and its negation y - x < 0
    Keeper keeper;
    filter.setSink(&keeper);
    auto makeState = [&]() {
        SymbolicState* s = m.state({0}, {}, false);
        const constraint_t cs[] = {{uint32_t(x), 0, dbm_bound(4, false)},
                                   {0, uint32_t(x), dbm_bound(-3, false)},
                                   {uint32_t(y), 0, dbm_bound(10, false)}};
        s->zone.delay();
        s->zone.constrain(cs, 3);
        // Letting time pass moves the clocks together, which can tie y to x. Freeing y removes the
        // tie but also its upper bound, so the third constraint alone, at cs + 2, is applied once
        // more to restore y <= 10.
        s->zone.freeClock(uint32_t(y));
        s->zone.constrain(cs + 2, 1);
        s->traceId = 17;
        return s;
    };
    dbm::fed_t expected;
    {
        StateGuard sample(makeState());
        expected = sample->zone;
    }
    // The expected pieces are computed directly with the filter's own differences and bounds. The
    // vector is passed as a pair of pointers to its start and its end.
    expected.extrapolateMaxBoundsWithDifferenceRanges(filter.getDifferences().data(),
                                                      filter.getDifferences().data() + filter.getDifferences().size(),
                                                      filter.getMaxBounds().data());
    // The checks below read two pieces, so the test stops here if this input does not split.
    ASSERT_EQ(2u, expected.size());
    // A refusing sink still receives both pieces, and the filter still returns true.
    keeper.answer = false;
    SymbolicState* given = makeState();
    Pair pair(given, ConstEdgeArray());
    EXPECT_TRUE(filter.tryPut(&pair)) << "true whatever the sink answers";
    ASSERT_EQ(2u, keeper.states.size());
    // The given state is handed on last and a clone goes first. The clone carries the second
    // matrix of the list and the given state the head, so the two comparisons below run in crossed
    // order.
    EXPECT_NE(given, keeper.states[0]);
    EXPECT_EQ(given, keeper.states[1]);
    // The clone keeps the trace id of the state it was made from.
    EXPECT_EQ(17, keeper.states[0]->traceId);
    const dbm::fdbm_t* second = expected.head()->next;
    EXPECT_EQ(DBM_EQUAL, keeper.states[0]->zone.exactRelationWithDbm(second->matrix));
    EXPECT_EQ(DBM_EQUAL, keeper.states[1]->zone.exactRelationWithDbm(expected.head()->matrix));
    keeper.release();

    // A sink that fails on the clone: the held state goes back too.
    for (size_t at : {0u, 1u})
    {
        keeper.throwAt = at;
        Pair failing(makeState(), ConstEdgeArray());
        EXPECT_THROW(filter.tryPut(&failing), RuntimeError);
        keeper.release();
        EXPECT_TRUE(m.allStatesBack()) << "failure at " << at;
    }
    // The system is let go before the registries it was built over are emptied.
    m.system = nullptr;
    clearRegistries();
}

namespace
{
    /**
     * A random network over 2 processes of 3 locations: random invariants,
     * guards and resets (with their written clocks) over the clocks x1 and
     * x2, and a timer x3 that nothing resets, bounded by 10 in every
     * location, so that the plain search is finite while x1 and x2 run past
     * their constants. With `differences`, guards may compare x1 and x2.
     */
    void buildBounded(Model& m, std::mt19937& rng, bool differences)
    {
        std::vector<int32_t> clocks;
        for (int k = 1; k <= 2; ++k)
        {
            clocks.push_back(m.clock("x" + std::to_string(k)));
        }
        const int32_t timer = m.clock("x3");
        const int32_t v = m.variable("v", 0, 2, 0);
        // Draws x1 or x2. The timer is not in the vector, so no random guard or reset touches it
        // and its bound of 10 limits each run.
        auto pick = [&]() { return clocks[rng() % clocks.size()]; };
        // The resets are remembered by edge label, because the written clocks are set on the built
        // edges, which are looked up after build.
        std::vector<std::pair<std::string, uint32_t>> resets;
        for (uint32_t p = 0; p < 2; ++p)
        {
            const uint32_t proc = m.process("P" + std::to_string(p));
            for (uint32_t l = 0; l < 3; ++l)
            {
                ExpressionPtr invariant = upper(timer, 10);
                if (rng() % 3 != 0)
                {
                    // Two locations in three get a second invariant with a bound of 1 to 4, well
                    // below the timer's 10, so clocks can pass their constants.
                    invariant = conj(invariant, upper(pick(), 1 + int32_t(rng() % 4)));
                }
                m.location(proc, "L" + std::to_string(l), Kind::plain, invariant);
            }
            for (uint32_t e = 0; e < 5; ++e)
            {
                const std::string label = "e" + std::to_string(p) + std::to_string(e);
                Model::EdgeSpec& spec = m.edge(proc, rng() % 3, rng() % 3, label);
                // Kind 0 gives a lower bound of 2 to 6 and kind 1 an upper bound of 0 to 4. Kind 2
                // compares the two clocks if that is allowed. Otherwise the edge has no clock
                // guard.
                const uint32_t kind = rng() % 4;
                if (kind == 0)
                {
                    spec.clocks(lower(pick(), 2 + int32_t(rng() % 5)));
                }
                else if (kind == 1)
                {
                    spec.clocks(upper(pick(), int32_t(rng() % 5)));
                }
                else if (kind == 2 && differences)
                {
                    const int32_t a = pick();
                    // 3 - a is the other clock, since x1 and x2 have indices 1 and 2. The constant
                    // runs from -2 to 2, so either clock may have to be ahead.
                    spec.clocks(clockBound(a, 3 - a, int32_t(rng() % 5) - 2, rng() % 2 == 0));
                }
                if (rng() % 2 == 0)
                {
                    const uint32_t c = uint32_t(pick());
                    // The reset also writes 0, 1 or 2 to v, all within its declared range, so that
                    // edges lead to different discrete parts.
                    spec.does(then(resetClock(c), assign(v, int32_t(rng() % 3))));
                    resets.emplace_back(label, c);
                }
            }
        }
        m.build();
        for (const auto& r : resets)
        {
            m[r.first]->writtenClocks = {r.second};
        }
    }

    /** One reachability question: process p in location l with a clock constraint. */
    struct Query
    {
        uint32_t process;
        uint32_t location;
        ExpressionPtr constraint;
    };

    // Draws six questions over x1 and x2. A comparison of the two clocks appears only if
    // differences is set; the other constraints bound one clock by 0 to 5, strictly or not.
    std::vector<Query> randomQueries(std::mt19937& rng, bool differences)
    {
        std::vector<Query> out;
        for (int k = 0; k < 6; ++k)
        {
            const int32_t a = 1 + int32_t(rng() % 2), b = 3 - a;
            ExpressionPtr c;
            if (differences && a != b && rng() % 2 == 0)
            {
                c = clockBound(a, b, int32_t(rng() % 7) - 3, rng() % 2 == 0);
            }
            else
            {
                c = rng() % 2 == 0 ? lower(a, int32_t(rng() % 6), rng() % 2 == 0)
                                   : upper(a, int32_t(rng() % 6), rng() % 2 == 0);
            }
            out.push_back(Query{uint32_t(rng() % 2), uint32_t(rng() % 3), c});
        }
        return out;
    }

    // What one search is judged by: the discrete parts it reached, one answer per query in the
    // same order, and the number of states stored.
    struct Outcome
    {
        std::set<std::vector<int32_t>> parts;
        std::vector<bool> answers;
        uint64_t stored = 0;
    };

    // Runs one search through the given filters and answers the queries from the stored states as
    // they arrive. An empty filter list gives the plain search.
    Outcome explore(Model& m, const std::vector<Query>& queries,
                    std::vector<pipeline::AbstractFilter<Pair, Pair>*> filters)
    {
        Outcome out;
        out.answers.assign(queries.size(), false);
        harness::Options options;
        options.recordParts = true;
        options.filters = std::move(filters);
        options.onStored = [&](const SymbolicState* s) {
            for (size_t q = 0; q < queries.size(); ++q)
            {
                // A query that has been answered stays true, and a state in another location
                // cannot answer it, so both are skipped before the clone is paid for.
                if (out.answers[q] || s->locations[queries[q].process]->localIndex != int32_t(queries[q].location))
                {
                    continue;
                }
                // The stored state is const and evaluate takes a mutable one, so the constraint is
                // tried on a clone. The guard returns the clone, which keeps the pool count right.
                StateGuard copy(s->clone());
                out.answers[q] = queries[q].constraint->evaluate(copy.get()) != 0;
            }
        };
        const harness::Counts counts = harness::search(m.system.getPointer(), options);
        out.parts = counts.parts;
        out.stored = counts.stored;
        return out;
    }
}

TEST(ExtrapolationFilters, SearchesReachWhatThePlainSearchReaches)
{
    // Per random model: the plain search against each filter, fed the
    // queries' bounds as the property's.
    std::mt19937 rng(99);
#ifdef NDEBUG
    const int rounds = 200;
#else
    const int rounds = 40;
#endif
    for (int round = 0; round < rounds; ++round)
    {
        // Even rounds allow guards and queries that compare the two clocks; odd rounds have bounds
        // on single clocks only.
        const bool differences = round % 2 == 0;
        Model m;
        buildBounded(m, rng, differences);
        // Every other pair of rounds asks nothing, so that only the model's
        // own constants bound the clocks and the reached parts must agree.
        std::vector<Query> queries = randomQueries(rng, differences);
        // Of each four rounds, the first two keep their queries and the last two drop them. The
        // queries are drawn before they are cleared, so the random sequence, and with it the later
        // models, does not depend on this choice.
        if (round % 4 >= 2)
        {
            queries.clear();
        }
        ExtrapolationInfo property;
        for (const Query& q : queries)
        {
            // The constants of the queries join the bounds. Without them a filter could widen a
            // zone past a constant that a query tests and turn its answer to true.
            q.constraint->accept(property);
        }
        const Outcome plain = explore(m, queries, {});
        ASSERT_FALSE(plain.parts.empty());

        ExtrapolationFilter global;
        configure(global, m.system.getPointer(), property);
        std::vector<std::pair<std::string, pipeline::AbstractFilter<Pair, Pair>*>> filters{{"global", &global}};
        LocalExtrapolationFilter local;
        LULocalExtrapolationFilter lu, luMax;
        // The filter receives the address of this flag, so it has to live at least until the
        // filter is configured.
        const bool off = false;
        luMax.setProperty(verifier::EXTRAPOLATE_LU, &off);
        // Widening by clock bounds alone does not keep reachability exact when guards compare two
        // clocks. The global filter splits zones along such differences, so it is the one that
        // runs in both kinds of round.
        if (!differences)
        {
            configure(local, m.system.getPointer(), property);
            configure(lu, m.system.getPointer(), property);
            configure(luMax, m.system.getPointer(), property);
            filters.insert(filters.end(), {{"local", &local}, {"lu", &lu}, {"lu as max", &luMax}});
        }
        for (const auto& f : filters)
        {
            const Outcome abstracted = explore(m, queries, {f.second});
            // The stored counts are left out of the comparison, since merging more states is what
            // extrapolation is for.
            EXPECT_EQ(plain.parts, abstracted.parts) << "round " << round << ", " << f.first;
            EXPECT_EQ(plain.answers, abstracted.answers) << "round " << round << ", " << f.first;
        }
        EXPECT_TRUE(m.allStatesBack());
        m.system = nullptr;
    }
    clearRegistries();
}

TEST(ExtrapolationFilters, EveryOutputContainsItsInput)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round)
    {
        Model m;
        // Networks with clock differences go to all three filters here. Containment has to hold
        // for them too, even where the reached parts might not stay exact.
        buildBounded(m, rng, round % 2 == 0);
        ExtrapolationFilter global;
        LocalExtrapolationFilter local;
        LULocalExtrapolationFilter lu;
        const ExtrapolationInfo none;
        configure(global, m.system.getPointer(), none);
        configure(local, m.system.getPointer(), none);
        configure(lu, m.system.getPointer(), none);
        pipeline::AbstractFilter<Pair, Pair>* filters[] = {&global, &local, &lu};
        Keeper keeper;
        for (auto* f : filters)
        {
            f->setSink(&keeper);
            for (int sample = 0; sample < 8; ++sample)
            {
                SymbolicState* s = m.state({uint32_t(rng() % 3), uint32_t(rng() % 3)});
                for (int k = 0; k < 4; ++k)
                {
                    // Four indices: the reference clock 0 and the clocks x1 to x3. A draw with i
                    // equal to j is not a difference and is skipped.
                    const uint32_t i = rng() % 4, j = rng() % 4;
                    if (i != j)
                    {
                        // The bound is tried on a copy, because constrainOne reports false when
                        // the zone becomes empty. The state then keeps its last zone, so the
                        // filters are not given an empty one.
                        dbm::fed_t narrower = s->zone;
                        if (narrower.constrainOne(i, j, dbm_bound(int32_t(rng() % 13) - 6, rng() % 2 == 0)))
                        {
                            s->zone = narrower;
                        }
                    }
                }
                // Copied before the call, since the filter takes the state over and changes its
                // zone.
                const dbm::fed_t input = s->zone;
                Pair pair(s, ConstEdgeArray());
                f->tryPut(&pair);
                dbm::fed_t output(input.getDimension());
                for (SymbolicState* out : keeper.states)
                {
                    // The pieces are gathered from copies, so the states held by the keeper keep
                    // their own zones until they are released.
                    dbm::fed_t piece = out->zone;
                    output.appendFrom(piece);
                }
                // A split zone contains its input only as a union, so the relation is taken
                // between whole federations. The mask also accepts equality, as DBM_EQUAL includes
                // the superset bit.
                EXPECT_TRUE(output.exactRelation(input) & DBM_SUPERSET) << "round " << round;
                keeper.release();
            }
        }
        EXPECT_TRUE(m.allStatesBack());
        m.system = nullptr;
    }
    clearRegistries();
}

TEST(ExtrapolationFilters, ActiveClocksStoreFewerStatesWithTheSameAnswers)
{
    // Fischer's protocol for 4 and a model whose clock matters in one phase
    // only: with the written clocks known the reduction frees dead clocks;
    // with them forgotten every clock stays active.
    auto fischer = [](Model& m) { harness::buildFischer(m, 4); };
    // x is reset on entering busy and read only in busy, so it is dead while both processes are
    // idle or done. The processes share x and y, so one busy process keeps x active for both.
    auto phases = [](Model& m) {
        const int32_t x = m.clock("x"), y = m.clock("y");
        for (int k = 0; k < 2; ++k)
        {
            const uint32_t p = m.process("P" + std::to_string(k));
            m.location(p, "idle");
            m.location(p, "busy", Kind::plain, upper(x, 3));
            m.location(p, "done");
            m.edge(p, 0, 1, "start" + std::to_string(k)).does(resetClock(uint32_t(x)));
            m.edge(p, 1, 2, "finish" + std::to_string(k)).clocks(lower(x, 2));
            m.edge(p, 2, 0, "again" + std::to_string(k)).clocks(lower(y, 1)).does(resetClock(uint32_t(y)));
        }
        m.build();
        for (int k = 0; k < 2; ++k)
        {
            // Set after build, as in buildBounded, because the filter reads resets from
            // writtenClocks.
            m["start" + std::to_string(k)]->writtenClocks = {uint32_t(x)};
            m["again" + std::to_string(k)]->writtenClocks = {uint32_t(y)};
        }
    };
    const std::vector<std::function<void(Model&)>> models{fischer, phases};
    for (size_t k = 0; k < models.size(); ++k)
    {
        Model m;
        models[k](m);
        Outcome reduced, full;
        {
            ExtrapolationFilter filter;
            configure(filter, m.system.getPointer(), ExtrapolationInfo());
            reduced = explore(m, {}, {&filter});
        }
        for (const base::Pointer<Process>& p : m.system->processes)
        {
            for (const EdgePtr& e : p->edges)
            {
                // Forgetting the written clocks leaves the behaviour of the edges as it was, but
                // the filter must now assume that no edge resets a clock. Bounds are then carried
                // further back and fewer clocks count as dead.
                e->writtenClocks.clear();
            }
        }
        {
            // A new filter is needed, as the tables of the first were built in prepare while the
            // resets were still known.
            ExtrapolationFilter filter;
            configure(filter, m.system.getPointer(), ExtrapolationInfo());
            full = explore(m, {}, {&filter});
        }
        // Must be strictly smaller: equal counts would mean that the freed clocks made no
        // difference. The next check shows that the smaller search still reaches the same discrete
        // parts.
        EXPECT_LT(reduced.stored, full.stored) << "model " << k;
        EXPECT_EQ(full.parts, reduced.parts) << "model " << k;
        m.system = nullptr;
    }
    clearRegistries();
}

namespace
{
    /**
     * Three processes of three locations, each with a clock of its own
     * (clock p + 1) that its random invariants and guards compare; with
     * `shared`, the first two also compare a fourth clock, so that its bound
     * is the larger of two processes' bounds.
     */
    void buildOwnClocks(Model& m, std::mt19937& rng, bool shared)
    {
        std::vector<int32_t> own;
        for (int p = 0; p < 3; ++p)
        {
            own.push_back(m.clock("x" + std::to_string(p)));
        }
        const int32_t common = m.clock("y");
        for (uint32_t p = 0; p < 3; ++p)
        {
            const uint32_t proc = m.process("P" + std::to_string(p));
            // Picks the process's own clock, or with sharing the common one about once in three
            // draws for the first two processes. Without sharing the test ends early and takes no
            // random number.
            auto pick = [&]() { return shared && p < 2 && rng() % 3 == 0 ? common : own[p]; };
            for (uint32_t l = 0; l < 3; ++l)
            {
                // Left null for about half of the locations, which then have no invariant and give
                // their clock no bound of their own.
                ExpressionPtr invariant;
                if (rng() % 2 == 0)
                {
                    invariant = upper(pick(), 1 + int32_t(rng() % 9));
                }
                m.location(proc, "L" + std::to_string(l), Kind::plain, invariant);
            }
            for (uint32_t e = 0; e < 4; ++e)
            {
                Model::EdgeSpec& spec = m.edge(proc, rng() % 3, rng() % 3, "e" + std::to_string(p) + std::to_string(e));
                // About half of the edges get a lower bound of 1 to 9, a quarter an upper bound of
                // 0 to 8, and the rest no guard. Missing bounds matter here, as they leave gaps in
                // the tables.
                if (rng() % 2 == 0)
                {
                    spec.clocks(lower(pick(), 1 + int32_t(rng() % 9), rng() % 2 == 0));
                }
                else if (rng() % 2 == 0)
                {
                    spec.clocks(upper(pick(), int32_t(rng() % 9)));
                }
            }
        }
        m.build();
    }

    /** A zone of the state's dimension: every clock 0, let pass, then random bounds. */
    void randomZone(SymbolicState* s, std::mt19937& rng)
    {
        const uint32_t n = s->zone.getDimension();
        for (int k = 0; k < 5; ++k)
        {
            const uint32_t i = rng() % n, j = rng() % n;
            if (i == j)
            {
                continue;
            }
            // As in the containment test, a bound that would empty the zone is dropped and the
            // state keeps its last zone.
            dbm::fed_t narrower = s->zone;
            if (narrower.constrainOne(i, j, dbm_bound(int32_t(rng() % 25) - 12, rng() % 2 == 0)))
            {
                s->zone = narrower;
            }
        }
    }
}

TEST(ExtrapolationFilters, BoundsFollowTheLocationsOfEveryState)
{
    // The local filters gather a state's bounds only for the processes that
    // moved since the state before when each clock is bounded by one
    // process alone. A sequence of states, mostly one move apart as the
    // successors of one state are, each against the zone extrapolated with
    // the maxima over its locations taken from the filters' own tables.
    std::mt19937 rng(2027);
    for (int round = 0; round < 30; ++round)
    {
        const bool shared = round % 3 == 2;
        Model m;
        buildOwnClocks(m, rng, shared);
        ExtrapolationInfo property;
        // Rounds 4, 9, 14 and so on bound clock 3 through the property as well. That clock then
        // has a bound in each process, so it no longer belongs to one process alone.
        if (round % 5 == 4)
        {
            lower(3, 2)->accept(property);  // the property's clock counts in every process
        }
        LocalExtrapolationFilter local;
        LULocalExtrapolationFilter lu;
        configure(local, m.system.getPointer(), property);
        configure(lu, m.system.getPointer(), property);
        Keeper keeper;
        local.setSink(&keeper);
        lu.setSink(&keeper);
        // The clocks added by the builder have indices 1 to 4 and index 0 is the reference clock,
        // so the size is the length of a bound vector.
        const uint32_t n = uint32_t(clockRegistry().size());
        std::vector<uint32_t> at{0, 0, 0};
        // The same two filters serve all sixty states of a round. What they remember from the
        // state before is under test, so building them anew for each state would hide a stale
        // bound.
        for (int sample = 0; sample < 60; ++sample)
        {
            // Half of the time one process is redrawn, which may leave it where it was, so steps
            // with one move or none occur. Otherwise all three are redrawn and up to three
            // processes move at once.
            if (rng() % 2 == 0)
            {
                at[rng() % 3] = rng() % 3;
            }
            else
            {
                at = {uint32_t(rng() % 3), uint32_t(rng() % 3), uint32_t(rng() % 3)};
            }
            std::vector<int32_t> maxima(n, NINF), lowers(n, NINF), uppers(n, NINF);
            // The reference clock is bounded by 0. The other clocks start without a bound and keep
            // that mark if no location in the vector names them.
            maxima[0] = lowers[0] = uppers[0] = 0;
            for (uint32_t p = 0; p < 3; ++p)
            {
                const int32_t id = m.system->processes[p]->locations[at[p]]->id;
                for (uint32_t k = 1; k < n; ++k)
                {
                    // The expected bound is the maximum over the three current locations. If the
                    // first gives 4 for the shared clock and the second 7, then 7 must be used,
                    // and it must fall back to 4 when the second moves to a location without one.
                    maxima[k] = std::max(maxima[k], local.bound(id, k));
                }
                for (const LULocalExtrapolationFilter::triple_t& t : lu.triples(id))
                {
                    lowers[t.clock] = std::max(lowers[t.clock], t.lower);
                    uppers[t.clock] = std::max(uppers[t.clock], t.upper);
                }
            }
            SymbolicState* s = m.state(at);
            randomZone(s, rng);
            // Both copies are taken before the filters run, since those change the states they are
            // given.
            dbm::fed_t expectLocal = s->zone, expectLU = s->zone;
            expectLocal.extrapolateMaxBounds(maxima.data());
            expectLU.extrapolateLowerUpperBounds(lowers.data(), uppers.data());
            // A filter takes over the state it receives, so the second one gets a clone with the
            // same zone and locations.
            SymbolicState* t = s->clone();
            Pair first(s, ConstEdgeArray()), second(t, ConstEdgeArray());
            local.tryPut(&first);
            lu.tryPut(&second);
            // Neither filter splits a zone here, so two states arrive in the order of the calls:
            // the local result at 0 and the lower/upper result at 1.
            ASSERT_EQ(2u, keeper.states.size());
            EXPECT_TRUE(keeper.states[0]->zone.head()->matrix.equals(expectLocal.head()->matrix))
                << "round " << round << ", state " << sample << ": local";
            EXPECT_TRUE(keeper.states[1]->zone.head()->matrix.equals(expectLU.head()->matrix))
                << "round " << round << ", state " << sample << ": lower/upper";
            keeper.release();
        }
        EXPECT_TRUE(m.allStatesBack());
        m.system = nullptr;
    }
    clearRegistries();
}
