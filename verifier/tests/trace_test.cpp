// The trace store and traces: identifiers, the two createTrace walks, the
// trace-store filter's push and pop, concatenation, and random runs against
// a plain parent array.
#include "verifier/trace.h"

#include "search_fixture.h"

#include "foundation/exceptions.h"
#include "model/edge.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
    /** Distinct fake edge arrays: entry k names edge k + 1 (never dereferenced). */
    struct Arrays
    {
        // Each array takes two places, one edge and the null that ends it. The made-up addresses
        // are multiples of 16 starting at 16, for example 48 for entry 2, so they differ from each
        // other and from null.
        explicit Arrays(size_t n) : storage(2 * n)
        {
            for (size_t k = 0; k < n; ++k)
            {
                storage[2 * k] = reinterpret_cast<Edge*>(uintptr_t(16 * (k + 1)));
                storage[2 * k + 1] = nullptr;
            }
        }
        // The result points into storage, which is not resized after the constructor, so the
        // address stays valid as long as this object lives. The tests compare these addresses, not
        // the edges behind them.
        ConstEdgeArray operator[](size_t k) const { return ConstEdgeArray(&storage[2 * k]); }
        std::vector<Edge*> storage;
    };

    /** The edge arrays of a trace, walked from its first step. */
    std::vector<Edge* const*> steps(Trace& t)
    {
        // Starts with first, so the result does not depend on where the trace stood before, and
        // leaves the trace at its end.
        std::vector<Edge* const*> out;
        for (t.first(); !t.done(); t.next())
        {
            out.push_back(t.current().getEdges());
        }
        return out;
    }

    // Asks for the type because the size cannot tell: the trace to a root has no steps either, yet
    // it is not a NullTrace.
    bool isNull(const TracePtr& t) { return dynamic_cast<NullTrace*>(t.getPointer()) != nullptr; }
}

TEST(TraceStore, CreateTraceCases)
{
    // Entries: 0 root, 1 <- 0, 2 <- 1, 3 <- 0, 4 root, 5 <- 2.
    Arrays a(6);
    MemoryTraceStore store;
    const int32_t parents[] = {-1, 0, 1, 0, -1, 2};
    for (int32_t k = 0; k < 6; ++k)
    {
        // Identifiers are handed out in sequence from 0, which is why the parents in the table can
        // be written as plain indices.
        EXPECT_EQ(k, store.push(a[size_t(k)], parents[k]));
    }
    struct
    {
        int32_t from, to;  // from -2: the one-argument form
        bool null;
        std::vector<int> steps;
        bool bug;
    } cases[] = {
        {-2, 0, false, {}, false},          // the root itself: a trace without steps
        {-2, 5, false, {1, 2, 5}, false},   // the root contributes nothing
        {-2, 3, false, {3}, false},
        {-2, -1, true, {}, false},
        {-2, -7, true, {}, false},
        {-2, 6, true, {}, false},
        {0, 5, false, {1, 2, 5}, false},
        {1, 5, false, {2, 5}, false},
        {2, 5, false, {5}, false},
        {5, 5, true, {}, false},
        {5, -1, true, {}, false},
        {0, 6, true, {}, false},
        {6, 5, true, {}, false},
        {3, 5, false, {}, true},   // not an ancestor
        {5, 2, false, {}, true},   // a descendant
        {4, 1, false, {}, true},   // another root
        {-1, 2, false, {}, true},  // none is no ancestor either
    };
    // Three outcomes are told apart. Equal ends, a missing target or a start beyond the last entry
    // give a NullTrace. A start that exists but does not lie on the path to the target is an
    // error, and so is a start of -1. Otherwise the steps after the start up to and including the
    // target are returned: from 1 to 5 the path 0, 1, 2, 5 leaves 2 and 5.
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.from) + " -> " + std::to_string(c.to);
        if (c.bug)
        {
            try
            {
                store.createTrace(c.from, c.to);
                ADD_FAILURE() << name;
            }
            catch (const Bug& e)
            {
                EXPECT_STREQ("Invalid arguments in call to MemoryTraceStore::createTrace", e.what()) << name;
            }
            continue;
        }
        TracePtr t = c.from == -2 ? store.createTrace(c.to) : store.createTrace(c.from, c.to);
        EXPECT_EQ(c.null, isNull(t)) << name;
        EXPECT_EQ(int32_t(c.steps.size()), t->size()) << name;
        std::vector<Edge* const*> expected;
        for (int k : c.steps)
        {
            expected.push_back(a[size_t(k)].getEdges());
        }
        EXPECT_EQ(expected, steps(*t)) << name;
        // Positioned at the first step when returned.
        TracePtr fresh = c.from == -2 ? store.createTrace(c.to) : store.createTrace(c.from, c.to);
        // A new trace is needed here because the walk above has moved the first one to its end.
        EXPECT_EQ(c.steps.empty(), fresh->done()) << name;
    }
}

