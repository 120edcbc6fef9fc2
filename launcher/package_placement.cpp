#include "package_placement.h"

#include "exit_statuses.h"
#include "launcher_texts.h"
#include "package_extraction.h"
#include "report.h"
#include "shared_names.h"
#include "tqwiz_t.h"
#include "trusted_owners.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

/// True for the failures of a directory that cannot take the package (read-only, not the
/// user's, full), as opposed to a target that must be left alone.
bool directory_refuses(int error)
{
    return error == EROFS || error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

/// Where text mode as root keeps the record of each installation.
RecordPlace launcher_record_place()
{
    return {kLauncherRecordDirectory, kRecordFileName, 0750, 0640};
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

} // namespace

int install_from(char *target, InstallRecord &record)
{
    // The package that dpkg would run as root is the one the image was built with.
    if (!payloads_intact(&record, false))
        return kDamagedImageStatus;
    // As root, a package that another user can replace before dpkg reads it would run its
    // scripts as root: it goes where only we can write.
    if (running_as_root() && !current_directory_is_private())
        return install_from_private_directory(0, record);
    if (const int error = extract_native_package(target)) {
        // An installation from a read-only share or a full disk goes on elsewhere; an
        // extraction keeps its error, since there the user named the place.
        if (directory_refuses(error)) {
            if (error == ENOSPC || error == EDQUOT)
                unlink(target); // our own partial copy, created exclusively
            return install_from_private_directory(error, record);
        }
        report(&record, kExtractionErrorLine, target, error);
        return error;
    }
    record.note(std::string("package written to ") + target);
    return cli_install(target, record);
}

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
