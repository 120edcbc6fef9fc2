/*
 * Runs an installation as an ordered list of steps (tool, configuration and dependency checks,
 * staging, an optional hand-over point, and the package manager), stopping at the first step that
 * does not pass. Installation keeps the configuration descriptor open from the check until
 * staging, and tracks whether a staged copy exists so that success or abandoning removes it. Every
 * outcome is noted in the shared InstallRecord, and RecordingWatcher notes the lock wait's events
 * as they pass to the front-end.
 */
#include "installation.h"

#include "exit_statuses.h"
#include "package_dependencies.h"
#include "package_manager_text.h"

#include "shared_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

/// Passes the wait's events on to the front-end and notes them in the record.
class RecordingWatcher : public PackageManagerWatcher
{
public:
    RecordingWatcher(PackageManagerWatcher &shown, InstallRecord &record)
        : shown_(shown)
        , record_(record)
    {}

    int stop_requested() override { return shown_.stop_requested(); }

    void waiting(const LockHolder &holder, int limitSeconds) override
    {
        // Each event is noted in the record first, then passed on to the front-end unchanged.
        record_.note(waiting_text(holder));
        shown_.waiting(holder, limitSeconds);
    }

    void still_waiting(const LockHolder &holder, int elapsedSeconds) override
    {
        record_.note(still_waiting_text(elapsedSeconds, holder));
        shown_.still_waiting(holder, elapsedSeconds);
    }

    void gave_up(const LockHolder &holder, int limitSeconds) override
    {
        record_.note(still_busy_text(limitSeconds, holder));
        shown_.gave_up(holder, limitSeconds);
    }

private:
    PackageManagerWatcher &shown_;
    InstallRecord &record_;
};

} // namespace

// Root is judged by the effective user id, and imageOwner later decides whose files
// take_configuration trusts.
CallerContext this_caller(uid_t imageOwner)
{
    return {geteuid() == 0, imageOwner};
}

Installation::Installation(InstallSettings settings, InstallRecord &record)
    : settings_(std::move(settings))
    , record_(record)
{}

Installation::~Installation()
{
    if (config_.fd >= 0)
        close(config_.fd);
}

// A checks-only front-end reports a failed start, with kCannotRunStatus as both status and shown
// status.
PackageManagerRun ChecksOnly::run_package_manager(const PackageCommand &, bool)
{
    return {kCannotRunStatus, kCannotRunStatus, 0, "no front-end runs the package manager here"};
}

size_t after_hand_over(const std::vector<InstallStep> &order)
{
    const auto handOver = std::find(order.begin(), order.end(), InstallStep::HandOver);
    // Gives the index just past the first HandOver, for resuming with run, or 0 when there is
    // none. Example: {Tools, HandOver, PackageManager} gives 2.
    return handOver == order.end() ? 0 : size_t(handOver - order.begin()) + 1;
}

// HandOver and PackageManager both end the run, so later steps are never reached; an order without
// either ends as Passed.
InstallResult Installation::run(const InstallRequest &request, InstallFrontEnd &frontEnd, size_t from)
{
    for (size_t next = from; next < request.order.size(); ++next) {
        const InstallStep step = request.order[next];
        if (step == InstallStep::HandOver)
            return InstallResult::ended(InstallResult::HandedOver);
        if (step == InstallStep::PackageManager)
            return install(request.command, request.lockMode, request.words, frontEnd);
        InstallResult result = check(step, request);
        if (result.step != InstallResult::Passed)
            return result;
    }
    return InstallResult::ended(InstallResult::Passed);
}

InstallResult Installation::check(InstallStep step, const InstallRequest &request)
{
    InstallResult result;
    if (step == InstallStep::Tools) {
        result.missingTool = missing_tool(request.command);
        if (!result.missingTool.empty())
            result.step = InstallResult::MissingTool;
    } else if (step == InstallStep::Configuration) {
        result.configPath = request.configPath;
        char workingDir[kWorkingDirSize];
        // With an explicit path getcwd is skipped; otherwise an unreadable current directory ends
        // the check with its errno.
        if (result.configPath.empty() && !getcwd(workingDir, sizeof workingDir)) {
            result.error = errno;
            result.step = InstallResult::NoDirectory;
            record_.note(std::string("the current directory cannot be read: ") + strerror(result.error));
            return result;
        }
        if (result.configPath.empty())
            result.configPath = std::string(workingDir) + "/" + kConfigFileName;
        // Every refusal ends with kConfigUnusableStatus; the reason and the open's errno are kept
        // in result.
        const ConfigFile &config = take_configuration(result.configPath, request.caller);
        result.refusal = config.refusal;
        result.error = config.error;
        if (config.refusal != ConfigRefusal::None)
            result.step = InstallResult::ConfigRefused, result.status = kConfigUnusableStatus;
    } else if (step == InstallStep::Dependencies) {
        result.lines = unmet_dependencies(request.command);
        if (!result.lines.empty())
            result.step = InstallResult::Unmet, result.status = kMissingDependencyStatus;
    } else if (step == InstallStep::Staging) {
        // The staging errno itself becomes the exit status, as kTextModeStatuses lists it.
        result.error = stage_configuration();
        if (result.error != 0)
            result.step = InstallResult::NotStaged, result.status = result.error;
    }
    return result;
}

