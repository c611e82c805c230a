#include "explore/passed_list.h"

#include "explore/storage_state_set.h"
#include "model/symbolic_state.h"

SimplePassedList::SimplePassedList(StateSet<Key>* set) : set(set)
{
}

SimplePassedList::~SimplePassedList()
{
    delete set;
}

namespace
{
    // Runs f on a state holding one matrix of the zone at a time; f answers
    // whether to go on. A zone of one matrix (or none) is the state itself.
    template <class F>
    bool eachMatrix(SymbolicState* state, F f)
    {
        if (state->zone.size() <= 1)
        {
            return f(state);
        }
        StateGuard part(state->clone());
        const dbm::fed_t whole = state->zone;
        for (const dbm::fdbm_t* node = whole.head(); node != nullptr; node = node->next)
        {
            part->zone.assignDbm(node->matrix);
            if (!f(part.get()))
            {
                return false;
            }
        }
        return true;
    }
}

bool SimplePassedList::tryPut(Pair* pair)
{
    SymbolicState* state = pair->first;
    StateGuard guard(state);
    // Liveness checks offer unions of matrices: the pair is dropped only
    // when every one of them is covered.
    const bool covered =
        eachMatrix(state, [this](SymbolicState* part) { return set->containsState(part); });
    if (covered)
    {
        return false;
    }
    guard.handOn();
    sink->tryPut(pair);
    return true;
}

void SimplePassedList::insert(SymbolicState* state)
{
    eachMatrix(state, [this](SymbolicState* part) {
        Key key = nullptr;
        set->insertState(part, false, key, false);
        return true;
    });
}

void SimplePassedList::clear()
{
    set->sweep();
}

PassedList* makeSimplePassedList()
{
    return new SimplePassedList(new StorageStateSet());
}

PassedList* makeConvexHullPassedList()
{
    return new SimplePassedList(new ConvexHullStateSet());
}
