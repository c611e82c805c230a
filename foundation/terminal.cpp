#include "foundation/bits.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace
{
    // Set once before main: a dumb terminal cannot take the backspaces.
    const bool dumbTerminal = isDumbTerminal(std::getenv("TERM"));

    unsigned spinnerStep = 0;
}

bool isDumbTerminal(const char* term)
{
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

void showProgress(FILE* file)
{
    if (dumbTerminal || !isatty(fileno(file)))
    {
        return;
    }
    static const char spinner[] = "|/-\\";
    std::fprintf(file, "%c\b", spinner[spinnerStep++ % 4]);
    std::fflush(file);
}
