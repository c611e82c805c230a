/*
 * Turns the options of the last compilation into the lists that the searches use and into the
 * properties they are configured with. The options and the system are process-wide because the
 * list factories take no arguments; these read what they need at each call, so a later change
 * affects only lists made afterwards. broadcastOptions hands both factories to a component as
 * property values and takes the other settings from its own argument, not from the process-wide
 * copy.
 */
#include "verifier/list_factories.h"

#include "explore/bit_state.h"
#include "explore/sweep_line_list.h"
#include "foundation/exceptions.h"
#include "model/compiler/scalar_info.h"
#include "pipeline/properties.h"

#include <cstdlib>

namespace
{
    FactoryOptions& options()
    {
        static FactoryOptions o;
        return o;
    }

    /** Released at process exit, after every search has given its states back. */
    base::Pointer<System>& systemHandle()
    {
        static base::Pointer<System> s;
        return s;
    }

    const bool sweepLineOff = std::getenv("TALVOR_DISABLE_SWEEPLINE") != nullptr;
    const bool symmetryOff = std::getenv("TALVOR_DISABLE_SYMMETRY") != nullptr;
    const bool gbc = std::getenv("TALVOR_SHOW_GBC") != nullptr;

    /** The representation without the "#passed mode" bit. */
    int32_t representationKind(int32_t representation)
    {
        // For example 0x11 becomes 1, while a negative value passes through unchanged and is
        // refused by the factories.
        return representation < 0 ? representation : (representation & ~0x10);
    }

    template <class F>
    const void* functionValue(F f)
    {
        // The receiver has to cast back to the exact function type before calling, as
        // LivenessChecker does for the passed list factory.
        return reinterpret_cast<const void*>(f);
    }
}

FactoryOptions FactoryOptions::fromWords(const int32_t words[9])
{
    FactoryOptions o;
    o.representation = words[0];
    o.order = words[1];
    o.traceKind = words[2];
    o.criterion = words[3];
    o.spaceReduction = words[4];
    o.hashSize = words[5];
    o.unused = words[6];
    for (int k = 0; k < 4; ++k)
    {
        // Unsigned, so a negative word shifts in zeros. A word of 0x00010100 gives bytes 0, 1, 1,
        // 0: reuse and statistics on.
        o.flags[k] = uint8_t(uint32_t(words[7]) >> (8 * k));
    }
    o.extrapolation = words[8];
    return o;
}

const FactoryOptions& factoryOptions()
{
    return options();
}

void setFactoryOptions(const FactoryOptions& o)
{
    options() = o;
}

System* factorySystem()
{
    return systemHandle().getPointer();
}

void setFactorySystem(System* system)
{
    systemHandle() = system;
}

bool sweepLineDisabled()
{
    return sweepLineOff;
}

bool symmetryDisabled()
{
    return symmetryOff;
}

bool showGbc()
{
    return gbc;
}

PassedWaitingList* makePassedWaitingList()
{
    const FactoryOptions& o = options();
    const int32_t representation = representationKind(o.representation);
    if (representation > 3)
    {
        throw Bug("Representation not supported");
    }
    if (o.order < 0 || o.order > 4)
    {
        throw Bug("Order not supported");
    }
    // Random depth and cost order also get a stack here, like plain depth order.
    const order_t order = o.order == 0 ? ORDER_QUEUE : o.order == 3 ? ORDER_PRIORITY : ORDER_STACK;
    if (representation == 2)
    {
        // The hash size arrives with the search's properties.
        return makeBitStateHashingPassedWaitingList(order);
    }
    if (representation < 0)
    {
        throw Bug("Representation not supported");
    }
    // Matrices and compact storage share set kind 0 and differ only in the reduce flag sent below;
    // convex hull gets kind 1.
    const int setKind = representation == 3 ? 1 : 0;
    const System* system = factorySystem();
    PassedWaitingList* list = nullptr;
    if (!sweepLineOff && system != nullptr && !system->progressMeasures.empty())
    {
        list = createSweepLinePassedWaitingList(order, setKind, system->progressMeasures);
    }
    else
    {
        list = makeSimplePassedWaitingList(order, setKind);
    }
    const bool reduce = representation == 1;
    // Passes the address of a local, so the list has to read the value during this call.
    list->setProperty(verifier::REDUCE, &reduce);
    return list;
}

PassedList* makePassedList()
{
    const int32_t representation = representationKind(options().representation);
    PassedList* list = nullptr;
    if (representation == 0 || representation == 1)
    {
        list = makeSimplePassedList();
    }
    else if (representation == 2)
    {
        list = makeBitStatePassedList();
    }
    else if (representation == 3)
    {
        list = makeConvexHullPassedList();
    }
    else
    {
        throw Bug("Representation not supported");
    }
    const bool reduce = representation == 1;
    list->setProperty(verifier::REDUCE, &reduce);
    return list;
}

// Order matters: a LivenessChecker calls the passed list factory as soon as it arrives and adds
// the new list to its members, so the properties sent after it reach that list as well. Values
// passed by the address of a local must be read before the call returns.
void broadcastOptions(pipeline::Connectable* component, const BroadcastSettings& s)
{
    const FactoryOptions& o = *s.options;
    const bool reuse = o.flags[1] != 0;
    component->setProperty(verifier::REUSE, &reuse);
    component->setProperty(verifier::PWLISTFACTORY, functionValue(&makePassedWaitingList));
    component->setProperty(verifier::PASSEDLISTFACTORY, functionValue(&makePassedList));
    component->setProperty(verifier::SYSTEM, s.system);
    component->setProperty(verifier::TRACESTORE, s.traceStore);
    component->setProperty(verifier::EXPRESSION_INFO, s.extrapolationInfo);
    const bool silent = o.flags[2] == 0;
    component->setProperty(verifier::SILENT, &silent);
    const bool reuseKeys = o.order == 0;
    component->setProperty(verifier::REUSE_KEYS, &reuseKeys);
    component->setProperty(verifier::PRUNING, functionValue(s.pruningCost));
    component->setProperty(verifier::INFCOST, functionValue(s.infCost));
    component->setProperty(verifier::SUPCOST, functionValue(s.supCost));
    const int32_t passedSize = o.hashSize;
    component->setProperty(verifier::PASSEDSIZE, &passedSize);
    component->setProperty(verifier::SPACEOPT, &o.spaceReduction);
    // The symmetry filter reads the list of scalar-set records.
    component->setProperty(verifier::SCALARSET_INFO, s.scalarInfo != nullptr ? &s.scalarInfo->getScalarsets() : nullptr);
    // An explicit extrapolation option wins: 4 turns lower/upper bounds on and other non-zero
    // values turn them off; 0 leaves the choice to the settings.
    const bool lowerUpper = o.extrapolation != 0 ? o.extrapolation == 4 : s.lowerUpperAllowed;
    component->setProperty(verifier::EXTRAPOLATE_LU, &lowerUpper);
    // Priority order ranks states by the same cost function that is sent for pruning.
    if (o.order == 3)
    {
        component->setProperty(verifier::PRIORITYFUNCTION, functionValue(s.pruningCost));
    }
}
