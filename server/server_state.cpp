/*
 * Builds the model checker on first demand and keeps it for later commands. ensureModelChecker has
 * to succeed before the accessors are used, as they throw Bug without a checker. Changed options
 * or a replaced model reach the checker only after dropModelChecker, because a cached one is kept
 * as it is.
 */
#include "server/server_state.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/exceptions.h"
#include "server/protocol.h"
#include "verifier/deadlock.h"
#include "verifier/model_checker.h"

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
    if (!cachedChecker)
    {
        // The constructor gets a local array, so nothing written through that pointer reaches
        // searchOptions.
        int32_t options[optionWordCount];
        std::copy(searchOptions, searchOptions + optionWordCount, options);
        cachedChecker = new ModelChecker(currentSystem.get(), options);
    }
}

System& ServerState::system()
{
    if (!cachedChecker || !cachedChecker->getSystem())
    {
        throw Bug("No compiled system");
    }
    return *cachedChecker->getSystem();
}

const FilterConfiguration& ServerState::filterConfiguration()
{
    if (!cachedChecker)
    {
        throw Bug("No model checker");
    }
    return cachedChecker->getFilterConfiguration();
}

ExpressionPtr ServerState::makeDeadlockExpression()
{
    return ExpressionPtr(new DeadlockExpr(&filterConfiguration(), cachedChecker->getSystem()));
}

void ServerState::dropModelChecker()
{
    // Counts every call, even with nothing cached, so release adds one too.
    ++drops;
    cachedChecker = nullptr;
}

void ServerState::release()
{
    dropModelChecker();
    currentSystem.reset();
}

void ServerState::setReuseFlag(bool reuse)
{
    // Clears bits 8 to 15 and keeps the others: 0x0301 becomes 0x0001, then 0x0101 when reuse is
    // true.
    const uint32_t word = uint32_t(searchOptions[OPTION_FLAGS]) & ~uint32_t(0xff00u);
    searchOptions[OPTION_FLAGS] = int32_t(word | (reuse ? 0x100u : 0u));
}
