// The command loop: reads one command word per line, dispatches it through
// the command table and answers the exceptions that leave a handler.
#ifndef SERVER_COMMAND_LOOP_H
#define SERVER_COMMAND_LOOP_H

#include <cstddef>
#include <istream>
#include <ostream>

class ServerState;

/** A command handler: reads its request from in, writes its reply to out. */
typedef void (*CommandHandler)(std::istream& in, std::ostream& out, ServerState& state);

/** One entry of the command table; empty slots hold the empty word. */
struct CommandEntry
{
    const char* word;
    int number;
    CommandHandler handler;  ///< none for quit
};

namespace Services
{
    /** The slot of a word of at least 4 characters. */
    unsigned hash(const char* word, size_t length);
    /** The entry of exactly that word (case-sensitive, whole word), or null. */
    const CommandEntry* in_word_set(const char* word, size_t length);
}

/** The text written between "error\n" and ".\n" when memory ran out. */
extern const char* const outOfMemoryText;

/**
 * Serves commands until quit (0), the end of the input (0, the checker
 * dropped) or an unexpected error (1, after its error reply). Output is
 * flushed after every reply.
 */
int commandLoop(std::istream& in, std::ostream& out, ServerState& state);

/** Writes the greeting, then runs the command loop. */
int serve(std::istream& in, std::ostream& out, ServerState& state);

#endif
