#ifndef MODEL_CLOCK_EXPRESSION_H
#define MODEL_CLOCK_EXPRESSION_H

#include "model/expression.h"
#include "model/registries.h"
#include "zones/fed.h"

#include <cstdint>
#include <set>
#include <vector>

/**
 * One clock difference constraint x[i] - x[j] < bound (strict) or <= bound.
 * The indices and the bound are trivial expressions, since clock arrays may
 * be indexed by variables; the index sets and the bound range are what the
 * value-range analysis found they can take (read by the extrapolation
 * bounds). Copying shares the expressions.
 */
struct Constraint
{
    Constraint(const ExpressionPtr& i, const ExpressionPtr& j, const ExpressionPtr& bound, int32_t strict,
               const std::set<int32_t>& possibleI, const std::set<int32_t>& possibleJ, int32_t boundLow,
               int32_t boundHigh);

    /**
     * x[j] - x[i] with the bound -1 * bound and strictness flipped: the
     * constraint that holds exactly where this one fails. The range is
     * negated in 64 bits and saturated to 32.
     */
    Constraint negate() const;

    ExpressionPtr i;
    ExpressionPtr j;
    ExpressionPtr bound;
    int32_t strict;
    std::set<int32_t> possibleI;
    std::set<int32_t> possibleJ;
    int32_t boundLow;
    int32_t boundHigh;
};

/** Bounds a clock constraint may have: |value| at most this, so that its encoding does not wrap. */
constexpr int32_t CLOCK_BOUND_LIMIT = 1073741822;

/** The message of a clock-constraint bound beyond CLOCK_BOUND_LIMIT. */
extern const char* const OUT_OF_RANGE_CLOCK_CONSTRAINT;

/**
 * A conjunction of clock constraints, never empty. Evaluating it narrows the
 * zone by all constraints in one tighten call. An index not below the
 * number of registered clocks raises Bug and a bound beyond
 * CLOCK_BOUND_LIMIT raises CannotEvaluateExpression; both before the zone
 * is touched.
 */
class ClockExpr : public Expression
{
public:
    explicit ClockExpr(const Constraint& constraint);

    void accept(ExpressionVisitor& visitor) override;
    /** A left-nested disjunction of the single negated constraints. */
    ExpressionPtr negate() override;
    int32_t evaluate(PublicState* state) final;
    void normalise(NormalForm& out) override;

    /**
     * When every index and bound is a constant (getShortcut() is
     * Shortcut::encodedConstraints): the constraints evaluate hands to the
     * state's tighten, after the same check (Bug when a clock index is not
     * below the number of registered clocks).
     */
    /** Shortcut::encodedConstraints and every index below the number of registered clocks: evaluate raises nothing. */
    bool encodedInRange() const
    {
        return getShortcut() == Shortcut::encodedConstraints && highestIndex < clockRegistry().size();
    }

    const std::vector<constraint_t>& checkedEncoded() const
    {
        if (highestIndex >= clockRegistry().size())
        {
            throwIndexOutOfRange();
        }
        return encoded;
    }

    /** What evaluate does on a symbolic state with that zone, for such a conjunction: true when it stays non-empty. */
    bool applyEncoded(dbm::fed_t& zone) const
    {
        const std::vector<constraint_t>& all = checkedEncoded();
        return zone.constrain(all.data(), uint32_t(all.size()));
    }

    /**
     * Applies the constraints, evaluated on state, to zone instead of the
     * state's zone; a constraint whose first index is 0 counts as non-strict.
     * True when the zone stays non-empty.
     */
    bool evaluateOn(PublicState* state, dbm::fed_t& zone);

    const std::vector<Constraint>& getConstraints() const { return constraints; }

    /** The conjunction of left's constraints followed by right's. */
    friend ExpressionPtr makeAnd(const ExpressionPtr& left, const ExpressionPtr& right);

private:
    ClockExpr(const ClockExpr& left, const ClockExpr& right);

    /** Evaluates every constraint into out (constraints.size() entries), checking indices and bounds. */
    void encode(PublicState* state, constraint_t* out, bool relaxLowerBounds) const;
    /** Fills `encoded` when every index and bound is a constant, and sets the shortcut then. */
    void precompute();
    /** Bug "Clock index out of range". */
    [[noreturn]] static void throwIndexOutOfRange();

    std::vector<Constraint> constraints;
    // The encoded constraints when all parts are constants, else empty;
    // `highestIndex` is the largest clock index among them.
    std::vector<constraint_t> encoded;
    uint32_t highestIndex = 0;
};

/** Conjunction; both sides are evaluated in turn, right only when left holds. */
class AndExpr : public Expression
{
public:
    AndExpr(const ExpressionPtr& left, const ExpressionPtr& right);

    void accept(ExpressionVisitor& visitor) override;
    ExpressionPtr negate() override;
    int32_t evaluate(PublicState* state) override;
    /** The cross product of both sides' normal forms, left's conjuncts first. */
    void normalise(NormalForm& out) override;

    const ExpressionPtr left;
    const ExpressionPtr right;
};

/**
 * Disjunction. With a trivial side that side decides first; with clocks on
 * both sides the zone becomes the union of both narrowed zones, computed on
 * the symbolic state behind the given state (Bug when there is none).
 */
class OrExpr : public Expression
{
public:
    OrExpr(const ExpressionPtr& left, const ExpressionPtr& right);

    void accept(ExpressionVisitor& visitor) override;
    ExpressionPtr negate() override;
    int32_t evaluate(PublicState* state) override;
    /** Left's normal form followed by right's. */
    void normalise(NormalForm& out) override;

    const ExpressionPtr left;
    const ExpressionPtr right;

private:
    int32_t evaluateBothClocks(PublicState* state);
};

/**
 * The conjunction of two expressions: one merged ClockExpr when both are
 * exactly ClockExpr (the operands are not changed), else an AndExpr.
 */
ExpressionPtr makeAnd(const ExpressionPtr& left, const ExpressionPtr& right);

#endif
