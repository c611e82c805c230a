#ifndef PIPELINE_CONNECTABLE_H
#define PIPELINE_CONNECTABLE_H

#include <forward_list>

namespace pipeline
{
    /**
     * Configuration interface of every pipeline component. Settings arrive as
     * (key, value) pairs broadcast to all components; a component compares
     * the key by identity with the keys it knows and ignores the others.
     */
    class Connectable
    {
    public:
        virtual ~Connectable() = default;

        /** Called once before the first item of a run flows. */
        virtual void prepare() {}

        /** Called once after the last item of a run. */
        virtual void unprepare() {}

        /** One named setting; the meaning of value depends on the key. */
        virtual void setProperty(const int* key, const void* value)
        {
            (void)key;
            (void)value;
        }
    };

    /**
     * Owning list of components receiving one broadcast for all. The list
     * runs from the most recently added component to the first, and every
     * broadcast and the destruction follow that order.
     */
    class ConnectableCollection
    {
    public:
        ConnectableCollection() = default;
        /** Deletes every member, last added first. */
        virtual ~ConnectableCollection();

        ConnectableCollection(const ConnectableCollection&) = delete;
        ConnectableCollection& operator=(const ConnectableCollection&) = delete;

        /**
         * Takes ownership of a component (null is ignored). A component may
         * be in at most one collection, once, and must not be deleted
         * elsewhere (a second add to the same collection is asserted).
         */
        void add(Connectable* component);

        void prepare();
        void unprepare();
        void setProperty(const int* key, const void* value);

    private:
        std::forward_list<Connectable*> members;
    };
}

#endif
