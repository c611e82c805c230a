/*
 * Builds, reads, compares and rewrites expression trees, and works out which symbols an expression
 * reads or writes. A handle points to a counted node that other handles may share, so a change
 * made through one handle shows in them all; clone gives a separate node to edit. The factories
 * fix the number of slots from the kind or the element count, and the later walks rely on that
 * size. The collectors recurse through the slots into a caller's set, adding at a call the sets
 * stored in the function's record, and the yes-or-no queries at the end test those sets.
 */
#include "language/expression.h"

#include <functional>
#include <stdexcept>

#include "language/counted_node.h"
#include "language/system.h"

namespace VOSK
{
    using namespace Constants;

    // Shared by the handles that point to it. An empty handle has no node at all, which is
    // different from a node without sub-expressions.
    struct expression_t::expression_data
    {
        int count;
        position_t position;
        kind_t kind;
        // Meaning depends on the kind: the number of a constant, the direction of a SYNC, the
        // index of a DOT, or the element count of a node made by createNary. Other factories leave
        // it 0.
        int32_t value;
        symbol_t symbol;
        type_t type;
        std::vector<expression_t> sub;  // sized by the kind (or value) at creation
    };

    namespace
    {
        // Number of sub-expressions of a kind with a fixed arity.
        uint32_t arity(kind_t kind)
        {
            // DOT and SYNC have one slot because their index and direction are kept in value. LIST
            // and FUNCTION_CALL land in the default with 0, so they have to be built through
            // createNary, which sizes them from the elements.
            switch (kind)
            {
            case PLUS: case MINUS: case MULT: case DIV: case MOD:
            case BIT_AND: case BIT_OR: case BIT_XOR: case LEFT_SHIFT: case RIGHT_SHIFT:
            case AND: case OR: case MIN: case MAX:
            case LT: case LE: case EQ: case NEQ: case GE: case GT:
            case FORALL: case EXISTS:
            case ASSIGN: case ASSIGN_PLUS: case ASSIGN_MINUS: case ASSIGN_DIV: case ASSIGN_MOD:
            case ASSIGN_MULT: case ASSIGN_AND: case ASSIGN_OR: case ASSIGN_XOR:
            case ASSIGN_LEFT_SHIFT: case ASSIGN_RIGHT_SHIFT:
            case LEADSTO: case UNTIL: case WEAK_UNTIL:
            case ARRAY: case COMMA:
                return 2;
            case INLINE_IF:
                return 3;
            case RATE: case NOT: case EF: case EG: case AF: case AG: case CONTROL:
            case POST_INCREMENT: case PRE_INCREMENT: case POST_DECREMENT: case PRE_DECREMENT:
            case UNARY_MINUS: case DOT: case SYNC:
                return 1;
            default:
                return 0;
            }
        }

        bool isAssignment(kind_t kind)
        {
            // Relies on the assignment kinds being numbered without foreign kinds between them; a
            // new assignment operator has to be placed inside this range.
            return kind >= ASSIGN && kind <= ASSIGN_RIGHT_SHIFT;
        }

        bool isCounted(kind_t kind)
        {
            return kind == LIST || kind == FUNCTION_CALL;
        }
    }

    // ---- handle ----

    expression_t::expression_t() : data(nullptr) {}

    // The count starts at 1 for the handle under construction, so the new node must not be
    // retained again here.
    expression_t::expression_t(kind_t kind, position_t position)
        : data(new expression_data{1, position, kind, 0, symbol_t(), type_t(), {}})
    {
    }

    expression_t::expression_t(const expression_t& other) : data(counted::retain(other.data)) {}

    expression_t& expression_t::operator=(const expression_t& other)
    {
        counted::assign(data, other.data);
        return *this;
    }

    expression_t::~expression_t()
    {
        counted::release(data);
    }

    expression_t::expression_data& expression_t::node() const
    {
        // Gate for the accessors that need a node: an empty handle ends in logic_error instead of
        // a null dereference. The reference returned is mutable although the method is const,
        // since const covers the handle and not the shared node.
        if (data == nullptr)
        {
            throw std::logic_error("Access to an empty expression");
        }
        return *data;
    }

    // ---- factories ----

    expression_t expression_t::createIdentifier(symbol_t symbol, position_t position)
    {
        expression_t e(IDENTIFIER, position);
        e.data->symbol = symbol;
        // An identifier without a symbol is allowed and keeps the default type.
        if (!symbol.empty())
        {
            e.data->type = symbol.getType();
        }
        return e;
    }

    expression_t expression_t::createConstant(int32_t value, position_t position)
    {
        expression_t e(CONSTANT, position);
        e.data->value = value;
        e.data->type = type_t::createPrimitive(INT);
        return e;
    }

