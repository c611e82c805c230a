#include "explore/state_set.h"

#include "foundation/exceptions.h"
#include "foundation/hash.h"
#include "model/location.h"
#include "model/system.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <new>

namespace
{
    // Clears the pending forward on every way out of one insertion: a stale
    // one would forward an unrelated later entry.
    struct PendingReset
    {
        AbstractStateSet::Entry*& pending;
        explicit PendingReset(AbstractStateSet::Entry*& p) : pending(p) { pending = nullptr; }
        ~PendingReset() { pending = nullptr; }
    };
}

AbstractStateSet::AbstractStateSet(const StateShape& shape)
    : shape(shape),
      locationTable(nullptr),
      locationBase(nullptr),
      ids(shape.processes),
      locationsHash(0),
      allocator(new base::DataAllocator()),
      reuseKeys(false),
      pendingForward(nullptr),
      persistent(false),
      leakedKeys(0),
      size(0),
      lockedKeys(0),
      allocatedEntries(0),
      generation(0)
{
}

AbstractStateSet::~AbstractStateSet()
{
    // Entries, present or not, live in the allocator, which goes with the
    // last holder; keys still locked now can never be given back.
    leakedKeys = lockedKeys;
#ifndef NDEBUG
    if (leakedKeys != 0)
    {
        std::fprintf(stderr, "Warning: %u locked keys have been leaked.\n", leakedKeys);
    }
#endif
}

void AbstractStateSet::setProperty(const int* key, const void* value)
{
    if (key == verifier::REUSE_KEYS && value != nullptr)
    {
        reuseKeys = *static_cast<const bool*>(value);
    }
    else if (key == verifier::SYSTEM && value != nullptr)
    {
        const System* system = static_cast<const System*>(value);
        StateShape newShape = shape;
        newShape.processes = uint32_t(system->processes.size());
        setShape(newShape);
        setLocationTable(&system->locationTable);
    }
}

void AbstractStateSet::setShape(const StateShape& newShape)
{
    if (newShape == shape)
    {
        return;
    }
    if (allocatedEntries != 0)
    {
        throw Bug("The shape of a state set changes while it holds states");
    }
    shape = newShape;
    ids.assign(shape.processes, 0);
}

void AbstractStateSet::setLocationTable(const LocationTable* table)
{
    locationTable = table;
    locationBase = table != nullptr ? table->first() : nullptr;
}

uint32_t AbstractStateSet::hashOf(const StateParts& state)
{
    for (uint32_t p = 0; p < shape.processes; ++p)
    {
        ids[p] = uint32_t(state.locations[p]->id);
    }
    // The same construction as hashDiscrete, keeping its first half, which
    // the sets store location vectors under.
    locationsHash = jenkinsHash(ids.data(), shape.processes, 0);
    return jenkinsHash(reinterpret_cast<const uint32_t*>(state.integers), shape.integers,
                       locationsHash);
}

uint32_t* AbstractStateSet::allocateWords(uint32_t words)
{
    return allocator->allocate(words);
}

void AbstractStateSet::releaseWords(void* block, uint32_t words)
{
    allocator->deallocate(block, words);
}

const encbound_t* AbstractStateSet::soleMatrix(const StateParts& state) const
{
    const dbm::fed_t& zone = *state.zone;
    if (zone.size() != 1)
    {
        throw Bug("A stored state needs a zone of exactly one matrix");
    }
    if (zone.getDimension() != shape.dimension)
    {
        throw Bug("The zone of a state does not match the dimension of its set");
    }
    return zone.head()->matrix.getMatrix();
}

const encbound_t* AbstractStateSet::matrixOrEmpty(const StateParts& state) const
{
    if (state.zone->isEmpty())
    {
        return nullptr;
    }
    return soleMatrix(state);
}

void AbstractStateSet::setTargetZone(StateTarget& target, const encbound_t* m) const
{
    dbm::fed_t& zone = *target.zone;
    if (zone.getDimension() != shape.dimension)
    {
        zone.setEmptyWithDimension(shape.dimension);
    }
    zone.assignMatrix(m);
}

const AbstractStateSet::Entry* AbstractStateSet::resolve(Key key)
{
    const Entry* entry = static_cast<const Entry*>(key);
    while (entry->flags & FORWARDED)
    {
        entry = static_cast<const Entry*>(entry->next);
    }
    return entry;
}

void AbstractStateSet::lockEntry(Entry* entry)
{
    entry->flags |= LOCKED;
    ++lockedKeys;
}

