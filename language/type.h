// Types of the model language: counted, immutable trees of type nodes.
#ifndef LANGUAGE_TYPE_H
#define LANGUAGE_TYPE_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "language/common.h"
#include "language/position.h"

namespace VOSK
{
    class expression_t;
    class symbol_t;
    class frame_t;

    /** Counted handle to a type node: a kind, a position, an expression
     * (only in the bound holders of a RANGE) and labelled sub-types. An
     * empty handle is a valid type that reads as UNKNOWN. Nodes are not
     * changed once a maker has filled them. */
    class type_t
    {
    public:
        type_t();
        type_t(const type_t& other);
        type_t& operator=(const type_t& other);
        ~type_t();

        /** A node of the kind without sub-types. */
        static type_t createPrimitive(Constants::kind_t kind, position_t position = position_t());

        /** A node of the kind whose only sub-type is this type. */
        type_t createPrefix(Constants::kind_t kind, position_t position = position_t()) const;

        /** LABEL over the type, labelled with the type name. */
        static type_t createLabel(type_t type, const std::string& name, position_t position = position_t());

        /** TYPEDEF over the type, labelled with the declared name. */
        static type_t createTypeDef(const std::string& name, type_t type, position_t position = position_t());

        /** ARRAY {element, size}. */
        static type_t createArray(type_t element, type_t size, position_t position = position_t());

        /** RECORD; field i is types[i] labelled names[i]. The vectors have
         * equal length. */
        static type_t createRecord(const std::vector<type_t>& types, const std::vector<std::string>& names,
                                   position_t position = position_t());

        /** FUNCTION {result, parameters}, each parameter labelled by name. */
        static type_t createFunction(type_t result, const std::vector<type_t>& parameters,
                                     const std::vector<std::string>& names, position_t position = position_t());

        /** PROCESS / INSTANCE with one sub-type per symbol of the scope:
         * the symbol's type labelled with its name. */
        static type_t createProcess(frame_t frame, position_t position = position_t());
        static type_t createInstance(frame_t frame, position_t position = position_t());

        /** PROCESS_SET with the sub-types and labels of the type. */
        static type_t createProcessSet(type_t type, position_t position = position_t());

        /** RANGE {base, UNKNOWN holding lower, UNKNOWN holding upper}; all
         * three nodes get the position. */
        static type_t createRange(type_t base, expression_t lower, expression_t upper,
                                  position_t position = position_t());

        /** True when the handle holds no node. */
        bool empty() const { return data == nullptr; }

        /** The kind; UNKNOWN for an empty handle. */
        Constants::kind_t getKind() const;

        /** True for an empty handle or a node of kind UNKNOWN. */
        bool isUnknown() const;

        /** The node's span; the default span for an empty handle. */
        position_t getPosition() const;

        /** The node's expression (empty except in range bound holders, and
         * for an empty handle). */
        expression_t getExpression() const;

        /** Number of sub-types. Like every accessor that addresses the
         * node, it throws std::logic_error on an empty handle. */
        uint32_t size() const;

        /** Sub-type i; throws std::logic_error unless i < size(). */
        type_t operator[](uint32_t i) const;

        /** Label of sub-type i; throws std::logic_error unless i < size(). */
        const std::string& getLabel(uint32_t i) const;

        /** True unless the kind is a structural type kind, so true for the
         * prefixes CONSTANT, URGENT, COMMITTED, BROADCAST and META. */
        bool isPrefix() const;

        /** True when the kind is k, looking through prefixes, ranges,
         * references and labels (always via sub-type 0). */
        bool is(Constants::kind_t k) const;

        bool isIntegral() const;    ///< INT or BOOL
        bool isInvariant() const;   ///< INVARIANT or integral
        bool isGuard() const;       ///< GUARD or invariant
        bool isConstraint() const;  ///< CONSTRAINT or guard
        bool isFormula() const;     ///< FORMULA or constraint

        /** The type with prefixes, ranges, labels and references removed. */
        type_t strip() const;

        /** The stripped element type of a (nested) array; strip() for a
         * non-array. */
        type_t stripArray() const;

        /** The bounds (lower, upper) of the range the type is built on.
         * Throws std::logic_error when the chain of first sub-types holds
         * no RANGE. */
        std::pair<expression_t, expression_t> getRange() const;

        /** Members of a record or process, looking through prefixes,
         * labels and references. getRecordField re-applies the prefixes
         * passed on the way down, so the fields of a constant record are
         * constant. */
        uint32_t getRecordSize() const;
        const std::string& getRecordLabel(uint32_t i) const;
        type_t getRecordField(uint32_t i) const;

        /** Size (index) type and element type of an array, looking through
         * prefixes, labels and references; the element keeps the prefixes. */
        type_t getArraySize() const;
        type_t getArrayElement() const;

        /** Index of the member of strip() labelled name, -1 if none. */
        int32_t findIndexOf(const std::string& name) const;

        /** A copy with the symbol replaced by the value in every bound
         * expression. */
        type_t subst(symbol_t symbol, expression_t value) const;

        /** A copy in which LABEL nodes named from are named to. */
        type_t rename(const std::string& from, const std::string& to) const;

        bool operator==(const type_t& other) const { return data == other.data; }
        bool operator!=(const type_t& other) const { return data != other.data; }
        bool operator<(const type_t& other) const;

        /** The printed form, "unknown" for an empty handle. */
        std::string toString() const;

    private:
        struct type_data;
        type_data* data;

        explicit type_t(Constants::kind_t kind, position_t position, uint32_t size);
        type_t& child(uint32_t i);
        void setLabel(uint32_t i, const std::string& label);
        type_data& node() const;
        static type_t fromScope(Constants::kind_t kind, frame_t frame, position_t position);
    };

    std::ostream& operator<<(std::ostream& out, const type_t& type);
}

#include "language/symbols.h"
#include "language/expression.h"

#endif
