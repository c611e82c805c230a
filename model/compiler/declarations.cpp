// Declarations: layout of each declared node, its initial values, its
// variable-table and registry entries, and the functions it defines.
#include <climits>
#include <string>

#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/program.h"
#include "model/registries.h"
#include "model/variable.h"
#include "model/variable_table.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

// The error's start and end come from the type's position, so a caller passes the type whose text
// the message should mark.
[[noreturn]] void refuse(const std::string& message, const type_t& type)
{
    position_t at = type.getPosition();
    throw CompileError(message, at.start, at.end);
}

/** The longest element name: the names are made in a buffer of 255 bytes. */
constexpr size_t elementNameLimit = 254;

/** "array[index]", cut after its 254th character (the cut can fall inside the index). */
std::string elementName(const std::string& array, int64_t index)
{
    std::string name = array + "[" + std::to_string(index) + "]";
    if (name.size() > elementNameLimit)
    {
        name.resize(elementNameLimit);
    }
    return name;
}

}  // namespace

// Works from the leaves up: children are laid out first, then their sizes give the size and member
// offsets of the node. No table entry is made here. A record of an int and an int array with
// bounds 0..2 gets member offsets 0 and 1 and size 4. For an array the bounds are stored as well,
// and the initial values and declarations below depend on them.
void Compiler::computeLayout(Symbol* n)
{
    if ((n->reference || n->type.is(ARRAY)) && !n->firstChild)
    {
        throw Bug("Array or reference without a layout of its element");
    }
    if (n->reference)
    {
        computeLayout(n->firstChild.getPointer());
        // A reference takes one entry whatever it designates. Its target is still laid out,
        // because access through the reference needs the target's sizes and offsets.
        n->size = 1;
        return;
    }
    if (n->type.is(RECORD))
    {
        // Summed in 64 bits: members of up to 2^31 entries each would wrap
        // the 32-bit size before the table limit could see it.
        uint64_t size = 0;
        for (Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            computeLayout(c);
            // The offset is stored after the member's own layout, since the array branch below
            // sets the offset of its node to 0.
            c->offset = static_cast<int32_t>(size);
            size += c->size;
            // Checked after each member, so that the sum is stopped at the table limit before the
            // next offset is cast to 32 bits.
            checkLayoutSize(n, size);
        }
        n->size = static_cast<uint32_t>(size);
        return;
    }
    if (n->type.is(ARRAY))
    {
        Symbol* element = n->firstChild.getPointer();
        computeLayout(element);
        std::pair<int32_t, int32_t> bounds = rangeBounds(n->type.getArraySize());
        // Widened before the subtraction, because bounds 0..INT_MAX give a count of 2^31. Bounds
        // 3..2 give 0, an empty array that is accepted; bounds 3..1 give -1 and are refused.
        int64_t count = static_cast<int64_t>(bounds.second) - bounds.first + 1;
        int64_t size = count * static_cast<int64_t>(element->size);
        if (count < 0 || size > INT32_MAX)
        {
            refuse("$Invalid_array_size", n->type);
        }
        // Before the initial values of all elements are made.
        checkLayoutSize(n, static_cast<uint64_t>(size));
        n->lower = bounds.first;
        n->upper = bounds.second;
        n->size = static_cast<uint32_t>(size);
        n->offset = 0;
        return;
    }
    if (n->type.is(PROCESS_SET))
    {
        // The nested levels of the node match the unbound parameters in order: each level takes
        // its bounds from the range of its parameter. The loop ends early if the levels run out.
        auto* instance = static_cast<instance_t*>(n->declaration);
        Symbol* level = n;
        for (int32_t k = 0; k < instance->unbound && level != nullptr; ++k)
        {
            std::pair<int32_t, int32_t> bounds = rangeBounds(instance->parameters[k].getType());
            level->lower = bounds.first;
            level->upper = bounds.second;
            level = level->firstChild.getPointer();
        }
        return;
    }
    // A leaf takes one entry. A node that has children but is of none of the kinds above keeps the
    // size it had.
    if (!n->firstChild)
    {
        n->size = 1;
    }
}

// Builds an expression with the same shape as the declared type. An integer starts at 0 if its
// range allows, else at its lower bound: -2..5 starts at 0, 3..7 at 3. Arrays read the bounds
// stored by computeLayout, which must have run before.
expression_t Compiler::defaultInitialiser(Symbol* n)
{
    const position_t none;
    if (n->type.is(INT) || n->type.is(SCALAR))
    {
        std::pair<int32_t, int32_t> bounds = rangeBounds(n->type);
        bool zeroFits = bounds.first <= 0 && 0 <= bounds.second;
        return expression_t::createConstant(zeroFits ? 0 : bounds.first, none);
    }
    if (n->type.is(RECORD))
    {
        std::vector<expression_t> members;
        for (Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            members.push_back(defaultInitialiser(c));
        }
        return expression_t::createNary(LIST, members, none, type_t());
    }
    if (n->type.is(ARRAY))
    {
        int64_t count = static_cast<int64_t>(n->upper) - n->lower + 1;
        // The element's initialiser is built once and repeated for all elements. An empty array
        // gives an empty list.
        std::vector<expression_t> elements(count > 0 ? static_cast<size_t>(count) : 0u,
                                           defaultInitialiser(n->firstChild.getPointer()));
        return expression_t::createNary(LIST, elements, none, type_t());
    }
    return expression_t::createConstant(0, none);
}

