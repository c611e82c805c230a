#ifndef EXPLORE_STATE_SET_H
#define EXPLORE_STATE_SET_H

#include "explore/state_parts.h"
#include "explore/zone_signature.h"
#include "foundation/data_allocator.h"
#include "foundation/hash_table.h"
#include "foundation/object.h"
#include "pipeline/connectable.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "model/edge.h"
#include "model/location.h"

/*
 * State sets: symbolic states stored by content, each entry named by a key
 * (its address). A stored entry covers a state of the same discrete part
 * whose zone lies inside the entry's at no lower cost; a new state that
 * covers entries takes their place. An entry whose key is held (locked)
 * outlives its removal until the key is given back.
 */

/** Walks the keys of a set; no state may be inserted into the set while it walks. */
template <class Key>
class Enumerator : public base::Object
{
public:
    /** The next key into key and true, or false when none is left. */
    virtual bool nextKey(Key& key) = 0;
};

/** Results of insertState. */
enum : uint32_t
{
    STATE_STORED = 1,   ///< no entry covered the state: stored or merged into one
    STATE_LOCKED = 2    ///< this call locked the entry and wrote its key
};

template <class Key>
class StateSet : public pipeline::Connectable
{
public:
    /**
     * Stores the state unless an entry covers it. Answers 0 (covered, key not
     * written), 1 (stored without a new lock; the key is written only when an
     * existing entry absorbed the state) or 3 (stored and locked, key written).
     * A persistent insertion makes the covering or new entry survive sweep.
     */
    virtual uint32_t insertState(StateParts& state, bool lock, Key& key, bool persistent) = 0;
    /** True when an entry covers the state. */
    virtual bool containsState(StateParts& state) = 0;
    /** The entry of the key leaves the set; its memory stays while the key is locked. */
    virtual void removeKey(Key key) = 0;
    /** Writes the entry of the key into target. */
    virtual void retrieveState(Key key, StateTarget& target) = 0;
    /** Gives the key back; an entry removed meanwhile is freed now. */
    virtual void unlock(Key key) = 0;
    virtual bool isPresent(Key key) = 0;
    virtual bool isPersistent(Key key) = 0;
    /** Frees every entry that is neither locked nor persistent. */
    virtual void sweep() = 0;
    /** A new enumerator of the present entries, owned through a counted handle. */
    virtual Enumerator<Key>* enumerateKeys() = 0;
    /** A new empty set of the same class and configuration. */
    virtual StateSet* cloneEmpty() const = 0;
    virtual int getSize() const { return 0; }

    /** The same operations on a symbolic state. */
    uint32_t insertState(SymbolicState* state, bool lock, Key& key, bool persistent)
    {
        StateParts parts = partsOf(state);
        return insertState(parts, lock, key, persistent);
    }
    bool containsState(SymbolicState* state)
    {
        StateParts parts = partsOf(state);
        return containsState(parts);
    }
    void retrieveState(Key key, SymbolicState* state)
    {
        StateTarget target = targetOf(state);
        retrieveState(key, target);
        takeTarget(state, target);
    }
};

/**
 * Records of type T by 32-bit hash, in open addressing: a power-of-two
 * array of (hash, record) slots at most half full, probed on from the
 * hash's home slot, so a hash without a record costs a read or two of one
 * array. The records are allocated one by one and never move.
 */
template <class T>
class GroupTable
{
public:
    GroupTable() = default;
    GroupTable(const GroupTable&) = delete;
    GroupTable& operator=(const GroupTable&) = delete;
    ~GroupTable() { clear(); }

    /** The record of the hash, or null. */
    T* find(uint32_t hash) const
    {
        if (count == 0)
        {
            return nullptr;
        }
        const size_t mask = slots.size() - 1;
        for (size_t k = home(hash, shift);; k = (k + 1) & mask)
        {
            if (slots[k].record == nullptr)
            {
                return nullptr;
            }
            if (slots[k].hash == hash)
            {
                return slots[k].record;
            }
        }
    }

