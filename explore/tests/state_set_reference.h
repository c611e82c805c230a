// A plain model of a state set: a list of entries with flags, compared by
// plain vectors and dbm_relation, walked newest first among entries of one
// hash. Random operations on a real set and on the model must agree in
// every answer, flag, size and retrieved state.
#pragma once

#include "explore/state_parts.h"
#include "state_fixture.h"
#include "zones/dbm.h"

#include <cstdint>
#include <vector>

namespace fixture {

// One stored state, whose id is its index in the set's list. A removed entry stays in the list
// with its flags cleared, so ids held by a test remain valid.
struct RefEntry
{
    // Stays true after removal while a held key still leads to the entry; present entries are
    // always allocated.
    bool allocated = true;
    bool present = true;
    bool locked = false;
    bool forwarded = false;
    bool persistent = false;
    // Meaningful only while forwarded is set; it then names a newer entry.
    int forwardTo = -1;
    uint32_t hash = 0;
    std::vector<const Location*> locations;
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    matrix_t zone;
    int32_t cost = 0;
    int32_t traceId = -1;
    uint32_t tag = 0;
};

// The insert rules keep any present entry from lying inside another of the same discrete part that
// costs no more. With convexHull there is at most one present entry per discrete part, since the
// first match always ends the walk.
class ReferenceSet
{
public:
    ReferenceSet(const StateShape& shape, bool reuseKeys, bool convexHull)
        : shape(shape), reuseKeys(reuseKeys), convexHull(convexHull)
    {
    }

    /** The answer of insertState; *entryId names the entry whose key was written. */
    uint32_t insert(TestState& s, bool lock, bool persist, int* entryId)
    {
        *entryId = -1;
        const uint32_t n = shape.dimension;
        std::vector<uint32_t> ids;
        for (const Location* l : s.locations)
        {
            ids.push_back(uint32_t(l->id));
        }
        const uint32_t h = hashDiscrete(ids.data(), shape.processes, s.integers.data(),
                                        shape.integers);
        // The newest locked entry that this state displaces; its key will lead to the new entry.
        int pending = -1;
        bool inherited = persist;
        matrix_t sm(s.matrix(), s.matrix() + n * n);
        // Newest first matters: the first locked entry displaced is the one that forwards. The
        // signed index makes an empty list skip the loop.
        for (int id = int(entries.size()) - 1; id >= 0; --id)
        {
            RefEntry& e = entries[id];
            // Metas are stored but not compared, so states that differ only there count as the
            // same discrete part.
            if (!e.present || e.hash != h || e.locations != s.locations || e.integers != s.integers)
            {
                continue;
            }
            // The relation of the new zone to the entry's: 0 neither includes the other, 1 larger,
            // 2 smaller, 3 equal.
            const int rel = dbm_relation(sm.data(), e.zone.data(), n);
            if (convexHull)
            {
                if (rel == 2 || rel == 3)
                {
                    e.persistent |= persist;
                    return 0;
                }
                if (rel == 0)
                {
                    dbm_convex_union(sm.data(), e.zone.data(), n);
                }
                // Only the zone grows; the entry keeps its cost, trace id and tag.
                e.zone = sm;
                e.persistent |= persist;
                *entryId = id;
                // 3 means that this call took the lock, 1 that it did not, because none was asked
                // for or the entry was already locked. The id is written either way.
                if (e.locked || !lock)
                {
                    return 1;
                }
                e.locked = true;
                return 3;
            }
            // 1 rejects the state as covered, 2 goes on to older entries.
            int r = 2;
            bool remove = false;
            if (rel == 2)
            {
                // A smaller zone is covered only by an entry that costs no more: cost 5 against 3
                // is rejected, cost 2 against 3 leaves both in place.
                r = s.cost >= e.cost ? 1 : 2;
            }
            else if (rel == 3)
            {
                r = s.cost >= e.cost ? 1 : 2;
                // With equal zones the cheaper state replaces the entry; at equal cost the state
                // is a duplicate and is rejected.
                remove = r == 2;
            }
            else if (rel == 1)
            {
                // A larger zone displaces the entry unless the entry is strictly cheaper; equal
                // costs remove it.
                remove = !(e.cost < s.cost);
            }
            if (r == 1)
            {
                // Even a rejected state passes its persistence on to the entry that covers it.
                e.persistent |= persist;
                return 0;
            }
            if (remove)
            {
                e.present = false;
                inherited |= e.persistent;
                // A locked entry stays allocated, because its key is still held.
                if (!e.locked)
                {
                    e.allocated = false;
                }
                else if (reuseKeys && pending < 0)
                {
                    pending = id;
                }
            }
        }
        RefEntry added;
        added.hash = h;
        added.persistent = inherited;
        added.locations = s.locations;
        added.integers = s.integers;
        added.metas = s.metas;
        added.zone = sm;
        added.cost = s.cost;
        added.traceId = s.traceId;
        added.tag = s.tag;
        // This may move the entries in memory, so from here on they are reached by id.
        entries.push_back(added);
        const int id = int(entries.size()) - 1;
        // The lock moves to the new entry on behalf of the old key's holder. If 7 displaces locked
        // 4, key 4 now leads to 7. No new key is handed out, even if lock was asked for, so
        // *entryId stays -1.
        if (pending >= 0)
        {
            entries[id].locked = true;
            entries[pending].locked = false;
            entries[pending].forwarded = true;
            entries[pending].forwardTo = id;
            return 1;
        }
        if (lock)
        {
            entries[id].locked = true;
            *entryId = id;
            return 3;
        }
        return 1;
    }

