// Reads any bytes as state lines against a fixed model with a hidden clock
// and a meta variable named "#depth". A state that is read, written in full
// form and read again must write the same text (unless its zone is empty), and its minimal form must
// read back to the same zone; a text that is refused is refused with a
// ProtocolError and every state goes back to the pool.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/protocol.h"
#include "server/simulation.h"

namespace
{
    const char* const modelText =
        "int[0,3] n = 1;\n"
        "meta int[-5,5] m;\n"
        "chan go;\n"
        "process P(const int[0,3] k) {\n"
        "  clock x;\n"
        "  state A, B { x <= 4 }, C;\n"
        "  init A;\n"
        "  trans A -> B { guard x >= 1; sync go!; assign x = 0, n = k; },\n"
        "        B -> C { guard x > 2; };\n"
        "}\n"
        "process Q() { clock y; state S; init S; trans S -> S { sync go?; assign y = 0; }; }\n"
        "P1 = P(2);\n"
        "system P1, Q;\n";

    /** The model, compiled once, with "#tau" (hidden, between the model's clocks and none after) and "#depth". */
    struct Fixture
    {
        std::unique_ptr<VOSK::TimedAutomataSystem> model{new VOSK::TimedAutomataSystem()};
        base::Pointer<Compiler> compiler;
        base::Pointer<System> system;

        Fixture()
        {
            if (!loadXtaFromText(modelText, model.get(), true))
            {
                for (const VOSK::error_t& e : model->getErrors())
                {
                    std::fprintf(stderr, "%s\n", e.msg.c_str());
                }
                std::abort();
            }
            compiler = new Compiler(model.get());
            system = compiler->compile();
            hiddenClock = addClock("#tau");
            system->addDepthCounter();
            system->finalise();
        }
    };

    Fixture& fixture()
    {
        // Never destroyed: at exit the zone library's pools go first. The
        // states this target reads go back to the pool with empty zones, so
        // no matrix is left behind in them when the pools are freed.
        static Fixture* f = new Fixture();
        return *f;
    }

    /** Gives the state back without a matrix in its zone. */
    void giveBack(StateGuard& state)
    {
        state->zone.setEmptyWithDimension(1);
        state.handOn()->releaseState();
    }

    void check(bool condition, const char* what)
    {
        if (!condition)
        {
            std::fprintf(stderr, "state text round trip failed: %s\n", what);
            std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    System& system = *fixture().system;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    for (int k = 0; k < 4; ++k)
    {
        SymbolicState* read = nullptr;
        try
        {
            read = readControlState(in, system);
        }
        catch (const ProtocolError&)
        {
            continue;
        }
        StateGuard first(read);
        if (first->zone.isEmpty())
        {
            // An empty zone is written without constraints, which reads as
            // the unbounded zone: nothing to compare.
            giveBack(first);
            continue;
        }
        std::ostringstream full;
        writeState(full, *first, 0);
        std::istringstream fullIn(full.str());
        StateGuard second(readControlState(fullIn, system));
        std::ostringstream again;
        writeState(again, *second, 0);
        check(full.str() == again.str(), "full form read back");
        check(second->equalDiscrete(*first), "discrete part read back");

        std::ostringstream minimal;
        writeState(minimal, *first, 1);
        std::istringstream minimalIn(minimal.str());
        StateGuard third(readControlState(minimalIn, system));
        std::ostringstream fromMinimal;
        writeState(fromMinimal, *third, 0);
        check(full.str() == fromMinimal.str(), "minimal form read back");
        giveBack(third);
        giveBack(second);
        giveBack(first);
    }
    check(system.getFreeStateCount() == system.getStateCount(), "states back in the pool");
    return 0;
}
