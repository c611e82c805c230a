#include "language/library.h"

#include "language/expression_builder.h"
#include "language/parser.h"
#include "language/system.h"
#include "language/system_builder.h"
#include "language/type_checker.h"
#include "language/xml_reader.h"

using namespace VOSK;

namespace
{
    // The checker relies on the builders' work being complete and
    // consistent, so it runs only on a model that reading left clean.
    void typeCheck(TimedAutomataSystem* system)
    {
        if (system->hasErrors())
            return;
        TypeChecker checker(system);
        system->accept(checker);
    }
}

int loadXmlFromBuffer(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    int result;
    {
        SystemBuilder builder(system);
        result = parseXMLBuffer(text, &builder, newSyntax);
    }
    if (result == 0)
        typeCheck(system);
    return result;
}

int loadXmlFromFile(const char* fileName, TimedAutomataSystem* system, bool newSyntax)
{
    int result;
    {
        SystemBuilder builder(system);
        result = parseXMLFile(fileName, &builder, newSyntax);
    }
    if (result == 0)
        typeCheck(system);
    return result;
}

bool loadXtaFromText(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    {
        SystemBuilder builder(system);
        parseModelText(text, &builder, newSyntax);
    }
    typeCheck(system);
    return !system->hasErrors();
}

bool loadXtaFromFile(FILE* file, TimedAutomataSystem* system, bool newSyntax)
{
    {
        SystemBuilder builder(system);
        parseModelFile(file, &builder, newSyntax);
    }
    typeCheck(system);
    return !system->hasErrors();
}

expression_t checkExpressionText(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    expression_t result;
    {
        ExpressionBuilder builder(system);
        parseFragment(text, &builder, newSyntax, S_EXPRESSION, "");
        // A text that failed before any expression was built leaves the
        // stack empty: the answer is then the empty expression.
        if (!builder.getExpressions().empty())
            result = builder.getExpressions().back();
    }
    if (!system->hasErrors() && !result.empty()) {
        TypeChecker checker(system);
        checker.checkExpression(result);
    }
    return result;
}
