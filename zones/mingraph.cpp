// The minimal constraint graph and the writers of the compact encoding.
#include "zones/mingraph.h"

#include <cassert>

#include "foundation/hash.h"
#include "zones/dbm_closure_step.h"
#include "zones/mingraph_detail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline bool isFinite(encbound_t b)
{
    return b < DBM_LT_INFINITY;
}

// 16-bit magnitude of a bound: b for b >= 0, -b - 1 for b < 0.
inline uint32_t magnitude(encbound_t b)
{
    return uint32_t(b ^ (b >> 31));
}

inline uint32_t low16(encbound_t b)
{
    return uint32_t(b) & 0xffff;
}

// The 16-bit form of a full-form entry.
inline uint32_t half(encbound_t b)
{
    return isFinite(b) ? low16(b) : uint32_t(DBM_ENCODED_16BIT_INFINITY);
}

using AllocFunction = uint32_t* (*)(uint32_t, void*);

// Where a writer puts its block.
struct Output
{
    void* allocData;
    AllocFunction allocate;
    uint32_t offset;

    // The header word of a fresh block with `size` words after the offset.
    uint32_t* take(uint32_t size) const { return allocate(offset + size, allocData) + offset; }
};

uint32_t* writeSingleWord(const Output& out, uint32_t header)
{
    uint32_t* block = out.take(1);
    block[0] = header;
    return block - out.offset;
}

// Dimensions 0 to 2 (the 16-bit wish is not consulted for dimension 2).
uint32_t* writeSmall(const encbound_t* dbm, uint32_t n, const Output& out)
{
    if (n <= 1)
        return writeSingleWord(out, n);
    const encbound_t lower = dbm[1], upper = dbm[2];
    if (lower == DBM_LEQ_ZERO && !isFinite(upper))
        return writeSingleWord(out, 2 + DBM_ENCODED_UNCONSTRAINED);
    uint32_t bits = 0;
    if (isFinite(lower))
        bits |= magnitude(lower);
    if (isFinite(upper))
        bits |= magnitude(upper);
    if (bits > uint32_t(DBM_ENCODED_16BIT_INFINITY - 1)) {
        uint32_t* block = out.take(3);
        block[0] = 2;
        block[1] = uint32_t(lower);
        block[2] = uint32_t(upper);
        return block - out.offset;
    }
    uint32_t* block = out.take(2);
    block[0] = 2 + DBM_ENCODED_16BIT;
    block[1] = half(lower) | (half(upper) << 16);
    return block - out.offset;
}

// All off-diagonal entries in row-major order.
uint32_t* writeFull(const encbound_t* dbm, uint32_t n, bool use16, const Output& out)
{
    const uint32_t entries = n * (n - 1);
    uint32_t* block = out.take(1 + (use16 ? entries / 2 : entries));
    block[0] = n + (use16 ? DBM_ENCODED_16BIT : 0);
    uint32_t* w = block + 1;
    bool lowHalf = true;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (i == j)
                continue;
            const encbound_t b = dbm[i * n + j];
            if (!use16) {
                *w++ = uint32_t(b);
            } else if (lowHalf) {
                *w = half(b);
                lowHalf = false;
            } else {
                *w++ |= half(b) << 16;
                lowHalf = true;
            }
        }
    }
    return block - out.offset;
}

// ceil(a / b), in 64 bits: a count of constraints times the bits per couple
// need not fit 32 bits for the largest dimensions.
inline uint32_t ceilDiv(uint64_t a, uint64_t b)
{
    return uint32_t((a + b - 1) / b);
}

