/*
 * Finds a package's kind from markers in its path, joins words into one text, and names the first
 * of a command's tools that stat cannot reach.
 */
#include "package_command.h"

#include <sys/stat.h>

PackageKind package_kind(const std::string &path, std::initializer_list<PackageKindMarker> markers,
                         PackageKind otherwise)
{
    // Markers are tried in the given order, so the first one found in the path wins.
    for (const PackageKindMarker &marker : markers)
        if (path.find(marker.marker) != std::string::npos)
            return marker.kind;
    return otherwise;
}

std::string joined(const std::vector<std::string> &words, const char *separator, size_t from)
{
    std::string text;
    for (size_t i = from; i < words.size(); ++i)
        text += (i == from ? "" : separator) + words[i];
    return text;
}

std::string missing_tool(const PackageCommand &command)
{
    for (const std::string &tool : command.tools) {
        struct stat st {};
        if (stat(tool.c_str(), &st) != 0)
            return tool;
    }
    return std::string();
}
