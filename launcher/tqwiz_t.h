#pragma once

// The launcher's named steps: the image's own check, the choice of mode, text
// mode's command line and installation, and graphical mode's start. Each is
// short: the command line, text mode, the package's placement and the hand-off
// to the wizard each live in a file of their own.

#include "install_record.h"

#include <sys/types.h>

constexpr const char *kRpmProgram = "rpm";

constexpr int kNameBufferSize = 1024;
constexpr mode_t kWizardMode = 0701;

/// True when DISPLAY is set to a display's name.
bool isX11Mode();

/// 0 when the image's own file is whole, as built; otherwise says so in one line and returns
/// the damaged image's status. Reads no payload byte.
int checkImageWhole();

/// Text mode: scans for "extract" and "help", writes the package, installs it unless only extracting.
int cli_execute(int argc, char **argv);

/// Installs the package file at path with the package manager its name calls for, noting
/// each step in record; the caller keeps the record.
int cli_install(char *path, InstallRecord &record);

/// Graphical mode: writes both payloads to /tmp, runs the wizard and reports its status.
int cli_start_ui();
