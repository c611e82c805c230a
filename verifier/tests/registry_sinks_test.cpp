// The filter registry's edits and the search sinks: what each name yields,
// which witness a sink keeps and what it sends to its target.
#include "verifier/filter_configuration.h"
#include "verifier/sinks.h"

#include "explore/delay_filter.h"
#include "explore/extrapolation_filter.h"
#include "explore/priority_filter.h"
#include "explore/sorting_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "pipeline/properties.h"
#include "search_fixture.h"
#include "verifier/reachability.h"
#include "verifier/trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    /** The class name of what the registry yields for a name, "" for none. */
    std::string yields(const FilterConfiguration& r, const char* name)
    {
        // The test owns what create returns, so the pointer goes straight into a unique_ptr and
        // each probe frees its filter.
        std::unique_ptr<pipeline::Connectable> c(r.create(name));
        // Because Connectable is polymorphic, typeid of the dereferenced pointer gives the dynamic
        // class. On a null pointer it would throw std::bad_typeid, so null is sorted out first and
        // becomes the empty string.
        return c ? typeid(*c).name() : "";
    }

    template <class T>
    std::string nameOf()
    {
        // This is the same spelling of the name as in yields, so comparisons don't depend on how a
        // compiler writes class names.
        return typeid(T).name();
    }
}

// All edits go to one registry and build on each other until reset, so moving a block changes what
// the later ones may expect.
TEST(FilterConfiguration, DefaultRegistryAndEdits)
{
    FilterConfiguration r;
    // An empty expected string means that create gives null. Two of the extrapolation names share
    // a class by default, so this table can't tell those two entries apart.
    struct
    {
        const char* name;
        std::string expected;
    } defaults[] = {
        {"extrapolation-filter", nameOf<ExtrapolationFilter>()},
        {"difference-extrapolation-filter", nameOf<ExtrapolationFilter>()},
        {"local-extrapolation-filter", nameOf<LocalExtrapolationFilter>()},
        {"lu-local-extrapolation-filter", nameOf<LULocalExtrapolationFilter>()},
        {"delay-filter", nameOf<DelayFilter>()},
        {"successor-filter", nameOf<SuccessorFilter>()},
        {"transition-filter", nameOf<TransitionFilter>()},
        {"tracestore-filter", nameOf<TraceStoreFilter>()},
        {"copy-filter", nameOf<LazyCopyFilter>()},
        {"priority-filter", nameOf<PriorityFilter>()},
        {"query-filter", nameOf<QueryFilter>()},
        {"sorting-filter", ""},
        {"symmetry-filter", ""},
        {"progress-filter", ""},
        {"expansion-filter", ""},
        {"no-such-filter", ""},
    };
    for (const auto& d : defaults)
    {
        // A name built at run time finds the entry by content.
        EXPECT_EQ(d.expected, yields(r, std::string(d.name).c_str())) << d.name;
    }

    r.remove("extrapolation-filter");
    EXPECT_EQ("", yields(r, "extrapolation-filter"));
    EXPECT_EQ(nameOf<LocalExtrapolationFilter>(), yields(r, "local-extrapolation-filter"));
    r.remove("extrapolation-filter");  // absent: nothing happens
    // The name was just removed, so alias has to make a new entry here and not only overwrite an
    // existing one.
    r.alias("extrapolation-filter", "lu-local-extrapolation-filter");
    EXPECT_EQ(nameOf<LULocalExtrapolationFilter>(), yields(r, "extrapolation-filter"));

    // The order matters: copy-filter takes over the priority entry first, and only then is
    // priority-filter itself replaced. A linked alias would now yield LazyCopyFilter for both
    // names.
    r.alias("copy-filter", "priority-filter");
    EXPECT_EQ(nameOf<PriorityFilter>(), yields(r, "copy-filter"));
    r.set("priority-filter", &vtest::make<LazyCopyFilter>);
    EXPECT_EQ(nameOf<PriorityFilter>(), yields(r, "copy-filter")) << "an alias copies, it does not link";
    EXPECT_EQ(nameOf<LazyCopyFilter>(), yields(r, "priority-filter"));

    // An entry can exist and still make nothing. After this call contains answers true for both
    // names, while create goes on giving null for them.
    r.alias("sorting-filter", "symmetry-filter");  // absent target
    EXPECT_TRUE(r.contains("sorting-filter"));
    EXPECT_TRUE(r.contains("symmetry-filter"));
    EXPECT_EQ("", yields(r, "sorting-filter"));
    EXPECT_EQ("", yields(r, "symmetry-filter"));

    // Setting a maker on such an empty entry brings it to life.
    r.set("sorting-filter", &vtest::make<RandomSortingFilter>);
    EXPECT_EQ(nameOf<RandomSortingFilter>(), yields(r, "sorting-filter"));

    // Reset has to undo all three kinds of edit: the added sorting entry goes, the aliased
    // extrapolation entry and the replaced copy entry get their first classes back.
    r.reset();
    EXPECT_FALSE(r.contains("sorting-filter"));
    EXPECT_EQ(nameOf<ExtrapolationFilter>(), yields(r, "extrapolation-filter"));
    EXPECT_EQ(nameOf<LazyCopyFilter>(), yields(r, "copy-filter"));
}

