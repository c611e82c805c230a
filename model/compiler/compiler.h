// The compiler: turns a type-checked model into the verifier's model (a
// System with its processes, locations and edges), the variable table, the
// byte code and the process-wide registries of clocks, channels and
// variables, and records the model's scalar sets.
#ifndef MODEL_COMPILER_COMPILER_H
#define MODEL_COMPILER_COMPILER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/object.h"
#include "language/expression.h"
#include "language/statement.h"
#include "language/system.h"
#include "language/type.h"
#include "model/compiler/scalar_info.h"
#include "model/compiler/symbol.h"
#include "model/expression.h"
#include "model/program.h"
#include "model/system.h"

class Constant;
class Edge;
class ExpressionAnalyser;
class Process;
class Program;
class ProgramExpression;
class Variable;
class VariableTable;

/**
 * One compilation of one model. The Compiler is kept after compile(): it
 * owns the layout tree, the variable table and the byte code that later
 * properties are compiled against, in the global scope.
 *
 * Evaluation errors (CannotEvaluateExpression) met while compiling leave
 * compile() as CompileError with the same message and position; model errors
 * found here are CompileError with a message key and the position of the
 * declaration's type; internal errors are Bug.
 */
class Compiler : public base::Object, private VOSK::StatementVisitor
{
public:
    /**
     * How large one compilation may grow. A legal model may declare far more
     * than memory holds (an array of 10^9 integers, a scalar set of 10^8
     * elements, a process set of 10^6 instances, nested quantifiers over
     * large ranges); past any of these sizes the compilation stops with a
     * CompileError at the declaration or expression that crossed it, before
     * the memory is taken. The values are process-wide; tests and fuzz
     * targets lower them to keep each input small.
     */
    struct Limits
    {
        /** Entries of the variable table: variables, constants, clocks,
         * channels, locations and function slots, all arrays expanded. */
        uint32_t tableEntries = 1048576;
        /** Declared clocks (every zone is a square matrix over them). */
        uint32_t clocks = 4096;
        /** Elements of all scalar sets together. */
        uint32_t scalarElements = 1048576;
        /** Words of byte code of the whole compilation. */
        uint32_t codeWords = 16777216;
        /** Channels of a model with channel priorities (their relation is
         * a square matrix closed in cubic time). */
        uint32_t priorityChannels = 4096;
        /** Edges of all processes, select bindings expanded. */
        uint32_t edges = 1048576;
        /** Interpreter steps of one evaluation (for the Programs made
         * from then on). */
        uint64_t steps = Program::defaultStepLimit;
        /** Interpreter steps of all compile-time evaluations of one
         * compilation together. */
        uint64_t compileSteps = 10 * Program::defaultStepLimit;
    };
    /** The limits every compilation checks. */
    static Limits& limits();

    /** The terms of one clock comparison read as x - y ~ c; each may be empty. */
    struct ClockSplit
    {
        VOSK::expression_t x;
        VOSK::expression_t y;
        VOSK::expression_t c;
    };

    /** A compiler for the model (not owned). */
    explicit Compiler(VOSK::TimedAutomataSystem* model);
    ~Compiler() override;

    /** Compiles the whole model; the compiled System (none until processes
     * are compiled). */
    base::Pointer<System> compile();

    ScalarInfo* getScalarInfo() { return &scalarInfo; }
    /** Some scalar set was recorded. */
    bool hasScalarsets() const { return !scalarInfo.isEmpty(); }
    /** Some edge assigns a clock a value that can be positive. */
    bool hasNonZeroClockAssignment();
    /** The predicate of an expression that may mention clocks; deadlock
     * stands for the deadlock predicate (none outside properties). */
    base::Pointer<Expression> compilePredicate(VOSK::expression_t e, base::Pointer<Expression> deadlock);

    /** The compile-time value of an integer expression. Code, window and
     * table are rolled back also when the run fails. */
    int32_t evaluate(const VOSK::expression_t& e);