uint32_t AbstractStateSet::insertState(StateParts& state, bool lock, Key& key, bool persist)
{
    ++generation;
    ++comparisonRound;
    PendingReset reset(pendingForward);
    persistent = persist;
    const uint32_t hash = hashOf(state);
    // Signatures serve groups only; a state whose hash has none skips them.
    signatureValid = false;
    candidateSignature = nullptr;

    // One comparison's answer: -1 go on, otherwise insertState's answer.
    auto compare = [&](Entry* entry) -> int64_t {
        const int r = compareForAdd(entry, state);
        if (r == 1)
        {
            if (persist)
            {
                entry->flags |= PERSISTENT;
            }
            return 0;
        }
        if (r == 0)
        {
            if (persist)
            {
                entry->flags |= PERSISTENT;
            }
            key = entry;
            if ((entry->flags & LOCKED) || !lock)
            {
                return STATE_STORED;
            }
            lockEntry(entry);
            return STATE_STORED | STATE_LOCKED;
        }
        return -1;
    };

    uint32_t sameHash = 0;
    Group* group = findGroup(hash);
    if (group != nullptr)
    {
        beginComparisons(state);
        // The entries of the chain with this hash that the signatures leave,
        // in chain order; a comparison may remove the current one only,
        // which changes nothing for the others.
        const ZoneSignature any{~uint64_t(0), ~uint64_t(0)};
        const ZoneSignature& s = signatureValid ? stateSignature : any;
        search.start(group->index, s, true);
        SignatureIndex::Item item;
        while (search.next(item))
        {
            const ZoneSignature signature = item.signature();
            Entry* entry = entryOf(group->slots[item.order]);
            candidateSignature = &signature;
            candidateEntry = entry;
            candidateOrder = item.order;
            const int64_t answer = compare(entry);
            candidateSignature = nullptr;
            candidateEntry = nullptr;
            if (answer >= 0)
            {
                return uint32_t(answer);
            }
        }
    }
    else
    {
        Entry* entry = static_cast<Entry*>(table.head(table.index(hash)));
        while (entry != nullptr)
        {
            // Read on before comparing: the comparison may remove the entry.
            Entry* next = static_cast<Entry*>(entry->next);
            if (entry->hash == hash)
            {
                ++sameHash;
                const int64_t answer = compare(entry);
                if (answer >= 0)
                {
                    return uint32_t(answer);
                }
            }
            entry = next;
        }
    }

    Entry* added = encodeState(state);
    ++allocatedEntries;
    added->hash = hash;
    const uint32_t kind = entryKinds ? added->flags & KIND_BITS : 0;
    added->flags = kind | (persistent ? uint32_t(PRESENT | PERSISTENT) : uint32_t(PRESENT));
    linkEntry(added, group, sameHash + 1);
    ++size;

    if (pendingForward != nullptr)
    {
        // The key that named the replaced entry reaches the new one; it is
        // queued already, so the state is not queued a second time.
        Entry* replaced = pendingForward;
        added->flags |= LOCKED;
        replaced->flags = (replaced->flags & ~LOCKED) | FORWARDED;
        replaced->next = added;
        key = nullptr;
        return STATE_STORED;
    }
    if (lock)
    {
        lockEntry(added);
        key = added;
        return STATE_STORED | STATE_LOCKED;
    }
    return STATE_STORED;
}

void AbstractStateSet::linkEntry(Entry* entry, Group* group, uint32_t sameHash)
{
    const uint32_t doublings = table.doublings;
    table.insert(entry);
    if (!grouping)
    {
        return;
    }
    // A group is only a faster way to the chain's entries: when memory for
    // it runs out it goes, and the chain serves alone.
    if (group != nullptr)
    {
        try
        {
            group->squeeze(renumbering);
            // The new entry holds the state's zone.
            group->push(signatureValid ? stateSignature : entrySignature(entry), referenceOf(entry));
        }
        catch (const std::bad_alloc&)
        {
            groups.erase(entry->hash);
        }
    }
    if (table.doublings != doublings)
    {
        // Doubling the table reversed the order of every chain's entries.
        groups.forEach([](Group& g) { g.reverse(); });
    }
    if (group == nullptr && sameHash >= GROUP_THRESHOLD)
    {
        try
        {
            // The chain's head gets the highest order number.
            const uint32_t h = entry->hash;
            uint32_t count = 0;
            for (HashTable::Node* node = table.head(table.index(h)); node != nullptr; node = node->next)
            {
                count += node->hash == h;
            }
            Group& made = groups.make(h);
            made.slots.assign(count, NO_ENTRY);
            made.index.reserve(count);
            for (HashTable::Node* node = table.head(table.index(h)); node != nullptr; node = node->next)
            {
                if (node->hash == h)
                {
                    made.slots[--count] = referenceOf(static_cast<Entry*>(node));
                }
            }
            // The index takes its orders ascending.
            for (uint32_t o = 0; o < made.slots.size(); ++o)
            {
                made.index.insert(entrySignature(entryOf(made.slots[o])), o);
            }
        }
        catch (const std::bad_alloc&)
        {
            groups.erase(entry->hash);
        }
    }
}

