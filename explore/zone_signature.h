#ifndef EXPLORE_ZONE_SIGNATURE_H
#define EXPLORE_ZONE_SIGNATURE_H

#include "zones/constraints.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/**
 * A 128-bit summary of a closed matrix that refutes most inclusions without
 * reading the zones. Every bit says that some entries of the matrix lie at
 * or below a fixed bound (see of): a zone inside another has every entry at
 * most the other's, so it has every bit the other has, and a zone whose bits
 * miss one of another's cannot lie inside it. The zones of one discrete part
 * in a passed list mostly order their clocks differently, so the bits that
 * carry the clock order come first when a large dimension leaves too few
 * for every kind.
 */
struct ZoneSignature
{
    uint64_t lowWord = 0;    ///< bits 0-63
    uint64_t highWord = 0;   ///< bits 64-127

    /**
     * The signature of the closed matrix m of dimension n. Its kinds of
     * bits, in the order they are handed out: for every two clocks,
     * x_i - x_j <= 0 (from dimension 13 on these alone, sharing the bits in
     * turn); for every clock, a lower bound above <= 0; for a clock and a
     * clock or the reference, a finite bound on x_i - x_j, row by row while
     * bits last; if all of those found bits and room is left, for every
     * clock x_i <= 0. Finite bounds come after the order: within one
     * discrete part they seldom differ.
     */
    static ZoneSignature of(const encbound_t* m, uint32_t n);

    /** False when the zone of this signature surely does not lie inside that of outer. */
    bool mayLieInside(const ZoneSignature& outer) const
    {
        return ((outer.lowWord & ~lowWord) | (outer.highWord & ~highWord)) == 0;
    }
};

/**
 * Over signatures held as two parallel word arrays: the last index below k
 * whose zone may include the zone of s or lie inside it, or size_t(-1) when
 * there is none. Uses wide vector instructions where the processor has them.
 */
std::size_t lastComparable(const uint64_t* lows, const uint64_t* highs, std::size_t k,
                           const ZoneSignature& s);
/** The same for the zones that may include the zone of s only. */
std::size_t lastIncluding(const uint64_t* lows, const uint64_t* highs, std::size_t k, const ZoneSignature& s);
/** lastComparable one word at a time (the reference for the fast one). */
std::size_t lastComparablePlain(const uint64_t* lows, const uint64_t* highs, std::size_t k,
                                const ZoneSignature& s);

/**
 * The signatures of many zones, each with an order number, in a binary
 * trie over signature bits: every inner node splits its items on one bit,
 * every leaf holds up to a few hundred items side by side. For the root and
 * every child the index keeps the bits all items below it have and the bits
 * some have. The items whose signature may include or lie inside a given
 * one sit only below branches that agree with the given signature, which a
 * search follows: under a bit the given signature lacks, no item having it
 * includes the given one; under a bit it has, no item lacking it lies
 * inside. So a search reads a small part of a large index and finds exactly
 * the items a scan of all would.
 */
class SignatureIndex
{
public:
    /** An item found by a search: its signature and order number. */
    struct Item
    {
        uint64_t lowWord;
        uint64_t highWord;
        uint32_t order;

        ZoneSignature signature() const { return ZoneSignature{lowWord, highWord}; }
    };

    /** Adds an item; its order number is above every order in the index. */
    void insert(const ZoneSignature& s, uint32_t order);
    /** Removes the item of the order number, found below the branches of
        its signature s; false when absent. */
    bool remove(const ZoneSignature& s, uint32_t order);
    /** Removes the item of the order number, searched through every leaf; false when absent. */
    bool remove(uint32_t order);

private:
    /** What the items below a node have: bits every item has, bits some
        item has, bounds on their orders (a removal leaves all as they were,
        which only visits a node needlessly). */
    struct Summary
    {
        ZoneSignature all{~uint64_t(0), ~uint64_t(0)};
        ZoneSignature some;
        uint32_t high = 0;
        uint32_t low = UINT32_MAX;

        bool empty() const { return low > high; }
        void add(const ZoneSignature& s, uint32_t order)
        {
            high = std::max(high, order);
            low = std::min(low, order);
            all.lowWord &= s.lowWord;
            all.highWord &= s.highWord;
            some.lowWord |= s.lowWord;
            some.highWord |= s.highWord;
        }
    };

public:
    /**
     * A search for the items whose signature may include a given one or,
     * with around, also those that may lie inside it, answered highest
     * order first: it expands the part of the tree that may hold a higher
     * order than every item found so far, so a search that its caller ends
     * early reads little. Between answers, answered items may leave the
     * index; nothing else may change. Its room only grows, so a warm search
     * allocates nothing.
     */
    class Search
    {
    public:
        void start(const SignatureIndex& searched, const ZoneSignature& s, bool around);
        /** The next item into item and true, or false when none is left. */
        bool next(Item& item);

    private:
        struct Pending
        {
            uint32_t high;   ///< the node's bound on its orders
            uint32_t step;   ///< node << 2 | what may still lie below it
            /** For a leaf read in part: the count of its first items not read yet. */
            uint32_t unread;
        };
        struct LowerBound
        {
            bool operator()(const Pending& a, const Pending& b) const { return a.high < b.high; }
        };
        /** Reads the part p and those below it that come next, leaving the others waiting. */
        void expand(Pending p);
        /** The flags of what may lie below a node of the summary given (0: nothing). */
        uint32_t admitted(const Summary& below, uint32_t flags) const;
        void push(const Pending& p);

        const SignatureIndex* index = nullptr;
        ZoneSignature s;
        /** An index of one leaf is read from its end, as its orders run;
            then left is the count of items not read yet. */
        bool oneLeaf = false;
        std::size_t left = 0;
        uint64_t insideOff = 0;   ///< all ones when only items including s count
        std::vector<Pending> pending;   // a heap, highest bound first
        std::vector<Item> found;        // a heap, highest order first
    };