// Picks the smallest of the full form, the minimal form with a bit matrix
// and the minimal form with couples, and writes it (n >= 3, c >= 1).
uint32_t* writeChosen(const encbound_t* dbm, uint32_t n, const uint32_t* graph, uint32_t c,
                      bool use16, const Output& out)
{
    const uint32_t countWord = c >= 1024 ? 1 : 0;
    const uint32_t base = 1 + countWord + (use16 ? ceilDiv(c, 2) : c);
    const uint32_t graphWords = dbm_graph_words(n);
    const uint32_t bits = base + graphWords;
    const uint32_t s = n <= 16 ? 0 : (n <= 256 ? 1 : 2);
    const uint32_t coupleWords = ceilDiv(uint64_t(c) * (8u << s), 32);
    const uint32_t couples = base + coupleWords;
    const uint32_t full = 1 + (use16 ? n * (n - 1) / 2 : n * (n - 1));

    if (full <= bits && full <= couples)
        return writeFull(dbm, n, use16, out);
    const bool asBits = bits < full && bits <= couples;

    uint32_t* block = out.take(asBits ? bits : couples);
    uint32_t header = n + DBM_ENCODED_MINIMAL + (use16 ? DBM_ENCODED_16BIT : 0);
    if (!asBits)
        header += DBM_ENCODED_COUPLES + (s << DBM_ENCODED_WIDTH_SHIFT);
    header += countWord ? DBM_ENCODED_COUNT_WORD : c << DBM_ENCODED_COUNT_SHIFT;
    block[0] = header;
    if (countWord)
        block[1] = c;

    // The values of the set bits, in position order.
    uint32_t* values = block + 1 + countWord;
    const uint32_t nn = n * n;
    uint32_t k = 0;
    for (uint32_t p = 0; p < nn; ++p) {
        if (!dbm_graph_bit(graph, p))
            continue;
        const encbound_t b = dbm[p];
        assert(isFinite(b));
        if (!use16)
            values[k] = uint32_t(b);
        else if ((k & 1) == 0)
            values[k >> 1] = low16(b); // an odd count leaves a 16-bit 0 last
        else
            values[k >> 1] |= low16(b) << 16;
        ++k;
    }
    assert(k == c);

    uint32_t* after = values + (use16 ? ceilDiv(c, 2) : c);
    if (asBits) {
        copyWords(after, graph, graphWords);
        return block - out.offset;
    }
    // Couples: row in the low w bits, column in the next w, packed upwards.
    const uint32_t w = 4u << s;
    fillWords(after, coupleWords, 0);
    uint32_t bit = 0;
    for (uint32_t p = 0; p < nn; ++p) {
        if (!dbm_graph_bit(graph, p))
            continue;
        const uint32_t couple = (p / n) | ((p % n) << w);
        after[bit >> 5] |= couple << (bit & 31);
        bit += 2 * w;
    }
    return block - out.offset;
}

// The edges between classes, any dimension: an edge stays unless a third
// class gives it.
uint32_t markBetweenClassesPlain(const encbound_t* dbm, uint32_t n,
                                 dbm::EqualityClasses& classes, uint32_t* graph)
{
    const uint32_t repCount = classes.count();
    uint32_t count = 0;
    for (uint32_t a = 0; a < repCount; ++a) {
        const uint32_t r1 = classes.representative(a);
        for (uint32_t b = 0; b < repCount; ++b) {
            const uint32_t r2 = classes.representative(b);
            const encbound_t direct = dbm[r1 * n + r2];
            if (a == b || !isFinite(direct))
                continue;
            bool redundant = false;
            for (uint32_t c = 0; c < repCount && !redundant; ++c) {
                const uint32_t r3 = classes.representative(c);
                if (c == a || c == b)
                    continue;
                const encbound_t first = dbm[r1 * n + r3], second = dbm[r3 * n + r2];
                redundant = isFinite(first) && isFinite(second) &&
                            direct >= dbm_bound_add(first, second);
            }
            if (!redundant) {
                dbm_graph_set(graph, r1 * n + r2);
                ++count;
            }
        }
    }
    return count;
}

#if defined(__SSE2__)
// A row for markWithoutClasses, four entries (SSE2) or eight (AVX2,
// WideLanes) at a time, from 0 to `last` (n - width; the last vector
// overlaps the one before it when n is not a multiple of the width).
// redundant() gives bit j for the columns j whose entry of row i is at
// least [i][k] + [k][j] (both finite, the sum within range), with
// `through` = [i][k]: add and keep give the sum as add + ([k][j] & keep),
// cap leaves out the columns whose sum is infinite, as in the closures' row
// kernel.  finite() gives the bits of the finite entries.  Vectors stay
// inside each call, so that the AVX2 form passes none across a call.
struct NarrowLanes
{
    static constexpr uint32_t width = 4;

