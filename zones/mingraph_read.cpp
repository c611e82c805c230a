// Reading, comparing and joining encoded matrices.  Equality and inclusion
// are answered from the stored constraints where they can be; only an
// undecided relation, the union and the reader decode a block.
#include <cassert>
#include <cstring>

#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/dbm_closure_step.h"
#include "zones/mingraph.h"
#include "zones/mingraph_fatal.h"
#include "zones/mingraph_detail.h"

namespace {

enum Kind : uint32_t
{
    FULL_32 = 0,
    FULL_16 = 1,
    INVALID_2 = 2,
    INVALID_3 = 3,
    BITS_32 = 4,
    BITS_16 = 5,
    COUPLES_32 = 6,
    COUPLES_16 = 7,
};

inline uint32_t kindOf(uint32_t header)
{
    return (header >> 16) & 7;
}

inline uint32_t dimensionOf(uint32_t header)
{
    return header & DBM_ENCODED_DIM_MASK;
}

inline encbound_t fromHalf(uint32_t h)
{
    return h == uint32_t(DBM_ENCODED_16BIT_INFINITY) ? DBM_LT_INFINITY
                                                     : encbound_t(int16_t(uint16_t(h)));
}

// The off-diagonal entries of a full-form block, in row-major order.
class FullReader
{
public:
    explicit FullReader(const uint32_t* block)
        : use16((block[0] & DBM_ENCODED_16BIT) != 0), words(block + 1)
    {
    }
    encbound_t next()
    {
        if (!use16)
            return encbound_t(words[k++]);
        const uint32_t w = words[k >> 1];
        const uint32_t h = (k & 1) ? w >> 16 : w & 0xffff;
        ++k;
        return fromHalf(h);
    }

private:
    bool use16;
    const uint32_t* words;
    uint32_t k = 0;
};

// Whether the full-form block holds the matrix.  The off-diagonal entries in
// row-major order are the n - 1 runs of n entries that lie between two
// diagonal entries, so each run compares as one stretch of words or halves.
bool equalsFull(const encbound_t* dbm, uint32_t n, const uint32_t* block)
{
    const uint32_t* words = block + 1;
    if ((block[0] & DBM_ENCODED_16BIT) == 0) {
        for (uint32_t r = 0; r + 1 < n; ++r) {
            if (!equalWords(reinterpret_cast<const uint32_t*>(dbm) + r * (n + 1) + 1,
                            words + r * n, n))
                return false;
        }
        return true;
    }
    // Half k is bits 16 (k & 1) up of word k / 2.
    uint32_t k = 0;
    for (uint32_t r = 0; r + 1 < n; ++r) {
        const encbound_t* run = dbm + r * (n + 1) + 1;
        for (uint32_t j = 0; j < n; ++j, ++k) {
            const uint32_t w = words[k >> 1];
            if (run[j] != fromHalf((k & 1) ? w >> 16 : w & 0xffff))
                return false;
        }
    }
    return true;
}

// The constraints of a minimal-form block: count, values, and the graph as
// a bit matrix or as couples.
struct MinimalBlock
{
    explicit MinimalBlock(const uint32_t* block)
    {
        const uint32_t header = block[0];
        n = dimensionOf(header);
        use16 = (header & DBM_ENCODED_16BIT) != 0;
        couples = (header & DBM_ENCODED_COUPLES) != 0;
        assert(((header >> DBM_ENCODED_WIDTH_SHIFT) & 3) <= 2);
        width = 4u << ((header >> DBM_ENCODED_WIDTH_SHIFT) & 3);
        const bool countWord = (header & DBM_ENCODED_COUNT_WORD) != 0;
        count = countWord ? block[1] : header >> DBM_ENCODED_COUNT_SHIFT;
        values = block + 1 + (countWord ? 1 : 0);
        graph = values + (use16 ? (count + 1) / 2 : count);
        assert(count <= n * n);
        // The one-word unconstrained block reads as couples of width 4 with
        // no constraint, at any dimension.
        assert(!couples || count == 0 || n <= (1u << width));
    }

