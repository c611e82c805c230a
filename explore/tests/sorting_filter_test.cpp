/*
 * Checks the order in which the two sorting filters hand over buffered states, and that no state
 * stays behind after errors, a new expansion or destruction. States go in through tryPut and reach
 * the sink only in notifyAfter; notifyBefore starts an expansion and drops leftovers. Rig holds
 * the model the states come from, so it is declared before the filter and outlives it, and its
 * allStatesBack serves as the leak check.
 */
#include "explore/sorting_filter.h"

#include "filter_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
    using ftest::Model;
    using ftest::Pair;

    /** A one-process model whose states are told apart by their value v. */
    struct Rig
    {
        Rig()
        {
            model.variable("v", -100, 100, 0);
            model.locations(model.process("P"), 1);
            model.build();
        }

        Pair pair(int32_t v) { return Pair(model.state({0}, {v}), ConstEdgeArray()); }

        Model model;
    };

    /** Records the value v of every state it is offered and gives the state back. */
    struct ValueSink : pipeline::Sink<Pair>
    {
        bool tryPut(Pair* pair) override
        {
            values.push_back(pair->first->integers.values[0]);
            pair->first->releaseState();
            // The state is given back before the throw, so any state still missing afterwards is
            // held by the filter. A throwAt of 0 never fires, because values has at least one
            // entry here.
            if (values.size() == throwAt)
            {
                throw RuntimeError("sink failure");
            }
            return false;  // never stops the hand-over
        }
        std::vector<int32_t> values;
        size_t throwAt = 0;
    };

    int32_t valueCost(const SymbolicState* s) { return s->integers.values[0]; }

    int32_t failingCost(const SymbolicState* s)
    {
        if (s->integers.values[0] == 13)
        {
            throw CannotEvaluateExpression("Division by zero", 0, 1);
        }
        return s->integers.values[0];
    }

    // The property value is the function's own address passed as a plain pointer, not the address
    // of a variable that holds it.
    const void* costKey(SymbolicState::CostFunction f) { return reinterpret_cast<const void*>(f); }

    std::vector<int32_t> put(SortingFilter& filter, Rig& rig, const std::vector<int32_t>& values)
    {
        for (int32_t v : values)
        {
            // The pair lives for one turn of the loop only, so the filter must not keep its
            // address for the later hand-over.
            Pair p = rig.pair(v);
            EXPECT_TRUE(filter.tryPut(&p));
        }
        return values;
    }

    TEST(RandomSortingFilter, HandsOverInTheOrderOfTheSeededDraws)
    {
        for (size_t n : {0, 1, 2, 10})
        {
            SCOPED_TRACE(n);
            Rig rig;
            {
                RandomSortingFilter filter;
                ValueSink sink;
                filter.setSink(&sink);
                std::vector<int32_t> values;
                for (size_t k = 0; k < n; ++k)
                {
                    values.push_back(int32_t(k));
                }
                // The expected order: swaps i <-> lrand48() mod (i + 1), i = 1 .. n-1.
                srand48(99);
                std::vector<int32_t> expected = values;
                for (size_t i = 1; i < n; ++i)
                {
                    std::swap(expected[i], expected[size_t(lrand48()) % (i + 1)]);
                }
                // The first number after the swaps. For n = 0 or 1 the loop draws nothing and this
                // is the first draw; for n = 10 it is the tenth.
                const long next = lrand48();

                srand48(99);
                EXPECT_TRUE(filter.notifyBefore(nullptr));
                put(filter, rig, values);
                // The random filter answers true even when given false, whereas the cost filter in
                // the next test hands its argument back.
                EXPECT_TRUE(filter.notifyAfter(false));
                EXPECT_EQ(sink.values, expected);
                EXPECT_EQ(lrand48(), next);  // no draw beyond the n - 1 swaps
                sink.values.clear();
                EXPECT_TRUE(filter.notifyAfter(true));
                EXPECT_TRUE(sink.values.empty());
            }
            EXPECT_TRUE(rig.model.allStatesBack());
        }
    }

    TEST(CostSortingFilter, HandsOverByDecreasingCost)
    {
        Rig rig;
        CostSortingFilter filter;
        ValueSink sink;
        filter.setSink(&sink);
        filter.setProperty(verifier::PRUNING, costKey(valueCost));
        filter.setProperty(verifier::MINCOST, nullptr);  // other keys leave the function alone

        put(filter, rig, {5, 1, 3, -2});
        EXPECT_FALSE(filter.notifyAfter(false));
        EXPECT_EQ(sink.values, (std::vector<int32_t>{5, 3, 1, -2}));

        // Equal costs: the higher random number first.
        srand48(5);
        const uint32_t first = uint32_t(lrand48());
        const uint32_t second = uint32_t(lrand48());
        // Seeding again makes the filter draw the same two numbers, the first for value 1 and the
        // second for value 2.
        srand48(5);
        // One cost for all states leaves only the random numbers to decide the order.
        SymbolicState::CostFunction seven = [](const SymbolicState*) { return int32_t(7); };
        filter.setProperty(verifier::PRUNING, costKey(seven));
        sink.values.clear();
        put(filter, rig, {1, 2});
        EXPECT_TRUE(filter.notifyAfter(true));
        EXPECT_EQ(sink.values, (first > second ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{2, 1}));

        sink.values.clear();
        // The buffer is empty after a hand-over, so a second call passes nothing on and just
        // returns its argument.
        EXPECT_TRUE(filter.notifyAfter(true));
        EXPECT_FALSE(filter.notifyAfter(false));
        EXPECT_TRUE(sink.values.empty());
        EXPECT_TRUE(rig.model.allStatesBack());
    }

    struct Leftover
    {
        const char* name;
        std::function<void(SortingFilter&)> end;  // what ends the buffered expansion
    };

    TEST(SortingFilters, LeftoversAreReleased)
    {
        const Leftover ends[] = {
            {"a new expansion starts", [](SortingFilter& f) { EXPECT_TRUE(f.notifyBefore(nullptr)); }},
            {"prepare", [](SortingFilter& f) { f.prepare(); }},
            {"unprepare", [](SortingFilter& f) { f.unprepare(); }},
        };
        for (bool cost : {false, true})
        {
            for (const Leftover& end : ends)
            {
                SCOPED_TRACE(std::string(cost ? "cost: " : "random: ") + end.name);
                Rig rig;
                ValueSink sink;
                std::unique_ptr<SortingFilter> filter;
                if (cost)
                {
                    filter.reset(new CostSortingFilter());
                    filter->setProperty(verifier::PRUNING, costKey(valueCost));
                }
                else
                {
                    filter.reset(new RandomSortingFilter());
                }
                filter->setSink(&sink);
                put(*filter, rig, {1, 2, 3});
                end.end(*filter);
                EXPECT_TRUE(rig.model.allStatesBack());
                // States that were released but left in the buffer would turn up in the sink here.
                filter->notifyAfter(true);
                EXPECT_TRUE(sink.values.empty());
                // Destruction releases what is still buffered.
                put(*filter, rig, {4, 5});
                // The put before this also shows that the cost function outlasts prepare and
                // unprepare, since tryPut throws without one.
                filter.reset();
                EXPECT_TRUE(rig.model.allStatesBack());
            }
        }
    }

    TEST(SortingFilters, FailuresLeaveNoStateBehind)
    {
        for (bool cost : {false, true})
        {
            SCOPED_TRACE(cost ? "cost" : "random");
            Rig rig;
            ValueSink sink;
            // The two branches have different pointer types, so one is cast to the base to give
            // the conditional a common type.
            std::unique_ptr<SortingFilter> filter(cost ? static_cast<SortingFilter*>(new CostSortingFilter())
                                                       : new RandomSortingFilter());
            filter->setProperty(verifier::PRUNING, costKey(valueCost));
            filter->setSink(&sink);
            put(*filter, rig, {1, 2, 3, 4});
            // The cost filter hands over 4 and then 3, where the sink throws, so 2 and 1 are left
            // for the filter to release.
            sink.throwAt = 2;
            EXPECT_THROW(filter->notifyAfter(true), RuntimeError);
            EXPECT_EQ(sink.values.size(), 2u);
            EXPECT_TRUE(rig.model.allStatesBack());
            sink.values.clear();
            // throwAt is still 2, but the failed hand-over must have emptied the buffer, so the
            // sink is not called again.
            filter->notifyAfter(true);
            EXPECT_TRUE(sink.values.empty());
        }

        Rig rig;
        ValueSink sink;
        {
            CostSortingFilter filter;
            filter.setSink(&sink);
            Pair p = rig.pair(1);
            // The filter takes charge of the state even when tryPut throws; the caller does not
            // release it, and the next check shows that it went back.
            EXPECT_THROW(filter.tryPut(&p), Bug);  // no cost function
            EXPECT_TRUE(rig.model.allStatesBack());

            filter.setProperty(verifier::PRUNING, costKey(failingCost));
            put(filter, rig, {1});
            Pair bad = rig.pair(13);
            EXPECT_THROW(filter.tryPut(&bad), CannotEvaluateExpression);
            // A failed put must leave the buffer as it was: 1 is still there and is handed over
            // after the dearer 2.
            put(filter, rig, {2});
            EXPECT_TRUE(filter.notifyAfter(true));
            EXPECT_EQ(sink.values, (std::vector<int32_t>{2, 1}));
        }
        EXPECT_TRUE(rig.model.allStatesBack());
    }

    // As the head of an expansion chain sees it: the successors of one state
    // reach the sink only when its expansion is over.
    TEST(SortingFilters, ObserveTheExpansionOfOneState)
    {
        Rig rig;
        CostSortingFilter sorting;
        sorting.setProperty(verifier::PRUNING, costKey(valueCost));
        ValueSink sink;
        sorting.setSink(&sink);
        size_t seenDuringExpansion = 0;
        // Plays the expansion step: it puts three successors into the sorting filter, notes how
        // many have reached the sink, and only then releases the state whose value they were
        // computed from.
        auto expand = [&](SymbolicState* state) {
            for (int32_t v : {2, 9, 4})
            {
                Pair p = rig.pair(state->integers.values[0] + v);
                sorting.tryPut(&p);
            }
            seenDuringExpansion = sink.values.size();
            state->releaseState();
            return false;
        };
        pipeline::FunctionToSinkAdapter<decltype(expand), SymbolicState> expansion(expand);
        // head passes the state to this adapter and notifies the sorting filter before and after.
        // The notification afterwards triggers the hand-over, and the false returned by expand
        // comes back as the result of head.tryPut.
        pipeline::ObservableFilter<SymbolicState> head(&sorting);
        head.setSink(&expansion);
        EXPECT_FALSE(head.tryPut(rig.model.state({0}, {10})));
        EXPECT_EQ(seenDuringExpansion, 0u);
        // The successors go in as 12, 19 and 14, which are 10 plus 2, 9 and 4, and come out by
        // falling cost.
        EXPECT_EQ(sink.values, (std::vector<int32_t>{19, 14, 12}));
        EXPECT_TRUE(rig.model.allStatesBack());
    }
}
