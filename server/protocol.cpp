/*
 * Holds the wire format: reading lines and blocks, writing replies, and converting option values.
 * Input is taken character by character from the stream buffer, so the readers set eofbit
 * themselves, and a later call then stops at its good() test. Outgoing blocks have their dots
 * doubled and end in a single dot and a newline; incoming blocks end at a line holding just a dot,
 * and their text is not undoubled.
 */
#include "server/protocol.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

// A longer text is cut to the message array and still terminated. Text from elsewhere belongs
// behind "%s", as Job::fail does it.
ProtocolError::ProtocolError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
}

// Copies the text without formatting, so a "%" in it stays as it is.
InputError::InputError(const std::string& text)
{
    const size_t n = std::min(text.size(), sizeof message - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

bool Line::is(const char* word) const
{
    const size_t n = std::strlen(word);
    return n == length && std::memcmp(text, word, n) == 0;
}

// False means that not one character was left. A last line without a newline still counts, and so
// does an empty line. The limit must not exceed the room in line.text.
bool readLine(std::istream& in, Line& line, size_t limit)
{
    line.length = 0;
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || buffer == nullptr)
    {
        return false;
    }
    bool any = false;
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
        {
            in.setstate(std::ios::eofbit);
            return any;
        }
        any = true;
        if (c == '\n')
        {
            return true;
        }
        // Characters past the limit are consumed but not kept, so the next read starts at the next
        // line.
        if (line.length < limit)
        {
            line.text[line.length++] = char(c);
        }
    }
}

int readChar(std::istream& in)
{
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || buffer == nullptr)
    {
        return std::char_traits<char>::eof();
    }
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
        {
            in.setstate(std::ios::eofbit);
            return c;
        }
        // Dropping carriage returns lets readBlock find its end mark in text with CR LF line ends
        // as well.
        if (c != '\r')
        {
            return c;
        }
    }
}

// Slides a window of three characters over the input until it holds newline, dot, newline. The
// first newline belongs to the text: "a\n.\n" yields "a\n". A refused block is still read to its
// end, so that its remaining lines are not taken for commands.
BlockResult readBlock(std::istream& in, std::string& text, size_t limit)
{
    BlockResult result;
    text.clear();
    const int eof = std::char_traits<char>::eof();
    int window[3];
    for (int& c : window)
    {
        c = readChar(in);
        if (c == eof)
        {
            return result;
        }
    }
    for (;;)
    {
        if (window[0] == '\n' && window[1] == '.' && window[2] == '\n')
        {
            if (!result.refused && text.size() + 1 >= limit)
            {
                result.refused = true;
                std::string().swap(text);
            }
            if (!result.refused)
            {
                text.push_back('\n');
            }
            result.complete = true;
            return result;
        }
        // A zero character is refused because callers hand the text on as a C string, which would
        // end there. The text holds at most limit - 1 characters.
        if (!result.refused && (window[0] == '\0' || text.size() + 1 >= limit))
        {
            result.refused = true;
            // Swapping frees the memory at once, which clear need not do.
            std::string().swap(text);
        }
        if (!result.refused)
        {
            text.push_back(char(window[0]));
        }
        window[0] = window[1];
        window[1] = window[2];
        window[2] = readChar(in);
        if (window[2] == eof)
        {
            return result;
        }
    }
}

// "a.b" goes out as "a..b" with the end mark ".\n" right behind it; no newline is put between.
void writeBlock(std::ostream& out, const char* text, size_t length)
{
    size_t from = 0;
    for (size_t k = 0; k < length; ++k)
    {
        if (text[k] == '.')
        {
            out.write(text + from, std::streamsize(k + 1 - from));
            from = k;  // the dot goes out a second time with the next run
        }
    }
    out.write(text + from, std::streamsize(length - from));
    out.write(".\n", 2);
}

void writeBlock(std::ostream& out, const std::string& text)
{
    writeBlock(out, text.data(), text.size());
}

void writeNameList(std::ostream& out, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
    {
        out << name << ' ';
    }
    out << ".\n";
}

void writeErrorReply(std::ostream& out, const char* message)
{
    out << "error\n" << message << "\n.\n";
}

int32_t readInt(const char* text, size_t length)
{
    size_t k = 0;
    // strchr also finds the terminating zero of its list, hence the separate test for '\0'.
    while (k < length && text[k] != '\0' && std::strchr(" \t\n\v\f\r", text[k]) != nullptr)
    {
        ++k;
    }
    bool negative = false;
    if (k < length && (text[k] == '+' || text[k] == '-'))
    {
        negative = text[k] == '-';
        ++k;
    }
    if (k >= length || text[k] < '0' || text[k] > '9')
    {
        throw ProtocolError("Bad integer value");
    }
    int64_t value = 0;
    for (; k < length && text[k] >= '0' && text[k] <= '9'; ++k)
    {
        value = value * 10 + (text[k] - '0');
        // Testing after each digit keeps value far below the 64-bit range. The extra 1 admits
        // 2147483648, which is valid only with a minus sign; the test after the loop refuses it
        // otherwise.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
        {
            throw ProtocolError("Bad integer value");
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
    {
        throw ProtocolError("Bad integer value");
    }
    // Whatever follows the digits is ignored: "27abc" gives 27.
    return int32_t(value);
}

bool readBool(char c)
{
    switch (c)
    {
    case '1':
    case 'T':
        return true;
    case '0':
    case 'F':
        return false;
    default:
        throw ProtocolError("Protocol violation: T, F, 0 or 1 expected");
    }
}
