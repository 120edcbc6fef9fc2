#pragma once

// The package manager's run as a front-end starts it: which kind of package a
// path holds (each front-end has its own markers for it), the tools that must
// be there first, and the command itself.

#include <initializer_list>
#include <string>
#include <vector>

enum class PackageKind { Deb, Rpm, Unsupported };

/// A text searched for in a package path, and the kind of package it stands for.
struct PackageKindMarker {
    const char *marker;
    PackageKind kind;
};

/// The kind of the first marker that path contains, else otherwise.
PackageKind package_kind(const std::string &path, std::initializer_list<PackageKindMarker> markers,
                         PackageKind otherwise);

struct PackageCommand {
    PackageKind kind = PackageKind::Unsupported;
    std::string packagePath;
    std::vector<std::string> tools;     ///< must exist, looked at in this order, before anything is staged or run
    std::vector<std::string> arguments; ///< as run: the program first
    bool searchPath = false;            ///< the program is looked up on PATH
    std::string shown;                  ///< the command as the record and the outcome's lines name it
};

/// words from the one at from on, with separator between them.
std::string joined(const std::vector<std::string> &words, const char *separator, size_t from = 0);

/// The first of command.tools that does not exist; empty when every one does.
std::string missing_tool(const PackageCommand &command);
