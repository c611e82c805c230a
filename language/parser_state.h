// State that the grammar's actions keep during one parse: the counters of
// open array suffixes and the source location of the last complete edge.
// Reset at the start of every parse, so an earlier failed parse leaves
// nothing behind.
#ifndef LANGUAGE_PARSER_STATE_H
#define LANGUAGE_PARSER_STATE_H

namespace parserState
{
    /** Forgets everything of the previous parse. */
    void reset();

    /** Opens a suffix list with its own count of 0; returns its place, to be
     * handed back to closeSuffixList. */
    int openSuffixList();
    /** Closes the list opened at place, with any list opened inside it that
     * error recovery left open. */
    void closeSuffixList(int place);
    /** The number of index types pushed by the open suffixes of the
     * innermost list. */
    unsigned suffixCount();
    void addIndexType();
    void removeIndexType();

    /** The source location of the last complete edge written with both
     * locations; the short edge form starts there. */
    void setLastSource(const char* name);
    const char* lastSource();
}

#endif
