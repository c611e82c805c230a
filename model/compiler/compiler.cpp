/*
 * Drives the compilation of one type-checked model into a System. compile() builds the variable
 * table, the Program and the analyser, then lays out and declares the globals, checks the location
 * counts, and compiles processes, progress measures, updates and channel priorities in that order.
 * Those steps share the layout tree under root, the variable table and the current scope, which
 * remain available through the accessors afterwards. Limits, environment switches, dump buffers
 * and the constant cache are process-wide, so every Compiler sees the same ones.
 */
#include "model/compiler/compiler.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "foundation/exceptions.h"
#include "model/compiler/expression_analyser.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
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
    // Only the presence of the variable counts: one set to 0 or to an empty string still turns its
    // switch on.
    return std::getenv(name) != nullptr;
}

// Read once at start-up, like the other switches of the system.
const bool debugDump = present("TALVOR_DEBUG_VM");
const bool compileOnly = present("TALVOR_COMPILE_ONLY");
const bool fullPriorityOrder = present("TALVOR_FORCE_FULL_PRIORITY_ORDER");

/** The number of locations of one process of the system line, a process
 * set counted once per combination of its parameters' values; saturates
 * at the limit given. */
int64_t processLocations(instance_t& process, Symbol* root, int64_t limit)
{
    // The process's node carries the range of its first free parameter, and each first child that
    // of the next one.
    Symbol* level = root->lookup(process.uid);
    int64_t count = process.templ != nullptr ? static_cast<int64_t>(process.templ->states.size()) : 0;
    for (int32_t k = 0; k < process.unbound && level != nullptr; ++k)
    {
        // Widened before subtracting, because a full 32-bit range has 2^32 values. A template with
        // 3 locations and free parameters over 0..3 and 1..2 gives 3 * 4 = 12, then 12 * 2 = 24.
        // An empty range makes the count 0.
        int64_t values = static_cast<int64_t>(level->upper) - level->lower + 1;
        count = values <= 0 ? 0 : std::min(limit, count * values);
        level = level->firstChild.getPointer();
    }
    // Without free parameters the count has not been clamped to the limit; both callers clamp
    // their running sum instead.
    return count;
}

/** The number of locations of every process of the system line. */
int64_t countLocations(TimedAutomataSystem* model, Symbol* root)
{
    // Saturates just past the table's limit, so that several large process
    // sets cannot wrap the total; the System refuses anything above it.
    const int64_t limit = MAX_LOCATIONS + 1;
    int64_t total = 0;
    for (instance_t& process : model->getProcesses())
    {
        total = std::min(limit, total + processLocations(process, root, limit));
    }
    return total;
}

}  // namespace

Compiler::Limits& Compiler::limits()
{
    // Callers get a reference to the one shared object, so a change affects every later check that
    // reads it.
    static Limits values;
    return values;
}

std::string Compiler::tooLarge(uint64_t limit, const char* what)
{
    return "Cannot handle systems with more than " + std::to_string(limit) + " " + what;
}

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

// The step limit is copied here, so changing limits().steps later does not affect a Compiler that
// already exists.
Compiler::Compiler(TimedAutomataSystem* model)
    : scalarInfo(*this), model(model), optimise(Program::optimiserDefault()), stepLimit(limits().steps)
{
}

Compiler::~Compiler()
{
    // References are dropped explicitly, users before what they use: the program was built on a
    // plain pointer to the variable table, so it goes first.
    initialValues.clear();
    analyser = nullptr;
    analyserHandle = nullptr;
    program = nullptr;
    variables = nullptr;
    system = nullptr;
    root = nullptr;
}

