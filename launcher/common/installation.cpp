/*
 * Wraps each installation step around the engine's free functions and notes every outcome in a
 * shared record. stage_configuration records whether a copy was staged. package_manager_ended and
 * abandon then remove that copy, but only after a success or before the package manager ran.
 */
#include "installation.h"

#include "install_outcome.h"
#include "package_dependencies.h"
#include "package_manager_text.h"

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

Installation::Installation(InstallSettings settings, InstallRecord &record)
    : settings_(std::move(settings))
    , record_(record)
{}

ConfigFile Installation::open_configuration(const std::string &path, const TrustedOwners *trusted)
{
    // The :: prefix calls the free function; without it the call would resolve to this member and
    // recurse.
    const ConfigFile config = ::open_configuration(path.c_str(), trusted);
    if (config.refusal == ConfigRefusal::None)
        record_.note("configuration " + path + " taken");
    else
        record_.note("configuration " + path + " refused: it " + refusal_text(config.refusal, config.error));
    return config;
}

std::vector<std::string> Installation::unmet_dependencies(const std::string &packagePath)
{
    std::vector<std::string> unmet = ::unmet_dependencies(settings_, packagePath.c_str());
    if (unmet.empty())
        record_.note("dependencies: met");
    else
        record_.note("dependencies: " + unmet_dependency_text(unmet).needs);
    return unmet;
}

PackageManagerWait Installation::wait_for_package_manager(LockMode mode, PackageManagerWatcher &watcher)
{
    RecordingWatcher recording(watcher, record_);
    // The engine sees only the wrapper, so every event it reports lands in the record as well as
    // on the front-end.
    const PackageManagerWait wait = ::wait_for_package_manager(settings_, mode, recording);
    if (wait.outcome == PackageManagerWait::Interrupted)
        record_.note("stopped waiting for the package manager");
    return wait;
}

int Installation::stage_configuration(ConfigFile &config)
{
    const int error = ::stage_configuration(config.fd, settings_.stagedConfigPath.c_str());
    // The descriptor is closed whether or not staging succeeded. Setting it to -1 stops the caller
    // from using or closing it again.
    close(config.fd);
    config.fd = -1;
    // staged_ tracks success only, so the later unlink calls remove only a file that this
    // installation actually wrote.
    staged_ = error == 0;
    record_.note(error == 0 ? "configuration staged to " + settings_.stagedConfigPath
                            : "configuration not staged to " + settings_.stagedConfigPath + ": " + strerror(error));
    return error;
}

void Installation::package_manager_starts(const std::string &command)
{
    record_.note("running " + command);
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

void Installation::abandon(const std::string &why)
{
    record_.note(why);
    if (staged_) {
        unlink(settings_.stagedConfigPath.c_str());
        staged_ = false;
    }
}