    /** Room for n items in an index that has not split yet. */
    void reserve(std::size_t n);
    /** Every order number o becomes last - o (all must be at most last). */
    void reverseOrders(uint32_t last);
    /** Every order number o becomes renumbered[o], where renumbered never
        decreases and gives the orders held 0, 1, ... in their sequence. */
    void renumber(const std::vector<uint32_t>& renumbered);
    std::size_t size() const { return count; }
    /** Bytes held by nodes and leaves. */
    std::size_t bytes() const;

private:
    struct LowerOrder
    {
        bool operator()(const Item& a, const Item& b) const { return a.order < b.order; }
    };
    enum : uint32_t
    {
        COVER = 1,    ///< a search may still find items that include the signature
        INSIDE = 2,   ///< or items that lie inside it
        LEAF = 0xffffffffu,
        LEAF_SIZE = 512,   ///< a leaf of more items splits, when a bit tells them apart
        RUN = 64           ///< items of a leaf under one summary (runs of 32 skip a few more items for twice the summaries' memory)
    };
    /**
     * Items side by side, for a quick scan, in ascending order: one block
     * holds the low words, then the high words, then the order
     * numbers, each room long, then for every whole run of RUN items
     * from the first the bits all of them have and the bits none has
     * (most runs of a leaf are set apart by these alone, which spares
     * reading their items; the last run, while short, is read item by
     * item, and small leaves have none). The block grows in small steps, and a split sizes its halves
     * to what they hold: the leaves hold most of the memory.
     */
    struct Leaf
    {
        uint64_t* block = nullptr;
        uint32_t count = 0;
        uint32_t room = 0;
        /** The size at which the leaf next tries to split. */
        uint32_t splitAt = LEAF_SIZE;

        Leaf() = default;
        Leaf(Leaf&& other) noexcept;
        Leaf& operator=(Leaf&& other) noexcept;
        Leaf(const Leaf&) = delete;
        Leaf& operator=(const Leaf&) = delete;
        ~Leaf();

        std::size_t size() const { return count; }
        const uint64_t* lows() const { return block; }
        const uint64_t* highs() const { return block + room; }
        const uint32_t* order() const { return reinterpret_cast<const uint32_t*>(block + 2 * std::size_t(room)); }
        uint32_t* order() { return reinterpret_cast<uint32_t*>(block + 2 * std::size_t(room)); }
        /** Run r's words: all items' low and high word, then no item's. */
        const uint64_t* runs() const { return block + 2 * std::size_t(room) + (room + 1) / 2; }
        uint64_t* runs() { return block + 2 * std::size_t(room) + (room + 1) / 2; }
        /** Words of a block of room items. */
        static std::size_t words(std::size_t room) { return 2 * room + (room + 1) / 2 + 4 * (room / RUN); }
        /** Sets the summaries of the whole runs from the one of item k on. */
        void summarize(std::size_t k);
        /**
         * The last index in [from, k) of an item not set apart from s, or
         * size_t(-1): one that may include s unless coverOff is all ones,
         * one that may lie inside s unless insideOff is.
         */
        std::size_t lastHit(std::size_t from, std::size_t k, const ZoneSignature& s, uint64_t coverOff,
                            uint64_t insideOff) const;
        /** Makes the room exactly n (at least the count). */
        void resize(std::size_t n);
        /** Moves the items into the block made, of room n, and frees the old one. */
        void moveTo(uint64_t* made, std::size_t n);
        void push(uint64_t f, uint64_t z, uint32_t o);
        void erase(std::size_t k);
    };
    /**
     * An inner node (bit < 128: the low word's bits 0-63, then the high
     * word's) or a leaf. An inner node keeps its children's summaries, so a
     * search decides which child to visit without reading it.
     */
    struct Node
    {
        uint32_t bit;
        uint32_t child[2];   // inner: node indices; leaf: child[0] is the leaf index
        Summary below[2];    // inner: the children's summaries
    };

    static Node leafNode(uint32_t leaf) { return Node{LEAF, {leaf, 0}, {Summary(), Summary()}}; }
    static bool hasBit(uint64_t lowWord, uint64_t highWord, uint32_t bit)
    {
        return ((bit < 64 ? lowWord >> bit : highWord >> (bit - 64)) & 1) != 0;
    }
    /** The node of the leaf below which the signature's items sit. */
    uint32_t leafOf(const ZoneSignature& s) const;
    // Node 0 and leaf 0 live in the index itself: most indexes never split.
    Node& nodeAt(uint32_t n) { return n == 0 ? root : nodes[n - 1]; }
    const Node& nodeAt(uint32_t n) const { return n == 0 ? root : nodes[n - 1]; }
    Leaf& leafAt(uint32_t l) { return l == 0 ? first : leaves[l - 1]; }
    const Leaf& leafAt(uint32_t l) const { return l == 0 ? first : leaves[l - 1]; }
    /** Calls f on the root's summary and on those every inner node keeps. */
    template <class F>
    void forEachSummary(F f)
    {
        f(rootSummary);
        for (uint32_t n = 0; n <= nodes.size(); ++n)
        {
            Node& node = nodeAt(n);
            if (node.bit != LEAF)
            {
                f(node.below[0]);
                f(node.below[1]);
            }
        }
    }
    /** Splits the leaf of node n on the bit that halves its items best, if one tells them apart. */
    void split(uint32_t n);

    Node root = leafNode(0);
    Summary rootSummary;
    Leaf first;
    std::vector<Node> nodes;    // nodes 1, 2, ...
    std::vector<Leaf> leaves;   // leaves 1, 2, ...
    std::size_t count = 0;
};

#endif
