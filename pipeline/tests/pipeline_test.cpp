#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
    // Shared record of what the components of one test saw, in order.
    std::vector<std::string> journal;

    // A sink that logs every call and answers as told.
    struct Recorder : pipeline::Sink<int>
    {
        Recorder(std::string name, bool answer = true) : name(std::move(name)), answer(answer) {}
        ~Recorder() override { journal.push_back("delete " + name); }

        bool tryPut(int* item) override
        {
            journal.push_back(name + " " + std::to_string(*item));
            return answer;
        }
        void prepare() override { journal.push_back("prepare " + name); }
        void unprepare() override { journal.push_back("unprepare " + name); }
        void setProperty(const int* key, const void* value) override
        {
            if (key == verifier::SILENT)
            {
                silent = *static_cast<const bool*>(value);
            }
            journal.push_back("property " + name);
        }

        std::string name;
        bool answer;
        bool silent = false;
    };

    // A filter that doubles the item and passes it on.
    struct Doubler : pipeline::AbstractFilter<int, int>
    {
        bool tryPut(int* item) override
        {
            int doubled = 2 * *item;
            return sink->tryPut(&doubled);
        }
    };

    struct PipelineTest : ::testing::Test
    {
        void SetUp() override { journal.clear(); }
    };

    typedef std::vector<std::string> Log;
}

TEST_F(PipelineTest, WhileStopsAtTheFirstRefusal)
{
    Recorder a("A"), b("B", false), c("C");
    pipeline::While<int> fanOut;
    fanOut.setSink(&a);
    fanOut.setSink(&b);
    fanOut.setSink(&c);
    int item = 7;
    EXPECT_FALSE(fanOut.tryPut(&item));
    EXPECT_EQ(journal, (Log{"A 7", "B 7"}));

    pipeline::While<int> none;
    EXPECT_TRUE(none.tryPut(&item));

    journal.clear();
    b.answer = true;
    EXPECT_TRUE(fanOut.tryPut(&item));
    EXPECT_EQ(journal, (Log{"A 7", "B 7", "C 7"}));
}

TEST_F(PipelineTest, AbstractFilterForwardsToTheLastSinkSet)
{
    Recorder first("first"), second("second", false);
    Doubler doubler;
    doubler.setSink(&first);
    doubler.setSink(&second);
    int item = 4;
    EXPECT_FALSE(doubler.tryPut(&item));
    EXPECT_EQ(journal, (Log{"second 8"}));
    // As a generator: the same sink slot.
    pipeline::Generator<int>& generator = doubler;
    generator.setSink(&first);
    EXPECT_TRUE(doubler.tryPut(&item));
}

TEST_F(PipelineTest, FunctionToSinkAdapterCallsTheFunction)
{
    struct Predicate
    {
        bool isEven(int* item) { seen.push_back(*item); return *item % 2 == 0; }
        std::vector<int> seen;
    } predicate;
    auto bound = std::bind(&Predicate::isEven, &predicate, std::placeholders::_1);
    pipeline::FunctionToSinkAdapter<decltype(bound), int> adapter(bound);
    int even = 2, odd = 3;
    EXPECT_TRUE(adapter.tryPut(&even));
    EXPECT_FALSE(adapter.tryPut(&odd));
    EXPECT_EQ(predicate.seen, (std::vector<int>{2, 3}));
}

TEST_F(PipelineTest, ObserverVetoesAndRevisesAnswers)
{
    struct Observer : pipeline::ObservableFilter<int>::Observer
    {
        bool notifyBefore(int* item) override { return *item != 0; }
        bool notifyAfter(bool result) override { afterSaw = result; return flip ? !result : result; }
        bool flip = false;
        int afterSaw = -1;
    } observer;

    struct Case { int item; bool sinkAnswer; bool flip; bool result; Log log; int afterSaw; };
    const Case cases[] = {
        {0, true, false, false, {}, -1},          // vetoed: the sink never sees it
        {5, true, false, true, {"S 5"}, 1},
        {5, false, false, false, {"S 5"}, 0},
        {5, false, true, true, {"S 5"}, 0},       // notifyAfter turns false into true
    };
    for (const Case& c : cases)
    {
        journal.clear();
        Recorder sink("S", c.sinkAnswer);
        pipeline::ObservableFilter<int> filter(&observer);
        filter.setSink(&sink);
        observer.flip = c.flip;
        observer.afterSaw = -1;
        int item = c.item;
        EXPECT_EQ(filter.tryPut(&item), c.result) << c.item;
        EXPECT_EQ(journal, c.log);
        EXPECT_EQ(observer.afterSaw, c.afterSaw);
    }

    // The default observer passes everything and keeps the sink's answer.
    pipeline::ObservableFilter<int>::Observer plain;
    Recorder refusing("R", false);
    pipeline::ObservableFilter<int> filter(&plain);
    filter.setSink(&refusing);
    int item = 1;
    EXPECT_FALSE(filter.tryPut(&item));
}

