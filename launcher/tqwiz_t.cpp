#include "tqwiz_t.h"

#include "child_process.h"
#include "config_staging.h"
#include "exit_statuses.h"
#include "image_integrity.h"
#include "install_outcome.h"
#include "installation.h"
#include "installation_lock.h"
#include "own_image.h"
#include "package_dependencies.h"
#include "package_manager_text.h"
#include "payload_write.h"
#include "payloads.h"
#include "report.h"
#include "shared_names.h"
#include "termination_signals.h"
#include "trusted_owners.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *kExtractingLine = "\n Extracting native installer to '%s'\n";
constexpr const char *kExtractionErrorLine = "\n ERROR : file extraction to %s :%d\n";
// What the dynamic loader exits with when a library is missing.
constexpr int kLoaderFailedStatus = 127;

constexpr const char *kDamagedAdvice = ": download it again; nothing installed.\n";

/// False, having said which payload is damaged, when one does not match its recorded digest.
bool payloads_intact(InstallRecord *record, bool wizardToo)
{
    if (!payload_matches(tqnativeinstaller, tqnativeinstaller_size, tqnativeinstaller_sha256)) {
        report(record, "\nThe installer image is damaged (its package does not match its SHA-256 digest)%s",
               kDamagedAdvice);
        return false;
    }
    if (wizardToo && !payload_matches(tquiinstaller, tquiinstaller_size, tquiinstaller_sha256)) {
        report(record, "\nThe installer image is damaged (its setup wizard does not match its SHA-256 digest)%s",
               kDamagedAdvice);
        return false;
    }
    return true;
}

/// Fills the extraction target, cutting a long name to what the buffer holds; true when cut.
bool set_target(char (&target)[kNameBufferSize], const char *name)
{
    strncpy(target, name, kNameBufferSize - 1);
    target[kNameBufferSize - 1] = '\0';
    return strlen(name) > size_t(kNameBufferSize - 1);
}

void print_usage(const char *programName)
{
    printf("\n Installs %s ", programName);
    puts("\n Application starts Window based Install wizard if X11 is available(DISPLAY variable is set) ");
    printf("\n For text based installation following command line options are applicable:");
    printf("\n 1. extract <filename> : does not install, only extracts native installer to filename.");
}

/// The installer image's own file, as the kernel runs it.
bool image_file(struct stat &st)
{
    return stat("/proc/self/exe", &st) == 0;
}

/// Removes whatever is at target and writes the native package there; 0 or errno. Prints nothing.
int extract_native_package(const char *target)
{
    // Only a file or a link is ours to replace: never a device, a FIFO or a socket.
    struct stat st {};
    if (lstat(target, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode))
        return EEXIST;
    // Never the image itself, under any of its names: it would be replaced by the package.
    struct stat image {};
    struct stat followed {};
    if (image_file(image) && stat(target, &followed) == 0 && followed.st_dev == image.st_dev
        && followed.st_ino == image.st_ino)
        return ETXTBSY;
    if (unlink(target) != 0 && errno != ENOENT)
        return errno;
    // Created exclusively: anything planted since the removal makes this fail, not write through it.
    const PayloadWriteResult result
        = write_payload(tqnativeinstaller, tqnativeinstaller_size, target, Destination::FreshFile);
    return result.kind == PayloadWriteResult::Written ? 0 : result.error;
}

/// True when root runs us: then every file and directory of another user is suspect.
bool running_as_root()
{
    return geteuid() == 0;
}

/// Where root may write the package for dpkg: a directory of root's or of the invoking
/// user's alone. The image's owner is not enough here: the package would run as root.
bool current_directory_is_private()
{
    struct stat st {};
    return stat(".", &st) == 0 && directory_is_private(st, trusted_owners(uid_t(-1)));
}

/// False only when dpkg's database is certainly not ours to lock (not root); whatever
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

