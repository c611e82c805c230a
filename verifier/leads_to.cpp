#include "verifier/leads_to.h"

#include "explore/passed_waiting_list.h"
#include "foundation/exceptions.h"
#include "model/clock_expression.h"
#include "pipeline/properties.h"
#include "verifier/reachability.h"

#include <typeinfo>

namespace
{
    /**
     * The zone storage of the outer search's set when that is a plain
     * storage set with the given reduce kind, else null: another kind of
     * set may keep its zones under other rules (shared between threads,
     * widened in place).
     */
    storage::ZoneStorage* outerZones(StateFilter* outer, bool reduce)
    {
        const ReachabilityFilter* search = dynamic_cast<const ReachabilityFilter*>(outer);
        const SimplePassedWaitingList* list =
            search != nullptr ? dynamic_cast<const SimplePassedWaitingList*>(search->getPassedWaitingList())
                              : nullptr;
        const StateSet<void const*>* set = list != nullptr ? list->getStateSet() : nullptr;
        if (set == nullptr || typeid(*set) != typeid(StorageStateSet))
        {
            return nullptr;
        }
        const StorageStateSet* storageSet = static_cast<const StorageStateSet*>(set);
        return storageSet->getReduce() == reduce ? storageSet->getZoneStorage() : nullptr;
    }

    /** The inner checker's passed set when it is a passed list's storage set, else null. */
    PassedStateSet* innerSet(const LivenessChecker* inner)
    {
        const SimplePassedList* list = dynamic_cast<const SimplePassedList*>(inner->getPassedList());
        return list != nullptr ? dynamic_cast<PassedStateSet*>(list->getStateSet()) : nullptr;
    }
}

LeadsToChecker::LeadsToChecker(StateFilter* outer, const FilterConfiguration& registry) : outer(outer)
{
    inner = new LivenessChecker(registry);
    components.add(inner);
    gate = new pipeline::FunctionToSinkAdapter<Forward, SymbolicState>(Forward{this});
    components.add(gate);
}

LeadsToChecker::~LeadsToChecker() = default;

void LeadsToChecker::setProperty(const int* key, const void* value)
{
    if (key == verifier::EXPRESSION)
    {
        if (value == nullptr)
        {
            outer->setProperty(key, nullptr);
            inner->setProperty(key, nullptr);
            return;
        }
        const OrExpr* sides = dynamic_cast<const OrExpr*>(static_cast<const Expression*>(value));
        if (sides == nullptr)
        {
            throw Bug("A leads-to property needs both sides as one disjunction");
        }
        outer->setProperty(key, sides->left.getPointer());
        ExpressionPtr avoid = sides->right->negate();
        inner->setProperty(key, avoid.getPointer());
        return;
    }
    if (key == verifier::STOP)
    {
        stop = true;
    }
    outer->setProperty(key, value);
    components.setProperty(key, value);
}

void LeadsToChecker::prepare()
{
    outer->setSink(gate);
    inner->setSink(sink);
    outer->prepare();
    // The inner search meets mostly zones the outer one has stored: in the
    // outer set's storage they are stored once.
    PassedStateSet* passed = innerSet(inner);
    if (passed != nullptr && passed->getSize() == 0)
    {
        storage::ZoneStorage* zones = outerZones(outer, passed->getReduce());
        if (zones != nullptr)
        {
            passed->shareZoneStorage(zones);
        }
    }
    components.prepare();
}

void LeadsToChecker::unprepare()
{
    outer->unprepare();
    outer->setSink(nullptr);
    components.unprepare();
}

bool LeadsToChecker::forward(SymbolicState* state)
{
    if (stop)
    {
        return true;
    }
    return inner->tryPut(state);
}

bool LeadsToChecker::tryPut(SymbolicState* initial)
{
    stop = false;
    return outer->tryPut(initial);
}
