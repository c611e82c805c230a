#include "explore/storage_state_set.h"

#include "foundation/exceptions.h"
#include "foundation/hash.h"
#include "pipeline/properties.h"

#include <algorithm>

StorageStateSet::StorageStateSet(const StateShape& shape)
    : AbstractStateSet(shape),
      reduce(true),
      scratch(size_t(shape.dimension) * shape.dimension)
{
    setGrouping(true);
    entryKinds = true;
}

StorageStateSet::~StorageStateSet() = default;

void StorageStateSet::setProperty(const int* key, const void* value)
{
    if (key == verifier::REDUCE && value != nullptr)
    {
        reduce = *static_cast<const bool*>(value);
        // The storages of the new kinds come at the next prepare. Entries
        // hold handles into the present ones, so these stay while any entry
        // is allocated (the factories send the key to a new, empty set).
        if (allocatedEntries == 0)
        {
            discrete = nullptr;
            zones = nullptr;
        }
    }
    AbstractStateSet::setProperty(key, value);
}

void StorageStateSet::makeStorages()
{
    if (!discrete.isNull() && !zones.isNull())
    {
        return;
    }
    if (allocatedEntries == 0)
    {
        // A fresh allocator leaves the memory of dropped storages behind.
        allocator = new base::DataAllocator();
    }
    if (discrete.isNull())
    {
        discrete = storage::createDiscreteStorage(allocator.getPointer(), 0, reduce ? 1 : 0);
    }
    if (zones.isNull())
    {
        // Two zones a bucket: the table is a tenth of the zones' memory at one.
        zones = storage::createZoneStorage(allocator.getPointer(), -1, reduce ? 4 : 2);
    }
}

void StorageStateSet::prepare()
{
    makeStorages();
}

void StorageStateSet::setShape(const StateShape& newShape)
{
    AbstractStateSet::setShape(newShape);
    scratch.assign(size_t(shape.dimension) * shape.dimension, 0);
}

StateSet<void const*>* StorageStateSet::cloneEmpty() const
{
    StorageStateSet* copy = new StorageStateSet(shape);
    copy->reduce = reduce;
    copy->setLocationTable(locationTable);
    return copy;
}

AbstractStateSet::Entry* StorageStateSet::encodeState(const StateParts& state)
{
    static_assert(sizeof(void*) != 8 || sizeof(StorageEntry) == 32,
                  "the short entry is the set's header, a zone handle and two names");
    makeStorages();
    const encbound_t* m = soleMatrix(state);
    storage::int_handle_t locations;
    storage::int_handle_t integers;
    uint32_t locationsName = 0;
    uint32_t integersName = 0;
    bool named;
    if (matchRound == comparisonRound)
    {
        // An entry met during this insertion holds the state's discrete part:
        // its handles name the same vectors (equal vectors share one handle).
        locations = matchedLocations;
        integers = matchedIntegers;
        locationsName = matchedLocationsName;
        integersName = matchedIntegersName;
        named = matchNamed;
    }
    else
    {
        // Locations and integers go in two vectors: a location vector is
        // then shared by every valuation of the integers, which keeps the
        // discrete storage small where few zones share a discrete part.
        locations = discrete->storeRelative(state.locations, shape.processes, locationBase, locationsHash);
        integers = discrete->storeInts(
            state.integers, shape.integers,
            jenkinsHash(reinterpret_cast<const uint32_t*>(state.integers), shape.integers, 0));
        named = discrete->nameOf(locations, locationsName) && discrete->nameOf(integers, integersName);
    }
    storage::int_handle_t metas = 0;
    uint32_t metasName = 0;
    if (shape.metas > 0)
    {
        metas = discrete->storeInts(
            state.metas, shape.metas,
            jenkinsHash(reinterpret_cast<const uint32_t*>(state.metas), shape.metas, 0));
        named = named && discrete->nameOf(metas, metasName);
    }
    uint32_t kind = 0;
    if (!named)
    {
        kind = TRACED | WIDE | (shape.metas > 0 ? uint32_t(METAS) : 0u);
    }
    else if (shape.metas > 0)
    {
        kind = TRACED | METAS;
    }
    else if (state.traceId != -1 || state.tag > 1 || state.cost != 0)
    {
        kind = TRACED;
    }
    else if (state.tag == 1)
    {
        kind = TAG_ONE;
    }
    StorageEntry* entry = reinterpret_cast<StorageEntry*>(allocateWords(entryWords(kind)));
    entry->flags = kind;
    entry->locations = locationsName;
    entry->integers = integersName;
    if (kind & TRACED)
    {
        TracedEntry* traced = static_cast<TracedEntry*>(entry);
        traced->cost = state.cost;
        traced->tag = state.tag;
        traced->traceId = state.traceId;
        traced->metas = metasName;
    }
    if (kind & WIDE)
    {
        WideEntry* wide = static_cast<WideEntry*>(entry);
        wide->wideLocations = locations;
        wide->wideIntegers = integers;
        wide->wideMetas = metas;
    }
    entry->zone = zones->storeZone(m, shape.dimension, state.zone->hash());
    return entry;
}