    encbound_t value(uint32_t k) const
    {
        if (!use16)
            return encbound_t(values[k]);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Half k is bits 16 (k & 1) up of word k / 2, which on a
        // little-endian machine is the k-th 16-bit value in memory.
        int16_t h;
        std::memcpy(&h, reinterpret_cast<const char*>(values) + 2 * size_t(k), sizeof(h));
        return encbound_t(h);
#else
        const uint32_t w = values[k >> 1];
        return encbound_t(int16_t(uint16_t((k & 1) ? w >> 16 : w & 0xffff)));
#endif
    }

    // Calls f(position, value) for each stored constraint in position order
    // until f returns false; returns false when f stopped it.
    template <typename F>
    bool forEach(F f) const
    {
        if (couples) {
            const uint32_t mask = (1u << width) - 1;
            uint32_t bit = 0;
            for (uint32_t k = 0; k < count; ++k, bit += 2 * width) {
                const uint32_t couple = graph[bit >> 5] >> (bit & 31);
                const uint32_t i = couple & mask, j = (couple >> width) & mask;
                assert(i < n && j < n);
                if (!f(i * n + j, value(k)))
                    return false;
            }
            return true;
        }
        uint32_t k = 0;
        const uint32_t graphWords = dbm_graph_words(n);
        for (uint32_t w = 0; w < graphWords; ++w) {
            for (uint32_t bits = graph[w]; bits != 0; bits &= bits - 1) {
                const uint32_t position = 32 * w + uint32_t(__builtin_ctz(bits));
                if (!f(position, value(k++)))
                    return false;
            }
        }
        assert(k == count);
        return true;
    }

    uint32_t n;
    bool use16;
    bool couples;
    uint32_t width;
    uint32_t count;
    const uint32_t* values;
    const uint32_t* graph;
};

void readFull(encbound_t* dbm, uint32_t n, const uint32_t* block)
{
    assert(n >= 2);
    FullReader reader(block);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j)
            dbm[i * n + j] = i == j ? DBM_LEQ_ZERO : reader.next();
    }
}

void readMinimal(encbound_t* dbm, uint32_t n, const uint32_t* block)
{
    dbm_set_unconstrained(dbm, n);
    const MinimalBlock stored(block);
    dbm::ScratchArray<uint32_t, 32> touched((n + 31) / 32);
    fillWords(touched.data(), (n + 31) / 32, 0);
    // A closure step through clock k changes nothing unless some path
    // enters k and some path leaves it.  Every clock but 0 is entered from
    // clock 0 (x_k >= 0) and leaves only by a stored constraint of its row;
    // clock 0 is left by every lower bound and entered only by a stored
    // upper bound.  So the pivots are the rows of the stored constraints
    // outside row 0, and clock 0 when one of them is an upper bound; the
    // others' steps would leave every entry as it is.
    bool anyTouched = false;
    stored.forEach([&](uint32_t p, encbound_t b) {
        dbm[p] = b;
        const uint32_t i = p / n, j = p % n;
        if (i != 0) {
            touched[i >> 5] |= 1u << (i & 31);
            touched[0] |= j == 0 ? 1u : 0u;
            anyTouched = true;
        }
        return true;
    });
    // A stored zone is never empty, so the result needs no test.
    if (anyTouched)
        dbm::closure_touched_nonempty(dbm, n, touched.data());
}

// Relation of dbm to a full-form block, in the manner of dbm_relation over
// the off-diagonal entries.
dbm::relation_t relationFull(const encbound_t* dbm, uint32_t n, const uint32_t* block,
                             bool exact)
{
    FullReader reader(block);
    dbm::relation_t result = exact ? DBM_EQUAL : DBM_SUBSET;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (i == j)
                continue;
            const encbound_t d = dbm[i * n + j], e = reader.next();
            if (d == e)
                continue;
            if (d > e) {
                result &= DBM_SUPERSET;
            } else {
                result &= DBM_SUBSET;
            }
            if (result == DBM_DIFFERENT)
                return DBM_DIFFERENT;
        }
    }
    return result;
}