void Compiler::refuseLocationsPastTable()
{
    // Every location takes a table entry, and the location table is
    // reserved whole: locations that cannot all fit are refused before it
    // is, at the first free parameter of the process that crossed the limit.
    const int64_t limit = limits().tableEntries;
    // The entries already declared count too, so this must run after the globals are in the table.
    int64_t total = variables->size();
    for (instance_t& process : model->getProcesses())
    {
        // Clamping to one past the limit keeps the sum small yet still shows the crossing: with a
        // limit of 100, 90 entries and a process of 12 locations give 101, which is refused.
        total = std::min(limit + 1, total + processLocations(process, root.getPointer(), limit + 1));
        if (total > limit)
        {
            // A process without free parameters has no declaration to point at here, so its error
            // carries a default position.
            position_t at = process.unbound > 0 ? process.parameters[0].getType().getPosition() : position_t();
            throw CompileError(tooLarge(limits().tableEntries, "variables"), at.start, at.end);
        }
    }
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
    // Before compile() has built the analyser only the compiler's own scope changes; afterwards
    // both move together.
    if (analyser != nullptr)
    {
        analyser->setScope(scope);
    }
}

Variable* Compiler::getVariable(int32_t position) const
{
    // The table is tested first because it does not exist before compile(), and the sign before
    // the cast, which would turn a negative position into a large unsigned one.
    if (!variables || position < 0 || static_cast<uint32_t>(position) >= variables->size())
    {
        throw Bug("No variable at that position");
    }
    return variables->get(static_cast<uint32_t>(position));
}

base::Pointer<System> Compiler::compile()
{
    // A dump shows this compilation only, whatever earlier ones left.
    clearDumpBuffers();
    edgeCount = 0;
    compileSteps = 0;
    // The destructor clears the flag on every way out, including when an exception leaves
    // compile().
    struct Compiling
    {
        bool& flag;
        explicit Compiling(bool& flag) : flag(flag) { flag = true; }
        ~Compiling() { flag = false; }
    } compilingNow(compiling);
    try
    {
        variables = new VariableTable();
        program = new Program(variables.getPointer(), optimise);
        program->setStepLimit(stepLimit);
        // Two pointers to one object: the handle keeps it alive, the typed one is for calls.
        ExpressionAnalyser* a = new ExpressionAnalyser(this);
        analyserHandle = a;
        analyser = a;

        root = new Symbol();
        setScope(root.getPointer());
        root->addScope(model->getGlobals().frame);

        // The globals are completed one node at a time, each with layout, initial values and table
        // entries in that order, before any process is compiled.
        for (Symbol* c = root->firstChild.getPointer(); c != nullptr; c = c->nextSibling.getPointer())
        {
            computeLayout(c);
            computeInitialValues(c);
            declareVariable(std::string(), c);
        }

        const int64_t locations = countLocations(model, root.getPointer());
        // Above MAX_LOCATIONS the table check is skipped, leaving the refusal to the System
        // constructor below.
        if (locations <= MAX_LOCATIONS)
        {
            refuseLocationsPastTable();
        }
        system = new System(locations);

        for (instance_t& process : model->getProcesses())
        {
            Symbol* n = root->lookup(process.uid);
            if (n == nullptr)
            {
                throw Bug("Process without a layout node");
            }
            std::vector<int32_t> values;
            compileProcess(n->name, n, values);
        }
        // Back to the global scope, in which the remaining parts, and later properties, are
        // compiled.
        setScope(root.getPointer());

        compileProgressMeasures(model->getGlobals().progress);

        expression_t before = model->getBeforeUpdate();
        if (!before.empty())
        {
            system->addBeforeUpdate(compileUpdate(before));
        }
        expression_t after = model->getAfterUpdate();
        if (!after.empty())
        {
            system->addAfterUpdate(compileUpdate(after));
        }

        if (model->hasPriorityDeclaration())
        {
            compileChannelPriorities();
        }

        // With both switches set the debug dump wins and compile() returns normally.
        if (debugDumpSwitch())
        {
            writeDebugDump();
        }
        else if (compileOnlySwitch())
        {
            writeCompileOnlyDump();  // ends the process
        }
    }
    catch (const CannotEvaluateExpression& e)
    {
        // Only evaluation errors are converted, keeping message and position; CompileError and Bug
        // pass through unchanged.
        std::pair<uint32_t, uint32_t> position = e.getPosition();
        throw CompileError(e.what(), position.first, position.second);
    }
    return system;
}