    expression_t expression_t::createDeadlock(position_t position)
    {
        expression_t e(DEADLOCK, position);
        e.data->type = type_t::createPrimitive(CONSTRAINT);
        return e;
    }

    expression_t expression_t::createSync(expression_t channel, int32_t direction, position_t position)
    {
        expression_t e(SYNC, position);
        // The channel goes into the single slot that arity gives for SYNC. The type is left at its
        // default, so a caller that needs one has to use setType.
        e.data->sub.assign(1, channel);
        e.data->value = direction;
        return e;
    }

    expression_t expression_t::createDot(expression_t expression, int32_t index, position_t position, type_t type)
    {
        expression_t e(DOT, position);
        e.data->sub.assign(1, expression);
        e.data->value = index;
        e.data->type = type;
        return e;
    }

    namespace
    {
        // The node keeps exactly as many slots as its kind says, so every
        // later walk by getSize stays inside the array whatever the caller
        // passed: missing operands read as empty, surplus ones are dropped.
        void fill(std::vector<expression_t>& slots, uint32_t n, std::initializer_list<expression_t> given)
        {
            // With createBinary and NOT, n is 1: the left operand is stored and the right one
            // dropped. With createUnary and PLUS, n is 2 and slot 1 stays empty.
            slots.assign(n, expression_t());
            uint32_t i = 0;
            for (const expression_t& e : given)
            {
                // Has to come before the write, otherwise a surplus operand, or any operand of a
                // kind with arity 0, would land past the end.
                if (i == n) break;
                slots[i++] = e;
            }
        }
    }

    expression_t expression_t::createUnary(kind_t kind, expression_t operand, position_t position, type_t type)
    {
        expression_t e(kind, position);
        fill(e.data->sub, arity(kind), {operand});
        e.data->type = type;
        return e;
    }

    expression_t expression_t::createBinary(kind_t kind, expression_t left, expression_t right,
                                            position_t position, type_t type)
    {
        expression_t e(kind, position);
        fill(e.data->sub, arity(kind), {left, right});
        e.data->type = type;
        return e;
    }

    expression_t expression_t::createTernary(kind_t kind, expression_t a, expression_t b, expression_t c,
                                             position_t position, type_t type)
    {
        expression_t e(kind, position);
        fill(e.data->sub, arity(kind), {a, b, c});
        e.data->type = type;
        return e;
    }

    expression_t expression_t::createNary(kind_t kind, const std::vector<expression_t>& elements,
                                          position_t position, type_t type)
    {
        expression_t e(kind, position);
        // Three elements in a LIST give three slots and value 3. For a call, slot 0 is the called
        // function and the arguments follow from slot 1.
        if (isCounted(kind))
        {
            e.data->sub = elements;
            e.data->value = static_cast<int32_t>(elements.size());
        }
        else
        {
            e.data->sub.assign(arity(kind), expression_t());
            for (size_t i = 0; i < elements.size() && i < e.data->sub.size(); ++i)
            {
                e.data->sub[i] = elements[i];
            }
            // Records how many elements were passed, which can differ from the slots kept: three
            // elements for PLUS leave two slots but value 3.
            e.data->value = static_cast<int32_t>(elements.size());
        }
        e.data->type = type;
        return e;
    }

    // ---- access ----

    namespace
    {
        template <typename Data>
        void checkSlot(const Data& d, uint32_t i)
        {
            // Slots are numbered from 0, so i equal to the size is already out of range; a node
            // without slots rejects every index.
            if (i >= d.sub.size())
            {
                throw std::logic_error("Sub-expression index out of range");
            }
        }
    }

    kind_t expression_t::getKind() const { return node().kind; }
    const position_t& expression_t::getPosition() const { return node().position; }
    int32_t expression_t::getValue() const { return node().value; }
    int32_t expression_t::getIndex() const { return node().value; }
    int32_t expression_t::getSync() const { return node().value; }

    uint32_t expression_t::getSize() const
    {
        // Unlike the other accessors this one accepts an empty handle, so a loop bounded by
        // getSize simply does not run for it.
        if (data == nullptr) return 0;
        // The array is sized from the kind (or the element count) at
        // creation, which is exactly what the kind table gives.
        return static_cast<uint32_t>(data->sub.size());
    }

    expression_t& expression_t::operator[](uint32_t i)
    {
        // The reference leads into the shared node: assigning through it alters the tree for each
        // handle on that node, and it must not be used after the node is gone.
        expression_data& d = node();
        checkSlot(d, i);
        return d.sub[i];
    }

