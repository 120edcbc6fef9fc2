/*
 * Turns a child's raw wait status into the installer's exit status, folds in a signal that reached
 * the installer, and words the result for the record and for each front-end's closing lines.
 * exit_status_of's result feeds outcome_text, and outcome_lines reads the PackageManagerRun that a
 * front-end fills.
 */
#include "install_outcome.h"

#include "exit_statuses.h"

#include <sys/wait.h>

int exit_status_of(int rawStatus)
{
    if (rawStatus == -1)
        return kCannotRunStatus;
    if (WIFEXITED(rawStatus))
        return WEXITSTATUS(rawStatus);
    if (WIFSIGNALED(rawStatus))
        return 128 + WTERMSIG(rawStatus);
    return kCannotRunStatus;
}

int status_after_signal(int status, int signalNumber)
{
    // Only a success is replaced: status 0 with signal 15 gives 143, while status 1 with signal 15
    // stays 1.
    return status == 0 && signalNumber != 0 ? 128 + signalNumber : status;
}

std::string outcome_text(int exitStatus)
{
    if (exitStatus == 0)
        return "installed";
    // Checked before the signal case, so 255 reads as a failed start rather than as signal 127.
    if (exitStatus == kCannotRunStatus)
        return "not installed: the package manager could not be started";
    if (exitStatus > 128)
        return "not installed: the package manager was killed by signal " + std::to_string(exitStatus - 128);
    return "not installed: the package manager failed with status " + std::to_string(exitStatus);
}

std::vector<std::string> outcome_lines(OutcomeWords words, const PackageManagerRun &run, const PackageCommand &command)
{
    const std::string program = command.arguments.empty() ? command.shown : command.arguments.front();
    if (words == OutcomeWords::Wizard && !run.startFailure.empty())
        return {"Could not start application ", program, "\n" + run.startFailure};
    if (run.status == 0 && run.startFailure.empty())
        return {"\nInstallation Finished"};
    if (words == OutcomeWords::Launcher)
        return {"\nError Code:" + std::to_string(run.shownStatus), "\nApplication:" + command.shown};
    return {"\nError Code:" + std::to_string(run.shownStatus), "\nApplication: " + program,
            "\nArguments: " + joined(command.arguments, ";", 1)};
}
