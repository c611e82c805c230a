// Entry functions of the model-language parser. One parse runs at a time:
// the scanner and the parser keep their state in process-wide variables.
#ifndef LANGUAGE_PARSER_H
#define LANGUAGE_PARSER_H

#include <cstdio>
#include <string>

#include "language/builder.h"

/** What a parse reads; each kind has a start token that selects its part of
 * the grammar. */
enum FragmentKind
{
    S_XTA = 0,          ///< a whole model
    S_DECLARATION = 1,  ///< declarations
    S_LOCAL_DECL = 2,   ///< local declarations of a template
    S_INST = 3,         ///< instantiations
    S_SYSTEM = 4,       ///< the system definition
    S_PARAMETERS = 5,   ///< parameters of a template
    S_INVARIANT = 6,    ///< invariant of a location
    S_SELECT = 7,       ///< select label of an edge
    S_GUARD = 8,        ///< guard label
    S_SYNC = 9,         ///< synchronisation label
    S_ASSIGN = 10,      ///< update label
    S_EXPRESSION = 11,  ///< a single expression
    S_PROPERTY = 12     ///< a property list
};

/** Each entry returns 0 when the parser reached the end of its input (syntax
 * errors it got past are reported through the builder) and -1 when it could
 * not. Exceptions other than VOSK::TypeException raised by callbacks, and
 * the scanner's fatal errors, leave the entry. */

/** A whole model text. */
int parseModelText(const char* text, VOSK::ParserBuilder* builder, bool newSyntax);
/** A whole model read from an open file. */
int parseModelFile(FILE* file, VOSK::ParserBuilder* builder, bool newSyntax);
/** One fragment of a kind, named by its XML path in diagnostics. */
int parseFragment(const char* text, VOSK::ParserBuilder* builder, bool newSyntax,
                  FragmentKind kind, const std::string& path);
/** A property list: one property per line. */
int parsePropertyText(const char* text, VOSK::ParserBuilder* builder);
int parsePropertyFile(FILE* file, VOSK::ParserBuilder* builder);

/** Runs the parser over the current scanner input, in the current (newSyntax)
 * or old model syntax. */
int runParser(VOSK::ParserBuilder* builder, bool newSyntax, FragmentKind kind,
              const std::string& path);
/** Runs the parser over the current scanner input as a property list. */
int runPropertyParser(VOSK::ParserBuilder* builder);
/** Sets the token the scanner hands out first. */
void selectStartToken(FragmentKind kind, bool newSyntax);

#endif
