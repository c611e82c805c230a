// Which lists the factories make for the bit-state and sweep-line cases,
// and whole searches through them: the bit-state list finds exact
// witnesses and its misses are answered as maybe, the sweep line reaches
// what the plain list reaches.
#include "checker_fixture.h"
#include "search_fixture.h"

#include "explore/bit_state.h"
#include "explore/storage_state_set.h"
#include "explore/sweep_line_list.h"
#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
    // Sets the factory's options and system, asks it for a list, and identifies the result by
    // dynamic casts; the later tests run whole searches through such lists. The factory takes its
    // input from shared settings rather than arguments, so a model has to be compiled and the
    // options set before a list is made. Whole searches are compared through a recording sink that
    // notes the discrete part of each stored state, once in storing order and once as a set.
    // Verdicts are compared with those of a plain list, a list without measures or a freshly built
    // search.
    const char* const plain = "clock x; int[0,3] i;\nprocess P() { state A, B; init A; trans A -> B {}; }\nsystem P;\n";
    // The progress clause gives the factory a measure to sweep by. The single edge sets i to 1, so
    // i takes the values 0 and 1 although its range goes up to 3.
    const char* const measured =
        "int[0,3] i;\n"
        "process P() { state A, B; init A; trans A -> B { assign i = 1; }; }\nsystem P;\nprogress { i; }\n";

    // Catches Bug and its subclasses; another exception type escapes and fails the calling test
    // instead of being compared as text.
    std::string bugOf(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const Bug& e)
        {
            return e.what();
        }
        return "";
    }

    // A null list fails each cast and comes back as "?", so a factory that returned nothing shows
    // up as a mismatch, not a crash.
    std::string listClass(PassedWaitingList* list)
    {
        if (dynamic_cast<BitStateHashingPassedWaitingList*>(list) != nullptr) return "bit-state";
        if (dynamic_cast<SharedSweepLinePassedWaitingList*>(list) != nullptr) return "sweep-line";
        if (dynamic_cast<SimplePassedWaitingList*>(list) != nullptr) return "simple";
        return "?";
    }

    // Each list class is cast to separately to reach its own getStateSet. The result is borrowed:
    // callers read it while the list is alive and do not delete it.
    StateSet<void const*>* stateSetOf(PassedWaitingList* list)
    {
        if (auto* b = dynamic_cast<BitStateHashingPassedWaitingList*>(list)) return b->getStateSet();
        if (auto* w = dynamic_cast<SharedSweepLinePassedWaitingList*>(list)) return w->getStateSet();
        if (auto* s = dynamic_cast<SimplePassedWaitingList*>(list)) return s->getStateSet();
        return nullptr;
    }

    // "shared" is the fallback for a non-null set that is neither hull nor storage, not the result
    // of a cast of its own. The bit-state rows of the table below land here.
    std::string setKind(StateSet<void const*>* set)
    {
        if (dynamic_cast<ConvexHullStateSet*>(set) != nullptr) return "hull";
        if (dynamic_cast<StorageStateSet*>(set) != nullptr) return "storage";
        return set == nullptr ? "none" : "shared";
    }

    /** Records the discrete part of every state offered, in order, and never stops the search. */
    struct PartRecorder : public pipeline::Sink<SymbolicState>
    {
        bool tryPut(SymbolicState* state) override
        {
            // The layout is one local location index per process, then the integer variables. For
            // P0.A, P1.B and r = {3, 2} it is 0, 1, 3, 2. Clocks are left out, so states that
            // differ only in their zone give equal parts.
            std::vector<int32_t> part;
            for (uint32_t p = 0; p < state->processCount; ++p)
            {
                part.push_back(state->locations[p]->localIndex);
            }
            for (int32_t k = 0; k < state->integers.count; ++k)
            {
                part.push_back(state->integers.values[k]);
            }
            // The part holds copied numbers and no pointer into the state, so it stays valid
            // whatever later happens to the state.
            parts.push_back(part);
            return true;
        }

        std::vector<std::vector<int32_t>> parts;
    };

    /** Every newly stored state of a whole search, in the order of storing. */
    std::vector<std::vector<int32_t>> storingOrder(vtest::Search& s)
    {
        PartRecorder recorder;
        // The property true holds in each state, so none is filtered out before the recorder, and
        // the search runs until nothing is waiting.
        s.run(s.searchExpression("E<> true"), &recorder);
        return recorder.parts;
    }

    // Drops order and repeats, so searches that store one discrete state under several zones, or
    // in another order, still compare equal.
    std::set<std::vector<int32_t>> asSet(const std::vector<std::vector<int32_t>>& parts)
    {
        return std::set<std::vector<int32_t>>(parts.begin(), parts.end());
    }

    /** Two processes taking turns at R rounds each, a clock per process. */
    std::string roundModel(const std::string& counters, const std::string& guard, const std::string& bump,
                           const std::string& progress)
    {
        // The counters follow R because their ranges use it. The invariant keeps x at 2 or less in
        // A, while B has none and lets x grow. With "r < R" the two processes share three rounds
        // in total; with "r[id] < R" each process has three of its own.
        return "const int R = 3;\n" + counters +
               "process P(const int[0,1] id) {\n"
               "  clock x;\n"
               "  state A { x <= 2 }, B;\n"
               "  init A;\n"
               "  trans A -> B { guard x >= 1; assign x = 0; },\n"
               "        B -> A { guard " + guard + "; assign x = 0, " + bump + "; };\n"
               "}\n"
               "P0 = P(0); P1 = P(1);\nsystem P0, P1;\n" + progress;
    }
}

