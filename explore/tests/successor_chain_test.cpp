/*
 * Drives symbolic states through the filters that turn one state into its successors: choosing
 * transitions, copying the state, applying guards and updates, then letting time pass. Hand-built
 * models pin the exact text of each successor, and random networks are compared with a brute-force
 * search over grid points. The filters push: one tryPut() at the head calls down the chain, and
 * the results collect in the last sink. States come from a pool and travel as raw pointers whose
 * ownership moves with the call, so the tests end by checking that the pool has all its states
 * back. Sinks must be linked and the system prepared before the first state enters.
 */
#include "explore/delay_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"

#include "filter_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace
{
    using ftest::Kind;
    using ftest::Model;
    using ftest::Pair;
    using ftest::SuccessorRecorder;
    using ftest::constant;
    using ftest::lower;
    using ftest::resetClock;
    using ftest::upper;

    /** transition -> copy step -> successor -> delay -> recorder, for one model. */
    struct Chain
    {
        // The filters are linked through pointers to members of this same object, so a Chain must
        // stay where it was built and must not be copied. The model has to outlive it.
        explicit Chain(Model& model) : recorder(model)
        {
            // The system is handed over before prepare(), and both come before any tryPut().
            transition.setProperty(verifier::SYSTEM, model.system.getPointer());
            transition.prepare();
            transition.setSink(&copy);
            copy.setSink(&successor);
            successor.setSink(&delay);
            delay.setSink(&recorder);
        }

        // Consumes the state: callers do not release it afterwards. The lines of the previous run
        // are dropped first, so one chain can serve several runs, and the result is a copy that a
        // later run does not change.
        std::vector<std::string> run(SymbolicState* state)
        {
            recorder.lines.clear();
            transition.tryPut(state);
            return recorder.lines;
        }

        TransitionFilter transition;
        ftest::CopyStep copy;
        SuccessorFilter successor;
        DelayFilter delay;
        SuccessorRecorder recorder;
    };

    /** An update v = 10 v + digit, so the order of updates shows in v. */
    ExpressionPtr digit(int32_t d)
    {
        // Captures d by value, because the expression is evaluated long after digit() has
        // returned. Starting from v = 0, the digits 7, 1, 2, 9 give 7, 71, 712 and finally 7129,
        // so a swapped, missing or repeated update changes the number.
        return ftest::lambda([d](PublicState* s) {
            s->getIntegers()[0] = s->getIntegers()[0] * 10 + d;
            return 0;
        });
    }

    // One model with the successors it must yield from one start state. The expected lines are
    // compared as a whole vector, so their order, which is the order of arrival at the recorder,
    // counts as well.
    struct ChainCase
    {
        const char* name;
        // Runs before model.build() and only describes the model; the test itself adds the updates
        // that surround each transition.
        std::function<void(Model&)> build;
        std::vector<uint32_t> start;
        std::vector<std::string> expected;  // "edges: locations | zone | values"
    };

    // In models with a variable the test puts digit 7 before and digit 9 after every transition,
    // so those values begin with 7 and end with 9. Models without variables end in an empty values
    // part.
    const ChainCase chainCases[] = {
        {"binary synchronisation: both guards, sender's update first, between before- and after-update",
         [](Model& m) {
             m.clock("x");
             m.clock("y");
             m.variable("v", 0, 100000, 0);
             m.channel("a");
             const uint32_t p = m.process("P");
             m.locations(p, 2);
             const uint32_t q = m.process("Q");
             m.location(q, "M0");
             m.location(q, "M1", Kind::plain, upper(2, 4));
             // The start zone has x = y. The guards x >= 2 and y <= 5 leave both in 2..5, and the
             // reset of x then makes y - x lie in 2..5. The invariant y <= 4 of M1 cuts that
             // difference to at most 4, and with y - x >= 2 it also gives x <= 2. The updates
             // produce 7, 1 (sender), 2 (receiver), 9.
             m.edge(p, 0, 1, "a!").on(1).clocks(lower(1, 2)).does(ftest::then(digit(1), resetClock(1)));
             m.edge(q, 0, 1, "a?").on(-1).clocks(upper(2, 5)).does(digit(2));
         },
         {0, 0},
         {"a!+a?: 1 1 | x>=0 y>=2 x<=2 x-y<=-2 y<=4 y-x<=4 | 7129"}},
        {"broadcast: sender's update, then the receivers' in process order",
         [](Model& m) {
             m.clock("x");
             m.variable("v", 0, 100000, 0);
             m.channel("b", true);
             for (int p = 0; p < 3; ++p)
             {
                 m.locations(m.process("P" + std::to_string(p)), 2);
             }
             m.edge(0, 0, 1, "r0").on(-1).does(digit(1));
             // The sender is deliberately the middle process: plain process order would give
             // 71239, while sender first and then receivers gives 72139.
             m.edge(1, 0, 1, "s").on(1).does(digit(2));
             m.edge(2, 0, 1, "r2").on(-1).does(digit(3));
         },
         {0, 0, 0},
         {"s+r0+r2: 1 1 1 | x>=0 | 72139"}},
        {"each transition works on a copy of its own",
         [](Model& m) {
             m.clock("x");
             const uint32_t p = m.process("P");
             m.locations(p, 2);
             m.location(p, "L2", Kind::plain, upper(1, 2));
             m.edge(p, 0, 1, "a").clocks(lower(1, 3));
             // This edge has no guard, so its successor must show nothing of the bound x >= 3 that
             // edge "a" imposed on its own copy.
             m.edge(p, 0, 2, "b").does(resetClock(1));
         },
         {0},
         {"a: 1 | x>=3 |", "b: 2 | x>=0 x<=2 |"}},
        {"a plain target lets time pass",
         [](Model& m) {
             m.clock("x");
             m.locations(m.process("P"), 2);
             m.edge(0, 0, 1, "a").does(resetClock(1));
         },
         {0},
         {"a: 1 | x>=0 |"}},
        {"a committed target keeps the zone",
         [](Model& m) {
             m.clock("x");
             const uint32_t p = m.process("P");
             m.location(p, "L0");
             m.location(p, "C", Kind::committed);
             // The reset leaves x = 0 and no delay follows, so the upper bound x <= 0 stays in the
             // expected zone. The same bound marks the absence of delay in the cases below.
             m.edge(p, 0, 1, "a").does(resetClock(1));
         },
         {0},
         {"a: 1 | x>=0 x<=0 |"}},
        {"an urgent target keeps the zone, narrowed by its invariant",
         [](Model& m) {
             m.clock("x");
             m.clock("y");
             const uint32_t p = m.process("P");
             m.location(p, "L0");
             m.location(p, "U", Kind::urgent, upper(2, 3));
             // With x = y at the start, resetting x leaves y free. Without delay x stays 0, and
             // the invariant alone limits y to 0..3.
             m.edge(p, 0, 1, "a").does(resetClock(1));
         },
         {0},
         {"a: 1 | x>=0 y>=0 x<=0 x-y<=0 y<=3 y-x<=3 |"}},
        {"an enabled urgent binary synchronisation forbids delay",
         [](Model& m) {
             m.clock("x");
             m.channel("u", false, true);
             const uint32_t p = m.process("P");
             m.locations(p, 2);
             m.locations(m.process("Q"), 1);
             m.edge(p, 0, 1, "a").does(resetClock(1));
             // Urgency is judged in the target state: once "a" has moved P to its second location,
             // u! and u? are both ready, so time may not pass there.
             m.edge(p, 1, 1, "u!").on(1);
             m.edge(1, 0, 0, "u?").on(-1);
         },
         {0, 0},
         {"a: 1 0 | x>=0 x<=0 |"}},
        {"an urgent channel without an enabled partner lets time pass",
         [](Model& m) {
             m.clock("x");
             m.channel("u", false, true);
             const uint32_t p = m.process("P");
             m.locations(p, 2);
             m.locations(m.process("Q"), 1);
             m.edge(p, 0, 1, "a").does(resetClock(1));
             m.edge(p, 1, 1, "u!").on(1);
             // The constant 0 guard disables the receiver. The sender alone does not make a binary
             // synchronisation, so the delay goes ahead.
             m.edge(1, 0, 0, "u?").on(-1).when(constant(0));
         },
         {0, 0},
         {"a: 1 0 | x>=0 |"}},
        {"an enabled urgent broadcast send forbids delay without receivers",
         [](Model& m) {
             m.clock("x");
             m.channel("ub", true, true);
             const uint32_t p = m.process("P");
             m.locations(p, 2);
             m.edge(p, 0, 1, "a").does(resetClock(1));
             // A broadcast needs no partner, so the send alone is enough to stop time, unlike the
             // binary channel above.
             m.edge(p, 1, 1, "ub!").on(1);
         },
         {0},
         {"a: 1 | x>=0 x<=0 |"}},
        {"an invariant narrows the delayed zone",
         [](Model& m) {
             m.clock("x");
             const uint32_t p = m.process("P");
             m.location(p, "L0");
             m.location(p, "L1", Kind::plain, upper(1, 3));
             // The order is reset, delay, invariant: x = 0 grows to x >= 0 and is then cut at 3.
             m.edge(p, 0, 1, "a").does(resetClock(1));
         },
         {0},
         {"a: 1 | x>=0 x<=3 |"}},
        {"an invariant that empties the zone drops the successor",
         [](Model& m) {
             m.clock("x");
             const uint32_t p = m.process("P");
             m.location(p, "L0");
             m.location(p, "L1", Kind::plain, upper(1, 3));
             // After this guard x >= 5 holds, which no point of L1's invariant x <= 3 meets. Only
             // "b" may arrive; its upper guard is missing from the expected zone because the delay
             // in L0 lifts upper bounds again.
             m.edge(p, 0, 1, "a").clocks(lower(1, 5));
             m.edge(p, 0, 0, "b").clocks(upper(1, 1, true));
         },
         {0},
         {"b: 0 | x>=0 |"}},
        {"guards satisfiable one by one but not together drop the successor",
         [](Model& m) {
             m.clock("x");
             m.channel("c");
             m.locations(m.process("P"), 2);
             m.locations(m.process("Q"), 2);
             // Each guard alone leaves part of the zone, so the conflict of x >= 5 with x <= 3
             // shows only when both are applied to the same copy.
             m.edge(0, 0, 1, "c!").on(1).clocks(lower(1, 5));
             m.edge(1, 0, 1, "c?").on(-1).clocks(upper(1, 3));
         },
         {0, 0},
         {}},
    };

    TEST(SuccessorChain, SuccessorsOfHandBuiltModels)
    {
        for (const ChainCase& c : chainCases)
        {
            SCOPED_TRACE(c.name);
            Model model;
            c.build(model);
            model.build();
            // digit() writes the first integer, so it may only be added to a model that has a
            // variable.
            if (integerVariables().size() > 0)
            {
                model.system->addBeforeUpdate(digit(7));
                model.system->addAfterUpdate(digit(9));
            }
            {
                // The inner scope ends the chain's life before the pool is checked, so that
                // nothing held by a filter or the recorder can blur the count.
                Chain chain(model);
                EXPECT_EQ(chain.run(model.state(c.start, {})), c.expected);
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    // P0: L0 -a-> C (committed) -b-> L0, so L0 is a loop entry.
    // P1: K0 -f-> K1 (committed) with a self-loop g, so K1 is one.
    // P2: M0 -c-> M1, no loop.
    void loopModel(Model& m)
    {
        const uint32_t p0 = m.process("P0");
        m.location(p0, "L0");
        m.location(p0, "C", Kind::committed);
        const uint32_t p1 = m.process("P1");
        m.location(p1, "K0");
        m.location(p1, "K1", Kind::committed);
        m.locations(m.process("P2"), 2);
        m.edge(0, 0, 1, "a");
        m.edge(0, 1, 0, "b");
        m.edge(1, 0, 1, "f");
        m.edge(1, 1, 1, "g");
        m.edge(2, 0, 1, "c");
    }

    // Checks the tag each successor carries at every space reduction level, and that a filter
    // whose level was never set behaves as at level 1.
    TEST(SuccessorChain, KeepFlagByReductionLevel)
    {
        struct Case
        {
            int32_t level;  // -1: never set
            std::vector<std::string> fromStart;
            std::vector<std::string> fromCommitted;
        };
        // At level 0 every successor has tag 1. At level 1 only "a" loses it: C is committed and
        // no loop entry, whereas K1 is committed but is one. At level 2 "c" loses it too, since M1
        // is no loop entry. L0 is also part of that state, but "c" did not enter it, so it does
        // not count; "b" does enter L0 and keeps tag 1.
        const Case cases[] = {
            {0, {"a: 1 0 0 | | tag 1", "f: 0 1 0 | | tag 1", "c: 0 0 1 | | tag 1"}, {"b: 0 0 0 | | tag 1"}},
            {1, {"a: 1 0 0 | | tag 0", "f: 0 1 0 | | tag 1", "c: 0 0 1 | | tag 1"}, {"b: 0 0 0 | | tag 1"}},
            {-1, {"a: 1 0 0 | | tag 0", "f: 0 1 0 | | tag 1", "c: 0 0 1 | | tag 1"}, {"b: 0 0 0 | | tag 1"}},
            {2, {"a: 1 0 0 | | tag 0", "f: 0 1 0 | | tag 1", "c: 0 0 1 | | tag 0"}, {"b: 0 0 0 | | tag 1"}},
        };
        Model model;
        loopModel(model);
        model.build();
        for (const Case& c : cases)
        {
            SCOPED_TRACE("level " + std::to_string(c.level));
            {
                // A new chain for each level keeps a level set earlier from leaking into the case
                // that tests the default.
                Chain chain(model);
                chain.recorder.withTag = true;
                if (c.level >= 0)
                {
                    chain.successor.setProperty(verifier::SPACEOPT, &c.level);
                }
                EXPECT_EQ(chain.successor.getSpaceOptimisation(), c.level < 0 ? 1 : c.level);
                EXPECT_EQ(chain.run(model.state({0, 0, 0})), c.fromStart);
                // P0 now stands in a committed location, so "f" and "c", which start elsewhere,
                // must wait and only "b" is taken.
                EXPECT_EQ(chain.run(model.state({1, 0, 0})), c.fromCommitted);
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    /** Gives the state back, then fails. */
    struct FailingSink : pipeline::Sink<Pair>
    {
        bool tryPut(Pair* pair) override
        {
            // A sink owns the state as soon as it is called, so it gives it back before throwing.
            // The filter above must then let the exception pass without releasing the state a
            // second time.
            pair->first->releaseState();
            throw RuntimeError("sink failure");
        }
    };

    // Calls the filters one at a time, without a transition filter, and checks that a dropped
    // state and a state caught in an exception both return to the pool.
    TEST(SuccessorChain, SingleFiltersReleaseWhatTheyDropOrFailOn)
    {
        Model model;
        model.clock("x");
        model.channel("u", false, true);
        model.locations(model.process("P"), 3);
        model.locations(model.process("Q"), 2);
        model.edge(0, 0, 1, "a").clocks(lower(1, 5));
        model.edge(1, 0, 1, "b").clocks(upper(1, 3));
        model.edge(0, 1, 0, "bad update").does(ftest::failing());
        model.edge(0, 2, 2, "u!").on(1).when(ftest::failing());
        model.edge(1, 1, 1, "u?").on(-1);
        model.build();
        model.system->processes[1]->locations[1]->setInvariant(ftest::failing(), "");
        // A transition is an array of edges closed by a null pointer. "a" and "b" are not
        // synchronised in the model; they are put together by hand so that the second guard fails
        // after the first has already narrowed the zone.
        Edge* edges[] = {model["a"], model["b"], nullptr};
        Edge* bad[] = {model["bad update"], nullptr};

        SuccessorFilter successor;
        DelayFilter delay;
        SuccessorRecorder recorder(model);
        FailingSink failing;

        // The second clock guard fails: false, nothing moved, the sink not called.
        successor.setSink(&recorder);
        // The guards x >= 5 and x <= 3 exclude each other. Although tryPut() returns false, the
        // filter has taken the state and released it, so the test must not do so.
        SymbolicState* s = model.state({0, 0});
        Pair pair(s, ConstEdgeArray(edges));
        EXPECT_FALSE(successor.tryPut(&pair));
        EXPECT_TRUE(recorder.lines.empty());
        EXPECT_EQ(s->locations[0], model.system->processes[0]->locations[0]);  // read in the pool
        EXPECT_TRUE(model.allStatesBack());

        struct Case
        {
            const char* name;
            pipeline::Sink<Pair>* filter;
            std::vector<uint32_t> locations;
            // Null selects the empty transition, which has no guard or update that could fail
            // before the sink is reached.
            Edge** edges;
            const char* error;
        };
        // The message tells where the failure arose: had a state got past a failing expression to
        // the sink, the text would be "sink failure" and not "Division by zero".
        const Case cases[] = {
            {"an update fails in the successor filter", &successor, {1, 0}, bad, "Division by zero"},
            {"an invariant fails in the delay filter", &delay, {0, 1}, bad, "Division by zero"},
            {"the urgency test fails in the delay filter", &delay, {2, 1}, bad, "Division by zero"},
            {"the successor filter's sink fails", &successor, {0, 0}, nullptr, "sink failure"},
            {"the delay filter's sink fails", &delay, {0, 0}, nullptr, "sink failure"},
        };
        Edge* none[] = {nullptr};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Replaces the recorder used above. Both filters are called directly and neither feeds
            // the other here.
            successor.setSink(&failing);
            delay.setSink(&failing);
            Pair p(model.state(c.locations), ConstEdgeArray(c.edges ? c.edges : none));
            try
            {
                c.filter->tryPut(&p);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::exception& error)
            {
                EXPECT_STREQ(error.what(), c.error);
            }
            // Checked after each case, so a lost state is reported under the name of the case that
            // lost it.
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    // Random two-clock networks with non-strict guards, resets, upper-bound
    // invariants, urgent and committed locations, walked a few steps from the
    // initial state. Every successor the chain produces is checked against a
    // point oracle on the half-integer grid: w is in the successor of Z along
    // t exactly when w = reset(v) + d for some v in Z satisfying t's guards,
    // some delay d (0 when the target forbids delay), and w satisfies the
    // target's invariants. With non-strict integer bounds the half-integer
    // grid decides this exactly. Transitions whose successor is empty must
    // not arrive.
    TEST(SuccessorChain, RandomNetworksAgainstAPointOracle)
    {
        struct Bound
        {
            // Clocks count from 1; index 0 of every point is the reference, which is always 0.
            uint32_t clock;
            bool upper;     // x <= value, else x >= value
            int32_t value;  // in whole units
        };
        struct EdgeData
        {
            uint32_t process;
            uint32_t from;
            uint32_t to;
            std::vector<Bound> guard;
            std::vector<uint32_t> resets;
            int32_t sync;
        };
        struct LocationData
        {
            Kind kind;
            std::vector<Bound> invariant;
        };
        // Points in half units: coordinate h stands for h / 2.
        auto holds = [](const std::vector<Bound>& bounds, const int32_t* point) {
            for (const Bound& b : bounds)
            {
                const int32_t x = point[b.clock];
                if (b.upper ? x > 2 * b.value : x < 2 * b.value)
                {
                    return false;
                }
            }
            return true;
        };
        // Joins the bounds into one conjunction, or returns a null expression for an empty list,
        // so callers either test for that or pass it on as "no invariant".
        auto asExpression = [](const std::vector<Bound>& bounds) {
            ExpressionPtr e;
            for (const Bound& b : bounds)
            {
                ExpressionPtr one = b.upper ? upper(int32_t(b.clock), b.value) : lower(int32_t(b.clock), b.value);
                e = e ? ftest::conj(e, one) : one;
            }
            return e;
        };
        // The source grid reaches further than the window because of resets. A clock that is not
        // reset can only grow, so a successor value up to 10 has a source value up to 10, but a
        // clock that is reset may have started well above that.
        const int32_t vMax = 48;     // source points up to 24
        const int32_t window = 20;   // successor points checked up to 10
#ifdef NDEBUG
        const int rounds = 200;
#else
        const int rounds = 25;
#endif
        // The fixed seed makes every run build the same networks, so a failing round can be
        // repeated. Adding or moving a draw changes all that follow.
        std::mt19937 random(7);
        size_t checked = 0;
        size_t points = 0;
        for (int round = 0; round < rounds; ++round)
        {
            SCOPED_TRACE("round " + std::to_string(round));
            Model model;
            model.clock("x");
            model.clock("y");
            model.channel("c");
            const uint32_t processes = 2;
            const uint32_t edgesPerProcess = 5;
            std::vector<std::vector<LocationData>> locations(processes);
            std::vector<EdgeData> edges;
            // Draws a clock, a direction and a value from 0 to 4. With upperOnly the direction
            // takes no draw.
            auto randomBound = [&random](bool upperOnly) {
                return Bound{1 + uint32_t(random() % 2), upperOnly || random() % 2 == 0, int32_t(random() % 5)};
            };
            for (uint32_t p = 0; p < processes; ++p)
            {
                const uint32_t process = model.process("P" + std::to_string(p));
                for (uint32_t l = 0; l < 3; ++l)
                {
                    LocationData data{Kind::plain, {}};
                    const uint32_t kind = random() % 8;
                    // The first location of each process stays plain and has no invariant. That is
                    // what allows the walk to begin with a bare delay() on the initial zone.
                    if (l > 0 && kind == 0)
                    {
                        data.kind = Kind::urgent;
                    }
                    else if (l > 0 && kind == 1)
                    {
                        data.kind = Kind::committed;
                    }
                    if (l > 0 && random() % 2 == 0)
                    {
                        data.invariant.push_back(randomBound(true));
                        // Raises the limit from 0..4 to 2..6, so that fewer successors are emptied
                        // by the invariant.
                        data.invariant.back().value += 2;
                    }
                    locations[p].push_back(data);
                    model.location(process, "L" + std::to_string(l), data.kind, asExpression(data.invariant));
                }
                for (uint32_t e = 0; e < edgesPerProcess; ++e)
                {
                    EdgeData data{p, uint32_t(random() % 3), uint32_t(random() % 3), {}, {}, 0};
                    // The count of guards, 0 to 2, is drawn once when the loop starts.
                    for (uint32_t g = random() % 3; g > 0; --g)
                    {
                        data.guard.push_back(randomBound(false));
                    }
                    for (uint32_t c = 1; c <= 2; ++c)
                    {
                        if (random() % 3 == 0)
                        {
                            data.resets.push_back(c);
                        }
                    }
                    const uint32_t kind = random() % 4;
                    // A quarter of the edges send, a quarter receive and half are internal. The
                    // same sign convention is passed to the model through on().
                    data.sync = kind == 0 ? 1 : kind == 1 ? -1 : 0;
                    edges.push_back(data);
                    auto& spec = model.edge(p, data.from, data.to, "p" + std::to_string(p) + "e" + std::to_string(e));
                    if (!data.guard.empty())
                    {
                        spec.clocks(asExpression(data.guard));
                    }
                    ExpressionPtr update;
                    for (uint32_t c : data.resets)
                    {
                        update = update ? ftest::then(update, resetClock(c)) : resetClock(c);
                    }
                    if (update)
                    {
                        spec.does(update);
                    }
                    if (data.sync != 0)
                    {
                        spec.on(data.sync);
                    }
                }
            }
            model.build();

            // End of the chain that keeps the states themselves, which the recorder's text could
            // not offer to the point tests. Each pair holds a plain pointer, so whoever reads the
            // list must also release its states.
            struct Keep : pipeline::Sink<Pair>
            {
                bool tryPut(Pair* pair) override
                {
                    pairs.push_back(*pair);
                    return true;
                }
                std::vector<Pair> pairs;
            } keep;
            TransitionFilter transition;
            ftest::CopyStep copy;
            SuccessorFilter successor;
            DelayFilter delay;
            transition.setProperty(verifier::SYSTEM, model.system.getPointer());
            transition.prepare();
            transition.setSink(&copy);
            copy.setSink(&successor);
            successor.setSink(&delay);
            delay.setSink(&keep);

            SymbolicState* current = model.system->getInitialState();
            current->zone.delay();
            // Follows one random path of at most four steps, and stops early when a state has no
            // successor.
            for (int step = 0; step < 4 && current != nullptr; ++step)
            {
                // The source's grid points, kept before the chain consumes it.
                std::vector<std::array<int32_t, 3>> sourcePoints;
                for (int32_t hx = 0; hx <= vMax; ++hx)
                {
                    for (int32_t hy = 0; hy <= vMax; ++hy)
                    {
                        const double point[] = {0.0, hx / 2.0, hy / 2.0};
                        if (current->zone.containsPoint(point, 3))
                        {
                            sourcePoints.push_back({0, hx, hy});
                        }
                    }
                }
                // The locations, like the grid points, are read now because the state belongs to
                // the chain once tryPut() is called.
                std::vector<uint32_t> at(processes);
                bool committed = false;
                for (uint32_t p = 0; p < processes; ++p)
                {
                    at[p] = uint32_t(current->locations[p]->localIndex);
                    committed = committed || locations[p][at[p]].kind == Kind::committed;
                }

                // Candidate transitions by the enumeration rules, with the
                // expected successor points in the window.
                std::map<std::string, std::set<std::pair<int32_t, int32_t>>> expected;
                auto enabled = [&](const EdgeData& e) {
                    for (const auto& v : sourcePoints)
                    {
                        if (holds(e.guard, v.data()))
                        {
                            return true;
                        }
                    }
                    return false;
                };
                // Computes what one candidate transition must produce and enters it under its
                // name. The taken edges come sender first, which fixes the name that is compared
                // with the model's.
                auto consider = [&](std::vector<const EdgeData*> taken) {
                    std::string name;
                    std::vector<uint32_t> target = at;
                    bool noDelay = false;
                    for (const EdgeData* e : taken)
                    {
                        if (!enabled(*e))
                        {
                            return;
                        }
                        // Edges lie in one vector, five for each process in turn, so position 7
                        // belongs to process 1 and becomes index 2, named "p1e2". The pointer must
                        // therefore refer to an element of that vector and not to a copy.
                        const size_t index = size_t(e - &edges[0]) - edgesPerProcess * e->process;
                        name += (name.empty() ? "p" : "+p") + std::to_string(e->process) + "e" + std::to_string(index);
                        target[e->process] = e->to;
                    }
                    std::vector<Bound> invariant;
                    // All processes count, also those that do not move: any of them can forbid
                    // delay or narrow the zone by its invariant.
                    for (uint32_t p = 0; p < processes; ++p)
                    {
                        const LocationData& l = locations[p][target[p]];
                        noDelay = noDelay || l.kind != Kind::plain;
                        invariant.insert(invariant.end(), l.invariant.begin(), l.invariant.end());
                    }
                    bool nonEmpty = false;
                    std::set<std::pair<int32_t, int32_t>> points;
                    // The guards of all taken edges must hold at the same source point; points
                    // that satisfy them separately are not enough.
                    for (const auto& v : sourcePoints)
                    {
                        bool guards = true;
                        for (const EdgeData* e : taken)
                        {
                            guards = guards && holds(e->guard, v.data());
                        }
                        if (!guards)
                        {
                            continue;
                        }
                        // Resets work on a copy after every guard has been tested against v, so a
                        // sender's reset cannot help or hinder the receiver's guard.
                        std::array<int32_t, 3> u = v;
                        for (const EdgeData* e : taken)
                        {
                            for (uint32_t c : e->resets)
                            {
                                u[c] = 0;
                            }
                        }
                        // Both clocks grow by the same d. A delay above the window would push
                        // every clock out of it, and since invariants are upper bounds, a longer
                        // delay cannot succeed where d = 0 fails.
                        for (int32_t d = 0; d <= (noDelay ? 0 : window); ++d)
                        {
                            const std::array<int32_t, 3> w = {0, u[1] + d, u[2] + d};
                            if (!holds(invariant, w.data()))
                            {
                                continue;
                            }
                            // Set before the window test, so a successor that lies wholly outside
                            // the window is still expected to arrive, with an empty point set.
                            nonEmpty = true;
                            if (w[1] <= window && w[2] <= window)
                            {
                                points.insert({w[1], w[2]});
                            }
                        }
                    }
                    if (nonEmpty)
                    {
                        expected[name] = points;
                    }
                };
                for (const EdgeData& e : edges)
                {
                    // While any process is committed, an internal edge must start from a committed
                    // location. For a synchronisation below it is enough that one of the two
                    // partners does.
                    if (e.from == at[e.process] && e.sync == 0 &&
                        (!committed || locations[e.process][at[e.process]].kind == Kind::committed))
                    {
                        consider({&e});
                    }
                }
                for (const EdgeData& s : edges)
                {
                    for (const EdgeData& r : edges)
                    {
                        if (s.sync == 1 && r.sync == -1 && s.process != r.process && s.from == at[s.process] &&
                            r.from == at[r.process] &&
                            (!committed || locations[s.process][at[s.process]].kind == Kind::committed ||
                             locations[r.process][at[r.process]].kind == Kind::committed))
                        {
                            consider({&s, &r});
                        }
                    }
                }

                keep.pairs.clear();
                transition.tryPut(current);
                std::map<std::string, std::set<std::pair<int32_t, int32_t>>> actual;
                for (const Pair& pair : keep.pairs)
                {
                    // The lookup creates the entry even when no point falls in the window,
                    // matching the empty sets that the oracle may hold.
                    std::set<std::pair<int32_t, int32_t>>& points = actual[model.name(pair.second)];
                    EXPECT_EQ(pair.first->zone.size(), 1u);
                    for (int32_t hx = 0; hx <= window; ++hx)
                    {
                        for (int32_t hy = 0; hy <= window; ++hy)
                        {
                            const double point[] = {0.0, hx / 2.0, hy / 2.0};
                            if (pair.first->zone.containsPoint(point, 3))
                            {
                                points.insert({hx, hy});
                            }
                        }
                    }
                }
                // Two pairs of the same name would share one map entry, leaving the map smaller
                // than the list.
                EXPECT_EQ(actual.size(), keep.pairs.size()) << "a transition arrived twice";
                // Compares names and points together, so a missing transition, an extra one and a
                // wrong zone all show here.
                EXPECT_EQ(actual, expected) << "step " << step;
                checked += expected.size();
                for (const auto& entry : expected)
                {
                    points += entry.second.size();
                }
                current = nullptr;
                if (!keep.pairs.empty())
                {
                    const size_t pick = random() % keep.pairs.size();
                    // The chosen state is taken off the list before the rest are released, as it
                    // is the source of the next step.
                    current = keep.pairs[pick].first;
                    keep.pairs.erase(keep.pairs.begin() + long(pick));
                }
                for (const Pair& pair : keep.pairs)
                {
                    pair.first->releaseState();
                }
            }
            // After the last step the chosen state was never fed to the chain, so it is released
            // here. If the walk ended for lack of successors there is none.
            if (current != nullptr)
            {
                current->releaseState();
            }
            EXPECT_TRUE(model.allStatesBack());
        }
        // The oracle must have had work to do.
        EXPECT_GT(checked, size_t(rounds));
        // Guards against an empty success: on average a transition must have had more than ten
        // grid points to compare.
        EXPECT_GT(points, 10 * checked);
    }
}
