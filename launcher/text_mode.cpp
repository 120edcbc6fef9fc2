#include "text_mode.h"

#include "child_process.h"
#include "exit_statuses.h"
#include "package_dependencies.h"
#include "package_extraction.h"
#include "package_manager_text.h"
#include "report.h"
#include "shared_names.h"
#include "termination_signals.h"
#include "tqwiz_t.h"
#include "trusted_owners.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Says why a check ended the installation, in text mode's words; its status.
int refusal(const InstallResult &result, InstallRecord &record)
{
    switch (result.step) {
    case InstallResult::MissingTool:
        report(&record, "\nMissing dependency: %s is not installed.\n", result.missingTool.c_str());
        return -1;
    case InstallResult::NoDirectory:
        report(&record, "\nCannot read the current directory (%s); nothing installed.\n", strerror(result.error));
        return result.error;
    case InstallResult::ConfigRefused:
        if (result.refusal == ConfigRefusal::CannotOpen)
            printf("Installation Aborted...Config fiel .agent.conf not found");
        else
            printf("\nInstallation Aborted...Config file .agent.conf %s; nothing installed.\n",
                   refusal_text(result.refusal, result.error).c_str());
        return result.status;
    case InstallResult::Unmet: {
        const UnmetDependencyText text = unmet_dependency_text(result.lines);
        printf("\nInstallation Aborted...%s %s; nothing installed.\n", text.needs.c_str(), text.remedy.c_str());
        return result.status;
    }
    default:
        return result.status;
    }
}

/// The image's owner, trusted beside root and the invoking user; nobody when its file cannot be read.
uid_t image_owner()
{
    struct stat image {};
    return image_file(image) ? image.st_uid : uid_t(-1);
}

/// Text mode's part of an installation: what it says while another package manager holds
/// dpkg's locks (once whom it waits for, then at most once a minute that it still does), and
/// the package manager run without a shell, shielded from the terminal's signals.
class TerminalFrontEnd : public InstallFrontEnd
{
public:
    explicit TerminalFrontEnd(InstallRecord &record)
        : record_(record)
    {}

    int stop_requested() override
    {
        const int signalNumber = termination_signal();
        if (signalNumber != 0)
            say("\nSignal " + std::to_string(signalNumber)
                + " received: stopped waiting for the package manager; nothing installed.\n");
        return signalNumber;
    }

    void waiting(const LockHolder &holder, int limitSeconds) override
    {
        if (announced)
            return;
        announced = true;
        say("\n" + waiting_text(holder) + ", at most " + duration_text(limitSeconds) + ".\n");
    }

    void still_waiting(const LockHolder &holder, int elapsedSeconds) override
    {
        say("\n" + still_waiting_text(elapsedSeconds, holder) + "\n");
    }

    void gave_up(const LockHolder &holder, int limitSeconds) override
    {
        say("\nInstallation Aborted..." + still_busy_text(limitSeconds, holder) + "\n");
    }

    PackageManagerRun run_package_manager(const PackageCommand &command, bool frontendLocked) override
    {
        std::vector<const char *> argv(command.arguments.size() + 1, nullptr);
        std::transform(command.arguments.begin(), command.arguments.end(), argv.begin(),
                       [](const std::string &argument) { return argument.c_str(); });
        // With the frontend lock ours, dpkg must not try to take it again.
        const ChildResult run = run_program(argv.data(), command.searchPath, ChildIo::Shielded,
                                            frontendLocked ? "DPKG_FRONTEND_LOCKED=1" : nullptr, nullptr, &record_);
        return {exit_status_of(run.status), run.status, run.signalNumber,
                run.startError != 0 ? strerror(run.startError) : ""};
    }

private:
    static void say(const std::string &line)
    {
        fputs(line.c_str(), stdout);
        fflush(stdout);
    }

    InstallRecord &record_;
    bool announced = false;
};

} // namespace

PackageCommand text_mode_command(const char *path)
{
    PackageCommand command;
    command.packagePath = path;
    command.kind
        = package_kind(path, {{".deb", PackageKind::Deb}, {".rpm", PackageKind::Rpm}}, PackageKind::Unsupported);
    if (command.kind == PackageKind::Deb) {
        command.tools = {kDpkgPath};
        command.arguments = {kDpkgPath, "--force-all", "-D1", "-i", path};
    } else if (command.kind == PackageKind::Rpm) {
        command.arguments = {kRpmProgram, "-ivh", path};
        command.searchPath = true;
    }
    // Named as the shell command would read, in a buffer of the same size.
    command.shown = joined(command.arguments, " ");
    command.shown.resize(std::min(command.shown.size(), size_t(kNameBufferSize - 1)));
    return command;
}

/// else goes wrong there is dpkg's to say.
bool may_lock_package_database(const char *adminDir)
{
    const std::string lock = std::string(adminDir) + "/lock";
    const int fd = open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    if (errno == ENOENT)
        return faccessat(AT_FDCWD, adminDir, W_OK, AT_EACCESS) == 0 || errno != EACCES;
    return errno != EACCES && errno != EPERM;
}

int install_in_text_mode(const PackageCommand &command, const char *path, InstallRecord &record)
{
    Installation installation(default_install_settings(), record);
    // The checks, then, once the terminal's signals are caught, the package manager.
    const InstallRequest request{command,
                                 "",
                                 this_caller(image_owner()),
                                 LockMode::Take,
                                 OutcomeWords::Launcher,
                                 {InstallStep::Tools, InstallStep::Configuration, InstallStep::Dependencies,
                                  InstallStep::HandOver, InstallStep::PackageManager}};
    TerminalFrontEnd frontEnd(record);
    const InstallResult checked = installation.run(request, frontEnd);
    if (checked.step != InstallResult::HandedOver)
        return refusal(checked, record);
    // From here on a signal from outside ends a wait for the package manager at once, and
    // never cuts the package manager off; a reader that went away ends neither.
    const CaughtSignals caught = catch_termination_signals();
    signal(SIGPIPE, SIG_IGN);
    const InstallResult result = installation.run(request, frontEnd, after_hand_over(request.order));
    restore_termination_signals(caught);
    if (result.step == InstallResult::NotStaged)
        report(&record, "\nInstallation Aborted...Config file could not be staged to %s: %s\n", kStagedConfigPath,
               strerror(result.error));
    if (result.step != InstallResult::Ran)
        return result.status;
    print_lines(result.lines);
    // Installed: the package file is no longer needed.
    if (result.installed)
        unlink(path);
    puts("\n\n");
    return result.status;
}
