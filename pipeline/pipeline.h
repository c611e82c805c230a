#ifndef PIPELINE_PIPELINE_H
#define PIPELINE_PIPELINE_H

#include "pipeline/connectable.h"
#include "pipeline/properties.h"

#include <cassert>
#include <utility>
#include <vector>

/*
 * Chains of components that pass items along with tryPut. Items are lent
 * for the duration of a call: the framework never copies, keeps or frees
 * them, and its own tryPut paths allocate nothing.
 */
namespace pipeline
{
    /** Consumer of items. */
    template <class T>
    class Sink : public virtual Connectable
    {
    public:
        /** Hands an item over; true when the producer may go on, false when it should stop. */
        virtual bool tryPut(T* item) = 0;
    };

    /** Supplier of items. */
    template <class T>
    class Source : public virtual Connectable
    {
    public:
        /** Writes the next item to *item and answers true, or answers false when there is none. */
        virtual bool tryGet(T* item) = 0;
    };

    /**
     * Producing side of a component. Besides the sink it feeds (not owned) it
     * can hold one component of its own, such as an adapter it made to feed:
     * that one is deleted when replaced and with the generator.
     */
    template <class T>
    class Generator
    {
    public:
        Generator() = default;
        virtual ~Generator() { delete owned; }

        Generator(const Generator&) = delete;
        Generator& operator=(const Generator&) = delete;

        /** Names the sink that the produced items go to. */
        virtual void setSink(Sink<T>* sink) = 0;

        /** Takes ownership of a component (null allowed) and deletes the one held before. */
        void setOwnedComponent(Connectable* component)
        {
            if (component == owned)
            {
                return;
            }
            Connectable* old = owned;
            owned = component;
            delete old;
        }

        /** The component held, null unless set. */
        Connectable* getOwnedComponent() const { return owned; }

    private:
        Connectable* owned = nullptr;
    };

    /** A sink of In items that produces Out items. */
    template <class In, class Out>
    class Filter : public Sink<In>, public Generator<Out>
    {
    };

    /** A filter that keeps one sink; the last setSink wins. */
    template <class In, class Out>
    class AbstractFilter : public Filter<In, Out>
    {
    public:
        void setSink(Sink<Out>* s) override { sink = s; }

    protected:
        Sink<Out>* sink = nullptr;
    };

    /** A sink that keeps items until they are taken as a source. */
    template <class In, class Out>
    class Buffer : public Sink<In>, public Source<Out>
    {
    public:
        /** Number of items held. */
        virtual int getSize() const = 0;
    };

    /**
     * Fan-out: every setSink adds a sink. An item is offered to the sinks in
     * the order they were added until one answers false.
     */
    template <class T>
    class While : public Filter<T, T>
    {
    public:
        /** False at the first sink answering false (later sinks do not see the item); true otherwise. */
        bool tryPut(T* item) override
        {
            for (Sink<T>* s : sinks)
            {
                if (!s->tryPut(item))
                {
                    return false;
                }
            }
            return true;
        }

        /** Adds one more sink (not null); the same sink may be added again. */
        void setSink(Sink<T>* s) override
        {
            assert(s != nullptr && "null sink added to a While");
            sinks.push_back(s);
        }

        /** Forgets every sink (none is deleted); tryPut then answers true. */
        void clearSinks() { sinks.clear(); }

    private:
        std::vector<Sink<T>*> sinks;  // not owned
    };

    /** A sink that calls a function object with each item and returns its answer. */
    template <class F, class T>
    class FunctionToSinkAdapter : public Sink<T>
    {
    public:
        explicit FunctionToSinkAdapter(F f) : function(std::move(f)) {}

        bool tryPut(T* item) override { return function(item); }

    private:
        F function;
    };

    /**
     * A filter that lets an observer veto each item before it passes and
     * revise the sink's answer after.
     */
    template <class T>
    class ObservableFilter : public AbstractFilter<T, T>
    {
    public:
        class Observer
        {
        public:
            virtual ~Observer() = default;

            /** False stops the item before it reaches the sink. */
            virtual bool notifyBefore(T* item)
            {
                (void)item;
                return true;
            }

            /** Receives the sink's answer and returns the filter's. */
            virtual bool notifyAfter(bool result) { return result; }
        };

        /** The observer (not owned) and the sink must be set when items flow. */
        explicit ObservableFilter(Observer* observer) : observer(observer) {}

        bool tryPut(T* item) override
        {
            assert(observer != nullptr && "items flow through an ObservableFilter without observer");
            assert(this->sink != nullptr && "items flow through an ObservableFilter without a sink");
            if (!observer->notifyBefore(item))
            {
                return false;
            }
            return observer->notifyAfter(this->sink->tryPut(item));
        }

    protected:
        Observer* observer;
    };

    /**
     * A filter made of member components that it owns and to which it
     * forwards configuration and preparation (to them only). The concrete
     * compound connects its members, the last of them to its own sink.
     */
    template <class In, class Out>
    class CompoundFilter : public AbstractFilter<In, Out>
    {
    public:
        void prepare() override { components.prepare(); }
        void unprepare() override { components.unprepare(); }
        void setProperty(const int* key, const void* value) override { components.setProperty(key, value); }

    protected:
        ConnectableCollection components;
    };
}

#endif