// The relation as far as the stored constraints decide it, without
// decoding. Exact (the relation code) or, when exact is false, the
// inclusion of dbm alone (DBM_SUBSET or DBM_DIFFERENT). *decided is false
// when only the decoded matrix can tell; the answer is then the inclusion.
dbm::relation_t relationWithoutDecoding(const encbound_t* dbm, uint32_t n, const uint32_t* block,
                                        bool exact, bool* decided)
{
    *decided = true;
    const uint32_t header = block[0];
    if (header == 1) {
        if (n == 1 && dbm[0] == DBM_LEQ_ZERO)
            return exact ? DBM_EQUAL : DBM_SUBSET;
        return DBM_DIFFERENT;
    }
    if (dimensionOf(header) != n)
        return DBM_DIFFERENT;
    switch (kindOf(header)) {
    case FULL_32:
    case FULL_16:
        return relationFull(dbm, n, block, exact);
    case INVALID_2:
    case INVALID_3:
        dbm_fatal_error("invalid encoded DBM to compute relation with");
    default:
        break;
    }
    // Fast test on the stored constraints, which hold entries of the closed
    // stored matrix: dbm is contained only when it satisfies each of them
    // (`inside`); `tighter` records that dbm is strictly inside one of them,
    // so the stored zone is not contained in dbm. Either way that settles the
    // answer without decoding, so the scan goes on past a violated constraint
    // until it finds a tighter one (two zones that include neither the other,
    // the usual answer between the zones of one discrete part).
    bool tighter = false;
    bool inside = true;
    MinimalBlock(block).forEach([&](uint32_t p, encbound_t b) {
        const encbound_t d = dbm[p];
        inside &= d <= b;
        tighter |= d < b;
        return inside || (exact && !tighter);
    });
    *decided = tighter;
    return inside ? DBM_SUBSET : DBM_DIFFERENT;
}

dbm::relation_t relation(const encbound_t* dbm, uint32_t n, const uint32_t* block,
                         encbound_t* scratch, bool quick)
{
    bool decided = false;
    const dbm::relation_t fast = relationWithoutDecoding(dbm, n, block, scratch != nullptr, &decided);
    if (scratch == nullptr || decided || (quick && fast == DBM_SUBSET))
        return fast;
    dbm_read_encoded(scratch, block);
    return dbm_relation(dbm, scratch, n);
}

} // namespace

uint32_t dbm_read_encoded(encbound_t* dbm, const uint32_t* block)
{
    const uint32_t header = block[0];
    if (header <= 1) {
        // A matrix of dimension 0 has no entry to write.
        if (header == 1)
            dbm[0] = DBM_LEQ_ZERO;
        return header;
    }
    const uint32_t n = dimensionOf(header);
    switch (kindOf(header)) {
    case FULL_32:
    case FULL_16:
        readFull(dbm, n, block);
        break;
    case INVALID_2:
    case INVALID_3:
        dbm_fatal_error("invalid encoded DBM to read");
    default:
        readMinimal(dbm, n, block);
        break;
    }
    return n;
}

bool dbm_equals_encoded_with_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                   uint32_t* count, const uint32_t* block)
{
    const uint32_t header = block[0];
    if (header == 1)
        return n == 1 && dbm[0] == DBM_LEQ_ZERO;
    if (dimensionOf(header) != n)
        return false;
    switch (kindOf(header)) {
    case FULL_32:
    case FULL_16:
        return equalsFull(dbm, n, block);
    case INVALID_2:
    case INVALID_3:
        dbm_fatal_error("invalid encoded DBM to compare with");
    default:
        break;
    }
    *count = dbm_drop_trivial_lower_bounds(dbm, n, graph, *count);
    const MinimalBlock stored(block);
    if (stored.count != *count)
        return false;
    if (!stored.couples) {
        if (!equalWords(stored.graph, graph, dbm_graph_words(n)))
            return false;
    } else if (stored.count == 0) {
        return dbm_is_unconstrained(dbm, n);
    }
    return stored.forEach([&](uint32_t p, encbound_t b) {
        return (stored.couples ? dbm_graph_bit(graph, p) : true) && dbm[p] == b;
    });
}

bool dbm_equals_encoded(const encbound_t* dbm, uint32_t n, const uint32_t* block)
{
    // Only the minimal form needs dbm's graph; the other cases decide alone.
    const uint32_t header = block[0];
    if (header == 1 || dimensionOf(header) != n || kindOf(header) < BITS_32) {
        uint32_t none = 0;
        return dbm_equals_encoded_with_graph(dbm, n, nullptr, &none, block);
    }
    dbm::MinGraphScratch scratch(n);
    uint32_t count = dbm_mark_minimal_graph(dbm, n, scratch.graph());
    return dbm_equals_encoded_with_graph(dbm, n, scratch.graph(), &count, block);
}

