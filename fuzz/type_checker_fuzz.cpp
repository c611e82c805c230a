// Feeds arbitrary text as a model and a property list through reading and
// type checking. The first byte chooses the syntax (even: current, odd:
// old); the byte 1 separates the model from the properties. Checking must
// never crash, hang or leak, and a model that checks without errors must
// have a type on every operator node the compiler will read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "language/expression_builder.h"
#include "language/library.h"
#include "language/parser.h"
#include "language/statement.h"
#include "language/system.h"
#include "language/type_checker.h"
#include "language/tests/property_reader.h"

namespace
{
    using namespace VOSK;
    using namespace VOSK::Constants;

    // Kinds the builders leave to the checker's typing rules.
    bool typedByChecker(kind_t kind)
    {
        switch (kind)
        {
        case IDENTIFIER:
        case CONSTANT:
        case LIST:
        case DOT:
        case SYNC:
        case DEADLOCK:
        case FUNCTION_CALL:
            return false;
        default:
            return true;
        }
    }

    void requireTypes(const expression_t& e)
    {
        if (e.empty())
        {
            return;
        }
        if (typedByChecker(e.getKind()) && e.getType().isUnknown())
        {
            abort();
        }
        for (uint32_t i = 0; i < e.getSize(); ++i)
        {
            requireTypes(e[i]);
        }
    }

    class TypedBodies : public ExpressionVisitor
    {
    public:
        void visitExpression(expression_t e) override { requireTypes(e); }
    };

    class TypedModel : public SystemVisitor
    {
    public:
        void visitVariable(variable_t& v) override { requireTypes(v.expr); }
        void visitState(state_t& s) override
        {
            requireTypes(s.invariant);
            requireTypes(s.costRate);
        }
        void visitEdge(edge_t& e) override
        {
            requireTypes(e.guard);
            requireTypes(e.sync);
            requireTypes(e.assign);
        }
        void visitFunction(function_t& f) override
        {
            TypedBodies bodies;
            if (f.body != nullptr)
            {
                f.body->accept(&bodies);
            }
        }
        void visitTemplateAfter(template_t& t) override { progress(t); }
        void visitSystemAfter(TimedAutomataSystem* system) override { progress(system->getGlobals()); }

    private:
        void progress(declarations_t& d)
        {
            for (progress_t& p : d.progress)
            {
                requireTypes(p.guard);
                requireTypes(p.measure);
            }
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const bool newSyntax = data[0] % 2 == 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = text.find('\x01');
    const std::string model = text.substr(0, split);

    TimedAutomataSystem system;
    if (!loadXtaFromText(model.c_str(), &system, newSyntax))
    {
        return 0;
    }
    TypedModel typed;
    system.accept(typed);

    if (split == std::string::npos)
    {
        return 0;
    }
    const std::string properties = text.substr(split + 1);
    TypeChecker checker(&system);
    PropertyReader reader(&system);
    parsePropertyText(properties.c_str(), &reader);
    for (const expression_t& property : reader.properties)
    {
        checker.checkProperty(property);
    }
    return 0;
}