void StorageStateSet::freeEntry(Entry* e)
{
    // The discrete storage keeps every vector for its lifetime (its
    // releaseHandle does nothing), so only the zone is given back.
    StorageEntry* entry = static_cast<StorageEntry*>(e);
    zones->releaseZone(entry->zone);
    releaseWords(entry, entryWords(entry->flags));
}

bool StorageStateSet::equalDiscrete(const StorageEntry* entry, const StateParts& state)
{
    // The entries met in one insertion mostly share one hash and then one
    // discrete part, whose vectors are stored once: decoding it once is
    // enough. Equal names are equal handles.
    const bool wide = (entry->flags & WIDE) != 0;
    if (matchRound == comparisonRound)
    {
        if (!wide && matchNamed)
        {
            if (entry->locations == matchedLocationsName && entry->integers == matchedIntegersName)
            {
                return true;
            }
        }
        else if (locationsOf(entry) == matchedLocations && integersOf(entry) == matchedIntegers)
        {
            return true;
        }
    }
    const storage::int_handle_t locations = locationsOf(entry);
    if (!discrete->equalRelative(state.locations, shape.processes, locationBase, locations))
    {
        return false;
    }
    const storage::int_handle_t integers = integersOf(entry);
    if (!discrete->equalInts(state.integers, shape.integers, integers))
    {
        return false;
    }
    matchedLocations = locations;
    matchedIntegers = integers;
    matchNamed = !wide;
    matchedLocationsName = entry->locations;
    matchedIntegersName = entry->integers;
    matchRound = comparisonRound;
    return true;
}

void StorageStateSet::beginComparisons(const StateParts& state)
{
    const dbm::fed_t* zone = state.zone;
    signatureValid = zone != nullptr && zone->size() == 1 && zone->getDimension() == shape.dimension;
    if (signatureValid)
    {
        stateSignature = ZoneSignature::of(zone->head()->matrix.getMatrix(), shape.dimension);
    }
}

ZoneSignature StorageStateSet::entrySignature(const Entry* e) const
{
    const StorageEntry* entry = static_cast<const StorageEntry*>(e);
    if (zones->dimension(entry->zone) != shape.dimension)
    {
        return ZoneSignature();   // every entry of a set has its dimension
    }
    zones->decodeZone(scratch.data(), entry->zone);
    return ZoneSignature::of(scratch.data(), shape.dimension);
}

int StorageStateSet::compareForAdd(Entry* e, StateParts& state)
{
    StorageEntry* entry = static_cast<StorageEntry*>(e);
    if (!equalDiscrete(entry, state))
    {
        return 2;
    }
    // When the entry's zone surely does not lie inside the state's, the
    // relation is inclusion (2) or none (0), which the stored constraints
    // decide without decoding the entry's zone.
    // A state inside the entry at no lower cost is covered whether the
    // zones are equal or not, so equality is worked out only when it counts.
    const encbound_t* m = soleMatrix(state);
    int rel;
    if (signatureValid && candidateSignature != nullptr && !candidateSignature->mayLieInside(stateSignature))
    {
        rel = zones->inside(m, shape.dimension, entry->zone) ? DBM_SUBSET : DBM_DIFFERENT;
    }
    else if (state.cost >= costOf(entry) && zones->inside(m, shape.dimension, entry->zone))
    {
        return 1;
    }
    else
    {
        rel = zones->relation(m, shape.dimension, entry->zone);
    }
    const int r = addRule(rel, state.cost, costOf(entry));
    if (r == REMOVE_ENTRY)
    {
        removeForAdd(entry);
        return 2;
    }
    return r;
}

