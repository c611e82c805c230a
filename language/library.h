// Entry points of the model-language library: each reads one kind of input
// into a parsed model owned by the caller and type-checks it when reading
// left no error.  Diagnostics go to the model's error and warning lists.
#ifndef LANGUAGE_LIBRARY_H
#define LANGUAGE_LIBRARY_H

#include <cstdio>

#include "language/expression.h"

namespace VOSK
{
    class TimedAutomataSystem;
}

/** Reads an XML model from memory. Returns -1 when libxml2 set up no reader
 * for the text, 0 otherwise (ask the model for errors); structural errors
 * of the document propagate as std::runtime_error. */
int loadXmlFromBuffer(const char* text, VOSK::TimedAutomataSystem* system, bool newSyntax);

/** As loadXmlFromBuffer, for a file; -1 also when it cannot be opened. */
int loadXmlFromFile(const char* fileName, VOSK::TimedAutomataSystem* system, bool newSyntax);

/** Reads a whole model in the textual language; true when the model has no
 * error afterwards (errors it held before count too). */
bool loadXtaFromText(const char* text, VOSK::TimedAutomataSystem* system, bool newSyntax);

/** As loadXtaFromText, from an open file. */
bool loadXtaFromFile(FILE* file, VOSK::TimedAutomataSystem* system, bool newSyntax);

/** Reads one expression over the model's global names and gives it its
 * type when the model has no error. The empty expression when the text
 * produced none. */
VOSK::expression_t checkExpressionText(const char* text, VOSK::TimedAutomataSystem* system, bool newSyntax);

#endif
