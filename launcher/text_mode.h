#pragma once

// Text mode's installation: the command it runs, what it refuses before
// anything is staged, and the run itself with the terminal's words.

#include "installation.h"
#include "package_command.h"

/// What text mode installs path with: dpkg for a Debian package, rpm (found on PATH) for an RPM one.
PackageCommand text_mode_command(const char *path);

/// False only when dpkg's database is certainly not ours to lock (not root); whatever
/// else goes wrong there is dpkg's to say.
bool may_lock_package_database(const char *adminDir);

/// What stops the installation before anything is staged, said and noted: a missing tool,
/// an unreadable current directory, a configuration that must not be installed, unmet
/// dependencies. Its status, or 0 to go on.
int text_mode_refusal(Installation &installation, const PackageCommand &command, InstallRecord &record);

/// Waits for the package manager, stages, runs it and says how it ended; the package file at
/// path is removed once installed. The installation's status.
int run_text_mode_installation(Installation &installation, const PackageCommand &command, const char *path,
                               InstallRecord &record);
