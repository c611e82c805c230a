// A whole search over a hand-built model, for the tests and benchmarks of
// the lists before the driver exists: transition -> copy step -> successor
// -> delay -> (maximal-bound extrapolation) -> passed/waiting list, run from
// the initial state as the reachability search runs it. Counts the states
// offered to the list and stored by it. Header only, shared with bench/.
#ifndef EXPLORE_TESTS_SEARCH_HARNESS_H
#define EXPLORE_TESTS_SEARCH_HARNESS_H

#include "explore/delay_filter.h"
#include "explore/passed_waiting_list.h"
#include "explore/state_set.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "filter_fixture.h"
#include "pipeline/properties.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace harness
{
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    struct Options
    {
        order_t order = ORDER_QUEUE;
        int setKind = 0;                 // 0 storage, 1 convex hull
        bool compact = false;            // "verifier:REDUCE"
        int32_t spaceReduction = 0;      // "verifier:SPACEOPT"
        bool reuseKeys = true;           // "verifier:REUSE_KEYS"
        std::vector<int32_t> maxBounds;  // per clock; empty: no extrapolation
        // Per-state bounds instead (a clock at DBM_MINUS_INF is read by no
        // location the state can reach before a reset, and is freed).
        std::function<void(const SymbolicState*, int32_t*)> boundsOf;
        // Per-state lower and upper bounds for lower/upper extrapolation instead.
        std::function<void(const SymbolicState*, int32_t*, int32_t*)> lowerUpperOf;
        uint64_t stopAfter = 0;          // explore at most this many states (0: all)
        bool recordParts = false;        // collect the discrete parts stored
        // Abstraction filters placed between the delay step and the list, in
        // order; the caller configures and prepares them.
        std::vector<pipeline::AbstractFilter<Pair, Pair>*> filters;
        // Called with every stored state before it is given back.
        std::function<void(const SymbolicState*)> onStored;
        std::function<void()> atEnd;     // runs while the list still holds its states
        // Another list instead of the simple one, made unprepared (the harness
        // sends it the system, the space reduction and reuse keys, then
        // prepares it); lockedKeysOf reads the keys it holds after clear.
        std::function<PassedWaitingList*()> makeList;
        std::function<uint32_t(PassedWaitingList*)> lockedKeysOf;
    };

    struct Counts
    {
        uint64_t offered = 0;     // states that reached the list
        uint64_t stored = 0;      // states the list stored and emitted
        uint64_t explored = 0;    // states taken from the waiting part
        int finalSize = 0;        // entries at the end
        uint32_t lockedKeys = 0;  // keys held after the list was cleared
        std::set<std::vector<int32_t>> parts;   // local locations, then integer values
    };

    /** Counts the states offered and extrapolates their zones when bounds are given. */
    class OfferStep : public pipeline::AbstractFilter<Pair, Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            ++offered;
            if (boundsOf)
            {
                boundsOf(pair->first, maxBounds.data());
            }
            if (lowerUpperOf)
            {
                lowerUpperOf(pair->first, lower.data(), upper.data());
                pair->first->zone.extrapolateLowerUpperBounds(lower.data(), upper.data());
            }
            else if (!maxBounds.empty())
            {
                pair->first->zone.extrapolateMaxBounds(maxBounds.data());
            }
            return sink->tryPut(pair);
        }
        std::vector<int32_t> maxBounds;
        std::vector<int32_t> lower;
        std::vector<int32_t> upper;
        std::function<void(const SymbolicState*, int32_t*)> boundsOf;
        std::function<void(const SymbolicState*, int32_t*, int32_t*)> lowerUpperOf;
        uint64_t offered = 0;
    };

    /** Final sink of the list: counts stored states, may record their discrete parts, gives them back. */
    class StoredSink : public pipeline::Sink<Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            ++stored;
            if (onStored)
            {
                onStored(pair->first);
            }
            if (record)
            {
                const SymbolicState* s = pair->first;
                std::vector<int32_t> part;
                for (uint32_t p = 0; p < s->processCount; ++p)
                {
                    part.push_back(s->locations[p]->localIndex);
                }
                for (int32_t k = 0; k < s->integers.count; ++k)
                {
                    part.push_back(s->integers.values[k]);
                }
                parts.insert(part);
            }
            pair->first->releaseState();
            return true;
        }
        uint64_t stored = 0;
        std::function<void(const SymbolicState*)> onStored;
        bool record = false;
        std::set<std::vector<int32_t>> parts;
    };

    /**
     * Runs one search and answers its counts. The list is cleared before it
     * goes, so lockedKeys shows a key left held; exceptions of the model
     * (evaluation errors) pass after the chain has given back its states.
     */
    inline Counts search(System* system, const Options& options, Counts* partial = nullptr)
    {
        TransitionFilter transition;
        ftest::CopyStep copy;
        SuccessorFilter successor;
        DelayFilter delay;
        OfferStep offer;
        StoredSink out;
        std::unique_ptr<PassedWaitingList> list(options.makeList ? options.makeList()
                                                                 : makeSimplePassedWaitingList(options.order, options.setKind));
        const bool compact = options.compact;
        const bool reuseKeys = options.reuseKeys;
        const int32_t level = options.spaceReduction;
        list->setProperty(verifier::REDUCE, &compact);
        for (pipeline::Connectable* c : std::vector<pipeline::Connectable*>{&transition, &successor, list.get()})
        {
            c->setProperty(verifier::SYSTEM, system);
            c->setProperty(verifier::SPACEOPT, &level);
            c->setProperty(verifier::REUSE_KEYS, &reuseKeys);
            c->prepare();
        }
        transition.setSink(&copy);
        copy.setSink(&successor);
        successor.setSink(&delay);
        pipeline::Generator<Pair>* last = &delay;
        for (pipeline::AbstractFilter<Pair, Pair>* f : options.filters)
        {
            last->setSink(f);
            last = f;
        }
        last->setSink(&offer);
        offer.setSink(list.get());
        offer.maxBounds = options.maxBounds;
        offer.boundsOf = options.boundsOf;
        if (options.boundsOf)
        {
            offer.maxBounds.assign(clockRegistry().size(), 0);
        }
        offer.lowerUpperOf = options.lowerUpperOf;
        offer.lower.assign(clockRegistry().size(), 0);
        offer.upper.assign(clockRegistry().size(), 0);
        list->setSink(&out);
        out.record = options.recordParts;
        out.onStored = options.onStored;

        Counts counts;
        auto finish = [&]() {
            if (options.atEnd)
            {
                options.atEnd();
            }
            counts.offered = offer.offered;
            counts.stored = out.stored;
            counts.finalSize = list->getNumberOfStates();
            list->clear();
            if (SimplePassedWaitingList* simple = dynamic_cast<SimplePassedWaitingList*>(list.get()))
            {
                counts.lockedKeys = static_cast<AbstractStateSet*>(simple->getStateSet())->getLockedKeys();
            }
            else if (options.lockedKeysOf)
            {
                counts.lockedKeys = options.lockedKeysOf(list.get());
            }
            counts.parts = out.parts;
        };
        try
        {
            Pair initial(system->getInitialState(), ConstEdgeArray());
            initial.first->tag = 1;
            delay.tryPut(&initial);
            SymbolicStateReference* reference = nullptr;
            while ((options.stopAfter == 0 || counts.explored < options.stopAfter) && list->tryGet(&reference))
            {
                StateGuard state(system->allocateState());
                reference->writeTo(state.get());
                reference->release(state->tag == 0);
                ++counts.explored;
                transition.tryPut(state.handOn());
            }
        }
        catch (...)
        {
            finish();
            if (partial != nullptr)
            {
                *partial = counts;
            }
            throw;
        }
        finish();
        return counts;
    }

    /**
     * Fischer's protocol for n processes with constant k: a shared id, per
     * process a clock and the locations A, req (x <= k), wait, cs.
     */
    inline void buildFischer(ftest::Model& m, int32_t n, int32_t k = 10)
    {
        const int32_t id = m.variable("id", 0, n, 0);
        for (int32_t p = 0; p < n; ++p)
        {
            const int32_t x = m.clock("x" + std::to_string(p + 1));
            const uint32_t proc = m.process("P" + std::to_string(p + 1));
            m.location(proc, "A");
            m.location(proc, "req", ftest::Kind::plain, ftest::upper(x, k));
            m.location(proc, "wait");
            m.location(proc, "cs");
            const std::string tag = std::to_string(p + 1);
            m.edge(proc, 0, 1, "take" + tag).when(ftest::equals(id, 0)).does(ftest::resetClock(uint32_t(x)));
            m.edge(proc, 1, 2, "set" + tag)
                .clocks(ftest::upper(x, k))
                .does(ftest::then(ftest::resetClock(uint32_t(x)), ftest::assign(id, p + 1)));
            m.edge(proc, 2, 1, "retry" + tag).when(ftest::equals(id, 0)).does(ftest::resetClock(uint32_t(x)));
            m.edge(proc, 2, 3, "enter" + tag).when(ftest::equals(id, p + 1)).clocks(ftest::lower(x, k, true));
            m.edge(proc, 3, 0, "leave" + tag).does(ftest::assign(id, 0));
        }
        m.build();
        // The clocks each edge surely resets, as the compiler finds them.
        for (int32_t p = 0; p < n; ++p)
        {
            const std::string tag = std::to_string(p + 1);
            for (const char* label : {"take", "set", "retry"})
            {
                m[label + tag]->writtenClocks = {uint32_t(p + 1)};
            }
        }
    }

    /** The maximal constants of Fischer's clocks: 0 for the reference clock, k for the others. */
    inline std::vector<int32_t> fischerBounds(int32_t n, int32_t k = 10)
    {
        std::vector<int32_t> bounds(size_t(n) + 1, k);
        bounds[0] = 0;
        return bounds;
    }

    /**
     * Fischer's constants by location: a process's clock is reset before it
     * is read again when the process is in A or cs, so it gets no constant
     * there (the clock is freed, as active-clock reduction would).
     */
    inline std::function<void(const SymbolicState*, int32_t*)> fischerLocalBounds(int32_t k = 10)
    {
        return [k](const SymbolicState* s, int32_t* bounds) {
            bounds[0] = 0;
            for (uint32_t p = 0; p < s->processCount; ++p)
            {
                const int32_t local = s->locations[p]->localIndex;
                bounds[p + 1] = (local == 0 || local == 3) ? DBM_MINUS_INF : k;
            }
        };
    }

    /**
     * Fischer's lower and upper constants by location: req bounds its clock
     * from above (x <= k), wait from below (x > k); A and cs read it not at all.
     */
    inline std::function<void(const SymbolicState*, int32_t*, int32_t*)> fischerLowerUpper(int32_t k = 10)
    {
        return [k](const SymbolicState* s, int32_t* lower, int32_t* upper) {
            lower[0] = 0;
            upper[0] = 0;
            for (uint32_t p = 0; p < s->processCount; ++p)
            {
                const int32_t local = s->locations[p]->localIndex;
                lower[p + 1] = local == 2 ? k : DBM_MINUS_INF;
                upper[p + 1] = local == 1 ? k : DBM_MINUS_INF;
            }
        };
    }
}

#endif