/// True for the failures of a directory that cannot take the package (read-only, not the
/// user's, full), as opposed to a target that must be left alone.
bool directory_refuses(int error)
{
    return error == EROFS || error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

/// $TMPDIR when it is absolute and, as root, nobody else's on any level; else /tmp.
const char *private_directory_base()
{
    const char *base = getenv("TMPDIR");
    if (!base || base[0] != '/')
        return "/tmp";
    if (running_as_root() && !path_is_private(base, trusted_owners(uid_t(-1))))
        return "/tmp";
    return base;
}

/// Where text mode as root keeps the record of each installation.
RecordPlace launcher_record_place()
{
    return {kLauncherRecordDirectory, kRecordFileName, 0750, 0640};
}

/// Appends the run's record, as root. A record that cannot be written changes nothing but is said.
int keep_record(InstallRecord &record, int status)
{
    record.finish(status);
    if (!running_as_root())
        return status;
    const std::string why = append_record(launcher_record_place(), record.text());
    if (!why.empty())
        printf("\nThe record of this installation could not be written (%s).\n", why.c_str());
    return status;
}

/// Installs from a new owner-only directory under $TMPDIR or /tmp instead of the current one,
/// and removes it afterwards whatever the outcome. reason: errno of the current directory's
/// failure, or 0 when root must not install from there.
int install_from_private_directory(int reason, InstallRecord &record)
{
    if (reason != 0)
        report(&record, "\n The current directory cannot take the package (%s): using a private directory instead.\n",
               strerror(reason));
    else
        report(&record, "\n The current directory is open to other users: using a private directory instead.\n");
    const char *base = private_directory_base();
    char directory[kNameBufferSize];
    if (snprintf(directory, sizeof directory, "%s/morrowlin-tesserak.XXXXXX", base) >= int(sizeof directory)) {
        report(&record, kExtractionErrorLine, base, ENAMETOOLONG);
        return ENAMETOOLONG;
    }
    if (!mkdtemp(directory)) {
        const int error = errno;
        report(&record, kExtractionErrorLine, base, error);
        return error;
    }
    char target[kNameBufferSize];
    int status = 0;
    if (snprintf(target, sizeof target, "%s/%s", directory, kPackageFileName) >= int(sizeof target))
        status = ENAMETOOLONG;
    else
        report(&record, kExtractingLine, target);
    if (status == 0)
        status = extract_native_package(target);
    if (status != 0) {
        report(&record, kExtractionErrorLine, target, status);
    } else {
        record.note(std::string("package written to ") + target);
        status = cli_install(target, record);
    }
    unlink(target);
    rmdir(directory);
    return status;
}

/// Writes one payload to its fixed /tmp path with the graphical mode's messages; 0 or errno.
int extract_for_wizard(const unsigned char *data, const unsigned char *sizeWord, const char *path,
                       const char *openFailedLine, const char *extractedLine, mode_t mode = 0)
{
    const PayloadWriteResult result = write_payload(data, sizeWord, path, Destination::OwnFile, mode);
    if (result.kind == PayloadWriteResult::OpenFailed) {
        printf(openFailedLine, path, result.error);
        return result.error;
    }
    if (result.kind == PayloadWriteResult::ShortWrite) {
        printf(kExtractionErrorLine, path, result.error);
        return result.error;
    }
    printf(extractedLine, path);
    return 0;
}

/// Prints the lines that end an installation's output.
void print_lines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        fputs(line.c_str(), stdout);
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

/// What text mode installs path with: dpkg for a Debian package, rpm (found on PATH) for an RPM one.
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

} // namespace

