#pragma once

// One installation as both installers carry it out, one step after another:
// the tools, the configuration under one trust rule, the package's
// dependencies, the wait for another package manager, the staging, the package
// manager's run and what its end means. Each step notes its outcome in the
// installation's record. The front-ends hand in what is theirs (the command,
// how to run it, how to wait, the words of the outcome) and say what they show.

#include "config_staging.h"
#include "install_outcome.h"
#include "install_record.h"
#include "install_settings.h"
#include "package_command.h"
#include "package_manager_wait.h"

#include <string>
#include <sys/types.h>
#include <vector>

/// Who runs the installation: whether as root, and who owns the image it runs from.
struct CallerContext {
    bool root;
    uid_t imageOwner; ///< trusted beside root and the invoking user; (uid_t)-1 for nobody else
};

/// The caller this process is: its effective user, and imageOwner.
CallerContext this_caller(uid_t imageOwner);

/// What a front-end does for the installation's flow: says what happens while another
/// package manager holds dpkg's locks (PackageManagerWatcher), and runs the package manager.
class InstallFrontEnd : public PackageManagerWatcher
{
public:
    /// The last word before the package manager runs: false ends the installation as
    /// interrupted (a cancel that came in time).
    virtual bool begin_installing() { return true; }
    /// Runs command to its end. frontendLocked: dpkg's frontend lock is ours, dpkg must not take it.
    virtual PackageManagerRun run_package_manager(const PackageCommand &command, bool frontendLocked) = 0;
};

/// How an installation's run of install() ended.
struct InstallResult {
    enum Step {
        Busy,        ///< another package manager held dpkg's locks past the limit
        Interrupted, ///< a signal or a cancel ended the wait: nothing installed
        NotStaged,   ///< the configuration could not be staged (error)
        Ran,         ///< the package manager ran (or could not be started): lines say how it ended
    } step;
    int status;     ///< the installation's exit status
    int error;      ///< with NotStaged, errno
    bool installed; ///< the package manager ended with status 0
    std::vector<std::string> lines;
};

class Installation
{
public:
    Installation(InstallSettings settings, InstallRecord &record);

    const InstallSettings &settings() const { return settings_; }
    InstallRecord &record() { return record_; }

    /// The first of the command's tools that is missing (noted), or empty.
    std::string missing_tool(const PackageCommand &command);

    /// Opens the configuration at path to be staged later, or refuses what must not be installed:
    /// as root, also what another user than root, the invoking user or the image's owner controls.
    const ConfigFile &take_configuration(const std::string &path, const CallerContext &caller);

    /// The package's relations that nothing installed satisfies; empty when all are met
    /// or the package is no Debian package.
    std::vector<std::string> unmet_dependencies(const PackageCommand &command);

    /// Stages the configuration that take_configuration opened, now, and closes it; 0 or errno.
    int stage_configuration();

    /// Waits for dpkg's locks (a Debian package), stages the configuration if it is not yet,
    /// runs the package manager through frontEnd and notes how it ended. After a success the
    /// package has its own copy of the configuration: the staged one, a secret, is removed.
    InstallResult install(const PackageCommand &command, LockMode mode, OutcomeWords words, InstallFrontEnd &frontEnd);

    /// The installation ends before the package manager ran: nothing it staged stays behind.
    void abandon(const std::string &why);

    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;
    ~Installation();

private:
    void package_manager_ended(int exitStatus);

    InstallSettings settings_;
    InstallRecord &record_;
    ConfigFile config_{-1, ConfigRefusal::CannotOpen, 0};
    bool staged_ = false;
};
