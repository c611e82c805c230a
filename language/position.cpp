/*
 * Maps running text positions to lines and prints diagnostics with them. Positions::add keeps the
 * table in order, and find relies on that order for its binary search.
 */
#include "language/position.h"

#include <iostream>

namespace VOSK
{
    void Positions::add(uint32_t position, uint32_t offset, uint32_t line, std::string path)
    {
        if (!elements.empty() && position < elements.back().position)
        {
            throw std::logic_error("Positions must be monotonically increasing");
        }
        elements.push_back(line_t{position, offset, line, std::move(path)});
    }

    const Positions::line_t& Positions::find(uint32_t position) const
    {
        if (elements.empty())
        {
            throw std::logic_error("No positions have been added");
        }
        // Invariant: elements[lo] is the best candidate so far; everything
        // from hi on starts after the position.
        size_t lo = 0;
        size_t hi = elements.size();
        // With lines starting at 0, 10 and 20, position 15 moves lo to 1 and then hi to 2, which
        // gives the second entry. Of several entries at one position the last wins, and a position
        // before the first leaves lo at 0.
        while (lo + 1 < hi)
        {
            size_t mid = (lo + hi) / 2;
            if (position >= elements[mid].position)
            {
                lo = mid;
            }
            else
            {
                hi = mid;
            }
        }
        return elements[lo];
    }

    void Positions::dump() const
    {
        for (const line_t& l : elements)
        {
            std::cout << l.position << ' ' << l.offset << ' ' << l.line << ' ' << l.path << '\n';
        }
    }

    std::ostream& operator<<(std::ostream& out, const error_t& error)
    {
        out << error.msg;
        if (!error.start.path.empty())
        {
            out << " in " << error.start.path;
        }
        // A column is the distance from the start of its line: position 15 on a line starting at
        // 10 is column 5.
        out << " at line " << error.start.line
            << " column " << (error.position.start - error.start.position)
            << " to line " << error.end.line
            << " column " << (error.position.end - error.end.position);
        return out;
    }
}