// Each row sets a representation, an order and whether the model has measures, then names the
// expected list, state set and reduce flag, or the message of the Bug. The rows 0x11 and 0x12
// expect the same choice as 1 and 2, so the added 0x10 must not change which list is made.
TEST(ListFactoryChoice, ListClassSetAndReduce)
{
    struct
    {
        int32_t representation;
        int32_t order;
        bool measures;
        const char* list;  // "" for a Bug
        const char* set;
        bool reduce;
        const char* bug;
    } cases[] = {
        {2, 3, false, "bit-state", "shared", false, ""},
        {2, 0, false, "bit-state", "shared", false, ""},
        {2, 1, true, "bit-state", "shared", false, ""},  // bit-state hashing before the sweep line
        {0x12, 4, false, "bit-state", "shared", false, ""},
        {1, 0, true, "sweep-line", "storage", true, ""},
        {0, 1, true, "sweep-line", "storage", false, ""},
        {3, 3, true, "sweep-line", "hull", false, ""},
        {0x11, 2, true, "sweep-line", "storage", true, ""},
        {1, 0, false, "simple", "storage", true, ""},
        {2, 5, false, "", "", false, "Order not supported"},
        {2, -1, true, "", "", false, "Order not supported"},
        {1, 5, true, "", "", false, "Order not supported"},
        {4, 0, true, "", "", false, "Representation not supported"},
        {-2, 0, true, "", "", false, "Representation not supported"},
    };
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.representation) + "/" + std::to_string(c.order) +
                                 (c.measures ? " with measures" : "");
        // Built before the options are set, so that the row's values are the last ones the factory
        // sees. The list below is declared later and is therefore destroyed before the search
        // whose model it was made for.
        vtest::Search s(c.measures ? measured : plain);
        FactoryOptions o = vtest::defaultOptions();
        o.representation = c.representation;
        o.order = c.order;
        setFactoryOptions(o);
        if (*c.bug != 0)
        {
            // The delete matters when no Bug is thrown: the list is then freed and the comparison
            // fails on the message instead of leaking.
            EXPECT_EQ(c.bug, bugOf([] { delete makePassedWaitingList(); })) << name;
            continue;
        }
        std::unique_ptr<PassedWaitingList> list(makePassedWaitingList());
        // With the sweep line disabled, its rows expect the simple list, but their set and reduce
        // columns stay as they are: 3/3 with measures must still get a hull set.
        const std::string expected = !sweepLineDisabled() || std::string(c.list) != "sweep-line" ? c.list : "simple";
        EXPECT_EQ(expected, listClass(list.get())) << name;
        StateSet<void const*>* set = stateSetOf(list.get());
        EXPECT_EQ(c.set, setKind(set)) << name;
        // Reduce is read from storage sets. For the bit-state rows this cast fails, so the false
        // in their reduce column is never compared.
        if (auto* storage = dynamic_cast<StorageStateSet*>(set))
        {
            EXPECT_EQ(c.reduce, storage->getReduce()) << name;
        }
    }

    // Without a compiled system there are no measures to sweep by.
    vtest::Search s(measured);
    // The model just compiled has a measure, so the simple list expected below can come only from
    // the system having been taken away.
    setFactorySystem(nullptr);
    setFactoryOptions(vtest::defaultOptions());
    std::unique_ptr<PassedWaitingList> list(makePassedWaitingList());
    EXPECT_EQ("simple", listClass(list.get()));

    // The factory for plain passed lists must also choose bit-state hashing, with and without
    // 0x10.
    for (int32_t representation : {2, 0x12})
    {
        FactoryOptions o = vtest::defaultOptions();
        o.representation = representation;
        setFactoryOptions(o);
        std::unique_ptr<PassedList> passed(makePassedList());
        EXPECT_NE(nullptr, dynamic_cast<BitStatePassedList*>(passed.get())) << representation;
    }
}