bool StorageStateSet::compareForLookup(Entry* e, StateParts& state)
{
    StorageEntry* entry = static_cast<StorageEntry*>(e);
    // Only inclusion counts here, so equality and the converse are not worked out.
    return equalDiscrete(entry, state) &&
           zones->inside(soleMatrix(state), shape.dimension, entry->zone) && state.cost >= costOf(entry);
}

void StorageStateSet::decodeEntry(const Entry* e, StateTarget& target)
{
    const StorageEntry* entry = static_cast<const StorageEntry*>(e);
    discrete->decodeRelative(target.locations, locationsOf(entry), locationBase);
    discrete->decodeInts(target.integers, integersOf(entry));
    if (entry->flags & METAS)
    {
        discrete->decodeInts(target.metas, metasOf(entry));
    }
    setTargetZone(target, zones->readZone(scratch.data(), entry->zone));
    if (entry->flags & TRACED)
    {
        const TracedEntry* traced = static_cast<const TracedEntry*>(entry);
        target.traceId = traced->traceId;
        target.tag = traced->tag;
    }
    else
    {
        target.traceId = -1;
        target.tag = (entry->flags & TAG_ONE) ? 1 : 0;
    }
}

void StorageStateSet::replaceZone(StorageEntry* entry, const StateParts& state)
{
    // Store first: an equal zone only gains a use before the old one loses it.
    const storage::zone_handle_t old = entry->zone;
    const encbound_t* m = soleMatrix(state);
    entry->zone = zones->storeZone(m, shape.dimension, state.zone->hash());
    zones->releaseZone(old);
}

ConvexHullStateSet::ConvexHullStateSet(const StateShape& shape) : StorageStateSet(shape)
{
    // Entries widen in place and answer a zone that includes neither way.
    setGrouping(false);
}

void ConvexHullStateSet::prepare()
{
    StorageStateSet::prepare();
    const bool exact = true;
    zones->setProperty(base::EXACT_RELATION, &exact);
}

StateSet<void const*>* ConvexHullStateSet::cloneEmpty() const
{
    ConvexHullStateSet* copy = new ConvexHullStateSet(shape);
    copy->reduce = reduce;
    copy->setLocationTable(locationTable);
    return copy;
}

void ConvexHullStateSet::widen(const StorageEntry* entry, StateParts& state)
{
    // The state's federation may be shared: widen a private copy and make
    // it the state's zone.
    const encbound_t* m = soleMatrix(state);
    std::copy(m, m + scratch.size(), scratch.begin());
    zones->convexHull(scratch.data(), shape.dimension, entry->zone);
    state.zone->assignMatrix(scratch.data());
}

int ConvexHullStateSet::compareForAdd(Entry* e, StateParts& state)
{
    StorageEntry* entry = static_cast<StorageEntry*>(e);
    if (!equalDiscrete(entry, state))
    {
        return 2;
    }
    switch (zones->relation(soleMatrix(state), shape.dimension, entry->zone))
    {
    case 2:
    case 3:
        return 1;
    case 1:
        replaceZone(entry, state);
        return 0;
    case 0:
        widen(entry, state);
        replaceZone(entry, state);
        return 0;
    default:
        return 2;
    }
}

bool ConvexHullStateSet::compareForLookup(Entry* e, StateParts& state)
{
    StorageEntry* entry = static_cast<StorageEntry*>(e);
    if (!equalDiscrete(entry, state))
    {
        return false;
    }
    const int rel = zones->relation(soleMatrix(state), shape.dimension, entry->zone);
    if (rel == 2 || rel == 3)
    {
        return true;
    }
    if (rel == 0)
    {
        widen(entry, state);   // the caller goes on with the widened state
    }
    return false;
}
