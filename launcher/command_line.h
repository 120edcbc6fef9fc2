#pragma once

// Text mode's command line, as the image has always read it: scanned for
// "extract" (with the file name after it) and "help", anything else ignored.

#include "tqwiz_t.h"

#include <string>
#include <vector>

struct CommandLine {
    char target[kNameBufferSize] = {}; ///< where the package goes: the name given, else its own name
    bool extractOnly = false;          ///< "extract": write the package, install nothing
    bool targetCut = false;            ///< the name given is longer than the buffer holds
    bool help = false;                 ///< "help": the usage, nothing else
    std::vector<std::string> said;     ///< what the scan says, in order, before anything is done
};

/// The command line's options; argc <= 0 (no argument vector at all) installs under the package's own name.
CommandLine parse_command_line(int argc, char **argv);
