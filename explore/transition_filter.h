#ifndef EXPLORE_TRANSITION_FILTER_H
#define EXPLORE_TRANSITION_FILTER_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <utility>
#include <vector>

/**
 * Enumerates the transitions enabled in a state: internal edges first (in
 * process and edge order), then channel by channel the binary and broadcast
 * synchronisations. Each transition is handed on as (state, edges) with the
 * filter's own edge array, valid only during the sink's call; the same state
 * object goes with every transition and with the closing end marker (an
 * empty edge array). The state itself is never changed.
 */
class TransitionFilter
    : public pipeline::AbstractFilter<SymbolicState, std::pair<SymbolicState*, ConstEdgeArray>>
{
public:
    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    TransitionFilter() = default;
    ~TransitionFilter() override = default;
    TransitionFilter(const TransitionFilter&) = delete;
    TransitionFilter& operator=(const TransitionFilter&) = delete;

    /** Sizes the per-channel lists and the scratch tables for the current system. Needs "verifier:SYSTEM". */
    void prepare() override;

    /** "verifier:SYSTEM": the System to enumerate (a counted reference is kept). */
    void setProperty(const int* key, const void* value) override;

    /**
     * Offers every transition of the state, then the end marker, whatever the
     * sink answers; returns the answer to the end marker. When an exception
     * leaves before the end marker is handed on, the state goes back to its
     * pool first. Needs prepare.
     */
    bool tryPut(SymbolicState* state) override;

    /** Hook for every enabled edge with its synchronisation value; false skips the edge. */
    virtual bool acceptSynchronisation(int32_t sync);

private:
    static constexpr uint32_t noSlot = ~0u;

    void enumerate(SymbolicState* state);
    /** Whether the edge is enabled, from the memo slot when its guard reads values alone. */
    bool enabled(SymbolicState* state, Edge* edge, uint32_t index, uint32_t slot);
    /** The memo slot holding the state's values (made ready for them), or noSlot. */
    uint32_t memoSlot(const SymbolicState* state);
    void sizeMemo();
    void handBinary(SymbolicState* state, uint32_t channel, bool committed);
    void handBroadcast(SymbolicState* state, uint32_t channel, bool committed);
    void append(uint32_t list, Edge* edge);

    base::Pointer<System> system;
    uint32_t processCount = 0;
    uint32_t channelCount = 0;
    uint32_t maxReceivers = 0;
    // Send lists of channels 1..N, then receive lists of channels 1..N, one
    // after the other; list k may fill edgeBuffer[listBegin[k] .. listBegin[k + 1]).
    // Send list of channel id c is list c - 1, its receive list N + c - 1.
    std::vector<Edge*> edgeBuffer;
    std::vector<uint32_t> listBegin;  // 2N + 1 positions
    std::vector<uint32_t> listEnd;    // 2N filled ends
    std::vector<Edge*> transitionEdges;
    std::vector<uint8_t> broadcast;  // per channel id - 1, read from the registry by prepare
    // Broadcast scratch: receivers per process, rows of maxReceivers entries.
    std::vector<uint32_t> receiverCounts;
    std::vector<Edge*> receiverTable;
    std::vector<uint32_t> activeProcesses;  // processes with receivers, in index order
    // Guard answers by the integer and meta values they were given. A guard
    // without clock constraints reads those values alone (model expressions
    // never name locations), and the sinks never change the state while it
    // is enumerated: an answer given once under some values is the answer
    // under the same values. A guard of clock tests and value tests has the
    // answer of its value tests noted: when they fail, so does the guard,
    // and its clock tests are made only when they hold. Edges are numbered
    // in process, location and edge order; each slot holds one set of values
    // and an answer per edge, valid while its epoch is the slot's.
    enum GuardKind : uint8_t
    {
        plainGuard,  // evaluated every time
        valueGuard,  // reads values alone: its answer is noted
        splitGuard   // its value tests' answer is noted
    };
    std::vector<uint32_t> edgeBase;     // per location id: number of its first outgoing edge
    std::vector<uint32_t> edgeEnd;      // per location id: number past its last outgoing edge
    std::vector<uint8_t> guardKinds;    // per edge, a GuardKind
    /** An outgoing edge (borrowed from the system) with its synchronisation when that is a constant. */
    struct OutgoingEdge
    {
        Edge* edge;
        int32_t sync;
        bool constantSync;
    };
    std::vector<OutgoingEdge> edges;    // by edge number
    uint32_t edgeCount = 0;
    uint32_t slotCount = 0;             // 0: no memo
    uint32_t valueCount = 0;
    uint32_t lastEpoch = 0;
    std::vector<int32_t> slotValues;    // slotCount rows of valueCount
    std::vector<uint32_t> slotEpochs;   // per slot; 0 never matches an answer
    std::vector<uint32_t> answerEpochs; // slotCount rows of edgeCount
    std::vector<uint8_t> answers;       // slotCount rows of edgeCount
};

/**
 * A process-wide budget of state expansions, for harnesses that must bound
 * every search whatever its input (the protocol fuzz target); the system
 * itself never sets one. Negative (the default) means none. Otherwise each
 * TransitionFilter::tryPut spends one, and once none is left every state is
 * answered with the end marker alone, as a dead end: searches then only
 * drain what they stored and end.
 */
void setExpansionBudget(int64_t expansions);
/** The expansions left; negative without a budget. */
int64_t expansionBudget();

#endif