// Flattens the initialiser into one list of integers, which declareVariable then takes one by one
// through nextInitialValue. The list and its cursor are shared by the whole compiler, so a
// declaration must use up its values before the next call replaces them.
void Compiler::computeInitialValues(Symbol* n)
{
    initialValues.clear();
    expression_t e = n->expression.empty() ? defaultInitialiser(n) : n->expression;
    bool designates = evaluateInto(e, initialValues, n->reference);
    if (n->reference && !designates)
    {
        // A reference bound to a value designates new constants holding it.
        int32_t b = static_cast<int32_t>(variables->size());
        // The start position is noted before the constants are added. With 40 entries in the table
        // and the value 7, entry 40 becomes the constant 7 and the reference's initial value
        // becomes 40.
        for (int32_t v : initialValues)
        {
            variables->addConstant(v);
        }
        initialValues.assign(1, b);
    }
    initialValueCursor = 0;
}

// Tests the table after entries were added, so it can exceed the limit briefly before the
// declaration is refused. Reaching the limit exactly is accepted.
void Compiler::checkTableEntries(const Symbol* n) const
{
    if (variables->size() > limits().tableEntries)
    {
        refuse(tooLarge(limits().tableEntries, "variables"), n->type);
    }
}

void Compiler::checkLayoutSize(const Symbol* n, uint64_t size) const
{
    // The object alone, not the table so far: the layout of a referenced
    // object is computed too, and a reference takes one entry.
    if (size > limits().tableEntries)
    {
        refuse(tooLarge(limits().tableEntries, "variables"), n->type);
    }
}

// Running out means that the flattened list and the declared tree disagree in shape, which is an
// internal error and not one of the model.
int32_t Compiler::nextInitialValue()
{
    if (initialValueCursor >= initialValues.size())
    {
        throw Bug("No initial value left");
    }
    return initialValues[initialValueCursor++];
}

// A constant is stored by value alone, without name or bounds. The two other kinds get an entry in
// their registry first, and the table entry then refers to it by the number returned.
void Compiler::declareInteger(const std::string& name, Symbol* n, int32_t value, int32_t lower, int32_t upper)
{
    if (n->type.is(CONSTANT))
    {
        variables->addConstant(value);
    }
    else if (n->type.is(META))
    {
        int32_t k = metaVariables().addVariable(name, lower, upper, value);
        variables->addMeta(k);
        scalarInfo.recordMetaVariable(n->type, static_cast<int32_t>(metaVariables().size()) - 1);
    }
    else
    {
        int32_t k = integerVariables().addVariable(name, lower, upper, value);
        variables->addRegular(k);
        scalarInfo.recordVariable(n->type, static_cast<int32_t>(integerVariables().size()) - 1);
    }
}

// Declares the node and, by recursion, its members or elements in table order. computeLayout and
// computeInitialValues must have run for the declaration, as the array bounds and the values come
// from them.
void Compiler::declareVariable(const std::string& prefix, Symbol* n)
{
    std::string name = prefix + n->name;
    n->setAddress(static_cast<int32_t>(variables->size()));
    const type_t& type = n->type;
    // Tested before the type, so that a reference to a clock, record or array takes a single
    // constant entry holding a table position.
    if (n->reference)
    {
        variables->addConstant(nextInitialValue());
    }
    else if (type.is(CLOCK))
    {
        // The registry's first entry is the reference clock.
        if (clockRegistry().size() > limits().clocks)
        {
            refuse(tooLarge(limits().clocks, "clocks"), type);
        }
        int32_t k = addClock(name);
        variables->addClock(k);
        scalarInfo.recordClock(static_cast<int32_t>(clockRegistry().size()) - 1);
    }
    else if (type.is(CHANNEL))
    {
        int32_t id = addChannel(type.is(URGENT), type.is(BROADCAST), name);
        variables->addConstant(id);
    }
    else if (type.is(INT) || type.is(SCALAR))
    {
        int32_t v = nextInitialValue();
        int32_t lower = INT_MIN;
        int32_t upper = INT_MAX;
        if (type.is(RANGE))
        {
            std::pair<int32_t, int32_t> bounds = rangeBounds(type);
            lower = bounds.first;
            upper = bounds.second;
            // The empty range is tested first, as no value could lie in it and the message about
            // the initial value would mislead.
            if (upper < lower)
            {
                refuse("$Upper_bound_must_be_larger_than_lower_bound", type);
            }
            if (v < lower || v > upper)
            {
                refuse("$Initial_value_out_of_range", type);
            }
        }
        declareInteger(name, n, v, lower, upper);
    }
    else if (type.is(BOOL))
    {
        // Any nonzero initial value is stored as 1, which keeps it within the bounds 0..1.
        declareInteger(name, n, nextInitialValue() != 0 ? 1 : 0, 0, 1);
    }
    else if (type.is(RECORD))
    {
        for (Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            declareVariable(name + ".", c);
        }
    }
    else if (type.is(ARRAY))
    {
        Symbol* element = n->firstChild.getPointer();
        scalarInfo.pushContext(type.getArraySize());
        // The 64-bit counter lets the loop end when the upper bound is INT_MAX.
        for (int64_t i = n->lower; i <= n->upper; ++i)
        {
            scalarInfo.pushIndex(static_cast<int32_t>(i));
            // All elements share one node, so each round overwrites its address and the last
            // element's remains. The position of an element must therefore be worked out from the
            // array's address and the element size.
            declareVariable(elementName(name, i), element);
            scalarInfo.popIndex();
        }
        scalarInfo.popContext();
    }
    else if (type.is(LOCATION))
    {
        compileLocation(n);
    }
    else if (type.is(FUNCTION))
    {
        compileFunction(n, name);
    }
    else if (type.is(COST))
    {
        variables->addCost();
    }
    checkTableEntries(n);
    // The size is counted from the entries really made, so for a function it covers its address,
    // return slot, parameters and locals.
    n->size = variables->size() - static_cast<uint32_t>(n->address());
}

