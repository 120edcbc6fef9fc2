// Waiting for dpkg's locks and judging the package's dependencies, against a
// lock directory of the test's own and packages built for the test. Nothing
// here takes the machine's own locks or changes its package database.
#include "child_process.h"
#include "package_dependencies.h"
#include "package_manager_wait.h"
#include "shared_names.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reports whether another open description can set a non-blocking write lock on the whole file at
// path. The value-initialised flock leaves l_start and l_len at zero, which covers the whole file.
// A file that cannot be opened counts as not taken. The close drops any lock just set, because
// fcntl record locks end when the process closes a descriptor for the file.
bool try_write_lock(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool taken = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
    close(fd);
    return taken;
}

/// A process named as the automatic upgrades are, holding the locks at paths for seconds.
pid_t hold_locks(const std::vector<std::string> &paths, double seconds)
{
    // The pipe makes the parent block until the child has set every lock. Without it the engine
    // could look before the locks exist, find dpkg free, and make the test race.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The kernel keeps at most 15 characters of a thread's name, so the automatic upgrades
        // show up with this cut-off name. The first test expects the engine to report this same
        // string as the holder's program.
        prctl(PR_SET_NAME, "unattended-upgr");
        for (const std::string &path : paths) {
            // O_CREAT lets a test hold a lock file that nothing created beforehand, as the second
            // test does with the database lock alone.
            const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0640);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            fcntl(fd, F_SETLK, &lock);
        }
        (void)!write(ready[1], "x", 1);
        // The locks last until _exit, when the kernel releases them along with the child's
        // descriptors.
        usleep(useconds_t(seconds * 1e6));
        _exit(0);
    }
    char byte;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
}

/// What the engine told its front-end while it waited.
class SeenWatcher : public PackageManagerWatcher
{
public:
    int stop_requested() override { return 0; }
    // Appends one entry for each wait the engine announces. The first test expects exactly one
    // entry, with the lock holder's pid and name.
    void waiting(const LockHolder &holder, int limitSeconds) override
    {
        holders.push_back(holder);
        limit = limitSeconds;
    }
    // Repeated progress reports are not recorded. The tests check only the opening report and the
    // give-up.
    void still_waiting(const LockHolder &, int) override {}
    void gave_up(const LockHolder &holder, int limitSeconds) override
    {
        gaveUpOn = holder;
        limit = limitSeconds;
    }

    std::vector<LockHolder> holders;
    LockHolder gaveUpOn;
    int limit = 0;
};

struct WaitRun {
    PackageManagerWait wait;
    SeenWatcher seen;
    double seconds;
};

// Sets adminDir to the test's own directory, so the engine looks for dpkg's locks there and not in
// the system's. The wait is timed with steady_clock, so changes to the wall clock cannot skew the
// measured seconds.
WaitRun wait_for(const TempDir &dir, int limitSeconds, LockMode mode = LockMode::Take)
{
    InstallSettings settings = default_install_settings();
    settings.adminDir = dir.file("");
    settings.packageManagerWaitSeconds = limitSeconds;
    WaitRun run{};
    const auto start = std::chrono::steady_clock::now();
    run.wait = wait_for_package_manager(settings, mode, run.seen);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    run.seconds = took.count();
    return run;
}

/// Builds a package with the given Depends (and Pre-Depends) in dir; returns its path.
std::string package_with(const TempDir &dir, const std::string &fields)
{
    // dpkg-deb --build expects a DEBIAN/control file in the tree. Every call reuses the same pkg
    // and probe.deb paths, so a later package overwrites the earlier one; mkdir fails quietly on
    // the second call. The fields text must end in a line break, because it closes the control
    // file.
    const std::string root = dir.file("pkg");
    mkdir(root.c_str(), 0755);
    mkdir((root + "/DEBIAN").c_str(), 0755);
    write_file(root + "/DEBIAN/control", "Package: dependency-probe\nVersion: 1.0\nArchitecture: all\n"
                                         "Maintainer: Tests <tests@example.invalid>\nDescription: probe\n"
                                             + fields);
    std::string deb = dir.file("probe.deb");
    const char *const argv[] = {"dpkg-deb", "--build", root.c_str(), deb.c_str(), nullptr};
    // Captures stdout so that what the build prints on the shared standard output is thrown away
    // and stays out of the test log.
    testing::internal::CaptureStdout();
    run_program(argv, true, ChildIo::Shared);
    testing::internal::GetCapturedStdout();
    return deb;
}

} // namespace

TEST(PackageManagerWait, WaitsForTheHolderNamesItAndKeepsTheFrontendLockAfterwards)
{
    TempDir dir;
    const std::string frontend = dir.file(kDpkgLockNames[0]), database = dir.file(kDpkgLockNames[1]);
    // The frontend lock file exists before the wait starts. The second test, which has no such
    // file, gets no frontendFd, so the file's presence is what makes the engine take the frontend
    // lock and keep it.
    write_file(frontend, "");
    const pid_t holder = hold_locks({frontend, database}, 0.5);
    const WaitRun run = wait_for(dir, kPackageManagerWaitSeconds);
    // Reaps the holder, which exits on its own after half a second.
    waitpid(holder, nullptr, 0);

    ASSERT_EQ(run.wait.outcome, PackageManagerWait::Free);
    ASSERT_EQ(run.seen.holders.size(), 1U);
    EXPECT_EQ(run.seen.holders[0].pid, holder);
    EXPECT_EQ(run.seen.holders[0].program, "unattended-upgr");
    EXPECT_EQ(run.seen.limit, kPackageManagerWaitSeconds);
    EXPECT_LT(run.seconds, 2.0);
    // Ours until dpkg has ended; the database lock is left for dpkg to take.
    const pid_t other = fork();
    if (other == 0)
        _exit(try_write_lock(frontend) ? 1 : try_write_lock(database) ? 0 : 2);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another frontend got in, 2: the database lock was kept";
    // Closing the descriptor releases the frontend lock that the engine handed over.
    close(run.wait.frontendFd);
}

