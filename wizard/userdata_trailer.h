#pragma once

// The user-data trailer at the end of a file: the configuration that the
// wizard's extract command writes out. Qt Core only, so that the trailer tool
// and the fuzzers build it without widgets.

#include <QStringList>

#include <cstdint>
#include <string>

/// Reads the configuration carried in the user-data trailer at the end of the file at path.
/// Appends it to configuration, sets dataLength and appends progress and error lines to messages.
bool ParseData(const char *path, std::string &configuration, int32_t &dataLength, QStringList &messages);