TEST(TraceStore, PopFreesTheIdentifier)
{
    Arrays a(3);
    MemoryTraceStore store;
    EXPECT_EQ(0, store.push(a[0], -1));
    EXPECT_EQ(1, store.push(a[1], 0));
    // Removes the entry pushed last, here 1. The next push gets that number again, and its trace
    // must show the new array and nothing of the old one.
    store.pop();
    EXPECT_EQ(1, store.push(a[2], 0));
    EXPECT_EQ(std::vector<Edge* const*>{a[2].getEdges()}, steps(*store.createTrace(1)));
}

TEST(TraceStore, RandomRunsAgainstParentArray)
{
    // A fixed seed makes each run repeat the same sequence, and the messages print it so that a
    // failure can be reproduced.
    const uint32_t seed = 20261219;
    std::mt19937 random(seed);
    Arrays a(64);
    for (int run = 0; run < 50; ++run)
    {
        MemoryTraceStore store;
        std::vector<int32_t> parent;
        std::vector<size_t> array;
        for (int step = 0; step < 200; ++step)
        {
            // Of ten values, 0 and 1 pop, 9 pushes a root and the others push a child of a random
            // entry. With an empty store a 0 or 1 falls through and pushes a root. Only the last
            // entry can be popped and parents have smaller indices than their children, so no
            // remaining entry loses its parent.
            const uint32_t r = random() % 10;
            if (r < 2 && !parent.empty())
            {
                store.pop();
                parent.pop_back();
                array.pop_back();
                continue;
            }
            const int32_t p = parent.empty() || r == 9 ? -1 : int32_t(random() % parent.size());
            const size_t k = random() % 64;
            ASSERT_EQ(int32_t(parent.size()), store.push(a[k], p)) << "seed " << seed;
            parent.push_back(p);
            array.push_back(k);
        }
        for (int probe = 0; probe < 40 && !parent.empty(); ++probe)
        {
            const int32_t to = int32_t(random() % parent.size());
            const int32_t from = int32_t(random() % parent.size());
            // The naive path: parents up to the root, reversed.
            std::vector<int32_t> path;
            for (int32_t k = to; k != -1; k = parent[size_t(k)])
            {
                path.insert(path.begin(), k);
            }
            std::vector<Edge* const*> whole;
            // Starts at 1 because the root at index 0 contributes no step.
            for (size_t i = 1; i < path.size(); ++i)
            {
                whole.push_back(a[array[size_t(path[i])]].getEdges());
            }
            EXPECT_EQ(whole, steps(*store.createTrace(to))) << "seed " << seed;
            // Equal ends must be handled before the lookup: the start would be found on the path
            // and give an empty part, whereas the store returns a NullTrace.
            if (from == to)
            {
                EXPECT_TRUE(isNull(store.createTrace(from, to)));
                continue;
            }
            auto at = std::find(path.begin(), path.end(), from);
            if (at == path.end())
            {
                EXPECT_THROW(store.createTrace(from, to), Bug) << "seed " << seed;
                continue;
            }
            std::vector<Edge* const*> part;
            // The array of an entry describes the step that led into it, so the one of the start
            // itself does not belong to the part.
            for (auto i = at + 1; i != path.end(); ++i)
            {
                part.push_back(a[array[size_t(*i)]].getEdges());
            }
            EXPECT_EQ(part, steps(*store.createTrace(from, to))) << "seed " << seed;
        }
    }
}

