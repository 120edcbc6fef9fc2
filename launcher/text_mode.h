#pragma once

// Text mode's installation: the command it runs, the order of its steps, and
// what it says of each end, in the terminal's words.

#include "installation.h"
#include "package_command.h"

/// What text mode installs path with: dpkg for a Debian package, rpm (found on PATH) for an RPM one.
PackageCommand text_mode_command(const char *path);

/// False only when dpkg's database is certainly not ours to lock (not root); whatever
/// else goes wrong there is dpkg's to say.
bool may_lock_package_database(const char *adminDir);

/// Installs the package at path with command, in text mode's order and words: what stops it
/// is said and noted, and the package file is removed once installed. The installation's status.
int install_in_text_mode(const PackageCommand &command, const char *path, InstallRecord &record);
