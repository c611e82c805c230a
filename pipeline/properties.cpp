#include "pipeline/properties.h"

// Each key is the address of its own text; the texts are never compared.
#define PIPELINE_DEFINE_KEY(name)                                 \
    namespace                                                     \
    {                                                             \
        alignas(int) const char name##Text[] = PREFIX #name;      \
    }                                                             \
    const int* const name = reinterpret_cast<const int*>(name##Text);

namespace verifier
{
#define PREFIX "verifier:"
    PIPELINE_VERIFIER_KEYS(PIPELINE_DEFINE_KEY)
#undef PREFIX
}

namespace base
{
#define PREFIX "base:"
    PIPELINE_BASE_KEYS(PIPELINE_DEFINE_KEY)
#undef PREFIX
}
