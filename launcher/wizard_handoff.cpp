#include "wizard_handoff.h"

#include "child_process.h"
#include "install_outcome.h"
#include "launcher_texts.h"
#include "own_image.h"
#include "payload_write.h"
#include "payloads.h"
#include "report.h"
#include "shared_names.h"
#include "termination_signals.h"
#include "tqwiz_t.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the dynamic loader exits with when a library is missing.
constexpr int kLoaderFailedStatus = 127;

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

} // namespace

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
    return status_after_signal(exit_status_of(run.status), run.signalNumber);
}
