/*
 * Builds a small deduplicated set of uids and uses it to judge whether a directory, or a whole
 * path up to the root, can have its entries replaced by anyone outside the set. trusted_owners
 * fills the set, is_trusted looks a uid up, and directory_is_private and path_is_private apply it
 * to stat results. private_directory_base uses these checks to choose a temporary base only when
 * root is running.
 */
#include "trusted_owners.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

/// The uid in an environment variable such as SUDO_UID, or (uid_t)-1 when unset or not a number.
uid_t uid_from_environment(const char *name)
{
    const char *value = getenv(name);
    // A leading sign or space, which strtoul would accept (as in "-1" or " 5"), is refused here.
    if (!value || *value < '0' || *value > '9')
        return uid_t(-1);
    char *end = nullptr;
    const unsigned long uid = strtoul(value, &end, 10);
    // Trailing text such as "12x" is refused, and so is any value from UINT_MAX up, which would
    // otherwise collide with the (uid_t)-1 marker.
    if (*end != '\0' || uid >= UINT_MAX)
        return uid_t(-1);
    return uid_t(uid);
}

void add(TrustedOwners &trusted, uid_t uid)
{
    // Skipping the marker and repeats keeps count at most five, one per call in trusted_owners, so
    // uids[5] never overflows.
    if (uid != uid_t(-1) && !is_trusted(trusted, uid))
        trusted.uids[trusted.count++] = uid;
}

} // namespace

TrustedOwners trusted_owners(uid_t extra)
{
    TrustedOwners trusted{{}, 0};
    add(trusted, 0);
    add(trusted, getuid());
    add(trusted, uid_from_environment("SUDO_UID"));
    add(trusted, uid_from_environment("PKEXEC_UID"));
    add(trusted, extra);
    return trusted;
}

bool is_trusted(const TrustedOwners &trusted, uid_t uid)
{
    for (int i = 0; i < trusted.count; ++i) {
        if (trusted.uids[i] == uid)
            return true;
    }
    return false;
}

bool directory_is_private(const struct stat &st, const TrustedOwners &trusted)
{
    if (!S_ISDIR(st.st_mode) || !is_trusted(trusted, st.st_uid))
        return false;
    // With the sticky bit set, a group- or world-writable directory such as /tmp still passes,
    // because others cannot rename or remove entries they do not own.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool path_is_private(const char *path, const TrustedOwners &trusted)
{
    char *resolved = realpath(path, nullptr);
    if (!resolved)
        return false;
    std::string prefix = resolved;
    free(resolved);
    for (;;) {
        struct stat st {};
        if (stat(prefix.c_str(), &st) != 0 || !directory_is_private(st, trusted))
            return false;
        if (prefix == "/")
            return true;
        const std::string::size_type slash = prefix.rfind('/');
        // Walks upward, for example /home/u/dir to /home/u, then /home, then "/". A slash at index
        // 0 leaves "/" so the root itself is checked last.
        prefix.resize(slash == 0 ? 1 : slash);
    }
}

bool running_as_root()
{
    return geteuid() == 0;
}

bool current_directory_is_private()
{
    struct stat st {};
    return stat(".", &st) == 0 && directory_is_private(st, trusted_owners(uid_t(-1)));
}

const char *private_directory_base()
{
    const char *base = getenv("TMPDIR");
    if (!base || base[0] != '/')
        return "/tmp";
    if (running_as_root() && !path_is_private(base, trusted_owners(uid_t(-1))))
        return "/tmp";
    return base;
}
