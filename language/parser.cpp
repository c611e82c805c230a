/*
 * Runs the parser over a text or an open file. An entry first creates an InputBuffer that lives
 * until the parse is over, then picks the start token for the kind of fragment, and then holds a
 * ParseSession while vosk_parse runs. Scanner and parser state is process-wide, so these steps
 * belong together and a callback must not start another parse.
 */
#include "language/parser.h"

#include <cassert>

#include "language/parser_tokens.h"
#include "language/scanner.h"

namespace
{
    // The start tokens of one fragment kind for the current and the old syntax. In a row with two
    // equal tokens the syntax choice shows only in the mask that runParser passes on.
    struct StartTokens
    {
        int current;
        int old;
    };

    // Indexed by FragmentKind. The system, select and synchronisation
    // fragments have no old form.
    const StartTokens startTokens[] = {
        {T_NEW, T_OLD},
        {T_NEW_DECLARATION, T_OLD_DECLARATION},
        {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
        {T_NEW_INST, T_OLD_INST},
        {T_NEW_SYSTEM, T_NEW_SYSTEM},
        {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
        {T_NEW_INVARIANT, T_OLD_INVARIANT},
        {T_NEW_SELECT, T_NEW_SELECT},
        {T_NEW_GUARD, T_OLD_GUARD},
        {T_NEW_SYNC, T_NEW_SYNC},
        {T_NEW_ASSIGN, T_OLD_ASSIGN},
        {T_EXPRESSION, T_EXPRESSION},
        {T_PROPERTY, T_PROPERTY},
    };

    // Installs the builder for one parse and removes it again, also when a
    // callback's exception leaves the parse.
    class ParseSession
    {
    public:
        ParseSession(VOSK::ParserBuilder* builder, int mask, const std::string& path)
        {
            scanner::setSyntax(mask);
            scanner::setBuilder(builder);
            beginFragment(builder, path);
        }
        // Clears only the builder; the start token and the syntax mask stay set until the next
        // parse replaces them.
        ~ParseSession() { scanner::setBuilder(nullptr); }
        ParseSession(const ParseSession&) = delete;
        ParseSession& operator=(const ParseSession&) = delete;
    };

    int parse(VOSK::ParserBuilder* builder, int mask, const std::string& path)
    {
        ParseSession session(builder, mask, path);
        // Any nonzero parser result becomes -1. The session ends after the result is known, or
        // while an exception passes through.
        return vosk_parse() == 0 ? 0 : -1;
    }
}

void selectStartToken(FragmentKind kind, bool newSyntax)
{
    assert(kind >= S_XTA && kind <= S_PROPERTY);
    const StartTokens& tokens = startTokens[kind];
    scanner::setStartToken(newSyntax ? tokens.current : tokens.old);
}

int runParser(VOSK::ParserBuilder* builder, bool newSyntax, FragmentKind kind,
              const std::string& path)
{
    selectStartToken(kind, newSyntax);
    return parse(builder, newSyntax ? Syntax::NEW : Syntax::OLD, path);
}

int runPropertyParser(VOSK::ParserBuilder* builder)
{
    // Both tokens of the property row are the same, so the false has no effect; the mask in the
    // next call selects the property language.
    selectStartToken(S_PROPERTY, false);
    return parse(builder, Syntax::PROPERTY, std::string());
}

int parseFragment(const char* text, VOSK::ParserBuilder* builder, bool newSyntax,
                  FragmentKind kind, const std::string& path)
{
    scanner::InputBuffer input(text);
    return runParser(builder, newSyntax, kind, path);
}

int parseModelText(const char* text, VOSK::ParserBuilder* builder, bool newSyntax)
{
    return parseFragment(text, builder, newSyntax, S_XTA, std::string());
}

int parseModelFile(FILE* file, VOSK::ParserBuilder* builder, bool newSyntax)
{
    scanner::InputBuffer input(file);
    return runParser(builder, newSyntax, S_XTA, std::string());
}

int parsePropertyText(const char* text, VOSK::ParserBuilder* builder)
{
    scanner::InputBuffer input(text);
    return runPropertyParser(builder);
}

int parsePropertyFile(FILE* file, VOSK::ParserBuilder* builder)
{
    scanner::InputBuffer input(file);
    return runPropertyParser(builder);
}
