/*
 * Builds and inspects trees of type nodes that handles share through a count. A maker allocates a
 * node with a fixed number of sub-type slots, fills them through child() and setLabel(), and hands
 * the node out; queries then only read it. Kind tests and strip() walk down sub-type 0 through
 * wrapper nodes, while record and array access makes a similar walk that stops at ranges. subst()
 * and rename() build new trees and leave the source intact, because its nodes may be reachable
 * from other handles.
 */
#include "language/type.h"

#include <cassert>
#include <functional>
#include <stdexcept>

#include "language/counted_node.h"

namespace VOSK
{
    using namespace Constants;

    struct type_t::type_data
    {
        // One slot of a node. The type is held by handle, so a parent keeps its sub-types alive
        // and one subtree can hang under several parents.
        struct child_t
        {
            std::string label;
            type_t type;
        };

        // Starts at 1 for the handle that constructs the node; copying, assigning and destroying
        // handles goes through the counted helpers.
        int count;
        kind_t kind;
        position_t position;
        expression_t expr;
        std::vector<child_t> children;  // fixed at creation
    };

    type_t::type_t() : data(nullptr) {}

    // Every slot starts with an empty handle and an empty label, so a slot that a maker leaves
    // unfilled reads as UNKNOWN.
    type_t::type_t(kind_t kind, position_t position, uint32_t size)
        : data(new type_data{1, kind, position, expression_t(), std::vector<type_data::child_t>(size)})
    {
    }

    type_t::type_t(const type_t& other) : data(counted::retain(other.data)) {}

    type_t& type_t::operator=(const type_t& other)
    {
        counted::assign(data, other.data);
        return *this;
    }

    type_t::~type_t()
    {
        counted::release(data);
    }

    // Common gate for code that needs a real node: an empty handle ends in an exception here
    // instead of a null dereference. It is const yet returns a mutable node, so constness of the
    // handle does not protect the tree.
    type_t::type_data& type_t::node() const
    {
        if (data == nullptr)
        {
            throw std::logic_error("Sub-type of an unknown type");
        }
        return *data;
    }

    // Writable access for filling a fresh node. The index is not checked, so callers stay below
    // the size they allocated. Writing through it once the node is shared would change every type
    // that contains the node.
    type_t& type_t::child(uint32_t i)
    {
        return node().children[i].type;
    }

    void type_t::setLabel(uint32_t i, const std::string& label)
    {
        node().children[i].label = label;
    }

    // ---- makers ----

    type_t type_t::createPrimitive(kind_t kind, position_t position)
    {
        return type_t(kind, position, 0);
    }

    // The new node refers to this type's node as it is; the tree below is not copied.
    type_t type_t::createPrefix(kind_t kind, position_t position) const
    {
        type_t t(kind, position, 1);
        t.child(0) = *this;
        return t;
    }

    type_t type_t::createLabel(type_t type, const std::string& name, position_t position)
    {
        type_t t(LABEL, position, 1);
        t.child(0) = type;
        t.setLabel(0, name);
        return t;
    }

    type_t type_t::createTypeDef(const std::string& name, type_t type, position_t position)
    {
        type_t t(TYPEDEF, position, 1);
        t.child(0) = type;
        t.setLabel(0, name);
        return t;
    }

    type_t type_t::createArray(type_t element, type_t size, position_t position)
    {
        type_t t(ARRAY, position, 2);
        t.child(0) = element;
        t.child(1) = size;
        return t;
    }

    type_t type_t::createRecord(const std::vector<type_t>& types, const std::vector<std::string>& names,
                                position_t position)
    {
        assert(types.size() == names.size());
        // The slot count comes from types. Where assertions are compiled out, missing names become
        // empty labels and surplus names are ignored.
        type_t t(RECORD, position, static_cast<uint32_t>(types.size()));
        for (uint32_t i = 0; i < types.size(); ++i)
        {
            t.child(i) = types[i];
            t.setLabel(i, i < names.size() ? names[i] : std::string());
        }
        return t;
    }

    type_t type_t::createFunction(type_t result, const std::vector<type_t>& parameters,
                                  const std::vector<std::string>& names, position_t position)
    {
        assert(parameters.size() == names.size());
        // One slot more than there are parameters, because slot 0 holds the result. With two
        // parameters the node has three slots, and parameter i sits at i + 1. The result's label
        // stays empty.
        type_t t(FUNCTION, position, static_cast<uint32_t>(parameters.size() + 1));
        t.child(0) = result;
        for (uint32_t i = 0; i < parameters.size(); ++i)
        {
            t.child(i + 1) = parameters[i];
            t.setLabel(i + 1, i < names.size() ? names[i] : std::string());
        }
        return t;
    }

    // Takes a snapshot: the slot count is fixed from the frame here, so symbols added to the frame
    // later do not appear in the type.
    type_t type_t::fromScope(kind_t kind, frame_t frame, position_t position)
    {
        type_t t(kind, position, frame.getSize());
        for (uint32_t i = 0; i < frame.getSize(); ++i)
        {
            symbol_t s = frame[static_cast<int32_t>(i)];
            t.child(i) = s.getType();
            t.setLabel(i, s.getName());
        }
        return t;
    }