TEST_F(PipelineTest, CollectionBroadcastsAndDeletesLastAddedFirst)
{
    {
        pipeline::ConnectableCollection collection;
        collection.add(new Recorder("A"));
        collection.add(new Recorder("B"));
        collection.add(nullptr);
        collection.add(new Recorder("C"));
        collection.prepare();
        collection.setProperty(verifier::STOP, nullptr);
        collection.unprepare();
    }
    EXPECT_EQ(journal, (Log{"prepare C", "prepare B", "prepare A",
                            "property C", "property B", "property A",
                            "unprepare C", "unprepare B", "unprepare A",
                            "delete C", "delete B", "delete A"}));
}

TEST_F(PipelineTest, KeysAreComparedByIdentityNotText)
{
    Recorder r("R");
    const bool yes = true;
    // A copy of the key's text at another address is another key.
    static const char copy[] = "verifier:SILENT";
    r.setProperty(reinterpret_cast<const int*>(copy), &yes);
    r.setProperty(verifier::STOP, &yes);
    EXPECT_FALSE(r.silent);
    r.setProperty(verifier::SILENT, &yes);
    EXPECT_TRUE(r.silent);

    // The base implementation ignores every key.
    struct Plain : pipeline::Connectable {} plain;
    plain.setProperty(verifier::SILENT, &yes);
}

TEST_F(PipelineTest, KeyTextsAreDistinctAndExact)
{
    struct Key { const int* key; const char* text; };
    const Key keys[] = {
        {verifier::SYSTEM, "verifier:SYSTEM"},
        {verifier::PASSEDLISTFACTORY, "verifier:PASSEDLISTFACTORY"},
        {verifier::PASSEDLIST, "verifier:PASSEDLIST"},
        {verifier::PWLISTFACTORY, "verifier:PWLISTFACTORY"},
        {verifier::PWLIST, "verifier:PWLIST"},
        {verifier::EXPRESSION_INFO, "verifier:EXPRESSION_INFO"},
        {verifier::TRACESTORE, "verifier:TRACESTORE"},
        {verifier::STOP, "verifier:STOP"},
        {verifier::SILENT, "verifier:SILENT"},
        {verifier::REUSE, "verifier:REUSE"},
        {verifier::EXPRESSION, "verifier:EXPRESSION"},
        {verifier::MINCOST, "verifier:MINCOST"},
        {verifier::JOB, "verifier:JOB"},
        {verifier::INFCOST, "verifier:INFCOST"},
        {verifier::SUPCOST, "verifier:SUPCOST"},
        {verifier::PRUNING, "verifier:PRUNING"},
        {verifier::REMAINING, "verifier:REMAINING"},
        {verifier::PRUNE_SATISFYING_STATES, "verifier:PRUNE_SATISFYING_STATES"},
        {verifier::REDUCE, "verifier:REDUCE"},
        {verifier::PASSEDSIZE, "verifier:PASSEDSIZE"},
        {verifier::RANDOMISE, "verifier:RANDOMISE"},
        {verifier::PRIORITYFUNCTION, "verifier:PRIORITYFUNCTION"},
        {verifier::STATISTICS, "verifier:STATISTICS"},
        {verifier::EDGESELECTOR, "verifier:EDGESELECTOR"},
        {verifier::EXTRAPOLATE_LU, "verifier:EXTRAPOLATE_LU"},
        {verifier::REUSE_KEYS, "verifier:REUSE_KEYS"},
        {verifier::SCALARSET_INFO, "verifier:SCALARSET_INFO"},
        {verifier::SPACEOPT, "verifier:SPACEOPT"},
        {base::EXACT_RELATION, "base:EXACT_RELATION"},
        {base::FLAG, "base:FLAG"},
        {base::SIZE, "base:SIZE"},
    };
    for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i)
    {
        EXPECT_STREQ(reinterpret_cast<const char*>(keys[i].key), keys[i].text);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(keys[i].key, keys[j].key) << keys[i].text;
    }
}

namespace
{
    // A compound of two members; only the first is connected in its chain.
    struct Compound : pipeline::CompoundFilter<int, int>
    {
        Compound()
        {
            doubler = new Doubler();
            components.add(doubler);
            components.add(new Recorder("loose"));
        }
        bool tryPut(int* item) override
        {
            doubler->setSink(sink);
            return doubler->tryPut(item);
        }
        Doubler* doubler;
    };
}

