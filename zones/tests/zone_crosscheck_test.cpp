// Randomized cross-checks of the zone library against the point-set
// reference of point_oracle.h: sequences of the operations the verifier
// applies to zones (constrain, delay, reset, free, extrapolate, union,
// subtraction, intersection, inclusion, reductions, time predecessors), the
// compact encoding, and copy on write, on one to four clocks.  Every result
// matrix must be closed and non-empty, and every sampled point must be in
// the result exactly when the definition of the operation puts it there.
#include "foundation/hash.h"
#include "zones/dbm.h"
#include "zones/dbm_record.h"
#include "zones/dbmref.h"
#include "zones/extrapolation.h"
#include "zones/fed.h"
#include "zones/mingraph.h"

#include "point_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    using oracle::kInf;
    using oracle::le;
    using oracle::lt;
    using oracle::Matrix;
    using oracle::Point;
    using oracle::Shape;

    // Upper end of the constants drawn for zones, constraints and clock values. Keeping it this
    // small makes bounds of independent zones coincide often, so touching, nested and equal zones
    // turn up in a few hundred seeds. The sample points are drawn with the same constant.
    constexpr int32_t kMaxc = 5;
    using Predicate = std::function<bool(const Point&)>;

    // Pushes the matrices last to first, so that the list reads in the order of s.ms. Several
    // tests compare shapeOf(...).ms with the shape they started from, entry by entry, and depend
    // on that order. An empty shape gives an empty federation that still has dimension s.dim.
    dbm::fed_t makeFed(const Shape& s)
    {
        dbm::fed_t f(s.dim);
        for (auto it = s.ms.rbegin(); it != s.ms.rend(); ++it) {
            // The node is not freed here: once pushed it belongs to the federation. The matrix
            // handle has to be set first, because the list must not hold an empty handle, which
            // shapeOf reports as a failure.
            dbm::fdbm_t* node = dbm::fdbm_t::allocateNode(nullptr);
            node->matrix = dbm::dbmref_t(it->data(), s.dim);
            f.pushNode(node);
        }
        return f;
    }

    /// The federation's matrices; a failure for any matrix that breaks the
    /// list invariants (dimension, closed, non-empty, size).
    Shape shapeOf(const dbm::fed_t& f)
    {
        // The result is a copy of the matrix words. A Shape taken before an operation therefore
        // stays valid as the "before" picture, whatever later happens to f or to records it
        // shares.
        Shape s;
        s.dim = f.getDimension();
        uint32_t count = 0;
        for (const dbm::fdbm_t* node = f.head(); node != nullptr; node = node->next) {
            // Counted before the checks, so nodes skipped below are still included. The comparison
            // with f.size() then tests the bookkeeping of the list alone, and a bad handle is
            // reported once instead of also causing a wrong count.
            ++count;
            if (node->matrix.isEmpty() || node->matrix.getDimension() != s.dim) {
                ADD_FAILURE() << "list holds an empty handle or a wrong dimension";
                continue;
            }
            const encbound_t* m = node->matrix.getMatrix();
            Matrix copy(m, m + size_t{s.dim} * s.dim);
            const dbm::dbmrecord_t* record = node->matrix.getRecord();
            // The info word carries more than the hash, so both sides are masked before they are
            // compared. The hash is taken over dim * dim words with start value 0; it has to be
            // computed the same way as at interning, or each interned matrix would be reported.
            if (record->isInterned()) {
                // An interned matrix is never written: its hash still holds.
                const uint32_t hash = jenkinsHash(reinterpret_cast<const uint32_t*>(m),
                                                  copy.size(), 0);
                EXPECT_EQ(record->info & dbm::DBM_INFO_HASH_MASK, hash & dbm::DBM_INFO_HASH_MASK)
                    << "an interned matrix was changed in place: " << oracle::text(copy, s.dim);
            }
            if (!oracle::isValidClosed(m, s.dim)) {
                ADD_FAILURE() << "list matrix not closed or not valid: "
                              << oracle::text(copy, s.dim);
            }
            // A matrix that failed the closedness check is still copied, so that the caller's
            // point comparison also runs and shows which points are affected.
            s.ms.push_back(copy);
        }
        EXPECT_EQ(count, f.size());
        return s;
    }

    // Wraps one matrix, so that the predicates written for federations also serve the tests on raw
    // matrices and on the first matrix of B.
    Shape single(const Matrix& m, uint32_t n)
    {
        Shape s;
        s.dim = n;
        s.ms.push_back(m);
        return s;
    }

    /// Every sample is in `got` exactly when `want` holds; reports the first
    /// point that disagrees.
    ::testing::AssertionResult sameSet(const Shape& got, const Predicate& want,
                                       const std::vector<Point>& samples)
    {
        // Agreement on the samples is evidence and not proof: a difference that no sample falls
        // into goes unseen. That is why the callers add exact checks where they can, such as
        // closedness, emptiness of a difference or equality of matrices.
        for (const Point& p : samples) {
            const bool in = oracle::inShape(got, p);
            if (in != want(p)) {
                return ::testing::AssertionFailure()
                       << "point " << oracle::text(p) << (in ? " is" : " is not")
                       << " in the result " << oracle::text(got);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Finds a witness for want among the samples. A true answer proves that the set has a point; a
    // false answer says nothing, since a thin set can lie between the samples. The callers
    // therefore use it only to refute a claim of emptiness or inclusion.
    bool someSample(const Predicate& want, const std::vector<Point>& samples)
    {
        return std::any_of(samples.begin(), samples.end(), want);
    }

    // The seed is enough to repeat a case, because everything random in it comes from one
    // generator started with that seed.
    std::string trace(const char* what, uint32_t seed, uint32_t n)
    {
        return std::string(what) + " seed " + std::to_string(seed) + " dim " + std::to_string(n);
    }

    /// Runs body(rng, n, samples) for the seeds 1 to count, with the
    /// dimension first + seed % dims and sample points for it; the seed and
    /// the dimension are printed on failure.
    template <typename Body>
    void forEachCase(const char* what, uint32_t count, uint32_t first, uint32_t dims,
                     uint32_t points, Body body)
    {
        // An ASSERT inside body only returns from body, so the loop itself has to look for a fatal
        // failure before it takes the next seed. EXPECT failures do not stop it, and the remaining
        // seeds still run.
        for (uint32_t seed = 1; seed <= count && !::testing::Test::HasFatalFailure(); ++seed) {
            std::mt19937 rng(seed);
            // The dimensions run from first to first + dims - 1 and include the reference clock.
            // With first 1 and dims 5, seed 4 gives 1 + 4 = 5 and seed 5 gives 1 + 0 = 1.
            const uint32_t n = first + seed % dims;
            SCOPED_TRACE(trace(what, seed, n));
            // The samples are drawn from the same generator before body runs. Changing the number
            // of points or the way they are drawn thus also changes the zones that a given seed
            // produces in body.
            const std::vector<Point> samples = oracle::samplePoints(rng, n, kMaxc, points);
            body(rng, n, samples);
        }
    }

    // =======================================================================
    // The clock operations, each with its raw form, its federation form and
    // the definition of its result: x_a and x_b are clocks, v a value.

    struct ClockOp
    {
        // The three functions are plain pointers, so the lambdas in the table cannot capture
        // anything. Each takes the full argument list and leaves unnamed what its operation does
        // not use, which lets the sequence tests call any entry with the same a, b and v.
        const char* name;
        void (*raw)(encbound_t* m, uint32_t n, uint32_t a, uint32_t b, int32_t v);
        void (*fed)(dbm::fed_t& f, uint32_t a, uint32_t b, int32_t v);
        bool (*want)(const Shape& before, const Point& p, uint32_t a, uint32_t b, int32_t v);
    };

    /// The bounds of clock a's upper (or lower) bounds, matrix by matrix.
    bool inBoundsOnly(const Shape& s, const Point& p, bool upper)
    {
        // A point is in the union as soon as one matrix accepts it, so an empty shape gives false.
        // Row k, column 0 bounds x_k from above; row 0, column k bounds -x_k, hence the negated
        // coordinate. Bounds on differences of two clocks are left out on purpose: freeing all
        // lower bounds, or keeping only them, drops those too. In dimension 1 the loop has nothing
        // to check and a matrix accepts the point.
        for (const Matrix& m : s.ms) {
            bool in = true;
            for (uint32_t k = 1; k < s.dim; ++k) {
                in &= upper ? oracle::holds(p[k], m[k * s.dim], oracle::kUnit)
                            : oracle::holds(-p[k], m[k], oracle::kUnit);
            }
            if (in) {
                return true;
            }
        }
        return false;
    }

    /// Some value of clock a on one side of p[a] (dir -1 below, +1 above)
    /// takes p into s.
    bool inFreedSide(const Shape& s, const Point& p, uint32_t a, int dir)
    {
        // Only coordinate a moves along d; the other clocks keep their values. For a zone 2 <= a
        // <= 3 with its upper side freed, the point a = 5 belongs to the result: walking down from
        // 5 with dir -1 meets the zone at 3. The point a = 1 does not, since walking down from 1
        // moves away from it.
        std::vector<int> d(p.size(), 0);
        d[a] = dir;
        return oracle::walk(p, d, {&s}, oracle::member(s), oracle::never);
    }

    // RawOperationSequences picks from this table with op - 7 and FederationClockSequences with op
    // - 3, both drawing op from a range that ends with the table. A new entry is therefore tested
    // in both forms without further work, but it also changes the sequence that each existing seed
    // produces.
    const ClockOp kClockOps[] = {
        {"delay", [](encbound_t* m, uint32_t n, uint32_t, uint32_t, int32_t) { dbm_delay(m, n); },
         [](dbm::fed_t& f, uint32_t, uint32_t, int32_t) { f.delay(); },
         [](const Shape& s, const Point& p, uint32_t, uint32_t, int32_t) {
             return oracle::inUp(s, p);
         }},
        {"reverse delay",
         [](encbound_t* m, uint32_t n, uint32_t, uint32_t, int32_t) { dbm_reverse_delay(m, n, 1); },
         [](dbm::fed_t& f, uint32_t, uint32_t, int32_t) { f.reverseDelay(); },
         [](const Shape& s, const Point& p, uint32_t, uint32_t, int32_t) {
             return oracle::inDown(s, p);
         }},
        {"free clock",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t, int32_t) { dbm_free_clock(m, n, a); },
         [](dbm::fed_t& f, uint32_t a, uint32_t, int32_t) { f.freeClock(a); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t, int32_t) {
             return oracle::inFree(s, p, a);
         }},
        {"reset clock",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t, int32_t v) {
             dbm_set_clock_value(m, n, a, v);
         },
         [](dbm::fed_t& f, uint32_t a, uint32_t, int32_t v) { f.resetClock(a, v); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t, int32_t v) {
             return oracle::inReset(s, p, a, v);
         }},
        {"copy clock",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t b, int32_t) {
             dbm_copy_clock(m, n, a, b);
         },
         [](dbm::fed_t& f, uint32_t a, uint32_t b, int32_t) { f.copyClock(a, b); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t b, int32_t) {
             // A copy is an update with offset 0, so both share one definition. The callers draw a
             // and b independently, so a == b occurs, and the operation then has to leave the zone
             // as it is.
             return oracle::inUpdate(s, p, a, b, 0);
         }},
        {"update clock",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t b, int32_t v) {
             dbm_update_clock(m, n, a, b, v);
         },
         [](dbm::fed_t& f, uint32_t a, uint32_t b, int32_t v) { f.updateClock(a, b, v); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t b, int32_t v) {
             return oracle::inUpdate(s, p, a, b, v);
         }},
        {"shift clock",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t, int32_t v) {
             dbm_shift_clock(m, n, a, v);
         },
         [](dbm::fed_t& f, uint32_t a, uint32_t, int32_t v) { f.shiftClock(a, v); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t, int32_t v) {
             // A shift is an update whose source is the clock itself, x_a := x_a + v. The callers
             // pass v from 0 to kMaxc, so the shift does not take a clock below zero.
             return oracle::inUpdate(s, p, a, a, v);
         }},
        {"swap clocks",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t b, int32_t) {
             dbm_swap_clocks(m, n, a, b);
         },
         [](dbm::fed_t& f, uint32_t a, uint32_t b, int32_t) { f.swapClocks(a, b); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t b, int32_t) {
             return oracle::inSwapped(s, p, a, b);
         }},
        {"free upper",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t, int32_t) { dbm_free_upper(m, n, a); },
         [](dbm::fed_t& f, uint32_t a, uint32_t, int32_t) { f.freeUpper(a); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t, int32_t) {
             return inFreedSide(s, p, a, -1);  // a may be anything above a value it had
         }},
        {"free lower",
         [](encbound_t* m, uint32_t n, uint32_t a, uint32_t, int32_t) { dbm_free_lower(m, n, a); },
         [](dbm::fed_t& f, uint32_t a, uint32_t, int32_t) { f.freeLower(a); },
         [](const Shape& s, const Point& p, uint32_t a, uint32_t, int32_t) {
             // The mirror image of the entry above: a may be anything below a value it had, so the
             // search goes upwards from p[a]. For 2 <= a <= 3 the point a = 0 is accepted, because
             // going up reaches 2.
             return inFreedSide(s, p, a, 1);
         }},
        {"free all lower",
         [](encbound_t* m, uint32_t n, uint32_t, uint32_t, int32_t) { dbm_free_all_lower(m, n); },
         [](dbm::fed_t& f, uint32_t, uint32_t, int32_t) { f.freeAllLower(); },
         [](const Shape& s, const Point& p, uint32_t, uint32_t, int32_t) {
             return inBoundsOnly(s, p, true);
         }},
        {"keep lower bounds",
         [](encbound_t* m, uint32_t n, uint32_t, uint32_t, int32_t) {
             dbm_keep_lower_bounds(m, n);
         },
         [](dbm::fed_t& f, uint32_t, uint32_t, int32_t) { f.keepLowerBounds(); },
         [](const Shape& s, const Point& p, uint32_t, uint32_t, int32_t) {
             return inBoundsOnly(s, p, false);
         }},
    };
    // Both sequence tests use this as the width of the table's share in their random choice, so it
    // has to follow the table and is computed from it.
    constexpr uint32_t kClockOpCount = sizeof(kClockOps) / sizeof(kClockOps[0]);

    // =======================================================================
    // Raw matrices: random sequences of clock operations and constraints.

    struct RawStep
    {
        std::string name;
        // Must hold its data by value or refer only to variables that outlive the step's checks,
        // since it is called after the switch that builds it has been left.
        Predicate want;          // the points of the result, by definition
        // Operations that cannot empty a zone leave this at true. The step then demands a closed
        // matrix with the right points, without asking the routine for an answer.
        bool nonEmpty = true;    // the routine's answer
    };

    // Runs eight operations in a row on one matrix, so each routine gets its input from the
    // routines before it and not only from the generator. At the start of a step z is closed and
    // non-empty: either the last step checked that, or z was replaced after it became empty.
    TEST(ZoneCrossCheck, RawOperationSequences)
    {
        forEachCase("raw sequence", 160, 1, 5, 120,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            Matrix z = oracle::randomZone(rng, n, kMaxc);
            for (int stepNo = 0; stepNo < 8; ++stepNo) {
                // The operation overwrites z in place, so the state before it is kept twice: as a
                // shape for the point definitions and as the plain matrix for the relaxing case
                // and the failure text.
                const Shape before = single(z, n);
                const Matrix old = z;
                auto was = [before](const Point& p) { return oracle::inShape(before, p); };
                RawStep step;
                // Clocks are numbered from 1 to n - 1; index 0 is the reference. In dimension 1
                // there is no clock and rng() % 0 would be undefined, so a and b become 0 and op
                // below is forced to the single-constraint case, which copes with that.
                const uint32_t a = n > 1 ? 1 + rng() % (n - 1) : 0;
                const uint32_t b = n > 1 ? 1 + rng() % (n - 1) : 0;
                const int32_t v = static_cast<int32_t>(rng() % (kMaxc + 1));
                // Values 0 to 6 name the constraining, relaxing and intersecting steps, and values
                // from 7 on select table entry op - 7, all folded into case 7. With twelve table
                // entries op ranges over 19 values, so each table operation is as likely as each
                // of the first seven.
                const uint32_t op = n > 1 ? rng() % (7 + kClockOpCount) : 0;
                switch (op < 7 ? op : 7) {
                case 0: {  // one constraint, also on the reference clock
                    const uint32_t i = rng() % n;
                    // Adding 1 to n - 1 modulo n cannot come back to i. For n = 3 and i = 2 the
                    // draw gives (2 + 1) % 3 = 0 or (2 + 2) % 3 = 1. Index 0 may appear on either
                    // side, which covers upper bounds, lower bounds and differences.
                    const uint32_t j = n > 1 ? (i + 1 + rng() % (n - 1)) % n : 0;
                    const encbound_t bound = oracle::randomBound(rng, -kMaxc, kMaxc);
                    step.name = "constrain";
                    // In dimension 1 both indices are 0. The short circuit then skips the call and
                    // leaves z alone, and the definition below drops the constraint in the same
                    // way.
                    step.nonEmpty = i == j || dbm_constrain(z.data(), n, i, j, bound);
                    step.want = [was, i, j, bound](const Point& p) {
                        return was(p) &&
                               (i == j || oracle::holds(p[i] - p[j], bound, oracle::kUnit));
                    };
                    break;
                }
                case 1:
                case 2: {  // a list, plain or through an index table
                    std::vector<constraint_t> list;
                    const uint32_t count = 1 + rng() % 3;
                    for (uint32_t c = 0; c < count; ++c) {
                        list.push_back(oracle::randomConstraint(rng, n, kMaxc));
                    }
                    // For the plain list the table stays the identity, so one definition of the
                    // result serves both cases. With an index table a constraint on i and j speaks
                    // about the clocks table[i] and table[j].
                    std::vector<uint32_t> table(n);
                    for (uint32_t k = 0; k < n; ++k) {
                        table[k] = k;
                    }
                    if (op == 2) {
                        // Entry 0 stays in place, so the reference clock keeps its meaning.
                        // Shuffling it along would turn bounds on single clocks into differences,
                        // and the other way round.
                        std::shuffle(table.begin() + 1, table.end(), rng);
                        step.name = "constrain indexed";
                        step.nonEmpty = dbm_constrain_indexed(z.data(), n, table.data(),
                                                              list.data(), count);
                    } else {
                        step.name = "constrain all";
                        step.nonEmpty = dbm_constrain_all(z.data(), n, list.data(), count);
                    }
                    step.want = [was, list, table](const Point& p) {
                        return was(p) && oracle::satisfiesAll(p, list, table);
                    };
                    break;
                }
                case 3:
                    step.name = "constrain clock to value";
                    // v lies between 0 and kMaxc. The sample points are integers in steps of 1 /
                    // kUnit, so the value is scaled by kUnit before it is compared with a
                    // coordinate.
                    step.nonEmpty = dbm_constrain_clock_to_value(z.data(), n, a, v);
                    step.want = [was, a, v](const Point& p) {
                        return was(p) && p[a] == v * oracle::kUnit;
                    };
                    break;
                case 4:
                case 5: {
                    // Relaxing strict bounds: the result lies between the zone
                    // and its closure (every bound made non-strict).
                    step.name = op == 4 ? "relax all" : "relax row and column";
                    // Row and column are drawn over all n indices, including the reference:
                    // relaxing row 0 touches lower bounds and relaxing column 0 touches upper
                    // bounds.
                    if (op == 4) {
                        dbm_relax_all(z.data(), n);
                    } else {
                        dbm_relax_row(z.data(), n, rng() % n);
                        dbm_relax_column(z.data(), n, rng() % n);
                    }
                    step.want = [before, old, n](const Point& p) {
                        Matrix relaxed = old;
                        for (encbound_t& e : relaxed) {
                            // The lowest bit of an encoded bound marks it as non-strict, so
                            // setting it turns x < 3 into x <= 3 with the same constant. Infinite
                            // entries are left out, because they stand for the absence of a bound
                            // and have to keep their exact encoding.
                            e = oracle::infinite(e) ? e : e | 1;
                        }
                        return oracle::inMatrix(relaxed.data(), n, p);
                    };
                    ASSERT_TRUE(oracle::isValidClosed(z.data(), n));
                    // The lower half of the sandwich: relaxing may add boundary points, but a
                    // point that was in the zone has to stay in it. It is checked here because the
                    // common check at the end of the step cannot express it.
                    for (const Point& p : samples) {
                        if (oracle::inShape(before, p)) {
                            ASSERT_TRUE(oracle::inMatrix(z.data(), n, p))
                                << step.name << " lost " << oracle::text(p);
                        }
                    }
                    // Only the upper half of the sandwich is an equality.
                    step.want = [z, n, want = step.want](const Point& p) {
                        return oracle::inMatrix(z.data(), n, p) && want(p);
                    };
                    break;
                }
                case 7: {
                    // The same a, b and v go to the routine and to its definition. The entry is
                    // captured by value, since the reference c ends with this case.
                    const ClockOp& c = kClockOps[op - 7];
                    step.name = c.name;
                    c.raw(z.data(), n, a, b, v);
                    step.want = [c, before, a, b, v](const Point& p) {
                        return c.want(before, p, a, b, v);
                    };
                    break;
                }
                default: {  // 6
                    step.name = "intersect";
                    const Matrix other = oracle::nearZone(rng, z, n, kMaxc);
                    const Shape o = single(other, n);
                    // Has to be asked before the intersection, which overwrites z. The two answers
                    // come from different routines and must agree.
                    const bool meets = dbm_intersects(z.data(), other.data(), n);
                    step.nonEmpty = dbm_intersect(z.data(), other.data(), n);
                    EXPECT_EQ(meets, step.nonEmpty) << "intersects against intersect";
                    step.want = [was, o](const Point& p) { return was(p) && oracle::inShape(o, p); };
                    break;
                }
                }
                SCOPED_TRACE("step " + std::to_string(stepNo) + " " + step.name + " from " +
                             oracle::text(old, n));
                // An answer of "empty" is refuted by one sample that satisfies the definition.
                // What the routine left in z is not looked at, because an empty result need not be
                // a closed matrix; a fresh zone takes its place so that the remaining steps have
                // valid input.
                if (!step.nonEmpty) {
                    EXPECT_FALSE(someSample(step.want, samples)) << "reported empty";
                    z = oracle::randomZone(rng, n, kMaxc);
                    continue;
                }
                // Closedness is checked before the points, since the later routines need closed
                // input and a matrix with the right points can still have entries that are not
                // tight.
                ASSERT_TRUE(oracle::isValidClosed(z.data(), n)) << oracle::text(z, n);
                ASSERT_TRUE(sameSet(single(z, n), step.want, samples));
            }
        });
    }

    // Relation, inclusion and intersection of two matrices, with a second
    // matrix built to be equal, nested or touching at a boundary.
    TEST(ZoneCrossCheck, RawPairsAgreeWithPoints)
    {
        forEachCase("raw pair", 300, 1, 5, 100,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            const Matrix a = oracle::randomZone(rng, n, kMaxc);
            // Two independent random zones would rarely be nested or share just a border, so b is
            // derived from a. That makes the cases in which subset, superset and touching have to
            // be told apart frequent.
            const Matrix b = oracle::nearZone(rng, a, n, kMaxc);
            const Shape sa = single(a, n), sb = single(b, n);
            SCOPED_TRACE(oracle::text(sa) + " and " + oracle::text(sb));
            // Witnesses gathered from the samples: aOut is set when some point of a lies outside
            // b, bOut the reverse, meet when a point lies in both. A set flag is a fact about the
            // zones; a flag that stays false proves nothing, so it is used in one direction only.
            bool aOut = false, bOut = false, meet = false;
            for (const Point& p : samples) {
                const bool ia = oracle::inShape(sa, p), ib = oracle::inShape(sb, p);
                aOut |= ia && !ib;
                bOut |= ib && !ia;
                meet |= ia && ib;
            }
            const dbm::relation_t r = dbm_relation(a.data(), b.data(), n);
            // Subset and superset are separate bits, and equal zones carry both. Testing the
            // single bit therefore matches dbm_is_subset, which also holds for equal zones.
            EXPECT_EQ((r & DBM_SUBSET) != 0, dbm_is_subset(a.data(), b.data(), n));
            if (r & DBM_SUBSET) {
                EXPECT_FALSE(aOut) << "subset claimed";
            }
            if (r & DBM_SUPERSET) {
                EXPECT_FALSE(bOut) << "superset claimed";
            }
            if (aOut) {
                EXPECT_FALSE(r & DBM_SUBSET);
            }
            if (bOut) {
                EXPECT_FALSE(r & DBM_SUPERSET);
            }
            const bool intersects = dbm_intersects(a.data(), b.data(), n);
            // Only a shared sample gives a firm expectation. Zones can meet in a single point or a
            // thin strip that the samples miss, so the opposite case is left to the comparison
            // with dbm_intersect below.
            if (meet) {
                EXPECT_TRUE(intersects);
            }
            Matrix both = a;
            const bool nonEmpty = dbm_intersect(both.data(), b.data(), n);
            EXPECT_EQ(nonEmpty, intersects);
            if (nonEmpty) {
                ASSERT_TRUE(oracle::isValidClosed(both.data(), n));
                EXPECT_TRUE(sameSet(single(both, n), [&](const Point& p) {
                    return oracle::inShape(sa, p) && oracle::inShape(sb, p);
                }, samples));
            }
            // The hull only has to contain both zones and may hold points of neither: for 0 <= x
            // <= 1 and 3 <= x <= 4 it is 0 <= x <= 4, which includes x = 2. Hence the check goes
            // one way, from the zones to the hull.
            Matrix hull = a;
            dbm_convex_union(hull.data(), b.data(), n);
            EXPECT_TRUE(oracle::isValidClosed(hull.data(), n));
            for (const Point& p : samples) {
                if (oracle::inShape(sa, p) || oracle::inShape(sb, p)) {
                    ASSERT_TRUE(oracle::inMatrix(hull.data(), n, p)) << oracle::text(p);
                }
            }
        });
    }

    // =======================================================================
    // Extrapolation: the result is closed, contains the input, and agrees
    // with it on every point whose clocks lie at or below their constants
    // (where the verifier still tells the zones apart).

    TEST(ZoneCrossCheck, ExtrapolationsWidenOnlyAboveTheConstants)
    {
        using Raw = void (*)(encbound_t*, uint32_t, const int32_t*, const int32_t*);
        const Raw lu = &dbm_extrapolate_lu;
        const Raw luPlus = &dbm_extrapolate_lu_plus;
        // Adapts the one-array routines to the common signature. max and maxPlus are converted to
        // function pointers once and kept, because the choice of the federation form further down
        // compares r.raw with these variables.
        const Raw max = [](encbound_t* m, uint32_t n, const int32_t* l, const int32_t*) {
            dbm_extrapolate_max(m, n, l);
        };
        const Raw maxPlus = [](encbound_t* m, uint32_t n, const int32_t* l, const int32_t*) {
            dbm_extrapolate_max_plus(m, n, l);
        };
        const struct
        {
            const char* name;
            Raw raw;
            bool sameArrays;
        } routines[] = {{"max", max, true}, {"max plus", maxPlus, true},
                        {"lu", lu, false}, {"lu plus", luPlus, false}};

        forEachCase("extrapolation", 200, 2, 4, 100,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            const Shape input = oracle::randomShape(rng, n, kMaxc, 3);
            // In about a quarter of the cases some clocks may get DBM_MINUS_INF instead of a
            // constant. There is then no usable constant to lie below, so only closedness and
            // containment of the input are checked for such a case.
            const bool neverCompared = rng() % 4 == 0;
            std::vector<int32_t> lower(n, 0), upper(n, 0);
            for (uint32_t k = 1; k < n; ++k) {
                upper[k] = static_cast<int32_t>(rng() % (kMaxc + 1));
                // About one time in three the lower constant is made equal to the upper one;
                // otherwise the two are independent and either may be the larger. This covers the
                // range between equal arrays and arrays that differ for each clock.
                lower[k] = rng() % 3 == 0 ? upper[k] : static_cast<int32_t>(rng() % (kMaxc + 1));
                if (neverCompared && rng() % 2) {
                    lower[k] = upper[k] = DBM_MINUS_INF;
                }
            }
            for (const auto& r : routines) {
                const int32_t* l = lower.data();
                // The one-array routines ignore u, but the check of the points below takes the
                // smaller of l and u. Passing the same array keeps the second constant from
                // narrowing that check.
                const int32_t* u = r.sameArrays ? lower.data() : upper.data();
                SCOPED_TRACE(r.name);
                Shape out;
                out.dim = n;
                for (const Matrix& m : input.ms) {
                    // The raw routine runs on a copy, so input stays as it was for the other
                    // routines in the list and for the federation form.
                    Matrix x = m;
                    r.raw(x.data(), n, l, u);
                    ASSERT_TRUE(oracle::isValidClosed(x.data(), n))
                        << oracle::text(m, n) << " gives " << oracle::text(x, n);
                    out.ms.push_back(x);
                    for (const Point& p : samples) {
                        const bool was = oracle::inMatrix(m.data(), n, p);
                        const bool is = oracle::inMatrix(x.data(), n, p);
                        if (was) {
                            ASSERT_TRUE(is) << "lost " << oracle::text(p) << " of "
                                            << oracle::text(m, n) << " in " << oracle::text(x, n);
                        }
                        // A point is compared only if each clock is at most the smaller of its two
                        // constants. With l = 2 and u = 4 the value 2 is compared and 3 is not,
                        // since above 2 the extrapolation may already have dropped a bound. Points
                        // above the constants may be gained but not lost.
                        bool below = !neverCompared;
                        for (uint32_t k = 1; k < n; ++k) {
                            below &= p[k] <= std::min(l[k], u[k]) * oracle::kUnit;
                        }
                        if (below) {
                            ASSERT_EQ(was, is) << "gained " << oracle::text(p) << " below the "
                                               << "constants from " << oracle::text(m, n)
                                               << " in " << oracle::text(x, n);
                        }
                    }
                }
                // The federation forms apply the same routine to every matrix.
                dbm::fed_t f = makeFed(input);
                // A second handle on the same record forces the extrapolation to copy before it
                // writes. It serves two checks: the order of the result relies on that copy having
                // been made, and keep itself must still show the input.
                const dbm::fed_t keep = f;
                // The names cross over between the two interfaces: the plain raw routines match
                // the federation methods with "Classic" in their name, and the "plus" routines
                // match the methods without it.
                if (r.raw == max) {
                    f.extrapolateMaxBoundsClassic(l);
                } else if (r.raw == maxPlus) {
                    f.extrapolateMaxBounds(l);
                } else if (r.raw == lu) {
                    f.extrapolateLowerUpperBoundsClassic(l, u);
                } else {
                    f.extrapolateLowerUpperBounds(l, u);
                }
                Shape got = shapeOf(f);
                std::reverse(got.ms.begin(), got.ms.end());  // copy on write reversed it
                // Compares the matrices entry by entry, which is stricter than comparing point
                // sets: the federation form has to give the same closed matrices as the raw
                // routine, one for each input matrix.
                EXPECT_EQ(got.ms, out.ms);
                EXPECT_EQ(shapeOf(keep).ms, input.ms) << "the shared record changed";
            }
        });
    }

    // The extrapolation that keeps difference constraints: the result
    // contains the input and agrees with it below the constants.
    TEST(ZoneCrossCheck, ExtrapolationKeepingDifferenceConstraints)
    {
        // Starts at dimension 3, because a difference constraint needs two clocks besides the
        // reference, and the choice of j below takes a remainder by n - 2.
        forEachCase("extrapolation with differences", 150, 3, 3, 100,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            const Shape input = oracle::randomShape(rng, n, kMaxc, 3);
            std::vector<int32_t> max(n, 0);
            for (uint32_t k = 1; k < n; ++k) {
                max[k] = static_cast<int32_t>(rng() % (kMaxc + 1));
            }
            std::vector<constraint_t> diffs;
            for (uint32_t c = 1 + rng() % 2; c > 0; --c) {
                const uint32_t i = 1 + rng() % (n - 1);
                // Picks a clock other than i and other than the reference. For n = 4 and i = 3 the
                // draw is 0 or 1, which gives 1 + 3 % 3 = 1 or 1 + 4 % 3 = 2. A constraint of a
                // clock with itself would say nothing about the zone.
                const uint32_t j = 1 + (i + rng() % (n - 2)) % (n - 1);
                diffs.push_back({i, j, oracle::randomBound(rng, -2, 2)});
            }
            SCOPED_TRACE(oracle::text(input));
            dbm::fed_t f = makeFed(input);
            // The constraints are passed as a begin and end pointer, the constants as an array
            // with one entry per clock, including an unused 0 for the reference.
            f.extrapolateMaxBoundsWithDifferences(diffs.data(), diffs.data() + diffs.size(),
                                                  max.data());
            const Shape out = shapeOf(f);
            // The comparison is made between the unions and not matrix by matrix, so it does not
            // depend on how many matrices the method produces or on their order.
            for (const Point& p : samples) {
                const bool was = oracle::inShape(input, p), is = oracle::inShape(out, p);
                if (was) {
                    ASSERT_TRUE(is) << "lost " << oracle::text(p) << " in " << oracle::text(out);
                }
                bool below = true;
                for (uint32_t k = 1; k < n; ++k) {
                    below &= p[k] <= max[k] * oracle::kUnit;
                }
                if (below) {
                    ASSERT_EQ(was, is) << oracle::text(p) << " below the constants in "
                                       << oracle::text(out);
                }
            }
        });
    }

    // New clock k of the result is old clock map[k], or a fresh clock (>= 0)
    // where map[k] is -1; at most one old clock is dropped.
    TEST(ZoneCrossCheck, RemappedClocksKeepTheirValues)
    {
        // Has its own loop instead of forEachCase, because the samples need the dimension of the
        // result, which is known only after the map has been drawn.
        for (uint32_t seed = 1; seed <= 120; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 2 + seed % 4;
            SCOPED_TRACE(trace("remap", seed, n));
            const Shape input = oracle::randomShape(rng, n, kMaxc, 3);
            std::vector<int32_t> map{0};
            // The value 0 means that no clock is dropped. This works as a marker because the
            // reference clock cannot be dropped.
            const uint32_t drop = rng() % 2 ? 1 + rng() % (n - 1) : 0;
            for (uint32_t k = 1; k < n; ++k) {
                if (k != drop) {
                    map.push_back(int32_t(k));
                }
            }
            std::shuffle(map.begin() + 1, map.end(), rng);
            // The insert position lies between 1 and the old size of the map, so a fresh clock can
            // land anywhere, including at the end, but not in front of the reference at index 0.
            if (rng() % 2) {
                map.insert(map.begin() + 1 + rng() % map.size(), -1);
            }
            const uint32_t m = static_cast<uint32_t>(map.size());
            // Happens for n = 2 when the only clock is dropped and none is added. The result would
            // have the reference alone, and there would be no clock value to compare.
            if (m < 2) {
                continue;
            }
            const std::vector<Point> samples = oracle::samplePoints(rng, m, kMaxc, 100);
            const auto want = [&](const std::vector<int32_t>& from) {
                // Translates a point of the result back to the old clocks: p[from[k]] = q[k]. A
                // fresh clock is skipped, so the result must accept each sampled value of it. The
                // coordinate of a dropped clock stays 0 and is meaningless, which is why inFree
                // then asks whether some value of that clock would do. The returned lambda copies
                // from, since it may be called after the argument is gone.
                return [&, from](const Point& q) {
                    Point p(n, 0);
                    for (uint32_t k = 1; k < m; ++k) {
                        if (from[k] >= 0) {
                            p[from[k]] = q[k];
                        }
                    }
                    return drop != 0 ? oracle::inFree(input, p, drop) : oracle::inShape(input, p);
                };
            };
            dbm::fed_t f = makeFed(input);
            f.remapClocks(map.data(), m);
            ASSERT_EQ(f.getDimension(), m);
            EXPECT_TRUE(sameSet(shapeOf(f), want(map), samples)) << oracle::text(input);

            // The same through clock sets, which keep the order of the clocks:
            // the old set is every clock, the new one lacks the dropped clock
            // and has clock n when a fresh clock came in.
            const bool fresh = std::count(map.begin(), map.end(), -1) > 0;
            // Bit k stands for clock k. For n = 3 with clock 1 dropped and a fresh one added, the
            // old set is binary 111 and the new one 101 with bit 3 set, that is 1101. One word is
            // enough, since n is at most 5.
            uint32_t oldSet = (1u << n) - 1, newSet = oldSet & ~(drop ? 1u << drop : 0u);
            newSet |= fresh ? 1u << n : 0u;
            std::vector<int32_t> ordered{0};
            // Reads the new set upwards, because this form numbers clocks by their order in the
            // set and not by the shuffled map. The set 1101 for n = 3 gives {0, 2, -1}: old clock
            // 2 becomes clock 1, and the fresh clock becomes clock 2.
            for (uint32_t k = 1; k <= n; ++k) {
                if (newSet & (1u << k)) {
                    ordered.push_back(k < n ? int32_t(k) : -1);
                }
            }
            // Filled with a number that is no index of a clock, so an entry the call ought to
            // write but leaves alone shows up below. It has n + 1 entries because the fresh clock
            // carries the number n.
            std::vector<uint32_t> table(n + 1, 12345);
            dbm::fed_t g = makeFed(input);
            g.changeActiveClocks(&oldSet, &newSet, 1, table.data());
            ASSERT_EQ(g.getDimension(), m);
            EXPECT_TRUE(sameSet(shapeOf(g), want(ordered), samples)) << oracle::text(input);
            // The table goes from a clock's number in the sets to its index in the result; for {0,
            // 2, -1} with n = 3 it holds table[2] = 1 and table[3] = 2. It is examined only when
            // the two sets differ.
            for (uint32_t k = 0; k < ordered.size() && oldSet != newSet; ++k) {
                const uint32_t clock = ordered[k] >= 0 ? uint32_t(ordered[k]) : n;
                EXPECT_EQ(table[clock], k);
            }
        }
    }

    // =======================================================================
    // Federations: union, subtraction, intersection and the relations.

    TEST(ZoneCrossCheck, FederationSetOperations)
    {
        forEachCase("federation sets", 250, 1, 5, 100,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            Shape sa = oracle::randomShape(rng, n, kMaxc, 4);
            Shape sb = oracle::randomShape(rng, n, kMaxc, 3);
            // Now and then B is built around A's matrices.
            if (!sa.ms.empty() && rng() % 2) {
                // Unrelated random federations seldom cover one another or share borders. Deriving
                // each matrix of B from some matrix of A makes inclusion, partial cover and
                // touching edges common.
                for (Matrix& m : sb.ms) {
                    m = oracle::nearZone(rng, sa.ms[rng() % sa.ms.size()], n, kMaxc);
                }
            }
            SCOPED_TRACE("A " + oracle::text(sa) + " B " + oracle::text(sb));
            auto inA = [&](const Point& p) { return oracle::inShape(sa, p); };
            auto inB = [&](const Point& p) { return oracle::inShape(sb, p); };
            // Both are const, and each operation below works on its own copy. These copies share
            // records with fa and fb, so the many later checks against inA and inB would also show
            // an operation that wrote into a shared record.
            const dbm::fed_t fa = makeFed(sa), fb = makeFed(sb);

            {
                dbm::fed_t u = fa;
                u.unionWith(fb);
                EXPECT_TRUE(sameSet(shapeOf(u), [&](const Point& p) { return inA(p) || inB(p); },
                                    samples)) << "unionWith";
                dbm::fed_t w = fa;
                for (const Matrix& m : sb.ms) {
                    w.unionWithMatrix(m.data());
                }
                EXPECT_TRUE(sameSet(shapeOf(w), [&](const Point& p) { return inA(p) || inB(p); },
                                    samples)) << "unionWithMatrix";
                // unionFrom takes the matrices out of its argument and leaves it empty, so it is
                // given a copy of fb. The copy shares its record with fb, which has to survive for
                // the tests that follow.
                dbm::fed_t x = fa, y = fb;
                x.unionFrom(y);
                EXPECT_TRUE(y.isEmpty());
                EXPECT_TRUE(sameSet(shapeOf(x), [&](const Point& p) { return inA(p) || inB(p); },
                                    samples)) << "unionFrom";
            }
            const auto minus = [&](const Point& p) { return inA(p) && !inB(p); };
            // Kept beyond the point check: the emptiness of d is the exact yardstick for
            // isSubsetOf further down.
            dbm::fed_t d = fa;
            d.subtract(fb);
            const Shape sd = shapeOf(d);
            EXPECT_TRUE(sameSet(sd, minus, samples)) << "subtract";
            for (size_t x = 0; x < sd.ms.size(); ++x) {
                // Holds only when A has a single matrix. The matrices of A may overlap one
                // another, and then pieces cut from two of them may overlap as well.
                for (size_t y = x + 1; y < sd.ms.size() && sa.ms.size() == 1; ++y) {
                    // Pieces of one matrix are disjoint.
                    EXPECT_FALSE(dbm_intersects(sd.ms[x].data(), sd.ms[y].data(), n))
                        << "pieces overlap";
                }
            }
            if (!sb.ms.empty()) {
                dbm::fed_t e = fa;
                e.subtractMatrix(sb.ms[0].data());
                EXPECT_TRUE(sameSet(shapeOf(e), [&](const Point& p) {
                    return inA(p) && !oracle::inMatrix(sb.ms[0].data(), n, p);
                }, samples)) << "subtractMatrix";
            }
            if (!sa.ms.empty() && !sb.ms.empty()) {
                // Both functions compute the same difference; one takes the first zone as a handle
                // and the other as plain words. They are held to one definition.
                const dbm::dbmref_t ha(sa.ms[0].data(), n);
                const dbm::fed_t g = dbm::fed_t::dbmMinusMatrix(ha, sb.ms[0].data(), n);
                const dbm::fed_t h =
                    dbm::fed_t::matrixMinusMatrix(sa.ms[0].data(), sb.ms[0].data(), n);
                const auto want = [&](const Point& p) {
                    return oracle::inMatrix(sa.ms[0].data(), n, p) &&
                           !oracle::inMatrix(sb.ms[0].data(), n, p);
                };
                EXPECT_TRUE(sameSet(shapeOf(g), want, samples)) << "dbmMinusMatrix";
                EXPECT_TRUE(sameSet(shapeOf(h), want, samples)) << "matrixMinusMatrix";
            }
            // Its emptiness is compared with the answer of intersects, which does not build the
            // intersection.
            dbm::fed_t i = fa;
            i.intersectionWith(fb);
            EXPECT_TRUE(sameSet(shapeOf(i), [&](const Point& p) { return inA(p) && inB(p); },
                                samples)) << "intersectionWith";
            EXPECT_EQ(fa.intersects(fb), !i.isEmpty()) << "intersects against the intersection";

            // Inclusion is exact: it agrees with the emptiness of the
            // difference, and a sample point outside refutes it.
            const bool aInB = fa.isSubsetOf(fb);
            EXPECT_EQ(aInB, d.isEmpty()) << "isSubsetOf against subtract";
            if (someSample(minus, samples)) {
                EXPECT_FALSE(aInB);
            }
            const dbm::relation_t exact = fa.exactRelation(fb);
            // Two inclusion tests give the two bits: both set for equal sets, none when neither
            // holds the other.
            EXPECT_EQ(exact, (aInB ? DBM_SUBSET : 0) | (fb.isSubsetOf(fa) ? DBM_SUPERSET : 0));
            const dbm::relation_t cheap = fa.relation(fb);
            // The cheap relation may leave out an inclusion that holds, but any bit it does set
            // must also be in the exact answer. Masking with ~exact leaves just the false claims.
            EXPECT_EQ(cheap & ~exact, 0) << "cheap relation " << cheap << " exact " << exact;
            if (!sb.ms.empty()) {
                const dbm::relation_t withMatrix = fa.exactRelationWithMatrix(sb.ms[0].data(), n);
                const dbm::fed_t one = makeFed(single(sb.ms[0], n));
                EXPECT_EQ(withMatrix, fa.exactRelation(one));
                EXPECT_EQ(fa.relationWithMatrix(sb.ms[0].data(), n) & ~withMatrix, 0);
                // Containment of a matrix is the same question as the inclusion of a one-matrix
                // federation, so the two code paths check each other.
                EXPECT_EQ(fa.containsMatrix(sb.ms[0].data(), n), one.isSubsetOf(fa));
            }
            // The handle and matrix forms of union, subtraction and intersection.
            if (!sb.ms.empty()) {
                const dbm::dbmref_t hb(sb.ms[0].data(), n);
                const Shape b0 = single(sb.ms[0], n);
                auto inB0 = [&](const Point& p) { return oracle::inShape(b0, p); };
                dbm::fed_t u = fa;
                // From here on the first matrix of B is used in three shapes, as a handle, as raw
                // words and as a one-matrix shape for the definition, so that the different entry
                // points answer the same question.
                u.unionWithDbm(hb);
                EXPECT_TRUE(sameSet(shapeOf(u), [&](const Point& p) { return inA(p) || inB0(p); },
                                    samples)) << "unionWithDbm";
                dbm::fed_t s2 = fa;
                s2.subtractDbm(hb);
                EXPECT_TRUE(sameSet(shapeOf(s2), [&](const Point& p) { return inA(p) && !inB0(p); },
                                    samples)) << "subtractDbm";
                dbm::fed_t i2 = fa;
                i2.intersectionWithDbm(hb);
                EXPECT_TRUE(sameSet(shapeOf(i2), [&](const Point& p) { return inA(p) && inB0(p); },
                                    samples)) << "intersectionWithDbm";
                dbm::fed_t i3 = fa;
                i3.intersectionWithMatrix(sb.ms[0].data());
                EXPECT_TRUE(sameSet(shapeOf(i3), [&](const Point& p) { return inA(p) && inB0(p); },
                                    samples)) << "intersectionWithMatrix";
                EXPECT_EQ(fa.intersectsDbm(hb), !i2.isEmpty());
                EXPECT_EQ(fa.exactRelationWithDbm(hb), fa.exactRelationWithMatrix(sb.ms[0].data(), n));
                EXPECT_EQ(fa.relationWithDbm(hb) & ~fa.exactRelationWithDbm(hb), 0);
                EXPECT_EQ(dbm::isSubsetOfFederation(hb, fa), fa.containsMatrix(sb.ms[0].data(), n));
            }
            {
                // Only matrices that one matrix of B holds leave; nothing of A
                // outside B goes.
                dbm::fed_t r = fa;
                r.removeIncludedIn(fb);
                const Shape sr = shapeOf(r);
                // A point that is kept must come from A. A point that is gone must either have
                // been outside A or lie in B. A point in both A and B may go either way, because a
                // matrix of A goes only if a single matrix of B holds it.
                for (const Point& p : samples) {
                    const bool kept = oracle::inShape(sr, p);
                    ASSERT_TRUE(kept ? inA(p) : !inA(p) || inB(p))
                        << "removeIncludedIn at " << oracle::text(p) << " gives " << oracle::text(sr);
                }
            }
            {
                // The hash does not depend on the order of the matrices.
                Shape shuffled = sa;
                std::shuffle(shuffled.ms.begin(), shuffled.ms.end(), rng);
                // The hash is started from a random value, so the independence of order has to
                // hold for any start value and not just for a fixed one.
                const uint32_t hashSeed = rng();
                EXPECT_EQ(makeFed(shuffled).hash(hashSeed), fa.hash(hashSeed));
            }
            // Constraints between two indices need at least one clock, so dimension 1 is left out.
            for (int k = 0; k < 4 && n > 1; ++k) {
                const constraint_t c = oracle::randomConstraint(rng, n, kMaxc);
                dbm::fed_t cut = fa;
                // satisfies has to answer, without changing the federation, whether the constraint
                // leaves anything of it. The test gets the expected answer by really constraining
                // a copy.
                const bool some = cut.constrainOne(c.i, c.j, c.bound);
                EXPECT_EQ(fa.satisfies(c.i, c.j, c.bound), some)
                    << "satisfies " << c.i << " " << c.j << " " << c.bound;
            }
            if (!fa.isEmpty()) {
                dbm::valuation_t v(n);
                // The valuation is expected to come from the first matrix of the list, which is a
                // stronger demand than lying somewhere in the federation.
                fa.getValuation(v);
                EXPECT_TRUE(fa.head()->matrix.containsValuation(v));
                bool unbounded = false;
                for (const Matrix& m : sa.ms) {
                    // A matrix is unbounded when none of its clocks has an upper bound, that is
                    // when column 0 is infinite in each clock's row; one such matrix makes the
                    // federation unbounded. In dimension 1 no row is tested, so a non-empty
                    // federation counts as unbounded.
                    bool all = true;
                    for (uint32_t k = 1; k < n; ++k) {
                        all &= oracle::infinite(m[k * n]);
                    }
                    unbounded |= all;
                }
                EXPECT_EQ(fa.isUnbounded(), unbounded);
            }
            // Delays: some delay brings a point in exactly when the point lies
            // below A, and the delay found does.
            for (size_t k = 0; k < samples.size(); k += 5) {
                std::vector<double> p(n);
                for (uint32_t c = 0; c < n; ++c) {
                    p[c] = double(samples[k][c]) / oracle::kUnit;
                }
                // Starts as a value that cannot be a delay, so that an answer of true with the
                // delay left unset is likely to fail the point test below.
                double delay = -1;
                const bool enters = fa.minDelayToEnter(p.data(), n, delay);
                EXPECT_EQ(enters, oracle::inDown(sa, samples[k])) << oracle::text(samples[k]);
                if (enters && n > 1) {
                    // Time moves all clocks together, but the reference at index 0 stays at zero.
                    for (uint32_t c = 1; c < n; ++c) {
                        p[c] += delay;
                    }
                    EXPECT_TRUE(fa.containsPoint(p.data(), n))
                        << oracle::text(samples[k]) << " delayed by " << delay;
                }
            }
            // The past: how far back a point stays inside, all the way (on
            // points that doubles hold exactly: the reach is computed without
            // the tolerance of the point test).
            for (size_t k = 0; k < samples.size() && n > 1; k += 5) {
                // Points with a coordinate that is no multiple of a quarter are passed over.
                // Quarters are exact in binary floating point, so a point on the border of a zone
                // is still on it after the conversion.
                if (std::any_of(samples[k].begin(), samples[k].end(),
                                [](int64_t c) { return c % (oracle::kUnit / 4) != 0; })) {
                    continue;
                }
                std::vector<double> p(n);
                for (uint32_t c = 0; c < n; ++c) {
                    p[c] = double(samples[k][c]) / oracle::kUnit;
                }
                // The reference answer is in sample steps and is divided by kUnit to match. A
                // point outside A is not left out, so both sides also have to agree on what the
                // reach is there.
                EXPECT_NEAR(fa.maxPastDelay(p.data(), n),
                            oracle::pastReach(sa, samples[k]) / oracle::kUnit, 1e-9)
                    << oracle::text(samples[k]);
            }
            // Points: the double form with its tolerance agrees on grid points.
            for (size_t k = 0; k < samples.size(); k += 7) {
                // The tolerance of the double form must not admit grid points that lie just
                // outside a bound or reject points exactly on a non-strict one.
                std::vector<double> p(n);
                for (uint32_t c = 0; c < n; ++c) {
                    p[c] = double(samples[k][c]) / oracle::kUnit;
                }
                EXPECT_EQ(fa.containsPoint(p.data(), n), inA(samples[k]))
                    << oracle::text(samples[k]);
            }
        });
    }

    // Reductions and hulls keep the point set and never add matrices.
    TEST(ZoneCrossCheck, ReductionsKeepThePointSet)
    {
        using Reduce = std::function<void(dbm::fed_t&)>;
        // The static functions work directly on a record and write into it, so makeUnique has to
        // come first: without it the handle that shares the record would see the change. The
        // methods of the federation are called on the shared handle as it is, and have to detach
        // it themselves.
        const std::vector<std::pair<const char*, Reduce>> reductions = {
            {"mergeReduce", [](dbm::fed_t& f) {
                 f.makeUnique();
                 dbm::fed_t::mergeReduce(f.record(), f.getDimension(), 0);
             }},
            {"removeIncluded", [](dbm::fed_t& f) {
                 f.makeUnique();
                 dbm::fed_t::removeIncluded(f.record(), f.getDimension());
             }},
            {"removeCovered", [](dbm::fed_t& f) {
                 f.makeUnique();
                 dbm::fed_t::removeCovered(f.record());
             }},
            {"reduceThroughHull", [](dbm::fed_t& f) { f.reduceThroughHull(); }},
            {"regroupReduce", [](dbm::fed_t& f) { f.regroupReduce(); }},
            {"partitionReduce", [](dbm::fed_t& f) { f.partitionReduce(); }},
        };
        forEachCase("reductions", 150, 1, 5, 100,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            Shape s = oracle::randomShape(rng, n, kMaxc, 5);
            // Pieces of a subtraction are typical input: add some.
            if (s.ms.size() >= 2 && rng() % 2) {
                // Cuts the first matrix by the second and appends the pieces and one more copy of
                // the second. The list then holds a duplicate as well as a matrix, s.ms[0], that
                // is covered by others only jointly, so each kind of reduction has something to
                // find.
                dbm::fed_t pieces = dbm::fed_t::matrixMinusMatrix(s.ms[0].data(), s.ms[1].data(), n);
                for (const Matrix& m : shapeOf(pieces).ms) {
                    s.ms.push_back(m);
                }
                s.ms.push_back(s.ms[1]);
            }
            SCOPED_TRACE(oracle::text(s));
            // Reads s after the pieces have been appended. They add no points, since the pieces
            // lie in s.ms[0] and the last matrix is already in the list.
            auto want = [&](const Point& p) { return oracle::inShape(s, p); };
            for (const auto& r : reductions) {
                SCOPED_TRACE(r.first);
                dbm::fed_t f = makeFed(s);
                // Shares the record with f, so a reduction that writes without detaching is caught
                // by the comparison with s.ms at the end of the round.
                const dbm::fed_t other = f;
                r.second(f);
                EXPECT_LE(f.size(), s.ms.size());
                EXPECT_TRUE(sameSet(shapeOf(f), want, samples));
                EXPECT_EQ(shapeOf(other).ms, s.ms) << "a sharing handle saw the change";
            }
            if (!s.ms.empty()) {
                dbm::fed_t h = makeFed(s);
                h.convexHull();
                ASSERT_EQ(h.size(), 1u);
                // The entrywise maximum of closed matrices is closed again, because each sum along
                // a path is at least as large as the entry in each of the inputs. The hull can
                // therefore be compared as a matrix, without another closure.
                EXPECT_EQ(shapeOf(h).ms[0], oracle::entrywiseMax(s));
            }
        });
    }

    // =======================================================================
    // Federation clock operations in sequence, each against the definition,
    // on a copy that shares the record with a handle that must not change.

    TEST(ZoneCrossCheck, FederationClockSequences)
    {
        // Starts at dimension 2, since each step picks its clocks with rng() % (n - 1).
        forEachCase("federation clocks", 120, 2, 4, 80,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            dbm::fed_t f = makeFed(oracle::randomShape(rng, n, kMaxc, 3));
            // Interned matrices, also shared with a second federation, must be
            // taken out of the table before they are written.
            const dbm::fed_t interned = f;
            if (rng() % 2) {
                f.internAll();
            }
            for (int stepNo = 0; stepNo < 6; ++stepNo) {
                const Shape before = shapeOf(f);
                // Renewed in each step, so that f shares its record whenever it is about to be
                // changed and the copy on write is exercised each time, not just in the first
                // step.
                const dbm::fed_t keep = f;
                const uint32_t a = 1 + rng() % (n - 1);
                const uint32_t b = 1 + rng() % (n - 1);
                const int32_t v = static_cast<int32_t>(rng() % (kMaxc + 1));
                std::string name;
                Predicate want;
                bool answer = !f.isEmpty();  // what the constraining forms return
                auto was = [&before](const Point& p) { return oracle::inShape(before, p); };
                const uint32_t op = rng() % (3 + kClockOpCount);
                // The table entries fill the range above the three constraining forms and are all
                // handled by case 3, with op - 3 as their index.
                switch (op < 3 ? op : 3) {
                case 3: {
                    const ClockOp& c = kClockOps[op - 3];
                    name = c.name;
                    c.fed(f, a, b, v);
                    // The entry c belongs to the case and is copied into the predicate. The other
                    // variables live until the end of the step, where the predicate is last used,
                    // and can be captured by reference.
                    want = [&, c](const Point& p) { return c.want(before, p, a, b, v); };
                    break;
                }
                case 0: {
                    const constraint_t c = oracle::randomConstraint(rng, n, kMaxc);
                    name = "constrainOne";
                    answer = f.constrainOne(c.i, c.j, c.bound);
                    want = [&, c](const Point& p) { return was(p) && oracle::satisfiesAll(p, {c}); };
                    break;
                }
                case 1: {
                    const std::vector<constraint_t> list{oracle::randomConstraint(rng, n, kMaxc),
                                                         oracle::randomConstraint(rng, n, kMaxc)};
                    name = "constrain";
                    answer = f.constrain(list.data(), 2);
                    want = [&, list](const Point& p) { return was(p) && oracle::satisfiesAll(p, list); };
                    break;
                }
                default:  // 2
                    name = "constrainToValue";
                    answer = f.constrainToValue(a, v);
                    want = [&](const Point& p) { return was(p) && p[a] == v * oracle::kUnit; };
                    break;
                }
                SCOPED_TRACE("step " + std::to_string(stepNo) + " " + name + " on " +
                             oracle::text(before));
                const Shape after = shapeOf(f);
                // Selects the constraining steps by the start of their name, so a new step whose
                // name starts with "constrain" has to set answer. For the clock operations answer
                // is not compared; they have no return value.
                if (name.compare(0, 9, "constrain") == 0) {
                    EXPECT_EQ(answer, !f.isEmpty());
                }
                EXPECT_TRUE(sameSet(after, want, samples));
                EXPECT_EQ(shapeOf(keep).ms, before.ms) << "the shared record changed";
                // Continuing with an empty federation would make the remaining steps trivial, so a
                // new random one takes its place. It is not interned, and in the rare case that it
                // is empty itself the step still has to work.
                if (f.isEmpty()) {
                    f = makeFed(oracle::randomShape(rng, n, kMaxc, 3));
                }
            }
        });
    }

    // =======================================================================
    // Time predecessors avoiding a bad set, against a walk along each
    // point's future.

    TEST(ZoneCrossCheck, PredecessorsAvoidingBadZones)
    {
        forEachCase("predt", 150, 2, 4, 80,
                    [&](std::mt19937& rng, uint32_t n, const std::vector<Point>& samples) {
            const Shape good = oracle::randomShape(rng, n, kMaxc, 3);
            Shape bad = oracle::randomShape(rng, n, kMaxc, 3);
            if (!good.ms.empty() && rng() % 2) {
                // Bad zones near the good ones are the interesting case: they block part of the
                // way into the good set, or touch it at a border where strictness decides.
                for (Matrix& m : bad.ms) {
                    m = oracle::nearZone(rng, good.ms[rng() % good.ms.size()], n, kMaxc);
                }
            }
            SCOPED_TRACE("good " + oracle::text(good) + " bad " + oracle::text(bad));
            const auto want = [&](const Point& p) { return oracle::inPredt(good, bad, p); };
            const dbm::fed_t fg = makeFed(good), fb = makeFed(bad);
            dbm::fed_t p = fg;
            // p is used again below as the computed set of predecessors, against which the
            // inclusion test is measured.
            p.predt(fb);
            EXPECT_TRUE(sameSet(shapeOf(p), want, samples)) << "predt";
            EXPECT_EQ(shapeOf(fg).ms, good.ms) << "the good federation changed";
            if (!bad.ms.empty()) {
                dbm::fed_t q = fg;
                // The form for a single bad matrix is held to the same definition, with a bad set
                // that consists of that matrix alone.
                q.predtMatrix(bad.ms[0].data(), n);
                const Shape first = single(bad.ms[0], n);
                EXPECT_TRUE(sameSet(shapeOf(q), [&](const Point& x) {
                    return oracle::inPredt(good, first, x);
                }, samples)) << "predtMatrix";
            }
            // A claimed inclusion must hold; a subset of the predecessors
            // that the cheap answers miss is allowed to answer false.
            const Shape cand = oracle::randomShape(rng, n, kMaxc, 2);
            const dbm::fed_t fc = makeFed(cand);
            // The samples give a check that does not depend on predt: if the inclusion is claimed,
            // each sampled point of the candidate must itself be a predecessor by the walk along
            // its future.
            if (fc.isIncludedInPredt(fg, fb)) {
                for (const Point& x : samples) {
                    if (oracle::inShape(cand, x)) {
                        ASSERT_TRUE(want(x)) << "inclusion claimed for " << oracle::text(cand)
                                             << " at " << oracle::text(x);
                    }
                }
            }
            // The early answers use exact inclusion, so the test agrees with
            // the inclusion in the computed predecessors.
            EXPECT_EQ(fc.isIncludedInPredt(fg, fb), fc.isSubsetOf(p)) << oracle::text(cand);
            EXPECT_TRUE(p.isIncludedInPredt(fg, fb)) << "the predecessors themselves";
            if (!p.isEmpty()) {
                // A single matrix is the easiest candidate, and it must be accepted since it is a
                // part of p. The last one is taken, so it need not be the matrix an early exit
                // would look at first.
                const dbm::fed_t piece = makeFed(single(shapeOf(p).ms.back(), n));
                EXPECT_TRUE(piece.isIncludedInPredt(fg, fb)) << "one matrix of them";
            }
            // Subset and subtraction are compared once more, because p often consists of many
            // pieces that only jointly cover a candidate.
            EXPECT_EQ(fc.isSubsetOf(p), [&] {
                dbm::fed_t rest = fc;
                rest.subtract(p);
                return rest.isEmpty();
            }());
        });
    }

    // =======================================================================
    // Compact encoding: every form reads back the same matrix, and the
    // relation with a block agrees with the relation to the decoded matrix.

    /// Heap blocks for the writers; the context receives the size asked for.
    uint32_t* allocWords(uint32_t words, void* context)
    {
        *static_cast<uint32_t*>(context) = words;
        // The writers hand this block back as their result, so the tests own it and have to
        // release it with delete[].
        return new uint32_t[words];
    }

    // Checks the writers, the reader and the comparisons that work on an encoded zone against the
    // same operations on plain matrices. Each of the four forms is checked with the zone itself
    // and with a second zone d near it, which may be equal, nested or different.
    TEST(ZoneCrossCheck, EncodingRoundTripAndRelation)
    {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 1 + seed % 8;
            SCOPED_TRACE(trace("encoding", seed, n));
            // Constants around the 16-bit limit now and then.
            const int32_t maxc = seed % 5 == 0 ? 16383 : kMaxc;
            Matrix e = oracle::randomZone(rng, n, maxc);
            const Matrix d = oracle::nearZone(rng, e, n, maxc);
            for (int form = 0; form < 4; ++form) {
                // Bit 0 of form asks for the minimal graph and bit 1 for 16-bit constants; form 2
                // is thus a full matrix for which 16 bits are wanted.
                const bool minimal = form & 1, want16 = form & 2;
                SCOPED_TRACE("minimal " + std::to_string(minimal) + " 16-bit " +
                             std::to_string(want16) + " " + oracle::text(e, n) + " against " +
                             oracle::text(d, n));
                // The offset reserves words in front of the encoding for the caller. Tying it to
                // the form varies it from 0 to 3. The size asked of the allocator includes these
                // words, while dbm_encoded_size does not.
                const uint32_t offset = form;
                uint32_t words = 0;
                uint32_t* block = dbm_write_encoded(e.data(), n, minimal, want16, &words,
                                                    &allocWords, nullptr, offset);
                const uint32_t* enc = block + offset;
                EXPECT_EQ(dbm_encoded_size(enc) + offset, words);
                EXPECT_EQ(dbm_encoded_dimension(enc), n);
                // Filled with a value that is not expected in the result, so an entry the reader
                // does not write, such as one on the diagonal or an infinite one, makes the
                // comparison fail.
                Matrix back(size_t{n} * n, 12345);
                ASSERT_EQ(dbm_read_encoded(back.data(), enc), n);
                EXPECT_EQ(back, e);
                EXPECT_TRUE(dbm_equals_encoded(e.data(), n, enc));
                EXPECT_EQ(dbm_equals_encoded(d.data(), n, enc), d == e);
                // Room for the decoded matrix, handed to the calls that may have to decode the
                // block before they can compare.
                Matrix scratch(size_t{n} * n);
                EXPECT_EQ(dbm_relation_with_encoded(d.data(), n, enc, scratch.data()),
                          dbm_relation(d.data(), e.data(), n));
                const bool inside = dbm_is_subset(d.data(), e.data(), n);
                // Without scratch room only one question is answered: whether d is inside e. Equal
                // zones then give DBM_SUBSET rather than DBM_EQUAL, and a strict superset gives
                // DBM_DIFFERENT.
                EXPECT_EQ(dbm_relation_with_encoded(d.data(), n, enc, nullptr),
                          inside ? DBM_SUBSET : DBM_DIFFERENT);
                Matrix joined = d;
                dbm_convex_union_encoded(joined.data(), n, enc, scratch.data());
                // The expected hull is computed from the plain matrix e, so the two results may
                // differ only if the encoded form reads the block wrongly.
                Matrix want = d;
                dbm_convex_union(want.data(), e.data(), n);
                EXPECT_EQ(joined, want);
                // The quick relation may answer inclusion without decoding,
                // but only where it holds.
                const dbm::relation_t quick =
                    dbm_relation_with_encoded_quick(d.data(), n, enc, scratch.data());
                // When the zones are equal the quick form may stop at DBM_SUBSET, which is true
                // but less than the full relation. Any other answer has to be the full relation.
                if (quick == DBM_SUBSET) {
                    EXPECT_TRUE(inside) << "quick inclusion";
                } else {
                    EXPECT_EQ(quick, dbm_relation(d.data(), e.data(), n));
                }
                // A graph marked once serves the writer and the equality test.
                std::vector<uint32_t> graph(dbm_graph_words(n) + 1);
                uint32_t count = dbm_mark_minimal_graph(d.data(), n, graph.data());
                EXPECT_EQ(dbm_equals_encoded_with_graph(d.data(), n, graph.data(), &count, enc),
                          d == e);
                std::vector<uint32_t> fromBlock(dbm_graph_words(n) + 1);
                Matrix decoded(size_t{n} * n);
                // Recovers graph, edge count and matrix from the block. They have to match what
                // marking e directly gives, whether the block stored the full matrix or just the
                // minimal graph.
                const uint32_t blockCount =
                    dbm_graph_from_encoded(fromBlock.data(), enc, false, decoded.data());
                std::vector<uint32_t> own(dbm_graph_words(n) + 1);
                EXPECT_EQ(blockCount, dbm_mark_minimal_graph(e.data(), n, own.data()));
                // For dimension 1 there is no bound between different clocks, and only the edge
                // counts are compared.
                if (n >= 2) {
                    EXPECT_EQ(decoded, e);
                    EXPECT_TRUE(std::equal(own.begin(), own.end() - 1, fromBlock.begin()))
                        << "graph of the block";
                }
                // enc points into this block, so it may be released only after the last comparison
                // that reads the encoding.
                delete[] block;
                // The writer that takes a graph marked by the caller.
                count = dbm_mark_minimal_graph(e.data(), n, own.data());
                uint32_t* withGraph = dbm_write_encoded_with_graph(
                    e.data(), n, own.data(), &count, want16, &words, &allocWords, nullptr, offset);
                EXPECT_EQ(dbm_encoded_size(withGraph + offset) + offset, words);
                Matrix again(size_t{n} * n, 12345);
                ASSERT_EQ(dbm_read_encoded(again.data(), withGraph + offset), n);
                EXPECT_EQ(again, e);
                // The graph and its count are used again after the writer has had them by address,
                // so whatever the writer does to them must leave them usable for this test.
                EXPECT_TRUE(dbm_equals_encoded_with_graph(e.data(), n, own.data(), &count,
                                                          withGraph + offset));
                delete[] withGraph;
            }
        }
    }

    // The minimal graph holds enough constraints to rebuild the matrix and
    // none that the others imply.
    TEST(ZoneCrossCheck, MinimalGraphRebuildsTheMatrix)
    {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 1 + seed % 7;
            SCOPED_TRACE(trace("minimal graph", seed, n));
            const Matrix m = oracle::randomZone(rng, n, kMaxc);
            std::vector<uint32_t> graph(dbm_graph_words(n) + 1);
            const uint32_t count = dbm_mark_minimal_graph(m.data(), n, graph.data());
            // The closure of the marked entries, leaving out the one numbered
            // skip, with or without the lower bounds x >= 0 of every clock.
            const auto rebuild = [&](uint32_t skip, bool trivial) {
                // Starts from no bounds at all, with only the diagonal at zero. Entry k of the
                // first row is the lower bound of clock k; it is set to x >= 0 only when the
                // caller asks for the trivial bounds.
                Matrix r(size_t{n} * n, kInf);
                for (uint32_t k = 0; k < n; ++k) {
                    r[k * n + k] = le(0);
                    r[k] = trivial ? le(0) : r[k];
                }
                uint32_t seen = 0;
                for (uint32_t k = 0; k < n * n; ++k) {
                    // seen advances only at marked entries, because the && skips the increment
                    // elsewhere, so skip counts edges and not matrix positions. Passing the number
                    // of edges as skip leaves nothing out, since seen stops one below it.
                    if (dbm_graph_bit(graph.data(), k) && seen++ != skip) {
                        r[k] = m[k];
                    }
                }
                oracle::close(r, n);
                return r;
            };
            uint32_t bits = 0;
            for (uint32_t k = 0; k < n * n; ++k) {
                bits += dbm_graph_bit(graph.data(), k);
            }
            // The count returned by the marking has to equal the number of set bits, as the loops
            // below use it both as the limit and as the "leave nothing out" value.
            ASSERT_EQ(bits, count);
            EXPECT_EQ(rebuild(count, false), m) << oracle::text(m, n);
            // Together with the check above this pins the graph down as minimal: all edges rebuild
            // m, and with any single edge removed the closure gives something else.
            for (uint32_t skip = 0; skip < count; ++skip) {
                // Without any one of its edges the graph says less.
                EXPECT_NE(rebuild(skip, false), m)
                    << "edge " << skip << " is redundant in " << oracle::text(m, n);
            }
            // What the encodings store: the graph without the lower bounds
            // x >= 0, which decoding puts back.
            const uint32_t kept = dbm_drop_trivial_lower_bounds(m.data(), n, graph.data(), count);
            EXPECT_LE(kept, count);
            EXPECT_EQ(rebuild(kept, true), m) << oracle::text(m, n);
        }
    }

    // =======================================================================
    // Copy on write of the single-zone handle: every mutating operation on
    // one owner leaves the other owner's words and count as they were.

    TEST(ZoneCrossCheck, HandleCopyOnWriteLeavesOtherOwners)
    {
        using Op = std::function<void(dbm::dbmref_t&, std::mt19937&, uint32_t)>;
        // Each operation draws its own arguments from the generator it is given. This lets the
        // test run it twice with equal arguments by handing it two generators in the same state.
        // The clock numbers are drawn modulo n - 1, so n must be at least 2.
        const std::vector<std::pair<const char*, Op>> ops = {
            {"constrain", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.constrain(1 + r() % (n - 1), 0, oracle::randomBound(r, 0, kMaxc));
             }},
            {"constrainToValue", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.constrainToValue(1 + r() % (n - 1), int32_t(r() % 4));
             }},
            {"constrainAll", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 const uint32_t a = 1 + uint32_t(r() % (n - 1)), b = 1 + uint32_t(r() % (n - 1));
                 // An upper bound on clock a and a lower bound on clock b. When a and b are the
                 // same clock they can contradict each other, as in x <= 1 and x >= 3, so the
                 // handle may end up empty, which the checks below allow for.
                 const constraint_t cs[2] = {{a, 0, oracle::randomBound(r, 0, 4)},
                                             {0, b, oracle::randomBound(r, -4, 0)}};
                 h.constrainAll(cs, 2);
             }},
            {"delay", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) { h.delay(); }},
            {"reverseDelay", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) { h.reverseDelay(); }},
            {"freeClock", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.freeClock(1 + r() % (n - 1));
             }},
            {"freeUpper", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.freeUpper(1 + r() % (n - 1));
             }},
            {"freeLower", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.freeLower(1 + r() % (n - 1));
             }},
            {"freeAllLower", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) { h.freeAllLower(); }},
            {"keepLowerBounds", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) {
                 h.keepLowerBounds();
             }},
            {"resetClock", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.resetClock(1 + r() % (n - 1), int32_t(r() % 3));
             }},
            {"update", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.update(1 + r() % (n - 1), 1 + r() % (n - 1), int32_t(r() % 3));
             }},
            {"swapClocks", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.swapClocks(1 + r() % (n - 1), 1 + r() % (n - 1));
             }},
            {"relaxAll", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) { h.relaxAll(); }},
            {"relaxRow", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) { h.relaxRow(r() % n); }},
            {"relaxColumn", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 h.relaxColumn(r() % n);
             }},
            {"intersectWith", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 // Built from the handle's own current zone, so the two zones are close to each
                 // other and the intersection is often a real cut and not simply empty.
                 const Matrix o = oracle::nearZone(r, Matrix(h.getMatrix(),
                                                             h.getMatrix() + n * n), n, kMaxc);
                 h.intersectWith(o.data());
             }},
            {"convexUnion", [](dbm::dbmref_t& h, std::mt19937& r, uint32_t n) {
                 const Matrix o = oracle::randomZone(r, n, kMaxc);
                 h.convexUnion(o.data());
             }},
            {"setZero", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) { h.setZero(); }},
            {"setUnconstrained", [](dbm::dbmref_t& h, std::mt19937&, uint32_t) {
                 h.setUnconstrained();
             }},
        };
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 2 + seed % 4;
            SCOPED_TRACE(trace("handle copy on write", seed, n));
            for (const auto& op : ops) {
                SCOPED_TRACE(op.first);
                const Matrix m = oracle::randomZone(rng, n, kMaxc);
                dbm::dbmref_t owner(m.data(), n);
                // In a third of the seeds the shared record is also interned, so the operation has
                // to leave alone a record that is both shared and in the table.
                if (seed % 3 == 0) {
                    owner.intern();
                }
                dbm::dbmref_t other = owner;
                // Read after the second handle has been made, so this count already includes it.
                // The checks below measure the change from here.
                const uint32_t count = owner.getRecord()->refCount;
                // The same operation, with the same arguments, on a record
                // held alone gives the same zone.
                dbm::dbmref_t alone(m.data(), n);
                // A copy of the generator, so the run on the unshared record draws the same
                // arguments as the run on the shared one. rng itself is advanced by the second
                // call only, which keeps the sequence going from one operation to the next.
                std::mt19937 same = rng;
                op.second(alone, same, n);
                op.second(other, rng, n);
                ASSERT_EQ(other.isEmpty(), alone.isEmpty());
                if (!other.isEmpty()) {
                    EXPECT_EQ(Matrix(other.getMatrix(), other.getMatrix() + n * n),
                              Matrix(alone.getMatrix(), alone.getMatrix() + n * n));
                }
                ASSERT_FALSE(owner.isEmpty());
                EXPECT_EQ(Matrix(owner.getMatrix(), owner.getMatrix() + n * n), m);
                // If the operation gave the second handle a record of its own, or left it empty,
                // the owner has lost exactly one sharer. If it changed nothing, both may still
                // share the record and the count must be as before. A wrong count here would mean
                // a leak or a record released too early.
                if (other.isEmpty() || other.getWord() != owner.getWord()) {
                    EXPECT_EQ(owner.getRecord()->refCount, count - 1);
                } else {
                    EXPECT_EQ(owner.getRecord()->refCount, count);
                }
                if (!other.isEmpty()) {
                    EXPECT_TRUE(oracle::isValidClosed(other.getMatrix(), n))
                        << oracle::text(Matrix(other.getMatrix(), other.getMatrix() + n * n), n);
                }
            }
        }
    }

    // Valuations: a point is found in every zone, also with some clocks
    // fixed to the values of a point inside; the delay to enter is one that
    // enters.
    TEST(ZoneCrossCheck, ValuationsLieInTheZone)
    {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 2 + seed % 6;
            SCOPED_TRACE(trace("valuation", seed, n));
            const Matrix m = oracle::randomZone(rng, n, kMaxc);
            SCOPED_TRACE(oracle::text(m, n));
            const dbm::dbmref_t z(m.data(), n);
            dbm::valuation_t v(n);
            ASSERT_NO_THROW(z.getValuation(v));
            ASSERT_TRUE(z.containsValuation(v));
            // The dimension is at most 2 + 5 = 7, so eight flags are enough; raising the range of
            // n above 8 needs a larger array.
            bool flags[8];
            for (uint32_t k = 0; k < n; ++k) {
                // The reference clock is not marked as fixed; the other clocks are marked at
                // random, from none of them to all.
                flags[k] = k > 0 && rng() % 2;
            }
            // The fixed clocks take their values from v, which lies in the zone. An extension thus
            // exists, namely v itself, and the call has no reason to fail.
            dbm::valuation_t w = v;
            EXPECT_TRUE(z.computePoint(w, flags)) << "extending a partial point";
            // A point below the zone, delayed by the answer, lies in it.
            std::vector<double> p(n, 0.0);
            for (uint32_t k = 1; k < n; ++k) {
                // Moves the point back in time by 1.5 but stops at zero, and that can change the
                // differences between clocks. From the values 1 and 4 it gives 0 and 2.5, so the
                // difference shrinks from 3 to 2.5 and the zone may no longer be reachable. This
                // is why a negative answer is accepted and only a positive one is checked.
                p[k] = std::max(0.0, v[k] - 1.5);
            }
            const std::vector<double> before = p;
            double delay = -1;
            const bool enters = z.delayToEnter(p.data(), n, delay);
            // The call gets a pointer to the coordinates and must not move the point while it
            // searches for the delay.
            EXPECT_EQ(p, before);
            if (enters) {
                std::vector<double> q = p;
                for (uint32_t k = 1; k < n; ++k) {
                    q[k] += delay;
                }
                EXPECT_TRUE(z.containsPoint(q.data(), n)) << "delay " << delay;
            }
        }
    }

    // =======================================================================
    // Leaks: repeating an operation on the same inputs reaches a steady
    // state in which no record, node or matrix is taken from the heap any
    // more, so every one an operation takes goes back to its pool.

    TEST(ZoneCrossCheck, OperationsGiveBackWhatTheyTake)
    {
        using Op = std::function<void(const dbm::fed_t&, const dbm::fed_t&)>;
        // One constant per index for dimension 4, the dimension used throughout this test. The
        // "clocks" entry captures both arrays by reference and names clocks up to 3, so the
        // dimension cannot be lowered without changing it.
        const int32_t maxBounds[4] = {0, 3, 2, 4};
        const constraint_t diffs[1] = {{1, 2, le(0)}};
        const std::vector<std::pair<const char*, Op>> ops = {
            {"subtract", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 dbm::fed_t x = a;
                 x.subtract(b);
             }},
            {"unionWith", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 dbm::fed_t x = a;
                 x.unionWith(b);
             }},
            {"unionFrom", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 dbm::fed_t x = a, y = b;
                 x.unionFrom(y);
             }},
            {"intersectionWith", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 dbm::fed_t x = a;
                 x.intersectionWith(b);
             }},
            {"relations", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 (void)a.isSubsetOf(b);
                 (void)a.exactRelation(b);
                 (void)a.relation(b);
                 (void)a.hash(1);
             }},
            {"predt", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 dbm::fed_t x = a;
                 x.predt(b);
                 (void)a.isIncludedInPredt(a, b);
             }},
            {"reductions", [](const dbm::fed_t& a, const dbm::fed_t& b) {
                 dbm::fed_t x = a;
                 // unionFrom empties its argument, so it gets a temporary copy of b. The
                 // dereferenced pointer supplies the object it can modify, and the copy lives
                 // until the call has returned.
                 x.unionFrom(*std::make_unique<dbm::fed_t>(b));
                 x.partitionReduce();
                 x.reduceThroughHull();
                 x.regroupReduce();
                 x.makeUnique();
                 dbm::fed_t::removeCovered(x.record());
                 x.convexHull();
             }},
            {"clocks", [&](const dbm::fed_t& a, const dbm::fed_t&) {
                 dbm::fed_t x = a;
                 x.delay();
                 x.constrainOne(1, 0, le(4));
                 x.resetClock(2, 1);
                 x.freeClock(1);
                 x.reverseDelay();
                 x.extrapolateMaxBounds(maxBounds);
                 x.extrapolateMaxBoundsWithDifferences(diffs, diffs + 1, maxBounds);
                 x.constrainToValue(3, 9);
             }},
        };
        // A fixed seed, so the inputs are the same in each run and in each round: the operations
        // then need the same number of records and nodes every time.
        std::mt19937 rng(11);
        const dbm::fed_t a = makeFed(oracle::randomShape(rng, 4, kMaxc, 4));
        Shape sb;
        sb.dim = 4;
        for (int k = 0; k < 3; ++k) {
            // Takes the matrices of a in turn and derives each zone of b from one of them, so that
            // the two federations overlap and subtraction, intersection and predecessors have real
            // pieces to allocate and release.
            sb.ms.push_back(oracle::nearZone(rng, shapeOf(a).ms[k % a.size()], 4, kMaxc));
        }
        const dbm::fed_t b = makeFed(sb);
        ASSERT_FALSE(a.isEmpty());
        for (const auto& op : ops) {
            SCOPED_TRACE(op.first);
            // The first rounds may take blocks from the heap to fill the pools. The counters are
            // read only after that, separately for each operation, since each may need more than
            // the ones before it.
            for (int warm = 0; warm < 3; ++warm) {
                op.second(a, b);
            }
            const uint64_t heap = dbm_heap_allocation_count();
            const uint32_t records = dbm::fedRecordBlocks(), nodes = dbm::fedNodeBlocks();
            // A leaked item is at first replaced from the stock in the pool, and the counters do
            // not move. The rounds have to be many enough to use up that stock, so that even one
            // item lost per round ends in a new block. Lowering the number weakens the test.
            for (int round = 0; round < 2500; ++round) {
                op.second(a, b);
            }
            EXPECT_EQ(dbm_heap_allocation_count(), heap) << "matrix records";
            EXPECT_EQ(dbm::fedRecordBlocks(), records) << "federation records";
            EXPECT_EQ(dbm::fedNodeBlocks(), nodes) << "federation nodes";
        }
    }

    // =======================================================================
    // Edges: the dimension 1 zone, empty federations, strict against
    // non-strict bounds at one value, and bounds far from zero.

    TEST(ZoneCrossCheck, StrictAndNonStrictAtOneValue)
    {
        // One clock: [lo, hi] with each end strict or not, against a second
        // interval meeting it at the value 3.
        const struct
        {
            // The lower bound of b is stored on -x, so le(-3) reads x >= 3 and lt(-3) reads x > 3.
            encbound_t aUpper, bLower;  // a: 0 <= x ? 3, b: 3 ? x <= 6
            bool meet;
        } cases[] = {
            {le(3), le(-3), true},   // x <= 3 and x >= 3 share x = 3
            {lt(3), le(-3), false},  // x < 3 and x >= 3
            {le(3), lt(-3), false},  // x <= 3 and x > 3
            {lt(3), lt(-3), false},  // x < 3 and x > 3: the point 3 is in neither
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.aUpper) + " " + std::to_string(c.bLower));
            // Entries in the order [0][0], [0][1], [1][0], [1][1]: the second is the lower bound
            // and the third the upper bound of the clock. Both matrices are closed as written.
            const Matrix a{le(0), le(0), c.aUpper, le(0)};
            const Matrix b{le(0), c.bLower, le(6), le(0)};
            EXPECT_EQ(dbm_intersects(a.data(), b.data(), 2), c.meet);
            Matrix both = a;
            EXPECT_EQ(dbm_intersect(both.data(), b.data(), 2), c.meet);
            dbm::fed_t f = makeFed(single(a, 2));
            f.unionWithMatrix(b.data());
            // mergeReduce writes into the record it is given, so the federation first has to own
            // that record alone.
            f.makeUnique();
            dbm::fed_t::mergeReduce(f.record(), 2, 0);
            // Merged into [0, 6] exactly when no point is missing.
            const bool gap = c.aUpper == lt(3) && c.bLower == lt(-3);
            // Two intervals become one if at least one of them includes 3: x <= 3 with x > 3
            // leaves nothing out. For x < 3 with x > 3 a merge would add the point 3, so two
            // matrices have to remain.
            EXPECT_EQ(f.size(), gap ? 2u : 1u);
            const dbm::fed_t whole = makeFed(single(Matrix{le(0), le(0), le(6), le(0)}, 2));
            EXPECT_EQ(whole.isSubsetOf(f), !gap);
            EXPECT_TRUE(f.isSubsetOf(whole));
            dbm::fed_t rest = whole;
            // In the gap case the remainder is the single point x = 3, which a subtraction that
            // mishandles strictness would lose.
            rest.subtract(f);
            EXPECT_EQ(rest.isEmpty(), !gap);
            // The first coordinate belongs to the reference clock and is 0; the second is the
            // value of x.
            const double three[2] = {0.0, 3.0};
            EXPECT_EQ(f.containsPoint(three, 2), !gap);
        }
    }

    // In dimension 1 there is only the reference clock, so a federation is either empty or the
    // single point. The operations have nothing to change there, but their loops over clocks must
    // still end correctly and the set relations must still hold.
    TEST(ZoneCrossCheck, DimensionOneAndEmptyFederations)
    {
        const Matrix unit{le(0)};
        dbm::fed_t one = makeFed(single(unit, 1));
        const dbm::fed_t none(1);
        EXPECT_TRUE(none.isSubsetOf(one));
        EXPECT_FALSE(one.isSubsetOf(none));
        EXPECT_EQ(one.exactRelation(none), DBM_SUPERSET);
        EXPECT_EQ(none.relation(one), DBM_SUBSET);
        dbm::fed_t d = one;
        d.subtract(one);
        EXPECT_TRUE(d.isEmpty());
        dbm::fed_t e = one;
        // Time has no clock to move, so both delays have to leave the one matrix in place.
        e.delay();
        e.reverseDelay();
        EXPECT_EQ(e.size(), 1u);
        dbm::fed_t u = one;
        u.unionWith(one);
        EXPECT_EQ(u.size(), 1u);
        dbm::fed_t p = one;
        p.predt(none);
        EXPECT_EQ(p.size(), 1u);
        // An empty federation adds nothing to the hash, so the start value comes back unchanged.
        EXPECT_EQ(none.hash(7), 7u);

        // Empty federations of higher dimensions keep their dimension.
        for (uint32_t n = 2; n <= 5; ++n) {
            SCOPED_TRACE(n);
            dbm::fed_t empty(n);
            const dbm::fed_t full = makeFed(single(oracle::unconstrained(n), n));
            EXPECT_TRUE(empty.isSubsetOf(full));
            EXPECT_EQ(full.exactRelation(empty), DBM_SUPERSET);
            EXPECT_FALSE(empty.intersects(full));
            empty.delay();
            // Both sides are empty here. The union must not produce a matrix, and the dimension
            // has to survive although no matrix is left to take it from.
            empty.unionWith(dbm::fed_t(n));
            EXPECT_TRUE(empty.isEmpty());
            EXPECT_EQ(empty.getDimension(), n);
            dbm::fed_t all = full;
            all.subtract(full);
            EXPECT_TRUE(all.isEmpty());
            EXPECT_EQ(all.getDimension(), n);
            dbm::fed_t g = full;
            // Good and bad set are the same: each point is already bad before any time passes, so
            // no predecessor that avoids the bad set is left.
            g.predt(full);
            EXPECT_TRUE(g.isEmpty());
        }
    }

    // Bounds near the largest finite value: closed matrices whose every entry
    // is in range stay closed and non-empty, even where the closure adds two
    // entries whose sum lies beyond the largest finite value.
    TEST(ZoneCrossCheck, LargeBoundsCloseWithoutOverflow)
    {
        // x1 <= 10, x2 <= B, x1 - x2 <= 10, x2 - x1 <= B: closed, and
        // [2][1] + [1][0] = B + 10 is beyond every finite bound.
        const int32_t big = DBM_INF - 4;
        const Matrix closed{le(0), le(0), le(0), le(10), le(0), le(10), le(big), le(big), le(0)};
        ASSERT_TRUE(oracle::isValidClosed(closed.data(), 3));
        Matrix m = closed;
        EXPECT_TRUE(dbm_closure(m.data(), 3));
        EXPECT_EQ(m, closed);
        EXPECT_TRUE(dbm_is_closed(closed.data(), 3));
        m = closed;
        ASSERT_TRUE(dbm_constrain(m.data(), 3, 0, 2, le(-5)));  // x2 >= 5
        Matrix want = closed;
        // Row 0, column 2 is the lower bound of x2. The closure then tightens x1 - x2 as well: x1
        // <= 10 and x2 >= 5 give 10 - 5 = 5 in place of 10, while the entries with the large bound
        // keep their values.
        want[2] = le(-5);
        ASSERT_TRUE(oracle::close(want, 3));
        EXPECT_EQ(m, want);
        // The minimal graph keeps x2 <= B (the path through x1 is no shorter),
        // so the stored zone reads back the same.
        for (const bool minimal : {false, true}) {
            uint32_t words = 0;
            uint32_t* block = dbm_write_encoded(closed.data(), 3, minimal, false, &words,
                                                &allocWords, nullptr, 0);
            Matrix back(9);
            dbm_read_encoded(back.data(), block);
            EXPECT_EQ(back, closed) << "minimal " << minimal;
            EXPECT_TRUE(dbm_equals_encoded(closed.data(), 3, block));
            delete[] block;
        }

        for (uint32_t seed = 1; seed <= 200; ++seed) {
            std::mt19937 rng(seed);
            const uint32_t n = 2 + seed % 4;
            SCOPED_TRACE(trace("large bounds", seed, n));
            Matrix z = oracle::unconstrained(n);
            for (uint32_t i = 1; i < n; ++i) {
                for (uint32_t j = 0; j < n; ++j) {
                    // Half of these entries get a bound just below the largest finite value, about
                    // a sixth get a small one and the others stay as they are. Paths in the
                    // closure thus add large to large, large to small and finite to infinite. Row
                    // 0 is not touched, so the lower bounds are still those of the unconstrained
                    // zone.
                    if (i != j && rng() % 2) {
                        z[i * n + j] = oracle::randomBound(rng, DBM_INF - 2000, DBM_INF - 1);
                    } else if (i != j && rng() % 3 == 0) {
                        z[i * n + j] = oracle::randomBound(rng, 0, 20);
                    }
                }
            }
            // The reference closure answers false when the bounds contradict each other. Such a
            // matrix is no zone, and the routines below require one.
            if (!oracle::close(z, n)) {
                continue;
            }
            Matrix got = z;
            ASSERT_TRUE(dbm_closure(got.data(), n)) << oracle::text(z, n);
            EXPECT_EQ(got, z);
            EXPECT_TRUE(dbm_is_closed(z.data(), n));
            for (const bool minimal : {false, true}) {
                uint32_t words = 0;
                // Asks for 16-bit constants although bounds close to DBM_INF are present; whatever
                // form the writer picks, the values have to read back unchanged.
                uint32_t* block = dbm_write_encoded(z.data(), n, minimal, true, &words,
                                                    &allocWords, nullptr, 0);
                Matrix back(size_t{n} * n);
                dbm_read_encoded(back.data(), block);
                EXPECT_EQ(back, z) << "minimal " << minimal << " " << oracle::text(z, n);
                Matrix scratch(size_t{n} * n);
                EXPECT_EQ(dbm_relation_with_encoded(z.data(), n, block, scratch.data()), DBM_EQUAL);
                delete[] block;
            }
            // A tightening and the incremental closures.
            const uint32_t i = 1 + rng() % (n - 1);
            const encbound_t bound = oracle::randomBound(rng, -20, 20);
            Matrix want = z;
            // Entry i of row 0 is the lower bound of clock i, so a bound of -7 means x_i >= 7. The
            // smaller encoding is the tighter bound, and taking the minimum means that a looser
            // bound changes nothing, as constraining is expected to behave.
            want[i] = std::min(want[i], bound);
            const bool nonEmpty = oracle::close(want, n);
            got = z;
            // The answer is compared in each case, the matrix only when the zone is non-empty,
            // since the content left behind by a failed constraint is not specified here.
            ASSERT_EQ(dbm_constrain(got.data(), n, 0, i, bound), nonEmpty) << oracle::text(z, n);
            if (nonEmpty) {
                EXPECT_EQ(got, want) << oracle::text(z, n);
            }
            const dbm::fed_t f = makeFed(single(z, n));
            dbm::fed_t g = f;
            // Both steps can only add points, so f has to stay included after each of them. A
            // bound near the limit that overflowed during a delay would break the inclusion.
            g.delay();
            EXPECT_TRUE(f.isSubsetOf(g));
            g.reverseDelay();
            EXPECT_TRUE(f.isSubsetOf(g));
        }
    }
}  // namespace
