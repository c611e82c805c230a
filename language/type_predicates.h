// The symbol analyses that the type checker runs before it examines a
// model, and the predicates on declared types that its checks share.
#ifndef LANGUAGE_TYPE_PREDICATES_H
#define LANGUAGE_TYPE_PREDICATES_H

#include <set>

#include "language/symbols.h"
#include "language/system.h"
#include "language/type.h"

namespace VOSK
{
    /** Collects the symbols whose values are part of the running model's
     * state: global and template variables that are not constant, and
     * template or instance parameters that are references or not constant. */
    class PersistentVariables : public SystemVisitor
    {
    public:
        ~PersistentVariables() override = default;

        void visitVariable(variable_t& variable) override;
        void visitInstance(instance_t& instance) override;

        /** The symbols collected so far, ordered by identity. */
        const std::set<symbol_t>& get() const { return variables; }

    private:
        std::set<symbol_t> variables;
    };

    /** Collects the symbols whose values are fixed before the model runs:
     * constant global and template variables and constant value parameters. */
    class CompileTimeComputableValues : public SystemVisitor
    {
    public:
        ~CompileTimeComputableValues() override = default;

        void visitVariable(variable_t& variable) override;
        void visitInstance(instance_t& instance) override;

        bool contains(const symbol_t& symbol) const { return variables.count(symbol) != 0; }

    private:
        std::set<symbol_t> variables;
    };

    /** True for a const node, a record whose fields are all constant, and
     * any other node whose first sub-type is constant. */
    bool isConstant(const type_t& type);

    /** False for a const node or a record with a field that is not mutable;
     * any other node is mutable unless its first sub-type is not. */
    bool isMutable(const type_t& type);

    /** True when values of the type can be stored and compared: clocks,
     * integers, booleans, scalars, costs, and arrays and records of them. */
    bool isValueType(const type_t& type);

    /** True for integers, booleans, scalars (bounded or named) and records
     * of these; never for const-qualified, array, clock or channel types. */
    bool isValidReturnType(const type_t& type);

    /** True for the kinds whose value is the storage location of their
     * first operand: the assignments and the pre-increments. */
    bool yieldsItsTarget(Constants::kind_t kind);

    /** 0 for an urgent channel, else 1 for a broadcast one, else 2: an
     * argument channel must not rank below its parameter. */
    int channelCapability(const type_t& type);
}

#endif
