#pragma once

// Where text mode puts the package for dpkg: in the current directory, or,
// where root must not install from there or it cannot take the package, in a
// new private directory; and the record that text mode as root keeps.

#include "install_record.h"

/// Writes the package to target (or, where it must or cannot go there, to a private directory)
/// and installs it; the package found damaged is refused first. The installation's status.
int install_from(char *target, InstallRecord &record);

/// Appends the run's record, as root, and returns status. A record that cannot be written
/// changes nothing but is said.
int keep_record(InstallRecord &record, int status);