namespace
{
    // One configured run of a compound feeding out: a property, prepare, one
    // item, unprepare. Returns the compound's answer for the item.
    bool runOnce(pipeline::CompoundFilter<int, int>& compound, pipeline::Sink<int>& out, int item)
    {
        compound.setSink(&out);
        compound.setProperty(base::FLAG, nullptr);
        compound.prepare();
        const bool answer = compound.tryPut(&item);
        compound.unprepare();
        return answer;
    }
}

TEST_F(PipelineTest, CompoundForwardsToEveryMemberAndOwnsThem)
{
    Recorder out("out");
    {
        Compound compound;
        EXPECT_TRUE(runOnce(compound, out, 3));
        EXPECT_EQ(journal, (Log{"property loose", "prepare loose", "out 6", "unprepare loose"}));
        journal.clear();
    }
    EXPECT_EQ(journal, (Log{"delete loose"}));
}

TEST_F(PipelineTest, BufferIsASinkAndASource)
{
    struct Stack : pipeline::Buffer<int, int>
    {
        bool tryPut(int* item) override { items.push_back(*item); return true; }
        bool tryGet(int* item) override
        {
            if (items.empty()) return false;
            *item = items.back();
            items.pop_back();
            return true;
        }
        int getSize() const override { return int(items.size()); }
        std::vector<int> items;
    } stack;
    int a = 1, b = 2, out = 0;
    pipeline::Sink<int>& sink = stack;
    pipeline::Source<int>& source = stack;
    sink.tryPut(&a);
    sink.tryPut(&b);
    EXPECT_EQ(stack.getSize(), 2);
    // One configuration interface for both sides.
    EXPECT_EQ(static_cast<pipeline::Connectable*>(&sink), static_cast<pipeline::Connectable*>(&source));
    EXPECT_TRUE(source.tryGet(&out));
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(source.tryGet(&out));
    EXPECT_FALSE(source.tryGet(&out));
}

namespace
{
    // A key read by a static initialiser of this file: the keys must already
    // hold their texts' addresses before any dynamic initialisation runs.
    const int* const keyReadAtStartUp = verifier::SYSTEM;

    // A compound of three recording members, none connected to anything.
    struct ThreeMembers : pipeline::CompoundFilter<int, int>
    {
        ThreeMembers()
        {
            components.add(new Recorder("A"));
            components.add(new Recorder("B"));
            components.add(new Recorder("C"));
        }
        bool tryPut(int* item) override { return sink->tryPut(item); }
    };
}

TEST_F(PipelineTest, KeysAreSetBeforeStaticInitialisersRun)
{
    EXPECT_EQ(keyReadAtStartUp, verifier::SYSTEM);
    EXPECT_NE(keyReadAtStartUp, nullptr);
}

// Configuration reaches the members in collection order (last added first)
// every time it is sent, and never the compound's own sink.
TEST_F(PipelineTest, CompoundBroadcastsInCollectionOrderAndNotToItsSink)
{
    Recorder out("out");
    {
        ThreeMembers compound;
        EXPECT_TRUE(runOnce(compound, out, 1));
        // A second run is prepared again: nothing remembers the first.
        compound.prepare();
        compound.unprepare();
    }
    EXPECT_EQ(journal, (Log{"property C", "property B", "property A",
                            "prepare C", "prepare B", "prepare A",
                            "out 1",
                            "unprepare C", "unprepare B", "unprepare A",
                            "prepare C", "prepare B", "prepare A",
                            "unprepare C", "unprepare B", "unprepare A",
                            "delete C", "delete B", "delete A"}));
}

// setSink on a compound records the compound's sink only; a member keeps the
// sink the compound gave it.
TEST_F(PipelineTest, CompoundSetSinkLeavesItsMembersAlone)
{
    struct Inner : pipeline::CompoundFilter<int, int>
    {
        explicit Inner(pipeline::Sink<int>* target)
        {
            doubler = new Doubler();
            doubler->setSink(target);
            components.add(doubler);
        }
        bool tryPut(int* item) override { return doubler->tryPut(item); }
        Doubler* doubler;
    };
    Recorder target("target"), other("other");
    Inner compound(&target);
    compound.setSink(&other);
    int item = 5;
    EXPECT_TRUE(compound.tryPut(&item));
    EXPECT_EQ(journal, (Log{"target 10"}));
}

