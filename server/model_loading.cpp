#include "server/model_loading.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/exceptions.h"
#include "language/library.h"
#include "language/scanner.h"
#include "language/system.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/protocol.h"
#include "server/server_state.h"

namespace
{
    /** "ok", the errors, the warnings, "." and the failure mark. */
    void writeFailure(std::ostream& out, const VOSK::TimedAutomataSystem& model)
    {
        out << "ok\n";
        writeErrors(out, "error", model.errors);
        writeErrors(out, "warning", model.warnings);
        out << ".\n0\n";
    }

    /** A failure reply of one record made here, without warnings. */
    void writeOwnFailure(std::ostream& out, const char* message)
    {
        out << "ok\nerror\n";
        writeBlock(out, std::string("/nta"));
        out << "0 0 0 0\n";
        writeBlock(out, std::string(message));
        out << ".\n0\n";
    }
}

namespace
{
    /** After the checker compiled the current model: the compile failure, the
        undefined initial state, or the success reply with the listing. */
    void installCheckedModel(std::ostream& out, ServerState& state)
    {
        VOSK::TimedAutomataSystem& model = *state.currentSystem;
        std::ostringstream reply;
        if (model.hasErrors())
        {
            writeFailure(reply, model);
        }
        else
        {
            try
            {
                StateGuard initial(state.system().getInitialState());
            }
            catch (const InitialStateUndefinedException&)
            {
                writeOwnFailure(reply, "The initial state is undefined");
            }
        }
        if (!reply.str().empty())
        {
            // A model that does not compile, or has no initial state, is not kept.
            state.dropModelChecker();
            state.currentSystem.reset();
            out << reply.str();
            return;
        }
        reply << "ok\n";
        writeErrors(reply, "warning", model.warnings);
        reply << ".\n1\n";
        writeModelListing(reply, state.system());
        out << reply.str();
    }
}

void writeErrors(std::ostream& out, const char* kind, const std::vector<VOSK::error_t>& diagnostics)
{
    for (const VOSK::error_t& e : diagnostics)
    {
        out << kind << '\n';
        if (e.position.start == 0 && e.position.end == 0xFFFFFFFFu)
        {
            // No place in the text: the column formula would wrap.
            writeBlock(out, std::string("/nta"));
            out << "0 0 0 0\n";
        }
        else
        {
            writeBlock(out, e.start.path);
            out << e.start.line << ' ' << uint32_t(e.position.start - e.start.position + 1) << ' ' << e.end.line
                << ' ' << uint32_t(e.position.end - e.end.position + 1) << '\n';
        }
        writeBlock(out, e.msg);
    }
}

void writeModelListing(std::ostream& out, const System& system)
{
    std::vector<std::string> names;
    for (const VariableInfo::variable_t& v : integerVariables().getVariables())
    {
        names.push_back(v.name);
    }
    for (const VariableInfo::variable_t& v : metaVariables().getVariables())
    {
        if (v.name.empty() || v.name[0] != '#')
        {
            names.push_back(v.name);
        }
    }
    writeNameList(out, names);
    names.clear();
    for (const ClockInfo& clock : clockRegistry())
    {
        if (clock.index != hiddenClock)
        {
            names.push_back(clock.name);
        }
    }
    writeNameList(out, names);
    for (const base::Pointer<Process>& process : system.processes)
    {
        out << process->name << '\n' << process->templateName << '\n';
        for (const auto& parameter : process->parameters)
        {
            out << parameter.first << '\n';
            writeBlock(out, parameter.second);
        }
        out << ".\n";
    }
    out << ".\n";
}

void newXMLSystem2(std::istream& in, std::ostream& out, ServerState& state)
{
    state.dropModelChecker();
    std::string text;
    const BlockResult block = readBlock(in, text);
    if (!block.complete || block.refused)
    {
        throw ProtocolError("Protocol violation when receiving system");
    }

    // Every model starts its spans at 0, so the 32-bit running position
    // never runs out over many loads. A model that is not kept gives the
    // position back: the current model's properties go on from its end.
    auto model = std::make_unique<VOSK::TimedAutomataSystem>();
    const uint32_t savedPosition = scanner::getRunningPosition();
    scanner::setRunningPosition(0);
    int loaded;
    try
    {
        loaded = loadXmlFromBuffer(text.c_str(), model.get(), !state.useOldSyntax);
    }
    catch (...)
    {
        scanner::setRunningPosition(savedPosition);
        throw;
    }
    if (loaded == -1)
    {
        scanner::setRunningPosition(savedPosition);
        writeOwnFailure(out, "The model could not be read");
        return;
    }
    if (model->hasErrors())
    {
        scanner::setRunningPosition(savedPosition);
        writeFailure(out, *model);
        return;
    }
    state.currentSystem = std::move(model);
    state.ensureModelChecker();
    installCheckedModel(out, state);
}
