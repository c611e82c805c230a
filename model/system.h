#ifndef MODEL_SYSTEM_H
#define MODEL_SYSTEM_H

#include "foundation/object.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/model_element.h"
#include "zones/fed.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class ConstEdgeArray;
class Process;
class PublicState;
class SymbolicState;

/**
 * The compiled network: its processes, the table of all locations, the
 * channel-priority relation, the updates run before and after every
 * transition's own, the progress measures, and the pool of free symbolic
 * states. The compiler fills it, the model checker finalises it once, and
 * the exploration then only reads it, apart from the pool.
 *
 * Every state taken from the pool must be released before the system goes:
 * its destructor deletes the pooled states (and asserts in debug builds that
 * none is still out).
 */
class System : public base::Object, public ModelElement
{
public:
    /** A progress measure: guard (null when unguarded) and measure. */
    struct ProgressMeasure
    {
        ExpressionPtr guard;
        ExpressionPtr measure;
    };

    /** A system for that many locations in all; RuntimeError above 16777216. */
    explicit System(int64_t locationCount);
    ~System() override;

    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // --- building --------------------------------------------------------------

    /** Appends the process; its id becomes its position. */
    void addProcess(Process* process);

    /** The before-update becomes the expression, or (old, expression) joined in that order. */
    void addBeforeUpdate(const ExpressionPtr& expression);

    /** The after-update becomes the expression, or (old, expression) joined in that order. */
    void addAfterUpdate(const ExpressionPtr& expression);

    /** Finalises every process in order (once, after compiling). */
    void finalise();

    /** Every process accepts the visitor, then visitSystem. */
    void accept(ModelVisitor& visitor) override;

    /**
     * Registers the meta variable "#depth" (0..2147483647, initial 0) and an
     * after-update that adds 1 to it, unless it is registered already.
     */
    void addDepthCounter();

    // --- states ----------------------------------------------------------------

    /**
     * The most recently released state of the pool (with its old contents),
     * or a new one when the pool is empty.
     */
    SymbolicState* allocateState();

    /**
     * A state from the pool in the initial locations, with all clocks 0, the
     * registered initial values, traceId -1 and tag 0, narrowed by the
     * initial invariants. Raises InitialStateUndefinedException when they
     * fail; on that and on every other error the state goes back to the pool.
     */
    SymbolicState* getInitialState();

    /** Evaluates the before-update, every edge's update in array order and the after-update on state. */
    void applyUpdates(PublicState* state, const ConstEdgeArray& edges);

    /**
     * Narrows zone to the valuations of the source's locations that satisfy
     * their invariants and the edges' clock guards and whose image under the
     * edges' resets lies in the given zone. The source does not change (its
     * values are copied for the updates); delay is not applied. Always true:
     * the caller tests whether zone became empty.
     */
    bool computePredecessor(SymbolicState* source, const ConstEdgeArray& edges, dbm::fed_t& zone);

    /** Number of states this system has built (in the pool or out). */
    uint32_t getStateCount() const { return statesBuilt; }

    /** Number of states in the pool. */
    uint32_t getFreeStateCount() const { return uint32_t(freeStates.size()); }

    // --- channel priorities ------------------------------------------------------

    /**
     * Sizes the priority matrix for the registered channels (N = channels + 1,
     * row and column 0 the default level), every bit clear.
     */
    void sizePriorities();

    /** Side N of the priority matrix; 0 until it is sized. */
    uint32_t getPriorityDimension() const { return priorityDimension; }

    /** Bit (a, b): channel a has priority over channel b (level 0 the default). */
    bool hasPriorityOver(uint32_t a, uint32_t b) const;

    /** Sets bit (a, b) for every a of the first list and b of the second. */
    void setPriorityOver(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower);

    /**
     * Gives every channel that no declaration names (not in named) the
     * default level's relation to each named channel.
     */
    void expandDefaultPriority(const std::set<int32_t>& named);

    /**
     * Closes the priority relation transitively; false with the message
     * "$Inconsistent_priorities_for_channels l $and m" when two channels
     * (possibly one twice) end up above each other; else true, setting
     * priorityTotal when channels of different levels are always ordered.
     */
    bool checkPriorities(std::string& message);

    // --- debugging and seldom used accessors ----------------------------------------

    /** "The system has n processes.\n\n" and every process's debug listing. */
    void printDebug(std::ostream& out) const;

    const ExpressionPtr& getBeforeUpdate() const { return beforeUpdate; }
    const ExpressionPtr& getAfterUpdate() const { return afterUpdate; }
    /** An expression evaluated on the initial state before its invariants. */
    void setInitialiser(const ExpressionPtr& expression) { initialiser = expression; }

    // --- fields ------------------------------------------------------------------

    std::vector<base::Pointer<Process>> processes;
    /** The model declares channel priorities. */
    bool hasPriorities;
    /** Set by checkPriorities: channels of different levels are always ordered. */
    bool priorityTotal;
    /** N x N bits, bit r * N + c, 32 to a word; empty until sized. */
    std::vector<uint32_t> channelPriorities;
    ExpressionPtr beforeUpdate;
    ExpressionPtr afterUpdate;
    std::vector<ProgressMeasure> progressMeasures;
    LocationTable locationTable;

private:
    friend class SymbolicState;

    void setPriorityBit(uint32_t a, uint32_t b);

    /** Released states, used last in, first out. */
    std::vector<SymbolicState*> freeStates;
    uint32_t statesBuilt;
    uint32_t priorityDimension;
    ExpressionPtr initialiser;
};

#endif