    /** Identifiers are looked up from this layout node on. */
    void setScope(Symbol* scope);
    /** The variable-table entry at a position. */
    Variable* getVariable(int32_t position) const;
    /** The same as getVariable. */
    Variable* getVariableAt(int32_t position) const { return getVariable(position); }

    Symbol* getRoot() const { return root.getPointer(); }
    Symbol* getScope() const { return currentScope; }
    VariableTable* getVariables() const;
    Program* getProgram() const;

    // Process-wide switches, read from the environment at start-up.
    static bool debugDumpSwitch();
    static bool compileOnlySwitch();
    static bool fullPriorityOrderSwitch();

    /** Instances a byte-code quantifier expands to at most. */
    static constexpr int64_t maxQuantifierInstances = 1048576;

    /** The message of a limit crossed: "Cannot handle systems with more
     * than N what". */
    static std::string tooLarge(uint64_t limit, const char* what);

private:
    friend class CompilerTestAccess;

    // Expression code (results: the layout node whose address the code
    // left, or none when it left a value).
    Symbol* generateCode(const VOSK::expression_t& e);
    void generateValue(const VOSK::expression_t& e);
    Symbol* generateReference(const VOSK::expression_t& e);
    Symbol* generateIdentifier(const VOSK::expression_t& e);
    Symbol* generateAssignment(const VOSK::expression_t& e);
    Symbol* generateCall(const VOSK::expression_t& e);
    void generateQuantifier(const VOSK::expression_t& e);
    void generateList(const VOSK::expression_t& e);
    Symbol* generateConditional(const VOSK::expression_t& e);
    void generateClockTest(const VOSK::expression_t& e);
    void splitClockTerms(ClockSplit& split, VOSK::expression_t e, bool positive);
    void emitClockTest(VOSK::expression_t x, VOSK::expression_t y, bool negateBound, VOSK::expression_t bound,
                       bool strict);
    base::Pointer<ProgramExpression> compileUpdate(const VOSK::expression_t& e);
    bool evaluateInto(const VOSK::expression_t& e, std::vector<int32_t>& out, bool aggregate);
    /** Runs compile-time code from an address within what is left of the
     * compilation's step budget. */
    int32_t runCompileTime(int32_t start);
    base::Pointer<Expression> makeConstant(int32_t value);
    /** Both bounds of a type's range, the full 32-bit range without one. */
    std::pair<int32_t, int32_t> rangeBounds(const VOSK::type_t& type);

    // Statements (the visitor of function bodies).
    int32_t visitEmptyStatement(VOSK::EmptyStatement* stat) override;
    int32_t visitExprStatement(VOSK::ExprStatement* stat) override;
    int32_t visitForStatement(VOSK::ForStatement* stat) override;
    int32_t visitIterationStatement(VOSK::IterationStatement* stat) override;
    int32_t visitWhileStatement(VOSK::WhileStatement* stat) override;
    int32_t visitDoWhileStatement(VOSK::DoWhileStatement* stat) override;
    int32_t visitBlockStatement(VOSK::BlockStatement* stat) override;
    int32_t visitSwitchStatement(VOSK::SwitchStatement* stat) override;
    int32_t visitCaseStatement(VOSK::CaseStatement* stat) override;
    int32_t visitDefaultStatement(VOSK::DefaultStatement* stat) override;
    int32_t visitIfStatement(VOSK::IfStatement* stat) override;
    int32_t visitBreakStatement(VOSK::BreakStatement* stat) override;
    int32_t visitContinueStatement(VOSK::ContinueStatement* stat) override;
    int32_t visitReturnStatement(VOSK::ReturnStatement* stat) override;
    void initialiseLocal(Symbol* n, VOSK::expression_t e);
    void visitOptional(VOSK::Statement* stat);
    /** The node of the function whose body is being compiled. */
    Symbol* currentFunction() const;