    // Uses the covering rule of insert without changing anything, so the order of the scan does
    // not matter.
    bool contains(const TestState& s) const
    {
        const uint32_t n = shape.dimension;
        for (const RefEntry& e : entries)
        {
            if (e.present && e.locations == s.locations && e.integers == s.integers)
            {
                const int rel = dbm_relation(s.matrix(), e.zone.data(), n);
                if ((rel == 2 || rel == 3) && s.cost >= e.cost)
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Ends because each step leads to a newer entry, as in 3 to 5 to 9.
    int resolve(int id) const
    {
        while (entries[id].forwarded)
        {
            id = entries[id].forwardTo;
        }
        return id;
    }

    // Removes the entry at the end of the chain. While that one is locked, the whole chain stays
    // allocated until unlock, as the held key still passes through it.
    void removeKey(int id)
    {
        const int last = resolve(id);
        entries[last].present = false;
        if (!entries[last].locked)
        {
            for (int k = id; k != last; k = entries[k].forwardTo)
            {
                entries[k].allocated = false;
            }
            entries[last].allocated = false;
        }
    }

    // Frees the forwarding entries on the way, so the id of one of them must not be used as a key
    // afterwards. The last entry survives only if it is still present.
    void unlock(int id)
    {
        while (entries[id].forwarded)
        {
            entries[id].allocated = false;
            id = entries[id].forwardTo;
        }
        entries[id].locked = false;
        if (!entries[id].present)
        {
            entries[id].allocated = false;
        }
    }

    void sweep()
    {
        for (RefEntry& e : entries)
        {
            // Locked and persistent entries survive a sweep.
            if (e.present && !e.locked && !e.persistent)
            {
                e.present = false;
                e.allocated = false;
            }
        }
    }

    int present() const
    {
        int count = 0;
        for (const RefEntry& e : entries)
        {
            count += e.present;
        }
        return count;
    }

    // Also counts removed entries that are still locked and those that forward, so it is never
    // below present().
    uint32_t allocated() const
    {
        uint32_t count = 0;
        for (const RefEntry& e : entries)
        {
            count += e.allocated;
        }
        return count;
    }

    // A forwarding entry gave its lock away, so a chain counts once.
    uint32_t locked() const
    {
        uint32_t count = 0;
        for (const RefEntry& e : entries)
        {
            count += e.allocated && e.locked;
        }
        return count;
    }

    /** The present entry with this discrete part and zone, or -1. */
    int find(const TestState& s) const
    {
        const uint32_t n = shape.dimension;
        for (size_t id = 0; id < entries.size(); ++id)
        {
            const RefEntry& e = entries[id];
            // Needs equal zones, not mere inclusion, and ignores the cost.
            if (e.present && e.locations == s.locations && e.integers == s.integers &&
                dbm_relation(s.matrix(), e.zone.data(), n) == 3)
            {
                return int(id);
            }
        }
        return -1;
    }

    StateShape shape;
    bool reuseKeys;
    bool convexHull;
    std::vector<RefEntry> entries;
};

}  // namespace fixture