    const expression_t& expression_t::operator[](uint32_t i) const
    {
        const expression_data& d = node();
        checkSlot(d, i);
        return d.sub[i];
    }

    expression_t expression_t::get(uint32_t i) const
    {
        // Returns a handle of its own, which keeps the sub-expression alive even if the parent
        // node is released.
        return (*this)[i];
    }

    type_t expression_t::getType() const { return node().type; }
    // Retypes the node itself, so other handles sharing it see the new type too.
    void expression_t::setType(type_t type) { node().type = type; }

    symbol_t expression_t::getSymbol() const
    {
        // Follows one path down to an identifier: for a[i].f it goes from DOT to ARRAY to a, and
        // yields the symbol of a. No match on the way yields an empty symbol.
        if (data == nullptr) return symbol_t();
        kind_t kind = data->kind;
        if (kind == IDENTIFIER) return data->symbol;
        if (data->sub.empty()) return symbol_t();
        switch (kind)
        {
        case ARRAY: case PRE_INCREMENT: case PRE_DECREMENT: case DOT: case SYNC: case FUNCTION_CALL:
            return data->sub[0].getSymbol();
        case INLINE_IF: case COMMA:
            // Slot 1 is the first branch of an inline if, whose second branch is ignored here, and
            // the right operand of a comma. Use collectLvalueSymbols where both branches count.
            return data->sub[1].getSymbol();
        default:
            return isAssignment(kind) ? data->sub[0].getSymbol() : symbol_t();
        }
    }

    bool expression_t::operator<(const expression_t& other) const
    {
        if (data == nullptr || other.data == nullptr) return false;
        // Orders by node address, not by content, so two separate but identical trees are distinct
        // keys. std::less is used because the built-in < does not guarantee an order for unrelated
        // pointers.
        return std::less<const expression_data*>()(data, other.data);
    }

    bool expression_t::equal(const expression_t& other) const
    {
        // Compares structure and ignores position and type. Shared nodes, and two empty handles,
        // are settled here without a walk.
        if (data == other.data) return true;
        if (data == nullptr || other.data == nullptr) return false;
        // The size comparison also protects the loop below, which indexes both slot arrays with
        // the same i. Comparing value tells apart constants, and synchronisations on one channel
        // in opposite directions.
        if (getSize() != other.getSize() || data->kind != other.data->kind || data->value != other.data->value
            || data->symbol != other.data->symbol)
        {
            return false;
        }
        for (uint32_t i = 0; i < getSize(); ++i)
        {
            if (!data->sub[i].equal(other.data->sub[i])) return false;
        }
        return true;
    }

    expression_t expression_t::clone() const
    {
        // Copies one level: the new node has its own slot array, but its slots still point to the
        // same children. An empty handle throws.
        const expression_data& d = node();
        expression_t e(d.kind, d.position);
        e.data->value = d.value;
        e.data->symbol = d.symbol;
        e.data->type = d.type;
        e.data->sub = d.sub;
        return e;
    }

    expression_t expression_t::subst(symbol_t symbol, expression_t value) const
    {
        if (data == nullptr) return expression_t();
        // The replacement is inserted as it is, sharing its node and keeping its own position and
        // type.
        if (data->kind == IDENTIFIER && data->symbol == symbol) return value;
        if (data->sub.empty()) return *this;
        // Working on a copy leaves the original tree intact. In x + 1 with 3 for x, the result is
        // a new PLUS whose slot 0 is the given 3 and whose slot 1 is the old constant node; the
        // PLUS keeps its former type.
        expression_t e = clone();
        for (uint32_t i = 0; i < getSize(); ++i)
        {
            e.data->sub[i] = data->sub[i].subst(symbol, value);
        }
        return e;
    }

    // ---- symbol collection ----

    void expression_t::collectLvalueSymbols(std::set<symbol_t>& symbols) const
    {
        // Gathers what an expression may designate as a target, so indices and conditions are left
        // out: a[i] gives only a, while an inline if gives the targets of both branches. A call
        // adds nothing.
        if (data == nullptr) return;
        kind_t kind = data->kind;
        if (kind == IDENTIFIER)
        {
            symbols.insert(data->symbol);
            return;
        }
        if (data->sub.empty()) return;
        switch (kind)
        {
        case ARRAY: case PRE_INCREMENT: case PRE_DECREMENT: case DOT: case SYNC:
            data->sub[0].collectLvalueSymbols(symbols);
            break;
        case INLINE_IF:
            data->sub[1].collectLvalueSymbols(symbols);
            data->sub[2].collectLvalueSymbols(symbols);
            break;
        case COMMA:
            data->sub[1].collectLvalueSymbols(symbols);
            break;
        default:
            if (isAssignment(kind)) data->sub[0].collectLvalueSymbols(symbols);
            break;
        }
    }

