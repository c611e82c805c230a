/*
 * Checks which transitions a TransitionFilter finds from a state, in what order it hands them on,
 * and who gives the state back when something fails. A filter gets its system, is prepared and
 * connected to a sink, and then receives a state through tryPut. It passes the sink one pair of
 * state and edges per transition, then a pair without edges, the end marker, at which the sink
 * takes over the state. The recorder turns these items into text such as "a s+r end", and
 * allStatesBack shows that no state was lost. Random networks are compared with a reference
 * enumeration or a freshly prepared filter.
 */
#include "explore/transition_filter.h"

#include "compiled_model.h"
#include "filter_fixture.h"
#include "model/location.h"
#include "model/process.h"
#include "model/program_expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using ftest::Kind;
    using ftest::Model;
    using ftest::TransitionRecorder;
    using ftest::constant;
    using ftest::equals;

    /** A transition filter prepared for the model, feeding a recorder. */
    struct Enumeration
    {
        // The system must be set before prepare, which sizes the filter's lists from it. The model
        // has to be built by then and has to outlive this object.
        explicit Enumeration(Model& model) : recorder(model)
        {
            filter.setProperty(verifier::SYSTEM, model.system.getPointer());
            filter.prepare();
            filter.setSink(&recorder);
        }

        // Hands the state over to the filter; the caller must not release it. If tryPut throws,
        // nothing is returned, and the tests for failures read the recorder themselves.
        std::string run(SymbolicState* state)
        {
            // Clearing first lets one object run several states in turn, with only the latest
            // one's items in the result.
            recorder.names.clear();
            filter.tryPut(state);
            return recorder.joined();
        }

        TransitionFilter filter;
        TransitionRecorder recorder;
    };

    // One row of the table below: how to fill the model, the state to start from, and the text
    // expected from the recorder.
    struct OrderCase
    {
        const char* name;
        std::function<void(Model&)> build;
        // Position p holds the index of the current location of process p, so the length equals
        // the number of processes.
        std::vector<uint32_t> locations;
        // Values of the variables in order of declaration; empty where the model declares none.
        std::vector<int32_t> values;
        // Labels in the order handed on, parted by spaces. The edges of one transition are joined
        // by +, sender first, and "end" stands for the end marker.
        const char* expected;
    };

    // Processes P0.. each with `locations` plain locations.
    void processes(Model& m, uint32_t count, uint32_t locations = 1)
    {
        for (uint32_t p = 0; p < count; ++p)
        {
            // With the default of one location, edges are loops from 0 to 0, which is enough where
            // the current location plays no part.
            m.locations(m.process("P" + std::to_string(p)), locations);
        }
    }

    // The arguments of edge are process, source location, target location and label. Channels
    // count from 1 in order of declaration: on(2) sends on the second channel, on(-2) receives on
    // it, and an edge with neither is internal.
    const OrderCase orderCases[] = {
        {"internal edges first in edge order, then channel by channel",
         [](Model& m) {
             m.channel("c1");
             m.channel("c2");
             processes(m, 2);
             m.edge(0, 0, 0, "a");
             m.edge(0, 0, 0, "b").on(1);
             m.edge(0, 0, 0, "off").when(constant(0));
             m.edge(0, 0, 0, "c").on(2);
             // This receiver is declared before those on channel 1, yet c+d comes last: the
             // channel number decides first, and edge order counts only within one channel.
             m.edge(1, 0, 0, "d").on(-2);
             m.edge(1, 0, 0, "e").on(-1);
             m.edge(1, 0, 0, "f");
             m.edge(1, 0, 0, "g").on(-1);
         },
         {0, 0}, {}, "a f b+e b+g c+d end"},
        {"only the edges of the current locations count",
         [](Model& m) {
             processes(m, 2, 2);
             // P0 stands in location 1 and P1 in location 0, so a and d leave from locations that
             // are not current and drop out.
             m.edge(0, 0, 1, "a");
             m.edge(0, 1, 0, "b");
             m.edge(1, 0, 1, "c");
             m.edge(1, 1, 0, "d");
         },
         {1, 0}, {}, "b c end"},
        {"broadcast receivers vary fastest in the lowest process",
         [](Model& m) {
             m.channel("b", true);
             processes(m, 4);
             // P1 offers two receivers and P3 three, which makes 2 * 3 = 6 transitions. P2 offers
             // none and is simply left out rather than blocking the broadcast. P1's choice changes
             // at each step, P3's after every second one.
             m.edge(0, 0, 0, "s").on(1);
             m.edge(1, 0, 0, "a").on(-1);
             m.edge(1, 0, 0, "b").on(-1);
             m.edge(3, 0, 0, "c").on(-1);
             m.edge(3, 0, 0, "d").on(-1);
             m.edge(3, 0, 0, "e").on(-1);
         },
         {0, 0, 0, 0}, {}, "s+a+c s+b+c s+a+d s+b+d s+a+e s+b+e end"},
        {"a broadcast sender stands before receivers of lower processes",
         [](Model& m) {
             m.channel("b", true);
             processes(m, 3);
             // The receiver of P0 comes before the sender's process in number, but the sender
             // still leads the transition.
             m.edge(0, 0, 0, "r0").on(-1);
             m.edge(1, 0, 0, "s").on(1);
             // Enabled, but in the same process as the sender, so it cannot take part.
             m.edge(1, 0, 0, "own").on(-1);
             m.edge(2, 0, 0, "r2").on(-1);
             m.edge(2, 0, 0, "off").on(-1).when(constant(0));
         },
         {0, 0, 0}, {}, "s+r0+r2 end"},
        {"a lone broadcast sender, two senders in order",
         [](Model& m) {
             m.channel("b", true);
             processes(m, 2);
             // A broadcast needs no receiver, unlike a binary synchronisation, so both senders go
             // alone, in edge order.
             m.edge(1, 0, 0, "s").on(1);
             m.edge(1, 0, 0, "t").on(1);
         },
         {0, 0}, {}, "s t end"},
        {"a lone broadcast sender in a one-process system",
         [](Model& m) {
             m.channel("b", true);
             processes(m, 1);
             m.edge(0, 0, 0, "s").on(1);
             // The one receiver belongs to the sending process, which leaves the sender alone.
             m.edge(0, 0, 0, "r").on(-1);
         },
         {0}, {}, "s end"},
        {"a binary sender without receivers yields nothing",
         [](Model& m) {
             m.channel("c");
             processes(m, 2);
             m.edge(0, 0, 0, "s").on(1);
             // The only possible partner has a false guard, and a binary send cannot happen
             // without one.
             m.edge(1, 0, 0, "off").on(-1).when(constant(0));
         },
         {0, 0}, {}, "end"},
        {"no binary pair within one process",
         [](Model& m) {
             m.channel("c");
             processes(m, 2);
             // Both processes can send and receive on c. The two pairs across processes remain, s
             // with u and t with r, while s+r and t+u would need one process to move twice.
             m.edge(0, 0, 0, "s").on(1);
             m.edge(0, 0, 0, "r").on(-1);
             m.edge(1, 0, 0, "t").on(1);
             m.edge(1, 0, 0, "u").on(-1);
         },
         {0, 0}, {}, "s+u t+r end"},
        {"binary and broadcast channels interleave by id",
         [](Model& m) {
             m.channel("b", true);
             m.channel("c");
             processes(m, 3);
             // Declared before the broadcast edge but on channel 2, so its pairs follow those of
             // channel 1.
             m.edge(0, 0, 0, "c!").on(2);
             m.edge(0, 0, 0, "b!").on(1);
             m.edge(1, 0, 0, "c?").on(-2);
             m.edge(2, 0, 0, "b?").on(-1);
             m.edge(2, 0, 0, "c?2").on(-2);
         },
         {0, 0, 0}, {}, "b!+b? c!+c? c!+c?2 end"},
        {"a channel array indexed by a variable, v = 0",
         [](Model& m) {
             m.channel("a[0]");
             m.channel("a[1]");
             m.variable("v", 0, 1, 0);
             processes(m, 2);
             // onAny takes an expression for the channel value and the set of values declared for
             // it. Here the value is 1 + v, so v = 0 gives channel 1 and the partner is r0.
             m.edge(0, 0, 0, "s").onAny(ftest::lambda([](PublicState* s) { return 1 + s->getIntegers()[0]; }), {1, 2});
             m.edge(1, 0, 0, "r0").on(-1);
             m.edge(1, 0, 0, "r1").on(-2);
         },
         {0, 0}, {0}, "s+r0 end"},
        {"a channel array indexed by a variable, v = 1",
         [](Model& m) {
             m.channel("a[0]");
             m.channel("a[1]");
             m.variable("v", 0, 1, 0);
             processes(m, 2);
             // The same edge with v = 1 evaluates to 1 + 1 = 2, so the partner changes to r1
             // without any change to the model.
             m.edge(0, 0, 0, "s").onAny(ftest::lambda([](PublicState* s) { return 1 + s->getIntegers()[0]; }), {1, 2});
             m.edge(1, 0, 0, "r0").on(-1);
             m.edge(1, 0, 0, "r1").on(-2);
         },
         {0, 0}, {1}, "s+r1 end"},
        {"nothing enabled gives only the end marker",
         [](Model& m) {
             m.channel("c");
             processes(m, 2);
             m.edge(0, 0, 0, "off").when(constant(0));
             // Enabled, but a receiver without a sender makes no transition.
             m.edge(1, 0, 0, "r").on(-1);
         },
         {0, 0}, {}, "end"},
        {"no process at all",
         [](Model& m) { m.channel("c"); },
         {}, {}, "end"},
    };

    TEST(TransitionFilter, EnumerationOrders)
    {
        for (const OrderCase& c : orderCases)
        {
            SCOPED_TRACE(c.name);
            Model model;
            c.build(model);
            model.build();
            {
                // The inner block ends the life of filter and recorder before the states are
                // counted.
                Enumeration e(model);
                EXPECT_EQ(e.run(model.state(c.locations, c.values)), c.expected);
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    // P0 starts in a committed location; v enables P0's broadcast receiver.
    void committedModel(Model& m)
    {
        m.channel("c");
        m.channel("b", true);
        m.variable("v", 0, 1, 0);
        const uint32_t p0 = m.process("P0");
        // P0 has edges from location 0 only. Starting it in location 1 therefore takes it out of
        // the game as well as making it uncommitted.
        m.location(p0, "C", Kind::committed);
        m.location(p0, "N");
        m.locations(m.process("P1"), 1);
        const uint32_t p2 = m.process("P2");
        m.location(p2, "N");
        m.location(p2, "C", Kind::committed);
        m.edge(0, 0, 0, "i0");
        m.edge(0, 0, 0, "r0").on(-1);
        // v = 0 closes this receiver, v = 1 opens it. This decides whether the committed P0 takes
        // part in the broadcast bs1.
        m.edge(0, 0, 0, "b0").on(-2).when(equals(0, 1));
        m.edge(1, 0, 0, "i1");
        m.edge(1, 0, 0, "s1").on(1);
        m.edge(1, 0, 0, "bs1").on(2);
        // P2 has separate edges for its two locations: r2 and rb2 leave the plain location 0, i2
        // and rb2c the committed location 1.
        m.edge(2, 0, 0, "r2").on(-1);
        m.edge(2, 0, 0, "rb2").on(-2);
        m.edge(2, 1, 1, "i2");
        m.edge(2, 1, 1, "rb2c").on(-2);
    }

    // While some process is in a committed location, a transition must involve at least one such
    // process. For a broadcast a committed receiver is enough: with v = 1, b0 admits bs1 and the
    // uncommitted rb2 goes along, while with v = 0 bs1+rb2 has no committed member and is dropped.
    TEST(TransitionFilter, CommittedLocationRules)
    {
        struct Case
        {
            const char* name;
            std::vector<uint32_t> locations;
            int32_t v;
            const char* expected;
        };
        const Case cases[] = {
            {"nothing committed: everything goes", {1, 0, 0}, 0, "i1 s1+r2 bs1+rb2 end"},
            {"committed P0: its own internal edge and syncs with it only", {0, 0, 0}, 0, "i0 s1+r0 end"},
            {"committed P0 receiving the broadcast lets it go", {0, 0, 0}, 1, "i0 s1+r0 bs1+b0+rb2 end"},
            {"two committed processes: both internal edges, a broadcast to either", {0, 0, 1}, 0,
             "i0 i2 s1+r0 bs1+rb2c end"},
            {"committed P2 only: binary syncs of others are out", {1, 0, 1}, 0, "i2 bs1+rb2c end"},
        };
        Model model;
        committedModel(model);
        model.build();
        {
            // One filter serves the whole table, so anything left over from an earlier state would
            // show in a later row.
            Enumeration e(model);
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                EXPECT_EQ(e.run(model.state(c.locations, {c.v})), c.expected);
            }
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    // The hook sees every enabled edge's value; an edge it refuses counts as disabled.
    TEST(TransitionFilter, RefusedSynchronisationsAreSkipped)
    {
        struct Refusing : TransitionFilter
        {
            bool acceptSynchronisation(int32_t sync) override
            {
                seen.push_back(sync);
                // Refusing -1 takes away c?, the only partner of c!, so channel 1 yields nothing
                // although both guards hold.
                return sync != -1;
            }
            std::vector<int32_t> seen;
        };
        Model model;
        model.channel("c");
        model.channel("d");
        processes(model, 2);
        model.edge(0, 0, 0, "a");
        model.edge(0, 0, 0, "c!").on(1);
        model.edge(0, 0, 0, "d!").on(2);
        model.edge(1, 0, 0, "c?").on(-1);
        model.edge(1, 0, 0, "d?").on(-2);
        model.edge(1, 0, 0, "off").on(-2).when(constant(0));
        model.build();
        {
            Refusing filter;
            TransitionRecorder recorder(model);
            filter.setProperty(verifier::SYSTEM, model.system.getPointer());
            filter.prepare();
            filter.setSink(&recorder);
            filter.tryPut(model.state({0, 0}));
            EXPECT_EQ(recorder.joined(), "a d!+d? end");
            // Internal edges are offered too, with value 0. The edge "off" also has value -2, but
            // its guard is false and the hook is not asked about it, so -2 appears once.
            EXPECT_EQ(filter.seen, (std::vector<int32_t>{0, 1, 2, -1, -2}));
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    // prepare again for another system resizes every list and table.
    TEST(TransitionFilter, PreparedAgainForALargerSystem)
    {
        // Declared outside the block, the filter outlives both models and goes from the small
        // system to the large one.
        TransitionFilter filter;
        {
            Model small;
            small.channel("c");
            processes(small, 1);
            small.edge(0, 0, 0, "a");
            small.build();
            TransitionRecorder recorder(small);
            filter.setSink(&recorder);
            filter.setProperty(verifier::SYSTEM, small.system.getPointer());
            filter.prepare();
            filter.tryPut(small.state({0}));
            EXPECT_EQ(recorder.joined(), "a end");
            Model large;
            large.channel("c");
            large.channel("b", true);
            processes(large, 5);
            // Channel 2 is the broadcast one. P0 sends on it, and P1 to P4 have two receivers
            // apiece.
            large.edge(0, 0, 0, "s").on(2);
            large.edge(1, 0, 0, "t").on(1);
            for (uint32_t p = 1; p < 5; ++p)
            {
                large.edge(p, 0, 0, "r" + std::to_string(p)).on(-2);
                large.edge(p, 0, 0, "q" + std::to_string(p)).on(-2);
                // P1 sends on the binary channel 1 and also has a receiver u1 there, which cannot
                // pair with its own process.
                large.edge(p, 0, 0, "u" + std::to_string(p)).on(-1);
            }
            large.build();
            TransitionRecorder second(large);
            filter.setSink(&second);
            filter.setProperty(verifier::SYSTEM, large.system.getPointer());
            filter.prepare();
            filter.tryPut(large.state({0, 0, 0, 0, 0}));
            // Three binary pairs of t with u2, u3 and u4, then 2 * 2 * 2 * 2 = 16 broadcast
            // transitions, then the end marker.
            EXPECT_EQ(second.names.size(), 3u + 16u + 1u);
            EXPECT_EQ(second.names[0], "t+u2");
            EXPECT_EQ(second.names[3], "s+r1+r2+r3+r4");
            // The step after r1+r2+r3+r4 changes the choice of P1, the lowest receiving process,
            // and leaves the others.
            EXPECT_EQ(second.names[4], "s+q1+r2+r3+r4");
            EXPECT_TRUE(large.allStatesBack());
            // The filter lives on after this block, so its system is cleared while the large model
            // still exists.
            filter.setProperty(verifier::SYSTEM, nullptr);
        }
    }

    TEST(TransitionFilter, EveryTransitionIsOfferedAndTheEndMarkerAnswerIsReturned)
    {
        Model model;
        model.channel("c");
        processes(model, 2);
        model.edge(0, 0, 0, "a");
        model.edge(0, 0, 0, "s").on(1);
        model.edge(1, 0, 0, "r").on(-1);
        model.build();
        for (bool answer : {false, true})
        {
            Enumeration e(model);
            e.recorder.answer = answer;
            e.recorder.names.clear();
            // A sink that answers false does not cut the enumeration short: the list checked next
            // is complete for both answers, and tryPut returns the sink's answer.
            EXPECT_EQ(e.filter.tryPut(model.state({0, 0})), answer);
            EXPECT_EQ(e.recorder.joined(), "a s+r end");
        }
        // The same state object travels with every item and is never changed.
        struct Identity : pipeline::Sink<ftest::Pair>
        {
            bool tryPut(ftest::Pair* pair) override
            {
                seen.insert(pair->first);
                // The text is taken before the release below, while the state is still owned. One
                // pointer and one text at the end mean that the same object came along unchanged
                // with all items.
                texts.insert(ftest::stateText(pair->first));
                // An empty edge array is the end marker. Releasing earlier would pull the state
                // away from under the filter, which still needs it for the remaining items.
                if (pair->second.isEmpty())
                {
                    pair->first->releaseState();
                }
                return true;
            }
            std::set<SymbolicState*> seen;
            std::set<std::string> texts;
        } identity;
        TransitionFilter filter;
        filter.setProperty(verifier::SYSTEM, model.system.getPointer());
        filter.prepare();
        filter.setSink(&identity);
        filter.tryPut(model.state({0, 0}));
        EXPECT_EQ(identity.seen.size(), 1u);
        EXPECT_EQ(identity.texts.size(), 1u);
        EXPECT_TRUE(model.allStatesBack());
    }

    // Up to the end marker the filter owns the state and has to release it when an exception
    // passes through. Once the marker has been handed on, the sink owns it, even if the sink then
    // throws. A second release or a missing one would upset allStatesBack.
    TEST(TransitionFilter, FailuresReleaseTheStateOnceUnlessTheEndMarkerWentOn)
    {
        struct Case
        {
            const char* name;
            std::function<void(Model&)> edges;
            // Counts items from 0, and the failing item is still recorded. With "a s+r" and
            // throwAt 1, the sink fails at s+r; size_t(-1) is out of reach and means no sink
            // failure.
            size_t throwAt;        // sink failure at that item, else none
            const char* recorded;  // what the sink saw
            const char* error;     // what() of the exception
        };
        const Case cases[] = {
            {"a guard fails mid-enumeration",
             [](Model& m) {
                 // Edge a reaches the sink before the guard of the next edge is evaluated, so the
                 // record holds "a" although the enumeration fails. Edge c comes after the failure
                 // and is not reached.
                 m.edge(0, 0, 0, "a");
                 m.edge(0, 0, 0, "bad").when(ftest::failing());
                 m.edge(1, 0, 0, "c");
             },
             size_t(-1), "a", "Division by zero"},
            {"a synchronisation expression fails",
             [](Model& m) {
                 m.edge(0, 0, 0, "a");
                 // The set {1} declares the channel; the expression itself throws when it is
                 // evaluated.
                 m.edge(1, 0, 0, "bad").onAny(ftest::failing(), {1});
             },
             size_t(-1), "a", "Division by zero"},
            {"the sink fails at a transition",
             [](Model& m) {
                 m.edge(0, 0, 0, "a");
                 m.edge(1, 0, 0, "s").on(1);
                 m.edge(0, 0, 0, "r").on(-1);
             },
             1, "a s+r", "sink failure"},
            {"the sink fails at the end marker, which it owns",
             [](Model& m) { m.edge(0, 0, 0, "a"); }, 1, "a end", "sink failure"},
            {"a value outside the channels",
             [](Model& m) { m.edge(0, 0, 0, "bad").onAny(constant(3), {1}); }, size_t(-1), "",
             "Synchronisation on an unknown channel"},
            {"a value outside the edge's set overfills its list",
             [](Model& m) {
                 m.edge(0, 0, 0, "s").on(1);
                 // The edge declares -1 but evaluates to -2. No edge of this model declares a
                 // receiver on channel 2, so there is no room for it.
                 m.edge(0, 0, 0, "bad").onAny(constant(-2), {-1});
                 m.edge(1, 0, 0, "r").on(-1);
             },
             size_t(-1), "", "Synchronisation value outside the channels an edge can use"},
            {"a receiver outside its set overfills the broadcast table",
             [](Model& m) {
                 m.edge(0, 0, 0, "s").on(2);
                 m.edge(1, 0, 0, "r").on(-2);
                 m.edge(1, 0, 0, "bad").onAny(constant(-2), {-1});
                 // Its guard is false, but it declares -2, so two receivers are declared on
                 // channel 2 and two turn up. The excess is in P1 alone, which declares one and
                 // brings two, r and bad.
                 m.edge(2, 0, 0, "pad").on(-2).when(constant(0));
             },
             size_t(-1), "", "Synchronisation value outside the channels an edge can use"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Model model;
            model.channel("c");
            // The second channel is a broadcast channel, which the rows using 2 and -2 depend on.
            model.channel("b", true);
            processes(model, 3);
            c.edges(model);
            model.build();
            {
                Enumeration e(model);
                e.recorder.throwAt = c.throwAt;
                try
                {
                    e.run(model.state({0, 0, 0}));
                    // Reached only when no exception came; without it, a missing failure would
                    // pass unnoticed.
                    ADD_FAILURE() << "no exception";
                }
                catch (const std::exception& error)
                {
                    EXPECT_STREQ(error.what(), c.error);
                }
                // Read from the recorder because run threw before it could return the text.
                EXPECT_EQ(e.recorder.joined(), c.recorded);
            }
            EXPECT_TRUE(model.allStatesBack());
        }
    }

    TEST(TransitionFilter, BroadcastProductBeyond32BitsOverflows)
    {
        Model model;
        model.channel("b", true);
        model.variable("v", 0, 1, 0);
        processes(model, 33);
        model.edge(0, 0, 0, "s").on(1);
        std::string single = "s";
        for (uint32_t p = 1; p <= 32; ++p)
        {
            model.edge(p, 0, 0, "r" + std::to_string(p)).on(-1);
            // These second receivers are open for v = 0 and closed for v = 1. The number of
            // combinations is thus 2^32 for the first state and 1 for the second.
            model.edge(p, 0, 0, "q" + std::to_string(p)).on(-1).when(equals(0, 0));
            single += "+r" + std::to_string(p);
        }
        model.build();
        {
            Enumeration e(model);
            try
            {
                // 32 processes with two choices apiece give 4294967296 combinations, one more than
                // an unsigned 32-bit number can hold.
                e.run(model.state(std::vector<uint32_t>(33, 0), {0}));
                ADD_FAILURE() << "no exception";
            }
            catch (const base::FatalException& error)
            {
                EXPECT_STREQ(error.what(), "$Combinatorial_explosion_caused_overflow");
            }
            // The overflow is noticed before the first combination is handed on, so nothing has
            // reached the sink.
            EXPECT_EQ(e.recorder.joined(), "");
            // The receiver counts start afresh with the next state.
            EXPECT_EQ(e.run(model.state(std::vector<uint32_t>(33, 0), {1})), single + " end");
        }
        EXPECT_TRUE(model.allStatesBack());
    }

    // Random networks against a plain reference built from the definition
    // (every pair, every product of receivers), compared as sorted lists; the
    // filter's order must put internal transitions first and channels in id
    // order. In a second pass some edges synchronise on values outside their
    // declared sets (or outside every channel): the filter then either raises
    // Bug with the state given back, or still gives the reference's answer
    // for the values taken; it never writes past its lists (the sanitizer
    // build checks).
    TEST(TransitionFilter, RandomNetworksAgainstAReference)
    {
        // The reference's own note of an edge. It holds the value the edge really takes, which in
        // the second pass may differ from the declared one.
        struct EdgeInfo
        {
            std::string label;
            uint32_t process;
            uint32_t from;
            int32_t sync;
            bool enabled;
        };
        // The fixed seed gives the same networks on each run, so a failing round can be repeated
        // by its number.
        std::mt19937 random(20);
        int refusals = 0;
        for (int round = 0; round < 600; ++round)
        {
            // Rounds 0 to 299 keep to the declared sets; rounds 300 to 599 may break them.
            const bool lying = round >= 300;
            SCOPED_TRACE("round " + std::to_string(round));
            Model model;
            const uint32_t channels = 1 + random() % 3;
            // One entry more than there are channels, because channel numbers start at 1 and entry
            // 0 stays unused.
            std::vector<bool> broadcast(channels + 1);
            for (uint32_t c = 1; c <= channels; ++c)
            {
                broadcast[c] = random() % 2 == 0;
                model.channel("c" + std::to_string(c), broadcast[c]);
            }
            const uint32_t count = 1 + random() % 4;
            // Two locations per process, so that list capacities come from
            // the larger of two edge sets; the state stands in either.
            std::vector<bool> committedAt(count);
            std::vector<uint32_t> at(count);
            std::vector<EdgeInfo> edges;
            for (uint32_t p = 0; p < count; ++p)
            {
                const uint32_t process = model.process("P" + std::to_string(p));
                at[p] = random() % 2;
                // Only the location the state stands in is made committed, so this flag answers
                // directly whether process p is in a committed location now.
                committedAt[p] = random() % 4 == 0;
                model.location(process, "L0", committedAt[p] && at[p] == 0 ? Kind::committed : Kind::plain);
                model.location(process, "L1", committedAt[p] && at[p] == 1 ? Kind::committed : Kind::plain);
                const uint32_t n = random() % 9;
                for (uint32_t k = 0; k < n; ++k)
                {
                    const int32_t c = int32_t(random() % (channels + 1));
                    // The sign makes the edge a sender or a receiver. With c = 0 both branches
                    // give 0, an internal edge.
                    const int32_t declared = random() % 2 == 0 ? c : -c;
                    const bool enabled = random() % 5 != 0;
                    const uint32_t from = random() % 2;
                    int32_t sync = declared;
                    if (lying && random() % 4 == 0)
                    {
                        // Gives a value from -(channels + 2) to channels + 2. With one channel
                        // that is random() % 7 - 3, from -3 to 3, so it can hit a wrong direction,
                        // a wrong channel, 0 or no channel at all.
                        sync = int32_t(random() % (2 * channels + 5)) - int32_t(channels + 2);
                    }
                    edges.push_back({"p" + std::to_string(p) + "e" + std::to_string(k), p, from, sync, enabled});
                    auto& spec = model.edge(p, from, 0, edges.back().label).when(constant(enabled));
                    // The filter is told the declared value while the expression yields sync. An
                    // edge declared internal that synchronises after all gets an empty set.
                    if (declared != 0)
                    {
                        spec.onAny(constant(sync), {declared});
                    }
                    else if (sync != 0)
                    {
                        spec.onAny(constant(sync), {});
                    }
                }
            }
            model.build();

            bool committed = false;
            for (uint32_t p = 0; p < count; ++p)
            {
                committed = committed || committedAt[p];
            }
            std::vector<std::string> expected;
            for (const EdgeInfo& e : edges)
            {
                // An internal edge counts if it is enabled, leaves the current location, and
                // belongs to a committed process whenever there is one.
                if (e.enabled && e.from == at[e.process] && e.sync == 0 && (!committed || committedAt[e.process]))
                {
                    expected.push_back(e.label);
                }
            }
            for (uint32_t c = 1; c <= channels; ++c)
            {
                for (const EdgeInfo& s : edges)
                {
                    if (!s.enabled || s.from != at[s.process] || s.sync != int32_t(c))
                    {
                        continue;
                    }
                    if (!broadcast[c])
                    {
                        for (const EdgeInfo& r : edges)
                        {
                            // A pair needs opposite values in two different processes; under
                            // commitment, one committed partner is enough.
                            if (r.enabled && r.from == at[r.process] && r.sync == -int32_t(c) &&
                                r.process != s.process &&
                                (!committed || committedAt[s.process] || committedAt[r.process]))
                            {
                                expected.push_back(s.label + "+" + r.label);
                            }
                        }
                        continue;
                    }
                    // Every choice of one receiver per other process that has one.
                    std::vector<std::string> combos = {s.label};
                    // One flag does for all combinations, because a process with an enabled
                    // receiver takes part in each of them, whichever edge it picks.
                    bool someCommitted = committedAt[s.process];
                    for (uint32_t q = 0; q < count; ++q)
                    {
                        std::vector<std::string> receivers;
                        for (const EdgeInfo& r : edges)
                        {
                            if (q != s.process && r.process == q && r.from == at[q] && r.enabled &&
                                r.sync == -int32_t(c))
                            {
                                receivers.push_back(r.label);
                            }
                        }
                        if (receivers.empty())
                        {
                            // Without this the product with an empty list would wipe out all
                            // combinations, although such a process merely stays out.
                            continue;
                        }
                        someCommitted = someCommitted || committedAt[q];
                        std::vector<std::string> longer;
                        for (const std::string& prefix : combos)
                        {
                            for (const std::string& r : receivers)
                            {
                                longer.push_back(prefix + "+" + r);
                            }
                        }
                        combos = longer;
                    }
                    if (!committed || someCommitted)
                    {
                        expected.insert(expected.end(), combos.begin(), combos.end());
                    }
                }
            }

            bool unknownChannel = false;
            for (const EdgeInfo& e : edges)
            {
                // Looks only at enabled edges of the current locations, since a bad value
                // elsewhere is not met in this state.
                unknownChannel = unknownChannel || (e.enabled && e.from == at[e.process] &&
                                                    std::abs(e.sync) > int32_t(channels));
            }
            std::vector<std::string> actual;
            bool refused = false;
            {
                Enumeration e(model);
                try
                {
                    e.run(model.state(at));
                }
                catch (const Bug&)
                {
                    refused = true;
                }
                // Copied before the recorder goes out of scope at the end of the block.
                actual = e.recorder.names;
            }
            EXPECT_TRUE(model.allStatesBack());
            // Edges that keep to their sets must not be refused.
            EXPECT_TRUE(lying || !refused);
            // A value beyond the channels must be refused. For other false values either outcome
            // is accepted, because the lists may happen to have room.
            EXPECT_TRUE(refused || !unknownChannel);
            if (refused)
            {
                ++refusals;
                // A refused enumeration may have stopped halfway, so its names cannot be compared
                // with the full reference.
                continue;
            }
            // Has to stop the test on failure, since back() on an empty vector is undefined.
            ASSERT_FALSE(actual.empty());
            EXPECT_EQ(actual.back(), "end");
            actual.pop_back();

            // Internal transitions first, then channels in id order.
            int32_t lastChannel = 0;
            for (const std::string& name : actual)
            {
                // The part before the first + is the sender. For a name without + find returns
                // npos, and substr then yields the whole name.
                const Edge* first = model[name.substr(0, name.find('+'))];
                // The expressions given to onAny in this test are constants, so no state is needed
                // to evaluate them.
                const int32_t channel = std::abs(first->sync->evaluate(nullptr));
                EXPECT_LE(lastChannel, channel) << name;
                lastChannel = std::max(lastChannel, channel);
            }
            // The reference varies the highest process fastest and the filter the lowest, so only
            // the contents can be compared. Sorted lists, unlike sets, still reveal a transition
            // handed on twice.
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
            EXPECT_EQ(actual, expected);
        }
        // Both outcomes of the second pass occur.
        EXPECT_GT(refusals, 10);
        EXPECT_LT(refusals, 250);
    }

    /** Notes the edges of every transition handed on; gives the state back at the end marker. */
    class EdgeLog : public pipeline::Sink<std::pair<SymbolicState*, ConstEdgeArray>>
    {
    public:
        bool tryPut(std::pair<SymbolicState*, ConstEdgeArray>* pair) override
        {
            // The edge array ends with a null pointer. Another null is stored after each item, so
            // a followed by s+r and the end marker becomes a, null, s, r, null, null. A run that
            // fails before the marker lacks the last null and so differs from a complete one.
            for (uint32_t k = 0; pair->second[k] != nullptr; ++k)
            {
                edges.push_back(pair->second[k]);
            }
            edges.push_back(nullptr);
            if (pair->second.isEmpty())
            {
                pair->first->releaseState();
            }
            return true;
        }

        std::vector<const Edge*> edges;
    };

    /** What one enumeration of a copy of the state hands on, then the error text it ends with if any. */
    std::pair<std::vector<const Edge*>, std::string> enumerated(TransitionFilter& filter, const SymbolicState& state)
    {
        EdgeLog log;
        filter.setSink(&log);
        std::string error;
        try
        {
            // The filter uses up the state it is given. Passing a copy lets the caller run two
            // filters on the same state.
            filter.tryPut(state.clone());
        }
        catch (const CannotEvaluateExpression& e)
        {
            error = e.what();
        }
        // The log is a local object, so the filter must not keep a pointer to it after the return.
        filter.setSink(nullptr);
        return {log.edges, error};
    }

    /**
     * Random networks of three processes whose guards read three integers
     * (some divide by them), with and without clock constraints, on
     * synchronising and internal edges.
     */
    std::string valueGuardModel(std::mt19937& random)
    {
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        // Some guards can fail to evaluate: 6 / i at i = 0 and 4 / (j - 1) at j = 1. Others mix
        // tests on integers with clock constraints or use one kind alone.
        const char* const guards[] = {"i == 0",     "i != j",          "j > 1",     "i + j < 3", "6 / i > 2",
                                      "x <= 2",     "x > 1 && i == j", "y < 3 || j == 0",       "4 / (j - 1) == 2",
                                      "i == 1 && x >= 1", "m == i", "m < 2 && y > 0",
                                      "j == 2 && x < 1 && i <= 1", "x >= 1 && y <= 2 && i != 3"};
        const char* const syncs[] = {"a!", "a?", "b!", "b?"};
        std::ostringstream out;
        // The range 0 to 3 has to agree with the values the test below writes into the states.
        out << "clock x, y; int[0,3] i, j, m; chan a, b;\n";
        for (int p = 0; p < 3; ++p)
        {
            // A process may come out as: process P0() { state L0, L1, L2; commit L2; init L0;
            // trans L0 -> L1 { guard i == 0; sync a!; }; }
            out << "process P" << p << "() { state L0, L1, L2; " << (pick(4) == 0 ? "commit L2; " : "")
                << "init L0; trans ";
            const int edges = 3 + pick(4);
            for (int e = 0; e < edges; ++e)
            {
                out << (e ? ", " : "") << "L" << pick(3) << " -> L" << pick(3) << " { ";
                if (pick(5) != 0)
                {
                    // The argument is the number of entries in guards and has to change with that
                    // table.
                    out << "guard " << guards[pick(14)] << "; ";
                }
                if (pick(3) == 0)
                {
                    out << "sync " << syncs[pick(4)] << "; ";
                }
                out << "}";
            }
            out << "; }\n";
        }
        out << "system P0, P1, P2;\n";
        return out.str();
    }

    // One filter kept over many states, values often met again, hands on
    // the same transitions in the same order, and fails at the same point
    // with the same error, as a filter prepared afresh for each state.
    TEST(TransitionFilter, NotedGuardAnswersMatchAFreshFilter)
    {
        std::mt19937 random(7321);
        // These counters show at the end that the interesting situations really came up.
        int failures = 0, transitions = 0, split = 0, settled = 0;
        for (int round = 0; round < 60; ++round)
        {
            const std::string text = valueGuardModel(random);
            SCOPED_TRACE(text);
            harness::CompiledModel compiled(text);
            System& system = *compiled.system;
            // Prepared once per network and then used for 200 states, so whatever it notes about
            // guards is carried from one state to the next.
            TransitionFilter kept;
            kept.setProperty(verifier::SYSTEM, &system);
            kept.prepare();
            StateGuard state(system.getInitialState());
            // Lets time pass from the initial state, so that guards asking for larger clock
            // values, such as x > 1, can hold.
            state->delay();
            for (int k = 0; k < 200; ++k)
            {
                for (uint32_t p = 0; p < state->processCount; ++p)
                {
                    // Locations are set directly, whether or not the network could reach this
                    // combination.
                    state->locations[p] = system.processes[p]->locations[random() % 3];
                }
                // More sets of values than the filter keeps slots.
                for (int32_t v = 0; v < 3; ++v)
                {
                    // Three values from 0 to 3 make 4 * 4 * 4 = 64 sets, so among 200 states some
                    // must come back.
                    state->integers.values[v] = int32_t(random() % 4);
                }
                // Now and then a zone in which fewer clock guards hold.
                StateGuard here(state->clone());
                if (random() % 3 == 0)
                {
                    // Bounds clock 1 from above by 0, 1 or 2 against the reference clock 0, which
                    // can rule out guards such as x > 1.
                    const constraint_t bound{1, 0, dbm_bound(int32_t(random() % 3), random() % 2 == 0)};
                    // Only the copy is narrowed; the zone of state stays wide for the following
                    // rounds.
                    here->tighten(&bound, 1);
                }
                // A new filter has nothing noted from earlier states, which makes it the yardstick
                // for the kept one.
                TransitionFilter fresh;
                fresh.setProperty(verifier::SYSTEM, &system);
                fresh.prepare();
                // A guard whose value tests fail is disabled: what the
                // noted answer of its value tests stands for.
                for (uint32_t p = 0; p < here->processCount; ++p)
                {
                    const Location* at = here->locations[p];
                    for (const EdgePtr& edge : system.processes[p]->outgoing[size_t(at->localIndex)])
                    {
                        const auto* guard = dynamic_cast<const ProgramExpression*>(edge->guard.getPointer());
                        // Skips guards of another kind and those without a separate part that
                        // tests values.
                        if (guard == nullptr || !guard->splitsValueTests())
                        {
                            continue;
                        }
                        ++split;
                        if (!guard->valueTestsHold(here.get()))
                        {
                            ++settled;
                            // In i == 1 && x >= 1, for instance, i = 0 settles the answer whatever
                            // the clocks are. The full guard must then be false too, and must get
                            // there without an exception, or a noted answer would hide an error.
                            EXPECT_NO_THROW(EXPECT_FALSE(edge->isEnabled(here.get())));
                        }
                    }
                }
                const auto expected = enumerated(fresh, *here);
                const auto got = enumerated(kept, *here);
                // Both filters work on the same system, so equal transitions mean equal edge
                // pointers, and comparing the lists checks the order and the point of failure as
                // well.
                ASSERT_EQ(got.first, expected.first) << "state " << k;
                // Dividing by zero must give the same error text when the answer could have come
                // from notes.
                ASSERT_EQ(got.second, expected.second) << "state " << k;
                failures += expected.second.empty() ? 0 : 1;
                transitions += int(expected.first.size());
            }
        }
        // Over 60 * 200 = 12000 states these floors keep the test from passing on networks where
        // guards hardly ever fail, divide or split.
        EXPECT_GT(failures, 100);
        EXPECT_GT(transitions, 1000);
        EXPECT_GT(split, 1000);
        EXPECT_GT(settled, 200);
    }
}
