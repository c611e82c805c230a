// The server process: greets the front end and serves commands on standard
// input and output until quit, the end of the input or an unexpected error.
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "server/command_loop.h"
#include "server/server_state.h"

int main()
{
    std::ios::sync_with_stdio(false);
    // The random depth-first order draws from this generator.
    srand48(long(std::time(nullptr)));
    ServerState state;
    const int status = serve(std::cin, std::cout, state);
    // Checker before model, here and not in a static destructor that may
    // run after the registries and pools are gone.
    state.release();
    return status;
}