    static uint32_t redundant(const encbound_t* rowi, const encbound_t* rowk, uint32_t last,
                              encbound_t through)
    {
        const __m128i add = _mm_set1_epi32(through - (through & 1));
        const __m128i keep = _mm_set1_epi32(-2 | (through & 1));
        const __m128i cap =
            _mm_set1_epi32(through > 0 ? DBM_LT_INFINITY - through + 1 : DBM_LT_INFINITY);
        auto piece = [&](uint32_t at) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowi + at));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowk + at));
            const __m128i sum = _mm_add_epi32(add, _mm_and_si128(v, keep));
            const int finite = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(cap, v)));
            const int above = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(sum, r)));
            return uint32_t(finite & ~above) << at;
        };
        uint32_t bits = 0;
        for (uint32_t at = 0; at < last; at += width)
            bits |= piece(at);
        return bits | piece(last);
    }

    static uint32_t finite(const encbound_t* rowi, uint32_t last)
    {
        const __m128i inf = _mm_set1_epi32(DBM_LT_INFINITY);
        auto piece = [&](uint32_t at) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowi + at));
            return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(inf, r)))) << at;
        };
        uint32_t bits = 0;
        for (uint32_t at = 0; at < last; at += width)
            bits |= piece(at);
        return bits | piece(last);
    }
};

#if DBM_WIDE_ROWS
struct WideLanes
{
    static constexpr uint32_t width = 8;

    DBM_WIDE_TARGET static uint32_t piece(const encbound_t* rowi, const encbound_t* rowk,
                                          uint32_t at, __m256i add, __m256i keep, __m256i cap)
    {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowi + at));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowk + at));
        const __m256i sum = _mm256_add_epi32(add, _mm256_and_si256(v, keep));
        const int finite = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(cap, v)));
        const int above = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(sum, r)));
        return uint32_t(finite & ~above) << at;
    }

    DBM_WIDE_TARGET static uint32_t redundant(const encbound_t* rowi, const encbound_t* rowk,
                                              uint32_t last, encbound_t through)
    {
        const __m256i add = _mm256_set1_epi32(through - (through & 1));
        const __m256i keep = _mm256_set1_epi32(-2 | (through & 1));
        const __m256i cap =
            _mm256_set1_epi32(through > 0 ? DBM_LT_INFINITY - through + 1 : DBM_LT_INFINITY);
        uint32_t bits = 0;
        for (uint32_t at = 0; at < last; at += width)
            bits |= piece(rowi, rowk, at, add, keep, cap);
        return bits | piece(rowi, rowk, last, add, keep, cap);
    }

    DBM_WIDE_TARGET static uint32_t finitePiece(const encbound_t* rowi, uint32_t at)
    {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowi + at));
        const __m256i inf = _mm256_set1_epi32(DBM_LT_INFINITY);
        return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(inf, r))))
               << at;
    }

    DBM_WIDE_TARGET static uint32_t finite(const encbound_t* rowi, uint32_t last)
    {
        uint32_t bits = 0;
        for (uint32_t at = 0; at < last; at += width)
            bits |= finitePiece(rowi, at);
        return bits | finitePiece(rowi, last);
    }
};
#endif

