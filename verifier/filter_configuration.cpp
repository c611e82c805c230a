/*
 * Keeps a map from filter names to functions that build a new component, filled with defaults on
 * construction. set, alias and remove change it afterwards, and create builds from whatever it
 * holds at that moment. The map stores pointers to the names rather than copies of the text, so
 * insertions pass their key through keyOf.
 */
#include "verifier/filter_configuration.h"

#include "explore/delay_filter.h"
#include "explore/extrapolation_filter.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "verifier/reachability.h"
#include "verifier/trace.h"

namespace filters
{
    const char* const EXTRAPOLATION = "extrapolation-filter";
    const char* const DIFFERENCE_EXTRAPOLATION = "difference-extrapolation-filter";
    const char* const LOCAL_EXTRAPOLATION = "local-extrapolation-filter";
    const char* const LU_LOCAL_EXTRAPOLATION = "lu-local-extrapolation-filter";
    const char* const DELAY = "delay-filter";
    const char* const SUCCESSOR = "successor-filter";
    const char* const TRANSITION = "transition-filter";
    const char* const TRACESTORE = "tracestore-filter";
    const char* const PROGRESS = "progress-filter";
    const char* const SORTING = "sorting-filter";
    const char* const COPY = "copy-filter";
    const char* const PRIORITY = "priority-filter";
    const char* const EXPANSION = "expansion-filter";
    const char* const QUERY = "query-filter";
    const char* const SYMMETRY = "symmetry-filter";
}

namespace
{
    // Gives each component type a plain function, since factory_t is a function pointer and cannot
    // point to a constructor.
    template <class T>
    pipeline::Connectable* make()
    {
        return new T();
    }
}

FilterConfiguration::FilterConfiguration()
{
    reset();
}

void FilterConfiguration::reset()
{
    // Clearing first also drops names that are not among the defaults. Progress, sorting,
    // expansion and symmetry get no factory below, so create returns null for them until set
    // registers one.
    map.clear();
    set(filters::EXTRAPOLATION, &make<ExtrapolationFilter>);
    set(filters::DIFFERENCE_EXTRAPOLATION, &make<ExtrapolationFilter>);
    set(filters::LOCAL_EXTRAPOLATION, &make<LocalExtrapolationFilter>);
    set(filters::LU_LOCAL_EXTRAPOLATION, &make<LULocalExtrapolationFilter>);
    set(filters::DELAY, &make<DelayFilter>);
    set(filters::SUCCESSOR, &make<SuccessorFilter>);
    set(filters::TRANSITION, &make<TransitionFilter>);
    set(filters::TRACESTORE, &make<TraceStoreFilter>);
    set(filters::COPY, &make<LazyCopyFilter>);
    set(filters::PRIORITY, &make<PriorityFilter>);
    set(filters::QUERY, &make<QueryFilter>);
}

// Compares by content and returns the constant's own pointer, so a built-in name passed in a
// temporary buffer leaves no dangling key in the map.
const char* FilterConfiguration::keyOf(const char* name)
{
    static const char* const names[] = {
        filters::EXTRAPOLATION, filters::DIFFERENCE_EXTRAPOLATION, filters::LOCAL_EXTRAPOLATION,
        filters::LU_LOCAL_EXTRAPOLATION, filters::DELAY, filters::SUCCESSOR, filters::TRANSITION,
        filters::TRACESTORE, filters::PROGRESS, filters::SORTING, filters::COPY, filters::PRIORITY,
        filters::EXPANSION, filters::QUERY, filters::SYMMETRY};
    for (const char* n : names)
    {
        if (std::strcmp(n, name) == 0)
        {
            return n;
        }
    }
    return name;
}

pipeline::Connectable* FilterConfiguration::create(const char* name) const
{
    auto it = map.find(name);
    if (it == map.end() || it->second == nullptr)
    {
        return nullptr;
    }
    return it->second();
}

void FilterConfiguration::remove(const char* name)
{
    map.erase(name);
}

void FilterConfiguration::set(const char* name, factory_t factory)
{
    auto it = map.find(name);
    if (it != map.end())
    {
        // Only the factory changes; the key pointer stored first stays in use.
        it->second = factory;
        return;
    }
    map.emplace(keyOf(name), factory);
}

void FilterConfiguration::alias(const char* name, const char* target)
{
    auto it = map.find(target);
    if (it == map.end())
    {
        // After this, contains answers true for the target while create still returns null.
        it = map.emplace(keyOf(target), nullptr).first;
    }
    set(name, it->second);
}