    type_t type_t::createProcess(frame_t frame, position_t position)
    {
        return fromScope(PROCESS, frame, position);
    }

    type_t type_t::createInstance(frame_t frame, position_t position)
    {
        return fromScope(INSTANCE, frame, position);
    }

    type_t type_t::createProcessSet(type_t type, position_t position)
    {
        // size() throws on an empty handle, so that case is caught first and gives a set without
        // sub-types.
        uint32_t n = type.data ? type.size() : 0;
        type_t t(PROCESS_SET, position, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            t.child(i) = type[i];
            t.setLabel(i, type.getLabel(i));
        }
        return t;
    }

    type_t type_t::createRange(type_t base, expression_t lower, expression_t upper, position_t position)
    {
        type_t t(RANGE, position, 3);
        // The bounds need real nodes of kind UNKNOWN, since an empty handle has nowhere to store
        // an expression. getRange() reads them back from slots 1 and 2.
        type_t lo(UNKNOWN, position, 0);
        type_t hi(UNKNOWN, position, 0);
        lo.data->expr = lower;
        hi.data->expr = upper;
        t.child(0) = base;
        t.child(1) = lo;
        t.child(2) = hi;
        return t;
    }

    // ---- queries ----

    kind_t type_t::getKind() const
    {
        return data ? data->kind : UNKNOWN;
    }

    bool type_t::isUnknown() const
    {
        return data == nullptr || data->kind == UNKNOWN;
    }

    // An empty handle is a valid (unknown) type: it has no place in the
    // text and no expression.
    position_t type_t::getPosition() const
    {
        return data ? data->position : position_t();
    }

    expression_t type_t::getExpression() const
    {
        return data ? data->expr : expression_t();
    }

    uint32_t type_t::size() const
    {
        return static_cast<uint32_t>(node().children.size());
    }

    type_t type_t::operator[](uint32_t i) const
    {
        const type_data& d = node();
        if (i >= d.children.size())
        {
            throw std::logic_error("Sub-type index out of range");
        }
        return d.children[i].type;
    }

    const std::string& type_t::getLabel(uint32_t i) const
    {
        const type_data& d = node();
        if (i >= d.children.size())
        {
            throw std::logic_error("Sub-type index out of range");
        }
        return d.children[i].label;
    }

    namespace
    {
        bool isPrefixKind(kind_t kind)
        {
            // Relies on the numeric order of the kind_t values: everything from UNKNOWN to FORMULA
            // is treated as non-prefix. Reordering the enumeration changes the result.
            if (kind >= UNKNOWN && kind <= FORMULA) return false;
            switch (kind)
            {
            case RATE:
            case ARRAY:
            case RANGE:
            case LABEL:
            case RECORD:
            case REF:
            case TYPEDEF:
            case PROCESS:
            case PROCESS_SET:
            case INSTANCE:
            case FUNCTION:
                return false;
            // A kind not named above counts as a prefix, so a new structural kind has to be listed
            // here, or strip() and is() will look through it.
            default:
                return true;
            }
        }

        // Prefixes, ranges, references and labels wrap their sub-type 0.
        bool isWrapper(kind_t kind)
        {
            return isPrefixKind(kind) || kind == RANGE || kind == REF || kind == LABEL;
        }
    }

    bool type_t::isPrefix() const
    {
        return isPrefixKind(getKind());
    }

    bool type_t::is(kind_t k) const
    {
        // The kind is tested before stepping down, so each layer can match: for CONSTANT over
        // RANGE over INT, is() holds for all three. An ARRAY or RECORD ends the walk, so an array
        // of INT is not itself INT. An empty handle matches only UNKNOWN.
        for (const type_data* d = data;; d = d->children[0].type.data)
        {
            kind_t kind = d ? d->kind : UNKNOWN;
            if (kind == k) return true;
            // A wrapper made without its sub-type reads as ending there.
            if (d == nullptr || !isWrapper(kind) || d->children.empty()) return false;
        }
    }

    // These five tests form a widening chain, each accepting what the one before accepts. INT
    // passes all of them; a plain GUARD passes isGuard(), isConstraint() and isFormula() but not
    // isInvariant().
    bool type_t::isIntegral() const { return is(INT) || is(BOOL); }
    bool type_t::isInvariant() const { return is(INVARIANT) || isIntegral(); }
    bool type_t::isGuard() const { return is(GUARD) || isInvariant(); }
    bool type_t::isConstraint() const { return is(CONSTRAINT) || isGuard(); }
    bool type_t::isFormula() const { return is(FORMULA) || isConstraint(); }

    type_t type_t::strip() const
    {
        type_t t = *this;
        // The null test comes first because a sub-type may be an empty handle. A wrapper without
        // sub-types is returned as it is. TYPEDEF is not removed.
        while (t.data && (t.isPrefix() || t.data->kind == RANGE || t.data->kind == LABEL || t.data->kind == REF)
               && !t.data->children.empty())
        {
            t = t.data->children[0].type;
        }
        return t;
    }