// The minimal graph of a matrix with no two clocks at a fixed difference,
// Lanes::width <= n <= 32: every clock is its own class, so an edge [i][j]
// is redundant when some third clock k gives a path no longer than it.  Row
// i tests all its columns against each k at once, a vector at a time (the
// last one overlapping the one before it when n is not a multiple of the
// width).  Clocks at a fixed difference show up as the diagonal column of
// some row passing the same test ([i][k] + [k][i] <= [i][i]); then the
// graph is left half-written and the result is -1, for the general marking.
template <typename Lanes>
DBM_SHARED_BODY uint32_t markWithoutClasses(const encbound_t* dbm, uint32_t n, uint32_t* graph)
{
    uint32_t count = 0;
    const uint32_t last = n - Lanes::width;
    for (uint32_t i = 0; i < n; ++i) {
        const encbound_t* rowi = dbm + i * n;
        uint32_t redundant = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const encbound_t through = rowi[k];
            if (k == i || through >= DBM_LT_INFINITY)
                continue;
            const uint32_t viaK = Lanes::redundant(rowi, dbm + k * n, last, through);
            // Column k passes through [k][k] = <= 0 and proves nothing.
            redundant |= viaK & ~(1u << k);
        }
        if ((redundant >> i) & 1)
            return uint32_t(-1);
        const uint32_t finite = Lanes::finite(rowi, last);
        const uint32_t edges = finite & ~redundant & ~(1u << i);
        for (uint32_t bits = edges; bits != 0; bits &= bits - 1)
            dbm_graph_set(graph, i * n + uint32_t(__builtin_ctz(bits)));
        count += uint32_t(__builtin_popcount(edges));
    }
    return count;
}

// The edges between the classes of a matrix with clocks at a fixed
// difference, Lanes::width <= n <= 32: markWithoutClasses over the class
// representatives alone, as rows, pivots and columns (`repBits` the set
// of them), which is the general marking's test with a vector of columns
// at a time.  A pivot never stands for the row's class nor for the
// column's: through a member of its own class every edge would look
// redundant.
template <typename Lanes>
DBM_SHARED_BODY uint32_t markBetweenClasses(const encbound_t* dbm, uint32_t n,
                                            const uint32_t* reps, uint32_t repCount,
                                            uint32_t* graph)
{
    uint32_t repBits = 0;
    for (uint32_t a = 0; a < repCount; ++a)
        repBits |= 1u << reps[a];
    uint32_t count = 0;
    const uint32_t last = n - Lanes::width;
    for (uint32_t a = 0; a < repCount; ++a) {
        const uint32_t i = reps[a];
        const encbound_t* rowi = dbm + i * n;
        uint32_t redundant = 0;
        for (uint32_t c = 0; c < repCount; ++c) {
            const uint32_t k = reps[c];
            const encbound_t through = rowi[k];
            if (k == i || through >= DBM_LT_INFINITY)
                continue;
            redundant |= Lanes::redundant(rowi, dbm + k * n, last, through) & ~(1u << k);
        }
        const uint32_t finite = Lanes::finite(rowi, last);
        const uint32_t edges = finite & repBits & ~redundant & ~(1u << i);
        for (uint32_t bits = edges; bits != 0; bits &= bits - 1)
            dbm_graph_set(graph, i * n + uint32_t(__builtin_ctz(bits)));
        count += uint32_t(__builtin_popcount(edges));
    }
    return count;
}

uint32_t markBetweenClassesNarrow(const encbound_t* dbm, uint32_t n, const uint32_t* reps,
                                  uint32_t repCount, uint32_t* graph)
{
    return markBetweenClasses<NarrowLanes>(dbm, n, reps, repCount, graph);
}

#if DBM_WIDE_ROWS
DBM_WIDE_ENTRY uint32_t markBetweenClassesWide(const encbound_t* dbm, uint32_t n,
                                               const uint32_t* reps, uint32_t repCount,
                                               uint32_t* graph)
{
    return markBetweenClasses<WideLanes>(dbm, n, reps, repCount, graph);
}
#endif

// The vector marking between classes where it applies (-1 where it does
// not).
uint32_t markBetweenFast(const encbound_t* dbm, uint32_t n, const uint32_t* reps,
                         uint32_t repCount, uint32_t* graph)
{
#if DBM_WIDE_ROWS
    if (n >= WideLanes::width && n <= 32 && dbm::wide_rows())
        return markBetweenClassesWide(dbm, n, reps, repCount, graph);
#endif
    if (n >= NarrowLanes::width && n <= 32)
        return markBetweenClassesNarrow(dbm, n, reps, repCount, graph);
    return uint32_t(-1);
}

