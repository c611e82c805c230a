#ifndef EXPLORE_BIT_STATE_H
#define EXPLORE_BIT_STATE_H

#include "explore/passed_list.h"
#include "explore/passed_waiting_list.h"
#include "explore/state_order.h"
#include "explore/state_set.h"
#include "explore/statistics.h"

#include <cstdint>
#include <vector>

/*
 * Bit-state hashing: an explored state is remembered as one bit of a large
 * table, at an index taken from a hash of the whole state. States whose
 * indices coincide are taken for one another, so a search may skip states it
 * never explored: a witness it finds is exact, "not found" is only a maybe.
 */

/** Hash bits every table starts with. */
const uint32_t BIT_STATE_DEFAULT_BITS = 27;
const uint32_t BIT_STATE_MIN_BITS = 5;
const uint32_t BIT_STATE_MAX_BITS = 32;

/**
 * A table of 2^bits bits in 32-bit words (index i is bit i mod 32 of word
 * i / 32). The memory comes zeroed from the system, so pages never written
 * stay unmapped; clearing swaps in a fresh table instead of writing it.
 */
class BitTable
{
public:
    BitTable() = default;
    ~BitTable() { free(); }
    BitTable(const BitTable&) = delete;
    BitTable& operator=(const BitTable&) = delete;

    /** A clear table of 2^bits bits; std::bad_alloc when there is no memory. */
    void allocate(uint32_t bits);
    void free();
    /** Every bit clear again (a fresh table of the same size). */
    void clear();
    bool exists() const { return words != nullptr; }
    /** Bytes of the table: 2^bits / 8. */
    uint64_t bytes() const { return words == nullptr ? 0 : uint64_t(4) << (bits - 5); }

    bool test(uint32_t index) const { return (words[index >> 5] >> (index & 31)) & 1u; }
    void set(uint32_t index) { words[index >> 5] |= 1u << (index & 31); }
    /** Sets the bit; true when it was clear. */
    bool testAndSet(uint32_t index)
    {
        uint32_t& word = words[index >> 5];
        const uint32_t mask = 1u << (index & 31);
        const bool wasClear = (word & mask) == 0;
        word |= mask;
        return wasClear;
    }

private:
    uint32_t* words = nullptr;
    uint32_t bits = 0;
};

/**
 * The bit index of a state: the word hash of its location-table ids (seed
 * 0), then of its integer values, then the zone hash seeded with that; the
 * top bits of the result. Contents only, so runs repeat exactly. The ids
 * vector is scratch of the caller, grown to the process count.
 */
uint32_t bitStateIndex(const SymbolicState* state, uint32_t bits, std::vector<uint32_t>& ids);

/** Hash bits for a "verifier:PASSEDSIZE" value: n clamped to 5..32. */
uint32_t bitStateHashBits(uint32_t n);

/** Passed list of one bit per state, for the liveness searches. */
class BitStatePassedList : public PassedList
{
public:
    BitStatePassedList() = default;

    /** Allocates the table when there is none. */
    void prepare() override;
    void unprepare() override {}
    /** "verifier:PASSEDSIZE" only. */
    void setProperty(const int* key, const void* value) override;

    /** Drops the pair when the state's bit is set; otherwise passes it on (the bit stays clear). */
    bool tryPut(Pair* pair) override;
    /** Sets the state's bit. */
    void insert(SymbolicState* state) override;
    void clear() override;

    uint32_t getHashBits() const { return hashBits; }
    const BitTable& getTable() const { return table; }

private:
    uint32_t hashBits = BIT_STATE_DEFAULT_BITS;
    BitTable table;
    std::vector<uint32_t> ids;
};

/**
 * Passed/waiting list whose passed part is a bit table: waiting states are
 * held exactly in a shared state set until taken; a taken state whose bit is
 * set already is dropped unexplored, a released one sets its bit (unless it
 * is released for removal).
 */
class BitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                         public AbstractStatisticsProvider,
                                         private SymbolicStateReference
{
public:
    typedef void const* Key;

    /** Takes both; the order receives broadcasts first, then the set. */
    BitStateHashingPassedWaitingList(StateSet<Key>* set, StateOrder<indexed_key_t>* order);
    ~BitStateHashingPassedWaitingList() override;

    /**
     * "verifier:PASSEDSIZE", "verifier:STATISTICS", "verifier:MINCOST",
     * "verifier:PRUNING"; the members see every key, but reuse keys stay off
     * in the waiting set: a forwarded key would carry the replaced state's
     * index, so the new state would be marked under the wrong bit.
     */
    void setProperty(const int* key, const void* value) override;
    void prepare() override;

    bool tryPut(Pair* pair) override;
    /** Skips (and removes from the waiting set) every taken entry whose bit is set. */
    bool tryGet(SymbolicStateReference** reference) override;
    int getSize() const override;

    pipeline::Source<SymbolicStateReference*>* enumerate() const override { return nullptr; }
    /** Sets the state's bit; true when it was clear. The waiting set is not touched. */
    bool lookup(SymbolicState* state) override;
    void clear() override;
    int getStatistic(int id) const override;

    uint32_t getHashBits() const { return hashBits; }
    const BitTable& getTable() const { return table; }
    StateSet<Key>* getStateSet() const { return set; }

private:
    void writeTo(SymbolicState* state) const override;
    void release(bool remove) override;
    void destroy() override {}   // the list is owned as a pipeline component

    uint32_t hashBits;
    BitTable table;
    StateSet<Key>* set;
    StateOrder<indexed_key_t>* order;
    indexed_key_t current;
    int32_t costBound;
    pruning_function_t pruning;
    bool held;
    std::vector<uint32_t> ids;
};

/** A new list over a new shared state set on a queue, stack or priority order. */
BitStateHashingPassedWaitingList* makeBitStateHashingPassedWaitingList(order_t order);
/** A new bit-state passed list. */
BitStatePassedList* makeBitStatePassedList();

#endif
