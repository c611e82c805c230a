// Operations of the Compiler that a later step of its construction
// defines: the dumps. Each raises Bug until it is built.
#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"

using namespace VOSK;

namespace {

[[noreturn]] void notImplemented()
{
    throw Bug("Not implemented");
}

}  // namespace

void Compiler::writeDebugDump() { notImplemented(); }
void Compiler::writeCompileOnlyDump() { notImplemented(); }
