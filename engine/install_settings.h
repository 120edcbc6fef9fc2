#pragma once

// Where the install engine finds the system's tools and files, and how long it
// waits: the fixed names both executables share by default, a test's own
// directories and tools otherwise.

#include <string>

struct InstallSettings {
    std::string dpkgPath;          ///< the package manager
    std::string dpkgDebPath;       ///< reads a package file's fields
    std::string dpkgQueryPath;     ///< reads what is installed
    std::string pkexecPath;        ///< the wizard's privilege-elevation tool
    std::string rpmPath;           ///< the wizard's package manager for RPM packages
    std::string adminDir;          ///< dpkg's database directory, which holds its locks
    std::string packagePath;       ///< graphical mode's package file, which the wizard installs
    std::string stagedConfigPath;  ///< where the package's post-install script finds the configuration
    int packageManagerWaitSeconds; ///< how long an installation waits for another package manager
    int lockPollMilliseconds;      ///< how soon a released lock is noticed
    int queryMilliseconds;         ///< how long the wizard waits for the installed agent's tool to answer
};

/// The system's own paths and limits.
InstallSettings default_install_settings();
