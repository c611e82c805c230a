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

namespace
{
    // Reads with a system builder that is gone before the check starts, also
    // when reading raises a structural error.
    template <typename Read>
    int readThenCheck(TimedAutomataSystem* system, Read read)
    {
        int result;
        {
            SystemBuilder builder(system);
            result = read(&builder);
        }
        if (result == 0)
            typeCheck(system);
        return result;
    }
}

int loadXmlFromBuffer(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    return readThenCheck(system, [&](ParserBuilder* b) { return parseXMLBuffer(text, b, newSyntax); });
}

int loadXmlFromFile(const char* fileName, TimedAutomataSystem* system, bool newSyntax)
{
    return readThenCheck(system, [&](ParserBuilder* b) { return parseXMLFile(fileName, b, newSyntax); });
}

// The textual parser's result is not used: whether the model is clean is
// the answer.
bool loadXtaFromText(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    readThenCheck(system, [&](ParserBuilder* b) { parseModelText(text, b, newSyntax); return 0; });
    return !system->hasErrors();
}

bool loadXtaFromFile(FILE* file, TimedAutomataSystem* system, bool newSyntax)
{
    readThenCheck(system, [&](ParserBuilder* b) { parseModelFile(file, b, newSyntax); return 0; });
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
