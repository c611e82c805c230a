#ifndef EXPLORE_PRIORITY_FILTER_H
#define EXPLORE_PRIORITY_FILTER_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

/**
 * Stands behind the transition filter in a model with channel or process
 * priorities. It collects the transitions of one state until the end
 * marker, then hands on, each with a state of its own, only what priority
 * allows: a transition goes on where no transition that beats it is
 * enabled, its zone cut down to the valuations where those are disabled.
 * The end marker is absorbed and the state given back when nothing carries
 * it on.
 */
class PriorityFilter
    : public pipeline::AbstractFilter<std::pair<SymbolicState*, ConstEdgeArray>,
                                      std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    PriorityFilter() = default;
    PriorityFilter(const PriorityFilter&) = delete;
    PriorityFilter& operator=(const PriorityFilter&) = delete;

    /** Forgets transitions left over from an abandoned state. */
    void prepare() override;
    void unprepare() override;

    /** "verifier:SYSTEM": the order is partial unless the system's channel priorities are total. */
    void setProperty(const int* key, const void* value) override;

    /**
     * A transition is interned and kept; the end marker hands on what
     * priority allows. Always true. An evaluation error releases every state
     * not yet handed on, forgets the kept transitions and propagates.
     */
    bool tryPut(Pair* pair) override;

    bool isPartialOrder() const { return partialOrder; }

private:
    // What the outranking test needs of one kept transition.
    struct Rank
    {
        uint32_t channel;   // |sync| of the first edge, 0 for an internal one
        uint32_t priority;  // largest process priority of its edges
    };

    bool beats(size_t a, size_t b) const;
    void rankPending(SymbolicState* state);
    Expression* negatedGuard(const ConstEdgeArray& transition);
    Expression* negationOf(size_t k);  // of pending[k], looked up once per state
    void handOn(SymbolicState* state, const ConstEdgeArray& edges);
    void handEachMatrix(SymbolicState* state, const ConstEdgeArray& edges);
    void partialWithoutClocks(SymbolicState* state);
    void partialWithClocks(SymbolicState* state);
    void totalWithoutClocks(SymbolicState* state);
    void totalWithClocks(SymbolicState* state);
    void sortPending();

    std::deque<ConstEdgeArray> pending;
    bool partialOrder = false;

    // Scratch of one end marker, reused from state to state.
    std::vector<Rank> ranks;
    std::vector<size_t> order;
    std::vector<Expression*> pendingNegations;  // borrowed from `negations`
    const System* rankedSystem = nullptr;
    bool channelBits = false;  // the system's channel-priority matrix is sized
    // Negated clock guards per interned transition, built once. Interned
    // arrays live for good, so a new system may bring edges at old addresses:
    // the cache is emptied whenever the system changes.
    std::unordered_map<const void*, base::Pointer<Expression>> negations;
};

#endif
