// Random small networks searched through the passed/waiting lists and by a
// plain search that keeps every distinct (discrete part, zone) it meets in
// an ordered set, with no inclusion at all: both must reach the same
// discrete parts, in every representation, order and space reduction.
#include "explore/bit_state.h"
#include "explore/compact_list.h"
#include "explore/sweep_line_list.h"
#include "search_harness.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
    using ftest::Kind;
    using ftest::Model;
    using harness::Pair;

    // Clock guards and invariants in randomModel stay within this constant, and both searches take
    // it as the bound of x and y. A greater constant written there has to raise it too.
    const int32_t maxConstant = 3;

    /** Keeps each distinct state once and queues it for the plain search. */
    class SeenSink : public pipeline::Sink<Pair>
    {
    public:
        // Takes the state over: a new one waits in the queue, a known one is released at once. The
        // key is the discrete part followed by the matrices of the zone in list order, so the same
        // zone split or ordered otherwise counts as new. That costs extra work but loses no
        // discrete part.
        bool tryPut(Pair* pair) override
        {
            SymbolicState* s = pair->first;
            std::vector<int32_t> key;
            std::vector<int32_t> part;
            for (uint32_t p = 0; p < s->processCount; ++p)
            {
                part.push_back(s->locations[p]->localIndex);
            }
            for (int32_t k = 0; k < s->integers.count; ++k)
            {
                part.push_back(s->integers.values[k]);
            }
            // Within one system the numbers of processes and integers do not change, so the
            // discrete part has a fixed length and needs no separator.
            key = part;
            for (const dbm::fdbm_t* node = s->zone.head(); node != nullptr; node = node->next)
            {
                const uint32_t dim = node->matrix.getDimension();
                // The encoded bounds are taken as they are, dim * dim of them: with two clocks and
                // the reference clock, nine per matrix.
                const encbound_t* m = node->matrix.getMatrix();
                key.insert(key.end(), m, m + dim * dim);
                key.push_back(-1);
            }
            if (seen.insert(key).second)
            {
                parts.insert(part);
                waiting.push_back(s);
            }
            else
            {
                s->releaseState();
            }
            return true;
        }
        std::set<std::vector<int32_t>> seen;
        std::set<std::vector<int32_t>> parts;
        std::deque<SymbolicState*> waiting;
    };

    // Hands each waiting state to the transition filter, whose results pass the copy, successor,
    // delay and offer steps and end in seen, which may queue more states. The search is over when
    // the queue is empty. An InitialStateUndefinedException goes through to the caller.
    std::set<std::vector<int32_t>> plainSearch(System* system, const std::vector<int32_t>& bounds)
    {
        TransitionFilter transition;
        ftest::CopyStep copy;
        SuccessorFilter successor;
        DelayFilter delay;
        harness::OfferStep offer;
        SeenSink seen;
        const int32_t level = 0;
        transition.setProperty(verifier::SYSTEM, system);
        transition.prepare();
        successor.setProperty(verifier::SPACEOPT, &level);
        transition.setSink(&copy);
        copy.setSink(&successor);
        successor.setSink(&delay);
        delay.setSink(&offer);
        offer.setSink(&seen);
        offer.maxBounds = bounds;
        // No transition led to the initial state, so its edge array is empty and it enters at the
        // delay step.
        Pair initial(system->getInitialState(), ConstEdgeArray());
        delay.tryPut(&initial);
        while (!seen.waiting.empty())
        {
            SymbolicState* s = seen.waiting.front();
            seen.waiting.pop_front();
            // The state now belongs to the transition filter, so it is not released here.
            transition.tryPut(s);
        }
        return seen.parts;
    }

    /** Two or three processes of three locations, two clocks, one integer, one channel. */
    void randomModel(Model& m, std::mt19937& rng)
    {
        const int32_t x = m.clock("x");
        const int32_t y = m.clock("y");
        const int32_t v = m.variable("v", 0, 2, 0);
        const int32_t a = m.channel("a");
        // Gives 0 to n - 1. Each call advances the generator, so adding or moving one changes the
        // models that the seeds stand for.
        auto pick = [&rng](int32_t n) { return int32_t(rng() % uint32_t(n)); };
        const int32_t processes = 3;
        for (int32_t p = 0; p < processes; ++p)
        {
            const uint32_t proc = m.process("P" + std::to_string(p));
            for (int32_t l = 0; l < 3; ++l)
            {
                const Kind kind = pick(12) == 0 ? Kind::committed : (pick(12) == 0 ? Kind::urgent : Kind::plain);
                const int32_t clock = pick(2) == 0 ? x : y;
                // One location in three has an invariant; pick(maxConstant - 1) is 0 or 1, so its
                // bound is 2 or 3.
                m.location(proc, "L" + std::to_string(l), kind,
                           pick(3) == 0 ? ftest::upper(clock, 2 + pick(maxConstant - 1)) : nullptr);
            }
            const int32_t edges = 4 + pick(3);
            for (int32_t e = 0; e < edges; ++e)
            {
                const std::string label = std::to_string(p) + "." + std::to_string(e);
                // Every location gets an outgoing edge before any gets a second.
                auto& edge = m.edge(proc, uint32_t(e % 3), uint32_t(pick(3)), label);
                const int32_t clock = pick(2) == 0 ? x : y;
                switch (pick(3))
                {
                case 0:
                    edge.clocks(ftest::lower(clock, pick(maxConstant + 1), pick(2) == 0));
                    break;
                case 1:
                    // The bound starts at 1, since a strict bound of 0 would hold for no clock
                    // value.
                    edge.clocks(ftest::upper(clock, 1 + pick(maxConstant), pick(2) == 0));
                    break;
                default:
                    break;
                }
                if (pick(5) == 0)
                {
                    edge.when(ftest::equals(v, pick(3)));
                }
                // Reset and assignment are drawn independently: two are joined in sequence, one
                // goes alone, and with neither the edge gets no update. The clock reset is the one
                // drawn for the guard above.
                ExpressionPtr update = pick(2) == 0 ? ftest::resetClock(uint32_t(clock)) : nullptr;
                if (pick(3) == 0)
                {
                    const ExpressionPtr set = ftest::assign(v, pick(3));
                    update = update ? ftest::then(update, set) : set;
                }
                if (update)
                {
                    edge.does(update);
                }
                // About one edge in six synchronises on a, as sender or, with the negated number,
                // as receiver. Such an edge can fire only together with a partner in another
                // process.
                if (pick(6) == 0)
                {
                    edge.on(pick(2) == 0 ? a : -a);
                }
            }
        }
        m.build();
    }

    struct Config
    {
        order_t order;
        bool reuseKeys;
        bool compact;
        int32_t level;
    };

    TEST(SearchCrossCheck, ListsReachWhatAPlainSearchReaches)
    {
#ifdef NDEBUG
        const uint32_t models = 40;
#else
        const uint32_t models = 8;   // sanitizer builds run slowly
#endif
        // Between them the rows cover both orders, both settings of key reuse and of the compact
        // store, and the reduction levels 0 to 2, but not every combination.
        const Config configs[] = {
            {ORDER_QUEUE, true, false, 0}, {ORDER_QUEUE, true, true, 0},  {ORDER_QUEUE, false, false, 1},
            {ORDER_STACK, false, false, 0}, {ORDER_STACK, false, true, 2}, {ORDER_QUEUE, true, true, 2},
        };
        size_t reached = 0;
        for (uint32_t seed = 1; seed <= models; ++seed)
        {
            std::mt19937 rng(seed);
            Model model;
            randomModel(model, rng);
            const std::vector<int32_t> bounds{0, maxConstant, maxConstant};
            std::set<std::vector<int32_t>> expected;
            try
            {
                expected = plainSearch(model.system.getPointer(), bounds);
            }
            catch (const InitialStateUndefinedException&)
            {
                // Without a defined initial state there is nothing to compare, so the seed is
                // skipped with all its checks.
                continue;
            }
            // Skipped seeds add nothing here but still count in the bound at the end: with 40
            // models, more than 200 discrete parts in sum are asked for.
            reached += expected.size();
            for (const Config& c : configs)
            {
                harness::Options o;
                o.order = c.order;
                o.reuseKeys = c.reuseKeys;
                o.compact = c.compact;
                o.spaceReduction = c.level;
                o.maxBounds = bounds;
                o.recordParts = true;
                const harness::Counts counts = harness::search(model.system.getPointer(), o);
                // Zones may be kept differently, as the lists can drop a state by inclusion and
                // the plain search does not, so the comparison is on discrete parts alone.
                EXPECT_EQ(expected, counts.parts)
                    << "seed " << seed << ", order " << c.order << ", reuse keys " << c.reuseKeys << ", compact "
                    << c.compact << ", reduction " << c.level;
                EXPECT_EQ(0u, counts.lockedKeys) << "seed " << seed;
            }
            EXPECT_TRUE(model.allStatesBack()) << "seed " << seed;
        }
        // The models are not trivial: on average many discrete parts each.
        EXPECT_GT(reached, size_t(5 * models));
    }

    // The other lists on the same models: bit-state hashing with full 32-bit
    // indices (no collision among so few states), the sweep line under random
    // measures of the integer and a location (regressions and guards that
    // fail included), and the compact store.
    TEST(SearchCrossCheck, OtherListsReachWhatAPlainSearchReaches)
    {
#ifdef NDEBUG
        const uint32_t models = 30;
#else
        const uint32_t models = 6;
#endif
        for (uint32_t seed = 1; seed <= models; ++seed)
        {
            std::mt19937 rng(seed);
            Model model;
            randomModel(model, rng);
            System* system = model.system.getPointer();
            const std::vector<int32_t> bounds{0, maxConstant, maxConstant};
            std::set<std::vector<int32_t>> expected;
            try
            {
                expected = plainSearch(system, bounds);
            }
            catch (const InitialStateUndefinedException&)
            {
                continue;
            }
            // Drawn from the same generator after the model, so a seed fixes the measures as well.
            // With sign 1 the first measure grows with v, with -1 it falls. guardValue is 0, 1 or
            // 2, one of the values v can take, and there the guard of the second measure is false.
            const int32_t sign = rng() % 2 == 0 ? 1 : -1;
            const int32_t guardValue = int32_t(rng() % 3);
            std::vector<System::ProgressMeasure> measures{
                {ExpressionPtr(), ftest::lambda([sign](PublicState* s) { return sign * s->getIntegers()[0]; })},
                {ftest::lambda([guardValue](PublicState* s) { return s->getIntegers()[0] != guardValue; }),
                 ftest::lambda([](PublicState* s) { return s->getLocation(0)->localIndex; })},
            };
            for (order_t order : {ORDER_QUEUE, ORDER_STACK})
            {
                for (int kind = 0; kind < 4; ++kind)
                {
                    harness::Options o;
                    o.order = order;
                    o.reuseKeys = order == ORDER_QUEUE;
                    o.maxBounds = bounds;
                    o.recordParts = true;
                    // The list of kind 3 works on these through pointers, so they are declared
                    // outside the lambda and live until the search below has returned.
                    base::Pointer<CSS> store;
                    QueueOrder<const void*> queue;
                    StackOrder<const void*> stack;
                    o.makeList = [&]() -> PassedWaitingList* {
                        switch (kind)
                        {
                        case 0:
                        {
                            BitStateHashingPassedWaitingList* list = makeBitStateHashingPassedWaitingList(order);
                            const uint32_t bits = 32;
                            list->setProperty(verifier::PASSEDSIZE, &bits);
                            return list;
                        }
                        case 1:
                            return createSweepLinePassedWaitingList(order, 0, measures);
                        case 2:
                            // The guarded measure alone, without the one on v beside it: where v
                            // equals guardValue, no component has a real value.
                            return createSweepLinePassedWaitingList(order, 0, {measures[1]});
                        default:
                            store = new CSS(order == ORDER_STACK, system->locationTable);
                            // The two orders have different types and the conditional operator
                            // needs a common one, so one branch is cast to the base they share.
                            return new CSSPassedWaitingList(
                                store.getPointer(), order == ORDER_QUEUE ? static_cast<StateOrder<const void*>*>(&queue)
                                                                         : &stack);
                        }
                    };
                    const harness::Counts counts = harness::search(system, o);
                    // In the message, list 0 is bit-state hashing, 1 and 2 are the sweep line with
                    // both measures and with the guarded one, and 3 is the compact store.
                    EXPECT_EQ(expected, counts.parts) << "seed " << seed << ", order " << order << ", list " << kind;
                }
            }
            EXPECT_TRUE(model.allStatesBack()) << "seed " << seed;
        }
    }
}
