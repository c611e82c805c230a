// The simulation commands: the initial state, and the transitions and
// deadlocks of a state sent by the front end, with the state text reader
// and writer they share.
#ifndef SERVER_SIMULATION_H
#define SERVER_SIMULATION_H

#include <cstdint>
#include <istream>
#include <ostream>

class ServerState;
class SymbolicState;
class System;

/**
 * Writes the state in the state text format: every finite zone entry for
 * format 0, the minimal constraint set for 1; Bug "Invalid zone format"
 * for any other value.
 */
void writeState(std::ostream& out, const SymbolicState& state, int32_t zoneFormat);

/**
 * Reads a state text from in into a state taken from the system's pool
 * (the caller releases it). ProtocolError, with the state back in the pool,
 * for a text the system cannot hold: a negative location ("Bad control
 * state") or clock index ("Bad constraint"), a location, clock (the hidden
 * one included) or value outside the system ("State inconsistent with
 * current system"), a bound word beyond the finite bounds ("Bad
 * constraint"), a missing dot line, or the end of the input ("Protocol
 * violation when receiving state"). Meta variables named "#..." take their
 * initial values; the trace identifier is -1.
 */
SymbolicState* readControlState(std::istream& in, System& system);

/** Replies the initial state after the initial delay. */
void getInitialState(std::istream& in, std::ostream& out, ServerState& state);

/** Reads a state and replies its transitions and deadlocked parts. */
void getTransitions(std::istream& in, std::ostream& out, ServerState& state);

#endif
