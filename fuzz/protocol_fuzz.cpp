// Feeds any bytes to the command loop in-process, with a fresh server state
// per input. The loop must end with status 0 or 1; anything else, a crash,
// a sanitizer report or the zone library's fatal exit is a failure. Each
// input gets a budget of state expansions, shared by all its searches, so
// that a property over a huge state space ends (with whatever verdict).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "explore/transition_filter.h"
#include "server/command_loop.h"
#include "server/server_state.h"

namespace
{
    constexpr int64_t expansionsPerInput = 20000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    int status;
    setExpansionBudget(expansionsPerInput);
    {
        ServerState state;
        status = commandLoop(in, out, state);
        state.release();
    }
    setExpansionBudget(-1);
    if (status != 0 && status != 1)
    {
        std::abort();
    }
    return 0;
}
