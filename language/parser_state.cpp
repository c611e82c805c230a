/*
 * Keeps a stack with one counter per open suffix list, so that a nested list counts on its own,
 * and one remembered source name. Index types are added to and removed from the top counter.
 */
#include "language/parser_state.h"

#include <string>
#include <vector>

namespace parserState
{
    namespace
    {
        std::vector<unsigned> suffixCounts;
        std::string source;
    }

    void reset()
    {
        suffixCounts.clear();
        source.clear();
    }

    int openSuffixList()
    {
        suffixCounts.push_back(0);
        return static_cast<int>(suffixCounts.size());
    }

    void closeSuffixList(int place)
    {
        // Places count from 1, so closing place 2 of three open lists leaves one; a place already
        // closed changes nothing.
        if (place >= 1 && static_cast<size_t>(place) <= suffixCounts.size()) {
            suffixCounts.resize(place - 1);
        }
    }

    unsigned suffixCount()
    {
        return suffixCounts.empty() ? 0 : suffixCounts.back();
    }

    void addIndexType()
    {
        if (!suffixCounts.empty()) {
            ++suffixCounts.back();
        }
    }

    void removeIndexType()
    {
        if (!suffixCounts.empty() && suffixCounts.back() > 0) {
            --suffixCounts.back();
        }
    }

    void setLastSource(const char* name) { source = name; }
    const char* lastSource() { return source.c_str(); }
}
