// Feeds any bytes to the command loop in-process, with a fresh server state
// per input. The loop must end with status 0 or 1; anything else, a crash,
// a sanitizer report or the zone library's fatal exit is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "server/command_loop.h"
#include "server/server_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    int status;
    {
        ServerState state;
        status = commandLoop(in, out, state);
        state.release();
    }
    if (status != 0 && status != 1)
    {
        std::abort();
    }
    return 0;
}
