// The factories of the searches' lists, chosen by the options of the last
// compilation, the environment flags that switch parts of the search off,
// and the fixed sequence of properties every search is configured with.
#ifndef VERIFIER_LIST_FACTORIES_H
#define VERIFIER_LIST_FACTORIES_H

#include "explore/passed_list.h"
#include "explore/passed_waiting_list.h"
#include "foundation/object.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/connectable.h"

#include <cstdint>

class ExtrapolationInfo;
class ScalarInfo;
class TraceStore;

/** The option words the factories read; word 7 split into its four flag bytes. */
struct FactoryOptions
{
    int32_t representation = 1;  // 0 matrices, 1 compact, 2 bit-state, 3 convex hull; bit 0x10 "#passed mode"
    int32_t order = 0;           // 0 breadth, 1 depth, 2 random depth, 3 priority, 4 cost
    int32_t traceKind = 0;
    int32_t criterion = 0;
    int32_t spaceReduction = 1;
    int32_t hashSize = 0;
    int32_t unused = 0;
    uint8_t flags[4] = {0, 0, 0, 0};  // byte 1 reuse, byte 2 statistics
    int32_t extrapolation = 0;

    /** From the nine option words; word 7's byte k is bits 8k to 8k + 7. */
    static FactoryOptions fromWords(const int32_t words[9]);
};

/** The options of the last compilation (process-wide). */
const FactoryOptions& factoryOptions();
void setFactoryOptions(const FactoryOptions& options);

/** The compiled System of the last compilation, or null (process-wide). */
System* factorySystem();
/** Replaces the handle (null clears it). */
void setFactorySystem(System* system);

/** Environment flags, read once at start-up; presence counts. */
bool sweepLineDisabled();   // TALVOR_DISABLE_SWEEPLINE
bool symmetryDisabled();    // TALVOR_DISABLE_SYMMETRY
bool showGbc();             // TALVOR_SHOW_GBC, no effect

/**
 * A new passed/waiting list for the options: Bug "Representation not
 * supported" or "Order not supported" for values out of range.
 */
PassedWaitingList* makePassedWaitingList();
/** A new passed list for the representation; Bug "Representation not supported" otherwise. */
PassedList* makePassedList();

/** What the checker sends to every search besides the option words. */
struct BroadcastSettings
{
    const FactoryOptions* options = nullptr;  // the checker's copy
    System* system = nullptr;
    TraceStore* traceStore = nullptr;  // null without trace
    const ExtrapolationInfo* extrapolationInfo = nullptr;
    SymbolicState::CostFunction pruningCost = nullptr;
    SymbolicState::CostFunction infCost = nullptr;
    SymbolicState::CostFunction supCost = nullptr;
    ScalarInfo* scalarInfo = nullptr;
    bool lowerUpperAllowed = true;
};

/** Sends the fixed sequence of search properties to the component. */
void broadcastOptions(pipeline::Connectable* component, const BroadcastSettings& settings);

#endif
