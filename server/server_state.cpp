#include "server/server_state.h"

#include <cstdlib>

#include "foundation/exceptions.h"
#include "server/protocol.h"

namespace
{
    // Read by a static initialiser, so that it is set before main runs.
    const bool oldSyntaxPresent = std::getenv("TALVOR_OLD_SYNTAX") != nullptr;
}

bool oldSyntaxSwitch()
{
    return oldSyntaxPresent;
}

ServerState::ServerState()
    : searchOptions{1, 0, 0, 0, 1, 27, 0, 0, 0}, zoneFormatSetting(1), useOldSyntax(oldSyntaxSwitch())
{
}

ServerState::~ServerState()
{
    release();
}

void ServerState::ensureModelChecker()
{
    if (currentSystem == nullptr)
    {
        throw ProtocolError("No system received");
    }
    // The verification driver is not part of this build yet: nothing can
    // compile the model, so every command that needs it says so.
    throw ProtocolError("The model checker is not available in this build");
}

System& ServerState::system()
{
    throw Bug("No model checker");
}

const FilterConfiguration& ServerState::filterConfiguration()
{
    throw Bug("No model checker");
}

ExpressionPtr ServerState::makeDeadlockExpression()
{
    return ExpressionPtr();
}

void ServerState::dropModelChecker()
{
    ++drops;
}

void ServerState::release()
{
    dropModelChecker();
    currentSystem.reset();
}

void ServerState::setReuseFlag(bool reuse)
{
    const uint32_t word = uint32_t(searchOptions[OPTION_FLAGS]) & ~uint32_t(0xff00u);
    searchOptions[OPTION_FLAGS] = int32_t(word | (reuse ? 0x100u : 0u));
}
