// A compiled model for the compiler tests: the text is loaded and checked,
// the registries emptied and the declarations compiled; the generators are
// reached through CompilerTestAccess.
#ifndef MODEL_COMPILER_TESTS_COMPILER_FIXTURE_H
#define MODEL_COMPILER_TESTS_COMPILER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "language/library.h"
#include "model/compiler/compiler.h"
#include "model/program.h"
#include "model/program_expression.h"
#include "model/public_state.h"
#include "model/registries.h"
#include "model/variable.h"
#include "model/variable_table.h"
#include "model_text.h"

class CompilerTestAccess
{
public:
    static void setOptimiser(Compiler& c, bool on) { c.optimise = on; }
    static VOSK::StatementVisitor* visitor(Compiler& c) { return &c; }
    static void setStepLimit(Compiler& c, uint64_t limit) { c.stepLimit = limit; }
    static Symbol* generateCode(Compiler& c, VOSK::expression_t e) { return c.generateCode(e); }
    static void generateValue(Compiler& c, VOSK::expression_t e) { c.generateValue(e); }
    static base::Pointer<ProgramExpression> compileUpdate(Compiler& c, VOSK::expression_t e)
    {
        return c.compileUpdate(e);
    }
    static bool evaluateInto(Compiler& c, VOSK::expression_t e, std::vector<int32_t>& out, bool aggregate)
    {
        return c.evaluateInto(e, out, aggregate);
    }
    static base::Pointer<Expression> makeConstant(Compiler& c, int32_t v) { return c.makeConstant(v); }
    static VOSK::expression_t substitute(Compiler& c, VOSK::expression_t e, const VOSK::symbol_t& s, int32_t v)
    {
        return c.substitute(e, s, v);
    }
    static int32_t nextInitialValue(Compiler& c) { return c.nextInitialValue(); }
    static void computeLayout(Compiler& c, Symbol* n) { c.computeLayout(n); }
    static void computeInitialValues(Compiler& c, Symbol* n) { c.computeInitialValues(n); }
    static void declareVariable(Compiler& c, const std::string& prefix, Symbol* n) { c.declareVariable(prefix, n); }
    static void declareStatic(Compiler& c, const std::string& prefix, Symbol* n) { c.declareStatic(prefix, n); }
    static const std::vector<int32_t>& initialValues(Compiler& c) { return c.initialValues; }
    static ScalarInfo& scalarInfo(Compiler& c) { return c.scalarInfo; }
    static void setInitialValues(Compiler& c, std::vector<int32_t> values)
    {
        c.initialValues = std::move(values);
        c.initialValueCursor = 0;
    }
};

/** Empties the process-wide registries, as the model checker does before
 * each compilation. */
inline void clearRegistries()
{
    clearChannels();
    clearClocks();
    integerVariables().clear();
    metaVariables().clear();
}

/** A state of integers and meta values only: no zone, no locations. */
class TestState : public PublicState
{
public:
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;

    /** The initial values of the registered variables. */
    TestState()
    {
        for (const auto& v : integerVariables().getVariables()) integers.push_back(v.initial);
        for (const auto& v : metaVariables().getVariables()) metas.push_back(v.initial);
        integers.push_back(0);  // never empty, so data() is never null
        metas.push_back(0);
    }
    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetaVariables() override { return metas.data(); }
    bool tighten(const constraint_t*, uint32_t) override { return true; }
    void reset(uint32_t, int32_t) override {}
    const Location* getLocation(uint32_t) const override { return nullptr; }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getTraceId() const override { return -1; }
};

/** The model of the text with its declarations compiled. */
struct CompiledModel
{
    std::unique_ptr<VOSK::TimedAutomataSystem> model;
    base::Pointer<Compiler> compiler;

    /** A model without processes gets a trivial one, since the language
     * needs a system line. */
    explicit CompiledModel(const std::string& declarations, bool optimise = true, bool compileNow = true)
    {
        std::string text = declarations;
        if (text.find("system ") == std::string::npos)
        {
            text += "\nprocess Z() { state A; init A; }\nsystem Z;\n";
        }
        model = loadModel(text);
        clearRegistries();
        compiler = new Compiler(model.get());
        CompilerTestAccess::setOptimiser(*compiler, optimise);
        if (compileNow)
        {
            compiler->compile();
        }
    }

    VariableTable& table() const { return *compiler->getVariables(); }
    Program& program() const { return *compiler->getProgram(); }

    /** The table's listing, one line per entry. */
    std::string listing() const
    {
        std::ostringstream out;
        out << table();
        return out.str();
    }

    /** An expression over the globals, checked. */
    VOSK::expression_t expression(const std::string& text) const
    {
        VOSK::expression_t e = checkExpressionText(text.c_str(), model.get(), true);
        EXPECT_FALSE(e.empty()) << text;
        EXPECT_FALSE(model->hasErrors()) << text << ": " << model->getErrors()[0].msg;
        return e;
    }

    /** The listing of the code from an address to the end. */
    std::string code(uint32_t from) const
    {
        std::ostringstream out;
        Program& p = program();
        for (uint32_t a = from; a < p.size(); a += 1 + Program::operandCount(p.at(a)))
        {
            p.printInstruction(out, a);
        }
        return out.str();
    }

    /** The instructions from an address on, by their listing text, joined
     * by "; ". */
    std::string mnemonics(uint32_t from) const
    {
        std::istringstream lines(code(from));
        std::string result;
        for (std::string line; std::getline(lines, line);)
        {
            std::string text = line.substr(line.find_last_of('\t') + 1);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            result += (result.empty() ? "" : "; ") + text;
        }
        return result;
    }

    /** The position of a global name's first entry. */
    int32_t address(const std::string& name) const
    {
        Symbol* n = compiler->getRoot()->lookup(resolveName(model->getGlobals().frame, name));
        EXPECT_NE(nullptr, n) << name;
        return n != nullptr ? n->address() : -1;
    }
};

#endif
