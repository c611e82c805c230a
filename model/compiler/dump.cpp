// The two dumps of a compilation on standard output: the debug dump (layout
// tree, variable table, byte code) and the compile-only dump, which adds the
// processes, locations, edges and compiled expressions gathered while
// compiling and ends the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "model/compiler/compiler.h"
#include "model/process.h"
#include "model/program.h"
#include "model/system.h"
#include "model/variable_table.h"

using namespace VOSK;

namespace {

/** The positions in ascending order, separated by ",". */
std::string positionList(const std::set<int32_t>& positions)
{
    std::string out;
    for (int32_t p : positions)
    {
        out += (out.empty() ? "" : ",") + std::to_string(static_cast<uint32_t>(p));
    }
    return out;
}

}  // namespace

void Compiler::addExpressionLine(int32_t address, const std::set<int32_t>& reads, const std::set<int32_t>& writes,
                                 const expression_t& e)
{
    expressionLines() += std::to_string(static_cast<uint32_t>(address)) + ":" + positionList(reads) + ":" +
                         positionList(writes) + ":" + e.toString(false) + "\n";
}

void Compiler::clearDumpBuffers()
{
    expressionLines().clear();
    edgeLines().clear();
    locationLines().clear();
    initialLocations().clear();
}

void Compiler::writeDebugDump()
{
    std::ostream& out = std::cout;
    root->printTree(std::string(), out);
    out << *variables << '\n';
    out << *program << '\n';
    out.flush();
}

void Compiler::writeCompileOnlyDump()
{
    std::ostream& out = std::cout;
    out << "layout\n"
        << "#index:const:value\n"
        << "#index:clock:nr:name\n"
        << "#index:var:min:max:init:nr:name\n"
        << "#index:meta:min:max:init:nr:name\n"
        << "#index:cost\n"
        << "#index:location:flags:name\n"
        << "#index:static:min:max:name\n"
        << *variables << '\n';

    out << "instructions\n"
        << "#address: opcode\n"
        << *program << '\n';

    out << "processes\n"
        << "#index:initial:name\n";
    const std::vector<int32_t>& initial = initialLocations();
    for (size_t i = 0; i < system->processes.size(); ++i)
    {
        out << static_cast<uint32_t>(i) << ':' << (i < initial.size() ? initial[i] : -1) << ':'
            << system->processes[i]->name << '\n';
    }
    out << '\n';

    out << "locations\n"
        << "#index:process:invariant\n"
        << locationLines() << '\n';
    out << "edges\n"
        << "#process:source:target:guard:sync:update\n"
        << edgeLines() << '\n';
    out << "expressions\n"
        << "#address:reads:writes:text\n"
        << expressionLines();

    // The compilation's objects are left as they are: nothing runs after
    // the dump but the exit.
    out.flush();
    std::fflush(stdout);
    std::_Exit(0);
}
