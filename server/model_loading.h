// Model loading: newXMLSystem2 reads a model block, has it parsed and
// checked, and replies its diagnostics or the names the simulator shows.
#ifndef SERVER_MODEL_LOADING_H
#define SERVER_MODEL_LOADING_H

#include <istream>
#include <ostream>
#include <vector>

#include "language/position.h"

class ServerState;
class System;

/**
 * One record per diagnostic: the kind word, the start line's path as a
 * block, "startLine startColumn endLine endColumn" (columns from 1), the
 * message as a block. A diagnostic at the empty position is written with
 * the path "/nta" and "0 0 0 0".
 */
void writeErrors(std::ostream& out, const char* kind, const std::vector<VOSK::error_t>& diagnostics);

/**
 * The names of a loaded model: the variables (integer variables, then the
 * meta variables not named "#..."), the clocks without the hidden one, and
 * per process its name, template and (parameter, argument) pairs; then ".".
 */
void writeModelListing(std::ostream& out, const System& system);

/** Reads a model block and replies as the model turns out. */
void newXMLSystem2(std::istream& in, std::ostream& out, ServerState& state);

#endif
