/*
 * Fills InstallSettings from the shared fixed names in field order: the tool and file paths first,
 * then the wait, poll and query limits.
 */
#include "install_settings.h"

#include "shared_names.h"

InstallSettings default_install_settings()
{
    return {kDpkgPath,
            kDpkgDebPath,
            kDpkgQueryPath,
            kPkexecPath,
            kRpmPath,
            kDpkgAdminDir,
            kPackagePath,
            kStagedConfigPath,
            kPackageManagerWaitSeconds,
            kLockPollMilliseconds,
            kQueryMilliseconds};
}
