/*
 * Stores each symbolic state as one contiguous block whose part offsets are computed from the
 * shape. The zone encoder allocates the block and leaves room in front of the zone, which
 * encodeState then fills with the header and the discrete values. Comparing, decoding and freeing
 * find the parts again through the same offsets, so the shape must not change while entries
 * written under it are still in use.
 */
#include "explore/simple_state_set.h"

#include "foundation/exceptions.h"
#include "model/location.h"
#include "pipeline/properties.h"
#include "zones/mingraph.h"

#include <cstring>

namespace
{
    bool sameWords(const void* a, const void* b, uint32_t n)
    {
        // For n of 0 memcmp is skipped, since either pointer may then be null.
        return n == 0 || std::memcmp(a, b, size_t(n) * 4) == 0;
    }

    void copyOut(void* to, const void* from, uint32_t n)
    {
        if (n != 0)
        {
            std::memcpy(to, from, size_t(n) * 4);
        }
    }
}

SimpleStateSet::SimpleStateSet(const StateShape& shape) : AbstractStateSet(shape), reduce(true)
{
    layout();
}

SimpleStateSet::~SimpleStateSet() = default;

void SimpleStateSet::checkLocationCount(uint32_t locations)
{
    // Exactly 65536 locations pass, because 16 bits hold the identifiers 0 to 65535.
    if (locations > maxLocations)
    {
        throw RuntimeError("Cannot handle systems with more than 65536 locations");
    }
}

void SimpleStateSet::layout()
{
    // Two bytes per process, rounded up to whole words: 3 processes take 6 bytes, and (6 + 3) / 4
    // gives 2 words. With 4 integers and 1 meta value the integers then start at word 2, the metas
    // at 6 and the zone at 7, all counted from the end of the header.
    locationWords = (2 * shape.processes + 3) / 4;
    integerOffset = locationWords;
    metaOffset = integerOffset + shape.integers;
    zoneOffset = metaOffset + shape.metas;
    scratch.assign(size_t(shape.dimension) * shape.dimension, 0);
}

void SimpleStateSet::setShape(const StateShape& newShape)
{
    AbstractStateSet::setShape(newShape);
    // The offsets derive from the shape member, so they are recomputed only after the base class
    // has taken the new shape.
    layout();
}

void SimpleStateSet::setLocationTable(const LocationTable* table)
{
    if (table != nullptr)
    {
        // Checked before the base class takes the table, so a refused table leaves the current one
        // in place.
        checkLocationCount(table->size());
    }
    AbstractStateSet::setLocationTable(table);
}

void SimpleStateSet::setProperty(const int* key, const void* value)
{
    if (key == verifier::REDUCE && value != nullptr)
    {
        reduce = *static_cast<const bool*>(value);
    }
    AbstractStateSet::setProperty(key, value);
}

StateSet<void const*>* SimpleStateSet::cloneEmpty() const
{
    SimpleStateSet* copy = new SimpleStateSet(shape);
    copy->reduce = reduce;
    copy->setLocationTable(locationTable);
    return copy;
}

AbstractStateSet::Entry* SimpleStateSet::encodeState(const StateParts& state)
{
    const encbound_t* m = soleMatrix(state);
    const uint32_t offset = headerWords + zoneOffset;
    // The encoder reserves offset words ahead of the zone and returns the start of the whole
    // block, so the entry needs a single allocation and its header lies at the block's first word.
    uint32_t* block = dbm_write_encoded(m, shape.dimension, reduce, true, allocator.getPointer(),
                                        base::DataAllocator::allocFunction,
                                        base::DataAllocator::freeFunction, offset);
    SimpleEntry* entry = reinterpret_cast<SimpleEntry*>(block);
    entry->traceId = state.traceId;
    entry->cost = state.cost;
    entry->tag = state.tag;
    uint32_t* words = block + headerWords;
    // With an odd process count the last half word holds no identifier; zeroing keeps leftover
    // memory out of it.
    std::fill(words, words + locationWords, 0u);
    uint16_t* packed = reinterpret_cast<uint16_t*>(words);
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        // The narrowing relies on setLocationTable having refused tables too large for 16-bit
        // identifiers.
        packed[p] = uint16_t(ids[p]);
    }
    copyOut(words + integerOffset, state.integers, shape.integers);
    copyOut(words + metaOffset, state.metas, shape.metas);
    return entry;
}

uint32_t SimpleStateSet::entryWords(const Entry* entry) const
{
    // The block's size is not stored. The zone's encoding tells its own length and everything
    // before it has a fixed size for the shape, so this must be read while the block is still
    // intact.
    return headerWords + zoneOffset + dbm_encoded_size(wordsOf(entry) + zoneOffset);
}

void SimpleStateSet::freeEntry(Entry* entry)
{
    releaseWords(entry, entryWords(entry));
}

bool SimpleStateSet::equalDiscrete(const Entry* entry, const StateParts& state) const
{
    const uint32_t* words = wordsOf(entry);
    const uint16_t* packed = reinterpret_cast<const uint16_t*>(words);
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        if (packed[p] != ids[p])
        {
            return false;
        }
    }
    // Metas take no part in equality, so a state that differs from an entry only in them can still
    // be matched by it.
    return sameWords(words + integerOffset, state.integers, shape.integers);
}

int SimpleStateSet::relation(const Entry* entry, const StateParts& state)
{
    const encbound_t* m = matrixOrEmpty(state);
    if (m == nullptr)
    {
        return 2;
    }
    return dbm_relation_with_encoded(m, shape.dimension, wordsOf(entry) + zoneOffset,
                                     scratch.data());
}

int SimpleStateSet::compareForAdd(Entry* entry, StateParts& state)
{
    if (!equalDiscrete(entry, state))
    {
        return 2;
    }
    const int32_t cost = static_cast<const SimpleEntry*>(entry)->cost;
    const int r = addRule(relation(entry, state), state.cost, cost);
    // The entry may not be touched once removeForAdd has run; 2 then reports it like an entry of
    // another discrete state.
    if (r == REMOVE_ENTRY)
    {
        removeForAdd(entry);
        return 2;
    }
    return r;
}

bool SimpleStateSet::compareForLookup(Entry* entry, StateParts& state)
{
    return equalDiscrete(entry, state) &&
           lookupRule(relation(entry, state), state.cost,
                      static_cast<const SimpleEntry*>(entry)->cost);
}

void SimpleStateSet::decodeEntry(const Entry* e, StateTarget& target)
{
    const SimpleEntry* entry = static_cast<const SimpleEntry*>(e);
    const uint32_t* words = wordsOf(entry);
    const uint16_t* packed = reinterpret_cast<const uint16_t*>(words);
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        target.locations[p] = locationOf(packed[p]);
    }
    copyOut(target.integers, words + integerOffset, shape.integers);
    copyOut(target.metas, words + metaOffset, shape.metas);
    // The matrix is expanded into scratch, which relation also hands to the zone library as
    // working space, so it has to be passed on before another comparison or decoding.
    dbm_read_encoded(scratch.data(), words + zoneOffset);
    setTargetZone(target, scratch.data());
    target.traceId = entry->traceId;
    target.tag = entry->tag;
}
