// Feeds arbitrary text through the parser into the real builders and walks
// what they made. The first byte chooses how:
//   0, 1  a whole model text in the current or the old syntax;
//   2, 3  the fragments of an XML model (pieces separated by the byte 1)
//         around the structural callbacks that the XML reader makes itself;
//   4     a single expression through the expression builder alone.
// The builders must never crash, leak or leave a tree that cannot be
// printed, however the parser's error recovery cuts their callbacks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "language/builder.h"
#include "language/expression_builder.h"
#include "language/parser.h"
#include "language/scanner.h"
#include "language/statement.h"
#include "language/system.h"
#include "language/system_builder.h"

namespace
{
    using namespace VOSK;

    // Prints every expression the model holds, so that each tree is
    // walked once from its root.
    class Printer : public SystemVisitor
    {
    public:
        void visitVariable(variable_t& v) override { print(v.expr); }
        void visitState(state_t& s) override { print(s.invariant); }
        void visitEdge(edge_t& e) override
        {
            print(e.guard);
            print(e.sync);
            print(e.assign);
        }
        void visitFunction(function_t& f) override
        {
            Expressions walker(*this);
            if (f.body != nullptr) {
                f.body->accept(&walker);
            }
        }

        void print(const expression_t& e) { length += e.toString().size(); }
        size_t length = 0;

    private:
        class Expressions : public ExpressionVisitor
        {
        public:
            explicit Expressions(Printer& printer) : printer(printer) {}
            void visitExpression(expression_t e) override { printer.print(e); }

        private:
            Printer& printer;
        };
    };

    std::vector<std::string> pieces(const std::string& text, size_t count)
    {
        std::vector<std::string> result(count);
        size_t slot = 0;
        for (char c : text) {
            if (c == '\x01' && slot + 1 < count) {
                ++slot;
            } else {
                result[slot] += c;
            }
        }
        return result;
    }

    // The order of activity of the XML reader for one template.
    void xmlModel(const std::string& text, SystemBuilder& builder, bool newSyntax)
    {
        std::vector<std::string> p = pieces(text, 9);
        auto fragment = [&](const std::string& piece, FragmentKind kind, const char* path) {
            return parseFragment(piece.c_str(), &builder, newSyntax, kind, path);
        };
        auto structure = [&](const char* path) {
            beginFragment(&builder, path);
            advancePosition(&builder, 1);
        };
        auto guarded = [&](auto step) {
            try {
                step();
            } catch (const TypeException& e) {
                builder.handleError("%s", e.what());
            }
        };

        fragment(p[0], S_DECLARATION, "/nta/declaration");
        guarded([&] {
            fragment(p[1], S_PARAMETERS, "/nta/template[1]/parameter");
            structure("/nta/template[1]");
            builder.procBegin("P");
            fragment(p[2], S_DECLARATION, "/nta/template[1]/declaration");
            guarded([&] {
                // An invariant label counts when it parsed.
                bool invariant =
                    !p[3].empty() && fragment(p[3], S_INVARIANT, "/nta/template[1]/location[1]/label[1]") == 0;
                structure("/nta/template[1]/location[1]");
                builder.procState("a", invariant);
                builder.procStateUrgent("a");
            });
            guarded([&] {
                structure("/nta/template[1]/location[2]");
                builder.procState("b", false);
                builder.procStateCommit("b");
            });
            structure("/nta/template[1]");
            builder.procStateInit("a");
            guarded([&] {
                builder.procEdgeBegin("a", "b", true);
                fragment(p[4], S_SELECT, "/nta/template[1]/transition[1]/label[1]");
                fragment(p[5], S_GUARD, "/nta/template[1]/transition[1]/label[2]");
                fragment(p[6], S_SYNC, "/nta/template[1]/transition[1]/label[3]");
                fragment(p[7], S_ASSIGN, "/nta/template[1]/transition[1]/label[4]");
                builder.procEdgeEnd("a", "b");
            });
            structure("/nta/template[1]");
            builder.procEnd();
        });
        fragment(p[8], S_SYSTEM, "/nta/system");
        builder.done();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 5;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    TimedAutomataSystem system;
    try {
        if (mode == 4) {
            ExpressionBuilder builder(&system);
            parseFragment(text.c_str(), &builder, true, S_EXPRESSION, "");
            for (const expression_t& e : builder.getExpressions()) {
                e.toString();
            }
            return 0;
        }
        SystemBuilder builder(&system);
        if (mode < 2) {
            parseModelText(text.c_str(), &builder, mode == 0);
        } else {
            xmlModel(text, builder, mode == 2);
        }
    } catch (const NotSupportedException&) {
        // A construct no builder supports; the parse ends there.
    } catch (const TypeException&) {
        // A fatal error of the scanner.
    }
    Printer printer;
    system.accept(printer);
    for (const auto& progress : system.getGlobals().progress) {
        printer.print(progress.guard);
        printer.print(progress.measure);
    }
    return 0;
}