uint32_t markWithoutClassesNarrow(const encbound_t* dbm, uint32_t n, uint32_t* graph)
{
    return markWithoutClasses<NarrowLanes>(dbm, n, graph);
}

#if DBM_WIDE_ROWS
DBM_WIDE_ENTRY uint32_t markWithoutClassesWide(const encbound_t* dbm, uint32_t n,
                                               uint32_t* graph)
{
    return markWithoutClasses<WideLanes>(dbm, n, graph);
}
#endif

// The fast marking where it applies (-1 where it does not, or where the
// matrix has clocks at a fixed difference).
uint32_t markFast(const encbound_t* dbm, uint32_t n, uint32_t* graph)
{
#if DBM_WIDE_ROWS
    if (n >= WideLanes::width && n <= 32 && dbm::wide_rows())
        return markWithoutClassesWide(dbm, n, graph);
#endif
    if (n >= NarrowLanes::width && n <= 32)
        return markWithoutClassesNarrow(dbm, n, graph);
    return uint32_t(-1);
}
#endif

} // namespace

// ---- minimal graph --------------------------------------------------------------

uint32_t dbm_mark_minimal_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph)
{
    if (n <= 1) {
        graph[0] = 0;
        return 0;
    }
    if (n == 2) {
        if (!isFinite(dbm[2])) {
            graph[0] = 2;
            return 1;
        }
        graph[0] = 6;
        return 2;
    }
    fillWords(graph, dbm_graph_words(n), 0);
#if defined(__SSE2__)
    // Whether the last matrix marked on this thread had clocks at a fixed
    // difference.  The zones of one search mostly agree on it, and for such
    // a zone the marking without classes only finds out late that it does
    // not apply; so after one it goes to the classes first.  Either way
    // gives the same graph.
    static thread_local bool classesLast = false;
    if (!classesLast) {
        const uint32_t fast = markFast(dbm, n, graph);
        if (fast != uint32_t(-1))
            return fast;
        fillWords(graph, dbm_graph_words(n), 0);
    }
#endif

    dbm::EqualityClasses classes(dbm, n);
    const uint32_t repCount = classes.count();
#if defined(__SSE2__)
    classesLast = repCount < n;
#endif
    uint32_t count = uint32_t(-1);
#if defined(__SSE2__)
    count = markBetweenFast(dbm, n, classes.representatives(), repCount, graph);
#endif
    if (count == uint32_t(-1))
        count = markBetweenClassesPlain(dbm, n, classes, graph);
    // Within a class: one cycle r -> m1 -> ... -> mk -> r.
    for (uint32_t a = 0; a < repCount; ++a) {
        const uint32_t r = classes.representative(a);
        if (classes.next(r) < 0)
            continue; // a class of one clock
        uint32_t k = r;
        while (classes.next(k) > 0) {
            const uint32_t next = uint32_t(classes.next(k));
            dbm_graph_set(graph, k * n + next);
            ++count;
            k = next;
        }
        dbm_graph_set(graph, k * n + r);
        ++count;
    }
    return count;
}

uint32_t dbm_drop_trivial_lower_bounds(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                       uint32_t count)
{
    for (uint32_t j = 1; j < n; ++j) {
        if (dbm[j] > 0 && dbm_graph_bit(graph, j)) {
            dbm_graph_clear(graph, j);
            --count;
        }
    }
    return count;
}

void dbm_graph_to_couples(const uint32_t* graph, uint32_t c, uint32_t* out, uint32_t n)
{
    for (uint32_t p = 0; c > 0; ++p) {
        if (dbm_graph_bit(graph, p)) {
            *out++ = p / n + 65536 * (p % n);
            --c;
        }
    }
}

bool dbm_fits_16bit(const encbound_t* dbm, uint32_t n)
{
    uint32_t bits = 0;
    const uint32_t nn = n * n;
    for (uint32_t p = 0; p < nn; ++p) {
        if (isFinite(dbm[p]))
            bits |= magnitude(dbm[p]);
    }
    return bits < uint32_t(DBM_ENCODED_16BIT_INFINITY);
}

