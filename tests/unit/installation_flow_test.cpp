// The installation's flow as both front-ends run it, in each one's order, with
// a stand-in front-end: what each way it ends returns and records.
#include "exit_statuses.h"
#include "installation.h"
#include "shared_names.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Notes what the flow asks of it, and answers as told.
class StandInFrontEnd : public InstallFrontEnd
{
public:
    // stop_requested returns stopWith, and a non-zero value stops the wait: 2 gives status 128 +
    // 2. mayBegin is begin_installing's answer. outcome is what the package manager "returned":
    // {1, 256, 0, ""} gives status 1 with "Error Code:256", and {0, 0, 15, ""} gives 128 + 15.
    int stopWith = 0;
    bool mayBegin = true;
    PackageManagerRun outcome{0, 0, 0, ""};
    std::string stagedPath;
    std::vector<std::string> calls;

    int stop_requested() override { return stopWith; }
    void waiting(const LockHolder &, int) override {}
    void still_waiting(const LockHolder &, int) override {}
    void gave_up(const LockHolder &, int) override {}
    bool begin_installing() override
    {
        calls.push_back("begin");
        return mayBegin;
    }
    // Each run is recorded as "run", plus " locked" if the frontend lock is held and " staged" if
    // the staged copy exists at that moment.
    PackageManagerRun run_package_manager(const PackageCommand &, bool frontendLocked) override
    {
        struct stat st {};
        calls.push_back(std::string("run") + (frontendLocked ? " locked" : "")
                        + (stat(stagedPath.c_str(), &st) == 0 ? " staged" : ""));
        return outcome;
    }
};

struct FlowRun {
    InstallResult result;
    std::vector<std::string> calls;
    bool stagedAfterwards;
    std::string record;
};

// Text mode's order, and the wizard's: its page's part up to the hand-over, its worker's after it.
const std::vector<InstallStep> kTextOrder{InstallStep::Tools, InstallStep::Configuration, InstallStep::Dependencies,
                                          InstallStep::HandOver, InstallStep::PackageManager};
// The wizard's order stages before the hand-over and checks tools after it, the reverse of text
// mode's order.
const std::vector<InstallStep> kWizardOrder{InstallStep::Configuration, InstallStep::Dependencies,
                                            InstallStep::Staging,       InstallStep::HandOver,
                                            InstallStep::Tools,         InstallStep::PackageManager};

// Creates the configuration and an empty first dpkg lock file, so the lock can be taken in the
// directory itself, and removes any staged copy from an earlier run in the same directory.
InstallSettings flow_settings(const TempDir &dir)
{
    write_file(dir.file(".agent.conf"), "[agent]\n");
    write_file(dir.file(kDpkgLockNames[0]), "");
    InstallSettings settings = default_install_settings();
    settings.adminDir = dir.file("");
    settings.stagedConfigPath = dir.file("staged.conf");
    unlink(settings.stagedConfigPath.c_str());
    return settings;
}

