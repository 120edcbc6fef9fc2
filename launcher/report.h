#pragma once

// The launcher's messages: printed on standard output, and noted in the
// installation's record when there is one.

#include "install_record.h"

#include <string>
#include <vector>

/// Prints as printf does; with a record, the message also goes into it, on one line.
void report(InstallRecord *record, const char *format, ...) __attribute__((format(printf, 2, 3)));

/// Prints the lines that end an installation's output.
void print_lines(const std::vector<std::string> &lines);
