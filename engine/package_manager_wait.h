#pragma once

// Waiting while another package manager holds dpkg's locks. Root takes them
// as dpkg's frontends do; a desktop user, who cannot, watches them and starts
// pkexec once they are free. Both look at the same locks at the same pace.

#include "install_settings.h"
#include "lock_holders.h"
#include "shared_names.h" // kDpkgLockNames: in the order dpkg's frontends take them

enum class LockMode {
    Take,  ///< as root: hold the frontend lock until dpkg has ended
    Watch, ///< as a user: only wait until nobody holds them
};

struct PackageManagerWait {
    enum Outcome {
        Free,        ///< nobody else holds them; with Take, frontendFd is ours (-1 for a dpkg that has none)
        Unlockable,  ///< not ours to take (not root, a read-only database): dpkg decides
        TimedOut,    ///< another package manager held them past the limit
        Interrupted, ///< the front-end asked to stop
    } outcome;
    int frontendFd; ///< with Take: to be closed once dpkg has ended
    int stopReason; ///< what stop_requested() returned
};

/// What a front-end says and decides while the engine waits.
class PackageManagerWatcher
{
public:
    virtual ~PackageManagerWatcher() = default;
    /// Not 0 ends the wait at once (a signal number, say); asked before every look at the locks.
    virtual int stop_requested() = 0;
    /// The locks are held: the first time, and whenever another holder takes over.
    virtual void waiting(const LockHolder &holder, int limitSeconds) = 0;
    /// Once a minute while the wait goes on.
    virtual void still_waiting(const LockHolder &holder, int elapsedSeconds) = 0;
    /// The limit has passed with the locks still held.
    virtual void gave_up(const LockHolder &holder, int limitSeconds) = 0;
};

/// Waits up to settings.packageManagerWaitSeconds until dpkg's locks in settings.adminDir are free.
/// With Take the database lock is released again for dpkg to take; the frontend lock stays ours.
PackageManagerWait wait_for_package_manager(const InstallSettings &settings, LockMode mode,
                                            PackageManagerWatcher &watcher);
