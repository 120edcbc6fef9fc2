#include "package_manager_wait.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kProgressIntervalSeconds = 60;

enum class LockAttempt { Taken, Held, Impossible };

/// Tries dpkg's kind of lock (fcntl, whole file, for writing); names the holder when it is held.
LockAttempt try_lock(int fd, LockHolder &holder)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) == 0)
        return LockAttempt::Taken;
    if (errno != EACCES && errno != EAGAIN)
        return LockAttempt::Impossible;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool known = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    holder = holder_of_process(known ? probe.l_pid : 0);
    return LockAttempt::Held;
}

/// dpkg's locks as root takes them: the frontend lock first, kept while waiting for the database lock.
class LockTaker
{
public:
    explicit LockTaker(const std::string &adminDir)
        // A dpkg older than the frontend lock has no such file: its database lock is all there is.
        : frontendFd(open((adminDir + "/" + kDpkgLockNames[0]).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC))
        , databaseFd(
              open((adminDir + "/" + kDpkgLockNames[1]).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640))
        , frontendTaken(frontendFd < 0)
    {}
    ~LockTaker()
    {
        if (frontendFd >= 0)
            close(frontendFd);
        if (databaseFd >= 0)
            close(databaseFd);
    }
    LockTaker(const LockTaker &) = delete;
    LockTaker &operator=(const LockTaker &) = delete;

    LockAttempt attempt(LockHolder &holder)
    {
        // Not ours to lock (not root, a read-only database): dpkg says why itself.
        if (databaseFd < 0)
            return LockAttempt::Impossible;
        LockAttempt result = frontendTaken ? LockAttempt::Taken : try_lock(frontendFd, holder);
        frontendTaken = result == LockAttempt::Taken;
        if (frontendTaken)
            result = try_lock(databaseFd, holder);
        return result;
    }

    /// The frontend lock, ours from now on; dpkg takes the database lock itself.
    int release_database_keep_frontend()
    {
        close(databaseFd);
        databaseFd = -1;
        const int fd = frontendFd;
        frontendFd = -1;
        return fd;
    }

private:
    int frontendFd;
    int databaseFd;
    bool frontendTaken;
};

/// The holder of the first of dpkg's locks that anyone holds, as any user can see it.
LockHolder watched_holder(const std::string &adminDir)
{
    for (const char *name : kDpkgLockNames) {
        LockHolder holder = lock_holder((adminDir + "/" + name).c_str());
        if (holder.held)
            return holder;
    }
    return {};
}

bool same_holder(const LockHolder &a, const LockHolder &b)
{
    return a.pid == b.pid && a.program == b.program;
}

} // namespace

PackageManagerWait wait_for_package_manager(const InstallSettings &settings, LockMode mode,
                                            PackageManagerWatcher &watcher)
{
    LockTaker taker(settings.adminDir);
    const auto start = std::chrono::steady_clock::now();
    bool announced = false;
    LockHolder shown;
    int progressReported = 0;
    for (;;) {
        if (const int reason = watcher.stop_requested())
            return {PackageManagerWait::Interrupted, -1, reason};
        LockHolder holder;
        if (mode == LockMode::Take) {
            const LockAttempt attempt = taker.attempt(holder);
            if (attempt == LockAttempt::Impossible)
                return {PackageManagerWait::Unlockable, -1, 0};
            if (attempt == LockAttempt::Taken)
                return {PackageManagerWait::Free, taker.release_database_keep_frontend(), 0};
        } else {
            holder = watched_holder(settings.adminDir);
            if (!holder.held)
                return {PackageManagerWait::Free, -1, 0};
        }

        const int elapsed
            = int(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
        if (!announced || !same_holder(holder, shown)) {
            announced = true;
            shown = holder;
            watcher.waiting(holder, settings.packageManagerWaitSeconds);
        }
        if (elapsed >= settings.packageManagerWaitSeconds) {
            watcher.gave_up(holder, settings.packageManagerWaitSeconds);
            return {PackageManagerWait::TimedOut, -1, 0};
        }
        if (elapsed / kProgressIntervalSeconds > progressReported) {
            progressReported = elapsed / kProgressIntervalSeconds;
            watcher.still_waiting(holder, progressReported * kProgressIntervalSeconds);
        }
        // A signal cuts the sleep short, so the wait ends at once.
        const long pollNanoseconds = long(settings.lockPollMilliseconds) * 1000 * 1000;
        const timespec pause{pollNanoseconds / 1000000000L, pollNanoseconds % 1000000000L};
        nanosleep(&pause, nullptr);
    }
}
