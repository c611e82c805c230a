// Feeds arbitrary text as a model through the server's model loading, in
// process: the text is read, checked and compiled as newXMLSystem2 does it,
// and a model that loads has its initial state written and, for a small
// network, that state's transitions listed. The first byte's low two bits choose the form of the
// text:
//   0, 1  a whole XML document, in the current or the old syntax;
//   2, 3  the fragments of one template's model, separated by the byte 1
//         (global declarations, parameters, local declarations, invariant,
//         select, guard, synchronisation, update, system line), put into a
//         fixed XML skeleton, in the current or the old syntax;
// its next three bits one of eight option settings the model is compiled
// under (the trace kind and extrapolation add clocks and change bounds).
// Nothing may crash, hang, leak or raise an internal error (Bug). The
// compiler's size limits are lowered, so that no input takes more than a
// few megabytes or a fraction of a second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/process.h"
#include "model/system.h"
#include "server/model_loading.h"
#include "server/options.h"
#include "server/server_state.h"
#include "server/simulation.h"

namespace
{
    void lowerLimits()
    {
        Compiler::Limits& limits = Compiler::limits();
        // Small enough that a set of instances each running a long
        // evaluation stays well within the fuzzer's time limit.
        limits.tableEntries = 4096;
        limits.clocks = 32;
        limits.scalarElements = 4096;
        limits.codeWords = 65536;
        limits.priorityChannels = 128;
        limits.edges = 4096;
        limits.steps = 500;
        limits.compileSteps = 100000;
    }

    /** Text for an XML element: markup characters escaped, control and
     * non-ASCII bytes made blanks. */
    std::string escaped(const std::string& text)
    {
        std::string out;
        for (char c : text)
        {
            switch (c)
            {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\t': case '\n': case '\r': out += c; break;
            default:
                // The language is written in ASCII; other bytes would only
                // make the document malformed.
                out += c >= ' ' && c <= '~' ? c : ' ';
            }
        }
        return out;
    }

    std::vector<std::string> pieces(const std::string& text, size_t count)
    {
        std::vector<std::string> result(count);
        size_t slot = 0;
        for (char c : text)
        {
            if (c == '\x01' && slot + 1 < count)
            {
                ++slot;
            }
            else
            {
                result[slot] += c;
            }
        }
        return result;
    }

    std::string label(const char* kind, const std::string& text)
    {
        return text.empty() ? std::string() : "<label kind=\"" + std::string(kind) + "\">" + escaped(text) + "</label>";
    }

    std::string skeleton(const std::string& text)
    {
        std::vector<std::string> p = pieces(text, 9);
        return "<nta><declaration>" + escaped(p[0]) + "</declaration><template><name>P</name><parameter>" +
               escaped(p[1]) + "</parameter><declaration>" + escaped(p[2]) +
               "</declaration><location id=\"a\"><name>A</name>" + label("invariant", p[3]) +
               "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
               "<transition><source ref=\"a\"/><target ref=\"b\"/>" +
               label("select", p[4]) + label("guard", p[5]) + label("synchronisation", p[6]) +
               label("assignment", p[7]) +
               "</transition><transition><source ref=\"b\"/><target ref=\"a\"/></transition></template><system>" +
               escaped(p[8]) + "</system></nta>";
    }

    /** The model as a block: a line holding a single dot would end it early. */
    std::string block(const std::string& model)
    {
        std::string out;
        size_t start = 0;
        while (start <= model.size())
        {
            size_t end = model.find('\n', start);
            std::string line = model.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (line == "." || line == ".\r")
            {
                line = ". ";
            }
            out += line + "\n";
            if (end == std::string::npos)
            {
                break;
            }
            start = end + 1;
        }
        return out + ".\n";
    }

    const char* const optionSettings[8] = {
        "",
        "trace 3\n",
        "trace 2\norder 1\n",
        "extrapolation 1\n",
        "extrapolation 2\nreduction 0\n",
        "extrapolation 3\nreduction 2\n",
        "extrapolation 4\nrepresentation 1\n",
        "representation 2\nhashsize 25\n",
    };

    /** Few processes and edges: the transitions of a state are listed with
     * a whole state each, and a broadcast takes every combination of its
     * receivers' edges, so the listing grows as a power of the network. */
    bool smallNetwork(const System& system)
    {
        size_t edges = 0;
        for (const base::Pointer<Process>& p : system.processes)
        {
            edges += p->getEdges().size();
        }
        return system.processes.size() <= 6 && edges <= 32;
    }

    void load(const std::string& model, bool oldSyntax, int setting)
    {
        ServerState state;
        state.useOldSyntax = oldSyntax;
        std::istringstream options(std::string(optionSettings[setting]) + ".\n");
        std::istringstream in(block(model));
        std::ostringstream out;
        try
        {
            setOptions(options, out, state);
            newXMLSystem2(in, out, state);
            if (state.currentSystem == nullptr)
            {
                return;
            }
            std::istringstream none;
            std::ostringstream initial;
            getInitialState(none, initial, state);
            if (!smallNetwork(state.system()))
            {
                return;
            }
            // The reply after "ok" is the state text that getTransitions reads.
            std::istringstream text(initial.str().substr(3));
            std::ostringstream transitions;
            getTransitions(text, transitions, state);
        }
        catch (const Bug&)
        {
            std::abort();  // an internal error on some input
        }
        catch (const std::bad_alloc&)
        {
            std::abort();  // the lowered limits keep every input small
        }
        catch (const std::exception&)
        {
            // Refused models and the unexpected errors the server answers.
        }
        state.release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool lowered = (lowerLimits(), true);
    (void)lowered;
    if (size == 0)
    {
        return 0;
    }
    const int mode = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.find('\0') != std::string::npos)
    {
        return 0;
    }
    load(mode < 2 ? text : skeleton(text), mode % 2 == 1, (data[0] >> 2) % 8);
    return 0;
}