    type_t type_t::stripArray() const
    {
        type_t t = strip();
        // Each element is stripped again, so wrappers between dimensions vanish too: an array of
        // CONSTANT arrays of a RANGE over INT ends at INT.
        while (t.getKind() == ARRAY)
        {
            t = t[0].strip();
        }
        return t;
    }

    std::pair<expression_t, expression_t> type_t::getRange() const
    {
        // Unlike is(), this steps through any kind that has a sub-type 0, so an array of ranged
        // integers yields the bounds of its element. The outermost RANGE wins when ranges are
        // nested.
        for (const type_data* d = data; d != nullptr; d = d->children[0].type.data)
        {
            if (d->kind == RANGE && d->children.size() == 3)
            {
                return std::make_pair(d->children[1].type.getExpression(), d->children[2].type.getExpression());
            }
            if (d->children.empty()) break;
        }
        throw std::logic_error("Type has no range");
    }

    namespace
    {
        // Record and array access look through prefixes, labels and
        // references, but not through ranges.
        bool isAccessWrapper(const type_t& t)
        {
            kind_t k = t.getKind();
            // The size test lets callers take t[0] without an exception; a wrapper without
            // sub-types is treated as the end of the walk.
            return !t.isUnknown() && (t.isPrefix() || k == LABEL || k == REF) && t.size() > 0;
        }

        type_t accessed(const type_t& type)
        {
            type_t t = type;
            while (isAccessWrapper(t)) t = t[0];
            return t;
        }

        // Takes sub-type i of the accessed node and wraps it again in
        // every prefix passed on the way down, innermost first.
        type_t accessWithPrefixes(const type_t& type, uint32_t i)
        {
            if (isAccessWrapper(type))
            {
                // For CONSTANT over LABEL over RECORD {INT} and i = 0, the recursion reaches INT,
                // the LABEL level passes it on unchanged and the CONSTANT level wraps it, giving
                // CONSTANT over INT. The wrapping nodes are new and carry the default position, so
                // two calls on the same constant record give results that differ under operator==.
                type_t inner = accessWithPrefixes(type[0], i);
                return type.isPrefix() ? inner.createPrefix(type.getKind()) : inner;
            }
            return type[i];
        }
    }

    uint32_t type_t::getRecordSize() const
    {
        return accessed(*this).size();
    }

    const std::string& type_t::getRecordLabel(uint32_t i) const
    {
        type_t t = accessed(*this);
        // The label lives in the node, which outlives the local handle
        // because this type still holds it.
        return t.getLabel(i);
    }

    type_t type_t::getRecordField(uint32_t i) const
    {
        return accessWithPrefixes(*this, i);
    }

    type_t type_t::getArraySize() const
    {
        // Slot 1 is the size type set by createArray(). Prefixes on the array are not re-applied
        // to it, unlike for the element.
        return accessed(*this)[1];
    }

    type_t type_t::getArrayElement() const
    {
        return accessWithPrefixes(*this, 0);
    }

    int32_t type_t::findIndexOf(const std::string& name) const
    {
        type_t t = strip();
        // Stripping can end at an empty handle, on which size() would throw; it simply has no
        // members. With duplicate labels the lowest index is returned.
        if (t.data == nullptr) return -1;
        for (uint32_t i = 0; i < t.size(); ++i)
        {
            if (t.getLabel(i) == name) return static_cast<int32_t>(i);
        }
        return -1;
    }

    // Rebuilds every node, even where the symbol does not occur, so the result never equals a
    // non-empty source under operator==. Range bounds are reached as ordinary sub-types, whose
    // expressions are replaced further down.
    type_t type_t::subst(symbol_t symbol, expression_t value) const
    {
        if (data == nullptr) return type_t();
        type_t t(data->kind, data->position, size());
        for (uint32_t i = 0; i < size(); ++i)
        {
            t.setLabel(i, data->children[i].label);
            t.child(i) = data->children[i].type.subst(symbol, value);
        }
        if (!data->expr.empty())
        {
            t.data->expr = data->expr.subst(symbol, value);
        }
        return t;
    }

    type_t type_t::rename(const std::string& from, const std::string& to) const
    {
        if (data == nullptr) return type_t();
        type_t t(data->kind, data->position, size());
        t.data->expr = data->expr;
        for (uint32_t i = 0; i < size(); ++i)
        {
            t.setLabel(i, data->children[i].label);
            t.child(i) = data->children[i].type.rename(from, to);
        }
        // Runs after the loop because the loop has just copied the old label into slot 0. Only
        // LABEL nodes are affected: record fields, parameters and TYPEDEF names equal to from keep
        // their label.
        if (data->kind == LABEL && size() > 0 && data->children[0].label == from)
        {
            t.setLabel(0, to);
        }
        return t;
    }

    bool type_t::operator<(const type_t& other) const
    {
        // Orders by node address, consistent with operator==, and says nothing about structure.
        // std::less is used because the built-in < gives no guaranteed order for pointers to
        // unrelated objects.
        return std::less<const type_data*>()(data, other.data);
    }
}
