// A parsed model built directly through its records, for the type checker
// tests: small makers of types, declarations and expressions, each node
// at a span of its own so that diagnostics can be matched to nodes.
#ifndef LANGUAGE_TESTS_TYPE_CHECKER_FIXTURE_H
#define LANGUAGE_TESTS_TYPE_CHECKER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "language/statement.h"
#include "language/system.h"
#include "language/type_checker.h"

namespace checker_test
{
    using namespace VOSK;
    using namespace VOSK::Constants;

    /** One diagnostic as the tests expect it: message and span. */
    struct Diagnostic
    {
        std::string msg;
        uint32_t start;
        uint32_t end;

        bool operator==(const Diagnostic& other) const
        {
            return msg == other.msg && start == other.start && end == other.end;
        }
    };

    inline std::ostream& operator<<(std::ostream& out, const Diagnostic& d)
    {
        return out << '"' << d.msg << "\" [" << d.start << ", " << d.end << ")";
    }

    inline Diagnostic at(const std::string& msg, const expression_t& e)
    {
        return {msg, e.getPosition().start, e.getPosition().end};
    }

    inline Diagnostic at(const std::string& msg, const type_t& t)
    {
        return {msg, t.getPosition().start, t.getPosition().end};
    }

    inline std::vector<Diagnostic> diagnostics(const std::vector<VOSK::error_t>& list)
    {
        std::vector<Diagnostic> result;
        for (const VOSK::error_t& e : list)
        {
            result.push_back({e.msg, e.position.start, e.position.end});
        }
        return result;
    }

    class ModelFixture : public ::testing::Test
    {
    public:
        TimedAutomataSystem system;
        std::unique_ptr<TypeChecker> checker;
        uint32_t cursor = 10;

        ModelFixture() { system.addPosition(0, 0, 1, ""); }

        /** A fresh span, disjoint from every other. */
        position_t span()
        {
            position_t p(cursor, cursor + 3);
            cursor += 5;
            return p;
        }

        // Types.
        static type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
        type_t primAt(kind_t kind) { return type_t::createPrimitive(kind, span()); }
        type_t range(int lower, int upper, kind_t base = INT)
        {
            return type_t::createRange(prim(base), num(lower), num(upper), span());
        }
        type_t prefixed(kind_t prefix, type_t type) { return type.createPrefix(prefix, span()); }
        type_t array(type_t element, int size) { return type_t::createArray(element, range(0, size - 1), span()); }
        type_t record(const std::vector<std::pair<std::string, type_t>>& fields)
        {
            std::vector<type_t> types;
            std::vector<std::string> names;
            for (const auto& f : fields)
            {
                names.push_back(f.first);
                types.push_back(f.second);
            }
            return type_t::createRecord(types, names, span());
        }
        /** A scalar set of the given size, labelled as its own declaration. */
        type_t scalarSet(int size, const std::string& label)
        {
            return type_t::createLabel(range(0, size - 1, SCALAR), label, span());
        }

        // Declarations.
        symbol_t global(const std::string& name, type_t type, expression_t init = expression_t())
        {
            return system.addVariable(&system.getGlobals(), type, name, init)->uid;
        }
        variable_t& globalRecord(const std::string& name)
        {
            symbol_t s;
            system.getGlobals().frame.resolve(name, s);
            return *static_cast<variable_t*>(s.getData());
        }

        /** A function with the given parameters whose body block is
         * returned for the test to fill. */
        function_t& function(const std::string& name, type_t result,
                             const std::vector<std::pair<std::string, type_t>>& parameters,
                             declarations_t* declarations = nullptr)
        {
            std::vector<type_t> types;
            std::vector<std::string> names;
            frame_t scope = frame_t::createFrame(system.getGlobals().frame);
            for (const auto& p : parameters)
            {
                names.push_back(p.first);
                types.push_back(p.second);
                scope.addSymbol(p.first, p.second);
            }
            function_t* f = nullptr;
            system.addFunction(declarations ? declarations : &system.getGlobals(),
                               type_t::createFunction(result, types, names, span()), name, f);
            f->body = new BlockStatement(scope);
            return *f;
        }
        symbol_t parameterOf(function_t& f, int i) { return f.body->frame[i]; }
        symbol_t local(function_t& f, const std::string& name, type_t type, expression_t init = expression_t())
        {
            return system.addVariable(&f, f.body->frame, type, name, init)->uid;
        }

