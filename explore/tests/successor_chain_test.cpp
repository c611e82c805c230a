#include "explore/delay_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"

#include "filter_fixture.h"

#include <gtest/gtest.h>

#include <functional>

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
        explicit Chain(Model& model) : recorder(model)
        {
            transition.setProperty(verifier::SYSTEM, model.system.getPointer());
            transition.prepare();
            transition.setSink(&copy);
            copy.setSink(&successor);
            successor.setSink(&delay);
            delay.setSink(&recorder);
        }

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
        return ftest::lambda([d](PublicState* s) {
            s->getIntegers()[0] = s->getIntegers()[0] * 10 + d;
            return 0;
        });
    }

    struct ChainCase
    {
        const char* name;
        std::function<void(Model&)> build;
        std::vector<uint32_t> start;
        std::vector<std::string> expected;  // "edges: locations | zone | values"
    };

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
            if (integerVariables().size() > 0)
            {
                model.system->addBeforeUpdate(digit(7));
                model.system->addAfterUpdate(digit(9));
            }
            {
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

    TEST(SuccessorChain, KeepFlagByReductionLevel)
    {
        struct Case
        {
            int32_t level;  // -1: never set
            std::vector<std::string> fromStart;
            std::vector<std::string> fromCommitted;
        };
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
                Chain chain(model);
                chain.recorder.withTag = true;
                if (c.level >= 0)
                {
                    chain.successor.setProperty(verifier::SPACEOPT, &c.level);
                }
                EXPECT_EQ(chain.successor.getSpaceOptimisation(), c.level < 0 ? 1 : c.level);
                EXPECT_EQ(chain.run(model.state({0, 0, 0})), c.fromStart);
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
            pair->first->releaseState();
            throw RuntimeError("sink failure");
        }
    };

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
        Edge* edges[] = {model["a"], model["b"], nullptr};
        Edge* bad[] = {model["bad update"], nullptr};

        SuccessorFilter successor;
        DelayFilter delay;
        SuccessorRecorder recorder(model);
        FailingSink failing;

        // The second clock guard fails: false, nothing moved, the sink not called.
        successor.setSink(&recorder);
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
            Edge** edges;
            const char* error;
        };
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
            EXPECT_TRUE(model.allStatesBack());
        }
    }
}