    /** A new record of a hash that has none; unchanged if memory runs out. */
    T& make(uint32_t hash)
    {
        if (2 * (count + 1) > slots.size())
        {
            const size_t n = std::max(size_t(16), 2 * slots.size());
            const unsigned larger = unsigned(64 - __builtin_ctzll(n));
            std::vector<Slot> grown(n, Slot{0, nullptr});
            for (const Slot& s : slots)
            {
                if (s.record != nullptr)
                {
                    size_t k = home(s.hash, larger);
                    while (grown[k].record != nullptr)
                    {
                        k = (k + 1) & (n - 1);
                    }
                    grown[k] = s;
                }
            }
            slots.swap(grown);
            shift = larger;
        }
        T* made = new T();
        const size_t mask = slots.size() - 1;
        size_t k = home(hash, shift);
        while (slots[k].record != nullptr)
        {
            k = (k + 1) & mask;
        }
        slots[k] = Slot{hash, made};
        ++count;
        return *made;
    }

    /** The record of the hash goes, if it has one. */
    void erase(uint32_t hash)
    {
        if (count == 0)
        {
            return;
        }
        const size_t mask = slots.size() - 1;
        size_t k = home(hash, shift);
        while (slots[k].record != nullptr && slots[k].hash != hash)
        {
            k = (k + 1) & mask;
        }
        if (slots[k].record == nullptr)
        {
            return;
        }
        delete slots[k].record;
        slots[k].record = nullptr;
        --count;
        // The records probed on past the freed slot are placed again, so
        // that no search stops short of them there.
        for (k = (k + 1) & mask; slots[k].record != nullptr; k = (k + 1) & mask)
        {
            const Slot moved = slots[k];
            slots[k].record = nullptr;
            size_t j = home(moved.hash, shift);
            while (slots[j].record != nullptr)
            {
                j = (j + 1) & mask;
            }
            slots[j] = moved;
        }
    }

    /** Every record goes; the slot array stays for those to come. */
    void clear()
    {
        for (Slot& s : slots)
        {
            delete s.record;
            s.record = nullptr;
        }
        count = 0;
    }
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    template <class F>
    void forEach(F f) const
    {
        for (const Slot& s : slots)
        {
            if (s.record != nullptr)
            {
                f(*s.record);
            }
        }
    }
    size_t bytes() const { return slots.capacity() * sizeof(Slot); }

private:
    struct Slot
    {
        uint32_t hash;
        T* record;   // null: a free slot
    };
    /** The slot a hash is first looked for in, in an array of 2^(64 - shift) slots. */
    static size_t home(uint32_t hash, unsigned shift)
    {
        return size_t((uint64_t(hash) * 0x9e3779b97f4a7c15ull) >> shift);
    }

    std::vector<Slot> slots;
    unsigned shift = 64;
    size_t count = 0;
};

/**
 * The entry table, the lock and forward bookkeeping and the enumerator
 * shared by every set; the concrete sets encode, compare and free entries.
 */
class AbstractStateSet : public StateSet<void const*>
{
public:
    typedef void const* Key;

    /** Entry flags. */
    enum : uint32_t
    {
        LOCKED = 1,       ///< a key to the entry is held
        FORWARDED = 2,    ///< replaced: next names the entry that took its place
        PRESENT = 4,      ///< stored and findable
        PERSISTENT = 8,   ///< survives sweep
        KIND_BITS = 0xff000000u   ///< the concrete set's own, when entryKinds: encodeState sets them, the set keeps them
    };

    /** Header of every entry: the table's node, whose flags are the entry flags. */
    struct Entry : HashTable::Node
    {
    };

    class SetEnumerator : public Enumerator<Key>
    {
    public:
        explicit SetEnumerator(const AbstractStateSet* set);
        /** Moves past the entry before answering it, so removeKey of it is safe. */
        bool nextKey(Key& key) override;

    private:
        // Both only serve the debug check that nothing was inserted meanwhile.
        [[maybe_unused]] const AbstractStateSet* set;
        [[maybe_unused]] uint32_t generation;   // the set's at creation: an insertion since is a caller error
        const SparseHashTable* table;
        /** The buckets holding entries at creation, ascending, and the next to read. */
        std::vector<uint32_t> buckets;
        size_t position;
        const Entry* current;
    };

    using StateSet<Key>::insertState;
    using StateSet<Key>::containsState;
    using StateSet<Key>::retrieveState;

    explicit AbstractStateSet(const StateShape& shape);
    /** Frees every entry, absent locked and forwarded ones included (they
        come from the set's allocator); never throws. */
    ~AbstractStateSet() override;

    /** "verifier:SYSTEM" (process count and location table) and "verifier:REUSE_KEYS". */
    void setProperty(const int* key, const void* value) override;