    namespace
    {
        // A parameter type is constant when it is a CONSTANT node, a record
        // of constant fields, or a wrapper over a constant type.
        bool isConstantParameter(const type_t& t)
        {
            if (t.isUnknown()) return false;
            if (t.getKind() == CONSTANT) return true;
            // A type without children that is not CONSTANT itself, such as a plain int, counts as
            // writable.
            if (t.size() == 0) return false;
            if (t.getKind() == RECORD)
            {
                for (uint32_t i = 0; i < t.size(); ++i)
                {
                    // One writable field is enough to make the whole record writable.
                    if (!isConstantParameter(t[i])) return false;
                }
                return true;
            }
            return isConstantParameter(t[0]);
        }

        // The function record a call goes through, or null.
        const function_t* calledFunction(const expression_t& callee)
        {
            symbol_t s = callee.getSymbol();
            // The FUNCTION test must precede the cast, which does no check of its own on what the
            // symbol's data really is.
            if (s.empty() || !s.getType().is(FUNCTION)) return nullptr;
            return static_cast<const function_t*>(s.getData());
        }
    }

    void expression_t::collectWrites(std::set<symbol_t>& symbols) const
    {
        if (data == nullptr) return;
        // Sub-expressions come first so that nested writes are found as well: a[i++] = 1 yields i
        // from the index and then a from the assignment.
        for (const expression_t& e : data->sub)
        {
            e.collectWrites(symbols);
        }
        kind_t kind = data->kind;
        if ((kind >= POST_INCREMENT && kind <= PRE_DECREMENT) || isAssignment(kind))
        {
            if (!data->sub.empty()) data->sub[0].collectLvalueSymbols(symbols);
            return;
        }
        if (kind != FUNCTION_CALL || data->sub.empty()) return;
        const function_t* f = calledFunction(data->sub[0]);
        if (f == nullptr) return;
        // Takes the set as it stands in the function's record at this moment; the body is not
        // walked here.
        symbols.insert(f->changes.begin(), f->changes.end());
        // Arguments bound to non-constant reference parameters are written.
        type_t t = f->uid.getType();
        // Slot 0 is the callee in the call and is no parameter in the function type, so index i
        // names the same parameter on both sides. The minimum keeps a call with too few or too
        // many arguments within both arrays.
        uint32_t n = std::min(t.size(), getSize());
        for (uint32_t i = 1; i < n; ++i)
        {
            type_t parameter = t[i];
            if (parameter.is(REF) && !isConstantParameter(parameter))
            {
                // Passing a[i] by reference marks a as written, but not i.
                data->sub[i].collectLvalueSymbols(symbols);
            }
        }
    }

    void expression_t::collectReads(std::set<symbol_t>& symbols) const
    {
        if (data == nullptr) return;
        for (const expression_t& e : data->sub)
        {
            e.collectReads(symbols);
        }
        if (data->kind == IDENTIFIER)
        {
            // Any identifier in the tree counts, including an assignment target and the name of a
            // called function: x = y reports both x and y.
            symbols.insert(data->symbol);
            return;
        }
        if (data->kind != FUNCTION_CALL || data->sub.empty()) return;
        const function_t* f = calledFunction(data->sub[0]);
        if (f != nullptr)
        {
            // Adds what the called function depends on, since its body is not part of this tree.
            symbols.insert(f->depends.begin(), f->depends.end());
        }
    }

    namespace
    {
        bool intersects(const std::set<symbol_t>& a, const std::set<symbol_t>& b)
        {
            // Stops at the first common symbol; if either set is empty the answer is false.
            for (const symbol_t& s : a)
            {
                if (b.count(s)) return true;
            }
            return false;
        }
    }

    bool expression_t::hasSideEffect() const
    {
        std::set<symbol_t> s;
        collectWrites(s);
        // i++ collects i and gives true, while i + 1 collects nothing and gives false.
        return !s.empty();
    }

    bool expression_t::writesAny(const std::set<symbol_t>& symbols) const
    {
        std::set<symbol_t> s;
        collectWrites(s);
        return intersects(s, symbols);
    }

    bool expression_t::readsAny(const std::set<symbol_t>& symbols) const
    {
        std::set<symbol_t> s;
        collectReads(s);
        return intersects(s, symbols);
    }

    bool expression_t::refersToAny(const std::set<symbol_t>& symbols) const
    {
        std::set<symbol_t> s;
        // Looks only at the possible targets, which makes it narrower than readsAny: for a[i] and
        // a set holding just i, this is false and readsAny is true.
        collectLvalueSymbols(s);
        return intersects(s, symbols);
    }
}