        /** A template whose parameters are declared in order. */
        template_t& templ(const std::string& name, const std::vector<std::pair<std::string, type_t>>& parameters)
        {
            frame_t scope = frame_t::createFrame();
            for (const auto& p : parameters)
            {
                scope.addSymbol(p.first, p.second);
            }
            return system.addTemplate(name, scope);
        }
        /** An edge as the builder makes it: guard and update the constant 1. */
        edge_t& edge(template_t& t, state_t& src, state_t& dst)
        {
            edge_t& e = t.addEdge(src.uid, dst.uid, false);
            e.guard = num(1);
            e.assign = num(1);
            e.select = frame_t::createFrame(t.frame);
            return e;
        }

        // Expressions.
        expression_t id(symbol_t symbol) { return expression_t::createIdentifier(symbol, span()); }
        expression_t num(int value) { return expression_t::createConstant(value, span()); }
        expression_t truth(bool value)
        {
            expression_t e = num(value ? 1 : 0);
            e.setType(prim(BOOL));
            return e;
        }
        expression_t un(kind_t kind, expression_t e) { return expression_t::createUnary(kind, e, span()); }
        expression_t bin(kind_t kind, expression_t l, expression_t r)
        {
            return expression_t::createBinary(kind, l, r, span());
        }
        expression_t ite(expression_t c, expression_t a, expression_t b)
        {
            return expression_t::createTernary(INLINE_IF, c, a, b, span());
        }
        expression_t call(symbol_t f, const std::vector<expression_t>& arguments)
        {
            std::vector<expression_t> items{id(f)};
            items.insert(items.end(), arguments.begin(), arguments.end());
            return expression_t::createNary(FUNCTION_CALL, items, span(), f.getType()[0]);
        }
        expression_t sync(expression_t channel, int direction)
        {
            return expression_t::createSync(channel, direction, span());
        }
        /** A list initialiser typed as the builder types it: a record of
         * the element types, labelled with the names written. */
        expression_t list(const std::vector<std::pair<std::string, expression_t>>& elements)
        {
            std::vector<expression_t> items;
            std::vector<type_t> types;
            std::vector<std::string> names;
            for (const auto& e : elements)
            {
                items.push_back(e.second);
                types.push_back(e.second.getType());
                names.push_back(e.first);
            }
            position_t p = span();
            return expression_t::createNary(LIST, items, p, type_t::createRecord(types, names, p));
        }
        /** A quantifier over a fresh constant variable of the type; the
         * body is made from the bound identifier. */
        template <typename Body>
        expression_t quantifier(kind_t kind, const std::string& name, type_t type, Body body)
        {
            frame_t scope = frame_t::createFrame(system.getGlobals().frame);
            symbol_t bound = scope.addSymbol(name, type);
            scopes.push_back(scope);
            return expression_t::createBinary(kind, id(bound), body(bound), span());
        }

        /** Makes the checker (running its analyses) and walks the model. */
        void check()
        {
            checker.reset(new TypeChecker(&system));
            system.accept(*checker);
        }
        /** Makes the checker without walking the model. */
        TypeChecker& make()
        {
            checker.reset(new TypeChecker(&system));
            return *checker;
        }

        std::vector<Diagnostic> errors() const { return diagnostics(system.errors); }
        std::vector<Diagnostic> warnings() const { return diagnostics(system.warnings); }

    private:
        std::vector<frame_t> scopes;  // keeps quantifier scopes alive
    };
}

#endif
