/*
 * Owns components and passes every configuration call on to each of them, newest first, because
 * add puts a component at the front and the loops run from front to back.
 */
#include "pipeline/connectable.h"

#include <algorithm>
#include <cassert>

namespace pipeline
{
    ConnectableCollection::~ConnectableCollection()
    {
        for (Connectable* member : members)
        {
            delete member;
        }
    }

    void ConnectableCollection::add(Connectable* component)
    {
        if (component == nullptr)
        {
            return;
        }
        // The destructor deletes each member once per entry.
        assert(std::find(members.begin(), members.end(), component) == members.end() &&
               "component already in the collection");
        // After adding A, B and C the order is C, B, A, for the broadcasts as well as for
        // deletion.
        members.push_front(component);
    }

    void ConnectableCollection::prepare()
    {
        for (Connectable* member : members)
        {
            member->prepare();
        }
    }

    void ConnectableCollection::unprepare()
    {
        for (Connectable* member : members)
        {
            member->unprepare();
        }
    }

    void ConnectableCollection::setProperty(const int* key, const void* value)
    {
        for (Connectable* member : members)
        {
            member->setProperty(key, value);
        }
    }
}
