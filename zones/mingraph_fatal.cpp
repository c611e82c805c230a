#include "zones/mingraph_fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A function-local object that is never destroyed, so that the fatal path
// can still read it while static objects are being torn down.
std::string& versionText()
{
    static std::string* const text = new std::string("unknown version");
    return *text;
}

} // namespace

void dbm_set_version_text(const char* text)
{
    versionText() = text != nullptr ? text : "";
}

const char* dbm_version_text()
{
    return versionText().c_str();
}

void dbm_fatal_error(const char* reason)
{
    std::string message = "\033[1;31mTALVOR ";
    message += versionText();
    message += " fatal error: ";
    message += reason;
    message += "\033[0;0m\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    std::exit(2);
}