    // Declarations.
    void computeLayout(Symbol* n);
    VOSK::expression_t defaultInitialiser(Symbol* n);
    void computeInitialValues(Symbol* n);
    int32_t nextInitialValue();
    void declareVariable(const std::string& prefix, Symbol* n);
    void declareStatic(const std::string& prefix, Symbol* n);
    void compileFunction(Symbol* f, const std::string& entryName);
    void declareInteger(const std::string& name, Symbol* n, int32_t value, int32_t lower, int32_t upper);
    /** CompileError at the node's type when the table holds more entries
     * than the limit. */
    void checkTableEntries(const Symbol* n) const;
    /** CompileError at the node's type when an object of that many entries
     * would exceed the table limit on its own. */
    void checkLayoutSize(const Symbol* n, uint64_t size) const;

    // Predicates and clock constraints.
    base::Pointer<Expression> compileExpression(VOSK::expression_t e);
    base::Pointer<Expression> compileClockConstraint(VOSK::expression_t e);

    // Locations, edges and processes.
    void compileProcess(const std::string& name, Symbol* n, std::vector<int32_t>& values);
    /** CompileError at the first free parameter of a process set whose
     * instances cannot all fit in the table. */
    void refuseOversizedSet(Symbol* n);
    /** CompileError when the locations of the system line cannot all
     * fit in the table beside the declarations. */
    void refuseLocationsPastTable();
    void compileLocation(Symbol* n);
    base::Pointer<Edge> compileEdge(Process* p, VOSK::edge_t& edge);
    VOSK::expression_t substitute(VOSK::expression_t e, const VOSK::symbol_t& s, int32_t value);
    VOSK::expression_t clockPart(VOSK::expression_t guard);
    void collectSyncValues(const std::set<std::pair<Symbol*, int32_t>>& cells, std::set<int32_t>& out);
    bool assignsPositiveToClock(VOSK::expression_t e);

    // Channel priorities and progress measures.
    void compileChannelPriorities();
    void addPriorityChannels(VOSK::expression_t e, std::vector<int32_t>& group, std::vector<bool>& named);
    int32_t enumerateChannels(int32_t first, const VOSK::type_t& type, std::vector<int32_t>& group,
                              std::vector<bool>& named);
    void compileProgressMeasures(std::list<VOSK::progress_t>& measures);

    // Dumps.
    void writeDebugDump();
    void writeCompileOnlyDump();
    /** Appends one line to the expressions of the compile-only dump. */
    static void addExpressionLine(int32_t address, const std::set<int32_t>& reads, const std::set<int32_t>& writes,
                                  const VOSK::expression_t& e);
    /** Empties the compile-only buffers and the initial locations. */
    static void clearDumpBuffers();

    ScalarInfo scalarInfo;
    VOSK::TimedAutomataSystem* model;
    base::Pointer<System> system;
    base::Pointer<VariableTable> variables;
    base::Pointer<Program> program;
    /** The value-range analyser of the last compilation: held as a plain
     * counted object so that this header needs only its declaration; none
     * until the analyser is built. */
    base::Pointer<base::Object> analyserHandle;
    ExpressionAnalyser* analyser = nullptr;
    Symbol* currentScope = nullptr;
    std::vector<int32_t> initialValues;
    size_t initialValueCursor = 0;
    base::Pointer<Symbol> root;  ///< the layout tree of the last compilation
    /** The function nodes whose bodies are being compiled, innermost last. */
    std::vector<Symbol*> functions;
    /** Edges made by this compilation so far. */
    uint64_t edgeCount = 0;
    /** Interpreter steps of its compile-time evaluations so far. */
    uint64_t compileSteps = 0;
    /** compile() is running. */
    bool compiling = false;
    /** Per-compiler optimiser choice and step limit for new programs
     * (tests change them). */
    bool optimise;
    uint64_t stepLimit;

    // Process-wide buffers of the compile-only dump, and the constant cache.
    static std::string& expressionLines();
    static std::string& edgeLines();
    static std::string& locationLines();
    static std::vector<int32_t>& initialLocations();
    static std::map<int32_t, base::Pointer<Constant>>& constantCache();
};

#endif
