/*
 * Scans the arguments for "extract" and "help", fills a fixed-size target name, and queues the
 * messages to be printed later in said.
 */
#include "command_line.h"

#include "launcher_texts.h"
#include "shared_names.h"

#include <cstdio>
#include <cstring>

namespace {

/// Fills the target, cutting a long name to what the buffer holds; true when cut.
bool set_target(char (&target)[kNameBufferSize], const char *name)
{
    // strncpy leaves the buffer unterminated when the name is too long, so the last byte is forced
    // to a terminator.
    strncpy(target, name, kNameBufferSize - 1);
    target[kNameBufferSize - 1] = '\0';
    return strlen(name) > size_t(kNameBufferSize - 1);
}

std::string formatted(const char *format, const char *text)
{
    // The length of format plus the length of text is always enough room, because the conversion
    // is replaced by text. snprintf's return value then trims the string to what was actually
    // written.
    std::string line(strlen(format) + strlen(text), '\0');
    line.resize(size_t(snprintf(line.data(), line.size() + 1, format, text)));
    return line;
}

} // namespace

CommandLine parse_command_line(int argc, char **argv)
{
    CommandLine line;
    // Every "extract" found is handled, so the last one sets the target. Its following word is
    // taken as the name even if that word is "help".
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "extract") != 0)
            continue;
        if (i + 1 < argc) {
            line.targetCut = set_target(line.target, argv[i + 1]);
            line.said.push_back(formatted(kExtractingLine, line.target));
        } else {
            line.targetCut = set_target(line.target, kPackageFileName);
            line.said.push_back(
                formatted("\n WARNING: no filename specified to be extracted, usign %s\n", line.target));
        }
        line.extractOnly = true;
    }
    // Without any "extract", the package's own name is used.
    if (line.target[0] == '\0') {
        set_target(line.target, kPackageFileName);
        line.said.push_back(formatted(kExtractingLine, line.target));
    }
    for (int i = 0; i < argc; ++i)
        line.help = line.help || strcmp(argv[i], "help") == 0;
    return line;
}