// Every setSink, through either interface, adds a sink, the same one again
// included; the item is offered to each in the order of the calls.
TEST_F(PipelineTest, WhileAddsASinkPerCall)
{
    Recorder a("A"), b("B");
    pipeline::While<int> fanOut;
    pipeline::Generator<int>& generator = fanOut;
    fanOut.setSink(&a);
    generator.setSink(&b);
    fanOut.setSink(&a);
    int item = 2;
    EXPECT_TRUE(fanOut.tryPut(&item));
    EXPECT_EQ(journal, (Log{"A 2", "B 2", "A 2"}));
}

// Configuration travels by broadcast, never down a chain: a filter that
// passed it to its sink would have that sink prepared twice by the driver.
TEST_F(PipelineTest, FiltersKeepConfigurationToThemselves)
{
    Recorder sink("S");
    pipeline::While<int> fanOut;
    fanOut.setSink(&sink);
    pipeline::ObservableFilter<int>::Observer plain;
    pipeline::ObservableFilter<int> observable(&plain);
    observable.setSink(&sink);
    Doubler doubler;
    doubler.setSink(&sink);
    pipeline::Connectable* filters[] = {&fanOut, &observable, &doubler};
    const bool flag = true;
    for (pipeline::Connectable* filter : filters)
    {
        filter->setProperty(verifier::SILENT, &flag);
        filter->prepare();
        filter->unprepare();
    }
    EXPECT_EQ(journal, Log{});
    EXPECT_FALSE(sink.silent);
}

// Items are lent, not copied: every component along a chain sees the
// caller's own object and may change it in place.
TEST_F(PipelineTest, ItemsAreLentToEveryComponentOfAChain)
{
    int item = 1;
    std::vector<const int*> seen;
    struct Watcher : pipeline::ObservableFilter<int>::Observer
    {
        bool notifyBefore(int* i) override { seen->push_back(i); return true; }
        std::vector<const int*>* seen;
    } watcher;
    watcher.seen = &seen;
    auto bump = [&seen](int* i) { seen.push_back(i); ++*i; return true; };
    pipeline::FunctionToSinkAdapter<decltype(bump), int> first(bump), second(bump);
    pipeline::While<int> fanOut;
    fanOut.setSink(&first);
    fanOut.setSink(&second);
    pipeline::ObservableFilter<int> front(&watcher);
    front.setSink(&fanOut);

    EXPECT_TRUE(front.tryPut(&item));
    EXPECT_EQ(item, 3);
    EXPECT_EQ(seen, (std::vector<const int*>{&item, &item, &item}));
}

// A component that is several sinks and sources at once (of different item
// types, as the transition buffers are) has one configuration part: the
// collection reaches it once and deletes it once.
TEST_F(PipelineTest, CollectionReachesAManySidedComponentOnce)
{
    struct Queue : pipeline::Buffer<int, int*>, pipeline::Generator<int>
    {
        ~Queue() override { journal.push_back("delete queue"); }
        bool tryPut(int*) override { return true; }
        bool tryGet(int**) override { return false; }
        int getSize() const override { return 0; }
        void setSink(pipeline::Sink<int>*) override {}
        void prepare() override { journal.push_back("prepare queue"); }
    };
    {
        pipeline::ConnectableCollection collection;
        collection.add(new Queue());
        collection.add(new Doubler());
        collection.prepare();
    }
    EXPECT_EQ(journal, (Log{"prepare queue", "delete queue"}));
}

#ifndef NDEBUG
TEST(PipelineDeathTest, FiltersNeedTheirSinks)
{
    pipeline::ObservableFilter<int>::Observer plain;
    EXPECT_DEATH(
        {
            pipeline::ObservableFilter<int> filter(&plain);
            int item = 1;
            filter.tryPut(&item);
        },
        "without a sink");
    EXPECT_DEATH(
        {
            pipeline::While<int> fanOut;
            fanOut.setSink(nullptr);
        },
        "null sink");
}

// A component added twice would be deleted twice.
TEST(PipelineDeathTest, CollectionTakesAComponentOnce)
{
    EXPECT_DEATH(
        {
            pipeline::ConnectableCollection collection;
            Doubler* doubler = new Doubler();
            collection.add(doubler);
            collection.add(new Doubler());
            collection.add(doubler);
        },
        "already in the collection");
}
#endif

#ifndef NDEBUG
TEST(PipelineDeathTest, ObservableFilterNeedsItsObserver)
{
    EXPECT_DEATH(
        {
            Recorder sink("S");
            pipeline::ObservableFilter<int> filter(nullptr);
            filter.setSink(&sink);
            int item = 1;
            filter.tryPut(&item);
        },
        "without observer");
}
#endif
