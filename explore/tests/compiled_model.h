// A model in the textual language or in XML, checked and compiled into a
// finalised System over freshly emptied registries, for the searches of
// the harness. The compiler is kept with the System, which it serves.
#ifndef EXPLORE_TESTS_COMPILED_MODEL_H
#define EXPLORE_TESTS_COMPILED_MODEL_H

#include "foundation/exceptions.h"
#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace harness
{
    struct CompiledModel
    {
        std::unique_ptr<VOSK::TimedAutomataSystem> model;
        base::Pointer<Compiler> compiler;
        base::Pointer<System> system;

        /** Compiles the text (XML when it starts with '<'); RuntimeError names the first diagnostic. */
        explicit CompiledModel(const std::string& text) : model(new VOSK::TimedAutomataSystem())
        {
            const size_t first = text.find_first_not_of(" \t\r\n");
            const bool xml = first != std::string::npos && text[first] == '<';
            const bool loaded = xml ? loadXmlFromBuffer(text.c_str(), model.get(), true) == 0
                                    : loadXtaFromText(text.c_str(), model.get(), true);
            if (!loaded || model->hasErrors())
            {
                const std::string message = model->getErrors().empty() ? "" : model->getErrors().front().msg;
                throw RuntimeError("model not loaded: " + message);
            }
            clearChannels();
            clearClocks();
            integerVariables().clear();
            metaVariables().clear();
            SymbolicState::setCostFunction(nullptr);
            compiler = new Compiler(model.get());
            system = compiler->compile();
            system->finalise();
        }

        /** Every state the system built is back in its pool. */
        bool allStatesBack() const { return system->getFreeStateCount() == system->getStateCount(); }
    };

    /** Fischer's protocol for n processes with constant k in the textual language. */
    inline std::string fischerText(int32_t n, int32_t k = 10)
    {
        std::ostringstream out;
        out << "const int N = " << n << ";\nconst int k = " << k << ";\nint[0,N] id = 0;\n"
            << "process P(const int[1,N] pid) {\n"
            << "  clock x;\n"
            << "  state A, req { x <= k }, wait, cs;\n"
            << "  init A;\n"
            << "  trans A -> req { guard id == 0; assign x = 0; },\n"
            << "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
            << "        wait -> req { guard id == 0; assign x = 0; },\n"
            << "        wait -> cs { guard x > k && id == pid; },\n"
            << "        cs -> A { assign id = 0; };\n"
            << "}\n";
        for (int32_t p = 1; p <= n; ++p)
        {
            out << "P" << p << " = P(" << p << ");\n";
        }
        out << "system";
        for (int32_t p = 1; p <= n; ++p)
        {
            out << (p == 1 ? " " : ", ") << "P" << p;
        }
        out << ";\n";
        return out.str();
    }

    /** The whole text of a file; empty when it cannot be read. */
    inline std::string readText(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
}

#endif
