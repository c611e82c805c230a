// Feeds arbitrary text as a property list over a fixed small model: the
// property builder reads and refuses or records each property, and every
// recorded E<> or A[] property is compiled and searched on one kept
// pipeline. Nothing may crash, hang or leak, and after every search, found,
// not found or raised, each state the system built is back in its pool.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "verifier/tests/search_fixture.h"

namespace
{
    const char* const model =
        "clock x, y; int[0,3] i; int a[2]; bool f; chan c; urgent chan u;\n"
        "int twice(int v) { return 2 * v; }\n"
        "process P() { state A { x <= 3 }, B, C; commit C; init A;\n"
        "  trans A -> B { guard x >= 1; sync c!; assign i = (i + 1) % 4, y = 0; },\n"
        "        B -> C { guard i < 3; assign a[i % 2] = twice(i); },\n"
        "        C -> A { assign x = 0, f = !f; }; }\n"
        "process Q() { state S, T; init S;\n"
        "  trans S -> T { sync c?; assign a[0] = i; }, T -> S { guard y > 2; }; }\n"
        "system P, Q;\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
    {
        return 0;
    }
    std::unique_ptr<vtest::Search> s;
    try
    {
        s.reset(new vtest::Search(model));
    }
    catch (const std::exception&)
    {
        std::abort();  // the fixed model compiles
    }
    base::Pointer<PropertyBuilder> builder(new PropertyBuilder(s->model.get()));
    try
    {
        builder->parse(text.c_str());
    }
    catch (const std::exception&)
    {
        return 0;
    }
    if (s->model->hasErrors())
    {
        return 0;
    }
    for (const PropInfo& p : builder->getProperties())
    {
        // The deadlock predicate is not built yet.
        if ((p.kind != 0 && p.kind != 1) || PropertyBuilder::containsDeadlock(p.expression))
        {
            continue;
        }
        try
        {
            ExpressionPtr e = s->compiler->compilePredicate(p.expression[0], nullptr);
            if (p.kind == 0)
            {
                e = e->negate();
            }
            s->check(e);
        }
        catch (const std::exception&)
        {
            // Evaluation and compile errors are answers too.
        }
        if (!s->allStatesReturned())
        {
            std::abort();
        }
    }
    return 0;
}