TEST(PackageManagerWait, GivesUpAfterTheLimitAndWithoutAFrontendLockUsesTheDatabaseLock)
{
    TempDir dir;
    // The holder keeps only the database lock for 30 seconds, against a 1-second limit.
    const pid_t holder = hold_locks({dir.file(kDpkgLockNames[1])}, 30);
    const WaitRun run = wait_for(dir, 1);
    // SIGKILL ends the holder at once instead of after 30 seconds, and the kernel releases its
    // lock. waitpid reaps it before the second wait, so that wait finds dpkg free with no holder
    // to report.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    EXPECT_EQ(run.wait.outcome, PackageManagerWait::TimedOut);
    EXPECT_EQ(run.wait.frontendFd, -1);
    EXPECT_EQ(run.seen.gaveUpOn.pid, holder);
    EXPECT_EQ(run.seen.limit, 1);

    const WaitRun free = wait_for(dir, 1);
    EXPECT_EQ(free.wait.outcome, PackageManagerWait::Free);
    EXPECT_EQ(free.wait.frontendFd, -1); // an old dpkg: no frontend lock to hold
    EXPECT_TRUE(free.seen.holders.empty());
}

// Each comma-separated group is met when any of its alternatives is met. "no-such-package-a |
// dpkg" is met through its second alternative, and coreutils:any is met despite its architecture
// qualifier. "dpkg (>> 99:0)" fails because epoch 99 is above the installed dpkg's. The three
// unmet groups come back verbatim and in order. The line that starts with a space continues the
// Depends field.
TEST(PackageDependencies, JudgedAsDpkgDoesWithAlternativesVersionsAndVirtualPackages)
{
    TempDir dir;
    // dpkg and coreutils are installed wherever this runs; mawk provides the virtual awk.
    const std::string deb
        = package_with(dir, "Pre-Depends: dpkg (>= 1.0)\n"
                            "Depends: coreutils:any, no-such-package-a | dpkg, awk,\n"
                            " dpkg (>> 99:0), no-such-package-b (>= 1) | no-such-package-c, no-such-virtual (= 2)\n");
    const InstallSettings settings = default_install_settings();
    const std::vector<std::string> unmet = unmet_dependencies(settings, deb.c_str());
    EXPECT_EQ(unmet, (std::vector<std::string>{"dpkg (>> 99:0)", "no-such-package-b (>= 1) | no-such-package-c",
                                               "no-such-virtual (= 2)"}));
    // Takes the first alternative's name from each unmet group, without its version, and joins the
    // names with spaces. For example, "no-such-package-b (>= 1) | no-such-package-c" becomes
    // no-such-package-b.
    EXPECT_EQ(packages_to_install(unmet), "dpkg no-such-package-b no-such-virtual");

    EXPECT_TRUE(unmet_dependencies(settings, package_with(dir, "Depends: dpkg\n").c_str()).empty());
    // A file the dpkg tools cannot read is left to the package manager to refuse.
    write_file(dir.file("broken.deb"), "not a package");
    // An unreadable package gives an empty list, not an error.
    EXPECT_TRUE(unmet_dependencies(settings, dir.file("broken.deb").c_str()).empty());
}

TEST(PackageDependencies, TheSharedTableOfCasesAsTheRolesProbePassesItToo)
{
    TempDir dir;
    std::ifstream table(DEPENDENCY_RULE_TABLE);
    ASSERT_TRUE(table) << DEPENDENCY_RULE_TABLE;
    std::string listing, depends, line;
    std::vector<std::string> expected;
    // Each table line is a kind, a tab, then the rest. "installed" lines build the fake dpkg-query
    // listing. "met" and "unmet" lines are joined with ", " into one Depends field, and the unmet
    // ones, in table order, are the expected result. Lines of any other kind are skipped.
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string kind, rest;
        std::getline(fields, kind, '\t');
        std::getline(fields, rest);
        if (kind == "installed")
            listing += rest + "\n";
        else if (kind == "met" || kind == "unmet")
            depends += (depends.empty() ? "" : ", ") + rest;
        if (kind == "unmet")
            expected.push_back(rest);
    }
    // The listing as dpkg-query prints it for the engine, the package's field as dpkg-deb does.
    write_file(dir.file("listing"), listing);
    // The fake tools replace the real ones through the settings, so the result depends only on the
    // table and not on what this machine has installed.
    write_file(dir.file("dpkg-query"), "#!/bin/sh\nexec cat '" + dir.file("listing") + "'\n");
    // The fake dpkg-deb ignores its arguments and prints the one Depends line, so agent.deb need
    // not exist.
    write_file(dir.file("dpkg-deb"), "#!/bin/sh\necho 'Depends: " + depends + "'\n");
    chmod(dir.file("dpkg-query").c_str(), 0755);
    chmod(dir.file("dpkg-deb").c_str(), 0755);
    InstallSettings settings = default_install_settings();
    settings.dpkgQueryPath = dir.file("dpkg-query");
    settings.dpkgDebPath = dir.file("dpkg-deb");

    EXPECT_EQ(unmet_dependencies(settings, "agent.deb"), expected);
}