    uint32_t insertState(StateParts& state, bool lock, Key& key, bool persistent) override;
    bool containsState(StateParts& state) override;
    void removeKey(Key key) override;
    void retrieveState(Key key, StateTarget& target) override;
    void unlock(Key key) override;
    bool isPresent(Key key) override;
    bool isPersistent(Key key) override;
    void sweep() override;
    Enumerator<Key>* enumerateKeys() override;
    int getSize() const override { return int(size); }

    const StateShape& getShape() const { return shape; }
    /** Sets the sizes of the states to come; a change only while the set holds no entry. */
    virtual void setShape(const StateShape& newShape);
    /** Entries whose key is held now (those still held at destruction leak). */
    uint32_t getLockedKeys() const { return lockedKeys; }
    /** The table whose records the location vectors name; before the first state. */
    virtual void setLocationTable(const LocationTable* table);
    const LocationTable* getLocationTable() const { return locationTable; }
    /** Entries allocated: present ones, and absent ones kept for a held key. */
    uint32_t getAllocatedEntries() const { return allocatedEntries; }
    bool getReuseKeys() const { return reuseKeys; }
    /** Entries reached through a group rather than their chain. */
    uint32_t getGroupedEntries() const
    {
        uint32_t n = 0;
        groups.forEach([&](const Group& g) { n += uint32_t(g.index.size()); });
        return n;
    }
    /** Bytes held by the groups' indexes and records. */
    size_t getGroupBytes() const
    {
        size_t b = groups.bytes();
        groups.forEach([&](const Group& g) {
            b += g.index.bytes() + g.slots.capacity() * sizeof(uint32_t) + sizeof(Group);
        });
        return b;
    }

protected:
    /** A new entry holding the state; header fields are set by the caller. */
    virtual Entry* encodeState(const StateParts& state) = 0;
    /** Gives the entry's memory and its stored parts back. */
    virtual void freeEntry(Entry* entry) = 0;
    /** 0 the entry absorbed the state, 1 it covers the state, 2 go on. */
    virtual int compareForAdd(Entry* entry, StateParts& state) = 0;
    /** True when the entry covers the state. */
    virtual bool compareForLookup(Entry* entry, StateParts& state) = 0;
    /** Writes the entry's parts into target. */
    virtual void decodeEntry(const Entry* entry, StateTarget& target) = 0;
    /** Called at most once per insertion or lookup, when the state's hash has a
        group, before the state meets any entry of it; a set that groups its
        entries sets the state's signature here. */
    virtual void beginComparisons(const StateParts& state) { (void)state; }
    /** The signature of an entry's zone; called only while grouping is on. */
    virtual ZoneSignature entrySignature(const Entry* entry) const
    {
        (void)entry;
        return ZoneSignature();
    }
    /**
     * With grouping on, the entries of a hash that has many get a group:
     * an index of their signatures and addresses with their chain order,
     * through which insertions and lookups reach, in chain order, only the
     * entries whose signature may include or lie inside the state's. A skipped entry must be one that compareForAdd
     * would answer with 2 and compareForLookup with false, without effects:
     * its zone and the state's include neither the other (adding), or the
     * state's does not lie inside it (lookup). Off drops the groups.
     */
    void setGrouping(bool on);

    /** Hash of the state's discrete part; fills ids with its location ids. */
    uint32_t hashOf(const StateParts& state);
    /** The record of a location id. */
    const Location* locationOf(uint32_t id) const { return locationBase + id; }

    /** The entry leaves the table in favour of the state being inserted. */
    void removeForAdd(Entry* entry);
    /** Frees every present entry and empties the table. */
    void clearEntries();
    /** Words of entry memory from the set's allocator. */
    uint32_t* allocateWords(uint32_t words);
    void releaseWords(void* block, uint32_t words);

    /** Zones of stored states: exactly one matrix of the set's dimension. */
    const encbound_t* soleMatrix(const StateParts& state) const;
    /** The state's matrix, or null for an empty zone (which lies inside every entry). */
    const encbound_t* matrixOrEmpty(const StateParts& state) const;
    /** Makes the target's zone the one matrix m of the set's dimension. */
    void setTargetZone(StateTarget& target, const encbound_t* m) const;

