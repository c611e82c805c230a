// Checks of declared types and of variable initialisers.
#include <cassert>
#include <vector>

#include "language/type_checker.h"

using namespace VOSK::Constants;

namespace VOSK
{
    // Walks a type from the outside in, one layer per call, and reports what a declaration may not
    // contain. inConstOrMeta remembers that a const, a meta or a record was passed on the way
    // down; it takes effect only in the default case. For const int[0,5] the CONSTANT case sets
    // the flag and the RANGE case then checks the bounds, so nothing is reported.
    void TypeChecker::checkType(type_t type, bool inConstOrMeta)
    {
        if (type.isUnknown())
        {
            return;
        }
        switch (type.getKind())
        {
        case CONSTANT:
        case META:
            checkType(type[0], true);
            return;
        case ARRAY:
        {
            // The size of an array is itself a type and goes through the same walk. The flag
            // starts again at false, because a const around the array says nothing about its index
            // type.
            type_t size = type.getArraySize();
            if (size.is(RANGE))
            {
                checkType(size, false);
            }
            else
            {
                handleError(type, "$Invalid_array_size");
            }
            checkType(type[0], inConstOrMeta);
            return;
        }
        case INT:
        case BOOL:
            return;
        case RANGE:
            checkRange(type);
            return;
        case LABEL:
            checkType(type[0], inConstOrMeta);
            return;
        case RECORD:
            // Fields are walked as if constant: only types that can carry
            // const may be record fields.
            for (uint32_t i = 0; i < type.size(); ++i)
            {
                checkType(type.getRecordField(i), true);
            }
            return;
        case REF:
            if (!type.isIntegral() && !type.is(ARRAY) && !type.is(RECORD) && !type.is(CHANNEL) &&
                !type.is(CLOCK) && !type.is(SCALAR))
            {
                handleError(type, "$Reference_to_this_type_not_allowed");
            }
            // A refused prefix does not end the walk, here or in the three cases below, so faults
            // in the inner type are reported too.
            checkType(type[0], inConstOrMeta);
            return;
        case URGENT:
            if (!type.is(LOCATION) && !type.is(CHANNEL))
            {
                handleError(type, "$Prefix_urgent_only_allowed_for_locations_and_channels");
            }
            checkType(type[0], inConstOrMeta);
            return;
        case COMMITTED:
            if (!type.is(LOCATION))
            {
                handleError(type, "$Prefix_committed_only_allowed_for_locations");
            }
            checkType(type[0], inConstOrMeta);
            return;
        case BROADCAST:
            if (!type.is(CHANNEL))
            {
                handleError(type, "$Prefix_broadcast_only_allowed_for_channels");
            }
            checkType(type[0], inConstOrMeta);
            return;
        default:
            // Kinds without a case of their own, such as clocks and channels, may be declared
            // alone but not under const or meta or inside a record.
            if (inConstOrMeta)
            {
                handleError(type, "$This_type_cannot_be_declared_const_or meta");
            }
            return;
        }
    }

    void TypeChecker::checkRange(type_t range)
    {
        if (!range.is(INT) && !range.is(SCALAR))
        {
            handleError(range, "$Range_over_this_type_not_allowed");
        }
        auto bounds = range.getRange();
        for (expression_t bound : {bounds.first, bounds.second})
        {
            // The empty test cannot be left to checkExpression, which returns true for an empty
            // expression. After a failure the type of the bound is not examined, as that would
            // only add errors that follow from the first.
            if (bound.empty() || !checkExpression(bound))
            {
                continue;
            }
            if (!bound.getType().is(INT))
            {
                handleError(bound, "$Integer_expected");
            }
            if (!isCompileTimeComputable(bound))
            {
                handleError(bound, "$Must_be_computable_at_compile_time");
            }
        }
    }

    // Returns the expression to use from then on: the given one if it is assignable as it stands,
    // or a new LIST laid out after the type. It and the two list methods call each other, one
    // level per nested list. After an error it still returns the original, and
    // checkRecordInitialiser relies on that to see which slots are filled.
    expression_t TypeChecker::checkInitialiser(type_t type, expression_t initialiser)
    {
        assert(!initialiser.empty());
        if (isAssignable(type, initialiser.getType()))
        {
            return initialiser;
        }
        if (initialiser.getKind() == LIST)
        {
            if (type.is(ARRAY))
            {
                return checkArrayInitialiser(type, initialiser);
            }
            if (type.is(RECORD))
            {
                return checkRecordInitialiser(type, initialiser);
            }
        }
        // Neither assignable nor a list that fits an array or a record
        // (a list for a scalar type, or a record set from a single value).
        handleError(initialiser, "$Invalid_initialiser");
        return initialiser;
    }

    expression_t TypeChecker::checkArrayInitialiser(type_t type, expression_t list)
    {
        type_t element = type.getArrayElement();
        type_t labels = list.getType();
        std::vector<expression_t> result;
        result.reserve(list.getSize());
        for (uint32_t k = 0; k < list.getSize(); ++k)
        {
            // A label is read only where the list's type has one, so the unknown and size tests
            // must come first. A misplaced label does not stop the element from being checked.
            if (!labels.isUnknown() && k < labels.getRecordSize() && !labels.getRecordLabel(k).empty())
            {
                handleError(list[k], "$Field_name_not_allowed_in_array_initialiser");
            }
            result.push_back(checkInitialiser(element, list[k]));
        }
        return expression_t::createNary(LIST, result, list.getPosition(), type);
    }

    // Gives each field one slot in declaration order. An unnamed element goes to the slot after
    // the previous one, and a name moves that position. For fields a, b, c the list {c: 3, a: 1,
    // 2} fills slots 2, 0 and 1 and passes, while {b: 1, 2} leaves slot 0 empty and is incomplete.
    expression_t TypeChecker::checkRecordInitialiser(type_t type, expression_t list)
    {
        type_t labels = list.getType();
        uint32_t fields = type.getRecordSize();
        std::vector<expression_t> slots(fields);
        uint32_t next = 0;
        for (uint32_t k = 0; k < list.getSize(); ++k)
        {
            if (!labels.isUnknown() && k < labels.getRecordSize() && !labels.getRecordLabel(k).empty())
            {
                int32_t index = type.findIndexOf(labels.getRecordLabel(k));
                if (index < 0)
                {
                    handleError(list[k], "$Unknown_field");
                    // Without a known field there is no position from which to count the unnamed
                    // elements that follow, so the rest of the list is dropped.
                    break;
                }
                next = static_cast<uint32_t>(index);
            }
            // Counting has run past the last field: with fields a, b, c the list {c: 3, 4} arrives
            // here with next equal to 3.
            if (next >= fields)
            {
                handleError(list[k], "$Too_many_elements_in_initialiser");
                break;
            }
            // The first initialiser of a field stays and a later one is reported, so {1, a: 2}
            // keeps the 1.
            if (slots[next].empty())
            {
                slots[next] = checkInitialiser(type.getRecordField(next), list[k]);
            }
            else
            {
                handleError(list[k], "$Multiple_initialisers_for_field");
            }
            ++next;
        }
        for (const expression_t& slot : slots)
        {
            // One report covers the whole list, however many fields are missing.
            if (slot.empty())
            {
                handleError(list, "$Incomplete_initialiser");
                break;
            }
        }
        return expression_t::createNary(LIST, slots, list.getPosition(), type);
    }
}