dbm::relation_t dbm_relation_with_encoded(const encbound_t* dbm, uint32_t n,
                                          const uint32_t* block, encbound_t* scratch)
{
    return relation(dbm, n, block, scratch, false);
}

dbm::relation_t dbm_relation_with_encoded_quick(const encbound_t* dbm, uint32_t n,
                                                const uint32_t* block, encbound_t* scratch)
{
    return relation(dbm, n, block, scratch, true);
}

dbm::relation_t dbm_relation_with_encoded_constraints(const encbound_t* dbm, uint32_t n,
                                                      const uint32_t* block, bool* decided)
{
    return relationWithoutDecoding(dbm, n, block, true, decided);
}

void dbm_convex_union_encoded(encbound_t* dbm, uint32_t n, const uint32_t* block,
                              encbound_t* scratch)
{
    if (n <= 1)
        return;
    assert(dimensionOf(block[0]) == n);
    const uint32_t kind = kindOf(block[0]);
    if (kind == FULL_32 || kind == FULL_16) {
        FullReader reader(block);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                if (i == j)
                    continue;
                const encbound_t e = reader.next();
                if (e > dbm[i * n + j])
                    dbm[i * n + j] = e;
            }
        }
        return;
    }
    if (kind >= BITS_32 && MinimalBlock(block).count == 0) {
        dbm_set_unconstrained(dbm, n);
        return;
    }
    dbm_read_encoded(scratch, block); // kinds 2 and 3 end there
    dbm_convex_union(dbm, scratch, n);
}

uint32_t dbm_graph_from_encoded(uint32_t* graph, const uint32_t* block, bool decoded,
                                encbound_t* dbm)
{
    const uint32_t header = block[0];
    if (header <= 1) {
        graph[0] = 0;
        return 0;
    }
    const uint32_t n = dimensionOf(header);
    switch (kindOf(header)) {
    case FULL_32:
    case FULL_16:
        if (!decoded)
            dbm_read_encoded(dbm, block);
        return dbm_mark_minimal_graph(dbm, n, graph);
    case INVALID_2:
    case INVALID_3:
        dbm_fatal_error("invalid encoded DBM to read");
    default:
        break;
    }

    const MinimalBlock stored(block);
    const uint32_t graphWords = dbm_graph_words(n);
    if (stored.couples) {
        fillWords(graph, graphWords, 0);
        stored.forEach([&](uint32_t p, encbound_t) {
            dbm_graph_set(graph, p);
            return true;
        });
    } else {
        copyWords(graph, stored.graph, graphWords);
    }
    if (!decoded) {
        if (!stored.couples) {
            dbm_read_encoded(dbm, block);
        } else {
            dbm_set_unconstrained(dbm, n);
            stored.forEach([&](uint32_t p, encbound_t b) {
                dbm[p] = b;
                return true;
            });
            dbm_closure(dbm, n);
        }
    }
    uint32_t count = stored.count;
    if (stored.couples && count == 0) {
        for (uint32_t j = 1; j < n; ++j)
            dbm_graph_set(graph, j);
        return n - 1;
    }

    // Put back the trivial lower bounds that belong to the minimal graph: a
    // class representative's x_r >= 0 unless another class gives it, and the
    // first edge of clock 0's own cycle.
    dbm::EqualityClasses classes(dbm, n);
    const uint32_t repCount = classes.count();
    for (uint32_t a = 0; a < repCount; ++a) {
        const uint32_t r = classes.representative(a);
        if (r == 0 || dbm[r] != DBM_LEQ_ZERO || dbm_graph_bit(graph, r))
            continue;
        bool given = false;
        for (uint32_t b = 0; b < repCount && !given; ++b) {
            const uint32_t q = classes.representative(b);
            if (q == 0 || q == r)
                continue;
            const encbound_t first = dbm[q], second = dbm[q * n + r];
            given = first < DBM_LT_INFINITY && second < DBM_LT_INFINITY &&
                    dbm_bound_add(first, second) <= DBM_LEQ_ZERO;
        }
        if (!given) {
            dbm_graph_set(graph, r);
            ++count;
        }
    }
    const int32_t second = classes.next(0);
    if (second > 0 && !dbm_graph_bit(graph, uint32_t(second))) {
        dbm_graph_set(graph, uint32_t(second));
        ++count;
    }
    return count;
}
