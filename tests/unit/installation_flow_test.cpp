// The installation's flow as both front-ends run it, with a stand-in front-end:
// the order of its steps, and what each way it ends returns and records.
#include "installation.h"
#include "shared_names.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

/// Notes what the flow asks of it, and answers as told.
class StandInFrontEnd : public InstallFrontEnd
{
public:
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

FlowRun run_flow(const TempDir &dir, StandInFrontEnd frontEnd, OutcomeWords words = OutcomeWords::Launcher)
{
    write_file(dir.file(".agent.conf"), "[agent]\n");
    write_file(dir.file(kDpkgLockNames[0]), "");
    InstallSettings settings = default_install_settings();
    settings.adminDir = dir.file("");
    settings.stagedConfigPath = dir.file("staged.conf");
    unlink(settings.stagedConfigPath.c_str());
    frontEnd.stagedPath = settings.stagedConfigPath;
    InstallRecord record("text mode", {});
    Installation installation(settings, record);

    PackageCommand command;
    command.kind = PackageKind::Deb;
    command.arguments = {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", "agent.deb"};
    command.shown = "dpkg -i agent.deb";
    EXPECT_EQ(installation.take_configuration(dir.file(".agent.conf"), {false, uid_t(-1)}).refusal,
              ConfigRefusal::None);
    FlowRun run{installation.install(command, LockMode::Take, words, frontEnd), frontEnd.calls, false, ""};
    struct stat st {};
    run.stagedAfterwards = stat(settings.stagedConfigPath.c_str(), &st) == 0;
    record.finish(run.result.status);
    run.record = record.text();
    return run;
}

/// Whether the steps appear in text in this order.
bool in_order(const std::string &text, const std::vector<std::string> &steps)
{
    size_t at = 0;
    for (const std::string &step : steps) {
        at = text.find(step, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

TEST(InstallationFlow, StepsRunInOrderAndEachEndIsReturnedAndRecorded)
{
    TempDir dir;

    // Installed: the lock is ours while dpkg runs, the configuration is staged before it
    // and removed after it, and the record keeps every step.
    FlowRun run = run_flow(dir, StandInFrontEnd());
    EXPECT_EQ(run.result.step, InstallResult::Ran);
    EXPECT_TRUE(run.result.installed);
    EXPECT_EQ(run.result.lines, std::vector<std::string>{"\nInstallation Finished"});
    EXPECT_EQ(run.calls, (std::vector<std::string>{"begin", "run locked staged"}));
    EXPECT_FALSE(run.stagedAfterwards);
    EXPECT_TRUE(in_order(run.record, {"configuration " + dir.file(".agent.conf") + " taken", "configuration staged to",
                                      "running dpkg -i agent.deb", "package manager: installed",
                                      "Installation Finished", "result: installed; exit status 0"}))
        << run.record;

    // Failed: the status and the command in each front-end's words; the staged copy stays
    // for dpkg --configure -a.
    StandInFrontEnd failing;
    failing.outcome = {1, 256, 0, ""};
    run = run_flow(dir, failing);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.lines, (std::vector<std::string>{"\nError Code:256", "\nApplication:dpkg -i agent.deb"}));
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

    // Installed while a signal came: the signal shows in the status.
    StandInFrontEnd signalled;
    signalled.outcome = {0, 0, 15, ""};
    EXPECT_EQ(run_flow(dir, signalled).result.status, 128 + 15);

    // A signal during the wait, or a cancel that came in time: nothing runs, nothing stays staged.
    StandInFrontEnd stopped;
    stopped.stopWith = 2;
    run = run_flow(dir, stopped);
    EXPECT_EQ(run.result.step, InstallResult::Interrupted);
    EXPECT_EQ(run.result.status, 128 + 2);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_FALSE(run.stagedAfterwards);
    EXPECT_TRUE(in_order(run.record, {"stopped waiting for the package manager", "result: not installed"}));
    StandInFrontEnd cancelled;
    cancelled.mayBegin = false;
    run = run_flow(dir, cancelled);
    EXPECT_EQ(run.result.step, InstallResult::Interrupted);
    EXPECT_EQ(run.calls, std::vector<std::string>{"begin"});
    EXPECT_FALSE(run.stagedAfterwards);
}
