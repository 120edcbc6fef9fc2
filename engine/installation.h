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

/// The steps of an installation. Each front-end gives the order it runs them in once, as data.
enum class InstallStep {
    Tools,          ///< the command's tools are there
    Configuration,  ///< the configuration opened under the caller's trust rule
    Dependencies,   ///< what the package depends on is installed
    Staging,        ///< the configuration staged now (otherwise right before the package manager runs)
    HandOver,       ///< run() returns here, for the front-end to go on from the step after it
    PackageManager, ///< the wait for dpkg's locks, the staging still due, the run and what its end means
};

/// The buffer that the current directory's path is read into: at most 999 characters.
constexpr int kWorkingDirSize = 1000;

/// What a front-end asks of the installation.
struct InstallRequest {
    PackageCommand command;
    std::string configPath; ///< empty: .agent.conf in the current directory, named by its absolute path
    CallerContext caller;
    LockMode lockMode;
    OutcomeWords words;
    std::vector<InstallStep> order;
};

/// Where run() goes on after the order's hand-over.
size_t after_hand_over(const std::vector<InstallStep> &order);

/// The front-end of a part of an order that ends at its hand-over, before the package manager
/// (the wizard's page): nothing to wait for or run.
class ChecksOnly : public InstallFrontEnd
{
public:
    int stop_requested() override { return 0; }
    void waiting(const LockHolder &, int) override {}
    void still_waiting(const LockHolder &, int) override {}
    void gave_up(const LockHolder &, int) override {}
    PackageManagerRun run_package_manager(const PackageCommand &, bool) override;
};

/// How an installation's run ended.
struct InstallResult {
    enum Step {
        Passed,        ///< every step of the order passed, none of them the package manager
        HandedOver,    ///< the order's hand-over was reached
        MissingTool,   ///< missingTool is not there
        NoDirectory,   ///< the current directory cannot be read (error)
        ConfigRefused, ///< the configuration at configPath must not be installed (refusal, error)
        Unmet,         ///< lines: the package's relations that nothing installed satisfies
        Busy,          ///< another package manager held dpkg's locks past the limit
        Interrupted,   ///< a signal or a cancel ended the wait: nothing installed
        NotStaged,     ///< the configuration could not be staged (error)
        Ran,           ///< the package manager ran (or could not be started): lines say how it ended
    } step
        = Passed;
    int status = 0;         ///< the installation's exit status
    int error = 0;          ///< errno where the step has one
    bool installed = false; ///< the package manager ended with status 0
    std::vector<std::string> lines;
    std::string missingTool;
    std::string configPath;
    ConfigRefusal refusal = ConfigRefusal::None;

    static InstallResult ended(Step step, int status = 0, int error = 0)
    {
        InstallResult result;
        result.step = step;
        result.status = status;
        result.error = error;
        return result;
    }
};

class Installation
{
public:
    Installation(InstallSettings settings, InstallRecord &record);

    const InstallSettings &settings() const { return settings_; }
    InstallRecord &record() { return record_; }

    /// The steps of request.order from the one at from on, until one ends the installation
    /// (a refusal, the package manager's end) or the hand-over is reached.
    InstallResult run(const InstallRequest &request, InstallFrontEnd &frontEnd, size_t from = 0);

    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;
    ~Installation();

private:
    // The steps, each run() takes in the request's order: the only way in.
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

    /// One step before the package manager's: Passed, or how it ends the installation.
    InstallResult check(InstallStep step, const InstallRequest &request);
    void package_manager_ended(int exitStatus);

    InstallSettings settings_;
    InstallRecord &record_;
    ConfigFile config_{-1, ConfigRefusal::CannotOpen, 0};
    bool staged_ = false;
};
