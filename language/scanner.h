// The scanner of the model language: its position counters, its line
// reports and the process-wide state that one parse at a time shares with
// the parser. The scanner is not reentrant.
#ifndef LANGUAGE_SCANNER_H
#define LANGUAGE_SCANNER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "language/builder.h"
#include "language/position.h"

/** Syntax mask bits: what a parse reads, and which syntaxes a keyword
 * belongs to. */
namespace Syntax
{
    constexpr int OLD = 1;       ///< old model syntax
    constexpr int NEW = 2;       ///< current model syntax
    constexpr int PROPERTY = 4;  ///< property language
    constexpr int DISABLED = 16; ///< keyword entries only: never a keyword
}

/** Announces the span [position, position + length) to the builder, then
 * advances the running position and the fragment offset by length. Returns
 * the position before the advance. */
uint32_t advancePosition(VOSK::ParserBuilder* builder, uint32_t length);

/** Advances the line number by count and reports the line start at the
 * running position to the builder. */
void advanceLines(VOSK::ParserBuilder* builder, uint32_t count);

/** Starts a fragment named by path: the running position advances by one,
 * line 1 at offset 0 is reported to the builder. */
void beginFragment(VOSK::ParserBuilder* builder, const std::string& path);

/** Reports message at the span of the last token through the current
 * builder (as the argument of "%s": at most 255 characters reach it). */
void reportParseError(const char* message);

namespace scanner
{
    /** The builder of the running parse, or null between parses. */
    VOSK::ParserBuilder* builder();
    void setBuilder(VOSK::ParserBuilder* builder);

    /** The syntax mask of the running parse. */
    int syntax();
    void setSyntax(int mask);

    /** The token handed out by the next read, before any text; 0 for none. */
    void setStartToken(int token);

    /** The span of the last matched text. It survives from one parse to
     * the next. */
    const VOSK::position_t& tokenSpan();

    /** The running text position: process-wide, shared by every parse, so
     * that the spans of one model and of the properties parsed against it
     * never overlap. A caller that starts a model from 0 saves the old value
     * to restore it when the new model is not kept. */
    uint32_t getRunningPosition();
    void setRunningPosition(uint32_t position);

    /** The current scanner input for the lifetime of the object: a copy of
     * a text, or an open file read in blocks. The buffer is released when
     * the object goes, also when a parse ends with an exception. */
    class InputBuffer
    {
    public:
        explicit InputBuffer(const char* text);
        explicit InputBuffer(FILE* file);
        ~InputBuffer();
        InputBuffer(const InputBuffer&) = delete;
        InputBuffer& operator=(const InputBuffer&) = delete;

    private:
        void* buffer;
    };
}

#endif