int cli_install(char *path, InstallRecord &record)
{
    const PackageCommand command = text_mode_command(path);
    if (command.kind == PackageKind::Unsupported) {
        report(&record, "\nUnsupported package file: %s (neither .deb nor .rpm); nothing installed.\n", path);
        return kUnsupportedPackageStatus;
    }
    Installation installation(default_install_settings(), record);
    const std::string missing = installation.missing_tool(command);
    if (!missing.empty()) {
        report(&record, "\nMissing dependency: %s is not installed.\n", missing.c_str());
        return -1;
    }

    char workingDir[kWorkingDirSize];
    if (!getcwd(workingDir, sizeof workingDir)) {
        const int error = errno;
        report(&record, "\nCannot read the current directory (%s); nothing installed.\n", strerror(error));
        return error;
    }
    const std::string configPath = std::string(workingDir) + "/" + kConfigFileName;
    struct stat image {};
    const ConfigFile &config
        = installation.take_configuration(configPath, this_caller(image_file(image) ? image.st_uid : uid_t(-1)));
    if (config.refusal == ConfigRefusal::CannotOpen) {
        printf("Installation Aborted...Config fiel .agent.conf not found");
        return kConfigUnusableStatus;
    }
    if (config.refusal != ConfigRefusal::None) {
        printf("\nInstallation Aborted...Config file .agent.conf %s; nothing installed.\n",
               refusal_text(config.refusal, config.error).c_str());
        return kConfigUnusableStatus;
    }
    const std::vector<std::string> unmet = installation.unmet_dependencies(command);
    if (!unmet.empty()) {
        const UnmetDependencyText text = unmet_dependency_text(unmet);
        printf("\nInstallation Aborted...%s %s; nothing installed.\n", text.needs.c_str(), text.remedy.c_str());
        return kMissingDependencyStatus;
    }

    // From here on a signal from outside ends a wait for the package manager at once, and
    // never cuts the package manager off; a reader that went away ends neither.
    const CaughtSignals caught = catch_termination_signals();
    signal(SIGPIPE, SIG_IGN);
    TerminalFrontEnd frontEnd(record);
    const InstallResult result = installation.install(command, LockMode::Take, OutcomeWords::Launcher, frontEnd);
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

namespace {

/// Whether the wizard ended before it could show anything: it never ran, the loader
/// refused it (a library missing: 127 at once) or Qt gave up without a display (abort).
/// A wizard that ran passes on pkexec's 127 too, but only once a user pressed Next.
bool wizard_never_started(const ChildResult &run, double secondsRun)
{
    constexpr double kLoaderMomentSeconds = 1.0;
    if (run.startError != 0)
        return true;
    return (WIFEXITED(run.status) && WEXITSTATUS(run.status) == kLoaderFailedStatus
            && secondsRun < kLoaderMomentSeconds)
           || (WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT);
}

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// Writes both payloads to /tmp, runs the wizard and reports its status.
int hand_over_to_wizard()
{
    if (const int error = extract_for_wizard(tqnativeinstaller, tqnativeinstaller_size, kPackagePath,
                                             "\n Failed in extracting Native installer to : %s,%d",
                                             "\nextracted Native installer to : %s"))
        return error;
    if (const int error = extract_for_wizard(tquiinstaller, tquiinstaller_size, kWizardPath,
                                             "\n Failed in ui installer file to : %s,%d",
                                             "\nextracted ui installer file to : %s", kWizardMode))
        return error;
    printf("\n Install gui path is:%s\n", kWizardPath);

    // Run directly with our own stdio: the wizard never writes into a pipe nobody reads.
    // pkexec becomes dpkg in the wizard's process group: the terminal's signals must reach
    // neither, and ours only end the wait once the wizard has ended.
    // Where /tmp is mounted noexec the same bytes run from memory instead.
    const char *const args[] = {kWizardPath, nullptr};
    const InMemoryProgram wizard{tquiinstaller, size_t(uint32_t(payload_size(tquiinstaller_size)))};
    const CaughtSignals caught = catch_termination_signals();
    const double started = monotonic_seconds();
    const ChildResult run = run_program(args, false, ChildIo::SharedUninterruptible, nullptr, &wizard);
    const double secondsRun = monotonic_seconds() - started;
    restore_termination_signals(caught);
    PackageCommand wizardCommand;
    wizardCommand.shown = kWizardPath;
    print_lines(outcome_lines(OutcomeWords::Launcher, {exit_status_of(run.status), run.status, 0, ""}, wizardCommand));
    if (run.status == 0) {
        unlink(kWizardPath);
        unlink(kPackagePath);
    }
    // Said once more in words: the raw -1 alone does not tell a user what to do.
    if (run.startError != 0)
        printf("\nThe setup wizard could not be started: %s%s", strerror(run.startError),
               run.startError == EACCES ? " (/tmp may be mounted noexec)" : "");
    if (wizard_never_started(run, secondsRun))
        printf("\nThe setup wizard could not start on this desktop. To install without it, run: sudo %s install",
               program_invocation_name);
    puts("\n\n");
    const int status = exit_status_of(run.status);
    return status == 0 && run.signalNumber != 0 ? 128 + run.signalNumber : status;
}

} // namespace

int checkImageWhole()
{
    const int fd = open_image_file();
    if (fd < 0) {
        printf("\nThe installer image cannot read its own file (%s), so it cannot tell whether it is whole%s",
               strerror(errno), kDamagedAdvice);
        return kDamagedImageStatus;
    }
    const ImageMeasure measure = measure_image(fd);
    close(fd);
    if (image_is_whole(measure))
        return 0;
    if (measure.size == measure.expected)
        printf("\nThe installer image is damaged or incomplete (its last %zu bytes are no integrity trailer)%s",
               kTrailerSize, kDamagedAdvice);
    else
        printf("\nThe installer image is damaged or incomplete (%lld of %lld bytes)%s", (long long)measure.size,
               (long long)measure.expected, kDamagedAdvice);
    return kDamagedImageStatus;
}

bool isX11Mode()
{
    // An empty DISPLAY names no display: no window could ever open on it.
    const char *display = getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

int cli_execute(int argc, char **argv)
{
    char target[kNameBufferSize] = {};
    bool extractOnly = false;
    bool targetCut = false;

    if (argc <= 0) {
        // No argument vector at all: nothing to scan, install the package under its own name.
        set_target(target, kPackageFileName);
        printf(kExtractingLine, target);
    } else {
        for (int i = 0; i < argc; ++i) {
            if (strcmp(argv[i], "extract") != 0)
                continue;
            if (i + 1 < argc) {
                targetCut = set_target(target, argv[i + 1]);
                printf(kExtractingLine, target);
            } else {
                targetCut = set_target(target, kPackageFileName);
                printf("\n WARNING: no filename specified to be extracted, usign %s\n", target);
            }
            extractOnly = true;
        }

        target[kNameBufferSize - 1] = '\0';
        if (target[0] == '\0') {
            set_target(target, kPackageFileName);
            printf(kExtractingLine, target);
        }

        for (int i = 0; i < argc; ++i) {
            if (strcmp(argv[i], "help") == 0) {
                print_usage(argv[0]);
                return 0;
            }
        }
    }

    // A cut name may well name another, existing file: nothing is removed or written.
    if (targetCut) {
        printf(kExtractionErrorLine, target, ENAMETOOLONG);
        return ENAMETOOLONG;
    }
    if (extractOnly) {
        if (const int error = extract_native_package(target)) {
            printf(kExtractionErrorLine, target, error);
            return error;
        }
        return 0;
    }
    if (!may_lock_package_database(kDpkgAdminDir)) {
        printf("\nInstallation Aborted...Installing needs root: run sudo %s install; nothing installed.\n",
               argc > 0 ? argv[0] : kImageCommand);
        return kNeedsRootStatus;
    }

    InstallRecord record("text mode", std::vector<std::string>(argv, argv + std::max(argc, 0)));
    // The package that dpkg would run as root is the one the image was built with.
    if (!payloads_intact(&record, false))
        return keep_record(record, kDamagedImageStatus);
    // As root, a package that another user can replace before dpkg reads it would run its
    // scripts as root: it goes where only we can write.
    if (running_as_root() && !current_directory_is_private())
        return keep_record(record, install_from_private_directory(0, record));
    if (const int error = extract_native_package(target)) {
        // An installation from a read-only share or a full disk goes on elsewhere; an
        // extraction keeps its error, since there the user named the place.
        if (directory_refuses(error)) {
            if (error == ENOSPC || error == EDQUOT)
                unlink(target); // our own partial copy, created exclusively
            return keep_record(record, install_from_private_directory(error, record));
        }
        report(&record, kExtractionErrorLine, target, error);
        return keep_record(record, error);
    }
    record.note(std::string("package written to ") + target);
    return keep_record(record, cli_install(target, record));
}

int cli_start_ui()
{
    // Neither payload is written, nor the wizard run, unless both are as built.
    if (!payloads_intact(nullptr, true))
        return kDamagedImageStatus;
    // One installation at a time: a second one must not cut the files under the first one's wizard.
    const InstallationLock lock = take_installation_lock(kInstallationLockPath);
    if (lock.fd < 0) {
        if (lock.error != 0) {
            printf("\nCannot take the installation lock %s: %s; nothing was written.\n", kInstallationLockPath,
                   strerror(lock.error));
            return lock.error;
        }
        if (lock.holder.pid > 0)
            printf("\nAnother installation is running (process %d); nothing was written.\n", int(lock.holder.pid));
        else
            printf("\nAnother installation is running; nothing was written.\n");
        return kBusyStatus;
    }
    const int status = hand_over_to_wizard();
    release_installation_lock(lock, kInstallationLockPath);
    return status;
}
