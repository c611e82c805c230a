#ifndef FOUNDATION_OBJECT_H
#define FOUNDATION_OBJECT_H

#include <cassert>
#include <cstdint>

namespace base
{
    template <class T> class Pointer;

    /**
     * Root of the reference-counted classes. A new object has count 0 and is
     * owned by nobody until the first Pointer takes it. Not thread safe.
     */
    class Object
    {
    public:
        Object() : count(0) {}
        virtual ~Object() = default;

        /** Deletes the object. Called when the last counted reference goes. */
        virtual void destroy() { delete this; }

        /** Takes one reference by hand (same rules as Pointer). */
        void incRef() { ++count; }

        /**
         * Gives one reference back; destroys the object when it was the last.
         * Precondition: the count is above 0.
         */
        void decRef()
        {
            assert(count > 0);
            if (--count == 0)
            {
                destroy();
            }
        }

        /** Number of counted references currently held. */
        int32_t getRefCount() const { return count; }

        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

    private:
        int32_t count;
    };

    /**
     * Counted handle to an Object: holds one reference to the object it
     * points to, or null. The last handle released destroys the object.
     */
    template <class T>
    class Pointer
    {
    public:
        Pointer() : object(nullptr) {}
        Pointer(T* o) : object(o) { take(); }
        Pointer(const Pointer& other) : object(other.object) { take(); }
        template <class U>
        Pointer(const Pointer<U>& other) : object(other.getPointer()) { take(); }
        ~Pointer() { release(); }

        /** The new object gains its reference before the old one is released,
            so re-assigning the object already held never destroys it. */
        Pointer& operator=(T* o)
        {
            if (o != nullptr)
            {
                o->incRef();
            }
            release();
            object = o;
            return *this;
        }

        Pointer& operator=(const Pointer& other) { return *this = other.object; }

        T& operator*() const { assert(object); return *object; }
        T* operator->() const { assert(object); return object; }
        T* getPointer() const { return object; }
        bool isNull() const { return object == nullptr; }
        explicit operator bool() const { return object != nullptr; }

        bool operator==(const Pointer& other) const { return object == other.object; }
        bool operator!=(const Pointer& other) const { return object != other.object; }

    private:
        void take()
        {
            if (object != nullptr)
            {
                object->incRef();
            }
        }

        void release()
        {
            if (object != nullptr)
            {
                object->decRef();
            }
        }

        T* object;
    };
}

#endif
