#pragma once

// The native package as the image carries it: checked against its recorded
// digest, and written where text mode or an extraction puts it.

#include "install_record.h"

#include <sys/stat.h>

/// False, having said which payload is damaged, when one does not match its recorded digest.
bool payloads_intact(InstallRecord *record, bool wizardToo);

/// The installer image's own file, as the kernel runs it.
bool image_file(struct stat &st);

/// Removes whatever is at target and writes the native package there; 0 or errno. Prints nothing.
int extract_native_package(const char *target);