/// Runs the whole order, past its hand-over, as the front-ends do.
FlowRun run_flow(const TempDir &dir, StandInFrontEnd frontEnd, OutcomeWords words = OutcomeWords::Launcher,
                 const std::vector<InstallStep> &order = kTextOrder, InstallSettings settings = {})
{
    // An empty stagedConfigPath means the caller passed no settings, so the defaults for dir are
    // used.
    if (settings.stagedConfigPath.empty())
        settings = flow_settings(dir);
    frontEnd.stagedPath = settings.stagedConfigPath;
    InstallRecord record("text mode", {});
    Installation installation(settings, record);

    PackageCommand command;
    command.kind = PackageKind::Deb;
    command.arguments = {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", "agent.deb"};
    command.shown = "dpkg -i agent.deb";
    const InstallRequest request{command, dir.file(".agent.conf"), {false, uid_t(-1)}, LockMode::Take, words, order};
    FlowRun run{installation.run(request, frontEnd), {}, false, ""};
    // The first run stops at the hand-over. The call list notes whether the copy is staged at that
    // point, and after_hand_over(order) then resumes with the steps that follow HandOver.
    if (run.result.step == InstallResult::HandedOver) {
        struct stat st {};
        frontEnd.calls.push_back(stat(settings.stagedConfigPath.c_str(), &st) == 0 ? "handed over staged"
                                                                                   : "handed over");
        run.result = installation.run(request, frontEnd, after_hand_over(order));
    }
    run.calls = frontEnd.calls;
    struct stat st {};
    run.stagedAfterwards = stat(settings.stagedConfigPath.c_str(), &st) == 0;
    record.finish(run.result.status);
    run.record = record.text();
    return run;
}

/// Whether the steps appear in text in this order.
bool in_order(const std::string &text, const std::vector<std::string> &steps)
{
    // Each search starts where the previous step was found, so the steps must appear in the given
    // order.
    size_t at = 0;
    for (const std::string &step : steps) {
        at = text.find(step, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

TEST(InstallationFlow, InstalledWithTheLockHeldAndTheConfigurationStagedJustForTheRun)
{
    TempDir dir;
    const FlowRun run = run_flow(dir, StandInFrontEnd());
    EXPECT_EQ(run.result.step, InstallResult::Ran);
    EXPECT_TRUE(run.result.installed);
    EXPECT_EQ(run.result.lines, std::vector<std::string>{"\nInstallation Finished"});
    // In text order nothing is staged at the hand-over; the copy exists during the run and is
    // removed after success.
    EXPECT_EQ(run.calls, (std::vector<std::string>{"handed over", "begin", "run locked staged"}));
    EXPECT_FALSE(run.stagedAfterwards);
    EXPECT_TRUE(
        in_order(run.record, {"configuration " + dir.file(".agent.conf") + " taken", "dependencies: met",
                              "configuration staged to", "running dpkg -i agent.deb", "package manager: installed",
                              "Installation Finished", "result: installed; exit status 0"}))
        << run.record;
}

TEST(InstallationFlow, TheWizardsOrderStagesBeforeTheHandOverAndRecordsTheSameSteps)
{
    TempDir dir;
    const FlowRun run = run_flow(dir, StandInFrontEnd(), OutcomeWords::Wizard, kWizardOrder);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.calls, (std::vector<std::string>{"handed over staged", "begin", "run locked staged"}));
    EXPECT_FALSE(run.stagedAfterwards);
    // The same notes as text mode's, the staging before the hand-over instead of after the wait.
    EXPECT_TRUE(in_order(run.record, {"configuration " + dir.file(".agent.conf") + " taken", "dependencies: met",
                                      "configuration staged to", "running dpkg -i agent.deb",
                                      "package manager: installed", "result: installed; exit status 0"}))
        << run.record;
}

TEST(InstallationFlow, AFailureIsWordedByEachFrontEndAndKeepsTheStagedCopyForDpkg)
{
    TempDir dir;
    StandInFrontEnd failing;
    failing.outcome = {1, 256, 0, ""};
    const FlowRun run = run_flow(dir, failing);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.lines, (std::vector<std::string>{"\nError Code:256", "\nApplication:dpkg -i agent.deb"}));
    // After a failure the staged copy is kept.
    EXPECT_TRUE(run.stagedAfterwards);
    EXPECT_TRUE(in_order(run.record, {"package manager: not installed: the package manager failed with status 1",
                                      "result: not installed; exit status 1"}));
    failing.outcome = {1, 1, 0, ""};
    EXPECT_EQ(run_flow(dir, failing, OutcomeWords::Wizard).result.lines,
              (std::vector<std::string>{"\nError Code:1", "\nApplication: /usr/bin/pkexec",
                                        "\nArguments: /usr/bin/dpkg;-i;agent.deb"}));
    failing.outcome = {126, 126, 0, "Permission denied"};
    EXPECT_EQ(run_flow(dir, failing, OutcomeWords::Wizard).result.lines,
              (std::vector<std::string>{"Could not start application ", "/usr/bin/pkexec", "\nPermission denied"}));
}

TEST(InstallationFlow, InstalledWhileASignalCameShowsTheSignalInTheStatus)
{
    TempDir dir;
    StandInFrontEnd signalled;
    signalled.outcome = {0, 0, 15, ""};
    // The package installed, but signal 15 arrived, so the status is 128 + 15 = 143.
    EXPECT_EQ(run_flow(dir, signalled).result.status, 128 + 15);
}

TEST(InstallationFlow, AStopDuringTheWaitOrACancelInTimeRunsNothingAndLeavesNothingStaged)
{
    TempDir dir;
    StandInFrontEnd stopped;
    stopped.stopWith = 2;
    FlowRun run = run_flow(dir, stopped);
    EXPECT_EQ(run.result.step, InstallResult::Interrupted);
    EXPECT_EQ(run.result.status, 128 + 2);
    // A stop during the wait ends before begin_installing is ever asked, and a refused begin ends
    // before the package manager runs.
    EXPECT_EQ(run.calls, std::vector<std::string>{"handed over"});
    EXPECT_FALSE(run.stagedAfterwards);
    EXPECT_TRUE(in_order(run.record, {"stopped waiting for the package manager", "result: not installed"}));
    StandInFrontEnd cancelled;
    cancelled.mayBegin = false;
    run = run_flow(dir, cancelled);
    EXPECT_EQ(run.result.step, InstallResult::Interrupted);
    EXPECT_EQ(run.calls, (std::vector<std::string>{"handed over", "begin"}));
    EXPECT_FALSE(run.stagedAfterwards);
}

TEST(InstallationFlow, APackageManagerBusyPastTheLimitInstallsNothingAndStagesNothing)
{
    TempDir dir;
    InstallSettings settings = flow_settings(dir);
    // A wait limit of 0 makes a held lock count as busy at once.
    settings.packageManagerWaitSeconds = 0;
    // Another package manager holds the frontend lock for the whole run.
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(dir.file(kDpkgLockNames[0]).c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        if (fcntl(fd, F_SETLK, &lock) == 0)
            write_file(dir.file("held"), "");
        pause();
        _exit(0);
    }
    // Polls for up to about 5 s. The assertion that the lock was held comes after the kill, so the
    // child is reaped even when that assertion fails.
    for (int tries = 0; tries < 5000 && access(dir.file("held").c_str(), F_OK) != 0; ++tries)
        usleep(1000);
    const FlowRun run = run_flow(dir, StandInFrontEnd(), OutcomeWords::Launcher, kTextOrder, settings);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(access(dir.file("held").c_str(), F_OK), 0) << "the stand-in never held the lock";
    EXPECT_EQ(run.result.step, InstallResult::Busy);
    EXPECT_EQ(run.result.status, kBusyStatus);
    EXPECT_EQ(run.calls, std::vector<std::string>{"handed over"});
    EXPECT_FALSE(run.stagedAfterwards);
    EXPECT_TRUE(in_order(run.record, {"the package manager stayed busy", "result: not installed"})) << run.record;
}

TEST(InstallationFlow, AConfigurationThatCannotBeStagedRunsNothing)
{
    TempDir dir;
    InstallSettings settings = flow_settings(dir);
    // The staged path's directory does not exist, so staging fails with ENOENT. In the wizard's
    // order that happens before the hand-over, so the front-end is never called.
    settings.stagedConfigPath = dir.file("no-such-directory/staged.conf");
    const FlowRun run = run_flow(dir, StandInFrontEnd(), OutcomeWords::Wizard, kWizardOrder, settings);
    EXPECT_EQ(run.result.step, InstallResult::NotStaged);
    EXPECT_EQ(run.result.error, ENOENT);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(in_order(run.record, {"configuration not staged to", "result: not installed"})) << run.record;
}