TEST(Trace, ConcatAndSmallTraces)
{
    Arrays a(4);
    MemoryTraceStore store;
    store.push(a[0], -1);
    store.push(a[1], 0);
    store.push(a[2], 1);
    store.push(a[3], 2);
    TracePtr first = store.createTrace(2);       // 1, 2
    TracePtr second = store.createTrace(2, 3);   // 3
    TracePtr empty = store.createTrace(0);       // no steps, not a NullTrace
    TracePtr null = new NullTrace();

    TracePtr both = concatTraces(first, second);
    EXPECT_EQ(3, both->size());
    const std::vector<Edge* const*> expected = {a[1].getEdges(), a[2].getEdges(), a[3].getEdges()};
    EXPECT_EQ(expected, steps(*both));
    // The second walk shows that first resets both parts and not just the one it stands in.
    EXPECT_EQ(expected, steps(*both)) << "walked again from first";
    // done only after the last step of the second part.
    both->first();
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_FALSE(both->done());
        both->next();
    }
    EXPECT_FALSE(both->done());
    both->next();
    EXPECT_TRUE(both->done());
    // Going on past the end must change nothing; the trace stays done.
    both->next();
    EXPECT_TRUE(both->done());

    // When one part has no steps, the other is returned as the same object and no wrapper is
    // built, hence the comparison of pointers. This holds for a NullTrace and for a trace to a
    // root alike.
    EXPECT_EQ(first.getPointer(), concatTraces(first, null).getPointer());
    EXPECT_EQ(second.getPointer(), concatTraces(empty, second).getPointer());
    EXPECT_EQ(null.getPointer(), concatTraces(empty, null).getPointer()) << "of two empty ones the second";

    OneStepTrace one(a[2]);
    EXPECT_EQ(1, one.size());
    EXPECT_EQ(std::vector<Edge* const*>{a[2].getEdges()}, steps(one));
    NullTrace n;
    EXPECT_TRUE(n.current().isEmpty());
    EXPECT_TRUE(steps(n).empty());
}

namespace
{
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Answers in turn from a list; records the trace identifiers it sees and gives the state back. */
    class Answering : public pipeline::Sink<Pair>
    {
    public:
        std::vector<bool> answers;
        std::vector<int32_t> seen;
        bool tryPut(Pair* pair) override
        {
            // The identifier is read before the state is released, as the state must not be
            // touched afterwards.
            seen.push_back(pair->first->traceId);
            pair->first->releaseState();
            // The entry for this call was just added, so the first call reads answers[0]. The list
            // needs at least as many answers as there are calls.
            return answers[seen.size() - 1];
        }
    };
}

TEST(TraceStoreFilter, PushesAndPopsOnRefusal)
{
    vtest::Search s("process P() { state A; init A; }\nsystem P;\n");
    Arrays a(3);
    base::Pointer<MemoryTraceStore> store(new MemoryTraceStore());
    // Entry 0 is a root pushed by hand, so that the first state in the loop has a parent that
    // exists.
    store->push(ConstEdgeArray(), -1);
    TraceStoreFilter filter;
    Answering sink;
    sink.answers = {true, false, true, true};
    filter.setSink(&sink);
    filter.setProperty(verifier::TRACESTORE, store.getPointer());
    filter.setProperty(verifier::SILENT, nullptr);  // ignored
    // One reference belongs to the local pointer and one to the filter. The property set in
    // between must not disturb the store the filter already has.
    EXPECT_EQ(2, store->getRefCount());

    // The identifier a state arrives with names its parent, and the filter replaces it with the
    // new entry before handing the state on. The first put gets 1, the second gets 2 and is
    // refused, the third gets 2 again, and the fourth has no parent and becomes root 3.
    const int32_t parents[] = {0, 1, 1, -1};
    for (size_t k = 0; k < 4; ++k)
    {
        Pair p(s.system->getInitialState(), a[k % 3]);
        p.first->traceId = parents[k];
        EXPECT_EQ(sink.answers[k], filter.tryPut(&p));
    }
    // The refused successor left no entry: its identifier was handed out again.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 2, 3}), sink.seen);
    EXPECT_EQ(4, store->size());
    // The third put used a[2] with parent 1, which came from a[0]. If the refused put had left its
    // entry behind, a[1] would show up here.
    EXPECT_EQ((std::vector<Edge* const*>{a[0].getEdges(), a[2].getEdges()}), steps(*store->createTrace(2)));
    EXPECT_EQ(std::vector<Edge* const*>{}, steps(*store->createTrace(3))) << "a state without identifier gives a root";
    filter.setProperty(verifier::TRACESTORE, nullptr);
    EXPECT_EQ(1, store->getRefCount());
    EXPECT_TRUE(s.allStatesReturned());
}