namespace
{
    /** Records the keys it receives and the bound of each "verifier:MINCOST". */
    class Target : public pipeline::Connectable
    {
    public:
        // Keys are told apart by address, not by content. The key also fixes the type behind
        // value: int32_t for MINCOST and bool for STOP, so a cast under the wrong key would
        // misread memory.
        void setProperty(const int* key, const void* value) override
        {
            keys.push_back(key);
            if (key == verifier::MINCOST)
            {
                // The number is copied during the call, so the record doesn't depend on how long
                // the sender keeps its value.
                bounds.push_back(*static_cast<const int32_t*>(value));
            }
            if (key == verifier::STOP)
            {
                EXPECT_TRUE(*static_cast<const bool*>(value));
            }
        }
        std::vector<const int*> keys;
        std::vector<int32_t> bounds;
    };

    // The cost is the variable i itself, so one number describes both the state offered and its
    // expected cost.
    int32_t costOfValue(const SymbolicState* s) { return s->integers.values[0]; }

    const char* const tiny = "int[0,10] i;\nprocess P() { state A; init A; }\nsystem P;\n";

    /** A state of the tiny model with i = value. */
    SymbolicState* stateWith(vtest::Search& s, int32_t value)
    {
        // The caller gets a state it must give back, either through a StateGuard or by passing it
        // to a sink that releases it. Otherwise allStatesReturned fails at the end of the test.
        SymbolicState* state = s.system->getInitialState();
        state->integers.values[0] = value;
        return state;
    }
}

