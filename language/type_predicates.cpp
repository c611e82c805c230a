/*
 * Answers questions about types by recursion over their structure, judging a record by its fields
 * and a wrapped type by what lies beneath. The type checker uses the answers to decide what may be
 * written or used as a value. Two visitors apply isConstant to variables and instance parameters
 * and sort them into sets of changeable and of fixed symbols.
 */
#include "language/type_predicates.h"

using namespace VOSK::Constants;

namespace VOSK
{
    namespace
    {
        bool hasSubTypes(const type_t& type)
        {
            return !type.isUnknown() && type.size() > 0;
        }

        template <typename Predicate>
        bool everyField(const type_t& record, Predicate predicate)
        {
            for (uint32_t i = 0; i < record.size(); ++i)
            {
                if (!predicate(record[i]))
                {
                    return false;
                }
            }
            return true;
        }
    }

    void PersistentVariables::visitVariable(variable_t& variable)
    {
        if (!isConstant(variable.uid.getType()))
        {
            variables.insert(variable.uid);
        }
    }

    void PersistentVariables::visitInstance(instance_t& instance)
    {
        for (uint32_t i = 0; i < instance.parameters.getSize(); ++i)
        {
            symbol_t parameter = instance.parameters[i];
            type_t type = parameter.getType();
            // A reference counts even when it is constant, since it may stand for a variable. The
            // condition is the exact opposite of the one in CompileTimeComputableValues, so a
            // parameter never meets both.
            if (type.is(REF) || !isConstant(type))
            {
                variables.insert(parameter);
            }
        }
    }

    void CompileTimeComputableValues::visitVariable(variable_t& variable)
    {
        if (isConstant(variable.uid.getType()))
        {
            variables.insert(variable.uid);
        }
    }

    void CompileTimeComputableValues::visitInstance(instance_t& instance)
    {
        for (uint32_t i = 0; i < instance.parameters.getSize(); ++i)
        {
            symbol_t parameter = instance.parameters[i];
            type_t type = parameter.getType();
            if (!type.is(REF) && isConstant(type))
            {
                variables.insert(parameter);
            }
        }
    }

    bool isConstant(const type_t& type)
    {
        switch (type.getKind())
        {
        case CONSTANT:
            return true;
        case RECORD:
            return everyField(type, isConstant);
        default:
            return hasSubTypes(type) && isConstant(type[0]);
        }
    }

    // This is not the negation of isConstant: a record with the fields const int a and int b is
    // neither constant nor mutable. A type with nothing beneath it counts as mutable.
    bool isMutable(const type_t& type)
    {
        switch (type.getKind())
        {
        case CONSTANT:
            return false;
        case RECORD:
            return everyField(type, isMutable);
        default:
            return !hasSubTypes(type) || isMutable(type[0]);
        }
    }

    bool isValueType(const type_t& type)
    {
        switch (type.getKind())
        {
        case CONSTANT:
        case ARRAY:
            return isValueType(type[0]);
        case RECORD:
            return everyField(type, isValueType);
        case CLOCK:
        case INT:
        case BOOL:
        case SCALAR:
        case COST:
            return true;
        default:
            return hasSubTypes(type) && isValueType(type[0]);
        }
    }

    // Arrays, clocks, references and const types are refused, also as record fields, which go
    // through the same test.
    bool isValidReturnType(const type_t& type)
    {
        switch (type.getKind())
        {
        case RECORD:
            return everyField(type, isValidReturnType);
        case INT:
        case BOOL:
        case SCALAR:
            return true;
        case RANGE:
        case LABEL:
            return isValidReturnType(type[0]);
        default:
            return false;
        }
    }

    // The post forms are left out because they yield the old value and not the variable.
    bool yieldsItsTarget(kind_t kind)
    {
        return (kind >= ASSIGN && kind <= ASSIGN_RIGHT_SHIFT) || kind == PRE_INCREMENT || kind == PRE_DECREMENT;
    }

    // Urgent is tested first, so an urgent broadcast channel ranks 0. checkArgument reports an
    // argument ranked below its parameter: a plain channel (2) fits every parameter, an urgent one
    // (0) only an urgent parameter.
    int channelCapability(const type_t& type)
    {
        if (type.is(URGENT))
        {
            return 0;
        }
        return type.is(BROADCAST) ? 1 : 2;
    }
}