    /** Answer of the inclusion and cost rules for adding: 1 covered, 2 go on,
        REMOVE_ENTRY the entry gives way to the state (then go on). */
    enum { REMOVE_ENTRY = -1 };
    static int addRule(int relation, int32_t stateCost, int32_t entryCost)
    {
        switch (relation)
        {
        case 2:  // the state lies inside the entry
            return stateCost >= entryCost ? 1 : 2;
        case 3:
            return stateCost >= entryCost ? 1 : REMOVE_ENTRY;
        case 1:  // the state includes the entry
            return entryCost < stateCost ? 2 : REMOVE_ENTRY;
        default:
            return 2;
        }
    }
    static bool lookupRule(int relation, int32_t stateCost, int32_t entryCost)
    {
        return (relation == 2 || relation == 3) && stateCost >= entryCost;
    }

    StateShape shape;
    const LocationTable* locationTable;
    const Location* locationBase;
    /** Location ids of the state of the current insertion or lookup, and their hash. */
    std::vector<uint32_t> ids;
    uint32_t locationsHash;
    base::Pointer<base::DataAllocator> allocator;
    SparseHashTable table;
    bool reuseKeys;
    Entry* pendingForward;
    bool persistent;
    uint32_t leakedKeys;
    uint32_t size;
    uint32_t lockedKeys;
    uint32_t allocatedEntries;
    uint32_t generation;   // counts insertions, for the enumerators' check
    /** Counts insertions and lookups: what a set learns about one state's
        discrete part holds while this stays the same. */
    uint64_t comparisonRound = 0;

    /** The signature of the zone of the state being inserted or looked up, when valid. */
    ZoneSignature stateSignature;
    bool signatureValid = false;
    /** During compareForAdd of a grouped entry, the signature of its zone; else null. */
    const ZoneSignature* candidateSignature = nullptr;

private:
    /** A slot of a group whose entry left. */
    static constexpr uint32_t NO_ENTRY = base::DataAllocator::noReference;
    /**
     * The entries of one hash: the entry of each order number, which
     * follows the chain (the entry nearest the chain's head has the highest;
     * NO_ENTRY where an entry left), named by its allocator's 32-bit
     * reference, and an index of their signatures.
     */
    struct Group
    {
        SignatureIndex index;
        std::vector<uint32_t> slots;
        uint32_t holes = 0;

        void push(const ZoneSignature& s, uint32_t e)
        {
            if (slots.size() == slots.capacity())
            {
                // Grown by an eighth: small groups are many.
                slots.reserve(slots.size() + slots.size() / 8 + 4);
            }
            index.insert(s, uint32_t(slots.size()));
            slots.push_back(e);
        }
        /** The chain's order was reversed. */
        void reverse()
        {
            if (!slots.empty())
            {
                index.reverseOrders(uint32_t(slots.size() - 1));
                std::reverse(slots.begin(), slots.end());
            }
        }
        /** The slot of order o empties. */
        void vacate(uint32_t o);
        /** When empty slots are many, squeezes them out, renumbering the
            orders (through the room given); never during a search of the group. */
        void squeeze(std::vector<uint32_t>& room);
    };
    /** Equal-hash entries a chain must hold before they get a group. */
    enum { GROUP_THRESHOLD = 8 };

    /** Puts a new entry into the table (and its group, or a new group when sameHash is large). */
    void linkEntry(Entry* entry, Group* group, uint32_t sameHash);
    /** Takes a present entry out of the table and its group. */
    void unlinkEntry(Entry* entry);
    Group* findGroup(uint32_t hash);
    /** The reference a group holds the entry by; std::bad_alloc when the allocator cannot name it. */
    uint32_t referenceOf(const Entry* entry) const
    {
        const uint32_t r = allocator->referenceOf(entry);
        if (r == NO_ENTRY)
        {
            throw std::bad_alloc();
        }
        return r;
    }
    Entry* entryOf(uint32_t reference) const { return reinterpret_cast<Entry*>(allocator->blockOf(reference)); }

    bool grouping = false;
    GroupTable<Group> groups;
    /** The search of a group in an insertion or lookup. */
    SignatureIndex::Search search;
    /** The grouped entry being compared during an insertion, else null, and its order. */
    const Entry* candidateEntry = nullptr;
    uint32_t candidateOrder = 0;
    std::vector<uint32_t> renumbering;
    /** The buckets holding entries, for sweep and clearEntries. */
    std::vector<uint32_t> bucketList;

    static const Entry* resolve(Key key);
    void lockEntry(Entry* entry);
    void freeChain(Entry* entry);

protected:
    /** Whether encodeState sets the KIND_BITS of new entries' flags (otherwise they are 0). */
    bool entryKinds = false;
};

#endif
