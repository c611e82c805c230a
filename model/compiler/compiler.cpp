#include "model/compiler/compiler.h"

#include <cstdlib>

#include "foundation/exceptions.h"
#include "model/expression.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/variable_table.h"

using namespace VOSK;
using namespace VOSK::Constants;

namespace {

bool present(const char* name)
{
    return std::getenv(name) != nullptr;
}

// Read once at start-up, like the other switches of the system.
const bool debugDump = present("TALVOR_DEBUG_VM");
const bool compileOnly = present("TALVOR_COMPILE_ONLY");
const bool fullPriorityOrder = present("TALVOR_FORCE_FULL_PRIORITY_ORDER");

}  // namespace

bool Compiler::debugDumpSwitch() { return debugDump; }
bool Compiler::compileOnlySwitch() { return compileOnly; }
bool Compiler::fullPriorityOrderSwitch() { return fullPriorityOrder; }

std::string& Compiler::expressionLines()
{
    static std::string lines;
    return lines;
}

std::string& Compiler::edgeLines()
{
    static std::string lines;
    return lines;
}

std::string& Compiler::locationLines()
{
    static std::string lines;
    return lines;
}

std::vector<int32_t>& Compiler::initialLocations()
{
    static std::vector<int32_t> locations;
    return locations;
}

std::map<int32_t, base::Pointer<Constant>>& Compiler::constantCache()
{
    static std::map<int32_t, base::Pointer<Constant>> cache;
    return cache;
}

Compiler::Compiler(TimedAutomataSystem* model)
    : scalarInfo(*this), model(model), optimise(Program::optimiserDefault()), stepLimit(Program::defaultStepLimit)
{
}

Compiler::~Compiler()
{
    initialValues.clear();
    analyser = nullptr;
    analyserHandle = nullptr;
    program = nullptr;
    variables = nullptr;
    system = nullptr;
    root = nullptr;
}

VariableTable* Compiler::getVariables() const
{
    return variables.getPointer();
}

Program* Compiler::getProgram() const
{
    return program.getPointer();
}

void Compiler::setScope(Symbol* scope)
{
    currentScope = scope;
    // The value-range analyser follows the scope once it exists.
}

Variable* Compiler::getVariable(int32_t position) const
{
    if (!variables || position < 0 || static_cast<uint32_t>(position) >= variables->size())
    {
        throw Bug("No variable at that position");
    }
    return variables->get(static_cast<uint32_t>(position));
}

base::Pointer<System> Compiler::compile()
{
    try
    {
        variables = new VariableTable();
        program = new Program(variables.getPointer(), optimise);
        program->setStepLimit(stepLimit);
        analyser = nullptr;
        analyserHandle = nullptr;

        root = new Symbol();
        setScope(root.getPointer());
        root->addScope(model->getGlobals().frame);

        for (Symbol* c = root->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            computeLayout(c);
            computeInitialValues(c);
            declareVariable(std::string(), c);
        }
    }
    catch (const CannotEvaluateExpression& e)
    {
        std::pair<uint32_t, uint32_t> position = e.getPosition();
        throw CompileError(e.what(), position.first, position.second);
    }
    // Processes, priorities and progress measures are compiled in a later
    // step of the compiler's growth; until then no System is made.
    return base::Pointer<System>();
}
