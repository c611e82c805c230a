// Feeds arbitrary bytes as an XML model through the library's XML entry
// point: reading, building and type checking must never crash, hang or
// leak.  Structural faults of the document are runtime errors by design.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "language/library.h"
#include "language/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    VOSK::TimedAutomataSystem system;
    try {
        loadXmlFromBuffer(text.c_str(), &system, true);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
