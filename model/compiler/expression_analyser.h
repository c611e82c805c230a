// Value ranges, possible cells and read and written positions of model
// expressions, found from declarations and operators without running them.
#ifndef MODEL_COMPILER_EXPRESSION_ANALYSER_H
#define MODEL_COMPILER_EXPRESSION_ANALYSER_H

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/object.h"
#include "language/common.h"
#include "language/expression.h"
#include "language/symbols.h"
#include "language/type.h"

class Compiler;
class Symbol;

/** A type or expression whose values have no range. */
class UndefinedRangeException : public std::logic_error
{
public:
    explicit UndefinedRangeException(const std::string& message) : std::logic_error(message) {}
};

/**
 * Answers, for one compilation, which values an expression can take, which
 * variable-table cells an assignable expression can designate, and which
 * positions an expression reads and surely writes. Ranges over-approximate
 * what the interpreter computes: a bound that cannot be computed exactly in
 * 32 bits widens to the whole 32-bit range, since the interpreter wraps.
 *
 * Names are looked up in the layout tree from `scope`; compile-time
 * evaluations go through the compiler and leave no trace.
 */
class ExpressionAnalyser : public base::Object
{
public:
    /** A layout node and the table position of its first entry. */
    typedef std::pair<Symbol*, int32_t> cell_t;

    explicit ExpressionAnalyser(Compiler* compiler) : compiler(compiler) {}

    void setScope(Symbol* s) { scope = s; }
    Symbol* getScope() const { return scope; }

    /** The values a declaration of the type can hold; an int without range
     * holds every 32-bit value. UndefinedRangeException for clocks,
     * channels, scalars, records and the like. */
    VOSK::range_t getRange(const VOSK::type_t& type);
    /** The values the expression can yield. */
    VOSK::range_t getRange(const VOSK::expression_t& e);
    /** The values the variable or constant the expression designates can
     * hold, from its declaration. */
    VOSK::range_t getDeclaredRange(const VOSK::expression_t& e);
    VOSK::range_t rangeOfBinary(const VOSK::expression_t& left, VOSK::Constants::kind_t kind,
                                const VOSK::expression_t& right);

    /** Adds the cells the expression, used as an assignable place, may
     * designate. */
    void collectPossibleIndex(const VOSK::expression_t& e, std::set<cell_t>& cells);
    /** Adds the positions the expression may read. */
    void collectReadPositions(const VOSK::expression_t& e, std::set<int32_t>& positions);
    /** Adds the positions the expression writes on every run through it. */
    void collectWritePositions(const VOSK::expression_t& e, std::set<int32_t>& positions);
    /** The only cell the expression can designate; (none, 0) when it has
     * none or several. */
    cell_t uniqueCell(const VOSK::expression_t& e);
    /** Every position the cells cover. */
    static void expandCells(const std::set<cell_t>& cells, std::set<int32_t>& positions);

    /** The range of the truth value of an integer ranging over r. */
    static VOSK::range_t truthRange(const VOSK::range_t& r);

private:
    Symbol* findNode(const VOSK::expression_t& e);
    void addReferenceCells(Symbol* n, std::set<cell_t>& cells);

    Symbol* scope = nullptr;
    Compiler* compiler;
};

#endif
