#ifndef MODEL_PUBLIC_STATE_H
#define MODEL_PUBLIC_STATE_H

#include "zones/constraints.h"

#include <cstdint>

class Location;
class SymbolicState;

/**
 * What expressions and updates see of a state: its integer and meta values,
 * its zone (narrowed by tighten, changed by reset), the current location of
 * each process and the trace identifier. Implemented by the symbolic state
 * and the decorators that record or redirect what an evaluation does.
 */
class PublicState
{
public:
    virtual ~PublicState() = default;

    /** The integer variables, indexed by their position in `integerVariables()`. */
    virtual int32_t* getIntegers() = 0;

    /** The meta variables, indexed by their position in `metaVariables()`. */
    virtual int32_t* getMetaVariables() = 0;

    /** Conjoins count clock constraints to the zone; false when it became empty. */
    virtual bool tighten(const constraint_t* constraints, uint32_t count) = 0;

    /** Sets the clock to value in every valuation of the zone. */
    virtual void reset(uint32_t clock, int32_t value) = 0;

    /** The current location of process number `process`. */
    virtual const Location* getLocation(uint32_t process) const = 0;

    /** The symbolic state behind this one; null when there is none to reach. */
    virtual SymbolicState* getSymbolicState() = 0;

    /** Trace identifier, -1 for none. */
    virtual int32_t getTraceId() const = 0;
};

#endif
