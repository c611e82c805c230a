// The property checking command: one property in, a verdict letter and,
// when the checker produced one, the rebuilt diagnostic trace out.
#ifndef SERVER_MODEL_CHECK_H
#define SERVER_MODEL_CHECK_H

#include <cstdint>
#include <istream>
#include <ostream>

class Path;
class ServerState;

/** "T", "F", "M" or "E" for the job statuses 2 to 5; Bug "Internal error" for any other. */
char verdictLetter(int32_t status);

/**
 * Writes the trace text of the rebuilt chain ending at last (its child
 * links are set here): the header (the chain's number of steps, a blank,
 * secondSize), the first state, then per step its edge count, edge lines,
 * "." and state, and a final ".". Every state is written with the minimal
 * constraint set.
 */
void writeTrace(std::ostream& out, Path* last, int32_t secondSize);

/**
 * Reads one property block and replies "ok", the verdict letter, and either
 * "-1 0 " or the trace. The model's errors and warnings are empty again on
 * every way out once the property was parsed.
 */
void modelCheck(std::istream& in, std::ostream& out, ServerState& state);

#endif