// Named for the CTest entry that runs these tests with the flag set.
TEST(EnvironmentFlags, SweepLineFollowsTheFlag)
{
    // The expectation comes from the environment and not from sweepLineDisabled(), so the test
    // does not check that function against itself. Presence alone counts, whatever the value.
    const bool flagged = std::getenv("TALVOR_EXPECT_FLAGS") != nullptr;
    vtest::Search s(measured);
    std::unique_ptr<PassedWaitingList> list(makePassedWaitingList());
    EXPECT_EQ(flagged ? "simple" : "sweep-line", listClass(list.get()));
    // The pipeline's own list is checked beside the one made directly, since the searches below
    // run through the pipeline.
    EXPECT_EQ(flagged ? "simple" : "sweep-line", listClass(s.pipeline->getPassedWaitingList()));
    // The value 2 is within the declared range but is never assigned, so this search has to
    // exhaust the model under either list.
    EXPECT_FALSE(s.check("E<> i == 2").found);
    EXPECT_TRUE(s.check("E<> P.B && i == 1").found);
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(ListFactoryChoice, WaitingOrderOfEveryList)
{
    // Two branches of two steps: breadth first stores both first steps
    // before either second one, depth first follows the last branch down.
    // A measure that never changes keeps the sweep line in one frontier.
    const std::string branches =
        "int[0,1] d;\n"
        "process P() { state A, B1, B2, C1, C2; init A;\n"
        "  trans A -> B1 {}, A -> C1 {}, B1 -> B2 {}, C1 -> C2 {}; }\nsystem P;\n";
    const std::string swept = branches + "progress { d; }\n";
    // Indexed by the order value itself, so the loop below must stay with 0 and 1 unless this
    // array grows.
    std::vector<std::vector<int32_t>> reference[2];
    for (int32_t order : {0, 1})
    {
        FactoryOptions o = vtest::defaultOptions();
        o.order = order;
        vtest::Search simple(branches, o);
        reference[order] = storingOrder(simple);

        vtest::Search sweep(swept, o);
        EXPECT_EQ(reference[order], storingOrder(sweep)) << "sweep line, order " << order;
        EXPECT_TRUE(sweep.allStatesReturned());

        // Set after the two searches above were built, so it affects just the bit-state one.
        o.representation = 2;
        vtest::Search bits(branches, o);
        EXPECT_EQ(reference[order], storingOrder(bits)) << "bit-state, order " << order;
        EXPECT_TRUE(bits.allStatesReturned());
    }
    // One state per location, since d stays 0.
    EXPECT_EQ(5u, reference[0].size());
    // Guards the comparisons above: if both orders stored alike, a list that ignored the order
    // option would pass them.
    EXPECT_NE(reference[0], reference[1]);
    EXPECT_EQ(asSet(reference[0]), asSet(reference[1]));
}

TEST(BitStateSearch, HashSizeFromTheOptionsAndExactWitnesses)
{
    const std::string rounds = roundModel("int[0,R] r[2];\n", "r[id] < R", "r[id] = r[id] + 1", "");
    for (int32_t order : {0, 1, 2})
    {
        FactoryOptions o = vtest::defaultOptions();
        o.representation = 2;
        o.order = order;
        o.hashSize = 12;
        vtest::Search s(rounds, o);
        auto* list = dynamic_cast<BitStateHashingPassedWaitingList*>(s.pipeline->getPassedWaitingList());
        ASSERT_NE(nullptr, list);
        // The option is an exponent: 12 means 2^12 = 4096 bits, which is the 512 = 2^9 bytes
        // expected of the table below.
        EXPECT_EQ(12u, list->getHashBits());

        // P0 has finished its three rounds and P1 two, with its third begun. The witness must show
        // exactly that: locations 0 and 1, values 3 and 2.
        vtest::Answer a = s.check("E<> r[0] == 3 && r[1] == 2 && P0.A && P1.B");
        EXPECT_TRUE(a.found) << order;
        EXPECT_EQ(std::vector<int32_t>({0, 1}), a.witnessLocations) << order;
        EXPECT_EQ(std::vector<int32_t>({3, 2}), a.witnessValues) << order;
        EXPECT_EQ(uint64_t(1) << 9, list->getTable().bytes());
        EXPECT_TRUE(s.allStatesReturned());
    }

    FactoryOptions o = vtest::defaultOptions();
    o.representation = 2;
    vtest::Search s(rounds, o);
    // The invariant of A rules this state out, so skipped states cannot change the answer. At this
    // level a miss is a plain false; turning it into maybe is seen through the checker in the next
    // test.
    EXPECT_FALSE(s.check("E<> P0.A && P0.x > 2").found);
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(BitStateSearch, MissesAreMaybe)
{
    // 16 rounds per process: far more discrete states than a 32-bit table
    // holds, so the smallest table skips states and cannot tell "not found".
    const std::string rounds = "const int R = 16;\nint[0,R] r[2];\n"
                               "process P(const int[0,1] id) { state A, B; init A;\n"
                               "  trans A -> B {}, B -> A { guard r[id] < R; assign r[id] = r[id] + 1; }; }\n"
                               "P0 = P(0); P1 = P(1);\nsystem P0, P1;\n";
    // A witness found is a real state, so "E<>" satisfied and "A[]" not satisfied keep their exact
    // status. The other two verdicts rest on having seen everything, which hashing cannot promise,
    // so they become maybe.
    struct
    {
        const char* property;
        int32_t exact;     // status with the plain list
        int32_t bitState;  // status under bit-state hashing with a large table
    } cases[] = {
        {"E<> r[0] == 16 && r[1] == 16 && P0.B && P1.B", JOB_SATISFIED, JOB_SATISFIED},
        {"E<> r[0] == 16 && P0.A && r[1] == 3", JOB_SATISFIED, JOB_SATISFIED},
        {"E<> r[0] > 16", JOB_NOT_SATISFIED, JOB_MAYBE_SATISFIED},
        {"A[] r[0] <= 16", JOB_SATISFIED, JOB_MAYBE_SATISFIED},
        {"A[] r[0] < 16", JOB_NOT_SATISFIED, JOB_NOT_SATISFIED},
    };
    for (const auto& c : cases)
    {
        ctest::Checker exact(rounds);
        EXPECT_EQ(c.exact, exact.check(c.property)->status()) << c.property;

        ctest::Options o;
        o.representation = 2;
        // 2^24 bits for 1156 discrete states leave collisions unlikely enough for both witnesses
        // and the counterexample to be expected.
        o.hashSize = 24;
        ctest::Checker large(rounds, o);
        EXPECT_EQ(c.bitState, large.check(c.property)->status()) << c.property;
        EXPECT_TRUE(large.allStatesReturned());

        // A tiny table may miss a witness: that answer is maybe, never the opposite verdict.
        o.hashSize = 5;
        ctest::Checker tiny(rounds, o);
        const int32_t status = tiny.check(c.property)->status();
        // For "A[] r[0] < 16" this admits not satisfied when a violating state is met and maybe
        // when it is skipped, but not satisfied.
        EXPECT_TRUE(status == c.bitState || status == JOB_MAYBE_SATISFIED) << c.property << " " << status;
        EXPECT_TRUE(tiny.allStatesReturned());
    }

    // The small table does skip states here, so the maybe is earned.
    FactoryOptions o = vtest::defaultOptions();
    o.representation = 2;
    o.hashSize = 5;
    vtest::Search s(rounds, o);
    const std::set<std::vector<int32_t>> reached = asSet(storingOrder(s));
    // Two locations for each process and counters from 0 to 16 give 4 * 17 * 17 = 1156 reachable
    // discrete states; storing fewer proves that some were skipped.
    EXPECT_LT(reached.size(), size_t(4 * 17 * 17));
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(SweepLineSearch, SameAnswersAndPartsAsWithoutMeasures)
{
    // The measures differ in how they move as r rises: r itself grows, "r > 1 : r" has a guard,
    // and r % 2 runs 0, 1, 0, 1 and so falls back when r goes from 1 to 2.
    struct Model
    {
        const char* name;
        std::string counters, guard, bump, progress;
    } models[] = {
        {"round counter", "int[0,R] r = 0;\n", "r < R", "r = r + 1", "progress { r; }\n"},
        {"guarded", "int[0,R] r = 0;\n", "r < R", "r = r + 1", "progress { r > 1 : r; }\n"},
        {"regression", "int[0,R] r = 0;\n", "r < R", "r = r + 1", "progress { r % 2; }\n"},
        {"two measures", "int[0,R] r[2];\n", "r[id] < R", "r[id] = r[id] + 1", "progress { r[0]; r[1]; }\n"},
    };
    const char* const properties[] = {
        "E<> P0.B && P1.B",
        "E<> P0.A && P1.B && P1.x > 2",
        "E<> P0.x > 2",
        "E<> P1.x > 2 && P1.A",
        "A[] P0.x <= 2 || P0.B",
        "A[] not (P0.A && P1.A)",
    };
    for (const Model& m : models)
    {
        const std::string base = roundModel(m.counters, m.guard, m.bump, "");
        const std::string swept = roundModel(m.counters, m.guard, m.bump, m.progress);
        // Representation 2 is left out because bit-state hashing takes precedence over the sweep
        // line, so measures would make no difference to the list.
        for (int32_t representation : {0, 1})
        {
            for (int32_t order : {0, 1, 2})
            {
                FactoryOptions o = vtest::defaultOptions();
                o.representation = representation;
                o.order = order;
                const std::string where = std::string(m.name) + " representation " +
                                          std::to_string(representation) + " order " + std::to_string(order);
                vtest::Search without(base, o);
                vtest::Search with(swept, o);
                // Stops the test at once, because with the wrong list the comparisons below would
                // not exercise the sweep line.
                ASSERT_EQ(sweepLineDisabled() ? "simple" : "sweep-line",
                          listClass(with.pipeline->getPassedWaitingList()));
                const std::set<std::vector<int32_t>> expected = asSet(storingOrder(without));
                // Checks the reference itself: what the recorder saw must match what the plain
                // list still holds after the search.
                EXPECT_EQ(expected, without.storedParts()) << where;
                EXPECT_EQ(expected, asSet(storingOrder(with))) << where;
                EXPECT_TRUE(with.allStatesReturned()) << where;
                for (const char* property : properties)
                {
                    // A fresh search each: the sweep line keeps no states to check again.
                    vtest::Search a(base, o);
                    vtest::Search b(swept, o);
                    EXPECT_EQ(a.check(property).found, b.check(property).found) << where << ": " << property;
                    EXPECT_TRUE(b.allStatesReturned()) << where << ": " << property;
                }
            }
        }
    }
}

TEST(SweepLineSearch, ReusedSearchesAnswerAsFreshOnes)
{
    // Lists that cannot hand out their states again start each search
    // empty; otherwise states an earlier search stored (and, under the
    // sweep line, persistent regressions) would hide the next property's
    // witnesses.
    const char* const progress[] = {"progress { r; }\n", "progress { r % 2; }\n", "progress { 2 - r; }\n"};
    // The order matters for the reused search: looking for r == 3 first stores states with smaller
    // r that later properties need as witnesses. The last property is refuted by r == 3, the very
    // value the first one looked for.
    const char* const properties[] = {
        "E<> r == 3", "E<> r == 1 && P0.B && P1.B", "E<> r == 0 && P0.B", "E<> r == 2 && P1.B", "E<> r == 3 && P0.x > 2",
        "A[] r < 3",
    };
    for (const char* measure : progress)
    {
        const std::string model = roundModel("int[0,R] r = 0;\n", "r < R", "r = r + 1", measure);
        // With measures present, 1 gives the sweep line (unless disabled) and 2 the bit-state
        // list, the two kinds that must start empty.
        for (int32_t representation : {1, 2})
        {
            for (int32_t order : {0, 1})
            {
                const std::string where = std::string(measure) + "representation " + std::to_string(representation) +
                                          " order " + std::to_string(order);
                FactoryOptions o = vtest::defaultOptions();
                o.representation = representation;
                o.order = order;
                vtest::Search reused(model, o);
                // The checker takes its own options type, so the same two values are set again to
                // keep both levels on the same kind of list.
                ctest::Options words;
                words.representation = representation;
                words.order = order;
                ctest::Checker checker(model, words);
                for (const char* property : properties)
                {
                    // Built anew for each property, so nothing stored earlier can influence the
                    // expected answer.
                    vtest::Search fresh(model, o);
                    const bool expected = fresh.check(property).found;
                    EXPECT_EQ(expected, reused.check(property).found) << where << ": " << property;
                    ctest::Checker once(model, words);
                    // Compares the full status, so a change between satisfied and maybe is noticed
                    // too, which a found flag could not show.
                    EXPECT_EQ(once.check(property)->status(), checker.check(property)->status())
                        << where << ": " << property;
                }
                // Asked after the whole run of properties, so states kept back by any of the
                // repeated searches are noticed here.
                EXPECT_TRUE(reused.allStatesReturned()) << where;
                EXPECT_TRUE(checker.allStatesReturned()) << where;
            }
        }
    }
}