void AbstractStateSet::unlinkEntry(Entry* entry)
{
    Group* g = findGroup(entry->hash);
    if (g == nullptr)
    {
        table.remove(entry);
        return;
    }
    // The entry being compared has its order and signature at hand; any
    // other is searched for.
    const bool known = entry == candidateEntry && candidateSignature != nullptr;
    // Every entry of a grouped hash has a reference, or its group would have gone.
    const uint32_t named = allocator->referenceOf(entry);
    size_t o = known ? candidateOrder : g->slots.size();
    if (!known)
    {
        while (o-- > 0 && g->slots[o] != named)
        {
        }
    }
    if (o >= g->slots.size() || g->slots[o] != named)
    {
        assert(false && "an entry of a grouped hash is missing from its group");
        table.remove(entry);
        return;
    }
    // The grouped entry next above it in order comes before it in the
    // chain, so the search for its link starts there.
    HashTable::Node** link = table.link(table.index(entry->hash));
    for (size_t k = o + 1; k < g->slots.size(); ++k)
    {
        if (g->slots[k] != NO_ENTRY)
        {
            link = &entryOf(g->slots[k])->next;
            break;
        }
    }
    while (*link != entry)
    {
        assert(*link != nullptr && "an entry is missing from its chain");
        link = &(*link)->next;
    }
    *link = entry->next;
    entry->next = nullptr;
    --table.size;
    if (known)
    {
        g->index.remove(*candidateSignature, uint32_t(o));
    }
    else
    {
        g->index.remove(uint32_t(o));
    }
    g->vacate(uint32_t(o));
    if (candidateEntry == nullptr)
    {
        // The candidates of a search in progress hold their orders.
        g->squeeze(renumbering);
    }
}

void AbstractStateSet::Group::vacate(uint32_t o)
{
    slots[o] = NO_ENTRY;
    ++holes;
    // Empty slots at the end go (a search in progress holds lower orders
    // only); the orders they had are free again.
    while (!slots.empty() && slots.back() == NO_ENTRY)
    {
        slots.pop_back();
        --holes;
    }
}

void AbstractStateSet::Group::squeeze(std::vector<uint32_t>& room)
{
    if (holes < 8 || size_t(holes) * 4 < slots.size())
    {
        return;
    }
    room.resize(slots.size());
    size_t kept = 0;
    for (size_t k = 0; k < slots.size(); ++k)
    {
        room[k] = uint32_t(kept);
        if (slots[k] != NO_ENTRY)
        {
            slots[kept++] = slots[k];
        }
    }
    slots.resize(kept);
    index.renumber(room);
    holes = 0;
    if (slots.capacity() > kept + kept / 4 + 8)
    {
        // The room of the slots squeezed out goes back, when memory for
        // the smaller vector is at hand.
        try
        {
            std::vector<uint32_t> smaller;
            smaller.reserve(kept + kept / 8 + 4);
            smaller.assign(slots.begin(), slots.end());
            slots.swap(smaller);
        }
        catch (const std::bad_alloc&)
        {
        }
    }
}

AbstractStateSet::Group* AbstractStateSet::findGroup(uint32_t hash)
{
    return groups.find(hash);
}

void AbstractStateSet::setGrouping(bool on)
{
    grouping = on;
    groups.clear();
}

void AbstractStateSet::removeForAdd(Entry* entry)
{
    entry->flags &= ~PRESENT;
    unlinkEntry(entry);
    --size;
    if (entry->flags & PERSISTENT)
    {
        persistent = true;
    }
    if (!(entry->flags & LOCKED))
    {
        freeEntry(entry);
        --allocatedEntries;
    }
    else if (reuseKeys && pendingForward == nullptr)
    {
        pendingForward = entry;
    }
}

