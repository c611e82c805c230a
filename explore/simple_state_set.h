#ifndef EXPLORE_SIMPLE_STATE_SET_H
#define EXPLORE_SIMPLE_STATE_SET_H

#include "explore/state_set.h"

#include <vector>

/**
 * Entries of one flat block each: header, trace identifier, cost and tag,
 * the locations as 16-bit identifiers two to a word, the integer and meta
 * values, then the zone in the zone library's encoding (minimal graph when
 * reduce is on). Systems of more than 65536 locations are refused.
 */
class SimpleStateSet : public AbstractStateSet
{
public:
    /** Location identifiers must fit 16 bits. */
    static const uint32_t maxLocations = 65536;

    /** Sizes from the registries unless given; the process count from "verifier:SYSTEM". */
    explicit SimpleStateSet(const StateShape& shape = registryShape(0));
    ~SimpleStateSet() override;

    void setProperty(const int* key, const void* value) override;
    void setShape(const StateShape& newShape) override;
    /** RuntimeError for a table of more locations than 16-bit identifiers name. */
    void setLocationTable(const LocationTable* table) override;
    /** RuntimeError when a system has more locations than 16-bit identifiers name. */
    static void checkLocationCount(uint32_t locations);
    StateSet* cloneEmpty() const override;

protected:
    Entry* encodeState(const StateParts& state) override;
    void freeEntry(Entry* entry) override;
    int compareForAdd(Entry* entry, StateParts& state) override;
    bool compareForLookup(Entry* entry, StateParts& state) override;
    void decodeEntry(const Entry* entry, StateTarget& target) override;

private:
    struct SimpleEntry : Entry
    {
        int32_t traceId;
        int32_t cost;
        uint32_t tag;
    };
    static const uint32_t headerWords = (sizeof(SimpleEntry) + 3) / 4;

    void layout();
    const uint32_t* wordsOf(const Entry* entry) const
    {
        return reinterpret_cast<const uint32_t*>(entry) + headerWords;
    }
    bool equalDiscrete(const Entry* entry, const StateParts& state) const;
    int relation(const Entry* entry, const StateParts& state);
    uint32_t entryWords(const Entry* entry) const;

    uint32_t locationWords;
    uint32_t integerOffset;
    uint32_t metaOffset;
    uint32_t zoneOffset;
    std::vector<encbound_t> scratch;
    bool reduce;
};

#endif