std::string Installation::missing_tool(const PackageCommand &command)
{
    // The :: reaches the free function of the same name rather than this member.
    std::string missing = ::missing_tool(command);
    if (!missing.empty())
        record_.note(missing + " is missing");
    return missing;
}

const ConfigFile &Installation::take_configuration(const std::string &path, const CallerContext &caller)
{
    if (config_.fd >= 0)
        close(config_.fd);
    const TrustedOwners trusted = trusted_owners(caller.imageOwner);
    // Only a root run passes trusted owners; otherwise the owner, link and directory checks are
    // skipped.
    config_ = ::open_configuration(path.c_str(), caller.root ? &trusted : nullptr);
    if (config_.refusal == ConfigRefusal::None)
        record_.note("configuration " + path + " taken");
    else
        record_.note("configuration " + path + " refused: it " + refusal_text(config_.refusal, config_.error));
    return config_;
}

std::vector<std::string> Installation::unmet_dependencies(const PackageCommand &command)
{
    if (command.kind != PackageKind::Deb)
        return {};
    std::vector<std::string> unmet = ::unmet_dependencies(settings_, command.packagePath.c_str());
    if (unmet.empty())
        record_.note("dependencies: met");
    else
        record_.note("dependencies: " + unmet_dependency_text(unmet).needs);
    return unmet;
}

int Installation::stage_configuration()
{
    // Staged from the very file that was checked, so it cannot be swapped in between.
    const int error = config_.fd >= 0 ? ::stage_configuration(config_.fd, settings_.stagedConfigPath.c_str()) : EBADF;
    // The descriptor is closed whatever the outcome, so staging again without a new check fails
    // with EBADF.
    if (config_.fd >= 0)
        close(config_.fd);
    config_.fd = -1;
    staged_ = error == 0;
    record_.note(error == 0 ? "configuration staged to " + settings_.stagedConfigPath
                            : "configuration not staged to " + settings_.stagedConfigPath + ": " + strerror(error));
    return error;
}

InstallResult Installation::install(const PackageCommand &command, LockMode mode, OutcomeWords words,
                                    InstallFrontEnd &frontEnd)
{
    // Non-Debian commands skip the wait and keep this value, so the front-end is told that no lock
    // is held.
    PackageManagerWait wait{PackageManagerWait::Unlockable, -1, 0};
    if (command.kind == PackageKind::Deb) {
        // Before a configuration still to stage is staged: a wait that ends without the
        // locks leaves nothing behind.
        RecordingWatcher recording(frontEnd, record_);
        wait = ::wait_for_package_manager(settings_, mode, recording);
        if (wait.outcome == PackageManagerWait::TimedOut) {
            abandon("the package manager stayed busy");
            return InstallResult::ended(InstallResult::Busy, kBusyStatus);
        }
        if (wait.outcome == PackageManagerWait::Interrupted) {
            abandon("stopped waiting for the package manager");
            // Example: a stopReason of 2 gives status 130.
            return InstallResult::ended(InstallResult::Interrupted, 128 + wait.stopReason);
        }
    }
    // Setting -1 after closing makes a second call do nothing.
    const auto releaseLock = [&wait] {
        if (wait.frontendFd >= 0)
            close(wait.frontendFd);
        wait.frontendFd = -1;
    };
    // A configuration checked but not yet staged is staged now, while the lock is held.
    if (config_.fd >= 0) {
        if (const int error = stage_configuration()) {
            releaseLock();
            return InstallResult::ended(InstallResult::NotStaged, error, error);
        }
    }
    if (!frontEnd.begin_installing()) {
        releaseLock();
        abandon("stopped before the package manager started");
        return InstallResult::ended(InstallResult::Interrupted);
    }

    record_.note("running " + command.shown);
    const PackageManagerRun ran = frontEnd.run_package_manager(command, wait.frontendFd >= 0);
    releaseLock();
    if (!ran.startFailure.empty())
        record_.note(command.arguments.front() + " could not be started: " + ran.startFailure);
    // A failed start still reaches package_manager_ended with the front-end's own status, so the
    // record gets its package manager line.
    package_manager_ended(ran.status);
    const bool installed = ran.status == 0 && ran.startFailure.empty();
    InstallResult result = InstallResult::ended(InstallResult::Ran, ran.status);
    result.installed = installed;
    result.lines = outcome_lines(words, ran, command);
    for (const std::string &line : result.lines)
        record_.output(line);
    // ended set the raw run status; a signal that reached the installer now turns a success into
    // 128 + the signal, while installed stays true.
    result.status = status_after_signal(ran.status, ran.signalNumber);
    return result;
}

void Installation::package_manager_ended(int exitStatus)
{
    record_.note("package manager: " + outcome_text(exitStatus));
    if (exitStatus == 0)
        record_.installed();
    // After a failure the copy stays for dpkg --configure -a.
    if (exitStatus == 0 && staged_) {
        unlink(settings_.stagedConfigPath.c_str());
        staged_ = false;
    }
}

// install calls this when the wait or the front-end stops it, but not after a failed staging,
// where the descriptor is already closed.
void Installation::abandon(const std::string &why)
{
    record_.note(why);
    if (config_.fd >= 0)
        close(config_.fd);
    config_.fd = -1;
    if (staged_) {
        unlink(settings_.stagedConfigPath.c_str());
        staged_ = false;
    }
}
