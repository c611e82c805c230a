// The framing of the command protocol: the two exceptions of malformed
// requests, the reading of lines and free-text blocks sent by the front
// end, and the writing of blocks, name lists and error replies.
#ifndef SERVER_PROTOCOL_H
#define SERVER_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

/** A malformed or unanswerable request; its message becomes an error reply. */
class ProtocolError : public std::exception
{
public:
    /** The message formatted printf-style, cut at 255 characters. */
    explicit ProtocolError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

/** Carries one model diagnostic into an error reply. */
class InputError : public std::exception
{
public:
    /** A copy of the text, cut at 255 characters. */
    explicit InputError(const std::string& text);
    const char* what() const noexcept override { return message; }

private:
    char message[256];
};

/** Longest command line kept; the rest of a longer line is discarded. */
constexpr size_t commandLineLimit = 18;
/** Longest option or state line kept. */
constexpr size_t valueLineLimit = 98;

/** One line as read: the characters kept (no terminating NUL) and their count. */
struct Line
{
    char text[valueLineLimit + 1];
    size_t length = 0;

    /** The line is exactly ".". */
    bool isDot() const { return length == 1 && text[0] == '.'; }
    /** The line is exactly the word (a NUL in the line never matches). */
    bool is(const char* word) const;
    std::string str() const { return std::string(text, length); }
};

/**
 * Reads one line: keeps its first limit characters (limit at most
 * valueLineLimit) and discards the rest up to and including the newline,
 * never reading past it. A last line without newline counts. False when the
 * input ended (or failed) before any character; nothing is kept then.
 * Carriage returns are kept as characters.
 */
bool readLine(std::istream& in, Line& line, size_t limit);

/** One character, skipping carriage returns; EOF at the end of the input. */
int readChar(std::istream& in);

/** What readBlock found besides the text. */
struct BlockResult
{
    /** The terminating dot line was read. */
    bool complete = false;
    /** The block held a NUL byte or reached the size limit; the text is not kept whole. */
    bool refused = false;
};

/**
 * Reads one free-text block: everything up to and including the newline
 * before a line holding a single ".", carriage returns dropped anywhere,
 * dots taken literally; the dot line is consumed and not stored. A block
 * holding a NUL byte, or reaching limit bytes, is read to its end but not
 * kept (refused is set).
 */
BlockResult readBlock(std::istream& in, std::string& text, size_t limit = size_t(1) << 31);

/** Writes the text with every "." doubled, then "." and a newline. */
void writeBlock(std::ostream& out, const char* text, size_t length);
void writeBlock(std::ostream& out, const std::string& text);

/** Each name followed by a blank, then "." and a newline, on one line. */
void writeNameList(std::ostream& out, const std::vector<std::string>& names);

/** "error", a newline, the message verbatim, a newline, "." and a newline. */
void writeErrorReply(std::ostream& out, const char* message);

/**
 * A decimal integer read as "%d" does: leading white space skipped, an
 * optional sign, digits; whatever follows is ignored (the text ends at its
 * length or at a NUL). ProtocolError "Bad integer value" when there are no
 * digits or the value does not fit in 32 bits.
 */
int32_t readInt(const char* text, size_t length);

/** '1' and 'T' give true, '0' and 'F' false; otherwise ProtocolError
 * "Protocol violation: T, F, 0 or 1 expected". */
bool readBool(char c);

#endif
