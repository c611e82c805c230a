// Feeds arbitrary text to the parser. The first byte chooses the fragment
// kind and the syntax; the rest is the text. A recording builder takes every
// callback, so any sequence the grammar can produce is exercised.
#include <cstddef>
#include <cstdint>
#include <string>

#include "language/parser.h"
#include "language/tests/recording_builder.h"

namespace
{
    // Kinds 0 to 12 through parseFragment, and the property entry.
    constexpr int choices = S_PROPERTY + 2;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int kind = data[0] % choices;
    const bool newSyntax = (data[0] / choices) % 2 == 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    RecordingBuilder builder;
    builder.types = {"T", "S"};
    if (kind == choices - 1) {
        parsePropertyText(text.c_str(), &builder);
    } else {
        parseFragment(text.c_str(), &builder, newSyntax, static_cast<FragmentKind>(kind), "/nta/f");
    }
    return 0;
}
