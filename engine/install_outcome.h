#pragma once

// What a finished package manager's status means, and the words both
// installers use for it.

#include "package_command.h"

#include <string>
#include <vector>

/// How the package manager's run ended, as the front-end that ran it tells.
struct PackageManagerRun {
    int status;               ///< the installation's exit status: the exit code, 128 + a signal, or the
                              ///< front-end's own for a start that failed
    int shownStatus;          ///< what the Error Code line shows (text mode: the raw wait status)
    int signalNumber;         ///< a termination signal that reached the installer meanwhile, 0 if none
    std::string startFailure; ///< why it could not be started; empty when it ran
};

/// How a front-end words the end of the package manager's run.
enum class OutcomeWords {
    Launcher, ///< "Error Code:" with the shown status, "Application:" with the whole command
    Wizard,   ///< "Error Code: " with the status, then the program and its arguments apart
};

/// The exit status that tells how a child ended: its exit code, 128 + the signal that
/// killed it, or 255 when it never ran (a raw status of -1).
int exit_status_of(int rawStatus);

/// The status of a run that ended with status while signalNumber (0 for none) reached the installer:
/// a success that a signal interrupted still says so, as 128 + the signal.
int status_after_signal(int status, int signalNumber);

/// "installed", or why not, from the package manager's exit status (as exit_status_of gives it).
std::string outcome_text(int exitStatus);

/// The lines that end the installation's output: "\nInstallation Finished", or why not.
std::vector<std::string> outcome_lines(OutcomeWords words, const PackageManagerRun &run, const PackageCommand &command);
