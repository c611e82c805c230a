// Operations of the Compiler that later steps of its construction define:
// value ranges, predicates, processes and edges, priorities, progress
// measures and the dumps. Each raises Bug until it is built.
#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/edge.h"
#include "model/process.h"

using namespace VOSK;

namespace {

[[noreturn]] void notImplemented()
{
    throw Bug("Not implemented");
}

}  // namespace

bool Compiler::hasNonZeroClockAssignment() { notImplemented(); }
base::Pointer<Expression> Compiler::compilePredicate(expression_t, base::Pointer<Expression>) { notImplemented(); }
base::Pointer<Expression> Compiler::compileExpression(expression_t) { notImplemented(); }
base::Pointer<Expression> Compiler::compileClockConstraint(expression_t) { notImplemented(); }
void Compiler::compileProcess(const std::string&, Symbol*, std::vector<int32_t>&) { notImplemented(); }
void Compiler::compileLocation(Symbol*) { notImplemented(); }
base::Pointer<Edge> Compiler::compileEdge(Process*, edge_t&) { notImplemented(); }
expression_t Compiler::clockPart(expression_t) { notImplemented(); }
void Compiler::collectSyncValues(const std::set<std::pair<Symbol*, int32_t>>&, std::set<int32_t>&) { notImplemented(); }
bool Compiler::assignsPositiveToClock(expression_t) { notImplemented(); }
void Compiler::compileChannelPriorities() { notImplemented(); }
void Compiler::addPriorityChannels(expression_t, std::vector<int32_t>&, std::vector<bool>&) { notImplemented(); }
int32_t Compiler::enumerateChannels(int32_t, const type_t&, std::vector<int32_t>&, std::vector<bool>&)
{
    notImplemented();
}
void Compiler::compileProgressMeasures(std::list<progress_t>&) { notImplemented(); }
void Compiler::writeDebugDump() { notImplemented(); }
void Compiler::writeCompileOnlyDump() { notImplemented(); }
