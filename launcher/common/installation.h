#pragma once

// One installation as both installers carry it out, one step after another:
// where the configuration comes from, the package's dependencies, the wait
// for another package manager, the staging, and what the package manager's
// end means. Each step notes its outcome in the installation's record; the
// front-ends say what they show, and run the package manager themselves.

#include "config_staging.h"
#include "install_record.h"
#include "install_settings.h"
#include "package_manager_wait.h"

#include <string>
#include <vector>

class Installation
{
public:
    Installation(InstallSettings settings, InstallRecord &record);

    const InstallSettings &settings() const { return settings_; }
    InstallRecord &record() { return record_; }

    /// The configuration at path, opened, or refused when it must not be installed.
    /// With trusted (as root), also what another user controls.
    ConfigFile open_configuration(const std::string &path, const TrustedOwners *trusted);

    /// The package's relations that nothing installed satisfies; empty when all are met.
    std::vector<std::string> unmet_dependencies(const std::string &packagePath);

    /// Waits while another package manager holds dpkg's locks.
    PackageManagerWait wait_for_package_manager(LockMode mode, PackageManagerWatcher &watcher);

    /// Stages the configuration that open_configuration opened, and closes it; 0 or errno.
    int stage_configuration(ConfigFile &config);

    /// The package manager is about to run.
    void package_manager_starts(const std::string &command);

    /// The package manager has ended with exitStatus (as exit_status_of gives it). After a
    /// success the package has its own copy: the staged one, a secret, is removed.
    void package_manager_ended(int exitStatus);

    /// The installation ends before the package manager ran: nothing it staged stays behind.
    void abandon(const std::string &why);

private:
    InstallSettings settings_;
    InstallRecord &record_;
    bool staged_ = false;
};