// ---- writers ----------------------------------------------------------------------

uint32_t* dbm_write_encoded(const encbound_t* dbm, uint32_t n, bool minimal, bool want16,
                            void* allocData, AllocFunction allocFunction,
                            void (*)(void*, uint32_t, void*), uint32_t offset)
{
    const Output out{allocData, allocFunction, offset};
    if (n < 3)
        return writeSmall(dbm, n, out);
    const bool use16 = want16 && dbm_fits_16bit(dbm, n);
    if (!minimal)
        return writeFull(dbm, n, use16, out);
    dbm::MinGraphScratch scratch(n);
    uint32_t* graph = scratch.graph();
    uint32_t c = dbm_mark_minimal_graph(dbm, n, graph);
    c = dbm_drop_trivial_lower_bounds(dbm, n, graph, c);
    if (c == 0)
        return writeSingleWord(out, n + DBM_ENCODED_UNCONSTRAINED);
    return writeChosen(dbm, n, graph, c, use16, out);
}

uint32_t* dbm_write_encoded_with_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                       uint32_t* count, bool want16, void* allocData,
                                       AllocFunction allocFunction,
                                       void (*)(void*, uint32_t, void*), uint32_t offset)
{
    const Output out{allocData, allocFunction, offset};
    if (n > 1)
        *count = dbm_drop_trivial_lower_bounds(dbm, n, graph, *count);
    if (*count == 0)
        return writeSingleWord(out, n + DBM_ENCODED_UNCONSTRAINED);
    if (n < 3)
        return writeSmall(dbm, n, out);
    return writeChosen(dbm, n, graph, *count, want16 && dbm_fits_16bit(dbm, n), out);
}

uint32_t* dbm_write_encoded(const encbound_t* dbm, uint32_t n, bool minimal, bool want16,
                            const base::allocator_t& allocator, uint32_t offset)
{
    return dbm_write_encoded(dbm, n, minimal, want16, allocator.allocData,
                             allocator.allocFunction, allocator.freeFunction, offset);
}

uint32_t* dbm_write_encoded_with_graph(const encbound_t* dbm, uint32_t n, uint32_t* graph,
                                       uint32_t* count, bool want16,
                                       const base::allocator_t& allocator, uint32_t offset)
{
    return dbm_write_encoded_with_graph(dbm, n, graph, count, want16, allocator.allocData,
                                        allocator.allocFunction, allocator.freeFunction,
                                        offset);
}

// ---- block information ------------------------------------------------------------

uint32_t dbm_encoded_dimension(const uint32_t* block)
{
    return block[0] & DBM_ENCODED_DIM_MASK;
}

uint32_t dbm_encoded_kind_number(const uint32_t* block)
{
    static const uint32_t numbers[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    if (block[0] == 1)
        return 0;
    return numbers[(block[0] >> 16) & 7];
}

uint32_t dbm_encoded_size(const uint32_t* block)
{
    const uint32_t header = block[0];
    if (header <= 1)
        return 1;
    const uint32_t n = header & DBM_ENCODED_DIM_MASK;
    const bool use16 = (header & DBM_ENCODED_16BIT) != 0;
    if ((header & DBM_ENCODED_MINIMAL) == 0)
        return 1 + (use16 ? n * (n - 1) / 2 : n * (n - 1));
    const bool countWord = (header & DBM_ENCODED_COUNT_WORD) != 0;
    const uint32_t c = countWord ? block[1] : header >> DBM_ENCODED_COUNT_SHIFT;
    const uint32_t values = use16 ? ceilDiv(c, 2) : c;
    const uint32_t base = 1 + (countWord ? 1 : 0) + values;
    if ((header & DBM_ENCODED_COUPLES) == 0)
        return base + dbm_graph_words(n);
    const uint32_t s = (header >> DBM_ENCODED_WIDTH_SHIFT) & 3;
    return base + ceilDiv(uint64_t(c) * (8u << s), 32);
}