TEST(Sinks, StopSinkKeepsTheLast)
{
    vtest::Search s(tiny);
    Target target;
    {
        // The inner scope destroys the sink before the states are counted, since the sink still
        // holds its last state until then.
        StopSink sink(&target, &costOfValue);
        EXPECT_EQ(nullptr, sink.state);
        for (int32_t v : {4, 6})
        {
            // The guard gives up the test's hold at the end of each round, yet sink.state is read
            // after the loop. The sink therefore needs a hold of its own.
            StateGuard offered(stateWith(s, v));
            EXPECT_TRUE(sink.tryPut(offered.get()));
        }
        ASSERT_NE(nullptr, sink.state);
        EXPECT_EQ(6, sink.state->integers.values[0]);
        // With 4 offered before 6, the dearer state wins: the cost is recorded but plays no part
        // in the choice.
        EXPECT_EQ(6, sink.cost);
        EXPECT_EQ((std::vector<const int*>{verifier::STOP, verifier::STOP}), target.keys);
    }
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(Sinks, MinCostSinkKeepsTheCheapest)
{
    vtest::Search s(tiny);
    Target target;
    {
        MinCostSink never(&target, &costOfValue);
        EXPECT_EQ(nullptr, never.state);
        EXPECT_EQ(1073741823, never.min);
    }
    // One entry, read after the sink is gone: the starting bound is sent without any state, and
    // destruction sends no second one.
    EXPECT_EQ((std::vector<int32_t>{1073741823}), target.bounds);
    // A fresh Target at the same address empties both records, so the next sink's messages are
    // checked alone.
    target = Target();
    {
        MinCostSink sink(&target, &costOfValue);
        // 7 improves on the starting bound, 9 doesn't and sends nothing, 3 improves again. That
        // gives the bounds 1073741823, 7, 3, and tryPut answers true even for the rejected 9.
        for (int32_t v : {7, 9, 3})
        {
            StateGuard offered(stateWith(s, v));
            EXPECT_TRUE(sink.tryPut(offered.get()));
        }
        ASSERT_NE(nullptr, sink.state);
        EXPECT_EQ(3, sink.state->integers.values[0]);
        EXPECT_EQ(3, sink.min);
        EXPECT_EQ((std::vector<int32_t>{1073741823, 7, 3}), target.bounds);
        for (const int* key : target.keys)
        {
            EXPECT_NE(verifier::STOP, key) << "the search goes on";
        }
    }
    target = Target();
    {
        MaxCostSink sink(&target, &costOfValue);
        // The largest value stands in the middle, so a sink keeping the first or the last state
        // would fail. Unlike the minimum sink, this one sends its target nothing.
        for (int32_t v : {7, 9, 3})
        {
            StateGuard offered(stateWith(s, v));
            EXPECT_TRUE(sink.tryPut(offered.get()));
        }
        ASSERT_NE(nullptr, sink.state);
        EXPECT_EQ(9, sink.state->integers.values[0]);
        EXPECT_EQ(9, sink.max);
        EXPECT_TRUE(target.keys.empty());
    }
    EXPECT_TRUE(s.allStatesReturned());
}

TEST(Sinks, TraceStopSinkKeepsTheLast)
{
    Target target;
    TraceStopSink sink(&target);
    EXPECT_FALSE(sink.found);
    EXPECT_EQ(-1, sink.first);
    EXPECT_EQ(-1, sink.second);
    EXPECT_TRUE(target.keys.empty());

    // A loop closed by state 8, then 8 found deadlocked: the deadlock is kept.
    WitnessPair loop(3, 8), dead(8, 8);
    EXPECT_TRUE(sink.tryPut(&loop));
    EXPECT_TRUE(sink.found);
    EXPECT_EQ(3, sink.first);
    EXPECT_EQ(8, sink.second);
    EXPECT_TRUE(sink.tryPut(&dead));
    EXPECT_TRUE(sink.found);
    EXPECT_EQ(8, sink.first);
    EXPECT_EQ(8, sink.second);
    // Identifiers without a trace store (-1) replace known ones as well.
    WitnessPair untraced(-1, -1);
    EXPECT_TRUE(sink.tryPut(&untraced));
    // The flag is needed beside the identifiers: -1 and -1 are also the values before any pair has
    // arrived.
    EXPECT_TRUE(sink.found);
    EXPECT_EQ(-1, sink.first);
    EXPECT_EQ(-1, sink.second);
    EXPECT_EQ((std::vector<const int*>{verifier::STOP, verifier::STOP, verifier::STOP}), target.keys);

    // A null target is allowed: the pair is still recorded, there is just nobody to stop.
    TraceStopSink detached(nullptr);
    EXPECT_TRUE(detached.tryPut(&loop));
    EXPECT_TRUE(detached.found);
}

namespace
{
    // Only progress does anything here; the other overrides just make the class concrete.
    class CountingJob : public AbstractJob
    {
    public:
        void setTraces(const TracePtr&, const TracePtr&) override {}
        void setStatus(int32_t) override {}
        int32_t getPropertyKind() override { return 1; }
        VOSK::expression_t getProperty() override { return VOSK::expression_t(); }
        StatisticsCollector* getStatisticsCollector() override { return nullptr; }
        void progress() override { ++calls; }
        void fail(const std::string&) override {}
        int calls = 0;
    };

    class Release : public pipeline::Sink<SymbolicState>
    {
    public:
        bool tryPut(SymbolicState* state) override
        {
            // The state goes back to its pool before the answer is given, so a refusal doesn't
            // leak it either.
            state->releaseState();
            return answer;
        }
        bool answer = true;
    };
}

TEST(Sinks, JobProgressAndCollectedSuccessors)
{
    vtest::Search s(tiny);
    CountingJob job;
    // The job lives on the stack. The test's own reference keeps the count above zero when others
    // drop theirs, so that nothing tries to delete it.
    job.incRef();
    JobProgressFilter<SymbolicState> progress;
    Release out;
    progress.setSink(&out);
    EXPECT_TRUE(progress.tryPut(stateWith(s, 1))) << "without a job states only pass";
    progress.setProperty(verifier::JOB, &job);
    progress.setProperty(verifier::STOP, nullptr);  // ignored
    out.answer = false;
    // The sink's refusal comes back through the filter, and the state still counts as progress:
    // calls goes from 0 to 1.
    EXPECT_FALSE(progress.tryPut(stateWith(s, 1)));
    EXPECT_EQ(1, job.calls);
    // A null job detaches the counter, so the next state passes on but calls stays at 1.
    progress.setProperty(verifier::JOB, nullptr);
    EXPECT_FALSE(progress.tryPut(stateWith(s, 1)));
    EXPECT_EQ(1, job.calls);

    // The collector keeps interned arrays, not the producer's buffer.
    std::vector<CollectSuccessorSink::Pair> list;
    CollectSuccessorSink collect(&list);
    // The first entry is a made-up address that is only compared, never followed. The array
    // carries no length, so the null marks its end.
    std::vector<Edge*> fake = {reinterpret_cast<Edge*>(uintptr_t(64)), nullptr};
    CollectSuccessorSink::Pair pair(stateWith(s, 2), ConstEdgeArray(fake.data()));
    EXPECT_TRUE(collect.tryPut(&pair));
    ASSERT_EQ(1u, list.size());
    EXPECT_NE(fake.data(), list[0].second.getEdges());
    // Interning equal content again must give the same address, which is what allows such arrays
    // to be compared by pointer.
    EXPECT_EQ(internEdgeArray(ConstEdgeArray(fake.data())).getEdges(), list[0].second.getEdges());
    // The list holds plain pointers, so the collected state has to be released by hand before the
    // count.
    list[0].first->releaseState();
    EXPECT_TRUE(s.allStatesReturned());
}
