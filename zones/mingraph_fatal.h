// The zone library's fatal error: a corrupt encoded block cannot be read,
// compared or joined, and going on would give wrong answers.
#pragma once

/// Sets the version text that the fatal message carries (the server sets
/// its own; until then a default).  The text is copied.
void dbm_set_version_text(const char* text);

/// The version text of the fatal message.
const char* dbm_version_text();

/// Writes the red fatal message with the reason to standard error, in one
/// write, and ends the program with exit code 2.
[[noreturn]] void dbm_fatal_error(const char* reason);
