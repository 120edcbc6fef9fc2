#pragma once

// What a finished package manager's status means, and the words both
// installers use for it.

#include <string>

/// The exit status that tells how a child ended: its exit code, 128 + the signal that
/// killed it, or 255 when it never ran (a raw status of -1).
int exit_status_of(int rawStatus);

/// "installed", or why not, from the package manager's exit status (as exit_status_of gives it).
std::string outcome_text(int exitStatus);