// Makes entries with bounds but without initial values, for the parameters and locals of
// functions. It takes nothing from the list of initial values.
void Compiler::declareStatic(const std::string& prefix, Symbol* n)
{
    std::string name = prefix + n->name;
    const type_t& type = n->type;
    if (!n->reference && type.is(ARRAY))
    {
        // Bounds and sizes first (a size beyond 32 bits is refused before
        // any entry is made); the layout resets the node's offset.
        computeLayout(n);
    }
    n->setAddress(static_cast<int32_t>(variables->size()));
    if (n->reference)
    {
        // The slot holds a table position, hence no negative value. The target gets a layout but
        // no entries of its own.
        variables->addStatic(name, 0, INT_MAX);
        computeLayout(n->firstChild.getPointer());
    }
    else if (type.is(ARRAY))
    {
        for (int64_t i = n->lower; i <= n->upper; ++i)
        {
            declareStatic(elementName(name, i), n->firstChild.getPointer());
        }
    }
    else if (type.is(RECORD))
    {
        for (Symbol* c = n->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            declareStatic(name + ".", c);
        }
    }
    else if (type.is(INT) || type.is(SCALAR))
    {
        std::pair<int32_t, int32_t> bounds = rangeBounds(type);
        // A loop over an empty range is no error: its body is never
        // compiled, so its variable is never assigned.
        if (bounds.second < bounds.first && !n->loopVariable)
        {
            refuse("$Upper_bound_must_be_larger_than_lower_bound", type);
        }
        variables->addStatic(name, bounds.first, bounds.second);
    }
    else if (type.is(BOOL))
    {
        variables->addStatic(name, 0, 1);
    }
    else if (type.is(CLOCK))
    {
        refuse("$Clock_type_not_allowed,_please_use_a_reference", type);
    }
    else if (type.is(CHANNEL))
    {
        refuse("$Channel_type_not_allowed,_please_use_a_reference", type);
    }
    else
    {
        throw Bug("Cannot add variable");
    }
    checkTableEntries(n);
    n->size = variables->size() - static_cast<uint32_t>(n->address());
}

// Makes the function's entries in a fixed order: its code address, the return slot, then one
// declaration per parameter or local. The body is compiled last, when all the names it uses have
// addresses.
void Compiler::compileFunction(Symbol* f, const std::string& entryName)
{
    // Read before the body emits anything, so it is the address of the function's first
    // instruction.
    variables->addConstant(program->getAddress());
    f->returnSlot = static_cast<int32_t>(variables->size());
    variables->addStatic("return", INT_MIN, INT_MAX);
    // Starts at the second child; the first gets no entry in this loop.
    for (Symbol* c = f->firstChild ? f->firstChild->nextSibling.getPointer() : nullptr; c != nullptr;
         c = c->nextSibling.getPointer())
    {
        // The flag matters later: the range analysis treats a parameter without a bound expression
        // by its declared type.
        if (c->declaration == nullptr)
        {
            c->parameter = true;
        }
        // Statics are named after the function's entry, so that the locals
        // of different functions keep different names.
        declareStatic(entryName + ".", c);
    }

    auto* record = static_cast<function_t*>(f->declaration);
    Symbol* saved = currentScope;
    // The visit of the body relies on both the scope and the function stack, and both are put back
    // on the normal way out and on an exception.
    currentScope = f;
    functions.push_back(f);
    try
    {
        if (record != nullptr && record->body != nullptr)
        {
            record->body->accept(this);
        }
    }
    catch (...)
    {
        functions.pop_back();
        currentScope = saved;
        throw;
    }
    functions.pop_back();
    currentScope = saved;
    // The body of a void function may reach its end without a return statement, and execution
    // would run on into the code that follows.
    if (f->type[0].is(VOID_TYPE))
    {
        program->emit(position_t(), Program::RETURN);
    }
}
