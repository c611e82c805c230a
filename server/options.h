// The option commands: setOptions reads option lines into the server's
// option record, getOptionsInfo describes the options, version names the
// build.
#ifndef SERVER_OPTIONS_H
#define SERVER_OPTIONS_H

#include <cstddef>
#include <istream>
#include <ostream>

class ServerState;

/** Option numbers of the option table. */
enum OptionNumber
{
    OPTION_NAME_ORDER = 0,
    OPTION_NAME_REDUCTION = 1,
    OPTION_NAME_REPRESENTATION = 2,
    OPTION_NAME_REUSE = 3,
    OPTION_NAME_TRACE = 4,
    OPTION_NAME_EXTRAPOLATION = 5,
    OPTION_NAME_ZONE_FORMAT = 6,
    OPTION_NAME_HASHSIZE = 7
};

namespace Options
{
    /** The slot of a name of at least 5 characters. */
    unsigned hash(const char* name, size_t length);
    /** The option number of exactly that name, or -1. */
    int in_word_set(const char* name, size_t length);
}

/** The option description that getOptionsInfo sends (before dot doubling). */
extern const char* const optionDescription;

/** The version banner (before dot doubling). */
extern const char* const versionBanner;

/**
 * Reads option lines up to the line "." and applies each at once: a changed
 * value drops the checker. Replies "ok" and ".". ProtocolError at the first
 * bad line (earlier lines stay applied) and when the input ends first.
 */
void setOptions(std::istream& in, std::ostream& out, ServerState& state);

/** Replies "ok" and the option description as one block. */
void getOptionsInfo(std::istream& in, std::ostream& out, ServerState& state);

/** Replies "ok" and the version banner as one block. */
void version(std::istream& in, std::ostream& out, ServerState& state);

#endif
