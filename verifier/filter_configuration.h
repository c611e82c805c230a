// The filter registry: pipeline components created by name, so that the
// options shape every pipeline without the pipelines knowing the options.
#ifndef VERIFIER_FILTER_CONFIGURATION_H
#define VERIFIER_FILTER_CONFIGURATION_H

#include "foundation/exceptions.h"
#include "foundation/object.h"
#include "pipeline/connectable.h"

#include <cstring>
#include <map>
#include <string>

namespace filters
{
    extern const char* const EXTRAPOLATION;             // "extrapolation-filter"
    extern const char* const DIFFERENCE_EXTRAPOLATION;  // "difference-extrapolation-filter"
    extern const char* const LOCAL_EXTRAPOLATION;       // "local-extrapolation-filter"
    extern const char* const LU_LOCAL_EXTRAPOLATION;    // "lu-local-extrapolation-filter"
    extern const char* const DELAY;                     // "delay-filter"
    extern const char* const SUCCESSOR;                 // "successor-filter"
    extern const char* const TRANSITION;                // "transition-filter"
    extern const char* const TRACESTORE;                // "tracestore-filter"
    extern const char* const PROGRESS;                  // "progress-filter"
    extern const char* const SORTING;                   // "sorting-filter"
    extern const char* const COPY;                      // "copy-filter"
    extern const char* const PRIORITY;                  // "priority-filter"
    extern const char* const EXPANSION;                 // "expansion-filter"
    extern const char* const QUERY;                     // "query-filter"
    extern const char* const SYMMETRY;                  // "symmetry-filter"
}

/**
 * Ordered map from a filter name to a factory. Names are compared by
 * content; a factory returns a new component owned by the caller, and a
 * name without factory (or absent) yields none.
 */
class FilterConfiguration : public base::Object
{
public:
    typedef pipeline::Connectable* (*factory_t)();

    /** The default registry. */
    FilterConfiguration();

    /** Replaces the whole map by the default one. */
    void reset();

    /** A new component, or null when the name is absent or has no factory. */
    pipeline::Connectable* create(const char* name) const;
    /** Erases the name; nothing when absent. */
    void remove(const char* name);
    /** Registers the factory (null allowed), replacing one already there. */
    void set(const char* name, factory_t factory);
    /**
     * The name gets the factory the target has now (a copy, not a link);
     * an absent target is inserted without factory first.
     */
    void alias(const char* name, const char* target);
    /** The name is in the map (with or without factory). */
    bool contains(const char* name) const { return map.count(name) != 0; }

private:
    struct Less
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    /** The stored key of the map for a name: one of the constant names when
        it is one, otherwise the caller's text, which must outlive the map. */
    static const char* keyOf(const char* name);

    std::map<const char*, factory_t, Less> map;
};

/**
 * The component registered under the name as a T, or null when the name is
 * absent or has no factory. A component of another type is deleted and gives
 * null, or raises `Bug` when refuseOtherType is set.
 */
template <class T>
T* createAs(const FilterConfiguration& registry, const char* name, bool refuseOtherType = false)
{
    pipeline::Connectable* component = registry.create(name);
    if (component == nullptr)
    {
        return nullptr;
    }
    T* typed = dynamic_cast<T*>(component);
    if (typed == nullptr)
    {
        delete component;
        if (refuseOtherType)
        {
            throw Bug(std::string("Unexpected component for ") + name);
        }
    }
    return typed;
}

#endif