bool AbstractStateSet::containsState(StateParts& state)
{
    ++comparisonRound;
    const uint32_t hash = hashOf(state);
    signatureValid = false;
    if (const Group* group = findGroup(hash))
    {
        beginComparisons(state);
        const ZoneSignature any{~uint64_t(0), ~uint64_t(0)};
        const ZoneSignature& s = signatureValid ? stateSignature : any;
        search.start(group->index, s, false);
        SignatureIndex::Item item;
        while (search.next(item))
        {
            if (compareForLookup(entryOf(group->slots[item.order]), state))
            {
                return true;
            }
        }
        return false;
    }
    for (HashTable::Node* node = table.head(table.index(hash)); node != nullptr;
         node = node->next)
    {
        if (node->hash == hash && compareForLookup(static_cast<Entry*>(node), state))
        {
            return true;
        }
    }
    return false;
}

void AbstractStateSet::freeChain(Entry* entry)
{
    while (entry->flags & FORWARDED)
    {
        Entry* next = static_cast<Entry*>(entry->next);
        freeEntry(entry);
        --allocatedEntries;
        entry = next;
    }
    freeEntry(entry);
    --allocatedEntries;
}

void AbstractStateSet::removeKey(Key key)
{
    Entry* entry = const_cast<Entry*>(resolve(key));
    if (entry->flags & PRESENT)
    {
        entry->flags &= ~PRESENT;
        unlinkEntry(entry);
        --size;
    }
    if (!(entry->flags & LOCKED))
    {
        freeChain(static_cast<Entry*>(const_cast<void*>(key)));
    }
}

void AbstractStateSet::unlock(Key key)
{
    Entry* entry = static_cast<Entry*>(const_cast<void*>(key));
    while (entry->flags & FORWARDED)
    {
        Entry* next = static_cast<Entry*>(entry->next);
        freeEntry(entry);
        --allocatedEntries;
        entry = next;
    }
    assert((entry->flags & LOCKED) && "unlock of a key that is not held");
    if (entry->flags & LOCKED)
    {
        entry->flags &= ~LOCKED;
        --lockedKeys;
    }
    if (!(entry->flags & PRESENT))
    {
        freeEntry(entry);
        --allocatedEntries;
    }
}

bool AbstractStateSet::isPresent(Key key)
{
    return (resolve(key)->flags & PRESENT) != 0;
}

bool AbstractStateSet::isPersistent(Key key)
{
    return (resolve(key)->flags & PERSISTENT) != 0;
}

void AbstractStateSet::retrieveState(Key key, StateTarget& target)
{
    decodeEntry(resolve(key), target);
}

void AbstractStateSet::sweep()
{
    // The groups are rebuilt as their chains grow again.
    groups.clear();
    table.usedBuckets(bucketList);
    for (const uint32_t b : bucketList)
    {
        HashTable::Node** link = table.link(b);
        while (*link != nullptr)
        {
            Entry* entry = static_cast<Entry*>(*link);
            if (entry->flags & (LOCKED | PERSISTENT))
            {
                link = &entry->next;
                continue;
            }
            *link = entry->next;
            --table.size;
            --size;
            freeEntry(entry);
            --allocatedEntries;
        }
    }
}

void AbstractStateSet::clearEntries()
{
    table.usedBuckets(bucketList);
    for (const uint32_t b : bucketList)
    {
        HashTable::Node* node = table.head(b);
        while (node != nullptr)
        {
            HashTable::Node* next = node->next;
            freeEntry(static_cast<Entry*>(node));
            --allocatedEntries;
            node = next;
        }
    }
    table.clear();
    groups.clear();
    size = 0;
}

Enumerator<AbstractStateSet::Key>* AbstractStateSet::enumerateKeys()
{
    return new SetEnumerator(this);
}

AbstractStateSet::SetEnumerator::SetEnumerator(const AbstractStateSet* set)
    : set(set), generation(set->generation), table(&set->table), position(0), current(nullptr)
{
    table->usedBuckets(buckets);
    // A bucket the map keeps may have emptied.
    for (; position < buckets.size() && current == nullptr; ++position)
    {
        current = static_cast<const Entry*>(table->head(buckets[position]));
    }
}

bool AbstractStateSet::SetEnumerator::nextKey(Key& key)
{
    assert(set->generation == generation && "a state set was changed by an insertion while enumerated");
    if (current == nullptr)
    {
        return false;
    }
    key = current;
    current = static_cast<const Entry*>(current->next);
    // Find the next non-empty bucket now, before the caller may remove the
    // entry just answered.
    for (; position < buckets.size() && current == nullptr; ++position)
    {
        current = static_cast<const Entry*>(table->head(buckets[position]));
    }
    return true;
}
