// Source spans, the line table of a model text and diagnostics.
#ifndef LANGUAGE_POSITION_H
#define LANGUAGE_POSITION_H

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/format.hpp>

namespace VOSK
{
    /** A span of running text positions: [start, end). The default span
     * {0, 0xFFFFFFFF} stands for a node without a place in the text. */
    struct position_t
    {
        uint32_t start;
        uint32_t end;

        position_t() : start(0), end(0xFFFFFFFFu) {}
        position_t(uint32_t start, uint32_t end) : start(start), end(end) {}
    };

    /** The line table of a model text: one entry per line start, in
     * non-decreasing order of position. */
    class Positions
    {
    public:
        struct line_t
        {
            uint32_t position = 0;  ///< running position at which the line starts
            uint32_t offset = 0;    ///< line start counted from its fragment's start
            uint32_t line = 0;      ///< line number within the fragment, from 1
            std::string path;   ///< XML path of the fragment, empty for plain text
        };

        /** Appends a line start. Throws std::logic_error and leaves the
         * table unchanged when position is below the last entry's. */
        void add(uint32_t position, uint32_t offset, uint32_t line, std::string path);

        /** The last entry whose position is not above the given one (the
         * first entry for a position before it). Throws std::logic_error on
         * an empty table. */
        const line_t& find(uint32_t position) const;

        /** Writes every entry to standard output, one per line. */
        void dump() const;

        size_t size() const { return elements.size(); }
        bool empty() const { return elements.empty(); }

    private:
        std::vector<line_t> elements;
    };

    /** One diagnostic: its message, its span and the line entries in which
     * the span starts and ends. */
    struct error_t
    {
        Positions::line_t start;
        Positions::line_t end;
        position_t position;
        std::string msg;

        error_t() = default;
        error_t(const Positions::line_t& start, const Positions::line_t& end,
                position_t position, std::string msg)
            : start(start), end(end), position(position), msg(std::move(msg)) {}
    };

    /** Writes "MSG[ in PATH] at line L column C to line L column C", with
     * columns counted from 0. */
    std::ostream& operator<<(std::ostream& out, const error_t& error);

    /** The exception of the model-language library: carries a message only. */
    class TypeException : public std::runtime_error
    {
    public:
        explicit TypeException(const std::string& message)
            : std::runtime_error(message) {}
        explicit TypeException(const char* message)
            : std::runtime_error(message) {}
        explicit TypeException(const boost::format& message)
            : std::runtime_error(message.str()) {}
    };
}

#endif
