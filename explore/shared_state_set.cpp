/*
 * Stores symbolic states as fixed-size entries that point to interned arrays, so states that agree
 * on a part share one copy of it. Adding a state encodes its zone into a reused buffer and interns
 * the four arrays; comparing one matches the discrete part first and relates the zones only if
 * that agrees. Both paths read the state's location identifiers from ids, which must be filled
 * beforehand, as must locationsHash for encoding.
 */
#include "explore/shared_state_set.h"

#include "foundation/exceptions.h"
#include "foundation/hash.h"
#include "pipeline/properties.h"
#include "zones/mingraph.h"

#include <cstring>

namespace
{
    // Word arrays of n entries; either pointer may be null when n is 0.
    bool sameWords(const void* a, const void* b, uint32_t n)
    {
        // The zero test comes first because memcmp must not be given a null pointer, even for
        // length zero.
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

template <class T>
const T* ArrayStorage<T>::add(const T* elements, uint32_t count, uint32_t hash)
{
    if (count == 0)
    {
        return nullptr;
    }
    // The count sits above the low 8 bits, so 3 elements give 768, and counts must stay below 2^24
    // to survive the shift. Matching info before memcmp keeps the comparison from reading past the
    // end of a shorter node.
    const uint32_t info = count << 8;
    for (HashTable::Node* n = table.buckets[table.index(hash)]; n != nullptr; n = n->next)
    {
        Node* node = static_cast<Node*>(n);
        if (node->hash == hash && node->info == info &&
            std::memcmp(elementsOf(node), elements, count * sizeof(T)) == 0)
        {
            return elementsOf(node);
        }
    }
    Node* node = reinterpret_cast<Node*>(allocator->allocate(nodeWords(count)));
    node->hash = hash;
    node->info = info;
    std::memcpy(elementsOf(node), elements, count * sizeof(T));
    table.insert(node);
    return elementsOf(node);
}

template <class T>
void ArrayStorage<T>::clear()
{
    for (uint32_t b = 0; b < table.bucketCount; ++b)
    {
        HashTable::Node* n = table.buckets[b];
        while (n != nullptr)
        {
            // The link is saved before the node's memory is given up; the block size to return is
            // recovered from the count in info.
            HashTable::Node* next = n->next;
            allocator->deallocate(n, nodeWords(static_cast<Node*>(n)->info >> 8));
            n = next;
        }
    }
    // The buckets still point at freed nodes here, so the table has to be emptied before anything
    // searches it again.
    table.clear();
}

// The bodies of add and clear are not in the header, so each element type in use is instantiated
// here; a further type needs its own line to link.
template class ArrayStorage<uint32_t>;
template class ArrayStorage<int32_t>;

// The four tables borrow the base class's allocator, which is built before them and destroyed
// after them, so their destructors can still return nodes to it.
SharedStateSet::SharedStateSet(const StateShape& shape)
    : AbstractStateSet(shape),
      scratch(size_t(shape.dimension) * shape.dimension),
      reduce(true),
      locationVectors(allocator.getPointer()),
      zones(allocator.getPointer()),
      metaVectors(allocator.getPointer()),
      integerVectors(allocator.getPointer())
{
}

SharedStateSet::~SharedStateSet() = default;

void SharedStateSet::setProperty(const int* key, const void* value)
{
    // Keys are matched by address, not by the integer they point to. A null value leaves reduce as
    // it was, and the key goes on to the base class in either case.
    if (key == verifier::REDUCE && value != nullptr)
    {
        reduce = *static_cast<const bool*>(value);
    }
    AbstractStateSet::setProperty(key, value);
}

void SharedStateSet::setShape(const StateShape& newShape)
{
    AbstractStateSet::setShape(newShape);
    // Done after the base class has taken the new shape, since the size is read from the member:
    // dimension 4 needs 16 elements.
    scratch.assign(size_t(shape.dimension) * shape.dimension, 0);
}

StateSet<void const*>* SharedStateSet::cloneEmpty() const
{
    SharedStateSet* copy = new SharedStateSet(shape);
    copy->reduce = reduce;
    copy->setLocationTable(locationTable);
    return copy;
}

uint32_t* SharedStateSet::scratchAllocate(uint32_t words, void* context)
{
    std::vector<uint32_t>& encoding = *static_cast<std::vector<uint32_t>*>(context);
    // The buffer grows but never shrinks, so it can be longer than the zone in it. That is why
    // encodeState asks dbm_encoded_size for the length and not the vector.
    if (encoding.size() < words)
    {
        encoding.resize(words);
    }
    return encoding.data();
}

AbstractStateSet::Entry* SharedStateSet::encodeState(const StateParts& state)
{
    const encbound_t* m = soleMatrix(state);
    // The block lives in encoding and is overwritten by the next call, so no free function is
    // passed; zones.add keeps a copy if the zone is new.
    const uint32_t* block = dbm_write_encoded(m, shape.dimension, reduce, true, &encoding,
                                              scratchAllocate, nullptr, 0);
    const uint32_t words = dbm_encoded_size(block);

    SharedEntry* entry = reinterpret_cast<SharedEntry*>(allocateWords(sizeof(SharedEntry) / 4));
    entry->traceId = state.traceId;
    entry->cost = state.cost;
    entry->tag = state.tag;
    entry->zone = zones.add(block, words, jenkinsHash(block, words, 0));
    entry->locations = locationVectors.add(ids.data(), shape.processes,
                                           locationsHash);
    entry->integers = integerVectors.add(
        state.integers, shape.integers,
        jenkinsHash(reinterpret_cast<const uint32_t*>(state.integers), shape.integers, 0));
    entry->metas = metaVectors.add(
        state.metas, shape.metas,
        jenkinsHash(reinterpret_cast<const uint32_t*>(state.metas), shape.metas, 0));
    return entry;
}

void SharedStateSet::freeEntry(Entry* entry)
{
    // The arrays stay in their tables: other entries may share them.
    releaseWords(entry, sizeof(SharedEntry) / 4);
}

bool SharedStateSet::equalDiscrete(const SharedEntry* entry, const StateParts& state) const
{
    // Metas are not compared: states that differ only there count as the same discrete state.
    return sameWords(entry->locations, ids.data(), shape.processes) &&
           sameWords(entry->integers, state.integers, shape.integers);
}

int SharedStateSet::relation(const SharedEntry* entry, const StateParts& state)
{
    const encbound_t* m = matrixOrEmpty(state);
    // With no matrix to compare, the answer is 2, the value compareForAdd also gives for a
    // different discrete part.
    if (m == nullptr)
    {
        return 2;
    }
    return dbm_relation_with_encoded(m, shape.dimension, entry->zone, scratch.data());
}

int SharedStateSet::compareForAdd(Entry* e, StateParts& state)
{
    SharedEntry* entry = static_cast<SharedEntry*>(e);
    if (!equalDiscrete(entry, state))
    {
        return 2;
    }
    const int r = addRule(relation(entry, state), state.cost, entry->cost);
    // The removal is carried out here and the entry then reported as unrelated, so it must not be
    // used after this point.
    if (r == REMOVE_ENTRY)
    {
        removeForAdd(entry);
        return 2;
    }
    return r;
}

bool SharedStateSet::compareForLookup(Entry* e, StateParts& state)
{
    SharedEntry* entry = static_cast<SharedEntry*>(e);
    return equalDiscrete(entry, state) && lookupRule(relation(entry, state), state.cost, entry->cost);
}

void SharedStateSet::decodeEntry(const Entry* e, StateTarget& target)
{
    const SharedEntry* entry = static_cast<const SharedEntry*>(e);
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        target.locations[p] = locationOf(entry->locations[p]);
    }
    copyOut(target.integers, entry->integers, shape.integers);
    copyOut(target.metas, entry->metas, shape.metas);
    dbm_read_encoded(scratch.data(), entry->zone);
    setTargetZone(target, scratch.data());
    target.traceId = entry->traceId;
    target.tag = entry->tag;
}
