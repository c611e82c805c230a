#ifndef EXPLORE_STORAGE_STATE_SET_H
#define EXPLORE_STORAGE_STATE_SET_H

#include "explore/int_storage.h"
#include "explore/state_set.h"
#include "explore/zone_signature.h"
#include "explore/zone_storage.h"

#include <vector>

/**
 * Entries of handles into a discrete storage (the location vector, the
 * integer vector, and meta values when the shape has any) and a zone storage, which
 * share the set's allocator: equal discrete parts and zones are stored once.
 * The standard set of the lists. With reduce on, vectors are compressed and
 * zones kept as minimal graphs.
 */
class StorageStateSet : public AbstractStateSet
{
public:
    /** Sizes from the registries unless given; the process count from "verifier:SYSTEM". */
    explicit StorageStateSet(const StateShape& shape = registryShape(0));
    ~StorageStateSet() override;

    /** "verifier:REDUCE" selects the storage kinds made at the next prepare. */
    void setProperty(const int* key, const void* value) override;
    /** Makes the storages that are missing. */
    void prepare() override;
    void setShape(const StateShape& newShape) override;
    StateSet* cloneEmpty() const override;

    bool getReduce() const { return reduce; }
    storage::ZoneStorage* getZoneStorage() const { return zones.getPointer(); }
    storage::DiscreteStorage* getDiscreteStorage() const { return discrete.getPointer(); }

protected:
    /**
     * Every entry: its zone's handle and the 32-bit names (DiscreteStorage::
     * nameOf) of its location vector and its integer vector. An entry at
     * cost 0, without a trace identifier, whose tag is 0 or 1 and whose
     * shape has no meta values, is only this (32 bytes): its tag is the
     * kind bit TAG_ONE.
     */
    struct StorageEntry : Entry
    {
        storage::zone_handle_t zone;
        uint32_t locations;
        uint32_t integers;
    };
    /** Any other entry (kind bit TRACED): also the cost, the tag, the trace
        identifier and, with kind bit METAS, the name of the meta values. */
    struct TracedEntry : StorageEntry
    {
        int32_t cost;
        uint32_t tag;
        int32_t traceId;
        uint32_t metas;
    };
    /** An entry with a vector that has no name (kind bits TRACED and WIDE,
        only in a storage of many gigabytes): the handles themselves. */
    struct WideEntry : TracedEntry
    {
        storage::int_handle_t wideLocations;
        storage::int_handle_t wideIntegers;
        storage::int_handle_t wideMetas;
    };
    /** Kind bits of the entries (within KIND_BITS). */
    enum : uint32_t
    {
        TAG_ONE = 1u << 24,
        TRACED = 1u << 25,
        METAS = 1u << 26,
        WIDE = 1u << 27
    };
    static uint32_t entryWords(uint32_t flags)
    {
        const size_t bytes = (flags & WIDE)     ? sizeof(WideEntry)
                             : (flags & TRACED) ? sizeof(TracedEntry)
                                                : sizeof(StorageEntry);
        return uint32_t(bytes / 4);
    }
    static int32_t costOf(const StorageEntry* entry)
    {
        return (entry->flags & TRACED) ? static_cast<const TracedEntry*>(entry)->cost : 0;
    }
    storage::int_handle_t locationsOf(const StorageEntry* entry) const
    {
        return (entry->flags & WIDE) ? static_cast<const WideEntry*>(entry)->wideLocations
                                     : discrete->handleNamed(entry->locations);
    }
    storage::int_handle_t integersOf(const StorageEntry* entry) const
    {
        return (entry->flags & WIDE) ? static_cast<const WideEntry*>(entry)->wideIntegers
                                     : discrete->handleNamed(entry->integers);
    }
    /** The handle of the meta values of an entry of kind METAS. */
    storage::int_handle_t metasOf(const StorageEntry* entry) const
    {
        return (entry->flags & WIDE) ? static_cast<const WideEntry*>(entry)->wideMetas
                                     : discrete->handleNamed(static_cast<const TracedEntry*>(entry)->metas);
    }

    Entry* encodeState(const StateParts& state) override;
    void freeEntry(Entry* entry) override;
    int compareForAdd(Entry* entry, StateParts& state) override;
    bool compareForLookup(Entry* entry, StateParts& state) override;
    void decodeEntry(const Entry* entry, StateTarget& target) override;

    /** Takes the signature of the state's zone when it is one matrix of the set's dimension. */
    void beginComparisons(const StateParts& state) override;
    /** Decodes the entry's zone for it. */
    ZoneSignature entrySignature(const Entry* entry) const override;

    bool equalDiscrete(const StorageEntry* entry, const StateParts& state);
    /** The entry's zone becomes the state's (one matrix). */
    void replaceZone(StorageEntry* entry, const StateParts& state);
    /** Makes both storages when either is missing. */
    void makeStorages();

    bool reduce;
    base::Pointer<storage::DiscreteStorage> discrete;
    base::Pointer<storage::ZoneStorage> zones;
    mutable std::vector<encbound_t> scratch;

private:
    /** The handles of an entry found equal to the state of comparisonRound
        matchRound: an entry with the same handles holds the same vectors,
        and a new entry of that insertion takes them without storing the
        vectors, and their names when the entry had names (matchNamed). */
    storage::int_handle_t matchedLocations = 0;
    storage::int_handle_t matchedIntegers = 0;
    uint32_t matchedLocationsName = 0;
    uint32_t matchedIntegersName = 0;
    bool matchNamed = false;
    uint64_t matchRound = 0;
};

/**
 * One entry per discrete part whose zone widens to the convex hull of every
 * zone added: an over-approximation. Comparisons take no cost into account.
 */
class ConvexHullStateSet : public StorageStateSet
{
public:
    explicit ConvexHullStateSet(const StateShape& shape = registryShape(0));

    /** Also asks the zone storage for exact relations. */
    void prepare() override;
    StateSet* cloneEmpty() const override;

protected:
    int compareForAdd(Entry* entry, StateParts& state) override;
    bool compareForLookup(Entry* entry, StateParts& state) override;

private:
    /** The state's zone becomes a private copy widened by the entry's zone. */
    void widen(const StorageEntry* entry, StateParts& state);
};

#endif
